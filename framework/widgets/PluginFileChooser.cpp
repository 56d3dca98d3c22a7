#include "PluginFileChooser.h"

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
}
