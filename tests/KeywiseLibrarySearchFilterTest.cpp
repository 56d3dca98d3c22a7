/*
 * Checks how search text is split into words and bpm clauses, how the resulting filter judges a
 * track, and how a list is cut to one page. The tests are tables of input and expected outcome;
 * the search ones pass the text through parse and then ask matches, matchesSearchTexts or narrows.
 * A clause is compared with the effective BPM, where a manual value wins over the detected one,
 * and a text with an invalid clause matches no track.
 */
#include "KeywiseLibrary.h"
#include "KeywiseLibrarySearchFilter.h"

#include <gtest/gtest.h>

namespace
{
// Effective BPMs 128.0 (a manual 128 over a detected 64), 127.96, 128.5, 130.0 and none.
std::vector<KeywiseTrackRecord> makeFixtures()
{
    // 127.96 is chosen because it becomes 128.0 at one decimal, so it has to match both bpm:128
    // and bpm:128.0.
    const double detected[] { 64.0, 127.96, 128.5, 130.0, 0.0 };
    std::vector<KeywiseTrackRecord> tracks;

    for (int i = 0; i < 5; ++i)
    {
        auto& track = tracks.emplace_back();
        track.path = "/music/bpm-search-" + juce::String (i) + ".wav";
        track.fileName = "bpm-search-" + juce::String (i) + ".wav";
        track.bpm = detected[i];
        track.identity.artist = i == 0 ? "Selected Artist" : "Another Artist";
    }

    // With this override track 0 answers to bpm:128 and not to bpm:64; a filter that read the
    // detected value would do the reverse.
    tracks[0].bpmOverride = 128.0;
    return tracks;
}
} // namespace

TEST (KeywiseLibrarySearchFilterTest, BpmClausesSelectByEffectiveBpmAtTheTypedPrecision)
{
    // The second text lists the indexes of the matching tracks. The decimals typed set the
    // precision: for bpm:128 the value 127.96 counts as 128 and 128.5 as 129, hence "01", while
    // the range 128 - 130 takes in all four. Track 4 has no BPM and is in no result, not even for
    // bpm:<=128 or bpm:0.
    const std::pair<const char*, const char*> cases[] {
        { "bpm:128", "01" },
        { " BPM : 128.0 ", "01" },
        { "bpm:128.5", "2" },
        { "bpm: 128 - 130", "0123" },
        { "bpm:>=128.5", "23" },
        { "bpm: > 128", "23" },
        { "bpm:<=128", "01" },
        { "bpm:<128.5", "01" },
        { "bpm:=130", "3" },
        { "bpm:>=128 bpm:<130", "012" },
        { "Selected Artist bpm:128", "0" },
        { "bpm:128 Selected Artist", "0" },
        { "Selected bpm:128 Artist", "0" },
        { "bpm:64", "" },
        { "bpm:0", "" },
        { "bpm:", "" },
        { "bpm:fast", "" },
        { "bpm:128junk", "" },
        { "bpm:128.5.1", "" },
        { "bpm:-128", "" },
        { "bpm:130-120", "" },
        { "bpm:128 -", "" },
        { "bpm:>120-130", "" },
        { "bpm:128 bpm:", "" },
        { "bpm:>128 bpm:<=128", "" },
        { "Selected Artist", "0" },
        { "xbpm:120", "" },
        { "bpm:99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999", "" },
    };

    const auto tracks = makeFixtures();

    for (const auto& [text, expected] : cases)
    {
        const auto filter = KeywiseLibrarySearchFilter::parse (text);
        juce::String matched;

        for (int i = 0; i < (int) tracks.size(); ++i)
            if (filter.matches (tracks[(size_t) i]))
                matched << i;

        EXPECT_EQ (matched, expected) << text;
    }

    // The clause is taken out from between the words and one space remains, so the rest is still
    // found as the phrase "Selected Artist".
    EXPECT_EQ (KeywiseLibrarySearchFilter::parse ("Selected bpm:128 Artist").words, "Selected Artist");
    // Two reasons for an empty result: xbpm:120 is plain words that no track contains, while
    // bpm:128junk is a clause that cannot be read.
    EXPECT_FALSE (KeywiseLibrarySearchFilter::parse ("xbpm:120").hasBpmClause);
    EXPECT_FALSE (KeywiseLibrarySearchFilter::parse ("bpm:128junk").valid);
}

TEST (KeywiseLibrarySearchFilterTest, RoundingAtWholeBpmBoundaries)
{
    struct Case
    {
        double bpm;
        const char* text;
        bool matches;
    };

    // Without typed decimals 128.4 counts as 128, but against 128.0 it stays 128.4. Halves go up,
    // 127.5 to 128 and 128.5 to 129; rounding halves to the even number would turn 128.5 into 128
    // and fail the last three cases.
    const Case cases[] {
        { 128.4, "bpm:128", true },
        { 128.4, "bpm:128.0", false },
        { 128.4, "bpm:128.4", true },
        { 127.5, "bpm:128", true },
        { 127.5, "bpm:>=128", true },
        { 127.5, "bpm:<128", false },
        { 128.5, "bpm:128", false },
        { 128.5, "bpm:>128", true },
        { 128.5, "bpm:<=128", false },
    };

    for (const auto& c : cases)
    {
        KeywiseTrackRecord probe;
        probe.bpm = c.bpm;
        EXPECT_EQ (KeywiseLibrarySearchFilter::parse (c.text).matches (probe), c.matches) << c.bpm << " " << c.text;
    }
}

