#include "KeywiseDetector.h"

#include "KeywiseAudioFormats.h"
#include "KeywiseHeldAudioReader.h"
#include "KeywiseKeyAnalysisEvidence.h"
#include "KeywiseLevelAnalyzer.h"
#include "KeywiseQuadratureFilterBank.h"
#include "KeywiseTempoAnalyzer.h"
#include "KeywiseTempoPass.h"
#include "KeywiseTrackIdentity.h"
#include "PluginPathText.h"
#include "PluginRegularFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
bool isCancelled (const KeywiseDetectionOptions& options)
{
    return options.cancel && options.cancel();
}

void replaceNonFinite (float* samples, int count)
{
    // Decoded audio is nearly always finite: one quick look over the block first.
    bool allFinite = true;

    for (int i = 0; i < count; ++i)
        allFinite &= std::abs (samples[i]) <= std::numeric_limits<float>::max();

    if (allFinite)
        return;

    for (int i = 0; i < count; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = std::isnan (samples[i]) ? 0.0f : (samples[i] > 0.0f ? 1.0f : -1.0f);
}

// Hands the tempo pass, which reads the file itself, the same cleaned samples as the other passes.
class FiniteSampleReader : public juce::AudioFormatReader
{
public:
    explicit FiniteSampleReader (juce::AudioFormatReader& sourceToUse)
        : juce::AudioFormatReader (nullptr, sourceToUse.getFormatName()), source (sourceToUse)
    {
        sampleRate = source.sampleRate;
        bitsPerSample = source.bitsPerSample;
        lengthInSamples = source.lengthInSamples;
        numChannels = source.numChannels;
        usesFloatingPointData = source.usesFloatingPointData;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (! source.readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
            return false;

        // Integer samples are always finite; float readers store floats in the same slots.
        if (usesFloatingPointData)
            for (int channel = 0; channel < numDestChannels; ++channel)
                if (destChannels[channel] != nullptr)
                    replaceNonFinite (reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer, numSamples);

        return true;
    }

private:
    juce::AudioFormatReader& source;
};

// Every pass that rides on another's decoding: the level analysis and the tempo pass. Counts what it
// was handed, so that a decoding that stopped short of the end shows.
class DecodedBlockFanOut : public KeywiseDecodedBlockListener
{
public:
    DecodedBlockFanOut (KeywiseDecodedBlockListener& levelToUse, KeywiseTempoPass* tempoToUse)
        : level (levelToUse), tempo (tempoToUse)
    {
    }

    bool isPrepared() const override { return level.isPrepared() || wantsTempo(); }

    bool process (const juce::AudioBuffer<float>& block, int numSamples) override
    {
        if (level.isPrepared())
            level.process (block, numSamples);

        if (wantsTempo())
            tempo->process (block, numSamples);

        samplesHandedOn += numSamples;
        return true;
    }

    bool wantsTempo() const { return tempo != nullptr && tempo->wantsBlocks(); }

    // The tempo pass still wanted blocks when the decoding stopped before the file's end.
    void finishTempo (juce::int64 length)
    {
        if (wantsTempo() && samplesHandedOn < length)
            tempo->readFailed();
    }

private:
    KeywiseDecodedBlockListener& level;
    KeywiseTempoPass* tempo;
    juce::int64 samplesHandedOn = 0;
};

KeywiseDetectionResult markCanceled (KeywiseDetectionResult& result)
{
    result.status = KeywiseDetectionStatus::canceled;
    result.statusText = KeywiseDetectionStatus::getText (result.status);
    return result;
}

// A header that names no samples, channel or rate: nothing in such a file can be analysed.
bool hasNoAudioFacts (const juce::AudioFormatReader& reader)
{
    return reader.lengthInSamples < 1 || reader.numChannels < 1 || ! (reader.sampleRate > 0.0);
}

// A file whose header promises audio that its data does not hold: the facts of what is there,
// with the status of a failed read.
KeywiseDetectionResult withReadFailure (const juce::File& file, const juce::AudioFormatReader& held)
{
    KeywiseDetectionResult result;
    result.sampleRate = held.sampleRate;
    result.numChannels = (int) held.numChannels;
    result.lengthInSamples = held.lengthInSamples;
    result.identity = readTrackIdentityFromTags (file.getFullPathName());
    result.statusText = "audio read failed";
    return result;
}

// A file of which no audio could be read: the status stays "detection unavailable", with the text.
KeywiseDetectionResult withStatusText (const juce::String& text)
{
    KeywiseDetectionResult result;
    result.statusText = text;
    return result;
}

KeywiseDetectionResult withStatus (KeywiseDetectionResult&& result, int status)
{
    result.status = status;
    result.statusText = KeywiseDetectionStatus::getText (status);
    return std::move (result);
}

// The shorter last block is completed by repeating its own samples from its start, so the filter
// bank sees a whole kernel length of music rather than a cut to silence.
void padByRepetition (juce::AudioBuffer<float>& buffer, int validSamples)
{
    const int length = buffer.getNumSamples();

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int i = validSamples; i < length; ++i)
            samples[i] = samples[i - validSamples];
    }
}

