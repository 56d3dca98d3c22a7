#include "KeywiseDroppedAudio.h"

#include "KeywiseAudioFormats.h"
#include "PluginPathText.h"

bool isInterestedInAudioPaths (const juce::StringArray& paths)
{
    for (const auto& path : paths)
    {
        // A drop names full paths; anything else (a blank entry) is no file of this computer.
        if (! isAbsolutePathText (path))
            continue;

        const auto status = statusOfPath (path);

        if (status.isFolder)
            return true;

        // A URI keeps its '.', so the extension is read from a path text of any bytes.
        if (status.isRegularFile && isSupportedAudioFile (path))
            return true;
    }

    return false;
}
