#include "KeywiseTrackRowDecoder.h"

#include "PluginBackgroundRelease.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace
{
// Large enough that starting a helper is a small part of its work, small enough that a stop
// waits for little: a row's documents take from microseconds to a few hundred.
constexpr size_t rowsPerBatch = 256;

size_t chooseHelperCount()
{
    // The machine is shared with the message thread, audio and the scan queue's analyses.
    const auto hardware = (size_t) std::max (1u, std::thread::hardware_concurrency());
    return std::clamp<size_t> (hardware / 2, 1, 4);
}
} // namespace

KeywiseTrackRowDecoder::KeywiseTrackRowDecoder() : helperCount (chooseHelperCount())
{
}

KeywiseTrackRowDecoder::~KeywiseTrackRowDecoder()
{
    cancel();
}

void KeywiseTrackRowDecoder::add (KeywiseTrackRecord&& record, KeywiseTrackRowDocuments&& documents)
{
    if (filling == nullptr)
    {
        filling = std::make_unique<Batch>();
        filling->records.reserve (rowsPerBatch);
        filling->documents.reserve (rowsPerBatch);
    }

    filling->records.push_back (std::move (record));
    filling->documents.push_back (std::move (documents));

    if (filling->records.size() == rowsPerBatch)
        submit();
}

void KeywiseTrackRowDecoder::decode (Batch& batch)
{
    for (size_t i = 0; i < batch.records.size() && ! stopping.load (std::memory_order_relaxed); ++i)
        decodeTrackRowDocuments (batch.records[i], batch.documents[i]);

    batch.documents.clear();
}

void KeywiseTrackRowDecoder::submit()
{
    auto* batch = filling.get();
    batches.push_back (std::move (filling));

    // At most helperCount batches at once: the oldest is waited for before another starts.
    while (running.size() >= helperCount)
    {
        running.front()->decoded.wait();
        running.pop_front();
    }

    try
    {
        batch->decoded = std::async (std::launch::async, [this, batch] { decode (*batch); });
        running.push_back (batch);
    }
    catch (const std::system_error&)
    {
        decode (*batch);
    }
}

void KeywiseTrackRowDecoder::waitForAll()
{
    for (auto* batch : running)
        batch->decoded.wait();

    running.clear();
}

std::vector<KeywiseTrackRecord> KeywiseTrackRowDecoder::finish()
{
    // The last, partial batch is decoded here: a small read starts no helper at all.
    if (filling != nullptr)
    {
        decode (*filling);
        batches.push_back (std::move (filling));
    }

    waitForAll();

    size_t total = 0;

    for (const auto& batch : batches)
        total += batch->records.size();

    std::vector<KeywiseTrackRecord> records;
    records.reserve (total);

    for (auto& batch : batches)
        for (auto& record : batch->records)
            records.push_back (std::move (record));

    batches.clear();
    return records;
}

void KeywiseTrackRowDecoder::cancel()
{
    stopping = true;
    waitForAll();

    if (filling != nullptr)
        batches.push_back (std::move (filling));

    if (! batches.empty())
        PluginBackgroundRelease::release (std::move (batches));

    batches.clear();
}
