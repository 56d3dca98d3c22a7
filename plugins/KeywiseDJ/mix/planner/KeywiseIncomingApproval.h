#pragma once

#include "KeywiseTransitionProvenance.h"

#include <optional>

/** The user's approval of a slot's incoming transition: the exact predecessor it names, the kind of
    approval and, for a transition placed by hand, the provenance recorded with it. Assignment copies
    path and kind and engages, replaces or clears the provenance as the source has it. */
struct KeywiseIncomingApproval
{
    enum Kind : int32_t
    {
        none = 0,          // "none"
        guidedHarmony = 1, // "guided-harmony", placed by the Gem Finder
        savedGem = 2       // "saved-gem"
    };

    juce::String approvedIncomingPath;
    int32_t approval = none;
    std::optional<KeywiseTransitionProvenance> transitionProvenance;

    /** The path exactly, the kind, and the provenances both absent or both present and equal. */
    bool operator== (const KeywiseIncomingApproval& other) const
    {
        return approvedIncomingPath == other.approvedIncomingPath && approval == other.approval
               && transitionProvenance == other.transitionProvenance;
    }

    bool operator!= (const KeywiseIncomingApproval& other) const { return ! operator== (other); }
};
