// The MIX page's frame, refresh, history and document worker results, on a host that records what
// the page asks of it and a real Mix session (and, in the application, a real document worker on a
// private data folder). No display is needed.

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseEditorTestSupport.h"
#include "KeywiseMessageLoop.h"
#include "KeywiseMixPageTestHost.h"
#include "KeywiseScopedDataHome.h"
#include "KeywiseTest.h"

#include <gtest/gtest.h>

namespace
{
// Stands in for the window or plugin editor around the page. Its texts and counters pile up from
// the moment the page is built and run on when make() builds a second one, so tests compare with
// an earlier value or clear the list first.
struct RecordingHost : KeywiseQuietMixPageHost
{
    // Left unset, hostBpm makes this host report no tempo. The call is const, so the counter it
    // raises has to be mutable.
    std::optional<double> getHostBpm() const override
    {
        ++tempoRequests;
        return hostBpm;
    }
    void showStatus (const juce::String& text) override { statuses.add (text); }
    void mixKeyContextChanged() override { ++keyContextChanges; }

    // Gives an empty string while nothing was shown, so a check on a silent page fails by
    // comparison instead of reading index -1.
    juce::String lastStatus() const { return statuses.isEmpty() ? juce::String() : statuses[statuses.size() - 1]; }

    juce::StringArray statuses;
    std::optional<double> hostBpm;
    mutable int tempoRequests = 0;
    int keyContextChanges = 0;
};

// Fills in the path and the lock alone; whatever else a slot holds keeps its default, which is
// enough for tests that count rows or look at exclusions.
KeywiseMixPlanner::Slot slotOf (const juce::String& path, bool locked = false)
{
    KeywiseMixPlanner::Slot slot;
    slot.path = path;
    slot.locked = locked;
    return slot;
}

// One page in either role over its own data folder; the application's page is handed its first
// worker result before the test starts unless asked not to.
struct MixPage
{
    // The session gets the opposite flag: application = true builds it with false, and the page
    // takes its role from the session it is handed. With waitForMix = false the test sees the page
    // still loading.
    explicit MixPage (bool application, bool waitForMix = true)
        : session (! application)
    {
        make();

        // Without this wait an edit would leave no undo step, since commits made before the first
        // Mix arrives are not recorded. A constructor cannot hold a fatal assertion, so a timeout
        // is reported here and the test body still runs.
        if (application && waitForMix)
            EXPECT_TRUE (pollUntil ([this] { return page->isDocumentReady(); }));
    }

    // Tests call this again to put a new page on the same session and data folder. The assignment
    // builds the new page before it destroys the old one, so a test that needs the old worker's
    // writes finished must reset page first. References into the old page are dead afterwards.
    void make()
    {
        page = std::make_unique<KeywiseMixComponent> (host, parameters.level, parameters.follow, session, globals);
        // The layout checks rest on this size: with a height of 560 the table's bottom edge is
        // expected at 560 - 34 - 8 = 518.
        page->setBounds (0, 0, 1152, 560);
    }

    // The page's timer, run by hand so that the worker's answers arrive in the test's order.
    bool pollUntil (std::function<bool()> condition)
    {
        // The timer runs before the condition in every pass, so an answer taken from the worker is
        // already visible to the condition in that same pass.
        return runMessagesUntil ([&] {
            page->timerCallback();
            return condition();
        });
    }

    // An edit as the page makes one: the working document changes, then one undo step.
    void edit (const juce::String& action, std::function<void (KeywiseMixDocument&)> change)
    {
        // The change must come before the commit, because commitChange records a step only when
        // the document differs from the last recorded one. Tests that look at rows or the
        // Exclusions button still ask for a tracklist refresh afterwards.
        change (session.getDocument());
        page->commitChange (action);
    }

    // Declared first, so the private folder is in place before anything can read or write data,
    // and goes last, after the page and its worker have ended.
    KeywiseScopedDataHome dataHome { "keywise-mix-page" };
    const juce::ScopedJuceInitialiser_GUI gui;
    KeywiseGlobals globals;
    RecordingHost host;
    KeywiseMixPageParameters parameters;
    KeywiseMixSession session;
    // Declared last, so it is destroyed first: the page was handed the host, parameters, session
    // and globals above, and they must outlive it and the threads it joins.
    std::unique_ptr<KeywiseMixComponent> page;
};

// Makes a worker answer by hand, so a test can choose its sequence number and order of arrival.
// Fields not set here keep their defaults, so the message is empty unless the test fills it.
KeywiseMixWorkerResult resultOf (int32_t kind, uint64_t sequence)
{
    KeywiseMixWorkerResult result;
    result.kind = kind;
    result.sequence = sequence;
    return result;
}

// Builds the state a worker would hand over for one Mix. Apart from its name the document has
// default contents, and its history starts afresh without steps to undo.
KeywiseMixCatalogSnapshot snapshotNamed (const juce::String& id, const juce::String& name,
                                         std::vector<KeywiseMixCatalogEntry> entries)
{
    KeywiseMixCatalogSnapshot snapshot;
    snapshot.entries = std::move (entries);
    snapshot.activeMixId = id;
    snapshot.document.name = name;
    // Has to follow the naming: the stack starts from the document as it is now, and made earlier
    // it would begin with a revision under the default name.
    snapshot.undoStack = KeywiseMixUndoStack (snapshot.document);
    return snapshot;
}
} // namespace

