#include "KeywiseFFmpegLibrary.h"

#include <cstring>
#include <dlfcn.h>

namespace
{
struct LoadedLibrary
{
    KeywiseFFmpegLibrary functions;
    juce::String error;
    bool loaded = false;
};

// The file of one library at the major version of the headers, e.g. "libavcodec.so.59".
juce::String fileNameOf (const char* library, int majorVersion)
{
    return "lib" + juce::String (library) + ".so." + juce::String (majorVersion);
}

LoadedLibrary load()
{
    LoadedLibrary result;
    // avutil first: the others need it, and a missing one is named by its own file.
    const struct { const char* name; int major; } libraries[] { { "avutil", LIBAVUTIL_VERSION_MAJOR },
                                                                { "swresample", LIBSWRESAMPLE_VERSION_MAJOR },
                                                                { "avcodec", LIBAVCODEC_VERSION_MAJOR },
                                                                { "avformat", LIBAVFORMAT_VERSION_MAJOR } };
    void* handles[4] {};

    for (size_t i = 0; i < 4; ++i)
    {
        const auto file = fileNameOf (libraries[i].name, libraries[i].major);

        // Never closed: readers on any thread may still be using the functions at exit.
        handles[i] = dlopen (file.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

        if (handles[i] == nullptr)
        {
            result.error = "FFmpeg's library " + file + " could not be loaded (" + juce::String (dlerror()) + ").";
            return result;
        }
    }

    auto handleOf = [&] (const char* library) -> void*
    {
        for (size_t i = 0; i < 4; ++i)
            if (std::strcmp (libraries[i].name, library) == 0)
                return handles[i];

        return nullptr;
    };

   #define KEYWISE_FFMPEG_RESOLVE(library, name)                                                          \
        result.functions.name = reinterpret_cast<decltype (&::name)> (dlsym (handleOf (#library), #name)); \
        if (result.functions.name == nullptr)                                                              \
        {                                                                                                  \
            result.error = "FFmpeg's library lib" #library " has no function " #name ".";                  \
            return result;                                                                                 \
        }
    KEYWISE_FFMPEG_FUNCTIONS (KEYWISE_FFMPEG_RESOLVE)
   #undef KEYWISE_FFMPEG_RESOLVE

    result.loaded = true;
    return result;
}

const LoadedLibrary& getLoaded()
{
    static const LoadedLibrary loaded = load();
    return loaded;
}
} // namespace

const KeywiseFFmpegLibrary* KeywiseFFmpegLibrary::get()
{
    const auto& loaded = getLoaded();
    return loaded.loaded ? &loaded.functions : nullptr;
}

juce::String KeywiseFFmpegLibrary::getLoadError()
{
    return getLoaded().error;
}
