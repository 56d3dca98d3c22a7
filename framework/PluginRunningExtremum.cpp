/*
 * Keeps per channel only the values that can still become the window's extremum. A push numbers
 * its value with the channel's counter, drops from the back what it outdoes, appends itself and
 * lets expireFront remove what has left the window, so a read just looks at the front. prepare
 * must have created the channels first, as channel indexes are not checked.
 */
#include "PluginRunningExtremum.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <limits>

namespace
{
// A ring of capacity 0 would hold nothing, not even the latest value.
int toUsableLength (int length)
{
    // The assertion stops debug builds only; a release build goes on with length 1.
    jassert (length >= 1);
    return std::max (1, length);
}
}

PluginRunningExtremum::Channel::Channel (int capacity, float emptyValue)
    : queue ((size_t) capacity),
      allTimeExtremum (emptyValue)
{
}

PluginRunningExtremum::PluginRunningExtremum (Form formToUse)
    : form (formToUse)
{
}

float PluginRunningExtremum::getEmptyValue() const
{
    return form == Form::maximum ? -std::numeric_limits<float>::infinity()
                                 : std::numeric_limits<float>::infinity();
}

void PluginRunningExtremum::prepare (int newWindowLength, int numChannels)
{
    windowLength = toUsableLength (newWindowLength);
    channels.assign ((size_t) std::max (0, numChannels), Channel (windowLength, getEmptyValue()));
}

void PluginRunningExtremum::reset (int newWindowLength)
{
    windowLength = toUsableLength (newWindowLength);

    for (auto& channel : channels)
    {
        channel.queue.clear();
        channel.sampleCounter = 0;
        channel.startIndex = 0;
        channel.allTimeExtremum = getEmptyValue();

        // The rings keep their capacity; they only grow when a window would not fit, because a ring
        // that overwrote its oldest entry would lose the window's extremum.
        if (channel.queue.capacity() < (size_t) windowLength)
            channel.queue.set_capacity ((size_t) windowLength);
    }
}

// Entries and the all-time extremum survive the change, but a longer window cannot bring back
// values already dropped.
void PluginRunningExtremum::setWindowLength (int newWindowLength)
{
    newWindowLength = toUsableLength (newWindowLength);

    if (newWindowLength == windowLength)
        return;

    for (auto& channel : channels)
    {
        if (newWindowLength < windowLength)
            while (! channel.queue.empty()
                   && channel.sampleCounter - channel.queue.front().index >= (uint32_t) newWindowLength)
                channel.queue.pop_front();

        // rset_capacity drops from the front, so the newest entries stay.
        channel.queue.rset_capacity ((size_t) newWindowLength);
    }

    windowLength = newWindowLength;
}

void PluginRunningExtremum::expireFront (Channel& channel) const
{
    while (! channel.queue.empty())
    {
        const auto frontIndex = channel.queue.front().index;

        // The newest entry has age 0 and so stays. The unsigned difference remains right when the
        // counter wraps.
        if (frontIndex >= channel.startIndex && channel.sampleCounter - frontIndex < (uint32_t) windowLength)
            break;

        channel.queue.pop_front();
    }
}

void PluginRunningExtremum::pushMaximum (float value, int channelIndex)
{
    jassert (form == Form::maximum);
    auto& channel = channels[(size_t) channelIndex];

    ++channel.sampleCounter;
    channel.allTimeExtremum = std::max (channel.allTimeExtremum, value);

    // With a window of 3, push 5, 3, 4, 1: the 4 removes the 3, then the 1 finds the 5 three
    // pushes old, so the front becomes 4. Equal values go too, since the newer copy lasts longer.
    while (! channel.queue.empty() && channel.queue.back().value <= value)
        channel.queue.pop_back();

    // A full ring overwrites its front here, which is then a whole window old and due to expire
    // anyway.
    channel.queue.push_back ({ value, channel.sampleCounter });
    expireFront (channel);
}

void PluginRunningExtremum::pushMinimum (float value, int channelIndex)
{
    jassert (form == Form::minimum);
    auto& channel = channels[(size_t) channelIndex];

    ++channel.sampleCounter;
    channel.allTimeExtremum = std::min (channel.allTimeExtremum, value);

    while (! channel.queue.empty() && channel.queue.back().value >= value)
        channel.queue.pop_back();

    channel.queue.push_back ({ value, channel.sampleCounter });
    expireFront (channel);
}

float PluginRunningExtremum::getExtremum (int channelIndex) const
{
    const auto& queue = channels[(size_t) channelIndex].queue;
    return queue.empty() ? getEmptyValue() : queue.front().value;
}

float PluginRunningExtremum::getNewestValue (int channelIndex) const
{
    const auto& queue = channels[(size_t) channelIndex].queue;
    return queue.empty() ? getEmptyValue() : queue.back().value;
}
