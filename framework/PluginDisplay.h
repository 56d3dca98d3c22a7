#pragma once

// Whether this process can open windows. JUCE's Linux windowing code crashes on the first window
// when no X display can be reached, so every start that needs a window asks first; starts that
// need none never ask, and so never connect to a display at all.

#include <juce_gui_basics/juce_gui_basics.h>

// Empty when a display can be opened; otherwise what is missing, as a phrase that fits into a
// sentence ("DISPLAY is not set"). The check opens JUCE's own connection, which the windows then use.
juce::String findDisplayProblem();
