#pragma once

// The Library store: one SQLite database file per user, reached only through these static
// functions. Every call opens its own connection, brings it and the schema to the current state
// (openDatabase), does its work (every write inside one KeywiseLibrary::Transaction) and closes the
// connection before it returns; no connection is shared between threads or kept between calls.
// Results carry a full sentence for the user in their error text (empty on success).
//
// The records that cross this interface have headers of their own, included at the end of this
// one; the functions are implemented by concern in KeywiseLibrary<Concern>.cpp.

#include "KeywiseTrackRecord.h"

#include <juce_core/juce_core.h>

class PluginSQLiteDatabase;

class KeywiseLibrary
{
public:
    KeywiseLibrary() = delete;

    struct Operation;
    struct WriteResult;
    struct UnchangedTracksResult;
    struct QueryOptions;
    struct TrackQueryResult;
    struct Group;
    struct GroupListResult;
    struct GroupListStamp;
    struct SavedGem;
    struct SavedGemListResult;
    class Transaction;
    struct CollectionTrack;
    struct CollectionInfo;
    struct CollectionListResult;
    struct SharedCollection;
    struct SharedCollectionWriteResult;
    struct MetadataTransferResult;
    struct CollectionTransferResult;

    /** One column of the tracks table, the single source of every statement's column list. */
    struct TrackColumn
    {
        const char* name;
        const char* declaration;
    };

    /** Sort keys of the track queries and the Library view (QueryOptions::sortColumn). */
    struct SortColumn
    {
        enum Index : int
        {
            fileName = 0,
            path = 1,
            key = 2,
            keycode = 3,
            bpm = 4,
            rating = 5,
            duration = 6,
            scannedTime = 7
        };
    };

    /** One manual BPM correction request: the audio's content hash and its BPM (40..300; 0 removes). */
    struct BpmOverride
    {
        juce::String contentHash;
        double bpm = 0.0;
    };

    static constexpr int currentSchemaVersion = 2;

    //==============================================================================================
    // Schema (KeywiseLibrarySchema.cpp)

    /** Sets the connection's busy timeout and foreign keys, and brings the file to schema version 2:
        creates a new file, upgrades version 1, checks version 2, refuses any other version without
        touching the file. Runs right after every open. */
    static bool openDatabase (PluginSQLiteDatabase& database, juce::String& error);

    /** Opens the file on the connection (creating it when missing) and runs openDatabase. */
    static bool openConnection (PluginSQLiteDatabase& database, const juce::File& databaseFile, juce::String& error);

    /** openConnection for a write: a file this user cannot write is refused before anything is read
        from it (SQLite would open it for reading instead, and its first read of a WAL file leaves a
        log and index beside it that are no more writable than the file), and side files that an
        earlier run left unwritable beside a writable Library are given the Library's permissions,
        or named in the refusal when they cannot be. */
    static bool openConnectionForWriting (PluginSQLiteDatabase& database, const juce::File& databaseFile, juce::String& error);

    /** openConnection for the calls that never create a Library: false with the error text left
        empty when the file does not exist as a file (a folder there counts as missing). */
    static bool openExistingConnection (PluginSQLiteDatabase& database, const juce::File& databaseFile, juce::String& error);

    /** The stored user_version, or -1 with the error text set. */
    static int readSchemaVersion (PluginSQLiteDatabase& database, juce::String& error);

    /** Version 1 to 2 in one transaction; any other version is refused untouched. */
    static bool upgradeSchema (PluginSQLiteDatabase& database, int fromVersion, juce::String& error);

    /** Whether the tables and columns that every Library call relies on exist; the restore sentence
        when they do not. Never writes. */
    static bool probeSchema (PluginSQLiteDatabase& database, juce::String& error);

    //==============================================================================================
    // Track queries (KeywiseLibraryQueries.cpp)

    /** The local tracks with the requested profile's key results, their group, rating, manual BPM
        and path aliases, filtered, sorted and paged in SQL; a "bpm:" clause filters and pages in
        memory. A missing file gives an empty result and is not created. */
    static TrackQueryResult queryTracks (const QueryOptions& options);

    /** Drops the first offset tracks, then keeps at most limit (0 or less: all); order unchanged. */
    static void applyOffsetAndLimit (std::vector<KeywiseTrackRecord>& tracks, const QueryOptions& options);

    //==============================================================================================
    // The persistent scan queue (KeywiseLibraryScanQueue.cpp): the analysis requests with their
    // input paths, the files discovery has handled for each, and one job per file that waits for or
    // is under analysis. While a file has a job its tracks row shows the job's state as its status
    // (a placeholder row when the Library had none), and the job keeps what undoing it needs. Every
    // call is one immediate transaction on its own connection.

    struct ScanRequestEntry
    {
        juce::int64 id = 0;
        juce::StringArray paths; // absolute, in the order given
        juce::String groupId;    // empty for none
    };

