#include "KeywiseDroppedAudio.h"

#include "KeywiseAudioFormats.h"
#include "PluginPathText.h"

bool isInterestedInAudioPaths (const juce::StringArray& paths)
{
    const auto& supported = getSupportedAudioExtensions().extensions;

    for (const auto& path : paths)
    {
        // A drop names full paths; anything else (a blank entry) is no file of this computer.
        if (! path.startsWithChar ('/') && ! isFileUriText (path))
            continue;

        const auto status = statusOfPath (path);

        if (status.isFolder)
            return true;

        // The name as shown keeps its extension whatever bytes come before it.
        const auto name = displayFileNameOfPath (path);
        const auto dot = name.lastIndexOfChar ('.');
        const auto extension = dot >= 0 ? name.substring (dot) : juce::String();

        if (status.isRegularFile && extension.length() > 1 && supported.contains (extension, true))
            return true;
    }

    return false;
}