TEST (KeywiseLibrarySearchFilterTest, WordsAreLookedForInEveryTextOfTheTrackWhateverTheirCase)
{
    KeywiseTrackRecord local;
    local.path = "/Music/House/Deep/a.wav";
    local.fileName = "a.wav";
    // The search for "(blue)" is met by the tag's number 4, as no text set here contains that
    // word.
    local.finderTags = { { "Warmup", 4 } };
    // The title begins with an accented capital and the search below types the small letter, so
    // ignoring case has to work beyond ASCII.
    local.identity.title = juce::String (juce::CharPointer_UTF8 ("\xc3\x89t\xc3\xa9 Nights"));
    local.identity.providerIds["beatport"] = "7654321";

    KeywiseTrackRecord shared;
    // This record has no path; the searches find it by its collection's name, its file name and
    // its BPM.
    shared.sharedCollectionId = "c1";
    shared.collectionTrackId = "t1";
    shared.sharedCollectionName = "Friday Crate";
    shared.fileName = "b.flac";
    shared.bpm = 128.5;

    // Slash and backslash count as the same separator. "a.wav/music" would match if the file name
    // and the path were joined into one text, so it guards the border between them. In the last
    // case the word fits and the clause does not, and both are needed.
    const std::tuple<const KeywiseTrackRecord*, const char*, bool> cases[] {
        { &local, "Music/House", true },
        { &local, "music\\house", true },
        { &local, "(blue)", true },
        { &local, "\xc3\xa9t\xc3\xa9 nights", true },
        { &local, "beatport", true },
        { &local, "765", true },
        { &local, "Techno", false },
        { &shared, "friday", true },
        { &shared, "FLAC", true },
        { &shared, "bpm:128-129", true },
        { &local, "a.wav/music", false },
        { &shared, "bpm:120 friday", false },
    };

    // The precomputed texts the Library view searches give the same answers, and no match spans
    // two texts.
    for (const auto& [track, text, expected] : cases)
    {
        const auto search = juce::String (juce::CharPointer_UTF8 (text));
        EXPECT_EQ (trackMatchesSearch (*track, search), expected) << text;
        const auto filter = KeywiseLibrarySearchFilter::parse (search);
        EXPECT_EQ (filter.matchesSearchTexts (*track, KeywiseLibrarySearchFilter::makeSearchTexts (*track)), expected) << text;
    }
}

TEST (KeywiseLibrarySearchFilterTest, ASearchNarrowsAnotherOnlyWithItsWordsInsideAndTheSameClauses)
{
    // The longer search narrows the shorter one when its words contain the other's, whatever their
    // case, and the clauses are equal. bpm:128 does not narrow bpm:128.0, because a track at 128.4
    // matches the first and not the second, so a list already filtered by the second would lack
    // it.
    const std::tuple<const char*, const char*, bool> cases[] {
        { "wareh", "war", true },
        { "war", "wareh", false },
        { "house", "", true },
        { "ARTIST 12", "tist 1", true },
        { "artist bpm:128", "artist", false },
        { "artist bpm:128", "art bpm:128", true },
        { "art bpm:128", "art bpm:128.0", false },
        { "bpm:", "bpm:1", false },
    };

    for (const auto& [longer, shorter, expected] : cases)
        EXPECT_EQ (KeywiseLibrarySearchFilter::parse (longer).narrows (KeywiseLibrarySearchFilter::parse (shorter)), expected)
            << longer << " / " << shorter;
}

TEST (KeywiseLibrarySearchFilterTest, OffsetAndLimitCutOnePage)
{
    struct Case
    {
        int offset;
        int limit;
        const char* expected;
    };

    // A limit of 0 or less means no limit, so { 3, -1 } gives the rest from track 3. A negative
    // offset counts as 0, and an offset at or beyond the 4 tracks gives an empty page.
    const Case cases[] { { 1, 2, "12" }, { 0, 0, "0123" }, { -1, 1, "0" }, { 3, -1, "3" }, { 4, 2, "" }, { 99, 2, "" } };

    for (const auto& c : cases)
    {
        std::vector<KeywiseTrackRecord> tracks (4);

        for (int i = 0; i < 4; ++i)
            tracks[(size_t) i].fileName = juce::String (i);

        KeywiseLibrary::QueryOptions options;
        options.offset = c.offset;
        options.limit = c.limit;
        KeywiseLibrary::applyOffsetAndLimit (tracks, options);

        juce::String page;

        for (const auto& t : tracks)
            page << t.fileName;

        EXPECT_EQ (page, c.expected) << c.offset << "/" << c.limit;
    }
}
