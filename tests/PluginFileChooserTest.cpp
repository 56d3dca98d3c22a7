/*
 * Checks that a PluginFileChooser replaces an open dialog on a second launch, reports a cancel
 * once with an empty result, and treats Return in the name field like the confirm button. The
 * steps live in two functions that run in a child process, drive JUCE's real dialog through its
 * components and pump messages until a callback arrives. Each ends in std::_Exit, where 0 means
 * success and any other code names the failed step. The tests at the end prepare a folder and
 * compare that code.
 */
#include "PluginFileChooser.h"

#include "KeywiseTestFolder.h"
#include "LookAndFeelReferenceCases.h"

#include "KeywiseFreshChildProcess.h"
#include "KeywiseWaitLimit.h"

#include <gtest/gtest.h>

namespace
{
// Index 0 is the frontmost modal component. Returns null when none is open, which callers use to
// detect a dialog that failed to appear.
juce::Component* findModalDialog()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    return modal.getNumModalComponents() > 0 ? modal.getModalComponent (0) : nullptr;
}

// Searches depth first and compares the whole button text, so a label that merely contains the
// text doesn't match. The parent itself isn't considered.
juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;

        if (auto* found = findButton (*child, text))
            return found;
    }

    return nullptr;
}

// Runs in a child process with its own display connection; the exit code names the first failed step.
void launchTwiceAndCancelAndExit (const juce::String& folderPath)
{
    const DisplayChildProcess child (60);
    const juce::File folder (folderPath);
    // Taken before the first launch, so the last step can tell whether choosing a file changed the
    // process's working directory.
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();

    PluginFileChooser holder;
    int firstCalls = 0, secondCalls = 0;
    bool secondResultEmpty = false;

    if (holder.getChooser() != nullptr)
        std::_Exit (1);

    holder.launch (
        "Import Mix", folder, "*.kwxmix", juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [&] (const juce::FileChooser&) { ++firstCalls; }, nullptr);

    // A SafePointer turns null when its component is deleted, so the check after the second launch
    // can ask whether the first dialog is gone without touching a dangling pointer.
    juce::Component::SafePointer<juce::Component> firstDialog (findModalDialog());

    if (firstDialog == nullptr || dynamic_cast<juce::FileChooserDialogBox*> (firstDialog.getComponent()) == nullptr)
        std::_Exit (2); // JUCE's own dialog, not a desktop one

    holder.launch (
        "Export playlist", folder.getChildFile ("Set.m3u8"), "*.m3u;*.m3u8",
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
            | juce::FileBrowserComponent::warnAboutOverwriting,
        [&] (const juce::FileChooser& chooser) {
        ++secondCalls;
        secondResultEmpty = chooser.getResult() == juce::File() && chooser.getResults().isEmpty();
        },
        nullptr);

    if (firstDialog != nullptr)
        std::_Exit (3); // the first chooser and its dialog went before the second opened

    if (firstCalls != 0 || secondCalls != 0)
        std::_Exit (4); // nothing calls back inside launch

    // Has to be looked up again, since the first dialog no longer exists at this point.
    auto* secondDialog = findModalDialog();
    auto* cancel = secondDialog != nullptr ? findButton (*secondDialog, "Cancel") : nullptr;

    if (cancel == nullptr)
        std::_Exit (5);

    // triggerClick only posts a message; the click and the callback happen while the loop below
    // dispatches.
    cancel->triggerClick();

    if (! dispatchMessagesUntil ([&] { return secondCalls > 0; }, keywiseWaitLimitMs))
        std::_Exit (6);

    // The condition is never true, so this pumps messages for the full 100 ms. A late callback
    // from the first chooser or a repeated one from the second then still reaches the counters.
    dispatchMessagesUntil ([] { return false; }, 100);

    if (firstCalls != 0 || secondCalls != 1 || ! secondResultEmpty)
        std::_Exit (7); // only the new callback, once, with an empty result

    if (juce::File::getCurrentWorkingDirectory() != workingDirectory)
        std::_Exit (8);

    // std::_Exit ends the process without running destructors, so neither the holder nor the open
    // components are torn down here.
    std::_Exit (0);
}

// Returns the first match in depth-first order: everything inside an earlier child comes before a
// later sibling.
template <typename ComponentType>
ComponentType* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* match = dynamic_cast<ComponentType*> (child))
            return match;

        if (auto* found = findChild<ComponentType> (*child))
            return found;
    }

    return nullptr;
}

