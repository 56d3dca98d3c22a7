#pragma once

// The transition preset browser of the Mix settings: the thirteen factory presets and the user's
// own, applied to the current Mix as one undo step, saved from it, updated, renamed, deleted,
// imported and exported as single-preset files. Presets are snapshots: a Mix keeps its profile
// when its preset later changes. The catalogue is changed directly on the message thread. Every
// question answers through a callback and its operation checks its conditions again then.

#include "KeywiseMixFileActions.h"
#include "KeywiseTransitionPresetCatalog.h"

class KeywiseTransitionPresetActions
{
public:
    struct Details
    {
        juce::String name, description;
    };

    using DetailsAnswer = std::function<void (std::optional<Details> details)>; // nothing when cancelled

    class Host
    {
    public:
        virtual ~Host() = default;

        virtual const KeywiseMixDocument& getCurrentDocument() const = 0;
        virtual bool isGenerating() const = 0;
        virtual void stopGeneration() = 0;
        // Records the edited document as one undo step; an unchanged document adds none.
        virtual void commitChange (KeywiseMixDocument document, const juce::String& action) = 0;
        // Refreshes the settings view, and the transitions view too when asked.
        virtual void refreshSettings (bool transitionsToo) = 0;
        virtual void selectRules (const juce::StringArray& ruleIds) = 0;
        virtual void showStatus (const juce::String& text) = 0;

        // Two fields, "name" and "description", then the confirm button and "Cancel".
        virtual void askDetails (const juce::String& title, const juce::String& message, const Details& details,
                                 const juce::String& confirmText, DetailsAnswer answer) = 0;
        virtual void askQuestion (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                  const juce::String& confirmText, KeywiseMixFileActions::ButtonAnswer answer) = 0;
        virtual void launchChooser (const KeywiseMixFileActions::ChooserRequest& request, KeywiseMixFileActions::ChooserAnswer answer) = 0;
        virtual void showCatalogBrowser (PluginCatalogBrowser::Options options, std::vector<PluginCatalogBrowser::Item> items,
                                         const juce::String& selectedId, PluginCatalogBrowser::OpenCallback onOpen,
                                         PluginCatalogBrowser::ActionsCallback getActions,
                                         PluginCatalogBrowser::ActionCallback onAction) = 0;
    };

    KeywiseTransitionPresetActions (Host& host, KeywiseTransitionPresetCatalog& catalogue);

    void showTransitionPresetBrowser();
    static PluginCatalogBrowser::Options getBrowserOptions();
    std::vector<PluginCatalogBrowser::Item> makeBrowserItems() const;
    std::vector<PluginCatalogBrowser::Action> getTransitionPresetActions (const juce::String& selectedId) const;
    void runTransitionPresetAction (const juce::String& actionId, const juce::String& presetId);

    void applyTransitionPreset (const juce::String& presetId);
    void saveTransitionPresetAs();
    void updateTransitionPreset (const juce::String& presetId);
    void editTransitionPresetDetails (const juce::String& presetId);
    void deleteTransitionPreset (const juce::String& presetId);
    void chooseTransitionPresetImport();
    void importTransitionPresetFile (const juce::File& file);
    void chooseTransitionPresetExport (const juce::String& presetId);
    void exportTransitionPresetFile (const juce::File& file, const KeywiseTransitionPreset& preset, const juce::String& token);

    // The trimmed details, or nothing when cancelled; a blank name shows "A preset requires a name".
    void askPresetDetails (const juce::String& title, const juce::String& message, const Details& details,
                           const juce::String& confirmText, std::function<void (Details)> onDetails);

    // The answer of a details dialog trimmed; nothing when cancelled, and when the name is blank,
    // after the status "A preset requires a name". Shared by both preset browsers.
    static std::optional<Details> checkPresetDetails (const std::optional<Details>& answer,
                                                      const std::function<void (const juce::String&)>& showStatus);

    juce::String getTransitionPresetLabel() const;
    juce::String getSelectedTransitionPresetId() const;
    const KeywiseTransitionPreset* findUserTransitionPreset (const juce::String& presetId) const;

private:
    // The current Mix with the preset recorded as its source.
    static void setTransitionPresetReference (KeywiseMixDocument& document, const juce::String& presetId, const juce::String& name);
    const KeywiseTransitionPreset* findUserPresetOrTell (const juce::String& presetId, const char* refusal);

    Host& host;
    KeywiseTransitionPresetCatalog& catalogue;
};
