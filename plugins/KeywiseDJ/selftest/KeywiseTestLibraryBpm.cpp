// Checks of the BPM clause of the Library search and of batches of manual BPM corrections.

#include "KeywiseTest.h"

#include "KeywiseFactoryTransitionPresets.h"
#include "KeywiseLibrary.h"
#include "KeywiseLibrarySearchFilter.h"
#include "KeywiseMatchSettings.h"
#include "KeywiseSQLiteValues.h"
#include "KeywiseTrackRows.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"
#include "PluginTests.h"

namespace
{
// Keeps the order of the tracks, so comparing two of these lists checks the sort order as well as
// which tracks were found.
juce::StringArray fileNamesOf (const std::vector<KeywiseTrackRecord>& tracks)
{
    juce::StringArray names;

    for (const auto& track : tracks)
        names.add (track.fileName);

    return names;
}

// Builds a well-formed content hash: repeatedDigit (1) is 64 ones. Only a single digit gives 64
// characters. The shape matters because setBpmOverride refuses a text such as
// "not-a-content-hash".
juce::String repeatedDigit (int digit)
{
    return juce::String::repeatedString (juce::String (digit), 64);
}
} // namespace

// Runs one table of searches through the in-memory filter and through both database queries, so
// the three have to agree on every row. Pagination and the rounding limits are then checked
// separately.
void KeywiseTest::runBpmSearchTest()
{
    const auto database = juce::File::getCurrentWorkingDirectory().getChildFile ("unit-tests-keywise-library-bpm-search.sqlite");
    removeTestDatabase (database);

    // Each value has its own role. 64.0 is corrected to 128.0 below, 127.96 reaches 128 only by
    // rounding, 128.5 sits on the rounding limit, and 130.0 is the upper end of the ranges. 0.0 is
    // a track without a usable tempo, and its index 4 appears in no expected result.
    const double detected[] { 64.0, 127.96, 128.5, 130.0, 0.0 };
    std::vector<KeywiseTrackRecord> fixtures;

    for (int i = 0; i < 5; ++i)
    {
        auto track = makeAnalyzedTestTrack (database.getSiblingFile ("bpm-search-" + juce::String (i) + ".wav").getFullPathName(), detected[i]);
        // Corrections are stored by content hash, so each fixture needs its own. With a shared
        // hash the correction of fixture 0 would reach the other tracks too.
        track.contentHash = repeatedDigit (i + 1);
        track.identity.artist = i == 0 ? "Selected Artist" : "Another Artist";
        fixtures.push_back (track);
    }

    // The in-memory filter reads these records directly and needs the correction here. The
    // database gets it from the setBpmOverride call below.
    fixtures[0].bpmOverride = 128.0;

    expectTrue (KeywiseLibrary::upsertTracks (database, fixtures, buildTrackUpsertSql(), {}, 0).succeeded(),
                "expected BPM search fixtures to save");
    expectTrue (KeywiseLibrary::setBpmOverride (database, fixtures[0].contentHash, 128.0).succeeded(),
                "expected a corrected BPM search fixture");

    // Reads each character as one fixture index, so "013" names fixtures 0, 1 and 3 in that order.
    // This works for at most ten fixtures, and an empty text stands for no match.
    auto expectedNames = [&fixtures] (const char* indexes) {
        juce::StringArray names;

        for (const auto* p = indexes; *p != 0; ++p)
            names.add (fixtures[(size_t) (*p - '0')].fileName);

        return names;
    };

    auto options = [&database] (const juce::String& searchText) {
        KeywiseLibrary::QueryOptions query;
        query.databaseFile = database;
        query.searchText = searchText;
        return query;
    };

    // The typed precision decides the rounding. "bpm:128" compares whole numbers, so 127.96
    // matches as 128 while 128.5 becomes 129 and does not. "bpm:128.0" compares one decimal, and
    // 127.96 still matches as 128.0. "bpm:64" finds nothing because fixture 0 is searched by its
    // corrected 128.0. Several clauses must all hold, and one malformed clause, as in "bpm:128
    // bpm:", empties the whole result. Words before, after or around a clause remain an ordinary
    // text search.
    const std::pair<const char*, const char*> searches[] {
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
    };

    for (const auto& [text, expected] : searches)
    {
        const auto filter = KeywiseLibrarySearchFilter::parse (text);

        // Checks all five fixtures for every search, so a wrong extra match fails just as a
        // missing one does. Index i counts as expected when its digit occurs in the row's text.
        for (int i = 0; i < 5; ++i)
            expectTrue (filter.matches (fixtures[(size_t) i]) == juce::String (expected).containsChar ('0' + i),
                        "unexpected in-memory match for " + juce::String (text));

        // Both queries have to return the names in ascending fixture order, since the lists are
        // compared element by element.
        for (const auto& result : { KeywiseLibrary::queryTracks (options (text)), KeywiseLibrary::queryLibrary (options (text)) })
            expectTrue (result.succeeded() && fileNamesOf (result.tracks) == expectedNames (expected),
                        "unexpected database match for " + juce::String (text));
    }

    struct Page
    {
        int offset;
        int limit;
        const char* expected;
    };
    // "bpm:128-130" matches the four fixtures 0 to 3, and the pages cut into that list. Offset 1
    // with limit 2 gives "12". A limit of 0 or below means no limit, and a negative offset counts
    // as 0. Offset 4, just past the last match, gives an empty page without an error, as 99 does.
    const Page pages[] { { 1, 2, "12" }, { 0, 0, "0123" }, { -1, 1, "0" }, { 3, -1, "3" }, { 4, 2, "" }, { 99, 2, "" } };

    for (const auto& page : pages)
    {
        auto query = options ("bpm:128-130");
        query.offset = page.offset;
        query.limit = page.limit;
        query.includeKeyProfileResults = true;

        const auto local = KeywiseLibrary::queryTracks (query);
        const auto view = KeywiseLibrary::queryLibrary (query);

        // Looping over pointers avoids copying both results into the initializer list.
        for (const auto* result : { &local, &view })
            expectTrue (result->succeeded() && fileNamesOf (result->tracks) == expectedNames (page.expected),
                        "expected pagination after BPM filtering");

        // The two counts mean different things. For offset 1 and limit 2, queryTracks reports the
        // 2 rows it returned while queryLibrary reports all 4 matches. The total stays 4 even when
        // the page is empty.
        expectTrue (local.count == (int) local.tracks.size() && view.count == 4,
                    "expected catalog totals before pagination and local query counts for the returned page");
    }

    // The record has collection ids but no path. 128.5 lies within 128-129 with or without
    // rounding, so the result depends on the missing path and not on the tempo.
    KeywiseTrackRecord shared;
    shared.sharedCollectionId = "bpm-search-collection";
    shared.collectionTrackId = "bpm-search-track";
    shared.bpm = 128.5;
    expectTrue (trackMatchesSearch (shared, "bpm:128-129"), "expected BPM filters to include path-free shared tracks");

    // The file name equals the search text, so this track would be found if a malformed clause
    // were treated as plain text.
    KeywiseTrackRecord lookAlike;
    lookAlike.fileName = "bpm:fast";
    expectTrue (! trackMatchesSearch (lookAlike, "bpm:fast"), "expected malformed BPM filters not to select similarly named tracks");

    // 128.4 rounds to 128 for the whole-number search, but at one decimal it differs from 128.0
    // and equals 128.4.
    KeywiseTrackRecord probe;
    probe.bpm = 128.4;
    expectTrue (trackMatchesSearch (probe, "bpm:128") && ! trackMatchesSearch (probe, "bpm:128.0") && trackMatchesSearch (probe, "bpm:128.4"),
                "expected typed decimal precision to narrow rounded BPM searches");

    // 127.5 rounds up to 128, and every operator has to use that rounded value. That is why
    // ">=128" holds and "<128" does not, although the raw value is lower.
    probe.bpm = 127.5;
    expectTrue (trackMatchesSearch (probe, "bpm:128") && trackMatchesSearch (probe, "bpm:>=128") && ! trackMatchesSearch (probe, "bpm:<128"),
                "expected consistent rounding at the lower whole-BPM boundary");

    // 128.5 rounds up to 129, so it belongs to ">128" and to neither "128" nor "<=128". Together
    // with 127.5 this shows that whole number 128 covers 127.5 up to, but not including, 128.5.
    probe.bpm = 128.5;
    expectTrue (! trackMatchesSearch (probe, "bpm:128") && trackMatchesSearch (probe, "bpm:>128") && ! trackMatchesSearch (probe, "bpm:<=128"),
                "expected consistent rounding at the upper whole-BPM boundary");

    removeTestDatabase (database);
}

