/*
 * Checks a bank of cosine and sine kernels, twelve notes per octave, against sums written out from
 * its stored tables. Sines and noisy harmonic blocks go through the bank's fast and direct
 * measurements, and the bin readings are compared with each other, with a known amplitude or with
 * products computed here. Other tests cover silence, a bin whose fit has no inverse, cancellation
 * through a callback, and the reuse of banks handed out by acquire. Each test builds or acquires
 * its own banks, and the helpers below keep no state between calls.
 */
#include "KeywiseFilterBankSignals.h"
#include "KeywiseQuadratureFilterBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

// The phase counts from sample 0, while the kernels' carriers count from the block centre, so even
// phase 0 meets a bin at an offset that depends on its frequency.
std::vector<double> makeSine (const KeywiseQuadratureFilterBank& bank, double sampleRate, double frequency,
                              double phase, double amplitude)
{
    std::vector<double> block ((size_t) bank.getKernelLength());

    for (size_t n = 0; n < block.size(); ++n)
        block[n] = amplitude * std::cos (2.0 * pi * frequency * (double) n / sampleRate + phase);

    return block;
}

struct Correlation
{
    double cosine = 0.0, sine = 0.0;
};

// The products of a block with one bin's kernels, straight from the stored layout.
Correlation correlate (const KeywiseQuadratureFilterBank& bank, const std::vector<double>& block, int octave, int position, int note)
{
    Correlation result;
    const auto length = (size_t) bank.getKernelLength();
    // The twelve notes of one sample lie side by side, so a single kernel is read with a stride of
    // 12. With 8192 samples and one position, octave 3, note 5 starts at 3 x 8192 x 12 + 5 =
    // 294917.
    const auto start = (size_t) (octave * bank.getPositionCount() + position) * length * 12 + (size_t) note;

    for (size_t k = 0; k < length; ++k)
    {
        result.cosine += block[k] * bank.getCosineKernels()[start + k * 12];
        result.sine += block[k] * bank.getSineKernels()[start + k * 12];
    }

    return result;
}

// This table has one entry per bin and position and no sample dimension: octave 3, note 5 with one
// position is entry 41.
const KeywiseQuadratureFilterBank::InverseGram& inverseOf (const KeywiseQuadratureFilterBank& bank, int octave, int position, int note)
{
    return bank.getInverseGram()[(size_t) ((octave * bank.getPositionCount() + position) * 12 + note)];
}

// Runs one of the two measurements to its end and returns octaves x 12 readings. The chroma is
// discarded unless the caller passes somewhere to put it, which is then overwritten rather than
// added to.
std::vector<double> measure (KeywiseQuadratureFilterBank& bank, const std::vector<double>& block, bool direct,
                             KeywiseQuadratureFilterBank::Chroma* legacyChroma = nullptr)
{
    std::vector<double> bins ((size_t) bank.getOctaveCount() * 12, 0.0);
    KeywiseQuadratureFilterBank::Chroma chroma {};
    // The empty last argument is a cancel callback that isn't set, so the measurement has no
    // reason to stop early and must report that it finished.
    const auto finished = direct ? bank.measureBlockDirect (block.data(), bins.data(), chroma, {})
                                 : bank.measureBlock (block.data(), bins.data(), chroma, {});
    EXPECT_TRUE (finished);

    if (legacyChroma != nullptr)
        *legacyChroma = chroma;

    return bins;
}
} // namespace

