/*
 * Exercises the catalogue browser through its public controls: categories, search, selection,
 * details, keys, footer and manage actions, and layout. A fixture shows five sample entries and
 * turns the callbacks into lines of text, so a test can compare both which callbacks ran and in
 * what order. Clicks and text changes arrive as posted messages and need a dispatch before their
 * effect can be checked. The manage menu needs a real desktop window, so its test runs in child
 * processes that report through their exit codes.
 */
#include "PluginCatalogBrowser.h"

#include "LookAndFeelReferenceCases.h"

#include "KeywiseFreshChildProcess.h"
#include "KeywiseWaitLimit.h"

#include <gtest/gtest.h>

namespace
{
using Item = PluginCatalogBrowser::Item;
using Action = PluginCatalogBrowser::Action;

std::vector<Item> sampleEntries()
{
    // The entries cover the awkward cases on purpose: two categories that differ only in case, one
    // of white space alone, one empty, a missing description, and an order key of -1 on the last
    // entry.
    return {
        { "m1", "Sunset Warmup", "Mix", "Mixes", "12 tracks", "A deep opener", 0, false },
        { "m2", "Peak Time", "Mix", "Mixes", "18 tracks", "", 0, true },
        { "m3", "Afterhours", "Mix", "mixes", "9 tracks", "", 0, false },
        { "p1", "Smooth Fifths", "Transition preset", "  ", "", "Moves by fifths", 0, false },
        { "p2", "Factory Default", "Preset", "", "built in", "", -1, false },
    };
}

std::vector<juce::String> names (const std::vector<PluginCatalogBrowser::Category>& categories)
{
    std::vector<juce::String> result;

    for (auto& category : categories)
        result.push_back (category.name);

    return result;
}

class PluginCatalogBrowserTest : public ::testing::Test
{
protected:
    PluginCatalogBrowserTest()
    {
        // The look and feel goes on the owner before the browser becomes its child, so the browser
        // inherits it from its parent.
        manager->applyToComponent (1, &owner);
        owner.setSize (800, 600);
        // addChildComponent leaves the browser invisible; showCatalog is what makes it visible.
        owner.addChildComponent (browser);
        browser.setBounds (owner.getLocalBounds());
    }

    // Shows the sample catalogue; every callback is recorded in events.
    void show (PluginCatalogBrowser::Options options = {}, const juce::String& preferred = "m2",
               std::vector<Action> actions = { { "rename", "Rename...", true, true }, { "delete", "Delete", true, true, true } })
    {
        // The callbacks write "open m2", "rename m2" or "close", so one comparison of events
        // checks the calls, their arguments and their order.
        browser.showCatalog (
            options, sampleEntries(), preferred,
            [this] (const juce::String& id) { events.add ("open " + id); },
            [actions] (const juce::String&) { return actions; },
            [this] (const juce::String& action, const juce::String& id) { events.add (action + " " + id); },
            [this] { events.add ("close"); });
    }

    void typeQuery (const juce::String& text)
    {
        browser.getSearchBox().setText (text, true);
        dispatchPendingMessages(); // the editor posts its text change
    }

    // Declared first so that JUCE is running before the components below are built and shuts down
    // only after they are destroyed.
    const juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<PluginLookAndFeelManager> manager = makeDefaultPaletteManager (false);
    juce::Component owner;
    PluginCatalogBrowser browser;
    juce::StringArray events;
};
} // namespace

TEST_F (PluginCatalogBrowserTest, CategoriesComeFromEveryEntryInOrderOfTheirKeys)
{
    show();

    // "Preset" has the smallest order key; names differing in case stay apart; white space is
    // "Uncategorized" though the entry has a kind.
    EXPECT_EQ (names (browser.getCategories()), (std::vector<juce::String> { "All", "Preset", "Mixes", "mixes", "Uncategorized" }));
    // The smallest possible key keeps "All" in front, even of "Preset" with its key of -1.
    EXPECT_EQ (browser.getCategories()[0].orderKey, std::numeric_limits<int>::min());
    EXPECT_EQ (browser.getSelectedCategory(), 0);
    EXPECT_EQ (browser.getFilteredEntryIds(), juce::StringArray ({ "m1", "m2", "m3", "p1", "p2" }));

    // Row 3 is the lower-case "mixes", which holds m3 alone; m1 and m2 belong to "Mixes".
    browser.getCategoryList().selectRow (3);
    EXPECT_EQ (browser.getFilteredEntryIds(), juce::StringArray ("m3"));
    browser.getCategoryList().selectRow (4);
    EXPECT_EQ (browser.getFilteredEntryIds(), juce::StringArray ("p1"));

    // Shown again while "Uncategorized" is still selected, to prove that the old choice does not
    // carry over.
    show();
    EXPECT_EQ (browser.getSelectedCategory(), 0) << "each showing starts with every category";
    EXPECT_EQ (browser.getFilteredEntryIds().size(), 5);
    EXPECT_EQ (browser.getName(), "Catalog browser");
}

