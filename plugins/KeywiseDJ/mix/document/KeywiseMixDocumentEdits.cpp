// The editing operations of KeywiseMixDocument: every change of the tracklist, the exclusions and
// the display overrides that keeps the document's invariants.

#include "KeywiseMixDocument.h"

#include "KeywisePathKeys.h"
#include "PluginPathText.h"

#include <algorithm>
#include <optional>

namespace
{
using Slot = KeywiseMixPlanner::Slot;

// Path, approval and provenance describe one edge from the previous slot, so they are reset
// together; a leftover of one would speak for an edge that no longer exists.
void clearApproval (Slot& slot)
{
    slot.incomingApproval.approvedIncomingPath = {};
    slot.incomingApproval.approval = KeywiseIncomingApproval::none;
    slot.incomingApproval.transitionProvenance.reset();
}

/** Clears an end role; the track keeps its place and its lock. */
int clearRole (KeywiseMixDocument& document, int index, bool Slot::*role)
{
    // The caller has already checked the index. It is still right after normalise, which changes
    // slots in place and does not add, remove or reorder them.
    document.slots[(size_t) index].*role = false;
    document.normalise();
    return index;
}

bool holdsPathKey (const Slot& slot, const juce::String& key)
{
    // A slot without a path matches no key, so empty positions are not treated as uses of a track.
    return slot.path.isNotEmpty() && pathKeyFor (slot.path) == key;
}

/** The moved-track rewrite of one stored path: the reference of the record that now stands for it,
    when that differs from the stored text. */
class MovedTrackMap
{
public:
    MovedTrackMap (const std::vector<KeywiseTrackRecord>& tracksToUse, const std::map<juce::String, int>& movedIndexToUse)
        : tracks (tracksToUse), movedIndex (movedIndexToUse)
    {
    }

    /** The record's reference for the key, when the key moved to a record of the list. */
    std::optional<juce::String> referenceForKey (const juce::String& key) const
    {
        if (movedIndex.empty())
            return std::nullopt;

        const auto found = movedIndex.find (key);

        // An index outside the list counts as "not moved", so a map that does not fit the track
        // list leaves the stored path as it is.
        if (found == movedIndex.end() || found->second < 0 || (size_t) found->second >= tracks.size())
            return std::nullopt;

        auto reference = tracks[(size_t) found->second].getReference();

        if (reference.isEmpty())
            return std::nullopt;

        return reference;
    }

    /** Rewrites the path in place; true when it changed. */
    bool replace (juce::String& path) const
    {
        if (path.isEmpty() || movedIndex.empty())
            return false;

        const auto reference = referenceForKey (pathKeyFor (path));

        // Compares the texts, not the path keys, so a reference that differs only in spelling is
        // still written and counted.
        if (! reference.has_value() || *reference == path)
            return false;

        path = *reference;
        return true;
    }

    /** Rewrites every path, then keeps each path key once in its first place and drops empty texts;
        every rewrite and every dropped entry counts one change. */
    int remapMovedPaths (juce::StringArray& paths) const
    {
        int changes = 0;
        juce::StringArray kept;
        auto seen = makeEmptyPathKeySet (paths.size());

        // Works on a copy of each entry, so the original list stays whole until the result is
        // known.
        for (auto path : paths)
        {
            if (replace (path))
                ++changes;

            if (path.isNotEmpty() && seen.insert (pathKeyFor (path).toStdString()).second)
                kept.add (path);
            else
                ++changes;
        }

        if (changes > 0)
            paths = std::move (kept);

        return changes;
    }

private:
    // Held by reference, not copied: both must outlive this object, which is meant to live within
    // one call.
    const std::vector<KeywiseTrackRecord>& tracks;
    const std::map<juce::String, int>& movedIndex;
};
} // namespace

