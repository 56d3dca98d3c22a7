#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** A read-only audio format whose files are decoded by KeywiseFFmpegAudioReader: named by its format
    name and extensions, and limited to the FFmpeg demuxers it lists. Local files only; any other
    stream gets no reader.
*/
class KeywiseFFmpegAudioFormat : public juce::AudioFormat
{
public:
    /** demuxers: FFmpeg demuxer names separated by commas, tried in order. */
    KeywiseFFmpegAudioFormat (const juce::String& formatName, const juce::StringArray& extensions,
                              const juce::String& demuxers);

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }
    juce::StringArray getQualityOptions() override { return {}; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                              int) override
    {
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;

private:
    juce::String demuxerNames;
};
