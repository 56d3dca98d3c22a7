#pragma once

#include "KeywiseMixSettingsPreset.h"
#include "KeywisePresetCatalogResult.h"

#include <vector>

/** The user's Mix settings presets and the one chosen as the default for new Mixes, kept in one
    catalogue file ("mix-settings-presets.json" in the application-data folder unless another file
    is given). Every change rewrites the whole file and takes effect in memory only once the file is
    written. A catalogue whose file failed to open stays unavailable and refuses every change, so a
    damaged file is never overwritten; its default settings are then the built-in ones. Not locked:
    the Mix page calls it from one thread at a time.
*/
class KeywiseMixSettingsPresetCatalog
{
public:
    explicit KeywiseMixSettingsPresetCatalog (const juce::File& file = {});

    /** Loads the file; a missing file gives an empty, available catalogue. Never writes. */
    KeywisePresetCatalogResult open();

    /** Empty when available, else the sentence every change fails with. */
    juce::String checkAvailable() const;

    /** The settings are stored as a preset reads them back (no groups, source playlist on). */
    KeywisePresetCatalogResult saveAs (const juce::String& name, const juce::String& description, const KeywiseMixSettings& settings);
    KeywisePresetCatalogResult update (const juce::String& id, const KeywiseMixSettings& settings);
    KeywisePresetCatalogResult editDetails (const juce::String& id, const juce::String& name, const juce::String& description);
    /** Removing the default preset clears the default. */
    KeywisePresetCatalogResult remove (const juce::String& id);
    /** An empty id clears the default; the current default again writes nothing. */
    KeywisePresetCatalogResult setDefault (const juce::String& id);

    /** A copy of the default preset's settings, else the built-in settings of a new Mix. */
    KeywiseMixSettings defaultSettings() const;

    /** The preset with exactly this id, or nullptr; valid until the next change. */
    const KeywiseMixSettingsPreset* find (const juce::String& id) const;

    /** Whether a preset other than the excluded one has the trimmed name, ignoring case. */
    bool isNameTaken (const juce::String& name, const juce::String& excludedId) const;

    /** The trimmed base ("New Mix Settings Preset" when empty), or the first of base + " 2",
        base + " 3", ... that no other preset has. */
    juce::String uniqueName (const juce::String& baseName, const juce::String& excludedId) const;

    const juce::File& getFile() const noexcept { return file; }
    const std::vector<KeywiseMixSettingsPreset>& getPresets() const noexcept { return presets; }
    const juce::String& getDefaultPresetId() const noexcept { return defaultPresetId; }
    bool isAvailable() const noexcept { return available; }

private:
    /** The index of the preset with exactly this id in an available catalogue; else the sentence
        that refuses the change. */
    juce::String findForChange (const juce::String& id, size_t& index) const;

    /** Sorts the list, writes it with the default and adopts both when the write succeeded; the
        result reports the given id. */
    KeywisePresetCatalogResult commit (std::vector<KeywiseMixSettingsPreset> newPresets, const juce::String& newDefaultId,
                                       const juce::String& reportedId);

    juce::File file;
    std::vector<KeywiseMixSettingsPreset> presets; // always sorted
    juce::String defaultPresetId;                  // empty for none
    bool available = false;
};

/** Writes the catalogue document through a temporary file; the error text, empty on success. */
juce::String writeMixSettingsPresetCatalogFile (const juce::File& file, const std::vector<KeywiseMixSettingsPreset>& presets,
                                                const juce::String& defaultPresetId);
