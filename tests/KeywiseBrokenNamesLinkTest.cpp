// A plug-in reaching the application's Library over the link when the Library's files have names
// that are no UTF-8, as a file name and as a folder name, at eight folder lengths: the snapshot
// names each track by a path text of its own bytes, the agent opens, reads and streams exactly
// the snapshot's tracks, audition reads each file's samples, and a drag hands the host each file.

#include "KeywiseBrokenNames.h"
#include "KeywiseExternalFileDrag.h"
#include "KeywiseLibraryAgent.h"
#include "KeywiseLibraryAgentClient.h"
#include "KeywiseScanner.h"
#include "KeywiseTestAgentPeer.h"
#include "KeywiseTestFolder.h"
#include "KeywiseTrackPlayer.h"
#include "KeywiseTrackStaging.h"
#include "PluginPathText.h"
#include "PluginUtf8.h"
#include "agentclient/KeywiseTestLibraryAgent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <cstdlib>
#include <set>
#include <fcntl.h>
#include <unistd.h>

namespace
{
namespace Protocol = KeywiseLibraryAgentProtocol;

// At 44100 Hz this is 0.05 seconds, the length the player is later expected to report as
// toneSamples / 44100.0.
constexpr int toneSamples = 2205;

// A short tone whose samples differ from file to file, as a 16-bit WAV file's bytes.
juce::MemoryBlock toneFileBytes (int index)
{
    juce::AudioBuffer<float> tone (1, toneSamples);

    // The pitch rises by 10 Hz with the index: file 0 sounds at 220 Hz, file 3 at 250 Hz. A reply
    // carrying another file's bytes or samples therefore fails the comparisons, where identical
    // tones would hide the mix-up.
    for (int n = 0; n < toneSamples; ++n)
        tone.setSample (0, n, 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 10.0 * index) * n / 44100.0));

    juce::MemoryBlock bytes;
    {
        // The writer owns the stream only once createWriterFor has succeeded. Until then it is a
        // bare pointer, which is why the null branch below has to delete it.
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream, 44100.0, 1, 16, {}, 0));

        if (writer == nullptr)
        {
            delete stream;
            return {};
        }

        writer->writeFromAudioSampleBuffer (tone, 0, toneSamples);
    }
    // The block is complete only here: the end of the scope above destroyed the writer, which
    // finishes the WAV header and releases the stream that was still writing into bytes.
    return bytes;
}

// Takes the path as raw bytes and goes through the system's calls, because the names are not UTF-8
// and must reach the disk unchanged. An existing file is emptied first.
bool writeBytes (const std::string& path, const juce::MemoryBlock& bytes)
{
    const auto handle = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (handle < 0)
        return false;

    // A short write counts as a failure, so a truncated file cannot pass for a good one.
    const bool written = ::write (handle, bytes.getData(), bytes.getSize()) == (ssize_t) bytes.getSize();
    // close stands first in the condition so that the handle is closed even when the write failed;
    // with the operands swapped, a failed write would skip it.
    return ::close (handle) == 0 && written;
}

juce::MemoryBlock readAll (juce::InputStream& stream)
{
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes);
    return bytes;
}

