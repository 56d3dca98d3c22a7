/*
 * Turns a run of JUCE images into one HEVC video through FFmpeg functions reached by way of a
 * library object. The first usable frame makes writeFrame() call open(), which builds the whole
 * encoder; each frame is then copied to RGB, converted to yuv420p, sent to the codec and drained
 * by encode() into the container. finish() flushes what the codec still holds, completes the
 * temporary file and moves it over the target. An error after opening marks the encoder as failed,
 * which stops further frames and keeps the temporary file from replacing the target.
 */
#include "PluginCaptureVideoWriter.h"

#include "PluginCommandLine.h"
#include "PluginVideoEncoderLibrary.h"

namespace
{
constexpr int framesPerSecond = 60;

juce::String describeError (const PluginVideoEncoderLibrary& av, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] {};
    av.av_strerror (code, text, sizeof (text));
    return juce::String (text);
}
} // namespace

// Owns everything FFmpeg allocates for one video. open() may give up halfway and drop it, so each
// pointer stays null until its object exists and the destructor tests them one by one. The stream
// is not freed separately because it belongs to the format context.
struct PluginCaptureVideoWriter::Encoder
{
    explicit Encoder (const PluginVideoEncoderLibrary& library) : av (library) {}

    ~Encoder()
    {
        // Closed before the format context is freed, since the context holds the only pointer to
        // it and does not close it. After finish() the pointer is null, so nothing is closed
        // twice.
        if (format != nullptr && format->pb != nullptr)
            av.avio_closep (&format->pb);

        if (format != nullptr)
            av.avformat_free_context (format);

        if (codec != nullptr)
            av.avcodec_free_context (&codec);

        if (frame != nullptr)
            av.av_frame_free (&frame);

        if (packet != nullptr)
            av.av_packet_free (&packet);

        if (scaler != nullptr)
            av.sws_freeContext (scaler);
    }

    const PluginVideoEncoderLibrary& av;
    // Deletes the temporary file when destroyed, unless it was moved into place. Members go after
    // the destructor body has run, so the file is already closed by then.
    std::unique_ptr<juce::TemporaryFile> file;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    bool failed = false;
};

PluginCaptureVideoWriter::PluginCaptureVideoWriter (const juce::File& outputFolder, const juce::String& name, const juce::String& nameSuffix)
    : folder (outputFolder), captureName (name), suffix (nameSuffix)
{
}

PluginCaptureVideoWriter::~PluginCaptureVideoWriter()
{
    finish();
}

juce::File PluginCaptureVideoWriter::getTargetFile() const
{
    return folder.getChildFile ("tmp." + captureName + suffix + ".mkv");
}

void PluginCaptureVideoWriter::reportOpenFailure (const juce::String& reason)
{
    // The run goes on without video; one line says why, not one per dropped frame.
    if (! openFailureReported)
        writeToStandardError ("Capture video " + getTargetFile().getFullPathName() + " could not be started: " + reason + "\n");

    openFailureReported = true;
}

