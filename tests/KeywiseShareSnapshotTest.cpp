/*
 * Checks how a filled-in share snapshot is turned into its outputs: the ordered JSON document, the
 * content hash, the plain tracklist and the two exported files. The tests fill a Snapshot by hand,
 * so they need no library or Mix. writeShareSnapshot gives the shared members and
 * writeShareExportDocument adds the product address and the tracklist, which the hash ignores.
 * Optional members without a value are left out, so both the order and the presence of members
 * belong to the format.
 */
#include "KeywiseMixShare.h"
#include "KeywiseShareText.h"

#include "KeywiseTestFolder.h"
#include "PluginJson.h"

#include <gtest/gtest.h>

namespace
{
// The property set keeps insertion order, so the joined names check order as well as presence. The
// argument must hold an object: getDynamicObject() is null for other values and is dereferenced
// here.
juce::StringArray memberNames (const juce::var& object)
{
    juce::StringArray names;
    for (const auto& property : object.getDynamicObject()->getProperties())
        names.add (property.name.toString());
    return names;
}

// Leaves the optional members unset, so that a test adds just what it wants to see written.
// Positions count from 1.
KeywiseMixShare::SnapshotTrack bareTrack (int position, const juce::String& artist, const juce::String& title)
{
    KeywiseMixShare::SnapshotTrack track;
    track.position = position;
    track.artist = artist;
    track.title = title;
    track.key = "-";
    return track;
}

// A failed read is not reported: it gives an empty text, which the checks of the export test then
// reject. Decoding the bytes as they are keeps CR LF pairs visible.
juce::String fileText (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());
}
}

TEST (KeywiseShareSnapshot, MembersFollowTheDocumentOrderAndPresenceRules)
{
    KeywiseMixShare::Snapshot snapshot;
    snapshot.tracks.push_back (bareTrack (1, "", "Only Title"));

    auto full = bareTrack (2, "Artist", "Title");
    full.bpm = 124.5;
    full.durationSeconds = 300.0;
    full.pitchShiftSemitones = -2;
    full.gainDb = -1.5;
    full.incomingTransition = "Smooth";
    full.intro = true;
    full.closer = true;
    snapshot.tracks.push_back (full);

    const auto document = writeShareSnapshot (snapshot);
    EXPECT_EQ (memberNames (document).joinIntoString (","), "format,version,title,strategy,tracks");
    EXPECT_EQ (memberNames (document["strategy"]).joinIntoString (","),
               "transitionProfile,keyMatching,keyChange,bpm,keyProfile,summary,targetLufs");

    const auto* tracks = document["tracks"].getArray();
    ASSERT_EQ (tracks->size(), 2);
    EXPECT_EQ (memberNames ((*tracks)[0]).joinIntoString (","), "position,artist,title,key");
    EXPECT_EQ (memberNames ((*tracks)[1]).joinIntoString (","),
               "position,artist,title,key,bpm,durationSeconds,pitchShiftSemitones,gainDb,incomingTransition,intro,closer");
    // Held as an integer, so that it is written as -2 and not as -2.0.
    EXPECT_TRUE ((*tracks)[1]["pitchShiftSemitones"].isInt());

    // Optional members take fixed places instead of being appended: byline and recordingUrl go
    // between title and strategy, the two Mix values after targetLufs.
    snapshot.byline = "By";
    snapshot.recordingUrl = "https://audio.example.com/x";
    snapshot.mixBpm = 124.0;
    snapshot.mixBusGainDb = 2.0;
    EXPECT_EQ (memberNames (writeShareSnapshot (snapshot)).joinIntoString (","),
               "format,version,title,byline,recordingUrl,strategy,tracks");
    EXPECT_EQ (memberNames (writeShareSnapshot (snapshot)["strategy"]).joinIntoString (","),
               "transitionProfile,keyMatching,keyChange,bpm,keyProfile,summary,targetLufs,mixBpm,mixBusGainDb");

    // An export without tracks keeps an empty array, and productUrl is written even when blank,
    // unlike byline and recordingUrl.
    KeywiseMixShare::Snapshot empty;
    empty.productUrl = {};
    EXPECT_EQ (memberNames (writeShareExportDocument (empty)).joinIntoString (","),
               "format,version,title,strategy,tracks,productUrl,tracklistText");
    EXPECT_TRUE (writeShareExportDocument (empty)["tracks"].getArray()->isEmpty());
}

TEST (KeywiseShareSnapshot, TheHashIgnoresTheExportMembersAndFollowsEveryWrittenOne)
{
    KeywiseMixShare::Snapshot snapshot;
    auto track = bareTrack (1, "A", "T");
    track.gainDb = -2.0;
    snapshot.tracks.push_back (track);

    const auto hash = shareSnapshotContentHash (snapshot);
    EXPECT_EQ (hash.length(), 64);
    EXPECT_TRUE (hash.containsOnly ("0123456789abcdef"));

    auto exportOnly = snapshot;
    exportOnly.productUrl = "https://other.example.com/";
    exportOnly.tracklistText = "changed";
    // startKey is not among the members writeShareSnapshot writes, so it must not move the hash
    // either.
    exportOnly.tracks[0].startKey = Re3Key (3, 0);
    EXPECT_EQ (shareSnapshotContentHash (exportOnly), hash);

    auto gain = snapshot;
    gain.tracks[0].gainDb = -2.5;
    EXPECT_NE (shareSnapshotContentHash (gain), hash);
}

