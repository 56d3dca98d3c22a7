/*
 * Reads a track ahead of playback on a thread of its own and hands the samples to the audio thread
 * through a ring. Preparing stops the reader, sizes the ring, applies the starting position and
 * starts the reader again. The reader then repeats three steps: apply a seek, fill the ring,
 * sleep. A seek is only a stored target, and blocks stay silent until the reader has emptied the
 * ring and refilled it from there.
 */
#include "KeywiseTrackPlayerReadAheadSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

KeywiseTrackPlayer::ReadAheadSource::ReadAheadSource (juce::PositionableAudioSource* innerToUse, int channelsToUse,
                                                      double secondsToUse, int waitToUse)
    : juce::Thread ("Keywise track read-ahead"),
      inner (innerToUse),
      channels (std::max (1, channelsToUse)),
      seconds (std::max (0.0, secondsToUse)),
      waitMilliseconds (std::max (1, waitToUse))
{
    totalLength.store (inner->getTotalLength());
    readPosition.store (inner->getNextReadPosition());
}

KeywiseTrackPlayer::ReadAheadSource::~ReadAheadSource()
{
    // The reader uses this object's members, so it has to end before they are destroyed.
    stopReader();
}

void KeywiseTrackPlayer::ReadAheadSource::startReader()
{
    // Cleared before the thread starts; done later, it could wipe the mark of a reader that had
    // already ended, and stopReader would spin forever. After a failed start no run will set it,
    // so it is set here.
    readerFinished.store (false);

    if (! startThread (juce::Thread::Priority::high))
        readerFinished.store (true);
}

void KeywiseTrackPlayer::ReadAheadSource::stopReader()
{
    // A read may wait seconds for the agent link; a thread killed there would leave the reader's and
    // the link's locks held, so the reader is asked to finish and then waited for, however long.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);

    // The flag starts out true, so stopping without a reader, or twice, does not hang here.
    while (! readerFinished.load (std::memory_order_acquire))
        std::this_thread::yield();
}

int KeywiseTrackPlayer::ReadAheadSource::getFill() const noexcept
{
    const auto size = ringSize.load (std::memory_order_relaxed);
    // Adding size covers a writer that has wrapped: with size 8193, read 8190 and write 5 the fill
    // is 8.
    return (writeIndex.load (std::memory_order_relaxed) - readIndex.load (std::memory_order_relaxed) + size) % size;
}

void KeywiseTrackPlayer::ReadAheadSource::prepareToPlay (int blockSize, double sampleRate)
{
    stopReader();

    // 44100 Hz and 2 s give 88200 samples; 0 s with blocks of 4096 gives 16384. The cap leaves
    // room for the extra place without overflowing int.
    const auto wanted = std::max ({ std::ceil (sampleRate * seconds), 4.0 * blockSize, (double) minimumCapacity });
    const int capacity = (int) std::min (wanted, (double) std::numeric_limits<int>::max() - 1.0);

    inner->prepareToPlay (innerBlockSize, sampleRate);
    totalLength.store (inner->getTotalLength());

    {
        const std::lock_guard<std::mutex> lock (ringLock);

        if (ring.getNumChannels() != channels || ring.getNumSamples() != capacity + 1)
            ring.setSize (channels, capacity + 1);

        ringChannels = ring.getArrayOfWritePointers();
        readIndex.store (0);
        writeIndex.store (0);
        ringSize.store (capacity + 1);
    }

    // Without a pending seek the current position becomes one, because the ring was just emptied
    // while the inner source may stand further on. A seek already pending wins.
    auto expected = (juce::int64) -1;
    pendingSeek.compare_exchange_strong (expected, readPosition.load());
    applyPendingSeek();

    const auto remaining = std::max ((juce::int64) 0, totalLength.load() - fillPosition);
    // At 48000 Hz, 0.25 s is 12000 samples, but a ring of 8192 or a track with 3000 left could
    // never reach that, so the smallest counts.
    const auto target = (int) std::min ({ (juce::int64) std::floor (sampleRate * prefillSeconds), (juce::int64) capacity, remaining });

    startReader();

    // Not reaching the target is no error: playback then starts with a short underrun.
    const auto started = std::chrono::steady_clock::now();

    while (getFill() < target && pendingSeek.load() < 0
           && std::chrono::steady_clock::now() - started < std::chrono::milliseconds (prefillWaitMilliseconds))
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

void KeywiseTrackPlayer::ReadAheadSource::releaseResources()
{
    stopReader();
    inner->releaseResources();

    const std::lock_guard<std::mutex> lock (ringLock);
    ring.setSize (0, 0);
    ringChannels = nullptr;
    readIndex.store (0);
    writeIndex.store (0);
    ringSize.store (1);
}

void KeywiseTrackPlayer::ReadAheadSource::setNextReadPosition (juce::int64 position)
{
    // Clamped because a negative value means that no seek is pending.
    pendingSeek.store (std::max ((juce::int64) 0, position));
    notify();
}

juce::int64 KeywiseTrackPlayer::ReadAheadSource::getNextReadPosition() const
{
    const auto pending = pendingSeek.load();
    return pending >= 0 ? pending : readPosition.load();
}

void KeywiseTrackPlayer::ReadAheadSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    std::unique_lock<std::mutex> lock (ringLock, std::try_to_lock);

    if (! lock.owns_lock() || pendingSeek.load() >= 0)
    {
        info.clearActiveBufferRegion();
        return;
    }

    const int size = ringSize.load (std::memory_order_relaxed);
    const int read = readIndex.load (std::memory_order_relaxed);
    const int available = (writeIndex.load (std::memory_order_acquire) - read + size) % size;
    const int n = std::min (available, info.numSamples);
    // The copy splits at the ring's end: size 8193, read 8000 and n 512 give 193 samples, then 319
    // from index 0.
    const int first = std::min (n, size - read);
    const int copied = std::min (info.buffer->getNumChannels(), channels);

    for (int channel = 0; channel < info.buffer->getNumChannels(); ++channel)
    {
        auto* destination = info.buffer->getWritePointer (channel, info.startSample);

        if (channel < copied)
        {
            std::copy_n (ringChannels[channel] + read, first, destination);
            std::copy_n (ringChannels[channel], n - first, destination + first);
            std::fill (destination + n, destination + info.numSamples, 0.0f);
        }
        else
        {
            std::fill_n (destination, info.numSamples, 0.0f);
        }
    }

    // An underrun plays silence for the missing samples without moving past them.
    readIndex.store ((read + n) % size, std::memory_order_release);
    // Load and store can be separate steps, since a seek changes the position under the same lock.
    readPosition.store (readPosition.load (std::memory_order_relaxed) + n);
}

