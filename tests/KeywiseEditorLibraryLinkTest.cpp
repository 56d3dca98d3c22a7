// A plug-in's editor on the real link to a stand-in agent: the status line and the loading overlay
// follow a load to its end, a window shown again asks for a newer Library, a port held by another
// program ends the loading look with the sentence that says what to do, and a DJ's action tries it
// again at once; an application that found its port taken is reached once the port is freed; a list
// the application could not renew is marked as older until a good one comes; a dragged track is the
// DJ's own file. The editor polls its client only while it is on screen, so these run on a display
// (the suite's own, as for every test named ...OnDisplay).

#include "KeywiseEditorTestSupport.h"
#include "KeywiseExternalFileDrag.h"
#include "KeywiseLibraryAgent.h"
#include "KeywiseLoopbackListener.h"
#include "KeywiseScopedEnvironment.h"
#include "KeywiseTest.h"
#include "KeywiseTestFolder.h"
#include "KeywiseTrackStaging.h"
#include "LookAndFeelReferenceCases.h"
#include "agentclient/KeywiseTestLibraryAgent.h"
#include "KeywiseWaitLimit.h"

using namespace keywiseeditortest;

namespace
{
namespace Protocol = KeywiseLibraryAgentProtocol;
using Client = KeywiseLibraryAgentClient;
using Agent = KeywiseTestLibraryAgent;

// Lets the editor's timer run for a while.
void runMessagesFor (int milliseconds)
{
    runMessagesUntil ([] { return false; }, milliseconds);
}
} // namespace

class KeywiseEditorLibraryLink : public EditorFixture
{
protected:
    void SetUp() override
    {
        if (! isDisplayAvailable())
            GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

        // JUCE sets up its display connection for a registered application only; the plug-in
        // role is taken afterwards.
        installDisplayErrorHandling();
        juce::Desktop::getInstance().getDisplays();
        ASSERT_TRUE (KeywiseLinkSecret::generate (secret));
        setRole (false);
    }

    // A plug-in's editor on screen, whose processor's client links to the port with the secret.
    KeywiseAudioProcessorEditor& showEditor (int port, const KeywiseLinkSecret& clientSecret,
                                             juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_VST3)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
        processor = std::make_unique<KeywiseAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        Client::Options options;
        options.port = port;
        options.autoLaunch = false;
        options.secret = clientSecret;
        processor->setAgentClient (std::make_unique<Client> (options));
        return showAgain();
    }

    // A new editor of the same processor on screen, as when the host opens the window again.
    KeywiseAudioProcessorEditor& showAgain()
    {
        closeEditor();
        juce::JUCEApplicationBase::createInstance = nullptr; // a plug-in again, for the construction
        auto& shown = makeEditor();

        // The role is taken at construction; a window on the display needs a factory registered.
        installDisplayErrorHandling();
        shown.addToDesktop (0);
        shown.setVisible (true);
        return shown;
    }

    // A track of the application's Library whose audio file exists in the folder.
    static KeywiseTrackRecord makeTrack (const KeywiseTestFolder& folder, const char* name)
    {
        const auto file = folder.folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (juce::String ("audio of ") + name));
        auto track = KeywiseTest::makeAnalyzedTestTrack (file.getFullPathName(), 124.0);
        track.portableId = juce::String ("portable-") + name;
        return track;
    }

    bool overlayShown() const { return editor->getLoadingOverlay().isVisible(); }

    // The application's Library of two tracks whose audio files exist, served by a stand-in.
    struct TwoTrackLibrary
    {
        TwoTrackLibrary (const KeywiseLinkSecret& secret, const char* folderName)
            : music (folderName), a (makeTrack (music, "a.wav")), b (makeTrack (music, "b.wav")), agent (secret)
        {
            agent.setSnapshotTracks ({ a, b });
            EXPECT_TRUE (agent.start());
        }

        KeywiseTestFolder music;
        KeywiseTrackRecord a, b;
        Agent agent;
    };

    KeywiseLinkSecret secret;
};

TEST_F (KeywiseEditorLibraryLink, TheStatusLineFollowsTheLoadToReadyOnDisplay)
{
    Agent agent (secret);
    ASSERT_TRUE (agent.start());
    auto& e = showEditor (agent.getPort(), secret);

    ASSERT_TRUE (runMessagesUntil ([&] { return e.getStatusLineText() == "Ready"; }, keywiseWaitLimitMs)) << e.getStatusLineText();
    EXPECT_FALSE (overlayShown());
    EXPECT_EQ (e.getEmptyLibraryText(), "The Library is empty.\nOpen the Velqo Keywise DJ application to add and analyze audio.");
}

