// The Mix settings page on a host made of a real Mix session: its layout under each BPM strategy,
// the rule order list (ranks, drops, refused drags), the rule commands with their refusals, the
// settings handlers and their undo steps, and the allowed-keys texts.

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseMixKeyFilterPage.h"
#include "KeywiseMixSessionSettingsHost.h"
#include "KeywiseMixSettingsPage.h"
#include "KeywiseMixSettingsScenarios.h"
#include "KeywiseMouseEvents.h"
#include "PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

namespace
{
// The session host, watching what the page asks of the Mix page.
struct TestHost : KeywiseMixSessionSettingsHost
{
    // Set by a test to play a running generation, during which the page must refuse rule changes.
    // The counters record the calls the page makes in return.
    bool generating = false;
    int stops = 0, keyContextChanges = 0, editorHides = 0;
    juce::StringArray statuses;
    // Keeps the rule and the index of every editor request. An index of -1 stands for a rule that
    // is not in the profile yet.
    std::vector<std::pair<KeywiseRelationRule, int>> opened;

    bool isGenerationRunning() override { return generating; }
    void stopGeneration() override { ++stops; }
    void showStatus (const juce::String& text) override { statuses.add (text); }
    void openRuleEditor (const KeywiseRelationRule& rule, int index) override { opened.emplace_back (rule, index); }
    void hideRuleEditor() override { ++editorHides; }
    void mixKeyContextChanged() override { ++keyContextChanges; }
    juce::String getTransitionPresetLabel() override { return "General Purpose"; }
};

// Puts a real session behind the page, sizes it and fills it once, so that each test starts with
// the controls showing a default Mix. Tests change the document through the helpers and then
// refresh the page, or work the controls and read the document.
struct PageFixture : ::testing::Test
{
    PageFixture()
    {
        page.setSize (1152, 606);
        page.refreshSettingsPage();
    }

    // A reference into the live document: writing through it neither makes an undo step nor
    // updates the controls.
    KeywiseTransitionProfile& profile() { return host.session.getDocument().settings.match.transitionProfile; }
    KeywiseMatchSettings& match() { return host.session.getDocument().settings.match; }
    // The position in the history, which goes up by one with each commit. Tests compare it with an
    // earlier reading, since setting up may already have added steps.
    int undoSteps() { return host.session.getUndoStack().getCursor(); }
    juce::String lastAction() { return host.session.getUndoStack().getUndoActionName(); }

    // A profile of n custom rules "r0".."rN-1", enabled as the flags say.
    void useRules (std::vector<bool> enabled)
    {
        profile().rules.clear();

        for (size_t i = 0; i < enabled.size(); ++i)
        {
            // Takes the first built-in kinds in turn, so the list of flags must not be longer than
            // the list of kinds. The ids are replaced by short ones that are easy to compare.
            auto rule = makeBuiltInRelationRule (getBuiltInRelationRuleKinds()[i]);
            rule.id = "r" + juce::String ((int) i);
            rule.enabled = enabled[i];
            profile().rules.push_back (rule);
        }

        // The pair table is derived from the rules and would still describe the old ones without
        // this call.
        profile().rebuildPairTable();
        // Committed so that a later command is measured against these rules. It makes a step of
        // its own, so tests must read the step count after calling useRules.
        host.session.commit ("Set Up", host.session.getDocument());
        page.refreshSettingsPage();
    }

    // A selection as the user makes it: the list tells the page.
    void select (std::initializer_list<int> rows)
    {
        juce::SparseSet<int> set;

        for (auto row : rows)
            set.addRange ({ row, row + 1 });

        // The synchronous notification lets the page react before this returns, so buttons and
        // remembered rules are up to date for the next line.
        page.ruleList.setSelectedRows (set, juce::sendNotificationSync);
    }

    juce::String order()
    {
        juce::StringArray ids;

        for (auto& rule : profile().rules)
            ids.add (rule.id);

        return ids.joinIntoString (",");
    }

    // Members are built from top to bottom and destroyed in reverse. JUCE must be running before
    // the components exist and until they are gone, and the page needs the host and the manager it
    // is given, so this order must stay.
    juce::ScopedJuceInitialiser_GUI gui;
    TestHost host;
    PluginLookAndFeelManager manager;
    KeywiseMixSettingsPage page { host, manager };
};
} // namespace

