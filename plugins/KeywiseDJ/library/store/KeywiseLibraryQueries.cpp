// Reading the local tracks: each track joined with its key result for one profile, its group,
// rating and manual BPM. A whole read filters in one statement and sorts the records; a page, a
// "bpm:" search and a streamed read choose their rows on narrow columns, then read those whole.

#include "KeywiseTrackQuery.h"

#include "KeywiseLibraryBatch.h"
#include "KeywiseLibrarySearchFilter.h"
#include "KeywisePathKeys.h"
#include "KeywiseRowTextCache.h"
#include "KeywiseSQLiteValues.h"
#include "KeywiseTrackRowDecoder.h"
#include "KeywiseTrackRows.h"
#include "KeywiseUnicodeCase.h"
#include "PluginBackgroundRelease.h"
#include "PluginPathText.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <numeric>
#include <unordered_map>

namespace
{
const char* const modeWords[] { "ionian", "dorian", "phrygian", "lydian", "mixolydian", "aeolian", "locrian" };

// The texts of a row that the Library search looks in, as the filter reads them in a record: the
// paths with "/" for "\", names, then the identity's values; the key texts of the requested profile
// and the group name are matched in their own tables, once for all rows, which spares every row
// the lookups of its key and group rows.
const char* const searchedColumns[] { "replace(t.path,'\\','/')", "replace(t.parent_path,'\\','/')", "t.file_name", "t.extension" };
const char* const searchedKeyColumns[] { "key", "keycode", "key_start", "keycode_start", "key_end", "keycode_end" };

juce::String likeSearchPattern (const char* column)
{
    return "keywise_upper(" + juce::String (column) + ") like ? escape '\\'";
}

// A search without a "bpm:" clause is done by the statement; one with a clause needs the BPM in use
// of every decoded record, and is applied to them.
bool searchesInSql (const KeywiseLibrarySearchFilter& filter)
{
    return ! filter.hasBpmClause && filter.words.isNotEmpty();
}

// The LIKE pattern of the search's words, matched against texts upper-cased as the filter compares
// them. "\" is read as "/", as the filter reads it, so the escape character only ever guards the
// "%" and "_" typed in the words, which are plain characters there.
juce::String searchPatternOf (const KeywiseLibrarySearchFilter& filter)
{
    const auto needle = toUnicodeUpperCase (filter.words.replaceCharacter ('\\', '/'));
    return "%" + needle.replace ("%", "\\%").replace ("_", "\\_") + "%";
}

// Called by SQLite every 1000 virtual-machine instructions, so a cancel request stops a long
// statement without waiting for its next row.
int queryProgressHandler (void* context)
{
    return static_cast<const KeywiseLibrary::QueryOptions*> (context)->shouldStop() ? 1 : 0;
}

juce::String sortKeyOf (int sortColumn)
{
    switch (sortColumn)
    {
        case KeywiseLibrary::SortColumn::path: return "t.path collate nocase";
        case KeywiseLibrary::SortColumn::keycode: return "k.keycode collate nocase";
        case KeywiseLibrary::SortColumn::bpm: return "coalesce(b.bpm,t.bpm)";
        case KeywiseLibrary::SortColumn::duration: return "t.duration_seconds";
        case KeywiseLibrary::SortColumn::scannedTime: return "t.scanned_time_ms";
        default: return "t.file_name collate nocase";
    }
}

juce::StringArray namedGroupFilters (const KeywiseLibrary::QueryOptions& options)
{
    juce::StringArray named;

    for (const auto& filter : options.groupFilters)
        if (filter.isNotEmpty() && filter != ungroupedGroupId())
            named.add (filter);

    return named;
}

// SQLite's NOCASE collation: ASCII letters folded, the UTF-8 bytes compared, the shorter first.
int compareNoCase (const char* a, const char* b)
{
    auto fold = [] (unsigned char c) { return c >= 'A' && c <= 'Z' ? (unsigned char) (c + 32) : c; };
    const auto* x = reinterpret_cast<const unsigned char*> (a);
    const auto* y = reinterpret_cast<const unsigned char*> (b);

    for (;; ++x, ++y)
    {
        const auto p = fold (*x), q = fold (*y);

        if (p != q || p == 0)
            return p < q ? -1 : (p > q ? 1 : 0);
    }
}

int compareNoCase (const juce::String& a, const juce::String& b)
{
    return compareNoCase (a.toRawUTF8(), b.toRawUTF8());
}

// The stored column holds the bytes a file URI stands for, and SQL orders those.
int comparePathsNoCase (const juce::String& a, const juce::String& b)
{
    if (! isFileUriText (a) && ! isFileUriText (b))
        return compareNoCase (a, b);

    return compareNoCase (bytesOfPathText (a).c_str(), bytesOfPathText (b).c_str());
}

// A sort value that may be NULL, which SQL orders before every number.
int compareOptional (bool hasA, double a, bool hasB, double b)
{
    if (hasA != hasB)
        return hasA ? 1 : -1;

    return ! hasA || a == b ? 0 : (a < b ? -1 : 1);
}

int modeRank (const juce::String& mode)
{
    for (int rank = 0; rank < (int) std::size (modeWords); ++rank)
        if (mode.equalsIgnoreCase (modeWords[rank]))
            return rank;

    return -1;
}

// The order of buildTrackQueryOrderClause on records: the track query reads an unpaged result in
// table order and sorts it here, which spares SQLite sorting every row with its documents.
bool sortsBeforeInQuery (const KeywiseTrackRecord& a, const KeywiseTrackRecord& b, const KeywiseLibrary::QueryOptions& options)
{
    const int sign = options.descending ? -1 : 1;
    int r = 0;

    switch (options.sortColumn)
    {
        case KeywiseLibrary::SortColumn::rating:
            if ((a.personalRating > 0) != (b.personalRating > 0))
                return a.personalRating > 0;

            r = sign * compareOptional (true, a.personalRating, true, b.personalRating);
            break;

        case KeywiseLibrary::SortColumn::key:
        {
            if ((a.keyRootValue >= 0) != (b.keyRootValue >= 0))
                return a.keyRootValue >= 0;

            r = sign * compareOptional (true, a.keyRootValue, true, b.keyRootValue);

            if (r == 0)
            {
                const auto rankA = modeRank (a.keyMode), rankB = modeRank (b.keyMode);

                if ((rankA >= 0) != (rankB >= 0))
                    return rankA >= 0;

                r = sign * compareOptional (true, rankA, true, rankB);
            }

            break;
        }

        case KeywiseLibrary::SortColumn::path: r = sign * comparePathsNoCase (a.path, b.path); break;
        case KeywiseLibrary::SortColumn::keycode: r = sign * compareNoCase (a.keycode, b.keycode); break;
        case KeywiseLibrary::SortColumn::bpm:
            r = sign * compareOptional (a.getEffectiveBpm() > 0.0, a.getEffectiveBpm(), b.getEffectiveBpm() > 0.0, b.getEffectiveBpm());
            break;
        case KeywiseLibrary::SortColumn::duration:
            r = sign * compareOptional (a.durationSeconds > 0.0, a.durationSeconds, b.durationSeconds > 0.0, b.durationSeconds);
            break;
        case KeywiseLibrary::SortColumn::scannedTime:
            r = sign * (a.scannedTimeMs == b.scannedTimeMs ? 0 : (a.scannedTimeMs < b.scannedTimeMs ? -1 : 1));
            break;
        default:
            r = sign * compareNoCase (a.fileName, b.fileName);
            break;
    }

    return r != 0 ? r < 0 : compareNoCase (a.fileName, b.fileName) < 0;
}

void sortAsQueried (std::vector<KeywiseTrackRecord>& tracks, const KeywiseLibrary::QueryOptions& options)
{
    std::vector<size_t> order (tracks.size());
    std::iota (order.begin(), order.end(), (size_t) 0);
    std::stable_sort (order.begin(), order.end(),
                      [&] (size_t x, size_t y) { return sortsBeforeInQuery (tracks[x], tracks[y], options); });

    std::vector<KeywiseTrackRecord> sorted;
    sorted.reserve (tracks.size());

    for (auto index : order)
        sorted.push_back (std::move (tracks[index]));

    tracks = std::move (sorted);
}

// A cancelled read must not wait for the records it read to be freed.
KeywiseLibrary::TrackQueryResult cancelledResult (KeywiseLibrary::TrackQueryResult result,
                                                  std::vector<KeywiseTrackRecord> readTracks = {})
{
    PluginBackgroundRelease::release (std::move (readTracks));
    PluginBackgroundRelease::release (std::move (result.tracks));
    result.cancelled = true;
    result.error.clear();
    result.tracks.clear();
    result.count = 0;
    return result;
}
} // namespace

