#include "KeywiseTransitionPresetCatalog.h"

#include "KeywiseJsonDocument.h"
#include "PluginCommandLine.h"

namespace
{
constexpr const char* catalogFormat = "velqo-keywise-dj-transition-preset-catalog";
constexpr const char* missingPresetText = "The selected transition preset no longer exists";
constexpr const char* nameRequiredText = "A transition preset requires a name";

KeywisePresetCatalogResult failure (const juce::String& error)
{
    return { {}, error };
}

juce::String nameTakenText (const juce::String& trimmedName)
{
    return "Another transition preset is already named \"" + trimmedName + "\"";
}

// Natural order ignoring case, so "Set 2" comes before "Set 10"; equal names fall back to the ids'
// byte order, so the order never depends on the order of the changes.
void sortPresets (std::vector<KeywiseTransitionPreset>& presets)
{
    std::sort (presets.begin(), presets.end(), [] (const auto& a, const auto& b)
    {
        const auto byName = a.name.compareNatural (b.name, false);
        return byName != 0 ? byName < 0 : a.id.toStdString() < b.id.toStdString();
    });
}

// The table is rebuilt before validation, which reads the rules' cached masks.
juce::String validatedProfile (KeywiseTransitionProfile& profile)
{
    profile.rebuildPairTable();
    juce::String error;
    return validateTransitionProfile (profile, error) ? juce::String() : error;
}
} // namespace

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
    presets.clear();
    available = false;

    if (file == juce::File() || ! file.existsAsFile())
    {
        available = true;
        return {};
    }

    juce::var document;
    const auto read = readJsonDocument (file.loadFileAsString(), "Transition preset catalog", catalogFormat, document);

    if (read.failed())
        return failure (read.getErrorMessage());

    const auto* entries = document["presets"].getArray();

    if (entries == nullptr)
        return failure ("Transition preset catalog is missing its preset list");

    std::vector<KeywiseTransitionPreset> loaded;

    for (const auto& entry : *entries)
    {
        KeywiseTransitionPreset preset;
        juce::String error;

        if (! readTransitionPresetJson (entry, preset, error, true))
            return failure (error);

        for (const auto& earlier : loaded)
        {
            if (earlier.id == preset.id)
                return failure ("Transition preset catalog contains a duplicate preset ID");

            if (earlier.name.equalsIgnoreCase (preset.name))
                return failure ("Transition preset catalog contains duplicate preset names");
        }

        loaded.push_back (std::move (preset));
    }

    sortPresets (loaded);
    presets = std::move (loaded);
    available = true;
    return {};
}

juce::String KeywiseTransitionPresetCatalog::checkAvailable() const
{
    if (available)
        return {};

    return "Transition preset catalog is unavailable; reopen Keywise DJ after preserving the existing catalog file";
}

KeywisePresetCatalogResult KeywiseTransitionPresetCatalog::saveAs (const juce::String& name, const juce::String& description,
                                                                   const KeywiseTransitionProfile& profile)
{
    if (const auto unavailable = checkAvailable(); unavailable.isNotEmpty())
        return failure (unavailable);

    KeywiseTransitionPreset preset;
    preset.name = name.trim();

    if (preset.name.isEmpty())
        return failure (nameRequiredText);

    if (isNameTaken (preset.name, {}))
        return failure (nameTakenText (preset.name));

    preset.profile = profile;

    if (const auto invalid = validatedProfile (preset.profile); invalid.isNotEmpty())
        return failure ("Could not save the transition preset: " + invalid);

    preset.id = juce::Uuid().toString();
    preset.description = description.trim();

    auto newPresets = presets;
    newPresets.push_back (preset);
    return commit (std::move (newPresets), preset.id);
}

KeywisePresetCatalogResult KeywiseTransitionPresetCatalog::update (const juce::String& id, const KeywiseTransitionProfile& profile)
{
    size_t index = 0;

    if (const auto refused = findForChange (id, index); refused.isNotEmpty())
        return failure (refused);

    auto newProfile = profile;

    if (const auto invalid = validatedProfile (newProfile); invalid.isNotEmpty())
        return failure ("Could not update the transition preset: " + invalid);

    auto newPresets = presets;
    newPresets[index].profile = std::move (newProfile);
    return commit (std::move (newPresets), id);
}

