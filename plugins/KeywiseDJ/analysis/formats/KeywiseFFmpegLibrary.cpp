#include "KeywiseFFmpegLibrary.h"

#include "PluginSharedLibrarySet.h"

namespace
{
PluginLoadedFunctions<KeywiseFFmpegLibrary> load()
{
    PluginLoadedFunctions<KeywiseFFmpegLibrary> result;
    PluginSharedLibrarySet libraries;
    auto& table = result.functions;

    // avutil first: the others need it, and a missing one is named by its own file. Every function
    // is then found in the order of the list; the first missing one ends the search.
#define KEYWISE_FFMPEG_RESOLVE(library, name) \
    &&(table.name = reinterpret_cast<decltype (&::name)> (libraries.find (#library, #name))) != nullptr
    result.complete = libraries.open ({ { "avutil", LIBAVUTIL_VERSION_MAJOR }, { "swresample", LIBSWRESAMPLE_VERSION_MAJOR }, { "avcodec", LIBAVCODEC_VERSION_MAJOR }, { "avformat", LIBAVFORMAT_VERSION_MAJOR } })
                          KEYWISE_FFMPEG_FUNCTIONS (KEYWISE_FFMPEG_RESOLVE);
#undef KEYWISE_FFMPEG_RESOLVE
    result.error = libraries.getError();
    return result;
}

const PluginLoadedFunctions<KeywiseFFmpegLibrary>& getLoaded()
{
    static const auto loaded = load();
    return loaded;
}
} // namespace

const KeywiseFFmpegLibrary* KeywiseFFmpegLibrary::get()
{
    return getLoaded().complete ? &getLoaded().functions : nullptr;
}

juce::String KeywiseFFmpegLibrary::getLoadError()
{
    return getLoaded().error;
}
