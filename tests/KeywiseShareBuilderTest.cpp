/*
 * Builds small Mixes in memory and checks the snapshot or the refusal that
 * KeywiseMixShare::buildSnapshot returns for them. Fixture ties together track records, an index
 * from path key to list position and a Mix with one slot per record; a test changes some of this
 * and calls build(), which reads the state as it then stands. Slots name their track by reference
 * and are resolved through the index, so a test can break one link and leave the others whole.
 */
#include "KeywiseMixShare.h"

#include "KeywiseFactoryTransitionPresets.h"
#include "KeywisePathKeys.h"
#include "KeywiseShareText.h"
#include "KeywiseShareTestHost.h"
#include "KeywiseTransitionEvaluation.h"
#include "KeywiseTransitionProvenance.h"

#include <gtest/gtest.h>

namespace
{
// The three keys start out equal, so a test that wants a key change within the track sets one of
// them afterwards; setMeasuredLevel supplies the level that the gain test counts on.
KeywiseTrackRecord makeTrack (const juce::String& name, const juce::String& key, double bpm)
{
    KeywiseTrackRecord track;
    track.path = "/music/" + name + ".wav";
    track.fileName = name + ".wav";
    track.identity.artist = "Artist " + name;
    track.identity.title = "Title " + name;
    track.startKey = key;
    track.endKey = key;
    track.key = key;
    track.bpm = bpm;
    track.durationSeconds = 300.0;
    setMeasuredLevel (track);
    return track;
}

struct Fixture
{
    std::vector<KeywiseTrackRecord> library;
    std::map<juce::String, int> index;
    KeywiseMixDocument mix;

    explicit Fixture (std::vector<KeywiseTrackRecord> tracks)
        : library (std::move (tracks))
    {
        mix.name = "Working Name";

        for (size_t i = 0; i < library.size(); ++i)
        {
            index[pathKeyFor (library[i].getReference())] = (int) i;
            KeywiseMixPlanner::Slot slot;
            slot.path = library[i].getReference();
            mix.slots.push_back (slot);
        }
    }

    KeywiseMixShare::SnapshotResult build() const { return KeywiseMixShare::buildSnapshot (mix, library, index, {}); }
};
}

TEST (KeywiseShareBuilder, RefusalsComeInOrder)
{
    const auto tracks = [] { return std::vector<KeywiseTrackRecord> { makeTrack ("a", "C ionian", 124.0), makeTrack ("b", "G ionian", 124.0) }; };

    Fixture empty ({});
    EXPECT_EQ (empty.build().error, "Add at least one track before sharing this Mix");

    // The record stays in the library and the slot in the Mix; losing the index entry is enough to
    // be refused. The recording address is unacceptable too, so the message shows that tracks are
    // checked first.
    Fixture missing (tracks());
    missing.index.erase (pathKeyFor (missing.library[1].getReference()));
    missing.mix.sharing.recordingUrl = "http://audio.example.com/x";
    EXPECT_EQ (missing.build().error, "Track 2, b.wav, is not an analysed track of the Library: remove it from this Mix, or relink it by "
                                      "adding its audio file to the Library again, before sharing this Mix.");

    // The name as the tracklist shows it, whatever the path's bytes or separators.
    struct Named
    {
        const char* path;
        const char* name;
    };
    // A Windows path is cut at its backslashes, the escaped byte FF, which is no UTF-8, turns into
    // U+FFFD, and a collection reference gets a fixed phrase in place of a file name.
    const Named names[] { { "C:\\Music\\Night Set\\opener.flac", "opener.flac" },
                          { "file:///music/caf%FF.wav", "caf\xef\xbf\xbd.wav" },
                          { "kwxcollection:col:t1", "a shared collection track" } };

    for (const auto& named : names)
    {
        Fixture gone (tracks());
        gone.mix.slots[0].path = named.path;
        EXPECT_TRUE (gone.build().error.startsWith ("Track 1, " + juce::String::fromUTF8 (named.name) + ", is not an analysed track"))
            << gone.build().error;
    }

    struct Case
    {
        const char* url;
        const char* error;
    };
    // A user name and password before the host are refused, yet an @ in the path or query is fine,
    // so the search for credentials has to stop where the host part ends. An empty address passes
    // because a recording is optional. An accepted one is trimmed but keeps its capitals.
    const Case cases[] {
        { "http://audio.example.com/x", "The Mix recording must use a complete HTTPS URL" },
        { "https://audio.example.com/a b", "The Mix recording must use a complete HTTPS URL" },
        { "https://user:pw@host/x", "The Mix recording must use a complete HTTPS URL without embedded credentials" },
        { "https://", "The Mix recording must use a complete HTTPS URL without embedded credentials" },
        { "https://?q", "The Mix recording must use a complete HTTPS URL without embedded credentials" },
        { "https://audio.example.com/@mix?by=@dj", "" },
        { "  HTTPS://audio.example.com/x  ", "" },
        { "", "" },
    };

    for (const auto& c : cases)
    {
        Fixture fixture (tracks());
        fixture.mix.sharing.recordingUrl = c.url;
        const auto result = fixture.build();
        EXPECT_EQ (result.error, c.error) << c.url;

        if (result.error.isEmpty())
            EXPECT_EQ (result.snapshot.recordingUrl, juce::String (c.url).trim()) << c.url;
    }
}

