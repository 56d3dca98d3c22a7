/*
 * Checks how a track's identity is put together from file names, tags and JSON, and how it is
 * turned into search text and a MusicBrainz address. The sources share one order of precedence: a
 * field that already has text stays, and the file name fills only the gaps. Cleaning happens on
 * the way in, so the tests feed untidy text and compare the stored fields. The JSON tests cover
 * refusal, cleaning and a full round trip, and the tag tests need no audio file.
 */
#include "KeywiseTrackIdentity.h"

#include "PluginJson.h"

#include <tpropertymap.h>

#include <gtest/gtest.h>

namespace
{
// One file name and the fields it must give; an empty string means that the field stays empty.
struct FileNameCase
{
    const char* fileName;
    const char* artist;
    const char* title;
    const char* trackVersion;
    const char* beatport;
};

// A leading "07 - " is dropped as a track number, but "2019 - " is kept as the artist. Five or
// seven digits before an underscore become the store number, while the four of "1234_Track" stay
// in the title. A version is recognised in round or square brackets or as known closing words, and
// empty brackets stay in the title. En and em dashes separate like a hyphen, the first separator
// wins, and a dash with nothing before it separates nothing.
const FileNameCase fileNameCases[] {
    { "07 - Fallback Artist - Fallback Title (Extended Mix).wav", "Fallback Artist", "Fallback Title", "Extended Mix", "" },
    { "7654321_Fallback_Artist - Fallback_Title_Original_Mix.wav", "Fallback Artist", "Fallback Title", "Original Mix", "7654321" },
    { "1234_Track.mp3", "", "1234 Track", "", "" },
    { "(Intro).mp3", "", "(Intro)", "", "" },
    { "2019 - Title.flac", "2019", "Title", "", "" },
    { "Artist - Title [Dub Mix].wav", "Artist", "Title", "Dub Mix", "" },
    { "Artist - Title ().wav", "Artist", "Title ()", "", "" },
    { "Artist - Title radio edit.wav", "Artist", "Title", "Radio Edit", "" },
    { "Artist \xe2\x80\x93 Title.wav", "Artist", "Title", "", "" },
    { "A \xe2\x80\x94 B - C.wav", "A", "B - C", "", "" },
    { "/music/Some Folder/Artist - Title.aiff", "Artist", "Title", "", "" },
    { "C:\\Music\\Artist - Title.aiff", "Artist", "Title", "", "" },
    { "- Leading Dash.wav", "", "- Leading Dash", "", "" },
    { "12345_ - Title.wav", "", "- Title", "", "12345" },
};

// Compares field by field, so a failure names the field that differs.
void expectSameIdentity (const KeywiseTrackIdentity& a, const KeywiseTrackIdentity& b)
{
    EXPECT_EQ (a.artist, b.artist);
    EXPECT_EQ (a.title, b.title);
    EXPECT_EQ (a.trackVersion, b.trackVersion);
    EXPECT_EQ (a.isrc, b.isrc);
    EXPECT_EQ (a.musicBrainzRecordingId, b.musicBrainzRecordingId);
    EXPECT_EQ (a.musicBrainzReleaseId, b.musicBrainzReleaseId);
    EXPECT_EQ (a.providerIds, b.providerIds);
}
} // namespace

TEST (KeywiseTrackIdentityTest, FileNamesFillArtistTitleVersionAndStoreNumber)
{
    for (const auto& row : fileNameCases)
    {
        SCOPED_TRACE (row.fileName);
        // The first argument is empty, so everything in the result comes from the file name.
        const auto identity = makeTrackIdentityForFile ({}, juce::String (juce::CharPointer_UTF8 (row.fileName)));
        EXPECT_EQ (identity.artist, juce::String (juce::CharPointer_UTF8 (row.artist)));
        EXPECT_EQ (identity.title, row.title);
        EXPECT_EQ (identity.trackVersion, row.trackVersion);
        EXPECT_EQ (identity.getProviderId ("beatport"), row.beatport);
    }
}

