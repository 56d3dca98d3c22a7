/*
 * Runs the detection command in process, with standard output and standard error redirected into
 * files, and checks its claim, exit code, messages and JSON report. runTool saves descriptors 1
 * and 2, points them at capture files, calls runDetectCommand and hands each stream to
 * readAndRestore, which puts it back before the text is compared. The inputs are a synthesised
 * chord file, absent names and a folder, mostly given relative to a temporary working directory.
 * The last two tests leave the command out: one builds a report entry from a detection result, the
 * other calls the option parser directly.
 */
#include "KeywiseDetectCommand.h"
#include "KeywiseKeyProfile.h"

#include "KeywiseScopedWorkingDirectory.h"
#include "KeywiseSourceTree.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;
constexpr double rate = 44100.0;

// The executable name is passed apart from the options, so the list holds exactly the arguments a
// test spells out.
juce::ArgumentList makeArguments (const juce::StringArray& arguments)
{
    return juce::ArgumentList (juce::String(), arguments);
}

// What the tool wrote to standard output and standard error while it ran.
struct ToolRun
{
    bool claimed = false;
    // Starts at a value that no test expects, so a claimed run that never sets its exit code
    // cannot pass for 0 or 1.
    int exitCode = -1;
    juce::String out, err;
};

// The flush must come first: text still in the stdio buffer would otherwise reach the real stream
// instead of the capture. dup2 then closes the capture's last descriptor, and closing the saved
// copy keeps repeated runs from using up descriptors. The file is read after that, when it holds
// the full text.
juce::String readAndRestore (int stream, int saved, const juce::File& capture)
{
    ::fflush (stream == 1 ? stdout : stderr);
    ::dup2 (saved, stream);
    ::close (saved);
    return capture.loadFileAsString();
}

