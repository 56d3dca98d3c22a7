// Where the keys go in the application's window under a window manager (openbox), typed through
// XTest as a DJ types: a dialog's field has the keyboard when the dialog appears, even with every
// core busy, so what was typed is what is saved, Return confirms and Escape cancels; a click on a
// table row gives the keyboard to the table, never to the row's play button, and a click on the page
// leaves it with nothing. Runs on the suite's wide screen (OnManagedDisplay).

#include "KeywiseChildProcess.h"
#include "KeywiseEditorAsker.h"
#include "KeywiseLibraryPageOperationsSupport.h"
#include "KeywiseMixDialogs.h"
#include "LookAndFeelReferenceCases.h"
#include "PluginCatalogBrowser.h"

// Xlib's macros come after the JUCE headers; the display's header takes them away again.
#include "KeywiseFakeInput.h"
#include "KeywiseVirtualDisplay.h"

#include <X11/keysym.h>

#include <atomic>
#include <thread>

using namespace keywiselibrarypagetest;

namespace
{
// A busy loop on every core while it lives, ended after five minutes in any case.
struct BusyCores
{
    BusyCores()
    {
        for (unsigned i = 0; i < juce::jmax (1u, std::thread::hardware_concurrency()); ++i)
            threads.emplace_back ([this] {
                const auto end = std::chrono::steady_clock::now() + std::chrono::minutes (5);
                volatile unsigned long spins = 0;

                while (! stop.load (std::memory_order_relaxed) && std::chrono::steady_clock::now() < end)
                    spins = spins + 1;
            });
    }

    ~BusyCores()
    {
        stop = true;

        for (auto& thread : threads)
            thread.join();
    }

    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
};

juce::AlertWindow* waitForAlert()
{
    runMessagesUntil ([] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; }, 20000);
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

// Takes away the mark by which a window manager announces itself on the root window, which one that
// was ended can leave behind: a wait for the next one's mark then waits for that one.
void forgetWindowManager()
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        XDeleteProperty (display, DefaultRootWindow (display), XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", 0));
        XSync (display, 0);
        XCloseDisplay (display);
    }
}

bool waitUntilNoModal()
{
    return runMessagesUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 20000);
}
} // namespace

struct KeywiseKeyboardFocus : LibraryPageFixture
{
    void SetUp() override
    {
        if (! isDisplayAvailable())
            GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

        ASSERT_TRUE (input.isAvailable()) << "the X server offers no XTest";
        ASSERT_TRUE (juce::File ("/usr/bin/openbox").existsAsFile()) << "openbox is not installed";
        LibraryPageFixture::SetUp();
        forgetWindowManager();
        windowManager = std::make_unique<KeywiseChildProcess> (juce::StringArray ("/usr/bin/openbox"), juce::StringPairArray(),
                                                               juce::StringArray(), dataHome.scratch.folder);
        auto* display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        ASSERT_TRUE (keywiseWaitUntil ([display] { return KeywiseVirtualDisplay::isManaged (display); }));
        XCloseDisplay (display);

        // The window's own asker.
        editor->setAsker (nullptr);
        editor->setSize (1152, 648);
    }

    // The editor as a window of its own that openbox manages, holding the input focus.
    void showAsWindow()
    {
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setTopLeftPosition (20, 40);
        editor->setVisible (true);
        editor->toFront (true);
        ASSERT_TRUE (runMessagesUntil ([this] { return editor->getPeer() != nullptr && editor->isShowing(); }, 20000));
        runMessagesFor (500);

        // openbox gives a new window the input focus only when the program asks in time; a DJ
        // clicks the window (its corner holds nothing that takes the click), again while it has not
        // got it, as on a slow machine.
        // The focus counts once it has stayed a moment: openbox may still move it on after its
        // first answer.
        const auto focused = [this] { return editor->getPeer()->isFocused(); };
        const auto keptFocus = [&] { return runMessagesUntil (focused, 2000) && (runMessagesFor (300), focused()); };

        for (int tries = 0; tries < 10 && ! keptFocus(); ++tries)
            input.click (editor->getScreenPosition() + juce::Point<int> (4, 4));

        ASSERT_TRUE (editor->getPeer()->isFocused()) << "the window did not get the input focus after ten clicks";
    }

