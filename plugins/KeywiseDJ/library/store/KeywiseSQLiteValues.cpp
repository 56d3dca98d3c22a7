/*
 * Carries typed values into SQLite statements and reads results back, reporting failures through
 * an error text. The bind functions choose the SQLite call by the value's kind; executeStatement
 * and findsRow build on them to prepare, bind and step a statement in one call. The column readers
 * need a statement that stands on a row.
 */
#include "KeywiseSQLiteValues.h"

#include "PluginSQLiteDatabase.h"
#include "PluginSQLiteStatement.h"

#include <sqlite3.h>

KeywiseSQLiteValue KeywiseSQLiteValue::textOrNull (const juce::String& value)
{
    return value.isEmpty() ? KeywiseSQLiteValue (nullptr) : KeywiseSQLiteValue (value);
}

KeywiseSQLiteValue KeywiseSQLiteValue::path (const juce::String& pathText)
{
    // The constructor takes the text as an ordinary value; changing the kind makes bindValue use
    // bindPathText instead of bindText.
    KeywiseSQLiteValue value (pathText);
    value.kind = Kind::path;
    return value;
}

bool bindValue (PluginSQLiteStatement& statement, int parameterIndex, const KeywiseSQLiteValue& value, juce::String& error)
{
    switch (value.kind)
    {
        case KeywiseSQLiteValue::Kind::integer:
            return statement.checkResult (sqlite3_bind_int64 (statement.getHandle(), parameterIndex, value.integer), error);
        case KeywiseSQLiteValue::Kind::real:
            return statement.checkResult (sqlite3_bind_double (statement.getHandle(), parameterIndex, value.real), error);
        case KeywiseSQLiteValue::Kind::text:
            return statement.bindText (parameterIndex, value.text, error);
        case KeywiseSQLiteValue::Kind::path:
            return statement.bindPathText (parameterIndex, value.text, error);
        case KeywiseSQLiteValue::Kind::null:
            break;
    }

    return statement.bindNull (parameterIndex, error);
}

bool bindValues (PluginSQLiteStatement& statement, std::initializer_list<KeywiseSQLiteValue> values, juce::String& error)
{
    // SQLite numbers parameters from 1, so the first value goes to ?1 and the second to ?2. On a
    // fresh statement, parameters beyond the list stay NULL.
    int index = 1;

    for (const auto& value : values)
        if (! bindValue (statement, index++, value, error))
            return false;

    return true;
}

// Advances by one row: a caller repeats it while it gives row, and reads the columns before the
// next call.
KeywiseStepResult stepStatement (PluginSQLiteStatement& statement, juce::String& error, bool* interrupted)
{
    if (statement.getHandle() == nullptr)
    {
        error = "database handle is unavailable";
        return KeywiseStepResult::failed;
    }

    const auto result = sqlite3_step (statement.getHandle());

    if (result == SQLITE_ROW)
        return KeywiseStepResult::row;

    if (result == SQLITE_DONE)
        return KeywiseStepResult::done;

    // The low byte is the primary code, so extended codes are matched too. The flag is written
    // only when a step fails, so the caller must initialise it.
    if (interrupted != nullptr)
        *interrupted = (result & 0xff) == SQLITE_INTERRUPT;

    statement.checkResult (result, error);
    return KeywiseStepResult::failed;
}

bool executeStatement (PluginSQLiteDatabase& database, const juce::String& sql,
                       std::initializer_list<KeywiseSQLiteValue> values, juce::String& error, int* changedRows)
{
    PluginSQLiteStatement statement (database, sql, error);

    if (statement.getHandle() == nullptr || ! bindValues (statement, values, error) || ! statement.stepToCompletion (error))
        return false;

    // Must follow the statement directly, since the count belongs to the connection and the next
    // insert, update or delete replaces it.
    if (changedRows != nullptr)
        *changedRows = countChangedRows (database);

    return true;
}

bool findsRow (PluginSQLiteDatabase& database, const juce::String& sql, const KeywiseSQLiteValue& value, bool& found,
               juce::String& error)
{
    PluginSQLiteStatement statement (database, sql, error);

    if (statement.getHandle() == nullptr || ! bindValue (statement, 1, value, error))
        return false;

    const auto step = stepStatement (statement, error);
    // A failed step sets found to false, but a failed prepare or bind leaves it untouched; callers
    // must look at the return value first.
    found = step == KeywiseStepResult::row;
    return step != KeywiseStepResult::failed;
}

int countChangedRows (PluginSQLiteDatabase& database)
{
    return database.getHandle() != nullptr ? sqlite3_changes (database.getHandle()) : 0;
}

bool leaveCheckpointsToOtherWriters (PluginSQLiteDatabase& database, juce::String& error)
{
    // Turns off automatic checkpoints for this connection alone, so its commits do not pay for
    // copying the log into the database. The log then grows until some connection runs a
    // checkpoint.
    return database.execute ("pragma wal_autocheckpoint=0", error);
}

bool isColumnNull (const PluginSQLiteStatement& statement, int columnIndex)
{
    // Also true without a statement handle, which lets the two number readers below return zero
    // instead of passing a null handle to SQLite.
    return statement.getHandle() == nullptr || sqlite3_column_type (statement.getHandle(), columnIndex) == SQLITE_NULL;
}

juce::int64 getColumnInt64 (const PluginSQLiteStatement& statement, int columnIndex)
{
    // A stored 0 and NULL look the same here; a caller that must tell them apart asks isColumnNull
    // first.
    return isColumnNull (statement, columnIndex) ? 0 : sqlite3_column_int64 (statement.getHandle(), columnIndex);
}

double getColumnReal (const PluginSQLiteStatement& statement, int columnIndex)
{
    return isColumnNull (statement, columnIndex) ? 0.0 : sqlite3_column_double (statement.getHandle(), columnIndex);
}

juce::int64 currentTimeMs()
{
    return juce::Time::currentTimeMillis();
}
