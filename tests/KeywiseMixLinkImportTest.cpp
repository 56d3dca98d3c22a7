/*
 * Tests the import of a published Mix from a pasted link at three depths: parseMixLink judges the
 * text of the link, importPublishedMix runs the whole fetch against a local HTTP server, and
 * readPublishedMix turns an already parsed answer into tracks and a collection. The answer tests
 * skip HTTP: answerText builds the JSON around a tracks array and parse turns it into a juce::var.
 * The expected sentences are compared word for word, so rewording an error in the import breaks
 * these tests. The shared link carries id20, which is also the identifier that requests and the
 * collection id must repeat.
 */
#include "KeywiseMixPublication.h"

#include "KeywiseHttpTestServer.h"
#include "PluginJson.h"

#include <gtest/gtest.h>

namespace
{
// Exactly 20 characters, the shortest length the link cases below accept: the same identifier less
// one character is refused. At the other end 64 characters pass and 65 do not.
const juce::String id20 ("abcdefghij0123456789");
const juce::String mixLink ("https://mixes.example.com/mix/?id=" + id20);

juce::var parse (const juce::String& text)
{
    // Nothing here checks that the text parsed, so a typing slip in a test's JSON shows up later,
    // as an unexpected error from readPublishedMix.
    juce::var value;
    PluginJson::parse (text, value);
    return value;
}

// A published answer whose tracks array is given as JSON text.
juce::String answerText (const juce::String& tracks, const juce::String& status = "published",
                         const juce::String& canonical = mixLink, const juce::String& format = "velqo-keywise-dj-share",
                         const juce::String& version = "1", const juce::String& keyProfile = "\"future-profile\"")
{
    // The status, canonical and format arguments are put between quotes here, while version,
    // keyProfile and tracks go in as raw JSON. A caller can therefore change the type as well as
    // the value: "3" for keyProfile becomes a number where text is expected, and the default
    // brings its own quotes.
    return "{\"status\": \"" + status + "\", \"canonicalUrl\": \"" + canonical + "\", \"snapshot\": {\"format\": \"" + format
           + "\", \"version\": " + version + ", \"title\": \"Night\", \"strategy\": {\"keyProfile\": " + keyProfile
           + "}, \"tracks\": " + tracks + "}}";
}

const juce::String oneTrack ("[{\"position\": 1, \"artist\": \"A\", \"title\": \"T\", \"key\": \"C ionian\"}]");
}

// Every bad link is tried twice, on the parser and on the whole import, and both must give the
// same sentence with the server left uncontacted. A cancelled operation and an empty service
// address are then held to the same order.
TEST (KeywiseMixLinkImport, LinksAreParsedBeforeAnythingIsSent)
{
    struct Case
    {
        juce::String text;
        // Empty for a link that must be accepted.
        const char* error;
    };
    // The sentences follow the order of the checks. A missing scheme or an inner space means the
    // link is incomplete; a wrong path, an empty host or any query other than a single lower-case
    // id means it is not canonical; the identifier is judged last. Outer spaces, a port, a doubled
    // or trailing slash and a fragment are tolerated. The last case has 21 characters, so its
    // length is fine and the dot alone refuses it.
    const Case cases[] {
        { mixLink, "" },
        { "  http://mixes.example.com:8080//mix?id=" + id20 + "#top  ", "" },
        { "https://mixes.example.com/mix?id=" + juce::String::repeatedString ("a", 64), "" },
        { "mixes.example.com/mix?id=" + id20, "Paste a complete Keywise DJ Mix link" },
        { "https://mixes.example.com/mix ?id=" + id20, "Paste a complete Keywise DJ Mix link" },
        { "https://mixes.example.com/not-a-mix/?id=" + id20, "This is not a canonical Keywise DJ Mix link" },
        { "https://mixes.example.com/Mix?id=" + id20, "This is not a canonical Keywise DJ Mix link" },
        { "https://mixes.example.com/mix?id=" + id20 + "&x=1", "This is not a canonical Keywise DJ Mix link" },
        { "https://mixes.example.com/mix?foo&id=" + id20, "This is not a canonical Keywise DJ Mix link" },
        { "https://mixes.example.com/mix?ID=" + id20, "This is not a canonical Keywise DJ Mix link" },
        { "https:///mix?id=" + id20, "This is not a canonical Keywise DJ Mix link" },
        { "https://mixes.example.com/mix?id=" + id20.dropLastCharacters (1), "The Keywise DJ Mix link contains an invalid publication identifier" },
        { "https://mixes.example.com/mix?id=" + juce::String::repeatedString ("a", 65), "The Keywise DJ Mix link contains an invalid publication identifier" },
        { "https://mixes.example.com/mix?id=abc.defghij0123456789", "The Keywise DJ Mix link contains an invalid publication identifier" },
    };

    // No reply is queued, because no request may arrive; the request list is checked after the
    // loop.
    KeywiseHttpTestServer server;

    for (const auto& c : cases)
    {
        juce::String parsedId, error;
        EXPECT_EQ (parseMixLink (c.text, parsedId, error), juce::String (c.error).isEmpty()) << c.text;
        EXPECT_EQ (error, juce::String (c.error)) << c.text;

        // Accepted links stay out of the import here, since they would go on to send a request and
        // spoil the check that the server saw none.
        if (juce::String (c.error).isNotEmpty())
        {
            // A refused link must not leave a partial identifier behind for the caller to use.
            EXPECT_TRUE (parsedId.isEmpty()) << c.text;
            EXPECT_EQ (KeywiseMixPublication::importPublishedMix (c.text, server.getBaseUrl(), {}).error, juce::String (c.error)) << c.text;
        }
    }

    EXPECT_TRUE (server.getRequests().empty());

    // The flag proves that the import asked about cancellation, and asked before its first
    // request. A cancelled import has no error text, which lets a caller tell it from a failure.
    bool asked = false;
    KeywiseLibrary::Operation cancelled;
    cancelled.isCancelled = [&asked] { asked = true; return true; };
    const auto result = KeywiseMixPublication::importPublishedMix (mixLink, server.getBaseUrl(), cancelled);
    EXPECT_TRUE (asked && result.cancelled && result.error.isEmpty() && result.tracks.empty());
    EXPECT_TRUE (server.getRequests().empty());

    // The link is valid here, so the sentence can come only from the empty service address.
    EXPECT_EQ (KeywiseMixPublication::importPublishedMix (mixLink, "", {}).error, "The Mix publication service URL is invalid");
}

