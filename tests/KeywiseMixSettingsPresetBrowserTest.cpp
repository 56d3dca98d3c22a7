// The Mix settings preset browser over a real preset catalogue file; the session's undo history is
// a real undo stack and the dialogs are answered by script.

#include "KeywiseMixSettingsPresetActions.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <deque>

namespace
{
using Details = KeywiseMixSettingsPresetActions::Details;

// Dialogs are answered at once: a request takes the front of its answer queue and calls back
// before it returns. A test therefore queues its answers first and can check the outcome on the
// very next line.
struct ScriptedPresetPage : KeywiseMixSettingsPresetActions::Host
{
    KeywiseMixUndoStack undoStack;
    bool busy = false;
    std::deque<std::optional<Details>> detailAnswers;
    std::deque<bool> questionAnswers;
    std::vector<Details> askedDetails;
    std::vector<juce::String> statuses;
    std::vector<PluginCatalogBrowser::Item> shownItems;
    juce::String shownSelection;
    int browserShowings = 0, settingsApplications = 0;

    const KeywiseMixDocument& getCurrentDocument() const override { return undoStack.getCurrentDocument(); }
    bool isDocumentReady() const override { return true; }
    bool isBusy() const override { return busy; }
    void prepareForNewSettings() override {}
    void commitChange (KeywiseMixDocument document, const juce::String& action) override { undoStack.push (action, std::move (document)); }
    void settingsApplied() override { ++settingsApplications; }
    void showStatus (const juce::String& text) override { statuses.push_back (text); }

    // The offered details are recorded before the queue is checked, so a test can see what the
    // dialog was given whatever the answer is. With an empty queue the ASSERT returns from this
    // function and the callback is not called.
    void askDetails (const juce::String&, const juce::String&, const Details& details, const juce::String&,
                     KeywiseTransitionPresetActions::DetailsAnswer answer) override
    {
        askedDetails.push_back (details);
        ASSERT_FALSE (detailAnswers.empty());
        auto next = detailAnswers.front();
        // The answer leaves the queue before the callback runs, so a callback that opens another
        // dialog gets the next answer and not this one again.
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

    // Keeps the items and the selection and drops the three callbacks; the tests call the actions
    // object directly instead of choosing in a browser.
    void showCatalogBrowser (PluginCatalogBrowser::Options, std::vector<PluginCatalogBrowser::Item> items, const juce::String& selectedId,
                             PluginCatalogBrowser::OpenCallback, PluginCatalogBrowser::ActionsCallback,
                             PluginCatalogBrowser::ActionCallback) override
    {
        shownItems = std::move (items);
        shownSelection = selectedId;
        ++browserShowings;
    }

    // Changes a copy of the current document and pushes it, so each call adds one undo step, as an
    // edit by the user would.
    void edit (const std::function<void (KeywiseMixSettings&)>& change)
    {
        auto document = getCurrentDocument();
        change (document.settings);
        undoStack.push ("Edit", document);
    }
};

class KeywiseMixSettingsPresetBrowser : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running on a catalogue that did not open.
    void SetUp() override { ASSERT_EQ (catalogue.open().error, ""); }

    // The new preset's id is read back from the browser's selection, so this relies on a save
    // showing the browser again with the saved preset selected.
    juce::String saveAs (const juce::String& name)
    {
        page.detailAnswers.push_back (Details { name, "mine" });
        actions.saveMixSettingsPresetAs();
        return page.shownSelection;
    }

    // Shows the browser again first, so the item reflects the Mix and the catalogue as they are
    // now. The returned reference points into page.shownItems and dies with the next showing,
    // which replaces that list.
    const PluginCatalogBrowser::Item& itemOf (const juce::String& id)
    {
        actions.showMixSettingsPresetBrowser ({});
        for (const auto& item : page.shownItems)
            if (item.id == id)
                return item;
        ADD_FAILURE() << "no item " << id;
        return page.shownItems.front();
    }

