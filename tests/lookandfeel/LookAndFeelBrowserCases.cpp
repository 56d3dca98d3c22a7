// Reference cases of the folder selector (the closed box and its tree popup) and of the catalogue
// browser over a page.

#include "LookAndFeelCaseHelpers.h"

#include "KeywiseFolderSelector.h"
#include "KeywiseMixDialogs.h"
#include "KeywiseMixSettingsPresetActions.h"
#include "PluginCatalogBrowser.h"

namespace lookandfeelcases
{
namespace
{
// Shared by the selector cases and the first tree case. The row number 4 used by that tree case
// and its probe depends on this list, so adding or removing a folder may mean changing both.
const juce::StringArray libraryFolders { "/data/music/house", "/data/music/techno", "/data/music/ambient", "/data/music/house/2019",
                                         "/data/music/house/2023" };

LookAndFeelReferenceCase selectorCase (const char* name, juce::StringArray selected)
{
    // The selection is captured by copy because the lambda is kept in the case and called after
    // this function has returned. The folder list has static storage and needs no capture.
    return componentCase (name, 220, 28, 1, [selected] (PluginLookAndFeelManager&) -> std::unique_ptr<juce::Component> {
        auto selector = std::make_unique<KeywiseFolderSelector>();
        selector->setFolders (libraryFolders, selected);
        return selector;
    });
}

// The popup as the menu shows it: the menu's background, then the tree component at its ideal size.
LookAndFeelReferenceCase treeCase (const char* name, juce::StringArray available, juce::StringArray selected, int selectedRow,
                                   LookAndFeelReferenceCase::Probe probe = {})
{
    // The copies made by [=] keep both folder lists and the row alive until the case is rendered.
    // The probe is moved in separately, and an empty one is passed when the caller gives none.
    return drawnCase (
        name, 384, 344, [=] (juce::Graphics& g, PluginLookAndFeelManager& manager) {
            auto* lookAndFeel = manager.getLookAndFeel (1);
            lookAndFeel->drawPopupMenuBackgroundWithOptions (g, 384, 344, juce::PopupMenu::Options());

            KeywiseFolderSelector selector;
            manager.applyToComponent (1, &selector);
            selector.setFolders (available, selected);

            // The selector gets its folders before the tree is built from it. Being declared
            // first, it is also destroyed after the tree.
            KeywiseFolderSelector::FolderTreeComponent tree (selector);
            manager.applyToComponent (1, &tree);
            // Leaves 2 px of menu background on each side: 2 + 380 + 2 = 384 wide and 2 + 340 + 2
            // = 344 high. The probe of the tree case counts this top offset too.
            tree.setBounds (2, 2, 380, 340);

            // A negative row selects nothing, which the case without folders relies on. Any other
            // value must be a row that exists, as the item is used directly. The second argument
            // deselects the other items first.
            if (selectedRow >= 0)
                tree.getTreeView().getItemOnRow (selectedRow)->setSelected (true, true);

            dispatchPendingMessages(); // the tree places its rows asynchronously

            // A component paints from its own top left corner, so the origin has to move to the
            // tree's position. The saved state puts it back when the lambda ends.
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (tree.getPosition());
            tree.paintEntireComponent (g, false);
        },
        std::move (probe));
}

// A page behind the browser, so the dimmed surround shows.
struct Page : juce::Component
{
    explicit Page (PluginLookAndFeelManager& m) : manager (m) {}

    void paint (juce::Graphics& g) override
    {
        // The panel covers the whole page first, so the text is drawn over an opaque base and the
        // browser, as a child, comes on top of both.
        manager.paintPanel (g, getLocalBounds());
        g.setColour (manager.getLookAndFeel (1)->getPalette().text);
        g.setFont (manager.getLabelFont (13.0f));

        // Twelve rows 26 px apart: the first starts at 80, the last at 80 + 26 * 11 = 366 and ends
        // at 386, inside the 480 px page.
        for (int row = 0; row < 12; ++row)
            g.drawText ("Track " + juce::String (row + 1) + "   8A   124.00 BPM", 24, 80 + 26 * row, 400, 20, juce::Justification::centredLeft);
    }

