// Scores the three key models on a corpus of tools/make-key-corpus.py (pieces of known key, each
// rendered by one of several sources), per source and per true mode, under the active key profile:
// velqo-modal (the key pass's own key), benchmark-major-minor and benchmark-guided-modal (both from
// the pass's stored evidence, as the Library evaluates them). A piece counts as exact when read on its
// tonic in its own mode (major-minor: in the family of its mode). Held-out pieces only, unless --all.
// Tables by source, by true mode and by the corpus's style of piece.
//
// Usage: KeyModelsBench <corpus folder> [--all] [--jobs J (default 3)]

#include "KeywiseDetector.h"
#include "KeywiseKeyModel.h"
#include "KeywiseKeyProfileResult.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// By the manifest's mode number.
const char* const modeWords[] { "ionian", "aeolian", "lydian", "mixolydian", "dorian", "phrygian" };

// Takes names from both sides of the comparison, the truth's modeWords and a model's reading,
// hence "minor" beside the modal names. Whatever is not listed, an empty name included, falls in
// the major family.
bool isMinorFamily (const juce::String& mode)
{
    return mode == "minor" || mode == "aeolian" || mode == "dorian" || mode == "phrygian";
}

// One manifest entry, filled by main in this field order. mode is an index into modeWords, so 0 to
// 5, and root is compared directly with a reading's rootValue.
struct Piece
{
    juce::File file;
    int root = -1;
    int mode = 0;
    juce::String source;
    juce::String style;
};

// What one worker leaves for one piece. analysed stays false when the file could not be opened,
// and main counts such a piece as failed.
struct Readings
{
    KeywiseKeyResult modal, majorMinor, guided;
    bool analysed = false;
};

struct Tally
{
    int pieces = 0, exact = 0;
};

// Runs on the worker threads, so it builds its own format manager, reader and results and shares
// nothing but the piece it reads. The audio is analysed once; the two benchmark models are then
// evaluated from that pass's key evidence.
Readings readPiece (const Piece& piece)
{
    // Fills detectKey's listener parameter without measuring anything: it reports itself as not
    // prepared and accepts a block without looking at it.
    struct NoLevelAnalysis : KeywiseDecodedBlockListener
    {
        bool isPrepared() const override { return false; }
        bool process (const juce::AudioBuffer<float>&, int) override { return true; }
    };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (piece.file));
    Readings readings;

    if (reader == nullptr)
        return readings;

    KeywiseDetector::Options options;
    KeywiseDetectionResult result;
    NoLevelAnalysis level;
    KeywiseDetector::detectKey (*reader, options, result, level);

    // Only the profile is set, taken from the detection itself, so that all three models are
    // compared under the same one.
    KeywiseKeyProfileResult stored;
    stored.profile = result.activeKeyProfile;
    readings.modal = result.keyResult;
    readings.majorMinor = evaluateKeyProfile (result.keyAnalysis, stored, KeywiseKeyModel::benchmarkMajorMinor, true, true).keyResult;
    readings.guided = evaluateKeyProfile (result.keyAnalysis, stored, KeywiseKeyModel::benchmarkGuidedModal, true, true).keyResult;
    readings.analysed = result.keyAnalysis.isValid();
    return readings;
}

bool isExact (const KeywiseKeyResult& key, const Piece& piece, bool familyOnly)
{
    // The empty name must be refused here: isMinorFamily would put it in the major family, and a
    // piece in ionian, lydian or mixolydian would then match by family.
    if (key.rootValue != piece.root || key.modeName.isEmpty())
        return false;

    // For a dorian piece, "minor" on the right root is exact with familyOnly, while "aeolian" on
    // that root is not exact without it.
    const juce::String truth (modeWords[piece.mode]);
    return familyOnly ? isMinorFamily (key.modeName) == isMinorFamily (truth) : key.modeName == truth;
}

void printTable (const char* title, const std::vector<juce::String>& columns, const std::map<juce::String, std::map<juce::String, Tally>>& tallies)
{
    std::printf ("%s\n%-24s", title, "model");

    for (const auto& column : columns)
        std::printf (" %18s", column.toRawUTF8());

    std::printf ("\n");

    // at() inserts nothing and throws on an absent key, so these names must stay the same as the
    // ones main tallies under.
    for (const auto* model : { "velqo-modal", "benchmark-major-minor", "benchmark-guided-modal" })
    {
        std::printf ("%-24s", model);

        for (const auto& column : columns)
        {
            const auto& tally = tallies.at (model).at (column);
            // A column without pieces prints 0.0 instead of dividing by zero; 3 exact of 4 prints
            // 75.0.
            std::printf (" %5d/%-4d %6.1f %%", tally.exact, tally.pieces, tally.pieces > 0 ? 100.0 * tally.exact / tally.pieces : 0.0);
        }

        std::printf ("\n");
    }
}
} // namespace

