#pragma once

#include "KeywiseFFmpegAudioFormat.h"

/** The one set of audio formats through which detection, audition, file discovery and the file
    choosers open audio: JUCE's basic formats with Opus and Windows Media, then M4A (AAC or ALAC).
    The formats beyond JUCE's own decode through FFmpeg, from local files only.
*/
namespace KeywiseAudioFormats
{
/** ".m4a", AAC or ALAC; registered last and never the default format. */
class WindowsMediaM4AAudioFormat : public KeywiseFFmpegAudioFormat
{
public:
    WindowsMediaM4AAudioFormat();
};

/** ".mp3 .wmv .asf .wm .wma": Windows Media audio, and MP3 files that JUCE's own reader refuses. */
class WindowsMediaAudioFormat : public KeywiseFFmpegAudioFormat
{
public:
    WindowsMediaAudioFormat();
};

/** ".opus": Opus in Ogg. */
class OpusAudioFormat : public KeywiseFFmpegAudioFormat
{
public:
    OpusAudioFormat();
};

/** The extensions of all registered formats with their dots, in registration order, duplicates
    removed ignoring case; and the file-chooser pattern of all of them. */
struct SupportedAudioExtensions
{
    juce::StringArray extensions;
    juce::String wildcardPattern;
};
} // namespace KeywiseAudioFormats

/** Registers, in this order: WAV (the default format), AIFF, FLAC, Ogg Vorbis, Opus, MP3 (JUCE's
    reader, for streams that hold MPEG audio frames), Windows Media, then M4A. */
void registerKeywiseAudioFormats (juce::AudioFormatManager& manager);

/** Built once, on first use, from a manager filled by registerKeywiseAudioFormats. */
const KeywiseAudioFormats::SupportedAudioExtensions& getSupportedAudioExtensions();

/** Whether the text from the last '.' on names a supported extension, ignoring case; a dot only
    counts after the last '/'. The file need not exist. */
bool isSupportedAudioFile (const juce::String& path);
