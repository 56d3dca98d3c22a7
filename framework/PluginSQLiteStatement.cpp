#include "PluginSQLiteStatement.h"

#include "PluginPathText.h"
#include "PluginSQLiteDatabase.h"
#include "PluginUtf8.h"

#include <sqlite3.h>

#include <cstring>

PluginSQLiteStatement::PluginSQLiteStatement (PluginSQLiteDatabase& database, const juce::String& sql, juce::String& error)
    : connection (database.getHandle())
{
    if (connection == nullptr)
    {
        error = "database handle is unavailable";
        return;
    }

    if (sqlite3_prepare_v2 (connection, sql.toRawUTF8(), -1, &statement, nullptr) != SQLITE_OK)
    {
        error = juce::String::fromUTF8 (sqlite3_errmsg (connection));
        statement = nullptr;
    }
}

PluginSQLiteStatement::~PluginSQLiteStatement()
{
    sqlite3_finalize (statement);
}

bool PluginSQLiteStatement::bindNull (int parameterIndex, juce::String& error)
{
    return checkResult (sqlite3_bind_null (statement, parameterIndex), error);
}

bool PluginSQLiteStatement::bindText (int parameterIndex, const juce::String& text, juce::String& error)
{
    // The bytes as held: JUCE counts a text that is no UTF-8 (a file name) short, which would cut it.
    return checkResult (sqlite3_bind_text (statement, parameterIndex, text.toRawUTF8(),
                                           (int) std::strlen (text.toRawUTF8()), SQLITE_TRANSIENT),
                        error);
}

bool PluginSQLiteStatement::bindPathText (int parameterIndex, const juce::String& pathText, juce::String& error)
{
    const auto bytes = bytesOfPathText (pathText);
    return checkResult (sqlite3_bind_text (statement, parameterIndex, bytes.data(), (int) bytes.size(), SQLITE_TRANSIENT), error);
}

bool PluginSQLiteStatement::stepToCompletion (juce::String& error)
{
    const auto result = sqlite3_step (statement);
    return result == SQLITE_DONE || checkResult (result, error);
}

void PluginSQLiteStatement::reset()
{
    if (statement == nullptr)
        return;

    sqlite3_reset (statement);
    sqlite3_clear_bindings (statement);
}

juce::String PluginSQLiteStatement::getColumnText (int columnIndex) const
{
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, columnIndex));

    if (text == nullptr)
        return {};

    // A text column of an old Library or a hand-edited file may hold bytes that are no UTF-8, which
    // a juce::String must never hold: they read as U+FFFD. Paths keep their bytes through
    // getColumnPathText.
    return utf8TextWithReplacements (reinterpret_cast<const uint8_t*> (text), (size_t) sqlite3_column_bytes (statement, columnIndex));
}

juce::String PluginSQLiteStatement::getColumnPathText (int columnIndex) const
{
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, columnIndex));

    if (text == nullptr)
        return {};

    return pathTextOfBytes ({ text, (size_t) sqlite3_column_bytes (statement, columnIndex) });
}

int PluginSQLiteStatement::getColumnInt (int columnIndex) const
{
    if (statement == nullptr || sqlite3_column_type (statement, columnIndex) == SQLITE_NULL)
        return -1;

    return sqlite3_column_int (statement, columnIndex);
}

bool PluginSQLiteStatement::checkResult (int resultCode, juce::String& error) const
{
    if (resultCode == SQLITE_OK)
        return true;

    // Calls on a statement that never prepared fail without touching the connection, whose message
    // would then still say "not an error"; SQLite's text for the code itself is the honest one.
    if (connection == nullptr || sqlite3_errcode (connection) == SQLITE_OK)
        error = juce::String::fromUTF8 (sqlite3_errstr (resultCode));
    else
        error = juce::String::fromUTF8 (sqlite3_errmsg (connection));

    return false;
}
