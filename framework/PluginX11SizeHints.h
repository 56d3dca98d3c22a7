#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Tells the window manager the smallest size of a top-level window (WM_NORMAL_HINTS' minimum),
// which JUCE does only for windows with the native title bar. JUCE rewrites the hints with the
// window's position and size whenever it moves or resizes the window, which would drop the
// minimum: each of its writes for a told window keeps the minimum told last.
//
// The size is in the window's own coordinates, turned into the screen's pixels at the current
// scale (tell it again after a change of scale); 0 forgets the window. Nothing happens without X
// or a native window. Call it on the message thread.
void setX11MinimumWindowSize (juce::Component& window, int minimumWidth, int minimumHeight);
