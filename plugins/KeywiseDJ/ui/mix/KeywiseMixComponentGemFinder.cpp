// The Mix page as the Gem Finder's host: the candidates it shows for the reference track, their
// audition, and placing a chosen candidate in the Mix.

#include "KeywiseMixComponent.h"

#include "KeywiseGemFinder.h"
#include "KeywiseTransitionEvaluation.h"

namespace
{
// One more row than this is asked of findGemCandidates, so a 201st hit proves that the list was
// cut short without anyone counting how many more there are.
constexpr int maximumCandidateRows = 200;

// A shared-collection track carries metadata for planning but no local audio.
bool hasLocalAudio (const KeywiseTrackRecord& track)
{
    // Both ids must be present for a track to count as shared; with only one of them set, the
    // track is judged by its path alone.
    const auto shared = track.sharedCollectionId.isNotEmpty() && track.collectionTrackId.isNotEmpty();
    return ! shared && track.path.isNotEmpty();
}
} // namespace

juce::String KeywiseMixComponent::gemFinderButtonTooltip()
{
    return "Choose the next track by parent key, mode, and an auditioned chord";
}

// A hidden Gem Finder returns at once, so setMixBpm, setFollowHostTempo and placeCandidate can
// call this without asking whether it is open. The reference position is cleared too, so a later
// refreshCandidates without a new reference shows an empty list instead of rows for an old track.
void KeywiseMixComponent::close()
{
    if (! gemFinder.isVisible())
        return;

    gemFinder.setChordSustained (false);
    gemFinder.setCandidates ({}, false);
    gemFinder.getCandidateList().updateContent();
    gemFinder.getCandidateList().deselectAllRows();
    gemFinder.clearReferencePosition();
    gemFinder.setVisible (false);
}

void KeywiseMixComponent::refreshCandidates (const KeywiseTarget& target)
{
    const auto referenceRow = gemFinder.getReferencePosition();

    // The position is a row number kept by the Gem Finder, so an edit that shortens the Mix can
    // leave it past the end. It is tested before anything indexes the slots.
    if (referenceRow < 0 || (size_t) referenceRow >= document.slots.size())
    {
        gemFinder.setCandidates ({}, false);
        return;
    }

    // The request points at libraryTracks, which is why the trackIndex of each hit can be looked
    // up in that same list below.
    const auto found = findGemCandidates (buildPlannerRequest (false), referenceRow, target, maximumCandidateRows + 1);
    const auto truncated = found.size() > (size_t) maximumCandidateRows;
    const auto count = juce::jmin (found.size(), (size_t) maximumCandidateRows);

    std::vector<KeywiseExplorerComponent::Candidate> rows;
    rows.reserve (count);

    for (size_t i = 0; i < count; ++i)
    {
        const auto& candidate = found[i];

        // A skipped candidate still counts towards the limit.
        if (candidate.trackIndex >= libraryTracks.size())
            continue;

        const auto& track = libraryTracks[(size_t) candidate.trackIndex];
        const KeywiseModeRelation::State key { (int) candidate.root, (int) candidate.mode };

        KeywiseExplorerComponent::Candidate row;
        row.key = key;
        row.reference = track.getReference();
        row.fileName = track.fileName;
        row.keyText = getKeyDisplayName (key);

        const auto bpmText = formatBpm (track.getEffectiveBpm());
        row.bpmText = bpmText == "-" ? juce::String ("No BPM") : bpmText + " BPM";

        if (const auto relation = bpmRelationName (getTrackBpmMatch (track).comparisonMultiplier); relation.isNotEmpty())
            row.bpmText << " (" << relation << ")";

        row.durationText = formatDuration (track.durationSeconds, "-");
        row.rating = juce::jlimit (0, 5, track.personalRating);
        row.chromaFit = candidate.targetFit;
        // These are the same two tests that audition makes, so a row marked playable is one that
        // audition will accept while the Library and host stay as they are.
        row.playable = hasLocalAudio (track) && host.canProvideTrackAudio (track.path);
        row.exactKey = key.root == target.root && key.mode == target.mode;
        rows.push_back (std::move (row));
    }

    gemFinder.setCandidates (std::move (rows), truncated);
}