void captureKeys (std::vector<KeywiseKeyProfileState>& states, const KeywiseDetectionOptions& options, bool secondHalf)
{
    for (auto& state : states)
    {
        const auto best = state.scorer.getBestKey (options.modalKeys);

        if (best.startKey.isValid())
        {
            if (secondHalf && options.splitKeyEnd)
                state.estimate.endKey = best.startKey;
            else
                state.estimate.startKey = best.startKey;
        }

        state.estimate.confidence = best.confidence;
    }
}

// The pass without key analysis: one decoding of the whole file for the level analysis, with the
// tempo pass riding along. False when a read failed; cancelled is set when the caller asked to stop.
bool runLevelOnlyPass (juce::AudioFormatReader& reader, const KeywiseDetectionOptions& options,
                       KeywiseDecodedBlockListener& level, bool& cancelled)
{
    const int blockSize = std::max (1, options.keyBlockSize);
    const int channels = (int) reader.numChannels;
    const auto length = reader.lengthInSamples;
    juce::AudioBuffer<float> buffer (channels, blockSize);

    for (juce::int64 position = 0; position < length;)
    {
        if (isCancelled (options))
        {
            cancelled = true;
            return true;
        }

        const auto count = (int) std::min ((juce::int64) blockSize, length - position);

        if (! reader.read (buffer.getArrayOfWritePointers(), channels, position, count))
            return false;

        // Integer samples, converted to float by the reader, are always finite.
        if (reader.usesFloatingPointData)
            replaceNonFiniteSamples (buffer, count);

        if (level.isPrepared())
            level.process (buffer, count);

        position += count;
    }

    return true;
}
} // namespace

//==============================================================================
juce::String KeywiseDetector::getStatusText (int status)
{
    return KeywiseDetectionStatus::getText (status);
}

void replaceNonFiniteSamples (juce::AudioBuffer<float>& buffer, int numSamples)
{
    numSamples = std::min (numSamples, buffer.getNumSamples());

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        replaceNonFinite (buffer.getWritePointer (channel), numSamples);
}

