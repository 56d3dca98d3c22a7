/*
 * Checks the running statistics, the window pool and the ramp crossfade against results calculated
 * directly, sample by sample. queueDSPTests queues three functions, which run their helpers over
 * fixed sets of window lengths, block sizes and steps. The statistics checks draw their input from
 * one seeded generator passed by reference, so the order of the calls decides which data each part
 * gets. The other two use constant buffers, whose expected output follows from a short formula.
 */
#include "PluginTest.h"

#include "PluginRampProcessor.h"
#include "PluginRunningExtremum.h"
#include "PluginRunningSum.h"
#include "PluginTests.h"
#include "PluginWindowPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr const char* category = "Velqo Common";

constexpr int numChannels = 3;
constexpr int samplesUsed = 4410;
constexpr int samplesGenerated = samplesUsed + 1;
// Every length is at least 2, so halving it leaves a window of at least one sample, and below
// samplesUsed, so each window fills and then slides.
constexpr std::array<int, 5> windowLengths { 2, 4, 7, 441, 882 };
constexpr int extremumCapacity = 16384;

// The equality test admits equal infinities, whose difference is NaN.
bool approximatelyEqual (double a, double b, double tolerance)
{
    return a == b || std::abs (a - b) < tolerance;
}

// A 48-bit linear congruential generator, so that every run checks the same data.
class TestDataGenerator
{
public:
    uint32_t next()
    {
        // The product may wrap at 2^64, which is harmless: only the low 48 bits are kept, and
        // wrapping does not alter them.
        state = (state * 25214903917ULL + 11ULL) & ((1ULL << 48) - 1ULL);
        // Returns bits 16 to 47, because the lowest bits of such a generator repeat after short
        // periods.
        return (uint32_t) (state >> 16);
    }

    double nextDouble()
    {
        // A double holds any 32-bit value exactly, so the largest result is 1 - 2^-32 and no cap
        // is needed.
        return (double) next() * 0x1.0p-32;
    }

    float nextFloat()
    {
        // Rounding the 32-bit value to a float can reach 2^32, so the result is capped below 1.
        return std::min ((float) next() * 0x1.0p-32f, 0.9999999f);
    }

    // Fills one channel completely before the next, so the channels hold different stretches of
    // the sequence. Value cannot be deduced and must be named by the caller.
    template <typename Value, typename NextValue>
    std::vector<std::vector<Value>> generateChannels (NextValue nextValue)
    {
        std::vector<std::vector<Value>> channels ((size_t) numChannels);

        for (auto& channel : channels)
        {
            channel.resize ((size_t) samplesGenerated);

            for (auto& value : channel)
                value = nextValue (*this);
        }

        return channels;
    }

private:
    uint64_t state = 0x2545F4914F6CULL;
};