// The steps build on each other: every batch starts from the corrections the previous one left,
// and the same batch vector is edited and applied again. Moving a step changes what the later
// checks see.
void KeywiseTest::runBatchBpmOverrideTest()
{
    const auto database = juce::File::getCurrentWorkingDirectory().getChildFile ("unit-tests-keywise-library-bpm-batch.sqlite");
    removeTestDatabase (database);

    // Two tracks share the tempo that selects them, and the third, at 100.0, is never part of a
    // batch. The last check uses it to show that other tracks stay as they were.
    const double detected[] { 128.0, 128.0, 100.0 };
    std::vector<KeywiseTrackRecord> fixtures;

    for (int i = 0; i < 3; ++i)
    {
        auto track = makeAnalyzedTestTrack (database.getSiblingFile ("batch-bpm-" + juce::String (i) + ".wav").getFullPathName(), detected[i]);
        track.contentHash = repeatedDigit (i + 1);
        fixtures.push_back (track);
    }

    expectTrue (KeywiseLibrary::upsertTracks (database, fixtures, buildTrackUpsertSql(), {}, 0).succeeded(),
                "expected batch BPM fixtures to save");

    auto query = [&database] (const juce::String& searchText, bool view) {
        KeywiseLibrary::QueryOptions options;
        options.databaseFile = database;
        options.searchText = searchText;
        return view ? KeywiseLibrary::queryLibrary (options) : KeywiseLibrary::queryTracks (options);
    };

    std::vector<KeywiseLibrary::BpmOverride> batch;

    // The loop reads a member of the returned temporary, which keeps the whole result alive until
    // the loop ends. Each entry becomes 128.0 / 2.0 = 64.0, which is exact, so later checks can
    // compare with ==.
    for (const auto& track : query ("bpm:128", true).tracks)
        batch.push_back ({ track.contentHash, track.getEffectiveBpm() / 2.0 });

    auto apply = [&database] (const std::vector<KeywiseLibrary::BpmOverride>& entries, const KeywiseLibrary::Operation& operation = {}) {
        return KeywiseLibrary::setBpmOverrides (database, entries, operation);
    };

    // Shows that a refused batch left nothing behind. Both selected tracks must still be at 64
    // before and after it, so a single entry written as 128.0 brings the size down to 1.
    auto twoStillHalved = [&] { return query ("bpm:64", false).tracks.size() == 2; };

    const auto halved = apply (batch);
    expectTrue (batch.size() == 2 && halved.succeeded() && halved.count == 2, "expected one batch to halve all selected BPMs");
    expectTrue (query ("bpm:128", true).tracks.empty(), "expected corrected tracks to leave the original BPM search");

    // Starts from the size check because the loop below would pass on an empty result.
    bool evidenceKept = twoStillHalved();

    for (const auto& track : query ("bpm:64", false).tracks)
        evidenceKept = evidenceKept && track.bpm == 128.0 && track.bpmOverride == std::optional<double> (64.0);

    expectTrue (evidenceKept, "expected the batch to preserve detector evidence");

    batch[0].bpm = 75.0;
    batch[1].bpm = 90.0;
    expectTrue (apply (batch).succeeded(), "expected a batch to support different corrected tempos");

    // Besides replacing 75.0 and 90.0, this brings both tracks back to 64.0, the state
    // twoStillHalved needs in the refused batches that follow.
    batch[0].bpm = batch[1].bpm = 64.0;
    expectTrue (apply (batch).succeeded(), "expected a fixed BPM batch to replace existing corrections");

    // The valid entry comes first and the refused 301.0 second, so a batch that kept its earlier
    // writes would leave the first track at 128.0.
    batch[0].bpm = 128.0;
    batch[1].bpm = 301.0;
    const auto outOfRange = apply (batch);
    expectTrue (! outOfRange.succeeded() && outOfRange.count == 0 && twoStillHalved(), "expected an invalid batch to roll back every correction");

    // Saved because the next line overwrites the entry with an empty hash, and the cancellation
    // step needs the real one again.
    const auto hashOfSecond = batch[1].contentHash;
    batch[1] = { {}, 128.0 };
    expectTrue (! apply (batch).succeeded() && twoStillHalved(), "expected a missing content identity to roll back the batch");

    // Both entries are valid again, so only the cancellation can stop this batch.
    batch[1] = { hashOfSecond, 128.0 };
    int written = 0;
    KeywiseLibrary::Operation counting;
    // The two callbacks share the counter: progress records how many entries are done, and
    // isCancelled answers true once that is above 0. The cancellation therefore comes after work
    // has been reported, not before the batch starts.
    counting.progress = [&written] (int done, int) { written = done; };
    counting.isCancelled = [&written] { return written > 0; };
    const auto cancelled = apply (batch, counting);
    expectTrue (cancelled.cancelled && cancelled.count == 0 && twoStillHalved(), "expected cancellation after the first write to roll back the batch");

    // Both conditions are needed. If the last entry won, the track would stay at 64.0 and only the
    // success flag would show it; if the first won, twoStillHalved would fail.
    expectTrue (! apply ({ { fixtures[0].contentHash, 128.0 }, { fixtures[0].contentHash, 64.0 } }).succeeded() && twoStillHalved(),
                "expected conflicting edits to identical audio to roll back instead of choosing a value by row order");
    expectTrue (apply ({ { fixtures[0].contentHash, 64.0 }, { fixtures[0].contentHash, 64.0 } }).succeeded(),
                "expected identical audio copies to accept a shared correction");

    // A tempo of 0.0 removes a correction instead of storing one.
    batch[0].bpm = batch[1].bpm = 0.0;
    expectTrue (apply (batch).succeeded(), "expected reset to remove all selected corrections");

    const auto reset = query ({}, false).tracks;
    bool restored = reset.size() == 3;

    // Compares by position, so the unsorted query has to return the tracks in fixture order. The
    // size check in restored comes first and keeps the index within the three detected values.
    for (size_t i = 0; restored && i < reset.size(); ++i)
        restored = reset[i].getEffectiveBpm() == detected[i] && ! reset[i].bpmOverride.has_value();

    expectTrue (restored, "expected reset to restore detector BPMs and leave unselected tracks untouched");
    removeTestDatabase (database);
}

