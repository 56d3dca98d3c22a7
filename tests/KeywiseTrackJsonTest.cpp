/*
 * Checks the JSON of library tracks in its two forms: metadata, which holds everything including
 * the path and personal data, and collection, which leaves private fields out. The refusal tests
 * start from a valid object and change one member, so the error must come from that member. The
 * others write a record, read it back and compare. Readers take a zero-based index and name the
 * track from 1 in their messages.
 */
#include "KeywiseTrackJson.h"

#include "PluginJson.h"

#include <gtest/gtest.h>

namespace
{
// In upper case, while a record holds the hash in lower case, so a successful read also shows the
// conversion.
const char* const hash = "ABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD";

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; after a
// failure the caller gets an empty var.
juce::var parse (const juce::String& text)
{
    juce::var value;
    EXPECT_TRUE (juce::JSON::parse (text, value).wasOk()) << text;
    return value;
}

// A complete metadata object with one member replaced (or removed, for an empty value).
juce::var metadataWith (const char* key, const char* valueJson)
{
    // The raw string is closed and reopened around the hash, so the quotes on either side of it
    // belong to the JSON.
    auto object = parse (juce::String (R"({"portableId": "p1", "path": "/music/Set/Song.MP3", "personalRating": 2,
        "contentHash": ")")
                         + hash + R"(", "identity": {"version": 1, "providerIds": {}}, "keyProfiles": []})");

    // JUCE parses only an object or array at the top level, so a bare value is wrapped first: 6 is
    // read as [6] and its first element taken. The text null therefore gives a member that is
    // present but null, unlike empty text, which removes the member.
    if (juce::String (valueJson).isEmpty())
        object.getDynamicObject()->removeProperty (key);
    else
        object.getDynamicObject()->setProperty (key, parse (juce::String ("[") + valueJson + "]")[0]);

    return object;
}
} // namespace

TEST (KeywiseTrackJsonTest, MetadataTracksAreRefusedWithTheirSentence)
{
    struct Case
    {
        const char* key;
        const char* value;
        const char* error;
    };

    // The tempos 39.9 and 300.5 lie just outside the accepted range, and text or a boolean is
    // refused even where it could be converted. A relative path and a collection address both
    // count as no file path. The two iso226-2023 profiles are duplicates although they differ in
    // capitals and by 0.0004, so neither makes a profile distinct.
    const Case cases[] {
        { "personalRating", "", "Keywise DJ metadata track 1 has no personal rating field." },
        { "personalRating", "6", "Keywise DJ metadata track 1 contains an invalid personal rating." },
        { "portableId", "\"  \"", "Keywise DJ metadata track 1 has no portable identifier." },
        { "path", "\"\"", "Keywise DJ metadata track 1 has no file path." },
        { "path", "\"music/relative.wav\"", "Keywise DJ metadata track 1 has no file path." },
        { "path", "\"kwxcollection:1:2:c1t1\"", "Keywise DJ metadata track 1 has no file path." },
        { "contentHash", "\"abc\"", "Keywise DJ metadata track 1 contains an invalid content hash." },
        { "bpmOverride", "\"128\"", "Keywise DJ metadata track 1 contains an invalid manual BPM correction." },
        { "bpmOverride", "39.9", "Keywise DJ metadata track 1 contains an invalid manual BPM correction." },
        { "bpmOverride", "300.5", "Keywise DJ metadata track 1 contains an invalid manual BPM correction." },
        { "bpmOverride", "true", "Keywise DJ metadata track 1 contains an invalid manual BPM correction." },
        { "identity", "", "Keywise DJ metadata track 1 contains invalid identity metadata: Track identity version is not supported" },
        { "keyProfiles", "", "Keywise DJ analysis track 1 contains no key profiles array." },
        { "keyProfiles", "[{\"profile\": \"nonsense\"}]", "Keywise DJ metadata track 1 contains an invalid key profile." },
        { "keyProfiles", "[{\"profile\": \"iso226-2023@73\"}, {\"profile\": \"ISO226-2023@73.0004\"}]",
          "Keywise DJ analysis track 1 contains a duplicate key profile." },
        { "keyAnalysis", "{\"format\": 1}", "Keywise DJ analysis track 1 contains invalid key analysis: " },
    };

    for (const auto& c : cases)
    {
        // A fresh record and message for each case, so nothing from an earlier one can leak in.
        KeywiseTrackRecord track;
        juce::String error;
        EXPECT_FALSE (readMetadataTrackJson (metadataWith (c.key, c.value), 0, track, error)) << c.key << " " << c.value;
        // Only the beginning is compared, because the key analysis message goes on with its own
        // details.
        EXPECT_TRUE (error.startsWith (c.error)) << c.key << " " << c.value << ": " << error;
    }

    juce::String error;
    KeywiseTrackRecord track;
    // Index 2 is reported as track 3.
    EXPECT_FALSE (readMetadataTrackJson (parse ("[1]"), 2, track, error));
    EXPECT_EQ (error, "Keywise DJ metadata track 3 must contain a JSON object.");
}

