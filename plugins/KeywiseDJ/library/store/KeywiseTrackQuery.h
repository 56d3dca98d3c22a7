#pragma once

// The parts of the statements that KeywiseLibrary::queryTracks runs (one for a whole read; for a
// page, a "bpm:" search or a streamed read, one that chooses the row ids and one that reads each
// chosen row), and the two passes that attach what a row cannot carry: every stored key profile's
// results and the path aliases.

#include "KeywiseLibrary.h"

#include <functional>

class PluginSQLiteDatabase;
class PluginSQLiteStatement;

/** KeywiseLibrary::queryTracks for a reader that must leave the file as it is: it opens the file
    read-only and refuses, in a sentence, one that is not a Library of the current version
    (openExistingConnectionForReading). */
KeywiseLibrary::TrackQueryResult queryTracksReadOnly (const KeywiseLibrary::QueryOptions& options);

/** queryTracksReadOnly handed over as it is read, so that no more than a batch of records is held:
    onStart gets the database file and the number of tracks before the first batch, onBatch each
    batch (path aliases and asked key profiles attached) in the query's order. The result holds no
    tracks; false from either callback ends the read as cancelled. */
KeywiseLibrary::TrackQueryResult streamTracksReadOnly (const KeywiseLibrary::QueryOptions& options,
                                                       const std::function<bool (const juce::File&, size_t)>& onStart,
                                                       const std::function<bool (std::vector<KeywiseTrackRecord>&)>& onBatch);

/** Registers the functions that the statement's search calls: keywise_upper (text), the upper case
    the Library search compares by, and keywise_identity_like (identity_json, pattern), whether a
    value of the decoded identity that the search looks in is LIKE the pattern ("\" its escape). */
bool registerTrackSearchFunctions (PluginSQLiteDatabase& database, juce::String& error);

/** Select list, joins (the requested profile's key row, group, rating by path key, manual BPM by
    content hash), filter, order and paging. */
juce::String buildTrackQuerySql (const KeywiseLibrary::QueryOptions& options);

/** The search condition (for a search without a "bpm:" clause: its words in the searched texts,
    through the functions registerTrackSearchFunctions adds), then the group condition; empty
    without either. A search with a clause is applied to the decoded records. */
juce::String buildTrackQueryWhereClause (const KeywiseLibrary::QueryOptions& options);

/** The sort key with its direction, then the file name ascending whatever the direction. */
juce::String buildTrackQueryOrderClause (const KeywiseLibrary::QueryOptions& options);

/** The profile id, the search pattern once per searched text when the statement searches (the
    profile id again before the key texts), then each named group filter. */
bool bindTrackQueryParameters (PluginSQLiteStatement& statement, const KeywiseLibrary::QueryOptions& options, juce::String& error);

/** Appends every stored key profile's results to the records, in profile-id order, in one pass over
    the table. False with no error text when the query is cancelled. */
bool loadKeyProfileRows (PluginSQLiteDatabase& database, std::vector<KeywiseTrackRecord>& records, juce::String& error,
                         const KeywiseLibrary::QueryOptions& options);

/** Fills the records' path aliases, oldest first and each path once, in one pass over the table.
    False with no error text when the query is cancelled. */
bool loadPathAliases (PluginSQLiteDatabase& database, std::vector<KeywiseTrackRecord>& records, juce::String& error,
                      const KeywiseLibrary::QueryOptions& options);
