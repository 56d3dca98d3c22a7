// The Library page's long operations as the editor starts and finishes them, on a real Library
// file and coordinator: refusals, the two confirmations of the availability check, removal with
// its stop and the player, ratings in place, the saved-Gem question, the completion texts and the
// one reload of the view that an operation's change gets.

#include "KeywiseLibraryPageOperationsSupport.h"
#include "KeywiseStarRating.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <condition_variable>
#include <mutex>

using namespace keywiselibrarypagetest;

namespace
{
// Adds nothing to the fixture; the empty type gives these tests a suite name of their own, while
// the editor, coordinator, queue, asker and music folder come from the base.
struct KeywiseLibraryOperations : LibraryPageFixture
{
};

// Sets the kind and leaves the other fields at their defaults, so a kind that acts on listed
// tracks, ratings or links has nothing to act on. The first test rests on this.
KeywiseLibraryCoordinator::OperationRequest requestOf (int32_t kind)
{
    KeywiseLibraryCoordinator::OperationRequest request;
    request.kind = kind;
    return request;
}
} // namespace

TEST_F (KeywiseLibraryOperations, RefusalsAndEmptyRequests)
{
    // Requests that would change nothing leave the status line alone and start nothing.
    for (auto kind : { Kind::removeTracks, Kind::assignGroup, Kind::setRatings, Kind::setBpmOverrides, Kind::removeSharedCollection,
                       Kind::importMixLink })
    {
        // A known text goes in before each start, so that a write to the status line would show up
        // as a change. Without it, text left by the kind before could hide one.
        editor->showStatus ("before");
        editor->startLibraryOperation (requestOf (kind));
        EXPECT_EQ (status(), "before") << kind;
        EXPECT_FALSE (coordinator->getOperationStatus().inProgress) << kind;
    }

    // Unlike the kinds in the loop, the check needs nothing from the request, so the same bare
    // request does start it.
    editor->startLibraryOperation (requestOf (Kind::checkAvailability));
    EXPECT_EQ (status(), "Checking file availability...");
    EXPECT_TRUE (keywiseeditortest::button (*editor, "Cancel").isVisible());
    EXPECT_FALSE (keywiseeditortest::button (*editor, "Library").isEnabled());

    // The first result is not yet taken: a second start is refused and nothing is queued.
    editor->startLibraryOperation (requestOf (Kind::exportMetadata));
    // This does not depend on how fast the worker is: a check that has already ended still counts
    // as running until its result is taken, which happens in finishOperation below.
    EXPECT_EQ (status(), "Another library operation is already running");
    ASSERT_TRUE (finishOperation());
    EXPECT_EQ (status(), "No unavailable files in the library");
    EXPECT_TRUE (keywiseeditortest::button (*editor, "Library").isEnabled());
    // The check's result was taken just above, so a result found here could come only from the
    // refused export.
    EXPECT_FALSE (coordinator->takeCompletedOperation().has_value());

    // The timer takes a finished operation once and gives "Library" its place back.
    editor->startLibraryOperation (requestOf (Kind::checkAvailability));
    // The timer callback is run by hand until it has taken the result. The start replaced this
    // same text with the checking message, so the condition cannot be met by what the first check
    // left behind.
    keywiseWaitUntil ([this] {
        editor->timerCallback();
        return status() == "No unavailable files in the library";
    });

    EXPECT_EQ (status(), "No unavailable files in the library");
    EXPECT_FALSE (keywiseeditortest::button (*editor, "Cancel").isVisible());
    EXPECT_TRUE (keywiseeditortest::button (*editor, "Library").isVisible());

    // The kind that started above is refused after this restart with false, and a Gem save gets
    // the same text, so both entry points share the refusal.
    start (false);
    editor->startLibraryOperation (requestOf (Kind::checkAvailability));
    EXPECT_EQ (status(), "Open the Velqo Keywise DJ application to manage the Library");
    editor->requestGemOperation (Kind::saveGem, {}, 0);
    EXPECT_EQ (status(), "Open the Velqo Keywise DJ application to manage the Library");
}