    KeywiseTestFolder temporary { "keywise-settings-presets" };
    KeywiseMixSettingsPresetCatalog catalogue { temporary.folder.getChildFile ("mix-settings-presets.json") };
    ScriptedPresetPage page;
    // Built from the page and the catalogue, so it has to stay declared after both; it is then
    // also destroyed before them.
    KeywiseMixSettingsPresetActions actions { page, catalogue };
};

TEST_F (KeywiseMixSettingsPresetBrowser, MatchingDetailsAndApplying)
{
    const juce::String factory = KeywiseMixSettingsPresetActions::factoryPresetId;
    EXPECT_EQ (itemOf (factory).detail, "Default for New Mixes | Matches current Mix");
    EXPECT_TRUE (itemOf (factory).isCurrent);

    // Candidate selection is the Mix's own and never breaks a match.
    page.edit ([] (KeywiseMixSettings& s) { s.groupIds = { "g1" }; s.useSourcePlaylist = false; });
    EXPECT_EQ (actions.findMatchingMixSettingsPresetId(), factory);
    // Taken after the edit above, so that applying a preset the Mix already matches can be shown
    // to add no undo step.
    const int steps = page.undoStack.getCursor();
    actions.applyMixSettingsPreset (factory);
    EXPECT_EQ (page.statuses.back(), "This Mix already uses the Factory Settings settings");
    EXPECT_EQ (page.undoStack.getCursor(), steps);

    // A new loudness target takes the Mix off the factory preset. The preset saved from it next
    // becomes the matching one, and the factory item falls back to its plain description.
    page.edit ([] (KeywiseMixSettings& s) { s.targetLufs = -16.0; });
    const auto user = saveAs ("Untitled Mix Settings");
    EXPECT_EQ (page.askedDetails.back().name, "Untitled Mix Settings");
    EXPECT_EQ (page.statuses.back(), "Saved the Untitled Mix Settings Mix settings preset");
    EXPECT_EQ (itemOf (user).detail, "Matches current Mix");
    EXPECT_EQ (itemOf (factory).detail, "Default for New Mixes | Built-in settings");

    actions.applyMixSettingsPreset (factory);
    EXPECT_EQ (page.statuses.back(), "Applied the Factory Settings Mix settings preset");
    // One step comes from the loudness edit and one from applying the preset; saving a preset is
    // no change to the Mix and adds none.
    EXPECT_EQ (page.undoStack.getCursor(), steps + 2);
    EXPECT_EQ (page.getCurrentDocument().settings.groupIds, juce::StringArray ("g1"));
    EXPECT_FALSE (page.getCurrentDocument().settings.useSourcePlaylist);
    // The earlier call, which found the settings already in use, did not count as an application.
    EXPECT_EQ (page.settingsApplications, 1);

    // Answers the dialog without details. The offered name is still recorded, and it carries a 2
    // because the plain name was taken by the save above.
    page.detailAnswers.push_back (std::nullopt);
    actions.saveMixSettingsPresetAs();
    EXPECT_EQ (page.askedDetails.back().name, "Untitled Mix Settings 2");
}

TEST_F (KeywiseMixSettingsPresetBrowser, DefaultForNewMixes)
{
    const juce::String factory = KeywiseMixSettingsPresetActions::factoryPresetId;
    page.edit ([] (KeywiseMixSettings& s) { s.targetLufs = -12.0; });
    const auto user = saveAs ("Loud");

    // False stands both for a disabled action and for one that is not offered at all.
    const auto setDefaultEnabled = [this] (const juce::String& id) {
        for (const auto& action : actions.getMixSettingsPresetActions (id))
            if (action.id == "set-default")
                return action.enabled;
        return false;
    };

    // With no default chosen the factory preset counts as the default, so it cannot be made the
    // default once more.
    EXPECT_FALSE (setDefaultEnabled (factory));
    EXPECT_TRUE (setDefaultEnabled (user));
    actions.setDefaultMixSettingsPreset (user);
    EXPECT_EQ (catalogue.getDefaultPresetId(), user);
    EXPECT_EQ (page.statuses.back(), "New Mixes will start with the Loud preset");
    EXPECT_EQ (page.shownSelection, user);
    EXPECT_EQ (actions.getDefaultMixSettingsPresetName(), "Loud");
    EXPECT_FALSE (setDefaultEnabled (user));

    // Moves the Mix off the Loud preset as well, so the second half of the detail describes the
    // preset instead of reporting a match.
    page.edit ([] (KeywiseMixSettings& s) { s.targetLufs = -20.0; });
    EXPECT_EQ (itemOf (user).detail, "Default for New Mixes | Complete planning settings");

    actions.setDefaultMixSettingsPreset (factory);
    // The factory preset is no catalogue entry: choosing it as default stores an empty id, not
    // factoryPresetId.
    EXPECT_EQ (catalogue.getDefaultPresetId(), "");
    EXPECT_EQ (actions.getDefaultMixSettingsPresetName(), "Factory Settings");

    // Deleting the default user preset makes the factory preset the default again.
    actions.setDefaultMixSettingsPreset (user);
    page.questionAnswers = { true };
    actions.deleteMixSettingsPreset (user);
    EXPECT_EQ (catalogue.getDefaultPresetId(), "");
    EXPECT_EQ (page.statuses.back(), "Deleted the Loud Mix settings preset");
    EXPECT_TRUE (catalogue.defaultSettings() == KeywiseMixDocument().settings);

    // Both answer queues are empty by now, so a refusal that opened a dialog first would fail in
    // the page. Naming std::pair gives the braced list one element type, which the loop needs to
    // deduce it.
    for (const auto& [action, refusal] : { std::pair { "update", "Only user Mix settings presets can be updated" },
                                           std::pair { "edit-details", "Only user Mix settings presets can be edited" },
                                           std::pair { "delete", "Only user Mix settings presets can be deleted" } })
    {
        actions.runMixSettingsPresetAction (action, factory);
        EXPECT_EQ (page.statuses.back(), refusal);
    }
}
} // namespace
