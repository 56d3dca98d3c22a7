// The Mix page as the host of the Gem Finder, the share page and the Mix map, and their screenshot
// states: a plug-in page (usable at once, no worker) over a small Library of test tracks, on a host
// that records what the page asks of it. No display is needed.

#include "KeywiseMessageLoop.h"
#include "KeywiseMixMapPage.h"
#include "KeywiseMixPageTestHost.h"
#include "KeywiseScopedDataHome.h"
#include "KeywiseTest.h"

#include <gtest/gtest.h>

namespace
{
// Keeps what the page sends out, in order, so tests can check messages and auditions without any
// sound or window.
struct RecordingHost : KeywiseQuietMixPageHost
{
    void showStatus (const juce::String& text) override { statuses.add (text); }
    // Any non-empty path counts as playable, so the test tracks need no files on disk.
    bool canProvideTrackAudio (const juce::String& path) const override { return path.isNotEmpty(); }
    void auditionTrack (const juce::String& path, double rate, int row) override { auditions.push_back ({ path, rate, row }); }
    // Only the playing flag is kept, which is enough to show that closing the Gem Finder leaves no
    // chord sounding.
    float setChordPreview (const KeywiseTarget::Notes&, int, bool playing, float) override
    {
        chordPlaying = playing;
        return 1.0f;
    }

    juce::String lastStatus() const { return statuses.isEmpty() ? juce::String() : statuses[statuses.size() - 1]; }

    struct Audition
    {
        juce::String path;
        double rate;
        int row;
    };

    juce::StringArray statuses;
    std::vector<Audition> auditions;
    bool chordPlaying = false;
};

// One key fills both key arguments of makeTestTrack. Tracks made with the default therefore match
// each other exactly, while "-" gives a track without a usable key.
KeywiseTrackRecord track (const juce::String& fileName, const char* key = "C ionian", double bpm = 128.0)
{
    return KeywiseTest::makeTestTrack (fileName, key, key, bpm);
}

// A page over its own data folder, given a Library and a tracklist of its first tracks; a plug-in's
// unless asked for the application's, which starts once its worker delivered the first Mix.
struct HostedPages
{
    explicit HostedPages (std::vector<KeywiseTrackRecord> library, int slotCount, bool application = false)
        : session (! application)
    {
        page = std::make_unique<KeywiseMixComponent> (host, level, follow, session, globals);
        page->setBounds (0, 0, 1152, 560);

        // Comes before the slots are written, so that the first Mix from the worker cannot replace
        // them. The timer callback is called by hand on each poll. EXPECT is used because
        // GoogleTest's ASSERT macros return from the function, which a constructor does not allow.
        if (application)
            EXPECT_TRUE (runMessagesUntil ([this] {
                page->timerCallback();
                return page->isDocumentReady();
            }));

        // Slot i takes the path of library track i, so slotCount must not exceed the size of the
        // library; the index is not checked.
        for (int i = 0; i < slotCount; ++i)
        {
            KeywiseMixPlanner::Slot slot;
            slot.path = library[(size_t) i].path;
            session.getDocument().slots.push_back (slot);
        }

        page->commitChange ("Fill");
        // The library is moved away here, so the loop that reads its paths has to run first.
        page->setLibrary (std::move (library), {});
        statusesBefore = host.statuses.size();
    }

    // Opens the Gem Finder on the track of the row, as the Mix table's control does.
    void openGemFinderAt (int row)
    {
        // The finder takes its reference from the table's selection, so the row is selected before
        // opening. The last argument drops any other selected row.
        page->getMixTable().selectRow (row, false, true);
        page->openGemFinder();
    }

    // Refers to the session's live document. A test that wants to compare before and after has to
    // take a copy, as those with a local named document do.
    const KeywiseMixDocument& document() { return session.getDocument(); }

