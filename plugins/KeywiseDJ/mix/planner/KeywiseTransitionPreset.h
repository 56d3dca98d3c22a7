#pragma once

#include "KeywiseTransitionProfile.h"

/** A transition profile saved under a name: an entry of the user's transition preset catalogue, or
    the content of a single ".kwxprofile" file, which carries no id. */
struct KeywiseTransitionPreset
{
    juce::String id;          // 32 lower-case hexadecimal digits in the catalogue; empty in a file
    juce::String name;        // trimmed, unique in the catalogue ignoring case
    juce::String description; // trimmed, may be empty
    KeywiseTransitionProfile profile;
};

/** {"id" (when not empty), "name", "description" (when not empty), "profile"}. */
juce::var writeTransitionPresetJson (const KeywiseTransitionPreset& preset);

/** Reads a preset object; a catalogue entry must carry a valid id. On failure the sentence goes
    into error and the preset is unchanged. */
bool readTransitionPresetJson (const juce::var& value, KeywiseTransitionPreset& preset, juce::String& error, bool isCatalogEntry);

/** Writes the preset, without its id, as a single preset file; the error text, empty on success. */
juce::String writeTransitionPresetFile (const KeywiseTransitionPreset& preset, const juce::File& file);

/** Reads a single preset file; the error text, empty on success (the preset is then filled). */
juce::String readTransitionPresetFile (const juce::File& file, KeywiseTransitionPreset& preset);

/** "user/" + id for a valid catalogue id, else the empty text. */
juce::String makeUserTransitionPresetId (const juce::String& catalogId);

/** The catalogue id of "user/" + id when the id is valid, else the empty text. */
juce::String userTransitionPresetToken (const juce::String& presetId);