    void TearDown() override
    {
        closeEditor();
        LibraryPageFixture::TearDown();

        if (windowManager != nullptr)
        {
            // The next test starts a window manager of its own on this display: this one must be
            // gone, and its mark on the root window too, or the next waits for nothing and runs
            // with no window manager at all once this one has ended.
            windowManager->sendSignal (SIGTERM);
            windowManager->wait (20000);

            forgetWindowManager();
        }
    }

    // The centre of the row's track cell on the screen, where a DJ clicks a track's name.
    juce::Point<int> trackCellOnScreen (int row)
    {
        auto& table = editor->getLibraryTable();
        const auto cell = table.getCellPosition (KeywiseAudioProcessorEditor::trackColumn, row, true);
        return table.localPointToGlobal (cell.getCentre());
    }

    // Types as a DJ does once the dialog has appeared: when its field has the keyboard, or after a
    // while without it (the keys then go wherever the keyboard is). Returns what the field showed
    // when the key was pressed.
    juce::String typeIntoDialog (juce::AlertWindow& dialog, const juce::String& fieldName, const char* text, unsigned long key)
    {
        auto* field = dialog.getTextEditor (fieldName);

        if (field == nullptr)
        {
            ADD_FAILURE() << "the dialog has no field " << fieldName;
            return {};
        }

        runMessagesUntil ([field] { return field->hasKeyboardFocus (false); }, 20000);
        input.type (text);
        // Keys that reach the field show in it; keys that went elsewhere never do.
        runMessagesUntil ([field, text] { return field->getText() == text; }, 20000);
        const auto shown = field->getText();
        input.press (key);
        return shown;
    }

    juce::StringArray storedBpms() { return libraryRows ("select printf('%.1f', bpm) from track_bpm_overrides"); }

    // Typed into the search field, then a click on a row: the next keys go to the table; back in
    // the field, then a click on the page's track count: they go to nothing of the editor's.
    void clickOnARowAfterTheSearchField()
    {
        auto& table = editor->getLibraryTable();
        auto& search = editor->getSearchEditor();
        keywiseeditortest::click (editor->getSearchButton());
        input.click (search.getScreenBounds().getCentre());
        ASSERT_TRUE (runMessagesUntil ([&] { return search.hasKeyboardFocus (false); }, 20000));
        input.type ("north");
        ASSERT_TRUE (runMessagesUntil ([&] { return search.getText() == "north"; }, 20000));
        runMessagesFor (500);
        input.click (trackCellOnScreen (0));
        ASSERT_TRUE (runMessagesUntil ([&] { return table.hasKeyboardFocus (false); }, 20000));
        input.type ("x");
        runMessagesFor (500);
        EXPECT_EQ (search.getText(), "north");

        input.click (search.getScreenBounds().getCentre());
        ASSERT_TRUE (runMessagesUntil ([&] { return search.hasKeyboardFocus (false); }, 20000));
        auto& count = keywiseeditortest::label (*editor, editor->getTrackCountText());
        input.click (count.getScreenBounds().getCentre());
        ASSERT_TRUE (runMessagesUntil ([&] { return ! search.hasKeyboardFocus (false); }, 20000));
        input.type ("y");
        runMessagesFor (500);
        EXPECT_EQ (search.getText(), "north");
        EXPECT_FALSE (editor->hasKeyboardFocus (true));
    }

    KeywiseFakeInput input;
    std::unique_ptr<KeywiseChildProcess> windowManager;
};

TEST_F (KeywiseKeyboardFocus, TheTypedBpmIsSavedTwentyTimesInARowOnALoadedMachineOnManagedDisplay)
{
    showAsWindow();
    auto track = makeTrack ("battle-epic.wav", 109.5);
    showTracks ({ track });
    const BusyCores load;

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round + 1));
        libraryRows ("delete from track_bpm_overrides");
        editor->correctBpm ({ { track.contentHash, 109.5 } }, "battle-epic.wav", {});
        auto* dialog = waitForAlert();
        ASSERT_NE (dialog, nullptr);
        const auto shown = typeIntoDialog (*dialog, "bpm", "120", XK_Return);
        ASSERT_TRUE (waitUntilNoModal()) << "the keys did not reach the dialog; the field showed " << shown;
        // The window's own timer finishes the operation it started.
        runMessagesUntil ([this] { return ! storedBpms().isEmpty(); }, 20000);
        // The value is stored before the operation ends; the next round's starts after it, as a
        // DJ's next correction would ("Another library operation is already running" otherwise).
        runMessagesUntil ([this] { return ! editor->isCancelShown(); }, 20000);
        EXPECT_EQ (storedBpms().joinIntoString (","), "120.0") << "the field showed \"" << shown << "\"; " << status();
    }
}

