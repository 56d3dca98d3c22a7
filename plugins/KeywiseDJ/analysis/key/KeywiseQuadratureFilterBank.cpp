#include "KeywiseQuadratureFilterBank.h"

#include "PluginSimd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
// The piano's A7 .. G#8 rounded to 0.01 Hz and divided by 64; these exact values, not equal
// temperament computed from 55 Hz.
constexpr double referenceFrequencies[12] { 55.0, 58.27046875, 61.73546875, 65.40640625, 69.295625, 73.41625,
                                            77.78125, 82.406875, 87.3071875, 92.49875, 97.99875, 103.82625 };

constexpr double pi = 3.141592653589793238462643383279502884;
constexpr double determinantGuard = 2.220446049250313e-16; // 2^-52
constexpr int cancelInterval = 256;

// A kernel's spectrum is cut where the energy left outside its band is below the square of this
// fraction of the kernel's energy, so an inner product changes by at most 1e-14 of
// |block| x |kernel|. Tighter cuts reach the rounding floor of the kernel spectra themselves and
// widen the bands to the whole spectrum; looser ones save little, the Gaussian tails being steep.
constexpr double bandTolerance = 1.0e-14;
// Shape of the taper that hands a kernel's ends to the time domain: the integral of a Kaiser
// window, whose spectrum falls below the band tolerance within a few bins of its main lobe.
constexpr double taperKaiserBeta = 30.0;
// With that taper a kernel's band is about taperBandProduct x N / E bins wide for an edge of E
// samples and a transform of N, so the cost of band plus edges is least near E = sqrt (10.5 N).
constexpr double taperBandProduct = 10.5;
// Shorter blocks are measured directly: there the transform saves next to nothing.
constexpr int shortestSpectralBlock = 256;

bool isCancelled (const std::function<bool()>& cancel)
{
    return cancel && cancel();
}

// Two doubles processed together; the compiler maps this onto its 128-bit vector registers.
using DoublePair = double __attribute__ ((vector_size (16)));

DoublePair loadPair (const double* values)
{
    DoublePair pair;
    std::memcpy (&pair, values, sizeof (pair));
    return pair;
}

void storePair (double* values, DoublePair pair)
{
    std::memcpy (values, &pair, sizeof (pair));
}

// Adds sample x[k] times row k of the 12-note kernels, the twelve notes of one sample together,
// with the 24 running sums held in registers throughout.
void accumulateRows (const double* x, int count, const double* cosineRows, const double* sineRows,
                     double* cosineSums, double* sineSums)
{
    auto c0 = loadPair (cosineSums), c1 = loadPair (cosineSums + 2), c2 = loadPair (cosineSums + 4),
         c3 = loadPair (cosineSums + 6), c4 = loadPair (cosineSums + 8), c5 = loadPair (cosineSums + 10);
    auto s0 = loadPair (sineSums), s1 = loadPair (sineSums + 2), s2 = loadPair (sineSums + 4),
         s3 = loadPair (sineSums + 6), s4 = loadPair (sineSums + 8), s5 = loadPair (sineSums + 10);

    for (int k = 0; k < count; ++k)
    {
        const DoublePair sample { x[k], x[k] };
        const auto* c = cosineRows + (size_t) k * 12;
        const auto* s = sineRows + (size_t) k * 12;
        c0 += sample * loadPair (c);
        s0 += sample * loadPair (s);
        c1 += sample * loadPair (c + 2);
        s1 += sample * loadPair (s + 2);
        c2 += sample * loadPair (c + 4);
        s2 += sample * loadPair (s + 4);
        c3 += sample * loadPair (c + 6);
        s3 += sample * loadPair (s + 6);
        c4 += sample * loadPair (c + 8);
        s4 += sample * loadPair (s + 8);
        c5 += sample * loadPair (c + 10);
        s5 += sample * loadPair (s + 10);
    }

    storePair (cosineSums, c0);
    storePair (cosineSums + 2, c1);
    storePair (cosineSums + 4, c2);
    storePair (cosineSums + 6, c3);
    storePair (cosineSums + 8, c4);
    storePair (cosineSums + 10, c5);
    storePair (sineSums, s0);
    storePair (sineSums + 2, s1);
    storePair (sineSums + 4, s2);
    storePair (sineSums + 6, s3);
    storePair (sineSums + 8, s4);
    storePair (sineSums + 10, s5);
}