juce::String buildTrackQueryWhereClause (const KeywiseLibrary::QueryOptions& options)
{
    // A search with a "bpm:" clause is not part of the statement: queryTracks applies it to the
    // decoded rows.
    juce::StringArray conditions;
    juce::StringArray alternatives;

    if (searchesInSql (KeywiseLibrarySearchFilter::parse (options.searchText)))
    {
        juce::StringArray matches, keyMatches;

        for (const auto* column : searchedColumns)
            matches.add (likeSearchPattern (column));

        for (const auto* column : searchedKeyColumns)
            keyMatches.add (likeSearchPattern (column));

        matches.add ("keywise_identity_like(t.identity_json,?)");
        matches.add ("t.path in (select path from track_key_profiles where profile_id=? and (" + keyMatches.joinIntoString (" or ") + "))");
        matches.add ("t.path in (select m.path from track_group_membership m join library_groups g on g.id=m.group_id where "
                     + likeSearchPattern ("g.name") + ")");
        conditions.add ("(" + matches.joinIntoString (" or ") + ")");
    }

    if (options.groupFilters.contains (ungroupedGroupId()))
        alternatives.add ("m.group_id is null");

    if (const auto named = namedGroupFilters (options); ! named.isEmpty())
        alternatives.add ("m.group_id in (?" + juce::String::repeatedString (",?", named.size() - 1) + ")");

    if (! alternatives.isEmpty())
        conditions.add ("(" + alternatives.joinIntoString (" or ") + ")");

    return conditions.isEmpty() ? juce::String() : " where " + conditions.joinIntoString (" and ");
}