//==============================================================================
TEST (KeywiseMixPageFrame, ApplicationWaitsForItsFirstMix)
{
    // Nothing polls until pollUntil below, so the loading state can be checked however quickly the
    // worker answers.
    MixPage mix (true, false);
    EXPECT_FALSE (mix.page->isEnabled());
    EXPECT_FALSE (mix.page->isDocumentReady());
    EXPECT_EQ (mix.page->getMixBrowserButton().getButtonText(), "Loading mixes...");
    EXPECT_FALSE (mix.page->getHostTempoToggle().isVisible());

    // Edits before the Mix arrived stay without a revision.
    mix.edit ("Rename", [] (auto& document) { document.name = "Early"; });
    // The working document did change, but no step was recorded. The button reads "Untitled Mix"
    // once loading ends, so the early name does not survive the arrival of the stored Mix.
    EXPECT_FALSE (mix.session.getUndoStack().canUndo());

    ASSERT_TRUE (mix.pollUntil ([&] { return mix.page->isDocumentReady(); }));
    EXPECT_TRUE (mix.page->isEnabled());
    EXPECT_FALSE (mix.page->getActiveMixId().isEmpty());
    EXPECT_EQ (mix.page->getMixBrowserButton().getButtonText(), "Untitled Mix");
    EXPECT_EQ (mix.page->getMixBrowserButton().getTooltip(), "Active Mix: Untitled Mix\nBrowse and manage saved Mixes");
    EXPECT_TRUE (mix.page->getMixBrowserButton().isEnabled());
    // Exactly one report, for the Mix that arrived; neither building the page nor the early edit
    // adds another.
    EXPECT_EQ (mix.host.keyContextChanges, 1);
    EXPECT_EQ (mix.host.tempoRequests, 0) << "the application never asks for the host tempo";
}

TEST (KeywiseMixPageFrame, PluginIsUsableAtOnceWithoutCatalogue)
{
    MixPage mix (false);
    EXPECT_TRUE (mix.page->isEnabled());
    EXPECT_TRUE (mix.page->isDocumentReady());
    EXPECT_EQ (mix.page->getMixBrowserButton().getButtonText(), "No saved mixes");
    EXPECT_EQ (mix.page->getMixBrowserButton().getTooltip(), "Browse auto-saved Mix documents");

    // The catalogue's buttons keep their place in a plugin but are disabled, because there are no
    // saved Mixes for them to act on.
    for (auto* button : { &mix.page->getMixBrowserButton(), &mix.page->getNewMixButton(), &mix.page->getMixActionsButton() })
    {
        EXPECT_TRUE (button->isVisible());
        EXPECT_FALSE (button->isEnabled());
    }

    EXPECT_TRUE (mix.page->getHostTempoToggle().isVisible());
    EXPECT_EQ (mix.page->getHostTempoToggle().getButtonText(), "Host");
    EXPECT_EQ (mix.page->getNewMixButton().getTooltip(), "Start a blank saved Mix with your default Mix settings preset");
    // This is the default target track count, the same 10 that the undo tests below return to.
    EXPECT_EQ (mix.page->getTrackCountEditor().getText(), "10");
}

