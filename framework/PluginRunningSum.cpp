/*
 * Each push adds the new value to the sums and, once fillCountdown has reached 0, subtracts the
 * ring's oldest value, which the same push then overwrites. While the countdown runs, nothing is
 * subtracted, because the place being filled was not part of the windowed sum.
 */
#include "PluginRunningSum.h"

#include <algorithm>
#include <cmath>

PluginRunningSum::Channel::Channel (int capacity)
    : values ((size_t) std::max (0, capacity)),
      fillCountdown (std::max (0, capacity))
{
}

void PluginRunningSum::prepare (int newWindowLength, int numChannels)
{
    windowLength = std::max (0, newWindowLength);
    channels.assign ((size_t) std::max (0, numChannels), Channel (windowLength));
}

void PluginRunningSum::setWindowLength (int newWindowLength)
{
    windowLength = std::max (0, newWindowLength);

    for (auto& channel : channels)
    {
        const auto held = (int) channel.values.size();

        // The values about to be dropped must leave the sum while the ring still holds them: a
        // full window of 1, 2, 3, 4 with sum 10, cut to 2, ends at 7.
        for (int i = 0; i < held - windowLength; ++i)
            if (! std::isinf (channel.values[(size_t) i]))
                channel.windowedSum -= channel.values[(size_t) i];

        // rset_capacity drops from the front, so the newest values stay.
        channel.values.rset_capacity ((size_t) windowLength);
        channel.fillCountdown = std::max (0, windowLength - (int) channel.values.size());
    }
}

void PluginRunningSum::restart (int numNewestValues)
{
    for (auto& channel : channels)
    {
        const auto held = (int) channel.values.size();
        const auto covered = std::max (0, std::min (held, numNewestValues));
        // Older values stay in the ring but not in the sum. With a full window of 4 and one value
        // covered, the countdown is 3: three pushes overwrite the uncovered values unsubtracted,
        // and the fourth subtracts the covered one.
        channel.fillCountdown = std::max (0, windowLength - covered);

        double sum = 0.0;

        for (int i = held - covered; i < held; ++i)
            if (! std::isinf (channel.values[(size_t) i]))
                sum += channel.values[(size_t) i];

        channel.windowedSum = sum;
        channel.total = sum;
        channel.count = (double) numNewestValues;
    }
}

void PluginRunningSum::pushFinite (double value, int channelIndex)
{
    auto& channel = channels[(size_t) channelIndex];

    if (channel.fillCountdown == 0)
    {
        if (! channel.values.empty() && ! std::isinf (channel.values.front()))
            channel.windowedSum -= channel.values.front();
    }
    else
    {
        --channel.fillCountdown;
    }

    if (! std::isinf (value))
    {
        // A window of no values sums to 0 whatever is pushed.
        if (windowLength > 0)
            channel.windowedSum += value;

        channel.total += value;
    }

    channel.count += 1.0;
    channel.values.push_back (value);
}

// Has no test for infinity: an infinite value that enters the windowed sum turns it into NaN on
// leaving, and later pushes do not undo that.
void PluginRunningSum::push (double value, int channelIndex)
{
    auto& channel = channels[(size_t) channelIndex];

    if (channel.fillCountdown == 0)
    {
        if (! channel.values.empty())
            channel.windowedSum -= channel.values.front();
    }
    else
    {
        --channel.fillCountdown;
    }

    if (windowLength > 0)
        channel.windowedSum += value;

    channel.total += value;
    channel.count += 1.0;
    channel.values.push_back (value);
}

void PluginRunningSum::push (const double* values, int count, int channelIndex)
{
    Writer writer (*this, channelIndex);

    for (int i = 0; i < count; ++i)
        writer.push (values[i]);
}
