#pragma once

#include "KeywiseKeyOptions.h"

#include <PluginFFT.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

/** The note analyser of key detection. For one sample rate it holds, per note bin (octaves x 12
    pitch classes counted from A, the lowest at 27.5 Hz by default) and kernel position, a
    Gaussian-windowed cosine and sine kernel of one block length and the inverse of the bin's weighted
    Gram matrix, so that one block of mono samples yields per bin the amplitude of the best-fitting
    sinusoid at the bin frequency, whatever its phase. Built once per analysed file; used by one
    thread.
*/
class KeywiseQuadratureFilterBank
{
public:
    /** Entries (a, b, c) of a symmetric inverse matrix [[a, b], [b, c]]. */
    struct InverseGram
    {
        double a = 1.0, b = 0.0, c = 1.0;
    };

    using Chroma = std::array<double, 12>;

    /** Builds the kernels for sampleRate (> 0) from keyBlockSize (>= 1), keyOctaveCount,
        keyKernelPositions, keyPitchScale and keyWindowScale, and plans the fast measurement. */
    KeywiseQuadratureFilterBank (double sampleRate, const KeywiseKeyOptions& options);

    KeywiseQuadratureFilterBank (const KeywiseQuadratureFilterBank&) = delete;
    KeywiseQuadratureFilterBank& operator= (const KeywiseQuadratureFilterBank&) = delete;

    /** A bank for the rate and options for the caller alone: one that an earlier analysis of the
        same rate and bank settings handed back, or a new one. Building a bank costs about as much
        as analysing a few seconds of audio, which a folder of short files would pay for every file.
        When the last copy of the pointer goes, the bank returns to a small process-wide store (two
        banks at most; any further one is freed). Safe to call from any thread. */
    static std::shared_ptr<KeywiseQuadratureFilterBank> acquire (double sampleRate, const KeywiseKeyOptions& options);

    /** True when the bank was built for this rate and these bank settings. */
    bool isBuiltFor (double sampleRate, const KeywiseKeyOptions& options) const noexcept;

    int getKernelLength() const noexcept { return kernelLength; }
    int getOctaveCount() const noexcept { return octaveCount; }
    int getPositionCount() const noexcept { return positionCount; }

    /** Entry octave x 12 + note of the bin frequencies (no range check). */
    double getBinFrequency (int octave, int note) const { return binFrequencies[(size_t) (octave * 12 + note)]; }

    /** Octave-major, A-based bin frequencies in Hz. */
    const std::vector<double>& getBinFrequencies() const noexcept { return binFrequencies; }

    /** Kernel value of octave o, position p, sample k, note n at ((o x positions + p) x length + k) x 12 + n. */
    const std::vector<double>& getCosineKernels() const noexcept { return cosineKernels; }
    const std::vector<double>& getSineKernels() const noexcept { return sineKernels; }

    /** Inverse triple of octave o, position p, note n at (o x positions + p) x 12 + n. */
    const std::vector<InverseGram>& getInverseGram() const noexcept { return inverseGram; }

    /** Measures one block of exactly getKernelLength() samples: adds every bin's amplitude to bins
        (octaves x 12 values, zeroed by the caller) and, under the legacy feature extractor, each
        bin's raw cosine correlation |C| to legacyChroma[note]. False when cancel reported
        cancellation; the accumulated values are then incomplete. The products are taken in the
        frequency domain where that is cheaper; results agree with measureBlockDirect to rounding. */
    bool measureBlock (const double* block, double* bins, Chroma& legacyChroma, const std::function<bool()>& cancel);

    /** The same measurement by direct products of the block with every stored kernel: the reference
        that the fast path is tested and benchmarked against. */
    bool measureBlockDirect (const double* block, double* bins, Chroma& legacyChroma, const std::function<bool()>& cancel) const;

private:
    // How the inner products of one (octave, position) group are taken. A spectral group splits each
    // kernel into a part near the block's ends, multiplied sample by sample, and a rest whose
    // spectrum is negligible outside a narrow band of bins, taken from the block's spectrum.
    struct KernelGroup
    {
        bool spectral = false;
        int edgeLength = 0;             // samples at each end of the block taken in the time domain
        std::vector<double> edgeCosine; // 2 x edgeLength rows of 12 notes: the first then the last samples
        std::vector<double> edgeSine;
        std::array<int, 12> firstBin {};
        std::array<int, 12> binCount {};
        std::array<size_t, 12> coefficientOffset {}; // into bandCosine and bandSine, 2 values per bin
    };

    void buildKernels (double sampleRate, double pitchScale, double windowScale);
    void planSpectralGroups();
    bool accumulateGroupDirect (int group, const double* block, double* cosineSums, double* sineSums,
                                const std::function<bool()>& cancel) const;
    bool accumulateGroupSpectral (int group, const double* block, double* cosineSums, double* sineSums,
                                  const std::function<bool()>& cancel) const;
    void addAmplitudes (int octave, int position, const double* cosineSums, const double* sineSums,
                        double* bins, Chroma& legacyChroma) const;

    double builtForRate = 0.0;
    double pitchScale = 0.0;
    double windowScale = 0.0;
    int kernelLength = 0;
    int octaveCount = 0;
    int positionCount = 0;
    std::vector<double> cosineKernels;
    std::vector<double> sineKernels;
    std::vector<double> binFrequencies;
    std::vector<InverseGram> inverseGram;
    bool addsLegacyChroma = false;

    std::vector<KernelGroup> groups; // octave x positions + position
    std::vector<double> bandCosine;
    std::vector<double> bandSine;
    bool usesSpectrum = false;
    PluginFFT fft;
    std::vector<double> spectrum; // bins 0 .. N/2 of the block as (re, im) pairs
};
