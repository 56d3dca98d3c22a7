/*
 * Joins a format name, its extensions and a demuxer list into a JUCE format. Each createReaderFor
 * call hands the stream and the stored list to KeywiseFFmpegAudioReader::create, which also
 * settles the stream's ownership.
 */
#include "KeywiseFFmpegAudioFormat.h"

#include "KeywiseFFmpegAudioReader.h"

KeywiseFFmpegAudioFormat::KeywiseFFmpegAudioFormat (const juce::String& formatName, const juce::StringArray& extensions,
                                                    const juce::String& demuxers)
    : AudioFormat (formatName, extensions), demuxerNames (demuxers)
{
}

juce::AudioFormatReader* KeywiseFFmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                    bool deleteStreamIfOpeningFails)
{
    return KeywiseFFmpegAudioReader::create (sourceStream, deleteStreamIfOpeningFails, getFormatName(), demuxerNames);
}