// Decodes the whole reader into one channel, which suits the mono files made here. The same
// function produces the reference samples and the ones under test, so the two can be compared
// exactly, without a tolerance.
std::vector<float> samplesOf (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer (1, (int) reader.lengthInSamples);
    reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

// One file per broken name under that name, and one in a folder under that name.
struct LibraryFile
{
    std::string bytes; // the path on the disk
    juce::MemoryBlock content;
    // Decoded in SetUp from content in memory, not from the disk, so the reference does not depend
    // on opening the broken path.
    std::vector<float> samples;
};

// Gives each test its own folder of broken names and a scanned Library of it. The parameter is the
// index of the folder length handed to keywiseBrokenNameFolder. A failed assertion in SetUp keeps
// the test body from running on a half-built tree.
class KeywiseBrokenNamesLinkTest : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        music = keywiseBrokenNameFolder (std::string (bytesOfText (folder.folder.getFullPathName())), GetParam());
        ASSERT_TRUE (createFolderAtPath (pathTextOfBytes (music)));

        for (const auto* name : keywiseBrokenNames)
        {
            const auto inFolder = music + "/" + name;
            ASSERT_TRUE (createFolderAtPath (pathTextOfBytes (inFolder)));

            for (const auto& path : { music + "/" + name + ".wav", inFolder + "/t.wav" })
            {
                // The number of files so far serves as the tone index, so each file gets its own
                // pitch: the first name's two files take 0 and 1, the second name's take 2 and 3.
                LibraryFile file { path, toneFileBytes ((int) files.size()), {} };
                ASSERT_TRUE (writeBytes (path, file.content));
                // The input stream refers to file.content without copying it, so the samples have
                // to be read before file is moved into the list below.
                std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (file.content, false), true));
                ASSERT_NE (reader, nullptr);
                file.samples = samplesOf (*reader);
                files.push_back (std::move (file));
            }
        }

        KeywiseScanner::Options options;
        options.databaseFile = database;
        options.inputPaths.add (pathTextOfBytes (music));
        const auto scanned = KeywiseScanner::run (options);
        ASSERT_EQ (scanned.error, juce::String());
        // Guards the tests against passing on an incomplete Library: the scan must have counted
        // each file written above.
        ASSERT_EQ (scanned.fileCount, (int) files.size());
    }

    // Matches by bytes rather than by text, so a track whose path text names other bytes finds
    // nothing and yields null. The pointer refers into files, which stays unchanged once SetUp is
    // done.
    const LibraryFile* fileOf (const KeywiseTrackRecord& track) const
    {
        for (const auto& file : files)
            if (bytesOfPathText (track.path) == file.bytes)
                return &file;

        return nullptr;
    }

    // Declared ahead of database, whose initialiser reads it; members are initialised in the order
    // of their declaration.
    KeywiseTestFolder folder { "keywise-broken-names-link" };
    std::string music;
    std::vector<LibraryFile> files;
    juce::File database { folder.folder.getChildFile ("library.sqlite") };
};
} // namespace