TEST (KeywiseMixPageFrame, RowsColumnsAndLayout)
{
    MixPage mix (false);
    // An empty Mix has no rows at all, not even the extra one that follows the slots: 0 slots give
    // 0 rows, while the 3 slots added below give 4.
    EXPECT_EQ (mix.page->getNumRows(), 0);
    EXPECT_TRUE (mix.page->getEmptyMixLabel().isVisible());

    mix.edit ("Add Tracks", [] (auto& document) {
        for (auto* path : { "/music/a.wav", "/music/b.wav", "/music/c.wav" })
            document.slots.push_back (slotOf (path));
    });
    mix.page->refreshKind (KeywiseMixComponent::ChangeKind::tracklist);
    EXPECT_EQ (mix.page->getNumRows(), 4) << "one row after the slots";
    EXPECT_FALSE (mix.page->getEmptyMixLabel().isVisible());

    auto& header = mix.page->getMixTable().getHeader();
    juce::StringArray titles;

    // Both calls pass true, so the count and the index run over the visible columns alone; mixing
    // the flags would pair an index with the wrong column once one is hidden. The expected text
    // starts with "|" because the first column has no title.
    for (int i = 0; i < header.getNumColumns (true); ++i)
        titles.add (header.getColumnName (header.getColumnIdOfIndex (i, true)));

    EXPECT_EQ (titles.joinIntoString ("|"), "|Route|Track / incoming transition|Key|BPM|Track gain|Time");

    // The track column takes what the others leave of the table's width.
    auto& table = mix.page->getMixTable();
    // The scrollbar's width is asked of the look and feel, so the check holds for whichever one is
    // in use. The columns must fill what remains beside the bar exactly, neither leaving a gap nor
    // needing to scroll sideways.
    EXPECT_EQ (header.getTotalWidth(), table.getWidth() - 2 - table.getLookAndFeel().getDefaultScrollbarWidth());
    EXPECT_EQ (table.getY(), 42);
    EXPECT_EQ (table.getBottom(), 560 - 34 - 8);

    // The Exclusions button appears with the first exclusion and narrows the selection summary.
    const auto summaryWidth = mix.page->getSelectionSummaryLabel().getWidth();
    mix.edit ("Exclude", [] (auto& document) { document.excludedPaths.add ("/music/x.wav"); });
    mix.page->refreshKind (KeywiseMixComponent::ChangeKind::tracklist);
    ASSERT_TRUE (mix.page->getExclusionsButton().isVisible());
    // The label gives up the button's width and a gap of 8 but stops shrinking at 90. A label of
    // 200 beside a button of 120, for instance, would be left with 72 and so is held at 90.
    EXPECT_EQ (mix.page->getSelectionSummaryLabel().getWidth(),
               juce::jmax (90, summaryWidth - mix.page->getExclusionsButton().getWidth() - 8));

    // A page narrower than its fixed widths squeezes the browser button to nothing.
    mix.page->setSize (400, 560);
    EXPECT_EQ (mix.page->getMixBrowserButton().getWidth(), 0);
}

TEST (KeywiseMixPageFrame, DestroyingThePageMidGenerationStopsAndJoinsIt)
{
    std::vector<KeywiseTrackRecord> tracks;

    // Steps through six pairs of different keys: track 0 gets keys 0 and 1, track 1 gets 1 and 0,
    // track 2 gets 2 and 5. The two indices cannot meet, since i * 5 + 1 and i never leave the
    // same remainder by 6.
    for (int i = 0; i < 400; ++i)
    {
        static const char* keys[] { "C ionian", "C aeolian", "F ionian", "F dorian", "G ionian", "A aeolian" };
        tracks.push_back (KeywiseTest::makeTempoTestTrack ("t-" + juce::String (i) + ".wav", keys[i % 6], keys[(i * 5 + 1) % 6]));
    }

    MixPage mix (true);
    auto request = KeywiseTest::makeTestPlannerRequest (tracks, 120, generalPurposeTransitionProfile());
    // The many tracks and the optimal search are there to keep the generator at work, since the
    // test is about destroying the page while it still runs.
    request.searchMode = KeywiseSearchMode::optimal;
    ASSERT_TRUE (mix.page->getGenerator().start (request, false));
    EXPECT_TRUE (mix.page->isBusy());
    // Gives the document worker a save to finish as well, so both background jobs have something
    // in hand when the page goes.
    mix.edit ("Rename", [] (auto& document) { document.name = "While generating"; });

    // The generator is asked to stop and joined before the worker finishes its queue and joins.
    mix.page.reset();
    // Reaching this line is the result: a join that never returned would hang in the reset above.
    SUCCEED();
}

//==============================================================================
TEST (KeywiseMixPageRefresh, KindsDecideWhatIsRebuilt)
{
    MixPage mix (false);
    auto& page = *mix.page;
    using Kind = KeywiseMixComponent::ChangeKind;

    mix.edit ("Add", [] (auto& document) { document.slots.push_back (slotOf ("/music/a.wav")); });
    page.refreshKind (Kind::tracklist);

    // Read after the tracklist refresh, so the rebuilds of the setup are not counted against the
    // calls that follow.
    const auto rebuilds = page.getContentRebuildCount();
    page.refresh (std::vector<Kind>());
    EXPECT_EQ (page.getContentRebuildCount(), rebuilds) << "no kinds, no work";

    page.refreshKind (Kind::selection);
    EXPECT_EQ (page.getContentRebuildCount(), rebuilds) << "a selection rebuilds no content or cache";

    // History touches only Undo and Redo: a text put on another control stays.
    page.getShareButton().setTooltip ("marker");
    page.getMixBrowserButton().setButtonText ("marker");
    page.getUndoButton().setTooltip ("stale");
    page.refreshKind (Kind::history);
    EXPECT_EQ (page.getContentRebuildCount(), rebuilds);
    EXPECT_EQ (page.getShareButton().getTooltip(), "marker");
    EXPECT_EQ (page.getMixBrowserButton().getButtonText(), "marker");
    EXPECT_EQ (page.getUndoButton().getTooltip(), "Undo Add (Ctrl/Cmd+Z)");

    page.refreshKind (Kind::tracklist);
    // Asks for more rebuilds, not for an exact number, so the page may split the work differently
    // without breaking the test.
    EXPECT_GT (page.getContentRebuildCount(), rebuilds);
}

