#pragma once

// The framework's base audio processor: neutral answers to every operation of juce::AudioProcessor,
// the parameter table bound to host parameters and to the saved state tree, the editor size, and
// the two-way mirroring that keeps the table and the host parameters equal. The default
// constructor builds the complete framework processor that the parameter-traits dump and the
// framework's checks use; a product derives from it and answers getParams with its own table.

#include "PluginAudioParameterState.h"
#include "PluginEditorState.h"
#include "PluginParams.h"
#include "PluginParamsListener.h"

#include <juce_audio_processors/juce_audio_processors.h>

class PluginAudioProcessor : public juce::AudioProcessor,
                             public PluginEditorState,
                             public PluginAudioParameterState,
                             public PluginParamsListener
{
public:
    static constexpr PluginParameterDimensions tableDimensions { PluginParams::numFloatParams,
                                                                 PluginParams::numChoiceParams,
                                                                 PluginParams::numBoolParams };

    // Neither resets nor registers any parameter: the derived processor does both.
    PluginAudioProcessor (const BusesProperties& buses, PluginParameterDimensions dimensions);
    // Stereo "Input" and "Output", the table reset to its defaults and this product's host
    // parameters registered.
    PluginAudioProcessor();
    ~PluginAudioProcessor() override;

    // One output bus under the standalone wrapper, else an input and an output bus; all stereo.
    static BusesProperties makeBusesProperties (bool standaloneWrapper);

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Framework code reaches the table only through these; a product answers with its own table.
    virtual const PluginParams& getParams() const;
    virtual PluginParams& getParams();

    // Table to host: mirror the change into the registered host parameter.
    void floatParamChanged (int id, float oldValue, float newValue, bool quiet) override;
    void choiceParamChanged (int id, int oldValue, int newValue, bool quiet) override;
    void boolParamChanged (int id, bool oldValue, bool newValue, bool quiet) override;
    void allParamsChanged() override;

protected:
    // Host to table.
    void onHostParameterChanged (int hostIndex, float normalisedValue) override;

    // Lets derived processors run double-precision blocks through single-precision code.
    juce::AudioBuffer<float> workBuffer;

private:
    PluginParams params;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAudioProcessor)
};
