// The editor's screen asker on a real display, without a modal loop: the BPM text dialog takes
// only digits and points up to its limit and answers with the typed text on Return, an alert
// answers its buttons' results, and the group window answers 0 on Escape and 1 on the dialog's OK.

#include "KeywiseLibraryGroupDialog.h"
#include "KeywiseMessageLoop.h"
#include "KeywiseScreenAsker.h"
#include "LookAndFeelReferenceCases.h"
#include "PluginLookAndFeelManager.h"

#include "KeywiseFreshChildProcess.h"

#include <gtest/gtest.h>

namespace
{
void pump()
{
    juce::dispatchNextMessageOnSystemQueue (true);
    juce::Thread::sleep (5);
}

juce::Component* waitForModal()
{
    for (int i = 0; i < 200 && juce::Component::getCurrentlyModalComponent() == nullptr; ++i)
        pump();

    return juce::Component::getCurrentlyModalComponent();
}

// Exit code: 10 * the text dialog's result + the typed text's check (1 when "12.51234"), then
// + 20 when the group window answered 0 on Escape, + 40 when it answered 1 on OK.
void askOnDisplay()
{
    const DisplayChildProcess child (30);
    auto manager = makeDefaultPaletteManager (false);
    auto owner = makeDesktopWindow (*manager, 600, 400);
    KeywiseScreenAsker asker (*manager, *owner);
    int code = 0;
    bool answered = false;

    KeywiseTextRequest request;
    request.title = "Correct BPM";
    request.fieldName = "bpm";
    request.fieldLabel = "BPM:";
    request.initialText = "128";
    request.maximumLength = 8;
    request.allowedCharacters = "0123456789.";
    request.firstButton = "Use BPM";

    asker.askText (request, [&] (int result, const juce::String& text) {
        code += 10 * result + (text == "12.51234" ? 1 : 0);
        answered = true;
    });

    auto* dialog = dynamic_cast<juce::AlertWindow*> (waitForModal());

    if (dialog == nullptr || dialog->getTextEditor ("bpm") == nullptr)
        std::_Exit (90);

    // The field's own notice of its first text is delivered before the user can type.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }

    // The whole proposed text is selected, so typing replaces it.
    auto* field = dialog->getTextEditor ("bpm");
    field->insertTextAtCaret ("12a.5xyz12345");
    static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    for (int i = 0; i < 200 && ! answered; ++i)
        pump();

    for (const auto [key, expected] : { std::pair { juce::KeyPress::escapeKey, 0 }, std::pair { 0, 1 } })
    {
        auto groups = std::make_shared<KeywiseLibraryGroupDialog> (*manager, std::vector<KeywiseLibrary::Group>(), juce::StringArray(),
                                                                   KeywiseLibraryGroupDialog::SelectionMode::single);
        int windowResult = -1;
        asker.askGroups ("Library Group", groups, [&windowResult] (int result) { windowResult = result; });
        auto* window = dynamic_cast<juce::DialogWindow*> (waitForModal());

        if (window == nullptr || window->getName() != "Library Group" || window->getContentComponent() != groups.get())
            std::_Exit (91);

        if (key != 0)
            static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (key));
        else
            groups->getButton ("OK").triggerClick();

        for (int i = 0; i < 200 && windowResult < 0; ++i)
            pump();

        if (windowResult == expected)
            code += expected == 0 ? 20 : 40;
    }

    std::_Exit (code);
}
} // namespace

TEST (KeywiseScreenAsker, AsksAndAnswersWithoutAModalLoopOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    const KeywiseFreshChildProcess freshChild;
    EXPECT_EXIT (askOnDisplay(), testing::ExitedWithCode (71), "");
}
