/*
 * Draws a row of five stars, maps a click position back to a star and builds the matching menu and
 * texts. Painting and hit testing both take their positions from getStarRatingCentre, so they must
 * be given the same width to agree.
 */
#include "KeywiseStarRating.h"

namespace
{
constexpr float starRadius = 8.5f, innerRadius = 3.825f, starPitch = 21.0f;
constexpr int groupWidth = 101; // two half widths and four pitches

juce::Path makeStar (juce::Point<float> centre)
{
    juce::Path star;

    // Ten points 36 degrees apart, alternating outer and inner radius; the first lies at -90
    // degrees, which is straight up because y grows downwards.
    for (int j = 0; j < 10; ++j)
    {
        const float angle = (float) j * juce::MathConstants<float>::pi / 5.0f - juce::MathConstants<float>::halfPi;
        const float radius = j % 2 == 0 ? starRadius : innerRadius;
        const juce::Point<float> point (centre.x + radius * std::cos (angle), centre.y + radius * std::sin (angle));

        if (j == 0)
            star.startNewSubPath (point);
        else
            star.lineTo (point);
    }

    star.closeSubPath();
    return star;
}
} // namespace

juce::String formatStarRating (int rating)
{
    if (rating < 1)
        return "Unrated";

    return juce::String (rating) + (rating == 1 ? " star" : " stars");
}

juce::PopupMenu buildStarRatingMenu (int currentRating)
{
    juce::PopupMenu menu;

    // Ids are 100 plus the rating, so unrated gets 100 and not 0, which a JUCE menu returns when
    // dismissed.
    for (int rating = 5; rating >= 1; --rating)
        menu.addItem (100 + rating, formatStarRating (rating), true, rating == currentRating);

    menu.addSeparator();
    menu.addItem (100, formatStarRating (0), true, currentRating < 1);
    return menu;
}

float getStarRatingCentre (int width, int star)
{
    // Centres the group: width 141 puts the stars at 28.5, 49.5 and so on to 112.5. Below 101 the
    // first stays at 8.5 and the row runs over on the right.
    const float first = juce::jmax (starRadius, (float) (width - groupWidth) * 0.5f + starRadius);
    return first + starPitch * (float) (star - 1);
}

void paintStarRating (juce::Graphics& g, juce::Rectangle<int> area, int rating, juce::Colour filled, juce::Colour empty)
{
    const float y = (float) (area.getY() + area.getHeight() / 2);

    for (int star = 1; star <= 5; ++star)
    {
        const auto path = makeStar ({ (float) area.getX() + getStarRatingCentre (area.getWidth(), star), y });

        if (star <= rating)
        {
            g.setColour (filled);
            g.fillPath (path);
        }
        else
        {
            g.setColour (empty);
            g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered));
        }
    }
}

// Here x counts from the left edge of the painted area. At width 141 star 3 begins at 60; anything
// left of 39 gives 1 and anything from 102 on gives 5, so the result is never 0.
int getStarRatingAt (int width, int x)
{
    // Each boundary lies halfway between two neighbouring centres.
    for (int star = 5; star >= 2; --star)
        if ((float) x >= getStarRatingCentre (width, star) - starPitch / 2.0f)
            return star;

    return 1;
}
