// The application's editor as a window on a real display, with its real asker: an alert it asks
// draws its icon inside its frame and its texts in the house faces; a menu leaves nothing of itself
// on the screen once it has gone.

#include "KeywiseEditorTestSupport.h"
#include "KeywiseLibraryCoordinator.h"
#include "LookAndFeelReferenceCases.h"

#include "KeywiseFreshChildProcess.h"

#include "KeywiseScreenPixels.h"

#include <gtest/gtest.h>

namespace
{
using Kind = KeywiseLibraryCoordinator::OperationKind;

void pump (int milliseconds)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (2);
    }
}

juce::Component* waitForModal()
{
    for (int i = 0; i < 1000 && juce::Component::getCurrentlyModalComponent() == nullptr; ++i)
        pump (5);

    return juce::Component::getCurrentlyModalComponent();
}

// The application's editor on a private data folder, a window of its own at the screen's corner.
struct EditorOnScreen
{
    EditorOnScreen()
    {
        role.emplace (true);
        processor = std::make_unique<KeywiseAudioProcessor>();
        editor = std::make_unique<KeywiseAudioProcessorEditor> (*processor);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // A menu stays open only while a window of the program has the keyboard focus.
        editor->toFront (true);
        editor->grabKeyboardFocus();
        pump (300);
    }

    ~EditorOnScreen()
    {
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
    }

    KeywiseScopedDataHome dataHome { "keywise-editor-on-screen" };
    const DisplayChildProcess child { 120 };
    std::optional<keywiseeditortest::ScopedEditorRole> role;
    std::unique_ptr<KeywiseAudioProcessor> processor;
    std::unique_ptr<KeywiseAudioProcessorEditor> editor;
};

// Exit code: 0 when every check held; 1 the icon strays, 2 the title's face, 4 the message's face;
// 90 without an alert.
void alertOnDisplay()
{
    EditorOnScreen screen;
    auto& manager = screen.processor->getLookAndFeelManager();

    // The availability check's question, as the editor asks it when files are missing.
    KeywiseLibraryCoordinator::OperationResult result;
    result.kind = Kind::checkAvailability;
    result.paths = { "/music/gone-1.wav", "/music/gone-2.wav" };
    screen.editor->finishLibraryOperation (std::move (result));

    auto* alert = dynamic_cast<juce::AlertWindow*> (waitForModal());

    if (alert == nullptr || alert->getName() != "Remove unavailable files?")
        std::_Exit (90);

    // The icon is what the alert draws in colour (its texts and frame are shades of grey) above its
    // buttons: it lies inside the frame and left of the text, which starts 80 px in.
    const auto image = alert->createComponentSnapshot (alert->getLocalBounds(), true, 1.0f);
    auto buttonsTop = alert->getHeight();

    for (auto* child : alert->getChildren())
        if (dynamic_cast<juce::Button*> (child) != nullptr)
            buttonsTop = juce::jmin (buttonsTop, child->getY());

    juce::Rectangle<int> icon;

    for (int y = 0; y < buttonsTop; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto colour = image.getPixelAt (x, y); colour.getSaturation() > 0.3f && colour.getBrightness() > 0.45f)
                icon = icon.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : icon.getUnion ({ x, y, 1, 1 });

    const auto iconInside = ! icon.isEmpty() && alert->getLocalBounds().reduced (4).contains (icon) && icon.getRight() <= 80;
    auto& lookAndFeel = alert->getLookAndFeel();
    const auto titleFace = lookAndFeel.getAlertWindowTitleFont().getTypefaceName() == manager.getLabelFont (13.0f).getTypefaceName();
    const auto messageFace = lookAndFeel.getAlertWindowMessageFont().getTypefaceName() == manager.getRegularFont (13.0f).getTypefaceName();
    std::_Exit ((iconInside ? 0 : 1) + (titleFace ? 0 : 2) + (messageFace ? 0 : 4));
}

// Whether the screen shows in the area what the editor draws there now, its dialog included: all
// but a sliver of the pixels the same (Xvfb's 24-bit pixels are 0xRRGGBB).
bool screenShowsTheEditor (juce::Component& editor, juce::Rectangle<int> screenArea)
{
    const KeywiseScreenPixels shown (screenArea.getX(), screenArea.getY(), screenArea.getWidth(), screenArea.getHeight());
    const auto drawn = editor.createComponentSnapshot (editor.getLocalArea (nullptr, screenArea), true, 1.0f);

    if (! shown.isValid() || drawn.getWidth() != screenArea.getWidth() || drawn.getHeight() != screenArea.getHeight())
        return false;

    int differing = 0;

    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
            differing += (drawn.getPixelAt (x, y).getARGB() & 0xffffffu) != shown.at (screenArea.getX() + x, screenArea.getY() + y) ? 1 : 0;

    return differing * 50 <= drawn.getWidth() * drawn.getHeight();
}

// Exit code: 0 when the screen shows, where the menu lay, what the editor draws there (its dialog
// included); 1 while the menu's picture stays; 90 without the menu, 91 without the dialog.
void menuOnDisplay()
{
    EditorOnScreen screen;

    // The menu opens at the pointer: inside the editor, left of where the dialog will stand.
    KeywiseScreenPixels::movePointerTo (24, 160);
    pump (300);
    screen.editor->showLibraryMenu();
    auto* menu = waitForModal();

    if (menu == nullptr || ! menu->isOnDesktop())
        std::_Exit (90);

    // Away from the menu, so that no item is highlighted under the pointer.
    KeywiseScreenPixels::movePointerTo (900, 600);
    pump (300);
    const auto menuArea = menu->getScreenBounds().getIntersection (screen.editor->getScreenBounds());

    // "Import Shared Collection..." as the keyboard reaches it, past the two export items that
    // need a selection. No input event follows the choice: nothing but the program repaints.
    for (int i = 0; i < 3; ++i)
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    juce::Component* dialog = nullptr;

    for (int i = 0; i < 1000 && dialog == nullptr; ++i)
    {
        pump (5);
        dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    }

    if (dialog == nullptr)
        std::_Exit (91);

    for (int i = 0; i < 100; ++i)
    {
        pump (100);

        if (screenShowsTheEditor (*screen.editor, menuArea))
            std::_Exit (0);
    }

    std::_Exit (1);
}
} // namespace

TEST (KeywiseEditorOnScreen, AMenuLeavesNoPictureOfItselfBesideTheDialogItsItemOpensOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    const KeywiseFreshChildProcess freshChild;
    EXPECT_EXIT (menuOnDisplay(), testing::ExitedWithCode (0), "");
}

TEST (KeywiseEditorOnScreen, AnAlertDrawsItsIconInsideItsFrameAndItsTextsInTheHouseFacesOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    const KeywiseFreshChildProcess freshChild;
    EXPECT_EXIT (alertOnDisplay(), testing::ExitedWithCode (0), "");
}