TEST (KeywiseTrackJsonTest, AMetadataTrackFillsItsFileFactsFromItsPath)
{
    KeywiseTrackRecord track;
    juce::String error;
    ASSERT_TRUE (readMetadataTrackJson (metadataWith ("bpmOverride", "128"), 0, track, error)) << error;
    // The name keeps its capitals while the extension is put in lower case, so .MP3 and .mp3 count
    // as the same type.
    EXPECT_EQ (track.fileName, "Song.MP3");
    EXPECT_EQ (track.parentPath, "/music/Set");
    EXPECT_EQ (track.extension, ".mp3");
    EXPECT_EQ (track.contentHash, juce::String (hash).toLowerCase());
    EXPECT_EQ (track.bpmOverride, std::optional<double> (128.0));
    EXPECT_EQ (track.personalRating, 2);

    KeywiseTrackRecord unrated;
    // A null rating means unrated and reads as 0, whereas a missing rating field is refused.
    ASSERT_TRUE (readMetadataTrackJson (metadataWith ("personalRating", "null"), 0, unrated, error)) << error;
    EXPECT_EQ (unrated.personalRating, 0);
    EXPECT_FALSE (unrated.bpmOverride.has_value());

    // Without a content hash a correction belongs to no audio.
    KeywiseTrackRecord hashless;
    // The tempo itself is valid here, as the read above proved, so removing the hash is what makes
    // the call fail.
    auto json = metadataWith ("bpmOverride", "128");
    json.getDynamicObject()->removeProperty ("contentHash");
    EXPECT_FALSE (readMetadataTrackJson (json, 0, hashless, error));
}

