/*
 * Lays a panel over the owner's area where a list of entries is narrowed by category and typed
 * text, then one is opened or acted on. showCatalog stores options and callbacks, then setEntries
 * builds the categories and calls applyFilter. That fills filteredEntries with indices into
 * entries, and every entry row is resolved through it. A change of entry selection or hovered row
 * ends in updateActionState, which asks the owner for its actions and refreshes buttons and
 * details strip. Opening an entry or running an action closes the browser first and calls the
 * owner last.
 */
#include "PluginCatalogBrowser.h"

#include "PluginEmbeddedFonts.h"
#include "PluginIconTokens.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"

#include <algorithm>
#include <limits>

namespace
{
const juce::Colour black (juce::Colours::black);

bool hasNoModifier (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
}

// The one test for whether an action can run. The menu, the footer button and runAction share it,
// so what looks enabled and what runs follow the same rule.
bool meetsSelection (const PluginCatalogBrowser::Action& action, bool hasSelection)
{
    return action.enabled && (! action.requiresSelection || hasSelection);
}
} // namespace

//==============================================================================
PluginCatalogBrowser::SearchEditor::SearchEditor (PluginCatalogBrowser& owner) : browser (owner) {}

// The editor has the focus while the user types, so the keys that steer the browser are taken here
// before the text editor sees them. Up and down move the entry selection without the focus leaving
// the text. With Shift, Ctrl or Alt held, the same keys go on to the editor, for example to select
// text.
bool PluginCatalogBrowser::SearchEditor::keyPressed (const juce::KeyPress& key)
{
    if (hasNoModifier (key))
    {
        if (key.getKeyCode() == juce::KeyPress::escapeKey)
        {
            browser.closeBrowser();
            return true;
        }

        if (key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey)
        {
            browser.moveSelection (key.getKeyCode() == juce::KeyPress::upKey ? -1 : 1);
            return true;
        }
    }

    return PluginPlainTextEditor::keyPressed (key);
}

//==============================================================================
int PluginCatalogBrowser::CategoryListModel::getNumRows()
{
    return (int) browser.categories.size();
}

void PluginCatalogBrowser::CategoryListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // A ListBox may ask for rows past the last one when the list does not fill its height, so the
    // index is checked before it is used.
    if (! juce::isPositiveAndBelow (row, (int) browser.categories.size()))
        return;

    const auto colour = browser.getListTextColour (browser.categoryList);
    auto font = browser.getFont (13.0f);

    if (rowIsSelected)
    {
        g.setColour (colour.withAlpha (0.18f));
        g.fillRoundedRectangle (juce::Rectangle<float> ((float) width, (float) height).reduced (2.0f), 4.0f);
        g.setColour (colour);
        font = getEmbeddedBoldFont (font);
    }
    else
    {
        g.setColour (colour.withAlpha (0.82f));
    }

    g.setFont (font);
    g.drawText (browser.categories[(size_t) row].name, 8, 0, width - 12, height, juce::Justification::centredLeft, true);
}

void PluginCatalogBrowser::CategoryListModel::selectedRowsChanged (int lastRowSelected)
{
    // A row of -1 means the selection was lost, for instance while the list is rebuilt, and must
    // not replace the current category. The comparison with selectedCategory also keeps setEntries
    // from filtering twice, because showCatalog has set it to 0 before row 0 is selected.
    if (lastRowSelected >= 0 && lastRowSelected != browser.selectedCategory)
    {
        browser.selectedCategory = lastRowSelected;
        browser.applyFilter();
    }
}

//==============================================================================
int PluginCatalogBrowser::ItemListModel::getNumRows()
{
    return (int) browser.filteredEntries.size();
}

