// The transition rule editor on a fake host, without a display: the example line, fixed-list rules
// and the Replace question, how form edits reach the alternatives, removing, and what SAVE RULE
// and CANCEL do. Questions are answered by the test in place of the user.

#include "KeywiseTransitionRuleEditor.h"

#include "KeywiseMessageLoop.h"
#include "PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// Built from code points, so the expected text does not depend on the encoding of the source file.
const juce::String arrow = juce::String::charToString ((juce::juce_wchar) 0x2192);
const juce::String dot = juce::String::charToString ((juce::juce_wchar) 0x00b7);

// Runs queued messages so that posted changes and clicks take effect before the next check.
// Passing true makes the call return when the queue is empty, and the limit of 1000 keeps a
// message that reposts itself from hanging the test.
void flush()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Root 5 gives the bit value 32. The other fields keep their defaults, so comparing with such a
// clause tells which alternative an edit has reached.
KeywiseRelationClause clauseFromSourceRoot (int root)
{
    KeywiseRelationClause clause;
    clause.sourceRoots = (uint16_t) (1 << root);
    return clause;
}

// Nothing is rebuilt here; accepted pairs that the tests read later were worked out by the editor.
KeywiseRelationRule ruleWithClauses (std::initializer_list<KeywiseRelationClause> clauses)
{
    KeywiseRelationRule rule;
    rule.id = "rule";
    rule.name = "Edited rule";
    rule.clauses = clauses;
    return rule;
}

// The fixture is itself the editor's host. It records saves, closes and questions instead of
// acting on them, so a test can look at the state between a question and its answer.
struct RuleEditorFixture : testing::Test, KeywiseTransitionRuleEditor::Host
{
    struct Question
    {
        KeywiseAlertRequest request;
        std::function<void (int)> answer;
    };

    RuleEditorFixture()
    {
        editor.setSize (1120, 700);
        // The callback is stored and not called, like a dialog still open on screen; the editor
        // goes on only when a test answers.
        editor.setAlertPresenter ([this] (const KeywiseAlertRequest& request, std::function<void (int)> answer) { questions.push_back ({ request, std::move (answer) }); });
    }

    PluginLookAndFeelManager& getLookAndFeelManager() override { return manager; }
    // A later save replaces an earlier one, and the empty optional means that no save has happened
    // since the last reset.
    void saveRule (KeywiseRelationRule rule, int index) override { saved.emplace (std::move (rule), index); }
    void closeRuleEditor() override { ++closed; }

    // The synchronous notification runs the change handler before this returns, so no flush is
    // needed after a choice.
    void choose (juce::ComboBox& combo, int id) { combo.setSelectedId (id, juce::sendNotificationSync); }
    void expectOneQuestion (const char* title, const char* firstButton, const char* secondButton)
    {
        // A failed ASSERT leaves only this function, which avoids reading an empty list. Callers
        // wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ (questions.size(), 1u);
        EXPECT_EQ (questions[0].request.title, title);
        EXPECT_EQ (questions[0].request.firstButton, firstButton);
        EXPECT_EQ (questions[0].request.secondButton, secondButton);
    }

    void answerLast (int answer)
    {
        ASSERT_FALSE (questions.empty());
        // Copied out and cleared before the call, because the answer may raise another question,
        // which must stay in the list.
        auto question = questions.back();
        questions.clear();
        question.answer (answer);
    }

    // Declared first so that JUCE is initialised before the manager and editor are built and shut
    // down only after they are destroyed.
    const juce::ScopedJuceInitialiser_GUI gui;
    PluginLookAndFeelManager manager;
    KeywiseTransitionRuleEditor editor { *this };
    std::vector<Question> questions;
    std::optional<std::pair<KeywiseRelationRule, int>> saved;
    int closed = 0;
};
} // namespace

