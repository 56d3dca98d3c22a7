/*
 * Turns path texts into file URIs through fileUriForPath, keeping their order and duplicates.
 */
#include "KeywiseExternalFileDrag.h"

#include "PluginPathText.h"

juce::StringArray makeExternalDragFileUris (const juce::StringArray& pathTexts)
{
    juce::StringArray uris;

    for (const auto& path : pathTexts)
        uris.add (fileUriForPath (path));

    return uris;
}