void KeywiseTrackPlayer::ReadAheadSource::applyPendingSeek()
{
    auto target = pendingSeek.load();

    if (target < 0)
        return;

    {
        const std::lock_guard<std::mutex> lock (ringLock);
        readIndex.store (0);
        writeIndex.store (0);
        // Stored before the pending seek is cleared, so getNextReadPosition does not fall back to
        // the old position in between.
        readPosition.store (target);
        // A newer request that arrived meanwhile survives and is applied next.
        pendingSeek.compare_exchange_strong (target, -1);
    }

    // If a newer seek arrived, the failed exchange has put it into target and the inner source
    // goes there. It is still pending, so fill adds nothing until the next pass has set the read
    // position too.
    fillPosition = target;
    inner->setNextReadPosition (target);
}

void KeywiseTrackPlayer::ReadAheadSource::run()
{
    while (! threadShouldExit())
    {
        applyPendingSeek();
        fill();

        if (threadShouldExit())
            break;

        // The audio thread does not wake the reader when it frees space, so this timeout is what
        // keeps the ring topped up.
        wait (waitMilliseconds);
    }

    readerFinished.store (true, std::memory_order_release);
}

void KeywiseTrackPlayer::ReadAheadSource::fill()
{
    // One wake fills the whole ring, in as many pulls as it takes.
    while (! threadShouldExit() && pendingSeek.load() < 0)
    {
        const int size = ringSize.load (std::memory_order_relaxed);
        const int write = writeIndex.load (std::memory_order_relaxed);
        const int held = (write - readIndex.load (std::memory_order_acquire) + size) % size;
        const auto left = totalLength.load (std::memory_order_relaxed) - fillPosition;
        // The place left free lets equal indices mean empty and not full. The minimum is taken in
        // 64 bits, so a long track cannot overflow the cast.
        const int n = (int) std::min ({ left, (juce::int64) (size - 1 - held), (juce::int64) innerBlockSize });

        if (n < 1)
            return;

        const int first = std::min (n, size - write);
        pullInto (write, first);

        if (n > first)
            pullInto (0, n - first);

        // What was read for an abandoned position is never published.
        if (pendingSeek.load() >= 0)
            return;

        // Release order makes the samples visible before the index that offers them, and pairs
        // with the acquire in getNextAudioBlock.
        writeIndex.store ((write + n) % size, std::memory_order_release);
        fillPosition += n;
    }
}

void KeywiseTrackPlayer::ReadAheadSource::pullInto (int ringStart, int count)
{
    // The reader writes the ring without the lock: only it moves the write index, and the audio
    // thread reads only what that index has published.
    juce::AudioBuffer<float> region (ringChannels, channels, ringStart, count);
    inner->getNextAudioBlock (juce::AudioSourceChannelInfo (&region, 0, count));
}
