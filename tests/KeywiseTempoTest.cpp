/*
 * Checks tempo detection from a rendered track to the reported BPM, and then the stages beneath it
 * on their own. Most tempo tests render clicks or drums, wrap them in an in-memory reader and pass
 * that to the analyzer, which pulls frames until it has a result, is cancelled or a read fails.
 * The geometry and spectrum tests build the analyzer directly, without a reader. The filter, band
 * and resampler tests compare their output with a recurrence, a plain scalar loop or an ideal
 * sine. Filters and resampler carry state from call to call, so their input has to arrive in
 * order.
 */
#include "KeywiseOnsetBandFilter.h"
#include "KeywiseOnsetBands.h"
#include "KeywiseResampler.h"
#include "KeywiseTempoAnalyzer.h"
#include "KeywiseTempoSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace KeywiseTempoSignals;

namespace
{
// Serves a rendered buffer as a file, counting the frames asked for; optionally fails every read
// that reaches a given frame, as a damaged file would.
class BufferReader : public juce::AudioFormatReader
{
public:
    // There is no stream behind the reader, hence the nullptr; readSamples() serves everything
    // from memory. The body asks audio for its size, not source, which has been moved from by
    // then. A negative failAtFrame turns the failure off.
    BufferReader (juce::AudioBuffer<float> source, double rate, juce::int64 failAtFrame = -1)
        : juce::AudioFormatReader (nullptr, "Rendered"), audio (std::move (source)), failAt (failAtFrame)
    {
        sampleRate = rate;
        numChannels = (unsigned int) audio.getNumChannels();
        lengthInSamples = audio.getNumSamples();
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        // A read that ends exactly at failAt still succeeds, because its last frame is failAt - 1.
        // A failing read writes nothing and isn't counted.
        if (failAt >= 0 && startSampleInFile + numSamples > failAt)
            return false;

        // Counts requested frames once, whatever the number of channels, and includes frames past
        // the end, so a reader asked for too much would show a count above its length.
        framesRead += numSamples;

        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            // JUCE lets a caller pass null for a channel it doesn't want.
            if (destChannels[channel] == nullptr)
                continue;

            // The interface is typed for int, but with usesFloatingPointData set the same memory
            // holds 32-bit floats.
            auto* dest = reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer;
            // Destination channels beyond the source's repeat its last channel.
            const auto* src = audio.getReadPointer (juce::jmin (channel, audio.getNumChannels() - 1));

            for (int i = 0; i < numSamples; ++i)
            {
                const auto frame = startSampleInFile + i;
                // Past the end the read gives silence instead of running off the buffer.
                dest[i] = frame < lengthInSamples ? src[frame] : 0.0f;
            }
        }

        return true;
    }

    juce::int64 framesRead = 0;

private:
    juce::AudioBuffer<float> audio;
    juce::int64 failAt;
};

juce::AudioBuffer<float> renderClickTrack (double bpm, double rate, double seconds)
{
    // Rounding keeps a product that lands just below a whole number from losing a frame.
    juce::AudioBuffer<float> audio (1, (int) std::llround (seconds * rate));
    renderClicks (audio.getArrayOfWritePointers(), 1, 0, audio.getNumSamples(), bpm, rate);
    return audio;
}

juce::AudioBuffer<float> renderDrumTrack (const DrumPattern& pattern, double bpm, double rate, double seconds)
{
    juce::AudioBuffer<float> audio (2, (int) std::llround (seconds * rate));
    renderDrums (audio.getArrayOfWritePointers(), 2, 0, audio.getNumSamples(), pattern, bpm, rate);
    return audio;
}

// Takes the audio by value, so one track can serve several calls unchanged. The reader ends with
// the call; tests that need framesRead build their own.
KeywiseTempoResult detect (juce::AudioBuffer<float> audio, double rate, const KeywiseTempoOptions& options = {},
                           const std::function<bool()>& cancel = {})
{
    BufferReader reader (std::move (audio), rate);
    return KeywiseTempoAnalyzer::detectTempo (reader, options, cancel);
}
}