TEST (KeywiseMixPageRefresh, ShareButtonAndExclusionsFollowTheMix)
{
    MixPage mix (false);
    auto& page = *mix.page;
    using Kind = KeywiseMixComponent::ChangeKind;

    EXPECT_FALSE (page.getShareButton().isEnabled());
    EXPECT_EQ (page.getShareButton().getTooltip(), "Add or generate a tracklist before sharing");

    mix.edit ("Add", [] (auto& document) { document.slots.push_back (slotOf ("/music/a.wav")); });
    // An empty Library counts as current too; what matters is that one was handed over, not what
    // it holds.
    page.setLibrary ({}, {});
    EXPECT_TRUE (page.isLibraryCurrent());
    EXPECT_TRUE (page.getShareButton().isEnabled());
    EXPECT_EQ (page.getShareButton().getTooltip(), "Review public Mix details and the copy-ready tracklist");
    EXPECT_FALSE (page.getExclusionsButton().isVisible());

    // This exclusion belongs to a slot, while the layout test above excludes a path for the whole
    // Mix. Either kind must bring up the button, and clearExclusions must remove the slot's kind
    // for the button to go again.
    mix.edit ("Exclude", [] (auto& document) { document.slots[0].excludedPaths.add ("/music/b.wav"); });
    page.refreshKind (Kind::tracklist);
    EXPECT_TRUE (page.getExclusionsButton().isVisible());
    EXPECT_TRUE (page.getExclusionsButton().isEnabled());

    mix.edit ("Clear", [] (auto& document) { document.clearExclusions(); });
    page.refreshKind (Kind::tracklist);
    EXPECT_FALSE (page.getExclusionsButton().isVisible());
}

TEST (KeywiseMixPageRefresh, CaptureStatesOfTheFrame)
{
    MixPage mix (false);
    auto& page = *mix.page;
    page.setLibrary ({}, {});

    // Blanks around the name and capital letters make no difference to which state is found.
    EXPECT_TRUE (page.applyCaptureScenario (" Tracklist "));
    EXPECT_TRUE (page.applyCaptureScenario ("loading"));
    // Says something only because the Library was handed over at the start of the test: the
    // loading state has to take that back.
    EXPECT_FALSE (page.isLibraryCurrent());
    EXPECT_FALSE (page.applyCaptureScenario ("no-such-state"));
    // Column commands answer only in capture mode, which the suite does not run in.
    EXPECT_FALSE (page.applyCaptureScenario ("columns.reset"));
}

//==============================================================================
TEST (KeywiseMixPageHistory, CommitsUndoAndRedoInAPlugin)
{
    MixPage mix (false);
    auto& page = *mix.page;

    EXPECT_FALSE (page.getUndoButton().isEnabled());
    EXPECT_EQ (page.getUndoButton().getTooltip(), "Nothing to undo in this Mix");
    EXPECT_EQ (page.getRedoButton().getTooltip(), "Nothing to redo in this Mix");

    // An unchanged document records nothing.
    page.commitChange ("Nothing");
    EXPECT_FALSE (mix.session.getUndoStack().canUndo());

    mix.edit ("Change Target Track Count", [] (auto& document) { document.targetTrackCount = 12; });
    EXPECT_TRUE (page.getUndoButton().isEnabled());
    EXPECT_EQ (page.getUndoButton().getTooltip(), "Undo Change Target Track Count (Ctrl/Cmd+Z)");

    // An empty name is stored as the default name.
    mix.edit ("Rename Mix", [] (auto& document) { document.name = {}; });
    EXPECT_EQ (mix.session.getUndoStack().getCurrentDocument().name, "Untitled Mix");
    // The two revisions are the starting document and the new track count. The empty name is
    // turned into "Untitled Mix" before the comparison, which is what the Mix was called already,
    // so no third one is added.
    EXPECT_EQ (mix.session.getUndoStack().getRevisions().size(), 2u) << "the name did not change after all";

    const auto changesBefore = mix.host.keyContextChanges;
    // The argument picks the direction: false undoes, true redoes.
    page.undoOrRedo (false);
    EXPECT_EQ (mix.host.lastStatus(), "Undid Change Target Track Count");
    EXPECT_EQ (mix.session.getDocument().targetTrackCount, 10);
    EXPECT_EQ (page.getTrackCountEditor().getText(), "10");
    EXPECT_FALSE (page.isLibraryCurrent());
    EXPECT_EQ (mix.host.keyContextChanges, changesBefore + 1);
    EXPECT_EQ (page.getRedoButton().getTooltip(), "Redo Change Target Track Count (Ctrl/Cmd+Shift+Z or Ctrl+Y)");

    page.undoOrRedo (true);
    EXPECT_EQ (mix.host.lastStatus(), "Redid Change Target Track Count");
    EXPECT_EQ (mix.session.getDocument().targetTrackCount, 12);

    // Nothing to undo or redo past the ends: no status, no change.
    page.undoOrRedo (true);
    EXPECT_EQ (mix.host.lastStatus(), "Redid Change Target Track Count");
}