// The redirection works on descriptors rather than on C++ streams, so it catches output whichever
// way the command writes it. It affects the whole process, so nothing else may print until both
// streams are back.
ToolRun runTool (const KeywiseTestFolder& folder, const juce::StringArray& arguments)
{
    const juce::File outCapture (folder.path ("stdout.txt")), errCapture (folder.path ("stderr.txt"));
    ::fflush (stdout);
    ::fflush (stderr);
    // Both streams were flushed just before, so text that the test framework had buffered does not
    // end up in the capture. The duplicates keep the real streams open while 1 and 2 point
    // elsewhere.
    const int savedOut = ::dup (1), savedErr = ::dup (2);
    // Truncating matters because a test may call runTool several times with one folder, and the
    // captures have the same names each time. Once dup2 has copied these descriptors to 1 and 2
    // they can be closed.
    const int outFile = ::open (outCapture.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFile = ::open (errCapture.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2 (outFile, 1);
    ::dup2 (errFile, 2);
    ::close (outFile);
    ::close (errFile);

    ToolRun run;
    run.claimed = runDetectCommand (makeArguments (arguments), run.exitCode);
    // Both streams are restored before the caller makes its first check; a failure message printed
    // earlier would vanish into the capture.
    run.out = readAndRestore (1, savedOut, outCapture);
    run.err = readAndRestore (2, savedErr, errCapture);
    return run;
}

// A C major triad with its octave, long enough for both halves of the key evidence.
bool writeChordWav (const juce::File& file, double seconds)
{
    // Six seconds give 6.0 * 44100 = 264600 frames, the length the report test expects back.
    const int length = (int) (seconds * rate);
    juce::AudioBuffer<float> audio (1, length);

    for (int n = 0; n < length; ++n)
    {
        double v = 0.0;
        for (auto f : { 261.63, 329.63, 392.00, 523.25 })
            v += std::sin (2.0 * pi * f * n / rate);
        // Four sines add up to 4 at most, so the peak stays within 4 * 0.15 = 0.6 and the 16-bit
        // file does not clip.
        audio.setSample (0, n, (float) (0.15 * v));
    }

    // An output stream on an existing file appends to it, so an older file has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    // The writer takes over the stream only if it is created. On failure the unique_ptr still owns
    // the stream and frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0) : nullptr);

    if (writer == nullptr)
        return false;

    // The writer now owns the stream; without this release both would delete it.
    stream.release();
    // The writer is destroyed on return, which completes the header and closes the file, so
    // callers can open it at once.
    return writer->writeFromAudioSampleBuffer (audio, 0, length);
}

// Names come in the order in which the properties were added, so comparing two lists checks the
// order as well as the set. A value that is not an object gives an empty list, which fails the
// comparison instead of crashing.
juce::StringArray propertyNames (const juce::var& object)
{
    juce::StringArray names;

    if (auto* dynamic = object.getDynamicObject())
        for (auto& property : dynamic->getProperties())
            names.add (property.name.toString());

    return names;
}
} // namespace

// The bare option or the option with a value claims the run, at any place in the list. Longer
// options that merely begin with the same letters, such as the path option, do not. An unclaimed
// run is checked for its claim alone, since its exit code has no meaning here.
TEST (KeywiseDetectCommand, ClaimsOnlyItsOwnOption)
{
    KeywiseTestFolder folder;
    const struct
    {
        juce::StringArray arguments;
        bool claimed;
    } cases[] {
        { {}, false },
        { { "--keywise-detect-path=a.wav" }, false },
        { { "--keywise-scan", "--keywise-detect-output=x.json" }, false },
        { { "--keywise-detect" }, true },
        { { "--keywise-detect=yes" }, true },
        { { "--keywise-detect-path=", "--keywise-detect" }, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto run = runTool (folder, c.arguments);
        EXPECT_EQ (run.claimed, c.claimed);

        if (c.claimed) // no input path in any of them
        {
            EXPECT_EQ (run.exitCode, 1);
            // The last case passes a path option with nothing after the equals sign, and it too
            // must count as no input.
            EXPECT_EQ (run.err, "No keywise detection input paths were provided.\n");
            EXPECT_TRUE (run.out.isEmpty());
        }
    }
}

// Five paths give four entries. The repeated spelling is dropped, while the "./" spelling of the
// same file stays, so inputs are told apart by their text and not by the file they lead to.
TEST (KeywiseDetectCommand, ReportHoldsOneEntryPerDistinctInputInCommandLineOrder)
{
    KeywiseTestFolder folder;
    // Lets the relative names below resolve inside the test folder; the report uses them as keys
    // exactly as they were typed.
    const KeywiseScopedWorkingDirectory cwd (folder.folder);
    ASSERT_TRUE (writeChordWav (folder.folder.getChildFile ("Chord Artist - C Chord.wav"), 6.0));
    // A folder given as an input must be reported like a missing file, neither searched nor
    // skipped.
    ASSERT_TRUE (folder.folder.getChildFile ("sub").createDirectory());
    const auto absoluteMissing = folder.path ("missing.wav");

    const auto run = runTool (folder, { "--keywise-detect",
                                        "--keywise-detect-path=Chord Artist - C Chord.wav",
                                        "--keywise-detect-path=" + absoluteMissing,
                                        "--keywise-detect-path=./Chord Artist - C Chord.wav",
                                        "--keywise-detect-path=Chord Artist - C Chord.wav",
                                        "--keywise-detect-path=sub",
                                        "--keywise-detect-conventional-key" });
    ASSERT_TRUE (run.claimed);
    // Inputs that cannot be analysed do not fail the run; their status is told in their own
    // entries.
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.err.isEmpty());

    // Without an output file the report goes to standard output, without progress lines.
    const auto lines = juce::StringArray::fromLines (run.out);
    ASSERT_EQ (lines.size(), 7); // braces, four entries and the empty text after the last break
    EXPECT_EQ (lines[0], "{");
    EXPECT_TRUE (lines[1].startsWith ("    \"Chord Artist - C Chord.wav\": {\"status\": \"ok\", ")) << lines[1];
    EXPECT_TRUE (lines[1].endsWith ("},"));
    EXPECT_TRUE (lines[4].startsWith ("    \"sub\": {\"status\": \"file not found\", "));
    EXPECT_TRUE (lines[4].endsWith ("}"));
    EXPECT_EQ (lines[5], "}");
    EXPECT_TRUE (lines[2].contains ("\"bpm\": null, \"bpmStart\": null, \"bpmEnd\": null, \"bpmAccuracyPercent\": -1"));

    juce::var report;
    ASSERT_TRUE (juce::JSON::parse (run.out, report).wasOk());
    juce::StringArray inputs { "Chord Artist - C Chord.wav", "./Chord Artist - C Chord.wav", "sub" };
    // The absolute path is known only at run time, so it is put in at index 1, its place on the
    // command line.
    inputs.insert (1, absoluteMissing);
    EXPECT_EQ (propertyNames (report), inputs);

    const auto ok = report["Chord Artist - C Chord.wav"];
    // The full list in order: adding, dropping or moving a field of the report makes this test
    // fail until the list is brought into line.
    const juce::StringArray okKeys { "status", "sampleRate", "numChannels", "lengthInSamples", "bpm", "bpmStart", "bpmEnd",
                                     "bpmAccuracyPercent", "key", "keyStart", "keyEnd", "keycode", "keycodeStart", "keycodeEnd",
                                     "keyAccuracyPercent", "keyResult", "keyStartResult", "keyEndResult", "activeKeyProfile",
                                     "keyProfiles", "keyAnalysis", "conventionalKeyModel", "conventionalKeyResult",
                                     "conventionalKeyStartResult", "conventionalKeyEndResult", "compatibilityAdjustedModalModel",
                                     "compatibilityAdjustedModalProfiles", "compatibilityAdjustedModalProfile",
                                     "compatibilityAdjustedModalResult", "compatibilityAdjustedModalConditionalModePercent",
                                     "levelAnalysis", "identity" };
    // No "bpmAnalysis" without "--keywise-detect-bpm-analysis".
    EXPECT_EQ (propertyNames (ok), okKeys);
    EXPECT_EQ ((double) ok["sampleRate"], rate);
    EXPECT_EQ ((int) ok["numChannels"], 1);
    EXPECT_EQ ((juce::int64) ok["lengthInSamples"], (juce::int64) (6.0 * rate));
    // With no tempo change the start tempo repeats the overall one and the end tempo is null,
    // which the parser turns into a void value.
    EXPECT_EQ (ok["bpmStart"], ok["bpm"]);
    EXPECT_TRUE (ok["bpmEnd"].isVoid());
    EXPECT_EQ (ok["activeKeyProfile"].toString(), "ecma418");
    EXPECT_EQ (ok["conventionalKeyModel"].toString(), "public-benchmark-balanced-linear-v1");
    // The file was written without metadata, so the artist can only come from the part of its name
    // before " - ".
    EXPECT_EQ (ok["identity"]["artist"].toString(), "Chord Artist");
    // The expected code is asked from Re3Key, so the test follows the key notation instead of
    // fixing it here.
    EXPECT_EQ (ok["keycode"].toString(), Re3Key (3, KeywiseKeyMode::ionian).getKeycode (true));
    EXPECT_EQ (propertyNames (ok["keyResult"]), juce::StringArray ({ "key", "keycode", "root", "mode", "rootValue", "accuracyPercent" }));
    // The flat fields and the nested result describe one key, so they must agree.
    EXPECT_EQ (ok["keyResult"]["key"].toString(), ok["key"].toString());

    ASSERT_EQ (ok["keyProfiles"].size(), (int) makeKeyProfileList().size());
    EXPECT_EQ (propertyNames (ok["keyProfiles"][0]), juce::StringArray ({ "profile", "keyResult", "keyStartResult", "keyEndResult" }));
    EXPECT_EQ (ok["keyProfiles"][0]["profile"].toString(), "none");
    const auto compatibility = ok["compatibilityAdjustedModalProfiles"];
    // Has to stop the test here, because the next check looks into the first element.
    ASSERT_GT (compatibility.size(), 0);
    EXPECT_EQ (propertyNames (compatibility[0]), juce::StringArray ({ "profile", "keyResult", "keyStartResult", "keyEndResult",
                                                                      "conditionalModePercent", "startConditionalModePercent",
                                                                      "endConditionalModePercent" }));
    EXPECT_EQ (ok["compatibilityAdjustedModalProfile"].toString(), "ecma418");

    const auto missing = report[juce::Identifier (absoluteMissing)];
    // An entry without a detection ends after "keyProfiles"; the analysis, model and identity
    // fields of a good entry are left out.
    EXPECT_EQ (propertyNames (missing), juce::StringArray ({ "status", "sampleRate", "numChannels", "lengthInSamples", "bpm",
                                                             "bpmStart", "bpmEnd", "bpmAccuracyPercent", "key", "keyStart",
                                                             "keyEnd", "keycode", "keycodeStart", "keycodeEnd",
                                                             "keyAccuracyPercent", "keyResult", "keyStartResult",
                                                             "keyEndResult", "activeKeyProfile", "keyProfiles" }));
    EXPECT_EQ (missing["status"].toString(), "file not found");
    EXPECT_EQ ((int) missing["keyAccuracyPercent"], -1);
    // Size is also 0 for a value that is not an array; the name list above has shown that the
    // field is there.
    EXPECT_EQ (missing["keyProfiles"].size(), 0);
}

// Sixty inputs show both kinds of progress line: one after each 25 files, and a closing one for
// the last file, as 60 is no multiple of 25. None of the files exists, which keeps the run quick.
// The "reports" folder is not made here, so the command has to create it.
TEST (KeywiseDetectCommand, OutputFileGetsTheReportAndStandardOutputTheProgress)
{
    KeywiseTestFolder folder;
    const KeywiseScopedWorkingDirectory cwd (folder.folder);
    juce::StringArray arguments { "--keywise-detect", "--keywise-detect-output=reports/detect.json" };

    for (int i = 1; i <= 60; ++i)
        arguments.add ("--keywise-detect-path=absent-" + juce::String (i) + ".wav");

    const auto run = runTool (folder, arguments);
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.out, "Keywise detection: 25/60 files analyzed\n"
                        "Keywise detection: 50/60 files analyzed\n"
                        "Keywise detection: 60/60 files analyzed\n");

    const auto reportFile = folder.folder.getChildFile ("reports/detect.json");
    const auto text = reportFile.loadFileAsString();
    // The file has CRLF line breaks, unlike the progress lines on standard output, which end in a
    // bare line feed.
    EXPECT_TRUE (text.startsWith ("{\r\n    \"absent-1.wav\": {\"status\": \"file not found\", "));
    EXPECT_TRUE (text.endsWith ("}\r\n}\r\n"));

    // The report fed back as the input list names the same files in the same order.
    const auto again = runTool (folder, { "--keywise-detect", "--keywise-detect-inputs=reports/detect.json",
                                          "--keywise-detect-output=reports/again.json" });
    EXPECT_EQ (again.exitCode, 0);
    juce::var first, second;
    ASSERT_TRUE (juce::JSON::parse (text, first).wasOk());
    ASSERT_TRUE (juce::JSON::parse (folder.folder.getChildFile ("reports/again.json").loadFileAsString(), second).wasOk());
    EXPECT_EQ (propertyNames (second), propertyNames (first));
    // Without this count the comparison above would also pass if both reports were empty.
    EXPECT_EQ (propertyNames (second).size(), 60);

    // A target below a regular file cannot be written.
    ASSERT_TRUE (folder.folder.getChildFile ("blocker").replaceWithText ("x"));
    const auto failed = runTool (folder, { "--keywise-detect", "--keywise-detect-path=absent.wav",
                                           "--keywise-detect-output=blocker/detect.json" });
    EXPECT_EQ (failed.exitCode, 1);
    // The message names the full path although the option gave a relative one.
    EXPECT_EQ (failed.err, "Failed to write keywise detection output: "
                               + folder.folder.getChildFile ("blocker/detect.json").getFullPathName() + "\n");
}

