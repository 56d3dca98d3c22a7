#pragma once

// A plug-in's Mix in the host's project is the child "keywiseMix" of the processor's state tree. A
// child that the Mix session cannot read is kept here exactly as it came and written back at every
// save until the user changes the Mix: otherwise the host's next save would put an empty Mix over
// the DJ's Mix in that project. Any thread: host state calls and the message thread meet here.

#include <juce_data_structures/juce_data_structures.h>

#include <mutex>

class KeywiseProjectMixState
{
public:
    static const juce::Identifier mixChildType;

    // Keeps a copy of the tree's Mix child, with the reason it could not be read; a tree without the
    // child keeps nothing.
    void keepUnreadableMix (const juce::ValueTree& stateTree, const juce::String& reason);
    // The Mix was read or the user changed it: the session's Mix is written from now on.
    void forgetKeptMix();

    // With a kept child, puts it back in the tree in place of any Mix child there, at the place it
    // came from, and returns true; otherwise leaves the tree alone and returns false.
    bool writeKeptMix (juce::ValueTree& stateTree) const;

    bool hasKeptMix() const;
    // Why the kept Mix could not be read; empty when none is kept.
    juce::String getKeptMixReason() const;

private:
    mutable std::mutex mutex; // guards the three below
    juce::ValueTree keptChild;
    int keptIndex = -1;
    juce::String keptReason;
};
