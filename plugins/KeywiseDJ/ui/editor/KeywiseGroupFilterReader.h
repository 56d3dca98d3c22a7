#pragma once

// Reads the Library's group filter entries (local groups and shared collections with their track
// counts) on a thread of its own and hands each result to the message thread. Counting the
// memberships of a large Library takes tens of milliseconds, too long to hold the message thread
// while a group prompt opens. One read runs at a time; a read asked for meanwhile runs after it,
// so the last result always reflects the Library as it was after the last request. Each read
// comes with the stamp of the group lists, taken first, so that a change between the two shows
// as a stamp that no longer matches rather than as entries taken for newer than they are.

#include "KeywiseLibrary.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class KeywiseGroupFilterReader
{
public:
    struct Read
    {
        KeywiseLibrary::GroupListStamp stamp;
        KeywiseLibrary::GroupListResult filters;
    };

    /** The stamp, then the entries; on the calling thread. */
    static Read read (const juce::File& databaseFile);

    using Delivery = std::function<void (Read)>;

    /** onRead is called on the message thread, never after destruction. */
    explicit KeywiseGroupFilterReader (Delivery onRead);
    /** Waits for a read under way; its result is dropped. Message thread. */
    ~KeywiseGroupFilterReader();

    /** Message thread. The thread starts with the first request. */
    void requestRead (const juce::File& databaseFile);

private:
    void run();

    std::shared_ptr<Delivery> delivery;
    std::mutex lock;
    std::condition_variable wake;
    juce::File pendingFile;
    bool readPending = false;
    bool stopping = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (KeywiseGroupFilterReader)
};
