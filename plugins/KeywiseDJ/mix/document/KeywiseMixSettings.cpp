/*
 * Starts new settings on factory transition preset 0 and compares two settings field by field. The
 * constructor sets just the preset's id and name, and the other fields take their in-class
 * defaults.
 */
#include "KeywiseMixSettings.h"

#include "KeywiseFactoryTransitionPresets.h"

KeywiseMixSettings::KeywiseMixSettings()
    : transitionPresetId (factoryTransitionPresetId (0)),
      transitionPresetName (factoryTransitionPresetName (0))
{
}

bool KeywiseMixSettings::operator== (const KeywiseMixSettings& other) const
{
    const auto& a = match;
    const auto& b = other.match;

    // A field missing from this chain would let two different settings compare as equal. The
    // preset id and name count too, so equal rules under another preset name still differ. Two
    // absent BPM targets are equal, an absent and a present one are not.
    return keyModel == other.keyModel
           && keyProfile.matches (other.keyProfile)
           && a.allowedRoots == b.allowedRoots
           && a.allowedModes == b.allowedModes
           && a.keyMatchingScope == b.keyMatchingScope
           && a.bpmStrategy == b.bpmStrategy
           && a.pitchShiftMaximumSemitones == b.pitchShiftMaximumSemitones
           && a.pitchShiftToleranceCents == b.pitchShiftToleranceCents
           && a.maximumBpmAdjustment == b.maximumBpmAdjustment
           && a.maximumBpmDifference == b.maximumBpmDifference
           && a.includeHalfDoubleTime == b.includeHalfDoubleTime
           && a.useChromaDetailRanking == b.useChromaDetailRanking
           && transitionPresetId == other.transitionPresetId
           && transitionPresetName == other.transitionPresetName
           && groupIds == other.groupIds
           && useSourcePlaylist == other.useSourcePlaylist
           && targetLufs == other.targetLufs
           && targetBpm == other.targetBpm
           && keyChangePolicy == other.keyChangePolicy
           && searchMode == other.searchMode
           // The profile last: it compares every rule's clauses and mask.
           && a.transitionProfile == b.transitionProfile;
}