TEST (KeywiseTempo, RenderedTracksAreDetectedWithinHalfABpm)
{
    struct Case
    {
        double bpm;
        const DrumPattern* pattern;
    };

    const Case cases[] = {
        { 90.0, &hipHop },
        { 120.0, &fourOnTheFloor },
        { 128.0, &fourOnTheFloor },
        { 140.0, &backbeat },
        { 174.0, &breakbeat },
    };

    for (const auto rate : { 44100.0, 48000.0 })
    {
        for (const auto& c : cases)
        {
            // 30 s doesn't fill one 60 s window, while 150 s runs past it.
            for (const auto seconds : { 30.0, 150.0 })
            {
                const auto click = detect (renderClickTrack (c.bpm, rate, seconds), rate);
                // Half a BPM also rules out octave errors: 174 reported as 87 would fail.
                EXPECT_NEAR (click.bpm, c.bpm, 0.5) << "click track " << c.bpm << " BPM at " << rate << " Hz, " << seconds << " s";
                EXPECT_GE (click.accuracyPercent, 1);

                const auto drums = detect (renderDrumTrack (*c.pattern, c.bpm, rate, seconds), rate);
                EXPECT_NEAR (drums.bpm, c.bpm, 0.5) << "drums " << c.bpm << " BPM at " << rate << " Hz, " << seconds << " s";
                EXPECT_GE (drums.accuracyPercent, 1);
            }
        }
    }
}

TEST (KeywiseTempo, WindowGeometryFollowsTheTrackLength)
{
    struct Case
    {
        double seconds;
        bool valid;
        int hop;
        double windowSeconds;
        int framesPerWindow;
        size_t envelopeCapacity;
    };

    // The hops fit 64 * seconds / 60 rounded down, with seconds capped at the window length: 1.5 s
    // gives 1.6, so 1, and 0.9 s gives 0.96, so 0 and no analysis. Frames per window are the
    // window length times 44100 / hop, rounded down: 60 * 44100 / 64 = 41343.75 gives 41343. A
    // track shorter than its window reserves its own frames rounded up plus one: 30 * 44100 / 32 =
    // 41343.75 gives 41345.
    const Case cases[] = {
        { 30.0, true, 32, 60.0, 82687, 41345 },         // one window the track never fills
        { 200.0, true, 71, 200.0 / 3.0, 41408, 41408 }, // three stretched windows
        { 600.0, true, 64, 60.0, 41343, 41343 },
        { 1.5, true, 1, 60.0, 2646000, 66151 }, // reserves the track's frames, not a window's
        { 0.9, false, 0, 60.0, 0, 0 },          // hop 0
        { 0.0, false, 0, 0.0, 0, 0 },
    };

    const KeywiseTempoOptions options;

    for (const auto& c : cases)
    {
        const KeywiseTempoAnalyzer analyzer (44100.0, options.minBpm, options.maxBpm, c.seconds, options, {});
        SCOPED_TRACE (std::to_string (c.seconds) + " s");
        EXPECT_EQ (analyzer.isValid(), c.valid);
        EXPECT_EQ (analyzer.getHop(), c.hop);

        // Invalid rows stop here, as the expected frame rate divides by the hop, which is 0 for
        // them.
        if (c.valid)
        {
            EXPECT_DOUBLE_EQ (analyzer.getWindowSeconds(), c.windowSeconds);
            EXPECT_DOUBLE_EQ (analyzer.getFrameRate(), 44100.0 / c.hop);
            EXPECT_EQ (analyzer.getFramesPerWindow(), c.framesPerWindow);
            EXPECT_EQ (analyzer.getEnvelopeCapacity(), c.envelopeCapacity);
        }
    }
}

TEST (KeywiseTempo, SilenceGivesTheFirstGridTempoAtOnePercent)
{
    for (const auto rate : { 44100.0, 48000.0 })
    {
        for (const auto seconds : { 30.0, 200.0 })
        {
            juce::AudioBuffer<float> silence (2, (int) (seconds * rate));
            // A new AudioBuffer isn't zeroed, so without this the input would be undefined.
            silence.clear();
            const auto result = detect (std::move (silence), rate);
            SCOPED_TRACE (std::to_string (seconds) + " s at " + std::to_string (rate) + " Hz");
            EXPECT_DOUBLE_EQ (result.bpm, 40.4);
            // 1 and not -1: silence counts as analysed, unlike a cancelled, failed or too short
            // track.
            EXPECT_EQ (result.accuracyPercent, 1);
            EXPECT_TRUE (result.candidates.empty());
        }
    }
}

