#pragma once

// The track records that the scanner, the scan queue, the capture tool and the self-checks make for
// a file: its file facts alone (for a placeholder row), the same with the file's content hash (for a
// job a worker begins), and the record of a finished analysis.

#include "KeywiseScanner.h"

/** A new portable id, the path, file name, parent folder, extension (lower case, with its dot; empty
    when the last dot is not in the file name), size and modification time (0 each when the file
    cannot be queried) and the status. Nothing is read from the content. */
KeywiseTrackRecord makeTrackRecordForPath (const juce::String& path, const juce::String& status);

/** makeTrackRecordForPath for a file JUCE made. */
KeywiseTrackRecord makeTrackRecordForFile (const juce::File& file, const juce::String& status);

/** makeTrackRecordForPath with the content hash. */
KeywiseTrackRecord makeHashedTrackRecordForFile (const juce::String& path, const juce::String& status);
KeywiseTrackRecord makeHashedTrackRecordForFile (const juce::File& file, const juce::String& status);

/** The record stored for an analysis: file facts, content hash, scan time, the detector's status
    and error, audio facts, identity, the active and every profile's key results, evidence, level
    analysis and tempo. Group, rating and manual BPM stay at their defaults. */
KeywiseTrackRecord makeTrackRecordFromResult (const KeywiseScanner::TrackResult& trackResult, juce::int64 scannedTimeMs);

/** SHA-256 of the whole content as 64 lower-case hexadecimal digits; empty when the file cannot be
    opened. Manual BPM corrections and moved-file relinking are keyed by it. */
juce::String computeContentHash (const juce::File& file);

/** computeContentHash of the file a path text names, read through a link when it is no UTF-8. */
juce::String computeContentHash (const juce::String& path);
