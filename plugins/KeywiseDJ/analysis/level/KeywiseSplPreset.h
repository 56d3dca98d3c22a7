#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A reference sound pressure level that the ISO 226 key profiles may use, with the name the
    settings show. The list comes from the embedded resource "splValues_json" and is built once per
    process.
*/
struct KeywiseSplPreset
{
    juce::String name;
    double spl = 83.0;
};

/** The process-wide preset list, built on first use (thread-safely) and never changed afterwards. */
const std::vector<KeywiseSplPreset>& getSplPresets();

/** The presets of the embedded resource; the single preset "83 dB SPL" when the resource is
    missing, empty, not JSON or has no named entry. */
std::vector<KeywiseSplPreset> loadSplPresets();

/** The same for the bytes of a presets resource (null or empty for a missing one). */
std::vector<KeywiseSplPreset> loadSplPresets (const char* data, int size);

/** The named entries of the "spl" array of a presets document, in order; empty for text that is
    not JSON or has no such array. */
std::vector<KeywiseSplPreset> parseSplPresets (const juce::String& jsonText);

/** An entry's "spl" as a double; 83.0 when it is missing, null or not finite. */
double readSplPresetValue (const juce::var& element);
