#pragma once

// The capture tool: a window that shows the editor off screen while an audio file plays through
// the processor block by block, the script on the command line drives parameters and views, the
// processed audio goes to a WAV file and the editor's pictures to a video or a screenshot.
// Products derive from it and supply their script handling; it runs only in capture mode.

#include "PluginCaptureAudioFile.h"
#include "PluginCaptureParameters.h"
#include "PluginCaptureVideo.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PluginAudioProcessor;

class PluginCapture : public juce::DocumentWindow
{
public:
    struct Options
    {
        juce::String inputPath;
        juce::String sidechainPath;
        juce::String outputPath;
        juce::String exportPath;
        PluginCaptureVideo::Options video;
    };

    using OtherArgument = PluginCaptureParameters::OtherArgument;
    using SpecialHandler = PluginCaptureParameters::SpecialHandler;
    using Prepare = std::function<std::optional<PluginCaptureAudioFile::ProcessingInfo> (const PluginCaptureAudioFile::InputInfo&)>;
    using Finished = std::function<void (const PluginCaptureAudioFile::InputInfo&, const PluginCaptureAudioFile::ProcessingInfo&)>;

    explicit PluginCapture (const juce::String& name);
    // With these arguments in place of the process's command line.
    PluginCapture (const juce::String& name, const juce::ArgumentList& arguments);
    ~PluginCapture() override;

    // The options as the command line gives them.
    static Options readOptions (const juce::ArgumentList& arguments);

    void closeButtonPressed() override {}
    virtual void sampleRateChanged (float newSampleRate);

    void addAutomationParameters (PluginAudioProcessor& processor, const OtherArgument& otherArgument);
    bool processAutomation (PluginAudioProcessor& processor, float time, bool applySpecial, const SpecialHandler& special);

    bool showEditor (const std::function<juce::AudioProcessorEditor*()>& createEditor,
                     const std::function<void (juce::AudioProcessorEditor*)>& onShown,
                     const std::function<bool()>& run);

    bool processEditorFile (juce::AudioProcessor& processor, juce::Component& editor, const Prepare& prepare,
                            const PluginCaptureAudioFile::BeforeBlock& beforeBlock,
                            const PluginCaptureAudioFile::AfterBlock& afterBlock, const Finished& finished);

    // Dispatches the message thread's messages for the time, as JUCE's runDispatchLoopUntil would
    // where modal loops are permitted: the capture waits this way while the editor loads.
    static void runDispatchLoopFor (int milliseconds);

    // The editor's pictures are taken at 1.0 whatever the display's scale, unless a view asks for
    // the window as it looks at another interface size.
    void setSnapshotScale (float scale) noexcept { snapshotScale = scale; }

    const Options& getOptions() const noexcept { return options; }
    PluginCaptureParameters& getParameters() noexcept { return parameters; }
    float getSampleRate() const noexcept { return sampleRate; }
    int getLoopCount() const noexcept { return loopCount; }

private:
    juce::ArgumentList arguments;
    Options options;
    juce::String captureName;
    PluginCaptureAudioFile audioFile;
    PluginCaptureParameters parameters;
    float sampleRate = 44100.0f;
    int loopCount = 1;
    float snapshotScale = 1.0f;
};
