#include "PluginTemporaryFolder.h"

#include "PluginCommandLine.h"
#include "PluginDataFolder.h"
#include "PluginUtf8.h"

#include <sys/stat.h>

namespace
{
bool isUtf8Bytes (const std::string& bytes) noexcept
{
    return isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
}
} // namespace

juce::File getUserTemporaryDirectory (bool createWhenMissing)
{
    // What is made here is reached by JUCE's calls, which take UTF-8 paths only: a runtime folder
    // whose name is no UTF-8 is passed over for the data folder's own.
    const auto runtime = findRuntimeFolderBytes();

    if (! runtime.empty() && runtime.front() == '/' && isUtf8Bytes (runtime))
        if (const juce::File folder (juce::String::fromUTF8 (runtime.data(), (int) runtime.size())); folder.isDirectory())
            return folder;

    auto appData = getAppDataDirectory();

    if (appData == juce::File())
        return {};

    auto folder = appData.getChildFile ("Temporary");

    if (! folder.isDirectory() && (! createWhenMissing || folder.createDirectory().failed()))
        return {};

    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    return folder;
}
