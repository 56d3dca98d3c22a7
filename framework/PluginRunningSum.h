#pragma once

#include <boost/circular_buffer.hpp>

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
};
