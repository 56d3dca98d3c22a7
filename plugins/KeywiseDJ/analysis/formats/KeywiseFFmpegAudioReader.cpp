#include "KeywiseFFmpegAudioReader.h"

#include "KeywiseFFmpegLibrary.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
constexpr int ioBufferSize = 32768;

// Damaged files can make FFmpeg fail without moving on; this many failures in a row without a
// decoded frame ends the read instead of looping.
constexpr int maxConsecutiveFailures = 1000;

// Timestamps and durations beyond this many samples come from damaged headers; they are clamped or
// refused so that no sample arithmetic can overflow.
constexpr juce::int64 maxSampleIndex = juce::int64 (1) << 40;

void silenceFFmpegLogging (const KeywiseFFmpegLibrary& ffmpeg)
{
    // FFmpeg reports every damaged packet on stderr; failures reach the user as results instead.
    static std::once_flag once;
    std::call_once (once, [&ffmpeg] { ffmpeg.av_log_set_level (AV_LOG_QUIET); });
}

// Demuxers may ask to open further files or URLs (playlists, external references); the reader
// decodes only the one local file it was given.
int refuseNestedOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR (EPERM);
}

juce::int16 toPcm16 (float value) noexcept
{
    // NaN never reaches the integer conversion; infinities clamp like any other overload.
    if (std::isnan (value))
        return 0;

    const float scaled = juce::jlimit (-32768.0f, 32767.0f, value * 32768.0f);
    return (juce::int16) std::lrint (scaled);
}
} // namespace

KeywiseFFmpegAudioReader::KeywiseFFmpegAudioReader (juce::FileInputStream* stream, const juce::String& name,
                                                    const KeywiseFFmpegLibrary& library)
    : AudioFormatReader (stream, name), ffmpeg (&library)
{
    bitsPerSample = 16;
    usesFloatingPointData = false;
}

KeywiseFFmpegAudioReader::~KeywiseFFmpegAudioReader()
{
    // The base class deletes the stream afterwards; FFmpeg must let go of it first.
    closeDecoder();
}

