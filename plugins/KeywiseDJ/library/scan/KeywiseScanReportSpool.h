#pragma once

// The track objects of a scan report, added one by one as the scan hands them over and kept in an
// unnamed file in the Library's folder, so the report of a long batch does not wait in memory for
// its head (the counts, known at the end). The Library's folder takes the scan's write anyway, and
// it is on disk where a runtime folder may be a small memory-backed one; the file has no name, so
// a killed scan leaves nothing there. Where it cannot be made, the objects are kept in memory.

#include "KeywiseSpoolFile.h"

#include <juce_core/juce_core.h>

#include <memory>

class KeywiseScanReportSpool
{
public:
    explicit KeywiseScanReportSpool (const juce::File& databaseFile);

    KeywiseScanReportSpool (const KeywiseScanReportSpool&) = delete;
    KeywiseScanReportSpool& operator= (const KeywiseScanReportSpool&) = delete;

    /** Appends the object as the report writes it (one line), after ", " unless it is the first. */
    void add (const juce::var& trackObject);

    /** Writes out what waits in memory: false when the spool failed, so that a report is not begun
        that could not be finished. */
    bool finish();

    /** The errno of the spool's failure; 0 while there is none. */
    int getErrorNumber() const { return file != nullptr ? file->getErrorNumber() : 0; }

    /** Copies what was added to the stream, after finish; false when the spool or the stream failed. */
    bool writeTo (juce::OutputStream& stream);

private:
    std::unique_ptr<KeywiseSpoolFile> file;
    juce::MemoryOutputStream memory;
    juce::int64 size = 0;
    bool failed = false;
};
