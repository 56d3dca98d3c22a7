/*
 * Checks the star-rating helpers: the wording, the mapping from a click to a star, the popup menu
 * and the drawing. The click and drawing tests share one geometry, in which five stars whose
 * centres are 21 px apart fill a strip 101 px wide. The drawing test takes its sample points from
 * getStarRatingCentre, so a wrong centre can make it fail as well.
 */
#include "KeywiseStarRating.h"

#include "LookAndFeelTestImages.h"

#include <gtest/gtest.h>

TEST (KeywiseStarRating, Texts)
{
    struct Case
    {
        int rating;
        const char* text;
    };

    // -1 and 0 read alike, only 1 takes the singular, and 7 shows that the text is not capped at
    // five.
    for (auto& c : { Case { -1, "Unrated" }, Case { 0, "Unrated" }, Case { 1, "1 star" }, Case { 2, "2 stars" }, Case { 5, "5 stars" },
                     Case { 7, "7 stars" } })
        EXPECT_EQ (formatStarRating (c.rating), c.text) << c.rating;
}

TEST (KeywiseStarRating, ClickPositionsAndCentres)
{
    struct Case
    {
        int width, x, stars;
    };

    // One star gives way to the next halfway between their centres: (8.5 + 29.5) / 2 = 19, so x 18
    // is star 1 and x 19 is star 2. Width 141 shifts this by (141 - 101) / 2 = 20. Width 60 shifts
    // nothing, so x 82 still gives star 5 beyond the strip's end. Positions off either end clamp
    // to 1 or 5.
    for (auto& c : { Case { 101, 18, 1 }, Case { 101, 19, 2 }, Case { 101, 39, 2 }, Case { 101, 40, 3 }, Case { 101, 60, 3 },
                     Case { 101, 61, 4 }, Case { 101, 81, 4 }, Case { 101, 82, 5 }, Case { 101, -30, 1 }, Case { 101, 400, 5 },
                     Case { 141, 38, 1 }, Case { 141, 39, 2 }, Case { 141, 102, 5 }, Case { 60, 19, 2 }, Case { 60, 82, 5 } })
        EXPECT_EQ (getStarRatingAt (c.width, c.x), c.stars) << "width " << c.width << ", x " << c.x;

    EXPECT_EQ (getStarRatingCentre (101, 1), 8.5f);
    EXPECT_EQ (getStarRatingCentre (101, 5), 92.5f);
    EXPECT_EQ (getStarRatingCentre (141, 1), 28.5f) << "centred in a wider strip";
    EXPECT_EQ (getStarRatingCentre (60, 1), 8.5f) << "from the left edge of a narrower one";
}

TEST (KeywiseStarRating, MenuListsRatingsDownToUnratedAndTicksTheCurrentOne)
{
    struct Case
    {
        int current;
        std::vector<int> ticked;
    };

    // An item's id is 100 plus its rating, and a rating of -1 ticks the same item as 0.
    for (auto& c : { Case { 4, { 104 } }, Case { 0, { 100 } }, Case { -1, { 100 } }, Case { 5, { 105 } } })
    {
        const auto menu = buildStarRatingMenu (c.current);
        std::vector<int> ids, ticked;
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        {
            auto& entry = item.getItem();
            ids.push_back (entry.isSeparator ? -1 : entry.itemID);
            texts.add (entry.text);
            EXPECT_TRUE (entry.isSeparator || entry.isEnabled);

            if (entry.isTicked)
                ticked.push_back (entry.itemID);
        }

        EXPECT_EQ (ids, (std::vector<int> { 105, 104, 103, 102, 101, -1, 100 }));
        EXPECT_EQ (texts, juce::StringArray ({ "5 stars", "4 stars", "3 stars", "2 stars", "1 star", "", "Unrated" }));
        EXPECT_EQ (ticked, c.ticked) << "rating " << c.current;
    }
}

TEST (KeywiseStarRating, FilledUpToTheRatingOutlinedBeyond)
{
    const juce::Colour filled (0xffe0a020), empty (0xff808080);

    for (int rating : { 0, 3, 5 })
    {
        const auto image = lookandfeeltests::drawn (101, 24, [&] (juce::Graphics& g) { paintStarRating (g, { 0, 0, 101, 24 }, rating, filled, empty); });

        for (int star = 1; star <= 5; ++star)
        {
            // The cast picks the pixel that holds the centre: 8.5 lies in pixel 8.
            const int cx = (int) getStarRatingCentre (101, star);
            const auto centre = image.getPixelAt (cx, 12), tip = image.getPixelAt (cx, 4);
            // Comparing two truth values checks both directions: a star within the rating that is
            // not solid fails, and so does a solid one beyond it.
            EXPECT_EQ (centre.getAlpha() == 255 && centre.withAlpha ((juce::uint8) 255) == filled, star <= rating)
                << "rating " << rating << ", star " << star << ": the centre is filled only up to the rating";
            EXPECT_GT (tip.getAlpha(), 60) << "rating " << rating << ", star " << star << ": every star has its top point";
        }
    }
}