KeywiseFFmpegAudioReader* KeywiseFFmpegAudioReader::create (juce::InputStream* stream, bool deleteStreamIfOpeningFails,
                                                            const juce::String& formatName, const juce::String& demuxers)
{
    auto* fileStream = dynamic_cast<juce::FileInputStream*> (stream);
    const auto* library = KeywiseFFmpegLibrary::get();

    if (fileStream == nullptr || library == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete stream;

        return nullptr;
    }

    std::unique_ptr<KeywiseFFmpegAudioReader> reader (new KeywiseFFmpegAudioReader (fileStream, formatName, *library));

    if (reader->open (juce::StringArray::fromTokens (demuxers, ",", "")))
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

bool KeywiseFFmpegAudioReader::open (const juce::StringArray& demuxerNames)
{
    silenceFFmpegLogging (*ffmpeg);

    for (auto& name : demuxerNames)
        if (openWithDemuxer (name.trim()))
            return true;

    return false;
}

bool KeywiseFFmpegAudioReader::openWithDemuxer (const juce::String& demuxerName)
{
    closeDecoder();

    auto* demuxer = ffmpeg->av_find_input_format (demuxerName.toRawUTF8());
    auto* fileStream = static_cast<juce::FileInputStream*> (input);

    if (demuxer == nullptr || fileStream == nullptr || ! fileStream->setPosition (0))
        return false;

    auto* ioBuffer = static_cast<unsigned char*> (ffmpeg->av_malloc (ioBufferSize));
    if (ioBuffer == nullptr)
        return false;

    io = ffmpeg->avio_alloc_context (ioBuffer, ioBufferSize, 0, fileStream, &readPacket, nullptr, &seekStream);
    if (io == nullptr)
    {
        ffmpeg->av_free (ioBuffer);
        return false;
    }

    container = ffmpeg->avformat_alloc_context();
    if (container == nullptr)
        return false;

    container->pb = io;
    container->flags |= AVFMT_FLAG_CUSTOM_IO;
    container->io_open = &refuseNestedOpen;

    // On failure FFmpeg frees the container itself (but not the stream context, which is ours).
    if (ffmpeg->avformat_open_input (&container, nullptr, demuxer, nullptr) < 0)
    {
        closeDecoder();
        return false;
    }

    if (ffmpeg->avformat_find_stream_info (container, nullptr) < 0)
    {
        closeDecoder();
        return false;
    }

    for (unsigned int i = 0; i < container->nb_streams; ++i)
    {
        auto* stream = container->streams[i];

        if (audioStream < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audioStream = (int) i;
        else
            stream->discard = AVDISCARD_ALL;
    }

    if (audioStream < 0)
    {
        closeDecoder();
        return false;
    }

    auto* stream = container->streams[audioStream];

    if (! openCodec())
    {
        closeDecoder();
        return false;
    }

    const int rate = stream->codecpar->sample_rate > 0 ? stream->codecpar->sample_rate : decoder->sample_rate;
    const int channels = stream->codecpar->ch_layout.nb_channels > 0 ? stream->codecpar->ch_layout.nb_channels
                                                                     : decoder->ch_layout.nb_channels;

    int64_t length = 0;
    if (rate > 0 && stream->time_base.num > 0 && stream->time_base.den > 0
        && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        length = ffmpeg->av_rescale_q_rnd (stream->duration, stream->time_base, AVRational { 1, rate }, AV_ROUND_NEAR_INF);
    else if (rate > 0 && container->duration != AV_NOPTS_VALUE && container->duration > 0)
        length = ffmpeg->av_rescale_q_rnd (container->duration, AV_TIME_BASE_Q, AVRational { 1, rate }, AV_ROUND_NEAR_INF);

    packet = ffmpeg->av_packet_alloc();
    frame = ffmpeg->av_frame_alloc();

    if (rate <= 0 || channels <= 0 || length <= 0 || length > maxSampleIndex || packet == nullptr || frame == nullptr)
    {
        closeDecoder();
        return false;
    }

    streamStartTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // AAC's noise substitution draws from a generator that runs from the first packet on, so no
    // pre-roll gives the samples of a sequential read after a seek: its jumps decode through.
    decodesFromTheStart = stream->codecpar->codec_id == AV_CODEC_ID_AAC || stream->codecpar->codec_id == AV_CODEC_ID_AAC_LATM;
    sampleRate = rate;
    numChannels = (unsigned int) channels;
    lengthInSamples = length;
    blockAlign = 2 * channels;
    return true;
}

bool KeywiseFFmpegAudioReader::openCodec()
{
    ffmpeg->avcodec_free_context (&decoder);

    auto* stream = container->streams[audioStream];
    auto* codec = ffmpeg->avcodec_find_decoder (stream->codecpar->codec_id);

    if (codec == nullptr || (decoder = ffmpeg->avcodec_alloc_context3 (codec)) == nullptr
        || ffmpeg->avcodec_parameters_to_context (decoder, stream->codecpar) < 0)
        return false;

    decoder->pkt_timebase = stream->time_base;
    // Detections run several readers side by side; one decoder thread each is enough.
    decoder->thread_count = 1;

    return ffmpeg->avcodec_open2 (decoder, codec, nullptr) >= 0;
}

void KeywiseFFmpegAudioReader::closeDecoder()
{
    ffmpeg->swr_free (&converter);
    ffmpeg->av_frame_free (&frame);
    ffmpeg->av_packet_free (&packet);
    ffmpeg->avcodec_free_context (&decoder);
    ffmpeg->avformat_close_input (&container);

    if (io != nullptr)
    {
        ffmpeg->av_freep (&io->buffer);
        ffmpeg->avio_context_free (&io);
    }

    audioStream = -1;
    decodesFromTheStart = false;
    converterFormat = -1;
    converterRate = 0;
    converterChannels = 0;
    decodedPcm.clear();
    bufferStartSample = 0;
    bufferedFrames = 0;
    nextReadPosition = 0;
    nextChunkSample = 0;
    endOfStream = false;
    draining = false;
}

int KeywiseFFmpegAudioReader::readPacket (void* opaque, uint8_t* buffer, int size)
{
    const int got = static_cast<juce::FileInputStream*> (opaque)->read (buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

int64_t KeywiseFFmpegAudioReader::seekStream (void* opaque, int64_t offset, int whence)
{
    auto* stream = static_cast<juce::FileInputStream*> (opaque);
    const auto total = stream->getTotalLength();

    if ((whence & AVSEEK_SIZE) != 0)
        return total >= 0 ? total : AVERROR (ENOSYS);

    int64_t target = -1;
    switch (whence & ~AVSEEK_FORCE)
    {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = stream->getPosition() + offset; break;
        case SEEK_END: target = total + offset; break;
        default: break;
    }

    if (target < 0)
        return AVERROR (EINVAL);

    return stream->setPosition (target) ? target : AVERROR (EIO);
}

bool KeywiseFFmpegAudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                            juce::int64 startSampleInFile, int numSamples)
{
    for (int i = 0; i < numDestChannels; ++i)
        if (destChannels[i] != nullptr)
            std::fill_n (destChannels[i] + startOffsetInDestBuffer, numSamples, 0);

    const juce::int64 start = startSampleInFile;
    juce::int64 count = numSamples;

    if (start + count > lengthInSamples)
        count = lengthInSamples - start;

    if (count < 1)
        return true;

    const juce::ScopedLock sl (lock);

    if (decoder == nullptr) // a jump whose decoder could not be opened again
        return false;

    const bool chunkHoldsStart = bufferedFrames > 0 && start >= bufferStartSample
                                 && start < bufferStartSample + bufferedFrames;

    if (! chunkHoldsStart && start != nextReadPosition && ! seekTo (start))
        return false;

    const int fileChannels = (int) numChannels;

    for (juce::int64 g = 0; g < count;)
    {
        const juce::int64 position = start + g;

        if (bufferedFrames > 0 && position < bufferStartSample + bufferedFrames)
        {
            if (position < bufferStartSample)
            {
                g = bufferStartSample - start; // what no chunk delivered stays zero
                continue;
            }

            const int from = (int) (position - bufferStartSample);
            const int n = (int) std::min<juce::int64> (bufferedFrames - from, count - g);

            for (int i = 0; i < numDestChannels && i < fileChannels; ++i)
            {
                if (auto* dest = destChannels[i])
                {
                    dest += startOffsetInDestBuffer + g;
                    const auto* source = decodedPcm.data() + (size_t) from * (size_t) fileChannels + (size_t) i;

                    for (int f = 0; f < n; ++f)
                        dest[f] = (int) source[(size_t) f * (size_t) fileChannels] * 65536;
                }
            }

            g += n;

            if (from + n == bufferedFrames)
                bufferedFrames = 0;
        }
        else
        {
            // A chunk that ends before this position cannot serve it, and after the end of the stream
            // no other will come: the rest stays zero.
            if (endOfStream)
                break;

            if (! readNextChunk())
                return false;
        }
    }

    nextReadPosition = start + count;
    return true;
}

juce::int64 KeywiseFFmpegAudioReader::getDecodedEnd() const
{
    const juce::ScopedLock sl (lock);
    return endOfStream ? nextChunkSample : -1;
}

bool KeywiseFFmpegAudioReader::seekTo (juce::int64 sample)
{
    ++seekCount;

    if (! decodesFromTheStart)
        return restartDecodingAt (sample);

    // Ahead of what was decoded, decoding simply goes on; what lies before the wanted sample is
    // passed over. Behind it, decoding starts again from the first packet.
    if (sample >= nextChunkSample)
    {
        nextReadPosition = sample;
        return true;
    }

    if (! restartDecodingAt (0))
        return false;

    nextReadPosition = sample;
    return true;
}

bool KeywiseFFmpegAudioReader::restartDecodingAt (juce::int64 sample)
{
    // Decoding starts a little early so that the decoder's overlap and warm-up lie before the wanted
    // sample (Opus asks for 80 ms); what comes before it is placed by timestamp and passed over. The
    // pre-roll may reach before the first timestamp: the packets of an encoder's priming (AAC's
    // first packet lies 1024 samples before the start) are then decoded as on the first read.
    const juce::int64 preroll = (juce::int64) std::llround (sampleRate * 0.1);
    const juce::int64 from = sample - preroll;

    auto* stream = container->streams[audioStream];
    int64_t target = 0;

    if (__builtin_add_overflow (ffmpeg->av_rescale_q (from, AVRational { 1, (int) sampleRate }, stream->time_base),
                                streamStartTime, &target))
        return false;

    if (ffmpeg->av_seek_frame (container, audioStream, target, AVSEEK_FLAG_BACKWARD) < 0
        && ffmpeg->av_seek_frame (container, audioStream, target, 0) < 0)
        return false;

    // A fresh decoder rather than a flushed one: flushing keeps state such as the generator of
    // AAC's noise substitution, so even the start would decode differently the second time.
    if (! openCodec())
        return false;

    ffmpeg->swr_free (&converter); // a resampler's history belongs to the old position
    converterFormat = -1;
    decodedPcm.clear();
    bufferStartSample = 0;
    bufferedFrames = 0;
    endOfStream = false;
    draining = false;
    nextReadPosition = sample;
    nextChunkSample = std::max<juce::int64> (0, from);
    return true;
}

bool KeywiseFFmpegAudioReader::readNextChunk()
{
    if (endOfStream)
        return true;

    for (int failures = 0; failures < maxConsecutiveFailures;)
    {
        const int received = ffmpeg->avcodec_receive_frame (decoder, frame);

        if (received == 0)
        {
            const bool stored = storeFrame();
            ffmpeg->av_frame_unref (frame);

            if (! stored)
                return false;

            if (bufferedFrames > 0)
                return true;

            continue;
        }

        if (received == AVERROR_EOF)
        {
            endOfStream = true;
            return true;
        }

        if (received != AVERROR (EAGAIN))
        {
            ++failures; // a damaged packet: its samples stay zero
            continue;
        }

        if (draining)
        {
            endOfStream = true;
            return true;
        }

        const int read = ffmpeg->av_read_frame (container, packet);

        if (read < 0)
        {
            if (read == AVERROR_EOF || ffmpeg->avio_feof (container->pb))
            {
                ffmpeg->avcodec_send_packet (decoder, nullptr);
                draining = true;
            }
            else
            {
                ++failures;
            }

            continue;
        }

        if (packet->stream_index == audioStream)
            ffmpeg->avcodec_send_packet (decoder, packet); // a packet the decoder refuses is skipped

        ffmpeg->av_packet_unref (packet);
    }

    return false;
}

bool KeywiseFFmpegAudioReader::storeFrame()
{
    const int inChannels = frame->ch_layout.nb_channels;
    const int inRate = frame->sample_rate > 0 ? frame->sample_rate : (int) sampleRate;
    const int outChannels = (int) numChannels;

    if (inChannels < 1 || frame->nb_samples < 1)
        return true;

    if (converter == nullptr || frame->format != converterFormat || inRate != converterRate
        || inChannels != converterChannels)
    {
        ffmpeg->swr_free (&converter);

        // Channels keep their order: equal counts never remix, whatever layout a stream names.
        AVChannelLayout inLayout {}, outLayout {};
        ffmpeg->av_channel_layout_default (&inLayout, inChannels);
        ffmpeg->av_channel_layout_default (&outLayout, outChannels);

        const int made = ffmpeg->swr_alloc_set_opts2 (&converter, &outLayout, AV_SAMPLE_FMT_FLT, (int) sampleRate,
                                                      &inLayout, (AVSampleFormat) frame->format, inRate, 0, nullptr);
        ffmpeg->av_channel_layout_uninit (&inLayout);
        ffmpeg->av_channel_layout_uninit (&outLayout);

        if (made < 0 || ffmpeg->swr_init (converter) < 0)
        {
            // A frame that cannot be converted is left out like a damaged packet.
            ffmpeg->swr_free (&converter);
            converterFormat = -1;
            return true;
        }

        converterFormat = frame->format;
        converterRate = inRate;
        converterChannels = inChannels;
    }

    const int capacity = ffmpeg->swr_get_out_samples (converter, frame->nb_samples);
    if (capacity < 1)
        return true;

    convertedFloat.resize ((size_t) capacity * (size_t) outChannels);
    uint8_t* out[] = { reinterpret_cast<uint8_t*> (convertedFloat.data()) };
    const int converted = ffmpeg->swr_convert (converter, out, capacity,
                                               const_cast<const uint8_t**> (frame->extended_data), frame->nb_samples);
    if (converted < 1)
        return true;

    decodedPcm.resize ((size_t) converted * (size_t) outChannels);
    for (size_t i = 0; i < decodedPcm.size(); ++i)
        decodedPcm[i] = toPcm16 (convertedFloat[i]);

    juce::int64 firstSample = nextChunkSample;
    const int64_t timestamp = frame->best_effort_timestamp;

    int64_t relative = 0;

    if (timestamp != AV_NOPTS_VALUE && ! __builtin_sub_overflow (timestamp, streamStartTime, &relative))
    {
        auto* stream = container->streams[audioStream];
        firstSample = juce::jlimit (-maxSampleIndex, maxSampleIndex,
                                    (juce::int64) ffmpeg->av_rescale_q_rnd (relative, stream->time_base,
                                                                            AVRational { 1, (int) sampleRate },
                                                                            AV_ROUND_NEAR_INF));
    }

    bufferStartSample = firstSample;
    bufferedFrames = converted;
    nextChunkSample = firstSample + converted;
    return true;
}
