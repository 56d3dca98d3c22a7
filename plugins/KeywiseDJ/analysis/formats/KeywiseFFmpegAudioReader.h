#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVIOContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;
struct KeywiseFFmpegLibrary;

/** Decodes a local audio file through FFmpeg to 16-bit PCM, delivered in the upper half of 32-bit
    integers. Behind the M4A (AAC, ALAC), Windows Media and Opus formats; FFmpeg is loaded with the first
    such file (KeywiseFFmpegLibrary), and without it these formats open no file. Decoded chunks are placed by
    their own timestamps, sequential reads continue decoding without a seek, and reads past the end
    give zeros. A jump gives the samples a sequential read gives there: other codecs seek with a
    pre-roll and a fresh decoder, AAC decodes on to a later position and from the first packet again
    to an earlier one (so a jump back costs the decoding up to it). FFmpeg sees only the owned file
    stream: it can open nothing else.
    Reads of one reader are serialised by its lock; different readers are independent.
*/
class KeywiseFFmpegAudioReader : public juce::AudioFormatReader
{
public:
    /** The create-reader step of the formats: only a file stream is decoded. The reader is returned
        when it opens with a sample rate, channels and a length; otherwise none, and the stream is
        deleted when deleteStreamIfOpeningFails is set, else left to the caller. demuxers names the
        FFmpeg demuxers the format accepts, tried in order (such as "mov" or "asf,mp3"). */
    static KeywiseFFmpegAudioReader* create (juce::InputStream* stream, bool deleteStreamIfOpeningFails,
                                             const juce::String& formatName, const juce::String& demuxers);

    ~KeywiseFFmpegAudioReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** Jumps made so far (seeks, or AAC's decoding on or again), for checks that sequential reads
        never jump. */
    int getSeekCount() const noexcept { return seekCount; }

    /** Once a read found the end of the stream's data: the frame after the last one decoded, which
        for a cut file lies before the length its container claims; -1 before that. */
    juce::int64 getDecodedEnd() const;

private:
    KeywiseFFmpegAudioReader (juce::FileInputStream* stream, const juce::String& formatName,
                              const KeywiseFFmpegLibrary& library);

    bool open (const juce::StringArray& demuxerNames);
    bool openWithDemuxer (const juce::String& demuxerName);
    bool openCodec();
    void closeDecoder();
    bool seekTo (juce::int64 sample);
    bool restartDecodingAt (juce::int64 sample);
    bool readNextChunk();
    bool storeFrame();

    static int readPacket (void* opaque, uint8_t* buffer, int size);
    static int64_t seekStream (void* opaque, int64_t offset, int whence);

    const KeywiseFFmpegLibrary* ffmpeg; // loaded before any reader is made, never unloaded
    AVIOContext* io = nullptr;
    AVFormatContext* container = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* converter = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int audioStream = -1;
    juce::int64 streamStartTime = 0;  // in the stream's time base; the first sample's timestamp
    bool decodesFromTheStart = false; // jumps decode on, or again from the first packet, instead of seeking

    // Converter input as last configured; a frame that differs reconfigures it.
    int converterFormat = -1, converterRate = 0, converterChannels = 0;
    std::vector<float> convertedFloat;

    std::vector<juce::int16> decodedPcm; // the last decoded chunk, interleaved
    juce::int64 bufferStartSample = 0;
    int bufferedFrames = 0;
    int blockAlign = 0;
    juce::int64 nextReadPosition = 0;
    juce::int64 nextChunkSample = 0; // where a chunk without a timestamp goes
    bool endOfStream = false;
    bool draining = false;
    int seekCount = 0;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseFFmpegAudioReader)
};

/** The M4A reader's name where the other parts of the program ask for it. */
using KeywiseWindowsMediaM4AReader = KeywiseFFmpegAudioReader;