TEST (KeywiseShareBuilder, KeysAreSharedAsHeardAfterThePitchShift)
{
    // At 107 BPM one semitone up gives about 113.4 and three about 127.2, so two comes nearest to
    // 120 within the maximum of 3, and C moved up by two is D. The tracks already at 120 need no
    // shift.
    Fixture fixture ({ makeTrack ("a", "C ionian", 120.0), makeTrack ("b", "C ionian", 107.0),
                       makeTrack ("c", "B locrian", 120.0), makeTrack ("d", "C ionian", 120.0) });
    fixture.library[3].endKey = "F ionian";
    fixture.mix.settings.match.bpmStrategy = KeywiseBpmStrategy::pitchShift;
    fixture.mix.settings.match.pitchShiftMaximumSemitones = 3;
    fixture.mix.settings.targetBpm = 120.0; // 107 BPM two semitones up is 120.1

    const auto result = fixture.build();
    ASSERT_EQ (result.error, "");
    const auto& tracks = result.snapshot.tracks;
    EXPECT_EQ (tracks[0].key, "C Ionian");
    EXPECT_EQ (tracks[1].pitchShiftSemitones, 2);
    EXPECT_EQ (tracks[1].key, "D Ionian");
    EXPECT_EQ (tracks[1].startKey, Re3Key (5, 0));
    EXPECT_EQ (tracks[2].key, "-");
    EXPECT_FALSE (tracks[2].startKey.isValid() || tracks[2].endKey.isValid());
    // Start and end are joined by an arrow when they differ, although the record's own key still
    // says C ionian.
    EXPECT_EQ (tracks[3].key, juce::String::fromUTF8 ("C Ionian \xe2\x86\x92 F Ionian"));
}

TEST (KeywiseShareBuilder, TheSummaryNamesTheKeyChangePolicyOnlyForSplitTrackMatching)
{
    struct Case
    {
        int scope;
        int parts;
    };
    for (const auto& c : { Case { KeywiseKeyMatchingScope::splitTrack, 4 }, Case { KeywiseKeyMatchingScope::wholeTrack, 3 } })
    {
        Fixture fixture ({ makeTrack ("a", "C ionian", 124.0) });
        fixture.mix.settings.match.keyMatchingScope = c.scope;
        const auto strategy = fixture.build().snapshot.strategy;
        // Middle dots separate the parts, so their count shows whether the policy was added. An
        // empty keyChange would count as contained in the summary, so the three-part case also
        // requires that field to be filled.
        EXPECT_EQ (juce::StringArray::fromTokens (strategy.summary, juce::String::fromUTF8 ("\xc2\xb7"), "").size(), c.parts)
            << strategy.summary;
        EXPECT_EQ (strategy.summary.contains (strategy.keyChange), c.parts == 4) << strategy.summary;
    }
}