namespace ruleeditorsuite
{
using KeywiseTransitionRuleEditor = RuleEditorFixture;

// TEST_F takes one name as both suite and fixture type. The alias in this namespace lets the suite
// carry the editor's name while the real class keeps it in the global scope.
TEST_F (KeywiseTransitionRuleEditor, ExampleLineFollowsTheRelationshipAndStep)
{
    struct ExampleCase
    {
        int relationship, step;
        const char* destination;
        const char* relation;
    };

    // The relationship is a combo id: 2 keeps the tonic, 3 counts semitones, 4 moves in fifths and
    // 5 moves the parent key in fifths. A fifth is 7 semitones, so -2 gives -14, which is 10
    // modulo 12, or Bb, and 6 gives 42, which is 6, or Gb. The singular is used only for a single
    // step.
    const ExampleCase cases[] {
        { 3, 2, "D", "+2 semitones" },
        { 3, -1, "B", "-1 semitone" },
        { 3, 0, "C", "+0 semitones" },
        { 4, 1, "G", "1 fifth clockwise" },
        { 4, -2, "Bb", "2 fifths counter-clockwise" },
        { 4, 0, "C", "same position" },
        { 5, 3, "A", "parent keys: 3 fifths clockwise" },
        { 2, 4, "C", "same tonic" },
        { 4, 6, "Gb", "6 fifths clockwise" },
        { 4, -5, "Db", "5 fifths counter-clockwise" },
    };

    editor.setRule (ruleWithClauses ({ {} }), 0);
    // Id 2 makes the destination tonic relative to the source. The example line is shown under
    // this choice and is hidden again when id 1 is chosen below.
    choose (editor.getDestinationTonicCombo(), 2);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.relation);
        choose (editor.getRelationshipCombo(), c.relationship);
        editor.getRelativeStepsSlider().setValue (c.step, juce::sendNotificationSync);
        EXPECT_EQ (editor.getExampleLabel().getText(),
                   "Example: C " + arrow + " " + c.destination + "  " + dot + "  " + c.relation);
        // Only same tonic hides the slider; its case sets step 4 and the example still ends on C.
        EXPECT_EQ (editor.getRelativeStepsSlider().isVisible(), c.relationship != 2);
    }

    choose (editor.getDestinationTonicCombo(), 1);
    EXPECT_TRUE (editor.getExampleLabel().getText().isEmpty());
    EXPECT_FALSE (editor.getExampleLabel().isVisible());
    choose (editor.getDestinationTonicCombo(), 2);
    EXPECT_TRUE (editor.getExampleLabel().getText().startsWith ("Example: C "));

    // Same tonic hides the steps but still stores the slider's last value.
    choose (editor.getRelationshipCombo(), 3);
    editor.getRelativeStepsSlider().setValue (-3, juce::sendNotificationSync);
    choose (editor.getRelationshipCombo(), 2);
    EXPECT_EQ (editor.readClauseForm().tonicRelation, KeywiseTonicRelation::sameAsSource);
    EXPECT_EQ (editor.readClauseForm().tonicAmount, -3);
}