TEST_F (PluginCatalogBrowserTest, SearchMatchesOneRunOfTextAcrossTheFieldsInTheirOrder)
{
    show();

    struct Case
    {
        const char* query;
        juce::StringArray ids;
    };

    // The fields are searched as one text joined by single spaces: "Sunset Warmup" followed by
    // "Mix" contains "warmup mix" but not "mix warmup". Case and outer spaces of the query do not
    // count, which is why "mixes" finds both spellings of the category. The id is not part of the
    // text, so "m1" finds nothing.
    for (auto& c : { Case { "warmup mix", { "m1" } }, Case { "mix warmup", {} }, Case { "  PEAK ", { "m2" } },
                     Case { "fifths", { "p1" } }, Case { "mixes", { "m1", "m2", "m3" } }, Case { "m1", {} },
                     Case { "tracks", { "m1", "m2", "m3" } }, Case { "", { "m1", "m2", "m3", "p1", "p2" } } })
    {
        typeQuery (c.query);
        EXPECT_EQ (browser.getFilteredEntryIds(), c.ids) << "\"" << c.query << "\"";
    }
}

TEST_F (PluginCatalogBrowserTest, NoMatchEmptiesTheListAndDisablesOpen)
{
    show();
    EXPECT_TRUE (browser.getOpenButton().isEnabled());

    // With no entry left there is no selection, and everything that depends on one has to follow:
    // the id, the Open button, the details and the manage button.
    typeQuery ("no such mix");
    EXPECT_TRUE (browser.getFilteredEntryIds().isEmpty());
    EXPECT_EQ (browser.getSelectedEntryId(), "");
    EXPECT_FALSE (browser.getOpenButton().isEnabled());
    EXPECT_FALSE (browser.getDetails().hasEntry) << "the strip shows the empty text";
    EXPECT_FALSE (browser.getManageButton().isEnabled()) << "both actions need a selection";
}

TEST_F (PluginCatalogBrowserTest, ThePreferredEntryIsSelectedAgainAfterEveryFilter)
{
    show();
    EXPECT_EQ (browser.getSelectedEntryId(), "m2");

    typeQuery ("tracks");
    EXPECT_EQ (browser.getSelectedEntryId(), "m2");
    // The "a" in "Peak" keeps m2 in the list, though m1 now stands before it as well.
    typeQuery ("a");
    EXPECT_EQ (browser.getSelectedEntryId(), "m2");
    typeQuery ("fifths");
    EXPECT_EQ (browser.getSelectedEntryId(), "p1") << "otherwise the first entry that passes";
    // The browser remembers the preferred m2, not the p1 that stood in for it while m2 was
    // filtered out.
    typeQuery ("");
    EXPECT_EQ (browser.getSelectedEntryId(), "m2");

    // An id that no entry has falls back to the first entry.
    show ({}, "gone");
    EXPECT_EQ (browser.getSelectedEntryId(), "m1");
}