TEST_F (KeywiseLibraryOperations, UnavailableFilesAreRemovedOnlyAfterTwoQuestions)
{
    // An answer of 1 presses the first button and 0 declines. "questions" counts both dialogs
    // together, and "left" is the number of tracks still stored at the end of the case.
    struct Case
    {
        int checkAnswer;
        int removeAnswer;
        int missing;
        int questions;
        int left;
        const char* status;
    };
    // With two files missing and both questions accepted, 3 - 2 = 1 track is left. Declining the
    // second question writes no new status, so the text of the finished check stays; declining the
    // first starts nothing and "Ready" stays. With no file missing, the second question is not
    // asked.
    const Case cases[] {
        { 1, 1, 2, 2, 1, "Removed 2 tracks from the library" },
        { 1, 0, 2, 2, 3, "Checking file availability..." },
        { 0, 0, 2, 1, 3, "Ready" },
        { 1, 1, 0, 1, 3, "No unavailable files in the library" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        std::vector<KeywiseTrackRecord> tracks { makeTrack ("here.wav", 128.0) };

        for (int i = 0; i < c.missing; ++i)
            tracks.push_back (makeTrack ("gone-" + juce::String (i) + ".wav", 128.0, false));

        // Starting at c.missing fills the library up to three tracks in each case: two missing
        // adds none here, none missing adds two. That keeps the "left" column comparable between
        // cases.
        for (int i = c.missing; i < 2; ++i)
            tracks.push_back (makeTrack ("also-here-" + juce::String (i) + ".wav", 128.0));

        showTracks (tracks);
        editor->showStatus ("Ready");
        // The question list has to start empty for each case, since the checks below read it from
        // index 0 and compare its whole size.
        asker->clear();
        asker->reply (c.checkAnswer);
        asker->reply (c.removeAnswer);

        editor->removeUnavailableFiles();
        ASSERT_GE (asker->getQuestions().size(), 1u);
        const auto& check = asker->getQuestions()[0].alert;
        EXPECT_EQ (check.title, "Check unavailable files?");
        EXPECT_EQ (check.firstButton, "Check Files");
        EXPECT_EQ (check.icon, juce::MessageBoxIconType::WarningIcon);

        // A declined check has started no operation, so there would be no result to wait for. When
        // it was accepted, taking the result is what brings up the second question.
        if (c.checkAnswer == 1)
            ASSERT_TRUE (finishOperation());

        if (c.missing > 0 && c.checkAnswer == 1)
        {
            // at() throws if the second question was not asked, where plain indexing would read
            // past the end. The number in the message can be fixed at 2 because the cases that get
            // here have two files missing.
            const auto& removal = asker->getQuestions().at (1).alert;
            EXPECT_EQ (removal.title, "Remove unavailable files?");
            EXPECT_TRUE (removal.message.startsWith ("Remove 2 unavailable tracks from Keywise DJ?\n\n")) << removal.message;
            EXPECT_EQ (removal.firstButton, "Remove");

            if (c.removeAnswer == 1)
                ASSERT_TRUE (finishOperation());
        }

        EXPECT_EQ (asker->getQuestions().size(), (size_t) c.questions);
        EXPECT_EQ (storedTrackCount(), c.left);
        EXPECT_EQ (status(), c.status);
        // Empties the library for the next case, whatever this one left in it. It has to come
        // after the stored count has been checked.
        KeywiseLibrary::removeTracks ({}, libraryRows ("select path from tracks"), {});
    }
}

TEST_F (KeywiseLibraryOperations, CancelStopsARunningRemovalBetweenBatches)
{
    std::vector<KeywiseTrackRecord> tracks;

    // The number must be larger than one batch, or nothing would be left to stop. Batches hold 64
    // tracks, as the result below shows, so 200 would take four of them.
    for (int i = 0; i < 200; ++i)
        tracks.push_back (makeTrack ("t" + juce::String (i) + ".wav", 128.0, false));

    showTracks (tracks);

    // Held at its report after the first batch, the removal is stopped by "Cancel" before the second.
    std::mutex mutex;
    // The worker and the test thread hand over through these two flags: "reported" says the worker
    // has reached the hold, "released" lets it go on. Both are read and written under the mutex.
    std::condition_variable changed;
    bool reported = false, released = false;
    KeywiseLibraryCoordinator::TestHooks hooks;
    // The report with nothing completed passes straight through; holding there would stop the
    // removal before its first batch and not between two.
    hooks.progressReported = [&] (int32_t completed, int32_t) {
        if (completed == 0)
            return;

        std::unique_lock<std::mutex> lock (mutex);
        reported = true;
        changed.notify_all();
        // Waiting gives up the mutex, so the test thread can lock it to read one flag and set the
        // other. "released" stays true once set, so a later report would not be held again.
        changed.wait (lock, [&] { return released; });
    };
    // Hooks are given at construction, hence the new coordinator. The assignment destroys the old
    // one while the editor still points to it, so the editor must get the new pointer before it is
    // used again.
    coordinator = std::make_unique<KeywiseLibraryCoordinator> (queue.get(), hooks);
    editor->setLibraryCoordinator (coordinator.get());

    asker->reply (1);
    editor->removeSelectedTracks();
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The predicate covers a report made before this wait began, and the time limit turns a
        // removal that never reports into a failure instead of a hang.
        ASSERT_TRUE (changed.wait_for (lock, std::chrono::seconds (10), [&] { return reported; }));
    }

    auto& cancel = keywiseeditortest::button (*editor, "Cancel");
    cancel.triggerClick();
    // triggerClick posts its click as a message, so the handler has not run until the queue is
    // flushed.
    keywiseeditortest::flushMessages();
    // The worker is still held in the hook, so the removal cannot end and replace this text or
    // change the button before they are checked.
    EXPECT_EQ (status(), "Stopping library operation...");
    EXPECT_FALSE (cancel.isEnabled());
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Released only after the cancel has been handled. The other way round, the worker could
        // get through more batches first and the count of 64 would depend on timing.
        released = true;
    }
    changed.notify_all();

    ASSERT_TRUE (finishOperation());
    EXPECT_EQ (status(), "Removal stopped after 64 tracks");
    // Stopping does not undo the batch already done: 64 tracks stay removed and 136 remain.
    EXPECT_EQ (storedTrackCount(), 200 - 64);
}

