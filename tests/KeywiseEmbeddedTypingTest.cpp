// Typing into the plug-in's text fields when a host embeds its window: a GTK window holds the
// editor's window in a socket, as a host holds a plug-in's, and forwards the keys that reach it.
// The pointer and the keys come through XTest, as a user's would, first without a window manager,
// then under openbox. Named ...OnManagedDisplay, it runs on a server of its own: the window
// manager that it starts and ends leaves its marks on the display.

#include "KeywiseChildProcess.h"
#include "KeywiseEditorTestSupport.h"
#include "KeywiseFakeInput.h"
#include "LookAndFeelReferenceCases.h"

using namespace keywiseeditortest;

class KeywiseEmbeddedTyping : public EditorFixture
{
};

TEST_F (KeywiseEmbeddedTyping, KeysReachTheSearchFieldOfAnEmbeddedEditorWithAndWithoutAWindowManagerOnManagedDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    KeywiseFakeInput input;
    ASSERT_TRUE (input.isAvailable()) << "the X server offers no XTest";
    const auto scripts = juce::File (KEYWISE_SOURCE_FOLDER).getChildFile ("tests/droptargets");
    const juce::File openboxPath ("/usr/bin/openbox");
    std::unique_ptr<KeywiseChildProcess> windowManager;

    setRole (true);

    for (const auto withWindowManager : { false, true })
    {
        SCOPED_TRACE (withWindowManager ? "openbox" : "no window manager");

        if (withWindowManager)
        {
            if (! openboxPath.existsAsFile())
            {
                ADD_FAILURE() << "openbox is not installed";
                break;
            }

            windowManager = std::make_unique<KeywiseChildProcess> (juce::StringArray (openboxPath.getFullPathName()), juce::StringPairArray(),
                                                                   juce::StringArray(), dataHome.scratch.folder);
            runMessagesFor (1000);
        }

        const auto output = dataHome.scratch.folder.getChildFile (withWindowManager ? "host-wm" : "host");
        ASSERT_TRUE (output.createDirectory());
        KeywiseChildProcess host ({ "/usr/bin/python3", scripts.getChildFile ("gtk-socket-host.py").getFullPathName(), "20", "20", "1200", "720" },
                                  {}, {}, output);
        ASSERT_TRUE (runMessagesUntil ([&] { return printedInto (output).contains ("socket ") || host.hasEnded(); }));
        const auto socket = printedInto (output).fromFirstOccurrenceOf ("socket ", false, false).getLargeIntValue();
        ASSERT_NE (socket, 0) << host.wait (0).describe();

        auto& e = makeEditor();
        e.showPage (KeywiseEditorPage::library);
        e.setSize (1152, 648);
        e.addToDesktop (0, (void*) (juce::pointer_sized_int) socket);
        e.setVisible (true);
        runMessagesFor (800);

        click (e.getSearchButton());
        auto& field = e.getSearchEditor();
        ASSERT_TRUE (field.isShowing());
        input.click (field.getScreenBounds().getCentre());
        runMessagesUntil ([&field] { return field.hasKeyboardFocus (false); });
        runMessagesFor (200);
        input.type ("deep");
        runMessagesUntil ([&field] { return field.getText() == "deep"; });

        EXPECT_EQ (field.getText(), "deep") << "focused: " << (juce::Component::getCurrentlyFocusedComponent() == &field);
        EXPECT_FALSE (printedInto (output).contains ("host ")) << "the keys reached the host's own field";

        closeEditor();
        host.wait (0);
    }
}
