// The transition preset browser over a real preset catalogue file; the session's undo history is a
// real undo stack and the dialogs are answered by script.

#include "KeywiseFactoryTransitionPresets.h"
#include "KeywiseTestFolder.h"
#include "KeywiseTransitionPresetActions.h"

#include <gtest/gtest.h>

#include <deque>

namespace
{
using Details = KeywiseTransitionPresetActions::Details;

// Stands in for the settings page. Questions are answered from queues during the call itself, so
// an action has finished when it returns; the file chooser is the exception, since its answer is
// kept for the test to give. Whatever the actions show is stored for checking.
struct ScriptedSettingsPage : KeywiseTransitionPresetActions::Host
{
    KeywiseMixUndoStack undoStack;
    bool generating = false;
    // One entry is used up per details dialog, and std::nullopt stands for a cancelled one. Queue
    // the answers before running the action.
    std::deque<std::optional<Details>> detailAnswers;
    std::deque<bool> questionAnswers;
    std::vector<Details> askedDetails;
    std::vector<juce::String> statuses;
    juce::StringArray selectedRules;
    KeywiseMixFileActions::ChooserRequest chooser;
    KeywiseMixFileActions::ChooserAnswer chooserAnswer;
    std::vector<PluginCatalogBrowser::Item> shownItems;
    juce::String shownSelection;

    const KeywiseMixDocument& getCurrentDocument() const override { return undoStack.getCurrentDocument(); }
    bool isGenerating() const override { return generating; }
    void stopGeneration() override { generating = false; }
    // Each commit adds a step to the real undo stack, which lets tests tell a change from a call
    // that altered nothing.
    void commitChange (KeywiseMixDocument document, const juce::String& action) override { undoStack.push (action, std::move (document)); }
    void refreshSettings (bool) override {}
    void selectRules (const juce::StringArray& ids) override { selectedRules = ids; }
    void showStatus (const juce::String& text) override { statuses.push_back (text); }

    void askDetails (const juce::String&, const juce::String&, const Details& details, const juce::String&,
                     KeywiseTransitionPresetActions::DetailsAnswer answer) override
    {
        // Recorded before the answer is given, so a test can check the name the dialog proposed
        // even when the answer is a cancel.
        askedDetails.push_back (details);
        // A dialog the test did not expect fails here and returns without answering, rather than
        // reading the front of an empty queue.
        ASSERT_FALSE (detailAnswers.empty());
        auto next = detailAnswers.front();
        // The entry is removed before the callback runs, so a dialog opened from inside the
        // callback would get the next answer.
        detailAnswers.pop_front();
        answer (next);
    }

    void askQuestion (juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
                      KeywiseMixFileActions::ButtonAnswer answer) override
    {
        ASSERT_FALSE (questionAnswers.empty());
        const bool next = questionAnswers.front();
        questionAnswers.pop_front();
        answer (next);
    }

    void launchChooser (const KeywiseMixFileActions::ChooserRequest& request, KeywiseMixFileActions::ChooserAnswer answer) override
    {
        chooser = request;
        // Nothing is chosen yet. The action goes on only when the test calls chooserAnswer with a
        // file.
        chooserAnswer = std::move (answer);
    }

    void showCatalogBrowser (PluginCatalogBrowser::Options, std::vector<PluginCatalogBrowser::Item> items, const juce::String& selectedId,
                             PluginCatalogBrowser::OpenCallback, PluginCatalogBrowser::ActionsCallback,
                             PluginCatalogBrowser::ActionCallback) override
    {
        // Only the items and the selection are kept. The callbacks are dropped because the tests
        // call the actions directly.
        shownItems = std::move (items);
        shownSelection = selectedId;
    }

    // The cursor is the position in the undo history, so comparing it before and after an action
    // shows whether a step was added.
    int steps() const { return undoStack.getCursor(); }
};

class KeywiseTransitionPresetBrowser : public ::testing::Test
{
protected:
    // The temporary folder holds no catalogue file yet, and opening must accept that without an
    // error.
    void SetUp() override { ASSERT_EQ (catalogue.open().error, ""); }

