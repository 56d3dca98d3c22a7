#pragma once

// What both preset catalogues (transition presets, Mix settings presets) do alike with their
// lists: the order they keep, the lookup by id, the rule that names are unique without regard to
// case and the checks every change begins with. A preset type needs text members id, name and
// description; each catalogue words the refusals in its own texts.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

/** Natural order ignoring case, so "club 2" comes before "Club 10"; equal names fall back to the
    ids' byte order, so the order never depends on the order of the changes. */
template <typename Preset>
void sortPresetsByName (std::vector<Preset>& presets)
{
    std::sort (presets.begin(), presets.end(), [] (const Preset& a, const Preset& b) {
        const auto byName = a.name.compareNatural (b.name, false);
        return byName != 0 ? byName < 0 : a.id.toStdString() < b.id.toStdString();
    });
}

/** The preset with exactly this id, or nullptr; valid until the list changes. */
template <typename Preset>
const Preset* findPresetWithId (const std::vector<Preset>& presets, const juce::String& id)
{
    const auto preset = std::find_if (presets.begin(), presets.end(), [&] (const Preset& p) { return p.id == id; });
    return preset != presets.end() ? &*preset : nullptr;
}

/** Whether a preset other than the excluded one has the trimmed name, ignoring case. */
template <typename Preset>
bool isPresetNameTaken (const std::vector<Preset>& presets, const juce::String& name, const juce::String& excludedId)
{
    const auto trimmed = name.trim();
    return std::any_of (presets.begin(), presets.end(), [&] (const Preset& preset) {
        return preset.id != excludedId && preset.name.equalsIgnoreCase (trimmed);
    });
}

/** The trimmed base (the fallback when it is empty), or the first of base + " 2", base + " 3", ...
    that no preset other than the excluded one has. */
template <typename Preset>
juce::String uniquePresetName (const std::vector<Preset>& presets, const juce::String& baseName, const juce::String& excludedId,
                               const juce::String& fallback)
{
    auto base = baseName.trim();

    if (base.isEmpty())
        base = fallback;

    if (! isPresetNameTaken (presets, base, excludedId))
        return base;

    for (int suffix = 2;; ++suffix)
    {
        const auto candidate = base + " " + juce::String (suffix);

        if (! isPresetNameTaken (presets, candidate, excludedId))
            return candidate;
    }
}

/** The sentences of one catalogue's refusals. */
struct KeywisePresetTexts
{
    const char* unavailable;    // every change of a catalogue that failed to open
    const char* missing;        // no preset has the id
    const char* nameRequired;   // the trimmed name is empty
    const char* nameTakenStart; // followed by the trimmed name in double quotes
    const char* duplicateId;    // two presets of a file share an id
    const char* duplicateNames; // two presets of a file share a name, ignoring case
};

/** The index of the preset with exactly this id in an available catalogue; else the sentence that
    refuses the change. */
template <typename Preset>
juce::String findPresetForChange (const std::vector<Preset>& presets, bool available, const KeywisePresetTexts& texts,
                                  const juce::String& id, size_t& index)
{
    if (! available)
        return texts.unavailable;

    const auto* preset = findPresetWithId (presets, id);

    if (preset == nullptr)
        return texts.missing;

    index = (size_t) (preset - presets.data());
    return {};
}

/** Empty when the trimmed name is not empty and no preset but the excluded one has it (so that a
    rename may change only the letter case); else the sentence that refuses it. */
template <typename Preset>
juce::String checkPresetName (const std::vector<Preset>& presets, const KeywisePresetTexts& texts, const juce::String& name,
                              const juce::String& excludedId)
{
    const auto trimmed = name.trim();

    if (trimmed.isEmpty())
        return texts.nameRequired;

    if (isPresetNameTaken (presets, trimmed, excludedId))
        return texts.nameTakenStart + ("\"" + trimmed + "\"");

    return {};
}

/** Empty when the preset read from a file shares neither its id nor its name with an earlier one;
    else the sentence that refuses the file. */
template <typename Preset>
juce::String findDuplicatePreset (const std::vector<Preset>& earlier, const Preset& preset, const KeywisePresetTexts& texts)
{
    for (const auto& other : earlier)
    {
        if (other.id == preset.id)
            return texts.duplicateId;

        if (other.name.equalsIgnoreCase (preset.name))
            return texts.duplicateNames;
    }

    return {};
}

/** A copy of the list with the preset at the index renamed, name and description trimmed. */
template <typename Preset>
std::vector<Preset> withPresetDetails (const std::vector<Preset>& presets, size_t index, const juce::String& name,
                                       const juce::String& description)
{
    auto changed = presets;
    changed[index].name = name.trim();
    changed[index].description = description.trim();
    return changed;
}

/** A copy of the list without the preset at the index. */
template <typename Preset>
std::vector<Preset> withoutPreset (const std::vector<Preset>& presets, size_t index)
{
    auto changed = presets;
    changed.erase (changed.begin() + (std::ptrdiff_t) index);
    return changed;
}