TEST (KeywiseTempo, TracksTooShortToAnalyseHaveNoTempo)
{
    // 1.2 s is long enough for the window geometry; whether it is analysed depends on the block size.
    EXPECT_GT (detect (renderClickTrack (120.0, 44100.0, 1.2), 44100.0).bpm, 0.0);

    KeywiseTempoOptions largeBlocks;
    // 1.2 s at 44100 Hz is 52920 frames, less than one block of this size.
    largeBlocks.tempoBlockSize = 65536;
    const auto shortBlock = detect (renderClickTrack (120.0, 44100.0, 1.2), 44100.0, largeBlocks);
    EXPECT_EQ (shortBlock.bpm, 0.0);
    EXPECT_EQ (shortBlock.accuracyPercent, -1);

    // At 0.9 s the hop is 0, so the geometry already rules the track out with the default block
    // size.
    const auto tooShort = detect (renderClickTrack (120.0, 44100.0, 0.9), 44100.0);
    EXPECT_EQ (tooShort.bpm, 0.0);
    EXPECT_EQ (tooShort.accuracyPercent, -1);
}

TEST (KeywiseTempo, ChannelsAreSummedNotAveraged)
{
    const auto mono = renderDrumTrack (fourOnTheFloor, 124.0, 44100.0, 20.0);
    juce::AudioBuffer<float> stereo (2, mono.getNumSamples());
    juce::AudioBuffer<float> doubled (1, mono.getNumSamples());

    // Both buffers are made from channel 0 of the render. Summing two equal channels gives twice
    // the signal, the same as the doubled buffer; averaging them would give the signal at its
    // original level.
    for (int channel = 0; channel < 2; ++channel)
        stereo.copyFrom (channel, 0, mono, 0, 0, mono.getNumSamples());

    doubled.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    doubled.applyGain (2.0f);

    KeywiseTempoOptions options;
    // Without this option the candidate list comes back empty, as the last check of this test
    // shows.
    options.keepBpmCandidates = true;
    const auto fromStereo = detect (stereo, 44100.0, options);
    const auto fromDoubled = detect (doubled, 44100.0, options);
    const auto fromMono = detect (mono, 44100.0, options);

    ASSERT_FALSE (fromStereo.candidates.empty());
    ASSERT_EQ (fromStereo.candidates.size(), fromDoubled.candidates.size());
    ASSERT_EQ (fromStereo.candidates.size(), fromMono.candidates.size());
    bool differsFromMono = false;

    for (size_t i = 0; i < fromStereo.candidates.size(); ++i)
    {
        // Exact comparison is sound here: x + x and 2 * x are the same number in binary floating
        // point.
        EXPECT_EQ (fromStereo.candidates[i].bpm, fromDoubled.candidates[i].bpm);
        EXPECT_EQ (fromStereo.candidates[i].score, fromDoubled.candidates[i].score);
        differsFromMono = differsFromMono || fromStereo.candidates[i].score != fromMono.candidates[i].score;

        // Candidates come in rising order of tempo without duplicates.
        if (i > 0)
            EXPECT_LT (fromStereo.candidates[i - 1].bpm, fromStereo.candidates[i].bpm);
    }

    EXPECT_TRUE (differsFromMono);
    EXPECT_TRUE (detect (mono, 44100.0).candidates.empty());
}

TEST (KeywiseTempo, ReadingStopsOnceTheTempoHoldsForFourWindows)
{
    // 300 s holds five windows, so a steady tempo ends the reading after the fourth; 200 s holds three
    // and is read to the end.
    for (const auto& [seconds, stopsEarly] : { std::pair { 300.0, true }, std::pair { 200.0, false } })
    {
        // Built here and not through detect(), because the frame count is needed afterwards.
        BufferReader reader (renderClickTrack (120.0, 44100.0, seconds), 44100.0);
        const auto result = KeywiseTempoAnalyzer::detectTempo (reader, {}, {});
        SCOPED_TRACE (std::to_string (seconds) + " s");
        EXPECT_NEAR (result.bpm, 120.0, 0.5);

        if (stopsEarly)
        {
            // Four 60 s windows end at 240 s; the 5 s above that leave room for reading in blocks.
            EXPECT_LT (reader.framesRead, (juce::int64) (245.0 * 44100.0));
            EXPECT_GT (reader.framesRead, (juce::int64) (240.0 * 44100.0));
        }
        else
        {
            // Equality shows that no frame was read twice or asked for past the end.
            EXPECT_EQ (reader.framesRead, reader.lengthInSamples);
        }
    }
}