TEST (KeywiseQuadratureFilterBank, BinFrequenciesAndLayout)
{
    const KeywiseKeyOptions options;
    const KeywiseQuadratureFilterBank bank (44100.0, options);

    EXPECT_EQ (bank.getKernelLength(), 8192);
    EXPECT_EQ (bank.getOctaveCount(), 8);
    EXPECT_EQ (bank.getPositionCount(), 1);
    EXPECT_EQ (bank.getBinFrequencies().size(), 96u);
    // 8 octaves x 1 position x 8192 samples x 12 notes = 786432 values per table.
    EXPECT_EQ (bank.getCosineKernels().size(), 786432u);
    EXPECT_EQ (bank.getSineKernels().size(), 786432u);
    EXPECT_EQ (bank.getInverseGram().size(), 96u);
    EXPECT_EQ (bank.getBinFrequency (0, 0), 27.5);
    // The comparison is exact, and 440 x 2^(3/12) would give about 523.25113. Frequencies computed
    // from that formula would therefore fail here.
    EXPECT_EQ (bank.getBinFrequency (4, 3), 523.25125);
    EXPECT_NEAR (bank.getBinFrequency (7, 11), 6644.88, 1e-9);
    // The flat list runs octave by octave: 2 x 12 + 7 = 31.
    EXPECT_EQ (bank.getBinFrequency (2, 7), bank.getBinFrequencies()[31]);

    // Octave 3, note 5 (D), sample 1000: the window around the block centre and the carrier at the
    // bin frequency, stored at ((octave x positions + position) x length + sample) x 12 + note.
    const auto v = ((1000.0 - 4096.0) / 0.125) * (2.0 / 44100.0);
    // At sample 1000, v is about -1.123, which leaves the window at roughly 0.019 of its peak. The
    // point is far enough down the slope for a wrong width to show.
    const auto amplitude = std::exp (-pi * v * v) * (2.0 / 44100.0) / std::sqrt (0.125);
    const auto theta = 2.0 * pi * bank.getBinFrequency (3, 5) * (1000.0 - 4096.0) / 44100.0;
    const auto index = ((size_t) 3 * 8192 + 1000) * 12 + 5;
    // The tolerance follows the window's height rather than the kernel value, so it stays
    // meaningful where the carrier passes near zero.
    EXPECT_NEAR (bank.getCosineKernels()[index], amplitude * std::cos (theta), 1e-12 * amplitude);
    EXPECT_NEAR (bank.getSineKernels()[index], amplitude * std::sin (theta), 1e-12 * amplitude);
}

// A sine shared between the two kernels splits differently at each phase. Only the corrected pair
// has a length equal to the amplitude, which is why several phases are tried on each bin.
TEST (KeywiseQuadratureFilterBank, UnitSineReadsOneAtAnyPhase)
{
    for (auto sampleRate : { 44100.0, 48000.0 })
    {
        const KeywiseKeyOptions options;
        KeywiseQuadratureFilterBank bank (sampleRate, options);

        for (int octave = 0; octave < 8; ++octave)
        {
            for (int note = 0; note < 12; ++note)
            {
                for (auto phase : { 0.0, pi / 2.0, pi, 3.0 * pi / 2.0, 0.37 })
                {
                    const auto block = makeSine (bank, sampleRate, bank.getBinFrequency (octave, note), phase, 1.0);
                    const auto products = correlate (bank, block, octave, 0, note);
                    const auto& inverse = inverseOf (bank, octave, 0, note);
                    // a, b and c form a symmetric 2 x 2 matrix, with b used in both rows. It turns
                    // the two products into a cosine and a sine coefficient, whose hypotenuse is
                    // the amplitude.
                    const auto calibrated = std::hypot (inverse.a * products.cosine + inverse.b * products.sine,
                                                        inverse.b * products.cosine + inverse.c * products.sine);
                    EXPECT_NEAR (calibrated, 1.0, 1e-10) << sampleRate << " Hz, bin " << octave << "/" << note << ", phase " << phase;

                    // The same block through the bank's own measurement must give the value just
                    // worked out by hand from its tables.
                    const auto bins = measure (bank, block, false);
                    EXPECT_NEAR (bins[(size_t) (octave * 12 + note)], 1.0, 1e-10)
                        << sampleRate << " Hz, bin " << octave << "/" << note << ", phase " << phase;
                }
            }
        }

        // Octave 5, note 9 is bin 5 x 12 + 9 = 69. Reading 1000 for an amplitude of 1000 shows
        // that bins hold a linear amplitude, not a power.
        const auto loud = measure (bank, makeSine (bank, sampleRate, bank.getBinFrequency (5, 9), 1.0, 1000.0), false);
        EXPECT_NEAR (loud[69], 1000.0, 1e-8);
    }
}

