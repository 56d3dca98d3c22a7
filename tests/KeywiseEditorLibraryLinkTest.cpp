// A plug-in's editor on the real link to a stand-in agent: the status line and the loading overlay
// follow a load to its end, a window shown again asks for a newer Library, and a port held by
// another program ends the loading look with the sentence that says what to do. The editor polls
// its client only while it is on screen, so these run on a display (under xvfb-run as OnDisplay).

#include "KeywiseEditorTestSupport.h"
#include "LookAndFeelReferenceCases.h"
#include "agentclient/KeywiseTestLibraryAgent.h"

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
            GTEST_SKIP() << "needs a display (runs under xvfb-run as OnDisplay)";

        // JUCE sets up its display connection for a registered application only; the plug-in
        // role is taken afterwards.
        installDisplayErrorHandling();
        juce::Desktop::getInstance().getDisplays();
        ASSERT_TRUE (KeywiseLinkSecret::generate (secret));
        setRole (false);
    }

    // A plug-in's editor on screen, whose processor's client links to the port with the secret.
    KeywiseAudioProcessorEditor& showEditor (int port, const KeywiseLinkSecret& clientSecret)
    {
        processor = std::make_unique<KeywiseAudioProcessor>();
        Client::Options options;
        options.port = port;
        options.autoLaunch = false;
        options.secret = clientSecret;
        processor->setAgentClient (std::make_unique<Client> (options));

        auto& shown = makeEditor();

        // The role is taken at construction; a window on the display needs a factory registered.
        installDisplayErrorHandling();
        shown.addToDesktop (0);
        shown.setVisible (true);
        return shown;
    }

    bool overlayShown() const { return editor->getLoadingOverlay().isVisible(); }

    KeywiseLinkSecret secret;
};

TEST_F (KeywiseEditorLibraryLink, TheStatusLineFollowsTheLoadToReadyOnDisplay)
{
    Agent agent (secret);
    ASSERT_TRUE (agent.start());
    auto& e = showEditor (agent.getPort(), secret);

    ASSERT_TRUE (runMessagesUntil ([&] { return e.getStatusLineText() == "Ready"; }, 10000)) << e.getStatusLineText();
    EXPECT_FALSE (overlayShown());
    EXPECT_EQ (e.getEmptyLibraryText(), "The Library is empty.\nOpen the Velqo Keywise DJ application to add and analyze audio.");
}

TEST_F (KeywiseEditorLibraryLink, AWindowShownAgainAsksForANewerLibraryOnDisplay)
{
    Agent agent (secret);
    ASSERT_TRUE (agent.start());
    auto& e = showEditor (agent.getPort(), secret);
    ASSERT_TRUE (runMessagesUntil ([&] { return e.getStatusLineText() == "Ready"; }, 10000)) << e.getStatusLineText();
    const auto asked = agent.countReceived (Protocol::snapshotRequest);

    // A host that closes the plug-in's window often only hides it.
    e.setVisible (false);
    runMessagesFor (500);
    EXPECT_EQ (agent.countReceived (Protocol::snapshotRequest), asked) << "nothing is asked while hidden";

    agent.setRevision (7);
    e.setVisible (true);
    ASSERT_TRUE (runMessagesUntil ([&] { return agent.countReceived (Protocol::snapshotRequest) == asked + 1; }));
    ASSERT_TRUE (runMessagesUntil ([&] { return e.getStatusLineText() == "Ready"; }, 10000)) << e.getStatusLineText();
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

    ASSERT_TRUE (runMessagesUntil ([&] { return e.getStatusLineText() == sentence; }, 10000)) << e.getStatusLineText();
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
