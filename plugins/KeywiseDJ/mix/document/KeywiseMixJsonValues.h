#pragma once

// The value forms shared by every part of the Mix document JSON (document, settings, slots,
// provenance, sharing): how a key counts as present, how values are converted, and the string-list
// rule of "excludedPaths", "sourcePlaylistPaths" and "groupIds".

#include <juce_core/juce_core.h>

/** The object holds a property of that name whose value is not a method; a JSON null is present. */
bool hasMixJsonKey (const juce::var& object, const juce::Identifier& key);

/** An integer (int, int64 or double, the fraction cut toward zero; a numeric text parsed; a boolean
    0 or 1), saturated at the int64 range so that a huge number never wraps into a valid range. */
juce::int64 toMixJsonInteger (const juce::var& value);

/** A JSON number: integer or fractional, not a text and not a boolean. */
bool isMixJsonNumber (const juce::var& value);

/** Every entry as a JSON string, in order, duplicates and empty texts included. */
juce::var writeStringList (const juce::StringArray& list);

/** The JSON strings of an array in order, each exact text once (not trimmed); other elements are
    skipped and a value that is not an array gives an empty list. */
juce::StringArray readStringList (const juce::var& value);

/** A track reference as a Mix document keeps it: its path text, which for a path that is no UTF-8
    is its "file://" URI (a JSON text is UTF-8). A reference is read back as a path text in the one
    form, so that a document an older version wrote (raw UTF-8, a URI with lower-case escapes or
    with escaped UTF-8) names the same track. A path list is read each path once. */
juce::var writeMixJsonPath (const juce::String& pathText);
juce::String readMixJsonPath (const juce::var& value);
juce::var writePathList (const juce::StringArray& pathTexts);
juce::StringArray readPathList (const juce::var& value);

/** Stores the sentence and returns false: the readers' failure return. */
bool failMixJsonRead (juce::String& error, const juce::String& sentence);
