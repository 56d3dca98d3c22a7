/*
 * Runs key and tempo detection from the command line and writes one JSON object with an entry per
 * input file. runDetectCommand collects the inputs and passes writeCommandOutput a callback that
 * detects each file while the report is being written. makeDetectionReportEntry turns a detection
 * result into its entry. On request, addConventionalKeys extends that entry with keys from other
 * models, worked out from the evidence the result already holds, so the audio is not analysed
 * again.
 */
#include "KeywiseDetectCommand.h"

#include "KeywiseKeyAnalysisEvidence.h"
#include "KeywiseKeyModel.h"
#include "KeywiseKeyProfileResult.h"
#include "KeywiseLinearKeyModel.h"
#include "PluginCommandLine.h"
#include "PluginCommandOutput.h"
#include "PluginJson.h"
#include "PluginPathText.h"

#include <cstdio>

namespace
{
const char* const detectOption = "--keywise-detect";
const char* const pathOption = "--keywise-detect-path";
const char* const inputsOption = "--keywise-detect-inputs";
const char* const outputOption = "--keywise-detect-output";
const char* const conventionalKeyOption = "--keywise-detect-conventional-key";
const char* const outputLabel = "keywise detection output";
// Goes into the report beside the tempo candidates, so its reader can tell which model the scores
// belong to.
const char* const tempoModelId = "re3-spectral-score-v1";
constexpr int progressInterval = 25;

// Uses the UTF-8 byte count, since a character count would cut off text with non-ASCII characters.
// The flush makes progress lines appear at once, even when the stream is buffered.
void writeTo (std::FILE* stream, const juce::String& text)
{
    std::fwrite (text.toRawUTF8(), 1, text.getNumBytesAsUTF8(), stream);
    std::fflush (stream);
}

// Returns the object itself and not a var, so that addConventionalKeys can still add its
// percentages to it.
juce::DynamicObject::Ptr makeProfileObject (const KeywiseKeyProfileResult& entry)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("profile", entry.profile.toId());
    object->setProperty ("keyResult", keyResultToReportJson (entry.keyResult));
    object->setProperty ("keyStartResult", keyResultToReportJson (entry.keyStartResult));
    object->setProperty ("keyEndResult", keyResultToReportJson (entry.keyEndResult));
    return object;
}

juce::var makeTempoAnalysis (const KeywiseTempoResult& tempo)
{
    juce::Array<juce::var> candidates;

    for (auto& candidate : tempo.candidates)
    {
        juce::DynamicObject::Ptr entry (new juce::DynamicObject());
        entry->setProperty ("bpm", candidate.bpm);
        entry->setProperty ("score", candidate.score);
        // The var holds its own reference, so the candidate's object outlives the local pointer.
        candidates.add (juce::var (entry.get()));
    }

    juce::DynamicObject::Ptr analysis (new juce::DynamicObject());
    analysis->setProperty ("model", tempoModelId);
    analysis->setProperty ("candidates", candidates);
    return juce::var (analysis.get());
}

