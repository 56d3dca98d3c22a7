/*
 * Follows audio through the key analysis, from sample conversion to the finished estimate. A
 * filter bank is built first, profile states take their weights from its bin frequencies, blocks
 * then feed the scorer of those states, and finishing turns what the scorers hold into a start
 * key, an optional end key and a confidence. The block tests reuse the same states, mono buffer
 * and bin buffer from block to block, so results build up in the states. Synthetic chords and a
 * hand-written chroma make the expected key known in advance.
 */
#include "KeywiseKeyAnalysisEvidence.h"
#include "KeywiseKeyPass.h"
#include "KeywiseQuadratureFilterBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;
// The chords, the filter bank and the block processing all have to use this one rate, or the notes
// would land on the wrong pitches.
constexpr double rate = 44100.0;

// C - F - G - C, two seconds per chord, each chord's notes with a few decaying harmonics.
juce::AudioBuffer<float> makeCMajorProgression (int channels, int musicChannel)
{
    // Fundamentals in Hz, tuned to A = 440. The three different chords together contain all seven
    // notes of C major, and the progression starts and ends on C.
    const std::vector<std::vector<double>> chords {
        { 130.81, 261.63, 329.63, 392.00 }, // C
        { 174.61, 220.00, 261.63, 349.23 }, // F
        { 196.00, 246.94, 293.66, 392.00 }, // G
        { 130.81, 261.63, 329.63, 392.00 }, // C
    };
    // 88200 samples per chord, so the four chords give 352800 samples.
    const int chordLength = (int) (2.0 * rate);
    juce::AudioBuffer<float> audio (channels, chordLength * (int) chords.size());
    // A new buffer's contents are undefined, and the loop below writes just the music channel.
    audio.clear();
    auto* out = audio.getWritePointer (musicChannel);

    for (size_t c = 0; c < chords.size(); ++c)
        for (int n = 0; n < chordLength; ++n)
        {
            double v = 0.0;
            for (auto f : chords[c])
                for (int h = 1; h <= 3; ++h)
                    v += std::sin (2.0 * pi * f * h * n / rate) / (h * h);

            // Harmonics weigh 1, 1/4 and 1/9, so four notes sum to at most 4 * 1.361 = 5.44. Times
            // 0.12 that stays below 0.66, clear of the limit at which the input conversion clips.
            out[(int) c * chordLength + n] = (float) (0.12 * v);
        }

    return audio;
}

KeywiseKeyOptions fewProfileOptions()
{
    KeywiseKeyOptions options;
    options.keyProfiles = { { KeyContourType::none, 83.0 }, { KeyContourType::ecma418, 83.0 } };
    return options;
}
} // namespace

TEST (KeywiseKeyPass, InputConversionScalesTheFirstChannelToSixteenBitIntegers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        // Scaled input is limited to -1..1, multiplied by 32767 and cut towards zero: 0.5 gives
        // 16383.5 and so 16383, -0.5 gives -16383, and 0.00002 gives 0.66 and so 0. Infinities end
        // at the limits and NaN becomes 0. The unscaled column keeps values beyond 1 as they are.
        float sample;
        double converted;
        double unscaled;
    } cases[] {
        { 1.5f, 32767.0, 1.5 },
        { -2.0f, -32767.0, -2.0 },
        { 0.00002f, 0.0, 0.00002f },
        { 0.5f, 16383.0, 0.5 },
        { -0.5f, -16383.0, -0.5 },
        { 1.0f, 32767.0, 1.0 },
        { inf, 32767.0, inf },
        { -inf, -32767.0, -inf },
        { nan, 0.0, 0.0 },
    };

    juce::AudioBuffer<float> buffer (2, (int) std::size (cases));
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        buffer.setSample (0, i, cases[i].sample);
        buffer.setSample (1, i, 0.75f); // other channels are ignored
    }

    KeywiseKeyOptions options;
    // Starts with the wrong size and stale values, so the conversion has to resize the vector and
    // overwrite what was there.
    std::vector<double> mono (3, 9.0);
    convertKeyInput (buffer, options, mono);
    ASSERT_EQ (mono.size(), std::size (cases));
    for (size_t i = 0; i < mono.size(); ++i)
        EXPECT_EQ (mono[i], cases[i].converted) << "sample " << cases[i].sample;

    options.re3ScaledInput = true;
    convertKeyInput (buffer, options, mono);
    // Leaves out the last row, because NaN compares unequal even to itself.
    for (size_t i = 0; i + 1 < mono.size(); ++i)
        EXPECT_EQ (mono[i], cases[i].unscaled) << "sample " << cases[i].sample;
    EXPECT_TRUE (std::isnan (mono.back())); // unscaled input passes through untouched
}