TEST (KeywiseTrackIdentityTest, FileNameNeverReplacesFieldsOrStoreId)
{
    KeywiseTrackIdentity identity;
    identity.title = "Tagged Title";
    identity.setProviderId ("beatport", "7654321");
    // The name offers all four values, but only the empty artist and version take theirs; the
    // title and the store number 7654321 stay.
    identity.completeFromFileName ("4674726_Filename Artist - Other Title (Radio Edit).wav");

    EXPECT_EQ (identity.artist, "Filename Artist");
    EXPECT_EQ (identity.title, "Tagged Title");
    EXPECT_EQ (identity.trackVersion, "Radio Edit");
    EXPECT_EQ (identity.getProviderId ("beatport"), "7654321");
}

TEST (KeywiseTrackIdentityTest, ProviderIdsAreCleanedAndLookedUpCaseInsensitively)
{
    KeywiseTrackIdentity identity;
    // The provider name loses its spaces and capitals and the value its braces and outer spaces.
    // The lookup cleans its argument in the same way, so any spelling of the name that cleans to
    // "beatport" finds the entry.
    identity.setProviderId ("  Beat Port ", "  {123} ");
    EXPECT_EQ (identity.providerIds.size(), 1u);
    EXPECT_EQ (identity.providerIds.begin()->first, "beatport");
    EXPECT_EQ (identity.getProviderId ("  BEATPORT "), "123");

    // A blank value, or a name with no letter or digit left after cleaning, stores nothing, so the
    // count stays at 1.
    identity.setProviderId ("x", "  ");
    identity.setProviderId ("!!", "5");
    EXPECT_EQ (identity.providerIds.size(), 1u);

    // Unlike completion from a file name, setting an id directly replaces the old one.
    identity.setProviderId ("beatport", "456");
    EXPECT_EQ (identity.getProviderId ("beatport"), "456");
    EXPECT_EQ (identity.getProviderId ("acoustid"), "");
}

TEST (KeywiseTrackIdentityTest, SearchTextFromFieldsOrFileName)
{
    // With no field filled the text comes from the file name, without folder and extension.
    // Underscores and tabs become spaces and the ends are trimmed, but a double space inside is
    // kept.
    KeywiseTrackIdentity empty;
    EXPECT_EQ (empty.getSearchText ("C:\\Music\\My_Track.mp3"), "My Track");
    EXPECT_EQ (empty.getSearchText ("/music/Deep  House.wav"), "Deep  House");
    EXPECT_EQ (empty.getSearchText ("_Tab\tName_.wav"), "Tab Name");

    // A version alone is enough to keep the file name out of the search.
    KeywiseTrackIdentity versionOnly;
    versionOnly.trackVersion = "Dub Mix";
    EXPECT_EQ (versionOnly.getSearchText ("ignored.wav"), "Dub Mix");

    KeywiseTrackIdentity artistAndVersion;
    artistAndVersion.artist = "Artist";
    artistAndVersion.trackVersion = "Club Mix";
    EXPECT_EQ (artistAndVersion.getSearchText ("ignored.wav"), "Artist Club Mix");
}

TEST (KeywiseTrackIdentityTest, FileNameStemAndNormalisedText)
{
    EXPECT_EQ (fileNameStem ("/a/b/track.name.mp3"), "track.name");
    EXPECT_EQ (fileNameStem ("C:\\x\\song"), "song");
    // The only dot is the first character, so all of the name counts as extension and the stem is
    // empty.
    EXPECT_EQ (fileNameStem ("/music/.hidden"), "");
    // A dot in a folder name does not count as the start of an extension.
    EXPECT_EQ (fileNameStem ("dir.v2/file"), "file");
    // Each control character becomes one space and runs are not merged, so the pair \r\n leaves
    // two spaces between b and c.
    EXPECT_EQ (normaliseIdentityText ("  a\tb\r\nc  d "), "a b  c  d");
}

