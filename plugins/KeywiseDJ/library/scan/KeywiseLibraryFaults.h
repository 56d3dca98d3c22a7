#pragma once

// What the command-line tools say when they cannot use a Library: the Library named, the cause in
// a DJ's words and what to do, in place of the database's own words.

#include <juce_core/juce_core.h>

class PluginUtf8PathLink;

/** The Library's fault: a folder in its place, a file that is no Library, damaged, busy with
    another program's write, in a folder or itself not writable by this user, or a file in the way
    of its folder; then ", so " and the consequence, then what to do. A folder is said whatever the
    error; any other error comes back unchanged, and so does a sentence this made. */
juce::String describeLibraryFault (const juce::File& databaseFile, const juce::String& error, const juce::String& consequence);

/** Why a tool can reach no Library: the default Library without a data folder, or one whose name
    is no UTF-8 (`pathText`) without a link to it; empty when it is reachable. */
juce::String describeUnreachableLibrary (bool isDefaultLibrary, const juce::String& pathText, const PluginUtf8PathLink& database);
