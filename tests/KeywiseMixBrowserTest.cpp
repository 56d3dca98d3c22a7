// The Mix browser and the Mix file actions over a real Mix document worker on a scratch folder; the
// page's dialogs are answered by script.

#include "KeywiseMixDialogs.h"
#include "KeywiseMixDocumentWorker.h"
#include "KeywiseMixFileActions.h"
#include "KeywiseTestFolder.h"
#include "LookAndFeelReferenceCases.h"

#include "KeywiseFreshChildProcess.h"
#include "KeywiseWaitLimit.h"

#include <gtest/gtest.h>

#include <deque>

namespace
{
// Plays the page for the file actions. They read its state through the getters, their dialogs take
// prepared answers from the queues, and what they show or request is recorded for the tests. A
// request to the worker leaves its sequence in awaited, and settle then collects the result.
struct ScriptedPage : KeywiseMixFileActions::Host
{
    // One name dialog or question as it was asked; questions leave defaultText empty.
    struct Asked
    {
        juce::String title, message, defaultText, confirmText;
    };

    // The entries, the active id and the undo stack are copies from the worker's latest applied
    // snapshot. A test may also change them directly to set up a state the worker knows nothing
    // of.
    std::vector<KeywiseMixCatalogEntry> entries;
    juce::String activeMixId;
    KeywiseMixUndoStack undoStack;
    // Switches the tests set by hand. busy is separate from a pending request; isBusy reports
    // either of the two.
    bool busy = false, ready = true, libraryLocal = true, libraryAccepts = true;
    KeywiseMixDocumentWorker* worker = nullptr;

    // Answers are used from the front, one per dialog, and nullopt stands for a cancelled name
    // dialog.
    std::deque<std::optional<juce::String>> textAnswers;
    std::deque<bool> questionAnswers;
    std::function<void()> whileAsking; // runs while a dialog is open, before it answers
    std::vector<Asked> asked;
    std::vector<juce::String> statuses, warnings;
    std::vector<KeywiseMixFileActions::ChooserRequest> choosers;
    KeywiseMixFileActions::ChooserAnswer chooserAnswer;
    std::vector<juce::StringArray> importedPaths;
    // Sequence of the pending request, or 0 for none. The tests compare it with 0 to see whether
    // an action sent anything to the worker.
    uint64_t awaited = 0;
    int refreshes = 0, targetCommits = 0;

    const std::vector<KeywiseMixCatalogEntry>& getMixCatalogEntries() const override { return entries; }
    juce::String getActiveMixId() const override { return activeMixId; }
    const KeywiseMixDocument& getCurrentDocument() const override { return undoStack.getCurrentDocument(); }
    const KeywiseMixUndoStack& getUndoStack() const override { return undoStack; }
    bool isDocumentReady() const override { return ready; }
    bool isBusy() const override { return busy || awaited != 0; }
    bool isLibraryManagedLocally() const override { return libraryLocal; }
    KeywiseMixDocumentWorker* getDocumentWorker() override { return worker; }
    juce::String getDefaultMixSettingsPresetName() const override { return "Balanced Flow"; }
    KeywiseMixSettings getDefaultMixSettings() const override { return {}; }
    void setTargetTrackCount() override { ++targetCommits; }
    void awaitWorkerResult (uint64_t sequence) override { awaited = sequence; }
    void refreshAfterMixOperation() override { ++refreshes; }
    void showStatus (const juce::String& text) override { statuses.push_back (text); }

    bool importPlaylist (const juce::StringArray& paths) override
    {
        importedPaths.push_back (paths);
        return libraryAccepts;
    }

    // Answers before returning, unlike a real dialog, so a test sees the whole effect as soon as
    // the action returns.
    void askText (const juce::String& title, const juce::String& message, const juce::String& defaultText,
                  const juce::String& confirmText, KeywiseMixFileActions::TextAnswer answer) override
    {
        asked.push_back ({ title, message, defaultText, confirmText });
        // A failed ASSERT returns from this function, so an unscripted dialog fails the test,
        // front is not called on an empty queue, and the action gets no answer.
        ASSERT_FALSE (textAnswers.empty()) << "unexpected name dialog " << title;
        // The answer is copied and removed before the callback runs, so a further dialog opened
        // from the callback would take the next one.
        auto text = textAnswers.front();
        textAnswers.pop_front();
        if (whileAsking) whileAsking();
        answer (text);
    }

