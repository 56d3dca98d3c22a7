/*
 * Moves track rows between SQLite and KeywiseTrackRecord in both directions. The SQL texts are
 * built from the one column list in trackColumns(), while the reading and binding code addresses
 * columns by fixed position, so the order of that list and the numbers used here must change
 * together. Reading has two steps: readTrackRowValues takes everything out of the statement and
 * keeps the JSON columns as text, then decodeTrackRowDocuments parses that text without the
 * statement, which lets another thread do it. Writing goes through bindTrackRow, with group
 * membership and key-profile rows bound to statements of their own. Unknown numbers and empty
 * optional texts are stored as null.
 */
#include "KeywiseTrackRows.h"

#include "KeywiseLoudnessContourNames.h"
#include "KeywisePathKeys.h"
#include "KeywiseRowTextCache.h"
#include "KeywiseSQLiteValues.h"
#include "PluginJson.h"
#include "PluginPathText.h"
#include "PluginSQLiteStatement.h"

namespace
{
// The JSON columns are read back by a parser only. They hold the writer's single-line form: the
// multi-line one puts every evidence value on a line of its own, and skipping that layout was a
// tenth of the time of reading a large Library.
juce::String toJsonColumnText (const juce::var& value)
{
    return PluginJson::toString (value, true);
}

// Empty text, which is also what a null column yields, counts as no document and is not handed to
// the parser. The value may be used only when this returns true.
bool parseJsonText (const juce::String& text, juce::var& value)
{
    return text.isNotEmpty() && PluginJson::parse (text, value).wasOk();
}

bool bindInt64 (PluginSQLiteStatement& statement, int index, juce::int64 value, juce::String& error)
{
    return bindValue (statement, index, value, error);
}

// The cache is optional: with a null pointer the text is read straight from the statement. Callers
// use this for columns whose values recur from row to row, such as extension, status, key names
// and group, and read ids, file names and hashes directly.
juce::String sharedColumnText (const PluginSQLiteStatement& statement, int column, KeywiseRowTextCache* texts)
{
    return texts != nullptr ? texts->columnText (statement, column) : statement.getColumnText (column);
}

juce::String sharedColumnPathText (const PluginSQLiteStatement& statement, int column, KeywiseRowTextCache* texts)
{
    return texts != nullptr ? texts->columnPathText (statement, column) : statement.getColumnPathText (column);
}
} // namespace

// Each form walks the columns in the same order, so the n-th name, the n-th placeholder and the
// n-th bound parameter belong together.
juce::String buildTrackColumnList (TrackColumnListForm form)
{
    juce::StringArray items;

    for (const auto& column : trackColumns())
    {
        const juce::String name (column.name);

        switch (form)
        {
            case TrackColumnListForm::columnDefinitions: items.add (name + " " + column.declaration); break;
            case TrackColumnListForm::columnNames: items.add (name); break;
            case TrackColumnListForm::columnPlaceholders: items.add ("?"); break;
            case TrackColumnListForm::updateAssignments:
                // The path is the conflict target and so already equal. The portable id is left
                // out so that a rescan of a known path keeps the id the track was first stored
                // with, even when another one is bound.
                if (name == "path" || name == "portable_id")
                    break;

                // A known hash is never lost to a write that has none.
                items.add (name == "content_hash" ? name + "=coalesce(excluded." + name + "," + name + ")"
                                                  : name + "=excluded." + name);
                break;
        }
    }

    return items.joinIntoString (",");
}

// Built once, on the first call. An unknown path inserts a full row; for a known path every column
// but path and portable id is replaced, and a null content hash keeps the stored one.
const juce::String& buildTrackUpsertSql()
{
    static const juce::String sql = "insert into tracks (" + buildTrackColumnList (TrackColumnListForm::columnNames)
                                    + ") values (" + buildTrackColumnList (TrackColumnListForm::columnPlaceholders)
                                    + ") on conflict(path) do update set "
                                    + buildTrackColumnList (TrackColumnListForm::updateAssignments);
    return sql;
}

// Takes the same parameters as the full upsert, so bindTrackRow serves both. When the path already
// has a row, only status, error and a newly known hash change: marking a track "Queued" leaves its
// earlier key, level and tempo results in place.
const juce::String& buildTrackStatusUpsertSql()
{
    static const juce::String sql = "insert into tracks (" + buildTrackColumnList (TrackColumnListForm::columnNames)
                                    + ") values (" + buildTrackColumnList (TrackColumnListForm::columnPlaceholders)
                                    + ") on conflict(path) do update set status=excluded.status,error=excluded.error,"
                                      "content_hash=coalesce(excluded.content_hash,tracks.content_hash)";
    return sql;
}