namespace settingspagesuite
{
using KeywiseMixSettingsPage = PageFixture;

// The namespace lets the suite carry the name of the page class. Inside it KeywiseMixSettingsPage
// means the fixture, while the fixture's own member was declared outside and is the real page.
TEST_F (KeywiseMixSettingsPage, RuleListHeightFollowsTheBpmStrategy)
{
    auto listHeight = [this] (int strategy, int pageHeight) {
        match().bpmStrategy = strategy;
        page.setSize (1152, pageHeight);
        // setSize lays the page out only when the size changes, so a call that changes just the
        // strategy needs this one.
        page.resized();
        return page.ruleList.getHeight();
    };

    // 274 is the most the list takes, however tall the page is.
    EXPECT_EQ (listHeight (0, 900), 274);
    EXPECT_LE (listHeight (0, 606), 274);
    // The pitch buttons shown under strategy 2 cost the list 30 compared with strategies 1 and 3.
    EXPECT_EQ (listHeight (2, 606), listHeight (1, 606) - 30);
    EXPECT_EQ (listHeight (2, 606), listHeight (3, 606) - 30);

    // A short page keeps 120 for the list while that much remains, and never more than remains.
    EXPECT_EQ (listHeight (2, 420), 120);
    // The fixed parts leave 52 of the 250, which is less than the usual minimum of 120, so the
    // list gets those 52 and does not run off the page.
    EXPECT_EQ (listHeight (2, 250), 250 - 2 * 14 - 42 - 10 - 2 * 14 - 26 - 20 - 6 - 30 - 8);

    // Hidden BPM rows take no space: strategy 0 hides the allowance block and the pitch row.
    match().bpmStrategy = 0;
    page.refreshSettingsPage();
    EXPECT_FALSE (page.fromMixBpmSlider.isVisible());
    EXPECT_FALSE (page.halfDoubleToggle.isVisible());
    EXPECT_FALSE (page.pitchOneButton.isVisible());
    match().bpmStrategy = 2;
    page.refreshSettingsPage();
    EXPECT_TRUE (page.pitchOneButton.isVisible());
    EXPECT_TRUE (page.fromMixBpmSlider.isVisible());
}

TEST_F (KeywiseMixSettingsPage, FillingThePageMakesNoUndoStep)
{
    const auto before = undoSteps();
    // These values are written straight into the document and never committed. If filling a
    // control called its change handler, the handler would commit them and the step count would
    // move.
    match().bpmStrategy = 2;
    match().maximumBpmAdjustment = 4;
    match().keyMatchingScope = 1;
    host.session.getDocument().settings.keyModel = 2;

    for (int i = 0; i < 3; ++i)
        page.refreshSettingsPage();

    EXPECT_EQ (undoSteps(), before);
    // Item ids are the stored value plus one, since JUCE keeps id 0 for no selection: strategy 2
    // is item 3.
    EXPECT_EQ (page.bpmStrategyCombo.getSelectedId(), 3);
    EXPECT_EQ (page.keyModelCombo.getSelectedId(), 3);
    // Numbers are padded to two characters, so 4 gets a leading space here and 12 gets none in the
    // next test.
    EXPECT_EQ (page.fromMixBpmValueLabel.getText(), " 4 BPM");
    EXPECT_EQ (page.ruleCountLabel.getText(), juce::String (profile().enabledRuleCount()) + " ENABLED  /  12 RULES");
    EXPECT_FALSE (page.keyChangeCombo.isEnabled());
    EXPECT_EQ (page.keyChangeNoteLabel.getText(), "Not used: whole-track matching detects one key per track.");
}

TEST_F (KeywiseMixSettingsPage, SliderDragCommitsOnceAtItsEnd)
{
    const auto before = undoSteps();
    // The drag callbacks are called by hand, in the order in which a mouse drag would cause them.
    page.fromMixBpmSlider.onDragStart();

    for (int value = 1; value <= 6; ++value)
        page.fromMixBpmSlider.setValue (value, juce::sendNotificationSync);

    // The document follows each move, so other readers see the value at once, but the step waits
    // for the end of the drag. Otherwise this drag would leave six steps to undo.
    EXPECT_EQ (match().maximumBpmAdjustment, 6);
    EXPECT_EQ (page.fromMixBpmValueLabel.getText(), " 6 BPM");
    EXPECT_EQ (undoSteps(), before);

    page.fromMixBpmSlider.onDragEnd();
    EXPECT_EQ (undoSteps(), before + 1);
    EXPECT_EQ (lastAction(), "Change BPM Limits");

    // A key press is no drag: it commits at once.
    page.fromMixBpmSlider.setValue (12, juce::sendNotificationSync);
    EXPECT_EQ (undoSteps(), before + 2);
    EXPECT_EQ (page.fromMixBpmValueLabel.getText(), "12 BPM");
    // Looks at the committed revision and not the live document, which would show 12 even without
    // a commit.
    EXPECT_EQ (host.session.getUndoStack().getCurrentDocument().settings.match.maximumBpmAdjustment, 12);
}

TEST_F (KeywiseMixSettingsPage, HandlersRefuseWhereTheyMust)
{
    // One control action with the settings it starts from. A null action name means the handler
    // must leave the history alone.
    struct HandlerCase
    {
        const char* name;
        std::function<void (KeywiseMatchSettings&)> setUp;
        std::function<void()> act;
        const char* action; // nullptr: no undo step
    };

    // The first case also calls setPitchRange directly, because the function itself must refuse
    // and not rely on its buttons being hidden. The cases that expect a step choose values that
    // differ from the starting ones, since choosing the current value changes nothing, as the
    // "same pitch range" case shows.
    const HandlerCase cases[] {
        { "pitch range outside pitch shifting", [] (auto& m) { m.bpmStrategy = 1; },
          [this] { page.pitchTwoButton.triggerClick(); page.setPitchRange (2); }, nullptr },
        { "pitch range under pitch shifting", [] (auto& m) { m.bpmStrategy = 2; }, [this] { page.setPitchRange (2); },
          "Change Pitch Range" },
        { "same pitch range", [] (auto& m) { m.bpmStrategy = 2; m.pitchShiftMaximumSemitones = 2; },
          [this] { page.setPitchRange (2); }, nullptr },
        { "key change under whole-track matching", [] (auto& m) { m.keyMatchingScope = 1; },
          [this] { page.keyChangeCombo.setSelectedId (5, juce::sendNotificationSync); }, nullptr },
        { "key change under split matching", [] (auto& m) { m.keyMatchingScope = 0; },
          [this] { page.keyChangeCombo.setSelectedId (5, juce::sendNotificationSync); }, "Change Key Change Policy" },
        { "half/double-time with BPM ignored", [] (auto& m) { m.bpmStrategy = 0; },
          [this] { page.halfDoubleToggle.setToggleState (true, juce::sendNotificationSync); }, nullptr },
        { "BPM strategy", [] (auto&) {}, [this] { page.bpmStrategyCombo.setSelectedId (4, juce::sendNotificationSync); },
          "Change BPM Matching" },
        { "search quality", [] (auto&) {}, [this] { page.searchQualityCombo.setSelectedId (2, juce::sendNotificationSync); },
          "Change Search Quality" },
        { "ranking", [] (auto&) {}, [this] { page.rankingToggle.setToggleState (false, juce::sendNotificationSync); },
          "Change Keywise Detail Ranking" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts each case from the defaults, so that a strategy or scope set by the previous case
        // cannot decide this one.
        host.session.getDocument().settings = KeywiseMixSettings();
        c.setUp (match());
        // Commits the starting settings first. A commit by the handler then holds only its own
        // change, and a refused action finds nothing left over to store.
        host.session.commit ("Set Up " + juce::String (c.name), host.session.getDocument());
        page.refreshSettingsPage();
        const auto before = undoSteps();
        c.act();
        EXPECT_EQ (undoSteps(), before + (c.action != nullptr ? 1 : 0));

        if (c.action != nullptr)
            EXPECT_EQ (lastAction(), c.action);
    }
}

TEST_F (KeywiseMixSettingsPage, KeyModelAndResetAskForTheLibraryAgain)
{
    page.keyModelCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (lastAction(), "Change Key Model");
    // The host is told when the key model changes, and here exactly once for one choice.
    EXPECT_EQ (host.keyContextChanges, 1);
    EXPECT_TRUE (page.resetSettingsButton.isEnabled());

    page.resetMixSettings();
    EXPECT_EQ (lastAction(), "Reset Mix Settings");
    // Going back to the defaults changes the key model again, so the host hears of it a second
    // time.
    EXPECT_EQ (host.keyContextChanges, 2);
    EXPECT_EQ (host.statuses.joinIntoString ("|"), "Restored factory Mix settings");
    EXPECT_FALSE (page.resetSettingsButton.isEnabled());

    // Already the defaults: no step and no text.
    const auto before = undoSteps();
    page.resetMixSettings();
    EXPECT_EQ (undoSteps(), before);
    // Still only the text of the first reset.
    EXPECT_EQ (host.statuses.size(), 1);
}
} // namespace settingspagesuite

namespace rulelistsuite
{
using KeywiseMixRuleList = PageFixture;

TEST_F (KeywiseMixRuleList, RanksCountOnlyEnabledRules)
{
    useRules ({ true, false, true, true });
    juce::StringArray ranks;

    for (int row = 0; row < 4; ++row)
    {
        // The rank is the position among the enabled rules, and a disabled rule has none. With the
        // second of four rules off, the third row is rank 2 and not 3.
        const auto rank = KeywiseMixStrategyList::rankOfRule (profile(), row);
        ranks.add (rank > 0 ? juce::String (rank) : "-");
    }

    EXPECT_EQ (ranks.joinIntoString (", "), "1, -, 2, 3");
    EXPECT_EQ (page.ruleCountLabel.getText(), "3 ENABLED  /  4 RULES");
}

TEST_F (KeywiseMixRuleList, DropsMoveTheDraggedRules)
{
    // A gap is a place between rows, counted before anything moves: 0 is above the first row and 5
    // is below the last of five.
    struct DropCase
    {
        std::initializer_list<int> selected;
        int gap;
        const char* order; // nullptr: nothing committed
    };

    // The moved rules are taken out and put back together at the gap. For rows 0 and 3 at gap 2,
    // r1, r2 and r4 remain; the gap lay before r2, so the result is r1, r0, r3, r2, r4. Rows 1 and
    // 2 dropped at gaps 1, 2 or 3 end where they were and make no step. Rows given as 4, 0 still
    // move in list order, r0 before r4.
    const DropCase cases[] { { { 1, 2 }, 1, nullptr }, { { 1, 2 }, 2, nullptr }, { { 1, 2 }, 3, nullptr }, { { 1, 2 }, 0, "r1,r2,r0,r3,r4" }, { { 1, 2 }, 5, "r0,r3,r4,r1,r2" }, { { 0, 3 }, 2, "r1,r0,r3,r2,r4" }, { { 4, 0 }, 5, "r1,r2,r3,r0,r4" } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.gap) + " " + (c.order != nullptr ? c.order : "none"));
        useRules ({ true, true, true, true, true });
        select (c.selected);
        juce::SparseSet<int> rows;