void PluginCatalogBrowser::ItemListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (! juce::isPositiveAndBelow (row, (int) browser.filteredEntries.size()))
        return;

    // The row leads to filteredEntries, which leads to entries. Using the row directly on entries
    // would show the wrong item as soon as a filter hides something.
    const auto& entry = browser.entries[(size_t) browser.filteredEntries[(size_t) row]];
    const auto colour = browser.getListTextColour (browser.entryList);
    // Only the strongest state tints the row: selected before hovered before current. A selected
    // current entry gets 0.2, not the sum.
    const float tint = rowIsSelected ? 0.2f : (row == browser.hoveredEntry ? 0.14f : (entry.isCurrent ? 0.11f : 0.0f));

    if (tint > 0.0f)
    {
        g.setColour (colour.withAlpha (tint));
        g.fillRoundedRectangle (juce::Rectangle<float> ((float) width, (float) height).reduced (2.0f), 4.0f);
    }

    const int textWidth = juce::jmax (0, width - 16);
    // With a row height of 36 the title gets min (30, 17) = 17 pixels from y = 3, and the second
    // line the remaining 16 from y = 20. At a height of 12 the title shrinks to 6 and the second
    // line to 3, so neither height goes negative.
    const int titleHeight = juce::jmin (juce::jmax (0, height - 6), 17);
    auto titleFont = browser.getFont (13.5f);

    g.setFont (entry.isCurrent ? getEmbeddedBoldFont (titleFont) : titleFont);
    g.setColour (entry.isCurrent ? colour : colour.withAlpha (0.92f));
    g.drawText (entry.title, 8, 3, textWidth, titleHeight, juce::Justification::centredLeft, true);

    g.setFont (browser.getFont (11.0f));
    g.setColour (colour.withAlpha (0.58f));
    g.drawText (makeSecondLine (entry), 8, 3 + titleHeight, textWidth, juce::jmax (0, height - 3 - titleHeight),
                juce::Justification::centredLeft, true);
}

void PluginCatalogBrowser::ItemListModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (! juce::isPositiveAndBelow (row, (int) browser.filteredEntries.size()))
        return;

    // openSelectedEntry reads the selection and takes no row, so the clicked row must be selected
    // before it is called.
    browser.entryList.selectRow (row);
    browser.entryList.scrollToEnsureRowIsOnscreen (row);

    if (browser.options.openOnClick)
        browser.openSelectedEntry();
}

// With openOnClick the first click has already closed the browser and cleared onOpen, so the
// double click that follows finds nothing to call and does nothing.
void PluginCatalogBrowser::ItemListModel::listBoxItemDoubleClicked (int, const juce::MouseEvent&) { browser.openSelectedEntry(); }
void PluginCatalogBrowser::ItemListModel::selectedRowsChanged (int) { browser.updateActionState(); }
void PluginCatalogBrowser::ItemListModel::returnKeyPressed (int) { browser.openSelectedEntry(); }

//==============================================================================
void PluginCatalogBrowser::ItemHoverTracker::mouseMove (const juce::MouseEvent& e)
{
    auto& list = browser.entryList;
    // The tracker listens to the list's nested children too, so the event may be in a row
    // component's coordinates and is converted to the list's first.
    const auto position = e.getEventRelativeTo (&list).getPosition();
    int row = -1;

    if (position.x >= 0 && position.x < list.getWidth())
    {
        if (auto* viewport = list.getViewport())
        {
            // Adding the scroll offset gives the position in the whole content. With rows of 36, a
            // viewport at y = 0 scrolled by 72 and the pointer at 10, y is 82 and the row is 82 /
            // 36 = 2. A negative y is ruled out before the division, since -5 / 36 rounds to 0 and
            // would hover the first row.
            const int y = position.y - viewport->getY() + viewport->getViewPositionY();
            row = y >= 0 ? y / juce::jmax (1, list.getRowHeight()) : -1;
        }

        if (row >= (int) browser.filteredEntries.size())
            row = -1;
    }

    browser.setHoveredRow (row);
}

void PluginCatalogBrowser::ItemHoverTracker::mouseExit (const juce::MouseEvent& e)
{
    auto& list = browser.entryList;

    // Moving from one row to the next also sends an exit from the row component. The hover is
    // cleared only when the pointer has left the list itself, otherwise the details would flicker
    // between rows.
    if (! list.getLocalBounds().contains (e.getEventRelativeTo (&list).getPosition()))
        browser.setHoveredRow (-1);
}

