/*
 * Runs the SQLite wrapper classes against real database files in a folder that belongs to one
 * test. A PluginSQLiteDatabase must be opened before it can execute or prepare anything; a
 * PluginSQLiteStatement prepares itself in its constructor and shows failure by a null handle.
 * Both hand their messages back through a juce::String argument. A statement is bound, stepped,
 * read and then reset before it is used again, and the tests call sqlite3 functions on the raw
 * handle for single steps and integer binds. The last test sets two connections on two threads
 * against each other.
 */
#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

namespace
{
// TearDown also runs after a failed ASSERT, which only leaves the test body. The databases are
// locals of that body, so they are destroyed before the folder is deleted.
class PluginSQLiteTest : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = KeywiseTestFolder::makeUniqueFolder ("keywise-sqlite-test");
    }

    void TearDown() override
    {
        folder.deleteRecursively();
    }

    juce::File folder;
};
}

TEST_F (PluginSQLiteTest, OpenCreatesMissingFoldersAndRefusesASecondOpen)
{
    const auto file = folder.getChildFile ("nested/deeper/library.sqlite");
    juce::String error;

    PluginSQLiteDatabase database;
    ASSERT_TRUE (database.open (file, error)) << error;
    EXPECT_TRUE (error.isEmpty());
    // SQLite may put off creating the file until something is written, so the table has to come
    // before the check that the file exists.
    EXPECT_TRUE (database.execute ("create table t (v integer)", error)) << error;
    EXPECT_TRUE (file.existsAsFile());

    EXPECT_FALSE (database.open (folder.getChildFile ("other.sqlite"), error));
    EXPECT_EQ (error, "SQLite database is already open");

    // The first connection is still the open one.
    error.clear();
    EXPECT_TRUE (database.execute ("insert into t values (1)", error)) << error;
    // A refused open must not leave an empty database file behind.
    EXPECT_FALSE (folder.getChildFile ("other.sqlite").exists());
}

TEST_F (PluginSQLiteTest, FailuresCarrySQLiteMessagesOrTheClosedConnectionText)
{
    // A regular file where the folder should be: neither the folder nor the database can be made.
    ASSERT_TRUE (folder.createDirectory());
    const auto blocker = folder.getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

    juce::String error;
    PluginSQLiteDatabase database;
    EXPECT_FALSE (database.open (blocker.getChildFile ("library.sqlite"), error));
    EXPECT_EQ (error, "Failed to open SQLite database: unable to open database file");
    // The same object is opened again further down, so a failed open has to leave it closed and
    // usable.
    EXPECT_EQ (database.getHandle(), nullptr);

    error.clear();
    EXPECT_FALSE (database.execute ("pragma user_version", error));
    EXPECT_EQ (error, "database handle is unavailable");

    error.clear();
    // A constructor cannot return a result, so failure shows as a null handle together with the
    // error text.
    PluginSQLiteStatement closedStatement (database, "select 1", error);
    EXPECT_EQ (closedStatement.getHandle(), nullptr);
    EXPECT_EQ (error, "database handle is unavailable");

    ASSERT_TRUE (database.open (folder.getChildFile ("library.sqlite"), error)) << error;

    error.clear();
    EXPECT_FALSE (database.execute ("insert into missing values (1)", error));
    EXPECT_EQ (error, "no such table: missing");

    error.clear();
    PluginSQLiteStatement badStatement (database, "select v from nowhere", error);
    EXPECT_EQ (badStatement.getHandle(), nullptr);
    EXPECT_EQ (error, "no such table: nowhere");

    // Calls on the unprepared statement fail with SQLite's sentence, never "not an error".
    error.clear();
    EXPECT_FALSE (badStatement.bindNull (1, error));
    EXPECT_FALSE (error.isEmpty());
    EXPECT_NE (error, "not an error");
    badStatement.reset();
    // Without a row the reads fall back to -1 and the empty string. NULL columns give the same
    // values in the next test, so a caller cannot tell the two cases apart by the value.
    EXPECT_EQ (badStatement.getColumnInt (0), -1);
    EXPECT_EQ (badStatement.getColumnText (0), juce::String());
}