// Adds two groups of keys: one estimate without a contour for the whole track, its start and its
// end, then every stored profile evaluated again with the guided modal model. A group without a
// present key is left out, so a reader must expect these properties to be missing.
void addConventionalKeys (juce::DynamicObject& object, const KeywiseDetectionResult& result,
                          const KeywiseDetector::Options& options)
{
    const auto& evidence = result.keyAnalysis;
    const KeywiseKeyProfile flat { KeyContourType::none, 83.0 };
    const auto whole = evidence.estimateKey (0, flat, options.useFlats, options.padKeycode);

    // Without a key for the whole track nothing at all is added, not even the modal profiles.
    if (! whole.isPresent())
        return;

    object.setProperty ("conventionalKeyModel", KeywiseLinearKeyModel::getModelId());
    object.setProperty ("conventionalKeyResult", keyResultToReportJson (whole));
    // The first argument selects the part of the track: 0 is the whole, 1 the start and 2 the end.
    object.setProperty ("conventionalKeyStartResult",
                        keyResultToReportJson (evidence.estimateKey (1, flat, options.useFlats, options.padKeycode)));
    object.setProperty ("conventionalKeyEndResult",
                        keyResultToReportJson (evidence.estimateKey (2, flat, options.useFlats, options.padKeycode)));

    // One place for the model and the options, so the list and the single result below are
    // evaluated alike.
    const auto guided = [&] (const KeywiseKeyProfileResult& stored) {
        return evaluateKeyProfile (evidence, stored, KeywiseKeyModel::benchmarkGuidedModal, options.useFlats, options.padKeycode);
    };

    juce::Array<juce::var> profiles;

    for (auto& entry : result.keyProfiles)
    {
        const auto adjusted = guided (entry);

        if (! adjusted.keyResult.isPresent())
            continue;

        auto profileObject = makeProfileObject (adjusted);
        profileObject->setProperty ("conditionalModePercent", adjusted.conditionalModePercent);
        profileObject->setProperty ("startConditionalModePercent", adjusted.startConditionalModePercent);
        profileObject->setProperty ("endConditionalModePercent", adjusted.endConditionalModePercent);
        profiles.add (juce::var (profileObject.get()));
    }

    if (profiles.isEmpty())
        return;

    object.setProperty ("compatibilityAdjustedModalModel", getCompatibilityAdjustedModalModelId());
    object.setProperty ("compatibilityAdjustedModalProfiles", profiles);

    // Picks the profile for the single adjusted result: the active one, else ecma418 at 83, else
    // the first stored.
    const auto* base = result.findProfileResult (result.activeKeyProfile);

    if (base == nullptr)
        base = result.findProfileResult ({ KeyContourType::ecma418, 83.0 });

    if (base == nullptr)
        base = &result.keyProfiles.front(); // not empty: the array above came from it

    // Evaluated once more, because the loop above kept only the JSON of its results.
    const auto adjusted = guided (*base);
    object.setProperty ("compatibilityAdjustedModalProfile", adjusted.profile.toId());
    object.setProperty ("compatibilityAdjustedModalResult", keyResultToReportJson (adjusted.keyResult));
    object.setProperty ("compatibilityAdjustedModalConditionalModePercent", adjusted.conditionalModePercent);
}
} // namespace

// Gives every key result in the report the same shape, whether it is for the whole track, its
// start or its end.
juce::var keyResultToReportJson (const KeywiseKeyResult& result)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("key", result.keyText);
    object->setProperty ("keycode", result.keycode);
    object->setProperty ("root", result.rootName);
    object->setProperty ("mode", result.modeName);
    object->setProperty ("rootValue", result.rootValue);
    object->setProperty ("accuracyPercent", result.accuracyPercent);
    return juce::var (object.get());
}

// Builds the entry for one file. The basic fields are written whatever the status, while the
// analysis blocks and the identity appear only when they hold something; conventional keys also
// need valid key evidence.
juce::var makeDetectionReportEntry (const KeywiseDetectionResult& result, const KeywiseDetector::Options& options,
                                    bool conventionalKeys)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    const auto& tempo = result.tempo;
    // A tempo of 0 or less becomes an empty var, which JSON shows as null, so it cannot be
    // mistaken for a measured value.
    const juce::var bpm = tempo.bpm > 0.0 ? juce::var (tempo.bpm) : juce::var();

    object->setProperty ("status", result.statusText);
    object->setProperty ("sampleRate", result.sampleRate);
    object->setProperty ("numChannels", result.numChannels);
    object->setProperty ("lengthInSamples", result.lengthInSamples);
    object->setProperty ("bpm", bpm);
    // The result carries one tempo for the track, so the start repeats it and the end stays null.
    object->setProperty ("bpmStart", bpm);
    object->setProperty ("bpmEnd", juce::var());
    object->setProperty ("bpmAccuracyPercent", tempo.accuracyPercent);

    if (! tempo.candidates.empty())
        object->setProperty ("bpmAnalysis", makeTempoAnalysis (tempo));

    object->setProperty ("key", result.keyResult.keyText);
    object->setProperty ("keyStart", result.keyStartResult.keyText);
    object->setProperty ("keyEnd", result.keyEndResult.keyText);
    object->setProperty ("keycode", result.keyResult.keycode);
    object->setProperty ("keycodeStart", result.keyStartResult.keycode);
    object->setProperty ("keycodeEnd", result.keyEndResult.keycode);
    object->setProperty ("keyAccuracyPercent", result.keyResult.accuracyPercent);
    object->setProperty ("keyResult", keyResultToReportJson (result.keyResult));
    object->setProperty ("keyStartResult", keyResultToReportJson (result.keyStartResult));
    object->setProperty ("keyEndResult", keyResultToReportJson (result.keyEndResult));
    object->setProperty ("activeKeyProfile", result.activeKeyProfile.toId());

    juce::Array<juce::var> profiles;

    for (auto& entry : result.keyProfiles)
        profiles.add (juce::var (makeProfileObject (entry).get()));

    object->setProperty ("keyProfiles", profiles);

    const bool evidenceValid = result.keyAnalysis.isValid();

    if (evidenceValid)
        object->setProperty ("keyAnalysis", result.keyAnalysis.toJson());

    if (conventionalKeys && evidenceValid)
        addConventionalKeys (*object, result, options);

    if (result.levelAnalysis.isValid())
        object->setProperty ("levelAnalysis", result.levelAnalysis.toJson());

    if (result.identity.hasAnyField())
        object->setProperty ("identity", result.identity.toJson());

    return juce::var (object.get());
}

