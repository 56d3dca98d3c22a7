/*
 * Draws the relation rules of the owner's transition profile as list rows and turns selecting,
 * double-clicking and dragging them into calls on the owner. The model reads the profile afresh on
 * each call, so the list keeps no copy of the rules. A drag carries a tag followed by rule ids;
 * the drag handlers turn the pointer into a gap between rows, paintOverChildren marks that gap,
 * and a drop hands ids and gap to the owner, which does the reordering.
 */
#include "KeywiseMixStrategyList.h"

#include "KeywiseRelationDescriptions.h"
#include "PluginEmbeddedFonts.h"

const char* const KeywiseMixStrategyList::dragTag = "keywise-transition-rule-order";

//==============================================================================
int KeywiseMixStrategyList::Model::getNumRows()
{
    return (int) owner.getRuleProfile().rules.size();
}

void KeywiseMixStrategyList::Model::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto& profile = owner.getRuleProfile();

    // The row is checked against the current profile, which may have become shorter since the list
    // last counted its rows.
    if (row < 0 || row >= (int) profile.rules.size() || list == nullptr)
        return;

    const auto& rule = profile.rules[(size_t) row];
    const auto accent = owner.getRuleAccentColour();
    const auto text = list->findColour (juce::Label::textColourId);

    if (selected)
        g.fillAll (accent.withAlpha ((juce::uint8) 0x29));
    else if (row % 2 == 1)
        g.fillAll (list->findColour (juce::ListBox::backgroundColourId).brighter (0.045f));

    g.setColour (text.withAlpha (rule.enabled ? 0.40f : 0.20f));

    // Two columns of three dots form the drag grip; at a row height of 42 they start at y 16, 20
    // and 24.
    for (auto x : { 6, 10 })
        for (auto y : { height / 2 - 5, height / 2 - 1, height / 2 + 3 })
            g.fillRect (x, y, 2, 2);

    const auto rank = rankOfRule (profile, row);
    g.setFont (owner.getRuleFont (13.0f));
    g.setColour (text.withAlpha (rule.enabled ? 0.95f : 0.38f));
    g.drawText (rank > 0 ? juce::String (rank) : juce::String ("-"), 15, 0, 20, height, juce::Justification::centred);
    // The text starts at 39 and ends 48 short of the right edge, which leaves 6 pixels before the
    // ON/OFF column.
    g.drawFittedText (rule.name, 39, 2, width - 87, height / 2, juce::Justification::centredLeft, 1);

    g.setFont (owner.getRuleFont (10.5f));
    g.setColour (text.withAlpha (! rule.enabled ? 0.28f : (selected ? 1.0f : 0.84f)));
    g.drawFittedText (describeRelationRule (rule), 39, height / 2 - 2, width - 87, height / 2,
                      juce::Justification::centredLeft, 1);

    g.setFont (getEmbeddedBoldFont (owner.getRuleFont (10.5f)));
    g.setColour (accent.withAlpha (rule.enabled ? 0.90f : 0.36f));
    g.drawText (rule.enabled ? "ON" : "OFF", width - 42, 0, 34, height, juce::Justification::centredRight);
}

void KeywiseMixStrategyList::Model::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // Selecting the row first reports the selection to the owner before the double click arrives.
    if (list != nullptr && ! list->isRowSelected (row))
        list->selectRow (row);

    owner.ruleDoubleClicked (row);
}

void KeywiseMixStrategyList::Model::selectedRowsChanged (int)
{
    if (owner.isUpdatingSettings() || list == nullptr)
        return;

    const auto& rules = owner.getRuleProfile().rules;
    juce::StringArray ids;

    // Walking the rows collects the ids in priority order, whatever order they were clicked in.
    for (int row = 0; row < (int) rules.size(); ++row)
        if (list->isRowSelected (row))
            ids.add (rules[(size_t) row].id);

    owner.ruleSelectionChanged (ids);
}

juce::var KeywiseMixStrategyList::Model::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    const auto& rules = owner.getRuleProfile().rules;
    juce::Array<juce::var> description { juce::var (dragTag) };

    for (int row = 0; row < (int) rules.size(); ++row)
        if (rows.contains (row))
            description.add (rules[(size_t) row].id);

    // With the tag alone there is nothing to move, and a void description keeps the list box from
    // starting a drag.
    return description.size() > 1 ? juce::var (description) : juce::var();
}

juce::MouseCursor KeywiseMixStrategyList::Model::getMouseCursorForRow (int)
{
    return juce::MouseCursor::DraggingHandCursor;
}