int KeywiseMixDocument::excludePath (const juce::String& path)
{
    if (path.isEmpty())
        return 0;

    // The exclusion is recorded even when no slot holds the track, in which case the method
    // returns 0.
    addPathIfNewPathKey (excludedPaths, path);

    const auto key = pathKeyFor (path);
    std::vector<int> occurrences;

    for (size_t i = 0; i < slots.size(); ++i)
        if (holdsPathKey (slots[i], key))
            occurrences.push_back ((int) i);

    // removeSlots also normalises, so neighbours that now meet lose approvals that named the
    // removed track.
    return removeSlots (occurrences);
}

KeywiseMixDocument::PairPlacement KeywiseMixDocument::placeGemPair (const juce::String& sourcePath, const juce::String& destinationPath,
                                                                    int position, bool replaceTracklist)
{
    PairPlacement placement;

    // All refusals come before the first change, so a refused call leaves the document as it was.
    if (sourcePath.isEmpty() || destinationPath.isEmpty() || samePathKey (sourcePath, destinationPath))
        return placement;

    // Counts the slots before earlier uses of the two tracks come out. At 99998 slots the pair
    // fits exactly; at 99999 it is refused. Replacing the tracklist needs no check, as only the
    // pair remains.
    if (! replaceTracklist && slots.size() + 2 > (size_t) maximumSlotCount)
        return placement;

    int insertion = 0;

    if (replaceTracklist)
    {
        clearTracklist();
    }
    else
    {
        const auto sourceKey = pathKeyFor (sourcePath);
        const auto destinationKey = pathKeyFor (destinationPath);
        // The gap refers to the tracklist before any removal, so it is limited against the old
        // size and corrected afterwards.
        const auto gap = juce::jlimit (0, (int) slots.size(), position);
        int removedBeforeGap = 0;

        std::vector<Slot> remaining;
        remaining.reserve (slots.size());

        for (size_t i = 0; i < slots.size(); ++i)
        {
            if (holdsPathKey (slots[i], sourceKey) || holdsPathKey (slots[i], destinationKey))
            {
                ++placement.removedCount;

                if ((int) i < gap)
                    ++removedBeforeGap;
            }
            else
            {
                remaining.push_back (std::move (slots[i]));
            }
        }

        slots = std::move (remaining);
        // Each slot removed before the gap shifts it one to the left. In [A, B, C, D] with the
        // pair A, X at gap 3, A goes, leaving [B, C, D], and the pair lands at 3 - 1 = 2, still
        // between C and D.
        insertion = juce::jlimit (0, (int) slots.size(), gap - removedBeforeGap);
    }

    removePathsWithPathKey (excludedPaths, sourcePath);
    removePathsWithPathKey (excludedPaths, destinationPath);

    Slot source;
    source.path = sourcePath;
    source.locked = true;

    Slot destination;
    destination.path = destinationPath;
    destination.locked = true;
    destination.incomingApproval.approvedIncomingPath = sourcePath;
    destination.incomingApproval.approval = KeywiseIncomingApproval::savedGem;

    slots.insert (slots.begin() + insertion, { std::move (source), std::move (destination) });
    // The destination keeps its approval because the source stands right before it. The slot after
    // the pair loses one that named its former predecessor, and an intro or closer flag that is no
    // longer at its end is cleared.
    normalise();

    placement.sourceIndex = insertion;
    placement.destinationIndex = insertion + 1;
    return placement;
}

