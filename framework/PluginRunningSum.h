#pragma once

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <vector>

// Windowed sum over the most recent values of each channel, plus the all-time total and count since
// the channel was created or restarted. The windowed sum is kept incrementally, so a push costs
// constant time and never allocates; rings are sized in prepare, setWindowLength and restart only.

class PluginRunningSum
{
public:
    void prepare (int windowLength, int numChannels);
    void setWindowLength (int windowLength);
    void restart (int numNewestValues);

    // Infinite values are stored but never reach the sums; NaN does.
    void pushFinite (double value, int channel);
    void push (double value, int channel);
    // push for each of count values in turn, with the sums kept in registers meanwhile.
    void push (const double* values, int count, int channel);

    double getSum (int channel) const { return channels[(size_t) channel].windowedSum; }
    double getTotal (int channel) const { return channels[(size_t) channel].total; }
    double getCount (int channel) const { return channels[(size_t) channel].count; }
    int getWindowLength() const { return windowLength; }
    int getNumChannels() const { return (int) channels.size(); }

private:
    struct Channel
    {
        explicit Channel (int capacity);

        boost::circular_buffer<double> values; // oldest first
        double windowedSum = 0.0;
        double total = 0.0;
        double count = 0.0;
        int fillCountdown = 0; // free places in the window that the sum does not cover yet
    };

    int windowLength = 0;
    std::vector<Channel> channels;

public:
    // Pushes into one channel as push (value, channel) does, with the sums held in the writer so
    // that they stay in registers inside a caller's loop; the channel's sums are brought up to date
    // when the writer goes (until then getSum and the others read the values before it).
    class Writer
    {
    public:
        // Inline, so that the writer never leaves the caller's frame: stores elsewhere, such as the
        // ring's, then cannot be taken to change its sums, which therefore stay in registers.
        inline Writer (PluginRunningSum& sum, int channel) noexcept;
        inline ~Writer();

        Writer (const Writer&) = delete;
        Writer& operator= (const Writer&) = delete;

        inline void push (double value) noexcept;

        // The windowed sum of everything pushed so far.
        double getSum() const noexcept { return windowedSum; }

    private:
        Channel& channel;
        bool windowed;
        double windowedSum, total, count;
        int64_t pushed = 0; // counted in an integer, off the vector ports
        int fillCountdown;
    };
};

inline __attribute__ ((always_inline)) PluginRunningSum::Writer::Writer (PluginRunningSum& sum, int channelIndex) noexcept
    : channel (sum.channels[(size_t) channelIndex]),
      windowed (sum.windowLength > 0),
      windowedSum (channel.windowedSum),
      total (channel.total),
      count (channel.count),
      fillCountdown (channel.fillCountdown)
{
}

inline __attribute__ ((always_inline)) PluginRunningSum::Writer::~Writer()
{
    channel.windowedSum = windowedSum;
    channel.total = total;
    // Adding 1 a push at a time gives the same count below 2^53 pushes.
    channel.count = count + (double) pushed;
    channel.fillCountdown = fillCountdown;
}

inline __attribute__ ((always_inline)) void PluginRunningSum::Writer::push (double value) noexcept
{
    if (fillCountdown == 0)
    {
        if (! channel.values.empty())
            windowedSum -= channel.values.front();
    }
    else
    {
        --fillCountdown;
    }

    if (windowed)
        windowedSum += value;

    total += value;
    ++pushed;
    channel.values.push_back (value);
}