//==============================================================================
PluginCatalogBrowser::PluginCatalogBrowser()
{
    // The browser takes clicks over its whole area, not just the panel, which keeps them from the
    // components beneath and lets mouseDown close it on a click outside.
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);

    searchBox.onTextChange = [this] { applyFilter(); };
    searchBox.onReturnKey = [this] { openSelectedEntry(); };
    searchBox.onEscapeKey = [this] { closeBrowser(); };

    categoryList.setRowHeight (options.categoryRowHeight);
    entryList.setRowHeight (options.itemRowHeight);
    entryList.addMouseListener (&hoverTracker, true);

    // The dark palette draws buttons that are not themed as bare text; the browser's buttons
    // stand on a panel of their own and need their faces.
    for (auto* button : { &openButton, &footerButton, &manageButton, &closeButton })
        button->getProperties().set ("themed", true);

    closeButton.setButtonText (resolveIconToken ("<close>"));
    closeButton.getProperties().set ("symbolic", true);
    closeButton.setTooltip ("Close browser");
    footerButton.setComponentID ("footer-action");

    openButton.onClick = [this] { openSelectedEntry(); };
    footerButton.onClick = [this] { runFooterAction(); };
    manageButton.onClick = [this] { showManageMenu(); };
    closeButton.onClick = [this] { closeBrowser(); };

    for (auto* child : std::initializer_list<juce::Component*> { &searchBox, &categoryList, &entryList, &openButton, &manageButton,
                                                                 &closeButton })
        addAndMakeVisible (child);

    // Added without being made visible: updateActionState shows it only once the owner's list
    // contains the footer action.
    addChildComponent (footerButton);
    setVisible (false);
}

PluginCatalogBrowser::~PluginCatalogBrowser()
{
    // The list does not own its listeners, so the tracker is unregistered here while both still
    // exist.
    entryList.removeMouseListener (&hoverTracker);
}

//==============================================================================
void PluginCatalogBrowser::showCatalog (Options newOptions, std::vector<Item> newEntries, const juce::String& preferredEntryId,
                                        OpenCallback newOnOpen, ActionsCallback newGetActions, ActionCallback newOnAction,
                                        CloseCallback newOnClose)
{
    // Options and callbacks are stored before setEntries runs, because its filter pass reaches
    // updateActionState, which reads options and already calls getActions.
    options = std::move (newOptions);
    onOpen = std::move (newOnOpen);
    getActions = std::move (newGetActions);
    onAction = std::move (newOnAction);
    onClose = std::move (newOnClose);
    // A menu still open from the previous catalogue holds the old number, so its answer is
    // dropped.
    ++showingGeneration;

    setName (options.title.isEmpty() ? juce::String ("Catalog browser") : options.title);
    searchBox.setFont (getFont (14.0f)); // the face of the look-and-feel it now has, as the pages' editors
    searchBox.applyFontToAllText (getFont (14.0f), false);
    searchBox.setTextToShowWhenEmpty (options.searchHint, findColour (juce::TextEditor::textColourId).withAlpha (0.55f));
    openButton.setButtonText (options.openButtonText);
    openButton.setVisible (onOpen != nullptr && ! options.openOnClick);
    manageButton.setVisible (getActions != nullptr);
    categoryList.setRowHeight (juce::jmax (1, options.categoryRowHeight));
    entryList.setRowHeight (juce::jmax (1, options.itemRowHeight));

    // Set without a notification: onTextChange would run applyFilter on the previous entries
    // before the new ones are in place.
    searchBox.setText ({}, false);
    selectedCategory = 0;
    hoveredEntry = -1;
    setEntries (std::move (newEntries), preferredEntryId);

    setVisible (true);
    toFront (false);
    // Called directly because new options can change the layout while the component's size stays
    // the same, in which case no resize would come. The browser is made visible before the focus
    // is grabbed, since a hidden component cannot take it.
    resized();
    searchBox.grabKeyboardFocus();
    searchBox.moveCaretToEnd();
    repaint();
}

