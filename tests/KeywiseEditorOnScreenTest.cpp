// The application's editor as a window on a real display, with its real asker: an alert it asks
// draws its icon inside its frame and its texts in the house faces.

#include "KeywiseEditorTestSupport.h"
#include "KeywiseLibraryCoordinator.h"
#include "LookAndFeelReferenceCases.h"

#include "KeywiseFreshChildProcess.h"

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
} // namespace

TEST (KeywiseEditorOnScreen, AnAlertDrawsItsIconInsideItsFrameAndItsTextsInTheHouseFacesOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display (runs under xvfb-run as OnDisplay)";

    const KeywiseFreshChildProcess freshChild;
    EXPECT_EXIT (alertOnDisplay(), testing::ExitedWithCode (0), "");
}
