#include "PluginPlainTextEditor.h"

PluginPlainTextEditor::PluginPlainTextEditor()
    : juce::TextEditor (juce::String(), 0)
{
}

PluginPlainTextEditor::~PluginPlainTextEditor() = default;
