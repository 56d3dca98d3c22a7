/*
 * Keeps a processor's host parameters and a value tree in step, with undo. Each added parameter is
 * filed by its id and by its host index; a change the host reports is looked up by index and, on
 * the message thread, written to the tree as an undoable step. Undo, redo and a restored state go
 * the other way, from tree property to parameter, through applyProperty. Flags shared by both
 * directions stop a value from being recorded again while it is carried across. setStateType has
 * to come before restoreState, which accepts only a tree of the same type.
 */
#include "PluginAudioParameterState.h"

#include "PluginXmlNesting.h"

#include <cmath>
#include <limits>

namespace
{
// Changes closer together than this form one undo transaction, named after the first.
constexpr juce::uint32 undoTransactionGapMs = 500;

// Relies on JUCE numbering its meter categories in one unbroken run from inputMeter to otherMeter.
bool isMeterCategory (juce::AudioProcessorParameter::Category category)
{
    return category >= juce::AudioProcessorParameter::inputMeter && category <= juce::AudioProcessorParameter::otherMeter;
}

// Null stands for an id outside the table as well as for a slot that is not filled.
template <typename Parameter>
Parameter* slotAt (const std::vector<Parameter*>& slots, int id)
{
    return id >= 0 && id < (int) slots.size() ? slots[(size_t) id] : nullptr;
}

int idAt (const std::vector<int>& ids, int hostIndex)
{
    return hostIndex >= 0 && hostIndex < (int) ids.size() ? ids[(size_t) hostIndex] : -1;
}

// The index must not be negative. Gaps are filled with -1, the value idAt gives for none: bools at
// host indices 1 and 2 make a table of -1 and their two ids.
void setIdAt (std::vector<int>& ids, int hostIndex, int id)
{
    if (hostIndex >= (int) ids.size())
        ids.resize ((size_t) hostIndex + 1, -1);

    ids[(size_t) hostIndex] = id;
}
} // namespace

//==============================================================================
PluginAudioParameterState::PluginAudioParameterState (juce::AudioProcessor& owner, PluginParameterDimensions dimensions)
    : processor (owner),
      floatParameters ((size_t) std::max (0, dimensions.floatCount), nullptr),
      choiceParameters ((size_t) std::max (0, dimensions.choiceCount), nullptr),
      boolParameters ((size_t) std::max (0, dimensions.boolCount), nullptr)
{
}

// The processor and its parameters must still exist at this point, since both are reached here.
PluginAudioParameterState::~PluginAudioParameterState()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);

    if (stateTree.isValid())
        stateTree.removeListener (this);
}

void PluginAudioParameterState::setStateType (const juce::Identifier& type)
{
    if (stateTree.isValid())
        stateTree.removeListener (this);

    // The listener is off during the assignment, so this object does not hear valueTreeRedirected
    // for it. The new tree starts without properties.
    stateTree = juce::ValueTree (type);
    stateTree.addListener (this);
}

//==============================================================================
void PluginAudioParameterState::createParameters (PluginParams& params)
{
    // The infinite centre leaves the range linear. The order of these calls sets the order of the
    // host indices.
    addFloatParameter (params, PluginParams::chordGainId, -70.0f, 0.0f, 0.01f, std::numeric_limits<float>::infinity());
    addBoolParameter (params, PluginParams::hostBpmId);
    addBoolParameter (params, PluginParams::preferDarkId);
}

juce::AudioParameterFloat* PluginAudioParameterState::addFloatParameter (PluginParams& params, int id, float minimum, float maximum,
                                                                         float interval, float skewCentre)
{
    // An id outside the table or already taken registers nothing, so a second call cannot displace
    // a parameter in use.
    if (id < 0 || id >= (int) floatParameters.size() || floatParameters[(size_t) id] != nullptr)
        return nullptr;

    params.setFloatRange (id, { std::min (minimum, maximum), std::max (minimum, maximum), std::max (interval, 0.0f), true });

    // A skew of 1 is linear: in -70 to 0, -35 sits at 0.5. A finite centre must lie strictly
    // between the ends; in 0 to 100, a centre of 25 gives log 0.5 / log 0.25 = 0.5, and 0.25 to
    // the power 0.5 is the wanted 0.5.
    juce::NormalisableRange<float> range (minimum, maximum, interval, 1.0f);

    // The skew puts the centre value at the middle of the normalised range.
    if (std::isfinite (skewCentre))
        range.skew = std::log (0.5f) / std::log ((skewCentre - minimum) / (maximum - minimum));

    // The processor takes ownership in addParameter; the table only keeps a plain pointer.
    auto* parameter = new juce::AudioParameterFloat (juce::ParameterID { floatParameterKey (id), 1 },
                                                     floatParameterName (id),
                                                     range,
                                                     params.getFloatValue (id));
    floatParameters[(size_t) id] = parameter;
    processor.addParameter (parameter);
    parameter->addListener (this);
    // The parameter has no valid host index until addParameter has run, so this cannot move above
    // it.
    setIdAt (floatIdByHostIndex, parameter->getParameterIndex(), id);
    return parameter;
}