// Follows one correction through a schema migration, a rescan, changed content, removal, reimport
// and reset. The corrected record is edited and stored again along the way, while the correction
// itself lives in the database under hash h1.
void KeywiseTest::runManualBpmOverrideTest()
{
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto database = folder.getChildFile ("unit-tests-keywise-library-bpm-overrides.sqlite");
    removeTestDatabase (database);

    const auto h1 = repeatedDigit (1), h2 = repeatedDigit (2), h3 = repeatedDigit (3);
    // The tempos are chosen so that the correction reverses the order: detected 64.0 sorts before
    // 100.0, corrected 128.0 after it.
    auto corrected = makeAnalyzedTestTrack (folder.getChildFile ("bpm-corrected.wav").getFullPathName(), 64.0);
    corrected.contentHash = h1;
    auto other = makeAnalyzedTestTrack (folder.getChildFile ("bpm-other.wav").getFullPathName(), 100.0);
    other.contentHash = h3;

    auto store = [&database] (const KeywiseTrackRecord& track) {
        return KeywiseLibrary::upsertTracks (database, { track }, buildTrackUpsertSql(), {}, 0);
    };

    const auto setUp = KeywiseLibrary::upsertTracks (database, { corrected, other }, buildTrackUpsertSql(), {}, 0);
    expectTrue (setUp.succeeded(), "manual BPM correction setup failed: " + setUp.error);

    {
        PluginSQLiteDatabase connection;
        juce::String error;
        // The order matters: SQLite drops a table's indexes with the table, so dropping the index
        // second would fail. The chain stops at the first failure, which leaves its message in
        // error.
        const bool versionOne = connection.open (database, error) && connection.execute ("drop index track_bpm_overrides_bpm_index", error)
                                && connection.execute ("drop table track_bpm_overrides", error)
                                && connection.execute ("pragma user_version = 1", error);
        expectTrue (versionOne, "expected a schema-version-one BPM migration fixture: " + error);
    }

    KeywiseLibrary::QueryOptions options;
    options.databaseFile = database;

    // An ordinary query is enough to trigger the migration, and both stored tracks have to come
    // through it.
    const auto migrated = KeywiseLibrary::queryTracks (options);
    expectTrue (migrated.succeeded() && migrated.count == 2, "schema-version-one BPM migration failed: " + migrated.error);

    {
        PluginSQLiteDatabase connection;
        juce::String error;
        bool current = false;

        if (connection.open (database, error))
        {
            PluginSQLiteStatement version (connection, "pragma user_version", error);
            // The column may be read only after the step has returned a row. If opening or
            // stepping fails, current stays false and the check fails.
            current = stepStatement (version, error) == KeywiseStepResult::row && version.getColumnInt (0) == 2;
        }

        expectTrue (current, "expected the existing Library to migrate to schema version 2: " + error);
    }

    const auto correction = KeywiseLibrary::setBpmOverride (database, h1, 128.0);
    expectTrue (correction.succeeded(), "manual BPM correction failed: " + correction.error);
    expectTrue (! KeywiseLibrary::setBpmOverride (database, h1, 20.0).succeeded()
                    && ! KeywiseLibrary::setBpmOverride (database, "not-a-content-hash", 128.0).succeeded(),
                "expected invalid manual BPM corrections and content identities to be rejected");

    // Stays set for all later queries. They look the track up by path, so the order does not
    // affect them.
    options.sortColumn = KeywiseLibrary::SortColumn::bpm;

    // Points into the result, which must outlive the pointer: never pass it a temporary.
    auto findCorrected = [&] (const KeywiseLibrary::TrackQueryResult& result) -> const KeywiseTrackRecord* {
        for (const auto& track : result.tracks)
            if (track.path == corrected.path)
                return &track;

        return nullptr;
    };

    const auto sorted = KeywiseLibrary::queryTracks (options);
    expectTrue (sorted.succeeded() && sorted.tracks.size() == 2 && sorted.tracks[0].path == other.path,
                "expected BPM sorting to use the manually corrected value");

    const auto* stored = findCorrected (sorted);
    expectTrue (stored != nullptr && stored->bpm == 64.0 && stored->bpmOverride == std::optional<double> (128.0),
                "expected detected BPM evidence to remain separate from the used BPM");

    KeywiseMatchSettings rules;
    rules.transitionProfile = factoryTransitionProfile (0);
    expectTrue (stored->getReadiness (KeywiseTrackAvailability::available, true) && stored->fitsMix (128.0, rules),
                "expected Mix planning to use the corrected BPM");

    // The same path and hash with a new detected value act as a rescan. The stored record carries
    // no correction, so the effective 128.0 must come from the entry kept for h1.
    corrected.bpm = 65.0;
    const auto unchanged = store (corrected);
    {
        const auto result = KeywiseLibrary::queryTracks (options);
        const auto* track = findCorrected (result);
        expectTrue (unchanged.succeeded() && track != nullptr && track->bpm == 65.0 && track->getEffectiveBpm() == 128.0,
                    "expected a rescan of unchanged content to retain the manual BPM correction while refreshing detection evidence");
    }

    // The path stays the same but the hash becomes h2, for which no correction exists. The track
    // falls back to its detected 66.0, and the entry for h1 stays in place.
    corrected.bpm = 66.0;
    corrected.contentHash = h2;
    const auto changedContent = store (corrected);
    {
        const auto result = KeywiseLibrary::queryTracks (options);
        const auto* track = findCorrected (result);
        expectTrue (changedContent.succeeded() && track != nullptr && ! track->bpmOverride.has_value() && track->bpm == 66.0,
                    "expected changed file content to stop applying a stale BPM correction");
    }

    // Returning to h1 after the removal finds the old correction again, so neither the h2 version
    // nor removing the track deleted it. The effective tempo is 128.0 although 70.0 was just
    // detected.
    const auto removal = KeywiseLibrary::removeTracks (database, { corrected.path }, {});
    corrected.bpm = 70.0;
    corrected.contentHash = h1;
    const auto reimport = store (corrected);
    {
        const auto result = KeywiseLibrary::queryTracks (options);
        const auto* track = findCorrected (result);
        expectTrue (removal.succeeded() && reimport.succeeded() && track != nullptr && track->getEffectiveBpm() == 128.0,
                    "expected a content-addressed BPM correction to survive removal and reimport of unchanged audio");
    }

    // With the correction gone the track shows 70.0, the value of the last store, and not the 64.0
    // it was first imported with.
    const auto reset = KeywiseLibrary::setBpmOverride (database, h1, 0.0);
    {
        const auto result = KeywiseLibrary::queryTracks (options);
        const auto* track = findCorrected (result);
        expectTrue (reset.succeeded() && track != nullptr && ! track->bpmOverride.has_value() && track->bpm == 70.0,
                    "expected resetting a correction to restore the latest detected BPM");
    }

    removeTestDatabase (database);
}