//==============================================================================
KeywiseDetectionResult KeywiseDetector::detectFile (const juce::File& file, const Options& options)
{
    if (isCancelled (options))
    {
        KeywiseDetectionResult result;
        return markCanceled (result);
    }

    // A named pipe, a socket or a device is no audio file, and opening a pipe would block.
    switch (getFileKind (file))
    {
        case PluginFileKind::missing:
        case PluginFileKind::folder: return withStatus ({}, Status::fileNotFound);
        case PluginFileKind::other: return withStatus ({}, Status::unsupportedAudioFormat);
        case PluginFileKind::regular: break;
    }

    juce::AudioFormatManager formats;
    registerKeywiseAudioFormats (formats);
    KeywiseEndWatchingStream* stream = nullptr;
    auto kind = KeywiseHeldAudioReader::Kind::readingAhead;
    auto reader = KeywiseHeldAudioReader::open (formats, file, stream, kind);

    // A file this user may not read is no file of an unknown format: nothing of it was read. Nor
    // is an empty file, or one cut before any of its audio can be read, whether no reader took it
    // or one did (an Ogg reader opens a cut stream, without samples).
    if (reader == nullptr || hasNoAudioFacts (*reader))
    {
        if (reader == nullptr && KeywiseHeldAudioReader::isEmptyFile (file))
            return withStatusText ("audio file is empty");

        if (! juce::FileInputStream (file).openedOk() || KeywiseHeldAudioReader::endsBeforeItsAudio (file))
            return withStatusText ("audio read failed");

        if (reader == nullptr)
            return withStatus ({}, Status::unsupportedAudioFormat);
    }

    // The analysis rests on the audio the file holds, never on the length its header claims.
    KeywiseHeldAudioReader held (*reader, *stream, kind);

    if (hasNoAudioFacts (*reader) || held.lengthInSamples > 0)
    {
        auto result = detectReader (file, held, options);

        if (! held.hasRunOut() || result.status == Status::canceled)
            return result;
    }

    // The data ended before its header said: the passes stopped there, so they run again over
    // the audio that is there, with a new decoder.
    if (held.lengthInSamples > 0)
    {
        reader = KeywiseHeldAudioReader::open (formats, file, stream, kind);

        if (reader != nullptr)
        {
            KeywiseHeldAudioReader shortened (*reader, *stream, kind, held.lengthInSamples);

            if (shortened.lengthInSamples > 0)
                if (auto result = detectReader (file, shortened, options); ! shortened.hasRunOut())
                    return result;
        }
    }

    return withReadFailure (file, held);
}

KeywiseDetectionResult KeywiseDetector::detectFile (const juce::String& path, const Options& options)
{
    // Alive until the last decoder is closed.
    const PluginUtf8PathLink reachable (path);
    return detectFile (reachable.getFile(), options);
}

KeywiseDetectionResult KeywiseDetector::detectReader (const juce::File& file, juce::AudioFormatReader& reader,
                                                      const Options& options)
{
    KeywiseDetectionResult result;

    // A cut Ogg file opens with no samples, and a damaged header can claim no channel or rate: nothing
    // in such a file can be analysed.
    if (hasNoAudioFacts (reader))
        return withStatus (std::move (result), Status::unsupportedAudioFormat);

    if (isCancelled (options))
        return markCanceled (result);

    result.sampleRate = reader.sampleRate;
    result.numChannels = (int) reader.numChannels;
    result.lengthInSamples = reader.lengthInSamples;
    result.identity = readTrackIdentityFromTags (file.getFullPathName());

    const auto levelSettings = KeywiseLevelAnalysis::getDetectionSettings();
    KeywiseLevelAnalyzer level (levelSettings);

    if (options.analyzeLevel)
        level.prepare (result.numChannels, result.sampleRate, levelSettings);

    // The tempo pass rides on the decoding of the key pass or of the level-only pass, so a file is
    // decoded once; only when neither runs does it read the file itself.
    std::unique_ptr<KeywiseTempoPass> tempo;

    if (options.analyzeBpm && (options.analyzeKey || level.isPrepared()))
        tempo = std::make_unique<KeywiseTempoPass> (result.sampleRate, result.numChannels, result.lengthInSamples,
                                                    options, options.cancel);

    DecodedBlockFanOut decoded (level, tempo.get());

    if (options.analyzeKey)
    {
        detectKey (reader, options, result, decoded);

        if (isCancelled (options))
            return markCanceled (result);
    }
    else if (level.isPrepared())
    {
        bool cancelled = false;

        if (! runLevelOnlyPass (reader, options, decoded, cancelled))
        {
            result.statusText = "audio read failed";
            return result;
        }

        if (cancelled)
            return markCanceled (result);
    }

    decoded.finishTempo (result.lengthInSamples);
    result.levelAnalysis = level.getResult();

    if (isCancelled (options))
        return markCanceled (result);

    if (options.analyzeBpm)
    {
        result.tempo = tempo != nullptr ? tempo->finish() : detectTempo (reader, options);

        if (isCancelled (options))
            return markCanceled (result);
    }

    return withStatus (std::move (result), Status::ok);
}

