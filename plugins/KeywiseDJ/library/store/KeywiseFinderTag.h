#pragma once

// A coloured tag of an audio file, as some platforms keep them beside the file. Linux reports none,
// so local tracks carry an empty list; the parsing and the text rules still hold for any list given
// (capture scenes and imported records set tags directly), and the Library search matches the text.

#include <juce_core/juce_core.h>

#include <vector>

struct KeywiseFinderTag
{
    juce::String name;
    /** 0 none, 1 Gray, 2 Green, 3 Purple, 4 Blue, 5 Yellow, 6 Red, 7 Orange. */
    int colour = 0;

    bool operator== (const KeywiseFinderTag& other) const { return name == other.name && colour == other.colour; }
};

/** "Gray" .. "Orange" for 1..7; empty for any other value. */
juce::String finderColourName (int colour);

/** Raw tags are a name, optionally followed by a line feed and one colour digit 0..7. Empty names
    and repeated (name, colour) pairs are dropped; a legacy label colour 1..7 colours a single
    uncoloured tag, or becomes a tag of its own name when there is none. */
std::vector<KeywiseFinderTag> parseFinderTags (const juce::StringArray& rawTags, int legacyLabelColour);

/** The tags the platform keeps for a file, parsed: Linux keeps none, so the list is empty for every
    file, a missing one included. The one place that would read them, should a platform have them. */
std::vector<KeywiseFinderTag> readFinderTags (const juce::File& file);

/** "Warmup (Blue), red": each name, with its colour name when that says something the name does not. */
juce::String formatFinderTags (const std::vector<KeywiseFinderTag>& tags);