TEST (KeywiseMixPageHistory, UndoRefusesANameAnotherMixTook)
{
    MixPage mix (true);
    auto& page = *mix.page;
    const auto id = page.getActiveMixId();

    // The history is now Untitled Mix with 10 tracks, Sunset with 10 and Sunset with 20, with the
    // cursor on 2. The first undo changes only the count; the second would bring back the name.
    mix.edit ("Rename Mix", [] (auto& document) { document.name = "Sunset"; });
    mix.edit ("Change Target Track Count", [] (auto& document) { document.targetTrackCount = 20; });

    // Another Mix is now named as this one was before the last two steps.
    auto snapshot = snapshotNamed (id, "Sunset", { { id, "Sunset" }, { "other", "Untitled Mix" } });
    // The session's own history and document replace the fresh ones from snapshotNamed. Otherwise
    // a page that takes over the snapshot would have no steps left to undo.
    snapshot.undoStack = mix.session.getUndoStack();
    snapshot.document = mix.session.getDocument();
    auto result = resultOf (KeywiseMixDocumentRequest::rename, 0);
    result.snapshot = snapshot;
    // The page has to be waiting for this number before the result comes; a switch with a number
    // other than the awaited one is dropped, as the worker test below shows.
    page.awaitWorkerResult (0);
    page.handleWorkerResult (result);

    // Allowed, although the catalogue lists "Sunset": that entry carries this Mix's own id, and a
    // Mix does not clash with itself.
    page.undoOrRedo (false);
    EXPECT_EQ (mix.session.getDocument().targetTrackCount, 10);
    page.undoOrRedo (false);
    EXPECT_EQ (mix.host.lastStatus(), "Cannot undo Rename Mix; another Mix is already named \"Untitled Mix\"");
    EXPECT_EQ (mix.session.getDocument().name, "Sunset") << "nothing changed";
    // The refused step leaves the cursor on 1, so the same undo can be tried again once the name
    // is free.
    EXPECT_EQ (mix.session.getUndoStack().getCursor(), 1);
}

TEST (KeywiseMixPageHistory, ARestoredProjectDropsARunningGeneration)
{
    std::vector<KeywiseTrackRecord> tracks;

    for (int i = 0; i < 300; ++i)
        tracks.push_back (KeywiseTest::makeTempoTestTrack ("r-" + juce::String (i) + ".wav", i % 2 ? "C ionian" : "A aeolian",
                                                           i % 3 ? "F ionian" : "D dorian"));

    MixPage mix (false);
    auto& page = *mix.page;
    auto request = KeywiseTest::makeTestPlannerRequest (tracks, 100, generalPurposeTransitionProfile());
    request.searchMode = KeywiseSearchMode::optimal;
    ASSERT_TRUE (page.getGenerator().start (request, false));
    page.getMixTable().selectRow (0);

    KeywiseMixDocument restored;
    restored.name = "From the project";
    restored.targetTrackCount = 7;
    mix.session.replaceDocument (restored);
    // Delivers the replacement to the page here and now, so the checks below need no message loop.
    // By the time this returns the page must have dropped the generation and shown the new values.
    mix.session.flushPendingChanges();

    EXPECT_FALSE (page.isBusy()) << "the running generation was given up";
    EXPECT_EQ (mix.session.getDocument().name, "From the project");
    EXPECT_EQ (page.getTrackCountEditor().getText(), "7");
    EXPECT_EQ (page.getMixTable().getNumSelectedRows(), 0);
    EXPECT_EQ (mix.host.keyContextChanges, 1);

    // Its late result never arrives.
    for (int i = 0; i < 5; ++i)
    {
        juce::Thread::sleep (20);
        EXPECT_FALSE (page.getGenerator().takeResult().has_value());
    }
}