TEST (KeywiseQuadratureFilterBank, FastMeasurementAgreesWithDirectProducts)
{
    struct Case
    {
        double sampleRate;
        int blockSize;
        int octaves;
        int positions;
        double pitchScale;
        double windowScale;
    };
    // The rows vary the rate, positions, and pitch and window scales, and include block lengths
    // that aren't powers of two. The last block is shorter than one cycle of 27.5 Hz, which takes
    // about 1164 samples at 32000 Hz.
    const Case cases[] { { 44100.0, 8192, 8, 1, 0.25, 1.0 }, { 48000.0, 8192, 8, 1, 0.25, 1.0 }, { 96000.0, 8192, 8, 1, 0.25, 1.0 }, { 22050.0, 4096, 7, 1, 0.25, 1.0 }, { 44100.0, 8192, 8, 2, 0.25, 1.0 }, { 44100.0, 8192, 8, 1, 0.25, 0.5 }, { 44100.0, 8192, 8, 1, 0.25, 2.0 }, { 44100.0, 5001, 6, 1, 0.5, 1.0 }, { 32000.0, 300, 4, 1, 0.25, 1.0 } };

    for (const auto& c : cases)
    {
        KeywiseKeyOptions options;
        options.keyBlockSize = c.blockSize;
        options.keyOctaveCount = c.octaves;
        options.keyKernelPositions = c.positions;
        options.keyPitchScale = c.pitchScale;
        options.keyWindowScale = c.windowScale;
        // With the default extractor the chroma stays zero, and comparing the two chromas would
        // prove nothing.
        options.keyFeatureExtractor = 0;
        KeywiseQuadratureFilterBank bank (c.sampleRate, options);

        // The seed changes both the noise and the fundamental, from about 58.3 Hz for seed 1 to
        // 69.3 Hz for seed 4.
        for (unsigned seed = 1; seed <= 4; ++seed)
        {
            const auto block = KeywiseFilterBankSignals::makeMusicLikeBlock (c.blockSize, c.sampleRate, seed);
            KeywiseQuadratureFilterBank::Chroma fastChroma {}, directChroma {};
            const auto fast = measure (bank, block, false, &fastChroma);
            const auto direct = measure (bank, block, true, &directChroma);

            // The tolerance is relative to each bin. That works because the noise in these blocks
            // is broadband and keeps bins away from the rounding floor.
            for (size_t bin = 0; bin < direct.size(); ++bin)
                EXPECT_NEAR (fast[bin], direct[bin], 1e-9 * direct[bin]) << c.sampleRate << " Hz, block " << c.blockSize << ", bin " << bin;

            for (size_t note = 0; note < 12; ++note)
                EXPECT_NEAR (fastChroma[note], directChroma[note], 1e-9 * directChroma[note]) << note;
        }

        // A pure tone leaves bins far from it near the rounding floor of the products, where the two
        // ways of summing may differ relative to the bin but not relative to the block.
        std::vector<double> tone ((size_t) c.blockSize);

        // Truncation gives whole-number samples, as 16-bit audio would have, with a peak inside
        // that range.
        for (size_t n = 0; n < tone.size(); ++n)
            tone[n] = std::trunc (30000.0 * std::cos (2.0 * pi * 440.0 * (double) n / c.sampleRate + 0.3));

        const auto fast = measure (bank, tone, false);
        const auto direct = measure (bank, tone, true);
        // The largest reading is searched for rather than taken at 440 Hz, because the four-octave
        // bank ends near 415 Hz and has no bin there.
        const auto largest = *std::max_element (direct.begin(), direct.end());

        for (size_t bin = 0; bin < direct.size(); ++bin)
            EXPECT_NEAR (fast[bin], direct[bin], 1e-12 * largest) << c.sampleRate << " Hz, block " << c.blockSize << ", bin " << bin;
    }
}

TEST (KeywiseQuadratureFilterBank, SilenceAndLegacyChroma)
{
    KeywiseKeyOptions options;
    KeywiseQuadratureFilterBank calibrated (44100.0, options);
    const std::vector<double> silence (8192, 0.0);

    // Zero is expected exactly, so neither path may add an offset or divide by the block's level.
    for (auto direct : { false, true })
        for (auto value : measure (calibrated, silence, direct))
            EXPECT_EQ (value, 0.0);

    // Only the legacy extractor sums the raw cosine products into its chroma.
    const auto block = KeywiseFilterBankSignals::makeMusicLikeBlock (8192, 44100.0, 7);
    KeywiseQuadratureFilterBank::Chroma chroma {};
    measure (calibrated, block, false, &chroma);

    for (auto value : chroma)
        EXPECT_EQ (value, 0.0);

    options.keyFeatureExtractor = 0;
    KeywiseQuadratureFilterBank legacy (44100.0, options);
    measure (legacy, block, false, &chroma);

    for (int note = 0; note < 12; ++note)
    {
        // The expected chroma adds absolute cosine products over the octaves, without the sine
        // products or the inverse matrix. Position 0 is enough because these options give one
        // position.
        double expected = 0.0;

        for (int octave = 0; octave < 8; ++octave)
            expected += std::abs (correlate (legacy, block, octave, 0, note).cosine);

        EXPECT_NEAR (chroma[(size_t) note], expected, 1e-9 * expected) << note;
    }
}

