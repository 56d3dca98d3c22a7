#pragma once

// Texts of query rows that repeat over many rows (statuses, extensions, key texts, folders, group
// names) read once: equal bytes give the same shared juce::String, which costs no allocation when
// it is read and none to free when the records go. A large Library is read and released in one
// piece, so this is a good part of both.

#include <juce_core/juce_core.h>

#include <string_view>
#include <vector>

class PluginSQLiteStatement;

class KeywiseRowTextCache
{
public:
    KeywiseRowTextCache();

    /** The column's text of the current row, as PluginSQLiteStatement::getColumnText gives it. */
    juce::String columnText (const PluginSQLiteStatement& statement, int column);

    /** The path column's path text of the current row, as PluginSQLiteStatement::getColumnPathText
        gives it. */
    juce::String columnPathText (const PluginSQLiteStatement& statement, int column);

private:
    juce::String readText (const PluginSQLiteStatement& statement, int column, bool isPath);

    // Direct-mapped by the bytes' hash: a lookup is one hash and one comparison, and a text that
    // never repeats only costs its slot.
    struct Entry
    {
        std::string_view bytes; // the text's own UTF-8, alive while the entry holds it; only texts
                                // that are their own bytes are kept, so a path column and a text
                                // column share the entries
        juce::String text;
    };

    std::vector<Entry> entries;
};
