/*
 * Copies the editor's size between two atomics and the state tree, and sets the resizing rules for
 * an editor.
 */
#include "PluginEditorState.h"

#include <limits>

namespace
{
// These names are the keys in saved states; a changed name would no longer find the sizes stored
// under the old one.
const juce::Identifier editorWidthProperty ("editorWidth");
const juce::Identifier editorHeightProperty ("editorHeight");
} // namespace

void PluginEditorState::storeEditorSize (juce::ValueTree& tree, juce::ValueTree::Listener* listenerToExclude) const
{
    if (! tree.isValid())
        return;

    // The null undo manager keeps a resize out of the undo history.
    tree.setPropertyExcludingListener (listenerToExclude, editorWidthProperty, getEditorWidth(), nullptr);
    tree.setPropertyExcludingListener (listenerToExclude, editorHeightProperty, getEditorHeight(), nullptr);
}

void PluginEditorState::restoreEditorSize (const juce::ValueTree& tree)
{
    // A missing property converts to 0, so a tree with only a width of 1300 changes the width and
    // leaves the height alone.
    auto width = static_cast<int> (tree.getProperty (editorWidthProperty));
    auto height = static_cast<int> (tree.getProperty (editorHeightProperty));

    if (width != 0)
        editorWidth.store (width, std::memory_order_relaxed);

    if (height != 0)
        editorHeight.store (height, std::memory_order_relaxed);
}

void PluginEditorState::setEditorSize (int width, int height)
{
    editorWidth.store (width, std::memory_order_relaxed);
    editorHeight.store (height, std::memory_order_relaxed);
}

void configureEditorResizing (juce::AudioProcessorEditor& editor)
{
    // The application's window has its own border to drag; a plug-in window may not.
    auto isPlugIn = juce::JUCEApplicationBase::getInstance() == nullptr;
    editor.setResizable (true, isPlugIn);
    editor.setResizeLimits (1152, 648, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
}