TEST (KeywiseMixLinkImport, TheFetchReadsThePublicSideWithoutCredential)
{
    KeywiseHttpTestServer server;
    server.addReply ({ 200, answerText (oneTrack).toStdString() });

    // The base address ends in a slash and has a path of its own; the join must keep the path and
    // give one slash, as in /base/mix-api.
    const auto result = KeywiseMixPublication::importPublishedMix (mixLink, server.getBaseUrl() + "/base/", {});
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (result.httpStatus, 200);
    ASSERT_EQ (result.tracks.size(), 1u);

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method + " " + requests[0].path, "GET /base/mix-api/v1/publications/" + id20 + "/public");
    EXPECT_FALSE (requests[0].headers.containsKey ("authorization"));

    KeywiseHttpTestServer broken;
    // An array is well-formed JSON but not the object an answer has to be, and it gets the same
    // sentence as unreadable text.
    broken.addReply ({ 200, "[1, 2]" });
    EXPECT_EQ (KeywiseMixPublication::importPublishedMix (mixLink, broken.getBaseUrl(), {}).error,
               "The Mix publication service returned invalid JSON");
}

TEST (KeywiseMixLinkImport, AnswersAreRefusedWithTheirSentence)
{
    struct Case
    {
        const char* name;
        juce::String answer;
        juce::String error;
    };
    // Numbers the positions from 1 to count, so that the length of the list is the one thing that
    // can be wrong with it.
    const auto many = [] (int count) {
        juce::StringArray tracks;
        for (int i = 1; i <= count; ++i)
            tracks.add ("{\"position\": " + juce::String (i) + ", \"title\": \"T\"}");
        return "[" + tracks.joinIntoString (",") + "]";
    };

    // Each refused case departs from a good answer in one respect, so its sentence names the check
    // that caught it. Pairs mark the limits: 999 tracks pass and 1000 fail, a bpm of 500 passes
    // and 500.5 fails. A pitch shift written 2.0 is refused although its value is whole, and a
    // position must equal the track's place in the list.
    const Case cases[] {
        { "unpublished", answerText (oneTrack, "unpublished"), "The Mix publication service returned an unavailable Mix" },
        { "pending", answerText (oneTrack, "pending"), "The Mix publication service returned an unavailable Mix" },
        { "no canonical", "{\"status\": \"published\"}", "The published Mix is missing canonicalUrl" },
        { "ftp canonical", answerText (oneTrack, "published", "ftp://x"), "The Mix publication service returned an invalid Mix URL" },
        { "other id", answerText (oneTrack, "published", "https://mixes.example.com/mix?id=zzzzzzzzzz0123456789"),
          "The Mix publication service returned a different Mix URL" },
        { "format", answerText (oneTrack, "published", mixLink, "other"), "The published Mix format is not supported" },
        { "version 2", answerText (oneTrack, "published", mixLink, "velqo-keywise-dj-share", "2"), "The published Mix format is not supported" },
        { "no profile", answerText (oneTrack, "published", mixLink, "velqo-keywise-dj-share", "1", "3"),
          "The published Mix contains invalid keyProfile" },
        { "empty", answerText ("[]"), "The published Mix must contain between 1 and 999 tracks" },
        { "1000", answerText (many (1000)), "The published Mix must contain between 1 and 999 tracks" },
        { "999", answerText (many (999)), "" },
        { "not object", answerText ("[1]"), "Published Mix track 1 is invalid" },
        { "no title", answerText ("[{\"position\": 1}]"), "The published Mix is missing title" },
        { "long title", answerText ("[{\"position\": 1, \"title\": \"" + juce::String::repeatedString ("t", 241) + "\"}]"),
          "The published Mix contains invalid title" },
        { "line feed", answerText ("[{\"position\": 1, \"title\": \"a\\nb\"}]"), "The published Mix contains invalid title" },
        { "no artist", answerText ("[{\"position\": 1, \"title\": \"T\"}]"), "" },
        { "bpm 500", answerText ("[{\"position\": 1, \"title\": \"T\", \"bpm\": 500}]"), "" },
        { "bpm 501", answerText ("[{\"position\": 1, \"title\": \"T\", \"bpm\": 500.5}]"), "The published Mix contains invalid bpm" },
        { "bpm text", answerText ("[{\"position\": 1, \"title\": \"T\", \"bpm\": \"120\"}]"), "The published Mix contains invalid bpm" },
        { "duration", answerText ("[{\"position\": 1, \"title\": \"T\", \"durationSeconds\": 172800.5}]"),
          "The published Mix contains invalid durationSeconds" },
        { "shift decimal", answerText ("[{\"position\": 1, \"title\": \"T\", \"pitchShiftSemitones\": 2.0}]"),
          "The published Mix contains invalid pitchShiftSemitones" },
        { "shift 25", answerText ("[{\"position\": 1, \"title\": \"T\", \"pitchShiftSemitones\": 25}]"),
          "The published Mix contains invalid pitchShiftSemitones" },
        { "position", answerText ("[{\"position\": 2, \"title\": \"T\"}]"), "The published Mix contains invalid position" },
        { "bad key", answerText ("[{\"position\": 1, \"title\": \"T\", \"key\": \"H ionian\"}]"),
          "The published Mix contains a key that this version of Keywise DJ cannot import" },
    };

    for (const auto& c : cases)
    {
        // The link is passed along because the answer's canonicalUrl must carry the same
        // identifier; the "other id" case fails on that comparison.
        const auto result = readPublishedMix (mixLink, parse (c.answer));
        EXPECT_EQ (result.error, c.error) << c.name;

        // One bad track refuses the whole Mix: no tracks read before it are handed over.
        if (c.error.isNotEmpty())
            EXPECT_TRUE (result.tracks.empty()) << c.name;
    }
}

