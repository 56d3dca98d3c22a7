/*
 * Converts transition presets between their struct, a JSON value and a file of their own, and maps
 * catalog ids to user preset ids and back. The file functions are built on the JSON ones and add
 * the format check, the profile validation and the file access. They report through a string that
 * is empty on success.
 */
#include "KeywiseTransitionPreset.h"

#include "KeywiseJsonDocument.h"
#include "KeywiseMixIdentifier.h"
#include "PluginRegularFile.h"

namespace
{
constexpr const char* presetFileFormat = "velqo-keywise-dj-transition-preset";
constexpr const char* userPrefix = "user/";
} // namespace

juce::var writeTransitionPresetJson (const KeywiseTransitionPreset& preset)
{
    // The returned var takes shared ownership of the object, so it is not deleted here.
    auto* object = new juce::DynamicObject();

    if (preset.id.isNotEmpty())
        object->setProperty ("id", preset.id);

    object->setProperty ("name", preset.name);

    if (preset.description.isNotEmpty())
        object->setProperty ("description", preset.description);

    object->setProperty ("profile", writeTransitionProfile (preset.profile));
    return juce::var (object);
}

bool readTransitionPresetJson (const juce::var& value, KeywiseTransitionPreset& preset, juce::String& error, bool isCatalogEntry)
{
    if (value.getDynamicObject() == nullptr)
        return setProfileError (error, "Transition preset contains invalid data");

    // Filled apart from the caller's preset, which stays untouched if a later check fails.
    KeywiseTransitionPreset read;
    read.id = value["id"].toString();
    read.name = value["name"].toString().trim();
    read.description = value["description"].toString().trim();

    // Only a catalog entry must have a valid id; a preset from a file may come without one.
    if (isCatalogEntry && ! isValidMixIdentifier (read.id))
        return setProfileError (error, "Transition preset catalog contains an invalid preset ID");

    if (read.name.isEmpty())
        return setProfileError (error, "Transition preset is missing its name");

    if (! readTransitionProfile (value["profile"], read.profile, error))
        return false;

    preset = std::move (read);
    return true;
}

juce::String writeTransitionPresetFile (const KeywiseTransitionPreset& preset, const juce::File& file)
{
    KeywiseTransitionPreset exported;
    exported.name = preset.name.trim();
    exported.description = preset.description.trim();
    exported.profile = preset.profile;
    // The pair table is rebuilt on the copy before validation, so the profile checked is the one
    // written, and the caller's preset does not change.
    exported.profile.rebuildPairTable();

    if (exported.name.isEmpty())
        return "A transition preset requires a name";

    juce::String validationError;

    if (! validateTransitionProfile (exported.profile, validationError))
        return "Could not export the transition preset: " + validationError;

    // A file names its own kind after the preset's members, and carries no id: importing it makes a
    // new preset rather than claiming an existing one.
    auto document = writeTransitionPresetJson (exported);
    document.getDynamicObject()->setProperty ("format", presetFileFormat);
    document.getDynamicObject()->setProperty ("version", 1);
    return writeJsonDocument (file, document).getErrorMessage();
}

juce::String readTransitionPresetFile (const juce::File& file, KeywiseTransitionPreset& preset)
{
    juce::var document;
    const auto read = readJsonDocumentFile (file, "Transition preset file", presetFileFormat, document);

    if (read.failed())
        return read.getErrorMessage();

    juce::String error;
    // The bool result is not needed, since the caller reads success from an empty error.
    readTransitionPresetJson (document, preset, error, false);
    return error;
}

// The catalog id "abc" becomes "user/abc"; an invalid one gives an empty string.
juce::String makeUserTransitionPresetId (const juce::String& catalogId)
{
    return isValidMixIdentifier (catalogId) ? userPrefix + catalogId : juce::String();
}

// The reverse of makeUserTransitionPresetId: "user/abc" gives "abc". An id without the prefix, or
// with an invalid rest, gives an empty string.
juce::String userTransitionPresetToken (const juce::String& presetId)
{
    if (! presetId.startsWith (userPrefix))
        return {};

    const auto token = presetId.substring ((int) std::strlen (userPrefix));
    return isValidMixIdentifier (token) ? token : juce::String();
}
