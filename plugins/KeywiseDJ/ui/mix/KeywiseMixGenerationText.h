#pragma once

// The texts and tests of the Mix page's generation that depend on nothing but values, so that the
// page, its checks and its benchmark read them one way.

#include "KeywiseMixDocument.h"

/** A half-open range of 0-based slot indices, 1-based: "3" for one slot, "3-5" for several. */
juce::String formatSlotRange (int32_t first, int32_t end);

/** The status of a complete result: what was generated, how the search ended, what moved. */
juce::String describeCompleteGeneration (const KeywiseMixPlanner::Result& result, bool segmentOnly);

/** Two neighbouring slots of the document hold the tracks with these references' path keys. */
bool containsTransition (const KeywiseMixDocument& document, const juce::String& sourceReference,
                         const juce::String& destinationReference);