TEST (KeywiseQuadratureFilterBank, SingularFitKeepsTheIdentity)
{
    // At 55 Hz the 27.5 Hz bin sits on the Nyquist frequency: its sine kernel vanishes.
    KeywiseKeyOptions options;
    // With an even length the centre falls on a whole sample, so the carrier's phase there is pi x
    // (n - 128): the cosine alternates between 1 and -1 and the sine is zero apart from rounding.
    options.keyBlockSize = 256;
    options.keyOctaveCount = 1;
    KeywiseQuadratureFilterBank bank (55.0, options);

    const auto& inverse = inverseOf (bank, 0, 0, 0);
    EXPECT_EQ (inverse.a, 1.0);
    EXPECT_EQ (inverse.b, 0.0);
    EXPECT_EQ (inverse.c, 1.0);

    const auto block = KeywiseFilterBankSignals::makeMusicLikeBlock (256, 55.0, 3);
    const auto products = correlate (bank, block, 0, 0, 0);
    // Under the identity the reading is just the length of the raw product pair. Only bin 0 is
    // compared, since the other eleven notes lie above half the sample rate.
    const auto expected = std::hypot (products.cosine, products.sine);

    for (auto direct : { false, true })
        EXPECT_NEAR (measure (bank, block, direct)[0], expected, 1e-12 * expected);
}

TEST (KeywiseQuadratureFilterBank, CancellationStopsAtOnce)
{
    const KeywiseKeyOptions options;
    KeywiseQuadratureFilterBank bank (48000.0, options);
    const auto block = KeywiseFilterBankSignals::makeMusicLikeBlock (8192, 48000.0, 5);

    for (auto direct : { false, true })
    {
        // Both paths ask at least twice per octave with the default options.
        for (int stopAt : { 1, 2, 3, 9, 16 })
        {
            int calls = 0;
            std::vector<double> bins (96, 0.0);
            KeywiseQuadratureFilterBank::Chroma chroma {};
            // The callback starts returning true at call number stopAt. The largest value, 16, is
            // reached only if a path asks at least twice in each of the 8 octaves.
            const std::function<bool()> cancel = [&] { return ++calls >= stopAt; };
            const auto finished = direct ? bank.measureBlockDirect (block.data(), bins.data(), chroma, cancel)
                                         : bank.measureBlock (block.data(), bins.data(), chroma, cancel);

            EXPECT_FALSE (finished) << stopAt;
            // An exact count shows that the first true ends the measurement without another
            // question.
            EXPECT_EQ (calls, stopAt) << "asked again after cancelling";
        }

        int calls = 0;
        std::vector<double> bins (96, 0.0);
        KeywiseQuadratureFilterBank::Chroma chroma {};
        const std::function<bool()> never = [&] { ++calls; return false; };
        EXPECT_TRUE (direct ? bank.measureBlockDirect (block.data(), bins.data(), chroma, never)
                            : bank.measureBlock (block.data(), bins.data(), chroma, never));
        EXPECT_GE (calls, 8); // at least once per octave
    }
}

TEST (KeywiseQuadratureFilterBank, BanksComeBackForTheNextFileOfTheSameRateAndSettings)
{
    KeywiseKeyOptions options;
    options.keyBlockSize = 1024;
    // Kept only to compare addresses; it is never dereferenced after the handle has gone.
    const KeywiseQuadratureFilterBank* first = nullptr;

    {
        const auto bank = KeywiseQuadratureFilterBank::acquire (44100.0, options);
        first = bank.get();
        EXPECT_TRUE (bank->isBuiltFor (44100.0, options));

        // Held by one analysis, a bank is never handed to another at the same time.
        EXPECT_NE (KeywiseQuadratureFilterBank::acquire (44100.0, options).get(), first);
    }

    // Both handles have ended by now, the temporary one first, so the bank released last is the
    // one expected back.
    EXPECT_EQ (KeywiseQuadratureFilterBank::acquire (44100.0, options).get(), first);

    auto otherWindow = options;
    otherWindow.keyWindowScale = 2.0;
    const struct
    {
        const char* name;
        double rate;
        // A reference, so the options it names must outlive the array; both are locals of this
        // test.
        const KeywiseKeyOptions& settings;
    } others[] {
        { "another rate", 48000.0, options },
        { "another window", 44100.0, otherWindow },
    };

    for (const auto& other : others)
    {
        const auto bank = KeywiseQuadratureFilterBank::acquire (other.rate, other.settings);
        EXPECT_TRUE (bank->isBuiltFor (other.rate, other.settings)) << other.name;
        // Checking the refusal as well as the match means that an isBuiltFor ignoring the rate or
        // the window scale would fail.
        EXPECT_FALSE (bank->isBuiltFor (44100.0, options)) << other.name;
    }
}