TEST (KeywiseShareSnapshot, TheGoldenTextAndHash)
{
    KeywiseMixShare::Snapshot snapshot;
    // Quotes and the tab must be escaped, while the accented letter stays as its two UTF-8 bytes.
    // targetLufs is not set here, so the -14.0 in the expected text is the snapshot's default.
    snapshot.title = juce::String::fromUTF8 ("Say \"hi\"\tcaf\xc3\xa9");
    snapshot.strategy.transitionProfile = "Custom";
    auto track = bareTrack (1, "A", "T");
    track.key = "C Ionian";
    track.bpm = 124.5;
    snapshot.tracks.push_back (track);

    // Written by hand from the document's layout: CR LF breaks, two-space indentation, no final break.
    const char* golden = "{\r\n"
                         "  \"format\": \"velqo-keywise-dj-share\",\r\n"
                         "  \"version\": 1,\r\n"
                         "  \"title\": \"Say \\\"hi\\\"\\tcaf\xc3\xa9\",\r\n"
                         "  \"strategy\": {\r\n"
                         "    \"transitionProfile\": \"Custom\",\r\n"
                         "    \"keyMatching\": \"\",\r\n"
                         "    \"keyChange\": \"\",\r\n"
                         "    \"bpm\": \"\",\r\n"
                         "    \"keyProfile\": \"\",\r\n"
                         "    \"summary\": \"\",\r\n"
                         "    \"targetLufs\": -14.0\r\n"
                         "  },\r\n"
                         "  \"tracks\": [\r\n"
                         "    {\r\n"
                         "      \"position\": 1,\r\n"
                         "      \"artist\": \"A\",\r\n"
                         "      \"title\": \"T\",\r\n"
                         "      \"key\": \"C Ionian\",\r\n"
                         "      \"bpm\": 124.5\r\n"
                         "    }\r\n"
                         "  ]\r\n"
                         "}";

    EXPECT_EQ (PluginJson::toUtf8 (writeShareSnapshot (snapshot)), std::string (golden));
    EXPECT_EQ (shareSnapshotContentHash (snapshot), "6ff4299a5278d0862b438360d3f78a6817f79cbbdf7858bd4342b84929df85ed");
}

TEST (KeywiseShareSnapshot, AMovedFromSnapshotIsEmpty)
{
    KeywiseMixShare::Snapshot snapshot;
    snapshot.title = "Title";
    snapshot.tracks.push_back (bareTrack (1, "A", "T"));

    // The source is what matters after this line: if the move fell back to a copy, as it would
    // once Snapshot declared its own destructor, title and tracks would still be there.
    const auto moved = std::move (snapshot);
    EXPECT_EQ (moved.title, "Title");
    EXPECT_TRUE (snapshot.title.isEmpty() && snapshot.productUrl.isEmpty() && snapshot.tracks.empty());
}

TEST (KeywiseShareSnapshot, TheTracklistTextOfTheTwoTrackFixture)
{
    KeywiseMixShare::Snapshot snapshot;
    snapshot.title = "Public Fixture Mix";
    snapshot.byline = "Fixture DJ";
    snapshot.tracks.push_back (bareTrack (1, "Tagged Artist", "Tagged Source (Club Mix)"));
    snapshot.tracks.push_back (bareTrack (2, "Filename Artist", "Mix-level Correction - Share Edit"));

    const juce::String product ("https://keywise.test/");
    const juce::String body ("Public Fixture Mix\nby Fixture DJ\n\nTracklist\n01. Tagged Artist - Tagged Source (Club Mix)\n"
                             "02. Filename Artist - Mix-level Correction - Share Edit\n");
    // The second argument is the link to the Mix, the third the product page. When both are given,
    // the text ends with the lines of the link.
    EXPECT_EQ (shareTracklistText (snapshot, {}, product), body + "\nKeywise DJ:\n" + product + "\n");

    // A build that names no product page closes with nothing rather than with a made-up address;
    // a link still gets its lines.
    EXPECT_EQ (shareTracklistText (snapshot, {}, {}), body);
    EXPECT_EQ (shareTracklistText (snapshot, product, {}), body + "\nView this Mix:\n" + product + "\n");

    snapshot.byline = {};
    // The added slash makes the link differ from the product address, so the ending shows which of
    // the two was printed. An empty byline takes its whole line with it.
    const auto withLink = shareTracklistText (snapshot, product + "/", product);
    EXPECT_TRUE (withLink.startsWith ("Public Fixture Mix\n\nTracklist\n"));
    EXPECT_TRUE (withLink.endsWith ("\nView this Mix:\n" + product + "/\n"));
}

