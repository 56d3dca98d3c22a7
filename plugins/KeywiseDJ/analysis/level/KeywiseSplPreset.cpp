/*
 * Reads the sound pressure presets from embedded JSON, in a chain from resource to bytes to text
 * to entries. Parsing reports trouble as an empty list, and the byte overload of loadSplPresets
 * turns that into one default, so callers always get at least one preset.
 */
#include "KeywiseSplPreset.h"

#include <BinaryData.h>

#include <cmath>

const std::vector<KeywiseSplPreset>& getSplPresets()
{
    static const std::vector<KeywiseSplPreset> presets = loadSplPresets();
    return presets;
}

std::vector<KeywiseSplPreset> loadSplPresets()
{
    int size = 0;
    const char* data = BinaryData::getNamedResource ("splValues_json", size);
    return loadSplPresets (data, size);
}

std::vector<KeywiseSplPreset> loadSplPresets (const char* data, int size)
{
    std::vector<KeywiseSplPreset> presets;

    if (data != nullptr && size > 0)
        presets = parseSplPresets (juce::String::fromUTF8 (data, size));

    if (presets.empty())
        presets.push_back ({ "83 dB SPL", 83.0 });

    return presets;
}

std::vector<KeywiseSplPreset> parseSplPresets (const juce::String& jsonText)
{
    juce::var root;

    if (juce::JSON::parse (jsonText, root).failed())
        return {};

    std::vector<KeywiseSplPreset> presets;

    // A root without an "spl" array gives a null pointer here, and the list stays empty.
    if (const auto* entries = root.getProperty ("spl", {}).getArray())
        for (const auto& element : *entries)
        {
            const auto name = element.getProperty ("name", {}).toString();

            if (name.isNotEmpty())
                presets.push_back ({ name, readSplPresetValue (element) });
        }

    return presets;
}

double readSplPresetValue (const juce::var& element)
{
    const auto value = element.getProperty ("spl", {});

    // Tested before the cast, since a void var converts to 0.0, which would pass as a finite
    // level.
    if (value.isVoid() || value.isUndefined())
        return 83.0;

    const auto spl = (double) value;
    return std::isfinite (spl) ? spl : 83.0;
}