    void askQuestion (juce::MessageBoxIconType, const juce::String& title, const juce::String& message, const juce::String& confirmText,
                      KeywiseMixFileActions::ButtonAnswer answer) override
    {
        asked.push_back ({ title, message, {}, confirmText });
        ASSERT_FALSE (questionAnswers.empty()) << "unexpected question " << title;
        const bool confirmed = questionAnswers.front();
        questionAnswers.pop_front();
        // Runs after the action has opened the question and before it hears the answer, the moment
        // in which a real page could change.
        if (whileAsking) whileAsking();
        answer (confirmed);
    }

    void showWarning (const juce::String& title, const juce::String& message) override { warnings.push_back (title + ": " + message); }

    // Keeps the callback instead of calling it. The test calls chooserAnswer itself with a path,
    // and can change the document first.
    void launchChooser (const KeywiseMixFileActions::ChooserRequest& request, KeywiseMixFileActions::ChooserAnswer answer) override
    {
        choosers.push_back (request);
        chooserAnswer = std::move (answer);
    }

    // Menus and the catalogue browser are not shown; the tests look at the menu and the browser
    // items that the actions build.
    void showMenu (const juce::PopupMenu&, KeywiseMixFileActions::MenuAnswer) override {}
    void showCatalogBrowser (PluginCatalogBrowser::Options, std::vector<PluginCatalogBrowser::Item>, const juce::String&,
                             PluginCatalogBrowser::OpenCallback, PluginCatalogBrowser::ActionsCallback,
                             PluginCatalogBrowser::ActionCallback) override {}

    void apply (const KeywiseMixCatalogSnapshot& snapshot)
    {
        entries = snapshot.entries;
        activeMixId = snapshot.activeMixId;
        undoStack = snapshot.undoStack;
    }

    // Waits for the awaited request's result (or the opening's) and takes its snapshot, as the
    // page's result handling does; returns the result's error.
    juce::String settle()
    {
        // Each round without the result sleeps for at least 1 ms, so the wait lasts 20 seconds or
        // more before it gives up.
        for (int attempt = 0; attempt < 20000; ++attempt)
        {
            for (auto& result : worker->takeResults())
            {
                // Snapshots are applied before the sequence is compared, so those of other results
                // on the way to the awaited one also reach the page.
                if (result.snapshot.has_value())
                    apply (*result.snapshot);

                if (result.sequence == awaited)
                {
                    // Cleared before returning, so that the page is no longer busy and the next
                    // action can be told apart by its own sequence.
                    awaited = 0;
                    return result.error;
                }
            }

            juce::Thread::sleep (1);
        }

        // Marks the test as failed without ending it; the text returned also fails a caller that
        // expects an empty error.
        ADD_FAILURE() << "no result " << awaited;
        return "timed out";
    }

    juce::StringArray names() const
    {
        juce::StringArray list;
        for (const auto& entry : entries)
            list.add (entry.name);
        return list;
    }
};

// Gives each test its own scratch folder, a running worker with one blank Mix, and the actions
// bound to the scripted page. The actions know the page only through its Host interface.
class KeywiseMixBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (worker.start ({}).wasOk());
        page.worker = &worker;
        // awaited is still 0 here, so settle waits for the result with sequence 0, the one of the
        // opening.
        page.settle(); // the opening: one "Untitled Mix"
        ASSERT_EQ (page.entries.size(), 1u);
    }

    // Adds a Mix through the page and makes the first Mix active again.
    void addSecondMix (const juce::String& name)
    {
        // A new Mix becomes the active one, so the id of the first has to be remembered before
        // creating it. Each request is settled before the next, because the page counts as busy
        // while one is pending.
        const auto first = page.activeMixId;
        page.textAnswers.push_back (name);
        actions.createNewMix();
        ASSERT_EQ (page.settle(), "");
        actions.openMix (first);
        ASSERT_EQ (page.settle(), "");
        ASSERT_EQ (page.activeMixId, first);
    }

    // The order of these members matters: the worker needs the folder and the actions need the
    // page. Destruction runs backwards, so the worker is gone before the folder that holds its
    // catalogue.
    KeywiseTestFolder temporary { "keywise-mix-browser" };
    KeywiseMixDocumentWorker worker { temporary.folder.getChildFile ("catalogue") };
    ScriptedPage page;
    KeywiseMixFileActions actions { page };
};