juce::String buildTrackQueryOrderClause (const KeywiseLibrary::QueryOptions& options)
{
    const juce::String direction (options.descending ? " desc" : " asc");
    const juce::String tieBreak (", t.file_name collate nocase asc");

    if (options.sortColumn == KeywiseLibrary::SortColumn::rating)
        return " order by case when r.rating is null then 1 else 0 end asc, r.rating" + direction + tieBreak;

    if (options.sortColumn == KeywiseLibrary::SortColumn::key)
    {
        juce::StringArray quoted, ranks;

        for (int rank = 0; rank < (int) std::size (modeWords); ++rank)
        {
            quoted.add ("'" + juce::String (modeWords[rank]) + "'");
            ranks.add ("when '" + juce::String (modeWords[rank]) + "' then " + juce::String (rank));
        }

        return " order by case when k.key_root_value is null then 1 else 0 end asc, k.key_root_value" + direction
               + ", case when lower(k.key_mode) in (" + quoted.joinIntoString (", ") + ") then 0 else 1 end asc, "
                                                                                       "case lower(k.key_mode) "
               + ranks.joinIntoString (" ") + " else 0 end" + direction + tieBreak;
    }

    return " order by " + sortKeyOf (options.sortColumn) + direction + tieBreak;
}

namespace
{
// Ratings are keyed by path key, which on Linux is the stored path itself.
const char* const trackJoins = " from tracks t left join track_key_profiles k on k.path=t.path and k.profile_id=? left join "
                               "track_group_membership m on m.path=t.path left join library_groups g on g.id=m.group_id "
                               "left join track_ratings r on r.reference_key=t.path left join track_bpm_overrides b on "
                               "b.content_hash=t.content_hash";

juce::String wholeRowColumns()
{
    juce::StringArray columns;

    for (const auto& column : trackColumns())
        columns.add ("t." + juce::String (column.name));

    return columns.joinIntoString (",")
           + ",k.key,k.keycode,k.key_root,k.key_mode,k.key_root_value,k.key_accuracy_percent,k.key_start,"
             "k.keycode_start,k.key_end,k.keycode_end,m.group_id,g.name,r.rating,b.bpm";
}

juce::String pagingClause (const KeywiseLibrary::QueryOptions& options)
{
    juce::String sql;

    if (options.limit > 0)
        sql << " limit " << options.limit;
    else if (options.offset > 0)
        sql << " limit -1";

    if (options.offset > 0)
        sql << " offset " << options.offset;

    return sql;
}

juce::String buildTrackQuerySql (const KeywiseLibrary::QueryOptions& options, bool ordered)
{
    return "select " + wholeRowColumns() + trackJoins + buildTrackQueryWhereClause (options)
           + (ordered ? buildTrackQueryOrderClause (options) : juce::String()) + pagingClause (options);
}
} // namespace

