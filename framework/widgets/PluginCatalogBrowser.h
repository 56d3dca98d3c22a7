#pragma once

// A searchable browser for a catalogue of named entries, laid over its owner's area: a search box,
// a list of categories, a list of entries, a details strip, an open button, an optional footer
// action, a "Manage..." menu of further actions and a close button. The owner hands it a whole
// catalogue with showCatalog and learns of the user's choice only through the callbacks; the
// browser knows nothing of what the entries mean. Message thread only.

#include "PluginPlainTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class PluginCatalogBrowser : public juce::Component
{
public:
    struct Item
    {
        juce::String id; // handed to the callbacks; never shown or searched
        juce::String title;
        juce::String kind; // the category when category is empty
        juce::String category;
        juce::String detail;
        juce::String description; // the details strip; the title when empty
        int categoryOrder = 0;
        bool isCurrent = false; // the owner's current entry: bold title, faint tint
    };

    struct Action
    {
        juce::String id;
        juce::String label;
        bool enabled = true;
        bool requiresSelection = false;
        bool separatorBefore = false;
        juce::String tooltip; // of the footer button, when this is the footer action
    };

    struct Options
    {
        juce::String title; // the component name; empty gives "Catalog browser"
        juce::String searchHint { "Search" };
        juce::String openButtonText { "Open" };
        juce::String emptyText { "No matching items" };
        bool openOnClick = false; // a single click opens; the open button is hidden
        bool wrapSelection = false;
        bool dimBackground = true;
        bool hoverPreview = false; // details and a row tint follow the mouse
        int categoryRowHeight = 24;
        int itemRowHeight = 36;
        int categoryListWidth = 154; // 0 or less: a quarter of the panel, 120..170
        int detailsHeight = 56;
        int headerReserveWidth = 0;
        int bottomReserveHeight = 0;
        juce::String footerActionId; // shown as the footer button instead of in the menu
    };

    using OpenCallback = std::function<void (const juce::String& entryId)>;
    using ActionsCallback = std::function<std::vector<Action> (const juce::String& selectedEntryId)>;
    using ActionCallback = std::function<void (const juce::String& actionId, const juce::String& selectedEntryId)>;
    using CloseCallback = std::function<void()>;

    struct Category
    {
        juce::String name;
        int orderKey = 0;
    };

    PluginCatalogBrowser();
    ~PluginCatalogBrowser() override;

    // Replaces options, entries and callbacks (a browser already showing does not call its old
    // onClose), starts with every category and the preferred entry selected, shows itself and
    // gives the search box the keyboard focus.
    void showCatalog (Options options, std::vector<Item> entries, const juce::String& preferredEntryId, OpenCallback onOpen,
                      ActionsCallback getActions, ActionCallback onAction, CloseCallback onClose);

    // Hides the browser and forgets the callbacks; calls onClose afterwards when it was visible.
    void closeBrowser();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    //==============================================================================
    // What the browser shows, for its owner's tests and for drawing.
    const std::vector<Category>& getCategories() const noexcept { return categories; }
    int getSelectedCategory() const noexcept { return selectedCategory; }
    juce::StringArray getFilteredEntryIds() const;
    juce::String getSelectedEntryId() const; // empty when none
    int getHoveredEntry() const noexcept { return hoveredEntry; }

    // The first line and the text of the details strip; both empty when no entry is described,
    // and the strip then shows the options' empty text.
    struct Details
    {
        juce::String heading, text;
        bool hasEntry = false;
    };

    Details getDetails() const;

    // The "Manage..." menu as it would show now: item ids are the actions' 1-based positions.
    juce::PopupMenu createManageMenu() const;

    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    juce::ListBox& getCategoryList() noexcept { return categoryList; }
    juce::ListBox& getEntryList() noexcept { return entryList; }
    juce::TextButton& getOpenButton() noexcept { return openButton; }
    juce::TextButton& getFooterButton() noexcept { return footerButton; }
    juce::TextButton& getManageButton() noexcept { return manageButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::Rectangle<int> getPanelBounds() const noexcept { return panelBounds; }
    juce::Rectangle<int> getDetailsBounds() const noexcept { return detailsBounds; }

    // The entry row under the pointer, as the hover tracker reports it (−1 for none).
    void setHoveredRow (int row);

private:
    class SearchEditor : public PluginPlainTextEditor
    {
    public:
        explicit SearchEditor (PluginCatalogBrowser& owner);
        bool keyPressed (const juce::KeyPress&) override;

    private:
        PluginCatalogBrowser& browser;
    };

    class CategoryListModel : public juce::ListBoxModel
    {
    public:
        explicit CategoryListModel (PluginCatalogBrowser& owner) : browser (owner) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        PluginCatalogBrowser& browser;
    };

    class ItemListModel : public juce::ListBoxModel
    {
    public:
        explicit ItemListModel (PluginCatalogBrowser& owner) : browser (owner) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
        void selectedRowsChanged (int lastRowSelected) override;
        void returnKeyPressed (int lastRowSelected) override;

    private:
        PluginCatalogBrowser& browser;
    };

    class ItemHoverTracker : public juce::MouseListener
    {
    public:
        explicit ItemHoverTracker (PluginCatalogBrowser& owner) : browser (owner) {}
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

    private:
        PluginCatalogBrowser& browser;
    };

    void setEntries (std::vector<Item> newEntries, const juce::String& preferredEntryId);
    void applyFilter();
    void moveSelection (int delta);
    void openSelectedEntry();
    void runAction (const Action& action);
    void showManageMenu();
    void runFooterAction();
    void updateActionState();

    std::vector<Action> listActions() const;
    const Item* getSelectedEntry() const;
    const Item* getDescribedEntry() const;
    juce::String getCategoryNameOf (const Item& entry) const;
    juce::Colour getListTextColour (const juce::ListBox& list) const;
    juce::Font getFont (float height) const;
    static juce::String makeSecondLine (const Item& entry);

    Options options;
    std::vector<Item> entries;
    std::vector<Category> categories;
    std::vector<int> filteredEntries;
    juce::String preferredId;
    OpenCallback onOpen;
    ActionsCallback getActions;
    ActionCallback onAction;
    CloseCallback onClose;

    SearchEditor searchBox { *this };
    CategoryListModel categoryModel { *this };
    ItemListModel entryModel { *this };
    ItemHoverTracker hoverTracker { *this };
    juce::ListBox categoryList { "Catalog categories", &categoryModel };
    juce::ListBox entryList { "Catalog items", &entryModel };
    juce::TextButton openButton { "Open" }, footerButton, manageButton { "Manage..." }, closeButton;

    juce::Rectangle<int> panelBounds, headerReserveBounds, bottomReserveBounds, detailsBounds;
    int selectedCategory = 0;
    int hoveredEntry = -1;

    // Counts showings and closings, so that a "Manage..." menu answered late can tell whether the
    // browser still shows the catalogue it was opened for.
    juce::uint32 showingGeneration = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginCatalogBrowser)
};
