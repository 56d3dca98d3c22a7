#pragma once

// The maker's release feed as the update page reads it: a JSON object whose "projects" array lists
// each release's name, version and download link.

#include <juce_core/juce_core.h>

#include <vector>

struct PluginReleaseInfo
{
    juce::String name;
    juce::String version;
    juce::String download;
};

struct PluginReleaseFeedResult
{
    std::vector<PluginReleaseInfo> releases;
    juce::String error; // empty on success
};

// Entries whose name, version or download is not a JSON string are skipped without a message; an
// empty list is not an error.
PluginReleaseFeedResult parseReleaseFeed (const juce::String& text);
