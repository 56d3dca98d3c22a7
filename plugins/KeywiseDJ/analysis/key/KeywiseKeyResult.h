#pragma once

#include "KeywiseKey.h"

/** The texts of one detected key as analysis results, the Library and documents keep them. A key
    change is written into keyText and keycode as "start->end"; the other fields describe the start
    key. The empty result has four empty texts and -1 in both numbers.
*/
struct KeywiseKeyResult
{
    juce::String keyText;
    juce::String keycode;
    juce::String rootName;
    juce::String modeName;
    int32_t rootValue = -1;
    int32_t accuracyPercent = -1;

    /** True when the result names a key, i.e. its key text or its keycode is not empty. */
    bool isPresent() const noexcept { return keyText.isNotEmpty() || keycode.isNotEmpty(); }
};

/** Writes every field of the result from one key and its confidence in whole percent. */
void fillKeyResult (KeywiseKeyResult& result, const Re3Key& key, int percent, bool flatSpelling, bool padKeycode);