TEST (KeywiseTrackJsonTest, CollectionTracksCarryNoPrivateDataAndTheTempoInUse)
{
    KeywiseTrackRecord track;
    // Only the path is set; the file name and the extension in the output are derived from it.
    track.path = "/music/Private/Set/Track.FLAC";
    track.groupId = "g1";
    track.bpm = 124.9;
    track.bpmAccuracyPercent = 80;
    // The correction replaces the detected tempo in the output: 125.5 is written as the plain bpm,
    // 124.9 is not, and the accuracy is left out with it.
    track.bpmOverride = 125.5;
    track.personalRating = 5;
    track.contentHash = juce::String (hash).toLowerCase();

    const auto json = writeCollectionTrackJson ("t1", track);
    // Comparing the text up to the identity fixes the order of the keys as well as their values.
    EXPECT_EQ (PluginJson::toString (json, true).upToFirstOccurrenceOf (", \"identity\"", false, false),
               R"({"id": "t1", "fileName": "Track.FLAC", "extension": ".flac", "groupId": "g1", "activeKeyProfile": "ecma418")");
    EXPECT_EQ ((double) json["bpm"], 125.5);
    EXPECT_FALSE (json.hasProperty ("bpmAccuracyPercent"));

    for (const auto* key : { "path", "parentPath", "personalRating", "contentHash", "bpmOverride", "status" })
        EXPECT_FALSE (json.hasProperty (key)) << key;

    KeywiseLibrary::CollectionTrack back;
    juce::String error;
    ASSERT_TRUE (readCollectionTrackJson (json, 0, back, error)) << error;
    EXPECT_EQ (back.id, "t1");
    // The corrected tempo comes back as an ordinary one: no accuracy, shown by -1, and no
    // override.
    EXPECT_EQ (back.track.bpm, 125.5);
    EXPECT_EQ (back.track.bpmAccuracyPercent, -1);
    EXPECT_FALSE (back.track.bpmOverride.has_value());
    // The record had no title, so this one comes from the file name.
    EXPECT_EQ (back.track.identity.title, "Track");

    // Any private key, null included, refuses the track.
    auto withStatus = json.clone();
    withStatus.getDynamicObject()->setProperty ("status", juce::var());
    EXPECT_FALSE (readCollectionTrackJson (withStatus, 0, back, error));
    EXPECT_EQ (error, "Keywise DJ collection track 1 contains private local-library metadata.");

    // Each refusal changes its own clone, so the earlier changes cannot cause the error. "Set/"
    // ends in a separator and leaves no file name to show.
    auto folderName = json.clone();
    folderName.getDynamicObject()->setProperty ("fileName", "Set/");
    EXPECT_FALSE (readCollectionTrackJson (folderName, 0, back, error));
    EXPECT_EQ (error, "Keywise DJ collection track 1 has no display filename.");

    auto badProfile = json.clone();
    badProfile.getDynamicObject()->setProperty ("activeKeyProfile", "loud");
    EXPECT_FALSE (readCollectionTrackJson (badProfile, 0, back, error));
    EXPECT_EQ (error, "Keywise DJ collection track 1 contains an invalid active key profile.");
}

TEST (KeywiseTrackJsonTest, AMetadataTrackSurvivesItsRoundTrip)
{
    KeywiseTrackRecord track;
    track.portableId = "0123456789abcdef0123456789abcdef";
    track.path = "/music/a.wav";
    track.fileName = "a.wav";
    track.parentPath = "/music";
    track.extension = ".wav";
    track.personalRating = 3;
    // Larger than 32 bits can hold, so a size narrowed on the way would not compare equal.
    track.fileSize = 5000000000LL;
    track.contentHash = juce::String (hash).toLowerCase();
    track.bpm = 128.25;
    track.bpmOverride = 64.0;
    track.key = "c ionian";
    track.keyRootValue = 3;
    KeywiseKeyProfileResult none;
    none.profile = { KeyContourType::none, 83.0 };
    none.keyResult.keyText = "a aeolian";
    track.keyProfiles = { none };

    KeywiseTrackRecord back;
    juce::String error;
    // Goes through text, so the numbers must survive being printed and parsed; 128.25 and 64 are
    // exact in binary and can be compared directly.
    ASSERT_TRUE (readMetadataTrackJson (parse (PluginJson::toString (writeMetadataTrackJson (track))), 0, back, error)) << error;
    EXPECT_EQ (back.portableId, track.portableId);
    EXPECT_EQ (back.fileSize, track.fileSize);
    EXPECT_EQ (back.bpm, 128.25);
    EXPECT_EQ (back.bpmOverride, track.bpmOverride);
    EXPECT_EQ (back.key, "c ionian");
    EXPECT_EQ (back.keyRootValue, 3);
    ASSERT_EQ (back.keyProfiles.size(), 1u);
    EXPECT_EQ (back.keyProfiles[0].keyResult.keyText, "a aeolian");
    // The record had no key analysis, and reading must not make up a valid one.
    EXPECT_FALSE (back.keyAnalysis.isValid());
}
