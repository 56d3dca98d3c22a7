#pragma once

// Decodes the JSON columns of a large track read beside it. Parsing the identity, key evidence and
// level documents is most of the time of reading a Library, and only the statement's stepping has
// to stay on one thread: rows are handed in as read (their documents undecoded), and batches of
// them are decoded by a few helper threads meanwhile. The records come out in the order handed in.

#include "KeywiseTrackRows.h"

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <vector>

class KeywiseTrackRowDecoder
{
public:
    KeywiseTrackRowDecoder();
    ~KeywiseTrackRowDecoder();

    /** The record read with readTrackRowValues and its documents; decoded later. */
    void add (KeywiseTrackRecord&& record, KeywiseTrackRowDocuments&& documents);

    /** Every record handed in, decoded, in order. */
    std::vector<KeywiseTrackRecord> finish();

    /** Stops the helpers without waiting for the rest of their batches; what was read is freed
        in the background. */
    void cancel();

private:
    struct Batch
    {
        std::vector<KeywiseTrackRecord> records;
        std::vector<KeywiseTrackRowDocuments> documents;
        std::future<void> decoded;
    };

    void decode (Batch& batch);
    void submit();
    void waitForAll();

    std::vector<std::unique_ptr<Batch>> batches;
    std::unique_ptr<Batch> filling;
    std::deque<Batch*> running;
    std::atomic<bool> stopping { false };
    const size_t helperCount;
};