TEST_F (KeywiseTransitionRuleEditor, AFixedListRuleIsKeptUntilTheFormReplacesIt)
{
    auto fixed = ruleWithClauses ({});
    // Fills the mask while the clause list stays empty, which is what makes this a fixed list: it
    // accepts pairs but has no alternatives to show.
    fixed.addTestPairs();
    ASSERT_TRUE (fixed.maskDefined);

    editor.setRule (fixed, 2);
    EXPECT_EQ (editor.getClauseList().getModel()->getNumRows(), 0);
    EXPECT_TRUE (editor.getFooterLabel().getText().startsWith ("This fixed transition list cannot be reconstructed"));
    EXPECT_FALSE (editor.getRemoveButton().isEnabled());
    EXPECT_TRUE (editor.getSaveButton().isEnabled());

    // Untouched form: SAVE RULE keeps the list and takes the edited name.
    editor.getNameEditor().setText ("  Renamed  ", true);
    // The text editor posts its change message, so the new name arrives only once the queue has
    // run.
    flush();
    editor.saveEditedRule();
    ASSERT_TRUE (saved.has_value());
    EXPECT_TRUE (saved->first.maskDefined);
    // The spaces around the name are trimmed on saving.
    EXPECT_EQ (saved->first.name, "Renamed");
    EXPECT_EQ (saved->first.mask, fixed.mask);
    EXPECT_EQ (saved->second, 2);
    EXPECT_TRUE (questions.empty());

    // A changed form asks first; Cancel keeps everything, Replace leaves exactly the form's clause.
    saved.reset();
    // Ids for an exact tonic are 100 plus the root, so this picks root 3.
    choose (editor.getSourceTonicCombo(), 100 + 3);
    const auto form = editor.readClauseForm();

    // Cancel has to come first: it keeps the fixed list, so the second pass gets the same
    // question. After Replace the rule is no longer a fixed list.
    for (const int answer : { 0, 1 })
    {
        SCOPED_TRACE (answer);
        editor.addOrUpdateAlternative();
        ASSERT_NO_FATAL_FAILURE (expectOneQuestion ("Replace custom rule?", "Replace", "Cancel"));
        answerLast (answer);
        EXPECT_EQ (editor.getWorkingRule().maskDefined, answer == 0);
    }

    ASSERT_EQ (editor.getWorkingRule().clauses.size(), 1u);
    EXPECT_EQ (editor.getWorkingRule().clauses[0], form);
    EXPECT_EQ (editor.getSelectedAlternative(), 0);
    EXPECT_TRUE (editor.getRemoveButton().isEnabled());
    EXPECT_EQ (editor.getFooterLabel().getText(), "Save Rule includes the alternative currently shown.");
    EXPECT_FALSE (saved.has_value());
}

TEST_F (KeywiseTransitionRuleEditor, EditsReachThePreviouslySelectedAlternativeOrAreAppended)
{
    editor.setRule (ruleWithClauses ({ clauseFromSourceRoot (0), clauseFromSourceRoot (1) }), 0);
    ASSERT_EQ (editor.getSelectedAlternative(), 0);
    EXPECT_EQ (editor.getSourceTonicCombo().getSelectedId(), 100);

    // Alternative 0 changed, then row 1 clicked: the edit lands on 0, the form shows 1.
    choose (editor.getSourceTonicCombo(), 100 + 5);
    // Storing the form must come before loading the clicked row, or root 5 would be lost or end up
    // in alternative 1.
    editor.getClauseList().selectRow (1);
    EXPECT_EQ (editor.getWorkingRule().clauses[0], clauseFromSourceRoot (5));
    EXPECT_EQ (editor.getSelectedAlternative(), 1);
    EXPECT_EQ (editor.getSourceTonicCombo().getSelectedId(), 101);
    EXPECT_EQ (editor.getAddButton().getButtonText(), "Update Alternative");

    // No alternative selected: the edit is appended before the clicked row is shown.
    editor.newAlternative();
    // An index of -1 means that the form belongs to no alternative yet, and the button text
    // changes from Update to Add accordingly.
    EXPECT_EQ (editor.getSelectedAlternative(), -1);
    EXPECT_EQ (editor.getAddButton().getButtonText(), "Add Alternative");
    choose (editor.getSourceTonicCombo(), 100 + 7);
    editor.getClauseList().selectRow (0);
    // Two alternatives plus the appended one make three. The selection still goes to the clicked
    // row 0 and not to the new entry at index 2.
    ASSERT_EQ (editor.getWorkingRule().clauses.size(), 3u);
    EXPECT_EQ (editor.getWorkingRule().clauses[2], clauseFromSourceRoot (7));
    EXPECT_EQ (editor.getSelectedAlternative(), 0);

    // Add on the untouched default form appends an alternative that accepts every pair.
    editor.newAlternative();
    editor.addOrUpdateAlternative();
    ASSERT_EQ (editor.getWorkingRule().clauses.size(), 4u);
    EXPECT_EQ (editor.getWorkingRule().clauses[3], KeywiseRelationClause {});
    // A pair needs only one matching alternative, so a single unrestricted one opens the whole
    // rule, however narrow the other three are.
    EXPECT_EQ (editor.getWorkingRule().acceptedPairs.size(), (size_t) relationPairCount);
    EXPECT_EQ (editor.getSelectedAlternative(), 3);
    EXPECT_EQ (editor.getClauseList().getSelectedRow(), 3);
}

