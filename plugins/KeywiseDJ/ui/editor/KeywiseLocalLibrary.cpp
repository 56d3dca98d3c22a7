/*
 * Keeps one process-wide pointer that publish replaces and getPublished reads, null until the
 * first publish. It is neither owned nor locked, so the publisher must pass null before its object
 * dies.
 */
#include "KeywiseLocalLibrary.h"

#include "PluginCommandLine.h"

namespace
{
KeywiseLocalLibrary* publishedLibrary = nullptr;
}

void KeywiseLocalLibrary::publish (KeywiseLocalLibrary* library) noexcept
{
    publishedLibrary = library;
}

KeywiseLocalLibrary* KeywiseLocalLibrary::getPublished() noexcept
{
    return publishedLibrary;
}

juce::File KeywiseLocalLibrary::getDefaultDatabaseFile()
{
    // Without a data folder the result is an empty File, which callers must expect.
    const auto folder = getAppDataDirectory();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("keywise-dj.sqlite");
}
