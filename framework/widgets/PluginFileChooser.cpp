#include "PluginFileChooser.h"

namespace
{
template <typename ComponentType>
void forEachDescendant (juce::Component& parent, const std::function<void (ComponentType&)>& visit)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* match = dynamic_cast<ComponentType*> (child))
            visit (*match);

        forEachDescendant (*child, visit);
    }
}

// JUCE's dialog box makes its buttons itself: they take the product's framed look. Its file name
// field on Return only moves into a typed folder; here Return does what the confirming button does
// whenever that button would accept the typed name, and moves into the folder otherwise.
void fitDialogToTheProduct (juce::FileChooserDialogBox& box)
{
    juce::Button* confirm = nullptr;
    forEachDescendant<juce::TextButton> (box, [&confirm] (juce::TextButton& button) {
        button.getProperties().set ("themed", true);

        if (button.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)))
            confirm = &button;
    });

    forEachDescendant<juce::FileBrowserComponent> (box, [confirm] (juce::FileBrowserComponent& browser) {
        forEachDescendant<juce::TextEditor> (browser, [&browser, confirm] (juce::TextEditor& field) {
            field.onReturnKey = [safeBrowser = juce::Component::SafePointer<juce::FileBrowserComponent> (&browser),
                                 safeConfirm = juce::Component::SafePointer<juce::Button> (confirm), moveInto = field.onReturnKey] {
                if (safeBrowser != nullptr && safeConfirm != nullptr && safeBrowser->currentFileIsValid())
                    safeConfirm->triggerClick();
                else if (moveInto != nullptr)
                    moveInto();
            };
        });
    });
}
} // namespace

PluginFileChooser::PluginFileChooser() = default;
PluginFileChooser::~PluginFileChooser() = default;

void PluginFileChooser::launch (const juce::String& title, const juce::File& initialFileOrFolder, const juce::String& patterns,
                                int flags, Callback onFinished, juce::Component* parent)
{
    callback = std::move (onFinished);

    auto next = std::make_unique<juce::FileChooser> (title, initialFileOrFolder, patterns, false, false, parent);

    // The previous chooser goes before the new dialog opens: its dialog closes and its callback is dropped.
    chooser = std::move (next);
    chooser->launchAsync (flags, [finished = callback] (const juce::FileChooser& closed) {
        if (finished != nullptr)
            finished (closed);
    });

    // The dialog enters its modal state inside launchAsync.
    if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()))
        fitDialogToTheProduct (*box);
}
