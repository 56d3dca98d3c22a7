#pragma once

// A file moved or renamed outside the program is recognised, when it is stored at its new path,
// by its content hash: the existing track moves to the new path with its portable id, key-profile
// rows, group, rating and saved Gems, and its old path becomes an alias. A byte-identical copy whose
// source still exists, or whose source lies on storage that is away, is not a move.

#include "KeywiseLibrary.h"

class PluginSQLiteDatabase;

/** Runs inside the caller's write transaction before the record is written. True means: go on
    and write the record, whether or not a relocation happened; false means roll back, with the
    database's message when there is one. */
bool relocateMovedTrack (PluginSQLiteDatabase& database, const KeywiseTrackRecord& record, juce::String& error);