TEST (KeywiseMixLinkImport, TracksTakeTheirNativeKeysAndStableIds)
{
    const auto arrow = juce::String::fromUTF8 (" \xe2\x86\x92 ");
    // The first three tracks are one song once outer spaces and letter case are ignored. The title
    // passes through two levels of escaping: four backslashes in the source are two in the JSON
    // and one in the title.
    const auto result = readPublishedMix (mixLink, parse (answerText (
                                                       "[{\"position\": 1, \"artist\": \"A/B\", \"title\": \"C\\\\D\", \"key\": \"D ionian\", \"pitchShiftSemitones\": 2, \"bpm\": 124},"
                                                       " {\"position\": 2, \"artist\": \" a/b \", \"title\": \"c\\\\d \", \"key\": \"Cm dorian\", \"pitchShiftSemitones\": -13},"
                                                       " {\"position\": 3, \"artist\": \"A/B\", \"title\": \"C\\\\D\", \"key\": \"F ionian"
                                                       + arrow + "G mixolydian\"},"
                                                                 " {\"position\": 4, \"title\": \"No Key\", \"key\": \"-\"}]")));

    ASSERT_EQ (result.error, "");
    ASSERT_EQ (result.tracks.size(), 4u);
    // The identifier comes from artist and title alone, so importing the same song again gives the
    // same one. Repeats within a Mix are numbered in list order from -2, which keeps the
    // identifiers distinct.
    const auto base = publishedTrackId ("A/B", "C\\D");
    EXPECT_EQ (base.length(), 32);
    EXPECT_EQ (result.tracks[0].id, base);
    EXPECT_EQ (result.tracks[1].id, base + "-2");
    EXPECT_EQ (result.tracks[2].id, base + "-3");

    const auto& shifted = result.tracks[0].track;
    // Slash and backslash become hyphens, as neither can stand inside a file name on every
    // platform.
    EXPECT_EQ (shifted.fileName, "A-B - C-D");
    // The published key is the one heard after the pitch shift, and the import takes the shift
    // back out: D less 2 semitones is C.
    EXPECT_EQ (shifted.key, "C ionian");
    EXPECT_EQ (shifted.bpm, 124.0);
    EXPECT_EQ (result.tracks[1].track.key, "Dbm dorian"); // -13 semitones undone: up one
    // A key with an arrow is one that changes, and its two sides become the start and end keys.
    EXPECT_EQ (result.tracks[2].track.startKey, "F ionian");
    EXPECT_EQ (result.tracks[2].track.endKey, "G mixolydian");
    // A lone hyphen stands for no key, so no key profile is made for the track either.
    EXPECT_TRUE (result.tracks[3].track.key.isEmpty() && result.tracks[3].track.keyProfiles.empty());

    // An unknown profile text falls back to ecma418 at 83 dB SPL.
    EXPECT_TRUE (shifted.activeKeyProfile.matches (KeywiseKeyProfile { KeyContourType::ecma418, 83.0 }));
    EXPECT_EQ (result.collection.id, "published-mix-" + id20);
    EXPECT_EQ (result.collection.trackCount, 4);
}