//==============================================================================
TEST (KeywiseMixPageHistory, WorkerResultsAndTheirTexts)
{
    MixPage mix (true);
    auto& page = *mix.page;
    const auto id = page.getActiveMixId();
    std::vector<KeywiseMixCatalogEntry> entries { { id, "Untitled Mix" }, { "b", "B" } };

    // A switch that a later request superseded: no text, the page stays disabled.
    page.awaitWorkerResult (7);
    auto stale = resultOf (KeywiseMixDocumentRequest::switchMix, 6);
    stale.snapshot = snapshotNamed ("b", "B", entries);
    // Loading the first Mix may have left a text, and the check below needs an empty list to show
    // that the stale answer added none.
    mix.host.statuses.clear();
    page.handleWorkerResult (stale);
    EXPECT_TRUE (mix.host.statuses.isEmpty());
    EXPECT_FALSE (page.isEnabled());
    EXPECT_EQ (page.getActiveMixId(), id);

    auto current = resultOf (KeywiseMixDocumentRequest::switchMix, 7);
    current.snapshot = snapshotNamed ("b", "B", entries);
    page.handleWorkerResult (current);
    EXPECT_EQ (mix.host.lastStatus(), "Switched to \"B\"");
    EXPECT_TRUE (page.isEnabled());
    EXPECT_EQ (page.getActiveMixId(), "b");
    EXPECT_EQ (page.getMixBrowserButton().getButtonText(), "B");
    EXPECT_FALSE (page.isLibraryCurrent());

    // An export names only the file.
    page.awaitWorkerResult (8);
    // The name "B" in the text comes from the Mix switched to just before, and the folder of the
    // file is left out.
    auto exported = resultOf (KeywiseMixDocumentRequest::exportMix, 8);
    exported.file = juce::File ("/home/dj/Documents/B.kwxmix");
    page.handleWorkerResult (exported);
    EXPECT_EQ (mix.host.lastStatus(), "Exported \"B\" to B.kwxmix");

    // Warnings follow the text on one line.
    page.awaitWorkerResult (9);
    auto warned = resultOf (KeywiseMixDocumentRequest::rename, 9);
    // The carriage return and line feed count as one break and become a single "; ". A " | " sets
    // the warnings apart from the text.
    warned.message = "a\r\nb";
    page.handleWorkerResult (warned);
    EXPECT_EQ (mix.host.lastStatus(), "Renamed mix to \"B\" | a; b");

    // A save shows its error, or else its warning as it is.
    auto saved = resultOf (KeywiseMixDocumentRequest::save, 3);
    saved.message = "x\ny";
    page.handleWorkerResult (saved);
    EXPECT_EQ (mix.host.lastStatus(), "x\ny");
    EXPECT_TRUE (page.isEnabled());
}

TEST (KeywiseMixPageHistory, CommitsAreSavedByTheWorker)
{
    juce::String id;

    {
        MixPage mix (true);
        id = mix.page->getActiveMixId();
        mix.edit ("Rename Mix", [] (auto& document) { document.name = "Late Night Arc"; });
        // Destroying the page lets the worker finish its queue and joins it, so the rename is
        // stored before the next page opens the same folder. With make() alone both workers would
        // be alive at once.
        mix.page.reset();

        // A new page on the same data finds the saved Mix and its history.
        mix.make();
        ASSERT_TRUE (mix.pollUntil ([&] { return mix.page->isDocumentReady(); }));
        EXPECT_EQ (mix.page->getActiveMixId(), id);
        EXPECT_EQ (mix.session.getDocument().name, "Late Night Arc");
        EXPECT_EQ (mix.page->getUndoButton().getTooltip(), "Undo Rename Mix (Ctrl/Cmd+Z)");
    }
}

//==============================================================================
TEST (KeywiseMixPageSubPages, SettingsAllowedKeysAndTheRuleEditor)
{
    MixPage mix (false);
    auto& page = *mix.page;
    auto& settings = page.getSettingsPage();

    page.showSettings();
    ASSERT_TRUE (settings.isVisible());
    EXPECT_EQ (settings.getBounds(), page.getLocalBounds());
    EXPECT_EQ (settings.ruleCountLabel.getText(), "8 ENABLED  /  12 RULES");

    // A settings control commits through the page.
    settings.bpmStrategyCombo.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (mix.session.getDocument().settings.match.bpmStrategy, 0);
    EXPECT_EQ (page.getUndoButton().getTooltip(), "Undo Change BPM Matching (Ctrl/Cmd+Z)");

    // The key model changes the key context: the Library must come again.
    page.setLibrary ({}, {});
    settings.keyModelCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (page.isLibraryCurrent());
    EXPECT_EQ (mix.host.keyContextChanges, 1);

    // Allowed Keys and back.
    settings.allowedKeysButton.triggerClick();
    keywiseeditortest::flushMessages();
    EXPECT_TRUE (page.getAllowedKeysPage().isVisible());
    EXPECT_FALSE (settings.isVisible());
    page.getAllowedKeysPage().backButton.triggerClick();
    keywiseeditortest::flushMessages();
    EXPECT_TRUE (settings.isVisible());
    EXPECT_FALSE (page.getAllowedKeysPage().isVisible());

    // A new rule: the editor opens over the settings and its save is the page's undo step.
    settings.addRule();
    auto& editor = page.getRuleEditor();
    ASSERT_TRUE (editor.isVisible());
    EXPECT_EQ (editor.getRuleIndex(), -1);
    // Index -1 stands for a rule the profile does not have yet, so saving adds one to the twelve
    // instead of replacing any, which gives 13.
    page.saveRule (editor.getWorkingRule(), -1);
    EXPECT_FALSE (editor.isVisible());
    EXPECT_TRUE (settings.isVisible());
    EXPECT_EQ (mix.session.getUndoStack().getUndoActionName(), "Add Transition Rule");
    EXPECT_EQ (mix.session.getDocument().settings.match.transitionProfile.rules.size(), 13u);

    // BACK TO MIX shows the tracklist.
    settings.backToMixButton.triggerClick();
    keywiseeditortest::flushMessages();
    EXPECT_FALSE (settings.isVisible());
}

