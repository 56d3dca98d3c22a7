#include "KeywiseBiquadCascade.h"
#include "KeywiseWeightingCoefficients.h"
#include "KeywiseWeightingContour.h"
#include "KeywiseWeightingFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
    const double designRates[] { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

    double cascadeDb (const KeywiseBiquadCascade& cascade, double f)
    {
        return 20.0 * std::log10 (getBiquadCascadeMagnitude (cascade, f));
    }

    double kWeightingDb (const KeywiseKWeightingFilter& filter, double f)
    {
        const auto z1 = std::polar (1.0, -2.0 * M_PI * f / filter.getSampleRate());
        std::complex<double> num (0.0), den (0.0), zk (1.0);

        for (int k = 0; k < 5; ++k, zk *= z1)
        {
            num += filter.getNumerator()[(size_t) k] * zk;
            den += filter.getDenominator()[(size_t) k] * zk;
        }

        return 20.0 * std::log10 (std::abs (num / den));
    }

    std::vector<double> logSpaced (double lo, double hi, int count)
    {
        std::vector<double> values;

        for (int i = 0; i < count; ++i)
            values.push_back (lo * std::pow (hi / lo, i / (count - 1.0)));

        return values;
    }

    // Output RMS over input RMS of a steady sine after the filter has settled, in dB.
    double measuredGainDb (KeywiseWeightingFilter& filter, double f)
    {
        const double rate = filter.getSampleRate();
        const int settle = (int) rate, length = (int) rate / 2;
        std::vector<float> input ((size_t) (settle + length));
        std::vector<double> output (input.size());

        for (size_t i = 0; i < input.size(); ++i)
            input[i] = (float) (0.5 * std::sin (2.0 * M_PI * f * (double) i / rate));

        filter.processChannel (0, input.data(), output.data(), (int) input.size(), 1.0);
        double in = 0.0, out = 0.0;

        for (size_t i = (size_t) settle; i < input.size(); ++i)
        {
            in += (double) input[i] * input[i];
            out += output[i] * output[i];
        }

        return 10.0 * std::log10 (out / in);
    }
}

TEST (KeywiseWeightingFilter, KWeightingAt48kHzHasTheStandardsCoefficients)
{
    KeywiseKWeightingFilter filter;
    filter.designKWeighting (2, 48000.0);

    // The product of the shelf and the high-pass as ITU-R BS.1770 lists them for 48 kHz.
    const double shelfB[3] { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    const double shelfA[3] { 1.0, -1.69065929318241, 0.73248077421585 };
    const double highPassB[3] { 1.0, -2.0, 1.0 };
    const double highPassA[3] { 1.0, -1.99004745483398, 0.99007225036621 };
    double b[5] {}, a[5] {};

    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            b[i + j] += shelfB[i] * highPassB[j];
            a[i + j] += shelfA[i] * highPassA[j];
        }

    for (int k = 0; k < 5; ++k)
    {
        EXPECT_NEAR (filter.getNumerator()[(size_t) k], b[k], 1e-10) << "b" << k;
        EXPECT_NEAR (filter.getDenominator()[(size_t) k], a[k], 1e-10) << "a" << k;
    }

    EXPECT_EQ (filter.getNumChannels(), 2);
    EXPECT_NEAR (kWeightingDb (filter, 1000.0), 0.69, 0.02);

    // Its response relative to 1 kHz is the k-weighting contour.
    const double at1k = kWeightingDb (filter, 1000.0);

    for (const double f : logSpaced (20.0, 20000.0, 60))
        EXPECT_NEAR (kWeightingDb (filter, f) - at1k, getContourGainDb (1, (float) f, 83.0f), 0.03) << f;
}