using Quad = PluginSimd::Double4;

// Inlined into the AVX2 functions below, which alone may hold four-lane vectors.
inline __attribute__ ((always_inline)) void load (Quad& quad, const double* values) noexcept
{
    std::memcpy (&quad, values, sizeof (quad));
}

inline __attribute__ ((always_inline)) void store (double* values, const Quad& quad) noexcept
{
    std::memcpy (values, &quad, sizeof (quad));
}

// accumulateRows four notes to a vector: every sum still adds its own products in the same order.
// AVX2 without FMA, so that no product is fused into its addition.
__attribute__ ((target ("avx2"))) void accumulateRowsAvx2 (const double* x, int count, const double* cosineRows,
                                                           const double* sineRows, double* cosineSums, double* sineSums)
{
    Quad c0, c1, c2, s0, s1, s2;
    load (c0, cosineSums);
    load (c1, cosineSums + 4);
    load (c2, cosineSums + 8);
    load (s0, sineSums);
    load (s1, sineSums + 4);
    load (s2, sineSums + 8);

    for (int k = 0; k < count; ++k)
    {
        const Quad sample { x[k], x[k], x[k], x[k] };
        const auto* c = cosineRows + (size_t) k * 12;
        const auto* s = sineRows + (size_t) k * 12;
        Quad r[6];
        load (r[0], c);
        load (r[1], c + 4);
        load (r[2], c + 8);
        load (r[3], s);
        load (r[4], s + 4);
        load (r[5], s + 8);
        c0 += sample * r[0];
        s0 += sample * r[3];
        c1 += sample * r[1];
        s1 += sample * r[4];
        c2 += sample * r[2];
        s2 += sample * r[5];
    }

    store (cosineSums, c0);
    store (cosineSums + 4, c1);
    store (cosineSums + 8, c2);
    store (sineSums, s0);
    store (sineSums + 4, s1);
    store (sineSums + 8, s2);
}

bool accumulateRowsCancellable (const double* x, int count, const double* cosineRows, const double* sineRows,
                                double* cosineSums, double* sineSums, const std::function<bool()>& cancel)
{
    const bool wide = PluginSimd::hasAvx2();

    for (int start = 0; start < count; start += cancelInterval)
    {
        if (isCancelled (cancel))
            return false;

        const auto offset = (size_t) start * 12;
        const auto rows = std::min (cancelInterval, count - start);

        if (wide)
            accumulateRowsAvx2 (x + start, rows, cosineRows + offset, sineRows + offset, cosineSums, sineSums);
        else
            accumulateRows (x + start, rows, cosineRows + offset, sineRows + offset, cosineSums, sineSums);
    }

    return true;
}

// The four-pair steps of addBandProducts with two pairs to a vector, each lane adding the same
// products in the same order; AVX2 without FMA. Returns the pairs done.
__attribute__ ((target ("avx2"))) int addBandProductSteps (const double* spectrumPairs, const double* cosinePairs,
                                                           const double* sinePairs, int pairCount, DoublePair (&cosine)[4],
                                                           DoublePair (&sine)[4])
{
    Quad c01 {}, c23 {}, s01 {}, s23 {};
    int i = 0;

    for (; i + 4 <= pairCount; i += 4)
    {
        const auto* x = spectrumPairs + 2 * i;
        const auto* c = cosinePairs + 2 * i;
        const auto* s = sinePairs + 2 * i;
        Quad x01, x23, r[4];
        load (x01, x);
        load (x23, x + 4);
        load (r[0], c);
        load (r[1], c + 4);
        load (r[2], s);
        load (r[3], s + 4);
        c01 += x01 * r[0];
        c23 += x23 * r[1];
        s01 += x01 * r[2];
        s23 += x23 * r[3];
    }

    cosine[0] = DoublePair { c01[0], c01[1] };
    cosine[1] = DoublePair { c01[2], c01[3] };
    cosine[2] = DoublePair { c23[0], c23[1] };
    cosine[3] = DoublePair { c23[2], c23[3] };
    sine[0] = DoublePair { s01[0], s01[1] };
    sine[1] = DoublePair { s01[2], s01[3] };
    sine[2] = DoublePair { s23[0], s23[1] };
    sine[3] = DoublePair { s23[2], s23[3] };
    return i;
}

