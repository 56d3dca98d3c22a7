#include "KeywiseExternalFileDrag.h"

#include "PluginPathText.h"

juce::String makeExternalDragFileUri (const juce::File& file)
{
    return fileUriForPath (pathTextOfFile (file));
}

juce::StringArray makeExternalDragFileUris (const juce::Array<juce::File>& files)
{
    juce::StringArray uris;

    for (const auto& file : files)
        uris.add (makeExternalDragFileUri (file));

    return uris;
}
