/*
 * Treats a column layout as one comparable line of text: getLayoutText reads it from the header
 * without the sort, and restoreLayout puts one back. Header drags and column changes from the menu
 * go to layoutChanged, which compares the text with lastLayout to tell a user's change from the
 * page's own and stores it in the settings. Once customLayout is set, default widths are refused
 * until resetLayout clears it. setLayoutStore has to run after the columns are added, since it
 * takes the default layout and the first column from the header as it finds it.
 */
#include "KeywiseTableListBox.h"

#include "PluginXmlNesting.h"

#include "PluginCommandLine.h"

namespace
{
const char* const layoutTag = "TABLELAYOUT";

// The stored form: one line, no declaration, empty children self-closed.
juce::String writeLayout (const juce::XmlElement& layout)
{
    return layout.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}
} // namespace

KeywiseTableListBox::KeywiseTableListBox (const juce::String& componentName, juce::TableListBoxModel* model,
                                          KeywiseGlobals& globalSettings, const juce::String& key)
    : juce::TableListBox (componentName, model), settings (globalSettings), layoutKey (key)
{
    // The new header starts without columns, so columns can be added only after this.
    setHeader (std::make_unique<Header> (*this));
}

KeywiseTableListBox::~KeywiseTableListBox() = default;

//==============================================================================
juce::String KeywiseTableListBox::getLayoutText() const
{
    // Works on a parsed copy: a header click that only changes the sort leaves this text as it
    // was, so layoutChanged does not take it for a new layout.
    auto layout = juce::parseXML (getHeader().toString());

    if (layout == nullptr)
        return {};

    // The sort belongs to the page, not to the layout.
    layout->removeAttribute ("sortedCol");
    layout->removeAttribute ("sortForwards");
    return writeLayout (*layout);
}

bool KeywiseTableListBox::restoreLayout (const juce::String& text)
{
    // Measured on the raw text, before the recursive XML parser sees it.
    if (! isXmlNestingWithinLimit (text))
        return false;

    auto layout = juce::parseXMLIfTagMatches (text, layoutTag);

    // An empty text, as resetLayout stores it, also ends here; setLayoutStore then leaves
    // customLayout false.
    if (layout == nullptr || layout->getChildByName ("COLUMN") == nullptr)
        return false;

    auto& header = getHeader();

    // restoreFromString applies the sort it reads: give it the one the table has.
    layout->setAttribute ("sortedCol", header.getSortColumnId());
    layout->setAttribute ("sortForwards", header.isSortedForwards());
    header.restoreFromString (writeLayout (*layout));

    // The stored widths went in unchecked; the width setter brings each within its column's limits.
    for (int i = 0; i < header.getNumColumns (false); ++i)
    {
        const int id = header.getColumnIdOfIndex (i, false);
        header.setColumnWidth (id, header.getColumnWidth (id));
    }

    // Zero until setLayoutStore has run, or if the header had no columns then. A stored text may
    // hide or move the first column, so both are put right after each restore.
    if (firstColumnId != 0)
    {
        if (! header.isColumnVisible (firstColumnId))
        {
            header.setColumnVisible (firstColumnId, true);
            header.resized();
        }

        // The target index counts visible columns, so the column is made visible before it is
        // moved.
        header.moveColumn (firstColumnId, 0);
    }

    return true;
}

void KeywiseTableListBox::setLayoutStore (std::function<void()> callback)
{
    onLayoutChanged = std::move (callback);
    // Set before the stored layout is applied, because restoreLayout enforces it; the default is
    // likewise read first, or a reset would bring back the user's own layout.
    firstColumnId = getHeader().getNumColumns (false) > 0 ? getHeader().getColumnIdOfIndex (0, false) : 0;
    defaultLayout = lastLayout = getLayoutText();
    customLayout = restoreLayout (settings.getColumnLayout (layoutKey));
}

void KeywiseTableListBox::setDefaultColumnWidths (const std::vector<std::pair<int, int>>& widths)
{
    if (customLayout)
        return;

    for (auto& [id, width] : widths)
        getHeader().setColumnWidth (id, width);

    // The header tells the rows of new widths only asynchronously: until then the cells' own
    // components (key links, play buttons) would stay at the old column positions.
    tableColumnsResized (&getHeader());
    // The page's widths become the new baseline; otherwise the next mouse release would store them
    // as the user's choice.
    lastLayout = getLayoutText();
}

void KeywiseTableListBox::resetLayout()
{
    // The flag is cleared before the callback, so an owner that calls setDefaultColumnWidths from
    // it is not refused. The baseline is taken after it, to include what the owner changed.
    restoreLayout (defaultLayout);
    customLayout = false;

    if (onLayoutChanged != nullptr)
        onLayoutChanged();

    lastLayout = getLayoutText();
    settings.setColumnLayout (layoutKey, {});
    settings.save();
}