    // Held by reference, so the manager must outlive the page. The browser below is owned by the
    // page, but each case has to add it as a child and give it bounds.
    PluginLookAndFeelManager& manager;
    PluginCatalogBrowser browser;
};

// Items of a section stand together and carry the same number, 0 for Saved Mixes and 1 for Shows.
// Only m1 has a description, and it is the item browserCase selects; only m2 has its last flag
// set.
std::vector<PluginCatalogBrowser::Item> mixEntries()
{
    return {
        { "m1", "Sunset Warmup", "Mix", "Saved Mixes", "12 tracks  84 min", "A deep opener that climbs from 118 to 124 BPM.", 0, false },
        { "m2", "Peak Time Techno", "Mix", "Saved Mixes", "18 tracks  96 min", "", 0, true },
        { "m3", "Afterhours", "Mix", "Saved Mixes", "9 tracks  58 min", "", 0, false },
        { "m4", "Radio Show 42", "Mix", "Shows", "24 tracks  120 min", "", 1, false },
        { "m5", "Radio Show 43", "Mix", "Shows", "22 tracks  118 min", "", 1, false },
    };
}

// Filled by position in the case list, so the order of the fields matters. For example { {}, {}, 2
// } sets only the hovered row and keeps the details height of 56, while { "disco" } sets only the
// query.
struct BrowserSpec
{
    juce::String query, footerActionId;
    int hoveredRow = -1, detailsHeight = 56;
};

LookAndFeelReferenceCase browserCase (const char* name, BrowserSpec spec, LookAndFeelReferenceCase::Probe probe = {})
{
    // The spec is captured by copy, as rendering happens after this function has returned.
    return drawnCase (
        name, 720, 480, [spec] (juce::Graphics& g, PluginLookAndFeelManager& manager) {
            Page page (manager);
            manager.applyToComponent (1, &page);
            page.setBounds (0, 0, 720, 480);
            // Adding the browser this way does not make it visible, and no case does so itself;
            // showing it is left to the browser.
            page.addChildComponent (page.browser);
            page.browser.setBounds (page.getLocalBounds());

            PluginCatalogBrowser::Options options;
            options.title = "Mixes";
            options.searchHint = "Search Mixes";
            // Hover preview is switched on just for cases that hover a row: row 2 turns it on, the
            // default -1 leaves it off.
            options.hoverPreview = spec.hoveredRow >= 0;
            // Names an action by its id, so a value that is not empty should match one in the list
            // returned below, as "set-default" does.
            options.footerActionId = spec.footerActionId;
            options.detailsHeight = spec.detailsHeight;

            page.browser.showCatalog (
                options, mixEntries(), "m1", [] (const juce::String&) {},
                [] (const juce::String&) {
            // Every item gets the same three actions. Fields left out at the end of an entry take
            // their defaults, so only the first has a hint text and only delete sets the fifth
            // field.
            return std::vector<PluginCatalogBrowser::Action> {
                { "set-default", "Set as default", true, true, false, "Start new Mixes from it" },
                { "rename", "Rename...", true, true },
                { "delete", "Delete", true, true, true },
            };
                },
                [] (const juce::String&, const juce::String&) {}, [] {});

            if (spec.query.isNotEmpty())
            {
                // Typed after the catalogue is shown, as a user would. The text box posts its
                // change notice to the message queue, so the queue must be emptied before painting
                // or the list would still be unfiltered.
                page.browser.getSearchBox().setText (spec.query, true);
                dispatchPendingMessages();
            }

            // Set after the query has been handled, so that the row number refers to the list as
            // it is painted. -1 means no row.
            page.browser.setHoveredRow (spec.hoveredRow);
            // The caret blinks on a timer, so leaving it visible could make two renders of the
            // same case differ.
            page.browser.getSearchBox().setCaretVisible (false);
            page.paintEntireComponent (g, false);
        },
        std::move (probe));
}

// The Mix browser as the Mix page opens it: its own options, items and footer actions, the active
// Mix selected.
LookAndFeelReferenceCase mixBrowserCase (const char* name, const juce::String& selectedId)
{
    // The parameter is a reference, often to a temporary made from a literal, but the capture
    // stores its own copy for the later render.
    return drawnCase (name, 720, 480, [selectedId] (juce::Graphics& g, PluginLookAndFeelManager& manager) {
        Page page (manager);
        manager.applyToComponent (1, &page);
        page.setBounds (0, 0, 720, 480);
        page.addChildComponent (page.browser);
        page.browser.setBounds (page.getLocalBounds());

        const std::vector<KeywiseMixCatalogEntry> entries { { "a", "Afterhours" }, { "b", "Peak Time Techno" }, { "c", "Sunset Warmup" } };
        // Mix "b" is the active one for both the items and the actions, whatever is selected.
        // Selecting "b" therefore shows the active Mix, and selecting "c" shows another one beside
        // it.
        page.browser.showCatalog (
            KeywiseMixFileActions::getMixBrowserOptions(), KeywiseMixFileActions::makeMixBrowserItems (entries, "b"),
            selectedId, [] (const juce::String&) {},
            [] (const juce::String& id) { return KeywiseMixFileActions::makeMixBrowserActions (id, "b"); },
            [] (const juce::String&, const juce::String&) {}, {});
        page.browser.getSearchBox().setCaretVisible (false);
        page.paintEntireComponent (g, false);
    });
}

// A preset browser as its actions build it, over a Mix on factory settings and an empty user
// catalogue that is never written (a missing file opens empty).
struct PresetBrowserHost : KeywiseTransitionPresetActions::Host, KeywiseMixSettingsPresetActions::Host
{
    // One object serves as host for both kinds of preset actions; where both bases declare the
    // same virtual method, a single override answers for both.
    explicit PresetBrowserHost (PluginCatalogBrowser& b) : browser (b) {}