juce::AudioParameterBool* PluginAudioParameterState::addBoolParameter (PluginParams& params, int id)
{
    if (id < 0 || id >= (int) boolParameters.size() || boolParameters[(size_t) id] != nullptr)
        return nullptr;

    // Low false and high true: registered, but locked to nothing.
    params.setBoolLock (id, { false, true, true });

    auto* parameter = new juce::AudioParameterBool (juce::ParameterID { boolParameterKey (id), 1 },
                                                    boolParameterName (id),
                                                    params.getBoolValue (id));
    boolParameters[(size_t) id] = parameter;
    processor.addParameter (parameter);
    parameter->addListener (this);
    // Without this entry getEntryForHostIndex would not find the parameter, and its changes would
    // not be recorded.
    setIdAt (boolIdByHostIndex, parameter->getParameterIndex(), id);
    return parameter;
}

bool PluginAudioParameterState::hasFloatParameter (int id) const
{
    return getFloatParameter (id) != nullptr;
}

juce::AudioParameterFloat* PluginAudioParameterState::getFloatParameter (int id) const { return slotAt (floatParameters, id); }
juce::AudioParameterInt* PluginAudioParameterState::getChoiceParameter (int id) const { return slotAt (choiceParameters, id); }
juce::AudioParameterBool* PluginAudioParameterState::getBoolParameter (int id) const { return slotAt (boolParameters, id); }

// A host index belongs to one parameter, so at most one table holds an id for it and the order of
// the tests does not matter.
PluginAudioParameterState::Entry PluginAudioParameterState::getEntryForHostIndex (int hostIndex) const
{
    if (auto id = idAt (floatIdByHostIndex, hostIndex); id >= 0)
        return { PluginParams::floatKind, id };

    if (auto id = idAt (choiceIdByHostIndex, hostIndex); id >= 0)
        return { PluginParams::choiceKind, id };

    if (auto id = idAt (boolIdByHostIndex, hostIndex); id >= 0)
        return { PluginParams::boolKind, id };

    return {};
}

//==============================================================================
void PluginAudioParameterState::onHostParameterChanged (int, float) {}
void PluginAudioParameterState::afterHostParameterChanged (int, float) {}
void PluginAudioParameterState::parameterGestureChanged (int, bool) {}

// parameterValueChanged asks this before its thread test, so the answer has to be available on
// whichever thread a change arrives.
bool PluginAudioParameterState::isExcludedFromState (int, int) const
{
    return false;
}

void PluginAudioParameterState::parameterValueChanged (int hostIndex, float normalisedValue)
{
    onHostParameterChanged (hostIndex, normalisedValue);

    // The index tables are read without a lock, so parameters have to be added before changes can
    // arrive from another thread.
    auto entry = getEntryForHostIndex (hostIndex);
    auto excluded = entry.kind >= 0 && isExcludedFromState (entry.kind, entry.id);

    // The thread test comes first: off the message thread nothing of the tree or the undo manager
    // may be read.
    if (juce::MessageManager::existsAndIsCurrentThread()
        && ! applyingParamsChange.load()
        && ! writingStateTree.load()
        && ! applyingStateProperty.load()
        && ! undoManager.isPerformingUndoRedo()
        && entry.kind >= 0
        && ! excluded)
    {
        recordHostParameter (hostIndex, entry);
    }

    afterHostParameterChanged (hostIndex, normalisedValue);
}

void PluginAudioParameterState::recordHostParameter (int hostIndex, const Entry& entry)
{
    auto* parameter = processor.getParameters()[hostIndex];

    // A meter shows what the processor measures, so its movements must not become undo steps.
    if (parameter == nullptr || isMeterCategory (parameter->getCategory()))
        return;

    // Has to precede the write, which would otherwise join the transaction of an earlier change.
    beginUndoableChange (parameter->getName (64));

    if (entry.kind == PluginParams::floatKind)
    {
        // Stores the real value, not the normalised one. Leaving out this listener keeps the write
        // from coming back as a property change.
        if (auto* floatParameter = getFloatParameter (entry.id))
            stateTree.setPropertyExcludingListener (this, floatParameterKey (entry.id), (double) floatParameter->get(), &undoManager);
    }
    else if (entry.kind == PluginParams::choiceKind)
    {
        if (auto* choiceParameter = getChoiceParameter (entry.id))
            stateTree.setPropertyExcludingListener (this, choiceParameterKey (entry.id), choiceParameter->get(), &undoManager);
    }
    else if (auto* boolParameter = getBoolParameter (entry.id))
    {
        stateTree.setPropertyExcludingListener (this, boolParameterKey (entry.id), boolParameter->get(), &undoManager);
    }
}

void PluginAudioParameterState::beginUndoableChange (const juce::String& name)
{
    if (undoManager.isPerformingUndoRedo())
        return;

    auto now = juce::Time::getMillisecondCounter();
    auto last = lastUndoableChangeMs.load();

    // The gap counts from the latest change, not from the start of the transaction, so a long drag
    // stays one step. Changes at 1000, 1400 and 1800 ms share a transaction; one at 2301 ms, 501
    // ms later, opens the next. Zero means that no change has been noted since the start or the
    // last restore.
    if (last == 0 || now - last > undoTransactionGapMs)
        undoManager.beginNewTransaction (name);

    lastUndoableChangeMs.store (now);
}

