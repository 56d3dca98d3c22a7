// The processor's cost as a share of one core: KeywiseAudioProcessor::processBlock at 48 kHz in
// 512-sample blocks, in float and in double, in the application's role and in a plug-in's, with a
// track playing (a 44.1 kHz 16-bit WAV file, read ahead 2.0 s and converted to 48 kHz) and all twelve
// preview voices sounding. The process is pinned to one core; the callback's share is its thread's
// processor time per second of audio, the read-ahead thread's share the rest of the process's.

#include "KeywiseAudioProcessor.h"
#include "KeywiseBenchAudio.h"
#include "KeywiseTrackPlayerReadAheadSource.h"
#include "PluginTemporaryFolder.h"

#include <array>
#include <cstdio>
#include <thread>

namespace
{
constexpr double fileRate = 44100.0;
constexpr double deviceRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerRun = 2000; // 21.3 s of audio
constexpr int runs = 5;

juce::JUCEApplicationBase* makeNoApplication() { return nullptr; }

struct Figures
{
    double callbackShare = 1.0e30, readerShare = 0.0;
};

template <typename Sample>
Figures runProcessor (const juce::File& track, bool application)
{
    // The application's role is that of a program whose entry registered an application object.
    juce::JUCEApplicationBase::createInstance = application ? &makeNoApplication : nullptr;
    Figures best;

    for (int run = 0; run < runs; ++run)
    {
        KeywiseAudioProcessor processor;
        processor.setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                         : juce::AudioProcessor::singlePrecision);
        processor.prepareToPlay (deviceRate, blockSize);

        std::array<bool, KeywiseChordPreview::numVoices> all {};
        all.fill (true);
        processor.getChordPreview().setChord (all, 0);
        processor.getChordPreview().setGate (true);
        auto& player = processor.getTrackPlayer();
        player.setAuditionGainDecibels (-3.0f);
        player.load (KeywiseTrackPlayer::openFile (track.getFullPathName()), 1.0);
        player.play();

        juce::AudioBuffer<Sample> block (2, blockSize);
        juce::MidiBuffer midi;
        double callbackTime = 0.0;
        const auto processStart = processorSeconds (CLOCK_PROCESS_CPUTIME_ID);

        for (int index = 0; index < blocksPerRun; ++index)
        {
            // As a device would, the callback comes when the reader has had its time.
            while (player.getReadAheadSource()->getFill() < blockSize)
                std::this_thread::sleep_for (std::chrono::microseconds (100));

            const auto start = processorSeconds (CLOCK_THREAD_CPUTIME_ID);
            processor.processBlock (block, midi);
            callbackTime += processorSeconds (CLOCK_THREAD_CPUTIME_ID) - start;
        }

        const auto processTime = processorSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart;
        const auto audioTime = blocksPerRun * blockSize / deviceRate;
        player.getTransport().stop();
        processor.processBlock (block, midi); // the stop waits for a block that has seen it

        if (callbackTime / audioTime < best.callbackShare)
            best = { callbackTime / audioTime, (processTime - callbackTime) / audioTime };
    }

    juce::JUCEApplicationBase::createInstance = nullptr;
    return best;
}

} // namespace

int main()
{
    pinToOneCore();
    const auto folder = getUserTemporaryDirectory();
    const auto track = folder.getChildFile ("keywise-processor-bench.wav");

    if (folder == juce::File() || ! writeWavTrack (track, makeMusicSignal (fileRate, 60.0), fileRate))
    {
        std::printf ("no temporary folder for the player's track\n");
        return 1;
    }

    std::printf ("KeywiseAudioProcessor::processBlock, %s build, the process pinned to one core (%u hardware threads)\n"
                 "%d blocks of %d samples at %.0f Hz (%.1f s) a run, best of %d; a %.0f Hz 16-bit WAV file playing,\n"
                 "read ahead 2.0 s, audition gain -3 dB, all twelve preview voices sounding:\n",
                 benchBuildType(), std::thread::hardware_concurrency(), blocksPerRun, blockSize, deviceRate,
                 blocksPerRun * blockSize / deviceRate, runs, fileRate);

    const struct
    {
        const char* name;
        Figures (*run) (const juce::File&, bool);
        bool application;
    } cases[] {
        { "application, float ", &runProcessor<float>, true },
        { "application, double", &runProcessor<double>, true },
        { "plug-in,     float ", &runProcessor<float>, false },
        { "plug-in,     double", &runProcessor<double>, false },
    };

    for (auto& c : cases)
    {
        const auto figures = c.run (track, c.application);
        std::printf ("  %s: %.2f %% of one core in the callback; the read-ahead thread meanwhile %.2f %%\n",
                     c.name, 100.0 * figures.callbackShare, 100.0 * figures.readerShare);
    }

    track.deleteFile();
    return 0;
}
