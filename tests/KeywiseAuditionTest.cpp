// Audition from the Library page with the processor's player and the audition loader run offline:
// the status texts of loading, playing and pausing, play-through that skips rows it cannot play,
// a missing file, the MIX page's play buttons, the position slider, and the playback levels and their texts.

#include "KeywiseAuditionLevels.h"
#include "KeywiseEditorTestSupport.h"
#include "KeywiseGemTestHost.h"
#include "KeywiseLibraryPageFixture.h"
#include "KeywiseMeasuredLevel.h"
#include "KeywiseTestFolder.h"
#include "KeywiseWaitLimit.h"

#include <thread>

using namespace keywiseeditortest;

namespace
{
void writeSilence (const juce::File& file, int samples)
{
    const auto error = KeywiseLibraryPageFixture::writeSilence (file, samples);
    ASSERT_TRUE (error.isEmpty()) << error;
}

KeywiseTrackRecord track (const juce::File& file)
{
    KeywiseTrackRecord t;
    t.path = file.getFullPathName();
    t.fileName = file.getFileName();
    t.parentPath = file.getParentDirectory().getFullPathName();
    t.status = "ok";
    t.key = "A aeolian";
    t.bpm = 124.0;
    return t;
}

} // namespace

TEST (KeywiseAuditionLevelsTest, GainRuleAndTexts)
{
    const std::tuple<double, int, float> gains[] { { -9.0, KeywiseLevelContour::ecma418, -5.0f },
                                                   { -9.0, KeywiseLevelContour::ecma418 + 1, 0.0f } };

    for (auto [distribution, contour, expected] : gains)
    {
        auto t = track (juce::File ("/music/a.wav"));
        t.levelAnalysis = measuredLevel (distribution, distribution + 1.0, contour);
        ASSERT_TRUE (t.levelAnalysis.isValid());
        EXPECT_FLOAT_EQ (KeywiseAuditionLevels::recommendedGainDb (&t), expected);
    }

    // Without a valid analysis: 0 dB.
    auto unmeasured = track (juce::File ("/music/b.wav"));
    EXPECT_EQ (KeywiseAuditionLevels::recommendedGainDb (&unmeasured), 0.0f);
    EXPECT_EQ (KeywiseAuditionLevels::recommendedGainDb (nullptr), 0.0f);

    for (auto [value, text] : { std::pair { 1.5, "+1.5 dB" }, { 0.0, "0.0 dB" }, { -3.2, "-3.2 dB" }, { 3.0, "+3.0 dB" } })
        EXPECT_EQ (KeywiseAuditionLevels::formatGainDb (value), text);

    const KeywiseAuditionLevels::Plan complete { -15.0, 1.0, 5, 5 };
    const KeywiseAuditionLevels::Plan partial { -15.0, 1.0, 3, 5 };
    const KeywiseAuditionLevels::Plan empty;
    const juce::String dash (juce::CharPointer_UTF8 ("\xe2\x80\x94"));

    EXPECT_EQ (KeywiseAuditionLevels::announcement (3.0, complete, -14.0), "Playback level +3.0 dB to match the Mix target of -14.0 LUFS");
    EXPECT_EQ (KeywiseAuditionLevels::announcement (-2.0, empty, -14.0),
               "Playback level -2.0 dB: the Mix is empty, so its loudness target no longer applies");
    EXPECT_EQ (KeywiseAuditionLevels::announcement (-2.0, partial, -14.0),
               "Playback level -2.0 dB: the Mix target applies once every Mix track is analyzed");

    EXPECT_EQ (KeywiseAuditionLevels::preLimiterLabelText (partial), "Pre-limiter " + dash);
    EXPECT_TRUE (KeywiseAuditionLevels::preLimiterTooltip (partial, -14.0).endsWith ("Rescan 2 tracks."));
    EXPECT_TRUE (KeywiseAuditionLevels::preLimiterTooltip ({ -15.0, 1.0, 4, 5 }, -14.0).endsWith ("Rescan 1 track."));
    EXPECT_EQ (KeywiseAuditionLevels::preLimiterLabelText (complete), "Pre-limiter +1.0 dB");
    EXPECT_EQ (KeywiseAuditionLevels::preLimiterGainDb (partial), 0.0f);
    EXPECT_EQ (KeywiseAuditionLevels::preLimiterTooltip (empty, -14.0), "Add tracks to calculate the active Mix's pre-limiter gain.");
    EXPECT_TRUE (KeywiseAuditionLevels::preLimiterTooltip (complete, -14.0).startsWith ("Current Mix pre-limiter gain: +1.0 dB\nTarget: -14.0 LUFS integrated"));
}