void KeywiseMixComponent::audition (const juce::String& reference)
{
    const auto* track = findLibraryTrack (reference);

    if (track == nullptr)
        return;

    if (! hasLocalAudio (*track) || ! host.canProvideTrackAudio (track->path))
    {
        host.showStatus ("This shared track has no local-library audio to audition");
        return;
    }

    // The rate comes from the track's match against the current Mix BPM, so the audition runs at
    // the speed planned for the Mix.
    host.auditionTrack (track->path, getTrackBpmMatch (*track).playbackRate, -1);
}

// Every check that can refuse comes before the document is touched, so a refusal only shows a
// status text. After that the order is edit, provenance, commit, selection.
void KeywiseMixComponent::placeCandidate (const juce::String& reference, bool replaceFollowing)
{
    const auto* candidate = findLibraryTrack (reference);

    if (candidate == nullptr)
        return;

    const auto referenceRow = gemFinder.getReferencePosition();
    const auto slotCount = (int) document.slots.size();

    if (referenceRow < 0 || referenceRow >= slotCount)
    {
        host.showStatus ("The Gem Finder source track is no longer available");
        return;
    }

    if (replaceFollowing && referenceRow + 1 >= slotCount)
    {
        host.showStatus ("There is no following Mix track to replace");
        return;
    }

    const auto* source = findLibraryTrack (document.slots[(size_t) referenceRow].path);

    if (source == nullptr)
        return;

    const auto& match = document.settings.match;
    const auto mixBpm = getMixBpm().value_or (roundedBpm (source->getEffectiveBpm()));
    // The pair is judged again because the settings, the Mix BPM or the reference slot may have
    // changed since the candidate list was built.
    auto evaluation = evaluateGemFinderTransition (*source, *candidate, match, mixBpm);

    if (! evaluation.accepted)
    {
        host.showStatus ("That track no longer satisfies the current transition rules; refresh Gem Finder and choose another candidate");
        return;
    }

    // This is the slot that will come after the candidate. With the reference at row 2, an
    // insertion checks row 3, while a replacement overwrites row 3 and so checks row 4. At the end
    // of the Mix there is nothing to check.
    if (const auto following = referenceRow + 1 + (replaceFollowing ? 1 : 0); following < slotCount)
    {
        const auto* next = findLibraryTrack (document.slots[(size_t) following].path);
        const auto nextBpm = next != nullptr ? next->getEffectiveBpm() : 0.0;

        if (const auto reason = checkBpmAllowances (candidate->getEffectiveBpm(), nextBpm, mixBpm, match); reason.isNotEmpty())
        {
            host.showStatus ("Cannot place that candidate before the following track: " + reason);
            return;
        }
    }

    stopGeneration();
    // The copy must be taken before the edit: recordManualProvenance compares against it to tell
    // new neighbours from pairs that were already there.
    const auto before = document;
    const auto placed = document.placeGuidedTrack (referenceRow, candidate->getReference(), replaceFollowing);

    if (placed < 0)
    {
        host.showStatus ("That track is already used elsewhere in the mix");
        return;
    }

    // The manual pass covers the other new pair, from the candidate to the track after it. The
    // next call then writes the candidate's own slot with the evaluation accepted above, marked as
    // guided. Both come before the commit, so the committed document carries them.
    recordManualProvenance (before);
    setTransitionProvenance (placed, std::move (evaluation), KeywiseTransitionOrigin::guidedTarget, mixBpm, 0);
    commitTracklistEdit (replaceFollowing ? "Replace Track from Gem Finder" : "Insert Track from Gem Finder");

    mixTable.selectRow (placed);
    refreshKind (ChangeKind::selection);
    close();

    // Rows count from 0 and the text from 1: a reference at row 2 reads as "after track 3".
    const auto done = replaceFollowing ? "Replaced Mix track " + juce::String (placed + 1) + " with a Gem Finder candidate"
                                       : "Added a Gem Finder candidate after track " + juce::String (referenceRow + 1);
    host.showStatus (done + ". Source and candidate are locked");
}
