// The scan queue killed with SIGKILL at random moments, over and over, on one Library: every file
// ends with exactly one analysed row, nothing stored is analysed again, and the queue tables end
// empty. The children are this test program itself, started with a mode in the environment.

#include "KeywiseScanQueue.h"

#include "KeywiseKillRounds.h"
#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <thread>

namespace
{
const char* const modeVariable = "KEYWISE_SCAN_QUEUE_CHILD_MODE";
const char* const folderVariable = "KEYWISE_SCAN_QUEUE_CHILD_FOLDER";
constexpr int fileCount = 40;

juce::File databaseIn (const juce::File& folder) { return folder.getChildFile ("library.sqlite"); }
juce::File tracksIn (const juce::File& folder) { return folder.getChildFile ("tracks"); }
juce::File enqueuedMarkerIn (const juce::File& folder) { return folder.getChildFile ("enqueued"); }
juce::File finishMarkerIn (const juce::File& folder) { return folder.getChildFile ("finish"); }

juce::File lastTrackIn (const juce::File& folder)
{
    return tracksIn (folder).getChildFile ("track-" + juce::String (fileCount - 1).paddedLeft ('0', 2) + ".wav");
}

// Short distinct tones, so that the real detector has work for a few milliseconds each.
void writeTracks (const juce::File& tracks)
{
    tracks.createDirectory();
    constexpr double rate = 22050.0;
    constexpr int length = (int) rate * 2;

    for (int i = 0; i < fileCount; ++i)
    {
        juce::AudioBuffer<float> buffer (1, length);

        for (int n = 0; n < length; ++n)
            buffer.setSample (0, n, 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 7.0 * i) * n / rate));

        const auto file = tracks.getChildFile ("track-" + juce::String (i).paddedLeft ('0', 2) + ".wav");
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
    }
}

// path -> scanned_time_ms of the rows stored "ok" so far; a failed read fails the test, so that it
// is never taken for rows lost.
std::map<juce::String, juce::String> analysedRows (KeywiseLibraryTestDatabase& raw)
{
    std::map<juce::String, juce::String> rows;

    for (const auto& row : raw.rows ("select path, scanned_time_ms from tracks where status='ok'"))
        rows[row.upToFirstOccurrenceOf ("|", false, false)] = row.fromFirstOccurrenceOf ("|", false, false);

    EXPECT_EQ (raw.lastError, "") << "reading the analysed rows";
    return rows;
}
} // namespace

// The child: "enqueue" stores the request for the folder and marks that it did, "resume" only
// reopens the queue; both then work until idle. Until the parent leaves the finish marker, the
// last file's analysis waits, so that a child the parent means to kill never runs out of work,
// however fast it is. Without the mode in the environment it skips.
TEST (ScanQueueKillRecoveryChild, Run)
{
    const auto mode = juce::SystemStats::getEnvironmentVariable (modeVariable, {});

    if (mode.isEmpty())
        GTEST_SKIP() << "runs as the child of ScanQueueKillRecovery";

    const juce::File folder (juce::SystemStats::getEnvironmentVariable (folderVariable, {}));
    KeywiseScanQueue::Options options;
    options.databaseFile = databaseIn (folder);
    options.workerCount = 3;
    options.detectionHook = [folder] (const juce::String& file, const KeywiseDetector::Options& detector) {
        if (file == lastTrackIn (folder).getFullPathName())
            while (! finishMarkerIn (folder).exists() && ! detector.cancel())
                std::this_thread::sleep_for (std::chrono::milliseconds (5));

        return KeywiseScanner::analyzeFile (file, detector);
    };
    KeywiseScanQueue queue (std::move (options));
    KeywiseKillRounds::markRunning (folder.getFullPathName());

    if (mode == "enqueue")
    {
        // The request is stored by the queue's own thread: the marker waits until it is.
        queue.enqueue ({ tracksIn (folder).getFullPathName() }, {});

        while (queue.getStatus().total == 0 && queue.getStatus().busy)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        enqueuedMarkerIn (folder).create();
    }

    EXPECT_TRUE (queue.waitUntilIdle (300000));
}

TEST (ScanQueueKillRecovery, NothingIsLostOrAnalysedTwice)
{
    KeywiseTestFolder folder ("keywise-scan-queue-kill");
    writeTracks (tracksIn (folder.folder));
    const auto database = databaseIn (folder.folder);
    KeywiseKillRounds rounds (folder.folder, "ScanQueueKillRecoveryChild.Run", modeVariable, folderVariable);

    // The first child is killed only once its request is stored: before, there is nothing to keep.
    {
        auto child = rounds.start ("enqueue");

        if (! KeywiseKillRounds::waitForMarker (*child, enqueuedMarkerIn (folder.folder)))
        {
            const auto ended = child->wait (0);
            FAIL() << "the first child stored no request: " << ended.describe() << "; output: " << ended.out;
        }

        const auto ended = rounds.killAtRandom (*child, 200);
        ASSERT_TRUE (KeywiseKillRounds::endedWell (ended)) << ended.describe() << "; output: " << ended.out;
    }

    std::map<juce::String, juce::String> analysed;
    int killedRounds = 0;

    for (int round = 0; round < 20; ++round)
    {
        auto child = rounds.start ("resume");
        const auto ended = rounds.killAtRandom (*child, 500);
        ASSERT_TRUE (KeywiseKillRounds::endedWell (ended)) << "round " << round << ": " << ended.describe() << "; output: " << ended.out;
        killedRounds += ended.signal == SIGKILL ? 1 : 0;

        KeywiseLibraryTestDatabase raw (database);
        ASSERT_EQ (raw.value ("pragma integrity_check"), "ok") << "round " << round;

        // A row stored "ok" keeps its scan time from then on: it was never analysed again.
        const auto now = analysedRows (raw);

        for (const auto& [path, time] : analysed)
        {
            ASSERT_EQ (now.count (path), 1u) << path << " lost in round " << round;
            EXPECT_EQ (now.at (path), time) << path << " analysed again in round " << round;
        }

        analysed = now;
        std::cout << "round " << round << (ended.signal == SIGKILL ? " (killed)" : " (ended)") << ": " << analysed.size() << " of "
                  << fileCount << " files analysed" << std::endl;
    }

    // Every round's child was killed with work left: only the last one may finish.
    EXPECT_EQ (killedRounds, 20);
    ASSERT_TRUE (finishMarkerIn (folder.folder).create());
    auto last = rounds.start ("resume");
    const auto ended = last->wait (310000);
    ASSERT_TRUE (ended.exited && ended.exitCode == 0) << ended.describe() << ended.out;

    KeywiseLibraryTestDatabase raw (database);
    EXPECT_EQ (raw.value ("pragma integrity_check"), "ok");
    EXPECT_EQ (raw.textRows ("select count(*), count(distinct path), sum(status='ok') from tracks"),
               testRows ({ juce::String (fileCount) + "|" + juce::String (fileCount) + "|" + juce::String (fileCount) }));

    const auto stored = analysedRows (raw);

    for (const auto& [path, time] : analysed)
    {
        ASSERT_EQ (stored.count (path), 1u) << path << " lost in the last round";
        EXPECT_EQ (stored.at (path), time) << path << " analysed again in the last round";
    }

    for (const auto* table : { "scan_jobs", "scan_requests", "scan_request_files", "scan_request_paths" })
        EXPECT_EQ (raw.value (juce::String ("select count(*) from ") + table), "0") << table;
}