TEST_P (KeywiseBrokenNamesLinkTest, APlugInReceivesOpensReadsAndStreamsEveryTrackByItsOwnBytes)
{
    KeywiseLinkSecret secret;
    ASSERT_TRUE (KeywiseLinkSecret::generate (secret));
    KeywiseLibraryAgent::Options options;
    options.queue.databaseFile = database;
    options.queue.workerCount = 1;
    options.secret = secret;
    // Port 0 lets the system pick a free port; both the test peer and the real client ask the
    // agent for the one it got.
    options.port = 0;
    KeywiseLibraryAgent agent (std::move (options));

    KeywiseTestAgentPeer plugIn;
    ASSERT_TRUE (plugIn.connect (agent.getListeningPort(), secret));

    Protocol::Query query;
    query.requestId = 1;
    const auto reply = plugIn.exchange (Protocol::encodeSnapshotRequest (query), 0);
    ASSERT_TRUE (reply.has_value());
    ASSERT_EQ (reply->kind, (uint32_t) Protocol::snapshotKind) << reply->text;
    const auto& snapshot = reply->snapshot;
    ASSERT_EQ (snapshot.tracks.size(), files.size()) << snapshot.tracksError;

    // Together with the equal counts asserted above, this proves a one-to-one match: each track
    // must name a file, and no file may be named twice, so none can be left out.
    std::set<const LibraryFile*> seen;

    for (size_t i = 0; i < snapshot.tracks.size(); ++i)
    {
        const auto& track = snapshot.tracks[i];
        const auto* file = fileOf (track);
        ASSERT_NE (file, nullptr) << track.path;
        const auto shown = displayTextOfPath (track.path);
        EXPECT_TRUE (seen.insert (file).second) << shown;
        EXPECT_TRUE (isUtf8Text (track.path) && isUtf8Text (track.parentPath) && isUtf8Text (track.fileName)) << shown;
        EXPECT_EQ (track.parentPath, parentOfPath (track.path)) << shown;
        // availability runs parallel to tracks, so the same index serves both.
        EXPECT_EQ (snapshot.availability[i], (uint32_t) KeywiseTrackAvailability::available) << shown;

        const auto opened = plugIn.exchange (Protocol::encodeOpenTrack (2, track.portableId), 0);
        ASSERT_TRUE (opened.has_value()) << shown;
        ASSERT_EQ (opened->kind, (uint32_t) Protocol::trackOpened) << shown << ": " << opened->text;
        ASSERT_EQ (opened->length, (uint64_t) file->content.getSize()) << shown;

        // In two chunks, the second from an offset.
        const auto half = opened->length / 2;
        const auto head = plugIn.exchange (Protocol::encodeReadTrack (3, opened->sessionId, 0, (uint32_t) half), 0);
        // The tail asks for the length minus half instead of half again, so that an odd length
        // loses nothing: 5 bytes would be read as 2 and then 3.
        const auto tail = plugIn.exchange (Protocol::encodeReadTrack (4, opened->sessionId, half, (uint32_t) (opened->length - half)), 0);
        ASSERT_TRUE (head.has_value() && tail.has_value()) << shown;
        ASSERT_EQ (head->kind, (uint32_t) Protocol::trackData) << shown << ": " << head->text;
        ASSERT_EQ (tail->kind, (uint32_t) Protocol::trackData) << shown << ": " << tail->text;
        auto read = head->data;
        read.append (tail->data.getData(), tail->data.getSize());
        EXPECT_EQ (read, file->content) << shown;
        plugIn.send (Protocol::encodeCloseTrack (opened->sessionId));
    }

    // The allow-list holds the snapshot's tracks and nothing else.
    const auto refused = plugIn.exchange (Protocol::encodeOpenTrack (5, "no-such-track"), 0);
    // An unknown id must be answered with an error message; a missing reply, as from a dropped
    // connection, fails here.
    ASSERT_TRUE (refused.has_value());
    EXPECT_EQ (refused->kind, (uint32_t) Protocol::error);

    // The real client: its snapshot, its stream of each track, and a drag staged from that stream.
    KeywiseLibraryAgentClient::Options clientOptions;
    clientOptions.port = agent.getListeningPort();
    // Keeps the client on the agent made above, whose port and secret it is given, instead of
    // launching one of its own.
    clientOptions.autoLaunch = false;
    clientOptions.secret = secret;
    KeywiseLibraryAgentClient client (clientOptions);
    client.requestSnapshot (KeywiseKeyModel::velqoModal, { KeyContourType::ecma418, 83.0 }, false);
    // The snapshot arrives in the background, so the test waits until it is ready and no load is
    // still running before taking it.
    ASSERT_TRUE (KeywiseTestLibraryAgent::waitFor ([&client] { const auto s = client.getStatus(); return s.snapshotReady && ! s.loading; }))
        << client.getStatus().text;
    const auto received = client.takeSnapshot();
    ASSERT_TRUE (received.has_value());
    ASSERT_EQ (received->tracks.size(), files.size());

    // Staging holds on to the client by pointer. Being declared after the client, it is destroyed
    // first.
    KeywiseTrackStaging trackStaging (&client);
    trackStaging.setLibraryTracks (received->tracks);

    for (const auto& track : received->tracks)
    {
        const auto* file = fileOf (track);
        ASSERT_NE (file, nullptr) << track.path;
        const auto shown = displayTextOfPath (track.path);

        juce::String error;
        auto stream = client.openTrackStream (track.portableId, error);
        ASSERT_NE (stream, nullptr) << shown << ": " << error;
        EXPECT_EQ (readAll (*stream), file->content) << shown;
        // Lets go of the first stream before the same track is opened a second time for the
        // audition.
        stream.reset();

        auto audition = KeywiseTrackPlayer::openStream (track.path, client.openTrackStream (track.portableId, error));
        ASSERT_TRUE (audition.isUsable()) << shown << ": " << audition.errorText;
        EXPECT_EQ (samplesOf (*audition.reader), file->samples) << shown;
        audition.reader.reset();

        juce::StringArray staged;
        // stageDraggedTracks reports success as an empty string and puts the resulting paths into
        // staged.
        ASSERT_EQ (trackStaging.stageDraggedTracks (trackStaging.createDragDescription ({ track.path }), staged), juce::String()) << shown;
        ASSERT_EQ (staged.size(), 1) << shown;
        // With a client, the staged path must be plain text and not a file URI, since the
        // juce::File below can only open a path it can hold. Its content is then compared to show
        // that it is still the right track.
        EXPECT_TRUE (isUtf8Text (staged[0]) && ! isFileUriText (staged[0])) << shown;
        juce::MemoryBlock copied;
        EXPECT_TRUE (juce::File (staged[0]).loadFileAsData (copied) && copied == file->content) << shown;
    }
}

