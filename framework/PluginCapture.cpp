/*
 * Runs a processor over audio files while its editor sits in an off-screen window, taking pictures
 * of that editor as the blocks go by. Command-line arguments supply the paths, the video switches
 * and the parameter automation. showEditor owns the editor and keeps it alive while the caller's
 * run function works, which is when processEditorFile can picture it. Automation that sets the
 * loop count must be processed before processEditorFile, which passes the count on when it loads
 * the inputs.
 */
#include "PluginCapture.h"

#include "PluginAudioProcessor.h"
#include "PluginCommandLine.h"

namespace juce
{
// JUCE defines this without a public header, so it is declared by hand and must match JUCE's own
// definition. With true it returns false at once when no message is waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

PluginCapture::PluginCapture (const juce::String& name) : PluginCapture (name, getProcessArguments()) {}

// options is built from arguments, so the class must declare arguments first: members are
// initialised in declaration order, not in the order written here.
PluginCapture::PluginCapture (const juce::String& name, const juce::ArgumentList& commandLine)
    : juce::DocumentWindow (name,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton, false),
      arguments (commandLine),
      options (readOptions (arguments)),
      captureName (getCommandLineOptionValue (arguments, "--captureName"))
{
}

void PluginCapture::runDispatchLoopFor (int milliseconds)
{
    // The end time is checked between messages only, so a slow handler can overrun it, and zero or
    // less dispatches nothing. The 1 ms sleep keeps an empty queue from spinning.
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

PluginCapture::~PluginCapture()
{
    // Deletes an editor the window still owns while this object's members are alive.
    clearContentComponent();
}

PluginCapture::Options PluginCapture::readOptions (const juce::ArgumentList& list)
{
    Options result;
    result.inputPath = getCommandLineOptionValue (list, "--inputPath");
    result.sidechainPath = getCommandLineOptionValue (list, "--sidechainPath");
    result.outputPath = getCommandLineOptionValue (list, "--outputPath");
    result.exportPath = getCommandLineOptionValue (list, "--exportPath");
    result.video.backgroundDir = getCommandLineOptionValue (list, "--backgroundDir");
    result.video.backgroundFrameCount = getCommandLineOptionValue (list, "--backgroundFrameCount").getIntValue();
    result.video.video = ! list.containsOption ("--novideo");
    result.video.videoWrite = ! list.containsOption ("--novideo-write");
    result.video.screenshot = list.containsOption ("--screenshot");
    return result;
}

void PluginCapture::sampleRateChanged (float) {}

void PluginCapture::addAutomationParameters (PluginAudioProcessor& processor, const OtherArgument& otherArgument)
{
    juce::StringArray texts;

    for (const auto& argument : arguments.arguments)
        texts.add (argument.text);

    // Three functions tell the parser whether an id has a host parameter, what its key is and how
    // many ids a type has. A type that is neither float nor choice counts as bool in all three,
    // and an id without a key gets an empty name.
    parameters.parseArguments (
        texts,
        [&processor] (int type, int id) {
        if (type == PluginCaptureAutomation::floatType)
            return processor.getFloatParameter (id) != nullptr;

        if (type == PluginCaptureAutomation::choiceType)
            return processor.getChoiceParameter (id) != nullptr;

        return processor.getBoolParameter (id) != nullptr;
        },
        [] (int type, int id) {
        const char* key = type == PluginCaptureAutomation::floatType    ? floatParameterKey (id)
                          : type == PluginCaptureAutomation::choiceType ? choiceParameterKey (id)
                                                                        : boolParameterKey (id);
        return juce::String (key != nullptr ? key : "");
    },
        [] (int type) {
        return type == PluginCaptureAutomation::floatType    ? PluginParams::numFloatParams
               : type == PluginCaptureAutomation::choiceType ? PluginParams::numChoiceParams
                                                             : PluginParams::numBoolParams;
    },
        otherArgument);
}

bool PluginCapture::processAutomation (PluginAudioProcessor& processor, float time, bool applySpecial, const SpecialHandler& special)
{
    auto& params = processor.getParams();

    return parameters.processAutomation (
        time, applySpecial,
        [&params] (int type, int id) -> float {
            // Bounds are tested per type before the table is read; an unknown type or id reads as
            // 0.
            if (type == PluginCaptureAutomation::floatType && id >= 0 && id < PluginParams::numFloatParams)
                return params.getFloatValue (id);

            if (type == PluginCaptureAutomation::choiceType && id >= 0 && id < PluginParams::numChoiceParams)
                return (float) params.getChoiceValue (id);

            if (type == PluginCaptureAutomation::boolType && id >= 0 && id < PluginParams::numBoolParams)
                return params.getBoolValue (id) ? 1.0f : 0.0f;

            return 0.0f;
        },
        [&params] (int type, int id, float value) {
        // Automation values are floats, so choices and switches are rounded: 1.6 selects choice 2,
        // and a bool is false at 0.4 and true at 0.6.
        if (type == PluginCaptureAutomation::floatType)
            params.setFloatValue (id, value, false);
        else if (type == PluginCaptureAutomation::choiceType)
            params.setChoiceValue (id, juce::roundToInt (value), false);
        else if (type == PluginCaptureAutomation::boolType)
            params.setBoolValue (id, juce::roundToInt (value) != 0, false);
        },
        [this, &special] (PluginCaptureAutomation::Range& range, float atTime) {
        // False comes only from terminate or from the caller's own handler. A loop value is cut to
        // a whole number, 2.9 to 2, and the sample rate is stored before the hook runs, so an
        // override sees the new one.
        switch (range.index)
        {
            case PluginCaptureAutomation::loop:
                range.type = PluginCaptureAutomation::consumedType;
                loopCount = (int) range.toValue;
                return true;

            case PluginCaptureAutomation::terminate:
                range.type = PluginCaptureAutomation::consumedType;
                return false;

            case PluginCaptureAutomation::sampleRate:
                range.type = PluginCaptureAutomation::consumedType;
                sampleRate = range.toValue;
                sampleRateChanged (sampleRate);
                return true;

            default:
                return special == nullptr || special (range, atTime);
        }
    });
}

bool PluginCapture::showEditor (const std::function<juce::AudioProcessorEditor*()>& createEditor,
                                const std::function<void (juce::AudioProcessorEditor*)>& onShown,
                                const std::function<bool()>& run)
{
    auto* editor = createEditor != nullptr ? createEditor() : nullptr;

    if (editor == nullptr)
        return false;

    // The size is read before the editor becomes window content, because layout inside the borders
    // can shrink it. The borders are added back afterwards: a 1024 by 576 editor with borders
    // totalling 2 and 28 needs a window of 1026 by 604.
    const auto width = editor->getWidth();
    const auto height = editor->getHeight();
    setResizable (true, false);
    setResizeLimits (width, height, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    setBounds (50, 50, width, height);
    setContentOwned (editor, false);
    const auto border = getContentComponentBorder();
    setSize (width + border.getLeftAndRight(), height + border.getTopAndBottom());
    setVisible (true);

    // Rendered, but off screen.
    setTopLeftPosition (-width, -height);

    if (onShown != nullptr)
        onShown (editor);

    const bool result = run != nullptr && run();

    // The run may have removed the editor already. Otherwise it is deleted here, so the pointer
    // given to onShown must not be used after this method returns.
    if (getContentComponent() != nullptr)
    {
        setVisible (false);
        clearContentComponent();
    }

    removeFromDesktop();
    return result;
}

bool PluginCapture::processEditorFile (juce::AudioProcessor& processor, juce::Component& editor, const Prepare& prepare,
                                       const PluginCaptureAudioFile::BeforeBlock& beforeBlock,
                                       const PluginCaptureAudioFile::AfterBlock& afterBlock, const Finished& finished)
{
    PluginCaptureVideo video (options.video);
    video.begin (captureName, [] (int) { return juce::String(); });

    // Loading comes before prepare, which receives the input's properties; an empty answer from
    // prepare ends the run before any block.
    if (! audioFile.loadInputs ({ options.inputPath, options.sidechainPath }, loopCount) || ! audioFile.openOutput (options.outputPath))
        return false;

    const auto input = audioFile.getMainInfo();
    const auto processing = prepare != nullptr ? prepare (input) : std::nullopt;

    if (! processing.has_value())
        return false;

    const auto inputRate = input.sampleRate;
    const auto blockSize = processing->blockSize;
    // Becomes null if the editor is deleted during the run; later pictures are then empty images,
    // not reads of freed memory.
    juce::Component::SafePointer<juce::Component> shown (&editor);

    const auto processed = audioFile.process (
        processor, *processing, beforeBlock,
        [&] (const PluginCaptureAudioFile::BlockInfo& block) {
        // The caller's hook runs before the picture, so it can bring the editor up to date with
        // this block.
        if (afterBlock != nullptr)
            afterBlock (block);

        video.captureBlock (
            block.startSample, blockSize, inputRate,
            [this, &shown] {
            if (shown == nullptr)
                return juce::Image();

            return shown->createComponentSnapshot (shown->getLocalBounds(), true, snapshotScale);
            },
            [] (int, const juce::Image& snapshot) { return snapshot; });
        });

    if (! processed)
        return false;

    // Called once processing succeeds, so also for a run that still fails below for want of a
    // picture or on writing.
    if (finished != nullptr)
        finished (input, *processing);

    // A run that took no picture fails, and like every failed run it leaves the earlier output alone.
    if (video.getSnapshotCount() == 0)
        return false;

    if (! audioFile.writeOutput (processing->latencySamples, input.numSamples))
        return false;

    video.end();
    return true;
}