// Two dot products over one run of (re, im) pairs of the spectrum, four pairs at a time into
// independent sums so that the additions do not wait on each other.
void addBandProducts (const double* spectrumPairs, const double* cosinePairs, const double* sinePairs, int pairCount,
                      double& cosineSum, double& sineSum)
{
    DoublePair c0 {}, c1 {}, c2 {}, c3 {}, s0 {}, s1 {}, s2 {}, s3 {};
    int i = 0;

    if (PluginSimd::hasAvx2())
    {
        DoublePair cosine[4], sine[4];
        i = addBandProductSteps (spectrumPairs, cosinePairs, sinePairs, pairCount, cosine, sine);
        c0 = cosine[0];
        c1 = cosine[1];
        c2 = cosine[2];
        c3 = cosine[3];
        s0 = sine[0];
        s1 = sine[1];
        s2 = sine[2];
        s3 = sine[3];
    }

    for (; i + 4 <= pairCount; i += 4)
    {
        const auto* x = spectrumPairs + 2 * i;
        const auto* c = cosinePairs + 2 * i;
        const auto* s = sinePairs + 2 * i;
        const auto x0 = loadPair (x), x1 = loadPair (x + 2), x2 = loadPair (x + 4), x3 = loadPair (x + 6);
        c0 += x0 * loadPair (c);
        c1 += x1 * loadPair (c + 2);
        c2 += x2 * loadPair (c + 4);
        c3 += x3 * loadPair (c + 6);
        s0 += x0 * loadPair (s);
        s1 += x1 * loadPair (s + 2);
        s2 += x2 * loadPair (s + 4);
        s3 += x3 * loadPair (s + 6);
    }

    for (; i < pairCount; ++i)
    {
        const auto x = loadPair (spectrumPairs + 2 * i);
        c0 += x * loadPair (cosinePairs + 2 * i);
        s0 += x * loadPair (sinePairs + 2 * i);
    }

    const auto c = (c0 + c1) + (c2 + c3);
    const auto s = (s0 + s1) + (s2 + s3);
    cosineSum += c[0] + c[1];
    sineSum += s[0] + s[1];
}

// Rising half of the taper over edgeLength samples: the midpoint integral of a Kaiser window, so
// that rising[j] + rising[edgeLength - 1 - j] = 1.
std::vector<double> makeRisingTaper (int edgeLength)
{
    std::vector<double> window ((size_t) edgeLength);
    const auto span = (double) std::max (1, edgeLength - 1);

    for (int j = 0; j < edgeLength; ++j)
    {
        const auto t = (2.0 * j - span) / span;
        window[(size_t) j] = std::cyl_bessel_i (0.0, taperKaiserBeta * std::sqrt (std::max (0.0, 1.0 - t * t)));
    }

    double total = 0.0;

    for (auto w : window)
        total += w;

    std::vector<double> rising ((size_t) edgeLength);
    double running = 0.0;

    for (int j = 0; j < edgeLength; ++j)
    {
        rising[(size_t) j] = (running + 0.5 * window[(size_t) j]) / total;
        running += window[(size_t) j];
    }

    return rising;
}