    // The order of these members matters: the data home is set up before the session and the page
    // that work inside it, and goes away after them.
    KeywiseScopedDataHome dataHome { "keywise-mix-hosted-pages" };
    const juce::ScopedJuceInitialiser_GUI gui;
    KeywiseGlobals globals;
    RecordingHost host;
    juce::AudioParameterFloat level { juce::ParameterID { "chordGain", 1 }, "Chord volume",
                                      juce::NormalisableRange<float> (-70.0f, 0.0f, 0.01f), -18.0f };
    juce::AudioParameterBool follow { juce::ParameterID { "hostBPM", 1 }, "Host BPM", false };
    KeywiseMixSession session;
    // Declared after the host, parameters, session and globals it is built with, so it is
    // destroyed before them.
    std::unique_ptr<KeywiseMixComponent> page;
    int statusesBefore = 0;
};

// The same count gives the same tracks on each call, so a test can call this again to name a track
// or to hand over the Library a second time. Padding to three digits keeps the names in index
// order: track-000, track-001 and so on.
std::vector<KeywiseTrackRecord> sameKeyLibrary (int count)
{
    std::vector<KeywiseTrackRecord> tracks;

    for (int i = 0; i < count; ++i)
        tracks.push_back (track ("track-" + juce::String (i).paddedLeft ('0', 3) + ".wav"));

    return tracks;
}
} // namespace

//==============================================================================
TEST (KeywiseMixGemFinderHost, OpensOnTheSelectedRowTowardsItsOutgoingKey)
{
    auto library = sameKeyLibrary (3);
    library.push_back (track ("keyless.wav", "-"));
    // Four slots put the keyless track on row 3, where the refusal is checked further down.
    HostedPages pages (library, 4);

    pages.openGemFinderAt (1);
    auto& finder = pages.page->getGemFinder();
    ASSERT_TRUE (finder.isVisible());
    EXPECT_EQ (finder.getReferencePosition(), 1);
    EXPECT_EQ (finder.getTarget().root, 3) << "C, as the key model's root numbering has it";
    EXPECT_EQ (finder.getTarget().mode, KeywiseKeyMode::ionian);
    EXPECT_FALSE (finder.getCandidates().empty()) << "the target change asked for candidates";

    // Closing must also reset the finder's state: position -1 stands for no reference, and the
    // candidates and the chord are gone as well.
    pages.page->close();
    EXPECT_FALSE (finder.isVisible());
    EXPECT_EQ (finder.getReferencePosition(), -1);
    EXPECT_TRUE (finder.getCandidates().empty());
    EXPECT_FALSE (pages.host.chordPlaying);

    pages.openGemFinderAt (3);
    EXPECT_FALSE (finder.isVisible());
    EXPECT_EQ (pages.host.lastStatus(), "The selected track has no usable outgoing key for Gem Finder");
    EXPECT_EQ (KeywiseMixComponent::gemFinderButtonTooltip(), "Choose the next track by parent key, mode, and an auditioned chord");
}

TEST (KeywiseMixGemFinderHost, CandidateRowsAreLimitedAndFilled)
{
    struct Case
    {
        int libraryTracks;
        size_t rows;
        bool truncated;
    };

    // The reference track itself is no candidate: 251 tracks give 250 candidates, 201 give 200.
    for (const auto& c : { Case { 251, 200, true }, Case { 201, 200, false } })
    {
        HostedPages pages (sameKeyLibrary (c.libraryTracks), 1);
        pages.openGemFinderAt (0);
        const auto& rows = pages.page->getGemFinder().getCandidates();
        ASSERT_EQ (rows.size(), c.rows) << c.libraryTracks;
        EXPECT_EQ (pages.page->getGemFinder().hasMoreCandidates(), c.truncated) << c.libraryTracks;

        // The rows carry finished text, so the checks cover formatting too: the default 128.0
        // becomes "128.0 BPM".
        const auto& first = rows.front();
        EXPECT_TRUE (first.fileName.startsWith ("track-"));
        EXPECT_EQ (first.bpmText, "128.0 BPM");
        EXPECT_EQ (first.durationText, "5:00");
        EXPECT_TRUE (first.exactKey);
        EXPECT_TRUE (first.playable);
        EXPECT_EQ (first.keyText, pages.page->getKeyDisplayName (first.key));
    }

    // A reference row that no longer exists lists nothing.
    HostedPages pages (sameKeyLibrary (5), 2);
    pages.openGemFinderAt (1);
    // Two slots become one, so the finder's reference position 1 now lies past the end. The target
    // is passed on unchanged, which leaves the missing row as the only reason for an empty list.
    pages.session.getDocument().slots.pop_back();
    pages.page->refreshCandidates (pages.page->getGemFinder().getTarget());
    EXPECT_TRUE (pages.page->getGemFinder().getCandidates().empty());
}

