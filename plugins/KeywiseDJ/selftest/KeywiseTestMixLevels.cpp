// The loudness figures of a track followed from detection through its JSON form and the Library to
// the Mix: fixed track gains and one common pre-limiter gain.

#include "KeywiseTest.h"

#include "KeywiseDetector.h"
#include "KeywiseLibraryQuery.h"
#include "KeywiseLibraryWriteResult.h"
#include "KeywiseMixLoudness.h"
#include "KeywiseTrackRecordBuilders.h"
#include "KeywiseTrackRows.h"
#include "PluginPathText.h"
#include "PluginTests.h"

#include <cmath>

// Writes a 1 kHz sine, the same on both channels, with amplitude as its peak. 192000 samples at
// 48000 Hz make 4 seconds, and one cycle takes exactly 48 samples, so the tone ends on a whole
// cycle. Two files written with different amplitudes therefore differ in level alone.
void KeywiseTest::writeLevelFixtureWav (const juce::File& target, float amplitude)
{
    constexpr double sampleRate = 48000.0;
    constexpr int length = 192000;

    juce::AudioBuffer<float> buffer (2, length);

    for (int i = 0; i < length; ++i)
    {
        // The phase in double precision, the sine and the product in single precision.
        const auto phase = (double) i * juce::MathConstants<double>::twoPi * 1000.0 / sampleRate;
        const auto sample = amplitude * std::sin ((float) phase);
        buffer.setSample (0, i, sample);
        buffer.setSample (1, i, sample);
    }

    // Written beside the target and moved over it, so that a half-written fixture is never read.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    // Opened on the temporary file, not on the target, which stays untouched until the final move.
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 16384);

    if (! stream->openedOk())
        failCheck ("expected the ECMA level fixture writer to open");

    // 32 bits per sample make JUCE's WAV writer use the floating-point sample format.
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));

    if (writer == nullptr)
        failCheck ("expected the ECMA level fixture writer to open");

    // JUCE's writer takes the stream over only when it was created, so the unique_ptr has to keep
    // it until the null check has passed. Releasing earlier would leak the stream on failure, and
    // not releasing at all would delete it twice.
    stream.release(); // the writer owns it now

    // The outcome is kept in a variable instead of being checked at once, because the writer must
    // be closed first whether or not writing succeeded.
    const bool written = writer->writeFromAudioSampleBuffer (buffer, 0, length) && writer->flush();
    // Destroying the writer also closes its stream. This has to come before the move below, since
    // an open file cannot be replaced on every platform.
    writer.reset();

    if (! written || ! temporary.overwriteTargetFileWithTemporary())
        failCheck ("expected the ECMA level fixture to be written");
}

