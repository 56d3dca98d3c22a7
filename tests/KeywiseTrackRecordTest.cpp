/*
 * Checks the texts and decisions a track record derives from its fields, and the free functions
 * that format durations, handle Finder tags and recognise pending statuses. Each test fills a
 * record or takes literal input, makes the call and compares the result, mostly through tables of
 * cases. The tests share only two separator strings and a builder for a shared track. Availability
 * is passed in as a number, so file states can be tried without preparing files.
 */
#include "KeywiseTrackRecord.h"

#include <gtest/gtest.h>

namespace
{
// Built from UTF-8 bytes through CharPointer_UTF8, because juce::String's plain char constructor
// expects ASCII.
const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));
const juce::String arrow (juce::CharPointer_UTF8 ("\xe2\x86\x92"));

// The collection id and the track id together identify a shared track; tests clear or replace one
// of them to see what depends on it.
KeywiseTrackRecord makeSharedTrack()
{
    KeywiseTrackRecord track;
    track.sharedCollectionId = "c-7";
    track.sharedCollectionName = "Friday";
    track.collectionTrackId = "t42";
    return track;
}
} // namespace

TEST (KeywiseTrackRecordTest, ANewRecordHoldsTheDocumentedDefaults)
{
    const KeywiseTrackRecord track;
    EXPECT_EQ (track.keyModel, 2);
    EXPECT_EQ (track.activeKeyProfile.contourType, KeyContourType::ecma418);
    EXPECT_EQ (track.activeKeyProfile.referenceSpl, 83.0);
    // The key root and both accuracies start at -1, so 0 does not mean "not set" for them, while
    // an unset rating or BPM does read as 0.
    EXPECT_EQ (track.keyRootValue, -1);
    EXPECT_EQ (track.keyAccuracyPercent, -1);
    EXPECT_EQ (track.bpmAccuracyPercent, -1);
    EXPECT_EQ (track.personalRating, 0);
    EXPECT_FALSE (track.bpmOverride.has_value());
    EXPECT_EQ (track.getEffectiveBpm(), 0.0);
}

TEST (KeywiseTrackRecordTest, DisplayKeyJoinsStartAndEndKeys)
{
    struct Case
    {
        const char* startKey;
        const char* startKeycode;
        const char* endKey;
        const char* endKeycode;
        bool withKeycode;
        juce::String expected;
    };

    // The code precedes its key, equal start and end keys are shown once, and a missing part takes
    // its separator with it. With neither key nor code the text is "-".
    const Case cases[] {
        { "Am", "8A", "Em", "9A", true, "8A " + dot + " Am " + arrow + " 9A " + dot + " Em" },
        { "Am", "8A", "Em", "9A", false, "Am " + arrow + " Em" },
        { "Am", "8A", "Am", "8A", true, "8A " + dot + " Am" },
        { "Am", "8A", "", "", false, "Am" },
        { "", "8A", "", "", true, "8A" },
        { "", "", "", "", true, "-" },
        // Mode words take their display case.
        { "Bb lydian", "", "C mixolydian", "", false, "Bb Lydian " + arrow + " C Mixolydian" },
    };

    for (const auto& c : cases)
    {
        KeywiseTrackRecord track;
        track.startKey = c.startKey;
        track.startKeycode = c.startKeycode;
        track.endKey = c.endKey;
        track.endKeycode = c.endKeycode;
        EXPECT_EQ (track.getDisplayKey (c.withKeycode), c.expected) << c.startKey << " / " << c.endKey;
    }

    // Without a start key the whole-track key stands in.
    KeywiseTrackRecord whole;
    whole.key = "C ionian";
    whole.keycode = "08B";
    // The mode word gets its display case, but the code keeps its leading zero.
    EXPECT_EQ (whole.getDisplayKey (true), "08B " + dot + " C Ionian");
}

