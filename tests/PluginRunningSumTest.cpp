/*
 * Checks a running sum over the newest values of a window, kept next to a total and a count. The
 * tests fill it through makeSum and compare doubles exactly, which holds because the small cases
 * use whole numbers and the last test compares two sums that should add in the same order.
 */
#include "PluginRunningSum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();

PluginRunningSum makeSum (int windowLength, const std::vector<double>& values, bool finite)
{
    PluginRunningSum sum;
    sum.prepare (windowLength, 1);

    // pushFinite leaves infinities out of the sums, while push does not test for them.
    for (const auto value : values)
        finite ? sum.pushFinite (value, 0) : sum.push (value, 0);

    return sum;
}
}

TEST (PluginRunningSumTest, WindowedSumTotalAndCount)
{
    struct Case
    {
        const char* name;
        std::vector<double> values;
        bool finite;
        double sum, total, count;
    };
    // With a window of 4, the values 1 to 5 give 2 + 3 + 4 + 5 = 14 and a total of 15. An infinity
    // in place of the 3 gives 11 and 12, but it still takes a place in the window and in the count
    // of 5.
    const Case cases[] = {
        { "plain values", { 1, 2, 3, 4, 5 }, true, 14, 15, 5 },
        { "an infinity never reaches the sums", { 1, 2, infinity, 4, 5 }, true, 11, 12, 5 },
        { "a minus infinity neither", { -infinity, 2, 3 }, true, 5, 5, 3 },
        { "push without the infinity test", { 1, 2, 3, 4, 5 }, false, 14, 15, 5 },
    };

    for (const auto& c : cases)
    {
        const auto sum = makeSum (4, c.values, c.finite);
        EXPECT_EQ (sum.getSum (0), c.sum) << c.name;
        EXPECT_EQ (sum.getTotal (0), c.total) << c.name;
        EXPECT_EQ (sum.getCount (0), c.count) << c.name;
    }
}

TEST (PluginRunningSumTest, ResizingTheWindowKeepsTheNewestValues)
{
    auto sum = makeSum (4, { 1, 2, 3, 4 }, true);

    sum.setWindowLength (2);
    EXPECT_EQ (sum.getSum (0), 7.0);

    // Growing keeps 3 + 4; the next two pushes fill the window without dropping anything.
    sum.setWindowLength (4);
    EXPECT_EQ (sum.getSum (0), 7.0);
    sum.pushFinite (10, 0);
    sum.pushFinite (20, 0);
    EXPECT_EQ (sum.getSum (0), 37.0);
    // The window is full now, so 30 pushes out the 3: 37 - 3 + 30 = 64.
    sum.pushFinite (30, 0);
    EXPECT_EQ (sum.getSum (0), 64.0);
}

TEST (PluginRunningSumTest, RestartCoversOnlyTheNewestValues)
{
    auto sum = makeSum (4, { 1, 2, infinity, 4, 5 }, true);

    // Covers the infinity, 4 and 5, so the total and the count start again along with the windowed
    // sum.
    sum.restart (3);
    EXPECT_EQ (sum.getSum (0), 9.0);
    EXPECT_EQ (sum.getTotal (0), 9.0);
    EXPECT_EQ (sum.getCount (0), 3.0);

    // One free place in the window: the next push adds, the one after drops the oldest covered value
    // (the infinity, which was never in the sum).
    sum.pushFinite (6, 0);
    EXPECT_EQ (sum.getSum (0), 15.0);
    sum.pushFinite (7, 0);
    EXPECT_EQ (sum.getSum (0), 22.0);
    // The 7 replaces the infinity, 15 + 7 = 22, and the 8 then replaces the 4, 22 + 8 - 4 = 26.
    sum.pushFinite (8, 0);
    EXPECT_EQ (sum.getSum (0), 26.0);

    sum.restart (0);
    EXPECT_EQ (sum.getSum (0), 0.0);
    sum.pushFinite (1, 0);
    EXPECT_EQ (sum.getSum (0), 1.0);
}

TEST (PluginRunningSumTest, PushingARunEqualsPushingItsValuesInTurn)
{
    // Values whose sums round differently in another order, in runs that straddle the window's fill.
    std::vector<double> values;

    // Near 1.0e16 neighbouring doubles are 2 apart, so the small fractions round away differently
    // when the order of additions changes.
    for (int i = 0; i < 40; ++i)
        values.push_back (1.0 / (i + 3) + (i % 7 == 0 ? 1.0e16 : 0.0) - (i % 7 == 3 ? 1.0e16 : 0.0));

    // A window of 5 fills in the middle of a run, and one of 64 is not filled by the 40 values.
    for (const int windowLength : { 0, 1, 5, 64 })
    {
        const auto single = makeSum (windowLength, values, false);
        PluginRunningSum runs;
        runs.prepare (windowLength, 1);

        for (size_t start = 0, length = 0; start < values.size(); start += length)
        {
            // The runs have lengths 1, 2, 4 and 3, then 1 again, since start goes 0, 1, 3, 7, 10.
            // The length is at least 1, so the loop moves on.
            length = std::min (values.size() - start, (size_t) (start % 5 + 1));
            runs.push (values.data() + start, (int) length, 0);
        }

        EXPECT_EQ (runs.getSum (0), single.getSum (0)) << windowLength;
        EXPECT_EQ (runs.getTotal (0), single.getTotal (0)) << windowLength;
        EXPECT_EQ (runs.getCount (0), single.getCount (0)) << windowLength;
    }
}