TEST (KeywiseWeightingFilter, AAndCWeightingAre0dBAt1kHzAtAnyRate)
{
    for (const double rate : { 8000.0, 22050.0, 32000.0, 37800.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const int kind : { (int) KeywiseLevelContour::aWeighting, (int) KeywiseLevelContour::cWeighting })
        {
            KeywiseWeightingFilter filter;
            ASSERT_TRUE (filter.prepare (1, rate, kind));
            EXPECT_NEAR (getBiquadCascadeMagnitude (*filter.getCascade(), 1000.0), 1.0, 1e-12) << kind << " at " << rate;
        }

    // The matched designs follow the curves closely at a high rate and fall away near half a low one.
    KeywiseWeightingFilter filter;

    for (const int kind : { (int) KeywiseLevelContour::aWeighting, (int) KeywiseLevelContour::cWeighting })
    {
        ASSERT_TRUE (filter.prepare (1, 96000.0, kind));
        const int contour = kind == KeywiseLevelContour::aWeighting ? 7 : 8;

        for (const double f : logSpaced (20.0, 16000.0, 80))
            EXPECT_NEAR (cascadeDb (*filter.getCascade(), f), getContourGainDb (contour, (float) f, 83.0f), 0.8) << kind << " " << f;
    }

    ASSERT_TRUE (filter.prepare (1, 44100.0, KeywiseLevelContour::aWeighting));
    EXPECT_NEAR (cascadeDb (*filter.getCascade(), 16000.0), -3.4, 0.1);
}

TEST (KeywiseWeightingFilter, Itu468IsPlus12Point2dBAt6300HzAndFollowsItsTable)
{
    for (const double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 50000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        KeywiseWeightingFilter filter;
        ASSERT_TRUE (filter.prepare (2, rate, KeywiseLevelContour::itu468));
        EXPECT_NEAR (getBiquadCascadeMagnitude (*filter.getCascade(), 6300.0), std::pow (10.0, 0.61), 1e-9) << rate;
    }

    for (const double rate : designRates)
    {
        KeywiseWeightingFilter filter;
        ASSERT_TRUE (filter.prepare (1, rate, KeywiseLevelContour::itu468));

        for (const double f : logSpaced (31.5, std::min (8000.0, 0.4 * rate), 300))
            EXPECT_NEAR (cascadeDb (*filter.getCascade(), f), getContourGainDb (6, (float) f, 83.0f), 0.16) << rate << " at " << f;
    }
}

TEST (KeywiseWeightingFilter, Ecma418CascadesFollowTheirTableAtEveryDesignRate)
{
    for (const double rate : designRates)
    {
        KeywiseWeightingFilter filter;
        ASSERT_TRUE (filter.prepare (1, rate, KeywiseLevelContour::ecma418));
        const auto& cascade = *filter.getCascade();
        ASSERT_EQ (cascade.getSections().size(), 22u);

        const double cascadeAt1k = cascadeDb (cascade, 1000.0);
        const double tableAt1k = getContourGainDb (2, 1000.0f, 83.0f);
        const auto error = [&] (double f)
        {
            return std::abs ((cascadeDb (cascade, f) - cascadeAt1k) - (getContourGainDb (2, (float) f, 83.0f) - tableAt1k));
        };

        const double band = std::min (12500.0, 0.4 * rate), upper = std::min (16000.0, rate / 2.0);

        for (const double f : logSpaced (50.0, band, 400))
            EXPECT_LT (error (f), 0.2) << rate << " at " << f;

        for (const double f : logSpaced (band, upper, 100))
            EXPECT_LT (error (f), 0.3) << rate << " at " << f;

        EXPECT_LT (error (20.0), 2.0) << rate;

        if (rate == 48000.0)
        {
            for (const double f : { 27.5, 987.77, 3951.07 })
                EXPECT_LT (error (f), 0.05) << f;
        }
    }

    // Between design rates the nearest rate's set is used unchanged.
    KeywiseWeightingFilter filter;
    ASSERT_TRUE (filter.prepare (1, 50000.0, KeywiseLevelContour::ecma418));
    const auto& sections = filter.getCascade()->getSections();
    EXPECT_EQ (sections[5].a1, KeywiseWeightingCoefficients::ecma418Sections[3][5][3]);
    EXPECT_EQ (filter.getCascade()->getSampleRate(), 50000.0);
}

TEST (KeywiseWeightingFilter, ProcessingMatchesTheMagnitudeResponse)
{
    struct Case { int kind; double frequency; };
    const Case cases[] { { 0, 100.0 }, { 0, 1000.0 }, { 0, 8000.0 }, { 1, 60.0 }, { 1, 4000.0 }, { 2, 6300.0 },
                         { 2, 200.0 }, { 3, 100.0 }, { 3, 1000.0 }, { 4, 50.0 }, { 4, 10000.0 } };

    for (const auto& c : cases)
    {
        KeywiseWeightingFilter filter;
        ASSERT_TRUE (filter.prepare (1, 48000.0, c.kind));
        const double expected = c.kind == 0 ? kWeightingDb (*filter.getKWeighting(), c.frequency)
                                            : cascadeDb (*filter.getCascade(), c.frequency);
        EXPECT_NEAR (measuredGainDb (filter, c.frequency), expected, 0.02) << c.kind << " at " << c.frequency;
    }
}

TEST (KeywiseWeightingFilter, ChannelsKeepSeparateStateAndInterleavingMatchesChannels)
{
    for (int kind = 0; kind <= 4; ++kind)
    {
        KeywiseWeightingFilter stereo, mono;
        ASSERT_TRUE (stereo.prepare (2, 44100.0, kind));
        ASSERT_TRUE (mono.prepare (1, 44100.0, kind));

        const int frames = 2000;
        std::vector<float> interleaved ((size_t) frames * 2, 0.0f), left ((size_t) frames);

        for (int i = 0; i < frames; ++i)
            left[(size_t) i] = interleaved[(size_t) i * 2] = (float) std::sin (0.05 * i) * (i % 7 == 0 ? 1.0f : 0.3f);

        std::vector<double> out ((size_t) frames * 2, -1.0), monoOut ((size_t) frames);
        stereo.processInterleaved (interleaved.data(), out.data(), frames, 2.0);
        mono.processChannel (0, left.data(), monoOut.data(), frames, 2.0);

        double energy = 0.0;

        for (int i = 0; i < frames; ++i)
        {
            EXPECT_EQ (out[(size_t) i * 2 + 1], 0.0) << kind << " frame " << i;
            EXPECT_NEAR (out[(size_t) i * 2], monoOut[(size_t) i], 1e-12) << kind << " frame " << i;
            energy += monoOut[(size_t) i] * monoOut[(size_t) i];
        }

        EXPECT_GT (energy, 1.0) << kind;
    }
}

TEST (KeywiseWeightingFilter, BadArgumentsAreRefused)
{
    KeywiseWeightingFilter filter;
    EXPECT_EQ (filter.getKind(), 0);
    EXPECT_EQ (filter.getNumChannels(), 0);
    ASSERT_NE (filter.getKWeighting(), nullptr);
    EXPECT_EQ (filter.getKWeighting()->getNumChannels(), 0);
    EXPECT_FALSE (filter.configure (3));

    struct Case { int channels; double rate; int kind; };
    const Case refused[] { { 0, 48000.0, 0 }, { 2, 0.0, 0 }, { 2, 48000.0, 5 }, { 2, 48000.0, -1 }, { -1, 48000.0, 1 },
                           { 1, -44100.0, 2 }, { 1, std::numeric_limits<double>::quiet_NaN(), 3 } };

    for (const auto& c : refused)
    {
        ASSERT_TRUE (filter.prepare (2, 48000.0, 3));
        EXPECT_FALSE (filter.prepare (c.channels, c.rate, c.kind)) << c.channels << " " << c.rate << " " << c.kind;
        EXPECT_EQ (filter.getNumChannels(), 0);
        EXPECT_EQ (filter.getSampleRate(), 0.0);
    }

    ASSERT_TRUE (filter.prepare (2, 48000.0, 0));
    EXPECT_FALSE (filter.configure (7));
    EXPECT_EQ (filter.getKind(), 0);
    EXPECT_TRUE (filter.configure (4));
    EXPECT_EQ (filter.getKind(), 4);
    ASSERT_NE (filter.getCascade(), nullptr);
    EXPECT_EQ (filter.getCascade()->getNumChannels(), 2);
    EXPECT_EQ (filter.getCascade()->getSections().size(), 2u);

    filter.reset();
    EXPECT_EQ (filter.getNumChannels(), 0);
    EXPECT_TRUE (filter.getCascade()->getSections().empty());
    EXPECT_EQ (getBiquadCascadeMagnitude (*filter.getCascade(), 1000.0), 1.0);

    // A K-weighting filter refuses the same bad calls as a cascade.
    ASSERT_TRUE (filter.prepare (2, 48000.0, 0));
    const float input[4] { 1.0f, 0.5f, -0.25f, 0.125f };
    double output[4] { 7.0, 7.0, 7.0, 7.0 };
    filter.processChannel (2, input, output, 4, 1.0);
    filter.processChannel (0, input, output, 0, 1.0);
    filter.processChannel (0, input, output, 4, 0.0);
    filter.processChannel (0, nullptr, output, 4, 1.0);
    filter.processInterleaved (input, output, 2, 0.0);

    for (const double v : output)
        EXPECT_EQ (v, 7.0);
}

TEST (KeywiseBiquadCascade, BadArgumentsWriteNothing)
{
    KeywiseBiquadCascade cascade;
    cascade.setSections (2, 48000.0, { { 0.5, 0.1, 0.0, -0.2, 0.0 } });
    const float input[4] { 1.0f, 2.0f, 3.0f, 4.0f };
    double output[4] { 7.0, 7.0, 7.0, 7.0 };

    cascade.processChannel (2, input, output, 4, 1.0);
    cascade.processChannel (-1, input, output, 4, 1.0);
    cascade.processChannel (0, input, nullptr, 4, 1.0);
    cascade.processChannel (0, nullptr, output, 4, 1.0);
    cascade.processChannel (0, input, output, 0, 1.0);
    cascade.processChannel (0, input, output, 4, 0.0);
    EXPECT_EQ (cascade.processInterleaved (input, output, 0, 1.0), 2);
    EXPECT_EQ (cascade.processInterleaved (input, output, 2, 0.0), 2);

    for (const double v : output)
        EXPECT_EQ (v, 7.0);

    // One section's direct form II: w = x + 0.2 w1, y = 0.5 w + 0.1 w1, on x / scale.
    cascade.processChannel (1, input, output, 3, 2.0);
    EXPECT_DOUBLE_EQ (output[0], 0.25);
    EXPECT_DOUBLE_EQ (output[1], 0.5 * 1.1 + 0.05);
    EXPECT_DOUBLE_EQ (output[2], 0.5 * (1.5 + 0.2 * 1.1) + 0.1 * 1.1);

    KeywiseBiquadCascade refused;
    refused.setSections (0, 48000.0, { {} });
    EXPECT_TRUE (refused.getSections().empty());
    refused.setSections (1, 0.0, { {} });
    EXPECT_EQ (refused.getNumChannels(), 0);
    EXPECT_EQ (refused.processInterleaved (input, output, 4, 1.0), 0);

    cascade.clear();
    EXPECT_EQ (cascade.getNumChannels(), 0);
    EXPECT_EQ (cascade.getSampleRate(), 0.0);
    EXPECT_EQ (getBiquadCascadeMagnitude (cascade, 440.0), 1.0);
}

TEST (KeywiseBiquadCascade, MagnitudeAndComplexDivision)
{
    // A double pole on z = 1: the denominator vanishes at 0 Hz.
    const KeywiseBiquadCascade::Section integrator { 1.0, 0.0, 0.0, -2.0, 1.0 };
    EXPECT_EQ (sectionMagnitude (integrator, 0.0), 0.0);
    EXPECT_NEAR (sectionMagnitude (integrator, M_PI), 0.25, 1e-15);

    KeywiseBiquadCascade cascade;
    cascade.setSections (1, 1000.0, { { 1.0, 1.0, 0.0, 0.0, 0.0 } });  // 2 cos (omega / 2)
    EXPECT_NEAR (getBiquadCascadeMagnitude (cascade, 0.0), 2.0, 1e-15);
    EXPECT_NEAR (getBiquadCascadeMagnitude (cascade, 250.0), std::sqrt (2.0), 1e-15);
    EXPECT_NEAR (getBiquadCascadeMagnitude (cascade, 900.0), getBiquadCascadeMagnitude (cascade, 500.0), 1e-15);
    EXPECT_NEAR (getBiquadCascadeMagnitude (cascade, -10.0), 2.0, 1e-15);

    using C = std::complex<double>;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const auto q = complexDivide (C (1.0, 2.0), C (3.0, 4.0));
    EXPECT_NEAR (q.real(), 0.44, 1e-15);
    EXPECT_NEAR (q.imag(), 0.08, 1e-15);
    const auto wide = complexDivide (C (1e300, 1e300), C (1e300, -1e300));
    EXPECT_NEAR (wide.real(), 0.0, 1e-15);
    EXPECT_NEAR (wide.imag(), 1.0, 1e-15);
    const auto tall = complexDivide (C (2.0, 0.0), C (0.0, 4.0));
    EXPECT_NEAR (tall.real(), 0.0, 1e-15);
    EXPECT_NEAR (tall.imag(), -0.5, 1e-15);

    for (const C divisor : { C (nan, 1.0), C (1.0, nan), C (inf, 1.0), C (1.0, inf), C (inf, inf) })
    {
        const auto r = complexDivide (C (1.0, 1.0), divisor);
        EXPECT_TRUE (std::isnan (r.real()) && std::isnan (r.imag())) << divisor;
    }

    const auto byZero = complexDivide (C (1.0, -1.0), C (0.0, 0.0));
    EXPECT_EQ (byZero.real(), inf);
    EXPECT_EQ (byZero.imag(), -inf);
}

TEST (KeywiseWeightingFilter, NearestDesignRate)
{
    struct Case { double rate; int index; };
    const Case cases[] { { 24000.0, 0 }, { 38050.0, 1 }, { 1000000.0, 7 }, { 0.0, 0 }, { 44100.0, 2 },
                         { 46050.0, 2 }, { 46051.0, 3 }, { 184200.0, 6 }, { -5.0, 0 } };

    for (const auto& c : cases)
        EXPECT_EQ (nearestFilterRateIndex (c.rate), c.index) << c.rate;
}
