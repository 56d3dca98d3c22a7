#pragma once

// An append-only file with no name, for what a long batch must keep until its end without holding
// it in memory. It is made in a given folder with O_TMPFILE (or made and unlinked at once where the
// file system has no O_TMPFILE), so a killed process leaves nothing behind: the space goes with
// the last descriptor. Appends are buffered; the first failure is kept with its errno.

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

class KeywiseSpoolFile
{
public:
    /** Makes the file in the folder; isOpen() false (with the errno) when it cannot. */
    explicit KeywiseSpoolFile (const juce::File& folder);
    ~KeywiseSpoolFile();

    KeywiseSpoolFile (const KeywiseSpoolFile&) = delete;
    KeywiseSpoolFile& operator= (const KeywiseSpoolFile&) = delete;

    bool isOpen() const { return handle >= 0; }

    /** False once any append or flush failed; nothing more is written then. */
    bool append (const void* data, size_t size);
    /** Writes what waits in the buffer; false when this or an earlier step failed. */
    bool flush();

    bool hasFailed() const { return errorNumber != 0; }
    /** The errno of the first failure; 0 while there is none. */
    int getErrorNumber() const { return errorNumber; }

    /** The bytes appended so far, buffered ones included. */
    juce::int64 getSize() const { return size; }

    /** Reads the flushed content from its start; the spool must outlive the stream. */
    std::unique_ptr<juce::InputStream> createReader() const;

private:
    bool writeBuffer();

    int handle = -1;
    int errorNumber = 0;
    std::string buffer;
    juce::int64 size = 0;
};

/** The sentence for a spool in the Library's folder that failed with the errno: one that says the
    disk is full and names the Library when it is (ENOSPC, EDQUOT), else one that names the Library
    and gives the system's reason. */
juce::String describeLibrarySpoolFailure (const juce::File& databaseFile, int errorNumber);

/** The same sentence for a Library write that failed for want of room (SQLite's "database or disk
    is full"); any other fault of the Library as describeLibraryFault says it, nothing stored. */
juce::String describeLibraryWriteFailure (const juce::File& databaseFile, const juce::String& error);
