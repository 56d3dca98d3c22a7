#pragma once

// Mouse events made by hand for a component's own handlers, so that tests can press, drag and
// release without a window or a real pointer.

#include <juce_gui_basics/juce_gui_basics.h>

struct KeywiseMouseEvents
{
    // An event on the component at the position, for a press that started at pressedAt.
    static juce::MouseEvent at (juce::Component& component, juce::Point<float> position, juce::Point<float> pressedAt,
                                bool rightButton = false)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::ModifierKeys mods (rightButton ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);

        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &component, &component, now, pressedAt, now, 1,
                                 position != pressedAt);
    }

    // Press at a point, release after moving by the offset.
    static void click (juce::Component& component, juce::Point<float> pressedAt, juce::Point<float> offset = {},
                       bool rightButton = false)
    {
        component.mouseDown (at (component, pressedAt, pressedAt, rightButton));
        component.mouseUp (at (component, pressedAt + offset, pressedAt, rightButton));
    }
};
