#pragma once

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <juce_core/juce_core.h>

// Every FFmpeg function the reader calls, with the library that exports it.
// clang-format off
#define KEYWISE_FFMPEG_FUNCTIONS(X)                                                                   \
    X (avutil, av_log_set_level) X (avutil, av_malloc) X (avutil, av_free) X (avutil, av_freep)       \
    X (avutil, av_frame_alloc) X (avutil, av_frame_free) X (avutil, av_frame_unref)                   \
    X (avutil, av_rescale_q) X (avutil, av_rescale_q_rnd) X (avutil, av_channel_layout_default)       \
    X (avutil, av_channel_layout_uninit)                                                              \
    X (swresample, swr_alloc_set_opts2) X (swresample, swr_init) X (swresample, swr_free)             \
    X (swresample, swr_get_out_samples) X (swresample, swr_convert)                                   \
    X (avcodec, avcodec_find_decoder) X (avcodec, avcodec_alloc_context3)                             \
    X (avcodec, avcodec_parameters_to_context) X (avcodec, avcodec_open2)                             \
    X (avcodec, avcodec_free_context)                                                                  \
    X (avcodec, avcodec_send_packet) X (avcodec, avcodec_receive_frame) X (avcodec, av_packet_alloc)  \
    X (avcodec, av_packet_free) X (avcodec, av_packet_unref)                                          \
    X (avformat, av_find_input_format) X (avformat, avio_alloc_context) X (avformat, avio_context_free) \
    X (avformat, avio_feof) X (avformat, avformat_alloc_context) X (avformat, avformat_open_input)    \
    X (avformat, avformat_find_stream_info) X (avformat, avformat_close_input)                        \
    X (avformat, av_read_frame) X (avformat, av_seek_frame)
// clang-format on

/** FFmpeg's libraries, opened when the first file needs them rather than when the program starts:
    with their own dependencies they are well over a hundred shared libraries, whose loading would
    be most of the start-up time of every command-line call, and most files (WAV, AIFF, FLAC, MP3,
    Ogg Vorbis) never need them. The libraries of the major versions the program was built against
    are opened once, on the first call of get, and stay open for the life of the process.
*/
struct KeywiseFFmpegLibrary
{
    /** The functions, or nullptr when a library or one of its functions is missing; then
        getLoadError says why. Safe to call from any thread. */
    static const KeywiseFFmpegLibrary* get();

    /** Why get gives nullptr: a sentence naming the library or function, or the empty text. */
    static juce::String getLoadError();

#define KEYWISE_FFMPEG_POINTER(library, name) decltype (&::name) name = nullptr;
    KEYWISE_FFMPEG_FUNCTIONS (KEYWISE_FFMPEG_POINTER)
#undef KEYWISE_FFMPEG_POINTER
};