TEST (KeywiseMixGemFinderHost, PlacingACandidateLocksBothAndIsOneStep)
{
    HostedPages pages (sameKeyLibrary (6), 4);
    // The slots hold track-000 to track-003, so track-004 is in the Library but not yet in the
    // Mix. It is rebuilt with the arguments sameKeyLibrary uses, so that its reference matches the
    // Library's. If the first slot does not resolve, the candidate is empty and the placement
    // checks fail.
    const auto candidate = pages.page->findLibraryTrack (pages.document().slots.front().path) != nullptr
                               ? KeywiseTest::makeTestTrack ("track-004.wav", "C ionian", "C ionian", 128.0).getReference()
                               : juce::String();

    pages.openGemFinderAt (2);
    const auto undoBefore = pages.session.getUndoStack().getUndoActionName();
    // The last argument chooses between inserting (false) and replacing the following track
    // (true). Row 2 is the reference, shown to the user as track 3, so the candidate lands at
    // index 3 and the four slots become five.
    pages.page->placeCandidate (candidate, false);

    EXPECT_EQ (pages.host.lastStatus(), "Added a Gem Finder candidate after track 3. Source and candidate are locked");
    ASSERT_EQ (pages.document().slots.size(), 5u);
    const auto& placed = pages.document().slots[3];
    EXPECT_EQ (pages.page->findLibraryTrack (placed.path)->fileName, "track-004.wav");
    EXPECT_TRUE (placed.locked);
    // The reference is locked along with the candidate, so the pair that was chosen by ear is kept
    // together.
    EXPECT_TRUE (pages.document().slots[2].locked);
    EXPECT_EQ (placed.incomingApproval.approval, KeywiseIncomingApproval::guidedHarmony);
    EXPECT_EQ (pages.session.getUndoStack().getUndoActionName(), "Insert Track from Gem Finder");
    EXPECT_NE (undoBefore, "Insert Track from Gem Finder");
    EXPECT_FALSE (pages.page->getGemFinder().isVisible());
    EXPECT_EQ (pages.page->getMixTable().getSelectedRow(), 3);

    // The same track again stands elsewhere already; a replacement after the last track has nothing to replace.
    pages.openGemFinderAt (0);
    // A copy, not a reference: both refusals below are compared with it to show that they changed
    // nothing.
    const auto document = pages.document();
    pages.page->placeCandidate (candidate, false);
    EXPECT_EQ (pages.host.lastStatus(), "That track is already used elsewhere in the mix");
    EXPECT_TRUE (pages.document() == document);

    // Row 4 is the last of the five slots, so no track follows it.
    pages.openGemFinderAt (4);
    pages.page->placeCandidate (KeywiseTest::makeTestTrack ("track-005.wav", "C ionian", "C ionian", 128.0).getReference(), true);
    EXPECT_EQ (pages.host.lastStatus(), "There is no following Mix track to replace");
    EXPECT_TRUE (pages.document() == document);

    // Replacing the track after track 1.
    pages.openGemFinderAt (0);
    // The refused attempt above left track-005 unused, so it can be placed now. Row 0 is the
    // reference and index 1 is replaced, which the message counts as track 2; the Mix keeps its
    // five slots.
    pages.page->placeCandidate (KeywiseTest::makeTestTrack ("track-005.wav", "C ionian", "C ionian", 128.0).getReference(), true);
    EXPECT_EQ (pages.host.lastStatus(), "Replaced Mix track 2 with a Gem Finder candidate. Source and candidate are locked");
    EXPECT_EQ (pages.document().slots.size(), 5u);
    EXPECT_EQ (pages.session.getUndoStack().getUndoActionName(), "Replace Track from Gem Finder");
}