TEST_F (KeywiseEditorLibraryLink, AnApplicationThatFoundItsPortTakenIsReachedOnceItIsFreedOnDisplay)
{
    // Another program holds the port while the application starts and the plug-in opens.
    int port = 0;
    const auto holder = listenOnLoopback (port);
    ASSERT_GE (holder, 0);
    KeywiseTestFolder data ("editor-link-held-port");
    KeywiseLibraryAgent::Options options;
    options.queue.databaseFile = data.folder.getChildFile ("keywise-dj.sqlite");
    options.queue.workerCount = 1;
    options.port = port;
    options.secret = secret;
    KeywiseLibraryAgent application (std::move (options));
    ASSERT_EQ (application.getStartError(), KeywiseLibraryAgent::listenFailedText);
    auto& e = showEditor (port, secret);
    runMessagesFor (1500);
    EXPECT_NE (e.getStatusLineText(), "Ready");

    ::close (holder);
    const auto freed = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (runMessagesUntil ([&] { return e.getStatusLineText() == "Ready"; }, keywiseWaitLimitMs)) << e.getStatusLineText();
    std::cout << "[ figure ] freeing the port to the plug-in's \"Ready\": "
              << juce::String ((juce::Time::getMillisecondCounterHiRes() - freed) / 1000.0, 2) << " s" << std::endl;
    EXPECT_FALSE (overlayShown());
}

TEST_F (KeywiseEditorLibraryLink, AWindowShownAgainAsksForANewerLibraryOnDisplay)
{
    Agent agent (secret);
    ASSERT_TRUE (agent.start());
    auto& e = showEditor (agent.getPort(), secret);
    ASSERT_TRUE (runMessagesUntil ([&] { return e.getStatusLineText() == "Ready"; }, keywiseWaitLimitMs)) << e.getStatusLineText();
    const auto asked = agent.countReceived (Protocol::snapshotRequest);

    // A host that closes the plug-in's window often only hides it.
    e.setVisible (false);
    runMessagesFor (500);
    EXPECT_EQ (agent.countReceived (Protocol::snapshotRequest), asked) << "nothing is asked while hidden";

    agent.setRevision (7);
    e.setVisible (true);
    ASSERT_TRUE (runMessagesUntil ([&] { return agent.countReceived (Protocol::snapshotRequest) == asked + 1; }));
    ASSERT_TRUE (runMessagesUntil ([&] { return e.getStatusLineText() == "Ready"; }, keywiseWaitLimitMs)) << e.getStatusLineText();
    EXPECT_EQ (processor->getAgentClient()->getStatus().revision, 7u);

    // Staying on screen asks nothing more.
    runMessagesFor (500);
    EXPECT_EQ (agent.countReceived (Protocol::snapshotRequest), asked + 1);
}

TEST_F (KeywiseEditorLibraryLink, APortHeldByAnotherProgramEndsTheLoadingLookOnDisplay)
{
    // Another user's copy of the application on the port: it answers with a key of its own.
    KeywiseLinkSecret otherSecret;
    ASSERT_TRUE (KeywiseLinkSecret::generate (otherSecret));
    Agent other (otherSecret);
    ASSERT_TRUE (other.start());
    auto& e = showEditor (other.getPort(), secret);
    const auto sentence = "Another program, perhaps another user's Velqo Keywise DJ, holds 127.0.0.1:" + juce::String (other.getPort())
                          + "; quit it, then open Velqo Keywise DJ to connect its Library";

    ASSERT_TRUE (runMessagesUntil ([&] { return e.getStatusLineText() == sentence; }, keywiseWaitLimitMs)) << e.getStatusLineText();
    EXPECT_FALSE (overlayShown());
    EXPECT_EQ (e.getEmptyLibraryText(), "The Library cannot be reached.\n" + sentence);

    // No Library is on its way to the Mix, Gems and key guide pages either.
    for (auto page : { KeywiseEditorPage::mix, KeywiseEditorPage::gems, KeywiseEditorPage::keyGuide })
    {
        e.showPage (page);
        e.updateLoadingOverlay();
        EXPECT_FALSE (overlayShown()) << (int) page;
    }
}