TEST_F (KeywiseTransitionRuleEditor, RemovingMovesTheSelectionToTheNewLastOrToNone)
{
    editor.setRule (ruleWithClauses ({ clauseFromSourceRoot (0), clauseFromSourceRoot (1) }), 0);
    editor.getClauseList().selectRow (1);
    choose (editor.getSourceTonicCombo(), 100 + 9); // dropped by Remove

    editor.removeAlternative();
    ASSERT_EQ (editor.getWorkingRule().clauses.size(), 1u);
    // The pending root 9 must vanish with its own alternative; storing the form after the removal
    // would overwrite this neighbour.
    EXPECT_EQ (editor.getWorkingRule().clauses[0], clauseFromSourceRoot (0));
    EXPECT_EQ (editor.getSelectedAlternative(), 0);
    EXPECT_EQ (editor.getSourceTonicCombo().getSelectedId(), 100);

    // With nothing left to select, the form goes back to a default clause and does not keep
    // showing the removed one.
    editor.removeAlternative();
    EXPECT_TRUE (editor.getWorkingRule().clauses.empty());
    EXPECT_EQ (editor.getSelectedAlternative(), -1);
    EXPECT_EQ (editor.getClauseList().getNumSelectedRows(), 0);
    EXPECT_EQ (editor.readClauseForm(), KeywiseRelationClause {});
    EXPECT_FALSE (editor.getRemoveButton().isEnabled());
}

TEST_F (KeywiseTransitionRuleEditor, CancelClosesAtOnceOnlyWithoutChanges)
{
    editor.setRule (ruleWithClauses ({ {} }), -1);
    editor.cancelEditing();
    EXPECT_EQ (closed, 1);
    EXPECT_TRUE (questions.empty());

    for (const int answer : { 0, 1 })
    {
        SCOPED_TRACE (answer);
        // Loading the rule again drops the name change of the previous pass, so both answers start
        // from an unedited state.
        editor.setRule (ruleWithClauses ({ {} }), -1);
        editor.getNameEditor().setText ("Another name", true);
        flush();
        editor.cancelEditing();
        ASSERT_NO_FATAL_FAILURE (expectOneQuestion ("Discard unsaved changes?", "Discard Changes", "Keep Editing"));
        answerLast (answer);
        // The first cancel already counted one close. Keep Editing answers 0 and leaves the count
        // at 1, while Discard Changes answers 1 and raises it to 2.
        EXPECT_EQ (closed, 1 + answer);
    }
}

TEST_F (KeywiseTransitionRuleEditor, SaveNeedsANameAndARuleThatAcceptsPairs)
{
    // The second alternative gets broken later; the first one keeps the rule accepting pairs
    // meanwhile.
    editor.setRule (ruleWithClauses ({ clauseFromSourceRoot (0), {} }), 4);
    EXPECT_TRUE (editor.getSaveButton().isEnabled());

    // A name of spaces only counts as no name.
    for (auto* name : { "", "   " })
    {
        editor.getNameEditor().setText (name, true);
        flush();
        EXPECT_FALSE (editor.getSaveButton().isEnabled());
    }

    editor.getNameEditor().setText ("Named", true);
    flush();

    // An empty destination tonic set beside other alternatives reaches the check.
    editor.getClauseList().selectRow (1);
    // Id 999 opens the custom set, where the twelve toggles decide the roots; the true passed to
    // getRootToggle selects the destination side.
    choose (editor.getDestinationTonicCombo(), 999);
    for (int root = 0; root < 12; ++root)
        editor.getRootToggle (true, root).setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (editor.readClauseForm().destinationRoots, 0);
    // The button asks only for a name and at least one accepted pair, and alternative 0 still
    // supplies pairs. The broken set is found by the validation on saving.
    EXPECT_TRUE (editor.getSaveButton().isEnabled());

    editor.saveEditedRule();
    EXPECT_FALSE (saved.has_value());
    ASSERT_NO_FATAL_FAILURE (expectOneQuestion ("Relation rule is incomplete", "OK", ""));
    EXPECT_EQ (questions[0].request.message, "Relation rule contains an invalid or empty tonic set");
    // Confirming the message leaves the editor open, so the rule can be corrected.
    answerLast (0);
    EXPECT_EQ (closed, 0);

    // Alone, the same alternative accepts nothing, so SAVE RULE is off.
    editor.setRule (ruleWithClauses ({ {} }), 4);
    choose (editor.getDestinationTonicCombo(), 999);
    for (int root = 0; root < 12; ++root)
        editor.getRootToggle (true, root).setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (editor.getSaveButton().isEnabled());

    // A valid rule reaches the host with its index.
    choose (editor.getDestinationTonicCombo(), 1);
    editor.saveEditedRule();
    ASSERT_TRUE (saved.has_value());
    EXPECT_EQ (saved->second, 4);
    // The edit went into the existing alternative; an appended copy would make two.
    EXPECT_EQ (saved->first.clauses.size(), 1u);
}

