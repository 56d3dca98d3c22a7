#pragma once

#include "KeywiseRelationKeySpace.h"

/** Which modes one side of a relation clause accepts: any mode, a fixed set, the source's own mode,
    or a step along the mode wheel from the source's mode. The last two refer to the source and so
    only make sense on the destination side.
*/
struct KeywiseModeSelector
{
    enum Kind : int32_t
    {
        any = 0,
        set = 1,
        sameAsSource = 2,
        relativeToSource = 3
    };

    /** Every relation mode; the readers give every selector that is not a set these bits. */
    static constexpr uint8_t allModes = 63;

    int32_t kind = any;
    uint8_t modes = allModes; // bit i = relation-mode index i; meaningful for kind set
    int32_t order = 0;        // 0 = mode wheel, the only order
    int32_t step = 0;         // -5..5 wheel positions; kind relativeToSource only
    bool wrap = false;

    /** Whether the mode on this selector's side passes; the source mode is needed by the kinds
        that refer to it. */
    bool matches (int32_t sourceMode, int32_t destinationMode, bool isSourceSelector) const noexcept;

    /** Every field counts, also those the kind ignores. */
    bool operator== (const KeywiseModeSelector& other) const noexcept;
    bool operator!= (const KeywiseModeSelector& other) const noexcept { return ! operator== (other); }
};

/** {"kind": ...} with "modes" for a set and "order", "step", "wrap" for a relative selector. */
juce::var writeModeSelector (const KeywiseModeSelector& selector);

/** Reads a selector object over the given selector, whose order, step and wrap stay for the kinds
    that do not carry them; on failure the sentence goes into error and the selector is unchanged. */
bool readModeSelector (const juce::var& value, KeywiseModeSelector& selector, bool isSourceSelector, juce::String& error);
