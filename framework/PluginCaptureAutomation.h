#pragma once

// One entry of the capture script: a parameter driven from its value to a target over a stretch of
// audio time, or a special entry (loop, terminate, sample rate, a view, ...) that takes effect when
// its time comes.

#include <juce_core/juce_core.h>

#include <limits>

struct PluginCaptureAutomation
{
    enum Type
    {
        floatType = 0,
        choiceType = 1,
        boolType = 2,
        specialType = 3,
        consumedType = 4 // a special entry that has done its work; ignored from then on
    };

    enum Special
    {
        loop = 0,
        zoom,
        load,
        optimize,
        exportMix,
        startPlayback,
        terminate,
        textBubble,
        sampleRate,
        autoPanZoom,
        reference,
        captureView,
        numSpecials
    };

    static constexpr float unset = -std::numeric_limits<float>::infinity();

    struct Range
    {
        int type = floatType;
        int index = 0;
        float startSeconds = 0.0f;
        float endSeconds = 0.0f;
        float fromValue = unset;
        float toValue = 0.0f;
        juce::String text;
    };

    // The script names of the special entries, by number.
    static const char* getSpecialName (int number);
    static bool isTextSpecial (int number) { return number == textBubble || number == captureView; }
};
