#pragma once

// The few calls every Library statement needs beyond the framework's wrapper: 64-bit and real
// parameters and columns, stepping through rows, and one-shot statements with bound values. All
// report SQLite's message (or "database handle is unavailable") in the error text.

#include <juce_core/juce_core.h>

#include <functional>
#include <initializer_list>

class PluginSQLiteDatabase;
class PluginSQLiteStatement;

/** A parameter value: NULL, an integer, a real, a text or a path text (bound as its bytes). */
struct KeywiseSQLiteValue
{
    enum class Kind
    {
        null,
        integer,
        real,
        text,
        path
    };

    KeywiseSQLiteValue (std::nullptr_t) {}
    KeywiseSQLiteValue (int value) : kind (Kind::integer), integer (value) {}
    KeywiseSQLiteValue (juce::int64 value) : kind (Kind::integer), integer (value) {}
    KeywiseSQLiteValue (double value) : kind (Kind::real), real (value) {}
    KeywiseSQLiteValue (const juce::String& value) : kind (Kind::text), text (value) {}
    KeywiseSQLiteValue (const char* value) : kind (Kind::text), text (value) {}

    /** NULL for the empty text, as the Library stores optional texts. */
    static KeywiseSQLiteValue textOrNull (const juce::String& value);

    /** A path column's value: the bytes the path text names, as the Library stores paths. */
    static KeywiseSQLiteValue path (const juce::String& pathText);

    Kind kind = Kind::null;
    juce::int64 integer = 0;
    double real = 0.0;
    juce::String text;
};

bool bindValue (PluginSQLiteStatement& statement, int parameterIndex, const KeywiseSQLiteValue& value, juce::String& error);

/** Binds the values to parameters 1, 2, ... in order. */
bool bindValues (PluginSQLiteStatement& statement, std::initializer_list<KeywiseSQLiteValue> values, juce::String& error);

/** What one step gave. */
enum class KeywiseStepResult
{
    row,
    done,
    failed
};

/** One step; a failure puts SQLite's message into the error text. interrupted tells an interrupted
    statement (a cancelled query) from other failures. */
KeywiseStepResult stepStatement (PluginSQLiteStatement& statement, juce::String& error, bool* interrupted = nullptr);

/** How a walk over a statement's rows ended. */
enum class KeywiseRowsEnd
{
    done,
    failed,
    stopped
};

/** Steps through the rows, calling onRow (returning false to fail, with its own error text) for
    each. The walk stops, without an error, when shouldStop (asked before every step) answers true
    or the statement was interrupted. */
template <typename OnRow>
KeywiseRowsEnd forEachRow (PluginSQLiteStatement& statement, juce::String& error, OnRow&& onRow,
                           const std::function<bool()>& shouldStop = {})
{
    for (;;)
    {
        if (shouldStop != nullptr && shouldStop())
            return KeywiseRowsEnd::stopped;

        bool interrupted = false;
        juce::String stepError;

        switch (stepStatement (statement, stepError, &interrupted))
        {
            case KeywiseStepResult::done:
                return KeywiseRowsEnd::done;

            case KeywiseStepResult::failed:
                if (interrupted)
                    return KeywiseRowsEnd::stopped;

                error = stepError;
                return KeywiseRowsEnd::failed;

            case KeywiseStepResult::row:
                if (! onRow())
                    return KeywiseRowsEnd::failed;

                break;
        }
    }
}

/** Whether a one-parameter query ("select 1 from t where x=?") finds a row. */
bool findsRow (PluginSQLiteDatabase& database, const juce::String& sql, const KeywiseSQLiteValue& value, bool& found,
               juce::String& error);

/** Prepares, binds, steps to completion; the number of rows it changed goes to changedRows. */
bool executeStatement (PluginSQLiteDatabase& database, const juce::String& sql,
                       std::initializer_list<KeywiseSQLiteValue> values, juce::String& error, int* changedRows = nullptr);

/** The connection's count of rows changed by its last statement. */
int countChangedRows (PluginSQLiteDatabase& database);

/** For a write on the message thread: the connection's commits leave the copying of a long log
    into the database (a checkpoint, which can take longer than the write) to the Library's other
    writers. A commit stays as durable as any other. */
bool leaveCheckpointsToOtherWriters (PluginSQLiteDatabase& database, juce::String& error);

bool isColumnNull (const PluginSQLiteStatement& statement, int columnIndex);
/** NULL reads as 0. */
juce::int64 getColumnInt64 (const PluginSQLiteStatement& statement, int columnIndex);
/** NULL reads as 0. */
double getColumnReal (const PluginSQLiteStatement& statement, int columnIndex);

/** Milliseconds since 1970, as every time column holds them. */
juce::int64 currentTimeMs();
