#pragma once

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <vector>

// Sliding-window maximum or minimum of each channel, as a monotonic queue: every value enters and
// leaves once, so a push costs amortised constant time and never allocates (rings are sized in
// prepare and setWindowLength). The front of a channel's queue is its windowed extremum.

class PluginRunningExtremum
{
public:
    enum class Form
    {
        maximum,
        minimum
    };

    explicit PluginRunningExtremum (Form form = Form::maximum);

    void prepare (int windowLength, int numChannels);
    void reset (int windowLength);
    void setWindowLength (int windowLength);

    // Each form has its own push; a maximum is fed with pushMaximum, a minimum with pushMinimum.
    void pushMaximum (float value, int channel);
    void pushMinimum (float value, int channel);

    // The extremum of the last window-length values; minus infinity (maximum form) or plus infinity
    // (minimum form) while the channel holds none.
    float getExtremum (int channel) const;
    // The newest value the channel retains, which is always the latest one pushed.
    float getNewestValue (int channel) const;
    float getAllTimeExtremum (int channel) const { return channels[(size_t) channel].allTimeExtremum; }

    Form getForm() const { return form; }
    int getWindowLength() const { return windowLength; }
    int getNumChannels() const { return (int) channels.size(); }

private:
    struct Entry
    {
        float value;
        uint32_t index;
    };

    struct Channel
    {
        Channel (int capacity, float emptyValue);

        boost::circular_buffer<Entry> queue; // strictly monotonic from front to back
        uint32_t sampleCounter = 0;          // index of the last value pushed
        uint32_t startIndex = 0;             // entries with a smaller index count as expired
        float allTimeExtremum;
    };

    float getEmptyValue() const;
    void expireFront (Channel& channel) const;

    Form form;
    int windowLength = 0;
    std::vector<Channel> channels;
};