// The spectrum-side half of a kernel: the kernel with its ends tapered away, zero-padded to the
// transform size. The taper is 1 between the two edges.
void fillTaperedKernel (const double* kernel, int length, const std::vector<double>& rising, double* target,
                        int transformSize)
{
    const auto edgeLength = (int) rising.size();

    for (int k = 0; k < length; ++k)
    {
        auto value = kernel[k];

        if (k < edgeLength)
            value *= rising[(size_t) k];
        else if (k >= length - edgeLength)
            value *= rising[(size_t) (length - 1 - k)];

        target[k] = value;
    }

    for (int k = length; k < transformSize; ++k)
        target[k] = 0.0;
}

// Weighted energy of every bin 0 .. N/2 of a packed real spectrum; bins 1 .. N/2 - 1 stand for
// their mirror images too.
void getBinEnergies (const double* packed, int transformSize, std::vector<double>& energies)
{
    const auto half = transformSize / 2;
    energies.resize ((size_t) half + 1);
    energies[0] = packed[0] * packed[0];
    energies[(size_t) half] = packed[1] * packed[1];

    for (int b = 1; b < half; ++b)
        energies[(size_t) b] = 2.0 * (packed[2 * b] * packed[2 * b] + packed[2 * b + 1] * packed[2 * b + 1]);
}

struct Band
{
    int first = 0;
    int count = 0;
};

// The narrowest run of bins outside which each kernel keeps less than the tolerated share of its
// energy, found by trimming the weaker end first.
Band findBand (const std::vector<double>& cosineEnergies, const std::vector<double>& sineEnergies)
{
    double cosineTotal = 0.0, sineTotal = 0.0;

    for (size_t b = 0; b < cosineEnergies.size(); ++b)
    {
        cosineTotal += cosineEnergies[b];
        sineTotal += sineEnergies[b];
    }

    const auto cosineBudget = cosineTotal * bandTolerance * bandTolerance;
    const auto sineBudget = sineTotal * bandTolerance * bandTolerance;
    double cosineRemoved = 0.0, sineRemoved = 0.0;
    int low = 0, high = (int) cosineEnergies.size() - 1;

    while (low < high)
    {
        const auto lowEnergy = cosineEnergies[(size_t) low] + sineEnergies[(size_t) low];
        const auto highEnergy = cosineEnergies[(size_t) high] + sineEnergies[(size_t) high];
        const auto end = lowEnergy <= highEnergy ? low : high;

        if (cosineRemoved + cosineEnergies[(size_t) end] > cosineBudget
            || sineRemoved + sineEnergies[(size_t) end] > sineBudget)
            break;

        cosineRemoved += cosineEnergies[(size_t) end];
        sineRemoved += sineEnergies[(size_t) end];

        if (end == low)
            ++low;
        else
            --high;
    }

    return { low, high - low + 1 };
}

// Coefficients of bins first .. first + count - 1 such that the inner product of a block with the
// kernel is the sum of (re, im) of the block's spectrum times these pairs (Parseval over the
// half spectrum, 1/N included).
void appendBandCoefficients (const double* packed, int transformSize, Band band, std::vector<double>& target)
{
    const auto half = transformSize / 2;
    const auto scale = 1.0 / (double) transformSize;

    for (int b = band.first; b < band.first + band.count; ++b)
    {
        if (b == 0)
        {
            target.push_back (packed[0] * scale);
            target.push_back (0.0);
        }
        else if (b == half)
        {
            target.push_back (packed[1] * scale);
            target.push_back (0.0);
        }
        else
        {
            target.push_back (2.0 * packed[2 * b] * scale);
            target.push_back (2.0 * packed[2 * b + 1] * scale);
        }
    }
}
}

