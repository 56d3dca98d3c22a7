#include "PluginWindowPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST (PluginWindowPoolTest, WindowsArePaddedAlignedAndHandedBackInOrder)
{
    PluginWindowPool pool;
    pool.prepare (100, 10, 3, 1);
    EXPECT_EQ (pool.getPaddedWindowLength(), 128);

    const std::vector<float> block (10, 1.0f);
    std::vector<float*> windows;

    for (int i = 0; i < 3; ++i)
    {
        windows.push_back (pool.pushBlock (block.data(), 0));
        ASSERT_NE (windows.back(), nullptr);
        EXPECT_EQ (reinterpret_cast<uintptr_t> (windows.back()) % 64, 0u);
    }

    // The first window after a reset is the one at the highest offset.
    EXPECT_EQ (windows[0] - windows[2], 2 * 128);

    // One pushed block into the zeroed history: 90 zeros, then the block.
    for (int s = 0; s < 100; ++s)
        EXPECT_EQ (windows[0][s], s < 90 ? 0.0f : 1.0f) << s;

    EXPECT_EQ (pool.pushBlock (block.data(), 0), nullptr);

    pool.releaseWindow (windows[1], 0);
    EXPECT_EQ (pool.pushBlock (block.data(), 0), windows[1]);

    // A pointer that is not one of the windows is not taken onto the free list.
    pool.releaseWindow (windows[1] + 1, 0);
    EXPECT_EQ (pool.pushBlock (block.data(), 0), nullptr);
}

TEST (PluginWindowPoolTest, PreparingWithTheSameValuesOnlyResets)
{
    PluginWindowPool pool;
    pool.prepare (64, 16, 2, 2);
    const std::vector<float> block (16, 3.0f);
    auto* first = pool.pushBlock (block.data(), 1);
    pool.pushBlock (block.data(), 1);

    pool.prepare (64, 16, 2, 2);
    auto* again = pool.pushBlock (nullptr, 1);
    EXPECT_EQ (again, first);

    // The reset zeroed the history and refilled the free list.
    for (int s = 0; s < 64; ++s)
        EXPECT_EQ (again[s], 0.0f) << s;

    EXPECT_NE (pool.pushBlock (nullptr, 1), nullptr);
    EXPECT_EQ (pool.pushBlock (nullptr, 1), nullptr);
}
