#pragma once

// The rule order list of the Mix settings page: the relation rules of the Mix's transition profile
// in priority order, several selectable, reordered by dragging the selection inside the list. The
// list and its model only show and report; every change goes through the owner.

#include "KeywiseTransitionProfile.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KeywiseMixStrategyList : public juce::ListBox,
                               public juce::DragAndDropTarget
{
public:
    /** What the list needs of the page that owns it (message thread). */
    class Owner
    {
    public:
        virtual ~Owner() = default;
        virtual const KeywiseTransitionProfile& getRuleProfile() = 0;
        /** True while the page fills its controls: selection changes are not the user's then. */
        virtual bool isUpdatingSettings() const = 0;
        virtual void ruleSelectionChanged (const juce::StringArray& selectedIds) = 0;
        virtual void ruleDoubleClicked (int row) = 0;
        virtual void rulesDropped (const juce::StringArray& ids, int position) = 0;
        virtual juce::Colour getRuleAccentColour() = 0;
        virtual juce::Font getRuleFont (float height) = 0;
    };

    /** The drag description's tag: the first element of the dragged array. */
    static const char* const dragTag; // "keywise-transition-rule-order"

    class Model : public juce::ListBoxModel
    {
    public:
        explicit Model (Owner& ownerToUse) : owner (ownerToUse) {}

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
        void selectedRowsChanged (int lastRowSelected) override;
        juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
        juce::MouseCursor getMouseCursorForRow (int row) override;

        void setList (juce::ListBox* listToUse) noexcept { list = listToUse; }

    private:
        Owner& owner;
        juce::ListBox* list = nullptr;
    };

    explicit KeywiseMixStrategyList (Owner& ownerToUse);
    ~KeywiseMixStrategyList() override;

    /** The rank among the enabled rules up to and including the row; 0 for a disabled rule. */
    static int rankOfRule (const KeywiseTransitionProfile& profile, int row);

    /** The gap a pointer at (x, y) in the list points at: 0..rows, or -1 outside the list's width. */
    int dropPositionAt (juce::Point<int> position);
    int getDropPosition() const noexcept { return dropPosition; }

    void paintOverChildren (juce::Graphics& g) override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

private:
    void updateDropPosition (juce::Point<int> position);

    Owner& owner;
    Model model;
    int dropPosition = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseMixStrategyList)
};
