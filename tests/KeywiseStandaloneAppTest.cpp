// The application object and its window in this process, on a private X server: the Options
// button and menu, the confirmed reset, the window on request, and closing while plug-ins use
// the Library.

#include "KeywiseAudioProcessor.h"
#include "KeywiseAudioProcessorEditor.h"
#include "KeywiseStandaloneFilterApp.h"
#include "PluginLookAndFeel.h"
#include "PluginStandaloneFilterWindow.h"

#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include "KeywiseMessageLoop.h"
#include "KeywiseVirtualDisplay.h"

namespace
{
// One X server and one JUCE session for the whole test process: JUCE connects to the display once.
struct GuiSession
{
    // DISPLAY must be set before the JUCE session is created, because JUCE connects to the display
    // it names at that point. That is why gui is filled here in the body and not by a member
    // initialiser.
    GuiSession()
    {
        ::setenv ("DISPLAY", display.getName().toRawUTF8(), 1);
        dataHome.createDirectory();

        // As in the application: JUCE sets up Xlib for threads and its own X error handling only
        // when an application factory is registered.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    // The order of the members matters: the display and the data folder are built from this
    // folder, and gui, declared last, is destroyed first, while the X server still runs.
    KeywiseTestFolder folder { "kw-gui" };
    KeywiseVirtualDisplay display { folder.folder };
    juce::File dataHome { folder.folder.getChildFile ("d") };
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// Holds the session where both getGuiSession(), which fills it, and GuiSessionEnd, which empties
// it, can reach it.
std::unique_ptr<GuiSession>& getGuiSessionHolder()
{
    static std::unique_ptr<GuiSession> session;
    return session;
}

GuiSession& getGuiSession()
{
    auto& session = getGuiSessionHolder();

    // Created on first use, so a run that selects none of these tests starts no X server.
    if (session == nullptr)
        session = std::make_unique<GuiSession>();

    return *session;
}

// JUCE's session ends before the process does, not among the static destructors, which run in no
// order JUCE's singletons could rely on.
struct GuiSessionEnd : ::testing::Environment
{
    // GoogleTest calls this after the last test and before main returns. If no session was
    // created, the reset does nothing.
    void TearDown() override { getGuiSessionHolder().reset(); }
};

// The variable exists for the sake of its initialiser, which registers the environment before the
// tests run. GoogleTest owns the object and deletes it.
const auto* const guiSessionEnd = ::testing::AddGlobalTestEnvironment (new GuiSessionEnd());

// Keeps the message loop going for about 100 ms whatever happens. It serves where there is no
// single condition to wait for, such as showing that nothing further follows.
void runPendingMessages()
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + 100;
    runMessagesUntil ([until] { return juce::Time::getMillisecondCounterHiRes() > until; });
}

juce::ArgumentList noArguments() { return juce::ArgumentList (juce::String(), juce::StringArray()); }

// Looks at direct children only and returns null if none matches. A button passed as other is
// skipped, which tells two buttons with the same text apart.
juce::TextButton* findButton (juce::Component& parent, const juce::String& text, const juce::Component* other = nullptr)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            if (button != other && button->getButtonText() == text)
                return button;

    return nullptr;
}

juce::AlertWindow* findAlert()
{
    auto* modals = juce::ModalComponentManager::getInstance();
    // An open popup menu is modal as well, but the cast turns it into null. Null also comes back
    // when no component or more than one is modal, so callers poll until the alert stands alone.
    return modals->getNumModalComponents() == 1 ? dynamic_cast<juce::AlertWindow*> (modals->getModalComponent (0)) : nullptr;
}

// The alert reads its title and message out as one text, for screen readers.
juce::String getAlertMessage (juce::AlertWindow& alert)
{
    // Cuts off the title: from "Reset Keywise DJ. Restore app appearance..." it returns "Restore
    // app appearance...". The result is empty if the first label does not contain the title
    // followed by a full stop and a space.
    for (auto* child : alert.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label->getText().fromFirstOccurrenceOf (alert.getName() + ". ", false, false);

    return {};
}

// Each test gets a new application object and an emptied data folder, but all share the process's
// one JUCE session. Global state, such as the scale factor, therefore passes from test to test
// unless it is put back.
class StandaloneApp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& session = getGuiSession();
        ASSERT_TRUE (session.display.isRunning()) << "these tests need Xvfb (package xvfb)";
        // The application's data go to the session's folder while a test runs.
        originalDataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        ::setenv ("XDG_DATA_HOME", session.dataHome.getFullPathName().toRawUTF8(), 1);
        appData = session.dataHome.getChildFile ("Velqo Keywise DJ");
        // Emptied before the application is constructed, so that it cannot pick up settings left
        // by an earlier test.
        appData.deleteRecursively();
        app = std::make_unique<KeywiseStandaloneFilterApp>();
    }

