#pragma once

// "MIX  /  SETTINGS": the sub-page of the Mix page for the planning settings saved with the active
// Mix. It shows the transition profile (preset, rule order list, rule commands), BPM matching and the
// Mix options, fills its controls from the working document and turns every user change into one
// undo step through its host, the Mix page. The rule editor and the Allowed Keys page are the host's:
// this page only asks for them.

#include "KeywiseMixDocument.h"
#include "KeywiseMixStrategyList.h"
#include "KeywiseTextButton.h"
#include "KeywiseTooltipLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PluginLookAndFeelManager;

class KeywiseMixSettingsPage : public juce::Component,
                               private KeywiseMixStrategyList::Owner
{
public:
    /** The Mix page as this page sees it (message thread). */
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual KeywiseMixDocument& getWorkingDocument() = 0;
        /** The generator's running flag, read under its lock: while it is set nothing is editable. */
        virtual bool isGenerationRunning() = 0;
        virtual void stopGeneration() = 0;
        /** One undo step of the working document under the action's name. */
        virtual void commitChange (const juce::String& action) = 0;
        /** Refreshes one part of the Mix page other than this page (7 transitions, 4 tracks, 11 Library, 0 all). */
        virtual void refreshMix (int kind) = 0;
        virtual void showStatus (const juce::String& text) = 0;
        /** Opens the rule editor on a copy of a rule; index -1 marks a new rule. */
        virtual void openRuleEditor (const KeywiseRelationRule& rule, int index) = 0;
        virtual void hideRuleEditor() = 0;
        /** The Library data no longer fits the Mix's key context: the host reads it again. */
        virtual void mixKeyContextChanged() = 0;
        virtual void showTracklist() = 0;
        virtual void showAllowedKeys() = 0;
        virtual void showTransitionPresetBrowser() = 0;
        virtual void showMixSettingsPresetBrowser() = 0;
        /** Ready and not busy: the settings presets can be browsed. */
        virtual bool canBrowseSettingsPresets() = 0;
        virtual juce::String getTransitionPresetLabel() = 0;
    };

private:
    // Before the controls: the rule list asks its owner for rows as soon as it is made.
    Host& host;
    PluginLookAndFeelManager& manager;

