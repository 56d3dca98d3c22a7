#include "KeywiseDroppedAudio.h"

#include "KeywiseAudioFormats.h"

bool isInterestedInAudioPaths (const juce::StringArray& paths)
{
    const auto& supported = getSupportedAudioExtensions().extensions;

    for (const auto& path : paths)
    {
        // A drop names full paths; anything else (a blank entry) is no file of this computer.
        if (! juce::File::isAbsolutePath (path))
            continue;

        const juce::File file (path);

        if (file.isDirectory())
            return true;

        if (file.existsAsFile() && file.getFileExtension().isNotEmpty() && supported.contains (file.getFileExtension(), true))
            return true;
    }

    return false;
}
