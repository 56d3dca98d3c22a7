#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Takes every block that a pass over a file decodes, so that one decoding serves several analyses:
    the key pass hands each block it reads to the weighted level analysis. Blocks come in file
    order, each sample once, from the file's first sample.
*/
class KeywiseDecodedBlockListener
{
public:
    virtual ~KeywiseDecodedBlockListener() = default;

    /** Whether blocks are wanted; asked before every call of process. A pass decodes blocks that
        no other analysis needs only while this is true. */
    virtual bool isPrepared() const = 0;

    /** The first numSamples samples of every channel of block. */
    virtual bool process (const juce::AudioBuffer<float>& block, int numSamples) = 0;
};
