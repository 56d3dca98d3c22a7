// The Library file's location, its schema (version 2: 16 tables, 15 indexes), the creation of a new
// file, the upgrade from version 1 and the check of an existing file.

#include "KeywiseLibrary.h"

#include "KeywiseLibraryBatch.h"

#include "KeywiseSQLiteValues.h"
#include "PluginCommandLine.h"
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

#include <sqlite3.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const restoreMessage = "The Keywise DJ library database is incomplete or incompatible; restore a Library "
                                   "Metadata backup or delete the existing Keywise DJ database and analyze the "
                                   "library again.";

// What a read-only open found instead of a Library of the current version.
const char* const emptyFileMessage = "The file is empty: it holds no Keywise DJ library, and reading it does not create one";
const char* const foreignFileMessage = "The file is an SQLite database but not a Keywise DJ library; it was left as it is";
const char* const unreadableLogMessage = "The Keywise DJ library has unfinished changes in a log beside it that cannot be "
                                         "read in a folder this user cannot write; open the Library where it can be written "
                                         "first";

const char* const bpmOverridesTableStatement =
    "create table if not exists track_bpm_overrides (content_hash text primary key not null,bpm real not null,"
    "updated_time_ms integer not null,check(length(content_hash)=64),check(bpm>=40 and bpm<=300))";

const char* const bpmOverridesIndexStatement =
    "create index if not exists track_bpm_overrides_bpm_index on track_bpm_overrides (bpm,content_hash)";

juce::String makeTracksTableStatement()
{
    juce::StringArray definitions;

    for (const auto& column : trackColumns())
        definitions.add (juce::String (column.name) + " " + column.declaration);

    return "create table if not exists tracks (" + definitions.joinIntoString (",") + ")";
}

// In the order of creation; a second connection that read the old version before the first one
// committed repeats them harmlessly, since every one is "if not exists".
const juce::StringArray& tableStatements()
{
    static const juce::StringArray statements {
        makeTracksTableStatement(),
        "create table if not exists track_key_profiles (path text not null,profile_id text not null,contour_type "
        "integer not null,reference_spl real not null,key text,keycode text,key_root text,key_mode text,"
        "key_root_value integer,key_accuracy_percent integer,key_start text,keycode_start text,key_end text,"
        "keycode_end text,primary key(path,profile_id),foreign key(path) references tracks(path) on delete cascade)",
        "create table if not exists track_ratings (reference_key text primary key not null,reference text not null,"
        "rating integer not null,updated_time_ms integer not null,check(rating>=1 and rating<=5))",
        bpmOverridesTableStatement,
        "create table if not exists local_collection_exports (id text primary key not null,name_key text not null "
        "unique,name text not null,created_time_ms integer not null)",
        "create table if not exists library_groups (id text primary key not null,name text not null collate nocase "
        "unique,sort_order integer not null)",
        "create table if not exists track_group_membership (path text primary key not null,group_id text not null,"
        "foreign key(path) references tracks(path) on delete cascade,foreign key(group_id) references "
        "library_groups(id) on delete cascade)",
        "create table if not exists scan_requests (id integer primary key autoincrement,group_id text,"
        "created_time_ms integer not null)",
        "create table if not exists scan_request_paths (request_id integer not null,path_order integer not null,"
        "path text not null,primary key(request_id,path_order),foreign key(request_id) references scan_requests(id) "
        "on delete cascade)",
        "create table if not exists scan_request_files (request_id integer not null,path_key text not null,"
        "primary key(request_id,path_key),foreign key(request_id) references scan_requests(id) on delete cascade)",
        "create table if not exists scan_jobs (id integer primary key autoincrement,path_key text not null unique,"
        "path text not null unique,group_id text,state text not null,had_track integer not null,prior_status text,"
        "prior_error text,created_time_ms integer not null,foreign key(path) references tracks(path) on delete cascade)",
        "create table if not exists gem_transitions (source_path_key text not null,destination_path_key text not null,"
        "source_path text not null,destination_path text not null,source_file_name text not null,"
        "destination_file_name text not null,rank integer,created_time_ms integer not null,updated_time_ms integer "
        "not null,key_profile_id text,transition_summary text,context_json text,primary key(source_path_key,"
        "destination_path_key),check(source_path_key<>destination_path_key),check(rank is null or (rank>=1 and "
        "rank<=5)))",
        "create table if not exists remote_collections (id text primary key not null,name text not null,"
        "format_version integer not null,exported_time_ms integer not null,imported_time_ms integer not null)",
        "create table if not exists remote_collection_groups (collection_id text not null,group_id text not null,"
        "name text not null collate nocase,sort_order integer not null,track_count integer not null,primary "
        "key(collection_id,group_id),unique(collection_id,name),foreign key(collection_id) references "
        "remote_collections(id) on delete cascade)",
        "create table if not exists remote_collection_tracks (collection_id text not null,track_id text not null,"
        "track_order integer not null,metadata_json text not null,primary key(collection_id,track_id),"
        "unique(collection_id,track_order),foreign key(collection_id) references remote_collections(id) on delete "
        "cascade)",
        "create table if not exists track_path_aliases (path_key text primary key not null,path text not null,"
        "portable_id text not null,created_time_ms integer not null,foreign key(portable_id) references "
        "tracks(portable_id) on delete cascade on update cascade)"
    };

    return statements;
}

