// File names in every script a collection holds, and names that are no UTF-8 at all (old archives,
// other systems): a folder of real audio files under such names is scanned, served to a plug-in,
// exported as a playlist and listed by the tools, and every file stays reachable by its own bytes
// while every text written is UTF-8.

#include "KeywiseBrokenNames.h"
#include "KeywiseLibrary.h"
#include "KeywiseLibraryAgent.h"
#include "KeywiseMixDocumentJson.h"
#include "KeywisePlaylistImport.h"
#include "KeywiseScanner.h"
#include "KeywiseTestAgentPeer.h"
#include "KeywiseTestFolder.h"
#include "KeywiseToolRun.h"
#include "KeywiseTrackPlayer.h"
#include "PluginPathText.h"
#include "PluginUtf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sys/stat.h>

namespace
{
namespace Protocol = KeywiseLibraryAgentProtocol;

// One row of the table below. The tests use script to label a failure, write bytes to the disk
// unchanged, and compare shown with the names the library and the pages give. For a well-formed
// name the two texts are equal.
struct Name
{
    const char* script;
    const char* bytes; // the file name on the disk
    const char* shown; // as the pages and the snapshot show it
};

// In the shown text each byte that fits no valid sequence becomes one replacement character of its
// own, so the cut four-byte name, with two stray bytes, shows two. A hex escape swallows any hex
// digits after it, which is why the lone byte is followed by a hyphen and not directly by the b of
// "byte". The tests take their expected counts from this table, so a new row is covered without
// further change.
const Name names[] = {
    { "ASCII", "plain track.wav", "plain track.wav" },
    { "accented Latin", "Caf\xc3\xa9 S\xc3\xbc\xc3\x9f.wav", "Caf\xc3\xa9 S\xc3\xbc\xc3\x9f.wav" },
    { "Cyrillic", "\xd0\x9c\xd1\x89\xd0\xb5\xd0\xbd\xd0\xb8\xd0\xb5.wav", "\xd0\x9c\xd1\x89\xd0\xb5\xd0\xbd\xd0\xb8\xd0\xb5.wav" },
    { "Japanese", "\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xae\xe5\xa4\x9c.wav", "\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xae\xe5\xa4\x9c.wav" },
    { "Chinese", "\xe5\xa4\x8d\xe4\xbb\x87.wav", "\xe5\xa4\x8d\xe4\xbb\x87.wav" },
    { "Hangul", "\xeb\xb3\xb5\xec\x88\x98.wav", "\xeb\xb3\xb5\xec\x88\x98.wav" },
    { "Arabic", "\xd8\xa7\xd9\x86\xd8\xaa\xd9\x82\xd8\xa7\xd9\x85.wav", "\xd8\xa7\xd9\x86\xd8\xaa\xd9\x82\xd8\xa7\xd9\x85.wav" },
    { "a byte 0xFF", "bad\xff.wav", "bad\xef\xbf\xbd.wav" },
    { "a lone continuation byte", "lone\x80-byte.wav", "lone\xef\xbf\xbd-byte.wav" },
    { "a lead byte before the extension", "lead\xf0.wav", "lead\xef\xbf\xbd.wav" },
    { "a cut two-byte sequence", "cut\xc3.wav", "cut\xef\xbf\xbd.wav" },
    { "a cut four-byte sequence", "cut\xf0\x9f.wav", "cut\xef\xbf\xbd\xef\xbf\xbd.wav" },
    { "an overlong form", "long\xc0\xaf.wav", "long\xef\xbf\xbd\xef\xbf\xbd.wav" },
};

juce::String bytesText (const char* bytes) { return textOfBytes (bytes); }

// Writes a quarter of a second of a 440 Hz sine, mono and 16-bit: 11025 samples at 44100 Hz. The
// detection test expects exactly that length in the report, so the two must change together. The
// writer is destroyed on return, which completes the WAV header and closes the file before the
// caller goes on.
bool writeTone (const juce::File& file)
{
    juce::AudioBuffer<float> tone (1, 11025);

    for (int n = 0; n < tone.getNumSamples(); ++n)
        tone.setSample (0, n, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * n / 44100.0));

    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return false;

    // The writer gets the bare pointer while the unique_ptr still owns the stream. If no writer
    // can be made, the early return below therefore still deletes the stream; ownership is given
    // up only after the check.
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
}