TEST_F (KeywiseMixBrowser, ItemsActionsAndOpening)
{
    addSecondMix ("Peak Time");
    const auto active = page.activeMixId;
    // Picks the entry that is not active without assuming in which order the catalogue lists the
    // two.
    const auto other = page.entries[0].id == active ? page.entries[1].id : page.entries[0].id;

    const auto items = KeywiseMixFileActions::makeMixBrowserItems (page.entries, active);
    ASSERT_EQ (items.size(), 2u);
    for (const auto& item : items)
    {
        EXPECT_EQ (item.category, "Mixes");
        EXPECT_EQ (item.isCurrent, item.id == active);
        EXPECT_EQ (item.detail, item.id == active ? "Active document" : "Auto-saved document");
    }

    // For the active Mix all actions are enabled. For the other one, those with "Current Mix" in
    // their label are disabled and the rest stay enabled. The separator stands before "import" and
    // nowhere else.
    for (const auto& [selected, currentOn] : { std::pair { active, true }, std::pair { other, false } })
    {
        for (const auto& action : actions.getMixBrowserActions (selected))
        {
            const bool current = action.label.contains ("Current Mix");
            EXPECT_EQ (action.enabled, current ? currentOn : true) << action.label;
            EXPECT_EQ (action.separatorBefore, action.id == "import") << action.label;
        }
    }

    // The active Mix and an unknown id send nothing; another Mix is switched to by the worker.
    for (const auto& id : { active, juce::String ("no-such-mix") })
    {
        actions.openMix (id);
        EXPECT_EQ (page.awaited, 0u);
    }

    actions.openMix (other);
    // Has to be fatal: with nothing sent, settle would look for sequence 0 again and wait until it
    // times out.
    ASSERT_NE (page.awaited, 0u);
    // The busy flag itself is false here; the pending sequence alone makes the page busy.
    EXPECT_TRUE (page.isBusy());
    EXPECT_EQ (page.settle(), "");
    EXPECT_EQ (page.activeMixId, other);
}

TEST_F (KeywiseMixBrowser, NewMixNamesAndRefusals)
{
    struct Case
    {
        std::optional<juce::String> answer;
        const char* status; // the last status, or empty for none
        bool sent;
    };

    // The first name differs from "Untitled Mix" only in letter case, the second is empty once
    // trimmed, and the third is a cancelled dialog. The accepted name must come last, because its
    // request stays pending until after the loop.
    const Case cases[] = {
        { juce::String ("untitled mix"), "Another mix is already named \"untitled mix\"", false },
        { juce::String ("   "), "A mix requires a name", false },
        { std::nullopt, "", false },
        { juce::String ("  Warmup  "), "", true },
    };

    for (const auto& c : cases)
    {
        page.statuses.clear();
        page.asked.clear();
        page.textAnswers.push_back (c.answer);
        actions.createNewMix();

        ASSERT_EQ (page.asked.size(), 1u);
        EXPECT_EQ (page.asked[0].title, "New Mix");
        // "Untitled Mix" is taken by the opening's Mix, so the proposal carries the number 2. It
        // stays the same in all rounds, since none of the earlier ones adds a Mix.
        EXPECT_EQ (page.asked[0].defaultText, "Untitled Mix 2");
        EXPECT_EQ (page.asked[0].message, "Start a blank tracklist with the Balanced Flow preset.");
        EXPECT_EQ (page.statuses.empty() ? juce::String() : page.statuses.back(), juce::String (c.status));
        EXPECT_EQ (page.awaited != 0, c.sent);
    }

    EXPECT_EQ (page.settle(), "");
    // "  Warmup  " arrives without its spaces, and the new Mix is the current document.
    EXPECT_EQ (page.names(), juce::StringArray ({ "Untitled Mix", "Warmup" }));
    EXPECT_EQ (page.getCurrentDocument().name, "Warmup");
}