KeywiseQuadratureFilterBank::KeywiseQuadratureFilterBank (double sampleRate, const KeywiseKeyOptions& options)
    : builtForRate (sampleRate),
      pitchScale (options.keyPitchScale),
      windowScale (options.keyWindowScale),
      kernelLength (std::max (0, options.keyBlockSize)),
      octaveCount (std::max (0, options.keyOctaveCount)),
      positionCount (std::max (0, options.keyKernelPositions)),
      addsLegacyChroma (options.keyFeatureExtractor == 0)
{
    buildKernels (sampleRate, options.keyPitchScale, options.keyWindowScale);
    planSpectralGroups();
}

bool KeywiseQuadratureFilterBank::isBuiltFor (double sampleRate, const KeywiseKeyOptions& options) const noexcept
{
    return builtForRate == sampleRate && pitchScale == options.keyPitchScale && windowScale == options.keyWindowScale
           && kernelLength == std::max (0, options.keyBlockSize) && octaveCount == std::max (0, options.keyOctaveCount)
           && positionCount == std::max (0, options.keyKernelPositions) && addsLegacyChroma == (options.keyFeatureExtractor == 0);
}

std::shared_ptr<KeywiseQuadratureFilterBank> KeywiseQuadratureFilterBank::acquire (double sampleRate, const KeywiseKeyOptions& options)
{
    struct Store
    {
        std::mutex lock;
        std::vector<std::unique_ptr<KeywiseQuadratureFilterBank>> idle;
    };

    // Never destroyed: a bank may come back from a thread that outlives static destruction.
    static auto* store = new Store();
    constexpr size_t maxIdle = 2;
    std::unique_ptr<KeywiseQuadratureFilterBank> bank;

    {
        const std::lock_guard<std::mutex> guard (store->lock);

        for (auto entry = store->idle.begin(); entry != store->idle.end(); ++entry)
            if ((*entry)->isBuiltFor (sampleRate, options))
            {
                bank = std::move (*entry);
                store->idle.erase (entry);
                break;
            }
    }

    if (bank == nullptr)
        bank = std::make_unique<KeywiseQuadratureFilterBank> (sampleRate, options);

    return std::shared_ptr<KeywiseQuadratureFilterBank> (bank.release(), [] (KeywiseQuadratureFilterBank* returned) {
        std::unique_ptr<KeywiseQuadratureFilterBank> owned (returned);
        const std::lock_guard<std::mutex> guard (store->lock);

        // The newest first, so that a rate met again soon is found at once.
        store->idle.insert (store->idle.begin(), std::move (owned));

        if (store->idle.size() > maxIdle)
            store->idle.pop_back();
    });
}

void KeywiseQuadratureFilterBank::buildKernels (double sampleRate, double pitchScale, double windowScale)
{
    const auto kernelCount = (size_t) octaveCount * (size_t) positionCount * (size_t) kernelLength * 12;
    cosineKernels.assign (kernelCount, 0.0);
    sineKernels.assign (kernelCount, 0.0);
    binFrequencies.assign ((size_t) octaveCount * 12, 0.0);
    inverseGram.assign ((size_t) octaveCount * (size_t) positionCount * 12, InverseGram());

    double base[12], cycles[12];

    for (int n = 0; n < 12; ++n)
    {
        base[n] = referenceFrequencies[n] * pitchScale * 2.0;
        cycles[n] = referenceFrequencies[n] * pitchScale * windowScale;
    }

    const auto w = windowScale;
    const auto sr = sampleRate;

    for (int o = 0; o < octaveCount; ++o)
    {
        const auto u = std::ldexp (1.0, -o);

        for (int n = 0; n < 12; ++n)
            binFrequencies[(size_t) (o * 12 + n)] = base[n] / u;

        for (int p = 0; p < positionCount; ++p)
        {
            const auto centre = (0.5 + 0.3 * p) * kernelLength;
            double scc[12] {}, scs[12] {}, sss[12] {};
            const auto groupStart = (size_t) (o * positionCount + p) * (size_t) kernelLength * 12;

            for (int k = 0; k < kernelLength; ++k)
            {
                const auto v = ((k - centre) / u) * (2.0 / sr) / w;
                const auto g = std::exp (-pi * v * v);
                const auto amplitude = g * (1.0 / w) * (2.0 / sr) / std::sqrt (u);
                const auto row = groupStart + (size_t) k * 12;

                for (int n = 0; n < 12; ++n)
                {
                    const auto theta = cycles[n] * 2.0 * pi * v;
                    const auto c = std::cos (theta);
                    const auto s = std::sin (theta);
                    cosineKernels[row + (size_t) n] = amplitude * c;
                    sineKernels[row + (size_t) n] = amplitude * s;
                    scc[n] += amplitude * c * c;
                    scs[n] += amplitude * c * s;
                    sss[n] += amplitude * s * s;
                }
            }

            for (int n = 0; n < 12; ++n)
            {
                const auto det = scc[n] * sss[n] - scs[n] * scs[n];

                // A numerically singular fit keeps the identity, so the bin degrades to hypot (C, S).
                if (std::abs (det) > std::max (std::abs (scc[n] * sss[n]), 1.0) * determinantGuard)
                    inverseGram[(size_t) ((o * positionCount + p) * 12 + n)] = { sss[n] / det, -scs[n] / det, scc[n] / det };
            }
        }
    }
}

