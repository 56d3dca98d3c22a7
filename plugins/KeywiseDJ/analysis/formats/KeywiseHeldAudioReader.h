#pragma once

// What an audio file holds, as opposed to what its header claims. A download that stopped or a copy
// that did not finish keeps a header that promises the whole track, and the decoders of the format
// layer fill what is missing with silence without a word: a 4 KB file can claim an hour. Reading
// through these two classes gives the length of the audio that is really there.

#include "KeywiseFFmpegAudioReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** A file stream that notes when a decoder wants bytes past the end of the file. */
class KeywiseEndWatchingStream : public juce::FileInputStream
{
public:
    explicit KeywiseEndWatchingStream (const juce::File& file) : juce::FileInputStream (file) {}

    int read (void* destination, int size) override;
    bool isExhausted() override;
    bool setPosition (juce::int64 position) override;

    /** Since the last clear or seek: a read found nothing left, or a decoder asked whether anything
        is and there was nothing. */
    bool hasRunOut() const noexcept { return ranOut; }
    void clearRunOut() noexcept { ranOut = false; }

    juce::int64 getLastSetPosition() const noexcept { return lastSetPosition; }

private:
    bool ranOut = false;
    juce::int64 lastSetPosition = -1;
};

/** A reader over another that reads no further than the audio the file holds. For uncompressed
    PCM (WAV, AIFF) the length is known at once from the bytes after the start of the samples. A
    FLAC decoder asks for bytes only when it needs them, so the first read during which it runs out
    ends the audio there (to within readGranularity frames). Other decoders (MP3, Ogg Vorbis and
    those decoded through FFmpeg) read ahead of what they deliver, so running out of bytes tells
    nothing; their audio ends where a read fails before the claimed length, or where an FFmpeg
    decoder found the end of its stream's data more than primingSeconds before it. Either way that read fails and lowers
    lengthInSamples to the frames before it, and every later read beyond it fails too.
*/
class KeywiseHeldAudioReader : public juce::AudioFormatReader
{
public:
    static constexpr int readGranularity = 512;

    /** How far before its container's length a whole file's FFmpeg decoding may end: the priming
        that the length counts and the decoder drops. */
    static constexpr double primingSeconds = 0.1;

    enum class Kind
    {
        pcm,
        requestingDecoder,
        readingAhead
    };

    /** With a known length (a second reading of a file whose end was found), no more than that. */
    KeywiseHeldAudioReader (juce::AudioFormatReader& source, KeywiseEndWatchingStream& stream, Kind kind,
                            juce::int64 knownLength = -1);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** The claimed length, before what the data holds was found. */
    juce::int64 getClaimedLength() const noexcept { return claimedLength; }

    /** True once a read ran out of data before the claimed length. */
    bool hasRunOut() const noexcept { return ranOut; }

    /** Whether the file holds no byte at all. */
    static bool isEmptyFile (const juce::File& file);

    /** Whether the file was cut before any audio could be read from it: an MPEG-4 file (M4A) cut
        before or within its index (it starts with an "ftyp" box, and a box runs past the end of
        the file before a whole "moov" box, which holds the sample tables and the codec's setup);
        an Ogg file (Vorbis, Opus) cut before its first page of audio; a Windows Media file cut
        before its first data packet; or an MP3 file cut within its first frames. */
    static bool endsBeforeItsAudio (const juce::File& file);

    /** The reader of the first format that accepts the file, as juce::AudioFormatManager picks
        it, over a watching stream that the reader owns, and what kind of reading it does. Null when
        no format accepts the file. */
    static std::unique_ptr<juce::AudioFormatReader> open (juce::AudioFormatManager& formats, const juce::File& file,
                                                          KeywiseEndWatchingStream*& stream, Kind& kind);

private:
    void endAudioAt (juce::int64 frame);

    juce::AudioFormatReader& source;
    KeywiseEndWatchingStream& stream;
    const Kind kind;
    const KeywiseFFmpegAudioReader* const decoded;
    const juce::int64 claimedLength;
    bool ranOut = false;
};