class KeywiseAudition : public EditorFixture
{
protected:
    // The Library view: a, a shared track, b missing from the start, a second row of a, c (deleted
    // after the view), d; all but the missing one are 0.1 s of silence.
    KeywiseAudioProcessorEditor& libraryOfFiles()
    {
        for (auto* name : { "a.wav", "c.wav", "d.wav" })
            writeSilence (folder.folder.getChildFile (name), 4410);

        auto shared = track (juce::File ("/shared.wav"));
        shared.path.clear();
        shared.sharedCollectionId = "c1";
        shared.collectionTrackId = "t1";

        // An application whose Library is not its own: no view of a database replaces the test's.
        setRole (true, false);
        auto& e = makeEditor();
        e.stopTimer();
        e.showPage (KeywiseEditorPage::library);
        e.setLibraryView ({ track (file ("a.wav")), shared, track (file ("b.wav")), track (file ("a.wav")), track (file ("c.wav")),
                            track (file ("d.wav")) },
                          { 1, 1, KeywiseTrackAvailability::fileUnavailable, 1, 1, 1 });
        processor->getTrackPlayer().prepareToPlay (512, 44100.0, 2);
        return e;
    }

    juce::File file (const char* name) const { return folder.folder.getChildFile (name); }

    // The timer until the loader's result is in.
    static bool waitForLoad (KeywiseAudioProcessorEditor& e)
    {
        return keywiseWaitUntil ([&e] {
            e.timerCallback();
            return ! e.getAuditionLoader().isLoading();
        });
    }

