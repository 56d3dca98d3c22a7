#pragma once

// What a DJ shows the world of a Mix: a path-free snapshot with its share document, content hash
// and copy-ready tracklist, built from a Mix document and saved as a pair of review files. The
// snapshot never carries local paths, Library ids, ratings or analysis evidence.

#include "KeywiseKey.h"
#include "KeywiseLibrary.h"
#include "KeywiseLibrarySavedGem.h"
#include "KeywiseMixDocument.h"
#include "KeywiseTrackRecord.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

/** The address of the product's web page, chosen when the program is built; empty when the build
    names none. */
juce::String productPageUrl();

namespace KeywiseMixShare
{
/** The planning strategy as listeners read it. */
struct Strategy
{
    juce::String transitionProfile;
    juce::String keyMatching;
    juce::String keyChange;
    juce::String bpm;
    juce::String keyProfile;
    juce::String summary;
};

struct SnapshotTrack
{
    juce::String artist;
    juce::String title;
    juce::String key;                // start key, "start → end", or "-"
    juce::String incomingTransition; // empty for the first track
    Re3Key startKey;                 // heard entering, after the pitch shift
    Re3Key endKey;                   // heard leaving, after the pitch shift
    std::optional<double> gainDb;
    double bpm = 0.0; // as used; 0 when missing
    double durationSeconds = 0.0;
    int32_t position = 0; // 1-based
    int32_t pitchShiftSemitones = 0;
    bool intro = false;
    bool closer = false;
};

/** A plain value; a moved-from snapshot has empty texts and no tracks. */
struct Snapshot
{
    Snapshot();
    Snapshot (const Snapshot&) = default;
    Snapshot& operator= (const Snapshot&) = default;
    Snapshot (Snapshot&& other) noexcept;
    Snapshot& operator= (Snapshot&& other) noexcept;

    juce::String title;
    juce::String byline;
    juce::String recordingUrl;
    juce::String productUrl;
    juce::String tracklistText;
    Strategy strategy;
    std::optional<double> mixBpm;
    std::optional<double> mixBusGainDb;
    double targetLufs = -14.0;
    std::vector<SnapshotTrack> tracks;
};

/** The snapshot is to be used only when the error is empty. */
struct SnapshotResult
{
    Snapshot snapshot;
    juce::String error;
};

/** The share snapshot of the Mix, or the first refusal's sentence. pathKeyIndex maps a path key
        to the track's position in libraryTracks. */
SnapshotResult buildSnapshot (const KeywiseMixDocument& mix, const std::vector<KeywiseTrackRecord>& libraryTracks,
                              const std::map<juce::String, int>& pathKeyIndex,
                              const std::vector<KeywiseLibrary::SavedGem>& savedGems);

/** Writes the ".kwxshare" document and the ".txt" tracklist beside it; empty on success, else the
        first failure's sentence. */
juce::String exportFiles (const Snapshot& snapshot, const juce::File& file);
}

/** The share document "velqo-keywise-dj-share", version 1, as a dynamic object. */
juce::var writeShareSnapshot (const KeywiseMixShare::Snapshot& snapshot);

/** The share document followed by "productUrl" and "tracklistText": a ".kwxshare" file's content. */
juce::var writeShareExportDocument (const KeywiseMixShare::Snapshot& snapshot);

/** SHA-256 of the share document's multi-line text, as 64 lower-case hexadecimal characters. */
juce::String shareSnapshotContentHash (const KeywiseMixShare::Snapshot& snapshot);
