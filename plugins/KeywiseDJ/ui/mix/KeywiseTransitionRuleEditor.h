#pragma once

// The Mix page's full-size page "MIX  /  TRANSITION RULE": edits one relation rule of the Mix's
// transition profile, its name and its alternatives (clauses), through a form that shows one clause
// at a time beside the ordered list of the rule's alternatives. The editor never touches the Mix:
// SAVE RULE hands the finished rule to the host, CANCEL asks the host to close.
//
// The form has a baseline, what it read when it was last loaded or committed; a form that reads
// otherwise holds unapplied edits, which selecting another alternative, New Alternative and SAVE
// RULE apply first. Questions are asked without a modal loop; what depends on the answer goes on
// in the answer's callback.

#include "KeywiseAsyncAlert.h"
#include "KeywiseRelationRule.h"
#include "KeywiseTextButton.h"
#include "KeywiseTooltipLabel.h"
#include "PluginPlainTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class PluginLookAndFeelManager;

class KeywiseTransitionRuleEditor : public juce::Component
{
public:
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual PluginLookAndFeelManager& getLookAndFeelManager() = 0;
        // The rule is the host's; index -1 for a rule that is not in the profile yet.
        virtual void saveRule (KeywiseRelationRule rule, int ruleIndex) = 0;
        // Hides the editor and shows the Mix settings page.
        virtual void closeRuleEditor() = 0;
    };

    class ClauseListModel : public juce::ListBoxModel
    {
    public:
        explicit ClauseListModel (KeywiseTransitionRuleEditor& editorToUse) : editor (&editorToUse) {}

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        KeywiseTransitionRuleEditor* editor;
    };

    // Relationship combo ids are the tonic relation + 1; the mode and root ids are 100 + index.
    enum ComboId
    {
        anyId = 1,
        sameAsSourceModeId = 2,
        relativeModeId = 3,
        relativeTonicId = 2,
        firstItemId = 100,
        selectedSetId = 999
    };

    explicit KeywiseTransitionRuleEditor (Host& host);
    ~KeywiseTransitionRuleEditor() override;

    // Opens the editor on the rule (taken over): the first alternative is shown, the editor comes
    // to the front.
    void setRule (KeywiseRelationRule rule, int ruleIndex);

    // What the controls do, callable as the buttons call them.
    void saveEditedRule();
    void cancelEditing();
    void newAlternative();
    void addOrUpdateAlternative();
    void removeAlternative();
    void showDestinationModeHelp();
    void showDestinationTonicHelp();

    // The clause the form reads now, and the example line's text for the current controls.
    KeywiseRelationClause readClauseForm() const;
    juce::String describeKeyRelation() const;

    const KeywiseRelationRule& getWorkingRule() const noexcept { return workingRule; }
    int getSelectedAlternative() const noexcept { return selectedAlternative; }
    int getRuleIndex() const noexcept { return ruleIndex; }

    // Where questions go; tests answer them in place of the user.
    void setAlertPresenter (KeywiseAlertPresenter presenter) { alertPresenter = std::move (presenter); }

    // The children, for the Mix page's scenarios and the tests.
    juce::ListBox& getClauseList() noexcept { return clauseList; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::Button& getSaveButton() noexcept { return saveButton; }
    juce::Button& getCancelButton() noexcept { return cancelButton; }
    juce::Button& getNewButton() noexcept { return newButton; }
    juce::Button& getAddButton() noexcept { return addButton; }
    juce::Button& getRemoveButton() noexcept { return removeButton; }
    juce::ComboBox& getSourceModeCombo() noexcept { return sourceModeCombo; }
    juce::ComboBox& getDestinationModeCombo() noexcept { return destinationModeCombo; }
    juce::ComboBox& getSourceTonicCombo() noexcept { return sourceTonicCombo; }
    juce::ComboBox& getDestinationTonicCombo() noexcept { return destinationTonicCombo; }
    juce::ComboBox& getRelationshipCombo() noexcept { return relationshipCombo; }
    juce::Slider& getModeStepsSlider() noexcept { return modeStepsSlider; }
    juce::Slider& getRelativeStepsSlider() noexcept { return relativeStepsSlider; }
    juce::ToggleButton& getWrapToggle() noexcept { return wrapToggle; }
    // Toggle i of a side, in the order shown: modes on the mode wheel, roots from A.
    juce::Button& getModeToggle (bool destination, int position) noexcept;
    juce::Button& getRootToggle (bool destination, int root) noexcept;
    juce::Label& getSummaryLabel() noexcept { return summaryLabel; }
    juce::Label& getExampleLabel() noexcept { return exampleLabel; }
    juce::Label& getFooterLabel() noexcept { return footerLabel; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

private:
    void applyColours();
    // Holds the updating flag for a scope and restores the value it had.
    struct ScopedUpdate
    {
        explicit ScopedUpdate (bool& flagToUse) : flag (flagToUse), previous (flagToUse) { flag = true; }
        ~ScopedUpdate() { flag = previous; }
        bool& flag;
        bool previous;
    };

    struct LabelledRow
    {
        juce::Label label;
        std::unique_ptr<KeywiseTextButton> help;
    };

    void loadClauseForm();
    void updateControls();
    void refreshList();
    void selectListRow (int row);
    void listSelectionChanged (int row);
    // Selects the alternative (-1: a new one) in the list and loads it into the form.
    void showAlternative (int index);
    // Applies the form to the working rule; the callback learns whether the caller may go on,
    // at once or after the Replace question.
    void commitClauseForm (bool force, std::function<void (bool)> then);
    void applyClause (const KeywiseRelationClause& clause);
    int putClause (KeywiseRelationRule& rule, const KeywiseRelationClause& clause, int index) const;
    KeywiseModeSelector readModeSelector (const juce::ComboBox& combo, bool destination) const;
    uint16_t readRootSet (const juce::ComboBox& combo, bool destination) const;
    KeywiseRelationRule makePreviewRule() const;
    void showAlert (const KeywiseAlertRequest& request, std::function<void (int)> onResult);
    void setUpLabel (juce::Label& label, const juce::String& text);
    void layOutRow (juce::Rectangle<int>& area, LabelledRow& row, juce::Component& control, bool slider);
    void layOutToggles (juce::Rectangle<int>& area, juce::Button* const* toggles, int count);

    Host& host;
    PluginLookAndFeelManager& manager;
    KeywiseAlertPresenter alertPresenter;

    KeywiseRelationRule openedRule, workingRule;
    KeywiseRelationClause baselineClause;
    int ruleIndex = -1;
    int selectedAlternative = -1;
    bool updating = false;

    ClauseListModel clauseListModel { *this };

    juce::Label titleLabel;
    KeywiseTooltipLabel subtitleLabel;
    KeywiseTextButton cancelButton { "CANCEL", KeywiseTextButton::subpageBack };
    KeywiseTextButton saveButton { "SAVE RULE" };
    juce::Label nameLabel;
    PluginPlainTextEditor nameEditor;
    KeywiseTooltipLabel summaryLabel;
    juce::ListBox clauseList { "Relation clauses", &clauseListModel };
    KeywiseTextButton newButton { "New Alternative" };
    KeywiseTextButton addButton { "Add Alternative" };
    KeywiseTextButton removeButton { "Remove" };

    LabelledRow sourceModeRow, destinationModeRow, modeStepsRow, sourceTonicRow, destinationTonicRow, relationshipRow,
        relativeStepsRow;
    juce::ComboBox sourceModeCombo, destinationModeCombo, sourceTonicCombo, destinationTonicCombo, relationshipCombo;
    std::array<std::unique_ptr<juce::TextButton>, 6> sourceModeToggles, destinationModeToggles;
    std::array<std::unique_ptr<juce::TextButton>, 12> sourceRootToggles, destinationRootToggles;
    juce::Slider modeStepsSlider, relativeStepsSlider;
    juce::ToggleButton wrapToggle { "Wrap around the mode wheel" };
    KeywiseTooltipLabel exampleLabel;
    KeywiseTooltipLabel footerLabel;

    juce::Rectangle<int> formPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseTransitionRuleEditor)
};