TEST_F (KeywiseMixBrowser, RenameAndDuplicate)
{
    addSecondMix ("Peak Time");

    // One answer for each of the three renames below, used in this order.
    page.textAnswers = { juce::String ("Untitled Mix "), juce::String ("PEAK TIME"), juce::String ("UNTITLED mix") };
    actions.renameCurrentMix(); // trimmed to the unchanged name: nothing
    EXPECT_EQ (page.awaited, 0u);
    actions.renameCurrentMix(); // another Mix's name
    EXPECT_EQ (page.statuses.back(), "Another mix is already named \"PEAK TIME\"");
    EXPECT_EQ (page.awaited, 0u);
    actions.renameCurrentMix(); // its own name in other letter case
    ASSERT_NE (page.awaited, 0u);
    EXPECT_EQ (page.settle(), "");
    EXPECT_TRUE (page.names().contains ("UNTITLED mix"));
    // The rename is a step of the undo history, not just a change of the catalogue.
    EXPECT_EQ (page.undoStack.getUndoActionName(), "Rename Mix");

    page.textAnswers = { juce::String ("Set B") };
    actions.duplicateCurrentMix();
    // The proposal is the current name, here the one just renamed, with " Copy" added.
    EXPECT_EQ (page.asked.back().defaultText, "UNTITLED mix Copy");
    EXPECT_EQ (page.settle(), "");
    EXPECT_EQ (page.entries.size(), 3u);
    EXPECT_EQ (page.getCurrentDocument().name, "Set B");
}

TEST_F (KeywiseMixBrowser, DeleteMentionsTheBlankReplacementOnlyForTheLastMix)
{
    const juce::String blank = " A new blank Mix with the Balanced Flow preset will take its place.";

    // The opening's Mix is still the only one, so the question must mention the replacement.
    // Answering no sends nothing and leaves that Mix for the second half.
    page.questionAnswers = { false };
    actions.deleteCurrentMix();
    EXPECT_EQ (page.asked.back().title, "Delete this mix?");
    EXPECT_TRUE (page.asked.back().message.endsWith (blank));
    EXPECT_EQ (page.awaited, 0u);

    addSecondMix ("Peak Time");
    page.questionAnswers = { true };
    actions.deleteCurrentMix();
    // Comparing the whole message shows that the sentence about a blank Mix is gone now that two
    // exist. It names the first Mix, which addSecondMix made active again.
    EXPECT_EQ (page.asked.back().message,
               "This removes the saved Mix \"Untitled Mix\". Other saved Mixes, Library tracks, and saved Gems are not changed.");
    EXPECT_EQ (page.settle(), "");
    EXPECT_EQ (page.names(), juce::StringArray ({ "Peak Time" }));
}

TEST_F (KeywiseMixBrowser, AnswersCheckTheirConditionsAgainAndNoWorkerIsReported)
{
    // The page turns busy while the dialog is open: the answer sends nothing.
    page.whileAsking = [this] { page.busy = true; };
    page.textAnswers = { juce::String ("Later") };
    page.questionAnswers = { true };
    actions.createNewMix();
    // The name dialog has left the page busy. It is reset so that the delete starts on an idle
    // page and turns busy only during its own question.
    page.busy = false;
    actions.deleteCurrentMix();
    EXPECT_EQ (page.awaited, 0u);
    // Neither of the two answers may reach the step that commits the target track count.
    EXPECT_EQ (page.targetCommits, 0);

    page.busy = false;
    page.whileAsking = nullptr;
    // Takes the worker away from the page only; the fixture's worker keeps running.
    page.worker = nullptr;
    page.textAnswers = { juce::String ("Later") };
    actions.createNewMix();
    ASSERT_FALSE (page.statuses.empty());
    EXPECT_EQ (page.statuses.back(), "The Mix document worker is not available");
    // Counted from the start of the test, so this one refresh covers the two answers dropped above
    // as well.
    EXPECT_EQ (page.refreshes, 1);
    EXPECT_FALSE (page.isBusy());
}