TEST (KeywiseMixPageSubPages, ApplyingASettingsPresetForgetsTheSelectedRules)
{
    // A user preset whose rules begin with another rule than the Mix's.
    MixPage mix (false);
    KeywiseMixSettings rotated;
    auto& rules = rotated.match.transitionProfile.rules;
    // Moves the rule at index 3 to the front. After that, index 5 holds what was at index 8, a
    // rule that both the Mix and the preset know by the same id.
    std::rotate (rules.begin(), rules.begin() + 3, rules.end());
    // The rules were reordered directly in the list, so the profile's pair table is brought into
    // line with them before the settings are saved.
    rotated.match.transitionProfile.rebuildPairTable();
    const auto firstRule = rules.front().id;
    const auto kept = rules[5].id;

    // Opened after MixPage exists, so the preset lands in the test's private folder, where the
    // page will look for it.
    KeywiseMixSettingsPresetCatalog catalogue;
    ASSERT_EQ (catalogue.open().error, "");
    const auto saved = catalogue.saveAs ("Rotated", "", rotated);
    ASSERT_EQ (saved.error, "");
    // The first page was built before the preset was saved; a new one starts with it on disk. The
    // references below are taken afterwards because this call destroys the old page.
    mix.make();

    // A rule the preset holds too is selected; the applied settings start on their first rule.
    auto& page = *mix.page;
    auto& settings = page.getSettingsPage();
    page.showSettings();
    settings.selectRules ({ kept });
    ASSERT_EQ (settings.getRememberedRuleIds(), juce::StringArray { kept });

    page.getSettingsPresetActions().applyMixSettingsPreset (saved.presetId);
    ASSERT_EQ (mix.host.lastStatus(), "Applied the Rotated Mix settings preset");
    EXPECT_EQ (mix.session.getDocument().settings.match.transitionProfile.rules.front().id, firstRule);
    EXPECT_EQ (settings.getRememberedRuleIds(), juce::StringArray { firstRule });
    EXPECT_EQ (settings.ruleList.getSelectedRow(), 0);
}

TEST (KeywiseMixPageSubPages, ExclusionsPageFollowsTheExclusions)
{
    MixPage mix (false);
    auto& page = *mix.page;
    EXPECT_FALSE (page.applyCaptureScenario ("exclusions")) << "nothing excluded, nothing shown";

    mix.edit ("Add", [] (auto& document) {
        document.slots.push_back (slotOf ("/music/a.wav"));
        document.excludedPaths.add ("/music/x.wav");
    });
    page.refreshKind (KeywiseMixComponent::ChangeKind::tracklist);
    page.getExclusionsButton().triggerClick();
    keywiseeditortest::flushMessages();

    auto& exclusions = page.getExclusionsPage();
    ASSERT_TRUE (exclusions.isVisible());
    ASSERT_EQ (exclusions.getRows().size(), 1u);

    // removeSelectedScopes works on the table's selection, so the row has to be selected first.
    exclusions.getTable().selectRow (0);
    exclusions.removeSelectedScopes();
    EXPECT_EQ (mix.session.getUndoStack().getUndoActionName(), "Remove Mix Exclusion");
    EXPECT_EQ (mix.host.lastStatus(), "Removed one Mix exclusion");
    EXPECT_FALSE (exclusions.isVisible()) << "the last exclusion went, and the page with it";
    EXPECT_FALSE (page.getExclusionsButton().isVisible());

    // Undo brings the exclusion and its button back.
    page.undoOrRedo (false);
    EXPECT_TRUE (page.getExclusionsButton().isVisible());
}

