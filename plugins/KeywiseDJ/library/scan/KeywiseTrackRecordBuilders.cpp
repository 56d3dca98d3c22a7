#include "KeywiseTrackRecordBuilders.h"

#include "KeywisePathKeys.h"
#include "PluginPathText.h"
#include "PluginRegularFile.h"
#include "PluginUtf8.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
// Hashing reads the file in large blocks: SHA-256 asks its stream for 64 bytes at a time.
constexpr int hashReadBufferBytes = 1 << 20;
} // namespace

KeywiseTrackRecord makeTrackRecordForPath (const juce::String& path, const juce::String& status)
{
    KeywiseTrackRecord record;
    record.portableId = makeRandomIdentifier();

    // Path texts all: the Library stores the bytes they name. The file name is what the pages show
    // and sort, with U+FFFD for each byte that is no UTF-8.
    record.path = path;
    record.parentPath = parentOfPath (path);
    record.fileName = displayFileNameOfPath (path);

    const auto dot = record.fileName.lastIndexOfChar ('.');
    record.extension = dot >= 0 ? record.fileName.substring (dot).toLowerCase() : juce::String();

    // Both 0 when the file cannot be queried. The time is whole seconds in milliseconds, as JUCE
    // reads it and every other comparison of modification times in the Library does.
    if (const auto info = statusOfPath (path); info.exists())
    {
        record.fileSize = info.size;
        record.modifiedTimeMs = info.modifiedMs - info.modifiedMs % 1000;
    }

    record.status = status;
    return record;
}

KeywiseTrackRecord makeTrackRecordForFile (const juce::File& file, const juce::String& status)
{
    return makeTrackRecordForPath (pathTextOfFile (file), status);
}

KeywiseTrackRecord makeHashedTrackRecordForFile (const juce::String& path, const juce::String& status)
{
    auto record = makeTrackRecordForPath (path, status);
    record.contentHash = computeContentHash (path);
    return record;
}

KeywiseTrackRecord makeHashedTrackRecordForFile (const juce::File& file, const juce::String& status)
{
    return makeHashedTrackRecordForFile (pathTextOfFile (file), status);
}

KeywiseTrackRecord makeTrackRecordFromResult (const KeywiseScanner::TrackResult& trackResult, juce::int64 scannedTimeMs)
{
    const auto& detection = trackResult.detection;
    const auto status = detection.statusText.isNotEmpty() ? detection.statusText
                                                          : KeywiseDetector::getStatusText (detection.status);

    auto record = makeTrackRecordForPath (trackResult.path, status);
    record.contentHash = trackResult.contentHash;
    record.scannedTimeMs = scannedTimeMs;
    record.error = trackResult.error;

    record.sampleRate = detection.sampleRate;
    record.numChannels = detection.numChannels;
    record.lengthInSamples = detection.lengthInSamples;
    record.identity = detection.identity;
    record.durationSeconds = detection.lengthInSamples > 0 && detection.sampleRate > 0.0
                                 ? (double) detection.lengthInSamples / detection.sampleRate
                                 : 0.0;

    KeywiseKeyProfileResult active;
    active.profile = detection.activeKeyProfile;
    active.keyResult = detection.keyResult;
    active.keyStartResult = detection.keyStartResult;
    active.keyEndResult = detection.keyEndResult;
    record.setActiveKeyResult (active);

    record.keyProfiles = detection.keyProfiles;
    record.keyAnalysis = detection.keyAnalysis;
    record.levelAnalysis = detection.levelAnalysis;
    record.bpm = detection.tempo.bpm;
    record.bpmAccuracyPercent = detection.tempo.accuracyPercent;
    return record;
}

juce::String computeContentHash (const juce::File& file)
{
    // A folder opens for reading on Linux but reads nothing, and a named pipe blocks the read.
    if (! isRegularFile (file))
        return {};

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        return {};

    juce::BufferedInputStream buffered (stream.release(), hashReadBufferBytes, true);
    return juce::SHA256 (buffered, -1).toHexString();
}

juce::String computeContentHash (const juce::String& path)
{
    if (getFileKind (path) != PluginFileKind::regular)
        return {};

    const PluginUtf8PathLink reachable (path);
    return computeContentHash (reachable.getFile());
}