TEST (KeywiseKeyPass, ProfileStatesCollapseDuplicatesAndAlwaysHoldTheActiveProfile)
{
    KeywiseKeyOptions options;
    const KeywiseQuadratureFilterBank bank (rate, options);

    options.keyProfiles = { { KeyContourType::none, 83.0 },
                            { KeyContourType::ecma418, 60.0 }, // the same as ecma418 at 83 once normalised
                            { KeyContourType::ecma418, 83.0 },
                            { KeyContourType::none, 40.0 } };
    // 83.2 is not a preset level. It normalises to 83, and its contour is absent from the list
    // above, so it has to be added.
    options.activeKeyProfile = { KeyContourType::iso226_2003, 83.2 };

    const auto states = buildKeyProfileStates (bank, options);
    // Four listed profiles and the active one make five entries: both none entries fall together,
    // as do both ecma418 entries, which leaves three. Listed profiles keep their order and the
    // added active one comes last.
    ASSERT_EQ (states.size(), 3u);
    EXPECT_EQ (states[0].profile.contourType, KeyContourType::none);
    EXPECT_EQ (states[1].profile.contourType, KeyContourType::ecma418);
    // The first ecma418 entry had 60, so the state holds the normalised profile and not the one
    // passed in.
    EXPECT_EQ (states[1].profile.referenceSpl, 83.0);
    EXPECT_TRUE (states[2].profile.matches (options.activeKeyProfile));
    EXPECT_TRUE (states[2].profile.isNormalised());

    const auto& frequencies = bank.getBinFrequencies();
    for (auto& state : states)
    {
        ASSERT_EQ (state.weights.size(), frequencies.size());
        // Samples the bins in steps of 17. The comparison is exact because the stored weight has
        // to be the function's own result for that bin.
        for (size_t i = 0; i < frequencies.size(); i += 17)
            EXPECT_EQ (state.weights[i], getContourBinWeight (state.profile, frequencies[i]));
        EXPECT_FALSE (state.estimate.startKey.isValid());
        EXPECT_FALSE (state.estimate.endKey.isValid());
        EXPECT_EQ (state.estimate.confidence, 0.0);
    }

    // An active profile already listed is not added twice.
    options.activeKeyProfile = { KeyContourType::ecma418, 70.0 };
    // ecma418 at 70 normalises to the listed ecma418 at 83, so the count is 2 and not 3.
    EXPECT_EQ (buildKeyProfileStates (bank, options).size(), 2u);

    // With extractor 0 the profile list is ignored: one state for the active profile remains, and
    // it carries no bin weights.
    options.keyFeatureExtractor = 0;
    const auto legacy = buildKeyProfileStates (bank, options);
    ASSERT_EQ (legacy.size(), 1u);
    EXPECT_TRUE (legacy[0].profile.matches (options.activeKeyProfile));
    EXPECT_TRUE (legacy[0].weights.empty());
}

TEST (KeywiseKeyPass, BlocksOfACMajorProgressionScoreCMajorForEveryProfileAndExtractor)
{
    const auto audio = makeCMajorProgression (1, 0);
    const Re3Key cMajor (3, KeywiseKeyMode::ionian);

    for (int extractor : { 1, 0 })
    {
        SCOPED_TRACE ("extractor " + std::to_string (extractor));
        auto options = fewProfileOptions();
        options.keyFeatureExtractor = extractor;
        KeywiseQuadratureFilterBank bank (rate, options);
        auto states = buildKeyProfileStates (bank, options);

        juce::AudioBuffer<float> block (1, options.keyBlockSize);
        // The conversion sizes mono itself, while bins gets its size here, twelve per octave of
        // the bank.
        std::vector<double> mono, bins ((size_t) bank.getOctaveCount() * 12);

        // Takes whole blocks and drops a shorter remainder at the end, which is too little to
        // change the key.
        for (int start = 0; start + options.keyBlockSize <= audio.getNumSamples(); start += options.keyBlockSize)
        {
            block.copyFrom (0, 0, audio, 0, start, options.keyBlockSize);
            ASSERT_TRUE (processKeyBlock (block, bank, rate, options, states, mono, bins));
        }

        for (auto& state : states)
        {
            const auto estimate = finishKeyProfileState (state, options);
            EXPECT_EQ (estimate.startKey, cMajor) << state.profile.toId() << ": " << estimate.startKey.toShortText (true);
            EXPECT_GT (estimate.confidence, 0.0);
            EXPECT_FALSE (estimate.endKey.isValid()); // nothing was captured before: the final key is the start key
        }
    }
}

