/*
 * Hands 1000 objects in a vector and one single object to a background release, waits for it and
 * checks that each was destroyed once, away from the test thread. The counters are shared so that
 * they outlive the objects, and atomic because another thread changes them.
 */
#include "PluginBackgroundRelease.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Counts its destructions, and those on the thread that made it.
struct Counted
{
    explicit Counted (std::shared_ptr<std::atomic<int>> all, std::shared_ptr<std::atomic<int>> onMaker)
        : destroyed (std::move (all)), destroyedOnMaker (std::move (onMaker))
    {
    }

    // Moving empties the source's pointers, so a moved-from shell is not counted. The maker's id
    // is copied, so it survives the hand-over.
    Counted (Counted&& other) noexcept = default;
    Counted& operator= (Counted&&) noexcept = default;

    ~Counted()
    {
        if (destroyed == nullptr)
            return;

        ++*destroyed;

        if (std::this_thread::get_id() == maker)
            ++*destroyedOnMaker;
    }

    std::shared_ptr<std::atomic<int>> destroyed, destroyedOnMaker;
    std::thread::id maker = std::this_thread::get_id();
};
} // namespace

TEST (PluginBackgroundReleaseTest, HandedOverDataIsFreedWholeOffTheSendersThread)
{
    auto destroyed = std::make_shared<std::atomic<int>> (0);
    auto onMaker = std::make_shared<std::atomic<int>> (0);

    // A vector large enough to go in many parts, and a single object.
    std::vector<Counted> many;

    for (int i = 0; i < 1000; ++i)
        many.emplace_back (destroyed, onMaker);

    Counted single (destroyed, onMaker);
    PluginBackgroundRelease::release (std::move (many));
    PluginBackgroundRelease::release (std::move (single));
    // Without this wait the counts could be read too early.
    PluginBackgroundRelease::waitUntilReleased();

    EXPECT_EQ (destroyed->load(), 1001);
    EXPECT_EQ (onMaker->load(), 0);
}
