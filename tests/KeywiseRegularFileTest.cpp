// Folders hold more than audio files: named pipes, sockets, links to devices, links that lead
// nowhere, and names whose bytes are no UTF-8. The tools run as the application a script starts,
// so a read that blocks shows as a tool that never ends instead of a suite that hangs.

#include "KeywiseDetector.h"
#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixSettingsPresetCatalog.h"
#include "KeywisePlaylistImport.h"
#include "KeywiseScanner.h"
#include "KeywiseTransferDocument.h"
#include "KeywiseTransitionPreset.h"
#include "KeywiseTransitionPresetCatalog.h"
#include "PluginCommandLine.h"
#include "PluginPathText.h"
#include "KeywisePathKeys.h"
#include "PluginRegularFile.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseSourceTree.h"
#include "KeywiseTestFolder.h"
#include "KeywiseToolRun.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// The bytes 0xFF and 0xC3 0x28 are no UTF-8; JSON text carries one U+FFFD for each invalid byte.
const char* const oddName = "bad\xff-\xc3(.flac";
const char* const oddNameInJson = "bad\xef\xbf\xbd-\xef\xbf\xbd(.flac";

// A lone continuation byte, which JUCE reads as the end of the text when it sizes one.
const char* const strayByteName = "stray\x80-byte-followed-by-a-long-tail-of-plain-letters.flac";

struct SpecialEntry
{
    const char* name;
    const char* detectStatus; // in the detection report
    bool scanned;             // named on the scan tool's command line, it has its line in the report
};

const SpecialEntry specialEntries[] = {
    { "fifo.wav", "unsupported audio format", true },
    { "socket.wav", "unsupported audio format", true },
    { "zero.wav", "unsupported audio format", true }, // a link to /dev/zero
    { "x.wav", "file not found", false },             // a folder: walked, and it holds no audio
    { "loop.wav", "file not found", true },           // a link to itself
    { "dangling.wav", "file not found", true },
};

class KeywiseRegularFileTest : public testing::Test
{
protected:
    KeywiseRegularFileTest()
    {
        const auto audio = getSourceTreeFile ("test/keywise-dj/re3-e-phrygian.flac");
        in.createDirectory();
        audio.copyFileTo (in.getChildFile ("real.flac"));
        audio.copyFileTo (oddFile());

        const auto at = [this] (const char* name) { return in.getChildFile (name).getFullPathName().toStdString(); };
        ::mkfifo (at ("fifo.wav").c_str(), 0600);
        ::symlink ("/dev/zero", at ("zero.wav").c_str());
        in.getChildFile ("x.wav").createDirectory();
        ::symlink (at ("loop.wav").c_str(), at ("loop.wav").c_str());
        ::symlink (at ("missing.wav").c_str(), at ("dangling.wav").c_str());

        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto socketPath = at ("socket.wav");
        socketHandle = ::socket (AF_UNIX, SOCK_STREAM, 0);

        if (socketPath.size() < sizeof (address.sun_path))
        {
            std::copy (socketPath.begin(), socketPath.end(), address.sun_path);
            socketBound = ::bind (socketHandle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
        }
    }

    ~KeywiseRegularFileTest() override { ::close (socketHandle); }

    juce::File oddFile() const { return named (oddName); }

    // Built from the bytes with their count, the one way JUCE copies such a name as it is.
    juce::File named (const char* bytes) const
    {
        return juce::File (in.getFullPathName() + "/" + juce::String::fromUTF8 (bytes, (int) std::strlen (bytes)));
    }

    void expectNoControlCharacters (const juce::String& report)
    {
        for (auto p = report.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            EXPECT_TRUE (c >= 0x20 || c == '\n' || c == '\r') << "character " << (int) c << " in " << report;
        }

        EXPECT_FALSE (report.contains ("\\u00")) << report;
    }

    juce::var parse (const juce::String& text)
    {
        juce::var report;
        EXPECT_TRUE (juce::JSON::parse (text, report).wasOk()) << text;
        return report;
    }

    KeywiseTestFolder folder { "keywise-regular-file" };
    juce::File in { folder.folder.getChildFile ("in") };
    int socketHandle = -1;
    bool socketBound = false;
};
} // namespace