TEST_F (KeywiseEditorLibraryLink, ManageInAppAndAWindowOpenedAgainTryAHeldPortAtOnceOnDisplay)
{
    KeywiseLinkSecret otherSecret;
    ASSERT_TRUE (KeywiseLinkSecret::generate (otherSecret));
    Agent other (otherSecret);
    ASSERT_TRUE (other.start());
    auto& e = showEditor (other.getPort(), secret);

    // The client tries 2, 2, 4, 8 and 16 s apart: each action below comes while it would wait 8 s,
    // then 16 s, and the next try must not wait for that.
    struct Case
    {
        const char* name;
        size_t tries;
        double pauseMs;
        std::function<void()> act;
    };
    const Case cases[] = {
        { "Manage in App", 4, 8000.0, [&] { click (button (e, "Manage in App")); } },
        { "the window opened again", 5, 16000.0, [&] { showAgain(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (runMessagesUntil ([&] { return other.getAcceptTimes().size() >= c.tries; }, 60000));
        const auto last = other.getAcceptTimes()[c.tries - 1];
        const auto actedAt = juce::Time::getMillisecondCounterHiRes();
        c.act();

        ASSERT_TRUE (runMessagesUntil ([&] { return other.getAcceptTimes().size() > c.tries; }, 60000));
        const auto next = other.getAcceptTimes()[c.tries];
        std::printf ("%s: tried again %.0f ms after it\n", c.name, next - actedAt);
        EXPECT_LT (next, last + c.pauseMs - 100.0) << "the try came at its time, not on the action";
    }
}

TEST_F (KeywiseEditorLibraryLink, AListTheApplicationCouldNotRenewIsMarkedOlderUntilAGoodOneComesOnDisplay)
{
    TwoTrackLibrary library (secret, "editor-older-list");
    auto& [music, a, b, agent] = library;
    auto& e = showEditor (agent.getPort(), secret);
    ASSERT_TRUE (runMessagesUntil ([&] { return e.getViewTracks().size() == 2 && e.isLibraryLoaded(); }, 10000)) << e.getStatusLineText();

    // A track joins the Library that reaches the plug-in as a snapshot it cannot read.
    agent.breakSnapshots (true);
    agent.setRevision (2);
    agent.sendToAll (Protocol::encodeLibraryChanged (2));
    const auto older = "This list is older than the Library in Velqo Keywise DJ: " + juce::String (Protocol::invalidDataText);
    ASSERT_TRUE (runMessagesUntil ([&] { return e.getStatusLineText() == older; }, 30000)) << e.getStatusLineText();
    EXPECT_EQ (e.getViewTracks().size(), 2u) << "the list stays";
    EXPECT_FALSE (overlayShown());

    // The application serves a good one again: the same window shows it.
    agent.setSnapshotTracks ({ a, b, makeTrack (music, "c.wav") });
    agent.breakSnapshots (false);
    ASSERT_TRUE (runMessagesUntil ([&] { return e.getViewTracks().size() == 3 && e.isLibraryLoaded(); }, 60000)) << e.getStatusLineText();
    EXPECT_FALSE (e.getStatusLineText().startsWith ("This list is older")) << e.getStatusLineText();
}

TEST_F (KeywiseEditorLibraryLink, AVst3PlugInHandsTheHostTheTracksOwnFilesOnDisplay)
{
    TwoTrackLibrary library (secret, "editor-drag");
    const auto& [music, a, b, agent] = library;

    // A runtime folder of the test's own: other programs' sessions come and go in the caller's.
    const KeywiseTestFolder runtime ("kw-runtime");
    ::chmod (runtime.folder.getFullPathName().toRawUTF8(), 0700);
    const ScopedEnvironment runtimeVariable ("XDG_RUNTIME_DIR", runtime.folder.getFullPathName().toRawUTF8());

    const auto listStaging = [] {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (KeywiseTrackStaging::getParentFolder(), true, "*",
                                                                juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFullPathName());
        return names;
    };
    const auto stagingBefore = listStaging();

    auto& e = showEditor (agent.getPort(), secret, juce::AudioProcessor::wrapperType_VST3);
    ASSERT_TRUE (runMessagesUntil ([&] { return e.getViewTracks().size() == 2 && e.isLibraryLoaded(); }, 10000)) << e.getStatusLineText();

    juce::SparseSet<int> rows;
    rows.addRange ({ 0, 2 });
    juce::StringArray files;
    bool canMoveFiles = true;
    ASSERT_TRUE (e.shouldDropFilesWhenDraggedExternally ({ e.getDragSourceDescription (rows), &e.getLibraryTable(), {} }, files, canMoveFiles));
    EXPECT_EQ (files, makeExternalDragFileUris ({ a.path, b.path }));
    EXPECT_FALSE (canMoveFiles);
    EXPECT_EQ (listStaging(), stagingBefore) << "nothing is staged";

    closeEditor();
    processor.reset();
    EXPECT_EQ (juce::File (a.path).loadFileAsString(), "audio of a.wav");
    EXPECT_EQ (juce::File (b.path).loadFileAsString(), "audio of b.wav");
}
