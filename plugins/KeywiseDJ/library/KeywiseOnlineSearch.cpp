/*
 * Builds two web search addresses for a track, both from the same identity search text, with the
 * file name handed on as its fallback.
 */
#include "KeywiseOnlineSearch.h"

juce::URL beatportSearchUrl (const KeywiseTrackIdentity& identity, const juce::String& fallbackFileName)
{
    return juce::URL ("https://www.beatport.com/search").withParameter ("q", identity.getSearchText (fallbackFileName));
}

juce::URL soundCloudSearchUrl (const KeywiseTrackIdentity& identity, const juce::String& fallbackFileName)
{
    return juce::URL ("https://soundcloud.com/search/sounds").withParameter ("q", identity.getSearchText (fallbackFileName));
}