        for (auto row : c.selected)
            rows.addRange ({ row, row + 1 });

        // Asks the list's own model for the description, so the test drops exactly what a real
        // drag would carry.
        const auto description = page.ruleList.getModel()->getDragSourceDescription (rows);
        // Rows are 42 high, so gap * 42 lies on the border between two rows: gap 2 is at 84.
        const juce::DragAndDropTarget::SourceDetails details (description, &page.ruleList, { 10, c.gap * 42 });
        ASSERT_TRUE (page.ruleList.isInterestedInDragSource (details));
        const auto before = undoSteps();
        page.ruleList.itemDropped (details);

        // The insertion mark must be cleared after every drop, also after one that changes
        // nothing.
        EXPECT_EQ (page.ruleList.getDropPosition(), -1);
        EXPECT_EQ (undoSteps(), before + (c.order != nullptr ? 1 : 0));

        if (c.order != nullptr)
        {
            EXPECT_EQ (order(), c.order);
            EXPECT_EQ (lastAction(), "Reorder Transition Rules");
            // The moved rules stay selected, in their new order.
            EXPECT_EQ (page.getSelectedRuleIndices().size(), (int) c.selected.size());
        }
    }
}

TEST_F (KeywiseMixRuleList, ForeignAndUntaggedDragsAreRefused)
{
    useRules ({ true, true, true });
    juce::Component elsewhere;
    // The description is an array with the tag first and the rule ids after it.
    const juce::var tagged (juce::Array<juce::var> { KeywiseMixStrategyList::dragTag, "r0" });
    const juce::var untagged (juce::Array<juce::var> { "other-list", "r0" });
    const juce::var tagOnly (juce::Array<juce::var> { KeywiseMixStrategyList::dragTag });

    // All three conditions are needed: the right tag, at least one id and this very list as the
    // source. Each of the next three lines breaks one of them.
    EXPECT_TRUE (page.ruleList.isInterestedInDragSource ({ tagged, &page.ruleList, {} }));
    EXPECT_FALSE (page.ruleList.isInterestedInDragSource ({ tagged, &elsewhere, {} }));
    EXPECT_FALSE (page.ruleList.isInterestedInDragSource ({ untagged, &page.ruleList, {} }));
    EXPECT_FALSE (page.ruleList.isInterestedInDragSource ({ tagOnly, &page.ruleList, {} }));

    // No selection starts no drag; a running generation refuses drops.
    EXPECT_TRUE (page.ruleList.getModel()->getDragSourceDescription ({}).isVoid());
    host.generating = true;
    page.refreshSettingsPage();
    EXPECT_FALSE (page.ruleList.isInterestedInDragSource ({ tagged, &page.ruleList, {} }));
}

