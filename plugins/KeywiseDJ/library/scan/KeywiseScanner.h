#pragma once

// The batch scanner: expands files and folders into supported audio files, analyses them in
// parallel with the detector and stores every result in one Library write. The scan tool runs whole
// batches; the scan queue uses its input expansion for discovery and its per-file analysis in its
// workers. It keeps no state between calls.

#include "KeywiseDetector.h"
#include "KeywiseLibrary.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

class KeywiseScanner
{
public:
    KeywiseScanner() = delete;

    struct Options
    {
        juce::File databaseFile;
        juce::StringArray inputPaths; // absolute, or below the current folder
        KeywiseDetector::Options detectorOptions;
        int32_t threadCount = 0; // 0 or less: automaticThreadCount
        bool recursive = true;

        /** True stops the batch; asked during collection and before and during every analysis. */
        std::function<bool()> isCancelled;
        /** Once for every supported file collection adds (its path text), in the order found. */
        std::function<void (const juce::String&)> onFileFound;
        /** (0, total) before the first analysis, then (k, total) after each, serialised. */
        std::function<void (int32_t completed, int32_t total)> onProgress;
    };

    /** The analysis of one file. */
    struct TrackResult
    {
        juce::String path;        // a path text: the file's own bytes, as its URI when they are no UTF-8
        juce::String contentHash; // 64 lower-case hex digits, or empty
        juce::String error;       // the detector's status text when its status is not 0
        KeywiseDetectionResult detection;
    };

    struct Result
    {
        juce::File database;
        int32_t inputCount = 0;
        int32_t fileCount = 0;
        int32_t scannedCount = 0;
        int32_t errorCount = 0;
        bool cancelled = false;
        juce::String error;
        std::vector<TrackResult> tracks; // in the order of the sorted file list
        /** The inputs that named neither a file nor a folder, and the folders and entries a walk
            could not enter or read, in the same order, each with the status that says so (the
            system's reason when it is not a missing file); counted in errorCount, reported,
            never stored. */
        std::vector<TrackResult> missingInputs;
    };

    /** Collects, analyses and stores. A Library that cannot take the write is refused before the
        first analysis. Nothing is analysed or stored after a cancellation during collection; after
        one during analysis, what was analysed is stored. */
    static Result run (const Options& options);

    /** Appends the path texts of the supported files of the inputs (folders walked depth first by
        bytes, each folder and file once), sorted by full path without regard to case; false when
        cancelled. Inputs that name nothing, and what a walk cannot enter or read, go to
        missingInputs when given, sorted alike. */
    static bool collectInputFiles (const Options& options, juce::StringArray& paths,
                                   std::vector<TrackResult>* missingInputs = nullptr);

    /** The order of the sorted file list: full paths as shown compared without regard to case,
        the paths' bytes breaking ties. */
    static bool isBeforeInFileOrder (const juce::String& pathA, const juce::String& pathB);

    /** The detector's analysis of the file a path text names and, unless it was cancelled, its
        content hash. */
    static TrackResult analyzeFile (const juce::String& path, const KeywiseDetector::Options& detectorOptions);

    /** Writes the result's tracks to its database in one transaction; a failure goes to its error. */
    static void storeResults (Result& result);

    /** The automatic number of parallel analyses for the machine's hardware threads (0: not
        reported): 1 up to 2, else min(max(8, h / 2), h - 1). The scan queue's workers follow it. */
    static int automaticThreadCount (int hardwareThreads);

    /** The configured count when above 0, else the automatic count for this machine. */
    static int resolveThreadCount (int configuredCount);

private:
    static void detectFiles (const juce::StringArray& paths, const Options& options, Result& result);
};