const juce::StringArray& indexStatements()
{
    static const juce::StringArray statements {
        "create index if not exists track_key_profiles_keycode_index on track_key_profiles (profile_id,keycode)",
        "create index if not exists tracks_bpm_index on tracks (bpm)",
        "create index if not exists tracks_content_hash_index on tracks (content_hash)",
        "create index if not exists track_path_aliases_portable_id_index on track_path_aliases (portable_id,path_key)",
        "create index if not exists track_ratings_rating_index on track_ratings (rating,reference_key)",
        "create index if not exists library_groups_sort_index on library_groups (sort_order,name collate nocase)",
        bpmOverridesIndexStatement,
        "create index if not exists track_group_membership_group_index on track_group_membership (group_id,path)",
        "create index if not exists scan_requests_created_index on scan_requests (created_time_ms,id)",
        "create index if not exists scan_jobs_state_index on scan_jobs (state,id)",
        "create index if not exists gem_transitions_source_index on gem_transitions (source_file_name collate "
        "nocase,source_path_key)",
        "create index if not exists remote_collections_name_index on remote_collections (name collate nocase,id)",
        "create index if not exists local_collection_exports_name_index on local_collection_exports (name collate "
        "nocase,id)",
        "create index if not exists remote_collection_groups_order_index on remote_collection_groups (collection_id,"
        "sort_order,name collate nocase)",
        "create index if not exists remote_collection_tracks_order_index on remote_collection_tracks (collection_id,"
        "track_order)"
    };

    return statements;
}

juce::String userVersionStatement()
{
    return "pragma user_version = " + juce::String (KeywiseLibrary::currentSchemaVersion);
}

// The first column of the one row a pragma answers with; empty when it answers with none.
bool readPragma (PluginSQLiteDatabase& database, const char* sql, juce::String& value, juce::String& error)
{
    PluginSQLiteStatement statement (database, sql, error);

    if (statement.getHandle() == nullptr)
        return false;

    const auto step = stepStatement (statement, error);

    if (step == KeywiseStepResult::row)
        value = statement.getColumnText (0);

    return step != KeywiseStepResult::failed;
}

// SQLite takes the exclusive lock for a journal-mode change without calling the busy handler, so a
// second connection switching a new file at the same moment is told "database is locked" at
// once. The change is retried for as long as the busy timeout would have waited.
bool switchToWalJournal (PluginSQLiteDatabase& database, juce::String& error)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    for (;;)
    {
        if (database.execute ("pragma journal_mode = WAL", error))
            return true;

        if (database.getHandle() == nullptr || (sqlite3_errcode (database.getHandle()) & 0xff) != SQLITE_BUSY
            || juce::Time::getMillisecondCounter() > deadline)
            return false;

        error.clear();
        juce::Thread::sleep (2);
    }
}