TEST_F (KeywiseMixRuleList, CommandsKeepRulesAndEnabledRules)
{
    useRules ({ false, true, false });
    select ({ 1 });
    page.toggleRules();
    // r1 is the only enabled rule here, so turning it off would leave a profile that allows no
    // transition.
    EXPECT_EQ (host.statuses[0], "At least one relation rule must remain enabled");
    EXPECT_TRUE (profile().rules[1].enabled);

    // A disabled rule in the selection makes the button enable them all.
    select ({ 0, 1 });
    // A mixed selection counts as one to enable, so the button never turns part of it on and the
    // rest off.
    EXPECT_EQ (page.disableRuleButton.getButtonText(), "Enable");
    page.toggleRules();
    EXPECT_EQ (lastAction(), "Enable Transition Rules");
    EXPECT_TRUE (profile().rules[0].enabled && profile().rules[1].enabled);

    select ({ 0, 1, 2 });
    page.deleteRules();
    // Deleting everything gets its own text, as no rule at all would be left.
    EXPECT_EQ (host.statuses[1], "At least one relation rule must remain in the transition profile");

    select ({ 0, 1 });
    page.deleteRules();
    // Here r2 would remain, but it is still disabled, so the deletion is refused for a different
    // reason.
    EXPECT_EQ (host.statuses[2], "At least one relation rule must remain enabled");
    EXPECT_EQ (profile().rules.size(), 3u);

    useRules ({ true, true, true, true, true });
    select ({ 3, 4 });
    page.deleteRules();
    EXPECT_EQ (lastAction(), "Delete Transition Rules");
    EXPECT_EQ (order(), "r0,r1,r2");
    // With rows 3 and 4 gone the selection moves to the last remaining row, so the user can carry
    // on from there.
    EXPECT_EQ (page.getSelectedRuleIndices(), juce::Array<int> { 2 });
    // The page remembers the selection by rule id, because row numbers change when rules are moved
    // or deleted.
    EXPECT_EQ (page.getRememberedRuleIds(), juce::StringArray { "r2" });

    host.generating = true;
    page.refreshSettingsPage();
    select ({ 0 });
    page.deleteRules();
    page.toggleRules();
    EXPECT_EQ (order(), "r0,r1,r2");
    // While a generation runs both commands return without a word, so the count stays at the three
    // refusals above.
    EXPECT_EQ (host.statuses.size(), 3);
}

