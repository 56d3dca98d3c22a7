#pragma once

// The Mix settings preset browser: the built-in "Factory Settings" and the user's presets of
// complete planning settings, applied to the current Mix as one undo step, saved from it, updated,
// edited, deleted, and one of them chosen as the default for new Mixes. A Mix's Library groups and
// its use of its source playlist are never taken from a preset: candidate selection stays with each
// Mix. Every catalogue change reopens the browser on the changed preset. Message thread only.

#include "KeywiseMixSettingsPresetCatalog.h"
#include "KeywiseTransitionPresetActions.h"

#include <optional>

// "Factory Settings": the settings a new blank Mix gets.
KeywiseMixSettingsPreset factoryMixSettingsPreset();

class KeywiseMixSettingsPresetActions
{
public:
    using Details = KeywiseTransitionPresetActions::Details;

    class Host
    {
    public:
        virtual ~Host() = default;

        virtual const KeywiseMixDocument& getCurrentDocument() const = 0;
        virtual bool isDocumentReady() const = 0;
        virtual bool isBusy() const = 0;
        // Before new settings are committed: stops a generation, clears the rule selection, and
        // marks the Library data stale, since it must be delivered again for the new key context.
        virtual void prepareForNewSettings() = 0;
        // Records the edited document as one undo step; an unchanged document adds none.
        virtual void commitChange (KeywiseMixDocument document, const juce::String& action) = 0;
        // After new settings were committed: refreshes the whole page and tells the editor that
        // the Mix's key context may have changed.
        virtual void settingsApplied() = 0;
        virtual void showStatus (const juce::String& text) = 0;

        virtual void askDetails (const juce::String& title, const juce::String& message, const Details& details,
                                 const juce::String& confirmText, KeywiseTransitionPresetActions::DetailsAnswer answer) = 0;
        virtual void askQuestion (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                  const juce::String& confirmText, KeywiseMixFileActions::ButtonAnswer answer) = 0;
        virtual void showCatalogBrowser (PluginCatalogBrowser::Options options, std::vector<PluginCatalogBrowser::Item> items,
                                         const juce::String& selectedId, PluginCatalogBrowser::OpenCallback onOpen,
                                         PluginCatalogBrowser::ActionsCallback getActions,
                                         PluginCatalogBrowser::ActionCallback onAction) = 0;
    };

    KeywiseMixSettingsPresetActions (Host& host, KeywiseMixSettingsPresetCatalog& catalogue);

    void showMixSettingsPresetBrowser (const juce::String& selectId);
    static PluginCatalogBrowser::Options getBrowserOptions();
    std::vector<PluginCatalogBrowser::Item> makeBrowserItems() const;
    std::vector<PluginCatalogBrowser::Action> getMixSettingsPresetActions (const juce::String& selectedId) const;
    void runMixSettingsPresetAction (const juce::String& actionId, const juce::String& presetId);

    void applyMixSettingsPreset (const juce::String& presetId);
    void saveMixSettingsPresetAs();
    void updateMixSettingsPreset (const juce::String& presetId);
    void editMixSettingsPresetDetails (const juce::String& presetId);
    void deleteMixSettingsPreset (const juce::String& presetId);
    void setDefaultMixSettingsPreset (const juce::String& presetId);
    void finishMixSettingsPresetChange (const KeywisePresetCatalogResult& result, const juce::String& successText,
                                        const juce::String& selectId);

    std::optional<KeywiseMixSettingsPreset> findMixSettingsPreset (const juce::String& presetId) const;
    juce::String findMatchingMixSettingsPresetId() const;
    juce::String getDefaultMixSettingsPresetName() const;

    static constexpr const char* factoryPresetId = "factory/default";

private:
    bool isEditable() const;
    juce::String getDefaultId() const;
    // The preset's settings with the Mix's own candidate selection put in.
    KeywiseMixSettings withCandidatesOfMix (KeywiseMixSettings settings) const;
    void askPresetDetails (const juce::String& title, const juce::String& message, const Details& details,
                           std::function<void (Details)> onDetails);

    Host& host;
    KeywiseMixSettingsPresetCatalog& catalogue;
};
