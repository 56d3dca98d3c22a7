/*
 * Keeps a list of transition presets in memory in step with one JSON file. Loading builds and
 * checks a separate list and adopts it only when each entry has passed. The methods that change
 * the catalogue share one path: refuse early, alter a copy of the list, and hand that copy to
 * commit, which sorts it, writes it and then swaps it in. open has to succeed before the first
 * change, because available starts out false. The id and name rules are applied by shared
 * preset-list helpers, which get their wording from texts.
 */
#include "KeywiseTransitionPresetCatalog.h"

#include "KeywiseJsonDocument.h"
#include "KeywisePresetList.h"
#include "PluginCommandLine.h"
#include "PluginRegularFile.h"

namespace
{
constexpr const char* catalogFormat = "velqo-keywise-dj-transition-preset-catalog";

// Filled by position, so the sentences must stay in the member order of KeywisePresetTexts.
const KeywisePresetTexts texts {
    "Transition preset catalog is unavailable; reopen Keywise DJ after preserving the existing catalog file",
    "The selected transition preset no longer exists",
    "A transition preset requires a name",
    "Another transition preset is already named ",
    "Transition preset catalog contains a duplicate preset ID",
    "Transition preset catalog contains duplicate preset names",
};

// An empty error yields a result with neither id nor error, which exportFile uses to report
// success.
KeywisePresetCatalogResult failure (const juce::String& error)
{
    return { {}, error };
}

// The table is rebuilt before validation, which reads the rules' cached masks.
juce::String validatedProfile (KeywiseTransitionProfile& profile)
{
    // This alters the caller's object, so saveAs and update pass their own copies, and the rebuilt
    // table goes into the list with the profile.
    profile.rebuildPairTable();
    juce::String error;
    return validateTransitionProfile (profile, error) ? juce::String() : error;
}
} // namespace

// Only settles the path and reads nothing. When there is no application-data folder either, file
// stays empty and open treats that like a missing file.
KeywiseTransitionPresetCatalog::KeywiseTransitionPresetCatalog (const juce::File& fileToUse)
    : file (fileToUse)
{
    if (file == juce::File())
    {
        const auto appData = getAppDataDirectory();

        if (appData != juce::File())
            file = appData.getChildFile ("transition-presets.json");
    }
}

KeywisePresetCatalogResult KeywiseTransitionPresetCatalog::open()
{
    // Reset before the first check, so that a failed reopen leaves an empty, unavailable catalogue
    // instead of the list from an earlier open.
    presets.clear();
    available = false;

    if (file == juce::File() || ! file.existsAsFile())
    {
        // Nothing exists yet that a write could destroy, so changes are accepted from here on.
        available = true;
        return {};
    }

    juce::var document;
    const auto read = readJsonDocumentFile (file, "Transition preset catalog", catalogFormat, document);

    if (read.failed())
        return failure (read.getErrorMessage());

    // getArray gives nullptr when the property is absent or is not an array, and both are refused.
    // An empty array is valid and loads as no presets.
    const auto* entries = document["presets"].getArray();

    if (entries == nullptr)
        return failure ("Transition preset catalog is missing its preset list");

    // Collected apart from presets, so one bad entry rejects the whole file without leaving part
    // of it loaded.
    std::vector<KeywiseTransitionPreset> loaded;

    for (const auto& entry : *entries)
    {
        KeywiseTransitionPreset preset;
        juce::String error;

        if (! readTransitionPresetJson (entry, preset, error, true))
            return failure (error);

        // Runs before the entry is appended, so it is compared with the earlier entries and not
        // with itself.
        if (const auto duplicate = findDuplicatePreset (loaded, preset, texts); duplicate.isNotEmpty())
            return failure (duplicate);

        loaded.push_back (std::move (preset));
    }

    sortPresetsByName (loaded);
    presets = std::move (loaded);
    available = true;
    return {};
}

juce::String KeywiseTransitionPresetCatalog::checkAvailable() const
{
    return available ? juce::String() : juce::String (texts.unavailable);
}

KeywisePresetCatalogResult KeywiseTransitionPresetCatalog::saveAs (const juce::String& name, const juce::String& description,
                                                                   const KeywiseTransitionProfile& profile)
{
    if (const auto unavailable = checkAvailable(); unavailable.isNotEmpty())
        return failure (unavailable);

    // The excluded id is empty because a new preset has no entry of its own to leave out of the
    // name check.
    if (const auto refused = checkPresetName (presets, texts, name, {}); refused.isNotEmpty())
        return failure (refused);

    KeywiseTransitionPreset preset;
    preset.name = name.trim();
    preset.profile = profile;

    if (const auto invalid = validatedProfile (preset.profile); invalid.isNotEmpty())
        return failure ("Could not save the transition preset: " + invalid);

    // Uuid::toString gives 32 hexadecimal digits without dashes, the form a catalogue id needs.
    preset.id = juce::Uuid().toString();
    preset.description = description.trim();

    // Working on a copy keeps presets as it was if the write in commit fails.
    auto newPresets = presets;
    newPresets.push_back (preset);
    return commit (std::move (newPresets), preset.id);
}

