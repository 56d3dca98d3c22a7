/*
 * Opens one track at a time on a worker thread and holds the outcome until it is collected. A
 * request replaces whatever is pending, wakes the worker and gets a new generation number; the
 * worker opens the track without the lock and publishes it only if that number is still current.
 * Failed opens are published too, with their error text, so the caller learns of them through
 * takeResult.
 */
#include "KeywiseAuditionLoader.h"

#include "KeywiseLibraryAgentClient.h"
#include "KeywiseLibraryAgentProtocol.h"

// The thread is the last member declared, so the mutex and the other fields exist before run uses
// them.
KeywiseAuditionLoader::KeywiseAuditionLoader()
    : thread ([this] { run(); })
{
}

KeywiseAuditionLoader::~KeywiseAuditionLoader()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Set under the mutex so that the worker cannot miss it between testing its wait condition
        // and going to sleep.
        stop = true;
        pendingRequest.reset();
        finishedResult.reset();
    }

    wakeUp.notify_all();
    thread.join();
}

void KeywiseAuditionLoader::requestLoad (LoadRequest request)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Outdates a load under way: if request 1 is still opening when request 2 arrives, the
        // counter is 2 and the first result is dropped.
        request.generation = ++generationCounter;
        finishedResult.reset();
        loadingPath = request.path;
        loadingRate = request.playbackRate;
        loading = true;
        // Comes last because the move empties the request, whose path and rate are copied above.
        pendingRequest = std::move (request);
    }

    wakeUp.notify_all();
}

void KeywiseAuditionLoader::cancel()
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Advancing the counter without a new request leaves a load under way with a number that no
    // longer matches.
    ++generationCounter;
    pendingRequest.reset();
    finishedResult.reset();
    loadingPath = {};
    loadingRate = 1.0;
    loading = false;
}

std::optional<KeywiseAuditionLoader::LoadResult> KeywiseAuditionLoader::takeResult()
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (! finishedResult.has_value())
        return std::nullopt;

    auto result = std::move (finishedResult);
    // Moving from an optional leaves it holding a value, so without this reset hasResult would
    // stay true.
    finishedResult.reset();
    loadingPath = {};
    loadingRate = 1.0;
    loading = false;
    return result;
}

bool KeywiseAuditionLoader::hasResult() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return finishedResult.has_value();
}

bool KeywiseAuditionLoader::isLoading() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return loading;
}

juce::String KeywiseAuditionLoader::getLoadingPath() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return loadingPath;
}

double KeywiseAuditionLoader::getLoadingRate() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return loadingRate;
}

// Takes no lock and touches no loader state. A client in the request must outlive both this call
// and the returned track, whose stream reads through it.
KeywiseTrackPlayer::OpenedTrack KeywiseAuditionLoader::openTrack (const LoadRequest& request)
{
    if (request.client == nullptr)
        return KeywiseTrackPlayer::openFile (request.path);

    KeywiseLibraryAgentProtocol::Message reply;
    juce::String error;

    if (! request.client->requestTrackOpen (request.trackId, reply, error))
    {
        KeywiseTrackPlayer::OpenedTrack failed;
        failed.path = request.path;
        failed.errorText = error;
        return failed;
    }

    auto* track = new KeywiseLibraryAgentClient::TrackInputStream (*request.client, reply.sessionId, (int64_t) reply.length);
    // The final true hands the raw stream to the buffer, which deletes it; buffering gathers small
    // reads into chunk-sized ones.
    auto buffered = std::make_unique<juce::BufferedInputStream> (track, (int) KeywiseLibraryAgentProtocol::maximumTrackChunkSize, true);
    return KeywiseTrackPlayer::openStream (request.path, std::move (buffered));
}

void KeywiseAuditionLoader::run()
{
    for (;;)
    {
        LoadRequest request;

        {
            std::unique_lock<std::mutex> lock (mutex);
            // The condition also covers spurious wake-ups and a request made before the worker
            // first got here.
            wakeUp.wait (lock, [this] { return stop || pendingRequest.has_value(); });

            if (stop)
                return;

            request = std::move (*pendingRequest);
            // Emptied before opening, so a request that arrives meanwhile is seen on the next
            // pass.
            pendingRequest.reset();
        }

        auto opened = openTrack (request);

        // An opened track that is not published is destroyed after the lock is released: closing
        // a plug-in's stream sends a message to the application.
        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (stop)
                return;

            if (request.generation == generationCounter)
                finishedResult = LoadResult { request.playbackRate, std::move (opened) };
        }
    }
}
