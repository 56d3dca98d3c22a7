// The builders of the Mix checks: analysed track records in name only, rules, profiles, planner
// requests and locked slots. None of them touches a file or the Library.

#include "KeywiseTest.h"

// Turns the file name into an absolute path under the working directory without opening anything,
// so two records with the same name get the same path. The start key also becomes the general key,
// and an empty end key is accepted. The accuracy percentages are left for the caller to set.
KeywiseTrackRecord KeywiseTest::makeTestTrack (const juce::String& fileName, const juce::String& startKey,
                                               const juce::String& endKey, double bpm)
{
    KeywiseTrackRecord track;
    track.path = juce::File::getCurrentWorkingDirectory().getChildFile (fileName).getFullPathName();
    track.fileName = fileName;
    track.status = "ok";
    track.key = startKey;
    track.startKey = startKey;
    track.endKey = endKey;
    track.bpm = bpm;
    track.durationSeconds = 300.0;
    return track;
}

// Gives each track 120 BPM and the same accuracies, so that tracks built here differ only in name
// and keys unless a check changes them afterwards.
KeywiseTrackRecord KeywiseTest::makeTempoTestTrack (const juce::String& fileName, const juce::String& startKey,
                                                    const juce::String& endKey)
{
    auto track = makeTestTrack (fileName, startKey, endKey, 120.0);
    track.keyAccuracyPercent = 80;
    track.bpmAccuracyPercent = 90;
    return track;
}

KeywiseModeSelector KeywiseTest::makeModeMask (std::initializer_list<int> modes)
{
    KeywiseModeSelector selector;
    selector.kind = KeywiseModeSelector::set;
    // The loop only adds bits, so the mask has to start empty.
    selector.modes = 0;

    // A mode without an index is skipped silently. An index of 2, for example, sets bit 0x04.
    for (auto mode : modes)
        if (const auto index = relationModeIndex (mode); index >= 0)
            selector.modes = (uint8_t) (selector.modes | (1u << index));

    return selector;
}

KeywiseRelationRule KeywiseTest::makeTestRelationRule (const juce::String& id, const juce::String& name,
                                                       std::vector<KeywiseRelationClause> clauses)
{
    KeywiseRelationRule rule;
    rule.id = id;
    rule.name = name;
    rule.clauses = std::move (clauses);
    // The mask is derived from the clauses, so it is rebuilt after they are in place.
    rule.rebuildMask();
    return rule;
}

// Both directions are clauses of one rule and therefore share one priority. A aeolian to A ionian
// passes, while A ionian to C ionian does not.
KeywiseTransitionProfile KeywiseTest::makeSameRootTestProfile()
{
    using Mode = KeywiseKeyMode;
    const auto major = makeModeMask ({ Mode::ionian, Mode::lydian, Mode::mixolydian });
    const auto minor = makeModeMask ({ Mode::aeolian, Mode::dorian, Mode::phrygian });

    KeywiseRelationClause majorToMinor;
    majorToMinor.source = major;
    majorToMinor.destination = minor;
    majorToMinor.tonicRelation = KeywiseTonicRelation::sameAsSource;

    // The copy keeps the same-tonic condition, so only the two mode sets are swapped.
    auto minorToMajor = majorToMinor;
    minorToMajor.source = minor;
    minorToMajor.destination = major;

    KeywiseTransitionProfile profile;
    profile.rules.push_back (makeTestRelationRule ("unit-test-same-root-major-minor", "Unit-test same-root major/minor",
                                                   { majorToMinor, minorToMajor }));
    // The table is derived from the rules, so it is rebuilt after the last rule is added.
    profile.rebuildPairTable();
    return profile;
}

// The request is built on the address of the caller's vector, so that vector must outlive it.
KeywiseMixPlanner::Request KeywiseTest::makeTestPlannerRequest (const std::vector<KeywiseTrackRecord>& tracks, int targetTrackCount,
                                                                const KeywiseTransitionProfile& profile)
{
    KeywiseMixPlanner::Request request (&tracks);
    request.matchSettings.transitionProfile = profile;
    request.targetTrackCount = targetTrackCount;
    return request;
}

// The role flags keep their defaults; checks that need an intro or a closer set them afterwards.
KeywiseMixPlanner::Slot KeywiseTest::makeTestSlot (const juce::String& path)
{
    KeywiseMixPlanner::Slot slot;
    slot.path = path;
    slot.locked = true;
    return slot;
}
