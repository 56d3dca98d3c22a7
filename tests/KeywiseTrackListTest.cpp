// The shared-record track list: readers see records, a change reaches only the list that made it.

#include "KeywiseTrackList.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
KeywiseTrackRecord makeRecord (const char* fileName, int rating)
{
    KeywiseTrackRecord track;
    track.fileName = fileName;
    track.path = juce::String ("/music/") + fileName;
    track.personalRating = rating;
    return track;
}
} // namespace

TEST (KeywiseTrackListTest, AChangeReachesOnlyTheListThatMadeIt)
{
    const KeywiseTrackList original (std::vector<KeywiseTrackRecord> { makeRecord ("a.wav", 1), makeRecord ("b.wav", 2) });
    auto view = original;
    ASSERT_EQ (view.share (0), original.share (0));

    // Shared: the view gets a record of its own, the original keeps its record as it was.
    view.edit (0).personalRating = 5;
    EXPECT_EQ (view[0].personalRating, 5);
    EXPECT_EQ (original[0].personalRating, 1);
    EXPECT_NE (view.share (0), original.share (0));
    EXPECT_EQ (view.share (1), original.share (1));

    // The view's own record is changed in place.
    const auto* own = view.share (0).get();
    view.edit (0).personalRating = 4;
    EXPECT_EQ (view.share (0).get(), own);
    EXPECT_EQ (view[0].personalRating, 4);

    std::vector<juce::String> names;
    std::transform (view.begin(), view.end(), std::back_inserter (names), [] (const KeywiseTrackRecord& t) { return t.fileName; });
    EXPECT_EQ (names, (std::vector<juce::String> { "a.wav", "b.wav" }));
    EXPECT_EQ (view.copyRecords()[0].personalRating, 4);
    EXPECT_EQ (std::count_if (original.begin(), original.end(), [] (const KeywiseTrackRecord& t) { return t.personalRating > 1; }), 1);
}