int KeywiseMixDocument::placeGuidedTrack (int afterIndex, const juce::String& path, bool replaceNext)
{
    if (afterIndex < 0 || afterIndex >= (int) slots.size() || path.isEmpty())
        return -1;

    // A reference into the vector: it must not be used once a slot has been inserted below, as
    // that may move the elements.
    const auto& reference = slots[(size_t) afterIndex];

    if (reference.path.isEmpty() || samePathKey (reference.path, path))
        return -1;

    // A track is used at most once; the next slot does not count when it is the one replaced.
    const auto key = pathKeyFor (path);
    const auto nextIndex = afterIndex + 1;
    const bool hasNext = nextIndex < (int) slots.size();

    // Only a real replacement keeps the count unchanged, so it is allowed even at the limit. With
    // replaceNext on the last slot the track is appended, and the limit applies.
    if (! (replaceNext && hasNext) && slots.size() >= (size_t) maximumSlotCount)
        return -1;

    for (int i = 0; i < (int) slots.size(); ++i)
        if (! (replaceNext && i == nextIndex) && holdsPathKey (slots[(size_t) i], key))
            return -1;

    // A guided choice overrides a Mix-wide exclusion.
    removePathsWithPathKey (excludedPaths, path);

    // A replaced slot passes on its remaining data, such as its closer flag and own exclusions; an
    // inserted one starts from defaults.
    Slot placed = replaceNext && hasNext ? slots[(size_t) nextIndex] : Slot();
    placed.path = path;
    placed.locked = true;
    // The copied slot may carry an approval and provenance for the old track, which must go before
    // the new edge is written.
    clearApproval (placed);
    placed.incomingApproval.approvedIncomingPath = reference.path;
    placed.incomingApproval.approval = KeywiseIncomingApproval::guidedHarmony;

    // The inherited exclusions could name the very track now placed in this slot.
    if (replaceNext)
        removePathsWithPathKey (placed.excludedPaths, path);

    slots[(size_t) afterIndex].locked = true;

    // Covers both modes when the slot is the last one, since there is nothing to replace then.
    if (! hasNext)
        slots.push_back (std::move (placed));
    else if (replaceNext)
        slots[(size_t) nextIndex] = std::move (placed);
    else
        slots.insert (slots.begin() + nextIndex, std::move (placed));

    normalise();
    return nextIndex;
}

int KeywiseMixDocument::setIntro (int index, bool on)
{
    if (index < 0 || index >= (int) slots.size())
        return -1;

    if (! on)
        return clearRole (*this, index, &Slot::intro);

    for (auto& slot : slots)
        slot.intro = false;

    // Taken out before the erase and put back at the front, so setting index 2 of [A, B, C] gives
    // [C, A, B]. Normalise then drops the approvals whose predecessor changed, while B keeps one
    // that names A.
    auto intro = std::move (slots[(size_t) index]);
    slots.erase (slots.begin() + index);
    intro.locked = true;
    intro.intro = true;
    slots.insert (slots.begin(), std::move (intro));
    normalise();
    return 0;
}

int KeywiseMixDocument::setCloser (int index, bool on)
{
    if (index < 0 || index >= (int) slots.size())
        return -1;

    if (! on)
        return clearRole (*this, index, &Slot::closer);

    for (auto& slot : slots)
        slot.closer = false;

    // A closer ends the Mix, so it drops every later slot across segment boundaries.
    slots.erase (slots.begin() + index + 1, slots.end());
    // Taken after the erase, and valid because the slot at the index itself was not removed.
    auto& closer = slots[(size_t) index];
    closer.closer = true;
    closer.locked = true;
    // Normalise leaves the intro flag of the first slot alone, so a closer at index 0 would
    // otherwise hold both roles.
    closer.intro = false;
    normalise();
    return index;
}

int KeywiseMixDocument::removeSlots (const std::vector<int>& indices)
{
    std::vector<int> valid;
    valid.reserve (indices.size());

    for (const auto index : indices)
        if (index >= 0 && index < (int) slots.size())
            valid.push_back (index);

    // Sorting comes first because unique drops only neighbouring repeats.
    std::sort (valid.begin(), valid.end());
    valid.erase (std::unique (valid.begin(), valid.end()), valid.end());

    if (valid.empty())
        return 0;

    // Erasing from the back keeps the smaller indices valid. With five slots, {3, 1, 3, 9} becomes
    // {1, 3}; slot 3 goes, then slot 1, and 2 is returned.
    for (auto index = valid.rbegin(); index != valid.rend(); ++index)
        slots.erase (slots.begin() + *index);

    normalise();
    return (int) valid.size();
}