// Parameters 1 and 2 are the path and portable id of the new row, parameter 3 is the path of the
// row to copy. A source path without a row inserts nothing and is no SQL error; a new path that
// already has a row makes the insert fail, since there is no conflict clause.
const juce::String& buildTrackCopySql()
{
    static const juce::String sql = [] {
        juce::String text = "insert into tracks (" + buildTrackColumnList (TrackColumnListForm::columnNames) + ") select ?,?";
        const auto& columns = trackColumns();

        // Starts at 2 because the two placeholders stand in for the first two columns. The list
        // must therefore begin with path and portable_id, in that order.
        for (size_t i = 2; i < columns.size(); ++i)
            text << "," << columns[i].name;

        return text + " from tracks where path=?";
    }();

    return sql;
}

// Reads ten neighbouring columns from the given position and moves the position past them: called
// with 20, it reads 20 to 29 and leaves 30. The start and end keys have only text and keycode;
// root, mode and accuracy exist for the whole track alone.
void readKeyProfileResultColumns (KeywiseKeyProfileResult& result, const PluginSQLiteStatement& statement, int& column,
                                  KeywiseRowTextCache* texts)
{
    const auto c = column;
    result.keyResult.keyText = sharedColumnText (statement, c, texts);
    result.keyResult.keycode = sharedColumnText (statement, c + 1, texts);
    result.keyResult.rootName = sharedColumnText (statement, c + 2, texts);
    result.keyResult.modeName = sharedColumnText (statement, c + 3, texts);
    result.keyResult.rootValue = statement.getColumnInt (c + 4);
    result.keyResult.accuracyPercent = statement.getColumnInt (c + 5);
    result.keyStartResult.keyText = sharedColumnText (statement, c + 6, texts);
    result.keyStartResult.keycode = sharedColumnText (statement, c + 7, texts);
    result.keyEndResult.keyText = sharedColumnText (statement, c + 8, texts);
    result.keyEndResult.keycode = sharedColumnText (statement, c + 9, texts);
    column = c + 10;

    // Numbers without a key to belong to are leftovers, not a measurement.
    if (result.keyResult.keyText.isEmpty() && result.keyResult.keycode.isEmpty())
    {
        // SQLite reads a null integer as 0, and 0 is a real root (A), so a row without a key has
        // to be set back to -1 explicitly.
        result.keyResult.rootValue = -1;
        result.keyResult.accuracyPercent = -1;
    }
}

// Expects the track columns at 0 to 19, the ten key-result columns at 20 to 29, then group id,
// group name, rating and BPM override at 30 to 33. A query that feeds this must select them in
// that order.
void readTrackRowValues (KeywiseTrackRecord& record, const PluginSQLiteStatement& statement,
                         const KeywiseKeyProfile& requestedProfile, KeywiseTrackRowDocuments& documents,
                         KeywiseRowTextCache* texts)
{
    // Clears whatever a reused record held, so nothing of the previous row survives in a field
    // this row does not set.
    record = KeywiseTrackRecord();
    record.path = statement.getColumnPathText (0);
    record.portableId = statement.getColumnText (1);
    record.fileName = statement.getColumnText (2);
    record.parentPath = sharedColumnPathText (statement, 3, texts);
    record.extension = sharedColumnText (statement, 4, texts);
    record.fileSize = getColumnInt64 (statement, 5);
    record.modifiedTimeMs = getColumnInt64 (statement, 6);
    record.contentHash = statement.getColumnText (7);
    record.scannedTimeMs = getColumnInt64 (statement, 8);
    record.status = sharedColumnText (statement, 9, texts);
    record.error = sharedColumnText (statement, 10, texts);
    record.sampleRate = getColumnReal (statement, 11);
    record.numChannels = statement.getColumnInt (12);
    record.lengthInSamples = getColumnInt64 (statement, 13);
    record.durationSeconds = getColumnReal (statement, 14);
    // The three documents are only copied out as text here; the record's identity, key evidence
    // and level analysis stay at their defaults until decodeTrackRowDocuments runs.
    documents.identity = statement.getColumnText (15);
    documents.keyAnalysis = statement.getColumnText (16);
    documents.levelAnalysis = statement.getColumnText (17);
    record.bpm = getColumnReal (statement, 18);
    record.bpmAccuracyPercent = statement.getColumnInt (19);

    KeywiseKeyProfileResult active;
    int column = 20;
    readKeyProfileResultColumns (active, statement, column, texts);
    // The ten key columns do not carry their profile, so it comes from the caller, who must pass
    // the profile the query selected the key result for.
    active.profile = requestedProfile;
    record.setActiveKeyResult (active);

    record.groupId = sharedColumnText (statement, 30, texts);
    record.groupName = sharedColumnText (statement, 31, texts);
    // A stored rating outside the range is pulled to its nearest end: 9 becomes 5 and -2 becomes
    // 0, which means unrated.
    record.personalRating = juce::jlimit (0, 5, statement.getColumnInt (32));

    record.bpmOverride = readBpmOverrideColumn (statement, 33);
}