TEST_F (PluginCatalogBrowserTest, DetailsDescribeTheSelectedOrTheHoveredEntry)
{
    PluginCatalogBrowser::Options options;
    options.hoverPreview = true;
    show (options, "m1");

    auto details = browser.getDetails();
    // The heading joins the kind and the fifth field of the entry.
    EXPECT_EQ (details.heading, "Mix  |  12 tracks");
    EXPECT_EQ (details.text, "A deep opener");

    // Row 1 is m2. Hovering changes the details only; m1 stays selected, and its text returns
    // below once the hover ends.
    browser.setHoveredRow (1);
    details = browser.getDetails();
    EXPECT_EQ (details.heading, "Mix  |  18 tracks");
    EXPECT_EQ (details.text, "Peak Time") << "the title when there is no description";

    // Five entries have rows 0 to 4, so row 7 counts as no hover and the details go back to the
    // selected entry.
    browser.setHoveredRow (7);
    EXPECT_EQ (browser.getHoveredEntry(), -1) << "past the last entry";
    EXPECT_EQ (browser.getDetails().text, "A deep opener");

    show ({}, "m1");
    browser.setHoveredRow (1);
    EXPECT_EQ (browser.getHoveredEntry(), -1) << "no hover without the preview";
}

TEST_F (PluginCatalogBrowserTest, OpeningClosesFirstAndThenOpens)
{
    show();
    EXPECT_TRUE (browser.isVisible());
    EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // The close callback comes before the open callback, so an owner that reacts to the opening
    // finds the browser already hidden.
    EXPECT_EQ (events, juce::StringArray ({ "close", "open m2" }));
    EXPECT_FALSE (browser.isVisible());

    events.clear();
    // The browser was already closed by opening m2, so neither this second close nor the key after
    // it may reach the callbacks.
    browser.closeBrowser();
    browser.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (events.isEmpty()) << "a closed browser never calls its owner again";

    show();
    browser.getOpenButton().triggerClick();
    // triggerClick posts its click; without this dispatch events would still be empty.
    dispatchPendingMessages();
    EXPECT_EQ (events, juce::StringArray ({ "close", "open m2" }));

    events.clear();
    // The second showing replaces the first without a "close", and the Escape below then reports
    // exactly one.
    show();
    show();
    EXPECT_TRUE (events.isEmpty()) << "showing again does not close the first showing";
    EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (events, juce::StringArray ("close"));
}

