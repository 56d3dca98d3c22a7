/*
 * Keeps the parameter table and the host parameters equal, and saves their values with the editor
 * size as XML. A table change arrives in a paramChanged callback and is pushed to the host
 * parameter; a host change arrives in onHostParameterChanged and is written to the table. A push
 * can echo back from the other side, so the callbacks compare values first and stop once both
 * agree, while applyingParamsChange carries the quiet setting across the round trip. Audio,
 * program and editor operations are neutral defaults.
 */
#include "PluginAudioProcessor.h"

#include <cmath>
#include <limits>

namespace
{
const juce::Identifier stateTreeType ("VelqoKeywiseDJ");

// Equal within the smallest normal float, or within one float epsilon relative to the larger
// magnitude.
bool isCloseEnough (float a, float b)
{
    // A NaN on either side makes both tests false, so the caller must rule it out first. Near 1000
    // the tolerance is about 0.00012; near zero the absolute test takes over from the relative
    // one.
    auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
           || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace

//==============================================================================
PluginAudioProcessor::PluginAudioProcessor (const BusesProperties& buses, PluginParameterDimensions dimensions)
    : juce::AudioProcessor (buses),
      PluginAudioParameterState (*this, dimensions)
{
    setEditorSize (1024, 576);
    setStateType (stateTreeType);
}

PluginAudioProcessor::PluginAudioProcessor()
    : PluginAudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                            tableDimensions)
{
    // Inside a constructor getParams resolves to this class's version, so a derived table is not
    // touched here. Listening starts last, so neither the reset nor the registration calls back
    // into a half-built processor.
    getParams().resetToDefaults (true, true, true);
    createParameters (getParams());
    getParams().addListener (this);
}

PluginAudioProcessor::~PluginAudioProcessor() = default;

juce::AudioProcessor::BusesProperties PluginAudioProcessor::makeBusesProperties (bool standaloneWrapper)
{
    if (standaloneWrapper)
        return BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);

    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

//==============================================================================
const juce::String PluginAudioProcessor::getName() const { return "VelqoKeywiseDJ"; }
void PluginAudioProcessor::prepareToPlay (double, int) {}
void PluginAudioProcessor::releaseResources() {}
// JUCE processes in place, so leaving the buffer alone passes the input through to the output.
void PluginAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
bool PluginAudioProcessor::supportsDoublePrecisionProcessing() const { return true; }
double PluginAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool PluginAudioProcessor::acceptsMidi() const { return false; }
bool PluginAudioProcessor::producesMidi() const { return false; }
juce::AudioProcessorEditor* PluginAudioProcessor::createEditor() { return nullptr; }
bool PluginAudioProcessor::hasEditor() const { return false; }
// Some hosts cannot cope with zero programs, so the count stays 1 although there is nothing to
// switch.
int PluginAudioProcessor::getNumPrograms() { return 1; }
int PluginAudioProcessor::getCurrentProgram() { return 0; }
void PluginAudioProcessor::setCurrentProgram (int) {}
const juce::String PluginAudioProcessor::getProgramName (int) { return "Default"; }
void PluginAudioProcessor::changeProgramName (int, const juce::String&) {}

const PluginParams& PluginAudioProcessor::getParams() const { return params; }
PluginParams& PluginAudioProcessor::getParams() { return params; }

//==============================================================================
void PluginAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // Size and values go into the tree first, because the XML is a snapshot of it. An invalid tree
    // leaves the destination as it came.
    auto& tree = getStateTree();
    storeEditorSize (tree, this);
    storeParameterValues();

    if (! tree.isValid())
        return;

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destination);
}

void PluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
    // Also after a rejected restore: the size then comes back from the tree the processor had.
    restoreEditorSize (getStateTree());
}

//==============================================================================
void PluginAudioProcessor::floatParamChanged (int id, float, float newValue, bool quiet)
{
    auto* parameter = getFloatParameter (id);

    if (parameter == nullptr)
        return;

    auto& range = parameter->getNormalisableRange();
    // Compare what the host would really hold: on a range of 0 to 1 in steps of 0.1, 0.26 snaps to
    // 0.3, and a host already at 0.3 is not notified again.
    auto snapped = range.snapToLegalValue (newValue);

    // A host parameter cannot hold NaN: it would come back as NaN, which is unequal to itself, and
    // the exchange would never end. The table keeps the NaN; the host keeps its last value.
    if (std::isnan (snapped) || isCloseEnough (parameter->get(), snapped))
        return;

    // JUCE calls parameter listeners before setValueNotifyingHost returns, so the flag is still
    // set when the change comes back.
    ScopedFlag mirroring (applyingParamsChange, quiet);
    parameter->setValueNotifyingHost (range.convertTo0to1 (snapped));
}

void PluginAudioProcessor::choiceParamChanged (int id, int, int newValue, bool quiet)
{
    auto* parameter = getChoiceParameter (id);

    if (parameter == nullptr)
        return;

    ScopedFlag mirroring (applyingParamsChange, quiet);

    // The raw value is compared, then clamped for sending: on a range of 0 to 4, 7 goes out as 4,
    // normalised to 1.0.
    if (newValue != parameter->get())
    {
        auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue ((float) newValue)));
    }
}

void PluginAudioProcessor::boolParamChanged (int id, bool, bool newValue, bool quiet)
{
    auto* parameter = getBoolParameter (id);

    if (parameter == nullptr)
        return;

    ScopedFlag mirroring (applyingParamsChange, quiet);

    if (newValue != parameter->get())
        parameter->setValueNotifyingHost (newValue ? 1.0f : 0.0f);
}

void PluginAudioProcessor::allParamsChanged() {}

void PluginAudioProcessor::onHostParameterChanged (int hostIndex, float)
{
    // The normalised argument is ignored, since the typed parameter's get gives the value in table
    // units. An index without an entry has kind -1 and ends in the default case.
    auto entry = getEntryForHostIndex (hostIndex);

    // The quiet flag of a change that began in the table travels back with it.
    auto quiet = applyingParamsChange.load();

    switch (entry.kind)
    {
        case PluginParams::floatKind:
            if (auto* parameter = getFloatParameter (entry.id))
                getParams().setFloatValue (entry.id, parameter->get(), quiet);
            break;

        case PluginParams::choiceKind:
            if (auto* parameter = getChoiceParameter (entry.id))
                getParams().setChoiceValue (entry.id, parameter->get(), quiet);
            break;

        case PluginParams::boolKind:
            if (auto* parameter = getBoolParameter (entry.id))
                getParams().setBoolValue (entry.id, parameter->get(), quiet);
            break;

        default:
            break;
    }
}
