#pragma once

#include "KeywiseChromaDetail.h"
#include "KeywiseIncomingApproval.h"
#include "KeywiseLibrarySavedGem.h"
#include "KeywiseMatchSettings.h"
#include "KeywiseTrackRecord.h"
#include "KeywiseTransitionEvaluation.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

/** Turns a Mix's settings, its tracklist (locks, Intro and Closer, approvals, exclusions) and the
    analysed Library into a complete tracklist whose every transition the profile and the tempo
    rules accept. Stateless: generate takes a request and returns a result, polling the request's
    cancel callback and reporting non-decreasing progress on the caller's thread. The caller keeps
    the track list unchanged while a call runs.
*/
class KeywiseMixPlanner
{
public:
    /** One tracklist position; the same fields as a Mix document's slot. */
    struct Slot
    {
        juce::String path;   // a path or portable reference; empty for an open position
        bool locked = false; // the track stays: its position, or its sequence when relocating
        bool intro = false;
        bool closer = false;
        KeywiseIncomingApproval incomingApproval;
        juce::StringArray excludedPaths; // kept out of this position only

        /** Member by member; paths as exact texts, so two spellings of one file differ. */
        bool operator== (const Slot& other) const
        {
            return path == other.path && locked == other.locked && intro == other.intro && closer == other.closer
                   && incomingApproval == other.incomingApproval && excludedPaths == other.excludedPaths;
        }

        bool operator!= (const Slot& other) const { return ! operator== (other); }
    };

    /** The planner's input. A plain value, copied onto the generator thread; callbacks included. */
    struct Request
    {
        /** Every other field at its default. */
        explicit Request (const std::vector<KeywiseTrackRecord>* tracks);

        const std::vector<KeywiseTrackRecord>* tracks = nullptr; // not owned; candidates index it
        std::vector<Slot> slots;
        std::vector<KeywiseLibrary::SavedGem> savedGems; // only paths and rank are read
        juce::StringArray excludedPaths;                 // Mix-level exclusions
        juce::StringArray groupIds;                      // empty: every group
        juce::StringArray sourcePlaylistPaths;           // not empty: only these (and locked) tracks
        KeywiseMatchSettings matchSettings;
        std::optional<double> mixBpm;      // empty: the route's first track sets it
        uint64_t expansionBudget = 250000; // automatic mode: expansions before the deadline starts
        int32_t targetTrackCount = 0;
        int32_t beamWidth = 256;                 // used clamped to 16..2048
        int32_t autoDeadlineMilliseconds = 3000; // automatic mode: time after the budget is spent
        int32_t keyChangePolicy = KeywiseKeyChangePolicy::preferStable;
        int32_t searchMode = KeywiseSearchMode::automatic;
        bool relocateLockedSequences = false; // full generation: locked runs may move
        bool allowShorterTracklist = false;   // a plan may hold fewer tracks than requested
        std::function<bool()> shouldCancel;
        std::function<void (double)> onProgress;

        bool isCancelled() const;
        /** Calls onProgress, when set, with the value clamped to 0..1. */
        void reportProgress (double value) const;
    };

    /** The planner's output: the tracklist with one verdict per adjacent pair, or a sentence. */
    struct Result
    {
        std::vector<Slot> slots;
        std::vector<KeywiseTransitionEvaluation> transitions;
        std::vector<std::array<int32_t, 4>> sequenceMoves; // old first, old end, new first, new end
        double routeScore = 0.0;                           // the weakest transition's score (see routeScoreOf)
        double mixBpm = 0.0;
        uint64_t expandedNodes = 0;
        int32_t requestedTrackCount = 0;
        bool provenOptimal = false;
        bool searchBudgetReached = false;
        bool cancelled = false;
        bool shorterThanRequested = false;
        juce::String error;

        /** Not cancelled, no error, some slots, one accepted transition between each two. */
        bool isComplete() const;
    };

    /** One pool entry: a usable track with what the searches read of it, computed once a run. */
    struct Candidate
    {
        int64_t trackIndex = -1;
        Re3Key incomingKey;
        Re3Key outgoingKey;
        KeywiseChromaDetail keyDistributions; // only with chroma-detail ranking
        double bpm = 0.0;                     // effective
        double trackScore = 0.0;
        bool locked = false;
        bool stableKey = false;
        juce::String pathKey; // of the track's reference; compared everywhere
    };

    static Result generate (const Request& request);
};

/** The first row of the Library whose reference has the path key; none for the empty key. */
std::optional<size_t> findTrackIndexByPathKey (const std::vector<KeywiseTrackRecord>& tracks, const juce::String& pathKey);

/** The preference of one track over another at equal transitions: key accuracy (and BPM accuracy
    when tempo counts), plus 4 per star above or below three. */
double trackScore (const KeywiseTrackRecord& track, bool withBpm);
