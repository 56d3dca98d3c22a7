/*
 * Turns the feed's JSON text into a list of releases. Unreadable JSON or a missing list ends early
 * with an error and no releases.
 */
#include "PluginReleaseFeed.h"

PluginReleaseFeedResult parseReleaseFeed (const juce::String& text)
{
    PluginReleaseFeedResult result;
    juce::var feed;

    if (juce::JSON::parse (text, feed).failed() || feed.getDynamicObject() == nullptr)
    {
        result.error = "The update service returned invalid data.";
        return result;
    }

    auto* projects = feed["projects"].getArray();

    if (projects == nullptr)
    {
        result.error = "The update service did not return a product list.";
        return result;
    }

    for (auto& project : *projects)
    {
        // An entry that is no object yields void values here, so the string test below drops it.
        auto name = project["name"];
        auto version = project["version"];
        auto download = project["download"];

        if (name.isString() && version.isString() && download.isString())
            result.releases.push_back ({ name.toString(), version.toString(), download.toString() });
    }

    return result;
}
