/*
 * Maps letter case one character at a time and builds comparison and substring search on that
 * mapping. Upper case is the common form: a comparison folds both texts, while the search folds
 * only the text and expects a needle folded beforehand. One character always gives one character,
 * so "ß" and "SS" stay different.
 */
#include "KeywiseUnicodeCase.h"

#include <locale.h>
#include <wctype.h>

namespace
{
// glibc's built-in C.UTF-8 locale carries the Unicode case tables whatever locale the process uses.
locale_t getUnicodeLocale()
{
    // Made on first use and kept until the process ends. If it cannot be made it is null, and
    // mapLetterCase then leaves characters beyond ASCII unchanged.
    static const locale_t locale = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) nullptr);
    return locale;
}

// ASCII letters between first and last move by offset; any other character goes through the
// wide-character mapping of the Unicode locale.
juce::juce_wchar mapLetterCase (juce::juce_wchar character, juce::juce_wchar first, juce::juce_wchar last, int offset,
                                wint_t (*map) (wint_t, locale_t))
{
    // For upper case the offset is -32, so 'a' (97) gives 'A' (65); digits and signs fall outside
    // first to last and stay.
    if (character < 0x80)
        return character >= first && character <= last ? character + offset : character;

    if (const auto locale = getUnicodeLocale(); locale != (locale_t) nullptr)
        return (juce::juce_wchar) map ((wint_t) character, locale);

    return character;
}

template <typename Map>
juce::String mapCharacters (const juce::String& text, Map&& map)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        result += map (p.getAndAdvance());

    return result;
}
} // namespace

juce::juce_wchar toUnicodeUpperCase (juce::juce_wchar character)
{
    return mapLetterCase (character, 'a', 'z', 'A' - 'a', towupper_l);
}

juce::String toUnicodeUpperCase (const juce::String& text)
{
    return mapCharacters (text, [] (juce::juce_wchar c) { return toUnicodeUpperCase (c); });
}

juce::juce_wchar toUnicodeLowerCase (juce::juce_wchar character)
{
    return mapLetterCase (character, 'A', 'Z', 'a' - 'A', towlower_l);
}

juce::String toUnicodeLowerCase (const juce::String& text)
{
    return mapCharacters (text, [] (juce::juce_wchar c) { return toUnicodeLowerCase (c); });
}

bool equalsIgnoringUnicodeCase (const juce::String& a, const juce::String& b)
{
    return compareIgnoringUnicodeCase (a, b) == 0;
}

int compareIgnoringUnicodeCase (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();

    // The end of a text reads as 0, below any letter, so "ab" against "abc" compares 0 with 'C'
    // and gives -1. The loop ends at the first terminator, before either pointer can run past it.
    for (;;)
    {
        const auto x = toUnicodeUpperCase (p.getAndAdvance());
        const auto y = toUnicodeUpperCase (q.getAndAdvance());

        if (x != y)
            return x < y ? -1 : 1;

        if (x == 0)
            return 0;
    }
}

bool containsUpperCasedNeedle (const juce::String& text, const juce::String& upperCasedNeedle)
{
    if (upperCasedNeedle.isEmpty())
        return true;

    const auto first = *upperCasedNeedle.getCharPointer();

    for (auto start = text.getCharPointer(); ! start.isEmpty(); ++start)
    {
        // A needle that still has a lower-case letter is not found, because only the text is
        // folded here.
        if (toUnicodeUpperCase (*start) != first)
            continue;

        auto p = start;
        auto q = upperCasedNeedle.getCharPointer();

        while (! q.isEmpty() && ! p.isEmpty() && toUnicodeUpperCase (*p) == *q)
        {
            ++p;
            ++q;
        }

        // If the text ran out first, q still points into the needle and the search goes on from
        // the next start.
        if (q.isEmpty())
            return true;
    }

    return false;
}