void PluginCatalogBrowser::closeBrowser()
{
    const bool wasVisible = isVisible();
    // The callback is taken out of the member before anything else happens, so a nested or
    // repeated closeBrowser cannot call it twice. A moved-from std::function has no defined
    // content, hence the explicit nullptr.
    auto closed = std::move (onClose);
    onClose = nullptr;

    setVisible (false);
    onOpen = nullptr;
    getActions = nullptr;
    onAction = nullptr;
    ++showingGeneration;

    // Runs last, after all members are reset, so the owner may call showCatalog from inside it
    // without the new callbacks being wiped.
    if (wasVisible && closed != nullptr)
        closed();
}

//==============================================================================
juce::String PluginCatalogBrowser::getCategoryNameOf (const Item& entry) const
{
    // Blank names are trimmed away. setEntries and applyFilter both take the name from here, so an
    // entry is filtered under the same category it was listed in.
    auto name = (entry.category.isNotEmpty() ? entry.category : entry.kind).trim();
    return name.isEmpty() ? juce::String ("Uncategorized") : name;
}

void PluginCatalogBrowser::setEntries (std::vector<Item> newEntries, const juce::String& preferredEntryId)
{
    entries = std::move (newEntries);
    preferredId = preferredEntryId;

    categories.clear();
    // "All" stays at index 0: the search and the sort below start at begin() + 1. An entry whose
    // own category is named "All" therefore gets a separate row, and applyFilter treats index 0 as
    // no category filter.
    categories.push_back ({ "All", std::numeric_limits<int>::min() });

    for (auto& entry : entries)
    {
        const auto name = getCategoryNameOf (entry);
        auto found = std::find_if (categories.begin() + 1, categories.end(), [&] (const Category& c) { return c.name == name; });

        if (found == categories.end())
            categories.push_back ({ name, entry.categoryOrder });
        else
            found->orderKey = juce::jmin (found->orderKey, entry.categoryOrder);
    }

    std::stable_sort (categories.begin() + 1, categories.end(), [] (const Category& a, const Category& b) {
        if (a.orderKey != b.orderKey)
            return a.orderKey < b.orderKey;

        return a.name.compareIgnoreCase (b.name) < 0;
    });

    // The model counts rows from categories, so the list is told to update only after the vector
    // is complete and sorted.
    categoryList.updateContent();
    categoryList.selectRow (0);
    applyFilter();
}

// Rebuilds filteredEntries from scratch in catalogue order, then chooses the selection again. It
// runs after each change of the text, category or entries. The preferred entry is selected
// whenever it passes the filter, otherwise the first row, so a selection the user made by hand
// does not survive a new filter.
void PluginCatalogBrowser::applyFilter()
{
    const bool everyCategory = selectedCategory <= 0 || selectedCategory >= (int) categories.size();
    const auto categoryName = everyCategory ? juce::String() : categories[(size_t) selectedCategory].name;
    const auto query = searchBox.getText().trim().toLowerCase();

    // Hover is stored as a row number, and after filtering the same row may hold another entry.
    hoveredEntry = -1;
    filteredEntries.clear();

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];

        if (! everyCategory && getCategoryNameOf (entry) != categoryName)
            continue;

        if (query.isNotEmpty())
        {
            // One text, so a query may run from one field into the next but only in this order.
            const auto searched = juce::StringArray { entry.title, entry.kind, entry.category, entry.detail, entry.description }
                                      .joinIntoString (" ")
                                      .toLowerCase();

            if (! searched.contains (query))
                continue;
        }

        filteredEntries.push_back ((int) i);
    }

    entryList.updateContent();

    const auto preferred = std::find_if (filteredEntries.begin(), filteredEntries.end(),
                                         [this] (int index) { return entries[(size_t) index].id == preferredId; });

    if (preferred != filteredEntries.end())
        entryList.selectRow ((int) std::distance (filteredEntries.begin(), preferred));
    else
        entryList.deselectAllRows();

    if (entryList.getSelectedRow() < 0 && ! filteredEntries.empty())
        entryList.selectRow (0);

    // Called even if the selected row number has not changed: the list then reports no selection
    // change, yet the entry behind the row may be a new one.
    updateActionState();
    entryList.repaint();
}

