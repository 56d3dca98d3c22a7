/*
 * Takes a plain snapshot of a component's interaction state for painting. Flags that force stores
 * on the component are read back by of and OR-ed with the live mouse and focus answers, so they
 * can switch a state on but not off.
 */
#include "PluginDrawState.h"

const juce::Identifier PluginDrawState::forcedStateProperty ("lookAndFeelForcedState");

PluginDrawState PluginDrawState::of (const juce::Component& component)
{
    // An unset property reads as 0, so nothing is forced.
    const int forced = component.getProperties()[forcedStateProperty];
    const bool forcedOver = (forced & forceMouseOver) != 0;
    const bool forcedFocus = (forced & forceKeyboardFocus) != 0;

    PluginDrawState state;
    state.enabled = component.isEnabled();
    state.mouseOver = forcedOver || component.isMouseOver (false);
    state.mouseOverTree = forcedOver || component.isMouseOver (true);
    state.mouseOverOrDragging = forcedOver || component.isMouseOverOrDragging (false);
    state.focused = forcedFocus || component.hasKeyboardFocus (false);
    state.focusedTree = forcedFocus || component.hasKeyboardFocus (true);
    return state;
}

void PluginDrawState::force (juce::Component& component, int flags)
{
    if (flags == 0)
        component.getProperties().remove (forcedStateProperty);
    else
        component.getProperties().set (forcedStateProperty, flags);
}