TEST (KeywiseTempo, CancellationAndReadFailuresGiveTheEmptyResult)
{
    const auto track = renderClickTrack (128.0, 48000.0, 20.0);

    // Copies of the callback share this counter, and being atomic it may be polled from another
    // thread.
    auto polls = std::make_shared<std::atomic<int>> (0);
    // Lets 2000 polls pass so that the cancellation arrives with work under way, then keeps
    // answering true.
    const auto cancelled = detect (track, 48000.0, {}, [polls] { return ++*polls > 2000; });
    EXPECT_EQ (cancelled.bpm, 0.0);
    EXPECT_EQ (cancelled.accuracyPercent, -1);
    // Shows that the callback really did ask to stop, so the empty result has that cause.
    EXPECT_GT (polls->load(), 2000);

    // The failure comes halfway, at frame 480000 of 960000, after good frames have been delivered.
    BufferReader failing (track, 48000.0, 10 * 48000);
    const auto failed = KeywiseTempoAnalyzer::detectTempo (failing, {}, {});
    EXPECT_EQ (failed.bpm, 0.0);
    EXPECT_EQ (failed.accuracyPercent, -1);

    // The same track without interference gives its tempo, so the empty results above come from
    // the cancellation and the failed read.
    EXPECT_NEAR (detect (track, 48000.0).bpm, 128.0, 0.5);
}

TEST (KeywiseTempo, MagnitudeSpectrumIsScaledToAmplitudes)
{
    const KeywiseTempoOptions options;
    KeywiseTempoAnalyzer analyzer (44100.0, options.minBpm, options.maxBpm, 30.0, options, {});
    constexpr int size = 1024;
    std::vector<float> values (size);

    // A constant, 10 whole cycles and 100 whole cycles in 1024 samples: whole cycles put each tone
    // in a single bin with no leakage into the others.
    for (int i = 0; i < size; ++i)
        values[(size_t) i] = (float) (0.25 + 0.5 * std::cos (2.0 * pi * 10.0 * i / size) + 0.125 * std::sin (2.0 * pi * 100.0 * i / size));

    const auto spectrum = analyzer.getMagnitudeSpectrum (values);
    ASSERT_EQ (spectrum.size(), (size_t) size / 2);

    for (int k = 0; k < size / 2; ++k)
    {
        // A plain transform gives 0.25 * 1024 = 256 in bin 0 and 0.5 * 1024 / 2 = 256 in bin 10.
        // Bin 0 therefore has to be scaled by 1 / 1024 and the others by 2 / 1024 to return the
        // amplitudes.
        const auto expected = k == 0 ? 0.25 : k == 10 ? 0.5
                                          : k == 100  ? 0.125
                                                      : 0.0;
        EXPECT_NEAR (spectrum[(size_t) k], expected, 1e-6) << "bin " << k;
    }

    const std::vector<float> notPowerOfTwo (1000, 0.5f);
    // A length that isn't a power of two returns the input itself, not a spectrum.
    EXPECT_EQ (analyzer.getMagnitudeSpectrum (notPowerOfTwo), notPowerOfTwo);
    EXPECT_TRUE (analyzer.getMagnitudeSpectrum ({}).empty());
}

TEST (KeywiseOnsetBandFilter, RespondsToTheLastInputAndTheTwoLastOutputsOnly)
{
    for (int band = 1; band <= 6; ++band)
    {
        auto filter = KeywiseOnsetBandFilter::makeBand (band);
        std::vector<double> response;

        // A single 1 followed by zeros: whatever comes out later is due to the filter's memory
        // alone.
        for (int n = 0; n < 2000; ++n)
            response.push_back (filter.process (n == 0 ? 1.0 : 0.0));

        // From the third output on, y[n] = c1 y[n-1] + c2 y[n-2]: solve for c1, c2 from y[1..4], then
        // every later output must follow.
        const auto det = response[2] * response[2] - response[1] * response[3];
        // Cramer's rule on y[3] = c1 y[2] + c2 y[1] and y[4] = c1 y[3] + c2 y[2].
        const auto c1 = (response[3] * response[2] - response[4] * response[1]) / det;
        const auto c2 = (response[4] * response[2] - response[3] * response[3]) / det;

        // Starts at 5 because outputs 1 to 4 were used to find the coefficients and would agree by
        // construction. The tolerance is relative, since the response shrinks as it decays.
        for (size_t n = 5; n < 40; ++n)
        {
            const auto predicted = c1 * response[n - 1] + c2 * response[n - 2];
            EXPECT_NEAR (response[n], predicted, 1e-8 * std::abs (predicted)) << "band " << band << ", output " << n;
        }

        // The response has to die away, which a filter with an unstable feedback would not do.
        EXPECT_LT (std::abs (response.back()), 1e-12) << "band " << band;
    }
}

