// The Mix document worker: what it accepts, the order and numbers of its results, the collapsing of
// queued saves and the saves that still reach the disk when it stops. The worker under test holds
// the first request it runs once armed, until the test releases it, so what is queued behind that
// request is known without any timing.

#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixDocumentWorker.h"
#include "KeywiseMixLocations.h"

#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

namespace
{
class GatedWorker : public KeywiseMixDocumentWorker
{
public:
    using KeywiseMixDocumentWorker::KeywiseMixDocumentWorker;

    ~GatedWorker() override
    {
        release();
        stop();
    }

    /** The next request to run waits for release. */
    void arm()
    {
        const std::lock_guard<std::mutex> lock (gateMutex);
        armed = true;
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock (gateMutex);
            armed = false;
        }

        gateCondition.notify_all();
    }

protected:
    void aboutToExecute (const KeywiseMixDocumentRequest&) override
    {
        std::unique_lock<std::mutex> lock (gateMutex);
        gateCondition.wait (lock, [this] { return ! armed; });
    }

private:
    std::mutex gateMutex;
    std::condition_variable gateCondition;
    bool armed = false;
};

class KeywiseMixDocumentWorkerTest : public ::testing::Test
{
protected:
    KeywiseTestFolder temporary { "keywise-mix-worker" };
    const juce::File& folder = temporary.folder;
    juce::File gate = folder.getChildFile ("gate.kwxmix");

    /** All results up to and including the one with the sequence number; fails after 20 s. */
    std::vector<KeywiseMixWorkerResult> collectUntil (KeywiseMixDocumentWorker& worker, uint64_t sequence)
    {
        std::vector<KeywiseMixWorkerResult> collected;

        for (int attempt = 0; attempt < 20000; ++attempt)
        {
            for (auto& result : worker.takeResults())
                collected.push_back (std::move (result));

            if (! collected.empty() && collected.back().sequence >= sequence)
                return collected;

            juce::Thread::sleep (1);
        }

        ADD_FAILURE() << "no result " << sequence;
        return collected;
    }

    /** A request that the armed worker holds: an export of the active document. */
    uint64_t requestGate (GatedWorker& worker, const KeywiseMixCatalogSnapshot& active)
    {
        worker.arm();
        return worker.requestExport (active.document, folder.getChildFile ("gate.kwxmix"));
    }

    /** The stack with one more revision that sets the track count. */
    static KeywiseMixUndoStack edited (KeywiseMixUndoStack stack, int trackCount)
    {
        auto document = stack.getCurrentDocument();
        document.targetTrackCount = trackCount;
        stack.push ("Change Mix Length", document);
        return stack;
    }

    int storedTrackCount (const juce::String& mixId) const
    {
        return readMixDocumentFile (mixFileFor (folder, mixId)).document.targetTrackCount;
    }
};

std::vector<uint64_t> sequencesOf (const std::vector<KeywiseMixWorkerResult>& results)
{
    std::vector<uint64_t> sequences;

    for (const auto& result : results)
        sequences.push_back (result.sequence);

    return sequences;
}
} // namespace

TEST_F (KeywiseMixDocumentWorkerTest, RefusesBeforeStartAndOpensFirst)
{
    GatedWorker worker (folder);
    EXPECT_EQ (worker.requestSave ("0123456789abcdef0123456789abcdef", {}), 0u);
    EXPECT_EQ (worker.requestExport ({}, folder.getChildFile ("early.kwxmix")), 0u);

    ASSERT_TRUE (worker.start ({}).wasOk());
    const auto opened = collectUntil (worker, 0);
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0].sequence, 0u);
    EXPECT_EQ (opened[0].kind, 0);
    EXPECT_EQ (opened[0].error, "");
    ASSERT_TRUE (opened[0].snapshot.has_value());
    EXPECT_EQ (opened[0].snapshot->document.name, "Untitled Mix");
    EXPECT_FALSE (folder.getChildFile ("early.kwxmix").exists());

    // The first accepted request is number 1, and an export carries its file and no snapshot.
    const auto exportFile = folder.getChildFile ("exported.kwxmix");
    const auto exported = worker.requestExport (opened[0].snapshot->document, exportFile);
    EXPECT_EQ (exported, 1u);
    const auto results = collectUntil (worker, exported);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].kind, KeywiseMixDocumentRequest::exportMix);
    EXPECT_EQ (results[0].file, exportFile);
    EXPECT_FALSE (results[0].snapshot.has_value());
    EXPECT_TRUE (exportFile.existsAsFile());
}