TEST_F (KeywiseMixRuleList, ResetDuplicateAndSave)
{
    // The profile of a new Mix is General Purpose under its preset: reset makes no step.
    const auto before = undoSteps();
    page.resetTransitionProfile();
    EXPECT_EQ (undoSteps(), before);
    EXPECT_TRUE (host.statuses.isEmpty());

    select ({ 1 });
    // Only opens the editor with a copy. The profile changes when that copy is saved, so
    // cancelling the editor leaves nothing to undo.
    page.duplicateRule();
    ASSERT_EQ (host.opened.size(), 1u);
    auto copy = host.opened[0].first;
    EXPECT_EQ (host.opened[0].second, -1);
    EXPECT_EQ (copy.name, profile().rules[1].name + " Copy");
    // The copy needs a new id, since ids must be unique within a profile, as the second save below
    // shows.
    EXPECT_TRUE (copy.id.containsOnly ("0123456789abcdef") && copy.id.length() == 32) << copy.id;
    EXPECT_EQ (undoSteps(), before);

    // An index of -1 adds the rule at the end instead of replacing one.
    EXPECT_TRUE (page.saveRule (copy, -1));
    EXPECT_EQ (lastAction(), "Add Transition Rule");
    EXPECT_EQ (profile().rules.back().id, copy.id);
    EXPECT_EQ (page.getSelectedRuleIndices(), juce::Array<int> { (int) profile().rules.size() - 1 });
    EXPECT_EQ (host.editorHides, 1);

    // A second rule with the same id fails validation: the editor stays open and nothing changes.
    const auto rules = profile().rules.size();
    // The refused rule must not stay in the live document either, so the number of rules is
    // compared as well as the result. The unchanged hide count shows that the editor is still open
    // for a correction.
    EXPECT_FALSE (page.saveRule (copy, -1));
    EXPECT_EQ (profile().rules.size(), rules);
    EXPECT_EQ (host.statuses.size(), 1);
    EXPECT_EQ (host.editorHides, 1);

    page.resetTransitionProfile();
    EXPECT_EQ (lastAction(), "Reset Transition Profile");
    EXPECT_EQ (host.statuses[1], "Restored the General Purpose transition preset");
    // Compares the rules themselves with the preset, so the rule added above must be gone.
    EXPECT_TRUE (profile().rules == generalPurposeTransitionProfile().rules);
}