juce::String buildTrackQuerySql (const KeywiseLibrary::QueryOptions& options)
{
    return buildTrackQuerySql (options, true);
}

bool bindTrackQueryParameters (PluginSQLiteStatement& statement, const KeywiseLibrary::QueryOptions& options, juce::String& error)
{
    int index = 1;

    if (! statement.bindText (index++, options.keyProfile.normalised().toId(), error))
        return false;

    if (const auto filter = KeywiseLibrarySearchFilter::parse (options.searchText); searchesInSql (filter))
    {
        const auto pattern = searchPatternOf (filter);

        // The texts and the identity, the profile and its key texts, the group name.
        for (size_t i = 0; i <= std::size (searchedColumns); ++i)
            if (! statement.bindText (index++, pattern, error))
                return false;

        if (! statement.bindText (index++, options.keyProfile.normalised().toId(), error))
            return false;

        for (size_t i = 0; i <= std::size (searchedKeyColumns); ++i)
            if (! statement.bindText (index++, pattern, error))
                return false;
    }

    for (const auto& group : namedGroupFilters (options))
        if (! statement.bindText (index++, group, error))
            return false;

    return true;
}

bool loadKeyProfileRows (PluginSQLiteDatabase& database, std::vector<KeywiseTrackRecord>& records, juce::String& error,
                         const KeywiseLibrary::QueryOptions& options)
{
    if (records.empty())
        return true;

    std::unordered_map<juce::String, size_t> indexByKey;
    indexByKey.reserve (records.size());

    for (size_t i = 0; i < records.size(); ++i)
        indexByKey[pathKeyFor (records[i].path)] = i;

    PluginSQLiteStatement statement (database, "select path,profile_id,key,keycode,key_root,key_mode,key_root_value,"
                                               "key_accuracy_percent,key_start,keycode_start,key_end,keycode_end from "
                                               "track_key_profiles order by path,profile_id",
                                     error);

    if (statement.getHandle() == nullptr)
        return false;

    // The rows come grouped by path: its key is worked out once per track, not once per profile.
    std::unordered_map<juce::String, KeywiseKeyProfile> parsedProfiles;
    KeywiseRowTextCache texts;
    juce::String previousPath;
    KeywiseTrackRecord* target = nullptr;

    auto readRow = [&] {
        if (const auto path = statement.getColumnPathText (0); path != previousPath || target == nullptr)
        {
            previousPath = path;
            const auto found = indexByKey.find (pathKeyFor (path));
            target = found != indexByKey.end() ? &records[found->second] : nullptr;

            if (target == nullptr)
                previousPath.clear();
        }

        if (target == nullptr)
            return true;

        KeywiseKeyProfileResult result;
        const auto profileId = statement.getColumnText (1);

        // A Library holds a handful of distinct profile ids over many rows.
        if (auto known = parsedProfiles.find (profileId); known != parsedProfiles.end())
            result.profile = known->second;
        else if (KeywiseKeyProfile::fromId (profileId, result.profile))
            parsedProfiles.emplace (profileId, result.profile);
        else
        {
            error = "Keywise DJ library contains an invalid key profile";
            return false;
        }

        int column = 2;
        readKeyProfileResultColumns (result, statement, column, &texts);
        target->keyProfiles.push_back (std::move (result));
        return true;
    };

    return forEachRow (statement, error, readRow, options.isCancelled) == KeywiseRowsEnd::done;
}

bool loadPathAliases (PluginSQLiteDatabase& database, std::vector<KeywiseTrackRecord>& records, juce::String& error,
                      const KeywiseLibrary::QueryOptions& options)
{
    if (records.empty())
        return true;

    std::unordered_map<juce::String, size_t> indexById;
    indexById.reserve (records.size());

    for (size_t i = 0; i < records.size(); ++i)
        indexById[records[i].portableId] = i;

    PluginSQLiteStatement statement (database, "select portable_id,path from track_path_aliases order by "
                                               "created_time_ms,path_key",
                                     error);

    if (statement.getHandle() == nullptr)
        return false;

    auto readRow = [&] {
        const auto found = indexById.find (statement.getColumnText (0));

        if (found == indexById.end())
            return true;

        auto& aliases = records[found->second].pathAliases;
        const auto alias = statement.getColumnPathText (1);

        for (const auto& existing : aliases)
            if (samePathKey (existing, alias))
                return true;

        aliases.add (alias);
        return true;
    };

    return forEachRow (statement, error, readRow, options.isCancelled) == KeywiseRowsEnd::done;
}

