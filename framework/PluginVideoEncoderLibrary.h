#pragma once

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <juce_core/juce_core.h>

// Every FFmpeg function the capture's video writer calls, with the library that exports it.
// clang-format off
#define PLUGIN_VIDEO_ENCODER_FUNCTIONS(X)                                                                  \
    X (avutil, av_log_set_level) X (avutil, av_frame_alloc) X (avutil, av_frame_free)                      \
    X (avutil, av_frame_get_buffer) X (avutil, av_frame_make_writable) X (avutil, av_opt_set)              \
    X (avutil, av_strerror)                                                                                 \
    X (swscale, sws_getContext) X (swscale, sws_scale) X (swscale, sws_freeContext)                        \
    X (avcodec, avcodec_find_encoder_by_name) X (avcodec, avcodec_alloc_context3) X (avcodec, avcodec_open2) \
    X (avcodec, avcodec_free_context) X (avcodec, avcodec_parameters_from_context)                         \
    X (avcodec, avcodec_send_frame) X (avcodec, avcodec_receive_packet) X (avcodec, av_packet_alloc)       \
    X (avcodec, av_packet_free) X (avcodec, av_packet_unref) X (avcodec, av_packet_rescale_ts)             \
    X (avformat, avformat_alloc_output_context2) X (avformat, avformat_new_stream) X (avformat, avio_open) \
    X (avformat, avio_closep) X (avformat, avformat_write_header) X (avformat, av_interleaved_write_frame) \
    X (avformat, av_write_trailer) X (avformat, avformat_free_context)
// clang-format on

/** FFmpeg's encoding libraries, opened by the first capture video rather than linked: linked, they
    and their dependencies would be loaded at every start of the program, which only a capture run
    with video needs. The libraries of the major versions the program was built against are opened
    once and stay open for the life of the process. */
struct PluginVideoEncoderLibrary
{
    /** The functions, or nullptr when a library or one of its functions is missing; then
        getLoadError says why. Message thread. */
    static const PluginVideoEncoderLibrary* get();
    static juce::String getLoadError();

#define PLUGIN_VIDEO_ENCODER_POINTER(library, name) decltype (&::name) name = nullptr;
    PLUGIN_VIDEO_ENCODER_FUNCTIONS (PLUGIN_VIDEO_ENCODER_POINTER)
#undef PLUGIN_VIDEO_ENCODER_POINTER
};