// Runs one form over all window lengths with a single object, so a value surviving from an earlier
// length or pass would show up as a mismatch.
void checkRunningExtremum (TestDataGenerator& generator, PluginRunningExtremum::Form form)
{
    const auto isMaximum = form == PluginRunningExtremum::Form::maximum;
    // The reference result by plain search. Both ends are inclusive, and first must not exceed
    // last.
    const auto extremumOf = [isMaximum] (const std::vector<float>& values, int first, int last) {
        auto result = values[(size_t) first];

        for (int k = first + 1; k <= last; ++k)
            result = isMaximum ? std::max (result, values[(size_t) k]) : std::min (result, values[(size_t) k]);

        return result;
    };

    PluginRunningExtremum extremum (form);
    extremum.prepare (extremumCapacity, numChannels);

    for (const auto windowLength : windowLengths)
    {
        const auto values = generator.generateChannels<float> ([] (TestDataGenerator& g) { return g.nextFloat(); });

        // The second pass repeats the same input after a reset and must match from its first
        // sample on.
        for (int pass = 0; pass < 2; ++pass)
        {
            extremum.setWindowLength (windowLength);
            extremum.reset (windowLength);

            for (int i = 0; i < samplesUsed; ++i)
            {
                for (int j = 0; j < numChannels; ++j)
                {
                    const auto& channel = values[(size_t) j];

                    if (isMaximum)
                        extremum.pushMaximum (channel[(size_t) i], j);
                    else
                        extremum.pushMinimum (channel[(size_t) i], j);

                    expectTrue (extremum.getNewestValue (j) == channel[(size_t) i],
                                "expected running extremum to retain its latest sample");

                    // Until the window has filled it starts at sample 0: with length 4, i = 2
                    // covers 0..2 and i = 10 covers 7..10.
                    const auto expected = extremumOf (channel, std::max (0, i - windowLength + 1), i);
                    expectTrue (approximatelyEqual (extremum.getExtremum (j), expected, 0.00001),
                                "expected running extremum to match direct calculation");
                }
            }
        }

        // Halving rounds down: 7 becomes 3, leaving samples 4407 to 4409. The change must take
        // effect without another push.
        const auto shrunkLength = windowLength / 2;
        extremum.setWindowLength (shrunkLength);

        std::array<float, numChannels> retained {};

        for (int j = 0; j < numChannels; ++j)
        {
            const auto expected = extremumOf (values[(size_t) j], samplesUsed - shrunkLength, samplesUsed - 1);
            expectTrue (approximatelyEqual (extremum.getExtremum (j), expected, 0.00001),
                        "expected shrinking a running extremum to expire old samples");

            retained[(size_t) j] = extremum.getExtremum (j);
        }

        // Samples dropped by the shrinking do not come back, so the extremum has to stay the same
        // until something new is pushed.
        extremum.setWindowLength (windowLength);

        for (int j = 0; j < numChannels; ++j)
            expectTrue (approximatelyEqual (extremum.getExtremum (j), retained[(size_t) j], 0.00001),
                        "expected growing a running extremum to preserve retained samples");
    }
}

// Adds up the window afresh for every sample and compares, which would reveal rounding drift in
// the running sum as well as wrong expiry.
void checkRunningSum (TestDataGenerator& generator)
{
    for (const auto windowLength : windowLengths)
    {
        PluginRunningSum sum;
        sum.prepare (windowLength, numChannels);

        const auto values = generator.generateChannels<double> ([] (TestDataGenerator& g) { return g.nextDouble(); });

        for (int pass = 0; pass < 2; ++pass)
        {
            for (int i = 0; i < samplesUsed; ++i)
            {
                for (int j = 0; j < numChannels; ++j)
                {
                    const auto& channel = values[(size_t) j];
                    sum.pushFinite (channel[(size_t) i], j);

                    double expected = 0.0;

                    for (int k = std::max (0, i - windowLength + 1); k <= i; ++k)
                        expected += channel[(size_t) k];

                    expectTrue (approximatelyEqual (sum.getSum (j), expected, 0.00001),
                                "expected running sum to match direct calculation");
                }
            }

            // Empties the window for the second pass, whose first expected sum is sample 0 alone;
            // samples left from the first pass would break it.
            sum.restart (0);
        }
    }
}

void runRunningStatisticsTest()
{
    // One generator for all three parts, so each part sees fresh data.
    TestDataGenerator generator;
    checkRunningExtremum (generator, PluginRunningExtremum::Form::maximum);
    checkRunningExtremum (generator, PluginRunningExtremum::Form::minimum);
    checkRunningSum (generator);
}

