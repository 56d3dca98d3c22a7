#pragma once

// Binds the parameter table to the host: one host parameter per table entry a product uses, the
// processor's state tree that mirrors message-thread changes of those parameters (with undo), the
// writing of every registered value into that tree when the state is saved, and the application of
// a saved tree back to the host parameters.

#include "PluginParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

// The sizes of the parameter table, in the order float, choice, bool.
struct PluginParameterDimensions
{
    int floatCount = 0;
    int choiceCount = 0;
    int boolCount = 0;
};

class PluginAudioParameterState : public juce::AudioProcessorParameter::Listener,
                                  public juce::ValueTree::Listener
{
public:
    // The entry a host parameter index belongs to; kind is -1 for an index of no registered entry.
    struct Entry
    {
        int kind = -1;
        int id = -1;
    };

    PluginAudioParameterState (juce::AudioProcessor& owner, PluginParameterDimensions dimensions);
    ~PluginAudioParameterState() override;

    // Runs on whatever thread changed the host parameter (the audio thread under host automation);
    // only message-thread changes are recorded in the tree.
    void parameterValueChanged (int hostIndex, float normalisedValue) override;
    void parameterGestureChanged (int hostIndex, bool gestureIsStarting) override;

    virtual void onHostParameterChanged (int hostIndex, float normalisedValue);
    virtual void afterHostParameterChanged (int hostIndex, float normalisedValue);
    virtual bool isExcludedFromState (int kind, int id) const;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    void setStateType (const juce::Identifier& type);

    // Registers this product's host parameters: "chordGain", "hostBPM", "preferDark", in that order.
    void createParameters (PluginParams& params);
    juce::AudioParameterFloat* addFloatParameter (PluginParams& params, int id, float minimum, float maximum,
                                                  float interval, float skewCentre);
    juce::AudioParameterBool* addBoolParameter (PluginParams& params, int id);

    bool hasFloatParameter (int id) const;

    // Null where no host parameter is registered for the id.
    juce::AudioParameterFloat* getFloatParameter (int id) const;
    juce::AudioParameterInt* getChoiceParameter (int id) const;
    juce::AudioParameterBool* getBoolParameter (int id) const;
    int getNumFloatParameterSlots() const noexcept { return (int) floatParameters.size(); }
    int getNumChoiceParameterSlots() const noexcept { return (int) choiceParameters.size(); }
    int getNumBoolParameterSlots() const noexcept { return (int) boolParameters.size(); }

    Entry getEntryForHostIndex (int hostIndex) const;

    void storeParameterValues();
    void restoreState (const void* data, int sizeInBytes);
    bool applyProperty (const juce::Identifier& name, const juce::var& value);

    // The state tree is written only on the message thread or inside the host's state calls.
    juce::ValueTree& getStateTree() noexcept { return stateTree; }
    const juce::ValueTree& getStateTree() const noexcept { return stateTree; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

protected:
    // Sets a flag for the lifetime of the scope and puts back what it held before.
    class ScopedFlag
    {
    public:
        ScopedFlag (std::atomic<bool>& flagToSet, bool value) : flag (flagToSet), previous (flagToSet.exchange (value)) {}
        ~ScopedFlag() { flag.store (previous); }

    private:
        std::atomic<bool>& flag;
        const bool previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedFlag)
    };

    // Set by the processor while it mirrors a table change into a host parameter, to that change's
    // quiet flag, so that a quiet change is not recorded when it comes back.
    std::atomic<bool> applyingParamsChange { false };

private:
    void beginUndoableChange (const juce::String& name);
    void recordHostParameter (int hostIndex, const Entry& entry);

    juce::AudioProcessor& processor;
    std::vector<juce::AudioParameterFloat*> floatParameters;
    std::vector<juce::AudioParameterInt*> choiceParameters;
    std::vector<juce::AudioParameterBool*> boolParameters;
    std::vector<int> floatIdByHostIndex, choiceIdByHostIndex, boolIdByHostIndex;
    juce::UndoManager undoManager;

    // Owns the tree; only its replacement in restoreState runs under this lock. A plain tree rather
    // than juce::AudioProcessorValueTreeState, whose timer must not outlive a processor that is
    // destroyed off the message thread (the self-checks build theirs on worker threads).
    juce::ValueTree stateTree;
    juce::CriticalSection stateTreeLock;

    // Set and restored on one thread around synchronous work; atomic because the audio thread and
    // the message thread may both be inside such work at once.
    std::atomic<bool> writingStateTree { false };
    std::atomic<bool> applyingStateProperty { false };
    std::atomic<juce::uint32> lastUndoableChangeMs { 0 };

    JUCE_DECLARE_NON_COPYABLE (PluginAudioParameterState)
};
