#pragma once

#include "KeywiseTrackPlayer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

/** Keeps the audio thread away from decoding and resampling: its own thread ("Keywise track
    read-ahead") pulls the inner source into a ring, and the audio thread only copies out of it. The
    audio thread never waits: it tries the ring's lock and plays silence while the lock is busy, a
    seek is pending or the ring has run dry. Positions are the inner source's.

    Three parties share it: the thread that prepares and releases, the audio thread (the consumer)
    and the reader thread (the producer). Each ring index has one writer; seeks are handed over
    through an atomic target that only the reader clears, and only when it still holds the target
    it applied.
*/
class KeywiseTrackPlayer::ReadAheadSource : public juce::PositionableAudioSource,
                                            private juce::Thread
{
public:
    static constexpr int minimumCapacity = 8192;
    static constexpr int innerBlockSize = 4096;
    static constexpr double prefillSeconds = 0.25;
    static constexpr int prefillWaitMilliseconds = 500;

    /** inner is read by the reader thread and not owned. channels >= 1, seconds >= 0, and the reader
        sleeps at most waitMilliseconds (>= 1) between fills when nobody wakes it. */
    ReadAheadSource (juce::PositionableAudioSource* inner, int channels, double seconds, int waitMilliseconds);
    ~ReadAheadSource() override;

    /** Stops the reader, sizes the ring for max(rate x seconds, 4 x block, 8192) samples, restarts at
        the pending seek (or the current position), starts the reader and waits up to 500 ms until
        0.25 s are buffered. */
    void prepareToPlay (int blockSize, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Takes effect once the reader has restarted the ring there; reported at once. */
    void setNextReadPosition (juce::int64 position) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override { return totalLength.load (std::memory_order_relaxed); }
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    /** Samples the ring can hold (its size is one more: one place always stays free); 0 while not
        prepared. */
    int getCapacity() const noexcept { return ringSize.load (std::memory_order_relaxed) - 1; }
    /** Samples buffered and not yet played. */
    int getFill() const noexcept;

private:
    void run() override;
    void startReader();
    void stopReader();
    void applyPendingSeek();
    void fill();
    void pullInto (int ringStart, int count);

    juce::PositionableAudioSource* const inner;
    const int channels;
    const double seconds;
    const int waitMilliseconds;

    juce::AudioBuffer<float> ring;
    float* const* ringChannels = nullptr; // taken when the ring is sized, so no thread touches the buffer object
    std::atomic<int> ringSize { 1 };
    std::atomic<int> readIndex { 0 };  // written by the audio thread, and by resets under the lock
    std::atomic<int> writeIndex { 0 }; // written by the reader thread, and by resets under the lock
    std::mutex ringLock;               // resizing, seek resets and the audio thread's copy

    std::atomic<juce::int64> totalLength { 0 };
    std::atomic<juce::int64> readPosition { 0 }; // inner position of the sample at the read index
    std::atomic<juce::int64> pendingSeek { -1 };
    juce::int64 fillPosition = 0; // inner position of the next sample written; reader only

    // Set by the reader as the last thing it does, so that whoever waits for its end also sees
    // everything it wrote.
    std::atomic<bool> readerFinished { true };

    JUCE_DECLARE_NON_COPYABLE (ReadAheadSource)
};
