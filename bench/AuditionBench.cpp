// Speed of the audition chain on one core: 60 s of stereo audio at 44.1 kHz converted to a 48 kHz
// device, decoded ahead on the read-ahead thread and levelled by the gain stage, pulled in 512-sample
// blocks as fast as the chain delivers. The whole process is pinned to one core and timed by its
// processor time, so the reader thread and the consuming thread together count as one core.
//
// Then the audio callback's share of that core: the track player's renderNextBlock with all twelve
// preview voices sounding on top, at 48 kHz in 512-sample blocks, playing a 44.1 kHz file from disk.

#include "KeywiseBenchAudio.h"
#include "KeywiseChordPreview.h"
#include "KeywiseTrackPlayer.h"
#include "KeywiseTrackPlayerGainStage.h"
#include "KeywiseTrackPlayerReadAheadSource.h"
#include "PluginTemporaryFolder.h"
#include "R8brainPositionableAudioSource.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstdio>
#include <thread>

namespace
{
constexpr double fileRate = 44100.0;
constexpr double deviceRate = 48000.0;
constexpr double seconds = 60.0;
constexpr int blockSize = 512;

struct ChainFigures
{
    double processorTime = 0.0, wallTime = 0.0;
    juce::int64 delivered = 0;
};

// The whole chain with its read-ahead thread, as the track player builds it.
ChainFigures runChain (juce::AudioBuffer<float>& signal)
{
    juce::MemoryAudioSource file (signal, false);
    R8brainPositionableAudioSource resampler (&file, fileRate, 2);
    KeywiseTrackPlayer::ReadAheadSource readAhead (&resampler, 2, 2.0, 10);
    KeywiseTrackPlayer::GainStage gainStage;
    juce::AudioBuffer<float> block (2, blockSize);

    const auto processorStart = processorSeconds (CLOCK_PROCESS_CPUTIME_ID);
    const auto wallStart = wallSeconds();
    readAhead.prepareToPlay (blockSize, deviceRate);
    gainStage.prepare (2, deviceRate);
    const auto total = readAhead.getTotalLength();

    while (readAhead.getNextReadPosition() < total)
    {
        // Waiting costs no processor time, so only the chain's own work is counted.
        if (readAhead.getFill() < std::min ((juce::int64) blockSize, total - readAhead.getNextReadPosition()))
        {
            std::this_thread::sleep_for (std::chrono::microseconds (100));
            continue;
        }

        readAhead.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
        gainStage.process (block, 3.0f);
    }

    ChainFigures figures;
    figures.processorTime = processorSeconds (CLOCK_PROCESS_CPUTIME_ID) - processorStart;
    figures.wallTime = wallSeconds() - wallStart;
    figures.delivered = readAhead.getNextReadPosition();
    readAhead.releaseResources();
    return figures;
}

// One stage alone on this thread, over the same 60 s, in the same blocks.
double runResamplerAlone (juce::AudioBuffer<float>& signal)
{
    juce::MemoryAudioSource file (signal, false);
    R8brainPositionableAudioSource resampler (&file, fileRate, 2);
    juce::AudioBuffer<float> block (2, KeywiseTrackPlayer::ReadAheadSource::innerBlockSize);
    resampler.prepareToPlay (KeywiseTrackPlayer::ReadAheadSource::innerBlockSize, deviceRate);
    const auto total = resampler.getTotalLength();
    const auto start = processorSeconds (CLOCK_THREAD_CPUTIME_ID);

    for (juce::int64 done = 0; done < total; done += KeywiseTrackPlayer::ReadAheadSource::innerBlockSize)
        resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (block));

    return processorSeconds (CLOCK_THREAD_CPUTIME_ID) - start;
}

double runGainStageAlone()
{
    KeywiseTrackPlayer::GainStage gainStage;
    gainStage.prepare (2, deviceRate);
    auto signal = makeMusicSignal (fileRate, seconds);
    juce::AudioBuffer<float> block (2, blockSize);
    const int frames = (int) (deviceRate * seconds);
    const auto start = processorSeconds (CLOCK_THREAD_CPUTIME_ID);

    for (int done = 0; done < frames; done += blockSize)
    {
        const int offset = done % (signal.getNumSamples() - blockSize);

        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, signal, c, offset, blockSize);

        gainStage.process (block, 3.0f);
    }

    return processorSeconds (CLOCK_THREAD_CPUTIME_ID) - start;
}
struct CallbackFigures
{
    double renderShare = 0.0, voicesShare = 0.0, readerShare = 0.0;
    int blocks = 0;
};