//==============================================================================
KeywiseMixStrategyList::KeywiseMixStrategyList (Owner& ownerToUse)
    : juce::ListBox ("Relation-rule priority"), owner (ownerToUse), model (ownerToUse)
{
    // The model needs the list before setModel, which already counts the rows and so asks the
    // owner for its profile.
    model.setList (this);
    setModel (&model);
    setRowHeight (42);
    setOutlineThickness (1);
    setMultipleSelectionEnabled (true);
    setTooltip ("Drag one or more selected rules to change their priority");
}

KeywiseMixStrategyList::~KeywiseMixStrategyList()
{
    // The model is a member and is destroyed before the ListBox base, so the base must let go of
    // it here.
    setModel (nullptr);
}

int KeywiseMixStrategyList::rankOfRule (const KeywiseTransitionProfile& profile, int row)
{
    if (row < 0 || row >= (int) profile.rules.size() || ! profile.rules[(size_t) row].enabled)
        return 0;

    int rank = 0;

    // For rules on, off, on the ranks are 1, 0 and 2: a disabled rule takes no number.
    for (int i = 0; i <= row; ++i)
        rank += profile.rules[(size_t) i].enabled ? 1 : 0;

    return rank;
}

int KeywiseMixStrategyList::dropPositionAt (juce::Point<int> position)
{
    if (position.x >= getWidth())
        return -1;

    auto* viewport = getViewport();
    const auto viewY = viewport != nullptr ? viewport->getViewPositionY() : 0;
    const auto viewTop = viewport != nullptr ? viewport->getY() : 0;
    const auto rowHeight = juce::jmax (1, getRowHeight());
    // Adding half a row rounds to the nearest gap. With 42-pixel rows, no scrolling and the view
    // at the top, y 20 gives 41 / 42 = 0 and y 21 gives 42 / 42 = 1. The limit lets a pointer
    // below the last row mean the end.
    return juce::jlimit (0, model.getNumRows(), (viewY + position.y - viewTop + rowHeight / 2) / rowHeight);
}

void KeywiseMixStrategyList::updateDropPosition (juce::Point<int> position)
{
    const auto next = dropPositionAt (position);

    // Drag moves arrive often, so the list repaints only when the gap changes.
    if (next != dropPosition)
    {
        dropPosition = next;
        repaint();
    }
}

void KeywiseMixStrategyList::paintOverChildren (juce::Graphics& g)
{
    // This override replaces the ListBox one, which draws the outline, so it has to be drawn here
    // too.
    if (getOutlineThickness() > 0)
    {
        g.setColour (findColour (juce::ListBox::outlineColourId));
        g.drawRect (getLocalBounds(), getOutlineThickness());
    }

    if (dropPosition < 0)
        return;

    auto* viewport = getViewport();
    const auto viewY = viewport != nullptr ? viewport->getViewPositionY() : 0;
    const auto viewTop = viewport != nullptr ? viewport->getY() : 0;
    // This reverses dropPositionAt: gap 3 lies at 126 in the content, less the scroll offset. The
    // limit keeps the 3-pixel bar visible at the first and last gap.
    const auto y = juce::jlimit (2.0f, (float) getHeight() - 2.0f,
                                 (float) (viewTop + dropPosition * getRowHeight() - viewY));
    g.setColour (owner.getRuleAccentColour());
    g.fillRoundedRectangle (4.0f, y - 1.5f, (float) getWidth() - 8.0f, 3.0f, 1.5f);
}

bool KeywiseMixStrategyList::isInterestedInDragSource (const SourceDetails& details)
{
    // Only this list's own rows: a drag from elsewhere has no rule ids of this profile.
    if (! isEnabled() || details.sourceComponent.get() != this)
        return false;

    const auto* items = details.description.getArray();
    return items != nullptr && items->size() >= 2 && (*items)[0].toString() == dragTag;
}

void KeywiseMixStrategyList::itemDragEnter (const SourceDetails& details) { updateDropPosition (details.localPosition); }

void KeywiseMixStrategyList::itemDragMove (const SourceDetails& details) { updateDropPosition (details.localPosition); }

void KeywiseMixStrategyList::itemDragExit (const SourceDetails&)
{
    dropPosition = -1;
    repaint();
}

void KeywiseMixStrategyList::itemDropped (const SourceDetails& details)
{
    // The gap counts rows in the order as it stands, with the dragged rules still in it.
    const auto position = dropPositionAt (details.localPosition);
    dropPosition = -1;
    repaint();

    const auto* items = details.description.getArray();

    if (items == nullptr || position < 0)
        return;

    juce::StringArray ids;

    // Element 0 is the tag, so the rule ids start at 1.
    for (int i = 1; i < items->size(); ++i)
        ids.addIfNotAlreadyThere ((*items)[i].toString());

    owner.rulesDropped (ids, position);
}