// Both limits are accepted: 40 and 300 are returned, 39.9 is not. Without a value here,
// getEffectiveBpm falls back to the detected tempo.
std::optional<double> readBpmOverrideColumn (const PluginSQLiteStatement& statement, int column)
{
    // The table refuses other values; a hand-edited file is still not allowed to set one.
    if (! isColumnNull (statement, column))
        if (const auto manual = getColumnReal (statement, column); manual >= 40.0 && manual <= 300.0)
            return manual;

    return std::nullopt;
}

// Each document is handled on its own and its error text is dropped, so a damaged one neither
// fails the row nor stops the others from being read. Only the two arguments are touched, so
// separate rows can be decoded at the same time.
void decodeTrackRowDocuments (KeywiseTrackRecord& record, const KeywiseTrackRowDocuments& documents)
{
    juce::var json;
    juce::String ignored;

    if (parseJsonText (documents.identity, json))
        record.identity.fromJson (json, ignored);

    if (parseJsonText (documents.keyAnalysis, json))
        record.keyAnalysis.fromJson (json, ignored);

    if (parseJsonText (documents.levelAnalysis, json))
        KeywiseLevelAnalysis::fromJson (json, record.levelAnalysis, ignored);
}

void readTrackRow (KeywiseTrackRecord& record, const PluginSQLiteStatement& statement, const KeywiseKeyProfile& requestedProfile,
                   KeywiseRowTextCache* texts)
{
    KeywiseTrackRowDocuments documents;
    readTrackRowValues (record, statement, requestedProfile, documents, texts);
    decodeTrackRowDocuments (record, documents);
}

bool bindTrackRow (PluginSQLiteStatement& upsert, const KeywiseTrackRecord& record, juce::String& error)
{
    return bindTrackRow (upsert, record, record.portableId, error);
}

// The separate id lets a caller store the record under another portable id than its own. An empty
// one gets a fresh random id, which takes effect only if the row is inserted, because neither
// upsert changes the id of an existing row.
bool bindTrackRow (PluginSQLiteStatement& upsert, const KeywiseTrackRecord& record, const juce::String& portableId,
                   juce::String& error)
{
    // Only the identity falls back to the name taken from the path; the file name column receives
    // the record's own text, even when empty.
    const auto identity = makeTrackIdentityForFile (record.identity, record.fileName.isNotEmpty() ? record.fileName : displayFileNameOfPath (record.path));

    // Parameters count from 1 and result columns from 0, so parameter 8, the hash, comes back as
    // column 7. The chain stops at the first failed bind and leaves its message in error. An empty
    // hash must go in as null, because coalesce would take an empty text as a value and overwrite
    // the stored hash. Key evidence or levels that are not valid are bound as null, which in the
    // full upsert replaces an earlier analysis.
    const bool bound =
        upsert.bindPathText (1, record.path, error)
        && upsert.bindText (2, portableId.isNotEmpty() ? portableId : makeRandomIdentifier(), error)
        && upsert.bindText (3, record.fileName, error)
        && upsert.bindPathText (4, record.parentPath, error)
        && upsert.bindText (5, record.extension, error)
        && bindInt64 (upsert, 6, record.fileSize, error)
        && bindInt64 (upsert, 7, record.modifiedTimeMs, error)
        && bindValue (upsert, 8, KeywiseSQLiteValue::textOrNull (record.contentHash), error)
        && bindInt64 (upsert, 9, record.scannedTimeMs, error)
        && upsert.bindText (10, record.status, error)
        && bindValue (upsert, 11, KeywiseSQLiteValue::textOrNull (record.error), error)
        && bindOptionalReal (upsert, 12, record.sampleRate, error)
        && bindOptionalInt (upsert, 13, record.numChannels, error)
        && bindInt64 (upsert, 14, record.lengthInSamples, error)
        && bindOptionalReal (upsert, 15, record.durationSeconds, error)
        && upsert.bindText (16, toJsonColumnText (identity.toJson()), error)
        && bindValue (upsert, 17, record.keyAnalysis.isValid() ? KeywiseSQLiteValue (toJsonColumnText (record.keyAnalysis.toJson())) : KeywiseSQLiteValue (nullptr), error)
        && bindValue (upsert, 18, record.levelAnalysis.isValid() ? KeywiseSQLiteValue (toJsonColumnText (record.levelAnalysis.toJson())) : KeywiseSQLiteValue (nullptr), error)
        && bindOptionalReal (upsert, 19, record.bpm, error)
        && bindOptionalInt (upsert, 20, record.bpmAccuracyPercent, error);

    return bound && upsert.stepToCompletion (error);
}

