#pragma once

// The mapping between KeywiseTrackRecord and the rows of the Library database: reading one row of
// the track query into a record, binding a record to the statements that write tracks,
// track_group_membership and track_key_profiles, and the statement texts of the tracks table, all
// built from trackColumns. The writes and queries own the statements, transactions and loops.
//
// Value conventions, both ways: optional texts (content hash, error, key texts) are NULL when empty
// and read back empty; optional reals are NULL unless greater than 0, optional integers NULL when
// negative; the JSON columns hold the project's JSON writer's text of one whole object.

#include "KeywiseLibrary.h"

#include <optional>

class KeywiseRowTextCache;
class PluginSQLiteStatement;

/** The forms in which buildTrackColumnList writes the 20 tracks columns, joined by ",". */
enum class TrackColumnListForm
{
    columnDefinitions,  // "path text primary key not null,..."
    columnNames,        // "path,portable_id,..."
    columnPlaceholders, // "?,?,..."
    updateAssignments   // "file_name=excluded.file_name,...": all but path and portable_id
};

juce::String buildTrackColumnList (TrackColumnListForm form);

/** Stores a record: a new path inserts the row; an existing one keeps its path, its portable id and
    (when the new one is NULL) its content hash, and takes every other column. */
const juce::String& buildTrackUpsertSql();

/** The scan queue's placeholder write: a new path inserts the row; an existing one changes only its
    status, its error and, when one is given, its content hash. */
const juce::String& buildTrackStatusUpsertSql();

/** Copies a row to a new path (parameter 1) under a new portable id (2) from the row at path (3). */
const juce::String& buildTrackCopySql();

/** Resets the record to its defaults and fills it from the current row of the track query: the 20
    tracks columns, the 10 key columns of the requested profile, group id and name, rating and
    manual BPM. JSON that does not parse leaves its field as the reader left it. With a text cache,
    the texts that repeat over rows (folder, extension, status, error, key texts, group) are shared. */
void readTrackRow (KeywiseTrackRecord& record, const PluginSQLiteStatement& statement, const KeywiseKeyProfile& requestedProfile,
                   KeywiseRowTextCache* texts = nullptr);

/** The JSON texts of a row's identity, key evidence and level analysis. Decoding them is most of
    the work of reading a row, so a large query reads rows with readTrackRowValues and decodes the
    texts apart (readTrackRow is the two in one). */
struct KeywiseTrackRowDocuments
{
    juce::String identity;
    juce::String keyAnalysis;
    juce::String levelAnalysis;
};

/** readTrackRow without decoding the JSON columns, whose texts go to documents. */
void readTrackRowValues (KeywiseTrackRecord& record, const PluginSQLiteStatement& statement,
                         const KeywiseKeyProfile& requestedProfile, KeywiseTrackRowDocuments& documents,
                         KeywiseRowTextCache* texts = nullptr);

/** The manual BPM of a row's column: none for NULL or a value outside 40 to 300. */
std::optional<double> readBpmOverrideColumn (const PluginSQLiteStatement& statement, int column);

/** Parses the texts into the record's identity, key evidence and level analysis. */
void decodeTrackRowDocuments (KeywiseTrackRecord& record, const KeywiseTrackRowDocuments& documents);

/** Ten consecutive key columns from column (advanced past them); a result without key text and
    keycode has root value and confidence -1 whatever the row held. */
void readKeyProfileResultColumns (KeywiseKeyProfileResult& result, const PluginSQLiteStatement& statement, int& column,
                                  KeywiseRowTextCache* texts = nullptr);

/** Binds the 20 tracks values (a new random portable id when the record has none) and steps the
    upsert to completion; the caller resets it. */
bool bindTrackRow (PluginSQLiteStatement& upsert, const KeywiseTrackRecord& record, juce::String& error);

/** The same with the given portable id in place of the record's (a new random one when empty). */
bool bindTrackRow (PluginSQLiteStatement& upsert, const KeywiseTrackRecord& record, const juce::String& portableId,
                   juce::String& error);

/** An empty group id keeps the membership, "__ungrouped__" deletes it, any other id sets it. */
bool writeTrackGroupMembership (PluginSQLiteStatement& membershipDelete, PluginSQLiteStatement& membershipUpsert,
                                const KeywiseTrackRecord& record, juce::String& error);

/** One track_key_profiles row: path, profile id, contour code, SPL, the key texts and numbers. The
    statement is reset whether the row was written or not. */
bool bindKeyProfileRow (PluginSQLiteStatement& insert, const juce::String& path, const KeywiseKeyProfileResult& result,
                        juce::String& error);

/** A value below 0 as NULL. */
bool bindOptionalInt (PluginSQLiteStatement& statement, int parameterIndex, int32_t value, juce::String& error);

/** A value greater than 0 as a real; 0, negative values and NaN as NULL. */
bool bindOptionalReal (PluginSQLiteStatement& statement, int parameterIndex, double value, juce::String& error);