// A stored file in another journal mode (made before WAL was the rule, or by another tool) is
// switched once it has passed its check; readers can then run beside a writer.
bool ensureWalJournal (PluginSQLiteDatabase& database, juce::String& error)
{
    juce::String mode;

    if (! readPragma (database, "pragma journal_mode", mode, error))
        return false;

    return mode.equalsIgnoreCase ("wal") || switchToWalJournal (database, error);
}

bool executeAll (PluginSQLiteDatabase& database, const juce::StringArray& statements, juce::String& error)
{
    for (const auto& statement : statements)
        if (! database.execute (statement, error))
            return false;

    return true;
}

// Only an empty file is given the schema, inside the creation's own transaction, so a file that
// holds anything else is left as it was instead of being stamped a Library.
bool createSchema (PluginSQLiteDatabase& database, juce::String& error)
{
    juce::String pages;

    if (! readPragma (database, "pragma page_count", pages, error))
        return false;

    // A brand-new file has nothing to keep, and in WAL mode the second of two connections creating
    // it waits at the write lock instead of meeting the first one's mode switch.
    if (pages.getIntValue() == 0 && ! switchToWalJournal (database, error))
        return false;

    KeywiseLibrary::Transaction transaction (database, error);

    if (! transaction.isActive())
        return false;

    // Read again under the write lock: another connection may have made the Library meanwhile,
    // and only a file that holds nothing at all becomes one. Another program's tables are left as
    // they are, whatever their names.
    juce::String version, objects;

    if (! readPragma (database, "pragma user_version", version, error)
        || ! readPragma (database, "select count(*) from sqlite_master", objects, error))
        return false;

    if (version.getIntValue() == KeywiseLibrary::currentSchemaVersion)
        return KeywiseLibrary::probeSchema (database, error) && transaction.commit (error) && ensureWalJournal (database, error);

    if (version.getIntValue() != 0 || objects.getIntValue() != 0)
    {
        error = foreignFileMessage;
        return false;
    }

    if (! executeAll (database, tableStatements(), error) || ! executeAll (database, indexStatements(), error))
        return false;

    if (! database.execute (userVersionStatement(), error) || ! KeywiseLibrary::probeSchema (database, error))
        return false;

    return transaction.commit (error) && ensureWalJournal (database, error);
}
} // namespace

const std::vector<KeywiseLibrary::TrackColumn>& trackColumns()
{
    static const std::vector<KeywiseLibrary::TrackColumn> columns {
        { "path", "text primary key not null" },
        { "portable_id", "text not null unique" },
        { "file_name", "text not null" },
        { "parent_path", "text not null" },
        { "extension", "text not null" },
        { "file_size", "integer not null" },
        { "modified_time_ms", "integer not null" },
        { "content_hash", "text" },
        { "scanned_time_ms", "integer not null" },
        { "status", "text not null" },
        { "error", "text" },
        { "sample_rate", "real" },
        { "num_channels", "integer" },
        { "length_in_samples", "integer" },
        { "duration_seconds", "real" },
        { "identity_json", "text not null" },
        { "key_analysis", "text" },
        { "level_analysis", "text" },
        { "bpm", "real" },
        { "bpm_accuracy_percent", "integer" }
    };

    return columns;
}

juce::File getDefaultLibraryDatabaseFile()
{
    // Without a data folder there is no default Library (describeMissingAppDataDirectory says why):
    // an empty folder would put it at the root of the disk.
    const auto folder = getAppDataDirectory();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("keywise-dj.sqlite");
}

juce::File resolveLibraryDatabaseFile (const juce::File& databaseFile)
{
    return databaseFile == juce::File() ? getDefaultLibraryDatabaseFile() : databaseFile;
}

