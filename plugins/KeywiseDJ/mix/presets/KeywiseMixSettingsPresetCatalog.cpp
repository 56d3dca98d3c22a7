/*
 * Keeps a list of presets and a default ID in step with one JSON file. open() builds both in local
 * variables and adopts them only when the whole document has passed its checks. An edit first
 * checks availability and its arguments, then changes a copy of the list and hands it to commit(),
 * which sorts, writes and only then replaces the members. A refused edit or a failed write
 * therefore leaves memory as it was. The constructor only settles the path, so open() has to
 * succeed before edits are accepted.
 */
#include "KeywiseMixSettingsPresetCatalog.h"

#include "KeywiseJsonDocument.h"
#include "KeywiseMixJsonValues.h"
#include "KeywisePathKeys.h"
#include "KeywisePresetList.h"
#include "PluginCommandLine.h"
#include "PluginRegularFile.h"

namespace
{
// Written as "format" and also given to the reader in open(), so catalogues already on disk carry
// this text.
constexpr const char* catalogFormat = "velqo-keywise-dj-mix-settings-preset-catalog";

// Filled by position: the sentences have to stay in the member order of KeywisePresetTexts.
const KeywisePresetTexts texts {
    "Mix settings preset catalog is unavailable; reopen Keywise DJ after preserving the existing catalog file",
    "The selected Mix settings preset no longer exists",
    "A Mix settings preset requires a name",
    "Another Mix settings preset is already named ",
    "Mix settings preset catalog contains a duplicate preset ID",
    "Mix settings preset catalog contains duplicate preset names",
};

KeywisePresetCatalogResult failure (const juce::String& error)
{
    return { {}, error };
}

// The settings as a preset reads them back, so that memory holds exactly what the file will.
bool normalised (const KeywiseMixSettings& settings, KeywiseMixSettings& result, juce::String& error)
{
    // The round trip resets the candidate selection: settings with two groups and the source
    // playlist off come back with no groups and the playlist on. Settings that the reader refuses
    // fail here, before the file is touched.
    return readMixSettingsPresetSettings (writeMixSettingsPresetSettings (settings), result, error);
}
} // namespace

KeywiseMixSettingsPresetCatalog::KeywiseMixSettingsPresetCatalog (const juce::File& fileToUse)
    : file (fileToUse)
{
    // An empty File means that no path was given. If the application-data folder is unknown too,
    // the path stays empty and open() treats it like a missing file.
    if (file == juce::File())
    {
        const auto appData = getAppDataDirectory();

        if (appData != juce::File())
            file = appData.getChildFile ("mix-settings-presets.json");
    }
}

KeywisePresetCatalogResult KeywiseMixSettingsPresetCatalog::open()
{
    // Reset first, so that each early failure below leaves an empty, unavailable catalogue, even
    // when an earlier open() had succeeded.
    presets.clear();
    defaultPresetId.clear();
    available = false;

    // exists() is also true for a folder, so a folder goes on to the next check instead of passing
    // as a missing file.
    if (file == juce::File() || ! file.exists())
    {
        available = true;
        return {};
    }

    if (! isRegularFile (file)) // a folder, or a pipe, socket or device that must not be opened
        return failure ("Mix settings preset catalog path is not a file");

    juce::var document;
    const auto read = readJsonDocumentFile (file, "Mix settings preset catalog", catalogFormat, document);

    if (read.failed())
        return failure (read.getErrorMessage());

    // getArray() gives nullptr for a missing member as well as for one of another type. An empty
    // array is accepted and gives a catalogue without presets.
    const auto* entries = document["presets"].getArray();

    if (entries == nullptr)
        return failure ("Mix settings preset catalog is missing its preset list");

    std::vector<KeywiseMixSettingsPreset> loaded;

    for (const auto& entry : *entries)
    {
        KeywiseMixSettingsPreset preset;
        juce::String error;

        // One unreadable entry refuses the whole file. If it were skipped, the next commit() would
        // rewrite the file from memory and the entry would be lost.
        if (! readMixSettingsPresetJson (entry, preset, error))
            return failure (error);

        // Checked before the entry joins the list, as it would otherwise be compared with itself.
        if (const auto duplicate = findDuplicatePreset (loaded, preset, texts); duplicate.isNotEmpty())
            return failure (duplicate);

        loaded.push_back (std::move (preset));
    }

    juce::String defaultId;

    // A present member must be a text, null included: a default that cannot be read is refused
    // rather than silently dropped.
    if (hasMixJsonKey (document, "defaultPresetId"))
    {
        const auto& value = document["defaultPresetId"];

        if (! value.isString())
            return failure ("Mix settings preset catalog contains an invalid default selection");

        defaultId = value.toString();

        // An empty text means no default, which is how the file is written when none is chosen.
        // Any other text has to name a preset loaded above.
        if (defaultId.isNotEmpty() && findPresetWithId (loaded, defaultId) == nullptr)
            return failure ("Mix settings preset catalog refers to a missing default preset");
    }

    // The order in the file is not relied on; sorting here gives the same order that commit()
    // keeps after each change.
    sortPresetsByName (loaded);
    presets = std::move (loaded);
    defaultPresetId = defaultId;
    available = true;
    return {};
}

juce::String KeywiseMixSettingsPresetCatalog::checkAvailable() const
{
    return available ? juce::String() : juce::String (texts.unavailable);
}