void KeywiseQuadratureFilterBank::planSpectralGroups()
{
    const auto groupCount = octaveCount * positionCount;
    groups.assign ((size_t) groupCount, KernelGroup());

    if (kernelLength < shortestSpectralBlock || groupCount == 0)
        return;

    const auto length = kernelLength;
    const auto transformSize = length + (length & 1);

    if (! fft.prepare (transformSize))
        return;

    std::vector<double> padded ((size_t) transformSize);
    std::vector<double> noteCosine ((size_t) length * 12), noteSine ((size_t) length * 12); // one group, note-major
    std::vector<double> cosinePacked ((size_t) transformSize), sinePacked ((size_t) transformSize);
    std::vector<double> cosineEnergies, sineEnergies;

    // Edge length of the groups whose window has not died away at the block's ends: the power of two
    // nearest the least-cost length, with both edges within half the block.
    const auto taperedEdge = std::max (1, std::min (length / 4, 1 << (int) std::lround (0.5 * std::log2 (taperBandProduct * transformSize))));
    const auto edgeTaper = makeRisingTaper (taperedEdge);
    const std::vector<double> noTaper;

    // Spectra of one note's tapered cosine and sine kernels, and the band that holds them.
    auto measureNote = [&] (int note, const std::vector<double>& rising) {
        fillTaperedKernel (noteCosine.data() + (size_t) note * (size_t) length, length, rising, padded.data(), transformSize);
        fft.performForwardTransform (padded.data(), cosinePacked.data());
        fillTaperedKernel (noteSine.data() + (size_t) note * (size_t) length, length, rising, padded.data(), transformSize);
        fft.performForwardTransform (padded.data(), sinePacked.data());
        getBinEnergies (cosinePacked.data(), transformSize, cosineEnergies);
        getBinEnergies (sinePacked.data(), transformSize, sineEnergies);
        return findBand (cosineEnergies, sineEnergies);
    };

    // Costs in multiply-adds per block. Direct: every sample with both kernels of 12 notes. Spectral:
    // two products of (re, im) per band bin and note, two per edge sample and note, and about
    // N log2 N for the block's transform.
    const auto directCost = 24.0 * length;
    auto spectralCost = [] (int edgeLength, int binCount) { return 12.0 * (4.0 * binCount + 4.0 * edgeLength); };
    double planCost = (double) transformSize * std::log2 ((double) transformSize);

    for (int g = 0; g < groupCount; ++g)
    {
        const auto* groupCosine = cosineKernels.data() + (size_t) g * (size_t) length * 12;
        const auto* groupSine = sineKernels.data() + (size_t) g * (size_t) length * 12;

        for (int n = 0; n < 12; ++n)
        {
            auto* cosineRow = noteCosine.data() + (size_t) n * (size_t) length;
            auto* sineRow = noteSine.data() + (size_t) n * (size_t) length;

            for (int k = 0; k < length; ++k)
            {
                cosineRow[k] = groupCosine[(size_t) k * 12 + (size_t) n];
                sineRow[k] = groupSine[(size_t) k * 12 + (size_t) n];
            }
        }

        // A window that has not died away at the block's ends leaves a jump in the kernel's periodic
        // extension, whose slowly falling spectrum would fill the whole band; such a group hands its
        // ends to the time domain through the taper.
        auto windowSquared = [&] (int k) { return noteCosine[(size_t) k] * noteCosine[(size_t) k] + noteSine[(size_t) k] * noteSine[(size_t) k]; };
        double peakSquared = 0.0;

        for (int k = 0; k < length; ++k)
            peakSquared = std::max (peakSquared, windowSquared (k));

        const auto endsSquared = std::max (windowSquared (0), windowSquared (length - 1));
        const auto edge = endsSquared > peakSquared * bandTolerance * bandTolerance ? taperedEdge : 0;
        const auto& rising = edge > 0 ? edgeTaper : noTaper;
        const auto coefficientStart = bandCosine.size();
        KernelGroup group;
        double groupCost = 0.0;

        for (int n = 0; n < 12; ++n)
        {
            const auto band = measureNote (n, rising);
            group.firstBin[(size_t) n] = band.first;
            group.binCount[(size_t) n] = band.count;
            group.coefficientOffset[(size_t) n] = bandCosine.size();
            appendBandCoefficients (cosinePacked.data(), transformSize, band, bandCosine);
            appendBandCoefficients (sinePacked.data(), transformSize, band, bandSine);
            groupCost += spectralCost (edge, band.count) / 12.0;
        }

        if (groupCost >= directCost)
        {
            bandCosine.resize (coefficientStart);
            bandSine.resize (coefficientStart);
            planCost += directCost;
            continue;
        }

        // The time-domain half of each kernel is exactly what the taper took away.
        group.spectral = true;
        group.edgeLength = edge;
        group.edgeCosine.resize ((size_t) edge * 2 * 12);
        group.edgeSine.resize ((size_t) edge * 2 * 12);

        for (int j = 0; j < 2 * edge; ++j)
        {
            const auto k = j < edge ? j : length - 2 * edge + j;
            const auto taper = rising[(size_t) (j < edge ? k : length - 1 - k)];

            for (int n = 0; n < 12; ++n)
            {
                const auto index = (size_t) k * 12 + (size_t) n;
                group.edgeCosine[(size_t) j * 12 + (size_t) n] = groupCosine[index] - groupCosine[index] * taper;
                group.edgeSine[(size_t) j * 12 + (size_t) n] = groupSine[index] - groupSine[index] * taper;
            }
        }

        groups[(size_t) g] = std::move (group);
        planCost += groupCost;
    }

    usesSpectrum = std::any_of (groups.begin(), groups.end(), [] (const KernelGroup& group) { return group.spectral; });

    // Should the transform cost more than it saves, every group goes back to direct products.
    if (usesSpectrum && planCost >= directCost * groupCount)
    {
        groups.assign ((size_t) groupCount, KernelGroup());
        bandCosine.clear();
        bandSine.clear();
        usesSpectrum = false;
    }

    if (usesSpectrum)
        spectrum.assign ((size_t) transformSize + 2, 0.0);
    else
        fft.prepare (0); // releases the plan and its buffers
}