TEST (KeywiseTrackIdentityTest, MusicBrainzRecordingPageOnlyForWellFormedIds)
{
    KeywiseTrackIdentity identity;
    identity.artist = "A & B";
    identity.title = "Title #1";
    identity.musicBrainzRecordingId = "12345678-1234-1234-1234-123456789abc";
    EXPECT_EQ (identity.getMusicBrainzUrl ("x.wav"), "https://musicbrainz.org/recording/12345678-1234-1234-1234-123456789abc");

    // Artist and title are percent-encoded: a bare & or # would end the query early and lose the
    // rest of the text.
    const juce::String searchOnly ("https://musicbrainz.org/search?query=A%20%26%20B%20Title%20%231&type=recording&method=indexed");

    // These are an empty id, one with a final z that is not hexadecimal, a relative path, one
    // without hyphens and one with text after it. Each falls back to the search page, so the id's
    // text does not become part of the address.
    for (const auto* id : { "", "12345678-1234-1234-1234-123456789abz", "../../logout?x=1", "12345678123412341234123456789abc",
                            "12345678-1234-1234-1234-123456789abc/edit" })
    {
        SCOPED_TRACE (id);
        identity.musicBrainzRecordingId = id;
        EXPECT_EQ (identity.getMusicBrainzUrl ("x.wav"), searchOnly);
    }
}

TEST (KeywiseTrackIdentityTest, JsonFailuresKeepTheDocumentedState)
{
    KeywiseTrackIdentity identity;
    // The old value shows that a refused version still clears the identity; a caller cannot count
    // on keeping its former contents after a failure.
    identity.artist = "stale";
    juce::String error;

    EXPECT_FALSE (identity.fromJson (juce::JSON::parse (R"({"version": 2, "artist": "A"})"), error));
    EXPECT_EQ (error, "Track identity version is not supported");
    EXPECT_EQ (identity.artist, "");

    // Cleared so that a message left from the call before cannot satisfy the next check.
    error = {};
    EXPECT_FALSE (identity.fromJson (juce::JSON::parse (R"({"artist": "A", "providerIds": {}})"), error));
    EXPECT_EQ (error, "Track identity version is not supported");

    EXPECT_FALSE (identity.fromJson (juce::JSON::parse ("[1]"), error));
    EXPECT_EQ (error, "Track identity version is not supported");

    error = {};
    // The version is accepted here and the text fields are read before the provider ids are
    // refused, so the artist stays filled although the call returns false.
    EXPECT_FALSE (identity.fromJson (juce::JSON::parse (R"({"version": 1, "artist": "A"})"), error));
    EXPECT_EQ (error, "Track identity provider IDs must contain an object");
    EXPECT_EQ (identity.artist, "A");

    error = {};
    EXPECT_FALSE (identity.fromJson (juce::JSON::parse (R"({"version": 1, "providerIds": ["beatport"]})"), error));
    EXPECT_EQ (error, "Track identity provider IDs must contain an object");
}

TEST (KeywiseTrackIdentityTest, JsonReadsAndCleansEveryField)
{
    // The untidy values each test a rule: a tab becomes a space, the ISRC is put in upper case,
    // and MusicBrainz ids lose their braces and go to lower case. The release id " X " is cleaned
    // to "x" but not checked for its form.
    const auto json = juce::JSON::parse (R"({"version": 1, "artist": " An\tArtist ", "title": "T", "trackVersion": "",
        "isrc": "  us-aaa-26-00001 ", "musicBrainzRecordingId": "{ABCDEFAB-1234-1234-1234-ABCDEFABCDEF}",
        "musicBrainzReleaseId": " X ", "providerIds": {"Beatport": " 1 ", "acoustid": "", "my store": "7"}})");

    KeywiseTrackIdentity identity;
    juce::String error;
    ASSERT_TRUE (identity.fromJson (json, error));
    EXPECT_EQ (error, "");
    EXPECT_EQ (identity.artist, "An Artist");
    EXPECT_EQ (identity.isrc, "US-AAA-26-00001");
    EXPECT_EQ (identity.musicBrainzRecordingId, "abcdefab-1234-1234-1234-abcdefabcdef");
    EXPECT_EQ (identity.musicBrainzReleaseId, "x");

    // The whole map is compared, which also proves that the blank acoustid entry was dropped.
    const std::map<juce::String, juce::String> expectedProviders { { "beatport", "1" }, { "mystore", "7" } };
    EXPECT_EQ (identity.providerIds, expectedProviders);
}

