// Track drags to the host: the application's file list, and a plug-in's staging of tracks copied
// from the application (a stand-in agent here) into a private per-user session folder, with the
// names the snapshot gives, the reuse of staged files and the removal of ended processes' sessions.

#include "KeywiseLibraryAgentClient.h"
#include "KeywiseChildProcess.h"
#include "KeywiseTestFolder.h"
#include "KeywiseTrackStaging.h"
#include "agentclient/KeywiseTestLibraryAgent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
// XDG_RUNTIME_DIR (the per-user temporary folder) and TMPDIR point into scratch folders for
// the scope: staging must land in the first and never in the second.
struct ScopedTemporaryFolders
{
    // The two folder members are already built when this body runs, because members are
    // initialised first, wherever they are declared.
    ScopedTemporaryFolders()
    {
        ::chmod (runtime.folder.getFullPathName().toRawUTF8(), 0700);
        save ("XDG_RUNTIME_DIR", runtime.folder);
        save ("TMPDIR", shared.folder);
    }

    // Runs before the folder members are destroyed, so the variables no longer name them once they
    // are gone. A variable that was unset is unset again and not left as an empty text.
    ~ScopedTemporaryFolders()
    {
        for (auto& [name, value] : previous)
        {
            if (value.has_value())
                ::setenv (name.toRawUTF8(), value->toRawUTF8(), 1);
            else
                ::unsetenv (name.toRawUTF8());
        }
    }

    void save (const juce::String& name, const juce::File& folder)
    {
        // The old value has to be copied before setenv runs, since setenv may overwrite or free
        // the text that getenv points to.
        const auto* value = std::getenv (name.toRawUTF8());
        previous.emplace_back (name, value != nullptr ? std::optional<juce::String> (value) : std::nullopt);
        ::setenv (name.toRawUTF8(), folder.getFullPathName().toRawUTF8(), 1);
    }

    KeywiseTestFolder runtime { "keywise-staging-runtime" };
    KeywiseTestFolder shared { "keywise-staging-tmp" };
    std::vector<std::pair<juce::String, std::optional<juce::String>>> previous;
};

// A stand-in application serving in-memory tracks and a client connected to it.
struct ConnectedPlugIn
{
    // Returns only when the client reports that it is connected. Without the wait a test could ask
    // for a drag too early and be refused.
    ConnectedPlugIn()
    {
        EXPECT_TRUE (KeywiseLinkSecret::generate (secret));
        // Agent and client are given the same generated secret.
        agent = std::make_unique<KeywiseTestLibraryAgent> (secret);
        EXPECT_TRUE (agent->start());

        KeywiseLibraryAgentClient::Options options;
        options.port = agent->getPort();
        options.autoLaunch = false;
        options.secret = secret;
        client = std::make_unique<KeywiseLibraryAgentClient> (options);
        // The connection is made in the background, so the status has to be polled.
        EXPECT_TRUE (KeywiseTestLibraryAgent::waitFor ([this] {
            return client->getStatus().code == KeywiseLibraryAgentClient::connected;
        }));
    }

    // Gives the agent the bytes under the id and returns the matching snapshot entry. The caller
    // still has to pass that entry to setLibraryTracks. The path is only a name; no file exists
    // there.
    KeywiseTrackRecord addTrack (const juce::String& id, const juce::String& path, const juce::String& fileName,
                                 const juce::String& content)
    {
        agent->addTrack (id, juce::MemoryBlock (content.toRawUTF8(), content.getNumBytesAsUTF8()));
        KeywiseTrackRecord track;
        track.portableId = id;
        track.path = path;
        track.fileName = fileName;
        return track;
    }

    // Members are destroyed from last to first, so the client goes before the agent it talks to.
    // For the same reason tests declare their staging, which holds a plain pointer to the client,
    // after this object.
    KeywiseLinkSecret secret;
    std::unique_ptr<KeywiseTestLibraryAgent> agent;
    std::unique_ptr<KeywiseLibraryAgentClient> client;
};