TEST_F (PluginCatalogBrowserTest, SearchBoxKeysMoveTheSelectionAndClose)
{
    struct Case
    {
        bool wrap;
        int key;
        const char* start;
        const char* selected;
    };

    // Without wrapping the selection stays at either end, and the key still counts as handled.
    // With wrapping, up from the first entry m1 reaches the last, p2, and down from p2 returns to
    // m1.
    for (auto& c : { Case { false, juce::KeyPress::downKey, "m2", "m3" }, Case { false, juce::KeyPress::upKey, "m1", "m1" },
                     Case { false, juce::KeyPress::downKey, "p2", "p2" }, Case { true, juce::KeyPress::upKey, "m1", "p2" },
                     Case { true, juce::KeyPress::downKey, "p2", "m1" } })
    {
        PluginCatalogBrowser::Options options;
        options.wrapSelection = c.wrap;
        show (options, c.start);
        EXPECT_TRUE (browser.getSearchBox().keyPressed (juce::KeyPress (c.key)));
        EXPECT_EQ (browser.getSelectedEntryId(), c.selected) << c.start << (c.wrap ? " wrapping" : "");
    }

    events.clear();
    // The last showing of the loop is still open, so Escape in the search box has something to
    // close.
    EXPECT_TRUE (browser.getSearchBox().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (events, juce::StringArray ("close"));
}

TEST_F (PluginCatalogBrowserTest, FooterActionAndManageMenu)
{
    struct Case
    {
        const char* name;
        juce::String footerId;
        std::vector<Action> actions;
        bool footerVisible, manageVisible;
        std::vector<int> menuIds;
    };

    // A menu id is the action's place in the list plus one, and the footer action keeps its place
    // although the menu leaves it out: rename, set-default, delete give 1 and 3. A footer id that
    // matches no action shows no footer button, and the manage button hides when the footer took
    // the only action.
    const Case cases[] = {
        { "no footer action", {}, { { "rename", "Rename" }, { "delete", "Delete" } }, false, true, { 1, 2 } },
        { "a footer action among no actions", "set-default", { { "rename", "Rename" }, { "delete", "Delete" } }, false, true, { 1, 2 } },
        { "the footer action keeps its place number", "set-default", { { "rename", "Rename" }, { "set-default", "Set as default", true, true, false, "Use for new Mixes" }, { "delete", "Delete" } }, true, true, { 1, 3 } },
        { "only the footer action", "set-default", { { "set-default", "Set as default" } }, true, false, {} },
    };

    for (auto& c : cases)
    {
        PluginCatalogBrowser::Options options;
        options.footerActionId = c.footerId;
        show (options, "m2", c.actions);

        EXPECT_EQ (browser.getFooterButton().isVisible(), c.footerVisible) << c.name;
        EXPECT_EQ (browser.getManageButton().isVisible(), c.manageVisible) << c.name;

        std::vector<int> ids;
        const auto menu = browser.createManageMenu();

        for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
            if (! item.getItem().isSeparator)
                ids.push_back (item.getItem().itemID);

        EXPECT_EQ (ids, c.menuIds) << c.name;
    }

    // The last case is still showing here, so the button carries that case's label and its click
    // runs "set-default" on m2.
    EXPECT_EQ (browser.getFooterButton().getButtonText(), "Set as default");
    events.clear();
    browser.getFooterButton().triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (events, juce::StringArray ({ "close", "set-default m2" }));
}

TEST_F (PluginCatalogBrowserTest, ActionsThatNeedASelectionAreDisabledWithoutOne)
{
    // The third value is whether the action is enabled at all, the fourth whether it needs a
    // selection. Import needs none, delete does, and export is off in either case.
    const std::vector<Action> actions { { "import", "Import...", true, false }, { "delete", "Delete", true, true, true }, { "export", "Export", false, false } };
    show ({}, "m2", actions);
    typeQuery ("no such mix");

    std::vector<bool> enabled;
    int separators = 0;
    const auto menu = browser.createManageMenu();

    for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
    {
        // Separators are items of the menu too; they are counted apart so that the enabled states
        // line up with the actions.
        if (item.getItem().isSeparator)
            ++separators;
        else
            enabled.push_back (item.getItem().isEnabled);
    }

    EXPECT_EQ (enabled, (std::vector<bool> { true, false, false }));
    EXPECT_EQ (separators, 1);
    EXPECT_TRUE (browser.getManageButton().isEnabled()) << "the import needs no selection";
}

TEST_F (PluginCatalogBrowserTest, LayoutOfThePanel)
{
    show();

    // 800 x 600 leaves 752 x 552 inside the margins: the panel is 620 x 390, centred.
    EXPECT_EQ (browser.getPanelBounds(), juce::Rectangle<int> (90, 105, 620, 390));
    // The panel ends at x = 90 + 620 = 710. An inset of 8 gives 702, and the button's width of 28
    // puts its left edge at 674.
    EXPECT_EQ (browser.getCloseButton().getBounds(), juce::Rectangle<int> (674, 113, 28, 26));
    // The box starts at the inset, 90 + 8 = 98, and ends at 668, which leaves a gap of 6 before
    // the close button.
    EXPECT_EQ (browser.getSearchBox().getBounds(), juce::Rectangle<int> (98, 113, 570, 26));

    const auto open = browser.getOpenButton().getBounds(), manage = browser.getManageButton().getBounds();
    EXPECT_EQ (open.getRight(), 702);
    // The panel's bottom is 105 + 390 = 495; less the inset of 8 and a button height of 26 that is
    // 461.
    EXPECT_EQ (open.getY(), 461);
    EXPECT_EQ (manage.getRight(), open.getX() - 8) << "buttons from the right: open, then Manage...";
    EXPECT_TRUE (browser.getFooterButton().getBounds().isEmpty());

    // The strip ends at 399 + 56 = 455, 6 above the buttons.
    EXPECT_EQ (browser.getDetailsBounds(), juce::Rectangle<int> (98, 399, 604, 56));
    // Both lists start 8 below the search box, 113 + 26 + 8 = 147, and end at 393, 6 above the
    // details.
    EXPECT_EQ (browser.getCategoryList().getBounds(), juce::Rectangle<int> (98, 147, 154, 246));
    // The entry list starts 8 to the right of the categories, 98 + 154 + 8 = 260, and takes the
    // rest of the width up to 702.
    EXPECT_EQ (browser.getEntryList().getBounds(), juce::Rectangle<int> (260, 147, 442, 246));

    PluginCatalogBrowser::Options options;
    // A width of 0 asks for the automatic width: the inner width is 620 - 16 = 604, and a quarter
    // of it is 151.
    options.categoryListWidth = 0;
    options.openOnClick = true;
    show (options);
    EXPECT_EQ (browser.getCategoryList().getWidth(), 151) << "a quarter of the inner width";
    EXPECT_FALSE (browser.getOpenButton().isVisible());

    // The margins take 24 on each side, 48 in all, which is more than either 40 or 30.
    browser.setBounds (0, 0, 40, 30);
    EXPECT_TRUE (browser.getPanelBounds().isEmpty()) << "no room for a panel";
}

//==============================================================================
namespace
{
// Runs in a child process with its own display connection; the exit code names the first failed step.
enum class BeforeTheAnswer
{
    // The menu is answered while its catalogue still shows, so the choice must run.
    nothing,
    // The browser closes while the menu is open; the answer that follows must be dropped.
    close,
    // The browser closes and shows again before the answer, so a check of visibility alone would
    // let the old answer through.
    showAnotherCatalogue
};

// Opens the manage menu, changes the browser's state as asked, answers the menu by keys and
// compares the recorded events. It exits with 1 when the menu never appeared, 2 when the events
// differ and 0 when they match.
void answerTheManageMenuAndExit (BeforeTheAnswer before)
{
    const DisplayChildProcess child (60);
    auto manager = makeDefaultPaletteManager (true);
    auto window = makeDesktopWindow (*manager, 800, 600);

    PluginCatalogBrowser browser;
    window->addChildComponent (browser);
    browser.setBounds (window->getLocalBounds());

    juce::StringArray events;
    // Both catalogues offer the same actions and entries, so the name copied into the callback is
    // what tells whose callback ran.
    auto show = [&] (const juce::String& catalogue) {
        browser.showCatalog (
            {}, sampleEntries(), "m2", {},
            [] (const juce::String&) { return std::vector<Action> { { "rename", "Rename" }, { "delete", "Delete" } }; },
            [&, catalogue] (const juce::String& action, const juce::String& id) { events.add (catalogue + ": " + action + " " + id); },
            {});
    };

    show ("mixes");

    browser.getManageButton().triggerClick();
    // The menu is a desktop window of its own, not a child of the browser, so it has to be looked
    // for among the desktop's components.
    auto findMenu = []() -> juce::Component* {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* component = juce::Desktop::getInstance().getComponent (i); component->getName() == "menu")
                return component;

        return nullptr;
    };

    if (! dispatchMessagesUntil ([&] { return findMenu() != nullptr; }, keywiseWaitLimitMs))
        std::_Exit (1);

    if (before != BeforeTheAnswer::nothing)
        browser.closeBrowser();

    if (before == BeforeTheAnswer::showAnotherCatalogue)
        show ("presets");

    // Down highlights "Rename", Return chooses it.
    auto* menu = findMenu();
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The menu may vanish before its result is delivered. The second wait, whose condition is
    // never true, keeps dispatching for 100 ms so that a late, unwanted action is recorded too.
    dispatchMessagesUntil ([&] { return findMenu() == nullptr; }, keywiseWaitLimitMs);
    dispatchMessagesUntil ([] { return false; }, 100);

    const juce::StringArray expected = before == BeforeTheAnswer::nothing ? juce::StringArray ("mixes: rename m2") : juce::StringArray();
    // _Exit ends the process at once, without destructors or exit handlers, so nothing in the
    // teardown can change the code.
    std::_Exit (events == expected ? 0 : 2);
}
} // namespace

TEST (PluginCatalogBrowser, ManageMenuRunsItsChoiceOnlyWhileTheCatalogueShowsOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    // Stays alive across the three checks below, each of which runs the function in a child
    // process of its own.
    const KeywiseFreshChildProcess freshChild;
    EXPECT_EXIT (answerTheManageMenuAndExit (BeforeTheAnswer::nothing), testing::ExitedWithCode (0), "") << "answered while showing";
    EXPECT_EXIT (answerTheManageMenuAndExit (BeforeTheAnswer::close), testing::ExitedWithCode (0), "") << "answered after closing";
    EXPECT_EXIT (answerTheManageMenuAndExit (BeforeTheAnswer::showAnotherCatalogue), testing::ExitedWithCode (0), "")
        << "answered while another catalogue shows";
}
