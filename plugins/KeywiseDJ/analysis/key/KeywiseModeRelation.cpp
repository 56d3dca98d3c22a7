/*
 * Works out how two keys relate through their parent major scales and puts the relation into a
 * sentence. between fills the distances in order, as the tonic's movement is derived from the
 * parent distance and the brightness change; describe only reads the stored fields.
 */
#include "KeywiseModeRelation.h"

#include "KeywiseCircleOfFifths.h"

#include <cstdlib>

KeywiseModeRelation KeywiseModeRelation::between (const State& source, const State& destination)
{
    KeywiseModeRelation relation;
    relation.source = source;
    relation.destination = destination;

    // Invalid keys leave here before any lookup, with both states stored so that isValid() reports
    // them.
    if (! source.isValid() || ! destination.isValid())
        return relation;

    relation.sourceParentRoot = getParentMajorRoot (source);
    relation.destinationParentRoot = getParentMajorRoot (destination);
    relation.parentFifths = getCircleDistance (relation.sourceParentRoot, relation.destinationParentRoot);
    relation.brightnessSteps = getModeParentOffset (destination.mode) - getModeParentOffset (source.mode);

    // Parents a tritone apart are six fifths away either way: take the direction that moves the
    // tonic less, clockwise when the brightness does not change.
    if (std::abs (relation.parentFifths) == 6)
        relation.parentFifths = std::abs (relation.brightnessSteps + 6) < std::abs (6 - relation.brightnessSteps) ? -6 : 6;

    // With parents six fifths apart and 2 steps brighter, 6 gives 6 - 2 = 4, where -6 would give
    // -8; with 2 steps darker, -6 gives -4.
    relation.tonicFifths = relation.parentFifths - relation.brightnessSteps;

    const auto sourcePitches = getPitchCollection (source);
    const auto destinationPitches = getPitchCollection (destination);

    for (size_t pitchClass = 0; pitchClass < sourcePitches.size(); ++pitchClass)
        if (sourcePitches[pitchClass] && destinationPitches[pitchClass])
            ++relation.sharedPitchCount;

    return relation;
}

juce::String KeywiseModeRelation::describe() const
{
    // Only the two states are tested, so the counts must come from between.
    if (! isValid())
        return "Unknown modal relationship";

    juce::String sentence;

    if (parentFifths != 0)
    {
        // The sign goes into the direction word, so the count is printed without it.
        const int steps = std::abs (parentFifths);
        sentence << "Move the parent key " << steps << (steps == 1 ? " fifth " : " fifths ")
                 << (parentFifths > 0 ? "clockwise" : "counter-clockwise");
    }
    else
    {
        sentence << "Keep the pitch collection";
    }

    // The same mode is tested first, then neighbours one step apart; wider changes name both
    // modes.
    if (source.mode == destination.mode)
        sentence << ", keep " << getModeName (source.mode);
    else if (brightnessSteps == 1)
        sentence << ", move one mode brighter";
    else if (brightnessSteps == -1)
        sentence << ", move one mode darker";
    else
        sentence << ", change " << getModeName (source.mode) << " to " << getModeName (destination.mode);

    sentence << ", and share " << sharedPitchCount << " of 7 pitches";

    if (source.root == destination.root)
        sentence << " on the same tonic";

    sentence << ".";
    return sentence;
}
