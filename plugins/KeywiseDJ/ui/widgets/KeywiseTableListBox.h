#pragma once

// The track table of the Library page, the Mix tracklist and the Gems list. Beyond JUCE's table it
// keeps the user's column layout (order, visibility and width, never the sort) in the global
// settings under "columns." and the table's key, restores it when the table is set up, offers
// auto-size and reset in the header's menu, and keeps the first column first and visible.
//
// A layout is the header's own "TABLELAYOUT" line without its sort attributes:
//   <TABLELAYOUT><COLUMN id="1" visible="1" width="200"/>...</TABLELAYOUT>

#include "KeywiseGlobals.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

class KeywiseTableListBox : public juce::TableListBox
{
public:
    class Header;

    // Header menu item ids; the column items use the column ids.
    enum MenuItem
    {
        autoSizeColumnItem = 65536,
        autoSizeAllColumnsItem = 65537,
        resetColumnsItem = 65538
    };

    // The key is "library", "mix" or "gems"; the settings outlive the table.
    KeywiseTableListBox (const juce::String& componentName, juce::TableListBoxModel* model, KeywiseGlobals& settings,
                         const juce::String& layoutKey);
    ~KeywiseTableListBox() override;

    // Once, after the columns were added: takes the default layout, then applies the stored one.
    // The callback runs when a reset or a capture command changed the layout under the owner.
    void setLayoutStore (std::function<void()> onLayoutChanged);

    // Column widths that apply unless a stored or user layout does.
    void setDefaultColumnWidths (const std::vector<std::pair<int, int>>& widths);

    juce::String getLayoutText() const;

    // False, changing nothing, for a text that is no "TABLELAYOUT" with columns.
    bool restoreLayout (const juce::String& text);

    void resetLayout();

    // Records a change of the layout by the user; with persist, stores it when it differs from
    // the stored value.
    void layoutChanged (bool persist);

    // The capture tool's "columns", "columns.auto" and "columns.reset"; false outside capture mode
    // and for any other command.
    bool performColumnCommand (const juce::String& command);

    bool hasCustomLayout() const noexcept { return customLayout; }
    int getFirstColumnId() const noexcept { return firstColumnId; }
    const juce::String& getLayoutKey() const noexcept { return layoutKey; }

private:
    KeywiseGlobals& settings;
    const juce::String layoutKey;
    juce::String defaultLayout, lastLayout;
    std::function<void()> onLayoutChanged;
    int firstColumnId = 0;
    bool customLayout = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseTableListBox)
};

//==============================================================================
class KeywiseTableListBox::Header : public juce::TableHeaderComponent
{
public:
    explicit Header (KeywiseTableListBox& owner);

    // A drag moves or resizes columns; the layout is stored once, when the mouse is released.
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void addMenuItems (juce::PopupMenu&, int columnIdClicked) override;
    void reactToMenuItem (int menuReturnId, int columnIdClicked) override;

private:
    KeywiseTableListBox& table;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Header)
};
