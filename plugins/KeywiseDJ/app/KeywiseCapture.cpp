/*
 * Runs a scripted capture in three stages: state, editor, playback. capture() first insists on an
 * empty state folder, then fills it with the fixtures, and only then lets an editor open on that
 * data. While the input file is processed, each block's time goes to the automation, which hands
 * its entries to applyCaptureView. Screens load asynchronously, so waitForCaptureReady pumps the
 * message loop between steps. A failed stage returns false, and failures of preparation or of a
 * view name are also written to standard error.
 */
#include "KeywiseCapture.h"

#include "KeywiseAudioProcessor.h"
#include "KeywiseAudioProcessorEditor.h"
#include "KeywiseCaptureFixtures.h"
#include "KeywiseConfigComponent.h"
#include "PluginCommandLine.h"

namespace
{
constexpr int waitStepMilliseconds = 50;
// With 50 ms steps the wait makes at most 200 passes (waited = 0 to 9950), about 10 seconds.
constexpr int waitLimitMilliseconds = 9999;
} // namespace

bool KeywiseCapture::prepareCaptureState (KeywiseAudioProcessor& processor, juce::String& error)
{
    const auto folder = getAppDataDirectory();

    if (! folder.isDirectory())
    {
        error = "Capture state directory does not exist: " + folder.getFullPathName();
        return false;
    }

    // A folder that already holds a file or subfolder is refused, so a second run needs a fresh
    // folder. This check has to come before the fixtures are written.
    if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") > 0)
    {
        error = "Capture state directory must be empty: " + folder.getFullPathName();
        return false;
    }

    processor.getParams().resetToDefaults (true, true, true);
    processor.setEditorSize (1152, 648);
    return true;
}

bool KeywiseCapture::waitForCaptureReady (KeywiseAudioProcessorEditor& editor)
{
    // The message loop runs meanwhile, so the editor's Library loading, timers and repaints go on.
    for (int waited = 0; ! editor.isReadyForCapture() && waited <= waitLimitMilliseconds; waited += waitStepMilliseconds)
        runDispatchLoopFor (waitStepMilliseconds);

    return editor.isReadyForCapture();
}

bool KeywiseCapture::applyCaptureView (PluginCaptureAutomation::Range& entry, KeywiseAudioProcessorEditor& editor)
{
    // Entries for other parameters count as success and stay unconsumed.
    if (entry.index != PluginCaptureAutomation::captureView)
        return true;

    entry.type = PluginCaptureAutomation::consumedType;
    auto view = entry.text;
    // The last ".scale-" counts, and 7 is its length: "library.scale-150" gives the view "library"
    // and the scale 1.5. A size out of range or not a multiple of 10, such as 155, is not cut off:
    // the whole text goes to the editor as the view name, at scale 1.
    const auto suffixStart = view.lastIndexOf (".scale-");
    const auto percentText = suffixStart >= 0 ? view.substring (suffixStart + 7) : juce::String();
    const auto percent = percentText.getIntValue();
    auto scale = 1.0f;

    if (percentText.isNotEmpty() && percentText.containsOnly ("0123456789") && percent >= KeywiseConfigComponent::minimumScalePercent
        && percent <= KeywiseConfigComponent::maximumScalePercent && percent % 10 == 0)
    {
        // The layout is the same at every interface size: the window draws it through the scale.
        scale = (float) percent / 100.0f;
        view = view.substring (0, suffixStart);
    }

    // Set for each view, so one without a size ending returns to 1 after a scaled one.
    setSnapshotScale (scale);

    if (! editor.applyCaptureScenario (view))
    {
        writeToStandardError ("Unknown or unavailable Keywise DJ capture view: " + entry.text + "\n");
        return false;
    }

    // The loading displays are captured as they are; the editor does not report itself ready in them.
    if (view.startsWithIgnoreCase ("library.loading") || view.startsWithIgnoreCase ("mix.loading"))
        return true;

    return waitForCaptureReady (editor);
}

bool KeywiseCapture::capture (KeywiseAudioProcessor& processor)
{
    juce::String error;

    if (! prepareCaptureState (processor, error) || ! KeywiseCaptureFixtures::buildCaptureLibrary (error))
    {
        writeToStandardError ("Could not prepare Keywise DJ capture state: " + error + "\n");
        return false;
    }

    addAutomationParameters (processor, {});

    // Entries without times take effect before the editor exists.
    if (! processAutomation (processor, 0.0f, false, {}))
        return false;

    // Shared by the callbacks below: the second fills it, the third reads it. It stays null if the
    // shown editor is of another type, and the capture then fails.
    KeywiseAudioProcessorEditor* editor = nullptr;

    return showEditor ([&processor] { return processor.createEditorIfNeeded(); },
                       [&editor] (juce::AudioProcessorEditor* shown) { editor = dynamic_cast<KeywiseAudioProcessorEditor*> (shown); },
                       [this, &processor, &editor] {
        if (editor == nullptr || ! waitForCaptureReady (*editor))
            return false;

        return processEditorFile (
            processor, *editor,
            [&processor] (const PluginCaptureAudioFile::InputInfo&) {
            PluginCaptureAudioFile::ProcessingInfo info;
            // A negative latency counts as 0, and blocks have at least 32 samples.
            info.latencySamples = juce::jmax (0, processor.getLatencySamples());
            info.blockSize = juce::jmax (32, processor.getParams().getBlockSizeSamples());
            return std::optional<PluginCaptureAudioFile::ProcessingInfo> (info);
            },
            [this, &processor, &editor] (const PluginCaptureAudioFile::BlockInfo& block) {
            return processAutomation (processor, block.timeSeconds, true,
                                      [this, &editor] (PluginCaptureAutomation::Range& entry, float) { return applyCaptureView (entry, *editor); });
        },
            {}, {});
    });
}