TEST (KeywiseShareBuilder, TransitionsAuthoredUnderSeveralProfilesAreIterative)
{
    Fixture fixture ({ makeTrack ("a", "C ionian", 124.0), makeTrack ("b", "F ionian", 124.0), makeTrack ("c", "Bb ionian", 124.0) });
    auto& settings = fixture.mix.settings;
    settings.match.transitionProfile = factoryTransitionProfile (2);
    settings.transitionPresetName = {}; // named by the factory preset its profile matches
    const juce::String names[] { "Parallel Intervals", "Steady Harmony" };

    // Starts at 1 because the first slot has no track before it. The settings must hold the
    // profile by now, since both calls below read it.
    for (size_t i = 1; i < 3; ++i)
    {
        const auto& from = fixture.library[i - 1];
        const auto& to = fixture.library[i];
        fixture.mix.slots[i].incomingApproval.approvedIncomingPath = from.getReference();
        fixture.mix.slots[i].incomingApproval.transitionProvenance = makeTransitionProvenance (
            from, to, settings, names[i - 1], 124.0, KeywiseTransitionOrigin::generated,
            evaluateTransition (from, to, settings.match, 124.0, KeywiseTransitionOrigin::generated, {}), 0);
    }

    EXPECT_EQ (fixture.build().snapshot.strategy.transitionProfile, "Iterative: Parallel Intervals, Steady Harmony");

    // With one provenance left there are no longer several names to list, and the label falls back
    // to the Mix's own profile, named by its factory preset. A preset name that is set, as below,
    // is used as it stands.
    fixture.mix.slots[2].incomingApproval.transitionProvenance.reset();
    EXPECT_EQ (fixture.build().snapshot.strategy.transitionProfile, factoryTransitionPresetName (2));

    Fixture single ({ makeTrack ("a", "C ionian", 124.0) });
    single.mix.settings.transitionPresetName = "My Preset";
    EXPECT_EQ (single.build().snapshot.strategy.transitionProfile, "My Preset");
}

TEST (KeywiseShareBuilder, ATrackWithoutLevelAnalysisHasNoGainAndTheMixNoBusGain)
{
    Fixture fixture ({ makeTrack ("a", "C ionian", 124.0), makeTrack ("b", "G ionian", 124.0) });
    const auto complete = fixture.build().snapshot;
    ASSERT_TRUE (complete.mixBusGainDb.has_value());
    EXPECT_DOUBLE_EQ (*complete.tracks[0].gainDb, -2.0);
    // Both tracks end at -9 - 14 + 12 = -11 LUFS after their gains; the bus brings that to -14.
    EXPECT_NEAR (*complete.mixBusGainDb, -3.0, 1e-9);

    // The bus gain is worked out from the levels after the track gains, so one unknown level
    // leaves it without a value; the first track's gain needs just its own measurement.
    fixture.library[1].levelAnalysis = {};
    const auto partial = fixture.build().snapshot;
    EXPECT_TRUE (partial.tracks[0].gainDb.has_value());
    EXPECT_FALSE (partial.tracks[1].gainDb.has_value());
    EXPECT_FALSE (partial.mixBusGainDb.has_value());
}

TEST (KeywiseShareBuilder, TitlesAndTextsAreCleanedSingleLines)
{
    struct Case
    {
        const char* sharingTitle;
        const char* name;
        const char* title;
    };
    // A title of blanks does not fall back to the Mix's name: it counts as given, and trimming
    // then leaves nothing of it. A tab or line break turns into one space, and double spaces
    // inside the text are kept.
    const Case cases[] {
        { "Public", "Private", "Public" },
        { "", "Private", "Private" },
        { "   ", "Private", "Untitled Mix" },
        { "", "", "Untitled Mix" },
        { " One\tTwo\nThree  Four ", "", "One Two Three  Four" },
    };

    for (const auto& c : cases)
    {
        Fixture fixture ({ makeTrack ("a", "C ionian", 124.0) });
        fixture.mix.sharing.title = c.sharingTitle;
        fixture.mix.name = c.name;
        EXPECT_EQ (fixture.build().snapshot.title, c.title) << c.sharingTitle;
    }

    Fixture fixture ({ makeTrack ("a", "C ionian", 124.0) });
    fixture.library[0].identity.title = juce::String::repeatedString ("x", 300);
    fixture.mix.sharing.title = juce::String::repeatedString ("y", 300);
    // The override leaves its title empty, so the record's own title still shows, cut to 240
    // characters. The stored tracklist must match one written from the finished snapshot, with
    // these changes in it.
    fixture.mix.sharing.setTrackDisplayOverride (fixture.library[0].getReference(), { "Override Artist", {} });
    const auto snapshot = fixture.build().snapshot;
    EXPECT_EQ (snapshot.title.length(), 120);
    EXPECT_EQ (snapshot.tracks[0].title.length(), 240);
    EXPECT_EQ (snapshot.tracks[0].artist, "Override Artist");
    EXPECT_EQ (snapshot.tracklistText, shareTracklistText (snapshot, {}));
    EXPECT_TRUE (snapshot.tracklistText.contains ("01. Override Artist - xxx"));
}