TEST_F (KeywiseMixBrowser, MenuFollowsTheMixAndTheLibrary)
{
    // Builds a new menu on each call, so it shows the page's state at that moment. Submenus are
    // not searched, and a missing item is reported as a failure rather than taken for a disabled
    // one.
    const auto stateOf = [this] (int itemId) {
        const auto menu = actions.createMixActionsMenu(); // the iterator only points into it
        juce::PopupMenu::MenuItemIterator iterator (menu);
        while (iterator.next())
            if (iterator.getItem().itemID == itemId)
                return iterator.getItem().isEnabled;
        ADD_FAILURE() << "no item " << itemId;
        return false;
    };

    page.libraryLocal = false;
    EXPECT_FALSE (stateOf (7));
    EXPECT_FALSE (stateOf (8)); // an empty Mix
    EXPECT_TRUE (stateOf (6));

    // Edits a copy and pushes it as a new undo step. The actions read the document through the
    // page, so they see the added track without any request to the worker.
    auto document = page.getCurrentDocument();
    document.slots.push_back ({});
    document.slots.back().path = "/music/a.wav";
    page.undoStack.push ("Add Track", document);
    page.libraryLocal = true;
    EXPECT_TRUE (stateOf (7));
    EXPECT_TRUE (stateOf (8));
}

