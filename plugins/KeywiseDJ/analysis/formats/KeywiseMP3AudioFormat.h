#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** JUCE's MP3 format, offered only streams that hold MPEG audio. JUCE's reader takes any bytes in
    which it finds a frame sync, so random data or an M4A file would "open" as noise; here a stream
    must first show a run of consecutive, consistent MPEG audio frames (after any ID3v2 tags).
*/
class KeywiseMP3AudioFormat : public juce::MP3AudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    /** Whether the stream, from its current position, holds ID3v2 tags (optional) followed within
        the first 128 KiB by at least four chained MPEG audio frames of one version, layer and sample
        rate, or by fewer that end exactly at the end of the data. The position is restored. */
    static bool holdsMpegAudioFrames (juce::InputStream& stream);

    /** Whether the stream, from its current position, holds ID3v2 tags (optional) followed at once
        by consistent MPEG audio frames, the last of which the end of the data cuts, within the
        window in which frames are looked for. The position is restored. */
    static bool endsWithinItsFirstFrames (juce::InputStream& stream);
};