// Fills block b with the value b, so each sample in a window tells which block it came from. All
// windows are held until the last push, so one overwriting another would be noticed.
void checkWindowPool (int interval, int blockSize, int windowCount, int channelCount)
{
    const auto context = "interval=" + juce::String (interval) + ", blockSize=" + juce::String (blockSize)
                         + ", windowCount=" + juce::String (windowCount) + ", channelCount=" + juce::String (channelCount);

    PluginWindowPool pool;
    pool.prepare (interval, blockSize, windowCount, channelCount);

    std::vector<float> block ((size_t) blockSize);
    std::vector<std::vector<float*>> windows ((size_t) windowCount, std::vector<float*> ((size_t) channelCount));

    for (int b = 0; b < windowCount; ++b)
    {
        // The same buffer is refilled for every block, so a window has to keep its own copy of the
        // samples.
        std::fill (block.begin(), block.end(), (float) b);

        for (int c = 0; c < channelCount; ++c)
            windows[(size_t) b][(size_t) c] = pool.pushBlock (block.data(), c);
    }

    for (int b = 0; b < windowCount; ++b)
    {
        for (int c = 0; c < channelCount; ++c)
        {
            auto* window = windows[(size_t) b][(size_t) c];
            expectTrue (window != nullptr, "expected window allocation: " + context);
            expectTrue (reinterpret_cast<uintptr_t> (window) % 32 == 0, "expected aligned window allocation: " + context);

            for (int s = 0; s < interval; ++s)
            {
                // The sample's position in the whole stream; window b ends with the last sample of
                // block b. For interval 128, block size 3 and b = 4, s = 127 gives 14, which lies
                // in block 4.
                const auto g = (b + 1) * blockSize - interval + s;
                // Positions before the stream began must read as zero. They are tested first
                // because dividing them could give a negative block number. Exact comparison
                // works, as small integers are exact in a float.
                const auto expected = g < 0 ? 0.0f : (float) (g / blockSize);
                expectTrue (window[s] == expected, "expected isolated window samples: " + context);
            }

            // Released only after its samples were read, and to the channel it was pushed for.
            pool.releaseWindow (window, c);
        }
    }
}

void runWindowPoolTest()
{
    // At most 16 * 7 = 112 samples are pushed per channel, fewer than either interval, so every
    // window here begins with zeros.
    for (const auto interval : { 128, 256 })
        for (const auto blockSize : { 1, 2, 3, 7 })
            for (const auto windowCount : { 5, 10, 16 })
                for (const auto channelCount : { 1, 2, 3 })
                    checkWindowPool (interval, blockSize, windowCount, channelCount);
}

// Fading from all zeros to all ones makes each output sample equal to the ratio applied to it.
void runRampCrossfadeTest()
{
    for (const auto n : { 44, 32, 16384 })
    {
        const std::vector<float> from ((size_t) n, 0.0f);
        const std::vector<float> to ((size_t) n, 1.0f);
        std::vector<float> out ((size_t) n, 0.0f);

        for (const auto r : { 0.0f, 0.5f, 1.0f })
        {
            // With a step of 0 the ratio must not move. The comparison is exact because 0, 0.5 and
            // 1 have exact float values.
            const auto ratio = PluginRampProcessor::crossfade (r, r, 0.0f, n, out.data(), from.data(), to.data());
            expectTrue (ratio == r, "expected constant crossfade ratio");
            expectTrue (std::all_of (out.begin(), out.end(), [r] (float value) { return value == r; }),
                        "expected constant crossfade samples");
        }

        const auto u = 1.0f / (float) n;

        // Rising, u arrives at 1 on the last sample, twice u arrives halfway and holds, and half
        // of u ends at 0.5. The negative steps fall from 1.
        for (const auto step : { u, u + u, u * 0.5f, -u, -u + -u })
        {
            const auto start = step < 0.0f ? 1.0f : 0.0f;
            const auto target = std::clamp (start + (float) n * step, 0.0f, 1.0f);

            const auto ratio = PluginRampProcessor::crossfade (start, target, step, n, out.data(), from.data(), to.data());
            expectTrue (approximatelyEqual (ratio, target, 0.000001), "expected crossfade to reach its target ratio");

            for (int i = 0; i < n; ++i)
            {
                // The first sample already includes one step. For n = 32 and a step of 1/16, i =
                // 14 gives 15/16, i = 15 gives 1, and the target limits the rest.
                const auto unlimited = start + (float) (i + 1) * step;
                const auto expected = std::clamp (step > 0.0f ? std::min (unlimited, target) : std::max (unlimited, target), 0.0f, 1.0f);
                expectTrue (approximatelyEqual (out[(size_t) i], expected, 0.000001),
                            "expected crossfade samples to follow the requested ramp");
            }
        }
    }
}
}

void PluginTest::queueDSPTests (PluginTests* tests)
{
    tests->queueTest (category, "Common running statistics", runRunningStatisticsTest, false);
    tests->queueTest (category, "Common plugin window pool", runWindowPoolTest, false);
    tests->queueTest (category, "Common ramp crossfade", runRampCrossfadeTest, false);
}
