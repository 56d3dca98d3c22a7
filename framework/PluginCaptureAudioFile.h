#pragma once

// The capture's audio: the main (and optional sidechain) input read whole into memory, played
// through a processor block by block, and the result written as a 32-bit float WAV exactly as long
// as the input, the processor's latency cut off. The WAV is written beside its target and moved
// over it only when complete, so a run that fails keeps the previous file.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

class PluginCaptureAudioFile
{
public:
    struct InputInfo
    {
        int numSamples = 0;
        int numChannels = 0;
        double sampleRate = 0.0;
        std::optional<juce::AudioChannelSet> channelLayout;
    };

    struct ProcessingInfo
    {
        int latencySamples = 0;
        int blockSize = 1;
    };

    struct BlockInfo
    {
        int startSample = 0;
        int latencySamples = 0;
        float timeSeconds = 0.0f;
    };

    struct Paths
    {
        juce::String inputPath;
        juce::String sidechainPath;
    };

    using BeforeBlock = std::function<bool (const BlockInfo&)>;
    using AfterBlock = std::function<void (const BlockInfo&)>;

    PluginCaptureAudioFile();
    ~PluginCaptureAudioFile();

    bool loadInputs (const Paths& paths, int loopCount);
    bool openOutput (const juce::String& path);
    bool process (juce::AudioProcessor& processor, const ProcessingInfo& info, const BeforeBlock& beforeBlock,
                  const AfterBlock& afterBlock);
    // Writes numSamples of the output from startSample on, closes the file and moves it over the
    // target. False (the target untouched) when any step fails.
    bool writeOutput (int startSample, int numSamples);

    const InputInfo& getMainInfo() const noexcept { return mainInfo; }
    const InputInfo& getSidechainInfo() const noexcept { return sidechainInfo; }
    const juce::AudioBuffer<float>& getMainBuffer() const noexcept { return mainBuffer; }
    const juce::AudioBuffer<float>& getOutputBuffer() const noexcept { return outputBuffer; }

private:
    bool loadInput (const juce::String& path, int repeat, InputInfo& info, juce::AudioBuffer<float>& buffer);

    juce::AudioFormatManager formats;
    std::unique_ptr<juce::TemporaryFile> outputFile;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    InputInfo mainInfo, sidechainInfo;
    juce::AudioBuffer<float> mainBuffer, sidechainBuffer, outputBuffer;
};