void PluginCatalogBrowser::moveSelection (int delta)
{
    const int count = (int) filteredEntries.size();

    if (count == 0)
        return;

    const int start = juce::jmax (0, entryList.getSelectedRow());
    // Adding count keeps the left side of % from going negative. With 5 rows, -1 from row 0 gives
    // (5 + 0 - 1) % 5 = 4, and +1 from row 4 gives 10 % 5 = 0. Without wrapping, the row stops at
    // 0 or 4.
    const int row = options.wrapSelection ? (count + start + delta) % count : juce::jlimit (0, count - 1, start + delta);
    entryList.selectRow (row);
    entryList.scrollToEnsureRowIsOnscreen (row);
}

//==============================================================================
const PluginCatalogBrowser::Item* PluginCatalogBrowser::getSelectedEntry() const
{
    const int row = entryList.getSelectedRow();
    // The pointer refers into entries and holds only until setEntries replaces them, so callers
    // use it at once or copy the id.
    return juce::isPositiveAndBelow (row, (int) filteredEntries.size()) ? &entries[(size_t) filteredEntries[(size_t) row]] : nullptr;
}

const PluginCatalogBrowser::Item* PluginCatalogBrowser::getDescribedEntry() const
{
    // Hover changes only what the details strip describes. Opening and actions go by
    // getSelectedEntry, even while another row is previewed.
    if (options.hoverPreview && juce::isPositiveAndBelow (hoveredEntry, (int) filteredEntries.size()))
        return &entries[(size_t) filteredEntries[(size_t) hoveredEntry]];

    return getSelectedEntry();
}

juce::String PluginCatalogBrowser::getSelectedEntryId() const
{
    auto* entry = getSelectedEntry();
    return entry != nullptr ? entry->id : juce::String();
}

juce::StringArray PluginCatalogBrowser::getFilteredEntryIds() const
{
    juce::StringArray ids;

    for (auto index : filteredEntries)
        ids.add (entries[(size_t) index].id);

    return ids;
}

juce::String PluginCatalogBrowser::makeSecondLine (const Item& entry)
{
    auto line = entry.kind;

    // The separator appears only between two filled parts: kind "A" and detail "B" give "A  |  B",
    // while an empty kind gives just "B".
    if (entry.detail.isNotEmpty())
        line << (entry.kind.isNotEmpty() ? "  |  " : "") << entry.detail;

    return line;
}

PluginCatalogBrowser::Details PluginCatalogBrowser::getDetails() const
{
    auto* entry = getDescribedEntry();

    if (entry == nullptr)
        return {};

    return { makeSecondLine (*entry), entry->description.isNotEmpty() ? entry->description : entry->title, true };
}

void PluginCatalogBrowser::setHoveredRow (int row)
{
    int hovered = options.hoverPreview ? row : -1;

    if (! juce::isPositiveAndBelow (hovered, (int) filteredEntries.size()))
        hovered = -1;

    // Mouse moves arrive far more often than the row changes. This check spares the owner's
    // getActions call and the repaint while the pointer stays within one row.
    if (hovered != hoveredEntry)
    {
        hoveredEntry = hovered;
        updateActionState();
        entryList.repaint();
    }
}

//==============================================================================
void PluginCatalogBrowser::openSelectedEntry()
{
    const auto id = getSelectedEntryId();

    if (id.isEmpty() || onOpen == nullptr)
        return;

    // closeBrowser clears onOpen, so the callback is copied first and the id was read above. The
    // owner gets onClose before onOpen, and by then the browser is hidden.
    auto open = onOpen;
    closeBrowser();
    open (id);
}