//==============================================================================
void PluginAudioParameterState::storeParameterValues()
{
    // Writes every filled slot, excluded parameters too; applyProperty skips those on the way
    // back. Without an undo manager the writes leave no undo step.
    ScopedFlag writing (writingStateTree, true);

    for (int id = 0; id < (int) floatParameters.size(); ++id)
        if (auto* parameter = floatParameters[(size_t) id])
            stateTree.setPropertyExcludingListener (this, floatParameterKey (id), (double) parameter->get(), nullptr);

    for (int id = 0; id < (int) choiceParameters.size(); ++id)
        if (auto* parameter = choiceParameters[(size_t) id])
            stateTree.setPropertyExcludingListener (this, choiceParameterKey (id), parameter->get(), nullptr);

    for (int id = 0; id < (int) boolParameters.size(); ++id)
        if (auto* parameter = boolParameters[(size_t) id])
            stateTree.setPropertyExcludingListener (this, boolParameterKey (id), parameter->get(), nullptr);
}

void PluginAudioParameterState::restoreState (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinaryWithinNestingLimit (data, sizeInBytes);

    if (xml == nullptr)
        return;

    auto restored = juce::ValueTree::fromXml (*xml);

    // Data of another type is refused before anything changes, so tree, undo history and
    // parameters stay as they were.
    if (! restored.isValid() || restored.getType() != stateTree.getType())
        return;

    {
        // Listeners stay with the tree variable and hear valueTreeRedirected.
        const juce::ScopedLock treeLock (stateTreeLock);
        stateTree = restored;
        // The old steps refer to the tree just replaced, so undoing them could not bring back
        // anything in the new one.
        undoManager.clearUndoHistory();
    }

    // Runs after the lock is released, because setting a parameter calls out to the host and to
    // listeners. A parameter without a property in the restored tree keeps its current value.
    for (int i = 0; i < stateTree.getNumProperties(); ++i)
    {
        auto name = stateTree.getPropertyName (i);
        applyProperty (name, stateTree.getProperty (name));
    }
}

// Returns true when the name belongs to a parameter, even if it is excluded or already has the
// value; false means that no parameter has this id.
bool PluginAudioParameterState::applyProperty (const juce::Identifier& name, const juce::var& value)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);

        if (withId == nullptr || withId->paramID != name.toString())
            continue;

        auto entry = getEntryForHostIndex (parameter->getParameterIndex());

        if (entry.kind >= 0 && isExcludedFromState (entry.kind, entry.id))
            return true;

        // The change that comes back through parameterValueChanged is not recorded again.
        ScopedFlag applying (applyingStateProperty, true);

        if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (parameter))
        {
            auto current = floatParameter->get();
            // A missing or empty value keeps the current one; converted to a number it would
            // become 0.
            auto hasContent = ! value.isVoid() && value.toString().isNotEmpty();
            auto& range = floatParameter->getNormalisableRange();
            // Snapping rounds to the interval and clamps to the ends: with -70 to 0 in steps of
            // 0.01, -12.344 becomes -12.34 and 3 becomes 0.
            auto snapped = range.snapToLegalValue (hasContent ? (float) static_cast<double> (value) : current);

            // NaN differs from everything.
            if (! (snapped == current))
                floatParameter->setValueNotifyingHost (range.convertTo0to1 (snapped));
        }
        else if (auto* intParameter = dynamic_cast<juce::AudioParameterInt*> (parameter))
        {
            auto& range = intParameter->getNormalisableRange();
            auto start = (int) range.start;
            // In a range of 1 to 4, 9 becomes 4, and a void value, which converts to 0, becomes 1.
            // The inner maximum keeps the upper limit from falling below the lower one.
            auto restoredValue = juce::jlimit (start, std::max (start, (int) range.end), static_cast<int> (value));

            if (restoredValue != intParameter->get())
                intParameter->setValueNotifyingHost (range.convertTo0to1 ((float) restoredValue));
        }
        else if (auto* boolParameter = dynamic_cast<juce::AudioParameterBool*> (parameter))
        {
            auto restoredValue = static_cast<bool> (value);

            // An unchanged value is not sent, which spares the host and the listeners a needless
            // notification.
            if (restoredValue != boolParameter->get())
                boolParameter->setValueNotifyingHost (restoredValue ? 1.0f : 0.0f);
        }

        return true;
    }

    return false;
}

//==============================================================================
void PluginAudioParameterState::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only undo and redo move the tree's values back into the parameters.
    if (! writingStateTree.load() && tree == stateTree && undoManager.isPerformingUndoRedo())
        applyProperty (property, tree.getProperty (property));
}

void PluginAudioParameterState::valueTreeRedirected (juce::ValueTree& tree)
{
    // The next change then opens a transaction under its own name, even within 500 ms of a change
    // made before the tree was replaced.
    if (tree == stateTree)
        lastUndoableChangeMs.store (0);
}
