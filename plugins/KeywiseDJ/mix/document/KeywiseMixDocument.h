#pragma once

#include "KeywiseMixPlanner.h"
#include "KeywiseMixSettings.h"
#include "KeywiseMixSharing.h"

#include <map>
#include <vector>

/** One Mix as a value: its name, the track count it aims for, its planning settings, its sharing
    data, the Mix-level exclusions, the candidate pool of an imported playlist and the tracklist.
    Every page edits it through the operations below and commits the result as one undo step; the
    same value goes into undo revisions, Mix files, the host's project and planner requests. Paths
    are stored as written and compared only through their path keys; equality compares the stored
    texts exactly. Editing never fails loudly: an operation that cannot apply returns -1, an empty
    placement, 0 or false and leaves the document exactly as it was.
*/
struct KeywiseMixDocument
{
    /** Where a Gem pair landed; both indices are -1 when nothing was placed. */
    struct PairPlacement
    {
        int32_t sourceIndex = -1;
        int32_t destinationIndex = -1;
        int32_t removedCount = 0; // earlier slots of either track that were taken out

        bool isPlaced() const noexcept { return sourceIndex >= 0 && destinationIndex == sourceIndex + 1; }
    };

    /** The most slots a Mix holds: a playlist import makes no more, and a Mix file with more is
        refused before its slots are read, since each costs memory on every start that loads it. */
    static constexpr int maximumSlotCount = 100000;

    /** "Untitled Mix", 10 tracks, built-in default settings, empty sharing, empty lists. */
    KeywiseMixDocument();

    juce::String name;
    int32_t targetTrackCount = 10; // valid 1..999; the model does not clamp
    KeywiseMixSettings settings;
    KeywiseMixSharing sharing;
    juce::StringArray excludedPaths;       // never placed anywhere in this Mix
    juce::StringArray sourcePlaylistPaths; // the candidate pool of an imported playlist
    std::vector<KeywiseMixPlanner::Slot> slots;

    bool operator== (const KeywiseMixDocument& other) const;
    bool operator!= (const KeywiseMixDocument& other) const { return ! operator== (other); }

    /** The pool when the settings use it and it holds paths; else empty (the whole Library). */
    juce::StringArray playlistSourcePaths() const;

    /** Path keys of the Mix-level exclusions, then of every slot's, each once in its first place:
        what Library filtering and generation avoid. */
    juce::StringArray getExcludedPathKeys() const;
    bool hasExclusions() const;
    /** Entries as stored, Mix-level and per slot. */
    int countExclusions() const;
    /** Empties the Mix-level and every position's exclusions; returns how many entries went. */
    int clearExclusions();

    // Editing. Each operation that changes the slots ends with normalise.

    /** Excludes the track Mix-wide (once per path key) and removes every slot of it; returns the
        number of slots removed. */
    int excludePath (const juce::String& path);

    /** Places a saved Gem as a locked pair at the gap position (0 before the first slot), the
        destination approved as a saved Gem from the source; earlier slots of either track go, and
        both leave the Mix-level exclusions. With replaceTracklist the tracklist is cleared first. */
    PairPlacement placeGemPair (const juce::String& sourcePath, const juce::String& destinationPath,
                                int position, bool replaceTracklist);

    /** Places a Gem Finder candidate after the slot, inserting it or, with replaceNext, taking the
        next slot's place; both slots end locked and the new one approved as guided harmony from its
        predecessor. Returns the new slot's index, or -1 for an invalid slot or a track used elsewhere. */
    int placeGuidedTrack (int afterIndex, const juce::String& path, bool replaceNext);
    int insertGuidedTrackAfter (int afterIndex, const juce::String& path) { return placeGuidedTrack (afterIndex, path, false); }
    int replaceNextWithGuidedTrack (int afterIndex, const juce::String& path) { return placeGuidedTrack (afterIndex, path, true); }

    /** On: moves the slot to the front, locked, as the only intro; returns 0. Off: clears the flag
        and returns the index. -1 for an index outside the slots. */
    int setIntro (int index, bool on);

    /** On: the slot becomes the only closer, locked, and every later slot goes (locked ones too);
        off: clears the flag. Returns the index, or -1 outside the slots. */
    int setCloser (int index, bool on);

    /** Removes the distinct valid positions (the tracks are not excluded); returns how many. */
    int removeSlots (const std::vector<int>& indices);

    /** Rewrites every stored path of a moved track to the reference of the record that now stands
        for it (movedIndex: earlier path key -> index into tracks), drops duplicates that the move
        creates in path lists and moves display overrides to the new key. Returns the number of
        changes. */
    int updateMovedTrackReferences (const std::vector<KeywiseTrackRecord>& tracks,
                                    const std::map<juce::String, int>& movedIndex);

    /** Intro only on the first slot, closer only on the last, an approval and provenance only where
        they name the previous slot's track (a provenance also its own slot's track), display
        overrides only for tracks of the Mix. */
    void normalise();

    /** Removes the slots, the Mix-level exclusions and the display overrides; the rest stays. */
    void clearTracklist();

    /** Puts the built-in default settings in; false when they were already there. */
    bool resetSettings();
};

/** Appends the text unless it is empty. */
void appendIfNotEmpty (juce::StringArray& list, const juce::String& text);
