#pragma once

// The parts of the one statement that KeywiseLibrary::queryTracks runs, and the two passes that
// attach what a row cannot carry: every stored key profile's results and the path aliases.

#include "KeywiseLibrary.h"

class PluginSQLiteDatabase;
class PluginSQLiteStatement;

/** Select list, joins (the requested profile's key row, group, rating by path key, manual BPM by
    content hash), filter, order and paging. */
juce::String buildTrackQuerySql (const KeywiseLibrary::QueryOptions& options);

/** The group condition; empty without one. The search text is applied to the decoded records. */
juce::String buildTrackQueryWhereClause (const KeywiseLibrary::QueryOptions& options);

/** The sort key with its direction, then the file name ascending whatever the direction. */
juce::String buildTrackQueryOrderClause (const KeywiseLibrary::QueryOptions& options);

/** The profile id, then each named group filter. */
bool bindTrackQueryParameters (PluginSQLiteStatement& statement, const KeywiseLibrary::QueryOptions& options, juce::String& error);

/** Appends every stored key profile's results to the records, in profile-id order, in one pass over
    the table. False with no error text when the query is cancelled. */
bool loadKeyProfileRows (PluginSQLiteDatabase& database, std::vector<KeywiseTrackRecord>& records, juce::String& error,
                         const KeywiseLibrary::QueryOptions& options);

/** Fills the records' path aliases, oldest first and each path once, in one pass over the table.
    False with no error text when the query is cancelled. */
bool loadPathAliases (PluginSQLiteDatabase& database, std::vector<KeywiseTrackRecord>& records, juce::String& error,
                      const KeywiseLibrary::QueryOptions& options);