TEST (KeywiseMixPageSubPages, BrowsersShareTheCatalogueBrowserAboveEveryPage)
{
    // Needs the application's role, since a plugin's Mix browser button is disabled.
    MixPage mix (true);
    auto& page = *mix.page;

    page.getMixBrowserButton().triggerClick();
    keywiseeditortest::flushMessages();
    auto& browser = page.getCatalogBrowser();
    ASSERT_TRUE (browser.isVisible());
    EXPECT_EQ (browser.getFilteredEntryIds(), juce::StringArray (page.getActiveMixId()));

    // Undo or redo closes it, as the tracklist does.
    page.showTracklist();
    EXPECT_FALSE (browser.isVisible());

    // A preset applied from the transition preset browser is one undo step.
    page.showSettings();
    page.getTransitionPresetActions().applyTransitionPreset ("factory/steady-harmony");
    EXPECT_EQ (mix.session.getUndoStack().getUndoActionName(), "Apply Transition Preset");
    EXPECT_EQ (page.getSettingsPage().transitionPresetButton.getButtonText(), "Steady Harmony");

    // The browser over the rule editor: the later in the stacking order lies on top.
    page.getSettingsPage().addRule();
    page.getTransitionPresetActions().showTransitionPresetBrowser();
    ASSERT_TRUE (page.getRuleEditor().isVisible());
    ASSERT_TRUE (browser.isVisible());
    // A higher child index lies further in front in JUCE, so the browser must have the larger one
    // to be usable over the rule editor it was opened from.
    EXPECT_GT (page.getIndexOfChildComponent (&browser), page.getIndexOfChildComponent (&page.getRuleEditor()));
}

TEST (KeywiseMixPageSubPages, CaptureStatesOfTheSubPages)
{
    MixPage mix (false);
    auto& page = *mix.page;

    EXPECT_TRUE (page.applyCaptureScenario ("settings"));
    EXPECT_TRUE (page.applyCaptureScenario ("settings.allowed-keys"));
    EXPECT_TRUE (page.getAllowedKeysPage().isVisible());
    EXPECT_TRUE (page.applyCaptureScenario ("settings.bpm-limits"));
    // The state is more than a view: asking for it also sets the BPM strategy in the working
    // document.
    EXPECT_EQ (mix.session.getDocument().settings.match.bpmStrategy, 2);

    EXPECT_FALSE (page.applyCaptureScenario ("transition-presets.no-such-preset"));
    EXPECT_FALSE (page.applyCaptureScenario ("transition-rule-builder.no-such-rule"));
    EXPECT_TRUE (page.getSettingsPage().isVisible()) << "the settings stay open";
    EXPECT_TRUE (page.applyCaptureScenario ("transition-rule-builder"));
    // Asked for without a rule's name, the builder opens on this built-in rule.
    EXPECT_EQ (page.getRuleEditor().getWorkingRule().id, builtInRelationRuleId (2));
    EXPECT_TRUE (page.applyCaptureScenario ("transition-presets.steady-harmony"));
    EXPECT_TRUE (page.getCatalogBrowser().isVisible());
}

TEST (KeywiseMixPageSubPages, SwitchingMixesWaitsForTheWorker)
{
    MixPage mix (true);
    auto& page = *mix.page;
    const auto first = page.getActiveMixId();

    // A second Mix, made as the New Mix action makes one.
    KeywiseMixDocument second;
    second.name = "Sunset Warmup";
    // requestNewMix returns the number of its request, and the page waits for exactly that one.
    // The first Mix's id and history go along with the request, as the page is about to leave that
    // Mix.
    page.getFileActions().awaitDocumentWorker (
        page.getDocumentWorker()->requestNewMix (first, mix.session.getUndoStack(), second));
    EXPECT_FALSE (page.isEnabled());
    EXPECT_TRUE (page.isBusy());
    // Undo is shut off during the wait, since the history it would step through is about to be
    // replaced.
    EXPECT_FALSE (page.canUndoOrRedo (false));
    ASSERT_TRUE (mix.pollUntil ([&] { return ! page.isAwaitingWorker(); }));
    EXPECT_EQ (mix.host.lastStatus(), "Created \"Sunset Warmup\"");
    EXPECT_EQ (page.getMixBrowserButton().getButtonText(), "Sunset Warmup");
    EXPECT_EQ (page.getMixCatalogEntries().size(), 2u);

    // Back to the first through the browser's open action: the target track count typed but not
    // yet applied goes with the Mix that is left.
    page.getTrackCountEditor().setText ("24", juce::dontSendNotification);
    page.getFileActions().openMix (first);
    ASSERT_TRUE (mix.pollUntil ([&] { return ! page.isAwaitingWorker(); }));
    EXPECT_EQ (mix.host.lastStatus(), "Switched to \"Untitled Mix\"");
    EXPECT_EQ (page.getActiveMixId(), first);
    // The first Mix still has its own 10; the typed 24 must not follow the user into it.
    EXPECT_EQ (page.getTrackCountEditor().getText(), "10");

    // Picks whichever entry is not the first Mix, so the test does not depend on the order of the
    // catalogue.
    page.getFileActions().openMix (page.getMixCatalogEntries()[0].id == first ? page.getMixCatalogEntries()[1].id
                                                                              : page.getMixCatalogEntries()[0].id);
    ASSERT_TRUE (mix.pollUntil ([&] { return ! page.isAwaitingWorker(); }));
    // The 24 comes back from the stored second Mix, which shows that it was applied and saved
    // before the switch away.
    EXPECT_EQ (mix.session.getDocument().targetTrackCount, 24);
}
