// The Mix page as the Gem Finder's host: the candidates it shows for the reference track, their
// audition, and placing a chosen candidate in the Mix.

#include "KeywiseMixComponent.h"

void KeywiseMixComponent::refreshCandidates (const KeywiseTarget& target)
{
    juce::ignoreUnused (target);
    gemFinder.setCandidates ({}, false);
}

void KeywiseMixComponent::audition (const juce::String& reference)
{
    juce::ignoreUnused (reference);
}

void KeywiseMixComponent::placeCandidate (const juce::String& reference, bool replaceFollowing)
{
    juce::ignoreUnused (reference, replaceFollowing);
}
