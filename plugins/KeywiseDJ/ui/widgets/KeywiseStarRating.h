#pragma once

// A track's personal rating (0 unrated, 1..5 stars) as every track list shows and edits it: a strip
// of five stars in a cell, the star count under a click, a menu to pick a rating, a short text.
// Free functions without state; the pages own the cells, the colours and what a rating changes.

#include <juce_gui_basics/juce_gui_basics.h>

// "Unrated" below 1, else "1 star", "2 stars", ... (not limited to 5).
juce::String formatStarRating (int rating);

// Items 105 down to 101 ("5 stars" .. "1 star"), a separator and 100 "Unrated"; the current rating
// is ticked. A chosen id minus 100 is the new rating; 0 (dismissed) changes nothing.
juce::PopupMenu buildStarRatingMenu (int currentRating);

// Stars up to the rating filled, the others outlined.
void paintStarRating (juce::Graphics& g, juce::Rectangle<int> area, int rating, juce::Colour filled, juce::Colour empty);

// The star count 1..5 for a click at x from the strip's left edge; left of the strip counts as 1,
// right of it as 5.
int getStarRatingAt (int width, int x);

// The centre of star 1..5 from the strip's left edge: the 101 px group is centred in a wider strip
// and starts at the left edge of a narrower one. Shared by the painter and the hit test.
float getStarRatingCentre (int width, int star);
