#pragma once

#include "KeywiseDecodedBlockListener.h"
#include "KeywiseDetectionOptions.h"
#include "KeywiseDetectionResult.h"
#include "KeywiseKeyPass.h"
#include "KeywiseTempoResult.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

/** The analysis of one audio file: identity from its tags, then key under every key profile, the
    weighted level and the tempo in one decoding. The single entry point for the command-line
    tool, the scanner and the self-checks; a call shares nothing with other calls, so several run at
    once on different threads. Every outcome is a status in the result, never an exception.
*/
class KeywiseDetector
{
public:
    using Options = KeywiseDetectionOptions;
    using Status = KeywiseDetectionStatus;

    /** "ok", "canceled", "file not found", "unsupported audio format", "detection unavailable";
        "unknown" for any other value. */
    static juce::String getStatusText (int status);

    /** Checks and opens the file, reads its identity, runs the requested analyses and answers with
        status 0; a cancellation keeps what the finished steps had filled. A reader that reports no
        samples, no channel or no positive sample rate counts as an unsupported format. */
    static KeywiseDetectionResult detectFile (const juce::File& file, const Options& options);

    /** detectFile for the file a path text names: one whose path is no UTF-8 is read through a
        PluginUtf8PathLink, so no decoder sees its bytes. */
    static KeywiseDetectionResult detectFile (const juce::String& path, const Options& options);

    /** detectFile from the point where the file is open: the same steps and outcomes on a reader the
        caller supplies (the identity still comes from the file's tags). */
    static KeywiseDetectionResult detectReader (const juce::File& file, juce::AudioFormatReader& reader,
                                                const Options& options);

    /** The key pass over the reader's first channel. Every decoded block also goes to the level
        listener while it is prepared, over the whole file. On completion fills the result's evidence,
        per-profile results, active profile and its three key results; cancelled or after a failed read
        it leaves them as they were, except the evidence, which is then started but not finished. */
    static void detectKey (juce::AudioFormatReader& reader, const Options& options, KeywiseDetectionResult& result,
                           KeywiseDecodedBlockListener& level);

    /** The tempo pass reading the file alone (KeywiseTempoAnalyzer::detectTempo), over the reader's
        samples with non-finite values replaced as for the other passes: the empty tempo on failure or
        cancellation. detectReader uses it only when neither key nor level is analysed. */
    static KeywiseTempoResult detectTempo (juce::AudioFormatReader& reader, const Options& options);

    /** The defaults changed by the detection options that follow the prefix ("-re3-scaled-input",
        "-no-level", "-bpm-analysis", "-key-analysis-segment-seconds", "-key-feature-extractor",
        "-key-contour" with "-key-reference-spl", "-key-only", "-bpm-only"); values it does not accept
        are ignored. The detection tool and the folder-scanning tool share it. */
    static Options parseOptions (const juce::ArgumentList& arguments, const juce::String& prefix);
};

/** The final key results of a pass: one per-profile result per state (its conditional mode percents
    left at -1) and the active profile's results as the main ones, or, under the legacy extractor,
    the single state's results as the main ones with the per-profile list untouched. No states: the
    result stays as it is. */
void storeKeyResults (std::vector<KeywiseKeyProfileState>& states, const KeywiseDetectionOptions& options,
                      KeywiseDetectionResult& result);

/** Makes decoded samples safe for every analysis: NaN becomes 0 and an infinity full scale (+-1),
    in the first numSamples samples of every channel. Damaged files can decode to such values, and one
    of them would spoil a running sum or a filter state for the rest of the file. */
void replaceNonFiniteSamples (juce::AudioBuffer<float>& buffer, int numSamples);