    void TearDown() override
    {
        // The application is missing if SetUp stopped at its assertion, since this method runs
        // even then.
        if (app != nullptr)
        {
            app->shutdown();
            app.reset();
        }

        // Messages still queued by the application run while XDG_DATA_HOME points to the session's
        // folder, not to the user's data.
        runPendingMessages();

        // SetUp reads a missing variable as an empty text, so empty here means that it is to be
        // removed again.
        if (originalDataHome.isEmpty())
            ::unsetenv ("XDG_DATA_HOME");
        else
            ::setenv ("XDG_DATA_HOME", originalDataHome.toRawUTF8(), 1);
    }

    // An empty text from the application's openWindow means success. The window is opened first
    // and shown in a second step.
    PluginStandaloneFilterWindow& openWindow()
    {
        EXPECT_EQ (app->openWindow (noArguments()), juce::String());
        app->showWindow (noArguments());
        return *app->getMainWindow();
    }

    // Null while there is no window. Ask again after a reset and do not keep the pointer across
    // it.
    KeywiseAudioProcessor* getProcessor() const
    {
        auto* window = app->getMainWindow();
        return window != nullptr ? dynamic_cast<KeywiseAudioProcessor*> (window->getAudioProcessor()) : nullptr;
    }

    // Both chord gain helpers need an open window, because they use the processor without a check.
    float getChordGain() const { return getProcessor()->getParams().getFloatValue (PluginParams::chordGainId); }
    void setChordGain (float value) { getProcessor()->getParams().setFloatValue (PluginParams::chordGainId, value, false); }

    juce::String originalDataHome;
    juce::File appData;
    std::unique_ptr<KeywiseStandaloneFilterApp> app;
};

TEST_F (StandaloneApp, TheOwnOptionsButtonTakesThePlaceOfJuces)
{
    auto& window = openWindow();
    auto* own = window.findOptionsButton();
    // Both buttons read "Options", so the window's own one is passed as the one to skip.
    auto* juces = findButton (window, "Options", own);
    ASSERT_NE (own, nullptr);
    ASSERT_NE (juces, nullptr);

    EXPECT_TRUE (own->isVisible());
    EXPECT_TRUE (own->getParentComponent() == &window);
    EXPECT_FALSE (juces->isVisible());
    // Both start as true, so that the false values expected below can only come from the call.
    bool juceButtonTakesClicks = true, juceChildrenTakeClicks = true;
    juces->getInterceptsMouseClicks (juceButtonTakesClicks, juceChildrenTakeClicks);
    EXPECT_FALSE (juceButtonTakesClicks);
    EXPECT_FALSE (juceChildrenTakeClicks);

    // For a 40 pixel title bar on a window at least 44 high this gives 40 - 8 = 32, the height
    // expected further down.
    auto expectedBounds = [&] { return juce::Rectangle<int> (8, 6, 60, juce::jmin (window.getTitleBarHeight(), window.getHeight() - 4) - 8); };
    EXPECT_EQ (own->getBounds(), expectedBounds());

    // Placed again, both of them, whenever the window lays itself out.
    window.setTitleBarHeight (40);
    // The change of size makes the window lay itself out, with the new title bar height in effect.
    window.setSize (window.getWidth() + 50, window.getHeight() + 30);
    EXPECT_EQ (own->getBounds(), juce::Rectangle<int> (8, 6, 60, 32));
    EXPECT_EQ (juces->getBounds(), own->getBounds());

    // The native title bar leaves the window no title area to hold the button.
    window.setUsingNativeTitleBar (true);
    // JUCE reports a title bar height of 0 for a native one; the formula above would then give -8,
    // and a component's height stops at 0.
    EXPECT_EQ (own->getHeight(), 0);
}