    // Saves the current profile as a user preset under the name and returns its id.
    juce::String saveAs (const juce::String& name)
    {
        // The answer has to be queued first, because saving asks for the details at once. Saving
        // also makes the Mix refer to the new preset, which is where the id is read from.
        page.detailAnswers.push_back (Details { name, "mine" });
        actions.saveTransitionPresetAs();
        return page.getCurrentDocument().settings.transitionPresetId;
    }

    // The order of these members matters: the catalogue file lies in the temporary folder, and the
    // actions work on the page and the catalogue, so each must be built after what it uses and
    // destroyed before it.
    KeywiseTestFolder temporary { "keywise-transition-presets" };
    KeywiseTransitionPresetCatalog catalogue { temporary.folder.getChildFile ("transition-presets.json") };
    ScriptedSettingsPage page;
    KeywiseTransitionPresetActions actions { page, catalogue };
};

TEST_F (KeywiseTransitionPresetBrowser, ApplyingLabelsAndModifications)
{
    const juce::String steady = "factory/steady-harmony";

    actions.applyTransitionPreset (steady);
    EXPECT_EQ (page.statuses.back(), "Applied the Steady Harmony transition preset");
    EXPECT_EQ (page.steps(), 1);
    EXPECT_EQ (actions.getTransitionPresetLabel(), "Steady Harmony");
    EXPECT_EQ (page.selectedRules.size(), 1);

    actions.applyTransitionPreset (steady); // unchanged: no step
    EXPECT_EQ (page.statuses.back(), "Applied the Steady Harmony transition preset");
    EXPECT_EQ (page.steps(), 1);

    // This is a copy, since the undo stack hands out its current document as const. Flipping one
    // rule makes the profile differ from the preset while the preset id stays, which gives the
    // "(modified)" label.
    auto edited = page.getCurrentDocument();
    edited.settings.match.transitionProfile.rules.front().enabled = ! edited.settings.match.transitionProfile.rules.front().enabled;
    page.commitChange (edited, "Edit Rule");
    EXPECT_EQ (actions.getTransitionPresetLabel(), "Steady Harmony (modified)");

    page.statuses.clear();
    // The id is well formed, with 32 hex digits after the prefix, but no such preset was saved.
    actions.applyTransitionPreset ("user/0123456789abcdef0123456789abcdef");
    EXPECT_EQ (page.statuses.back(), "The selected transition preset no longer exists");

    // The browser must not open during generation, so no items reach the page.
    page.generating = true;
    actions.showTransitionPresetBrowser();
    EXPECT_TRUE (page.shownItems.empty());
}

TEST_F (KeywiseTransitionPresetBrowser, SavingNamesAndDeletedPresets)
{
    actions.applyTransitionPreset ("factory/general-purpose");
    const auto first = saveAs ("General Purpose Variation");
    // The proposal is the current preset's name with "Variation" added.
    EXPECT_EQ (page.askedDetails.back().name, "General Purpose Variation");
    EXPECT_EQ (page.statuses.back(), "Saved the General Purpose Variation transition preset");
    EXPECT_TRUE (first.startsWith ("user/"));

    // The Mix now refers to the new preset, whose own name proposes the next one.
    actions.applyTransitionPreset ("factory/general-purpose");
    // A cancelled dialog: only the proposed name matters here. "General Purpose Variation" is
    // taken by now, so the proposal gets a 2.
    page.detailAnswers.push_back (std::nullopt);
    actions.saveTransitionPresetAs();
    EXPECT_EQ (page.askedDetails.back().name, "General Purpose Variation 2");

    // A name of spaces alone counts as no name.
    page.detailAnswers.push_back (Details { "  ", "" });
    actions.saveTransitionPresetAs();
    EXPECT_EQ (page.statuses.back(), "A preset requires a name");

    // The Mix must refer to the saved preset again, so that the browser selects it and the
    // deletion below hits the preset in use.
    actions.applyTransitionPreset (first);
    actions.showTransitionPresetBrowser();
    ASSERT_EQ (page.shownItems.size(), 14u);
    EXPECT_EQ (page.shownItems[0].title, "General Purpose");
    EXPECT_EQ (page.shownSelection, first);
    // The user preset comes last of the 14 items, after the factory ones.
    EXPECT_TRUE (page.shownItems[13].isCurrent);

    // Deleting asks for confirmation, and true confirms it.
    page.questionAnswers = { true };
    actions.deleteTransitionPreset (first);
    EXPECT_EQ (page.statuses.back(), "Deleted the General Purpose Variation transition preset; existing Mix snapshots were not changed");
    // The Mix keeps its own copy of the rules and the preset name, so the label can still say
    // where they came from. The id no longer leads to a preset, so the browser below has nothing
    // to select or mark as current.
    EXPECT_EQ (actions.getTransitionPresetLabel(), "Custom (from General Purpose Variation)");
    actions.showTransitionPresetBrowser();
    EXPECT_EQ (page.shownSelection, "");
    EXPECT_TRUE (std::none_of (page.shownItems.begin(), page.shownItems.end(), [] (const auto& item) { return item.isCurrent; }));
}

TEST_F (KeywiseTransitionPresetBrowser, FactoryPresetsOnlyExportAndRenamesFollowTheMix)
{
    struct Case
    {
        juce::String id;
        bool userActions, exportable;
    };

    const auto user = saveAs ("Warm Keys");

    // One id of each sort: a factory preset, an existing user preset and a user preset that does
    // not exist.
    for (const auto& c : { Case { "factory/relentless", false, true }, Case { user, true, true }, Case { "user/gone", false, false } })
    {
        for (const auto& action : actions.getTransitionPresetActions (c.id))
        {
            // Saving as new and importing need no selected preset, so they are enabled for all
            // three ids. Export needs an existing preset of either sort, and the other actions
            // need an existing user preset.
            const bool expected = action.id == "export"                               ? c.exportable
                                  : (action.id == "save-as" || action.id == "import") ? true
                                                                                      : c.userActions;
            EXPECT_EQ (action.enabled, expected) << c.id << " " << action.id;
        }
    }

    for (const auto* refused : { "update", "edit-details", "delete" })
        actions.runTransitionPresetAction (refused, "factory/relentless");
    // Takes the last three messages, which must come in the order of the calls in the loop.
    EXPECT_EQ (juce::StringArray (page.statuses.data() + page.statuses.size() - 3, 3),
               juce::StringArray ({ "Only user transition presets can be updated", "Only user transition presets can be edited",
                                    "Only user transition presets can be deleted" }));

    // A rename of the Mix's own preset is an undo step; details without a new name say so.
    const int before = page.steps();
    // The first answer changes the name; the second repeats it and changes only the description,
    // so the two edits end in different messages.
    page.detailAnswers = { Details { "Cool Keys", "" }, Details { "Cool Keys", "other" } };
    actions.editTransitionPresetDetails (user);
    EXPECT_EQ (page.statuses.back(), "Renamed the transition preset to \"Cool Keys\"");
    EXPECT_EQ (page.getCurrentDocument().settings.transitionPresetName, "Cool Keys");
    // The Mix document stores the preset name, so the rename has to change the document as well as
    // the catalogue.
    EXPECT_EQ (page.steps(), before + 1);
    actions.editTransitionPresetDetails (user);
    EXPECT_EQ (page.statuses.back(), "Updated the Cool Keys transition preset details");

    // A factory preset exports from its own definition, with the default extension.
    actions.chooseTransitionPresetExport ("factory/steady-harmony");
    EXPECT_EQ (page.chooser.initialFile.getFileName(), "Steady Harmony.kwxprofile");
    // The export runs only now that the file is chosen. The name has no extension, so "steady"
    // becomes "steady.kwxprofile".
    page.chooserAnswer (temporary.folder.getChildFile ("steady"));
    EXPECT_EQ (page.statuses.back(), "Exported the Steady Harmony transition preset to steady.kwxprofile");

    actions.importTransitionPresetFile (temporary.folder.getChildFile ("steady.kwxprofile"));
    EXPECT_EQ (page.statuses.back(), "Imported the transition preset");
    // The renamed user preset and the imported one; the factory preset was exported without being
    // added to the catalogue.
    EXPECT_EQ (catalogue.getPresets().size(), 2u);
}
} // namespace