KeywisePresetCatalogResult KeywiseMixSettingsPresetCatalog::saveAs (const juce::String& name, const juce::String& description,
                                                                    const KeywiseMixSettings& settings)
{
    if (const auto unavailable = checkAvailable(); unavailable.isNotEmpty())
        return failure (unavailable);

    // The new preset is not in the list yet, so no ID is excluded from the name check.
    // editDetails() passes its own ID instead, which lets a preset keep its name.
    if (const auto refused = checkPresetName (presets, texts, name, {}); refused.isNotEmpty())
        return failure (refused);

    KeywiseMixSettingsPreset preset;
    preset.name = name.trim();

    if (juce::String error; ! normalised (settings, preset.settings, error))
        return failure ("Could not save the Mix settings preset: " + error);

    preset.id = makeRandomIdentifier();
    preset.description = description.trim();

    // Changed as a copy, because the write in commit() can still fail and presets must then be
    // untouched. The preset is copied in rather than moved, as its ID is still needed for the
    // result.
    auto newPresets = presets;
    newPresets.push_back (preset);
    return commit (std::move (newPresets), defaultPresetId, preset.id);
}

KeywisePresetCatalogResult KeywiseMixSettingsPresetCatalog::update (const juce::String& id, const KeywiseMixSettings& settings)
{
    size_t index = 0;

    // The index may be used only when the returned text is empty.
    if (const auto refused = findForChange (id, index); refused.isNotEmpty())
        return failure (refused);

    KeywiseMixSettings stored;

    if (juce::String error; ! normalised (settings, stored, error))
        return failure ("Could not update the Mix settings preset: " + error);

    auto newPresets = presets;
    // Only the settings change; ID, name and description stay, so neither the name check nor the
    // default is affected.
    newPresets[index].settings = std::move (stored);
    return commit (std::move (newPresets), defaultPresetId, id);
}

KeywisePresetCatalogResult KeywiseMixSettingsPresetCatalog::editDetails (const juce::String& id, const juce::String& name,
                                                                         const juce::String& description)
{
    size_t index = 0;

    if (const auto refused = findForChange (id, index); refused.isNotEmpty())
        return failure (refused);

    if (const auto refused = checkPresetName (presets, texts, name, id); refused.isNotEmpty())
        return failure (refused);

    return commit (withPresetDetails (presets, index, name, description), defaultPresetId, id);
}

KeywisePresetCatalogResult KeywiseMixSettingsPresetCatalog::remove (const juce::String& id)
{
    size_t index = 0;

    if (const auto refused = findForChange (id, index); refused.isNotEmpty())
        return failure (refused);

    // If the default kept the ID of the removed preset, the file would name a preset it no longer
    // holds and the next open() would refuse it.
    return commit (withoutPreset (presets, index), defaultPresetId == id ? juce::String() : defaultPresetId, id);
}

KeywisePresetCatalogResult KeywiseMixSettingsPresetCatalog::setDefault (const juce::String& id)
{
    if (const auto unavailable = checkAvailable(); unavailable.isNotEmpty())
        return failure (unavailable);

    // Keeps the rule that open() enforces: a default that is not empty names a preset in the list.
    if (id.isNotEmpty() && find (id) == nullptr)
        return failure (texts.missing);

    if (id == defaultPresetId)
        return { id, {} };

    return commit (presets, id, id);
}

KeywiseMixSettings KeywiseMixSettingsPresetCatalog::defaultSettings() const
{
    // With no default chosen the search is skipped and the default-constructed settings below are
    // returned.
    if (const auto* preset = defaultPresetId.isNotEmpty() ? find (defaultPresetId) : nullptr)
        return preset->settings;

    return {};
}

const KeywiseMixSettingsPreset* KeywiseMixSettingsPresetCatalog::find (const juce::String& id) const
{
    return findPresetWithId (presets, id);
}

bool KeywiseMixSettingsPresetCatalog::isNameTaken (const juce::String& name, const juce::String& excludedId) const
{
    return isPresetNameTaken (presets, name, excludedId);
}

juce::String KeywiseMixSettingsPresetCatalog::uniqueName (const juce::String& baseName, const juce::String& excludedId) const
{
    return uniquePresetName (presets, baseName, excludedId, "New Mix Settings Preset");
}

juce::String KeywiseMixSettingsPresetCatalog::findForChange (const juce::String& id, size_t& index) const
{
    return findPresetForChange (presets, available, texts, id, index);
}

KeywisePresetCatalogResult KeywiseMixSettingsPresetCatalog::commit (std::vector<KeywiseMixSettingsPreset> newPresets,
                                                                    const juce::String& newDefaultId, const juce::String& reportedId)
{
    // Sorted before writing, so that the file and memory hold the same order.
    sortPresetsByName (newPresets);

    // The write comes before the assignments: when it fails, the list and the default keep their
    // previous values and the caller gets the error.
    if (const auto error = writeMixSettingsPresetCatalogFile (file, newPresets, newDefaultId); error.isNotEmpty())
        return failure (error);

    presets = std::move (newPresets);
    // saveAs(), update() and editDetails() pass the member itself as the new default, so this can
    // be a self-assignment that changes nothing.
    defaultPresetId = newDefaultId;
    return { reportedId, {} };
}

juce::String writeMixSettingsPresetCatalogFile (const juce::File& file, const std::vector<KeywiseMixSettingsPreset>& presets,
                                                const juce::String& defaultPresetId)
{
    juce::Array<juce::var> entries;

    for (const auto& preset : presets)
        entries.add (writeMixSettingsPresetJson (preset));

    // The juce::var made from this pointer at the end shares ownership by reference count, so the
    // object is not deleted here.
    auto* document = new juce::DynamicObject();
    document->setProperty ("format", catalogFormat);
    document->setProperty ("version", 1);
    document->setProperty ("defaultPresetId", defaultPresetId);
    document->setProperty ("presets", entries);
    return writeJsonDocument (file, juce::var (document)).getErrorMessage();
}