TEST (KeywiseMixGemFinderHost, AuditionPlaysLocalAudioOnly)
{
    auto library = sameKeyLibrary (2);
    auto shared = track ("shared.wav");
    // The two ids are what make this otherwise ordinary track a shared one. The host accepts any
    // non-empty path, so the refusal below has to come from the page.
    shared.sharedCollectionId = "collection";
    shared.collectionTrackId = "7";
    library.push_back (shared);
    HostedPages pages (library, 1);

    pages.page->audition (library[1].getReference());
    ASSERT_EQ (pages.host.auditions.size(), 1u);
    EXPECT_EQ (pages.host.auditions[0].path, library[1].path);
    // The track is auditioned from outside the tracklist, so row -1 is passed in place of a Mix
    // row, and it plays at its own speed.
    EXPECT_EQ (pages.host.auditions[0].row, -1);
    EXPECT_DOUBLE_EQ (pages.host.auditions[0].rate, 1.0);

    pages.page->audition (shared.getReference());
    EXPECT_EQ (pages.host.lastStatus(), "This shared track has no local-library audio to audition");
    EXPECT_EQ (pages.host.auditions.size(), 1u);

    // An unknown reference starts nothing: the count stays at the one audition recorded above.
    pages.page->audition ("not-in-the-library.wav");
    EXPECT_EQ (pages.host.auditions.size(), 1u);
}

//==============================================================================
TEST (KeywiseMixSharing, DetailsArePublishedAsOneStepOnlyWhenTheyChange)
{
    HostedPages pages (sameKeyLibrary (3), 2);
    const auto undoName = pages.session.getUndoStack().getUndoActionName();

    // Passing the details already in the document must not add a step, or an undo would appear to
    // do nothing. The name of the next undo is compared to show this.
    pages.page->setMixSharing (pages.document().sharing);
    EXPECT_EQ (pages.session.getUndoStack().getUndoActionName(), undoName);

    auto sharing = pages.document().sharing;
    sharing.title = "Sunrise set";
    pages.page->setMixSharing (sharing);
    EXPECT_EQ (pages.session.getUndoStack().getUndoActionName(), "Edit Mix Sharing Details");
    EXPECT_EQ (pages.document().sharing.title, "Sunrise set");

    // A plug-in's Mix has no id: a publication for an id is another Mix's and leaves this one alone.
    KeywiseMixPublicationState publication;
    publication.id = "published";
    pages.page->setMixPublication ("another", publication);
    EXPECT_TRUE (pages.document().sharing.publication == KeywiseMixPublicationState());
    // The empty id equals that of a Mix without one, so a plain comparison of ids would let it
    // through; the publication still has to be refused.
    pages.page->setMixPublication ({}, publication);
    EXPECT_TRUE (pages.document().sharing.publication == KeywiseMixPublicationState());

    // Two slots make 0 and 1 the valid rows. Row 2 is one past the end and -1 lies before the
    // start, and both give a null pointer instead of reading outside the list.
    EXPECT_EQ (pages.page->getSlotTrack (1)->fileName, "track-001.wav");
    EXPECT_EQ (pages.page->getSlotTrack (2), nullptr);
    EXPECT_EQ (pages.page->getSlotTrack (-1), nullptr);
}

TEST (KeywiseMixSharing, ShareAndMapNeedAUsablePage)
{
    HostedPages pages (sameKeyLibrary (3), 2);
    auto& map = pages.page->getMixMapPage();

    // Before the Library for the Mix arrives nothing opens.
    pages.page->keyProfileChosen (pages.document().settings.keyProfile);
    // Choosing a key profile, even the current one, leaves the page waiting for a Library analysed
    // for it. Until setLibrary below ends that wait, both calls are ignored.
    pages.page->showSharePage();
    pages.page->showMixMap();
    EXPECT_FALSE (pages.page->getSharePage().isVisible());
    EXPECT_FALSE (map.isVisible());

    pages.page->setLibrary (sameKeyLibrary (3), {});
    pages.page->showSharePage();
    EXPECT_TRUE (pages.page->getSharePage().isVisible());

    pages.page->showMixMap();
    EXPECT_TRUE (map.isVisible());
    EXPECT_FALSE (pages.page->getSharePage().isVisible()) << "the map shows the tracklist's pages away first";
    // The separator is a middle dot given as UTF-8 bytes, so the literal has to pass through
    // fromUTF8 to be read correctly.
    EXPECT_TRUE (map.getSubtitle().getText().startsWith (pages.document().name + juce::String::fromUTF8 ("  \xc2\xb7  ")));

    // A track the Library no longer holds fails the snapshot: its text goes to the status line.
    pages.page->showTracklist();
    auto library = sameKeyLibrary (3);
    // Removes the track at index 1, which the second slot still names by its path; the message
    // counts from one and so speaks of track 2. The map was hidden beforehand, so that its staying
    // hidden shows the refusal.
    library.erase (library.begin() + 1);
    pages.page->setLibrary (library, {});
    pages.page->showMixMap();
    EXPECT_FALSE (map.isVisible());
    EXPECT_TRUE (pages.host.lastStatus().startsWith ("Track 2, ")) << pages.host.lastStatus();
    EXPECT_TRUE (pages.host.lastStatus().contains ("remove it from this Mix, or relink it")) << pages.host.lastStatus();
}