TEST_F (KeywiseMixRuleList, DoubleClickAndTheMoreMenu)
{
    useRules ({ true, true, true, true });
    select ({ 0, 1 });
    // Row 3 is outside the selection, so the double click first makes it the only selected row and
    // then opens it.
    page.ruleList.getModel()->listBoxItemDoubleClicked (3, KeywiseMouseEvents::at (page.ruleList, {}, {}));
    EXPECT_EQ (page.getSelectedRuleIndices(), juce::Array<int> { 3 });
    ASSERT_EQ (host.opened.size(), 1u);
    EXPECT_EQ (host.opened[0].second, 3);

    select ({ 0, 1 });
    page.ruleList.getModel()->listBoxItemDoubleClicked (1, KeywiseMouseEvents::at (page.ruleList, {}, {}));
    // Row 1 is part of a selection of two, and the editor handles one rule at a time, so nothing
    // more is opened.
    EXPECT_EQ (host.opened.size(), 1u);

    struct MenuCase
    {
        std::initializer_list<int> selected;
        bool duplicate, remove;
        const char* removeText;
    };

    // Duplicating needs exactly one rule. Deleting works for several but not for all four, because
    // one must remain.
    const MenuCase cases[] { { { 2 }, true, true, "Delete selected rule" },
                             { { 0, 2 }, false, true, "Delete selected rules" },
                             { { 0, 1, 2, 3 }, false, false, "Delete selected rules" } };

    for (auto& c : cases)
    {
        select (c.selected);
        const auto menu = page.makeRuleActionsMenu();
        // The iterator refers to the menu's items, so the menu is held in a variable that outlives
        // it. The items are read by position: duplicate first, then delete.
        juce::PopupMenu::MenuItemIterator items (menu);
        ASSERT_TRUE (items.next());
        EXPECT_EQ (items.getItem().isEnabled, c.duplicate);
        ASSERT_TRUE (items.next());
        EXPECT_EQ (items.getItem().text, c.removeText);
        EXPECT_EQ (items.getItem().isEnabled, c.remove);
    }
}
} // namespace rulelistsuite

namespace settingspagesuite
{
TEST_F (KeywiseMixSettingsPage, ScenariosMeetTheirRequirements)
{
    for (auto& name : getMixSettingsScenarioNames())
    {
        SCOPED_TRACE (name);
        // Every scenario starts from the defaults, so the order of the names cannot matter.
        host.session.getDocument().settings = KeywiseMixSettings();
        EXPECT_TRUE (applyMixSettingsScenario (page, host.session.getDocument(), name));
    }

    // An unknown name must return false, or a misspelt scenario would pass as a success.
    EXPECT_FALSE (applyMixSettingsScenario (page, host.session.getDocument(), "settings.bpm-unknown"));
}
} // namespace settingspagesuite

namespace allowedkeyssuite
{
// Adds the key filter page on the same host, so both pages work on one session and the helpers of
// the base fixture can check what this page does.
struct AllowedKeysFixture : PageFixture
{
    AllowedKeysFixture()
    {
        keys.setSize (1152, 614);
        keys.refresh();
    }

    // Flips the toggle and runs its handler before returning, as a user's click would.
    void click (juce::Button& toggle) { toggle.setToggleState (! toggle.getToggleState(), juce::sendNotificationSync); }