//==============================================================================
void KeywiseDetector::detectKey (juce::AudioFormatReader& reader, const Options& options, KeywiseDetectionResult& result,
                                 KeywiseDecodedBlockListener& level)
{
    const int blockSize = options.keyBlockSize;
    const int channels = (int) reader.numChannels;
    const double sampleRate = reader.sampleRate;
    const auto length = reader.lengthInSamples;

    if (blockSize < 1 || channels < 1 || ! (sampleRate > 0.0) || length < 1 || isCancelled (options))
        return;

    const auto bankHandle = KeywiseQuadratureFilterBank::acquire (sampleRate, options);
    auto& bank = *bankHandle;
    auto& evidence = result.keyAnalysis;
    evidence.startAnalysis (bank, options);
    auto states = buildKeyProfileStates (bank, options);

    if (isCancelled (options))
        return;

    // Whole seconds decide the midpoint, as the track's duration is shown; only a track shorter than
    // one second uses its exact length.
    double trackSeconds = std::floor ((double) length / sampleRate);

    if (trackSeconds <= 0.0)
        trackSeconds = (double) length / sampleRate;

    juce::AudioBuffer<float> buffer (channels, blockSize);
    buffer.clear();
    std::vector<double> mono ((size_t) blockSize);
    std::vector<double> bins ((size_t) bank.getOctaveCount() * 12);
    const size_t segmentValues = bins.size();
    const double blockSeconds = blockSize / sampleRate;

    juce::int64 position = 0;
    int blockCounter = 0;
    bool secondHalf = false;
    bool lastBlock = false;
    double segmentClock = 0.0;

    for (;;)
    {
        if (isCancelled (options))
            return;

        const auto available = std::max ((juce::int64) 0, length - position);
        const int count = (int) std::min ((juce::int64) blockSize, available);
        const bool keyWanted = blockCounter < options.keyAnalysisPercent;
        bool decoded = false;

        if (count >= 1)
        {
            if (keyWanted || level.isPrepared())
            {
                if (! reader.read (buffer.getArrayOfWritePointers(), channels, position, count))
                    return;

                if (isCancelled (options))
                    return;

                if (reader.usesFloatingPointData)
                    replaceNonFiniteSamples (buffer, count);

                if (level.isPrepared())
                    level.process (buffer, count);

                decoded = true;
            }

            position += count;
        }

        if (keyWanted && decoded)
        {
            if (count < blockSize)
            {
                padByRepetition (buffer, count);
                lastBlock = true;
            }

            if (! processKeyBlock (buffer, bank, sampleRate, options, states, mono, bins))
                return;

            const double seconds = (double) position / sampleRate;
            KeywiseKeyAnalysisEvidence::addBlock (secondHalf ? evidence.secondHalf : evidence.firstHalf, bins, blockSeconds);

            if (options.keyAnalysisSegmentSeconds > 0.0)
            {
                if (evidence.temporalSegments.empty() || segmentClock >= options.keyAnalysisSegmentSeconds)
                {
                    KeywiseKeyAnalysisEvidence::TemporalSegment segment;
                    segment.octaveNoteValues.assign (segmentValues, 0.0);
                    evidence.temporalSegments.push_back (std::move (segment));
                    segmentClock = 0.0;
                }

                KeywiseKeyAnalysisEvidence::addBlock (evidence.temporalSegments.back(), bins, blockSeconds);
                segmentClock += blockSeconds; // silent blocks count toward the segment's length too
            }

            captureKeys (states, options, secondHalf);

            // The second half is scored from nothing, so its key is its own.
            if (! secondHalf && 2.0 * seconds > trackSeconds)
            {
                secondHalf = true;

                for (auto& state : states)
                    state.scorer.reset();
            }
        }

        if (count < blockSize)
            break;

        // Only full blocks advance the sampling of the key-analysed share.
        blockCounter = blockCounter + 1 == 100 ? 0 : blockCounter + 1;

        if (lastBlock)
            break;
    }

    evidence.finishAnalysis();
    storeKeyResults (states, options, result);
}

