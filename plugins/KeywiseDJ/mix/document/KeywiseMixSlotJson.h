#pragma once

#include "KeywiseMixPlanner.h"

/** One element of a Mix document's "slots": the track, its lock and end role, the approval of its
    incoming transition and the exclusions of that position. */
juce::var writeMixSlot (const KeywiseMixPlanner::Slot& slot);

/** Reads a slot object into the slot (which starts empty); false with the sentence on the first
    violation. A role makes the slot locked. */
bool readMixSlot (const juce::var& value, KeywiseMixPlanner::Slot& slot, juce::String& error);

/** The provenance object of an approval that holds one; its "sourcePath" is the approval's approved
    incoming path. */
juce::var writeTransitionProvenance (const KeywiseIncomingApproval& approval);

/** Reads a provenance into the approval, whose approved incoming path has been read already: on
    success that path becomes the provenance's "sourcePath" and the provenance is set; the approval
    kind stays. */
bool readTransitionProvenance (const juce::var& value, KeywiseIncomingApproval& approval, juce::String& error);