// Checks the raw bytes on the disk, since reading the file as a juce::String first would already
// interpret them. A file that cannot be read counts as a failure too.
bool isUtf8File (const juce::File& file)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) && isWellFormedUtf8 (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
}

// Run with music folders whose paths differ by one byte, so that every name ends once at each
// offset of JUCE's four-byte rounding of a text's storage.
class KeywiseFileNameBytesTest : public testing::TestWithParam<int>
{
protected:
    // Each test starts from a freshly scanned library. A fatal assertion here keeps the test's
    // body from running, so the bodies can rely on the files and the database being there.
    void SetUp() override
    {
        // The parameter is the number of letters added to the folder name: 0 gives "music", 3
        // gives "musicmmm". Each step moves the end of the paths below it by one byte.
        music = folder.folder.getChildFile ("music" + juce::String::repeatedString ("m", GetParam()));
        ASSERT_TRUE (music.createDirectory());

        for (const auto& name : names)
            ASSERT_TRUE (writeTone (fileNamed (name))) << name.script;

        KeywiseScanner::Options options;
        options.databaseFile = database;
        options.inputPaths.add (music.getFullPathName());
        const auto scanned = KeywiseScanner::run (options);
        ASSERT_EQ (scanned.error, juce::String());
        // The count shows that no name was skipped and no two were merged into one track, which
        // can happen when different broken bytes are replaced by the same character.
        ASSERT_EQ (scanned.fileCount, (int) std::size (names));
    }

    // Joined as bytes: JUCE's joining of texts reads a name that is no UTF-8 as characters.
    juce::File fileNamed (const Name& name) const
    {
        // The folder, the slash and the name become one byte string before it is turned into text.
        // The File is then made without JUCE's checking and tidying of the path, so the text stays
        // as built.
        return juce::File::createFileWithoutCheckingPath (textOfBytes (std::string (bytesOfText (music.getFullPathName())) + "/" + name.bytes));
    }

    // Opens the database that SetUp filled and reads the tracks back from it, so what the caller
    // sees has been through storage.
    std::vector<KeywiseTrackRecord> libraryTracks() const
    {
        KeywiseLibrary::QueryOptions query;
        query.databaseFile = database;
        return KeywiseLibrary::queryTracks (query).tracks;
    }

    // Must stay declared before database, whose initialiser asks it for the folder: members are
    // initialised in the order of declaration.
    KeywiseTestFolder folder { "keywise-file-name-bytes" };
    juce::File music;
    juce::File database { folder.folder.getChildFile ("library.sqlite") };
};

// Compares bytes because two broken names can look alike as shown text. The result points into the
// given vector, so it is valid only as long as that vector is alive and unchanged; null means no
// track has the path.
const KeywiseTrackRecord* findByBytes (const std::vector<KeywiseTrackRecord>& tracks, const juce::File& file)
{
    for (const auto& track : tracks)
        if (bytesOfPathText (track.path) == bytesOfText (file.getFullPathName()))
            return &track;

    return nullptr;
}
} // namespace

