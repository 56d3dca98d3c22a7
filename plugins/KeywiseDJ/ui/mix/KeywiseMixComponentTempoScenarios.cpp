// The Mix page's screenshot states for the source and the Mix BPM: an imported playlist as the
// source, and the tracklist under tempo settings written straight into the document (no undo step,
// no stop: the capture tool runs them on a page that is not generating).

#include "KeywiseMixComponent.h"

#include "KeywisePathKeys.h"

#include <cmath>

bool KeywiseMixComponent::applyTempoSourceScenario (const juce::String& name, bool& reached)
{
    if (name == "playlist")
    {
        document.sourcePlaylistPaths.clear();

        for (const auto& slot : document.slots)
            if (slot.path.isNotEmpty())
                addPathIfNewPathKey (document.sourcePlaylistPaths, slot.path);

        document.settings.useSourcePlaylist = true;
        refreshKind (ChangeKind::candidateSource);
        close();
        showTracklist();
        reached = true;
        return true;
    }

    const auto keylock = name == "bpm-keylock";
    const auto effective = name == "bpm-effective";

    if (! keylock && ! effective && name != "bpm-limits")
        return false;

    const auto base = getMixBpm().value_or (keylock ? 124.0 : 128.0);
    auto& match = document.settings.match;
    close();

    if (keylock)
    {
        match.bpmStrategy = KeywiseBpmStrategy::keylock;
        match.maximumBpmAdjustment = 4;
        match.maximumBpmDifference = 3;
        document.settings.targetBpm = base + 4.0;
    }
    else
    {
        match.bpmStrategy = effective ? KeywiseBpmStrategy::pitchShift : KeywiseBpmStrategy::roundedMatch;
        match.maximumBpmAdjustment = effective ? 0 : 4;
        match.maximumBpmDifference = 0;
        document.settings.targetBpm = effective ? std::round (base * std::pow (2.0, 1.0 / 12.0)) : base + 10.0;
    }

    refresh ({ ChangeKind::settings, ChangeKind::mixBpm });
    showTracklist();

    const auto* first = document.slots.empty() ? nullptr : findLibraryTrack (document.slots.front().path);

    if (keylock)
    {
        reached = false;

        if (first != nullptr)
        {
            // Keylock plans at the target but compares the original rounded tempo.
            const auto fit = getTrackBpmMatch (*first);
            const auto tooltip = getCellTooltip (0, bpmColumn);
            reached = fit.matched && fit.effectiveBpm == std::round (base) && fit.comparisonMultiplier == 1.0
                      && fit.pitchShiftSemitones == 0
                      && tooltip.contains ("Original tempo and key")
                      && tooltip.contains ("Planned BPM: " + juce::String ((juce::int64) std::round (*document.settings.targetBpm)));
        }
    }
    else if (effective)
    {
        reached = false;

        if (first != nullptr)
        {
            const auto fit = getTrackBpmMatch (*first);
            reached = fit.matched && fit.pitchShiftSemitones == 1 && fit.effectiveBpm == *document.settings.targetBpm;
        }
    }
    else
    {
        reached = true;
    }

    return true;
}