TEST (KeywiseTrackRecordTest, StatusTextFollowsItsPrecedence)
{
    struct Case
    {
        const char* name;
        bool shared;
        const char* key;
        const char* error;
        double bpm;
        std::optional<double> manualBpm;
        int availability;
        const char* expected;
    };

    // Availability 2 or 3 decides first, then the error, then the missing fields; 0 and 1 let the
    // later texts through. Availability 2 reads differently for a shared track. An empty text
    // means there is nothing to report.
    const Case cases[] {
        { "unavailable file hides the error", false, "Am", "boom", 120.0, {}, 2, "File unavailable" },
        { "shared track's link", true, "Am", "", 120.0, {}, 2, "Linked audio unavailable" },
        { "storage", false, "Am", "boom", 120.0, {}, 3, "Storage unavailable" },
        { "error before fields", false, "Am", "boom", 120.0, {}, 0, "Analysis failed: boom" },
        { "nothing detected", false, "", "", 0.0, {}, 1, "Key and BPM not detected" },
        { "no key", false, "", "", 120.0, {}, 1, "Key not detected" },
        { "no tempo", false, "Am", "", 0.0, {}, 1, "BPM not detected" },
        { "a manual BPM is a tempo", false, "Am", "", 0.0, 128.0, 1, "" },
    };

    for (const auto& c : cases)
    {
        auto track = c.shared ? makeSharedTrack() : KeywiseTrackRecord();
        track.key = c.key;
        track.error = c.error;
        track.bpm = c.bpm;
        track.bpmOverride = c.manualBpm;
        EXPECT_EQ (track.getStatusText (c.availability), c.expected) << c.name;
    }
}

TEST (KeywiseTrackRecordTest, ReadinessNeedsAKeyTextAndForLocalTracksTheirAudio)
{
    auto local = KeywiseTrackRecord();
    local.startKey = "Am";
    // A start key is enough, even with the whole-track key left empty.
    EXPECT_TRUE (local.getReadiness (0, false));
    // With the flag set, this record without a BPM is not ready; the shared one below, with 120,
    // is.
    EXPECT_FALSE (local.getReadiness (0, true));
    EXPECT_FALSE (local.getReadiness (2, false));
    EXPECT_FALSE (local.getReadiness (3, false));

    auto shared = makeSharedTrack();
    shared.key = "Am";
    shared.bpm = 120.0;
    EXPECT_TRUE (shared.getReadiness (2, true));
    // The key and BPM are still there, but without its track id the shared track no longer counts
    // as ready.
    shared.collectionTrackId.clear();
    EXPECT_FALSE (shared.getReadiness (2, true));

    // Key codes alone do not make a track ready.
    KeywiseTrackRecord codesOnly;
    codesOnly.keycode = "8A";
    EXPECT_FALSE (codesOnly.getReadiness (1, false));
}

TEST (KeywiseTrackRecordTest, DurationTextsRoundHalfAwayFromZero)
{
    // Rounding comes before the split: 59.5 becomes 60 seconds and so 1:00. 3729 is one hour, 2
    // minutes and 9 seconds. 0.4 rounds to 0 and gets the fallback text, as do negative and NaN
    // input.
    const std::pair<double, const char*> cases[] {
        { 59.5, "1:00" },
        { 187.0, "3:07" },
        { 3600.0, "1:00:00" },
        { 3729.0, "1:02:09" },
        { 0.4, "--" },
        { -5.0, "--" },
        { std::nan (""), "--" },
    };

    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ (formatDuration (seconds, "--"), expected) << seconds;
}

TEST (KeywiseTrackRecordTest, ReferencesLocationsAndFolders)
{
    auto shared = makeSharedTrack();
    // The 3 is the length of "c-7". The track id follows without a separator, so only this count
    // tells where the collection id ends.
    EXPECT_EQ (shared.getReference(), "kwxcollection:1:3:c-7t42");
    EXPECT_EQ (shared.getLocationText(), "Shared collection: Friday");
    shared.groupName = "Warmup";
    EXPECT_EQ (shared.getLocationText(), "Shared collection: Friday / Warmup");
    EXPECT_FALSE (shared.isInFolder ("/music"));
    // An empty folder sets no limit, so even a shared track, which has no parent folder, is
    // accepted.
    EXPECT_TRUE (shared.isInFolder (""));
    EXPECT_EQ (shared.getParentFolder(), "");

    // The count is of code points: three letters of two bytes each count 3.
    shared.sharedCollectionId = juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xc3\xa9\xc3\xa9"));
    EXPECT_TRUE (shared.getReference().startsWith ("kwxcollection:1:3:"));

    KeywiseTrackRecord local;
    local.path = "/Music/House/a.wav";
    EXPECT_EQ (local.getReference(), "/Music/House/a.wav");
    EXPECT_EQ (local.getParentFolder(), "/Music/House");
    EXPECT_TRUE (local.isInFolder ("/Music"));
    EXPECT_TRUE (local.isInFolder ("/Music/House/"));
    EXPECT_TRUE (local.isInFolder ("/"));
    // Folders match by whole names: "/Mus" is a prefix of the path's text but not one of its
    // folders.
    EXPECT_FALSE (local.isInFolder ("/Mus"));
    EXPECT_FALSE (local.isInFolder ("/music")); // path keys keep their letter case on Linux
    // An empty list means no folder filter.
    EXPECT_TRUE (local.isInAnyFolder ({}));
    EXPECT_TRUE (local.isInAnyFolder ({ "/other", "/Music" }));
}