public:
    KeywiseMixSettingsPage (Host& host, PluginLookAndFeelManager& lookAndFeelManager);
    ~KeywiseMixSettingsPage() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Fills every control from the working document; it never edits the Mix. */
    void refreshSettingsPage();
    void refreshBpmLimits();

    // Rule commands.
    juce::Array<int> getSelectedRuleIndices() const;
    const juce::StringArray& getRememberedRuleIds() const noexcept { return selectedRuleIds; }
    void updateRuleButtons();
    void restoreRuleSelection();
    /** Remembers the rules by id and selects those the profile holds. */
    void selectRules (const juce::StringArray& ids);
    void addRule();
    void editRule();
    void duplicateRule();
    void deleteRules();
    void toggleRules();
    void reorderRules (const juce::StringArray& ids, int position);
    void resetTransitionProfile();
    /** The "More..." menu as it stands now; its items run runRuleAction. */
    juce::PopupMenu makeRuleActionsMenu() const;
    void runRuleAction (int itemId);
    void showRuleActionsMenu();
    void showRuleHelp();
    /** The rule editor's save: false (with the validator's text shown) keeps the editor open. */
    bool saveRule (KeywiseRelationRule rule, int index);
    void closeRuleEditor();

    // Settings handlers.
    void setPitchRange (int semitones);
    void setBpmLimits (juce::Slider& slider, int32_t& field);
    void resetMixSettings();

    static juce::String getAllowedKeysSummary (const KeywiseMatchSettings& match);
    static juce::String getAllowedKeysTooltip (const KeywiseMatchSettings& match);
    /** A value label's text: at least two characters, then " BPM" (" 4 BPM", "12 BPM"). */
    static juce::String bpmAllowanceText (int value);

    static const char* const helpText;

    /** A sub-page's panel: rounded, in the list colours, as both Mix sub-pages draw theirs. */
    static void paintPanelBox (juce::Graphics& g, const juce::Component& page, juce::Rectangle<int> panel);

    // The controls, named as the Mix page knows them.
    juce::Label settingsTitleLabel;
    KeywiseTooltipLabel settingsIntroLabel;
    KeywiseTextButton backToMixButton { "BACK TO MIX", KeywiseTextButton::subpageBack };
    KeywiseTextButton resetSettingsButton { "Reset Mix Settings" };
    KeywiseTextButton settingsPresetsButton { "Mix Settings Presets..." };
    juce::Label transitionProfileLabel;
    KeywiseTextButton ruleHelpButton { "?" };
    KeywiseTooltipLabel ruleCountLabel;
    juce::Label presetLabel;
    KeywiseTextButton transitionPresetButton { "General Purpose" };
    KeywiseTextButton resetRulesButton { "Reset" };
    KeywiseMixStrategyList ruleList { *this };
    KeywiseTextButton addRuleButton { "Add" }, editRuleButton { "Edit" }, disableRuleButton { "Disable" },
        moreRulesButton { "More..." };
    juce::Label bpmMatchingLabel;
    juce::ComboBox bpmStrategyCombo;
    juce::ToggleButton halfDoubleToggle { "Include half/double-time" };
    KeywiseTooltipLabel pitchRangeLabel;
    KeywiseTextButton pitchOneButton { "+/-1 semitone" }, pitchTwoButton { "+/-2 semitones" };
    KeywiseTooltipLabel fromMixBpmLabel, fromMixBpmValueLabel, fromMixBpmMinLabel, fromMixBpmMaxLabel;
    juce::Slider fromMixBpmSlider;
    KeywiseTooltipLabel betweenTracksLabel, betweenTracksValueLabel, betweenTracksMinLabel, betweenTracksMaxLabel;
    juce::Slider betweenTracksSlider;
    KeywiseTooltipLabel pitchNoteLabel;
    juce::Label mixOptionsLabel;
    KeywiseTooltipLabel mixOptionsNoteLabel;
    juce::Label keyDetectionLabel;
    juce::ComboBox keyModelCombo;
    KeywiseTooltipLabel keyModelNoteLabel;
    juce::Label keyMatchingLabel;
    juce::ComboBox keyMatchingCombo;
    KeywiseTextButton allowedKeysButton { "Allowed Keys", KeywiseTextButton::subpage };
    KeywiseTooltipLabel keyMatchingNoteLabel;
    juce::Label keyChangeLabel;
    juce::ComboBox keyChangeCombo;
    KeywiseTooltipLabel keyChangeNoteLabel;
    juce::Label searchQualityLabel;
    juce::ComboBox searchQualityCombo;
    KeywiseTooltipLabel searchQualityNoteLabel;
    juce::Label keywiseDetailLabel;
    juce::ToggleButton rankingToggle { "Use for ranking" };
    KeywiseTooltipLabel keyProfileNoteLabel;
    // The Mix options lie in the right panel's viewport, which scrolls with the wheel when the
    // panel is lower than they are.
    juce::Viewport mixOptionsViewport;

    juce::Rectangle<int> getLeftPanel() const noexcept { return leftPanel; }
    juce::Rectangle<int> getRightPanel() const noexcept { return rightPanel; }

private:
    // KeywiseMixStrategyList::Owner
    const KeywiseTransitionProfile& getRuleProfile() override;
    bool isUpdatingSettings() const override { return updating; }
    void ruleSelectionChanged (const juce::StringArray& ids) override;
    void ruleDoubleClicked (int row) override;
    void rulesDropped (const juce::StringArray& ids, int position) override { reorderRules (ids, position); }
    juce::Colour getRuleAccentColour() override;
    juce::Font getRuleFont (float height) override;

    void buildControls();
    void wireHandlers();
    bool isEditable() { return ! host.isGenerationRunning(); }
    KeywiseMatchSettings& match() { return host.getWorkingDocument().settings.match; }
    KeywiseTransitionProfile& profile() { return match().transitionProfile; }
    /** The usual tail of a change: pair table, transitions and this page, then the undo step. */
    void finishChange (const juce::String& action, bool rebuildTable = true);
    void showBpmAllowance (bool enabled, juce::Slider& slider, juce::Label& valueLabel, int value);

    juce::StringArray selectedRuleIds;
    bool updating = false;
    bool sliderDragging = false;
    juce::Rectangle<int> leftPanel, rightPanel;
    juce::Component mixOptionsContent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseMixSettingsPage)
};
