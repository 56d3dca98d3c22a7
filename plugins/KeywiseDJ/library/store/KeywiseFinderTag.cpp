/*
 * Turns raw tag texts into name and colour pairs and such pairs back into one line of display
 * text. Both directions take their colour names from the same table, and an empty colour name
 * means no label colour.
 */
#include "KeywiseFinderTag.h"

#include <algorithm>

namespace
{
bool isLabelColour (int colour)
{
    return colour >= 1 && colour <= 7;
}
} // namespace

juce::String finderColourName (int colour)
{
    static const char* const names[] { "Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange" };
    return isLabelColour (colour) ? juce::String (names[colour - 1]) : juce::String();
}

std::vector<KeywiseFinderTag> parseFinderTags (const juce::StringArray& rawTags, int legacyLabelColour)
{
    std::vector<KeywiseFinderTag> tags;

    for (const auto& raw : rawTags)
    {
        KeywiseFinderTag tag { raw, 0 };
        const auto length = raw.length();

        // "Warmup", a line feed and "4" become Warmup with colour 4; with "9" at the end the whole
        // text stays the name, uncoloured.
        if (length >= 2 && raw[length - 2] == '\n' && raw[length - 1] >= '0' && raw[length - 1] <= '7')
            tag = { raw.substring (0, length - 2), (int) (raw[length - 1] - '0') };

        // Equality covers the colour too, so Red with 0 and Red with 6 both stay.
        if (tag.name.isEmpty() || std::find (tags.begin(), tags.end(), tag) != tags.end())
            continue;

        tags.push_back (tag);
    }

    // Runs after the loop because it depends on how many tags were kept; with two or more, the
    // legacy colour is ignored.
    if (isLabelColour (legacyLabelColour))
    {
        if (tags.size() == 1 && tags.front().colour == 0)
            tags.front().colour = legacyLabelColour;
        else if (tags.empty())
            tags.push_back ({ finderColourName (legacyLabelColour), legacyLabelColour });
    }

    return tags;
}

juce::String formatFinderTags (const std::vector<KeywiseFinderTag>& tags)
{
    juce::StringArray pieces;

    for (const auto& tag : tags)
    {
        const auto colourName = finderColourName (tag.colour);

        if (colourName.isNotEmpty() && ! colourName.equalsIgnoreCase (tag.name))
            pieces.add (tag.name + " (" + colourName + ")");
        else
            pieces.add (tag.name);
    }

    return pieces.joinIntoString (", ");
}

std::vector<KeywiseFinderTag> readFinderTags (const juce::File&)
{
    return parseFinderTags ({}, 0);
}
