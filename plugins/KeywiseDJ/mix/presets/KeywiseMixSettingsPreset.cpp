/*
 * Converts a preset to and from its JSON object. The settings pass through the writer and reader
 * that a Mix document uses: two members are taken out after writing and put back with fixed values
 * before reading. The caller's preset is assigned only after the ID, the name and the settings
 * have all been accepted.
 */
#include "KeywiseMixSettingsPreset.h"

#include "KeywiseMixIdentifier.h"
#include "KeywiseMixSettingsJson.h"

juce::var writeMixSettingsPresetJson (const KeywiseMixSettingsPreset& preset)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", preset.id);
    object->setProperty ("name", preset.name);

    if (preset.description.isNotEmpty())
        object->setProperty ("description", preset.description);

    object->setProperty ("settings", writeMixSettingsPresetSettings (preset.settings));
    return juce::var (object);
}

bool readMixSettingsPresetJson (const juce::var& value, KeywiseMixSettingsPreset& preset, juce::String& error)
{
    if (! value.isObject())
    {
        error = "Mix settings preset contains invalid data";
        return false;
    }

    // Filled apart from the caller's preset, so a refusal at any later step leaves that one as it
    // was.
    KeywiseMixSettingsPreset read;
    read.id = value["id"].toString();
    read.name = value["name"].toString().trim();
    read.description = value["description"].toString().trim();

    if (! isValidMixIdentifier (read.id))
    {
        error = "Mix settings preset catalog contains an invalid preset ID";
        return false;
    }

    if (read.name.isEmpty())
    {
        error = "Mix settings preset is missing its name";
        return false;
    }

    if (! readMixSettingsPresetSettings (value["settings"], read.settings, error))
        return false;

    preset = std::move (read);
    return true;
}

juce::var writeMixSettingsPresetSettings (const KeywiseMixSettings& settings)
{
    auto object = writeMixSettings (settings);

    if (auto* members = object.getDynamicObject())
    {
        members->removeProperty ("groupIds");
        members->removeProperty ("useSourcePlaylist");
    }

    return object;
}

bool readMixSettingsPresetSettings (const juce::var& value, KeywiseMixSettings& settings, juce::String& error)
{
    // A juce::var shares its object by reference, so without the clone the two members below would
    // be set in the caller's own JSON.
    auto copy = value.clone();

    // A value that is no object, such as a missing "settings" member, goes on unaltered and
    // readMixSettings decides about it.
    if (auto* members = copy.getDynamicObject())
    {
        members->setProperty ("groupIds", juce::Array<juce::var>());
        members->setProperty ("useSourcePlaylist", true);
    }

    return readMixSettings (copy, settings, error);
}
