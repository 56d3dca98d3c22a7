// A music tree holding every broken name, as a file and as a folder, at eight path lengths, scanned
// as a DJ scans a collection: every file is found and analysed by its own bytes (a key and a tempo,
// never "file not found"), the records the Library is given carry path texts that name those bytes,
// and a second scan of the Library adds nothing.

#include "KeywiseBrokenNames.h"
#include "KeywiseLibrary.h"
#include "KeywiseScanQueue.h"
#include "KeywiseScanner.h"
#include "KeywiseTestFolder.h"
#include "KeywiseToolRun.h"
#include "KeywiseTrackRecordBuilders.h"
#include "PluginPathText.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

namespace
{
// A second of an A minor chord struck twice a second: enough for a key and a
// tempo. The level differs a little for each file, so that no two files share their content (the
// Library takes a file whose content it knows under another path for a moved one).
juce::MemoryBlock makeChordWav (int variant)
{
    constexpr double rate = 22050.0;
    juce::AudioBuffer<float> chord (1, (int) rate);
    const auto level = 0.2f + 0.0005f * (float) variant;

    for (int n = 0; n < chord.getNumSamples(); ++n)
    {
        const auto t = n / rate;
        const auto strike = std::fmod (t * 2.0, 1.0) < 0.1 ? 1.0 : 0.3;
        double sum = 0.0;

        for (const auto frequency : { 220.0, 261.63, 329.63 })
            sum += std::sin (2.0 * juce::MathConstants<double>::pi * frequency * t);

        chord.setSample (0, n, (float) (sum * strike) * level);
    }

    juce::MemoryBlock bytes;
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream, rate, 1, 16, {}, 0));

    if (writer == nullptr)
    {
        delete stream;
        return {};
    }

    writer->writeFromAudioSampleBuffer (chord, 0, chord.getNumSamples());
    writer.reset(); // flushes the header into the block
    return bytes;
}

// By the system's own calls: the names are no UTF-8, so no juce::File can hold them.
bool writeFileAtBytes (const std::string& path, const juce::MemoryBlock& content)
{
    const auto descriptor = ::open (path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);

    if (descriptor < 0)
        return false;

    const auto written = ::write (descriptor, content.getData(), content.getSize());
    return ::close (descriptor) == 0 && written == (ssize_t) content.getSize();
}

struct ExpectedFile
{
    std::string folder;
    juce::int64 size = 0;
    juce::String contentHash;
};

class KeywiseBrokenNamesScanTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string root (bytesOfText (folder.folder.getChildFile ("music").getFullPathName()));
        rootText = pathTextOfBytes (root);
        int variant = 0;

        for (int length = 0; length < keywiseBrokenNameLengths; ++length)
        {
            const auto lengthFolder = keywiseBrokenNameFolder (root, length);
            ASSERT_TRUE (createFolderAtPath (pathTextOfBytes (lengthFolder)));

            for (const auto* name : keywiseBrokenNames)
            {
                const auto nameFolder = lengthFolder + "/" + name;
                ASSERT_TRUE (createFolderAtPath (pathTextOfBytes (nameFolder)));
                addFile (lengthFolder, lengthFolder + "/" + name + ".wav", variant++);
                addFile (nameFolder, nameFolder + "/t.wav", variant++);
            }
        }
    }

    void addFile (const std::string& folderBytes, const std::string& path, int variant)
    {
        const auto content = makeChordWav (variant);
        ASSERT_GT (content.getSize(), 44u);
        ASSERT_TRUE (writeFileAtBytes (path, content));
        expected[path] = { folderBytes, (juce::int64) content.getSize(), juce::SHA256 (content).toHexString() };
    }

    juce::String longestFolder() const
    {
        return pathTextOfBytes (keywiseBrokenNameFolder (bytesOfPathText (rootText), keywiseBrokenNameLengths - 1));
    }

    std::set<std::string> expectedPathsBelow (const juce::String& folderText) const
    {
        const auto prefix = bytesOfPathText (folderText) + "/";
        std::set<std::string> paths;

        for (const auto& [path, file] : expected)
            if (path.rfind (prefix, 0) == 0)
                paths.insert (path);

        return paths;
    }

    std::set<std::string> expectedPaths() const
    {
        std::set<std::string> paths;

        for (const auto& [path, file] : expected)
            paths.insert (path);

        return paths;
    }

    KeywiseTestFolder folder { "keywise-broken-names-scan" };
    juce::String rootText;
    std::map<std::string, ExpectedFile> expected;
};
} // namespace