void KeywiseLibrary::applyOffsetAndLimit (std::vector<KeywiseTrackRecord>& tracks, const QueryOptions& options)
{
    const auto offset = (size_t) juce::jmin ((juce::int64) tracks.size(), (juce::int64) juce::jmax (0, options.offset));
    tracks.erase (tracks.begin(), tracks.begin() + (std::ptrdiff_t) offset);

    if (options.limit > 0 && (size_t) options.limit < tracks.size())
        tracks.erase (tracks.begin() + options.limit, tracks.end());
}

namespace
{
using RowId = sqlite3_int64;
using SortColumn = KeywiseLibrary::SortColumn;

// Rows read whole and decoded together; a batch is also what a streamed read hands over at a time.
constexpr size_t rowBatchSize = 1024;

bool isKnownSort (int sortColumn)
{
    return sortColumn >= SortColumn::fileName && sortColumn <= SortColumn::scannedTime;
}

// The query's rows as ids only, with the BPM columns when a "bpm:" clause is to be applied to them.
// The sort and the cut work on these narrow rows, so that a deep page no longer sorts every row
// with its documents. Ties keep table order, as the in-memory sort of a whole read does.
juce::String buildRowIdSql (const KeywiseLibrary::QueryOptions& options, bool sorted, bool withBpm)
{
    return juce::String ("select t.rowid") + (withBpm ? ",t.bpm,b.bpm" : "") + trackJoins + buildTrackQueryWhereClause (options)
           + (sorted ? buildTrackQueryOrderClause (options) + ",t.rowid" : juce::String (" order by t.rowid"))
           + pagingClause (options);
}

// The read of the whole rows a query chose, one row at a time and within the snapshot the ids
// came from.
class RowReader
{
public:
    RowReader (PluginSQLiteDatabase& database, const KeywiseLibrary::QueryOptions& optionsToUse, juce::String& errorToFill)
        : options (optionsToUse),
          profileId (options.keyProfile.normalised().toId()),
          statement (database, "select " + wholeRowColumns() + trackJoins + " where t.rowid=?", errorToFill),
          error (errorToFill)
    {
    }

    using OnBatch = std::function<bool (std::vector<KeywiseTrackRecord>& records, std::vector<RowId>& ids)>;

    // The rows of the ids, in their order, a batch at a time. With words, only the rows that match
    // them count: the first skip of these are passed over, and the read ends once take (0: no
    // limit) are kept. False from onBatch stops the read.
    KeywiseRowsEnd read (const std::vector<RowId>& ids, const KeywiseLibrarySearchFilter* words, size_t skip, size_t take,
                         const OnBatch& onBatch)
    {
        if (statement.getHandle() == nullptr)
            return KeywiseRowsEnd::failed;

        size_t next = 0, kept = 0;

        while (next < ids.size() && (take == 0 || kept < take))
        {
            // A page that words narrow reads a little past what it still needs, not a whole batch.
            const auto wanted = words == nullptr || take == 0 ? rowBatchSize : std::clamp (2 * (skip + take - kept), (size_t) 64, rowBatchSize);
            const auto end = std::min (ids.size(), next + wanted);
            std::vector<RowId> batchIds;
            KeywiseTrackRowDecoder decoder;

            for (; next < end; ++next)
            {
                bool found = false;

                if (const auto step = readRow (ids[next], decoder, found); step != KeywiseRowsEnd::done)
                {
                    decoder.cancel();
                    return step;
                }

                if (found)
                    batchIds.push_back (ids[next]);
            }

            auto records = decoder.finish();

            if (words != nullptr)
            {
                size_t to = 0;

                for (size_t from = 0; from < records.size(); ++from)
                {
                    if (! words->matches (records[from]) || (take > 0 && kept >= take))
                        continue;

                    if (skip > 0)
                    {
                        --skip;
                        continue;
                    }

                    ++kept;

                    if (to != from)
                        records[to] = std::move (records[from]);

                    batchIds[to++] = batchIds[from];
                }

                records.resize (to);
                batchIds.resize (to);
            }

            if (! records.empty() && ! onBatch (records, batchIds))
                return KeywiseRowsEnd::stopped;
        }

        return KeywiseRowsEnd::done;
    }

private:
    KeywiseRowsEnd readRow (RowId id, KeywiseTrackRowDecoder& decoder, bool& found)
    {
        if (options.shouldStop())
            return KeywiseRowsEnd::stopped;

        statement.reset();

        if (! bindValues (statement, { profileId, (juce::int64) id }, error))
            return KeywiseRowsEnd::failed;

        bool interrupted = false;
        const auto step = stepStatement (statement, error, &interrupted);

        if (step == KeywiseStepResult::failed)
            return interrupted ? KeywiseRowsEnd::stopped : KeywiseRowsEnd::failed;

        // The snapshot holds every id it gave; a row gone all the same is left out.
        found = step == KeywiseStepResult::row;

        if (found)
        {
            KeywiseTrackRecord record;
            KeywiseTrackRowDocuments documents;
            readTrackRowValues (record, statement, options.keyProfile, documents, &texts);
            decoder.add (std::move (record), std::move (documents));
        }

        return KeywiseRowsEnd::done;
    }