void KeywiseTableListBox::layoutChanged (bool persist)
{
    const auto current = getLayoutText();

    // The flag stays set even if the user returns to the baseline: a width dragged from 200 to 250
    // and later back to 200 is stored as 200, not left at 250.
    if (! customLayout)
        customLayout = current != lastLayout;

    if (persist && customLayout && settings.getColumnLayout (layoutKey) != current)
    {
        settings.setColumnLayout (layoutKey, current);
        settings.save();
    }
}

bool KeywiseTableListBox::performColumnCommand (const juce::String& command)
{
    if (! isCaptureMode() || ! (command == "columns" || command == "columns.auto" || command == "columns.reset"))
        return false;

    // Starting from the default makes the result independent of what the user had stored.
    resetLayout();
    auto& header = getHeader();

    if (command == "columns.auto")
    {
        autoSizeAllColumns();
        layoutChanged (true);
    }
    else
    {
        const int count = header.getNumColumns (false);
        int widest = 0, widestWidth = -1;

        // Skips the first column; on a tie the leftmost wins. Widths 200, 90, 140, 140 pick index
        // 2, which is then asked to be 220.
        for (int i = 1; i < count; ++i)
        {
            const int id = header.getColumnIdOfIndex (i, false);

            if (header.getColumnWidth (id) > widestWidth)
            {
                widest = id;
                widestWidth = header.getColumnWidth (id);
            }
        }

        if (widest != 0)
            header.setColumnWidth (widest, widestWidth + 80);

        if (count > 1)
            header.moveColumn (header.getColumnIdOfIndex (count - 1, false), 1);

        // Toggles a column's visibility through the header's own menu handler, which also stores
        // the layout. With columns A B C D the move above gives A D B C, so B is toggled.
        if (count > 2)
            header.reactToMenuItem (header.getColumnIdOfIndex (count - 2, false), 0);

        // Goes back to the default and then rebuilds the changed layout from the stored text
        // alone.
        restoreLayout (defaultLayout);
        restoreLayout (settings.getColumnLayout (layoutKey));

        if (onLayoutChanged != nullptr)
            onLayoutChanged();

        // Reset comes after the same changes, so that it has something to undo.
        if (command == "columns.reset")
            resetLayout();
    }

    resized();
    updateContent();
    return true;
}

//==============================================================================
KeywiseTableListBox::Header::Header (KeywiseTableListBox& owner) : table (owner) {}

void KeywiseTableListBox::Header::mouseDrag (const juce::MouseEvent& e)
{
    // The base class moves or resizes the column first; only then does the text show the change.
    juce::TableHeaderComponent::mouseDrag (e);
    table.layoutChanged (false);
}

void KeywiseTableListBox::Header::mouseUp (const juce::MouseEvent& e)
{
    juce::TableHeaderComponent::mouseUp (e);
    table.layoutChanged (true);
}

void KeywiseTableListBox::Header::addMenuItems (juce::PopupMenu& menu, int columnIdClicked)
{
    // The framework shows this menu without a look-and-feel of its own.
    menu.setLookAndFeel (&getLookAndFeel());

    // Disabled for a click outside the columns (id 0) and for the first column.
    menu.addItem (autoSizeColumnItem, "Auto-size this column", columnIdClicked != 0 && columnIdClicked != table.firstColumnId);
    menu.addItem (autoSizeAllColumnsItem, "Auto-size all columns");
    menu.addItem (resetColumnsItem, "Reset columns");
    menu.addSeparator();

    for (int i = 0; i < getNumColumns (false); ++i)
    {
        const int id = getColumnIdOfIndex (i, false);

        // The first column cannot be hidden from the menu.
        if (id != table.firstColumnId)
            menu.addItem (id, getColumnName (id), true, isColumnVisible (id));
    }
}

void KeywiseTableListBox::Header::reactToMenuItem (int menuReturnId, int columnIdClicked)
{
    switch (menuReturnId)
    {
        // Column ids share this number range with the three actions, so they must stay below
        // 65536. A model width of 0 leaves the column as it is.
        case autoSizeColumnItem:
            if (auto* model = table.getModel())
                if (const int width = model->getColumnAutoSizeWidth (columnIdClicked); width > 0)
                    setColumnWidth (columnIdClicked, width);
            break;

        case autoSizeAllColumnsItem:
            table.autoSizeAllColumns();
            break;

        case resetColumnsItem:
            // Returns early because resetLayout has already cleared the stored text and set the
            // baseline.
            table.resetLayout();
            return;

        default:
            juce::TableHeaderComponent::reactToMenuItem (menuReturnId, columnIdClicked);
            break;
    }

    table.layoutChanged (true);
}
