/*
 * Collects appended bytes in memory and moves them in blocks to a nameless file on disk, from
 * which readers take them back through the same descriptor, each at a position of its own. One
 * error number is shared by every step: once it is set, append and flush refuse, so the first
 * failure stays the one reported. Content must be flushed before a reader is made to be seen by
 * it. Two free functions turn an errno or a database error text into a sentence for the user.
 */
#include "KeywiseSpoolFile.h"

#include "KeywiseLibraryFaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
// The fill level at which append writes out, not a cap: one append of 100,000 bytes is buffered
// whole, then written.
constexpr size_t bufferBytes = 1 << 16;

// The caller owns the returned descriptor. errorNumber is set only on failure, because any value
// but 0 counts as failed.
int makeUnnamedFile (const juce::File& folder, int& errorNumber)
{
    const auto path = folder.getFullPathName().toStdString();
    int handle = ::open (path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);

    if (handle >= 0)
        return handle;

    // File systems without unnamed files: a name for as long as it takes to remove it.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
    {
        auto name = path + "/.keywise-spool-XXXXXX";
        // mkostemp replaces the X's in place, so name then holds the real path that unlink needs.
        handle = ::mkostemp (name.data(), O_CLOEXEC);

        if (handle >= 0)
        {
            ::unlink (name.c_str());
            return handle;
        }
    }

    errorNumber = errno;
    return -1;
}

// Reads the spool's descriptor at its own position, so readers and the writer never share one.
class SpoolReader final : public juce::InputStream
{
public:
    SpoolReader (int handleToRead, juce::int64 sizeToRead) : handle (handleToRead), total (sizeToRead) {}

    juce::int64 getTotalLength() override { return total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, total, newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        // A negative maxBytes counts as 0, and the end limits the rest: at position 90 of 100, a
        // request for 64 becomes 10.
        const auto wanted = (size_t) std::min ((juce::int64) std::max (0, maxBytes), total - position);
        size_t done = 0;

        while (done < wanted)
        {
            // pread leaves the descriptor's file offset alone; write relies on that offset to go
            // on at the end.
            const auto got = ::pread (handle, static_cast<char*> (destination) + done, wanted - done, (off_t) (position + (juce::int64) done));

            if (got < 0 && errno == EINTR)
                continue;

            // An error and an early end of file both give a short count, so callers compare it
            // with what they asked for.
            if (got <= 0)
                break;

            done += (size_t) got;
        }

        position += (juce::int64) done;
        return (int) done;
    }

private:
    const int handle;
    const juce::int64 total;
    juce::int64 position = 0;
};
} // namespace

KeywiseSpoolFile::KeywiseSpoolFile (const juce::File& folder)
{
    handle = makeUnnamedFile (folder, errorNumber);
}

KeywiseSpoolFile::~KeywiseSpoolFile()
{
    if (handle >= 0)
        ::close (handle);
}

bool KeywiseSpoolFile::append (const void* data, size_t bytes)
{
    if (handle < 0 || hasFailed())
        return false;

    buffer.append (static_cast<const char*> (data), bytes);
    size += (juce::int64) bytes;
    // True below the threshold means buffered only; a full disk may first show in a later append
    // or in flush.
    return buffer.size() < bufferBytes || writeBuffer();
}

bool KeywiseSpoolFile::flush()
{
    return handle >= 0 && ! hasFailed() && writeBuffer();
}

// write may take only part, hence the loop. After a failure the buffer keeps bytes that may
// already be in the file; the error number blocks a second attempt that would repeat them.
bool KeywiseSpoolFile::writeBuffer()
{
    size_t done = 0;

    while (done < buffer.size())
    {
        const auto written = ::write (handle, buffer.data() + done, buffer.size() - done);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            // A write of 0 bytes sets no errno, and without a number hasFailed() would stay false.
            errorNumber = written < 0 ? errno : ENOSPC;
            return false;
        }

        done += (size_t) written;
    }

    buffer.clear();
    return true;
}

std::unique_ptr<juce::InputStream> KeywiseSpoolFile::createReader() const
{
    // With 65,536 bytes written and 100 buffered, size is 65,636 and the reader ends at 65,536.
    // That end is fixed here; later appends do not move it.
    return std::make_unique<SpoolReader> (handle, size - (juce::int64) buffer.size());
}

juce::String describeLibrarySpoolFailure (const juce::File& databaseFile, int errorNumber)
{
    const auto reason = juce::String (std::strerror (errorNumber));

    if (errorNumber == ENOSPC || errorNumber == EDQUOT)
        return "The disk of the Library " + databaseFile.getFullPathName() + " is full (" + reason
               + "): nothing was stored; free some space and scan again.";

    return "The scan could not keep its results in the folder of the Library " + databaseFile.getFullPathName() + ": " + reason;
}

juce::String describeLibraryWriteFailure (const juce::File& databaseFile, const juce::String& error)
{
    // Only a text arrives here, so the match on it chooses ENOSPC, which selects the disk-full
    // sentence.
    return error.containsIgnoreCase ("disk is full") ? describeLibrarySpoolFailure (databaseFile, ENOSPC)
                                                     : describeLibraryFault (databaseFile, error, "nothing was stored");
}