    const KeywiseLibrary::QueryOptions& options;
    const juce::String profileId;
    PluginSQLiteStatement statement;
    juce::String& error;
    KeywiseRowTextCache texts;
};

// The ids of the query's rows in its order (table order for a sort column outside the known ones
// without paging, as a whole read leaves them). A "bpm:" clause is applied to each row's BPM as it
// is read, so no row outside it is decoded; the page is then cut here, unless words remain, which
// need the decoded row: then every id inside the clause is given.
KeywiseRowsEnd selectRowIds (PluginSQLiteDatabase& database, const KeywiseLibrary::QueryOptions& options,
                             const KeywiseLibrarySearchFilter& filter, std::vector<RowId>& ids, juce::String& error)
{
    const bool paged = options.limit > 0 || options.offset > 0;
    auto sqlOptions = options;

    if (filter.hasBpmClause)
    {
        sqlOptions.limit = 0;
        sqlOptions.offset = 0;
    }

    const bool sorted = isKnownSort (options.sortColumn) || (paged && ! filter.hasBpmClause);
    PluginSQLiteStatement statement (database, buildRowIdSql (sqlOptions, sorted, filter.hasBpmClause), error);

    if (statement.getHandle() == nullptr || ! bindTrackQueryParameters (statement, sqlOptions, error))
        return KeywiseRowsEnd::failed;

    const bool cutHere = filter.hasBpmClause && filter.words.isEmpty();
    auto skip = (size_t) juce::jmax (0, options.offset);
    const auto take = (size_t) juce::jmax (0, options.limit);

    auto readRow = [&] {
        if (filter.hasBpmClause)
        {
            const auto manual = readBpmOverrideColumn (statement, 2);

            if (! filter.matchesEffectiveBpm (manual.has_value() ? *manual : getColumnReal (statement, 1)))
                return true;

            if (cutHere && skip > 0)
            {
                --skip;
                return true;
            }
        }

        ids.push_back (sqlite3_column_int64 (statement.getHandle(), 0));
        return true;
    };

    const auto end = forEachRow (statement, error, readRow, [&] { return options.shouldStop() || (cutHere && take > 0 && ids.size() >= take); });
    return end == KeywiseRowsEnd::stopped && ! options.shouldStop() ? KeywiseRowsEnd::done : end;
}

// Both reads of a chosen page see one state of the file.
class ReadSnapshot
{
public:
    explicit ReadSnapshot (PluginSQLiteDatabase& databaseToUse) : database (databaseToUse)
    {
        juce::String ignored;
        open = executeStatement (database, "begin", {}, ignored);
    }