    // The audio thread, until the track has played to its end.
    void playToTheEnd()
    {
        auto& player = processor->getTrackPlayer();
        juce::AudioBuffer<float> block (2, 512);

        for (int i = 0; i < 2000 && ! player.getTransport().hasStreamFinished(); ++i)
        {
            player.renderNextBlock (block);

            if (i % 8 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    KeywiseTestFolder folder { "keywise-audition" };
};

TEST_F (KeywiseAudition, PlayPauseAndResumeAtTheSamePlace)
{
    auto& e = libraryOfFiles();
    auto& player = processor->getTrackPlayer();

    e.auditionLibraryRow (0);
    EXPECT_EQ (e.getStatusLineText(), "Loading a.wav...");

    // Asking again for the track being loaded changes nothing.
    e.auditionLibraryRow (0);
    EXPECT_TRUE (e.getAuditionLoader().isLoading());

    ASSERT_TRUE (waitForLoad (e));
    EXPECT_EQ (e.getStatusLineText(), "Playing a.wav");
    EXPECT_TRUE (e.isLibraryRowPlaying (0));
    EXPECT_TRUE (e.isLibraryRowPlaying (3)); // the same file in another row
    EXPECT_TRUE (e.isPlayThroughArmed());

    juce::AudioBuffer<float> block (2, 512);
    player.renderNextBlock (block);
    player.renderNextBlock (block);

    e.auditionLibraryRow (0);
    EXPECT_EQ (e.getStatusLineText(), "Paused a.wav");
    EXPECT_FALSE (e.isPlayThroughArmed());
    const auto pausedAt = player.getPositionSeconds();
    EXPECT_GT (pausedAt, 0.0);

    e.auditionLibraryRow (0);
    EXPECT_EQ (e.getStatusLineText(), "Playing a.wav");
    EXPECT_DOUBLE_EQ (player.getPositionSeconds(), pausedAt);

    // The rows it cannot play say why and load nothing.
    e.auditionLibraryRow (1);
    EXPECT_EQ (e.getStatusLineText(), "This shared track has metadata for planning, but no local audio file");
    e.auditionLibraryRow (2);
    EXPECT_EQ (e.getStatusLineText(), "Audio file is unavailable");
    EXPECT_FALSE (e.getAuditionLoader().isLoading());

    // A rate that is no rate is ignored.
    e.toggleAudition (file ("c.wav").getFullPathName(), 0.0, 0, 4);
    EXPECT_FALSE (e.getAuditionLoader().isLoading());
}

TEST_F (KeywiseAudition, MixPagePlayButtonsGoThroughTheEditorsAudition)
{
    auto& e = libraryOfFiles();
    KeywiseMixComponent::Host& mixHost = e;
    const auto a = file ("a.wav").getFullPathName();

    // A Mix row plays at its matched rate and plays on through the Mix.
    mixHost.auditionTrack (a, 1.25, 3);
    EXPECT_EQ (e.getStatusLineText(), "Loading a.wav...");
    ASSERT_TRUE (waitForLoad (e));
    EXPECT_EQ (e.getStatusLineText(), "Playing a.wav");
    EXPECT_TRUE (mixHost.isAuditioningTrack (a, 1.25));
    EXPECT_FALSE (mixHost.isAuditioningTrack (a, 1.0));
    EXPECT_FALSE (mixHost.isAuditioningTrack (file ("d.wav").getFullPathName(), 1.25));
    EXPECT_TRUE (e.isPlayThroughArmed());

    // The same row again pauses; the Exclusions page's button (row -1) resumes the one track.
    mixHost.auditionTrack (a, 1.25, 3);
    EXPECT_EQ (e.getStatusLineText(), "Paused a.wav");
    EXPECT_FALSE (mixHost.isAuditioningTrack (a, 1.25));
    mixHost.auditionTrack (a, 1.25, -1);
    EXPECT_EQ (e.getStatusLineText(), "Playing a.wav");
    EXPECT_FALSE (e.isPlayThroughArmed());

    // The same file at another rate is loaded anew.
    mixHost.auditionTrack (a, 1.0, -1);
    EXPECT_EQ (e.getStatusLineText(), "Loading a.wav...");
    ASSERT_TRUE (waitForLoad (e));
    EXPECT_TRUE (mixHost.isAuditioningTrack (a, 1.0));
}

TEST_F (KeywiseAudition, PlayThroughSkipsWhatItCannotPlayAndStopsAfterTheLast)
{
    auto& e = libraryOfFiles();
    auto& player = processor->getTrackPlayer();
    double clock = 0.0;
    e.setClock ([&clock] { return clock; });
    file ("c.wav").deleteFile(); // gone since the view was made

    e.auditionLibraryRow (0);
    ASSERT_TRUE (waitForLoad (e));

    // Past the shared track, the missing file, the second row of a and the deleted c: d.
    EXPECT_EQ (e.findAdjacentLibraryRow (file ("a.wav").getFullPathName(), 1), 5);
    EXPECT_EQ (e.findAdjacentLibraryRow (file ("a.wav").getFullPathName(), 0), -1);

    playToTheEnd();
    e.timerCallback();
    EXPECT_EQ (e.getStatusLineText(), "Loading d.wav...");
    ASSERT_TRUE (waitForLoad (e));
    EXPECT_EQ (player.getLoadedPath(), file ("d.wav").getFullPathName());
    EXPECT_TRUE (e.getLibraryTable().isRowSelected (5));

    // After the last row the player stays at the end, paused; once the held text has had its
    // time, the status line says so.
    playToTheEnd();
    clock += KeywiseAudioProcessorEditor::statusHoldMilliseconds + 1.0;
    e.timerCallback();
    e.timerCallback();
    EXPECT_FALSE (player.getTransport().isPlaying());
    EXPECT_FALSE (e.getAuditionLoader().isLoading());
    EXPECT_EQ (player.getLoadedPath(), file ("d.wav").getFullPathName());
    EXPECT_EQ (e.getStatusLineText(), "Paused d.wav");
}

TEST_F (KeywiseAudition, AGemsRowPlaysThroughTheGemsListAndPausesOnItsOwnRow)
{
    auto& e = libraryOfFiles();
    auto& player = processor->getTrackPlayer();
    const auto music = folder.folder.getFullPathName();
    // Rows: source a, its destinations c and d.
    e.applySavedGems ({ makeTestGem (music, "a.wav", "c.wav"), makeTestGem (music, "a.wav", "d.wav") }, {});
    e.showPage (KeywiseEditorPage::gems);
    auto& page = e.getGemsPage();
    ASSERT_EQ (page.getRows().size(), 3u);

    page.playFromRow (1);
    ASSERT_TRUE (waitForLoad (e));
    EXPECT_EQ (player.getLoadedPath(), file ("c.wav").getFullPathName());
    EXPECT_TRUE (player.getTransport().isPlaying());
    EXPECT_TRUE (e.canStepAudition (-1));
    EXPECT_TRUE (e.canStepAudition (1));

    // The end of c goes on with d, the next row of the Gems list, not of the Library view.
    playToTheEnd();
    e.timerCallback();
    ASSERT_TRUE (waitForLoad (e));
    EXPECT_EQ (player.getLoadedPath(), file ("d.wav").getFullPathName());
    EXPECT_EQ (page.getTable().getSelectedRow(), 2);
    EXPECT_FALSE (e.canStepAudition (1)) << "d is the last row";

    // The same row again pauses; the previous button goes back to c.
    page.playFromRow (2);
    EXPECT_FALSE (player.getTransport().isPlaying());
    e.stepAudition (-1, (int) KeywiseEditorPage::gems);
    ASSERT_TRUE (waitForLoad (e));
    EXPECT_EQ (player.getLoadedPath(), file ("c.wav").getFullPathName());
}

TEST_F (KeywiseAudition, AMissingFileMarksItsRowsAndTheSliderEndDoesNotResume)
{
    auto& e = libraryOfFiles();
    auto& player = processor->getTrackPlayer();
    file ("c.wav").deleteFile();

    e.auditionLibraryRow (4);
    ASSERT_TRUE (waitForLoad (e));
    EXPECT_EQ (e.getStatusLineText(), "Playback failed: Audio file does not exist");
    EXPECT_EQ (e.getViewAvailability()[4], KeywiseTrackAvailability::fileUnavailable);
    EXPECT_EQ (e.getRowMainColour (4).getARGB(), 0xFFFF4242u);

    e.auditionLibraryRow (5);
    ASSERT_TRUE (waitForLoad (e));
    e.toggleAuditionPause();
    ASSERT_FALSE (player.getTransport().isPlaying());

    auto& slider = e.getPositionSlider();
    slider.setValue (slider.getMaximum(), juce::sendNotificationSync);
    EXPECT_FALSE (player.getTransport().isPlaying());

    slider.setValue (0.01, juce::sendNotificationSync);
    EXPECT_TRUE (player.getTransport().isPlaying());
    EXPECT_EQ (e.getStatusLineText(), "Playing d.wav");
}

TEST_F (KeywiseAudition, APlayingTrackHearsOfALevelChangeUnlessTheTargetMoved)
{
    auto& e = libraryOfFiles();
    auto& player = processor->getTrackPlayer();
    double clock = 0.0;
    e.setClock ([&clock] { return clock; });
    e.auditionLibraryRow (5);
    ASSERT_TRUE (waitForLoad (e));

    // A status text stays 5000 ms in front of the audition's own text.
    e.showStatus ("Updated library groups");
    clock += 4999.0;
    e.refreshStatusLine();
    EXPECT_EQ (e.getStatusLineText(), "Updated library groups");
    clock += 2.0;
    e.refreshStatusLine();
    EXPECT_EQ (e.getStatusLineText(), "Playing d.wav");

    // An empty Mix gives an empty plan: no pre-limiter gain and the em dash.
    e.refreshMixLoudnessControls();
    EXPECT_EQ (e.getPreLimiterGainDb(), 0.0f);
    EXPECT_EQ (e.getPreLimiterLabelText(), "Pre-limiter " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")));

    e.applyLoudnessPlan ({ -16.0, -2.0, 5, 5 }, -14.0);
    e.applyLoudnessPlan ({ -13.0, 1.0, 5, 5 }, -14.0);
    EXPECT_EQ (e.getStatusLineText(), "Playback level +3.0 dB to match the Mix target of -14.0 LUFS");
    EXPECT_FLOAT_EQ (player.getAuditionGainDecibels(), 1.0f);

    e.showStatus ("Playing d.wav");
    e.applyLoudnessPlan ({ -15.0, -1.0, 5, 5 }, -12.0);
    EXPECT_EQ (e.getStatusLineText(), "Playing d.wav");
    EXPECT_FLOAT_EQ (player.getAuditionGainDecibels(), -1.0f);

    e.applyLoudnessPlan ({ -15.0, -1.0, 3, 5 }, -12.0);
    EXPECT_TRUE (e.getPreLimiterTooltip().endsWith ("Rescan 2 tracks."));
}
