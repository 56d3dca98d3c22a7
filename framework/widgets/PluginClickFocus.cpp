#include "PluginClickFocus.h"

PluginClickFocus::PluginClickFocus (juce::Component& rootToWatch) : root (rootToWatch)
{
    root.addMouseListener (this, true);
}

PluginClickFocus::~PluginClickFocus()
{
    root.removeMouseListener (this);
}

void PluginClickFocus::mouseDown (const juce::MouseEvent& event)
{
    // What was clicked takes the keyboard when it or what holds it does (a button, a field, a
    // table whose row was clicked); JUCE has already given it.
    for (auto* component = event.originalComponent; component != nullptr; component = component->getParentComponent())
    {
        if (component->getWantsKeyboardFocus())
            return;

        if (component == &root)
            break;
    }

    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && (focused == &root || root.isParentOf (focused)))
        focused->giveAwayKeyboardFocus();
}
