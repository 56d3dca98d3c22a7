/*
 * Loads versioned shared libraries by name and looks up functions in them; open fills the handle
 * map that find searches.
 */
#include "PluginSharedLibrarySet.h"

#include <dlfcn.h>

bool PluginSharedLibrarySet::open (std::initializer_list<std::pair<const char*, int>> librariesAndMajorVersions)
{
    for (const auto& [library, major] : librariesAndMajorVersions)
    {
        const auto file = "lib" + juce::String (library) + ".so." + juce::String (major);
        // RTLD_NOW resolves the library's functions at once, so a missing one fails here and not
        // at a later call.
        auto* handle = dlopen (file.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
        {
            error = "FFmpeg's library " + file + " could not be loaded (" + juce::String (dlerror()) + ").";
            return false;
        }

        handles[library] = handle;
    }

    return true;
}

void* PluginSharedLibrarySet::find (const char* library, const char* function)
{
    const auto found = handles.find (library);
    // A library that was never opened gives null too, with the same error as a missing function.
    auto* address = found != handles.end() ? dlsym (found->second, function) : nullptr;

    if (address == nullptr)
        error = "FFmpeg's library lib" + juce::String (library) + " has no function " + juce::String (function) + ".";

    return address;
}