void PluginCatalogBrowser::runAction (const Action& action)
{
    // Checked again at the moment of running, since the selection may have changed after the
    // action was listed.
    if (! meetsSelection (action, getSelectedEntry() != nullptr) || onAction == nullptr)
        return;

    // The ids and the callback are copied before closing, which resets onAction. An action that
    // needs no selection may run with an empty entry id.
    const auto actionId = action.id;
    const auto entryId = getSelectedEntryId();
    auto run = onAction;
    closeBrowser();
    run (actionId, entryId);
}

std::vector<PluginCatalogBrowser::Action> PluginCatalogBrowser::listActions() const
{
    // Asks the owner afresh on each call and keeps no copy. It runs on every selection, hover and
    // filter change, so the owner's callback should be quick.
    return getActions != nullptr ? getActions (getSelectedEntryId()) : std::vector<Action>();
}

namespace
{
juce::PopupMenu makeActionMenu (const std::vector<PluginCatalogBrowser::Action>& actions, const juce::String& footerActionId,
                                bool hasSelection)
{
    juce::PopupMenu menu;

    for (size_t i = 0; i < actions.size(); ++i)
    {
        auto& action = actions[i];

        // The footer action keeps its place number, so the numbers always index the whole list.
        if (footerActionId.isNotEmpty() && action.id == footerActionId)
            continue;

        if (action.separatorBefore)
            menu.addSeparator();

        // Ids start at 1 because a popup menu reports 0 when it is dismissed. For three actions
        // with the footer action second, the menu holds ids 1 and 3.
        menu.addItem ((int) i + 1, action.label, meetsSelection (action, hasSelection));
    }

    return menu;
}
} // namespace

juce::PopupMenu PluginCatalogBrowser::createManageMenu() const
{
    return makeActionMenu (listActions(), options.footerActionId, getSelectedEntry() != nullptr);
}

void PluginCatalogBrowser::showManageMenu()
{
    auto actions = listActions();
    auto menu = makeActionMenu (actions, options.footerActionId, getSelectedEntry() != nullptr);
    menu.setLookAndFeel (&getLookAndFeel());

    // The menu answers later: its result counts only while this browser still shows the catalogue
    // it was opened for, and runs the action as it was listed then.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&manageButton),
                        [safe = SafePointer<PluginCatalogBrowser> (this), generation = showingGeneration,
                         actions = std::move (actions)] (int result) {
        // The browser may have been deleted, closed, shown again or hidden directly by the owner
        // while the menu was open; each case is caught by one of these tests.
        if (safe == nullptr || safe->showingGeneration != generation || ! safe->isVisible())
            return;

        if (result >= 1 && result <= (int) actions.size())
            safe->runAction (actions[(size_t) result - 1]);
    });
}

void PluginCatalogBrowser::runFooterAction()
{
    if (options.footerActionId.isEmpty())
        return;

    for (auto& action : listActions())
    {
        if (action.id == options.footerActionId)
        {
            // The first match is used, the same one updateActionState puts on the button.
            runAction (action);
            return;
        }
    }
}

// Brings the buttons into line with the owner's actions and the current selection, and lays out
// again only if that changes the button row.
void PluginCatalogBrowser::updateActionState()
{
    const auto actions = listActions();
    const bool hasSelection = getSelectedEntry() != nullptr;
    const auto& footerId = options.footerActionId;

    // Points into the local actions vector, which must outlive each use below.
    const Action* footer = nullptr;
    bool anyOther = false, anyOtherRunnable = false;

    for (auto& action : actions)
    {
        if (footerId.isNotEmpty() && action.id == footerId)
        {
            if (footer == nullptr)
                footer = &action;
        }
        else
        {
            anyOther = true;
            anyOtherRunnable = anyOtherRunnable || meetsSelection (action, hasSelection);
        }
    }

    const bool footerWasVisible = footerButton.isVisible(), manageWasVisible = manageButton.isVisible();
    const auto footerText = footerButton.getButtonText();

    footerButton.setVisible (footer != nullptr);

    if (footer != nullptr)
    {
        footerButton.setButtonText (footer->label);
        footerButton.setTooltip (footer->tooltip);
        footerButton.setEnabled (meetsSelection (*footer, hasSelection) && onAction != nullptr);
    }

    // Without a footer action the button stays visible even for an empty list, only disabled. With
    // one, it is hidden when the menu would have nothing else to offer.
    manageButton.setVisible (getActions != nullptr && (footerId.isEmpty() || anyOther));
    manageButton.setEnabled (anyOtherRunnable);
    openButton.setEnabled (hasSelection && onOpen != nullptr);

    // The footer's width follows its label, so a new text needs a new layout just as a change of
    // visibility does. The repaint comes afterwards because the layout may have moved
    // detailsBounds.
    if (footerButton.isVisible() != footerWasVisible || footerButton.getButtonText() != footerText
        || manageButton.isVisible() != manageWasVisible)
        resized();

    repaint (detailsBounds);
}

