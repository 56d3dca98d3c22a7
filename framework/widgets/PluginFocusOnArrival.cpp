#include "PluginFocusOnArrival.h"

void PluginFocusOnArrival::give (juce::Component& field)
{
    field.grabKeyboardFocus();

    if (! field.hasKeyboardFocus (false))
        new PluginFocusOnArrival (field); // deletes itself, see the class comment
}

PluginFocusOnArrival::PluginFocusOnArrival (juce::Component& fieldToFocus) : field (&fieldToFocus)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    fieldToFocus.addComponentListener (this);
}

PluginFocusOnArrival::~PluginFocusOnArrival()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    if (auto* component = field.getComponent())
        component->removeComponentListener (this);
}

void PluginFocusOnArrival::globalFocusChanged (juce::Component* focused)
{
    auto* target = field.getComponent();

    if (target == nullptr || focused == nullptr)
    {
        if (target == nullptr)
            delete this;

        return;
    }

    auto* window = target->getTopLevelComponent();

    // The focus is elsewhere (the window behind, another program's): the window has not got it yet.
    if (focused != window && ! window->isParentOf (focused))
        return;

    // The window's own focus goes to its default component (a button, or the window itself, whose
    // Return confirms with the field's old text): the field is what the DJ types into.
    if (focused != target && dynamic_cast<juce::TextEditor*> (focused) == nullptr)
        target->grabKeyboardFocus();

    delete this;
}

void PluginFocusOnArrival::componentBeingDeleted (juce::Component&)
{
    delete this;
}
