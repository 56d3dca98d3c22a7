#pragma once

// The records of a scan's analyses, kept on disk until the batch ends so that they enter the
// Library in one short write instead of holding its write lock for the whole batch. They wait in
// an unnamed file in the given folder (nothing is left behind by a kill), each in a form that gives
// back every text and number as it was.

#include "KeywiseSpoolFile.h"
#include "KeywiseTrackRecord.h"

#include <functional>

class KeywiseTrackRecordSpool
{
public:
    explicit KeywiseTrackRecordSpool (const juce::File& folder) : file (folder) {}

    /** False with the errno when the file could not be made. */
    bool isOpen() const { return file.isOpen(); }

    /** False once the spool failed (the errno says why); nothing more is kept then. */
    bool add (const KeywiseTrackRecord& record);

    int getErrorNumber() const { return file.getErrorNumber(); }
    int getCount() const { return count; }

    /** Hands every record back in the order added; stops at the first false from the callback or
        at a record that cannot be read back (false, with the reason in the error). */
    bool forEach (const std::function<bool (const KeywiseTrackRecord&)>& use, juce::String& error);

private:
    KeywiseSpoolFile file;
    int count = 0;
};