bool KeywiseLibrary::openDatabase (PluginSQLiteDatabase& database, juce::String& error)
{
    if (! database.execute ("pragma busy_timeout = 5000", error) || ! database.execute ("pragma foreign_keys = on", error))
        return false;

    const auto version = readSchemaVersion (database, error);

    if (error.isNotEmpty())
        return false;

    // Negative versions compare as huge unsigned ones: both are refused untouched.
    if ((uint32_t) version > (uint32_t) currentSchemaVersion)
    {
        error = "Keywise DJ library schema " + juce::String (version) + " is incompatible with schema "
                + juce::String (currentSchemaVersion);
        return false;
    }

    if (version == currentSchemaVersion)
        return probeSchema (database, error) && ensureWalJournal (database, error);

    if (version == 1)
        return upgradeSchema (database, 1, error) && ensureWalJournal (database, error);

    return createSchema (database, error);
}

bool KeywiseLibrary::openConnection (PluginSQLiteDatabase& database, const juce::File& databaseFile, juce::String& error)
{
    return database.open (databaseFile, error) && openDatabase (database, error);
}

namespace
{
bool isWritableByThisUser (const juce::File& file)
{
    return ::access (file.getFullPathName().toRawUTF8(), W_OK) == 0;
}

// Another connection that closes last removes the log and index; a side file gone between the
// look and the change keeps nothing out.
bool isGoneOrWritableByThisUser (const juce::File& file)
{
    return isWritableByThisUser (file) || errno == ENOENT;
}

// SQLite makes a Library's log and index with the Library's permissions, so a run on a Library
// this user could not write left them unwritable; once the Library is writable again they would
// keep every write out. They are this user's own files: they get the Library's permissions back.
bool makeSideFilesWritable (const juce::File& databaseFile, juce::String& error)
{
    struct stat library
    {
    };

    if (::stat (databaseFile.getFullPathName().toRawUTF8(), &library) != 0 || ! isWritableByThisUser (databaseFile))
        return true;

    for (const char* suffix : { "-wal", "-shm" })
    {
        const juce::File side (databaseFile.getFullPathName() + suffix);

        if (! side.existsAsFile() || isGoneOrWritableByThisUser (side))
            continue;

        if ((::chmod (side.getFullPathName().toRawUTF8(), library.st_mode & 0666) != 0 && errno != ENOENT)
            || ! isGoneOrWritableByThisUser (side))
        {
            error = "The Library's file " + side.getFullPathName() + " cannot be written by this user, which keeps every "
                                                                     "change out of the Library; give this user write access to it.";
            return false;
        }
    }

    return true;
}
} // namespace

juce::String describeBusyLibrary (const juce::String& error, const juce::String& consequence)
{
    if (error.containsIgnoreCase ("database is locked") || error.containsIgnoreCase ("database is busy"))
        return "The Library is busy with another program's write, so " + consequence + ".";

    return error;
}

void removeUnusedSideFiles (const juce::File& databaseFile)
{
    const juce::File log (databaseFile.getFullPathName() + "-wal"), index (databaseFile.getFullPathName() + "-shm");

    // A log with content holds changes: it is never dropped.
    if (log.getSize() > 0)
        return;

    if (! index.exists())
    {
        log.deleteFile();
        return;
    }

    const int handle = ::open (index.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);

    if (handle < 0)
        return;

    // Every connection holds a shared lock on this byte while it has the index open (SQLite's
    // "DMS" byte, after the eight lock bytes at 120). An open file description's lock conflicts
    // with those of every other connection, also in this process.
    struct flock lock
    {
    };

    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 128;
    lock.l_len = 1;

    if (::fcntl (handle, F_OFD_SETLK, &lock) == 0 && log.getSize() <= 0)
    {
        log.deleteFile();
        index.deleteFile();
    }

    ::close (handle);
}

bool KeywiseLibrary::openConnectionForWriting (PluginSQLiteDatabase& database, const juce::File& databaseFile, juce::String& error)
{
    if (! makeSideFilesWritable (databaseFile, error) || ! database.open (databaseFile, error))
        return false;

    // The fall-back to reading is decided when the file is opened, before any page is read.
    if (sqlite3_db_readonly (database.getHandle(), "main") == 1)
    {
        database.close();
        error = "The Library " + databaseFile.getFullPathName() + " cannot be written by this user; give this user write access to it.";
        return false;
    }

    return openDatabase (database, error);
}