KeywisePresetCatalogResult KeywiseTransitionPresetCatalog::rename (const juce::String& id, const juce::String& name,
                                                                   const juce::String& description)
{
    size_t index = 0;

    if (const auto refused = findForChange (id, index); refused.isNotEmpty())
        return failure (refused);

    const auto trimmedName = name.trim();

    if (trimmedName.isEmpty())
        return failure (nameRequiredText);

    // Excluding the preset itself lets a rename change only the letter case.
    if (isNameTaken (trimmedName, id))
        return failure (nameTakenText (trimmedName));

    auto newPresets = presets;
    newPresets[index].name = trimmedName;
    newPresets[index].description = description.trim();
    return commit (std::move (newPresets), id);
}

KeywisePresetCatalogResult KeywiseTransitionPresetCatalog::remove (const juce::String& id)
{
    size_t index = 0;

    if (const auto refused = findForChange (id, index); refused.isNotEmpty())
        return failure (refused);

    auto newPresets = presets;
    newPresets.erase (newPresets.begin() + (std::ptrdiff_t) index);
    return commit (std::move (newPresets), id);
}

KeywisePresetCatalogResult KeywiseTransitionPresetCatalog::importFile (const juce::File& presetFile)
{
    if (const auto unavailable = checkAvailable(); unavailable.isNotEmpty())
        return failure (unavailable);

    KeywiseTransitionPreset preset;

    if (const auto error = readTransitionPresetFile (presetFile, preset); error.isNotEmpty())
        return failure (error);

    preset.id = juce::Uuid().toString();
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

    return failure (writeTransitionPresetFile (presets[index], presetFile));
}

juce::String KeywiseTransitionPresetCatalog::findForChange (const juce::String& id, size_t& index) const
{
    if (const auto unavailable = checkAvailable(); unavailable.isNotEmpty())
        return unavailable;

    const auto* preset = findPreset (id);

    if (preset == nullptr)
        return missingPresetText;

    index = (size_t) (preset - presets.data());
    return {};
}

const KeywiseTransitionPreset* KeywiseTransitionPresetCatalog::findPreset (const juce::String& id) const
{
    const auto preset = std::find_if (presets.begin(), presets.end(), [&] (const auto& p) { return p.id == id; });
    return preset != presets.end() ? &*preset : nullptr;
}

bool KeywiseTransitionPresetCatalog::isNameTaken (const juce::String& name, const juce::String& excludedId) const
{
    const auto trimmed = name.trim();
    return std::any_of (presets.begin(), presets.end(), [&] (const auto& preset)
    {
        return preset.id != excludedId && preset.name.equalsIgnoreCase (trimmed);
    });
}

juce::String KeywiseTransitionPresetCatalog::uniqueName (const juce::String& baseName, const juce::String& excludedId) const
{
    auto base = baseName.trim();

    if (base.isEmpty())
        base = "Imported Transition Preset";

    if (! isNameTaken (base, excludedId))
        return base;

    for (int suffix = 2;; ++suffix)
    {
        const auto candidate = base + " " + juce::String (suffix);

        if (! isNameTaken (candidate, excludedId))
            return candidate;
    }
}

KeywisePresetCatalogResult KeywiseTransitionPresetCatalog::commit (std::vector<KeywiseTransitionPreset> newPresets, const juce::String& id)
{
    sortPresets (newPresets);

    if (const auto error = writeTransitionPresetCatalogFile (*this, newPresets); error.isNotEmpty())
        return failure (error);

    presets = std::move (newPresets);
    return { id, {} };
}

juce::String writeTransitionPresetCatalogFile (const KeywiseTransitionPresetCatalog& catalog,
                                               const std::vector<KeywiseTransitionPreset>& presets)
{
    juce::Array<juce::var> entries;

    for (const auto& preset : presets)
        entries.add (writeTransitionPresetJson (preset));

    auto* document = new juce::DynamicObject();
    document->setProperty ("format", catalogFormat);
    document->setProperty ("version", 1);
    document->setProperty ("presets", entries);
    return writeJsonDocument (catalog.getFile(), juce::var (document)).getErrorMessage();
}