TEST_P (KeywiseBrokenNamesLinkTest, AuditionPlaysAndADragHandsOverEachFileByItsOwnBytes)
{
    // There is no agent client here, so the drag is expected to hand over the track's own path
    // text, unlike the staged file in the test above.
    KeywiseTrackStaging staging (nullptr);

    for (const auto& file : files)
    {
        const auto path = pathTextOfBytes (file.bytes);
        const auto shown = displayTextOfPath (path);
        ASSERT_TRUE (isFileUriText (path)) << shown;

        auto opened = KeywiseTrackPlayer::openFile (path);
        ASSERT_TRUE (opened.isUsable()) << shown << ": " << opened.errorText;
        EXPECT_EQ (opened.path, path) << shown;

        // The samples are read before opened is moved into the player, which takes the reader
        // along with it.
        EXPECT_EQ (samplesOf (*opened.reader), file.samples) << shown;
        KeywiseTrackPlayer player (0.0);
        ASSERT_EQ (player.load (std::move (opened), 1.0), juce::String()) << shown;
        EXPECT_EQ (player.getLoadedPath(), path) << shown;
        EXPECT_NEAR (player.getTrackLengthSeconds(), toneSamples / 44100.0, 1.0e-9) << shown;

        ASSERT_TRUE (staging.canDragFile (path)) << shown;
        juce::StringArray dragged;
        ASSERT_EQ (staging.stageDraggedTracks (staging.createDragDescription ({ path }), dragged), juce::String()) << shown;
        ASSERT_EQ (dragged, juce::StringArray (path)) << shown;

        // What the host is given is plain ASCII and names the file's own bytes: no link stands in
        // for it, so it still opens after the program has gone.
        const auto uris = makeExternalDragFileUris (dragged);
        ASSERT_EQ (uris.size(), 1) << shown;
        EXPECT_TRUE (uris[0].containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~/:%")) << uris[0];
        EXPECT_EQ (bytesOfFileUri (uris[0]), std::optional<std::string> (file.bytes)) << uris[0];
    }
}

// testing::Range leaves out its end, so the parameters run from 0 to keywiseBrokenNameLengths - 1.
INSTANTIATE_TEST_SUITE_P (PathLengths, KeywiseBrokenNamesLinkTest, testing::Range (0, keywiseBrokenNameLengths));

// Encodes and decodes a message in memory, so it needs neither the music tree nor an agent and
// runs once. Escapes that form UTF-8 come back as a plain path, %c3%a9 as the two bytes of one
// letter. A byte that is no UTF-8 keeps the URI form with upper-case digits, and file:/ gains its
// empty authority.
TEST (KeywiseBrokenNamesLinkTest, ASnapshotReadsEveryFormOfAPathToItsOnePathText)
{
    // As this program writes them, and as another program may (lower-case escapes, escaped UTF-8).
    const std::pair<const char*, const char*> forms[] = {
        { "/music/caf\xc3\xa9.wav", "/music/caf\xc3\xa9.wav" },
        { "file:///music/caf%c3%a9.wav", "/music/caf\xc3\xa9.wav" },
        { "file:///music/a%FF.wav", "file:///music/a%FF.wav" },
        { "file:///music/a%ff.wav", "file:///music/a%FF.wav" },
        { "file:/music/lone%80-byte/t.wav", "file:///music/lone%80-byte/t.wav" },
    };

    Protocol::Snapshot sent;
    sent.requestId = 1;

    for (const auto& [written, read] : forms)
    {
        KeywiseTrackRecord track;
        track.portableId = "id-" + juce::String ((int) sent.tracks.size());
        track.path = juce::String::fromUTF8 (written);
        track.parentPath = parentOfPath (track.path);
        track.pathAliases = { track.path };
        sent.tracks.push_back (track);
        // Pushed in step with tracks, because the two lists are matched by index.
        sent.availability.push_back (KeywiseTrackAvailability::available);
    }

    sent.trackCount = (int32_t) sent.tracks.size();
    Protocol::Message received;
    juce::String error;
    ASSERT_TRUE (Protocol::decodeMessage (Protocol::encodeSnapshot (sent), received, error)) << error;
    ASSERT_EQ (received.snapshot.tracks.size(), std::size (forms));

    for (size_t i = 0; i < std::size (forms); ++i)
    {
        const auto& track = received.snapshot.tracks[i];
        const auto expected = juce::String::fromUTF8 (forms[i].second);
        EXPECT_EQ (track.path, expected) << forms[i].first;
        EXPECT_EQ (track.pathAliases, juce::StringArray (expected)) << forms[i].first;
        // The parent was sent in the spelling of the written path, so this holds only if decoding
        // brings the parent to its one form as well.
        EXPECT_EQ (track.parentPath, parentOfPath (expected)) << forms[i].first;
    }
}
