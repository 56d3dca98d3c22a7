#include "KeywiseTrackRecordBuilders.h"

#include "KeywisePathKeys.h"
#include "PluginRegularFile.h"
#include "PluginUtf8.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
// Hashing reads the file in large blocks: SHA-256 asks its stream for 64 bytes at a time.
constexpr int hashReadBufferBytes = 1 << 20;
} // namespace

KeywiseTrackRecord makeTrackRecordForFile (const juce::File& file, const juce::String& status)
{
    KeywiseTrackRecord record;
    record.portableId = makeRandomIdentifier();
    record.path = file.getFullPathName();

    // Cut on bytes, so a name that is no UTF-8 keeps its own in the path and the folder; the file
    // name is what the pages show and sort, with U+FFFD for each byte that is no UTF-8.
    const auto folderAndName = splitPathAtLast (record.path, '/');
    record.fileName = withInvalidUtf8Replaced (folderAndName.after);
    record.parentPath = folderAndName.before.isEmpty() ? juce::String ("/") : folderAndName.before;

    const auto extension = splitPathAtLast (folderAndName.after, '.');
    record.extension = extension.found ? "." + extension.after.toLowerCase() : juce::String();

    // Both read 0 from JUCE when the file cannot be queried. The time is whole seconds in
    // milliseconds, as every other comparison of modification times in the Library reads it.
    record.fileSize = file.getSize();
    record.modifiedTimeMs = file.getLastModificationTime().toMilliseconds();
    record.status = status;
    return record;
}

KeywiseTrackRecord makeTrackRecordForPath (const juce::File& file, const juce::String& status)
{
    return makeTrackRecordForFile (file, status);
}

KeywiseTrackRecord makeHashedTrackRecordForFile (const juce::File& file, const juce::String& status)
{
    auto record = makeTrackRecordForFile (file, status);
    record.contentHash = computeContentHash (file);
    return record;
}

KeywiseTrackRecord makeTrackRecordFromResult (const KeywiseScanner::TrackResult& trackResult, juce::int64 scannedTimeMs)
{
    const auto& detection = trackResult.detection;
    const auto status = detection.statusText.isNotEmpty() ? detection.statusText
                                                          : KeywiseDetector::getStatusText (detection.status);

    auto record = makeTrackRecordForFile (trackResult.file, status);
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
