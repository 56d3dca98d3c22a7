/*
 * Derives the program's data folder from the environment and, when a per-user folder cannot be
 * had, finds the reason by trying the same steps again. The root travels as raw bytes, then as
 * path text, and becomes a juce::File only once its bytes have proved to be UTF-8. The
 * explanations build on each other: an unreachable path leads to the temporary folder, that to the
 * runtime folder and the data folder. Asking is not free of effects, since explaining a missing
 * data folder tries to make it.
 */
#include "PluginDataFolder.h"

#include "PluginCommandLine.h"
#include "PluginPathText.h"
#include "PluginTemporaryFolder.h"
#include "PluginUtf8.h"

#include <cstdlib>
#include <sys/stat.h>

namespace
{
const char* const applicationName = KEYWISE_PRODUCT_NAME;

std::string environmentBytes (const char* name)
{
    const auto* value = std::getenv (name);
    // A std::string must not be built from a null pointer, so an unset variable reads the same as
    // an empty one.
    return value != nullptr ? std::string (value) : std::string();
}

bool isUtf8Bytes (const std::string& bytes) noexcept
{
    return isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
}
} // namespace

PluginDataRoot findDataRoot()
{
    // A relative or empty value counts as unset and falls through to HOME, where "/home/ann" gives
    // "/home/ann/.local/share". Bytes that are not UTF-8 still pass here;
    // describeMissingAppDataDirectory refuses them by name.
    if (auto dataHome = environmentBytes ("XDG_DATA_HOME"); ! dataHome.empty() && dataHome.front() == '/')
        return { dataHome, "XDG_DATA_HOME" };

    if (auto home = environmentBytes ("HOME"); ! home.empty() && home.front() == '/')
        return { home + "/.local/share", "HOME" };

    return {};
}

juce::String dataFolderPathText (const PluginDataRoot& root)
{
    return childOfPath (normaliseAbsolutePath (pathTextOfBytes (root.bytes)), applicationName);
}

juce::Result makeDataFolder (const juce::File& folder)
{
    // A folder that already exists keeps the mode its owner gave it; only one made here is
    // narrowed.
    if (folder.isDirectory())
        return juce::Result::ok();

    const auto made = folder.createDirectory();

    // Library, Mixes and credentials are the user's alone.
    if (made.wasOk())
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);

    return made;
}

std::string findRuntimeFolderBytes()
{
    return environmentBytes ("XDG_RUNTIME_DIR");
}

juce::String describeMissingAppDataDirectory()
{
    const juce::String product (applicationName);
    const auto root = findDataRoot();

    // Returning here also keeps capture mode from creating a folder in the user's data root below.
    if (isCaptureMode() || root.bytes.empty())
        return product + " could not find or create its application-data folder (set HOME or XDG_DATA_HOME, or give --captureState in capture mode).";

    const auto folder = dataFolderPathText (root);

    if (! isUtf8Bytes (root.bytes))
        return product + " cannot keep its Library and settings in " + displayTextOfPath (folder) + ", because the name of that folder, taken from "
               + root.variable + ", is not UTF-8; set XDG_DATA_HOME to a folder whose name is UTF-8.";

    const auto made = makeDataFolder (fileOfAbsolutePath (folder));

    // An empty text means there is nothing to explain: the folder exists or has just been made.
    if (made.wasOk())
        return {};

    return product + " could not create its application-data folder " + folder + " (" + made.getErrorMessage().trimCharactersAtEnd (".")
           + "); give this user a folder it can write there, or set XDG_DATA_HOME to one.";
}

juce::String describeMissingUserTemporaryDirectory()
{
    const auto runtime = findRuntimeFolderBytes();
    // Stays empty while the data folder can be had, which is what the branches below test.
    const auto dataFolder = getAppDataDirectory() == juce::File() ? describeMissingAppDataDirectory() : juce::String();

    if (! runtime.empty() && ! isUtf8Bytes (runtime))
        return "The runtime folder " + displayTextOfPath (pathTextOfBytes (runtime))
               + " (XDG_RUNTIME_DIR) cannot be used, because its name is not UTF-8; set XDG_RUNTIME_DIR to a folder whose name is UTF-8."
               + (dataFolder.isNotEmpty() ? " " + dataFolder : juce::String());

    if (dataFolder.isNotEmpty())
        return "There is no runtime folder (XDG_RUNTIME_DIR names none); set XDG_RUNTIME_DIR to a folder whose name is UTF-8. " + dataFolder;

    return "The folder Temporary in the application-data folder " + getAppDataDirectory().getFullPathName()
           + " could not be made; give this user write access to that folder.";
}

juce::String describeUnreachablePath (const juce::String& pathText)
{
    // The path text is a file URI here, so the sentence shows its display form instead.
    const auto shown = displayTextOfPath (pathText);
    const auto temporary = getUserTemporaryDirectory();

    if (temporary == juce::File())
        return shown + " could not be reached, because its name is not UTF-8 and there is no folder to reach it from. "
               + describeMissingUserTemporaryDirectory();

    return shown + " could not be reached, because its name is not UTF-8 and no way to it could be made in " + temporary.getFullPathName()
           + "; give this user write access to that folder.";
}
