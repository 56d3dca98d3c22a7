#pragma once

// Icons are written in the program as short tokens such as "<play>"; each stands for one character
// of the embedded icon face. A button that shows a resolved token carries the component property
// "symbolic", so the look-and-feel draws and measures it with that face.

#include <juce_core/juce_core.h>

#include <vector>

struct PluginIconToken
{
    const char* token;
    juce::juce_wchar codePoint;
};

// The whole text, compared exactly, becomes the token's one character; any other text comes back
// unchanged.
juce::String resolveIconToken (const juce::String& text);

// Every token with its code point, in the order the table is built.
const std::vector<PluginIconToken>& getIconTokens();
