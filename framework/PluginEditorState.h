#pragma once

// Remembers the size of the processor's editor window in the processor's state tree, so that a
// reopened editor, a reloaded host project or a restarted application shows the editor at the size
// the user left it. configureEditorResizing gives every editor of the framework the same rules.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class PluginEditorState
{
public:
    // Leaves the given tree listener out of the change notifications.
    void storeEditorSize (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude) const;
    // A missing or zero "editorWidth" or "editorHeight" keeps the current width or height.
    void restoreEditorSize (const juce::ValueTree& tree);

    void setEditorSize (int width, int height);
    int getEditorWidth() const noexcept { return editorWidth.load (std::memory_order_relaxed); }
    int getEditorHeight() const noexcept { return editorHeight.load (std::memory_order_relaxed); }

private:
    // The editor writes its size on the message thread; the host may save the state on another.
    std::atomic<int> editorWidth { 1024 };
    std::atomic<int> editorHeight { 576 };
};

// Host resizing on, a corner resizer only in a plug-in, at least 1152 x 648 and no upper limit.
void configureEditorResizing (juce::AudioProcessorEditor& editor);