// Everything is built in a local Encoder and becomes the member only after the last step succeeds,
// so a non-null encoder is a fully usable one. An early return frees whatever was built so far.
bool PluginCaptureVideoWriter::open (int frameWidth, int frameHeight)
{
    const auto* av = PluginVideoEncoderLibrary::get();

    if (av == nullptr)
    {
        reportOpenFailure (PluginVideoEncoderLibrary::getLoadError());
        return false;
    }

    // yuv420p stores one colour sample for each 2 x 2 block of pixels, hence the even sides.
    // writeFrame() passes 0 x 0 for an invalid image, which ends here too.
    if (frameWidth <= 0 || frameHeight <= 0 || frameWidth % 2 != 0 || frameHeight % 2 != 0)
    {
        reportOpenFailure ("yuv420p needs an even, non-empty frame size, not " + juce::String (frameWidth) + " x " + juce::String (frameHeight));
        return false;
    }

    av->av_log_set_level (AV_LOG_ERROR);
    auto next = std::make_unique<Encoder> (*av);
    const auto target = getTargetFile();
    next->file = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    const auto path = next->file->getFile().getFullPathName();
    const auto* hevc = av->avcodec_find_encoder_by_name ("libx265");

    if (hevc == nullptr)
    {
        reportOpenFailure ("FFmpeg has no libx265 encoder");
        return false;
    }

    if (int code = av->avformat_alloc_output_context2 (&next->format, nullptr, "matroska", path.toRawUTF8()); code < 0)
    {
        reportOpenFailure (describeError (*av, code));
        return false;
    }

    next->stream = av->avformat_new_stream (next->format, nullptr);
    next->codec = av->avcodec_alloc_context3 (hevc);
    next->frame = av->av_frame_alloc();
    next->packet = av->av_packet_alloc();

    if (next->stream == nullptr || next->codec == nullptr || next->frame == nullptr || next->packet == nullptr)
    {
        reportOpenFailure ("out of memory");
        return false;
    }

    auto* codec = next->codec;
    codec->width = frameWidth;
    codec->height = frameHeight;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = { 1, framesPerSecond };
    codec->framerate = { framesPerSecond, 1 };

    // Such a container wants the codec's parameter sets in its own header rather than in the
    // stream. The flag, like the options below, takes effect only if set before avcodec_open2.
    if ((next->format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    // At crf 0 x265 codes without loss, so the only loss is in the conversion from RGB to yuv420p.
    av->av_opt_set (codec->priv_data, "crf", "0", 0);
    av->av_opt_set (codec->priv_data, "x265-params", "log-level=error", 0);

    if (int code = av->avcodec_open2 (codec, hevc, nullptr); code < 0)
    {
        reportOpenFailure ("libx265 could not be opened: " + describeError (*av, code));
        return false;
    }

    // Copied after the codec is opened, because opening it fills in the header data that the
    // container stores.
    av->avcodec_parameters_from_context (next->stream->codecpar, codec);
    // Only a wish: avformat_write_header may choose another time base for the stream, which is why
    // encode() rescales every packet.
    next->stream->time_base = codec->time_base;
    next->stream->avg_frame_rate = codec->framerate;
    next->stream->r_frame_rate = codec->framerate;

    if (int code = av->avio_open (&next->format->pb, path.toRawUTF8(), AVIO_FLAG_WRITE); code < 0)
    {
        reportOpenFailure (describeError (*av, code));
        return false;
    }

    if (int code = av->avformat_write_header (next->format, nullptr); code < 0)
    {
        reportOpenFailure (describeError (*av, code));
        return false;
    }

    // av_frame_get_buffer reads the format and size from the frame, so they are set first.
    next->frame->format = AV_PIX_FMT_YUV420P;
    next->frame->width = frameWidth;
    next->frame->height = frameHeight;
    next->scaler = av->sws_getContext (frameWidth, frameHeight, AV_PIX_FMT_RGB24, frameWidth, frameHeight, AV_PIX_FMT_YUV420P,
                                       SWS_BICUBIC, nullptr, nullptr, nullptr);

    if (av->av_frame_get_buffer (next->frame, 0) < 0 || next->scaler == nullptr)
    {
        reportOpenFailure ("the frame conversion could not be set up");
        return false;
    }

    encoder = std::move (next);
    width = frameWidth;
    height = frameHeight;
    return true;
}

void PluginCaptureVideoWriter::writeFrame (const juce::Image& image)
{
    const auto frameWidth = image.isValid() ? image.getWidth() : 0;
    const auto frameHeight = image.isValid() ? image.getHeight() : 0;

    if (encoder == nullptr && ! open (frameWidth, frameHeight))
        return; // dropped; a later frame tries again

    // The codec and scaler are fixed to the first frame's size, so a resized editor adds no frames
    // until it returns to that size.
    if (encoder->failed || frameWidth != width || frameHeight != height)
        return;

    // Rows top to bottom, pixels red, green, blue, as JUCE reports the colour (not premultiplied).
    pixels.resize ((size_t) width * (size_t) height * 3);
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < height; ++y)
    {
        // Rows are packed without padding: at a width of 640, row 2 starts at byte 2 * 640 * 3 =
        // 3840. The stride given to sws_scale below must match.
        auto* row = pixels.data() + (size_t) y * (size_t) width * 3;

        for (int x = 0; x < width; ++x)
        {
            const auto colour = source.getPixelColour (x, y);
            *row++ = colour.getRed();
            *row++ = colour.getGreen();
            *row++ = colour.getBlue();
        }
    }

    const auto& av = encoder->av;

    // The codec may still hold a reference to the previous picture's buffer; this gives the frame
    // a buffer of its own before it is overwritten.
    if (av.av_frame_make_writable (encoder->frame) < 0)
    {
        encoder->failed = true;
        return;
    }

    const uint8_t* sourcePlanes[1] { pixels.data() };
    const int sourceStrides[1] { width * 3 };
    av.sws_scale (encoder->scaler, sourcePlanes, sourceStrides, 0, height, encoder->frame->data, encoder->frame->linesize);
    // Dropped frames take no number, so the timestamps have no gaps and later pictures move up.
    encoder->frame->pts = framesWritten; // frame k at k / 60 s

    // Draining after each frame makes room in the codec, so the next send is not refused because
    // output is waiting.
    if (av.avcodec_send_frame (encoder->codec, encoder->frame) < 0 || ! encode (false))
    {
        encoder->failed = true;
        return;
    }

    ++framesWritten;
}

// Moves every packet the codec has ready into the container. One frame may yield no packet or
// several, since the codec holds frames back to reorder them.
bool PluginCaptureVideoWriter::encode (bool flushing)
{
    const auto& av = encoder->av;

    for (;;)
    {
        const auto code = av.avcodec_receive_packet (encoder->codec, encoder->packet);

        // EAGAIN means the codec wants more input, which is the normal end between frames. While
        // flushing no more input comes, so only end of stream counts as success there.
        if (code == AVERROR (EAGAIN) || code == AVERROR_EOF)
            return ! flushing || code == AVERROR_EOF;

        if (code < 0)
            return false;

        // From 1/60 second units to the stream's own: with a time base of 1/1000, timestamp 3
        // becomes 50.
        av.av_packet_rescale_ts (encoder->packet, encoder->codec->time_base, encoder->stream->time_base);
        encoder->packet->stream_index = encoder->stream->index;
        const auto written = av.av_interleaved_write_frame (encoder->format, encoder->packet);
        // Done before the result is tested, so the packet is released on failure too and can be
        // reused.
        av.av_packet_unref (encoder->packet);

        if (written < 0)
            return false;
    }
}

bool PluginCaptureVideoWriter::finish()
{
    if (encoder == nullptr)
        return false;

    const auto& av = encoder->av;
    // The calls below stand to the left of "complete", so an earlier failure does not skip the
    // trailer or the closing of the file.
    bool complete = ! encoder->failed;
    complete = av.avcodec_send_frame (encoder->codec, nullptr) >= 0 && encode (true) && complete;
    complete = av.av_write_trailer (encoder->format) >= 0 && complete;
    // Closing writes out buffered bytes, so a full disk may show only here. It must come before
    // the file is moved.
    complete = av.avio_closep (&encoder->format->pb) >= 0 && complete;

    if (! complete)
        writeToStandardError ("Capture video " + getTargetFile().getFullPathName() + " could not be completed; the previous file is kept\n");
    else if (! encoder->file->overwriteTargetFileWithTemporary())
    {
        writeToStandardError ("Capture video " + getTargetFile().getFullPathName() + " could not be moved into place\n");
        complete = false;
    }

    // Also deletes a temporary file that was not moved, and makes a second finish(), such as the
    // destructor's, return at once.
    encoder.reset();
    pixels = {};
    return complete;
}
