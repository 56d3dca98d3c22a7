/*
 * Turns a failed Library access into one sentence with a cause and a remedy. The database's error
 * text picks the fault where its words are specific; a refused write has several possible causes,
 * so the file system is then asked which one holds. A separate check, made before a Library is
 * opened, covers paths that cannot be reached at all.
 */
#include "KeywiseLibraryFaults.h"

#include "PluginCommandLine.h"
#include "PluginDataFolder.h"
#include "PluginPathText.h"

#include <unistd.h>

namespace
{
bool isBusyError (const juce::String& error)
{
    return error.containsIgnoreCase ("database is locked") || error.containsIgnoreCase ("database is busy");
}

// The nearest thing on the way to the path that is there: the folder the Library would be made in,
// or what keeps that folder from being made.
juce::String nearestExistingAncestor (const juce::String& pathText)
{
    // Needs an absolute path, since the climb ends only at "/" or at something that exists. With
    // only /music present, /music/new/sets/a.sqlite gives /music.
    auto folder = parentOfPath (pathText);

    while (folder != "/" && ! statusOfPath (folder).exists())
        folder = parentOfPath (folder);

    return folder;
}
} // namespace

juce::String describeLibraryFault (const juce::File& databaseFile, const juce::String& error, const juce::String& consequence)
{
    const auto path = pathTextOfFile (databaseFile);
    const auto library = "The Library " + path;
    const auto status = statusOfPath (path);

    // Tested before the error text because runLibraryCommand passes an empty error for a folder
    // and relies on this sentence.
    if (status.isFolder)
        return library + " is a folder, not a Library file, so " + consequence + "; name the Library's file itself, such as "
               + childOfPath (path, "keywise-dj.sqlite") + ".";

    if (isBusyError (error))
        return library + " is busy with another program's write, so " + consequence + "; try again once that program is done.";

    if (error.containsIgnoreCase ("file is not a database"))
        return "The file " + path + " is not a Keywise DJ Library, so " + consequence
               + " and the file was left as it is; name a Library's file, or move this file away so that a new Library can be made there.";

    if (error.containsIgnoreCase ("database disk image is malformed"))
        return library + " is damaged (part of its file is missing or was overwritten), so " + consequence
               + "; restore it from a backup, or move it away and scan the music again into a new Library.";

    // The database's words for a write it was refused, and the store's own, which ends without a stop.
    const bool refusedWrite = error.containsIgnoreCase ("attempt to write a readonly database") || error.containsIgnoreCase ("unable to open database file")
                              || error.endsWith (" cannot be written by this user");

    if (! refusedWrite)
        return error;

    const auto folder = nearestExistingAncestor (path);

    // Must precede the access check, which would blame permissions for a plain file standing where
    // a folder is needed.
    if (! statusOfPath (folder).isFolder)
        return library + " cannot be made, because " + folder + " is a file, not a folder, so " + consequence + "; name a Library in a folder.";

    // The folder matters even when the file itself is writable: SQLite creates its journal beside
    // the database.
    if (::access (bytesOfPathText (folder).c_str(), W_OK) != 0)
        return library + " is in a folder this user cannot write, so " + consequence + "; give this user write access to " + folder
               + ", or name a Library in a folder this user can write.";

    // Without exists(), a file not yet made would fail access() too and be reported as
    // write-protected.
    if (status.exists() && ::access (bytesOfPathText (path).c_str(), W_OK) != 0)
        return library + " cannot be written by this user, so " + consequence + "; give this user write access to it.";

    return error;
}

juce::String describeUnreachableLibrary (bool isDefaultLibrary, const juce::String& pathText, const PluginUtf8PathLink& database)
{
    if (isDefaultLibrary && getAppDataDirectory() == juce::File())
        return describeMissingAppDataDirectory();

    // An empty pathText also has no file, but it is no file URI, so it passes here and the scanner
    // refuses it itself.
    if (database.getFile() == juce::File() && isFileUriText (pathText))
        return "The Library " + describeUnreachablePath (pathText);

    return {};
}