TEST_F (KeywiseBrokenNamesScanTest, EveryFileIsFoundAndAnalysedByItsOwnBytes)
{
    KeywiseScanner::Options options;
    options.inputPaths.add (rootText);
    juce::StringArray paths;
    std::vector<KeywiseScanner::TrackResult> unreadable;
    ASSERT_TRUE (KeywiseScanner::collectInputFiles (options, paths, &unreadable));
    EXPECT_TRUE (unreadable.empty()) << displayTextOfPath (unreadable.front().path) << ": " << unreadable.front().error;

    std::set<std::string> found;

    for (const auto& path : paths)
    {
        EXPECT_TRUE (isUtf8Text (path)) << displayTextOfPath (path);
        found.insert (bytesOfPathText (path));
    }

    ASSERT_EQ (found, expectedPaths());

    // Key and tempo: the level pass reads the same decoded audio, and only adds time here.
    KeywiseDetector::Options detection;
    detection.analyzeLevel = false;

    for (const auto& path : paths)
    {
        const auto bytes = bytesOfPathText (path);
        const auto& file = expected.at (bytes);
        const auto shown = displayTextOfPath (path);
        const auto track = KeywiseScanner::analyzeFile (path, detection);

        EXPECT_EQ (track.detection.status, KeywiseDetector::Status::ok) << shown << ": " << track.error;
        EXPECT_TRUE (track.detection.keyResult.keyText.isNotEmpty()) << shown;
        EXPECT_GT (track.detection.tempo.bpm, 0.0) << shown;
        EXPECT_EQ (track.contentHash, file.contentHash) << shown;

        // What the Library is given: path texts all, naming the file's and its folder's bytes.
        const auto record = makeTrackRecordFromResult (track, 1);

        for (const auto* text : { &record.path, &record.parentPath, &record.fileName, &record.extension, &record.status })
            EXPECT_TRUE (isUtf8Text (*text)) << shown;

        EXPECT_EQ (bytesOfPathText (record.path), bytes);
        EXPECT_EQ (bytesOfPathText (record.parentPath), file.folder) << shown;
        EXPECT_EQ (record.fileName, displayFileNameOfPath (path)) << shown;
        EXPECT_EQ (record.extension, ".wav") << shown;
        EXPECT_EQ (record.fileSize, file.size) << shown;
        EXPECT_GT (record.modifiedTimeMs, 0) << shown;
        EXPECT_EQ (record.status, "ok") << shown;
    }
}

TEST_F (KeywiseBrokenNamesScanTest, ASecondScanOfTheLibraryFindsNothingNew)
{
    // The longest of the eight paths is enough here: the walk at every length is checked above.
    const auto longest = longestFolder();
    const auto wanted = expectedPathsBelow (longest);

    KeywiseScanner::Options options;
    options.databaseFile = folder.folder.getChildFile ("library.sqlite");
    options.inputPaths.add (longest);

    KeywiseLibrary::QueryOptions query;
    query.databaseFile = options.databaseFile;
    std::map<std::string, juce::String> firstIds;

    for (int scan = 0; scan < 2; ++scan)
    {
        const auto result = KeywiseScanner::run (options);
        ASSERT_EQ (result.error, juce::String()) << scan;
        EXPECT_EQ (result.scannedCount, (int32_t) wanted.size()) << scan;
        EXPECT_EQ (result.errorCount, 0) << scan;

        const auto tracks = KeywiseLibrary::queryTracks (query).tracks;
        ASSERT_EQ (tracks.size(), wanted.size()) << scan;
        std::set<std::string> stored;

        for (const auto& track : tracks)
        {
            const auto bytes = bytesOfPathText (track.path);
            EXPECT_TRUE (isUtf8Text (track.path)) << displayTextOfPath (track.path);
            EXPECT_EQ (track.status, "ok") << displayTextOfPath (track.path);
            stored.insert (bytes);

            // The same row both times: a rescan updates the track it finds by its bytes.
            if (scan == 0)
                firstIds[bytes] = track.portableId;
            else
                EXPECT_EQ (track.portableId, firstIds[bytes]) << displayTextOfPath (track.path);
        }

        EXPECT_EQ (stored, wanted) << scan;
    }
}

