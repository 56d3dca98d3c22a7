/*
 * Drives a generator that runs one planner at a time on a thread of its own, and checks starting,
 * cancelling, stopping and abandoning a run. Two tests put in planners of their own to control the
 * timing, the others use a search that ends only on a cancel, or the default planner. The test
 * thread and the search meet through atomic flags, and results come back by polling takeResult
 * until it yields an outcome.
 */
#include "KeywiseMixGenerator.h"

#include "KeywiseWaitLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using Result = KeywiseMixPlanner::Result;
using Request = KeywiseMixPlanner::Request;

// A search that runs until it is asked to stop, reporting progress as a planner does.
struct LongSearch
{
    Result operator() (const Request& request) const
    {
        started->store (true);
        request.reportProgress (0.25);

        // The loop has no end of its own, so a test using this search has to cancel, stop or
        // abandon the run, or destroy the generator.
        while (! request.isCancelled())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        sawCancel->store (true);
        Result result;
        result.error = "stopped early";
        return result;
    }

    // Held by shared pointer so that a copy of the search given to a generator still sets the
    // flags the test reads through its own object.
    std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<std::atomic<bool>> sawCancel = std::make_shared<std::atomic<bool>> (false);
};

std::optional<KeywiseMixGenerator::Outcome> waitForOutcome (KeywiseMixGenerator& generator)
{
    std::optional<KeywiseMixGenerator::Outcome> outcome;
    // The condition stores each poll in outcome, because an outcome can be taken only once: the
    // poll that succeeds must also keep it. If the wait gives up, the optional stays empty, so
    // callers check it before dereferencing.
    keywiseWaitUntil ([&] { return (outcome = generator.takeResult()).has_value(); }, 1);
    return outcome;
}

bool waitFor (const std::atomic<bool>& flag)
{
    return keywiseWaitUntil ([&flag] { return flag.load(); }, 1);
}

// Requests carry its address to another thread, so it lives at namespace scope and outlasts each
// test body.
const std::vector<KeywiseTrackRecord> noTracks;
} // namespace

TEST (KeywiseMixGenerator, OneGenerationAtATimeWithAWorkingCancel)
{
    LongSearch search;
    KeywiseMixGenerator generator (search);
    EXPECT_FALSE (generator.cancel()) << "nothing runs yet";

    ASSERT_TRUE (generator.start (Request (&noTracks), true));
    // Refused while the first run is active. It passes false where the first passed true, so
    // segmentOnly below also shows that the refusal left the first request alone.
    EXPECT_FALSE (generator.start (Request (&noTracks), false));
    ASSERT_TRUE (waitFor (*search.started));
    EXPECT_TRUE (generator.isRunning());
    EXPECT_FALSE (generator.takeResult().has_value()) << "nothing while running";
    EXPECT_EQ (generator.getStatus().progress, 0.25);
    EXPECT_FALSE (generator.getStatus().stopping);

    EXPECT_TRUE (generator.cancel());
    EXPECT_FALSE (generator.cancel());
    EXPECT_TRUE (generator.getStatus().stopping) << "running holds until the outcome is taken";

    const auto outcome = waitForOutcome (generator);
    ASSERT_TRUE (outcome.has_value());
    EXPECT_EQ (outcome->generation, 1u);
    EXPECT_TRUE (outcome->result.cancelled);
    EXPECT_TRUE (outcome->segmentOnly);
    EXPECT_EQ (outcome->result.error, "stopped early");
    EXPECT_FALSE (generator.isRunning());
    EXPECT_FALSE (generator.takeResult().has_value()) << "an outcome is taken once";
    EXPECT_FALSE (generator.cancel()) << "nothing left to stop";

    // The next generation has the next number and starts without a cancel.
    ASSERT_TRUE (generator.start (Request (&noTracks), false));
    // A pending cancel makes cancel return false, as above, so true here shows the earlier one was
    // cleared. The started flag is still set from the first run and could not be waited on again.
    ASSERT_TRUE (generator.cancel());
    const auto next = waitForOutcome (generator);
    ASSERT_TRUE (next.has_value());
    EXPECT_EQ (next->generation, 2u);
    EXPECT_FALSE (next->segmentOnly);
}

