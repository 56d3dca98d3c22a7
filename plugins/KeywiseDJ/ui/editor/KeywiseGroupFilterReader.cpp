/*
 * Runs group list reads on one worker thread and posts each result to the message thread. Requests
 * and shutdown reach the worker through flags under the lock, and the condition variable wakes it.
 */
#include "KeywiseGroupFilterReader.h"

#include "KeywiseLibraryGroup.h"

KeywiseGroupFilterReader::Read KeywiseGroupFilterReader::read (const juce::File& databaseFile)
{
    Read result;
    result.stamp = KeywiseLibrary::readGroupListStamp (databaseFile);
    result.filters = KeywiseLibrary::listGroupFilters (databaseFile);
    return result;
}

KeywiseGroupFilterReader::KeywiseGroupFilterReader (Delivery onRead)
    : delivery (std::make_shared<Delivery> (std::move (onRead)))
{
}

KeywiseGroupFilterReader::~KeywiseGroupFilterReader()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        stopping = true;
    }

    wake.notify_all();

    if (thread.joinable())
        thread.join();

    // Results already posted find no receiver: they run on this thread, after this point.
    delivery.reset();
}

void KeywiseGroupFilterReader::requestRead (const juce::File& databaseFile)
{
    {
        const std::lock_guard<std::mutex> held (lock);
        // A newer request replaces one still waiting, so several requests during a read lead to a
        // single further read, of the last file.
        pendingFile = databaseFile;
        readPending = true;
    }

    if (! thread.joinable())
        thread = std::thread ([this] { run(); });

    wake.notify_all();
}

void KeywiseGroupFilterReader::run()
{
    // Held weakly, so that the destructor's reset really frees the callback and late results are
    // dropped.
    const std::weak_ptr<Delivery> receiver (delivery);

    for (;;)
    {
        juce::File file;

        {
            std::unique_lock<std::mutex> held (lock);
            wake.wait (held, [this] { return stopping || readPending; });

            if (stopping)
                return;

            file = pendingFile;
            readPending = false;
        }

        // Reads without the lock, so requestRead does not wait for the database.
        auto result = read (file);

        juce::MessageManager::callAsync ([receiver, result = std::move (result)]() mutable {
            if (const auto onRead = receiver.lock(); onRead != nullptr && *onRead != nullptr)
                (*onRead) (std::move (result));
        });
    }
}