TEST_F (StandaloneApp, ASizeChosenInTheRunningWindowReturnsTheEditorToItsDefaultSizeAtTheNewScale)
{
    // The product's editor in the window, as the deliverable's processor factory makes it.
    installKeywiseEditorFactory();
    // Opened after the factory is installed, since the window's content is made on opening.
    auto& window = openWindow();
    runPendingMessages();
    KeywiseAudioProcessorEditor* editor = nullptr;
    // Searches the whole tree depth first; a std::function because the lambda calls itself. Once
    // the editor is found, the first test in the condition stops further casts, so the result is
    // not overwritten.
    std::function<void (juce::Component&)> find = [&] (juce::Component& parent) {
        for (auto* child : parent.getChildren())
            if (editor == nullptr && (editor = dynamic_cast<KeywiseAudioProcessorEditor*> (child)) == nullptr)
                find (*child);
    };
    find (window);
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->getBounds().getWidth(), 1152);
    ASSERT_EQ (editor->getBounds().getHeight(), 648);
    // Only the size is kept, so a window that moves does not disturb the comparison.
    const auto windowSize = window.getBounds().withZeroOrigin();

    // Puts the stored and the desktop scale back when the test body ends, also when an assertion
    // leaves it early. Both are global and would otherwise change the sizes later tests see.
    struct ScaleBack
    {
        ~ScaleBack()
        {
            KeywiseGlobals scale;
            scale.setScaleFactor (KeywiseGlobals::defaultScaleText);
            juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        }
    } scaleBack;

    // "A+" on the CONFIG page, as the DJ takes 110 %: the native window grows by a tenth.
    editor->showPage (KeywiseEditorPage::config);
    editor->getConfigPage().getLargerButton().triggerClick();
    // The click is delivered as a message, so the new scale is in force only after the loop has
    // run.
    runPendingMessages();
    ASSERT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.1f);

    // Component sizes are in logical units and stay the same; the growth shows in the native
    // window. The editor's 1152 units, for example, cover 1152 * 1.1 = 1267.2 pixels, which is why
    // the checks on the peer allow a difference of 1.
    EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (1152, 648));
    EXPECT_EQ (window.getBounds().withZeroOrigin(), windowSize) << "the window holds the editor whole";
    EXPECT_TRUE (window.getLocalBounds().contains (window.getLocalArea (editor, editor->getLocalBounds())));
    ASSERT_NE (window.getPeer(), nullptr);
    EXPECT_NEAR (window.getPeer()->getBounds().getWidth(), windowSize.getWidth() * 1.1, 1.0);
    EXPECT_NEAR (window.getPeer()->getBounds().getHeight(), windowSize.getHeight() * 1.1, 1.0);
}

TEST_F (StandaloneApp, TheOptionsMenuListsItsFourItemsAndOpensFromTheButton)
{
    auto& window = openWindow();

    juce::StringArray items;

    // Held in a variable because the iterator walks this menu and not a copy of it; a temporary
    // would be gone before the first step.
    const auto menu = window.createOptionsMenu();

    for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
    {
        auto& entry = item.getItem();
        // The item's ID is part of the text, so a changed number fails the test as well as a
        // changed label.
        items.add (entry.isSeparator ? juce::String ("-") : juce::String (entry.itemID) + " " + entry.text);
    }

    EXPECT_EQ (items, (juce::StringArray { "1 Audio/MIDI Settings...", "-", "2 Save current state...",
                                           "3 Load a saved state...", "-", "4 Reset to defaults..." }));

    // The menu opens without a modal loop; dismissed, it does nothing.
    window.findOptionsButton()->triggerClick();
    // The open menu counts as one modal component; findAlert() then returns null because it is not
    // an alert.
    ASSERT_TRUE (runMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 1; }));
    EXPECT_EQ (findAlert(), nullptr);
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (runMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    EXPECT_EQ (findAlert(), nullptr);
}