// Replaces the profile alone; id, name and description stay, so no name check is needed.
KeywisePresetCatalogResult KeywiseTransitionPresetCatalog::update (const juce::String& id, const KeywiseTransitionProfile& profile)
{
    size_t index = 0;

    if (const auto refused = findForChange (id, index); refused.isNotEmpty())
        return failure (refused);

    auto newProfile = profile;

    if (const auto invalid = validatedProfile (newProfile); invalid.isNotEmpty())
        return failure ("Could not update the transition preset: " + invalid);

    auto newPresets = presets;
    // index was found in presets and still fits here because the copy has the same order; commit
    // may sort it differently afterwards.
    newPresets[index].profile = std::move (newProfile);
    return commit (std::move (newPresets), id);
}

KeywisePresetCatalogResult KeywiseTransitionPresetCatalog::rename (const juce::String& id, const juce::String& name,
                                                                   const juce::String& description)
{
    size_t index = 0;

    if (const auto refused = findForChange (id, index); refused.isNotEmpty())
        return failure (refused);

    // Passing the preset's own id lets it keep its name, for instance when only the description or
    // the letter case changes.
    if (const auto refused = checkPresetName (presets, texts, name, id); refused.isNotEmpty())
        return failure (refused);

    return commit (withPresetDetails (presets, index, name, description), id);
}

KeywisePresetCatalogResult KeywiseTransitionPresetCatalog::remove (const juce::String& id)
{
    size_t index = 0;

    if (const auto refused = findForChange (id, index); refused.isNotEmpty())
        return failure (refused);

    // On success the result names the removed preset, so looking up that id afterwards finds
    // nothing.
    return commit (withoutPreset (presets, index), id);
}

KeywisePresetCatalogResult KeywiseTransitionPresetCatalog::importFile (const juce::File& presetFile)
{
    if (const auto unavailable = checkAvailable(); unavailable.isNotEmpty())
        return failure (unavailable);

    KeywiseTransitionPreset preset;

    if (const auto error = readTransitionPresetFile (presetFile, preset); error.isNotEmpty())
        return failure (error);

    preset.id = juce::Uuid().toString();
    // A name clash is resolved here, where saveAs refuses it: importing "Smooth" beside an
    // existing "Smooth" stores "Smooth 2".
    preset.name = uniqueName (preset.name, {});

    auto newPresets = presets;
    newPresets.push_back (preset);
    return commit (std::move (newPresets), preset.id);
}

KeywisePresetCatalogResult KeywiseTransitionPresetCatalog::exportFile (const juce::String& id, const juce::File& presetFile) const
{
    size_t index = 0;

    if (const auto refused = findForChange (id, index); refused.isNotEmpty())
        return failure (refused);

    // failure serves both outcomes here: the writer's text is empty on success, and the result
    // then carries no id.
    return failure (writeTransitionPresetFile (presets[index], presetFile));
}

// index is meaningful only when the returned text is empty.
juce::String KeywiseTransitionPresetCatalog::findForChange (const juce::String& id, size_t& index) const
{
    return findPresetForChange (presets, available, texts, id, index);
}

const KeywiseTransitionPreset* KeywiseTransitionPresetCatalog::findPreset (const juce::String& id) const
{
    return findPresetWithId (presets, id);
}

bool KeywiseTransitionPresetCatalog::isNameTaken (const juce::String& name, const juce::String& excludedId) const
{
    return isPresetNameTaken (presets, name, excludedId);
}

juce::String KeywiseTransitionPresetCatalog::uniqueName (const juce::String& baseName, const juce::String& excludedId) const
{
    return uniquePresetName (presets, baseName, excludedId, "Imported Transition Preset");
}

// Sorting comes before writing so that file and memory hold the same order. Callers identify the
// preset by id, since its index may have changed.
KeywisePresetCatalogResult KeywiseTransitionPresetCatalog::commit (std::vector<KeywiseTransitionPreset> newPresets, const juce::String& id)
{
    sortPresetsByName (newPresets);

    if (const auto error = writeTransitionPresetCatalogFile (*this, newPresets); error.isNotEmpty())
        return failure (error);

    presets = std::move (newPresets);
    return { id, {} };
}

// The list is passed separately because the catalogue still holds the old one while commit writes;
// the catalogue supplies only the file.
juce::String writeTransitionPresetCatalogFile (const KeywiseTransitionPresetCatalog& catalog,
                                               const std::vector<KeywiseTransitionPreset>& presets)
{
    juce::Array<juce::var> entries;

    for (const auto& preset : presets)
        entries.add (writeTransitionPresetJson (preset));

    // DynamicObject is reference counted, and the var made from this pointer below takes ownership
    // of it.
    auto* document = new juce::DynamicObject();
    document->setProperty ("format", catalogFormat);
    document->setProperty ("version", 1);
    document->setProperty ("presets", entries);
    return writeJsonDocument (catalog.getFile(), juce::var (document)).getErrorMessage();
}