TEST_F (KeywiseRegularFileTest, OnlyRegularFilesAfterLinksAreFollowedCount)
{
    ASSERT_TRUE (socketBound);
    EXPECT_TRUE (isRegularFile (in.getChildFile ("real.flac")));
    EXPECT_TRUE (isRegularFile (oddFile()));
    EXPECT_FALSE (isRegularFile (juce::File()));

    for (const auto& entry : specialEntries)
        EXPECT_FALSE (isRegularFile (in.getChildFile (entry.name))) << entry.name;

    // Discovery of the folder finds the audio files and nothing else, each name with its own bytes.
    const auto stray = named (strayByteName);
    ASSERT_TRUE (stray.replaceWithText ("not audio, but named as audio"));

    KeywiseScanner::Options options;
    options.inputPaths.add (in.getFullPathName());
    juce::StringArray files;
    ASSERT_TRUE (KeywiseScanner::collectInputFiles (options, files));
    ASSERT_EQ (files.size(), 3);
    EXPECT_EQ (bytesOfPathText (files[0]), bytesOfText (oddFile().getFullPathName()));
    EXPECT_EQ (displayFileNameOfPath (files[1]), "real.flac");
    EXPECT_EQ (bytesOfPathText (files[2]), bytesOfText (stray.getFullPathName()));

    // Its path key and a stored text keep every byte too.
    EXPECT_STREQ (pathKeyFor (stray.getFullPathName()).toRawUTF8(), stray.getFullPathName().toRawUTF8());

    PluginSQLiteDatabase database;
    juce::String error;
    ASSERT_TRUE (database.open (folder.folder.getChildFile ("bytes.sqlite"), error)) << error;
    ASSERT_TRUE (database.execute ("create table t (path text)", error)) << error;
    {
        PluginSQLiteStatement insert (database, "insert into t values (?)", error);
        ASSERT_TRUE (insert.bindPathText (1, pathTextOfFile (stray), error) && insert.stepToCompletion (error)) << error;
    }
    PluginSQLiteStatement select (database, "select path from t", error);
    ASSERT_EQ (sqlite3_step (select.getHandle()), SQLITE_ROW) << error;
    EXPECT_EQ (std::string_view (reinterpret_cast<const char*> (sqlite3_column_text (select.getHandle(), 0))), bytesOfText (stray.getFullPathName()));
    EXPECT_EQ (bytesOfPathText (select.getColumnPathText (0)), bytesOfText (stray.getFullPathName()));

    // Gone before the folder is: JUCE's own walk that deletes it would overrun a buffer on this name.
    EXPECT_EQ (::unlink (stray.getFullPathName().toRawUTF8()), 0);
}

TEST_F (KeywiseRegularFileTest, DetectionToolReportsEveryKindAndAnalysesTheRest)
{
    ASSERT_TRUE (socketBound);
    juce::StringArray arguments { "--keywise-detect", "--keywise-detect-key-only", "--keywise-detect-no-level" };

    for (const auto& entry : specialEntries)
        arguments.add ("--keywise-detect-path=in/" + juce::String (entry.name));

    arguments.add ("--keywise-detect-path=in/" + juce::String::fromUTF8 (oddName, (int) std::strlen (oddName)));
    arguments.add ("--keywise-detect-path=in/real.flac");

    const auto run = runApplicationTool (folder.folder, arguments);
    ASSERT_TRUE (run.exited && run.exitCode == 0) << run.describe();
    expectNoControlCharacters (run.out);

    const auto report = parse (run.out);
    const auto statusOf = [&] (const juce::String& input) { return report.getProperty (juce::Identifier ("in/" + input), {})["status"].toString(); };

    for (const auto& entry : specialEntries)
        EXPECT_EQ (statusOf (entry.name), entry.detectStatus) << entry.name;

    // A name that is no UTF-8 is keyed by the URI of the file's absolute path.
    const auto oddUri = fileUriOfBytes (std::string (bytesOfText (folder.folder.getFullPathName())) + "/in/" + oddName);
    EXPECT_EQ (report.getProperty (juce::Identifier (oddUri), {})["status"].toString(), "ok") << run.out;
    EXPECT_EQ (statusOf ("real.flac"), "ok");
}

