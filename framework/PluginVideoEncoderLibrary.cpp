#include "PluginVideoEncoderLibrary.h"

#include <dlfcn.h>
#include <map>

namespace
{
struct Loaded
{
    PluginVideoEncoderLibrary functions;
    juce::String error;
    bool complete = false;
};

Loaded loadLibraries()
{
    Loaded loaded;
    std::map<juce::String, void*> handles;
    const std::pair<const char*, int> versions[] { { "avutil", LIBAVUTIL_VERSION_MAJOR },
                                                   { "swscale", LIBSWSCALE_VERSION_MAJOR },
                                                   { "avcodec", LIBAVCODEC_VERSION_MAJOR },
                                                   { "avformat", LIBAVFORMAT_VERSION_MAJOR } };

    for (const auto& [library, major] : versions)
    {
        const auto file = "lib" + juce::String (library) + ".so." + juce::String (major);

        if (auto* handle = dlopen (file.toRawUTF8(), RTLD_NOW | RTLD_LOCAL))
            handles[library] = handle;
        else
        {
            loaded.error = "FFmpeg's library " + file + " could not be loaded (" + juce::String (dlerror()) + ").";
            return loaded;
        }
    }

   #define PLUGIN_VIDEO_ENCODER_RESOLVE(library, name)                                                          \
        loaded.functions.name = reinterpret_cast<decltype (&::name)> (dlsym (handles[#library], #name));       \
        if (loaded.functions.name == nullptr)                                                                  \
        {                                                                                                      \
            loaded.error = "FFmpeg's library lib" #library " has no function " #name ".";                      \
            return loaded;                                                                                     \
        }
    PLUGIN_VIDEO_ENCODER_FUNCTIONS (PLUGIN_VIDEO_ENCODER_RESOLVE)
   #undef PLUGIN_VIDEO_ENCODER_RESOLVE

    loaded.complete = true;
    return loaded;
}

const Loaded& getLoaded()
{
    static const Loaded loaded = loadLibraries();
    return loaded;
}
} // namespace

const PluginVideoEncoderLibrary* PluginVideoEncoderLibrary::get()
{
    return getLoaded().complete ? &getLoaded().functions : nullptr;
}

juce::String PluginVideoEncoderLibrary::getLoadError()
{
    return getLoaded().error;
}