TEST_F (KeywiseBrokenNamesScanTest, TheScanQueueAnalysesEveryFileOfATreeOfBrokenNames)
{
    const auto longest = longestFolder();
    const auto wanted = expectedPathsBelow (longest);
    KeywiseScanQueue::Options options;
    options.databaseFile = folder.folder.getChildFile ("queue.sqlite");
    options.workerCount = 2;
    options.detectorOptions.analyzeLevel = false;

    {
        KeywiseScanQueue queue (options);
        queue.enqueue ({ longest }, {});
        ASSERT_TRUE (queue.waitUntilIdle (240000));
        const auto status = queue.getStatus();
        EXPECT_EQ (status.error, juce::String());
        EXPECT_EQ (status.completed, (int32_t) wanted.size());
        EXPECT_EQ (status.failed, 0);
    }

    KeywiseLibrary::QueryOptions query;
    query.databaseFile = options.databaseFile;
    std::set<std::string> stored;

    for (const auto& track : KeywiseLibrary::queryTracks (query).tracks)
    {
        EXPECT_TRUE (isUtf8Text (track.path)) << displayTextOfPath (track.path);
        EXPECT_EQ (track.status, "ok") << displayTextOfPath (track.path);
        EXPECT_TRUE (track.getActiveKeyResult().keyResult.keyText.isNotEmpty()) << displayTextOfPath (track.path);
        stored.insert (bytesOfPathText (track.path));
    }

    EXPECT_EQ (stored, wanted);
}

TEST_F (KeywiseBrokenNamesScanTest, TheScanToolNamesALibraryThatIsNoUtf8AsShownAndKeepsItWhereItIs)
{
    const std::string root (bytesOfText (folder.folder.getFullPathName()));
    const auto music = rootText + "/" + juce::String (keywiseBrokenNameFolder ("", 0).substr (1));
    const auto temporary = folder.folder.getChildFile ("data").getChildFile (KEYWISE_PRODUCT_NAME).getChildFile ("Temporary");

    for (const std::string name : { "l\xff.sqlite", "d\xfe/l.sqlite" })
    {
        const auto database = root + "/" + name;
        ASSERT_TRUE (createFolderAtPath (parentOfPath (pathTextOfBytes (database))));
        const auto scan = runApplicationTool (folder.folder, { "--keywise-scan", "--keywise-scan-db=" + fileUriOfBytes (database),
                                                               "--keywise-scan-path=" + music });
        ASSERT_TRUE (scan.exited && scan.exitCode == 0) << scan.describe();
        EXPECT_TRUE (statusOfPath (pathTextOfBytes (database)).isRegularFile) << name;

        juce::var report;
        ASSERT_TRUE (juce::JSON::parse (scan.out, report).wasOk()) << scan.out;
        EXPECT_EQ (report["database"].toString(), displayTextOfPath (pathTextOfBytes (database)));
        EXPECT_EQ (report["scannedCount"], juce::var (2 * (int) std::size (keywiseBrokenNames))) << scan.out;
    }

    // A Library the scan cannot open is named in the error as the user named it, not by the link
    // the tool reached it through, and no link is left behind.
    const auto folderAsLibrary = root + "/d\xfe";
    const auto refused = runApplicationTool (folder.folder, { "--keywise-scan", "--keywise-scan-db=" + fileUriOfBytes (folderAsLibrary),
                                                              "--keywise-scan-path=" + music });
    ASSERT_TRUE (refused.exited) << refused.describe();
    EXPECT_NE (refused.exitCode, 0);
    EXPECT_TRUE (refused.err.contains (displayTextOfPath (pathTextOfBytes (folderAsLibrary)))) << refused.err;
    EXPECT_FALSE (refused.err.contains ("keywise-path-")) << refused.err;
    ASSERT_TRUE (temporary.isDirectory());
    EXPECT_EQ (temporary.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "keywise-path-*"), 0);
}
