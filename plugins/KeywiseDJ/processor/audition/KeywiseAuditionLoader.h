#pragma once

// Opens tracks for audition on its own thread, so that the message thread never waits for a file
// to be probed or for a plug-in's track bytes to arrive from the application. The editor requests
// loads, polls takeResult in its timer and hands the opened track to the track player. Only the
// newest request counts: a result whose request was superseded is thrown away, never published.
//
// Threads: the message thread (requestLoad, takeResult, the accessors, destruction) and the
// loader's thread. The mutex guards every field but the thread handle; opening runs without it.

#include "KeywiseTrackPlayer.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

class KeywiseLibraryAgentClient;

class KeywiseAuditionLoader
{
public:
    struct LoadRequest
    {
        uint64_t generation = 0;                     // assigned by requestLoad
        juce::String path;                           // local path, or the track's Library path in a plug-in
        juce::String trackId;                        // the track's portable id; used only with a client
        KeywiseLibraryAgentClient* client = nullptr; // not owned; null in the application
        double playbackRate = 1.0;
    };

    struct LoadResult
    {
        double playbackRate = 1.0;
        KeywiseTrackPlayer::OpenedTrack track;
    };

    /** Starts the thread; throws std::system_error when it cannot be started. */
    KeywiseAuditionLoader();
    /** Waits for an open in progress and publishes nothing more. */
    ~KeywiseAuditionLoader();

    void requestLoad (LoadRequest request);
    std::optional<LoadResult> takeResult();
    /** Drops the pending request and any result not yet taken; a load under way finishes unseen. */
    void cancel();

    /** A result waits to be taken. */
    bool hasResult() const;
    /** From a request until its result is taken. */
    bool isLoading() const;
    /** The newest request's path and rate; empty and 1.0 when idle. */
    juce::String getLoadingPath() const;
    double getLoadingRate() const;

    /** The opening step of the thread, on the calling thread: through the client's track stream
        when the request has a client, else from the local file. */
    static KeywiseTrackPlayer::OpenedTrack openTrack (const LoadRequest& request);

private:
    void run();

    mutable std::mutex mutex;
    std::condition_variable wakeUp;
    std::optional<LoadRequest> pendingRequest;
    std::optional<LoadResult> finishedResult;
    uint64_t generationCounter = 0;
    juce::String loadingPath;
    double loadingRate = 1.0;
    bool loading = false;
    bool stop = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (KeywiseAuditionLoader)
};