TEST (KeywiseTrackRecordTest, GroupFiltersSelectLocalAndSharedTracks)
{
    KeywiseTrackRecord grouped;
    grouped.groupId = "g1";
    KeywiseTrackRecord ungrouped;
    auto shared = makeSharedTrack();

    EXPECT_TRUE (grouped.matchesGroupFilter ({}));
    EXPECT_TRUE (grouped.matchesGroupFilter ({ "g1" }));
    // Group ids are compared with their letter case.
    EXPECT_FALSE (grouped.matchesGroupFilter ({ "G1" }));
    EXPECT_TRUE (ungrouped.matchesGroupFilter ({ "__ungrouped__" }));
    EXPECT_FALSE (ungrouped.matchesGroupFilter ({ "g1", "kwx-shared-collection:c-7" }));
    EXPECT_TRUE (shared.matchesGroupFilter ({ "kwx-shared-collection:c-7" }));
    // Inside a collection, a track without a group is reached by the collection id plus the
    // ungrouped marker. The bare marker selects local tracks only, as the next check shows.
    EXPECT_TRUE (shared.matchesGroupFilter ({ "kwx-shared-group:c-7:__ungrouped__" }));
    EXPECT_FALSE (shared.matchesGroupFilter ({ "__ungrouped__" }));
    shared.groupId = "g2";
    EXPECT_TRUE (shared.matchesGroupFilter ({ "kwx-shared-group:c-7:g2" }));
}

TEST (KeywiseTrackRecordTest, FinderTagsParseAndFormat)
{
    // A tag is a name, a line break and a colour number. The repeated Warmup is dropped, the order
    // is kept, and Plain takes the fallback colour 0.
    const auto tags = parseFinderTags ({ "Favorite\n7", "Warmup\n4", "Warmup\n4", "Plain" }, 0);
    ASSERT_EQ (tags.size(), 3u);
    EXPECT_EQ (tags[0], (KeywiseFinderTag { "Favorite", 7 }));
    EXPECT_EQ (tags[1], (KeywiseFinderTag { "Warmup", 4 }));
    EXPECT_EQ (tags[2], (KeywiseFinderTag { "Plain", 0 }));

    EXPECT_EQ (parseFinderTags ({ "Plain" }, 6), (std::vector<KeywiseFinderTag> { { "Plain", 6 } }));
    // With no tags at all, the fallback colour 6 still yields one tag, named after the colour.
    EXPECT_EQ (parseFinderTags ({}, 6), (std::vector<KeywiseFinderTag> { { "Red", 6 } }));
    // 9 is not taken as a colour, so the whole text, line break included, stays the name.
    EXPECT_EQ (parseFinderTags ({ "Odd\n9" }, 0), (std::vector<KeywiseFinderTag> { { "Odd\n9", 0 } }));

    // The colour is added in brackets, except for colour 0 or when the name already says it: "red"
    // with colour 6 stays as it is, whatever its letter case.
    EXPECT_EQ (formatFinderTags ({ { "Warmup", 4 }, { "red", 6 }, { "Plain", 0 } }), "Warmup (Blue), red, Plain");
}

TEST (KeywiseTrackRecordTest, PendingStatusesAreExact)
{
    EXPECT_TRUE (isPendingAnalysisStatus ("Queued"));
    EXPECT_TRUE (isPendingAnalysisStatus ("Analyzing"));
    // Letter case counts, so a status must be written exactly as "Queued" to be recognised.
    EXPECT_FALSE (isPendingAnalysisStatus ("queued"));
    EXPECT_FALSE (isPendingAnalysisStatus ("ok"));
}