TEST_F (KeywiseLibraryOperations, ARemovalUnloadsThePlayingTrackAndReportsWhereItStopped)
{
    const auto file = music.folder.getChildFile ("Playing.wav");
    {
        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // Once made, the writer owns the stream, so the unique_ptr must let go or it would be
        // deleted twice. If no writer is made the stream stays with the caller, which is why the
        // release follows the null check. The end of the scope destroys the writer and so
        // completes the file before the player opens it.
        stream.release();
        juce::AudioBuffer<float> silence (2, 44100);
        // A new AudioBuffer's samples are not initialised, so the second of silence has to be
        // cleared before it is written.
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }

    auto& player = processor->getTrackPlayer();
    ASSERT_EQ (player.load (KeywiseTrackPlayer::openFile (file.getFullPathName()), 1.0), "");

    struct Case
    {
        bool cancelled;
        int count;
        const char* status;
    };

    // These results are made by hand and no removal runs, which allows any count to be tried. A
    // stop after 0 tracks reads as canceled rather than stopped, and 1 takes the singular. None of
    // the paths is the loaded file, so the player must keep its source.
    for (const auto& c : { Case { true, 40, "Removal stopped after 40 tracks" }, Case { true, 1, "Removal stopped after 1 track" },
                           Case { true, 0, "Removing tracks canceled" }, Case { false, 3, "Removed 3 tracks from the library" } })
    {
        KeywiseLibraryCoordinator::OperationResult result;
        result.kind = Kind::removeTracks;
        result.cancelled = c.cancelled;
        result.count = c.count;

        for (int i = 0; i < c.count; ++i)
            result.paths.add (music.folder.getChildFile ("other-" + juce::String (i) + ".wav").getFullPathName());

        editor->finishLibraryOperation (result);
        EXPECT_EQ (status(), c.status);
        EXPECT_TRUE (player.hasReaderSource()) << c.status;
    }

    // Path keys are exact: another letter case is another file.
    KeywiseLibraryCoordinator::OperationResult removal;
    removal.kind = Kind::removeTracks;
    removal.count = 1;
    removal.paths = { file.getFullPathName().toUpperCase() };
    editor->finishLibraryOperation (removal);
    EXPECT_TRUE (player.hasReaderSource());

    removal.paths = { file.getFullPathName() };
    // A stopped removal has still removed the paths it lists, so the player has to let go of its
    // file here just as after a full one.
    removal.cancelled = true;
    editor->finishLibraryOperation (removal);
    EXPECT_FALSE (player.hasReaderSource());
    EXPECT_EQ (status(), "Removal stopped after 1 track");
}

