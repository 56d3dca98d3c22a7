/*
 * Builds the paths below a catalogue folder by appending the id as given; the functions create
 * nothing on disk and do not check ids.
 */
#include "KeywiseMixLocations.h"

juce::File mixFileFor (const juce::File& folder, const juce::String& mixId)
{
    return folder.getChildFile ("mixes").getChildFile (mixId + ".kwxmix");
}

juce::File mixHistoryFolderFor (const juce::File& folder, const juce::String& mixId)
{
    return folder.getChildFile ("mix-history").getChildFile (mixId);
}

juce::File revisionFileFor (const juce::File& historyFolder, const juce::String& revisionId)
{
    return historyFolder.getChildFile (revisionId + ".kwxmix");
}
