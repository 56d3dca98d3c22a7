#pragma once

// FFmpeg's libraries as the program opens them at run time instead of linking them: each the file
// of the major version the program was built against ("libavcodec.so.59"), opened once and never
// closed, since work on any thread may still use its functions at exit.

#include <juce_core/juce_core.h>

#include <map>
#include <utility>

class PluginSharedLibrarySet
{
public:
    // Opens the libraries in order (a library before those that need it); false at the first that
    // cannot be opened, with the sentence that names it in getError.
    bool open (std::initializer_list<std::pair<const char*, int>> librariesAndMajorVersions);

    // The function of an opened library, or null with the sentence that names it in getError.
    void* find (const char* library, const char* function);

    const juce::String& getError() const noexcept { return error; }

private:
    std::map<juce::String, void*> handles;
    juce::String error;
};

// A table of such functions as it was loaded: complete, or the sentence that says what is missing.
template <typename Functions>
struct PluginLoadedFunctions
{
    Functions functions;
    juce::String error;
    bool complete = false;
};