    struct ScanJobEntry
    {
        juce::int64 id = 0;
        juce::String path;
        juce::String groupId;
        juce::String state; // "Queued" or "Analyzing"
    };

    /** A failed call has its error text set, count 0 and no entries. */
    struct ScanQueueContents
    {
        juce::File databaseFile;
        int32_t count = 0; // enqueueDiscoveredFiles: existing jobs moved to the group
        juce::String error;
        std::vector<ScanRequestEntry> requests;
        std::vector<ScanJobEntry> jobs;
    };

    /** Stores a request: the non-empty paths made absolute (one starting with "/" as it stands, any
        other below the current folder), in order, duplicates kept. No path left: nothing is opened. */
    static ScanQueueContents addScanRequest (const juce::File& databaseFile, const juce::StringArray& paths,
                                             const juce::String& groupId);

    /** One batch of files discovery found for the request, in one transaction: a file recorded for
        the request before is skipped; a file with a job moves that job to the record's group (when it
        names one); any other gets a "Queued" job, its track row kept or a placeholder made. */
    static ScanQueueContents enqueueDiscoveredFiles (const juce::File& databaseFile, juce::int64 requestId,
                                                     const std::vector<KeywiseTrackRecord>& records);

    /** Deletes finished requests with their paths and recorded files; their jobs stay. */
    static WriteResult removeScanRequest (const juce::File& databaseFile, const std::vector<juce::int64>& requestIds);

    /** Sets every job and its track to the state, then reads every request (oldest first) and every
        job (by id). A missing file gives nothing and is not created. */
    static ScanQueueContents loadScanQueue (const juce::File& databaseFile, const juce::String& state);

    /** The job and its track take the state; an error when the file or the job is gone. */
    static WriteResult setScanJobState (const juce::File& databaseFile, juce::int64 jobId, const juce::String& state);

    /** Prepares the track row of a job the worker has hashed: the record's content hash (and, for a
        placeholder, its file facts) are written, and a moved file relinks the track it was. */
    static WriteResult beginScanJob (const juce::File& databaseFile, juce::int64 jobId, const KeywiseTrackRecord& record);

    /** Undoes a job: its track's earlier status and error come back, or its placeholder goes. */
    static WriteResult cancelScanJob (const juce::File& databaseFile, juce::int64 jobId);

    /** Undoes every job and deletes every request; the count is the number of jobs. */
    static WriteResult clearScanQueue (const juce::File& databaseFile);

    /** Every job and its track take the state; the count is the number of jobs. */
    static WriteResult requeueScanJobs (const juce::File& databaseFile, const juce::String& state);

    //==============================================================================================
    // Track writes (KeywiseLibraryTracks.cpp). A list is stored completely or not at all.

    /** Stores the records with the given upsert text (buildTrackUpsertSql or its status form),
        relocating moved files first; a job id above 0 also deletes that scan job. The count is the
        number of records stored. */
    static WriteResult upsertTracks (const juce::File& databaseFile, const std::vector<KeywiseTrackRecord>& records,
                                     const juce::String& upsertSql, const Operation& operation, juce::int64 scanJobId);

    static WriteResult storeTracks (const juce::File& databaseFile, const std::vector<KeywiseTrackRecord>& records,
                                    const Operation& operation);

    /** Whether a write could begin: the file is opened (created when missing), brought to the
        current schema and an immediate transaction is begun and rolled back, so a locked, read-only
        or foreign file is found out before the work whose results it is to take. Nothing else is
        changed; a failure carries the text the write itself would give. */
    static WriteResult checkWritable (const juce::File& databaseFile);

    /** The analysed track and the removal of its job in one transaction; "The analysis queue item no
        longer exists" when the job is gone, and nothing is stored. */
    static WriteResult storeAnalyzedTrack (const juce::File& databaseFile, juce::int64 scanJobId, const KeywiseTrackRecord& record);

    /** Deletes the tracks of these paths; ratings, corrections and saved Gems stay. The count is
        the number of rows deleted. A missing file is not created. */
    static WriteResult removeTracks (const juce::File& databaseFile, const juce::StringArray& paths, const Operation& operation);

    /** Removes every stored track whose file no longer exists. */
    static WriteResult removeMissingTracks (const juce::File& databaseFile, const Operation& operation);

    /** The stored paths among the given ones whose analysis is complete and whose file has the
        stored size and modification time. */
    static UnchangedTracksResult listUnchangedTracks (const juce::File& databaseFile, const juce::StringArray& paths);

    //==============================================================================================
    // Library groups (KeywiseLibraryGroups.cpp)

    /** The groups in display order with their track counts; a missing file gives none and is not
        created. */
    static GroupListResult listGroups (const juce::File& databaseFile);