TEST_F (PluginSQLiteTest, StatementsBindStepAndReadAsTheLibraryNeeds)
{
    juce::String error;
    PluginSQLiteDatabase database;
    ASSERT_TRUE (database.open (folder.getChildFile ("library.sqlite"), error)) << error;
    ASSERT_TRUE (database.execute ("create table tracks (id integer primary key, title text, rating integer)", error)) << error;

    {
        PluginSQLiteStatement insert (database, "insert into tracks (title, rating) values (?1, ?2)", error);
        ASSERT_NE (insert.getHandle(), nullptr) << error;

        {
            // SQLite keeps its own copy: the text may go away before the step.
            const juce::String title (juce::CharPointer_UTF8 ("Caf\xc3\xa9 del Mar \xe2\x80\x93 Intro"));
            ASSERT_TRUE (insert.bindText (1, title, error)) << error;
        }

        // checkResult turns a raw SQLite result code into the same bool and message that the
        // wrapper's own calls give.
        ASSERT_TRUE (insert.checkResult (sqlite3_bind_int (insert.getHandle(), 2, 4), error)) << error;
        ASSERT_TRUE (insert.stepToCompletion (error)) << error;

        // After reset every parameter is NULL again.
        insert.reset();
        // sqlite3_reset alone keeps the old bindings, so this row would repeat the first title and
        // rating if reset did not clear them as well.
        ASSERT_TRUE (insert.stepToCompletion (error)) << error;

        insert.reset();
        ASSERT_TRUE (insert.bindText (1, "Second", error)) << error;
        ASSERT_TRUE (insert.bindNull (2, error)) << error;
        ASSERT_TRUE (insert.stepToCompletion (error)) << error;

        insert.reset();
        // The statement has two parameters, counted from 1, so index 3 is the first one out of
        // range. Columns are counted from 0.
        EXPECT_FALSE (insert.checkResult (sqlite3_bind_int (insert.getHandle(), 3, 1), error));
        EXPECT_EQ (error, "column index out of range");
    }

    PluginSQLiteStatement select (database, "select title, rating from tracks order by id", error);
    ASSERT_NE (select.getHandle(), nullptr) << error;

    struct Row
    {
        const char* title;
        int rating;
    };
    // The middle row was inserted with both values NULL and the last one with only the rating
    // NULL.
    const Row expected[] = { { "Caf\xc3\xa9 del Mar \xe2\x80\x93 Intro", 4 }, { "", -1 }, { "Second", -1 } };

    for (const auto& row : expected)
    {
        ASSERT_EQ (sqlite3_step (select.getHandle()), SQLITE_ROW);
        EXPECT_EQ (select.getColumnText (0), juce::String (juce::CharPointer_UTF8 (row.title)));
        EXPECT_EQ (select.getColumnInt (1), row.rating);
    }

    // Also shows that the failed bind above added no fourth row.
    EXPECT_EQ (sqlite3_step (select.getHandle()), SQLITE_DONE);

    // A statement that yields a row does not complete.
    PluginSQLiteStatement count (database, "select count(*) from tracks", error);
    error.clear();
    EXPECT_FALSE (count.stepToCompletion (error));
    EXPECT_FALSE (error.isEmpty());
}

TEST_F (PluginSQLiteTest, ConnectionsCanTurnOnWriteAheadLoggingAndForeignKeys)
{
    juce::String error;
    PluginSQLiteDatabase database;
    ASSERT_TRUE (database.open (folder.getChildFile ("library.sqlite"), error)) << error;
    // One execute call runs both statements of the string. SQLite stores the write-ahead mode in
    // the file, but foreign key checking belongs to the connection and has to be turned on for
    // each.
    ASSERT_TRUE (database.execute ("pragma journal_mode = wal; pragma foreign_keys = on", error)) << error;

    // The modes are read back because SQLite answers a journal mode it cannot switch to with the
    // mode in force, not with an error.
    PluginSQLiteStatement journal (database, "pragma journal_mode", error);
    ASSERT_EQ (sqlite3_step (journal.getHandle()), SQLITE_ROW);
    EXPECT_EQ (journal.getColumnText (0), "wal");

    PluginSQLiteStatement foreignKeys (database, "pragma foreign_keys", error);
    ASSERT_EQ (sqlite3_step (foreignKeys.getHandle()), SQLITE_ROW);
    EXPECT_EQ (foreignKeys.getColumnInt (0), 1);
}

// A writer holding an immediate transaction for well under the 5 s busy timeout delays the other
// writer's begin; the begin then succeeds instead of reporting the database as busy.
TEST_F (PluginSQLiteTest, SecondWriterWaitsForTheFirstWithinTheBusyTimeout)
{
    const auto file = folder.getChildFile ("library.sqlite");
    juce::String error;

    {
        // This connection is gone before the writers open theirs; the write-ahead mode stays in
        // the file for both.
        PluginSQLiteDatabase setup;
        ASSERT_TRUE (setup.open (file, error)) << error;
        ASSERT_TRUE (setup.execute ("pragma journal_mode = wal; create table t (v integer)", error)) << error;
    }

    // The flags are atomic because both threads use them while running. The result and the error
    // text are plain, so they may be read only after the join.
    std::atomic<bool> firstHoldsLock { false }, firstCommitting { false };
    bool firstSucceeded = false;
    juce::String firstError;

    std::thread first ([&] {
        PluginSQLiteDatabase database;
        firstSucceeded = database.open (file, firstError)
                         && database.execute ("begin immediate transaction", firstError)
                         && database.execute ("insert into t values (1)", firstError);
        // Set even when a step above failed, since the other thread would otherwise spin here
        // without end.
        firstHoldsLock = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (400));
        // Must come before the commit. The second begin can succeed as soon as the commit is done,
        // and a flag set after it could still read false at that moment.
        firstCommitting = true;
        firstSucceeded = firstSucceeded && database.execute ("commit", firstError);
    });

    while (! firstHoldsLock)
        std::this_thread::yield();

    PluginSQLiteDatabase second;
    ASSERT_TRUE (second.open (file, error)) << error;
    const auto began = second.execute ("begin immediate transaction", error);
    // Read directly after begin returns: true means that begin waited for the first writer instead
    // of getting in early.
    const auto firstHadReleased = firstCommitting.load();
    const auto committed = began && second.execute ("insert into t values (2); commit", error);
    // The join comes before the checks because they read firstSucceeded and firstError.
    first.join();

    EXPECT_TRUE (firstSucceeded) << firstError;
    EXPECT_TRUE (began) << error;
    EXPECT_TRUE (firstHadReleased);
    EXPECT_TRUE (committed) << error;
}
