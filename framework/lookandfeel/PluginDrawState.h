#pragma once

// What the look-and-feel's drawers know of a component's interaction state, read in this one place
// and painted from. The component property "lookAndFeelForcedState" (an int of the flags below)
// adds hover or keyboard focus to what the mouse and the focus say, so reference images and tests
// draw those states without a window or a mouse.

#include <juce_gui_basics/juce_gui_basics.h>

struct PluginDrawState
{
    enum ForcedFlags
    {
        forceMouseOver = 1,
        forceKeyboardFocus = 2
    };

    static const juce::Identifier forcedStateProperty;

    bool enabled = true;
    bool mouseOver = false;           // over the component itself
    bool mouseOverTree = false;       // over it or one of its children
    bool mouseOverOrDragging = false; // over it, or dragging it
    bool focused = false;             // the keyboard focus is on the component itself
    bool focusedTree = false;         // on it or one of its children

    static PluginDrawState of (const juce::Component& component);
    static void force (juce::Component& component, int flags);
};