TEST (KeywiseMixSharing, TheMapLineNamesTheMixAndItsStrategy)
{
    HostedPages pages (sameKeyLibrary (2), 1);
    auto& map = pages.page->getMixMapPage();

    KeywiseMixShare::Snapshot first;
    first.title = "Night drive";
    first.strategy.summary = "Harmonic flow";
    map.setSnapshot (first);
    EXPECT_EQ (map.getSubtitle().getText(), juce::String::fromUTF8 ("Night drive  \xc2\xb7  Harmonic flow"));
    EXPECT_EQ (map.getSubtitle().getTooltip(), map.getSubtitle().getText());

    // Has no strategy summary, so the line must be the title alone, with neither a trailing
    // separator nor the first snapshot's summary left over.
    KeywiseMixShare::Snapshot second;
    second.title = "Morning set";
    map.setSnapshot (second);
    EXPECT_EQ (map.getSubtitle().getText(), "Morning set");
    EXPECT_EQ (map.getTrajectory().getSnapshot().title, "Morning set");

    // The empty map still names the build's product page (none in a build that names none).
    KeywiseMixComponent::MixMapPage fresh (*pages.page, pages.host.manager);
    EXPECT_EQ (fresh.getTrajectory().getSnapshot().productUrl, productPageUrl());
    EXPECT_EQ (fresh.getBackButton().getButtonText(), "BACK TO MIX");
    EXPECT_EQ (fresh.getBackButton().getTooltip(), "Return to the Mix tracklist");
}

//==============================================================================
TEST (KeywiseMixScenarios, HostedPagesAndTheirRefusals)
{
    HostedPages pages (sameKeyLibrary (3), 2);

    // Spaces around the name and its capitals do not matter; this is the same state as "mix-map".
    EXPECT_TRUE (pages.page->applyCaptureScenario (" Mix-Map "));
    EXPECT_TRUE (pages.page->getMixMapPage().isVisible());
    // The part after the dot names a state within the share page. Opening it also puts away the
    // map shown by the call before.
    EXPECT_TRUE (pages.page->applyCaptureScenario ("share.details"));
    EXPECT_TRUE (pages.page->getSharePage().isVisible());
    EXPECT_FALSE (pages.page->getMixMapPage().isVisible());
    EXPECT_TRUE (pages.page->applyCaptureScenario ("gem-finder"));
    EXPECT_EQ (pages.page->getGemFinder().getReferencePosition(), 1) << "on the last row";

    const auto document = pages.document();
    // Three kinds of refusal: an unknown name, a page with nothing to show since this Mix excludes
    // no track, and an unknown state after a dot. None of them may touch the document.
    EXPECT_FALSE (pages.page->applyCaptureScenario ("no-such-state"));
    EXPECT_FALSE (pages.page->applyCaptureScenario ("exclusions"));
    EXPECT_FALSE (pages.page->applyCaptureScenario ("transition-presets.nope"));
    EXPECT_TRUE (pages.document() == document);

    // The Library has tracks but the tracklist is empty, and that alone is enough for these three
    // states to be refused.
    HostedPages empty (sameKeyLibrary (3), 0);
    EXPECT_FALSE (empty.page->applyCaptureScenario ("gem-finder"));
    EXPECT_FALSE (empty.page->applyCaptureScenario ("mix-map"));
    EXPECT_FALSE (empty.page->applyCaptureScenario ("share"));
}

