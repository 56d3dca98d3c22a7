// The processor as the audio device and a host see it: the application's bus layout, and the
// host's tempo published by every block in float and in double precision.

#include "KeywiseTest.h"

#include "PluginTests.h"

#include "KeywiseAudioProcessor.h"

#include <cmath>

namespace
{
bool isPublishedTempo (const KeywiseAudioProcessor& processor, double expected)
{
    const auto tempo = processor.getHostTempo();
    return std::isfinite (tempo) && tempo > 0.0 && std::abs (tempo - expected) < 1.0e-6;
}

bool hasPublishedTempo (const KeywiseAudioProcessor& processor)
{
    const auto tempo = processor.getHostTempo();
    return std::isfinite (tempo) && tempo > 0.0;
}
} // namespace

void KeywiseTest::runStandaloneAudioTopologyTest()
{
    KeywiseAudioProcessor processor;

    expectTrue (juce::JUCEApplicationBase::isStandaloneApp(),
                "expected the standalone topology test to run in the standalone application");

    const auto* input = processor.getBus (true, 0);
    expectTrue (input == nullptr || input->getNumberOfChannels() == 0,
                "expected standalone Keywise DJ to leave audio input disabled");

    const auto* output = processor.getBus (false, 0);
    expectTrue (output != nullptr && output->getNumberOfChannels() == 2,
                "expected standalone Keywise DJ to retain stereo preview output");
}

void KeywiseTest::runHostBpmContextTest()
{
    KeywiseAudioProcessor processor;
    juce::AudioBuffer<float> floatBuffer (2, 64);
    juce::AudioBuffer<double> doubleBuffer (2, 64);
    juce::MidiBuffer midi;
    floatBuffer.clear();
    doubleBuffer.clear();

    // Detached on every way out, so that the processor never asks a play head that has gone.
    struct PlayHeadAttachment
    {
        PlayHeadAttachment (KeywiseAudioProcessor& p, juce::AudioPlayHead* head) : processor (p) { processor.setPlayHead (head); }
        ~PlayHeadAttachment() { processor.setPlayHead (nullptr); }
        KeywiseAudioProcessor& processor;
    };

    expectTrue (processor.getBoolParameter (PluginParams::hostBpmId) != nullptr,
                "expected Keywise DJ to register the Host BPM parameter");

    {
        const PlayHeadAttachment attachment (processor, this);
        processor.prepareToPlay (48000.0, 64);

        juce::AudioPlayHead::PositionInfo info;
        info.setBpm (123.456);
        position = info;
        processor.processBlock (floatBuffer, midi);
        expectTrue (isPublishedTempo (processor, 123.456), "expected float processing to publish the host BPM");

        info.setBpm (96.0);
        position = info;
        processor.processBlock (doubleBuffer, midi);
        expectTrue (isPublishedTempo (processor, 96.0), "expected double processing to publish changes to the host BPM");

        info.setBpm ({});
        position = info;
        processor.processBlock (floatBuffer, midi);
        expectTrue (! hasPublishedTempo (processor), "expected processing to clear an unavailable host BPM");

        // A tempo stands published when the host stops, so that release has one to clear.
        info.setBpm (123.456);
        position = info;
        processor.processBlock (floatBuffer, midi);
        expectTrue (isPublishedTempo (processor, 123.456), "expected float processing to publish the host BPM");
        processor.releaseResources();
    }

    position = {};
    expectTrue (! hasPublishedTempo (processor), "expected release to clear the published host BPM");
}
