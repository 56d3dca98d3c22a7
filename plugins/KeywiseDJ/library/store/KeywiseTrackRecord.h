#pragma once

// The one in-memory description of a Library track. The store fills it from the database, the
// scanner from a file and its analysis, imported collections from their JSON; every page, the agent
// link and the Mix planner read it. A plain value: it owns everything it holds and refers to nothing
// in the database, so it is copied into results and moved into lists across threads.

#include "KeywiseFinderTag.h"
#include "KeywiseKey.h"
#include "KeywiseKeyAnalysisEvidence.h"
#include "KeywiseKeyModel.h"
#include "KeywiseKeyProfile.h"
#include "KeywiseKeyProfileResult.h"
#include "KeywiseLevelAnalysis.h"
#include "KeywiseStorageProbe.h"
#include "KeywiseTrackIdentity.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The Mix room's matching settings. The two members that take them are defined in that room, which
// computes the tempo match they need; the Library itself never calls them.
struct KeywiseMatchSettings;

struct KeywiseTrackRecord
{
    juce::String portableId; // 32 lower-case hex digits; stays with the track when it moves
    juce::String path;       // full local path; empty for a shared-collection track
    juce::String fileName;
    juce::String parentPath;
    juce::String extension; // lower case, with its dot
    juce::String groupId;   // empty = keep / no group; "__ungrouped__" = explicitly none
    juce::String groupName;
    juce::String sharedCollectionId;
    juce::String sharedCollectionName;
    juce::String collectionTrackId;
    juce::String contentHash;      // SHA-256 as 64 lower-case hex digits, or empty
    juce::StringArray pathAliases; // earlier paths of a moved track, oldest first
    std::vector<KeywiseFinderTag> finderTags;
    int personalRating = 0; // 1..5; 0 = unrated
    juce::int64 fileSize = 0;
    juce::int64 modifiedTimeMs = 0;
    juce::int64 scannedTimeMs = 0;
    juce::String status; // detection status text ("ok"), or "Queued" / "Analyzing"
    juce::String error;
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 lengthInSamples = 0;
    double durationSeconds = 0.0;
    KeywiseTrackIdentity identity;

    // The active key result: one KeywiseKeyProfileResult flattened, with its profile and model.
    juce::String key;
    juce::String keycode;
    juce::String keyRoot;
    juce::String keyMode;
    int keyRootValue = -1; // 0..11 counted from A
    int keyAccuracyPercent = -1;
    juce::String startKey;
    juce::String startKeycode;
    juce::String endKey;
    juce::String endKeycode;
    int keyModel = KeywiseKeyModel::velqoModal;
    KeywiseKeyProfile activeKeyProfile { KeyContourType::ecma418, 83.0 };

    std::vector<KeywiseKeyProfileResult> keyProfiles;
    KeywiseKeyAnalysisEvidence keyAnalysis;
    KeywiseLevelAnalysis levelAnalysis;
    double bpm = 0.0; // detected; 0 or less = none
    int bpmAccuracyPercent = -1;
    std::optional<double> bpmOverride; // the user's correction, 40..300

    /** The tempo every user of the track takes: the correction when there is one, else the detected. */
    double getEffectiveBpm() const;

    /** Both the collection id and the collection track id are set. */
    bool isSharedCollectionTrack() const;
    bool hasContentHash() const;
    /** Any of key, keycode, start key and start keycode is set. */
    bool hasKey() const;
    /** The group's name, or "Ungrouped". */
    juce::String getGroupDisplayName() const;

    /** "kwxcollection:1:<code points of the collection id>:<collection id><track id>" for a
        shared-collection track, else the path. */
    juce::String getReference() const;

    KeywiseKeyProfileResult getActiveKeyResult() const;
    /** Takes the result's texts and numbers and its normalised profile; the key model stays. */
    void setActiveKeyResult (const KeywiseKeyProfileResult& result);
    /** Sets the model and, for a model other than velqo-modal with complete evidence, re-derives the
        active key result from the evidence. */
    void selectKeyModel (int model);

    /** "8A · Am → 9A · Em"; the start key shown once when the end key says the same; "-" without a key. */
    juce::String getDisplayKey (bool withKeycode) const;

    /** The track's problem text for a KeywiseTrackAvailability code; empty when there is none. */
    juce::String getStatusText (int availability) const;

    /** "Shared collection: <name>[ / <group>]" for a shared-collection track, else the path. */
    juce::String getLocationText() const;
    juce::String getParentFolder() const;

    /** True for an empty folder; else whether the local file lies below the folder at any depth
        (compared by path keys). */
    bool isInFolder (const juce::String& folder) const;
    bool isInAnyFolder (const juce::StringArray& folders) const;

    /** Whether the track may take part in a Mix. */
    bool getReadiness (int availability, bool bpmRequired) const;

    // The keys the Mix planner reads. Scope 0 is split-track (start and end keys), 1 whole-track.

    /** The start-key text when set; else the root value with the mode text; else the key text.
        The result may be no key, e.g. for a key text that joins two keys. */
    Re3Key getStartKey() const;
    /** The end-key text when set, else the start key. */
    Re3Key getEndKey() const;
    /** Velqo-modal: classified from the evidence's whole chroma (no key without valid evidence);
        the other models: the root value with the mode text, else the key text. */
    Re3Key wholeTrackKey() const;
    /** Split-track: the end key; whole-track: the whole-track key; no key for another scope. */
    Re3Key outgoingKeyForScope (int scope) const;
    /** The key the track is entered (start or whole-track key) or left at (end or whole-track
        key), transposed; no key unless the result is one of the six relation keys. */
    Re3Key incomingKey (int scope, int semitones) const;
    Re3Key outgoingKey (int scope, int semitones) const;
    /** Start and end key both usable and equal / both usable and different. */
    bool hasStableKey() const;
    bool hasChangingKey() const;

    /** Start and end key, transposed, both have an allowed root and an allowed mode; the matching
        scope is not consulted. Defined in the Mix room. */
    bool fitsAllowedKeys (const KeywiseMatchSettings& settings, int semitones) const;
    /** The effective BPM matches the Mix BPM and the keys at that shift fit. Defined in the Mix room. */
    bool fitsMix (double mixBpm, const KeywiseMatchSettings& settings) const;

    /** Whether the track passes the group filter ids (local group ids, "__ungrouped__",
        "kwx-shared-collection:" and "kwx-shared-group:" ids); an empty list passes every track. */
    bool matchesGroupFilter (const juce::StringArray& groupFilters) const;
};

/** A root 0..11 and one of the six relation modes (ionian..phrygian); locrian never takes part. */
bool isUsableRelationKey (const Re3Key& key) noexcept;

/** A usable key moved by the semitones (root taken into 0..11 for negative sums too); any other
    key unchanged. */
Re3Key transposeKey (const Re3Key& key, int semitones) noexcept;

/** Minutes and seconds ("3:07"), from one hour on hours too ("1:02:09"); the seconds rounded half
    away from zero. The fallback for a duration that rounds to zero or less, or is not a number. */
juce::String formatDuration (double seconds, const juce::String& fallback);

/** A tempo with one decimal place ("128.0"); "-" for a value that is not above 0 or not a number. */
juce::String formatBpm (double bpm);

/** The statuses the scan queue writes into a track row while its job waits or runs. */
const juce::String& queuedStatusText();
const juce::String& analyzingStatusText();
/** Exactly "Queued" or "Analyzing", letter case included. */
bool isPendingAnalysisStatus (const juce::String& status);

int countTracks (const std::vector<KeywiseTrackRecord>& tracks);