    const KeywiseMixDocument& getCurrentDocument() const override { return document; }
    // These three answers describe an idle Mix page with its document loaded. The methods that
    // would change something or ask the user do nothing, as a render only needs the browser to
    // open.
    bool isGenerating() const override { return false; }
    bool isDocumentReady() const override { return true; }
    bool isBusy() const override { return false; }
    void stopGeneration() override {}
    void prepareForNewSettings() override {}
    void settingsApplied() override {}
    void commitChange (KeywiseMixDocument, const juce::String&) override {}
    void refreshSettings (bool) override {}
    void selectRules (const juce::StringArray&) override {}
    void showStatus (const juce::String&) override {}
    void askDetails (const juce::String&, const juce::String&, const KeywiseTransitionPresetActions::Details&, const juce::String&,
                     KeywiseTransitionPresetActions::DetailsAnswer) override {}
    void askQuestion (juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
                      KeywiseMixFileActions::ButtonAnswer) override {}
    void launchChooser (const KeywiseMixFileActions::ChooserRequest&, KeywiseMixFileActions::ChooserAnswer) override {}

    void showCatalogBrowser (PluginCatalogBrowser::Options options, std::vector<PluginCatalogBrowser::Item> items,
                             const juce::String& selectedId, PluginCatalogBrowser::OpenCallback onOpen,
                             PluginCatalogBrowser::ActionsCallback getActions, PluginCatalogBrowser::ActionCallback onAction) override
    {
        // This is how the items built by the preset actions reach the page's browser. The host
        // interface passes no close callback, so the last argument is null.
        browser.showCatalog (std::move (options), std::move (items), selectedId, std::move (onOpen), std::move (getActions),
                             std::move (onAction), nullptr);
    }

