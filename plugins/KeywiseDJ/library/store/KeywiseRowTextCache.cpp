/*
 * Keeps recently read column texts in a fixed table of slots so that rows with equal bytes share
 * one string. Both public methods go through readText, which hashes the bytes SQLite returns,
 * compares them with the slot's entry, and on a miss builds the text and replaces that entry.
 */
#include "KeywiseRowTextCache.h"

#include "PluginSQLiteStatement.h"
#include "PluginUtf8.h"

#include <sqlite3.h>

#include <cstring>

namespace
{
constexpr size_t slotCount = 4096; // a power of two

size_t hashBytes (const char* bytes, size_t size) noexcept
{
    // FNV-1a: short texts, no need for more.
    uint64_t hash = 14695981039346656037ull;

    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ (uint8_t) bytes[i]) * 1099511628211ull;

    return (size_t) (hash ^ (hash >> 29));
}
} // namespace

KeywiseRowTextCache::KeywiseRowTextCache() : entries (slotCount)
{
}

juce::String KeywiseRowTextCache::columnText (const PluginSQLiteStatement& statement, int column)
{
    return readText (statement, column, false);
}

juce::String KeywiseRowTextCache::columnPathText (const PluginSQLiteStatement& statement, int column)
{
    return readText (statement, column, true);
}

juce::String KeywiseRowTextCache::readText (const PluginSQLiteStatement& statement, int column, bool isPath)
{
    auto* handle = statement.getHandle();
    const auto* bytes = handle != nullptr ? reinterpret_cast<const char*> (sqlite3_column_text (handle, column)) : nullptr;

    if (bytes == nullptr)
        return {};

    // Asked after sqlite3_column_text, so that the size is that of the UTF-8 form.
    const auto size = (size_t) sqlite3_column_bytes (handle, column);

    if (size == 0)
        return {};

    auto& entry = entries[hashBytes (bytes, size) & (slotCount - 1)];

    // The hash only picks the slot; the full comparison decides, so two texts that share a slot
    // replace each other but are never confused.
    if (entry.bytes.size() == size && std::memcmp (entry.bytes.data(), bytes, size) == 0)
        return entry.text;

    // Bytes that are no UTF-8 are rare and give a text other than themselves: read, not kept.
    if (! isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (bytes), size))
        return isPath ? statement.getColumnPathText (column) : statement.getColumnText (column);

    auto text = juce::String::fromUTF8 (bytes, (int) size);
    // The text goes in before its view: the assignment may free the old text, and bytes must then
    // point into the string the entry now holds.
    entry.text = text;
    entry.bytes = std::string_view (entry.text.toRawUTF8(), entry.text.getNumBytesAsUTF8());
    return text;
}