TEST (KeywiseKeyPass, ProcessingStopsWhenCancelled)
{
    auto options = fewProfileOptions();
    KeywiseQuadratureFilterBank bank (rate, options);
    auto states = buildKeyProfileStates (bank, options);
    juce::AudioBuffer<float> block (1, options.keyBlockSize);
    block.clear();
    std::vector<double> mono, bins ((size_t) bank.getOctaveCount() * 12);

    for (int allowedCalls : { 0, 1, 2, 3 })
    {
        int calls = 0;
        // Answers false for the allowed number of calls and true from then on: with 2 allowed, the
        // third call cancels. As even 3 allowed calls must stop the block, the processing has to
        // ask at least four times per block.
        options.cancel = [&] { return calls++ >= allowedCalls; };
        EXPECT_FALSE (processKeyBlock (block, bank, rate, options, states, mono, bins)) << allowedCalls;
    }

    // The same states went through all four cancelled runs, and none may have left time waiting in
    // a scorer.
    for (auto& state : states)
        EXPECT_EQ (state.scorer.getPendingSeconds(), 0.0);
}

TEST (KeywiseKeyPass, FinishingPlacesTheFinalKeyAfterTheCapturedOne)
{
    KeywiseKeyOptions options;
    // The C major scale with its triad stressed, counted from A: A, B, C, D, E, F, G.
    KeywiseModeScorer::Chroma cMajorChroma {};
    // C, E and G get 1.0, 0.8 and 0.9 and the other scale notes 0.4. Notes outside the scale stay
    // at zero from the initialiser.
    for (auto [pitch, weight] : { std::pair { 0, 0.4 }, { 2, 0.4 }, { 3, 1.0 }, { 5, 0.4 }, { 7, 0.8 }, { 8, 0.4 }, { 10, 0.9 } })
        cMajorChroma[(size_t) pitch] = weight;

    const struct
    {
        bool captured;
        bool split;
        double capturedConfidence;
        bool endKeyExpected;
    } cases[] {
        { false, true, 0.0, false },
        { true, true, 0.01, true },
        { true, false, 0.01, false },
    };

    for (auto& c : cases)
    {
        KeywiseKeyProfileState state;
        state.scorer.addChroma (cMajorChroma, 0.05); // still pending: finishing flushes it
        if (c.captured)
        {
            // A aeolian has the same notes as C ionian but is a different key, so the start and
            // end keys can be told apart below.
            state.estimate.startKey = Re3Key (0, KeywiseKeyMode::aeolian);
            state.estimate.confidence = c.capturedConfidence;
        }
        options.splitKeyEnd = c.split;

        const auto estimate = finishKeyProfileState (state, options);
        EXPECT_EQ (state.scorer.getPendingSeconds(), 0.0);
        // A captured key stays the start key. Without one, the key scored at the end takes that
        // place, and no end key is set even though splitting is on.
        EXPECT_EQ (estimate.startKey, c.captured ? Re3Key (0, KeywiseKeyMode::aeolian) : Re3Key (3, KeywiseKeyMode::ionian));
        EXPECT_EQ (estimate.endKey.isValid(), c.endKeyExpected);
        if (c.endKeyExpected)
            EXPECT_EQ (estimate.endKey, Re3Key (3, KeywiseKeyMode::ionian));
        EXPECT_GT (estimate.confidence, 0.0);
        // The captured confidence is as low as 0.01, so a result that simply took over the
        // confidence of the final score would be likely to exceed it.
        if (c.captured)
            EXPECT_LE (estimate.confidence, c.capturedConfidence);
    }

    // Nothing scored: no key, whatever was captured.
    KeywiseKeyProfileState silent;
    // The captured start key has to be dropped too, since the chroma added next is zero
    // throughout. options still has splitting off from the last case above.
    silent.estimate.startKey = Re3Key (5, KeywiseKeyMode::ionian);
    silent.scorer.addChroma ({}, 0.5);
    const auto none = finishKeyProfileState (silent, options);
    EXPECT_FALSE (none.startKey.isValid());
    EXPECT_FALSE (none.endKey.isValid());
    EXPECT_EQ (none.confidence, 0.0);
}
