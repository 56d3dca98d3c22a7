#include "PluginTemporaryFolder.h"

#include "PluginCommandLine.h"

#include <sys/stat.h>

juce::File getUserTemporaryDirectory()
{
    auto runtimeFolder = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (juce::File::isAbsolutePath (runtimeFolder) && juce::File (runtimeFolder).isDirectory())
        return juce::File (runtimeFolder);

    auto appData = getAppDataDirectory();

    if (appData == juce::File())
        return {};

    auto folder = appData.getChildFile ("Temporary");

    if (! folder.isDirectory() && folder.createDirectory().failed())
        return {};

    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    return folder;
}