// Checks the conversions on path texts alone; nothing is read from the disk, so /music need not
// exist.
TEST (KeywisePathText, AFileUriCarriesEveryByteAndTheShownNameIsUtf8)
{
    for (const auto& name : names)
    {
        const auto path = "/music/" + bytesText (name.bytes);
        const auto uri = fileUriForPath (path);

        EXPECT_TRUE (uri.startsWith ("file:///music/")) << name.script;
        // The percent sign is the one means of escape in this set, so a space, an accented letter
        // and a broken byte all have to appear as %XX. "plain track.wav" thus has to end up as
        // "plain%20track.wav".
        EXPECT_TRUE (uri.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~/:%")) << name.script;
        ASSERT_TRUE (pathOfFileUri (uri).has_value()) << name.script;
        EXPECT_EQ (bytesOfText (*pathOfFileUri (uri)), bytesOfText (path)) << name.script;
        // The UTF-8 form of a path has to be reversible, unlike the shown name: going there and
        // back must give the same bytes, even for the names that are no UTF-8.
        EXPECT_EQ (bytesOfText (pathOfUtf8Text (pathAsUtf8Text (path))), bytesOfText (path)) << name.script;
        EXPECT_TRUE (isUtf8Text (pathAsUtf8Text (path))) << name.script;
        EXPECT_EQ (displayFileNameOfPath (path), juce::String::fromUTF8 (name.shown)) << name.script;
    }

    EXPECT_EQ (pathAsUtf8Text ("/music/plain.wav"), "/music/plain.wav");
    // The scheme is matched whatever its case and localhost counts as this machine. %20 becomes a
    // space and %2B a plus sign.
    EXPECT_EQ (bytesOfText (*pathOfFileUri ("FILE://localhost/a%20b%2Bc")), "/a b+c");

    // Refused in turn: another host, an escape cut short, an escape that is not hexadecimal, an
    // encoded zero byte (which would end the path early in a system call), a bare path without a
    // scheme, and a URI whose path does not start at the root.
    for (const auto* broken : { "file://host/a.wav", "file:///a%2", "file:///a%zz", "file:///a%00b", "/music/a.wav", "file:a.wav" })
        EXPECT_FALSE (pathOfFileUri (broken).has_value()) << broken;
}

TEST_P (KeywiseFileNameBytesTest, APlugInReceivesEveryTrackAndOpensTheOnesThatAreNoUtf8ByTheirOwnBytes)
{
    KeywiseLinkSecret secret;
    // The agent and the test's peer need the same secret. The agent gets its copy through options,
    // which are moved away below, so this variable is kept for the peer's connect.
    ASSERT_TRUE (KeywiseLinkSecret::generate (secret));
    KeywiseLibraryAgent::Options options;
    options.queue.databaseFile = database;
    options.queue.workerCount = 1;
    options.secret = secret;
    // A port of its own: the application's port may be held by an application that another test started.
    options.port = 0;
    KeywiseLibraryAgent agent (std::move (options));

    // With port 0 the system picks a free port, so the peer has to ask the running agent which one
    // it got.
    KeywiseTestAgentPeer plugIn;
    ASSERT_TRUE (plugIn.connect (agent.getListeningPort(), secret));

    Protocol::Query query;
    query.requestId = 1;
    const auto reply = plugIn.exchange (Protocol::encodeSnapshotRequest (query), 0);
    ASSERT_TRUE (reply.has_value());
    ASSERT_EQ (reply->kind, (uint32_t) Protocol::snapshotKind) << reply->text;
    const auto& tracks = reply->snapshot.tracks;
    // The count together with the search below shows that each name arrived exactly once: there
    // are as many tracks as names, and each name finds its own.
    ASSERT_EQ (tracks.size(), std::size (names)) << reply->snapshot.tracksError;

    for (const auto& name : names)
    {
        const auto file = fileNamed (name);
        const auto* track = findByBytes (tracks, file);
        ASSERT_NE (track, nullptr) << name.script;
        // The row holds both sides of a name: fileName is fit to be shown, with replacement
        // characters, while path and parentPath still lead to the original bytes.
        EXPECT_EQ (track->fileName, juce::String::fromUTF8 (name.shown)) << name.script;
        EXPECT_EQ (bytesOfPathText (track->parentPath), bytesOfText (music.getFullPathName())) << name.script;

        // What the plug-in does with a row: play the local file, or stream it from the application.
        EXPECT_TRUE (KeywiseTrackPlayer::openFile (track->path).isUsable()) << name.script;

        // The track is asked for by its portable id and not by its path. The length in the answer
        // is compared with the file on the disk, so a neighbour of another length would be
        // noticed.
        const auto opened = plugIn.exchange (Protocol::encodeOpenTrack (2, track->portableId), 0);
        ASSERT_TRUE (opened.has_value()) << name.script;
        ASSERT_EQ (opened->kind, (uint32_t) Protocol::trackOpened) << name.script << ": " << opened->text;
        EXPECT_EQ ((juce::int64) opened->length, file.getSize()) << name.script;

        // The first four bytes of a WAV file are "RIFF", which shows that the session reads the
        // file's content from its start.
        const auto head = plugIn.exchange (Protocol::encodeReadTrack (3, opened->sessionId, 0, 4), 0);
        ASSERT_TRUE (head.has_value()) << name.script;
        EXPECT_EQ (head->data.toString(), "RIFF") << name.script;
        // Sent without waiting for an answer. The session is closed before the next name opens its
        // own, and the request numbers 2 and 3 can be used again because each exchange above has
        // finished by then.
        plugIn.send (Protocol::encodeCloseTrack (opened->sessionId));
    }
}

TEST_P (KeywiseFileNameBytesTest, TheLibraryExportedAsAPlaylistIsUtf8AndImportsBackWholeInOrder)
{
    juce::StringArray exported;

    // The order is whatever the library query returns. The test does not demand a particular one,
    // just that the import gives back the order that was exported.
    for (const auto& track : libraryTracks())
        exported.add (track.getReference());

    ASSERT_EQ (exported.size(), (int) std::size (names));
    const auto playlist = folder.folder.getChildFile ("every name.m3u8");
    ASSERT_EQ (exportM3uPlaylist (playlist, "Every name", exported), juce::String());
    EXPECT_TRUE (isUtf8File (playlist));

    const auto imported = importM3uPlaylist (playlist);
    EXPECT_EQ (imported.error, juce::String());
    EXPECT_EQ (imported.skipped, juce::StringArray());
    ASSERT_EQ (imported.paths.size(), exported.size());

    // Compared as bytes, so a path that merely looks the same after its broken bytes were replaced
    // does not pass.
    for (int i = 0; i < exported.size(); ++i)
        EXPECT_EQ (bytesOfPathText (imported.paths[i]), bytesOfPathText (exported[i])) << i;
}

TEST_P (KeywiseFileNameBytesTest, TheToolsReportsNameEachFileByAUriThatReachesIt)
{
    // The tools run as child processes, so the names also pass through the command line and the
    // printed JSON. The listing reads the database that this scan has just updated.
    const auto scan = runApplicationTool (folder.folder, { "--keywise-scan", "--keywise-scan-db=" + database.getFullPathName(),
                                                           "--keywise-scan-path=" + music.getFullPathName() });
    ASSERT_TRUE (scan.exited && scan.exitCode == 0) << scan.describe();
    const auto listing = runApplicationTool (folder.folder, { "--keywise-library", "--keywise-library-db=" + database.getFullPathName() });
    ASSERT_TRUE (listing.exited && listing.exitCode == 0) << listing.describe();

    // Both reports are held to the same shape: a "tracks" array whose entries have a "path" to
    // read and a "fileUri" to open the file with.
    for (const auto* report : { &scan, &listing })
    {
        EXPECT_TRUE (isUtf8Text (report->out));
        juce::var json;
        ASSERT_TRUE (juce::JSON::parse (report->out, json).wasOk()) << report->out;
        const auto* tracks = json["tracks"].getArray();
        ASSERT_NE (tracks, nullptr) << report->out;
        ASSERT_EQ (tracks->size(), (int) std::size (names));

        std::vector<std::string> reached;

        for (const auto& track : *tracks)
        {
            const auto path = pathOfFileUri (track["fileUri"].toString());
            ASSERT_TRUE (path.has_value()) << track["path"].toString();
            EXPECT_TRUE (juce::File (*path).existsAsFile()) << track["path"].toString();
            // The path field is for people: its broken bytes are replaced, so it need not lead to
            // the file. The URI is what gives the bytes back.
            EXPECT_EQ (track["path"].toString(), withInvalidUtf8Replaced (*path));
            reached.emplace_back (bytesOfText (*path));
        }

        for (const auto& name : names)
            EXPECT_NE (std::find (reached.begin(), reached.end(), std::string (bytesOfText (fileNamed (name).getFullPathName()))), reached.end())
                << name.script;
    }
}

TEST_P (KeywiseFileNameBytesTest, TheDetectionReportNamesAnInputThatIsNoUtf8ByItsUri)
{
    juce::StringArray arguments { "--keywise-detect" };
    juce::Array<juce::File> inputs;

    // Takes just the rows that are no UTF-8, asking the function and not the position in the
    // table, so rows may be added or moved freely.
    for (const auto& name : names)
        if (! isUtf8Text (bytesText (name.bytes)))
            inputs.add (fileNamed (name));

    // The option and the path are joined as bytes before they become one text, for the same reason
    // as in fileNamed: joining JUCE texts would read the broken name as characters.
    for (const auto& input : inputs)
        arguments.add (textOfBytes ("--keywise-detect-path=" + std::string (bytesOfText (input.getFullPathName()))));

    const auto run = runApplicationTool (folder.folder, arguments);
    ASSERT_TRUE (run.exited && run.exitCode == 0) << run.describe();
    EXPECT_TRUE (isUtf8Text (run.out));
    juce::var report;
    ASSERT_TRUE (juce::JSON::parse (run.out, report).wasOk()) << run.out;
    const auto& entries = report.getDynamicObject()->getProperties();
    // The entries are keyed by URI, and a JSON object keeps one value for a key. Two inputs that
    // shared a key would therefore make this count smaller than the number of inputs.
    ASSERT_EQ (entries.size(), inputs.size()) << run.out;

    // A JUCE object keeps its properties in the order they were added, so entry i belongs to input
    // i as long as the tool reports in the order of its arguments.
    for (int i = 0; i < inputs.size(); ++i)
    {
        const auto entry = entries.getValueAt (i);
        EXPECT_EQ (entries.getName (i).toString(), fileUriForPath (inputs[i].getFullPathName())); // two such names never share a key
        EXPECT_EQ ((int) entry["lengthInSamples"], 11025) << run.out;                             // the file itself was read
        const auto path = pathOfFileUri (entry["fileUri"].toString());
        ASSERT_TRUE (path.has_value()) << run.out;
        EXPECT_EQ (bytesOfText (*path), bytesOfText (inputs[i].getFullPathName()));
    }
}

// The end of the range is not included, so the lengths are 0 to 7. That is two rounds of the
// four-byte storage step, each offset being met twice.
INSTANTIATE_TEST_SUITE_P (PathLengths, KeywiseFileNameBytesTest, testing::Range (0, 8));

namespace
{
// A short tone as WAV bytes, written under any name by the system's own calls.
std::string toneWavBytes()
{
    // The inner block matters: the writer has to be destroyed before the bytes are copied, since
    // its end completes the WAV header and the stream's end trims the block to the size written.
    // The tone has 4410 samples, the length the report is checked against below.
    juce::MemoryBlock block;
    {
        juce::AudioBuffer<float> tone (1, 4410);

        for (int n = 0; n < tone.getNumSamples(); ++n)
            tone.setSample (0, n, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * n / 44100.0));

        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream, 44100.0, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

// Goes around juce::File, so the path reaches the system as the bytes given. The folder must exist
// already; otherwise the stream fails to open and the result is false.
bool writeBytes (const std::string& path, const std::string& bytes)
{
    std::ofstream stream (path, std::ios::binary);
    stream.write (bytes.data(), (std::streamsize) bytes.size());
    return stream.good();
}

// A file that cannot be read or parsed gives a void var. Its getDynamicObject() is null, which the
// caller checks before it looks at any entry.
juce::var readReport (const juce::File& file)
{
    juce::var report;
    return juce::JSON::parse (file.loadFileAsString(), report).wasOk() ? report : juce::var();
}
} // namespace

TEST (KeywiseFileNameBytesTools, TheDetectionToolReadsEveryBrokenNameAtEveryPathLengthAndItsReportFedBackNamesTheSameFiles)
{
    KeywiseTestFolder folder { "keywise-broken-names" };
    const std::string root (bytesOfText (folder.folder.getFullPathName()));
    const auto wav = toneWavBytes();
    std::vector<std::string> paths;

    for (int length = 0; length < keywiseBrokenNameLengths; ++length)
    {
        // The helper has to give a different folder for each length: mkdir fails on one that
        // exists, and the assertion would stop the test.
        const auto parent = keywiseBrokenNameFolder (root, length);
        ASSERT_EQ (::mkdir (parent.c_str(), 0700), 0);

        for (const auto* name : keywiseBrokenNames)
        {
            paths.push_back (parent + "/" + name + ".wav"); // the broken bytes end the file name before its extension
            paths.push_back (parent + "/" + name);          // ... or the whole path
            // No slash stands between parent and name here, so the name becomes the end of a
            // folder name beside parent, not something inside it.
            ASSERT_EQ (::mkdir ((parent + name).c_str(), 0700), 0);
            paths.push_back (parent + name + "/ok.wav"); // ... or a folder name
        }
    }

    // The first report goes to a file whose name and folder are no UTF-8, and is fed back from there.
    const auto firstReport = root + "/out\xf0/first\xff.json";
    // The test never creates the folder this report goes into, so the tool has to make it under
    // its exact bytes. The rename further down fails if it did not.
    juce::StringArray arguments { "--keywise-detect", "--keywise-detect-key-only", "--keywise-detect-no-level",
                                  textOfBytes ("--keywise-detect-output=" + firstReport) };

    for (const auto& path : paths)
    {
        ASSERT_TRUE (writeBytes (path, wav));
        arguments.add (textOfBytes ("--keywise-detect-path=" + path)); // handed to the child as bytes
    }

    const auto first = runApplicationTool (folder.folder, arguments);
    ASSERT_TRUE (first.exited && first.exitCode == 0) << first.describe();
    // This run gets no paths of its own, just the first report, so it finds the files through what
    // that report says. The first report must keep its broken name until this run has ended; the
    // rename comes after it.
    const auto second = runApplicationTool (folder.folder, { "--keywise-detect", "--keywise-detect-key-only", "--keywise-detect-no-level",
                                                             textOfBytes ("--keywise-detect-inputs=" + firstReport),
                                                             "--keywise-detect-output=second.json" });
    ASSERT_TRUE (second.exited && second.exitCode == 0) << second.describe();

    // The first report read by its bytes, under a name of the test's own.
    ASSERT_EQ (::rename (firstReport.c_str(), (root + "/first.json").c_str()), 0);

    for (const auto* name : { "first.json", "second.json" })
    {
        const auto file = folder.folder.getChildFile (name);
        EXPECT_TRUE (isUtf8File (file)) << name;
        const auto report = readReport (file);
        ASSERT_NE (report.getDynamicObject(), nullptr) << name;
        const auto& entries = report.getDynamicObject()->getProperties();
        ASSERT_EQ (entries.size(), (int) paths.size()) << name; // no two files share a key

        // Both reports are compared with the same list by position. The second one can pass only
        // if the order, too, survived being written and read back.
        for (int i = 0; i < entries.size(); ++i)
        {
            const auto key = entries.getName (i).toString();
            const auto path = pathOfFileUri (key);
            ASSERT_TRUE (path.has_value()) << name << ": " << key;
            EXPECT_EQ (bytesOfText (*path), paths[(size_t) i]) << name;
            EXPECT_EQ (entries.getValueAt (i)["fileUri"].toString(), key) << name;

            // The file itself was read; one without an extension is named no audio, as any such file is.
            const bool hasExtension = paths[(size_t) i].size() > 4 && paths[(size_t) i].substr (paths[(size_t) i].size() - 4) == ".wav";
            // Of the three paths made for each name, the middle one has no extension. It still
            // gets an entry under its own key, with length 0 and a status that says why, and does
            // not make the tool fail.
            EXPECT_EQ ((int) entries.getValueAt (i)["lengthInSamples"], hasExtension ? 4410 : 0) << name << ": " << key;
            EXPECT_EQ (entries.getValueAt (i)["status"].toString(), hasExtension ? "ok" : "unsupported audio format") << name << ": " << key;
        }
    }
}

TEST (KeywiseFileNameBytesTools, TheScanToolKeepsItsDatabaseInAFolderWhoseNameIsNoUtf8)
{
    KeywiseTestFolder folder { "keywise-broken-database" };
    const std::string root (bytesOfText (folder.folder.getFullPathName()));
    const auto wav = toneWavBytes();

    // Here the broken bytes are in folder names alone: at the end of the database's folder name
    // and in the middle of the music folder's, as in "lib", the bytes, "music". The file names
    // themselves are plain.
    for (const auto* name : { "lib\xf0", "lib\xf0\x9f", "lib\xc3", "lib\x80" })
    {
        const auto database = root + "/" + name + "/l.sqlite";
        const auto music = root + "/" + name + "music";
        ASSERT_EQ (::mkdir ((root + "/" + name).c_str(), 0700), 0);
        ASSERT_EQ (::mkdir (music.c_str(), 0700), 0);
        ASSERT_TRUE (writeBytes (music + "/x.wav", wav));

        const auto scan = runApplicationTool (folder.folder, { "--keywise-scan", textOfBytes ("--keywise-scan-db=" + database),
                                                               textOfBytes ("--keywise-scan-path=" + music) });
        ASSERT_TRUE (scan.exited && scan.exitCode == 0) << scan.describe();
        EXPECT_TRUE (isUtf8Text (scan.out));
        struct stat info
        {
        };
        // The database was not there before the scan, so finding it by its exact bytes shows that
        // the tool created it in this folder and not under a replaced name.
        EXPECT_EQ (::stat (database.c_str(), &info), 0) << name;
        juce::var json;
        ASSERT_TRUE (juce::JSON::parse (scan.out, json).wasOk()) << scan.out;
        ASSERT_NE (json["tracks"].getArray(), nullptr) << scan.out;
        ASSERT_EQ (json["tracks"].getArray()->size(), 1) << scan.out;
        // A URI that cannot be read falls back to a text that cannot equal the path, so the check
        // fails with a message and an empty optional is never dereferenced.
        EXPECT_EQ (bytesOfText (pathOfFileUri (json["tracks"][0]["fileUri"].toString()).value_or ("")), music + "/x.wav");
    }
}

namespace
{
// Every broken name in a file name, ending a file name and ending a folder name, at every length.
juce::StringArray brokenNamePaths (const std::string& root)
{
    // Builds texts only and creates nothing on the disk. The three forms of a name stand next to
    // each other, and the caller's checks by index rely on this order staying the same.
    juce::StringArray paths;

    for (int length = 0; length < keywiseBrokenNameLengths; ++length)
    {
        const auto parent = keywiseBrokenNameFolder (root, length);

        for (const auto* name : keywiseBrokenNames)
            for (const auto& path : { parent + "/" + name + ".wav", parent + "/" + name, parent + name + "/ok.wav" })
                paths.add (pathTextOfBytes (path));
    }

    return paths;
}
} // namespace

TEST (KeywiseFileNameBytesTools, APlaylistAndAMixOfEveryBrokenNameAtEveryPathLengthReadBackToTheSameBytes)
{
    KeywiseTestFolder folder { "keywise-broken-documents" };
    const std::string root (bytesOfText (folder.folder.getFullPathName()));
    const auto paths = brokenNamePaths (root);
    const auto wav = toneWavBytes();

    // The export names only files that are there.
    for (const auto& path : paths)
    {
        // Back to bytes for the system calls. For "/r/p/n.wav" the two calls below make "/r" and
        // then "/r/p". Their results are not looked at because many paths share a folder, which
        // then exists already; a folder that is really lacking shows in writeBytes.
        const auto bytes = bytesOfPathText (path);
        const auto slash = bytes.rfind ('/');
        ::mkdir (bytes.substr (0, bytes.rfind ('/', slash - 1)).c_str(), 0700);
        ::mkdir (bytes.substr (0, slash).c_str(), 0700);
        ASSERT_TRUE (writeBytes (bytes, wav)) << bytes;
    }

    // A playlist names audio files: those with the extension.
    juce::StringArray tracks;

    // Keeps two of the three forms: the name before the extension and the folder name. The bare
    // name has no extension and is left to the mix document below, which takes all the paths.
    for (const auto& path : paths)
        if (path.endsWith (".wav"))
            tracks.add (path);

    const auto playlist = folder.folder.getChildFile ("broken.m3u8");
    ASSERT_EQ (exportM3uPlaylist (playlist, "Broken", tracks), juce::String());
    EXPECT_TRUE (isUtf8File (playlist));
    const auto imported = importM3uPlaylist (playlist);
    EXPECT_EQ (imported.error, juce::String());
    ASSERT_EQ (imported.paths.size(), tracks.size()) << imported.skipped.joinIntoString ("|");

    for (int i = 0; i < tracks.size(); ++i)
        EXPECT_EQ (imported.paths[i], tracks[i]) << i;

    // Each path a slot with a display override; the document is written and read back whole.
    KeywiseMixDocument document;

    // Each path is used twice, as a slot's path and as the key of a display override, so both ways
    // of storing a reference in the document are tried with the same names.
    for (const auto& path : paths)
    {
        KeywiseMixPlanner::Slot slot;
        slot.path = path;
        document.slots.push_back (slot);
        document.sharing.setTrackDisplayOverride (path, { "Artist", "" });
    }

    document.normalise();
    const auto mix = folder.folder.getChildFile ("broken.kwxmix");
    ASSERT_EQ (writeMixDocumentFile (document, mix), "");
    EXPECT_TRUE (isUtf8File (mix));
    const auto read = readMixDocumentFile (mix);
    ASSERT_EQ (read.error, "");
    // Slots are a list and would keep their number even if two paths became the same text. The
    // overrides are looked up by track, so their number, checked next, is what would shrink.
    ASSERT_EQ (read.document.slots.size(), (size_t) paths.size());
    EXPECT_EQ (read.document.sharing.trackDisplayOverrides.size(), (size_t) paths.size()); // no two share a reference

    for (int i = 0; i < paths.size(); ++i)
    {
        // The position has to match as well as the text, since the order of the slots is the order
        // of the mix. The override is then looked up by the original path, not by the one just
        // read.
        EXPECT_EQ (read.document.slots[(size_t) i].path, paths[i]) << i;
        EXPECT_NE (read.document.sharing.findTrackDisplayOverride (paths[i]), nullptr) << i;
    }
}