TEST (KeywiseShareSnapshot, NumbersAreAtLeastTwoDigitsAndGrowWithTheCount)
{
    struct Case
    {
        int count;
        const char* first;
        const char* last;
    };
    // The width follows the number of tracks, with two digits as the least: 10 tracks still fit in
    // two, 100 need three, so the first becomes 001.
    const Case cases[] { { 1, "01. ", "01. " }, { 10, "01. ", "10. " }, { 100, "001. ", "100. " } };

    for (const auto& c : cases)
    {
        KeywiseMixShare::Snapshot snapshot;
        for (int i = 1; i <= c.count; ++i)
            snapshot.tracks.push_back (bareTrack (i, {}, {}));

        const auto text = shareTracklistText (snapshot, {});
        // The line breaks force a whole-line match; without the leading one, "01. " would also be
        // found inside "001. ". Tracks without artist and title print as "Track" and their
        // unpadded position.
        EXPECT_TRUE (text.contains (juce::String ("\n") + c.first + "Track 1\n")) << c.count;
        EXPECT_TRUE (text.contains (juce::String ("\n") + c.last + "Track " + juce::String (c.count) + "\n")) << c.count;
    }
}

TEST (KeywiseShareSnapshot, TrackLinesAndTitlesWithVersions)
{
    EXPECT_EQ (shareTrackLine (bareTrack (7, "", "")), "Track 7");
    EXPECT_EQ (shareTrackLine (bareTrack (7, "", "Title")), "Title");
    EXPECT_EQ (shareTrackLine (bareTrack (7, "Artist", "")), "Artist");

    struct Case
    {
        const char* title;
        const char* version;
        const char* shared;
    };
    // The version goes in parentheses unless the title already contains it, whatever the case of
    // the letters, so "Track (club mix)" is not given "Club Mix" again. Both are trimmed, and a
    // version without a title stands alone.
    const Case cases[] {
        { "Tagged Source", "Club Mix", "Tagged Source (Club Mix)" },
        { "Sub-Sonic - Original Mix", "Original Mix", "Sub-Sonic - Original Mix" },
        { "Track (club mix)", "Club Mix", "Track (club mix)" },
        { "Club Mix", "club mix", "Club Mix" },
        { "  Title  ", "", "Title" },
        { "", " Radio Edit ", "Radio Edit" },
    };

    for (const auto& c : cases)
    {
        KeywiseTrackIdentity identity;
        identity.title = c.title;
        identity.trackVersion = c.version;
        EXPECT_EQ (shareTitleWithVersion (identity), c.shared) << c.title;
    }

    KeywiseTrackRecord partial;
    partial.fileName = "Partial Artist - Filename Must Not Replace Title (Radio Edit).wav";
    partial.identity.title = "Tagged Destination";
    // Gaps in the tags are filled from the file name part by part: artist and version come from
    // it, the tagged title stays. The version is then folded into the title and cleared, so it
    // cannot be appended twice.
    const auto identity = shareTrackIdentity (partial);
    EXPECT_EQ (identity.artist, "Partial Artist");
    EXPECT_EQ (identity.title, "Tagged Destination (Radio Edit)");
    EXPECT_TRUE (identity.trackVersion.isEmpty());
}

TEST (KeywiseShareSnapshot, ExportWritesTheDocumentLineAndTheTracklistBesideIt)
{
    KeywiseTestFolder scratch ("keywise-share-export");
    KeywiseMixShare::Snapshot snapshot;
    snapshot.title = "Review";
    snapshot.tracks.push_back (bareTrack (1, "A", "T"));
    snapshot.tracklistText = shareTracklistText (snapshot, {});

    struct Case
    {
        const char* given;
        const char* json;
    };
    // The tracklist takes the .txt name, so a target given with that ending has its document
    // written as .kwxshare, like one without an ending; .json is kept.
    const Case cases[] { { "review", "review.kwxshare" }, { "review.json", "review.json" }, { "review.txt", "review.kwxshare" } };

    for (const auto& c : cases)
    {
        // A folder for each case keeps the file count below to that case's output. It does not
        // exist yet, so the export has to create it.
        const auto folder = scratch.folder.getChildFile (juce::String (c.given) + "-case");
        ASSERT_EQ (KeywiseMixShare::exportFiles (snapshot, folder.getChildFile (c.given)), "") << c.given;

        const auto json = fileText (folder.getChildFile (c.json));
        // The first line break is the last character, so the exported document is a single line,
        // unlike the indented golden text.
        EXPECT_TRUE (json.endsWith ("}\r\n") && json.indexOf ("\n") == json.length() - 1) << c.given;
        EXPECT_TRUE (json.contains ("\"tracklistText\"")) << c.given;
        EXPECT_EQ (fileText (folder.getChildFile ("review.txt")), snapshot.tracklistText) << c.given;
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 2) << c.given;
    }
}