    KeywiseMixKeyFilterPage keys { host, manager };
};

using KeywiseMixAllowedKeys = AllowedKeysFixture;

TEST_F (KeywiseMixAllowedKeys, TogglesAreUndoStepsAndKeepOneOfEach)
{
    EXPECT_EQ (keys.summary.getText(), "12 ROOTS / 6 MODES ENABLED");
    // With everything allowed there is nothing left to enable.
    EXPECT_FALSE (keys.rootsEnableAll.isEnabled());

    // Down to C and G, one step per toggle.
    const auto before = undoSteps();

    // Roots are numbered in semitones from A, which puts C at 3 and G at 10. Turning off the other
    // ten makes ten steps.
    for (int root = 0; root < 12; ++root)
        if (root != 3 && root != 10)
            click (*keys.rootToggles[root]);

    EXPECT_EQ (undoSteps(), before + 10);
    EXPECT_EQ (lastAction(), "Change Allowed Keys");
    EXPECT_EQ (keys.summary.getText(), "2 ROOTS / 6 MODES ENABLED");
    EXPECT_EQ (keys.summary.getTooltip(), KeywiseMixSettingsPage::getAllowedKeysTooltip (match()));
    EXPECT_EQ (host.statuses.strings.getLast(), "Allowed keys updated: 2 roots / 6 modes");
    EXPECT_TRUE (keys.rootsEnableAll.isEnabled());

    click (*keys.rootToggles[3]);
    click (*keys.rootToggles[10]);
    // Turning off C succeeds and is the eleventh step, but G is then the last root and is refused.
    // Its bit stays set, and the toggle, which had already flipped, is switched back on.
    EXPECT_EQ (match().allowedRoots, 1 << 10);
    EXPECT_TRUE (keys.rootToggles[10]->getToggleState());
    EXPECT_EQ (host.statuses.strings.getLast(), "At least one root must remain enabled");
    EXPECT_EQ (undoSteps(), before + 11);

    // The toggles stand in wheel order, while the bits of the mask have an order of their own. The
    // sixth toggle therefore belongs to bit 1, and its position must not be used as a bit number.
    for (int i = 0; i < 5; ++i)
        click (*keys.modeToggles[i]);

    click (*keys.modeToggles[5]);
    EXPECT_EQ (match().allowedModes, 1 << 1); // aeolian, last in the wheel
    EXPECT_EQ (host.statuses.strings.getLast(), "At least one mode must remain enabled");
    EXPECT_EQ (keys.summary.getText(), "1 ROOT / 1 MODE ENABLED");

    keys.rootsEnableAll.onClick();
    keys.modesEnableAll.onClick();
    // Twelve set bits for the roots, and below six for the modes.
    EXPECT_EQ (match().allowedRoots, 0x0FFF);
    EXPECT_EQ (match().allowedModes, 0x3F);
    const auto full = undoSteps();
    // Everything is enabled already, so another click must not add an empty step.
    keys.rootsEnableAll.onClick();
    EXPECT_EQ (undoSteps(), full);
}

TEST_F (KeywiseMixAllowedKeys, SummaryAndTooltipTexts)
{
    KeywiseMatchSettings match;
    EXPECT_EQ (KeywiseMixSettingsPage::getAllowedKeysSummary (match), "12 roots / 6 modes");

    // Bits 3 and 10 together make 1032.
    match.allowedRoots = (1 << 3) | (1 << 10); // C and G
    EXPECT_EQ (KeywiseMixSettingsPage::getAllowedKeysSummary (match), "2 roots / 6 modes");
    // The modes are listed in wheel order too: dorian is bit 4 but comes second, and aeolian is
    // bit 1 but comes last.
    EXPECT_EQ (KeywiseMixSettingsPage::getAllowedKeysTooltip (match),
               "Allowed roots: C, G\nAllowed modes: Ionian, dorian, phrygian, Lydian, Mixolydian, aeolian\n"
               "Applied independently to both the start and end key of every Mix track.");

    match.allowedRoots = 1 << 6; // Eb
    match.allowedModes = 1 << 4; // dorian
    // A count of one takes the singular, for roots and modes separately.
    EXPECT_EQ (KeywiseMixSettingsPage::getAllowedKeysSummary (match), "1 root / 1 mode");
}
} // namespace allowedkeyssuite
