#pragma once

// What the X server shows on the screen of the test's display (not what a program would draw), and
// the pointer moved, for tests of windows on a real display. Xlib's names stay inside the source:
// its macros collide with JUCE's.

#include <vector>

class KeywiseScreenPixels
{
public:
    // The screen's pixel values in the area, read at once; none without a display.
    KeywiseScreenPixels (int x, int y, int width, int height);

    bool isValid() const noexcept { return ! values.empty(); }

    // The pixel at a point of the screen inside the area.
    unsigned long at (int screenX, int screenY) const
    {
        return values[(size_t) ((screenY - top) * width + (screenX - left))];
    }

    static void movePointerTo (int screenX, int screenY);

private:
    int left, top, width;
    std::vector<unsigned long> values;
};