TEST (KeywiseMixFileNames, LegalNamesAndExtensions)
{
    // All characters are illegal in a file name, so nothing is left and the fallback name is used.
    // In the next line only the colon and the slash go, turning "Set: 1/2" into "Set 12", and 140
    // letters are cut to 128.
    EXPECT_EQ (KeywiseMixFileActions::makeLegalMixFileName ("\"#@,;:<>*^|?\\/", "Keywise DJ Mix"), "Keywise DJ Mix");
    EXPECT_EQ (KeywiseMixFileActions::makeLegalMixFileName ("Set: 1/2", {}), "Set 12");
    EXPECT_EQ (KeywiseMixFileActions::makeLegalMixFileName (juce::String::repeatedString ("a", 140), {}).length(), 128);

    // Only the last part of the path decides: the dot in the folder "my.music" does not count, so
    // "set" still gets its extension. A name that ends in a dot or already has another extension
    // is kept as it is.
    const struct
    {
        const char* path;
        const char* extension;
        const char* expected;
    } cases[] = {
        { "/home/dj/my.music/set", ".kwxmix", "/home/dj/my.music/set.kwxmix" },
        { "/home/dj/set", ".m3u", "/home/dj/set.m3u" },
        { "/home/dj/set.", ".m3u", "/home/dj/set." },
        { "/home/dj/set.json", ".kwxmix", "/home/dj/set.json" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (KeywiseMixFileActions::withDefaultExtension (juce::File (c.path), c.extension).getFullPathName(), c.expected);

    // Only the name is compared, because the documents folder differs between machines.
    EXPECT_EQ (KeywiseMixFileActions::inDocumentsFolder ("x.m3u").getFileName(), "x.m3u");
}

TEST_F (KeywiseMixBrowser, MixExportAndPlaylists)
{
    const auto& folder = temporary.folder;

    // The export: the proposed name, then a path without extension gets ".kwxmix".
    page.undoStack.push ("Rename", [this] { auto d = page.getCurrentDocument(); d.name = "<>?"; return d; }());
    // The Mix is now named "<>?", which has no legal character, so the proposal falls back to
    // "Keywise DJ Mix".
    actions.chooseMixExport();
    EXPECT_EQ (page.choosers.back().initialFile.getFileName(), "Keywise DJ Mix.kwxmix");
    EXPECT_TRUE (page.choosers.back().save);
    // Answers the chooser as a user would who typed a name without an extension.
    page.chooserAnswer (folder.getChildFile ("out"));
    EXPECT_EQ (page.settle(), "");
    EXPECT_TRUE (folder.getChildFile ("out.kwxmix").existsAsFile());

    actions.choosePlaylistExport();
    EXPECT_EQ (page.choosers.back().initialFile.getFileName(), ".m3u");

    // A playlist with one available track and one missing: asked, cancelled, nothing imported.
    const auto track = folder.getChildFile ("a.wav");
    // Four letters are enough: the import takes the track as available without its being playable
    // audio.
    ASSERT_TRUE (track.replaceWithText ("RIFF"));
    const auto playlist = folder.getChildFile ("set.m3u");
    ASSERT_TRUE (playlist.replaceWithText ("#EXTM3U\n" + track.getFullPathName() + "\n" + folder.getChildFile ("gone.wav").getFullPathName() + "\n"));

    // The same playlist is imported twice: the first question is cancelled, the second confirmed.
    page.questionAnswers = { false, true };
    actions.importPlaylistFile (playlist);
    EXPECT_EQ (page.asked.back().title, "Import available playlist tracks?");
    EXPECT_TRUE (page.importedPaths.empty());
    actions.importPlaylistFile (playlist);
    ASSERT_EQ (page.importedPaths.size(), 1u);
    EXPECT_EQ (page.importedPaths[0], juce::StringArray (track.getFullPathName()));
    // The confirmed import also sent a request to the worker; its snapshot brings the Mix with one
    // slot, for the track that exists.
    EXPECT_EQ (page.settle(), "");
    EXPECT_EQ (page.getCurrentDocument().slots.size(), 1u);

    // A playlist without any available track: the error as status and in the warning.
    const auto empty = folder.getChildFile ("none.m3u");
    ASSERT_TRUE (empty.replaceWithText ("#EXTM3U\n/nowhere/x.wav\n"));
    actions.importPlaylistFile (empty);
    ASSERT_EQ (page.warnings.size(), 1u);
    // The warning repeats the status text and continues after a blank line.
    EXPECT_TRUE (page.warnings[0].startsWith ("Playlist import: " + page.statuses.back() + "\n\n"));

    // The playlist export writes what was taken when the chooser opened.
    actions.choosePlaylistExport();
    // Empties the document while the chooser is open. The export still has one track, so it does
    // not read the document again when the path arrives.
    page.undoStack.push ("Clear", KeywiseMixDocument());
    page.chooserAnswer (folder.getChildFile ("order"));
    EXPECT_EQ (page.statuses.back(), "Exported 1 tracks to order.m3u");
    EXPECT_TRUE (folder.getChildFile ("order.m3u").loadFileAsString().contains (track.getFullPathName()));
}
} // namespace

namespace
{
// In a child process with a display: the name dialog answers Return with its field's text and
// Escape with nothing.
void answerTheNameDialogAndExit()
{
    const DisplayChildProcess child (60);
    auto manager = makeDefaultPaletteManager (false);
    auto window = makeDesktopWindow (*manager, 600, 400);
    PluginCatalogBrowser browser;
    KeywiseMixDialogs dialogs (*manager, *window, *window, browser);

    std::vector<std::optional<juce::String>> answers;
    // Opens the dialog, checks its proposed text, types another one and presses the key. The exit
    // codes tell failures apart: 1 for a missing or wrong dialog, 2 for wrong answers.
    const auto answerWith = [&] (int keyCode, const juce::String& typed) {
        dialogs.askText ("New Mix", "Start a blank tracklist.", "Untitled Mix 2", "Create",
                         [&] (std::optional<juce::String> text) { answers.push_back (text); });
        auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());

        if (dialog == nullptr || dialog->getTextEditorContents ("name") != "Untitled Mix 2")
            std::_Exit (1);

        dialog->getTextEditor ("name")->setText (typed);
        // Called through Component, where keyPressed is public; being virtual, it still runs the
        // dialog's own handling.
        static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (keyCode));
        // Counted after the key press, which relies on the answer arriving through the message
        // loop. An answer given inside keyPressed would already be in the count, and the wait
        // below would run to its limit.
        const auto expected = answers.size() + 1;
        dispatchMessagesUntil ([&] { return answers.size() == expected; }, keywiseWaitLimitMs);
    };

    answerWith (juce::KeyPress::returnKey, " Warmup ");
    answerWith (juce::KeyPress::escapeKey, "Other");

    // The typed spaces are kept, since trimming is left to the file actions, and Escape gives no
    // value although "Other" was typed.
    const bool right = answers.size() == 2 && answers[0] == juce::String (" Warmup ") && ! answers[1].has_value();
    // Ends the child at once without running destructors, so the exit code alone carries the
    // verdict to the parent test.
    std::_Exit (right ? 0 : 2);
}
} // namespace

TEST (KeywiseMixDialogs, NameDialogAnswersReturnAndEscapeOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    const KeywiseFreshChildProcess freshChild;
    EXPECT_EXIT (answerTheNameDialogAndExit(), testing::ExitedWithCode (0), "");
}