// Both statements are the caller's and are reused from track to track. The explicit ungrouped id
// removes the membership, and any other id sets it.
bool writeTrackGroupMembership (PluginSQLiteStatement& membershipDelete, PluginSQLiteStatement& membershipUpsert,
                                const KeywiseTrackRecord& record, juce::String& error)
{
    // A rescan without a destination group keeps the track where it is.
    if (record.groupId.isEmpty())
        return true;

    if (record.groupId == ungroupedGroupId())
    {
        // The outcome is kept before the reset, so the statement is ready for the next track after
        // a failure too. Deleting a membership that does not exist also succeeds.
        const bool ok = membershipDelete.bindPathText (1, record.path, error) && membershipDelete.stepToCompletion (error);
        membershipDelete.reset();
        return ok;
    }

    const bool ok = membershipUpsert.bindPathText (1, record.path, error)
                    && membershipUpsert.bindText (2, record.groupId, error)
                    && membershipUpsert.stepToCompletion (error);
    membershipUpsert.reset();
    return ok;
}

bool bindKeyProfileRow (PluginSQLiteStatement& insert, const juce::String& path, const KeywiseKeyProfileResult& result,
                        juce::String& error)
{
    // Id, contour and level all come from the same normalised profile, so the stored id agrees
    // with the two columns beside it.
    const auto profile = result.profile.normalised();
    const auto& whole = result.keyResult;

    // The braced list fills parameters 1 to 8 by position, and the numbered binds continue at 9. A
    // value added to the list shifts every number after it.
    const bool ok = bindValues (insert,
                                { KeywiseSQLiteValue::path (path),
                                  profile.toId(),
                                  keyContourToLoudnessContour (profile.contourType),
                                  profile.referenceSpl,
                                  KeywiseSQLiteValue::textOrNull (whole.keyText),
                                  KeywiseSQLiteValue::textOrNull (whole.keycode),
                                  KeywiseSQLiteValue::textOrNull (whole.rootName),
                                  KeywiseSQLiteValue::textOrNull (whole.modeName) },
                                error)
                    && bindOptionalInt (insert, 9, whole.rootValue, error)
                    && bindOptionalInt (insert, 10, whole.accuracyPercent, error)
                    && bindValue (insert, 11, KeywiseSQLiteValue::textOrNull (result.keyStartResult.keyText), error)
                    && bindValue (insert, 12, KeywiseSQLiteValue::textOrNull (result.keyStartResult.keycode), error)
                    && bindValue (insert, 13, KeywiseSQLiteValue::textOrNull (result.keyEndResult.keyText), error)
                    && bindValue (insert, 14, KeywiseSQLiteValue::textOrNull (result.keyEndResult.keycode), error)
                    && insert.stepToCompletion (error);

    insert.reset();
    return ok;
}

// Zero is stored as a value, as root 0 (A) requires; only negative numbers, such as the -1 used
// for unknown, become null.
bool bindOptionalInt (PluginSQLiteStatement& statement, int parameterIndex, int32_t value, juce::String& error)
{
    return value < 0 ? statement.bindNull (parameterIndex, error)
                     : bindValue (statement, parameterIndex, (juce::int64) value, error);
}

// Here zero means unknown as well: a BPM or duration of 0.0 is stored as null. A value that is not
// a number fails the comparison and becomes null too.
bool bindOptionalReal (PluginSQLiteStatement& statement, int parameterIndex, double value, juce::String& error)
{
    return value > 0.0 ? bindValue (statement, parameterIndex, value, error)
                       : statement.bindNull (parameterIndex, error);
}