//==============================================================================
TEST (KeywiseMixWiring, PageButtonsReachTheirPages)
{
    HostedPages pages (sameKeyLibrary (3), 2);
    auto& page = *pages.page;
    // Writing to the document directly tells the page nothing, so commitChange has to record the
    // step and refreshKind has to bring the controls up to date. The path is that of the third
    // track, which is outside the two slots, and the step is the one undone and redone further
    // down.
    pages.session.getDocument().excludedPaths.add (sameKeyLibrary (3)[2].path);
    page.commitChange ("Exclude");
    page.refreshKind (KeywiseMixComponent::ChangeKind::everything);

    struct Case
    {
        const char* name;
        juce::Button& button;
        juce::Component& shown;
    };

    const Case cases[] { { "Share Mix", page.getShareButton(), page.getSharePage() },
                         { "Mix Map", page.getMixMapButton(), page.getMixMapPage() },
                         { "Settings", page.getSettingsButton(), page.getSettingsPage() },
                         { "Exclusions", page.getExclusionsButton(), page.getExclusionsPage() } };

    for (const auto& c : cases)
    {
        // Puts away the page opened in the round before, so that each button is tested from the
        // tracklist and the page cannot be visible already.
        page.showTracklist();
        ASSERT_FALSE (c.shown.isVisible()) << c.name;
        // JUCE delivers triggerClick as a posted message, so the click takes effect only while
        // messages are run. The result of the wait is not used, because the check after it fails
        // with the button's name.
        c.button.triggerClick();
        runMessagesUntil ([&] { return c.shown.isVisible(); });
        EXPECT_TRUE (c.shown.isVisible()) << c.name;
    }

    // The two pages' own ways back.
    page.showMixMap();
    page.getMixMapPage().getBackButton().triggerClick();
    runMessagesUntil ([&] { return ! page.getMixMapPage().isVisible(); });
    EXPECT_FALSE (page.getMixMapPage().isVisible());

    page.showSharePage();
    page.getSharePage().getBackButton().triggerClick();
    runMessagesUntil ([&] { return ! page.getSharePage().isVisible(); });
    EXPECT_FALSE (page.getSharePage().isVisible());

    // Undo and redo step through the history.
    page.getUndoButton().triggerClick();
    runMessagesUntil ([&] { return pages.document().excludedPaths.isEmpty(); });
    EXPECT_TRUE (pages.document().excludedPaths.isEmpty());
    page.getRedoButton().triggerClick();
    runMessagesUntil ([&] { return ! pages.document().excludedPaths.isEmpty(); });
    EXPECT_FALSE (pages.document().excludedPaths.isEmpty());

    // An action the Mix browser does not offer changes nothing.
    const auto document = pages.document();
    page.getFileActions().runBrowserAction ("no-such-action");
    EXPECT_TRUE (pages.document() == document);
}

TEST (KeywiseMixSharing, PublicationsOfTheActiveMixSkipTheHistory)
{
    // Built as the application, because only there does the Mix have an id that a publication can
    // match. No slots are needed.
    HostedPages pages (sameKeyLibrary (2), 0, true);
    auto& page = *pages.page;
    auto& session = pages.session;

    const auto undoName = session.getUndoStack().getUndoActionName();
    KeywiseMixPublicationState publication;
    publication.id = "published";
    publication.url = "https://example.com/m/published";

    // Another Mix's record goes to the worker and leaves the open one alone.
    page.setMixPublication ("another-mix", publication);
    EXPECT_TRUE (session.getDocument().sharing.publication.isEmpty());

    // With the matching id the record reaches the open document, but unlike edited sharing details
    // it adds no undo step.
    page.setMixPublication (page.getActiveMixId(), publication);
    EXPECT_TRUE (session.getDocument().sharing.publication == publication);
    EXPECT_EQ (session.getUndoStack().getUndoActionName(), undoName) << "no undo step";

    // While the worker is about to replace the document, a record waits for it too.
    auto later = publication;
    // Differs from the first record only in its hash, which is enough for the comparison at the
    // end to tell whether it was applied.
    later.contentHash = "changed";
    // Puts the page into the waiting state by hand. The id still matches, yet the open document
    // has to keep the earlier record.
    page.awaitWorkerResult (999);
    page.setMixPublication (page.getActiveMixId(), later);
    EXPECT_TRUE (session.getDocument().sharing.publication == publication);
}