TEST (KeywiseOnsetBands, SideBySideTheBandsGiveTheSingleFiltersEnergiesBitForBit)
{
    // Drums with their silences and full-scale hits, in uneven pieces as hops and blocks cut them;
    // then 4 s of digital silence, long enough for every band's history to decay into subnormal
    // numbers (which the bands flush), and the drums again.
    juce::AudioBuffer<float> drums (1, 216400);
    drums.clear();
    auto* channel = drums.getWritePointer (0);
    KeywiseTempoSignals::renderDrums (&channel, 1, 0, 20000, KeywiseTempoSignals::breakbeat, 130.0, 44100.0);
    // Neighbouring samples at opposite full scale make the largest jump within that range.
    channel[5000] = 1.0f;
    channel[5001] = -1.0f;
    auto* after = channel + 196400;
    KeywiseTempoSignals::renderDrums (&after, 1, 0, 20000, KeywiseTempoSignals::breakbeat, 130.0, 44100.0);

    for (const bool wideVectors : { true, false })
    {
        SCOPED_TRACE (wideVectors ? "wide vectors where the processor has them" : "baseline vectors");
        std::array<KeywiseOnsetBandFilter, 6> single;

        for (int band = 0; band < 6; ++band)
            single[(size_t) band] = KeywiseOnsetBandFilter::makeBand (band + 1);

        // Created outside the piece loop, like the single filters, so both carry their history
        // from piece to piece and a mistake at a boundary shows up later too.
        KeywiseOnsetBands bands (wideVectors);
        size_t start = 0;

        // The first eight pieces add up to the 20000 drum frames, 176400 is the silence, and the
        // last three cover the second 20000. The empty piece must leave the energies as they were.
        for (size_t piece : { 0, 1, 63, 64, 17, 1000, 5000, 13855, 176400, 1, 7, 19992 })
        {
            std::vector<double> samples (piece);

            for (size_t i = 0; i < piece; ++i)
                samples[i] = 3.0 * channel[start + i];

            // Starting at 1 instead of 0 shows that addEnergies() adds to what is there and
            // doesn't overwrite it.
            std::array<double, 6> expected { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 }, energies = expected;

            for (auto sample : samples)
                for (size_t band = 0; band < 6; ++band)
                {
                    // Negative outputs count as 0, so only the positive half of the filtered
                    // signal adds energy.
                    const auto positive = std::max (0.0, single[band].process (sample));
                    expected[band] += positive * positive;
                }

            bands.addEnergies (samples.data(), piece, energies);
            start += piece;

            for (size_t band = 0; band < 6; ++band)
                EXPECT_EQ (energies[band], expected[band]) << "band " << band + 1 << " after " << start << " samples";

            // Each probe is a copy, so the extra sample doesn't advance the reference filter. An
            // output below the smallest normal double proves that the silence lasted long enough
            // to reach the subnormal range.
            if (piece == 176400)
                for (auto probe : single)
                    EXPECT_LT (std::abs (probe.process (0.0)), std::numeric_limits<double>::min()) << "the silence is too short";
        }
    }
}

TEST (KeywiseResampler, StreamsATimeAlignedSine)
{
    KeywiseResampler resampler;
    // An empty string means success; an error comes back as text.
    ASSERT_EQ (resampler.prepare (48000.0, 44100.0, 8192), juce::String());

    std::vector<double> output;
    std::vector<double> block (8192);

    for (int b = 0; b < 20; ++b)
    {
        // The phase counts from the start of the stream, so the sine runs on unbroken across
        // blocks.
        for (int i = 0; i < 8192; ++i)
            block[(size_t) i] = std::sin (2.0 * pi * 1000.0 * (b * 8192 + i) / 48000.0);

        const auto count = resampler.process (block.data(), (int) block.size());
        ASSERT_GE (count, 0);
        output.insert (output.end(), resampler.getOutput(), resampler.getOutput() + count);
    }

    // Without a flush the converter keeps back less than a block.
    const auto total = 20.0 * 8192 * 44100.0 / 48000.0;
    // 163840 input samples become 150528 at the lower rate, so the output must hold more than
    // 142336 and at most 150528.
    EXPECT_LE ((double) output.size(), total);
    EXPECT_GT ((double) output.size(), total - 8192);

    // The first 2000 samples are left to the converter's start-up. The expected sine has no
    // offset, so any uncorrected delay would fail.
    for (size_t n = 2000; n < output.size(); n += 97)
        EXPECT_NEAR (output[n], std::sin (2.0 * pi * 1000.0 * (double) n / 44100.0), 1e-6) << "sample " << n;

    // One sample more than the block size given to prepare() is refused.
    EXPECT_EQ (resampler.process (block.data(), 8193), -1);
    EXPECT_NE (KeywiseResampler().prepare (0.0, 44100.0, 8192), juce::String());
}