TEST_F (KeywiseLibraryOperations, RatingsAreWrittenInPlace)
{
    showTracks ({ makeTrack ("a.wav", 128.0), makeTrack ("b.wav", 128.0), makeTrack ("c.wav", 128.0), makeTrack ("d.wav", 128.0) });
    // Rows 0 to 2 are rated and row 3 stays out, to show that the rating reaches the selection
    // alone.
    selectRows (0, 3);

    editor->rateSelectedTracks (5);
    EXPECT_EQ (status(), "Updating personal ratings...");
    ASSERT_TRUE (finishOperation());
    EXPECT_EQ (status(), "Rated 3 tracks 5 stars");

    const auto& view = editor->getViewTracks();
    EXPECT_EQ (view[0].personalRating, 5);
    EXPECT_EQ (view[2].personalRating, 5);
    EXPECT_EQ (view[3].personalRating, 0);
    // The view was checked above; this reads the stored ratings, since a rating in place has to
    // change both.
    EXPECT_EQ (libraryRows ("select count(*) from track_ratings where rating = 5")[0], "3");

    // The rating click: the current rating's star clears it, another star sets it.
    struct Case
    {
        int row;
        int star;
        int expected;
        const char* status;
    };

    // The rows build on each other. Row 0 has 5 from the rating above, so star 5 clears it. Row 3
    // starts at 0, star 2 makes it 2, and the same star again brings it back to 0.
    for (const auto& c : { Case { 0, 5, 0, "Cleared the personal rating from 1 track" }, Case { 3, 2, 2, "Rated 1 track 2 stars" },
                           Case { 3, 2, 0, "Cleared the personal rating from 1 track" } })
    {
        // The same 132 goes to both calls, so that the computed centre falls on the star meant by
        // the case.
        editor->rateRowAt (c.row, 132, (int) getStarRatingCentre (132, c.star));
        ASSERT_TRUE (finishOperation());
        EXPECT_EQ (status(), c.status);
        EXPECT_EQ (editor->getViewTracks()[(size_t) c.row].personalRating, c.expected);
    }

    start (false);
    showTracks ({ makeTrack ("e.wav", 128.0) });
    editor->rateRowAt (0, 132, 10);
    EXPECT_EQ (status(), "Open the Velqo Keywise DJ application to update personal ratings");
}