// The return value tells whether the command line asked for detection, not whether it worked. On
// false exitCode is left untouched; on true it is 0 or 1.
bool runDetectCommand (const juce::ArgumentList& arguments, int& exitCode)
{
    if (! arguments.containsOption (detectOption))
        return false;

    const auto inputs = collectOptionPaths (arguments, pathOption, inputsOption);

    // Still returns true, because the command was recognised; the failure shows in the exit code.
    if (inputs.isEmpty())
    {
        writeTo (stderr, "No keywise detection input paths were provided.\n");
        exitCode = 1;
        return true;
    }

    const bool conventionalKeys = arguments.containsOption (conventionalKeyOption);
    // Progress lines go to stdout, so they are printed only when the output option is given.
    const bool printProgress = arguments.containsOption (outputOption);
    const auto options = KeywiseDetector::parseOptions (arguments, detectOption);
    const int count = inputs.size();

    // Each entry goes out as soon as it is made: one text holding the whole report was copied
    // again on every append, which made a long list take time growing with its square.
    const auto writeReport = [&] (juce::OutputStream& stream) {
        if (! stream.write ("{\n", 2))
            return false;

        // Counts from 1, so that i is also the number of files done in the progress line.
        for (int i = 1; i <= count; ++i)
        {
            const auto& input = inputs[i - 1];
            const auto path = resolveCommandLinePath (input);
            // The status is not checked here: a file that could not be analysed still gets its
            // entry, and the run goes on to the next one.
            const auto result = KeywiseDetector::detectFile (path, options);
            // Always holds a DynamicObject, which is why the step below can add to it without a
            // null check.
            auto entry = makeDetectionReportEntry (result, options, conventionalKeys);

            // The input as given is the key; one that names a path that is no UTF-8 came as its URI,
            // so two such files never share a key and the report fed back names the same files.
            if (isFileUriText (path))
                entry.getDynamicObject()->setProperty ("fileUri", path);

            // The outer object is put together by hand, one member at a time. The last member gets
            // no comma, as JSON allows none before the closing brace.
            const auto text = "    " + PluginJson::toUtf8 (input, true) + ": " + PluginJson::toUtf8 (entry, true, 15)
                              + (i < count ? ",\n" : "\n");

            // A failed write ends the run here, so the remaining files are not analysed for a
            // report that cannot be completed.
            if (! stream.write (text.data(), text.size()))
                return false;

            // With 60 files this prints at 25, 50 and 60; the second condition makes sure the last
            // file is reported.
            if (printProgress && (i % progressInterval == 0 || i == count))
                writeTo (stdout, "Keywise detection: " + juce::String (i) + "/" + juce::String (count) + " files analyzed\n");
        }

        return stream.write ("}\n", 2);
    };

    // The callback refers to local variables of this function, so it must run before the function
    // returns. The exit code follows the writing of the report, not the status of single files.
    exitCode = writeCommandOutput (arguments, outputOption, outputLabel, writeReport) ? 0 : 1;
    return true;
}