void storeKeyResults (std::vector<KeywiseKeyProfileState>& states, const KeywiseDetectionOptions& options,
                      KeywiseDetectionResult& result)
{
    if (states.empty())
        return;

    if (options.keyFeatureExtractor == 0)
    {
        const auto estimate = finishKeyProfileState (states.front(), options);
        result.activeKeyProfile = options.activeKeyProfile.normalised();
        estimate.fillResults (result.keyResult, result.keyStartResult, result.keyEndResult, options.useFlats, options.padKeycode);
        return;
    }

    result.keyProfiles.clear();
    result.keyProfiles.reserve (states.size());

    for (auto& state : states)
    {
        KeywiseKeyProfileResult entry;
        entry.profile = state.profile;
        finishKeyProfileState (state, options)
            .fillResults (entry.keyResult, entry.keyStartResult, entry.keyEndResult, options.useFlats, options.padKeycode);
        result.keyProfiles.push_back (std::move (entry));
    }

    const auto* chosen = result.findProfileResult (options.activeKeyProfile);

    if (chosen == nullptr)
        chosen = &result.keyProfiles.front();

    result.activeKeyProfile = chosen->profile;
    result.keyResult = chosen->keyResult;
    result.keyStartResult = chosen->keyStartResult;
    result.keyEndResult = chosen->keyEndResult;
}

//==============================================================================
KeywiseTempoResult KeywiseDetector::detectTempo (juce::AudioFormatReader& reader, const Options& options)
{
    FiniteSampleReader finite (reader);
    return KeywiseTempoAnalyzer::detectTempo (finite, options, options.cancel);
}

//==============================================================================
KeywiseDetector::Options KeywiseDetector::parseOptions (const juce::ArgumentList& arguments, const juce::String& prefix)
{
    Options options;
    const auto has = [&] (const char* suffix) { return arguments.containsOption (prefix + suffix); };
    const auto valueOf = [&] (const char* suffix) { return arguments.getValueForOption (prefix + suffix); };

    if (has ("-re3-scaled-input"))
        options.re3ScaledInput = true;

    if (has ("-no-level"))
        options.analyzeLevel = false;

    if (has ("-bpm-analysis"))
        options.keepBpmCandidates = true;

    if (has ("-key-analysis-segment-seconds"))
    {
        const auto seconds = valueOf ("-key-analysis-segment-seconds").getDoubleValue();

        if (std::isfinite (seconds) && seconds > 0.0)
            options.keyAnalysisSegmentSeconds = seconds;
    }

    if (has ("-key-feature-extractor"))
    {
        int extractor = options.keyFeatureExtractor;

        if (parseKeyFeatureExtractorId (valueOf ("-key-feature-extractor"), extractor))
            options.keyFeatureExtractor = extractor;
    }

    if (has ("-key-contour"))
    {
        auto id = valueOf ("-key-contour");

        if (has ("-key-reference-spl"))
            id << "@" << valueOf ("-key-reference-spl");

        KeywiseKeyProfile profile = options.activeKeyProfile;

        if (KeywiseKeyProfile::fromId (id, profile))
        {
            options.activeKeyProfile = profile;
            options.keyFeatureExtractor = 1; // contour weighting needs the calibrated bins
        }
    }

    const bool keyOnly = has ("-key-only");
    const bool bpmOnly = has ("-bpm-only");

    // Asking for both "only"s is read as asking for both analyses.
    if (keyOnly && ! bpmOnly)
        options.analyzeBpm = false;

    if (bpmOnly && ! keyOnly)
        options.analyzeKey = false;

    return options;
}
