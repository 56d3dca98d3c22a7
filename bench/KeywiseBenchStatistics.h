#pragma once

// Summaries of a benchmark's timed samples.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

// The sample at the share (0..1) of the sorted samples; the samples must not be empty.
inline double percentile (std::vector<double> values, double share)
{
    std::sort (values.begin(), values.end());
    return values[(size_t) juce::jlimit (0.0, (double) values.size() - 1.0, share * (double) (values.size() - 1))];
}

inline double mean (const std::vector<double>& values)
{
    double sum = 0.0;

    for (auto v : values)
        sum += v;

    return sum / (double) values.size();
}