TEST_F (KeywiseRegularFileTest, ScanToolStoresTheOriginalBytesAndTheListingShowsThemAsText)
{
    ASSERT_TRUE (socketBound);
    juce::StringArray arguments { "--keywise-scan", "--keywise-scan-db=D", "--keywise-scan-key-only",
                                  "--keywise-scan-no-level", "--keywise-scan-path=in" };

    for (const auto& entry : specialEntries)
        arguments.add ("--keywise-scan-path=in/" + juce::String (entry.name));

    const auto scan = runApplicationTool (folder.folder, arguments);
    ASSERT_TRUE (scan.exited && scan.exitCode == 0) << scan.describe();
    expectNoControlCharacters (scan.out);

    juce::StringArray expectedPaths;
    juce::StringArray expectedStatuses;

    for (const auto& entry : specialEntries)
    {
        if (entry.scanned)
        {
            expectedPaths.add (in.getChildFile (entry.name).getFullPathName());
            expectedStatuses.add (entry.detectStatus);
        }
    }

    expectedPaths.add (in.getFullPathName() + "/" + juce::String::fromUTF8 (oddNameInJson));
    expectedStatuses.add ("ok");
    expectedPaths.add (in.getChildFile ("real.flac").getFullPathName());
    expectedStatuses.add ("ok");

    const auto report = parse (scan.out);
    ASSERT_EQ (report["tracks"].size(), expectedPaths.size()) << scan.out;

    for (int i = 0; i < expectedPaths.size(); ++i)
    {
        const auto track = report["tracks"][i];
        const auto index = expectedPaths.indexOf (track["path"].toString());
        ASSERT_GE (index, 0) << track["path"].toString();
        EXPECT_EQ (track["status"].toString(), expectedStatuses[index]) << expectedPaths[index];
    }

    // The Library row keeps the name's own bytes, and the file opens again from it.
    KeywiseLibraryTestDatabase raw (folder.folder.getChildFile ("D"));
    const auto stored = raw.value ("select path from tracks where status = 'ok' and path like '%bad%'");
    EXPECT_STREQ (stored.toRawUTF8(), oddFile().getFullPathName().toRawUTF8());

    KeywiseDetector::Options detection;
    detection.analyzeBpm = false;
    detection.analyzeLevel = false;
    EXPECT_EQ (KeywiseDetector::detectFile (juce::File (stored), detection).status, KeywiseDetector::Status::ok);

    const auto listing = runApplicationTool (folder.folder, { "--keywise-library", "--keywise-library-db=D" });
    ASSERT_TRUE (listing.exited && listing.exitCode == 0) << listing.describe();
    expectNoControlCharacters (listing.out);
    EXPECT_TRUE (listing.out.contains (juce::String::fromUTF8 (oddNameInJson))) << listing.out;

    // A pipe named as the database is refused without being opened.
    const auto refused = runApplicationTool (folder.folder, { "--keywise-library", "--keywise-library-db=in/fifo.wav" });
    ASSERT_TRUE (refused.exited) << refused.describe();
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (parse (refused.out)["error"].toString().contains ("is not a regular file")) << refused.out;
}

namespace
{
// Runs the read on its own thread. When it is still blocked after a long while, the pipe gets a
// writer and its end, so the read can return and the suite goes on; the read then counts as blocked.
bool returnsWithoutBlocking (const juce::File& fifo, std::function<void()> read)
{
    auto finished = std::async (std::launch::async, std::move (read));

    if (finished.wait_for (std::chrono::seconds (30)) == std::future_status::ready)
        return true;

    const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
    ::close (writer);
    finished.wait();
    return false;
}
} // namespace

TEST (KeywiseRegularFileReaders, DocumentsThatArePipesGiveTheirReadersSentence)
{
    KeywiseTestFolder folder { "keywise-regular-file-readers" };
    const auto pipe = [&] (const char* name) {
        const auto file = folder.folder.getChildFile (name);
        EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0) << name;
        return file;
    };

    const struct
    {
        const char* name;
        std::function<juce::String (const juce::File&)> read;
        const char* expected;
    } readers[] = {
        { "list.m3u8", [] (const juce::File& f) { return importM3uPlaylist (f).error; },
          "Could not open an M3U or M3U8 playlist: list.m3u8" },
        { "preset.json", [] (const juce::File& f) { KeywiseTransitionPreset preset; return readTransitionPresetFile (f, preset); },
          "Transition preset file has an unsupported format" },
        { "presets.json", [] (const juce::File& f) { return KeywiseTransitionPresetCatalog (f).open().error; },
          "Transition preset catalog has an unsupported format" },
        { "settings.json", [] (const juce::File& f) { return KeywiseMixSettingsPresetCatalog (f).open().error; },
          "Mix settings preset catalog path is not a file" },
        { "set.kwxmix", [] (const juce::File& f) { return readMixDocumentFile (f).error; },
          "set.kwxmix has an unsupported format" },
        { "backup.json", [] (const juce::File& f) {
             juce::var document;
             juce::String error;
             readTransferDocument (f, "metadata", document, error, {});
             return error;
         },
          "Keywise DJ metadata file does not exist: " },
        { "inputs.json", [] (const juce::File& f) {
             const juce::ArgumentList arguments ("app", { "--keywise-detect-inputs=" + f.getFullPathName() });
             return collectOptionPaths (arguments, "--keywise-detect-path", "--keywise-detect-inputs").joinIntoString (",");
         },
          "" },
    };

    for (const auto& reader : readers)
    {
        const auto file = pipe (reader.name);
        juce::String error;
        ASSERT_TRUE (returnsWithoutBlocking (file, [&] { error = reader.read (file); })) << reader.name;
        EXPECT_TRUE (error.startsWith (reader.expected) && (*reader.expected != 0 || error.isEmpty())) << reader.name << ": " << error;
    }
}