TEST_F (StandaloneApp, ResetAsksFirstAndCancelChangesNothing)
{
    auto& window = openWindow();
    // Values that differ from the defaults, so that a reset carried out despite Cancel would be
    // noticed.
    setChordGain (-40.0f);
    getProcessor()->setScaleFactor ("120%");
    auto* processorBefore = getProcessor();
    app->getSettings().setValue ("windowX", 17);

    // Passes the menu's result straight to its handler, so no menu has to be opened.
    window.handleOptionsMenuResult (PluginStandaloneFilterWindow::resetItem);
    ASSERT_TRUE (runMessagesUntil ([] { return findAlert() != nullptr; }));
    auto& alert = *findAlert();

    EXPECT_EQ (alert.getName(), "Reset Keywise DJ");
    EXPECT_EQ (getAlertMessage (alert), "Restore app appearance, audition levels, and window size? The active Mix and Library will not be changed.");
    EXPECT_EQ (alert.getAlertType(), juce::MessageBoxIconType::QuestionIcon);
    // The cast gives both sides the same pointer type; what is compared is the identity of the
    // object, not its appearance.
    EXPECT_EQ (&alert.getLookAndFeel(), (juce::LookAndFeel*) app->getLookAndFeelManager().getLookAndFeel (1));
    EXPECT_EQ (alert.getNumButtons(), 2);
    auto* resetButton = findButton (alert, "Reset App");
    auto* cancelButton = findButton (alert, "Cancel");
    ASSERT_NE (resetButton, nullptr);
    ASSERT_NE (cancelButton, nullptr);
    EXPECT_TRUE (resetButton->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (cancelButton->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));

    cancelButton->triggerClick();
    ASSERT_TRUE (runMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    // The loop runs on after the alert has closed, so that a reset started by its result would
    // have had time to show.
    runPendingMessages();

    EXPECT_EQ (getProcessor(), processorBefore);
    EXPECT_FLOAT_EQ (getChordGain(), -40.0f);
    EXPECT_EQ (PluginGlobals::getScaleFactorText(), "120%");
    EXPECT_EQ (app->getSettings().getIntValue ("windowX"), 17);
    // The scale outlives this test's application object, so it is put back for the tests that
    // follow.
    getProcessor()->setScaleFactor ("100%");
}

TEST_F (StandaloneApp, ResetAppRestoresTheDefaultsAndLeavesLibraryAndMixAlone)
{
    auto& window = openWindow();
    setChordGain (-40.0f);
    getProcessor()->setScaleFactor ("130%");
    getProcessor()->setTooltipDelayMilliseconds (2500);
    ASSERT_TRUE (getProcessor()->save());
    window.saveProcessorState();
    app->getSettings().setValue ("windowX", 17);
    app->getSettings().setValue ("windowY", 23);
    // Makes sure the state was stored, or its absence after the reset would say nothing.
    ASSERT_TRUE (app->getSettings().containsKey ("filterState"));

    const auto library = appData.getChildFile ("keywise-dj.sqlite");
    const auto activeMix = appData.getChildFile ("active-mix.json");
    // Plain text stands in for the database and the Mix: the test compares the contents, so
    // rewriting or deleting either file would show.
    ASSERT_TRUE (library.replaceWithText ("a Library that must stay"));
    ASSERT_TRUE (activeMix.replaceWithText ("{\"mix\": \"must stay\"}"));

    window.handleOptionsMenuResult (PluginStandaloneFilterWindow::resetItem);
    ASSERT_TRUE (runMessagesUntil ([] { return findAlert() != nullptr; }));
    findButton (*findAlert(), "Reset App")->triggerClick();
    ASSERT_TRUE (runMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    // The alert closes before the work it confirms has to be finished, so the loop runs on before
    // the results are checked.
    runPendingMessages();

    ASSERT_NE (getProcessor(), nullptr);
    // The expected value comes from a newly made processor, so the test follows the default if
    // that changes.
    EXPECT_FLOAT_EQ (getChordGain(), KeywiseAudioProcessor().getParams().getFloatValue (PluginParams::chordGainId));
    EXPECT_FALSE (app->getSettings().containsKey ("filterState"));
    EXPECT_FALSE (app->getSettings().containsKey ("windowX"));
    EXPECT_FALSE (app->getSettings().containsKey ("windowY"));
    EXPECT_EQ (PluginGlobals::getScaleFactorText(), "100%");
    EXPECT_EQ (getProcessor()->getTooltipDelayMilliseconds(), KeywiseGlobals::defaultTooltipDelayMilliseconds);
    // The scale is checked in the file too, not only in memory, since the file is what the next
    // start reads.
    const auto globals = PluginGlobals::getDefaultSettingsFile().loadFileAsString();
    EXPECT_TRUE (globals.contains ("100%")) << globals;
    EXPECT_FALSE (globals.contains ("130%")) << globals;
    // The distance between the two centres; halving an odd width or height can shift it by one
    // pixel.
    const auto offCentre = window.getScreenBounds().getCentre() - juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre();
    EXPECT_LE (std::abs (offCentre.x), 1);
    EXPECT_LE (std::abs (offCentre.y), 1);
    EXPECT_EQ (library.loadFileAsString(), "a Library that must stay");
    EXPECT_EQ (activeMix.loadFileAsString(), "{\"mix\": \"must stay\"}");
    EXPECT_EQ (findAlert(), nullptr) << "a successful reset shows no failure";
}

TEST_F (StandaloneApp, AResetWithoutAWindowEndsInTheFailureAlert)
{
    // No window was opened in this test. The question is still asked first, and the failure
    // appears only once it has been confirmed.
    app->resetStandaloneState();
    ASSERT_TRUE (runMessagesUntil ([] { return findAlert() != nullptr; }));
    findButton (*findAlert(), "Reset App")->triggerClick();

    // The name is part of the condition because the confirming alert may still be modal at the
    // first polls.
    ASSERT_TRUE (runMessagesUntil ([] { return findAlert() != nullptr && findAlert()->getName() == "Reset incomplete"; }));
    auto& alert = *findAlert();
    EXPECT_EQ (getAlertMessage (alert), "The standalone window is unavailable");
    EXPECT_EQ (alert.getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alert.getNumButtons(), 1);
    auto* ok = findButton (alert, "OK");
    ASSERT_NE (ok, nullptr);
    EXPECT_TRUE (ok->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
    ok->triggerClick();
    // Waits for the alert to go, so that no modal component is left for the next test.
    EXPECT_TRUE (runMessagesUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
}

TEST_F (StandaloneApp, TheWindowOpensOnRequestButNotForAHeadlessStart)
{
    // Called directly, as if a second start had handed over its command line; no other process is
    // needed.
    app->anotherInstanceStarted (juce::ArgumentList ("", juce::StringArray { "--library-agent" }));
    EXPECT_EQ (app->getMainWindow(), nullptr);

    app->anotherInstanceStarted (juce::ArgumentList ("", juce::StringArray { "--show-library" }));
    auto* window = app->getMainWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());

    // A plug-in's request arrives on another thread and reaches the same window.
    window->setVisible (false);
    // The join blocks the message thread, so the call must post its request and return without
    // waiting for an answer. The loop below then delivers it.
    std::thread ([] { KeywiseStandaloneFilterApp::postShowLibrary(); }).join();
    EXPECT_TRUE (runMessagesUntil ([&] { return window->isVisible(); }));
    EXPECT_EQ (app->getMainWindow(), window);
}

TEST_F (StandaloneApp, ClosingWhileAPluginIsConnectedHidesAndSavesUntilItGoes)
{
    auto& window = openWindow();
    setChordGain (-40.0f);
    std::atomic<bool> connected { true };
    app->setConnectedClientQuery ([&] { return connected.load(); });

    // With a plug-in connected, closing hides the window and keeps the object, as the unchanged
    // pointer below shows.
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (app->getMainWindow(), &window);
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    juce::MemoryBlock state;
    getProcessor()->getStateInformation (state);
    // The saved text must equal the processor's current state in the same encoding, so the changed
    // chord gain is included.
    EXPECT_EQ (app->getSettings().getValue ("filterState"), state.toBase64Encoding());

    // The quit check waits while a plug-in is connected, or while the window is visible.
    app->runQuitCheck();
    app->showWindow (noArguments());
    connected = false;
    app->runQuitCheck();
    // One check covers both cases, hidden with a plug-in and visible without one: a stop message,
    // once sent, stays recorded.
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    // The last plug-in goes away while the window is hidden: the application quits.
    window.setVisible (false);
    // Now both conditions hold, no plug-in and no visible window. The request comes from another
    // thread and takes effect when the loop runs.
    std::thread ([] { KeywiseStandaloneFilterApp::postQuitCheck(); }).join();
    EXPECT_TRUE (runMessagesUntil ([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));
}
} // namespace
