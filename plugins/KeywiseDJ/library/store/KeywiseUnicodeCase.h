#pragma once

// Letter case that ignores the process's locale. JUCE's case functions follow the C library's
// current locale, which is "C" unless the program sets another one, and there fold only ASCII; the
// Library compares group names and searches texts by Unicode upper-casing ("Été" equals "été").

#include <juce_core/juce_core.h>

juce::juce_wchar toUnicodeUpperCase (juce::juce_wchar character);
juce::String toUnicodeUpperCase (const juce::String& text);

juce::juce_wchar toUnicodeLowerCase (juce::juce_wchar character);
/** Every letter in lower case, ASCII or not ("ÉTÉ" gives "été"). */
juce::String toUnicodeLowerCase (const juce::String& text);

bool equalsIgnoringUnicodeCase (const juce::String& a, const juce::String& b);

/** -1, 0 or 1, comparing letter by letter by upper case, a shorter text first. */
int compareIgnoringUnicodeCase (const juce::String& a, const juce::String& b);

/** Whether the needle, already upper-cased with toUnicodeUpperCase, occurs in the text compared
    letter by letter by upper case. The empty needle occurs everywhere. */
bool containsUpperCasedNeedle (const juce::String& text, const juce::String& upperCasedNeedle);