    ~ReadSnapshot()
    {
        juce::String ignored;

        if (open)
            executeStatement (database, "commit", {}, ignored);
    }

private:
    PluginSQLiteDatabase& database;
    bool open = false;
};

// Opens the Library and readies the connection for the query; false when the result is to be
// returned as it stands.
bool openTrackQuery (const KeywiseLibrary::QueryOptions& options, bool readOnly, KeywiseLibrary::TrackQueryResult& result,
                     PluginSQLiteDatabase& database, const KeywiseLibrarySearchFilter& filter)
{
    result.databaseFile = resolveLibraryDatabaseFile (options.databaseFile);

    if (options.shouldStop())
    {
        result = cancelledResult (std::move (result));
        return false;
    }

    if (! openLibraryForReading (result, options.databaseFile, database, readOnly))
        return false;

    if (options.isCancelled != nullptr)
        sqlite3_progress_handler (database.getHandle(), 1000, queryProgressHandler, const_cast<KeywiseLibrary::QueryOptions*> (&options));

    juce::String error;

    if (searchesInSql (filter) && ! registerTrackSearchFunctions (database, error))
    {
        result.error = error;
        return false;
    }

    return true;
}

bool attachSideRows (PluginSQLiteDatabase& database, std::vector<KeywiseTrackRecord>& tracks, juce::String& error,
                     const KeywiseLibrary::QueryOptions& options)
{
    return (! options.includeKeyProfileResults || loadKeyProfileRows (database, tracks, error, options))
           && loadPathAliases (database, tracks, error, options);
}

// A read that ended without its rows: cancelled, or failed with its error text.
KeywiseLibrary::TrackQueryResult endedResult (KeywiseLibrary::TrackQueryResult result, const KeywiseLibrary::QueryOptions& options,
                                              const juce::String& error, std::vector<KeywiseTrackRecord> readTracks = {})
{
    if (options.shouldStop() || error.isEmpty())
        return cancelledResult (std::move (result), std::move (readTracks));

    PluginBackgroundRelease::release (std::move (readTracks));
    result.error = error;
    return result;
}

// A whole unpaged read without a "bpm:" clause: the statement filters, the rows come in table order
// and are decoded meanwhile, and the sort is done on the records.
KeywiseLibrary::TrackQueryResult readWholeQuery (PluginSQLiteDatabase& database, const KeywiseLibrary::QueryOptions& options,
                                                 KeywiseLibrary::TrackQueryResult result)
{
    juce::String error;
    KeywiseRowTextCache texts;
    KeywiseTrackRowDecoder decoder;
    bool interrupted = false;
    auto step = KeywiseStepResult::failed;

    {
        PluginSQLiteStatement statement (database, buildTrackQuerySql (options, false), error);

        if (statement.getHandle() == nullptr || ! bindTrackQueryParameters (statement, options, error))
        {
            result.error = error.isNotEmpty() ? error : juce::String ("database handle is unavailable");
            return result;
        }

        while (! options.shouldStop())
        {
            step = stepStatement (statement, error, &interrupted);

            if (step != KeywiseStepResult::row)
                break;

            KeywiseTrackRecord record;
            KeywiseTrackRowDocuments documents;
            readTrackRowValues (record, statement, options.keyProfile, documents, &texts);
            decoder.add (std::move (record), std::move (documents));
        }
    }

    if (options.shouldStop() || interrupted)
    {
        decoder.cancel();
        return cancelledResult (std::move (result));
    }

    if (step != KeywiseStepResult::done)
    {
        decoder.cancel();
        result.error = error;
        return result;
    }

    auto tracks = decoder.finish();

    // A sort column outside the known ones asks for table order (the Library view sorts by itself).
    if (isKnownSort (options.sortColumn))
        sortAsQueried (tracks, options);

    if (! attachSideRows (database, tracks, error, options))
        return endedResult (std::move (result), options, error, std::move (tracks));

    result.tracks = std::move (tracks);
    result.count = countTracks (result.tracks);
    return result;
}

// The ids of the rows to list, exact: with words left after a "bpm:" clause, the rows inside the
// clause are decoded once to find the ones that match, within the page.
KeywiseRowsEnd selectListedRowIds (PluginSQLiteDatabase& database, const KeywiseLibrary::QueryOptions& options,
                                   const KeywiseLibrarySearchFilter& filter, std::vector<RowId>& ids, juce::String& error)
{
    if (const auto end = selectRowIds (database, options, filter, ids, error); end != KeywiseRowsEnd::done)
        return end;

    if (! filter.hasBpmClause || filter.words.isEmpty())
        return KeywiseRowsEnd::done;

    std::vector<RowId> matched;
    RowReader reader (database, options, error);
    const auto end = reader.read (ids, &filter, (size_t) juce::jmax (0, options.offset), (size_t) juce::jmax (0, options.limit),
                                  [&matched] (std::vector<KeywiseTrackRecord>& records, std::vector<RowId>& batchIds) {
        PluginBackgroundRelease::release (std::move (records));
        matched.insert (matched.end(), batchIds.begin(), batchIds.end());
        return true;
    });
    ids = std::move (matched);
    return end;
}

// The search follows the Library page's rules: Unicode case, "\" read as "/", the group name and
// the identity's values, and "%" and "_" as plain characters. Without a "bpm:" clause the statement
// applies them through the connection's own functions; with one, the clause is applied to each
// row's BPM columns and the words to the decoded rows inside it. A page, a "bpm:" search and a
// streamed read choose their rows on narrow columns and read only those whole.
KeywiseLibrary::TrackQueryResult runTrackQuery (const KeywiseLibrary::QueryOptions& options, bool readOnly)
{
    KeywiseLibrary::TrackQueryResult result;
    PluginSQLiteDatabase database;
    const auto filter = KeywiseLibrarySearchFilter::parse (options.searchText);

    if (! openTrackQuery (options, readOnly, result, database, filter))
        return result;

    if (options.limit <= 0 && options.offset <= 0 && ! filter.hasBpmClause)
        return readWholeQuery (database, options, std::move (result));

    juce::String error;
    std::vector<RowId> ids;
    std::vector<KeywiseTrackRecord> tracks;
    ReadSnapshot snapshot (database);
    const bool wordsLeft = filter.hasBpmClause && filter.words.isNotEmpty();
    auto end = selectRowIds (database, options, filter, ids, error);

    if (end == KeywiseRowsEnd::done)
    {
        RowReader reader (database, options, error);
        end = reader.read (ids, wordsLeft ? &filter : nullptr, wordsLeft ? (size_t) juce::jmax (0, options.offset) : 0,
                           wordsLeft ? (size_t) juce::jmax (0, options.limit) : 0,
                           [&tracks] (std::vector<KeywiseTrackRecord>& records, std::vector<RowId>&) {
            tracks.insert (tracks.end(), std::make_move_iterator (records.begin()), std::make_move_iterator (records.end()));
            return true;
        });
    }

    if (end != KeywiseRowsEnd::done || ! attachSideRows (database, tracks, error, options))
        return endedResult (std::move (result), options, end == KeywiseRowsEnd::stopped ? juce::String() : error, std::move (tracks));

    result.tracks = std::move (tracks);
    result.count = countTracks (result.tracks);
    return result;
}
} // namespace

