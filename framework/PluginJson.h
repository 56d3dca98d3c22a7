#pragma once

#include <juce_core/juce_core.h>

#include <string>

// The one JSON text writer of the program. It lays documents out as juce::JSON does (single-line form
// with a blank after every colon and comma, or the multi-line form with CR LF breaks and two-space
// indentation) but always writes valid UTF-8 JSON: non-ASCII characters as themselves, control
// characters as \u escapes, and doubles with at most the asked number of decimal places, which
// JUCE 7's writer ignores.

class PluginJson
{
public:
    // Values that JSON cannot carry (undefined, methods, binary data, non-finite doubles, objects that
    // are not dynamic objects) are written as null.
    static juce::String toString (const juce::var& value, bool allOnOneLine = false, int maximumDecimalPlaces = 15);

    // The same text as UTF-8 bytes, for documents too large to copy once more into a juce::String
    // (whose lengths are ints): a Library backup can run to gigabytes.
    static std::string toUtf8 (const juce::var& value, bool allOnOneLine = false, int maximumDecimalPlaces = 15);

    // A double as the writer writes it: a whole value keeps one decimal ("364.0"), trailing zeros are
    // dropped ("124.5"), magnitudes from 1e6 up or 1e-5 down use an exponent ("1.0e7"); with
    // maximumDecimalPlaces > 0 no more decimals than that. Non-finite values give "null".
    static juce::String formatDouble (double value, int maximumDecimalPlaces = 15);

    /** Reads what juce::JSON::parse reads, into the same values (a top-level object or array; an
        empty or blank text gives void; whole numbers int, or int64 beyond 32 bits; numbers with a
        fraction or exponent double; null void), with the same "line:column: error: message"
        failures. Its numbers are read without the C library's strtod, which made JUCE's parser the
        bulk of the time of reading number-heavy documents such as stored key evidence. */
    static juce::Result parse (const juce::String& text, juce::var& result);

    /** parse, except that the array that is the value of the top-level object's member longList is
        counted before it is built, and left unbuilt when it holds more than maximumElements
        elements: the member then holds a value that only arrayLength reads (and the writer writes as
        null). A reader so refuses an over-long list at its own turn, its other checks first, while
        the text costs no values for it. */
    static juce::Result parse (const juce::String& text, juce::var& result, const juce::Identifier& longList, int maximumElements);

    /** The number of elements of an array, or of a list that parse left unbuilt; -1 for any other
        value. */
    static juce::int64 arrayLength (const juce::var& value);

    /** The entries of a list document, read as parse reads it: the string elements of a top-level
        array, or the member names of a top-level object (a report keyed by its inputs), in the
        order written, repeats kept; nothing on a failure. The object is never built, so a list of
        any length is read in time linear in its length. */
    static juce::Result parseListEntries (const juce::String& text, juce::StringArray& entries);
};