// Returns 2 for a wrong command line and 1 without a usable manifest. The scores do not affect the
// exit code.
int main (int argc, char** argv)
{
    juce::ArgumentList arguments (argc, argv);

    if (arguments.size() < 1 || arguments[0].text.startsWith ("--"))
    {
        std::fprintf (stderr, "usage: KeyModelsBench <corpus folder> [--all] [--jobs J]\n");
        return 2;
    }

    // A relative folder is resolved against the working directory; getChildFile takes an absolute
    // path as it is.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (arguments[0].text));
    const bool all = arguments.containsOption ("--all");
    const int jobs = juce::jmax (1, arguments.containsOption ("--jobs") ? arguments.getValueForOption ("--jobs").getIntValue() : 3);
    const auto manifest = juce::JSON::parse (folder.getChildFile ("manifest.json"));

    // A missing file, malformed JSON and a top level other than an array all end here, since a
    // failed parse gives a void var.
    if (! manifest.isArray())
    {
        std::fprintf (stderr, "KeyModelsBench: no manifest.json in %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    std::vector<Piece> pieces;

    // An entry without "heldOut" reads as false and is left out unless --all is given. Entries
    // without a source or style get the defaults below, so they still land in a column.
    for (const auto& entry : *manifest.getArray())
        if (all || (bool) entry["heldOut"])
            pieces.push_back ({ folder.getChildFile (entry["file"].toString()), (int) entry["root"], (int) entry["mode"],
                                entry.hasProperty ("source") ? entry["source"].toString() : juce::String ("fluidr3"),
                                entry.hasProperty ("style") ? entry["style"].toString() : juce::String ("cadence") });

    // Sized before the workers start, so that each writes to its own elements without a lock and
    // the vector never reallocates under them.
    std::vector<Readings> readings (pieces.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> workers;

    for (int i = 0; i < jobs; ++i)
        workers.emplace_back ([&] {
            // The atomic counter hands each index to one worker. With 5 pieces and 3 jobs, indices
            // 0 to 4 are read and the values 5, 6 and 7 each end one worker.
            for (auto index = next++; index < pieces.size(); index = next++)
                readings[index] = readPiece (pieces[index]);
        });

    // The tallies below read the results without a lock, so every worker must have finished first.
    for (auto& worker : workers)
        worker.join();

    // The vectors keep the columns in order of first appearance in the manifest; the maps alone
    // would sort them by name.
    std::vector<juce::String> sources, modes, styles;
    std::map<juce::String, std::map<juce::String, Tally>> bySource, byMode, byStyle;
    int failed = 0;

    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto& piece = pieces[i];
        const juce::String mode (modeWords[piece.mode]);
        // A failed piece is counted here but not skipped: it still adds to the piece counts below,
        // so the percentages are over all chosen pieces.
        failed += readings[i].analysed ? 0 : 1;

        if (std::find (sources.begin(), sources.end(), piece.source) == sources.end())
            sources.push_back (piece.source);

        if (std::find (modes.begin(), modes.end(), mode) == modes.end())
            modes.push_back (mode);

        if (std::find (styles.begin(), styles.end(), piece.style) == styles.end())
            styles.push_back (piece.style);

        // Only the major-minor model is judged by family, as its readings cannot name one of the
        // six modes.
        const std::pair<const char*, bool> models[] { { "velqo-modal", isExact (readings[i].modal, piece, false) },
                                                      { "benchmark-major-minor", isExact (readings[i].majorMinor, piece, true) },
                                                      { "benchmark-guided-modal", isExact (readings[i].guided, piece, false) } };

        // operator[] creates a zeroed tally on first use, and the pointers stay valid because a
        // map does not move its elements when it grows. A piece counts twice by source, in its own
        // column and in "all".
        for (const auto& [model, exact] : models)
            for (auto* tally : { &bySource[model][piece.source], &bySource[model]["all"], &byMode[model][mode], &byStyle[model][piece.style] })
            {
                ++tally->pieces;
                tally->exact += exact ? 1 : 0;
            }
    }

    // Added after the loop so that the total is the last column.
    sources.push_back ("all");
    std::printf ("%zu %spieces of %s, active profile ecma418 at 83 dB, %d not analysed\n", pieces.size(), all ? "" : "held-out ",
                 folder.getFullPathName().toRawUTF8(), failed);
    printTable ("exact key by source:", sources, bySource);
    printTable ("exact key by true mode:", modes, byMode);
    printTable ("exact key by style:", styles, byStyle);
    return 0;
}
