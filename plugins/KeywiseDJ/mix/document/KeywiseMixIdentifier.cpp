/*
 * Tells whether a text has one of the two id shapes: the length picks the shape, and one pass over
 * the characters refuses at the first mismatch.
 */
#include "KeywiseMixIdentifier.h"

bool isValidMixIdentifier (const juce::String& text)
{
    const auto length = text.length();

    if (length != 32 && length != 36)
        return false;

    // Stepping a pointer avoids rescanning the UTF-8 text for each position.
    auto character = text.getCharPointer();

    for (int position = 0; position < length; ++position)
    {
        const auto c = character.getAndAdvance();
        const bool isHexDigit = juce::CharacterFunctions::getHexDigitValue (c) >= 0;

        if (length == 32 ? ! isHexDigit : ! (isHexDigit || c == '-'))
            return false;

        if (length == 36 && (position == 8 || position == 13 || position == 18 || position == 23) && c != '-')
            return false;
    }

    return true;
}