// A missing property reads as false, so a text button that was never tagged fails the check. Other
// kinds of button are ignored, and a tree without text buttons passes.
bool allButtonsThemed (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (dynamic_cast<juce::TextButton*> (child) != nullptr && ! (bool) child->getProperties()["themed"])
            return false;

        if (! allButtonsThemed (*child))
            return false;
    }

    return true;
}

// Return in the file name field: a name the dialog accepts confirms it as the button would; a folder
// typed in a dialog for files is moved into instead.
void returnInTheNameFieldAndExit (const juce::String& folderPath)
{
    const DisplayChildProcess child (60);
    const juce::File folder (folderPath);
    using Browser = juce::FileBrowserComponent;

    struct Case
    {
        int flags;
        const char* typed;
        juce::File expected; // none: no answer, the dialog shows the typed folder
    };

    // The last two cases type the same folder name and differ only in the flags: where directories
    // can be selected, Crates is the answer; where only files can, the dialog moves into it.
    const Case cases[] { { Browser::openMode | Browser::canSelectFiles, "Warmup.kwxmix", folder.getChildFile ("Warmup.kwxmix") },
                         { Browser::saveMode | Browser::canSelectFiles | Browser::warnAboutOverwriting, "Set.m3u8",
                           folder.getChildFile ("Set.m3u8") },
                         { Browser::openMode | Browser::canSelectDirectories, "Crates", folder.getChildFile ("Crates") },
                         { Browser::openMode | Browser::canSelectFiles, "Crates", {} } };
    PluginFileChooser holder;
    // Base for the exit codes, raised by 10 per case. Code 33, for example, is the third case (30)
    // failing its answer check (3).
    int step = 10;

    for (const auto& c : cases)
    {
        juce::Array<juce::File> answer;
        bool answered = false;
        holder.launch (
            "Choose", folder, "*.kwxmix;*.m3u8", c.flags,
            [&] (const juce::FileChooser& chooser) {
            answered = true;
            answer = chooser.getResults();
            },
            nullptr);

        auto* dialog = findModalDialog();
        // Each lookup passes a null on, so a missing dialog, browser or field ends at the single
        // check below. Past that check all three pointers are set.
        auto* browser = dialog != nullptr ? findChild<Browser> (*dialog) : nullptr;
        auto* field = browser != nullptr ? findChild<juce::TextEditor> (*browser) : nullptr;

        if (field == nullptr)
            std::_Exit (step + 1);

        if (! allButtonsThemed (*dialog))
            std::_Exit (step + 2); // the dialog's buttons in the product's framed look

        field->setText (c.typed);
        // Calling the handler directly means the test doesn't depend on the window having keyboard
        // focus.
        field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        // An expected answer ends the wait early, with 5000 ms as the limit. Where no answer
        // should come, the wait lasts its full 300 ms unless one wrongly arrives.
        dispatchMessagesUntil ([&] { return answered; }, c.expected == juce::File() ? 300 : 5000);

        if (c.expected != juce::File() && (! answered || answer.size() != 1 || answer.getFirst() != c.expected))
            std::_Exit (step + 3);

        // Testing answered first matters: an answer may have closed the dialog, and the browser
        // pointer is read only when none came.
        if (c.expected == juce::File() && (answered || browser->getRoot() != folder.getChildFile (c.typed)))
            std::_Exit (step + 4);

        step += 10;
    }

    std::_Exit (0);
}
} // namespace

TEST (PluginFileChooser, SecondLaunchReplacesTheFirstAndCancelGivesNothingOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    KeywiseTestFolder folder ("keywise-file-chooser");
    folder.folder.getChildFile ("Warmup.kwxmix").replaceWithText ("{}");
    const KeywiseFreshChildProcess freshChild;
    // The steps run in the child, so their std::_Exit ends only that process and this one just
    // compares the exit code.
    EXPECT_EXIT (launchTwiceAndCancelAndExit (folder.folder.getFullPathName()), testing::ExitedWithCode (0), "");
}

TEST (PluginFileChooser, ReturnInTheFileNameFieldConfirmsLikeTheButtonOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    KeywiseTestFolder folder ("keywise-file-chooser-return");
    // The file and the folder exist for the open cases. Set.m3u8 is not created, so the save case
    // confirms a name that has no file yet.
    folder.folder.getChildFile ("Warmup.kwxmix").replaceWithText ("{}");
    folder.folder.getChildFile ("Crates").createDirectory();
    const KeywiseFreshChildProcess freshChild;
    EXPECT_EXIT (returnInTheNameFieldAndExit (folder.folder.getFullPathName()), testing::ExitedWithCode (0), "");
}