    // Refers to the browser inside a Page, so the page must be declared before the host.
    PluginCatalogBrowser& browser;
    KeywiseMixDocument document;
};

LookAndFeelReferenceCase presetBrowserCase (const char* name, bool settingsPresets)
{
    return drawnCase (name, 720, 480, [settingsPresets] (juce::Graphics& g, PluginLookAndFeelManager& manager) {
        Page page (manager);
        manager.applyToComponent (1, &page);
        page.setBounds (0, 0, 720, 480);
        page.addChildComponent (page.browser);
        page.browser.setBounds (page.getLocalBounds());

        PresetBrowserHost host (page.browser);
        // Only builds a path and creates nothing on disk. Starting from the working directory
        // gives the absolute path that juce::File expects.
        const auto missing = juce::File::getCurrentWorkingDirectory().getChildFile ("no-such-folder").getChildFile ("presets.json");

        if (settingsPresets)
        {
            // The catalogue lasts to the end of this block and the actions object only for its own
            // statement, so both are gone before the page is painted.
            KeywiseMixSettingsPresetCatalog catalogue (missing);
            catalogue.open();
            KeywiseMixSettingsPresetActions (host, catalogue).showMixSettingsPresetBrowser ({});
        }
        else
        {
            KeywiseTransitionPresetCatalog catalogue (missing);
            catalogue.open();
            KeywiseTransitionPresetActions (host, catalogue).showTransitionPresetBrowser();
        }

        page.browser.getSearchBox().setCaretVisible (false);
        page.paintEntireComponent (g, false);
    });
}

LookAndFeelReferenceCase mixNameDialogCase()
{
    // Filled in by hand instead of through drawnCase, because the image takes its size from the
    // dialog, which is known only once the dialog exists.
    LookAndFeelReferenceCase dialogCase;
    dialogCase.name = "mixbrowser new mix dialog";
    dialogCase.needsDisplay = true;
    dialogCase.render = [] (PluginLookAndFeelManager& manager) {
        juce::Component page;
        PluginCatalogBrowser browser;
        // The page and browser are declared first so that they outlive the dialogs object that is
        // given them.
        KeywiseMixDialogs dialogs (manager, page, page, browser);
        auto window = dialogs.createNameDialog ("New Mix", "Start a blank tracklist with the Balanced Flow preset.", "Untitled Mix 2",
                                                "Create");
        juce::Image image (juce::Image::ARGB, window->getWidth(), window->getHeight(), true);
        juce::Graphics g (image);
        // The image starts out transparent, so the background is filled in before the window is
        // painted over it.
        g.fillAll (backgroundOf (manager));
        window->paintEntireComponent (g, false);
        return image;
    };
    return dialogCase;
}

// Outside the panel the page is dimmed: black at 0.58 over it.
juce::String dimmedSurround (const juce::Image& image, PluginLookAndFeelManager&, bool)
{
    // Black at 0.58 leaves 42% of the brightness, so even a pure white page falls to 0.42, below
    // the limit of 0.45. An empty string means the check passed.
    const auto dimmed = image.getPixelAt (600, 20);
    return dimmed.getBrightness() < 0.45f ? juce::String() : "the surround is not dimmed: " + dimmed.toDisplayString (true);
}
} // namespace

void addBrowserCases (std::vector<LookAndFeelReferenceCase>& cases)
{
    cases.push_back (selectorCase ("folderselector all folders", {}));
    cases.push_back (selectorCase ("folderselector one folder", { "/data/music/house" }));
    // "/data/music" is not in the folder list itself, only a parent of its entries, while the
    // second folder lies two levels below it. The next case selects the root in the same way.
    cases.push_back (selectorCase ("folderselector two folders", { "/data/music", "/data/music/house/2019" }));
    cases.push_back (selectorCase ("folderselector top folder", { "/" }));

    cases.push_back (treeCase ("folderselector tree", libraryFolders, { "/data/music/house", "/data/music/techno" }, 4,
                               [] (const juce::Image& image, PluginLookAndFeelManager&, bool) {
        // Row 4 (house) is the selected one: its outline runs 1 px inside the row.
        const int rowTop = 2 + 48 + 4 * 24;
        // With the numbers above, rowTop is 2 + 48 + 96 = 146, so the pixel at y 147 on the
        // outline is compared with the one at y 149 inside it.
        return expectDifferent (image, 300, rowTop + 1, 300, rowTop + 3, 12, "selected-row outline");
    }));
    // There is no folder row to select here, hence -1.
    cases.push_back (treeCase ("folderselector no folders", {}, {}, -1));

    cases.push_back (browserCase ("catalogbrowser mixes", { {}, {}, 2 }, dimmedSurround));
    cases.push_back (browserCase ("catalogbrowser footer action", { {}, "set-default", -1, 92 }));
    // No title, section or description in mixEntries contains this word, so the filtered list is
    // empty.
    cases.push_back (browserCase ("catalogbrowser no match", { "disco" }));

    cases.push_back (mixBrowserCase ("mixbrowser active mix", "b"));
    cases.push_back (mixBrowserCase ("mixbrowser other mix", "c"));
    cases.push_back (mixNameDialogCase());
    cases.push_back (presetBrowserCase ("mixbrowser transition presets", false));
    cases.push_back (presetBrowserCase ("mixbrowser settings presets", true));
}
} // namespace lookandfeelcases
