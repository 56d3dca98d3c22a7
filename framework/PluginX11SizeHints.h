#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Tells the window manager the smallest size of a top-level window (WM_NORMAL_HINTS' minimum),
// which JUCE does only for windows with the native title bar. JUCE rewrites the hints with the
// window's position and size whenever it moves or resizes the window itself, which drops the
// minimum: call this again after each such change (a component listener's moved-or-resized).
//
// The size is in the window's own coordinates; nothing happens without X or a native window.
void setX11MinimumWindowSize (juce::Component& window, int minimumWidth, int minimumHeight);
