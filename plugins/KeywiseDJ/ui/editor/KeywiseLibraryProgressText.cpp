/*
 * Turns copied status values into one line of text, testing the states in order of precedence so
 * that the first match decides the wording. Nothing is kept here between calls: the caller holds
 * the number of the last reported run and passes it back in.
 */
#include "KeywiseLibraryProgressText.h"

juce::String KeywiseLibraryProgressText::forOperation (const KeywiseLibraryCoordinator::OperationStatus& status)
{
    // Tested first, so a cancelled operation no longer shows its title or counts.
    if (status.cancelRequested)
        return "Stopping library operation...";

    auto text = KeywiseLibraryCoordinator::OperationKind::getTitle (status.kind);

    if (status.total > 0)
        text << " " << status.completed << " of " << status.total;

    return text + "...";
}

juce::String KeywiseLibraryProgressText::forBusyScan (const KeywiseScanQueue::Status& status)
{
    if (! status.busy)
        return {};

    // Cancelled jobs that a worker still holds finish before the queue goes idle.
    if (status.cancelled > 0 && status.queued == 0 && status.analyzing == 0)
        return "Stopping active analyses...";

    // With 2 analyzing and 5 queued this gives "Analyzing 2, 5 queued...". With jobs queued but
    // none running it starts with "Analyzing 0".
    if (status.queued > 0 || status.analyzing > 0)
    {
        juce::String text ("Analyzing ");
        text << status.analyzing;

        if (status.queued > 0)
            text << ", " << status.queued << " queued";

        // The bytes are UTF-8, and a String made from a plain char pointer expects ASCII, hence
        // the explicit CharPointer_UTF8.
        if (status.discovering)
            text << " " << juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) << " finding more audio";

        return text + "...";
    }

    // Busy, but with nothing queued, analyzing or cancelled yet.
    return "Finding supported audio...";
}

juce::String KeywiseLibraryProgressText::forFinishedScan (const KeywiseScanQueue::Status& status, uint64_t& lastRunReported)
{
    if (status.busy || status.run == 0 || status.run == lastRunReported)
        return {};

    // Set before the texts are chosen, so a failed or empty run is also reported only once.
    lastRunReported = status.run;
    // A failed analysis is processed too: it was read and gave no result.
    const auto processed = status.completed + status.failed;

    if (status.error.isNotEmpty())
        return "Queue failed: " + status.error;

    if (status.total == 0)
        return "No supported audio files found";

    // Cancellation outranks failures: 7 completed, 1 failed and 2 cancelled give "8 completed, 2
    // removed". Without the cancelled ones it is "8 scanned, 1 failed".
    if (status.cancelled > 0)
        return juce::String (processed) + " completed, " + juce::String (status.cancelled) + " removed";

    if (status.failed > 0)
        return juce::String (processed) + " scanned, " + juce::String (status.failed) + " failed";

    return juce::String (processed) + (processed == 1 ? " track scanned" : " tracks scanned");
}

// A filtered view of one track gives "1 of 300 tracks", an empty one of a single track "0 of 1
// track".
juce::String KeywiseLibraryProgressText::forTrackCount (int shown, int total)
{
    juce::String text (shown);

    if (shown != total)
        text << " of " << total;

    return text + (total == 1 ? " track" : " tracks");
}