//==============================================================================
void PluginCatalogBrowser::mouseDown (const juce::MouseEvent& e)
{
    // Clicks on child components go to those components, so this sees only the bare panel, where
    // nothing happens, and the area around it.
    if (! panelBounds.contains (e.getPosition()))
        closeBrowser();
}

bool PluginCatalogBrowser::keyPressed (const juce::KeyPress& key)
{
    // Reached when the focused child has not used the key. The comparison matches only the key
    // without modifiers.
    if (key == juce::KeyPress::escapeKey)
    {
        closeBrowser();
        return true;
    }

    if (key == juce::KeyPress::returnKey)
    {
        openSelectedEntry();
        return true;
    }

    return false;
}

juce::Colour PluginCatalogBrowser::getListTextColour (const juce::ListBox& list) const
{
    const auto colour = list.findColour (juce::ListBox::textColourId);
    // A look-and-feel may leave the list's text colour transparent, which would make the rows
    // invisible, so the combo box colour stands in.
    return colour.isTransparent() ? findColour (juce::ComboBox::textColourId) : colour;
}

juce::Font PluginCatalogBrowser::getFont (float height) const
{
    if (auto* lookAndFeel = dynamic_cast<PluginLookAndFeel*> (&getLookAndFeel()))
        return lookAndFeel->getManager().getLabelFont (height);

    return juce::Font (height);
}

void PluginCatalogBrowser::paint (juce::Graphics& g)
{
    if (options.dimBackground)
        g.fillAll (black.withAlpha (0.58f));

    // An owner no larger than the margins leaves an empty panel; only the dimming is drawn then.
    if (panelBounds.isEmpty())
        return;

    auto background = findColour (juce::ComboBox::backgroundColourId);
    auto outline = findColour (juce::ComboBox::outlineColourId);
    const auto text = findColour (juce::ComboBox::textColourId);

    if (background.isTransparent())
        background = black.withAlpha (0.94f);

    if (outline.isTransparent())
        outline = text.withAlpha (0.7f);

    const auto panel = panelBounds.toFloat();
    // The shadow is drawn first, two pixels lower, so the panel covers all but its lower edge.
    g.setColour (black.withAlpha (0.32f));
    g.fillRoundedRectangle (panel.translated (0.0f, 2.0f), 6.0f);
    g.setColour (background.withAlpha (0.98f));
    g.fillRoundedRectangle (panel, 6.0f);
    g.setColour (outline.withAlpha (0.96f));
    g.drawRoundedRectangle (panel.reduced (0.75f), 6.0f, 1.5f);
    g.setColour (text.withAlpha (0.24f));
    g.drawRoundedRectangle (panel.reduced (2.0f), 4.0f, 1.0f);

    juce::Graphics::ScopedSaveState saved (g);
    // Keeps the text inside the strip. updateActionState repaints only detailsBounds, so anything
    // here that depends on the selection or hover has to lie within it.
    g.reduceClipRegion (detailsBounds);

    const auto area = detailsBounds.reduced (8, 3);
    const auto details = getDetails();
    g.setFont (getFont (13.0f));
    g.setColour (text.withAlpha (0.9f));

    if (details.hasEntry)
    {
        const int headingHeight = juce::jmin (14, area.getHeight());
        g.drawText (details.heading, area.withHeight (headingHeight), juce::Justification::topLeft, true);
        g.drawFittedText (details.text, area.withTrimmedTop (headingHeight), juce::Justification::topLeft, 3);
    }
    else
    {
        g.drawText (options.emptyText, area, juce::Justification::centredLeft, true);
    }
}