int KeywiseMixDocument::updateMovedTrackReferences (const std::vector<KeywiseTrackRecord>& tracks,
                                                    const std::map<juce::String, int>& movedIndex)
{
    const MovedTrackMap moved (tracks, movedIndex);
    int changes = moved.remapMovedPaths (excludedPaths) + moved.remapMovedPaths (sourcePlaylistPaths);

    // Slot paths and the paths in approvals are all rewritten before normalise runs. Normalising
    // in between would compare a new path with an old one and drop approvals that are still right.
    for (auto& slot : slots)
    {
        changes += moved.replace (slot.path) ? 1 : 0;
        changes += moved.remapMovedPaths (slot.excludedPaths);

        auto& approval = slot.incomingApproval;
        changes += moved.replace (approval.approvedIncomingPath) ? 1 : 0;

        if (approval.transitionProvenance.has_value())
            changes += moved.replace (approval.transitionProvenance->destinationPath) ? 1 : 0;
    }

    // In key order: an override whose key did not move wins over a moved one landing on its key,
    // and among moved ones the first in key order wins.
    if (! movedIndex.empty() && ! sharing.trackDisplayOverrides.empty())
    {
        // Built separately because changing keys in the map while walking it could visit an
        // override twice.
        KeywiseTrackDisplayOverrides rebuilt;

        for (auto& [key, displayOverride] : sharing.trackDisplayOverrides)
        {
            auto newKey = key;

            if (const auto reference = moved.referenceForKey (key))
                newKey = pathKeyFor (*reference);

            const bool keyChanged = bytesOfText (newKey) != bytesOfText (key);
            const auto existing = rebuilt.find (newKey);

            // A moved override finds its new key taken and is dropped, which counts as a change.
            if (existing != rebuilt.end() && keyChanged)
            {
                ++changes;
                continue;
            }

            // An unmoved key that finds an entry replaces the moved one placed there earlier. If a
            // moves to c and c has its own override, a counts 1, c then overwrites it and counts 1
            // more, and c's own override remains.
            if (keyChanged || existing != rebuilt.end())
                ++changes;

            rebuilt[newKey] = std::move (displayOverride);
        }

        sharing.trackDisplayOverrides = std::move (rebuilt);
    }

    // With nothing rewritten the document is left exactly as it was, without a normalising pass.
    if (changes > 0)
        normalise();

    return changes;
}

void KeywiseMixDocument::normalise()
{
    // For an empty tracklist this is -1, so the loop does not run and only the display overrides
    // are pruned.
    const auto last = (int) slots.size() - 1;

    for (int i = 0; i <= last; ++i)
    {
        auto& slot = slots[(size_t) i];
        auto& approval = slot.incomingApproval;

        if (i > 0)
            slot.intro = false;

        if (i != last)
            slot.closer = false;

        // The index test comes first, as the first slot has no predecessor to look up. If B is
        // removed from [A, B, C], C's approval from B now meets A and is cleared.
        const bool edgeStillApproved = i > 0 && approval.approvedIncomingPath.isNotEmpty()
                                       && samePathKey (approval.approvedIncomingPath, slots[(size_t) i - 1].path);

        if (! edgeStillApproved)
            clearApproval (slot);
        else if (approval.transitionProvenance.has_value()
                 && ! samePathKey (approval.transitionProvenance->destinationPath, slot.path))
            clearApproval (slot);
        else if (approval.approval == KeywiseIncomingApproval::none && ! approval.transitionProvenance.has_value())
            approval.approvedIncomingPath = {};
    }

    sharing.pruneDisplayOverrides (slots);
}

void KeywiseMixDocument::clearTracklist()
{
    slots.clear();
    excludedPaths.clear();
    // Cleared directly because this method does not call normalise, and with no slots left no
    // override has a track.
    sharing.trackDisplayOverrides.clear();
}

bool KeywiseMixDocument::resetSettings()
{
    KeywiseMixSettings defaults;

    // Unchanged settings report false, so a caller can tell that there is nothing new to commit.
    if (settings == defaults)
        return false;

    settings = std::move (defaults);
    return true;
}