    /** What the group filter entries are made of, but for the local groups' track counts: the
        groups, the shared collections as imported and their stored groups, read from those small
        tables only. Equal stamps mean entries differ at most in those counts, which take a walk
        over every membership to read. */
    static GroupListStamp readGroupListStamp (const juce::File& databaseFile);

    /** Replaces the whole list: an existing id keeps its tracks under its new name, the list order
        becomes the sort order, a group left out is deleted and its tracks become Ungrouped. The list
        is checked before the file is opened. */
    static WriteResult saveGroups (const juce::File& databaseFile, const std::vector<Group>& groups);

    /** Moves the tracks of these paths into the group, or out of every group for an empty id or
        "__ungrouped__"; a repeated path counts once. */
    static WriteResult assignTracksToGroup (const juce::File& databaseFile, const juce::StringArray& paths,
                                            const juce::String& groupId, const Operation& operation);

    //==============================================================================================
    // Manual BPM corrections (KeywiseLibraryBpmOverrides.cpp). A correction belongs to the audio,
    // stored by content hash: every copy shows it, and it survives removing and re-adding the file.

    /** The whole batch or nothing: an invalid hash, a BPM outside 40..300 (0 removes) or two
        different BPMs for one audio fail it. The count is the number of entries handed in. */
    static WriteResult setBpmOverrides (const juce::File& databaseFile, const std::vector<BpmOverride>& entries,
                                        const Operation& operation);

    static WriteResult setBpmOverride (const juce::File& databaseFile, const juce::String& contentHash, double bpm);

    /** Makes the stored corrections match the records that have a content hash: theirs, or none. */
    static WriteResult restoreBpmOverrides (const juce::File& databaseFile, const std::vector<KeywiseTrackRecord>& records,
                                            const Operation& operation);

    //==============================================================================================
    // Personal ratings (KeywiseLibraryRatings.cpp). A rating belongs to a track reference, not to
    // its row: it survives removal and re-analysis and can be given to shared-collection tracks.

    /** Rates the distinct references (by path key, the first spelling kept) 1..5, or clears them
        with 0. The count is the number of distinct references. */
    static WriteResult setPersonalRatings (const juce::File& databaseFile, const juce::StringArray& references, int rating,
                                           const Operation& operation);

    /** Writes every record's rating under the path key of its portable reference (0 removes). */
    static WriteResult restorePersonalRatings (const juce::File& databaseFile, const std::vector<KeywiseTrackRecord>& records,
                                               const Operation& operation);

    /** Sets every record's rating from the table (0 where none is stored). A missing file rates
        everything 0 and is not created. */
    static bool applyPersonalRatings (const juce::File& databaseFile, std::vector<KeywiseTrackRecord>& tracks, juce::String& error);

    //==============================================================================================
    // Saved Gems (KeywiseLibrarySavedGems.cpp)

    /** Grouped by source (by file name), ranked destinations first, best first. A missing file
        gives none and is not created. */
    static SavedGemListResult listSavedGems (const juce::File& databaseFile);

    /** Inserts the pair, or updates it: an unranked save keeps a stored rank, the created time stays. */
    static WriteResult saveSavedGem (const juce::File& databaseFile, const SavedGem& gem);

    static WriteResult setSavedGemRank (const juce::File& databaseFile, const juce::String& sourcePath,
                                        const juce::String& destinationPath, int rank);

    static WriteResult removeSavedGem (const juce::File& databaseFile, const juce::String& sourcePath,
                                       const juce::String& destinationPath);

    static WriteResult clearSavedGems (const juce::File& databaseFile);

    //==============================================================================================
    // Shared collections (KeywiseLibraryCollections.cpp): tracks that arrived from other Libraries,
    // kept apart from the local tracks and never with a local path.

    /** Every stored collection with its groups, by name (letter case ignored), then id. A missing
        file gives none and is not created. */
    static CollectionListResult listSharedCollections (const juce::File& databaseFile);

    /** The collection with its groups and its tracks in stored order, each with its active key
        result chosen for the key profile; the cancel check is asked before each track. */
    static SharedCollection loadSharedCollection (const juce::File& databaseFile, const juce::String& collectionId,
                                                  const KeywiseKeyProfile& keyProfile, const Operation& operation);

    /** Checks the collection and replaces everything stored under its id in one transaction. */
    static SharedCollectionWriteResult storeSharedCollection (const juce::File& databaseFile, CollectionInfo collection,
                                                              const std::vector<CollectionTrack>& tracks,
                                                              const Operation& operation);

    /** Deletes the collection with its groups and tracks; the count is 0 or 1. */
    static SharedCollectionWriteResult removeSharedCollection (const juce::File& databaseFile, const juce::String& collectionId);

    //==============================================================================================
    // The Library view (KeywiseLibraryView.cpp): local and shared tracks under the view's key
    // model, filtered by search words and "bpm:" clauses, rated, sorted and paged.

