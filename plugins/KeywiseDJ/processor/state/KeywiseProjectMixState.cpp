/*
 * Keeps one unreadable Mix child between a failed read and later saves. The child, its index and
 * the reason change together under the mutex, so a reader on another thread never sees parts of
 * two different Mixes. Trees are copied on the way in and on the way out, because a ValueTree is
 * only a handle to shared data.
 */
#include "KeywiseProjectMixState.h"

const juce::Identifier KeywiseProjectMixState::mixChildType ("keywiseMix");

void KeywiseProjectMixState::keepUnreadableMix (const juce::ValueTree& stateTree, const juce::String& reason)
{
    const auto child = stateTree.getChildWithName (mixChildType);

    // A deep copy: the state tree is replaced and written on other threads.
    auto copy = child.isValid() ? child.createCopy() : juce::ValueTree();
    const std::lock_guard<std::mutex> lock (mutex);
    keptChild = copy;
    keptIndex = child.isValid() ? stateTree.indexOf (child) : -1;
    keptReason = child.isValid() ? reason : juce::String();
}

void KeywiseProjectMixState::forgetKeptMix()
{
    const std::lock_guard<std::mutex> lock (mutex);
    keptChild = {};
    keptIndex = -1;
    keptReason = {};
}

bool KeywiseProjectMixState::writeKeptMix (juce::ValueTree& stateTree) const
{
    juce::ValueTree copy;
    int index = -1;

    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (! keptChild.isValid())
            return false;

        // The caller's tree gets its own copy, so later edits there leave keptChild as it came and
        // it can be written again.
        copy = keptChild.createCopy();
        index = keptIndex;
    }

    // Removal must come before the insertion, or the loop would take out the restored child too.
    for (auto existing = stateTree.getChildWithName (mixChildType); existing.isValid();
         existing = stateTree.getChildWithName (mixChildType))
        stateTree.removeChild (existing, nullptr);

    // An index past the end (or -1) appends.
    stateTree.addChild (copy, index, nullptr);
    return true;
}

bool KeywiseProjectMixState::hasKeptMix() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return keptChild.isValid();
}

juce::String KeywiseProjectMixState::getKeptMixReason() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return keptReason;
}