// Follows one pair of level figures through each place that carries it: detector, JSON text, Mix
// summary, track record and database query. The stages build on each other: first, the result for
// the louder file, is the reference for the JSON and Library checks and also the record that gets
// stored.
void KeywiseTest::runMixLevelAnalysisTest()
{
    const auto louder = getWorkingFile ("unit-tests-keywise-level-louder.wav");
    const auto quieter = getWorkingFile ("unit-tests-keywise-level-quieter.wav");
    const auto database = getWorkingFile ("unit-tests-keywise-level.sqlite");

    // Called at both ends of the test. The first call removes files left by a run that stopped
    // before reaching the second.
    const auto cleanUp = [&] {
        louder.deleteFile();
        quieter.deleteFile();
        removeTestDatabase (database);
    };

    // 1. to 3.
    cleanUp();
    writeLevelFixtureWav (louder, 0.2f);
    writeLevelFixtureWav (quieter, 0.1f);

    KeywiseDetector::Options options;
    options.analyzeBpm = false;
    const auto first = KeywiseDetector::detectFile (louder, options);
    // Only the second detection runs without key analysis. Any influence of key coverage on the
    // level figures would then show up as a wrong difference between the two files.
    options.keyAnalysisPercent = 0;
    const auto second = KeywiseDetector::detectFile (quieter, options);

    // 4. Both levels, 6.02 dB apart; key coverage does not touch the level analysis.
    const auto analysed = [] (const KeywiseDetectionResult& result) {
        return result.status == KeywiseDetectionStatus::ok && result.levelAnalysis.isValid()
               && std::isfinite (result.levelAnalysis.integratedLufs) && result.levelAnalysis.contour == KeywiseLevelContour::ecma418;
    };

    expectTrue (analysed (first), "expected louder ECMA level and integrated loudness analysis to succeed: " + first.statusText);
    expectTrue (analysed (second), "expected quieter ECMA level and integrated loudness analysis to succeed: " + second.statusText);
    expectTrue (second.keyAnalysis.firstHalf.analyzedSeconds == 0.0 && second.keyAnalysis.secondHalf.analyzedSeconds == 0.0,
                "expected zero-percent key coverage to skip every key-analysis block");

    const auto& louderLevel = first.levelAnalysis;
    const auto& quieterLevel = second.levelAnalysis;
    // Halving an amplitude changes the level by 20 * log10 (2) = 6.0206 dB. The fixtures peak at
    // 0.2 and 0.1, so both the distribution level and the integrated loudness must drop by this
    // much.
    constexpr double halfAmplitudeDb = 6.0206;
    expectTrue (std::abs (louderLevel.distributionLevelDb - quieterLevel.distributionLevelDb - halfAmplitudeDb) <= 0.05,
                "expected halving the source gain to reduce ECMA distribution level by about 6.02 dB");
    expectTrue (std::abs (louderLevel.integratedLufs - quieterLevel.integratedLufs - halfAmplitudeDb) <= 0.05,
                "expected halving the source gain to reduce K-weighted integrated loudness by about 6.02 LU");
    // Both files have the same length, so equal counts mean that the run with zero key coverage
    // measured just as many loudness blocks.
    expectTrue (quieterLevel.momentaryMeasurementCount == louderLevel.momentaryMeasurementCount,
                "expected reduced key-analysis coverage not to reduce loudness-analysis coverage");

    // 5. The versioned JSON form.
    KeywiseLevelAnalysis restored;
    restored.contour = KeywiseLevelContour::ecma418;
    // Both figures start at minus infinity so that a value the parser fails to fill in cannot
    // pass: its distance from the expected figure would be infinite, far over 1e-4.
    restored.distributionLevelDb = -std::numeric_limits<double>::infinity();
    restored.integratedLufs = -std::numeric_limits<double>::infinity();
    juce::String levelError;
    expectTrue (KeywiseLevelAnalysis::fromJson (louderLevel.toJson(), restored, levelError),
                "expected versioned level analysis to round trip: " + levelError);

    // Shared by the JSON check and the Library check, so both storage forms are held to the same
    // tolerance of 1e-4.
    const auto sameLevels = [&louderLevel] (const KeywiseLevelAnalysis& level) {
        return level.contour == KeywiseLevelContour::ecma418 && std::abs (level.distributionLevelDb - louderLevel.distributionLevelDb) <= 1e-4
               && std::abs (level.integratedLufs - louderLevel.integratedLufs) <= 1e-4;
    };

    expectTrue (sameLevels (restored), "expected persisted ECMA level and integrated loudness to round trip");

    // 6. Fixed track gains and one common pre-limiter gain.
    const std::pair<double, double> trackA { -20.0, -14.0 }, trackB { -14.0, -10.0 };
    // Track A gets +6 dB to come from -20 to -14, which lifts its -14 LUFS to -8. Track B already
    // sits at -14 and stays at -10 LUFS. The mean of the energies 10^-0.8 and 10^-1.0 is about
    // 0.129, or -8.89 LUFS; averaging the decibel figures would give -9 instead.
    const auto expectedLevel = 10.0 * std::log10 ((std::pow (10.0, -0.8) + std::pow (10.0, -1.0)) / 2.0);
    const auto complete = [] (const KeywiseMixLoudnessSummary& summary) {
        return summary.trackCount > 0 && summary.trackCount == summary.measuredCount && std::isfinite (summary.level)
               && std::isfinite (summary.busGain);
    };

    expectTrue (std::abs (trackGainToReferenceLoudness (-14.0)) <= 1e-4,
                "expected fixed ECMA-relative track gains to remain independent of the Mix target and tracklist");

    // The last argument is the number of tracks in the Mix, which may exceed the number of
    // measured pairs. Here the bus gain comes to -14 + 8.89, about -5.11 dB.
    const auto atTarget = summariseMixLoudness (-14.0, { trackA, trackB }, 2);
    expectTrue (complete (atTarget) && std::abs (atTarget.level - expectedLevel) <= 1e-4 && std::abs (atTarget.busGain - (-14.0 - expectedLevel)) <= 1e-4,
                "expected pre-limiter gain to use the linear-energy average of gain-adjusted track LUFS");

    // Raising the target by 2 LU must raise the bus gain by exactly 2 dB, to about -3.11, and
    // leave the averaged level alone.
    const auto louderTarget = summariseMixLoudness (-12.0, { trackA, trackB }, 2);
    expectTrue (complete (louderTarget) && std::abs (louderTarget.level - atTarget.level) <= 1e-4
                    && std::abs (louderTarget.busGain - atTarget.busGain - 2.0) <= 1e-4,
                "expected changing the LUFS target to change only the common pre-limiter gain");

    // One measured pair for two tracks: the summary must report the gap rather than treat the one
    // known track as the whole Mix.
    const auto partial = summariseMixLoudness (-14.0, { trackA }, 2);
    expectTrue (partial.measuredCount == 1 && partial.trackCount == 2 && ! partial.isComplete(),
                "expected incomplete track analysis to withhold the final pre-limiter recommendation");

    // 7. Stored as the scanner stores a finished analysis, and queried back.
    KeywiseScanner::TrackResult scanned;
    scanned.path = pathTextOfFile (louder);
    scanned.detection = first;
    const auto record = makeTrackRecordFromResult (scanned, 123456);

    const auto write = KeywiseLibrary::upsertTracks (database, { record }, buildTrackUpsertSql(), {}, 0);
    expectTrue (! write.cancelled && write.error.isEmpty(), "expected scan-integrated level analysis to persist in the library: " + write.error);

    KeywiseLibrary::QueryOptions query;
    query.databaseFile = database;
    const auto stored = KeywiseLibrary::queryTracks (query);
    expectTrue (! stored.cancelled && stored.error.isEmpty() && stored.tracks.size() == 1,
                "expected persisted level analysis to be queryable: " + stored.error);
    expectTrue (sameLevels (stored.tracks[0].levelAnalysis), "expected the library level analysis to retain ECMA level and integrated loudness");

    // 8. A cancel request reaches the detector.
    options.cancel = [] { return true; };
    expectTrue (KeywiseDetector::detectFile (louder, options).status == KeywiseDetectionStatus::canceled,
                "expected scan-integrated level analysis to preserve detector cancellation");

    // 9.
    cleanUp();
}