    /** The count is the number of tracks that passed every filter, before offset and limit. */
    static TrackQueryResult queryLibrary (const QueryOptions& options);

    /** The local groups, then for each shared collection its entry, one per group and, when it
        has tracks without a group, its " / Ungrouped" entry. */
    static GroupListResult listGroupFilters (const juce::File& databaseFile);

    /** The view's order: the sort column in the request's direction (rated tracks and tracks with
        a key first in both directions), then file name and reference ascending. */
    static bool sortsBefore (const KeywiseTrackRecord& a, const KeywiseTrackRecord& b, const QueryOptions& options);

    /** -1, 0 or 1 for the columns compared by value (all but key); 0 for any other column. */
    static int compareSortColumn (const KeywiseTrackRecord& a, const KeywiseTrackRecord& b, int sortColumn);

    //==============================================================================================
    // Library Metadata backup (library/transfer/KeywiseLibraryMetadataTransfer.cpp): the groups and
    // every local track with its group, rating, manual BPM and analysis in one private file, so a
    // Library moves to another database without new analysis. Saved Gems stay behind.

    /** Writes the backup of the database's local tracks and groups; a cancel leaves the file as it was. */
    static MetadataTransferResult exportLibraryMetadata (const juce::File& databaseFile, const juce::File& metadataFile,
                                                         const Operation& operation);

    /** Checks the whole backup, then adds its missing groups, writes its tracks (replacing stored
        ones of the same path) and restores their ratings and manual BPMs, each step committed on
        its own. */
    static MetadataTransferResult importLibraryMetadata (const juce::File& databaseFile, const juce::File& metadataFile,
                                                         const Operation& operation);

    //==============================================================================================
    // Portable collections (library/transfer/KeywiseLibraryCollectionTransfer.cpp): a named set of
    // local tracks with their analysis and groups, without paths, ratings or other private data,
    // imported elsewhere as a shared collection.

    /** Writes the local tracks that the group filter ids select (all for none), the key profile's
        results as their active keys. A name keeps its collection id from export to export. */
    static CollectionTransferResult exportCollection (const juce::File& databaseFile, const juce::File& exportFile,
                                                      const juce::String& collectionName, const KeywiseKeyProfile& keyProfile,
                                                      const juce::StringArray& groupFilters, const Operation& operation);

    /** Checks the whole file, then stores it as the shared collection of its id, replacing any
        earlier copy; never adds a local track. */
    static CollectionTransferResult importCollection (const juce::File& databaseFile, const juce::File& collectionFile,
                                                      const Operation& operation);
};

/** The place of a key mode text in the key order: ionian (and "major") 0, dorian (and "minor") 1,
    phrygian 2, lydian 3, mixolydian 4, aeolian 5, locrian 6, anything else 7. */
int keyModeSortIndex (const juce::String& mode);

/** Fills the description's groups from the table and its ungrouped track count (never below 0). */
bool loadSharedCollectionGroups (PluginSQLiteDatabase& database, KeywiseLibrary::CollectionInfo& collection, juce::String& error);

class PluginSQLiteStatement;

/** One reference's rating with the prepared upsert and delete of track_ratings: 0 or less deletes
    the row of its path key, else upserts (key, reference, rating, now). False with the database's
    message at the first failing bind or step. */
bool writePersonalRating (PluginSQLiteStatement& upsert, PluginSQLiteStatement& remove, const juce::String& reference,
                          int rating, juce::String& error);

/** "keywise-dj.sqlite" in the application-data folder. */
juce::File getDefaultLibraryDatabaseFile();

/** The given file, or the default file for the empty file. */
juce::File resolveLibraryDatabaseFile (const juce::File& databaseFile);

/** For a write that another program's write kept out past the busy timeout (SQLite's "database is
    locked" or "database is busy"): "The Library is busy with another program's write, so ", the
    consequence and a full stop; any other error unchanged. */
juce::String describeBusyLibrary (const juce::String& error, const juce::String& consequence);

/** Removes the Library's log and its index when the log is empty and no connection, in this
    process or another, has them open (an exclusive lock on the index's lock byte that every
    connection shares is granted): what a refused open made, and SQLite's last connection would
    have removed had it got that far. */
void removeUnusedSideFiles (const juce::File& databaseFile);

/** The 20 columns of the tracks table in schema order. */
const std::vector<KeywiseLibrary::TrackColumn>& trackColumns();

#include "KeywiseLibraryOperation.h"
#include "KeywiseLibraryWriteResult.h"
#include "KeywiseLibraryQuery.h"
#include "KeywiseLibraryGroup.h"
#include "KeywiseLibrarySavedGem.h"
#include "KeywiseLibraryTransaction.h"
#include "KeywiseLibraryCollection.h"
#include "KeywiseLibraryTransfer.h"
