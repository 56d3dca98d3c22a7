/*
 * Checks the web search addresses built for a track. Artist and title travel together as one
 * escaped query value, and an identity without either falls back to the file name.
 */
#include "KeywiseOnlineSearch.h"

#include <gtest/gtest.h>

TEST (KeywiseOnlineSearchTest, SearchTextIsTheOneEscapedQueryParameter)
{
    KeywiseTrackIdentity identity;
    // The bytes c3 b6 must come out as %C3%B6, and a raw & or # would cut the query short.
    identity.artist = juce::String (juce::CharPointer_UTF8 ("R\xc3\xb6yksopp & Co"));
    identity.title = "50/50 #2?x=1";

    EXPECT_EQ (beatportSearchUrl (identity, "ignored.wav").toString (true),
               "https://www.beatport.com/search?q=R%C3%B6yksopp%20%26%20Co%2050%2F50%20%232%3Fx%3D1");
    EXPECT_EQ (soundCloudSearchUrl (identity, "ignored.wav").toString (true),
               "https://soundcloud.com/search/sounds?q=R%C3%B6yksopp%20%26%20Co%2050%2F50%20%232%3Fx%3D1");

    const auto url = soundCloudSearchUrl (identity, "ignored.wav");
    ASSERT_EQ (url.getParameterNames().size(), 1);
    EXPECT_EQ (url.getParameterValues()[0], identity.getSearchText ({}));
}

TEST (KeywiseOnlineSearchTest, EmptyIdentitySearchesForTheFileName)
{
    // Folder and extension are dropped, and underscores become spaces.
    EXPECT_EQ (beatportSearchUrl ({}, "/music/Deep_House_Track.mp3").toString (true),
               "https://www.beatport.com/search?q=Deep%20House%20Track");
}