bool openExistingConnectionForReading (PluginSQLiteDatabase& database, const juce::File& databaseFile, juce::String& error)
{
    constexpr int currentSchemaVersion = KeywiseLibrary::currentSchemaVersion;

    if (! databaseFile.existsAsFile() || ! database.openForReading (databaseFile, error))
        return false;

    // A reader of a WAL file builds the log's index in a file beside it. Where this user cannot
    // create that file and no log exists, no connection has the file open in WAL mode (the log
    // lives as long as one does), so the file is read as it stands, without locks or side files.
    // A log or journal with content holds changes only a writer can settle: refused, not read stale.
    if (juce::String count; ! readPragma (database, "select count(*) from sqlite_master", count, error)
                            && ((sqlite3_extended_errcode (database.getHandle()) & 0xff) == SQLITE_READONLY
                                || (sqlite3_extended_errcode (database.getHandle()) & 0xff) == SQLITE_CANTOPEN))
    {
        for (const char* side : { "-wal", "-journal" })
        {
            if (juce::File (databaseFile.getFullPathName() + side).getSize() > 0)
            {
                error = unreadableLogMessage;
                return false;
            }
        }

        database.close();
        error.clear();

        if (! database.openForReading (databaseFile, error, true))
            return false;
    }

    const auto version = error.isEmpty() ? KeywiseLibrary::readSchemaVersion (database, error) : -1;

    if (error.isNotEmpty())
        return false;

    if (version == currentSchemaVersion)
        return KeywiseLibrary::probeSchema (database, error);

    if (version == 1)
        error = "Keywise DJ library schema 1 needs an upgrade to schema " + juce::String (currentSchemaVersion)
                + ", which reading it does not make; open the Library in Keywise DJ once to upgrade it";
    else if (version != 0)
        error = "Keywise DJ library schema " + juce::String (version) + " is incompatible with schema "
                + juce::String (currentSchemaVersion);
    else if (juce::String pages; ! readPragma (database, "pragma page_count", pages, error))
        return false;
    else
        error = pages.getIntValue() == 0 ? emptyFileMessage : foreignFileMessage;

    return false;
}

bool KeywiseLibrary::openExistingConnection (PluginSQLiteDatabase& database, const juce::File& databaseFile, juce::String& error)
{
    return databaseFile.existsAsFile() && openConnection (database, databaseFile, error);
}

int KeywiseLibrary::readSchemaVersion (PluginSQLiteDatabase& database, juce::String& error)
{
    PluginSQLiteStatement statement (database, "pragma user_version", error);

    if (statement.getHandle() == nullptr)
        return -1;

    if (stepStatement (statement, error) != KeywiseStepResult::row)
    {
        if (error.isEmpty())
            error = "database handle is unavailable";

        return -1;
    }

    return statement.getColumnInt (0);
}

bool KeywiseLibrary::upgradeSchema (PluginSQLiteDatabase& database, int fromVersion, juce::String& error)
{
    if (fromVersion != 1)
    {
        error = "Keywise DJ library schema " + juce::String (fromVersion) + " cannot be upgraded to schema "
                + juce::String (currentSchemaVersion);
        return false;
    }

    Transaction transaction (database, error);

    if (! transaction.isActive())
        return false;

    return database.execute (bpmOverridesTableStatement, error)
           && database.execute (bpmOverridesIndexStatement, error)
           && probeSchema (database, error)
           && database.execute (userVersionStatement(), error)
           && transaction.commit (error);
}

bool KeywiseLibrary::probeSchema (PluginSQLiteDatabase& database, juce::String& error)
{
    // SQLite resolves every table and column name when it prepares, so preparing (never stepping)
    // proves that they exist without reading a row.
    juce::String prepareError;
    PluginSQLiteStatement statement (database,
                                     "select t.portable_id,t.identity_json,t.content_hash,e.id,r.rating,a.path_key,b.bpm "
                                     "from tracks t left join local_collection_exports e on 0 left join track_ratings r "
                                     "on 0 left join track_path_aliases a on 0 left join track_bpm_overrides b on 0 "
                                     "limit 0",
                                     prepareError);

    if (statement.getHandle() == nullptr)
    {
        error = restoreMessage;
        return false;
    }

    return true;
}