// The callback thread's processor time per second of audio, as a share of one core; the read-ahead
// thread's share follows from the process's time.
CallbackFigures runCallback (const juce::File& track, int blocks)
{
    KeywiseTrackPlayer player (2.0);
    KeywiseChordPreview preview;
    player.prepareToPlay (blockSize, deviceRate, 2);
    preview.setSampleRate (deviceRate);
    preview.reset();

    std::array<bool, KeywiseChordPreview::numVoices> all {};
    all.fill (true);
    preview.setChord (all, 0);
    preview.setGate (true);
    player.setAuditionGainDecibels (-3.0f);
    player.load (KeywiseTrackPlayer::openFile (track.getFullPathName()), 1.0);
    player.play();

    juce::AudioBuffer<float> block (2, blockSize);
    double renderTime = 0.0, voicesTime = 0.0;
    const auto processStart = processorSeconds (CLOCK_PROCESS_CPUTIME_ID);

    for (int index = 0; index < blocks; ++index)
    {
        // As a device would, the callback comes when the reader has had its time.
        while (player.getReadAheadSource()->getFill() < blockSize)
            std::this_thread::sleep_for (std::chrono::microseconds (100));

        const auto start = processorSeconds (CLOCK_THREAD_CPUTIME_ID);
        player.renderNextBlock (block);
        const auto rendered = processorSeconds (CLOCK_THREAD_CPUTIME_ID);
        preview.render (block);
        const auto done = processorSeconds (CLOCK_THREAD_CPUTIME_ID);
        renderTime += rendered - start;
        voicesTime += done - rendered;
    }

    const auto processTime = processorSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart;
    const auto audioTime = blocks * blockSize / deviceRate;
    player.getTransport().stop();
    player.renderNextBlock (block); // the stop waits for a callback that has seen it
    player.unload();

    CallbackFigures figures;
    figures.blocks = blocks;
    figures.renderShare = renderTime / audioTime;
    figures.voicesShare = voicesTime / audioTime;
    figures.readerShare = (processTime - renderTime - voicesTime) / audioTime;
    return figures;
}

} // namespace

int main()
{
    pinToOneCore();
    auto signal = makeMusicSignal (fileRate, seconds);
    ChainFigures best;
    best.processorTime = 1.0e30;

    for (int run = 0; run < 5; ++run)
    {
        const auto figures = runChain (signal);

        if (figures.processorTime < best.processorTime)
            best = figures;
    }

    double resampler = 1.0e30, gainStage = 1.0e30;

    for (int run = 0; run < 5; ++run)
    {
        resampler = std::min (resampler, runResamplerAlone (signal));
        gainStage = std::min (gainStage, runGainStageAlone());
    }

    std::printf ("Audition chain, %s build, the process pinned to one core, %.0f s stereo at %.0f Hz to a %.0f Hz device\n"
                 "(an in-memory source; resampler, read-ahead of 2.0 s and gain stage at +3 dB; %d-sample pulls; best of 5):\n",
                 benchBuildType(), seconds, fileRate, deviceRate, blockSize);
    std::printf ("  whole chain, both threads' processor time: %.0f x real time (%.3f s; %.3f s wall; %lld samples delivered)\n",
                 seconds / best.processorTime, best.processorTime, best.wallTime, (long long) best.delivered);
    std::printf ("  resampler alone, in the read-ahead's 4096-sample pulls: %.0f x real time\n", seconds / resampler);
    std::printf ("  gain stage alone:                                      %.0f x real time\n", seconds / gainStage);

    const auto track = getUserTemporaryDirectory().getChildFile ("keywise-audition-bench.wav");

    if (getUserTemporaryDirectory() == juce::File() || ! writeWavTrack (track, signal, fileRate))
    {
        std::printf ("no temporary folder for the player's track\n");
        return 1;
    }

    CallbackFigures callback;
    callback.renderShare = 1.0e30;

    for (int run = 0; run < 5; ++run)
    {
        const auto figures = runCallback (track, 2000);

        if (figures.renderShare + figures.voicesShare < callback.renderShare + callback.voicesShare)
            callback = figures;
    }

    track.deleteFile();
    std::printf ("\nAudio callback, same core, %d blocks of %d samples at %.0f Hz (%.1f s), a %.0f Hz 16-bit WAV file\n"
                 "read ahead 2.0 s, audition gain -3 dB, all twelve preview voices sounding; best of 5:\n",
                 callback.blocks, blockSize, deviceRate, callback.blocks * blockSize / deviceRate, fileRate);
    std::printf ("  renderNextBlock plus twelve voices: %.2f %% of one core\n", 100.0 * (callback.renderShare + callback.voicesShare));
    std::printf ("    renderNextBlock (transport, ring copy, gain stage): %.2f %%\n", 100.0 * callback.renderShare);
    std::printf ("    twelve voices:                                      %.2f %%\n", 100.0 * callback.voicesShare);
    std::printf ("  the read-ahead thread meanwhile (decoding, resampling): %.2f %%\n", 100.0 * callback.readerShare);
    return 0;
}