bool KeywiseQuadratureFilterBank::accumulateGroupDirect (int group, const double* block, double* cosineSums,
                                                         double* sineSums, const std::function<bool()>& cancel) const
{
    const auto start = (size_t) group * (size_t) kernelLength * 12;
    return accumulateRowsCancellable (block, kernelLength, cosineKernels.data() + start, sineKernels.data() + start,
                                      cosineSums, sineSums, cancel);
}

bool KeywiseQuadratureFilterBank::accumulateGroupSpectral (int groupIndex, const double* block, double* cosineSums,
                                                           double* sineSums, const std::function<bool()>& cancel) const
{
    if (isCancelled (cancel))
        return false;

    const auto& group = groups[(size_t) groupIndex];

    for (size_t n = 0; n < 12; ++n)
    {
        const auto offset = group.coefficientOffset[n];
        addBandProducts (spectrum.data() + 2 * group.firstBin[n], bandCosine.data() + offset, bandSine.data() + offset,
                         group.binCount[n], cosineSums[n], sineSums[n]);
    }

    const auto edge = group.edgeLength;

    if (edge == 0)
        return true;

    const auto tail = (size_t) edge * 12;
    return accumulateRowsCancellable (block, edge, group.edgeCosine.data(), group.edgeSine.data(), cosineSums, sineSums, cancel)
           && accumulateRowsCancellable (block + (kernelLength - edge), edge, group.edgeCosine.data() + tail,
                                         group.edgeSine.data() + tail, cosineSums, sineSums, cancel);
}