// Uses a recorded fixture from the source tree, and detects once so that the three key readings
// rest on the same evidence.
TEST (KeywiseDetectCommand, TheNaturalMinorFixtureIsAeolianUnderEveryKeyModel)
{
    // The detector's own key, the linear model's major/minor key and the guided modal key of the
    // report; the guided one read this plain A minor as phrygian while the family's modes were
    // compared by their shares within each mode.
    const KeywiseDetector::Options options;
    const auto result = KeywiseDetector::detectFile (getSourceTreeFile ("test/keywise-dj/re3-a-natural-minor.mp3"), options);
    // Stops here if the fixture is missing or unreadable; the checks below would then only report
    // follow-up failures.
    ASSERT_EQ (result.status, 0);

    const auto entry = makeDetectionReportEntry (result, options, true);
    EXPECT_EQ (entry["keycode"].toString(), "08A");
    EXPECT_EQ (entry["conventionalKeyResult"]["keycode"].toString(), "08A");
    EXPECT_EQ (entry["compatibilityAdjustedModalResult"]["keycode"].toString(), "08A");
    EXPECT_EQ (entry["compatibilityAdjustedModalResult"]["mode"].toString(), "aeolian");
}

// Each row states the complete outcome, so an option that also changes an unrelated setting is
// caught. Key-only together with tempo-only leaves both analyses on. The segment length reads a
// leading number, so "12s" gives 12.0, while "-3" and "soon" give 0.0.
TEST (KeywiseDetectCommand, ParsesTheDetectionOptionsAfterItsPrefix)
{
    const KeywiseDetector::Options defaults;
    const struct
    {
        juce::StringArray arguments;
        bool analyzeKey, analyzeBpm, analyzeLevel, keepCandidates, scaledInput;
        // 0 is the legacy extractor, 1 the calibrated one. The name is matched without regard to
        // case, outer spaces or underscore against hyphen, but "legacy" alone is unknown and
        // leaves 1.
        int extractor;
        double segmentSeconds;
        // Compared as an id: a contour that takes a level carries it after "@", as in
        // "iso226-2023@79".
        const char* activeProfile;
    } cases[] {
        { {}, true, true, true, false, false, 1, 0.0, "ecma418" },
        { { "--keywise-detect-key-only" }, true, false, true, false, false, 1, 0.0, "ecma418" },
        { { "--keywise-detect-bpm-only" }, false, true, true, false, false, 1, 0.0, "ecma418" },
        { { "--keywise-detect-key-only", "--keywise-detect-bpm-only" }, true, true, true, false, false, 1, 0.0, "ecma418" },
        { { "--keywise-detect-no-level", "--keywise-detect-bpm-analysis", "--keywise-detect-re3-scaled-input" },
          true,
          true,
          false,
          true,
          true,
          1,
          0.0,
          "ecma418" },
        { { "--keywise-detect-key-feature-extractor=legacy-re3" }, true, true, true, false, false, 0, 0.0, "ecma418" },
        { { "--keywise-detect-key-feature-extractor= Legacy_RE3 " }, true, true, true, false, false, 0, 0.0, "ecma418" },
        { { "--keywise-detect-key-feature-extractor=legacy" }, true, true, true, false, false, 1, 0.0, "ecma418" },
        // A valid contour forces the calibrated extractor back on.
        { { "--keywise-detect-key-feature-extractor=legacy-re3", "--keywise-detect-key-contour=ecma418" },
          true,
          true,
          true,
          false,
          false,
          1,
          0.0,
          "ecma418" },
        { { "--keywise-detect-key-feature-extractor=legacy-re3", "--keywise-detect-key-contour=iso226-2023",
            "--keywise-detect-key-reference-spl=79" },
          true,
          true,
          true,
          false,
          false,
          1,
          0.0,
          "iso226-2023@79" },
        { { "--keywise-detect-key-contour=none" }, true, true, true, false, false, 1, 0.0, "none" },
        // ecma418 takes no level: the id is rejected and nothing changes.
        { { "--keywise-detect-key-feature-extractor=legacy-re3", "--keywise-detect-key-contour=ecma418",
            "--keywise-detect-key-reference-spl=79" },
          true,
          true,
          true,
          false,
          false,
          0,
          0.0,
          "ecma418" },
        { { "--keywise-detect-key-reference-spl=79" }, true, true, true, false, false, 1, 0.0, "ecma418" },
        { { "--keywise-detect-key-analysis-segment-seconds=7.5" }, true, true, true, false, false, 1, 7.5, "ecma418" },
        { { "--keywise-detect-key-analysis-segment-seconds=-3" }, true, true, true, false, false, 1, 0.0, "ecma418" },
        { { "--keywise-detect-key-analysis-segment-seconds=soon" }, true, true, true, false, false, 1, 0.0, "ecma418" },
        { { "--keywise-detect-key-analysis-segment-seconds=12s" }, true, true, true, false, false, 1, 12.0, "ecma418" },
        // Another tool's prefix is not read.
        { { "--keywise-scan-no-level", "--keywise-scan-key-only" }, true, true, true, false, false, 1, 0.0, "ecma418" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto options = KeywiseDetector::parseOptions (makeArguments (c.arguments), "--keywise-detect");
        EXPECT_EQ (options.analyzeKey, c.analyzeKey);
        EXPECT_EQ (options.analyzeBpm, c.analyzeBpm);
        EXPECT_EQ (options.analyzeLevel, c.analyzeLevel);
        EXPECT_EQ (options.keepBpmCandidates, c.keepCandidates);
        EXPECT_EQ (options.re3ScaledInput, c.scaledInput);
        EXPECT_EQ (options.keyFeatureExtractor, c.extractor);
        EXPECT_EQ (options.keyAnalysisSegmentSeconds, c.segmentSeconds);
        EXPECT_EQ (options.activeKeyProfile.toId(), c.activeProfile);
        // No option in the table may shorten or extend the list of profiles to score; the options
        // pick the active one.
        EXPECT_EQ (options.keyProfiles.size(), defaults.keyProfiles.size());
    }

    // The same parser serves another tool: its own prefix switches the analyses off, as the
    // detection prefix did above.
    const auto scan = KeywiseDetector::parseOptions (makeArguments ({ "--keywise-scan-no-level", "--keywise-scan-bpm-only" }),
                                                     "--keywise-scan");
    EXPECT_FALSE (scan.analyzeLevel);
    EXPECT_FALSE (scan.analyzeKey);
}