TEST_F (KeywiseKeyboardFocus, TheDialogsOfTheSweepTakeTheTypedTextOnReturnAndCancelOnEscapeOnManagedDisplay)
{
    showAsWindow();
    PluginCatalogBrowser browser;
    KeywiseMixDialogs mixDialogs (processor->getLookAndFeelManager(), *editor, *editor, browser);
    std::optional<juce::String> answer;
    bool answered = false;

    // Each opens its dialog and keeps what the dialog answered; the field typed into comes first.
    struct DialogCase
    {
        const char* name;
        const char* fieldName;
        std::function<void()> open;
    };

    const DialogCase cases[] {
        // The text dialog of the Library page: Correct BPM, Import Collection from Mix Link and
        // Export Collection ask through it.
        { "the Library page's text dialog", "name",
          [&] {
        KeywiseTextRequest request;
        request.title = "Export Collection";
        request.fieldName = "name";
        request.fieldLabel = "Name:";
        request.initialText = "Keywise Collection";
        request.firstButton = "Continue";
        request.secondButton = "Cancel";
        editor->getAsker().askText (request, [&] (int result, const juce::String& text) {
            answer = result == 1 ? std::optional<juce::String> (text) : std::nullopt;
            answered = true;
        });
         } },
        // New Mix and Rename Mix.
        { "the Mix name dialog", "name",
          [&] {
        mixDialogs.askText ("New Mix", "Start a blank tracklist.", "Untitled Mix 2", "Create", [&] (std::optional<juce::String> text) {
            answer = text;
            answered = true;
        });
         } },
        // The preset details of the Mix settings.
        { "the preset details dialog", "name",
          [&] {
        mixDialogs.askDetails ("Save Preset", "Name the preset.", { "Preset 1", "" }, "Save", [&] (auto details) {
            answer = details.has_value() ? std::optional<juce::String> (details->name) : std::nullopt;
            answered = true;
        });
         } },
        };

    for (const auto& c : cases)
    {
        for (const auto key : { XK_Return, XK_Escape })
        {
            SCOPED_TRACE (juce::String (c.name) + (key == XK_Return ? ", Return" : ", Escape"));
            answer.reset();
            answered = false;
            c.open();
            auto* dialog = waitForAlert();
            ASSERT_NE (dialog, nullptr);
            const auto shown = typeIntoDialog (*dialog, c.fieldName, "night", key);
            ASSERT_TRUE (runMessagesUntil ([&] { return answered; }, 20000)) << "the keys did not reach the dialog; the field showed " << shown;
            ASSERT_TRUE (waitUntilNoModal());

            if (key == XK_Return)
                EXPECT_EQ (answer, std::optional<juce::String> ("night"));
            else
                EXPECT_FALSE (answer.has_value());
        }
    }
}

TEST_F (KeywiseKeyboardFocus, AClickOnARowGivesTheKeyboardToTheTableNotToItsPlayButtonOnManagedDisplay)
{
    showAsWindow();
    showTracks ({ makeTrack ("north-casualties.wav", 120.0), makeTrack ("north-defeat.wav", 122.0) });
    // A new DJ's window opens on its settings page.
    editor->showPage (KeywiseEditorPage::library);
    auto& table = editor->getLibraryTable();
    runMessagesFor (300);

    // A click on the first row, Down to the second, Return: the table's Return plays nothing.
    table.deselectAllRows();
    input.click (trackCellOnScreen (0));
    ASSERT_TRUE (runMessagesUntil ([&] { return table.getSelectedRow() == 0; }, 20000));
    runMessagesFor (200);
    EXPECT_TRUE (table.hasKeyboardFocus (false));
    input.press (XK_Down);
    ASSERT_TRUE (runMessagesUntil ([&] { return table.getSelectedRow() == 1; }, 20000));
    input.press (XK_Return);
    runMessagesFor (500);
    EXPECT_FALSE (status().contains ("plays")) << status();
    EXPECT_FALSE (editor->isLibraryRowPlaying (0));

    clickOnARowAfterTheSearchField();
}