// Takes the same two steps as a real drag: first the description, then the staging from it.
// Returns the error text, which is empty on success.
juce::String stageOne (KeywiseTrackStaging& staging, const juce::String& path, juce::StringArray& files)
{
    return staging.stageDraggedTracks (staging.createDragDescription ({ path }), files);
}

// Permission bits of the path itself. lstat does not follow a symbolic link, so a link would not
// pass for the folder it points to. A failed call gives -1, which equals no mode.
int modeOf (const juce::File& file)
{
    // The word struct is required, because stat is also the name of a function. The braces set the
    // fields to zero.
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}
}

TEST (KeywiseTrackStagingTest, TheApplicationHandsOverExistingFiles)
{
    KeywiseTestFolder folder ("keywise-staging");
    const auto track = folder.folder.getChildFile ("track.wav");
    ASSERT_TRUE (track.replaceWithText ("audio"));

    // With no client the staging acts as the application: it hands over the files' own paths and
    // copies nothing.
    KeywiseTrackStaging staging (nullptr);
    EXPECT_TRUE (staging.canDragFile (track.getFullPathName()));
    EXPECT_FALSE (staging.canDragFile (folder.folder.getFullPathName()));

    // A folder, a missing file and a named pipe give nothing; a repeated file counts once.
    const auto pipe = folder.path ("pipe.wav");
    // A pipe exists and has an audio name, but opening one to read can block until a writer
    // appears. It must be told apart by its type.
    ASSERT_EQ (::mkfifo (pipe.toRawUTF8(), 0600), 0);
    EXPECT_FALSE (staging.canDragFile (pipe));
    juce::StringArray files;
    // With no usable file the description is void, so no drag starts.
    EXPECT_TRUE (encodeFileDragDescription ({ folder.folder.getFullPathName(), folder.path ("missing.wav"), pipe }).isVoid());
    // The array is built by hand to get past createDragDescription: staging has to check the paths
    // again by itself.
    EXPECT_EQ (staging.stageDraggedTracks (juce::Array<juce::var> { folder.folder.getFullPathName(), folder.path ("missing.wav"), pipe }, files),
               KeywiseTrackStaging::noTrackFilesText);
    EXPECT_TRUE (files.isEmpty());

    // Of the four entries the empty and the missing one drop out and the repeated one merges,
    // which leaves one.
    const auto description = staging.createDragDescription ({ "", track.getFullPathName(), folder.path ("missing.wav"),
                                                              track.getFullPathName() });
    ASSERT_TRUE (description.isArray());
    EXPECT_EQ (description.size(), 1);
    EXPECT_EQ (staging.stageDraggedTracks (description, files), juce::String());
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0], track.getFullPathName());
}

TEST (KeywiseTrackStagingTest, InvalidPlugInDescriptions)
{
    ScopedTemporaryFolders temporary;
    ConnectedPlugIn plugIn;
    KeywiseTrackStaging staging (plugIn.client.get());
    staging.setLibraryTracks ({ plugIn.addTrack ("id-1", "/music/one.wav", "one.wav", "one") });

    juce::StringArray files;
    // The valid form is an array that starts with descriptionKey and has at least one path after
    // it. The cases are nothing at all, the key as bare text, the key without a path, another key,
    // and paths without a key.
    const juce::var cases[] = {
        juce::var(),
        juce::var (KeywiseTrackStaging::descriptionKey),
        juce::Array<juce::var> { KeywiseTrackStaging::descriptionKey },
        juce::Array<juce::var> { "other-key", "/music/one.wav" },
        juce::Array<juce::var> { "/music/one.wav", "/music/one.wav" },
    };

    for (const auto& description : cases)
        EXPECT_EQ (staging.stageDraggedTracks (description, files), KeywiseTrackStaging::invalidDragText)
            << juce::JSON::toString (description);

    // The form is right here and only the path is unknown, so a different text comes back than for
    // the malformed cases.
    EXPECT_EQ (staging.stageDraggedTracks (juce::Array<juce::var> { KeywiseTrackStaging::descriptionKey, "/music/unknown.wav" }, files),
               KeywiseTrackStaging::noTracksText);
    EXPECT_TRUE (files.isEmpty());
}

