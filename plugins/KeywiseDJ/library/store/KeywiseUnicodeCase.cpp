#include "KeywiseUnicodeCase.h"

#include <locale.h>
#include <wctype.h>

namespace
{
// glibc's built-in C.UTF-8 locale carries the Unicode case tables whatever locale the process uses.
locale_t getUnicodeLocale()
{
    static const locale_t locale = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) nullptr);
    return locale;
}
} // namespace

juce::juce_wchar toUnicodeUpperCase (juce::juce_wchar character)
{
    if (character < 0x80)
        return character >= 'a' && character <= 'z' ? character - ('a' - 'A') : character;

    if (const auto locale = getUnicodeLocale(); locale != (locale_t) nullptr)
        return (juce::juce_wchar) towupper_l ((wint_t) character, locale);

    return character;
}

juce::String toUnicodeUpperCase (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        result += toUnicodeUpperCase (p.getAndAdvance());

    return result;
}

bool equalsIgnoringUnicodeCase (const juce::String& a, const juce::String& b)
{
    return compareIgnoringUnicodeCase (a, b) == 0;
}

int compareIgnoringUnicodeCase (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();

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
        if (toUnicodeUpperCase (*start) != first)
            continue;

        auto p = start;
        auto q = upperCasedNeedle.getCharPointer();

        while (! q.isEmpty() && ! p.isEmpty() && toUnicodeUpperCase (*p) == *q)
        {
            ++p;
            ++q;
        }

        if (q.isEmpty())
            return true;
    }

    return false;
}