void KeywiseQuadratureFilterBank::addAmplitudes (int octave, int position, const double* cosineSums,
                                                 const double* sineSums, double* bins, Chroma& legacyChroma) const
{
    for (int n = 0; n < 12; ++n)
    {
        const auto& inverse = inverseGram[(size_t) ((octave * positionCount + position) * 12 + n)];
        const auto alpha = inverse.a * cosineSums[n] + inverse.b * sineSums[n];
        const auto beta = inverse.b * cosineSums[n] + inverse.c * sineSums[n];
        bins[octave * 12 + n] += std::hypot (alpha, beta);

        if (addsLegacyChroma)
            legacyChroma[(size_t) n] += std::abs (cosineSums[n]);
    }
}

bool KeywiseQuadratureFilterBank::measureBlock (const double* block, double* bins, Chroma& legacyChroma,
                                                const std::function<bool()>& cancel)
{
    if (usesSpectrum)
    {
        const auto transformSize = fft.getSize();
        auto* input = fft.getInputBuffer();
        std::memcpy (input, block, (size_t) kernelLength * sizeof (double));
        std::fill (input + kernelLength, input + transformSize, 0.0);
        fft.performForwardTransform (input, spectrum.data());

        // Packed order keeps the Nyquist value in the imaginary slot of bin 0; give every bin its pair.
        spectrum[(size_t) transformSize] = spectrum[1];
        spectrum[(size_t) transformSize + 1] = 0.0;
        spectrum[1] = 0.0;
    }

    for (int o = 0; o < octaveCount; ++o)
    {
        if (isCancelled (cancel))
            return false;

        for (int p = 0; p < positionCount; ++p)
        {
            double cosineSums[12] {}, sineSums[12] {};
            const auto group = o * positionCount + p;

            const auto finished = groups[(size_t) group].spectral
                                      ? accumulateGroupSpectral (group, block, cosineSums, sineSums, cancel)
                                      : accumulateGroupDirect (group, block, cosineSums, sineSums, cancel);

            if (! finished)
                return false;

            addAmplitudes (o, p, cosineSums, sineSums, bins, legacyChroma);
        }
    }

    return true;
}

bool KeywiseQuadratureFilterBank::measureBlockDirect (const double* block, double* bins, Chroma& legacyChroma,
                                                      const std::function<bool()>& cancel) const
{
    for (int o = 0; o < octaveCount; ++o)
    {
        if (isCancelled (cancel))
            return false;

        for (int p = 0; p < positionCount; ++p)
        {
            double cosineSums[12] {}, sineSums[12] {};

            if (! accumulateGroupDirect (o * positionCount + p, block, cosineSums, sineSums, cancel))
                return false;

            addAmplitudes (o, p, cosineSums, sineSums, bins, legacyChroma);
        }
    }

    return true;
}