TEST (KeywiseTrackStagingTest, APlugInStagesEachTrackOnceInItsPrivateSession)
{
    ScopedTemporaryFolders temporary;
    ConnectedPlugIn plugIn;
    auto moved = plugIn.addTrack ("id-1", "/music/new/one.wav", "one.wav", "first track");
    // The alias makes the earlier path lead to the same track, so both names must end in one
    // staged file.
    moved.pathAliases = { "/music/old/one.wav" };
    // An empty file name makes the staging fall back to defaultFileName.
    auto second = plugIn.addTrack ("id-2", "/music/two.wav", "", "second track");
    auto shared = plugIn.addTrack ("id-3", "/music/three.wav", "three.wav", "shared");
    // The collection fields are what set this track apart from the other two. It is refused
    // although the agent holds its bytes.
    shared.sharedCollectionId = "collection";
    shared.collectionTrackId = "entry";

    KeywiseTrackStaging staging (plugIn.client.get());
    staging.setLibraryTracks ({ moved, second, shared });
    EXPECT_TRUE (staging.canDragFile ("/music/old/one.wav"));
    EXPECT_FALSE (staging.canDragFile ("/music/three.wav"));

    // A track and one of its earlier paths, and the same track twice: one file.
    juce::StringArray files;
    // Five paths, two files: the first, second and last are one track, the third is refused and
    // the fourth is the other track. The files keep the order in which their tracks first appear.
    const auto description = staging.createDragDescription ({ "/music/new/one.wav", "/music/old/one.wav", "/music/three.wav",
                                                              "/music/two.wav", "/music/new/one.wav" });
    ASSERT_EQ (staging.stageDraggedTracks (description, files), juce::String());
    ASSERT_EQ (files.size(), 2);
    EXPECT_EQ (juce::File (files[0]).getFileName(), "one.wav");
    EXPECT_EQ (juce::File (files[0]).loadFileAsString(), "first track");
    EXPECT_EQ (juce::File (files[1]).getFileName(), KeywiseTrackStaging::defaultFileName);
    EXPECT_EQ (juce::File (files[1]).loadFileAsString(), "second track");
    // Two requests for two files, so neither the repeats nor the refused track reached the agent.
    EXPECT_EQ (plugIn.agent->countReceived (KeywiseLibraryAgentProtocol::openTrack), 2u);

    // Dragged again: the staged copy is reused.
    juce::StringArray again;
    // Asked for by the old path this time. The same file comes back and the count stays at 2, so
    // no bytes were fetched again.
    ASSERT_EQ (stageOne (staging, "/music/old/one.wav", again), juce::String());
    EXPECT_EQ (again[0], files[0]);
    EXPECT_EQ (plugIn.agent->countReceived (KeywiseLibraryAgentProtocol::openTrack), 2u);

    // Per-user and private: under the runtime folder, mode 0700, nothing in the shared folder,
    // no temporary file left beside the copy.
    const auto parent = KeywiseTrackStaging::getParentFolder();
    EXPECT_EQ (parent, temporary.runtime.folder.getChildFile (KeywiseTrackStaging::parentFolderName));
    EXPECT_EQ (modeOf (parent), 0700);
    EXPECT_EQ (modeOf (staging.getSessionFolder()), 0700);
    EXPECT_TRUE (juce::File (files[0]).isAChildOf (staging.getSessionFolder()));
    // Counted twice on purpose: first without hidden files, then with them. A leftover whose name
    // starts with a dot would show only in the second count.
    EXPECT_EQ (juce::File (files[0]).getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (juce::File (files[0]).getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_EQ (temporary.shared.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    // TMPDIR points elsewhere during the test, so a path fixed to /tmp would escape the check
    // before this one.
    EXPECT_FALSE (juce::File ("/tmp").getChildFile (KeywiseTrackStaging::parentFolderName).exists());
}

TEST (KeywiseTrackStagingTest, SnapshotNamesStayInsideTheirTrackFolder)
{
    ScopedTemporaryFolders temporary;
    ConnectedPlugIn plugIn;
    const juce::String accented (juce::CharPointer_UTF8 ("\xc3\xa9"));
    // Only the part after the last slash is kept, and "." and ".." give way to the default name.
    // Backslash, colon and question mark are ordinary characters here and stay. In the last case
    // each letter takes 2 bytes: 150 of them and ".flac" make 305, while 125 make 250 + 5 = 255,
    // the longest file name allowed. The cut falls between letters and spares the extension.
    const struct
    {
        juce::String given, staged;
    } cases[] = {
        { "..", KeywiseTrackStaging::defaultFileName },
        { ".", KeywiseTrackStaging::defaultFileName },
        { "../x", "x" },
        { "../../..", KeywiseTrackStaging::defaultFileName },
        { "a/b\\c:d?.wav", "b\\c:d?.wav" },
        { juce::String::repeatedString (accented, 150) + ".flac", juce::String::repeatedString (accented, 125) + ".flac" }, // 305 bytes
    };

    KeywiseTrackStaging staging (plugIn.client.get());
    std::vector<KeywiseTrackRecord> tracks;
    int number = 0;

    for (const auto& c : cases)
    {
        // The number goes into both the id and the path, so the second loop can find the track of
        // each case by counting again from 1.
        ++number;
        tracks.push_back (plugIn.addTrack ("id-" + juce::String (number), "/music/" + juce::String (number) + ".wav", c.given, "bytes"));
    }

    staging.setLibraryTracks (tracks);
    number = 0;

    for (const auto& c : cases)
    {
        juce::StringArray files;
        ++number;
        ASSERT_EQ (stageOne (staging, "/music/" + juce::String (number) + ".wav", files), juce::String()) << c.given;
        ASSERT_EQ (files.size(), 1);
        EXPECT_EQ (juce::File (files[0]).getFileName(), c.staged) << c.given;
        // The limit is in bytes, not characters, so the UTF-8 size is what counts.
        EXPECT_LE (juce::File (files[0]).getFileName().getNumBytesAsUTF8(), 255u);
        // Each track has a folder of its own directly under the session. That keeps the three
        // tracks with the default name apart, and it shows that no ".." led out.
        EXPECT_EQ (juce::File (files[0]).getParentDirectory().getParentDirectory(), staging.getSessionFolder()) << c.given;
        EXPECT_EQ (juce::File (files[0]).loadFileAsString(), "bytes");
    }
}

TEST (KeywiseTrackStagingTest, FailuresLeaveNoFiles)
{
    ScopedTemporaryFolders temporary;
    ConnectedPlugIn plugIn;
    KeywiseTrackStaging staging (plugIn.client.get());
    auto good = plugIn.addTrack ("good", "/music/good.wav", "good.wav", "good");
    // Built by hand and not with addTrack, so the snapshot lists this track but the agent has no
    // bytes for it.
    KeywiseTrackRecord gone;
    gone.portableId = "gone";
    gone.path = "/music/gone.wav";
    gone.fileName = "gone.wav";
    staging.setLibraryTracks ({ good, gone });

    // The application's sentence comes through; the staging stops with no files.
    juce::StringArray files;
    // The good track comes first, so the failure happens after one that could be staged. Even so
    // no file may be handed over.
    const auto description = staging.createDragDescription ({ "/music/good.wav", "/music/gone.wav" });
    EXPECT_EQ (staging.stageDraggedTracks (description, files), "The requested Keywise DJ track is not available");
    EXPECT_TRUE (files.isEmpty());

    // Not connected: no drag at all.
    plugIn.agent->stop();
    // The client notices the lost connection some time after stop(), so the test waits for the
    // status to change.
    ASSERT_TRUE (KeywiseTestLibraryAgent::waitFor ([&] { return plugIn.client->getStatus().code != KeywiseLibraryAgentClient::connected; }));
    EXPECT_FALSE (staging.canDragFile ("/music/good.wav"));
    EXPECT_TRUE (staging.createDragDescription ({ "/music/good.wav" }).isVoid());
}

// Run only as the child of SessionsOfLiveProcessesStay: stages a track, names its session folder
// in the file KEYWISE_STAGING_READY, and waits to be killed.
TEST (KeywiseTrackStagingChild, DISABLED_HoldsASession)
{
    // Without the variable the test fails at once instead of sleeping for a minute when someone
    // runs it by hand.
    const auto ready = juce::SystemStats::getEnvironmentVariable ("KEYWISE_STAGING_READY", {});
    ASSERT_TRUE (ready.isNotEmpty());

    // The child has its own agent and client. It sets up no temporary folders, because its session
    // must land where the parent's staging looks.
    ConnectedPlugIn plugIn;
    KeywiseTrackStaging staging (plugIn.client.get());
    staging.setLibraryTracks ({ plugIn.addTrack ("held", "/music/held.wav", "held.wav", "held") });
    juce::StringArray files;
    ASSERT_EQ (stageOne (staging, "/music/held.wav", files), juce::String());
    // Written only after staging has succeeded: the parent takes this file as the sign that the
    // session folder exists.
    ASSERT_TRUE (juce::File (ready).replaceWithText (staging.getSessionFolder().getFullPathName()));
    // Keeps the process, and with it the session, alive until the parent kills it.
    juce::Thread::sleep (60000);
}

TEST (KeywiseTrackStagingTest, SessionsOfLiveProcessesStay)
{
    ScopedTemporaryFolders temporary;
    const auto ready = temporary.runtime.folder.getChildFile ("child-ready");
    juce::StringPairArray environment;
    environment.set ("KEYWISE_STAGING_READY", ready.getFullPathName());
    // Starts this same test program again. The filter selects the one child test, and the second
    // flag is needed because tests named DISABLED_ are otherwise skipped.
    KeywiseChildProcess child ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                 "--gtest_filter=KeywiseTrackStagingChild.DISABLED_HoldsASession",
                                 "--gtest_also_run_disabled_tests" },
                               environment, {}, temporary.shared.folder);

    // Checks the size as well as the existence, so that an empty file is not read as the folder's
    // path.
    ASSERT_TRUE (KeywiseTestLibraryAgent::waitFor ([&] { return ready.existsAsFile() && ready.getSize() > 0; }, 20000))
        << child.wait (0).out;
    const juce::File childSession (ready.loadFileAsString());
    ASSERT_TRUE (childSession.isDirectory());

    ConnectedPlugIn plugIn;
    {
        // Creating and dropping a staging is enough to trigger the removal of ended sessions. This
        // one must leave the child's alone.
        KeywiseTrackStaging whileAlive (plugIn.client.get());
    }
    EXPECT_TRUE (childSession.isDirectory());

    const auto ended = child.wait (0); // killed: its own clean-up never runs
    EXPECT_TRUE (ended.hung);
    // The kill removes nothing by itself, so the folder's later disappearance is the work of the
    // next staging.
    EXPECT_TRUE (childSession.isDirectory());

    {
        KeywiseTrackStaging afterwards (plugIn.client.get());
    }
    EXPECT_FALSE (childSession.exists());
    // The lock file lies beside the session folder, not in it, so it has to be removed separately.
    EXPECT_FALSE (childSession.getSiblingFile (childSession.getFileName() + ".lock").exists());
}
