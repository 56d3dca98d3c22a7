#pragma once

// The statements that store one track record inside a caller's write transaction, prepared once
// for a whole list: the moved-file relocation, the tracks row under a portable id the Library does
// not give to another track, the group membership and the per-profile key results.

#include "KeywiseLibrary.h"
#include "PluginSQLiteStatement.h"

class KeywiseTrackUpsert
{
public:
    /** Prepares on the open connection; isPrepared() false with SQLite's message in the error. */
    KeywiseTrackUpsert (PluginSQLiteDatabase& database, const juce::String& upsertSql, juce::String& error);

    bool isPrepared() const;

    /** Relocates a moved file's track, then writes the record; false with the database's message. */
    bool write (const KeywiseTrackRecord& record, juce::String& error);

private:
    PluginSQLiteDatabase& database;
    PluginSQLiteStatement upsert, profileDelete, profileInsert, membershipDelete, membershipUpsert, holderOfId, idOfPath;
    juce::String portableId;
};