void PluginCatalogBrowser::resized()
{
    // Centres a panel of at most 620 x 390 with a margin of 24 on each side. At 1000 x 700 the
    // outer area is 952 x 652, so x = 476 - 310 + 24 = 190 and y = 326 - 195 + 24 = 155.
    const int outerWidth = juce::jmax (0, getWidth() - 48), outerHeight = juce::jmax (0, getHeight() - 48);
    const int panelWidth = juce::jmin (outerWidth, 620), panelHeight = juce::jmin (outerHeight, 390);
    panelBounds = { outerWidth / 2 - panelWidth / 2 + 24, outerHeight / 2 - panelHeight / 2 + 24, panelWidth, panelHeight };

    // The areas are cut off inner one after another, so the order decides the layout: header on
    // top, then from the bottom the reserve, the buttons and the details, with the lists taking
    // the rest. Each cut is limited to what is left, which lets a tiny panel shrink to empty
    // areas.
    auto inner = panelBounds.reduced (8);
    const int innerWidth = inner.getWidth();

    auto header = inner.removeFromTop (juce::jmin (inner.getHeight(), 26));
    closeButton.setBounds (header.removeFromRight (juce::jmin (innerWidth, 28)));
    header.removeFromRight (juce::jmin (6, header.getWidth()));
    headerReserveBounds = {};

    if (options.headerReserveWidth > 0)
    {
        headerReserveBounds = header.removeFromRight (juce::jmin (options.headerReserveWidth, header.getWidth()));
        header.removeFromRight (juce::jmin (6, header.getWidth()));
    }

    searchBox.setBounds (header);

    inner.removeFromTop (juce::jmin (8, inner.getHeight()));
    bottomReserveBounds = {};

    if (options.bottomReserveHeight > 0)
    {
        bottomReserveBounds = inner.removeFromBottom (juce::jmin (options.bottomReserveHeight, inner.getHeight()));
        inner.removeFromBottom (juce::jmin (6, inner.getHeight()));
    }

    const std::initializer_list<juce::TextButton*> rowButtons { &openButton, &footerButton, &manageButton };

    if (std::any_of (rowButtons.begin(), rowButtons.end(), [] (auto* b) { return b->isVisible(); }))
    {
        auto row = inner.removeFromBottom (juce::jmin (inner.getHeight(), 26));
        inner.removeFromBottom (juce::jmin (6, inner.getHeight()));

        // Placed from the right, so the open button stands at the edge and the manage button
        // furthest left. A hidden button takes neither width nor gap.
        for (auto* button : rowButtons)
        {
            if (! button->isVisible())
            {
                button->setBounds ({});
                continue;
            }

            button->setBounds (row.removeFromRight (juce::jmin (getTextButtonIdealWidth (*button), row.getWidth())));
            row.removeFromRight (juce::jmin (8, row.getWidth()));
        }
    }
    else
    {
        for (auto* button : rowButtons)
            button->setBounds ({});
    }

    detailsBounds = inner.removeFromBottom (juce::jlimit (0, inner.getHeight(), options.detailsHeight));
    inner.removeFromBottom (juce::jmin (6, inner.getHeight()));

    // In a 620 pixel panel innerWidth is 604, so the automatic width is 604 / 4 = 151. With the
    // default of 154 the entry list gets 604 - 154 - 8 = 442.
    const int categoryWidth = options.categoryListWidth > 0 ? options.categoryListWidth : juce::jlimit (120, 170, innerWidth / 4);
    categoryList.setBounds (inner.removeFromLeft (juce::jmin (categoryWidth, inner.getWidth())));
    inner.removeFromLeft (juce::jmin (8, inner.getWidth()));
    entryList.setBounds (inner);
}