TEST (KeywiseTrackIdentityTest, JsonWritesEveryKeyInOrderAndRoundTrips)
{
    // Even an empty identity writes every key, so a reader finds the version and the providerIds
    // object it insists on.
    KeywiseTrackIdentity empty;
    EXPECT_EQ (PluginJson::toString (empty.toJson(), true),
               R"({"version": 1, "artist": "", "title": "", "trackVersion": "", "isrc": "", )"
               R"("musicBrainzRecordingId": "", "musicBrainzReleaseId": "", "providerIds": {}})");

    KeywiseTrackIdentity identity;
    identity.artist = juce::String (juce::CharPointer_UTF8 ("Bj\xc3\xb6rk, Guest"));
    identity.title = "Title";
    identity.trackVersion = "Extended Mix";
    identity.isrc = "US-AAA-26-00001";
    identity.musicBrainzRecordingId = "12345678-1234-1234-1234-123456789abc";
    identity.musicBrainzReleaseId = "abcdefab-1234-1234-1234-abcdefabcdef";
    identity.setProviderId ("beatport", "7654321");
    // Set after beatport but written before it, because the map keeps its names sorted; the output
    // does not depend on the order of the calls.
    identity.setProviderId ("acoustid", "a-b-c");

    const auto text = PluginJson::toString (identity.toJson(), true);
    EXPECT_TRUE (text.endsWith (R"("providerIds": {"acoustid": "a-b-c", "beatport": "7654321"}})"));

    KeywiseTrackIdentity read;
    juce::String error;
    // Reads from the written text, not from the object in memory, so quoting and the non-ASCII
    // artist are tested too.
    ASSERT_TRUE (read.fromJson (juce::JSON::parse (text), error)) << error;
    expectSameIdentity (read, identity);
}

TEST (KeywiseTrackIdentityTest, UnreadableFileGivesTheIdentityOfItsName)
{
    // The path does not exist, so no tags can be read; the result is filled from the name and not
    // left empty.
    const auto identity = readTrackIdentityFromTags ("/nonexistent/folder/07 - Some Artist - Some Title.mp3");
    EXPECT_EQ (identity.artist, "Some Artist");
    EXPECT_EQ (identity.title, "Some Title");
    EXPECT_TRUE (identity.providerIds.empty());
}

TEST (KeywiseTrackIdentityTest, FirstTagValueTakesTheFirstKeyWithText)
{
    TagLib::PropertyMap properties;
    TagLib::StringList blank;
    blank.append (" ");
    TagLib::StringList two;
    two.append ("One");
    // The encoding is named because TagLib takes plain characters as Latin-1 by default and would
    // split the two-byte letter into two.
    two.append (TagLib::String ("Tw\xc3\xb6 ", TagLib::String::UTF8));
    properties.insert ("ARTIST", blank);
    properties.insert ("ALBUMARTIST", two);

    // ARTIST is present but blank, so the next key is used; its two values are trimmed and joined
    // with a comma.
    EXPECT_EQ (firstTagValue (properties, { "ARTIST", "ALBUMARTIST" }), juce::String (juce::CharPointer_UTF8 ("One, Tw\xc3\xb6")));
    // TITLE is absent and ARTIST blank, so no key is left and the result is empty.
    EXPECT_EQ (firstTagValue (properties, { "TITLE", "ARTIST" }), "");
    EXPECT_EQ (firstTagValue (properties, {}), "");
}
