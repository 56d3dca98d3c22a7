#pragma once

// Gives a field of a window that has just been shown the keyboard focus, whenever the window gets
// the input focus. JUCE drops a focus request made while the field's window does not yet hold the
// input focus, which on X11 arrives only once the window manager has mapped and activated the
// window: so the request is made again when the focus first reaches that window.

#include <juce_gui_basics/juce_gui_basics.h>

class PluginFocusOnArrival : private juce::FocusChangeListener,
                             private juce::ComponentListener
{
public:
    // Focuses the field now when its window holds the input focus, else once the window gets it.
    // Nothing is kept once the field has the focus, the focus went to another text field of the
    // same window (the user chose it) or the field is deleted.
    static void give (juce::Component& field);

private:
    explicit PluginFocusOnArrival (juce::Component& field);
    ~PluginFocusOnArrival() override;

    void globalFocusChanged (juce::Component* focused) override;
    void componentBeingDeleted (juce::Component& component) override;

    juce::Component::SafePointer<juce::Component> field;
};