KeywiseLibrary::TrackQueryResult KeywiseLibrary::queryTracks (const QueryOptions& options)
{
    return runTrackQuery (options, false);
}

KeywiseLibrary::TrackQueryResult queryTracksReadOnly (const KeywiseLibrary::QueryOptions& options)
{
    return runTrackQuery (options, true);
}

KeywiseLibrary::TrackQueryResult streamTracksReadOnly (const KeywiseLibrary::QueryOptions& options,
                                                       const std::function<bool (const juce::File&, size_t)>& onStart,
                                                       const std::function<bool (std::vector<KeywiseTrackRecord>&)>& onBatch)
{
    KeywiseLibrary::TrackQueryResult result;
    PluginSQLiteDatabase database;
    const auto filter = KeywiseLibrarySearchFilter::parse (options.searchText);

    if (! openTrackQuery (options, true, result, database, filter))
        return result;

    juce::String error;
    std::vector<RowId> ids;
    ReadSnapshot snapshot (database);
    auto end = selectListedRowIds (database, options, filter, ids, error);

    if (end == KeywiseRowsEnd::done && ! onStart (result.databaseFile, ids.size()))
        end = KeywiseRowsEnd::stopped;

    if (end == KeywiseRowsEnd::done)
    {
        RowReader reader (database, options, error);
        end = reader.read (ids, nullptr, 0, 0, [&] (std::vector<KeywiseTrackRecord>& records, std::vector<RowId>&) {
            if (! attachSideRows (database, records, error, options))
                return false;

            const bool handed = onBatch (records);
            PluginBackgroundRelease::release (std::move (records));
            return handed;
        });
    }

    if (end != KeywiseRowsEnd::done)
        return endedResult (std::move (result), options, end == KeywiseRowsEnd::failed || error.isNotEmpty() ? error : juce::String());

    return result;
}
