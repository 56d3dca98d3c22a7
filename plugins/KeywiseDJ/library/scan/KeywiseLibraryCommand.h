#pragma once

// The "--keywise-library" command-line tool: lists the local tracks of a Library database as a
// one-line JSON report, for scripts and for checking a Library without the window. It only reads:
// a missing database is listed as empty and not created.

#include "KeywiseLibrary.h"

/** False when the arguments hold no "--keywise-library"; otherwise runs the tool and stores its
    exit code. */
bool runLibraryCommandLine (const juce::ArgumentList& arguments, int& exitCode);

/** 1 when the report could not be written or the query failed (its error text then also goes to
    standard error, after the report), else 0. */
int runLibraryCommand (const juce::ArgumentList& arguments);

/** The query of the command line: key model velqo-modal, ecma418 at 83 dB SPL, the sort word's
    column, descending, limit, offset and search text. */
KeywiseLibrary::QueryOptions parseLibraryOptions (const juce::ArgumentList& arguments);

/** "path" and "folder" 1, "key" 2, "keycode" 3, "bpm" 4, "rating" 5, "duration" 6, "scanned" and
    "scannedTime" 7 (trimmed, any case); anything else, or no option, 0 (file name). */
int parseLibrarySortOption (const juce::ArgumentList& arguments);

/** The report, one line followed by "\n". */
juce::String libraryResultToJson (const KeywiseLibrary::TrackQueryResult& result);

/** The metadata track object with "bpm" the effective BPM and "detectedBpm" last; each null unless
    above 0. */
juce::var libraryTrackToJson (const KeywiseTrackRecord& track);
