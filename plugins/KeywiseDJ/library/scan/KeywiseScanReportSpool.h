#pragma once

// The track objects of a scan report, added one by one as the scan hands them over and kept in a
// hidden file beside the Library, so the report of a long batch does not wait in memory for its
// head (the counts, known at the end). The Library's folder takes the scan's write anyway and
// holds the same paths, and it is on disk where a runtime folder may be a small memory-backed
// one. The file goes with the spool; where it cannot be made, the objects are kept in memory.

#include <juce_core/juce_core.h>

#include <memory>

class KeywiseScanReportSpool
{
public:
    explicit KeywiseScanReportSpool (const juce::File& databaseFile);
    ~KeywiseScanReportSpool();

    KeywiseScanReportSpool (const KeywiseScanReportSpool&) = delete;
    KeywiseScanReportSpool& operator= (const KeywiseScanReportSpool&) = delete;

    /** Appends the object as the report writes it (one line), after ", " unless it is the first. */
    void add (const juce::var& trackObject);

    /** Copies what was added to the stream, once; false when the spool or the stream failed. */
    bool writeTo (juce::OutputStream& stream);

private:
    std::unique_ptr<juce::TemporaryFile> file;
    juce::MemoryBlock memory;
    std::unique_ptr<juce::OutputStream> out;
    juce::int64 size = 0;
    bool failed = false;
};