TEST_F (KeywiseLibraryOperations, RemoveIsOffFromAnOperationsStartToItsEnd)
{
    // None of these operations reloads the view, so only the operation itself can turn "Remove"
    // off at its start and on again at its end.
    showTracks ({ makeTrack ("a.wav", 128.0), makeTrack ("b.wav", 124.0) });
    auto& remove = keywiseeditortest::button (*editor, "Remove");
    ASSERT_TRUE (remove.isEnabled());

    // The rank case needs a Gem that is already stored, so it is saved directly, without an
    // operation that would itself affect "Remove".
    KeywiseLibrary::SavedGem gem;
    gem.sourcePath = music.folder.getChildFile ("a.wav").getFullPathName();
    gem.destinationPath = music.folder.getChildFile ("b.wav").getFullPathName();
    gem.sourceFileName = "a.wav";
    gem.destinationFileName = "b.wav";
    ASSERT_EQ (KeywiseLibrary::saveSavedGem ({}, gem).error, "");

    const auto backup = music.folder.getChildFile ("backup.json").getFullPathName();
    const auto exportTo = [this] (const juce::String& file) { editor->startTrackListOperation (Kind::exportMetadata, file, {}, {}); };

    struct Case
    {
        const char* name;
        std::function<void()> start;
        bool cancelled;
        const char* status;
    };

    const Case cases[] {
        { "export", [&] { exportTo (backup); }, false, "Exported 2 metadata records" },
        { "ratings", [&] { editor->rateSelectedTracks (4); }, false, "Rated 2 tracks " },
        { "gem rank", [&] { editor->requestGemOperation (Kind::setGemRank, gem, 3); }, false, "Set gem rank to 3" },
        { "cancelled", [&] { exportTo (backup); }, true, "Exporting metadata canceled" },
        // The folder would have to be made inside an audio file.
        { "failed", [&] { exportTo (music.folder.getChildFile ("a.wav").getChildFile ("backup.json").getFullPathName()); }, false,
          "Exporting metadata failed: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.start();
        EXPECT_FALSE (remove.isEnabled()) << "while the operation is queued or running";

        // The result is taken by hand here, not by finishOperation, so that it can be altered
        // before the editor sees it. The loop gives up after 2000 waits of 5 ms, about ten
        // seconds.
        std::optional<KeywiseLibraryCoordinator::OperationResult> result;

        for (int i = 0; i < 2000 && ! result.has_value(); ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            result = coordinator->takeCompletedOperation();
        }

        ASSERT_TRUE (result.has_value());
        // For the "cancelled" case the export has in fact run to its end; setting the flag
        // afterwards gives a cancelled result without having to time a stop.
        result->cancelled = c.cancelled;
        editor->finishLibraryOperation (std::move (*result));
        // Only the beginning is compared, because the rating text goes on with the stars and the
        // failure text with the reason.
        EXPECT_TRUE (status().startsWith (c.status)) << status();
        EXPECT_TRUE (remove.isEnabled()) << "once the operation has ended";
        // The selection has to survive each operation: the ratings case works on the two rows
        // still selected after the export.
        EXPECT_EQ (editor->getLibraryTable().getNumSelectedRows(), 2);
    }
}

TEST_F (KeywiseLibraryOperations, RemovingASavedGemAsksFirst)
{
    KeywiseLibrary::SavedGem gem;
    gem.sourcePath = "/music/a.wav";
    gem.destinationPath = "/music/b.wav";
    gem.sourceFileName = "a.wav";
    gem.destinationFileName = "b.wav";
    ASSERT_EQ (KeywiseLibrary::saveSavedGem ({}, gem).error, "");

    editor->showStatus ("Ready");
    asker->reply (0);
    editor->requestGemOperation (Kind::removeGem, gem, 0);
    ASSERT_EQ (asker->getQuestions().size(), 1u);
    const auto& question = asker->getQuestions()[0].alert;
    EXPECT_EQ (question.title, "Remove saved gem?");
    // The arrow is written as UTF-8 bytes, so fromUTF8 is needed to read them as one character.
    // The space after the last escape also ends it; a "b" directly behind would be taken as a
    // further hex digit.
    EXPECT_EQ (question.message, juce::String::fromUTF8 ("a.wav\n\xe2\x86\x92 b.wav"));
    EXPECT_EQ (question.icon, juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ (status(), "Ready");
    EXPECT_FALSE (coordinator->getOperationStatus().inProgress);

    asker->reply (1);
    editor->requestGemOperation (Kind::removeGem, gem, 0);
    ASSERT_TRUE (finishOperation());
    EXPECT_EQ (status(), "Removed saved gem");
    EXPECT_EQ (KeywiseLibrary::listSavedGems ({}).gems.size(), 0u);

    // Ranks and saves start without a question.
    ASSERT_EQ (KeywiseLibrary::saveSavedGem ({}, gem).error, "");
    editor->requestGemOperation (Kind::setGemRank, gem, 0);
    ASSERT_TRUE (finishOperation());
    EXPECT_EQ (status(), "Marked gem as unranked");
    // Still the two questions of the removals, so the ranking asked nothing.
    EXPECT_EQ (asker->getQuestions().size(), 2u);
}

TEST_F (KeywiseLibraryOperations, CompletionTexts)
{
    struct Case
    {
        int32_t kind;
        int count;
        juce::String error;
        bool cancelled;
        // Unset and 0.0 differ: 0.0 means the detected BPM was restored, while unset is used for
        // kinds that have no BPM.
        std::optional<double> bpm;
        juce::String expected;
    };

    // An error is reported with its reason and a cancel without a count. For a single BPM change
    // the value picks the text, 127.5 corrects and 0.0 restores, but with 3 tracks the same 127.5
    // gives the general wording. Kind 99 has no name of its own and falls back to "Updating
    // library".
    const Case cases[] {
        { Kind::importMetadata, 0, "The file is not a Keywise DJ metadata file.", false, {}, "Importing metadata failed: The file is not a Keywise DJ metadata file." },
        { Kind::importMetadata, 0, {}, true, {}, "Importing metadata canceled" },
        { Kind::exportMetadata, 1, {}, false, {}, "Exported 1 metadata record" },
        { Kind::importMetadata, 4, {}, false, {}, "Imported 4 metadata records" },
        { Kind::assignGroup, 1, {}, false, {}, "Moved 1 track to the selected group" },
        { Kind::setBpmOverrides, 1, {}, false, 127.5, "Corrected x.wav to 127.5 BPM" },
        { Kind::setBpmOverrides, 1, {}, false, 0.0, "Restored the detected BPM for x.wav" },
        { Kind::setBpmOverrides, 3, {}, false, 127.5, "Updated BPMs for x.wav" },
        { Kind::clearGems, 1, {}, false, {}, "Cleared 1 saved Gem" },
        { Kind::clearGems, 2, {}, false, {}, "Cleared 2 saved Gems" },
        { 99, 0, {}, true, {}, "Updating library canceled" },
    };

    for (const auto& c : cases)
    {
        KeywiseLibraryCoordinator::OperationResult result;
        result.kind = c.kind;
        result.count = c.count;
        result.error = c.error;
        result.cancelled = c.cancelled;
        result.uniformBpm = c.bpm;
        result.label = "x.wav";
        editor->finishLibraryOperation (result);
        EXPECT_EQ (status(), c.expected);
    }
}

TEST_F (KeywiseLibraryOperations, AFinishedOperationReloadsTheViewOnce)
{
    // The editor watches the fixture's scan queue, as the application's editor watches the agent's;
    // each broadcast notes the reloads requested before it.
    std::vector<uint64_t> broadcasts;
    editor->setScanStatusSource ([this] { return queue->getStatus(); });
    editor->setLibraryChangedBroadcast ([this, &broadcasts] { broadcasts.push_back (editor->getLibraryReloadCount()); });
    editor->timerCallback();
    showTracks ({ makeTrack ("a.wav", 128.0), makeTrack ("b.wav", 124.0), makeTrack ("c.wav", 120.0) });

    // More than one tick, so that a second reload for the same change would have the chance to
    // happen and be counted.
    const auto ticks = [this] {
        for (int i = 0; i < 3; ++i)
            editor->timerCallback();
    };

    KeywiseLibrary::SavedGem gem;
    gem.sourcePath = music.folder.getChildFile ("a.wav").getFullPathName();
    gem.destinationPath = music.folder.getChildFile ("b.wav").getFullPathName();
    gem.sourceFileName = "a.wav";
    gem.destinationFileName = "b.wav";

    struct Case
    {
        const char* name;
        std::function<void()> start;
        // 1 where finishing the operation reloads the view itself, 0 where the view was changed in
        // place and the reload is left to the timer. The total is one either way.
        int finishingReloads; // the rest come from the timer
    };

    // The starts are lambdas so that each reads the view when its turn comes, such as the content
    // hash of row 0. The removal is last because it takes away the Gem's destination track.
    const Case cases[] {
        { "save gem", [&] { editor->requestGemOperation (Kind::saveGem, gem, 0); }, 1 },
        { "correct BPM", [&] { editor->updateCorrectedBpms ({ { editor->getViewTracks()[0].contentHash, 126.0 } }, "a.wav"); }, 1 },
        { "rate (in place)", [&] { selectRows (0, 2); editor->rateSelectedTracks (4); }, 0 },
        { "remove", [&] { editor->removeTracks ({ gem.destinationPath }); }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Lets the timer deal with anything still pending from the case before, so that the two
        // counts taken next are a settled starting point.
        ticks();
        const auto reloads = editor->getLibraryReloadCount();
        const auto told = broadcasts.size();

        c.start();
        ASSERT_TRUE (finishOperation());
        // From a count of 10, saving a Gem gives 11 here and the ticks must leave it there; rating
        // gives 10 here and the ticks bring it to 11.
        EXPECT_EQ (editor->getLibraryReloadCount(), reloads + (uint64_t) c.finishingReloads);
        ticks();

        // One reload for the operation's change, and plug-ins told of it once, before it.
        EXPECT_EQ (editor->getLibraryReloadCount(), reloads + 1);
        // Must hold before back() is read, which is undefined on an empty vector.
        ASSERT_EQ (broadcasts.size(), told + 1);
        EXPECT_EQ (broadcasts.back(), reloads);
    }

    // A change of someone else's after the operation's reload still reloads, once.
    ticks();
    auto reloads = editor->getLibraryReloadCount();
    editor->requestGemOperation (Kind::clearGems, gem, 0);
    ASSERT_TRUE (finishOperation());
    // Marked after the operation's own reload, so it must not be taken for part of the change
    // already shown. The two reloads expected are one for clearing the Gems and one for this mark.
    queue->markLibraryChanged();
    ticks();
    EXPECT_EQ (editor->getLibraryReloadCount(), reloads + 2);

    // With no operation involved, one mark gives one reload, however many ticks follow it.
    reloads = editor->getLibraryReloadCount();
    queue->markLibraryChanged();
    ticks();
    EXPECT_EQ (editor->getLibraryReloadCount(), reloads + 1);
}
