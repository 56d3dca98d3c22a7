/*
 * Loads the FFmpeg functions into a table on first use and answers every later call from that one
 * stored result. Both public functions read the same static, so whichever is called first does the
 * loading, and a failure is remembered rather than tried again.
 */
#include "PluginVideoEncoderLibrary.h"

#include "PluginSharedLibrarySet.h"

namespace
{
const PluginLoadedFunctions<PluginVideoEncoderLibrary>& getLoaded()
{
    static const auto loaded = [] {
        PluginLoadedFunctions<PluginVideoEncoderLibrary> result;
        PluginSharedLibrarySet libraries;
        auto& table = result.functions;

        // Every function found, in the order of the list; the first missing one ends the search.
#define PLUGIN_VIDEO_ENCODER_RESOLVE(library, name) \
    &&(table.name = reinterpret_cast<decltype (&::name)> (libraries.find (#library, #name))) != nullptr
        // The macro adds one && term for each function, so no function is looked up unless open
        // succeeded.
        result.complete = libraries.open ({ { "avutil", LIBAVUTIL_VERSION_MAJOR }, { "swscale", LIBSWSCALE_VERSION_MAJOR }, { "avcodec", LIBAVCODEC_VERSION_MAJOR }, { "avformat", LIBAVFORMAT_VERSION_MAJOR } })
                              PLUGIN_VIDEO_ENCODER_FUNCTIONS (PLUGIN_VIDEO_ENCODER_RESOLVE);
#undef PLUGIN_VIDEO_ENCODER_RESOLVE
        result.error = libraries.getError();
        return result;
    }();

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