// Queued saves of one Mix collapse into the newest, but never across another request.
TEST_F (KeywiseMixDocumentWorkerTest, QueuedSavesOfOneMixCollapseIntoTheNewest)
{
    GatedWorker worker (folder);
    ASSERT_TRUE (worker.start ({}).wasOk());
    const auto active = *collectUntil (worker, 0).front().snapshot;
    const auto& id = active.activeMixId;

    const auto gated = requestGate (worker, active);
    const uint64_t saves[] { worker.requestSave (id, edited (active.undoStack, 11)), worker.requestSave (id, edited (active.undoStack, 12)),
                             worker.requestSave (id, edited (active.undoStack, 13)) };
    const auto rename = worker.requestRename (id, edited (active.undoStack, 14));
    const auto last = worker.requestSave (id, edited (active.undoStack, 15));
    EXPECT_EQ (std::vector<uint64_t> (std::begin (saves), std::end (saves)), (std::vector<uint64_t> { gated + 1, gated + 2, gated + 3 }));

    worker.release();
    const auto results = collectUntil (worker, last);
    EXPECT_EQ (sequencesOf (results), (std::vector<uint64_t> { gated, saves[2], rename, last }));

    for (const auto& result : results)
        EXPECT_EQ (result.error, "") << result.sequence;

    EXPECT_EQ (storedTrackCount (id), 15);
}

// A publication queued for a Mix reaches every later save of it, also one of a stack captured before.
TEST_F (KeywiseMixDocumentWorkerTest, PendingPublicationReachesLaterSaves)
{
    GatedWorker worker (folder);
    ASSERT_TRUE (worker.start ({}).wasOk());
    const auto active = *collectUntil (worker, 0).front().snapshot;

    KeywiseMixPublicationState publication;
    publication.id = "publication-0123456789abcdef";
    publication.url = "https://mixes.example.com/mix/?id=publication-0123456789abcdef";
    publication.serviceUrl = "https://mixes.example.com";
    publication.contentHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    worker.requestPublicationAssociation (active.activeMixId, publication);
    const auto saved = worker.requestSave (active.activeMixId, edited (active.undoStack, 21));

    const auto results = collectUntil (worker, saved);
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[0].publication, std::optional<KeywiseMixPublicationState> (publication));
    EXPECT_EQ (results[0].error, "");
    EXPECT_EQ (results[1].error, "");
    const auto stored = readMixDocumentFile (mixFileFor (folder, active.activeMixId));
    EXPECT_EQ (stored.error, "");
    EXPECT_EQ (stored.document.sharing.publication, publication);
}

// Stopping refuses new requests but still writes what is queued; those results are dropped.
TEST_F (KeywiseMixDocumentWorkerTest, StopWritesTheQueuedSaves)
{
    juce::String firstId, secondId;
    KeywiseMixUndoStack firstStack, secondStack;

    {
        KeywiseMixCatalog catalog (folder);
        const auto first = catalog.open ({});
        const auto second = catalog.createNamedMix ("Second");
        ASSERT_EQ (second.error, "");
        firstId = first.snapshot.activeMixId;
        secondId = second.snapshot.activeMixId;
        firstStack = first.snapshot.undoStack;
        secondStack = second.snapshot.undoStack;
    }

    GatedWorker worker (folder);
    ASSERT_TRUE (worker.start ({}).wasOk());
    const auto active = *collectUntil (worker, 0).front().snapshot;
    requestGate (worker, active);
    ASSERT_NE (worker.requestSave (firstId, edited (firstStack, 31)), 0u);
    ASSERT_NE (worker.requestSave (secondId, edited (secondStack, 32)), 0u);

    std::thread stopper ([&worker] { worker.stop(); });

    // Probes are accepted until the stop is under way; each only exports a copy.
    while (worker.requestExport ({}, folder.getChildFile ("probe.kwxmix")) != 0)
        juce::Thread::sleep (1);

    worker.release();
    stopper.join();

    EXPECT_EQ (storedTrackCount (firstId), 31);
    EXPECT_EQ (storedTrackCount (secondId), 32);
    EXPECT_TRUE (worker.takeResults().empty());
    EXPECT_EQ (worker.requestSave (firstId, firstStack), 0u);
}
