#pragma once

// A click on a part of a window that takes no keyboard (a page's background, a label, a picture)
// leaves the keyboard with nothing. JUCE would hand it to the first child of the clicked part that
// takes the keyboard, or leave it in the field typed into before, so that Return or Space pressed
// next would press a button nobody clicked or type into a field the DJ has left. With nothing
// focused, keys go to the window itself, and a plug-in's host may take them.

#include <juce_gui_basics/juce_gui_basics.h>

class PluginClickFocus : private juce::MouseListener
{
public:
    // Watches the clicks on the root and on everything inside it, for as long as this lives.
    explicit PluginClickFocus (juce::Component& root);
    ~PluginClickFocus() override;

private:
    void mouseDown (const juce::MouseEvent& event) override;

    juce::Component& root;
};
