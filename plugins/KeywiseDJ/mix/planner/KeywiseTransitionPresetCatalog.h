#pragma once

#include "KeywisePresetCatalogResult.h"
#include "KeywiseTransitionPreset.h"

/** The user's transition presets, kept in one catalogue file ("transition-presets.json" in the
    application-data folder unless another file is given). Every change rewrites the whole file and
    takes effect in memory only once the file is written. A catalogue whose file failed to open stays
    unavailable and refuses every change, so a damaged file is never overwritten. Not locked: the
    owner calls it from one thread at a time.
*/
class KeywiseTransitionPresetCatalog
{
public:
    explicit KeywiseTransitionPresetCatalog (const juce::File& file = {});

    /** Loads the file; a missing file gives an empty, available catalogue. Never writes. */
    KeywisePresetCatalogResult open();

    /** Empty when available, else the sentence every change fails with. */
    juce::String checkAvailable() const;

    KeywisePresetCatalogResult saveAs (const juce::String& name, const juce::String& description, const KeywiseTransitionProfile& profile);
    KeywisePresetCatalogResult update (const juce::String& id, const KeywiseTransitionProfile& profile);
    KeywisePresetCatalogResult rename (const juce::String& id, const juce::String& name, const juce::String& description);
    KeywisePresetCatalogResult remove (const juce::String& id);

    /** Adds the preset of a single preset file under a new id and a name no other preset has. */
    KeywisePresetCatalogResult importFile (const juce::File& file);

    /** Writes one preset as a single preset file; the catalogue does not change. */
    KeywisePresetCatalogResult exportFile (const juce::String& id, const juce::File& file) const;

    /** The preset with exactly this id, or nullptr; valid until the next change. */
    const KeywiseTransitionPreset* findPreset (const juce::String& id) const;

    /** Whether a preset other than the excluded one has the trimmed name, ignoring case. */
    bool isNameTaken (const juce::String& name, const juce::String& excludedId) const;

    /** The trimmed base ("Imported Transition Preset" when empty), or the first of base + " 2",
        base + " 3", ... that no other preset has. */
    juce::String uniqueName (const juce::String& baseName, const juce::String& excludedId) const;

    const juce::File& getFile() const noexcept { return file; }
    const std::vector<KeywiseTransitionPreset>& getPresets() const noexcept { return presets; }
    bool isAvailable() const noexcept { return available; }

private:
    /** The index of the preset with exactly this id in an available catalogue; else the sentence
        that refuses the change. */
    juce::String findForChange (const juce::String& id, size_t& index) const;

    /** Sorts the list, writes it and adopts it when the write succeeded. */
    KeywisePresetCatalogResult commit (std::vector<KeywiseTransitionPreset> newPresets, const juce::String& id);

    juce::File file;
    std::vector<KeywiseTransitionPreset> presets; // always sorted
    bool available = false;
};

/** Writes the list as the catalogue's file; the error text, empty on success. */
juce::String writeTransitionPresetCatalogFile (const KeywiseTransitionPresetCatalog& catalog,
                                               const std::vector<KeywiseTransitionPreset>& presets);