TEST_F (KeywiseTransitionRuleEditor, HelpButtonsExplainWithOneOkButton)
{
    struct HelpCase
    {
        juce::Button* button;
        const char* title;
        const char* messageStart;
    };

    auto findHelp = [this] (const juce::String& tooltip) -> juce::Button* {
        // Searches direct children by tooltip. A changed tooltip gives nullptr, which the
        // ASSERT_NE below reports before the button is used.
        for (auto* child : editor.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getTooltip() == tooltip)
                return button;
        return nullptr;
    };

    const HelpCase cases[] {
        { findHelp ("Explain exact and source-relative mode choices"), "Destination mode", "Choose an exact mode, a visible" },
        { findHelp ("Explain tonic relationships and directed steps"), "Destination tonic", "Choose any or exact destination" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        ASSERT_NE (c.button, nullptr);
        // The click is posted and not run at once, so the question appears only after the flush.
        c.button->triggerClick();
        flush();
        ASSERT_NO_FATAL_FAILURE (expectOneQuestion (c.title, "OK", ""));
        EXPECT_TRUE (questions[0].request.message.startsWith (c.messageStart));
        EXPECT_EQ (questions[0].request.icon, juce::MessageBoxIconType::InfoIcon);
        // Dropped without an answer, because the next case expects exactly one question.
        questions.clear();
    }
}

TEST_F (KeywiseTransitionRuleEditor, LoadingClampsStepsToTheSliders)
{
    // Both steps lie beyond what the sliders can show: 7 appears as 5 and -8 as -5.
    KeywiseRelationClause modeStep, fifths;
    modeStep.destination.kind = KeywiseModeSelector::relativeToSource;
    modeStep.destination.step = 7;
    fifths.tonicRelation = KeywiseTonicRelation::circleMove;
    fifths.tonicAmount = -8;

    editor.setRule (ruleWithClauses ({ modeStep, fifths }), 0);
    EXPECT_EQ (editor.getDestinationModeCombo().getSelectedId(), 3);
    EXPECT_EQ (editor.getModeStepsSlider().getValue(), 5.0);
    EXPECT_TRUE (editor.getModeStepsSlider().isVisible());

    // The form now holds 5 while the clause holds 7, so comparing the two would look like an edit
    // and write the clamped value back.
    editor.getClauseList().selectRow (1);
    EXPECT_EQ (editor.getDestinationTonicCombo().getSelectedId(), 2);
    EXPECT_EQ (editor.getRelationshipCombo().getSelectedId(), 4);
    EXPECT_EQ (editor.getRelativeStepsSlider().getValue(), -5.0);
    // Loading alone is no edit: the first alternative keeps its stored step.
    EXPECT_EQ (editor.getWorkingRule().clauses[0].destination.step, 7);
}
} // namespace ruleeditorsuite
