#pragma once

// The status line's texts for Library work in progress: a running Library operation, the scan
// queue while it analyses, and the one summary of a finished run. Pure functions of the states the
// editor's timer copies, so the wording is checked without threads.

#include "KeywiseLibraryCoordinator.h"
#include "KeywiseScanQueue.h"

#include <juce_core/juce_core.h>

struct KeywiseLibraryProgressText
{
    // "Stopping library operation..." after a cancel; else the operation's title, its step and
    // total when a total is known, and "...".
    static juce::String forOperation (const KeywiseLibraryCoordinator::OperationStatus& status);

    // The text of a busy scan queue; empty when it is idle.
    static juce::String forBusyScan (const KeywiseScanQueue::Status& status);

    // The summary of a finished run, once: empty while busy, without a run, or for the run last
    // reported, which the call otherwise remembers.
    static juce::String forFinishedScan (const KeywiseScanQueue::Status& status, uint64_t& lastRunReported);

    // "12 of 300 tracks", "300 tracks", "1 track": the word follows the total.
    static juce::String forTrackCount (int shown, int total);
};