TEST (KeywiseMixGenerator, StopWaitsForThePlannerAndDropsItsOutcome)
{
    LongSearch search;
    KeywiseMixGenerator generator (search);
    ASSERT_TRUE (generator.start (Request (&noTracks), false));
    // Without this wait, stop could arrive before the search has begun, and sawCancel might never
    // be set.
    ASSERT_TRUE (waitFor (*search.started));

    generator.stop();
    EXPECT_TRUE (search.sawCancel->load()) << "stop returns once the planner has seen the cancel";
    EXPECT_FALSE (generator.isRunning());
    EXPECT_FALSE (generator.takeResult().has_value());
    EXPECT_FALSE (generator.getStatus().running);

    // The destructor stops a running generation too.
    LongSearch another;
    {
        KeywiseMixGenerator owned (another);
        ASSERT_TRUE (owned.start (Request (&noTracks), false));
        ASSERT_TRUE (waitFor (*another.started));
    }
    // Read at once, without waiting: the destructor itself must have waited for the search.
    EXPECT_TRUE (another.sawCancel->load());
}

TEST (KeywiseMixGenerator, TheProductPlannerRunsOnTheGenerationThread)
{
    KeywiseMixGenerator generator;
    Request request (&noTracks);
    request.targetTrackCount = 3;
    ASSERT_TRUE (generator.start (std::move (request), false));

    const auto outcome = waitForOutcome (generator);
    ASSERT_TRUE (outcome.has_value());
    EXPECT_FALSE (outcome->result.cancelled);
    EXPECT_TRUE (outcome->result.error.isNotEmpty()) << "an empty Library gives no tracklist";
}

TEST (KeywiseMixGenerator, ThePreparationRunsOnTheGenerationThreadBeforeThePlanner)
{
    // The preparation holds its thread until released: start returns meanwhile, so the caller's
    // message never waits for it, and the planner only begins once it is done.
    std::atomic<bool> release { false }, prepared { false };
    std::thread::id preparedOn;
    auto plannerSawPrepared = std::make_shared<std::atomic<bool>> (false);
    // The flags captured by reference are declared before the generator, so they are destroyed
    // after it, once its destructor has ended any run.
    KeywiseMixGenerator generator ([&prepared, plannerSawPrepared] (const Request&) {
        plannerSawPrepared->store (prepared.load());
        return Result();
    });

    ASSERT_TRUE (generator.start (Request (&noTracks), false, [&] {
        preparedOn = std::this_thread::get_id();
        keywiseWaitUntil ([&] { return release.load(); }, 1);
        prepared = true;
    }));
    EXPECT_FALSE (prepared.load()) << "start returned before the preparation ended";
    EXPECT_TRUE (generator.isRunning());
    release = true;

    const auto outcome = waitForOutcome (generator);
    ASSERT_TRUE (outcome.has_value());
    EXPECT_TRUE (prepared.load());
    EXPECT_TRUE (plannerSawPrepared->load()) << "the planner ran after the preparation";
    // A plain id is enough here, since it is read only after the outcome of the run that wrote it
    // was taken.
    EXPECT_NE (preparedOn, std::this_thread::get_id());
}

TEST (KeywiseMixGenerator, AbandonGivesARunUpWithoutWaiting)
{
    LongSearch search;
    KeywiseMixGenerator generator (search);
    ASSERT_TRUE (generator.start (Request (&noTracks), false));
    ASSERT_TRUE (waitFor (*search.started));

    generator.abandon();
    EXPECT_FALSE (generator.isRunning()) << "given up at once";
    ASSERT_TRUE (waitFor (*search.sawCancel));
    // The search sets sawCancel before it returns its result, so the pause gives the late outcome
    // time to arrive and be dropped.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (generator.takeResult().has_value()) << "its late outcome is dropped";

    // The next run joins the abandoned thread and is the only one whose outcome counts.
    LongSearch next;
    KeywiseMixGenerator second (next);
    ASSERT_TRUE (second.start (Request (&noTracks), false));
    second.abandon();
    ASSERT_TRUE (second.start (Request (&noTracks), true));
    ASSERT_TRUE (second.cancel());
    const auto outcome = waitForOutcome (second);
    ASSERT_TRUE (outcome.has_value());
    // Two starts alone gave number 2 in the first test. Here the abandon between them uses up a
    // number as well: 1, 2, then 3.
    EXPECT_EQ (outcome->generation, 3u);
    EXPECT_TRUE (outcome->segmentOnly);
}
