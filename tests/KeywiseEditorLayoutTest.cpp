// The product window's layout: the rows and widths at the minimum size on every page, the header
// of each role, "Cancel" in place of "Library", the search field in place of the folder filter,
// the column fitting, the loading card, the background and the screenshot states.

#include "KeywiseEditorTestSupport.h"

#include "PluginLookAndFeel.h"

#include <set>

using namespace keywiseeditortest;

namespace
{
// Pairs of shown sibling controls that overlap, as "a / b", everywhere in the tree below the
// component. Components laid over others on purpose are given and skipped with all they hold, and
// so are those that let clicks through (an empty list's text over its body) and the window
// corner's resizer; the framework's own widgets arrange their parts themselves and are not looked
// into.
void findOverlaps (juce::Component& parent, const std::set<const juce::Component*>& overlays, juce::StringArray& found)
{
    // Only what passes the filter below is compared and later descended into, so a control skipped
    // here hides its whole subtree from the check.
    std::vector<juce::Component*> shown;

    for (auto* child : parent.getChildren())
    {
        // Only the first flag decides. A container that ignores clicks itself but lets its
        // children take them is therefore skipped together with those children.
        bool clicks = false, childClicks = false;
        child->getInterceptsMouseClicks (clicks, childClicks);

        if (child->isVisible() && ! child->getBounds().isEmpty() && overlays.count (child) == 0 && clicks
            && dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
            shown.push_back (child);
    }

    // Builds one side of a report line: the type name as the compiler gives it, at most 30
    // characters of a button's or label's text, and the bounds. Other controls show an empty text.
    const auto describe = [] (const juce::Component* c) {
        juce::String text;

        if (auto* b = dynamic_cast<const juce::Button*> (c))
            text = b->getButtonText();
        else if (auto* l = dynamic_cast<const juce::Label*> (c))
            text = l->getText();

        return juce::String (typeid (*c).name()) + " \"" + text.substring (0, 30) + "\" " + c->getBounds().toString();
    };

    // Starting j after i reports each pair once and never compares a control with itself. Both
    // bounds are relative to the same parent, so they can be compared directly. Controls that
    // merely touch do not intersect: one ending at x = 100 and one starting at x = 100 pass.
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                found.add (describe (shown[i]) + " / " + describe (shown[j]));

    for (auto* child : shown)
    {
        // The casts also match classes derived from these widgets, so children added to a custom
        // button or list are not checked either.
        const auto framework = dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<juce::Label*> (child) != nullptr
                               || dynamic_cast<juce::Slider*> (child) != nullptr || dynamic_cast<juce::ComboBox*> (child) != nullptr
                               || dynamic_cast<juce::TextEditor*> (child) != nullptr || dynamic_cast<juce::ListBox*> (child) != nullptr
                               || dynamic_cast<juce::Viewport*> (child) != nullptr || dynamic_cast<juce::ProgressBar*> (child) != nullptr;

        if (! framework)
            findOverlaps (*child, overlays, found);
    }
}
} // namespace

// Builds an editor at the minimum size and finds its controls by the text they show, so the tests
// below can state positions in the window's own coordinates without access to the editor's
// members.
class KeywiseEditorLayout : public EditorFixture
{
protected:
    KeywiseAudioProcessorEditor& libraryPage (bool application = true)
    {
        // The role is taken when the editor is constructed, so it has to be set before makeEditor.
        // Setting it later would leave the header of the other role in place.
        setRole (application);
        auto& e = makeEditor();
        e.showPage (KeywiseEditorPage::library);
        e.setSize (1152, 648);
        return e;
    }

    // Converts to the editor's coordinates, so controls that sit in different parents can be
    // compared with each other and with the window's 16 px margins.
    juce::Rectangle<int> at (const juce::String& text) { return boundsIn (shown (text), *editor); }

    // The widget that shows the text: a combo box for the text of its item.
    juce::Component& shown (const juce::String& text)
    {
        // Hidden controls are found too. The page test relies on this: it looks up "All tracks" on
        // pages that hide it and then asks whether it is shown.
        juce::Component* found = findByText<juce::Component> (*editor, text);

        // A combo box shows its item in a label of its own, which is what the text search can hit.
        // Climbing to the box gives the bounds and visibility of the whole control instead of
        // those of the inner label.
        while (found != nullptr && dynamic_cast<juce::ComboBox*> (found->getParentComponent()) != nullptr)
            found = found->getParentComponent();

        // The function returns a reference, so a missing text cannot be reported as null. The
        // exception fails the running test and names the text.
        if (found == nullptr)
            throw std::runtime_error (("nothing shows " + text).toStdString());

        return *found;
    }
};

TEST_F (KeywiseEditorLayout, TheMinimumSizeGivesTheLibraryTableItsRows)
{
    auto& e = libraryPage();
    const auto table = boundsIn (e.getLibraryTable(), e);

    // 16 + 38 + 8 + 34 + 8 + page + 8 + 30 + 8 + 34 + 16 = 648
    EXPECT_EQ (table, juce::Rectangle<int> (16, 104, 1120, 448));

    // The header's flexible space between the tabs and the Library actions.
    EXPECT_EQ (at ("Add Files").getX() - 8 - (at ("ABOUT").getRight() + 8), 210);

    // These widths also explain the gap of 210 above. With 4 px between the tabs, ABOUT ends at
    // 612; with 8 px between the actions, counted back from 1136, "Add Files" starts at 838; 838 -
    // 8 - (612 + 8) = 210. Changing a tab's or an action's width changes that figure as well.
    const std::pair<const char*, int> widths[] { { "Keywise DJ", 140 }, { "LIBRARY", 82 }, { "MIX", 62 }, { "GEMS", 66 }, { "CONFIG", 74 }, { "UPDATE", 78 }, { "ABOUT", 74 }, { "Add Files", 96 }, { "Add Folder", 104 }, { "Library", 82 }, { "Add to Tracklist", 128 }, { "Show in Folder", 116 }, { "Rescan", 80 }, { "Remove", 80 }, { "All tracks", 150 }, { "All Groups", 164 }, { "0:00 / 0:00", 84 }, { "Active Mix target", 112 } };

    for (auto& [text, width] : widths)
        EXPECT_EQ (at (text).getWidth(), width) << text;

    // The title's box ends exactly where the first tab starts, while neighbouring tabs are 4 px
    // apart.
    EXPECT_EQ (at ("LIBRARY").getX(), 16 + 140);
    EXPECT_EQ (at ("MIX").getX(), at ("LIBRARY").getRight() + 4);
    // 1136 is the right edge of the content, 1152 - 16. The header and the status row both end
    // there.
    EXPECT_EQ (at ("Library").getRight(), 1136);
    EXPECT_EQ (at ("Remove").getRight(), 1136);

    // The search row: button 34, then the folder filter takes what the fixed items leave.
    EXPECT_EQ (at ("All Folders").getWidth(), 200);
    // 62 is the top margin, the header and one gap: 16 + 38 + 8. The row ends at 96, which leaves
    // 8 px before the table at 104.
    EXPECT_EQ (at ("All Folders").getY(), 62);
    EXPECT_EQ (at ("All Folders").getHeight(), 34);

    // Transport under the table, status row at the bottom.
    EXPECT_EQ (at ("0:00 / 0:00").getY(), 560);
    EXPECT_EQ (at ("0:00 / 0:00").getHeight(), 30);
    // The status text takes what the four buttons and the gaps between them leave, 692 px. It ends
    // at 708, exactly where "Add to Tracklist" starts, with no gap of its own. The row ends at 598
    // + 34 = 632, 16 px above the window's bottom.
    EXPECT_EQ (at (e.getStatusLineText()), juce::Rectangle<int> (16, 598, 1120 - 128 - 8 - 116 - 8 - 80 - 8 - 80, 34));
}

TEST_F (KeywiseEditorLayout, OnlyTheLibraryPageHasASearchRowAndOnlyTheTrackPagesAStatusRow)
{
    auto& e = libraryPage();

    // The rows a page is expected to have, and the area left to it in the editor's coordinates.
    struct PageCase
    {
        KeywiseEditorPage page;
        bool searchRow, statusRow;
        juce::Rectangle<int> area;
    };

    // A missing row gives its 34 px and one 8 px gap to the page. Without the search row the page
    // starts at 62 instead of 104 and grows from 448 to 490; without the status row as well it
    // reaches 532. The transport then ends at 62 + 532 + 8 + 30 = 632, at the bottom margin.
    const PageCase cases[] {
        { KeywiseEditorPage::library, true, true, { 16, 104, 1120, 448 } },
        { KeywiseEditorPage::mix, false, true, { 16, 62, 1120, 490 } },
        { KeywiseEditorPage::gems, false, true, { 16, 62, 1120, 490 } },
        { KeywiseEditorPage::keyGuide, false, false, { 16, 62, 1120, 532 } },
        { KeywiseEditorPage::config, false, false, { 16, 62, 1120, 532 } },
        { KeywiseEditorPage::update, false, false, { 16, 62, 1120, 532 } },
        { KeywiseEditorPage::about, false, false, { 16, 62, 1120, 532 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE ((int) c.page);
        e.showPage (c.page);

        EXPECT_EQ (isShownIn (shown ("All tracks"), e), c.searchRow);
        EXPECT_EQ (isShownIn (shown ("All Folders"), e), c.searchRow);
        // The text is read again for each page, because the lookup goes by the current text and
        // throws if nothing carries it.
        EXPECT_EQ (isShownIn (shown (e.getStatusLineText()), e), c.statusRow);
        // Mix and Gems have the status row too, but not this Library action, so it is checked
        // apart from the row.
        EXPECT_EQ (isShownIn (shown ("Add to Tracklist"), e), c.page == KeywiseEditorPage::library);

        // The transport stays on every page.
        EXPECT_TRUE (isShownIn (shown ("0:00 / 0:00"), e));

        auto& page = e.getPageComponent (c.page);
        EXPECT_TRUE (page.isVisible());
        EXPECT_EQ (boundsIn (page, e), c.area);

        // Showing a page has to hide the one before it. They share the same part of the window, so
        // a page left visible would lie over or under the current one.
        for (auto other : { KeywiseEditorPage::mix, KeywiseEditorPage::gems, KeywiseEditorPage::keyGuide, KeywiseEditorPage::config,
                            KeywiseEditorPage::update, KeywiseEditorPage::about })
            if (other != c.page)
                EXPECT_FALSE (e.getPageComponent (other).isVisible()) << (int) other;
    }
}

TEST_F (KeywiseEditorLayout, APlugInsHeaderEndsWithTheApplicationsLibrary)
{
    libraryPage (false);
    // The actions are laid out back from the right edge at 1136: "Manage in App" starts at 1014,
    // and 8 px before it "APP LIBRARY" takes 920 to 1006.
    EXPECT_EQ (at ("Manage in App"), juce::Rectangle<int> (1136 - 122, 16, 122, 38));
    EXPECT_EQ (at ("APP LIBRARY"), juce::Rectangle<int> (1136 - 122 - 8 - 86, 16, 86, 38));
    EXPECT_EQ (at ("Show in Folder").getRight(), 1136); // no Rescan or Remove after it
}

TEST_F (KeywiseEditorLayout, CancelTakesThePlaceOfTheLibraryButton)
{
    auto& e = libraryPage();
    // Measured before the switch, as the place that "Cancel" has to take over exactly.
    const auto library = at ("Library");
    auto& cancel = button (e, "Cancel");
    EXPECT_FALSE (cancel.isVisible());

    e.setCancelVisible (true);
    EXPECT_TRUE (cancel.isVisible());
    EXPECT_FALSE (button (e, "Library").isVisible());
    EXPECT_EQ (boundsIn (cancel, e), library);

    e.setCancelVisible (false);
    EXPECT_FALSE (cancel.isVisible());
    EXPECT_TRUE (button (e, "Library").isVisible());
}

TEST_F (KeywiseEditorLayout, TheSearchFieldTakesTheFolderFiltersPlace)
{
    auto& e = libraryPage();
    juce::Button* searchButton = nullptr;

    // The button is looked up by its component name among the editor's direct children. Its
    // tooltip would not serve, as it changes with the state of the search.
    for (auto* child : e.getChildren())
        if (child->getName() == "Search")
            searchButton = dynamic_cast<juce::Button*> (child);

    // The pointer is dereferenced on the next line, so the test has to stop here if the button was
    // not found.
    ASSERT_NE (searchButton, nullptr);
    auto& search = *searchButton;
    // Looked up once and kept: the same component is asked for its visibility and bounds after the
    // search has hidden it.
    auto* folders = &shown ("All Folders");
    auto* field = findByText<juce::TextEditor> (e, juce::String());
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (search.getTooltip(), "Search the Library");

    click (search);
    EXPECT_TRUE (e.isSearchOpen());
    EXPECT_TRUE (field->isVisible());
    EXPECT_FALSE (folders->isVisible());
    // The filter keeps its bounds while hidden, so the two can be compared although only the field
    // is visible.
    EXPECT_EQ (field->getBounds(), folders->getBounds());
    EXPECT_EQ (search.getTooltip(), "Cancel search and show folders");

    // Passing true announces the change, but the text editor delivers that through the message
    // queue. Without the flush the tooltip would be read before the editor had heard of the new
    // text.
    field->setText ("techno", true);
    flushMessages();
    EXPECT_EQ (search.getTooltip(), "Clear search: techno\nShow folders");

    // Another page hides both; coming back shows the field again, still open.
    e.showPage (KeywiseEditorPage::mix);
    EXPECT_FALSE (field->isVisible());
    EXPECT_FALSE (folders->isVisible());
    e.showPage (KeywiseEditorPage::library);
    EXPECT_TRUE (field->isVisible());

    // The button closes the search and clears it.
    click (search);
    EXPECT_FALSE (e.isSearchOpen());
    EXPECT_TRUE (field->isEmpty());
    EXPECT_TRUE (folders->isVisible());
}

TEST_F (KeywiseEditorLayout, TheTrackColumnTakesTheWidthTheOthersLeave)
{
    auto& e = libraryPage();
    auto& table = e.getLibraryTable();
    auto& header = table.getHeader();

    // The sizes are applied one after another to the same editor, so the columns have to be fitted
    // again on each resize and not just when the table is built.
    for (auto size : { juce::Point<int> (1152, 648), juce::Point<int> (1440, 900), juce::Point<int> (1920, 1080) })
    {
        SCOPED_TRACE (size.x);
        e.setSize (size.x, size.y);
        // The room for columns is the table's width less its outline on both sides and the
        // vertical scroll bar. A header of exactly this width needs no sideways scrolling and does
        // not run under the bar.
        const auto available = table.getWidth() - 2 * table.getOutlineThickness() - e.getLookAndFeel().getDefaultScrollbarWidth();

        EXPECT_EQ (header.getTotalWidth(), available);
        EXPECT_GE (header.getColumnWidth (KeywiseAudioProcessorEditor::keyColumn), 270);
        // The location column has to stay hidden even at 1920 px: extra width does not bring it
        // in.
        EXPECT_FALSE (header.isColumnVisible (KeywiseAudioProcessorEditor::locationColumn));
        EXPECT_EQ (header.getSortColumnId(), KeywiseAudioProcessorEditor::trackColumn);
        EXPECT_TRUE (header.isSortedForwards());
    }
}

TEST_F (KeywiseEditorLayout, TheLoadingCardIsCentredAndNeverNegative)
{
    auto& e = libraryPage();
    auto& overlay = e.getLoadingOverlay();
    // Up while the first view is on its way.
    EXPECT_EQ (overlay.isVisible(), ! e.isLibraryLoaded());
    EXPECT_EQ (overlay.getTitleLabel().getText(), "Loading Library");
    EXPECT_EQ (overlay.getDetailLabel().getText(), "Checking tracks and preparing your workspace.");

    // One overlay size with the bounds expected for the card and the three parts stacked in it,
    // all in the overlay's coordinates.
    struct CardCase
    {
        int w, h;
        juce::Rectangle<int> card, title, detail, bar;
    };

    // The card is at most 480 x 132, keeps 16 px to each side of the overlay and is centred: (1120
    // - 480) / 2 = 320 and (448 - 132) / 2 = 158. Inside it 24 px are kept at the sides and 18 at
    // top and bottom, so the title starts at 344, 176. The title takes 28 px, the detail 26, then
    // a gap of 10 and the bar's 20. Where room runs out, later parts get height 0, and in the 32 x
    // 20 overlay 32 - 32 and 20 - 32 both end at 0, not below.
    const CardCase cases[] {
        { 1120, 448, { 320, 158, 480, 132 }, { 344, 176, 432, 28 }, { 344, 204, 432, 26 }, { 344, 240, 432, 20 } },
        { 400, 300, { 16, 84, 368, 132 }, { 40, 102, 320, 28 }, { 40, 130, 320, 26 }, { 40, 166, 320, 20 } },
        // Only 28 px inside a 64 px card: the title takes them all.
        { 200, 96, { 16, 16, 168, 64 }, { 40, 34, 120, 28 }, { 40, 62, 120, 0 }, { 40, 62, 120, 0 } },
        { 32, 20, { 16, 10, 0, 0 }, { 40, 28, 0, 0 }, { 40, 28, 0, 0 }, { 40, 28, 0, 0 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.w);
        // setSize lays the children out before it returns, so the bounds can be read straight
        // away.
        overlay.setSize (c.w, c.h);
        EXPECT_EQ (overlay.getCardBounds(), c.card);
        EXPECT_EQ (overlay.getTitleLabel().getBounds(), c.title);
        EXPECT_EQ (overlay.getDetailLabel().getBounds(), c.detail);
        EXPECT_EQ (overlay.getProgressBar().getBounds(), c.bar);
        // Both start as true, so a false below can only come from the bar itself.
        bool clicks = true, childClicks = true;
        overlay.getProgressBar().getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks);
    }
}

TEST_F (KeywiseEditorLayout, ALightBackgroundIsSoftenedAndADarkOneKept)
{
    auto& e = libraryPage();
    auto& manager = processor->getLookAndFeelManager();

    for (auto dark : { false, true })
    {
        SCOPED_TRACE (dark);
        // Calls the page's callback directly, as a choice on the page would, so the stored
        // preference and the colours are tested through the editor's own handler.
        e.getConfigPage().onAppearanceChosen (dark ? KeywiseAppearance::Mode::dark : KeywiseAppearance::Mode::light);
        EXPECT_EQ (processor->getParams().getPreferDark(), dark);

        const auto background = manager.getDerivedColour (1);
        // Makes sure the theme really switched before the expected colour is chosen by the same
        // flag; otherwise the pixel would be compared with the wrong rule.
        ASSERT_EQ (background.getBrightness() < 0.5f, dark);
        // A light background is drawn halfway to white, channel by channel: 205 becomes 255 - (255
        // - 205) * 0.5 = 230. A dark one is drawn as it is.
        const auto expected = dark ? background
                                   : juce::Colour ((juce::uint8) juce::roundToInt (255.0f - (255.0f - background.getRed()) * 0.5f),
                                                   (juce::uint8) juce::roundToInt (255.0f - (255.0f - background.getGreen()) * 0.5f),
                                                   (juce::uint8) juce::roundToInt (255.0f - (255.0f - background.getBlue()) * 0.5f));

        // The snapshot covers the window's top left corner. Pixel 3, 3 lies inside the 16 px
        // margin, where no header control is drawn, so it shows the background alone.
        const auto image = e.createComponentSnapshot ({ 0, 0, 8, 8 }, false);
        EXPECT_EQ (image.getPixelAt (3, 3).getARGB(), expected.getARGB());
    }
}

TEST_F (KeywiseEditorLayout, ScreenshotStatesPutTheWindowIntoTheirPage)
{
    auto& e = libraryPage();
    auto& config = e.getConfigPage();

    // A state's name, whether it is accepted, and the page, size and welcome mode the window has
    // afterwards. The last three describe the window even when the name is refused.
    struct ScenarioCase
    {
        const char* name;
        bool known;
        KeywiseEditorPage page;
        int width, height;
        bool welcome;
    };

    // The order matters, as all cases run on one editor and each starts from what the last one
    // left. A name without a size suffix keeps the current size, so "config" after "library.wide"
    // stays at 1440 x 900, and an unknown name keeps the page. The last case has to stay last,
    // because the checks after the loop read the loading state it leaves.
    const ScenarioCase cases[] {
        { "config.setup", true, KeywiseEditorPage::config, 1152, 648, true },
        { "library", true, KeywiseEditorPage::library, 1152, 648, false },
        { "appearance.setup", true, KeywiseEditorPage::config, 1152, 648, true },
        { "appearance", true, KeywiseEditorPage::config, 1152, 648, false },
        { "bogus", false, KeywiseEditorPage::config, 1152, 648, false },
        { "library.wide", true, KeywiseEditorPage::library, 1440, 900, false },
        { "config", true, KeywiseEditorPage::config, 1440, 900, false },
        // An unknown name still takes the wide size before it answers.
        { "bogus.wide", false, KeywiseEditorPage::config, 1440, 900, false },
        { "update", true, KeywiseEditorPage::update, 1440, 900, false },
        { "about", true, KeywiseEditorPage::about, 1440, 900, false },
        { "software-update", true, KeywiseEditorPage::update, 1440, 900, false },
        // A state drawn on the view's tracks waits for the view on the Library page.
        { "library.storage-unavailable", true, KeywiseEditorPage::library, 1440, 900, false },
        // The Mix page's views show the page, with or without their prefix.
        { "mix.tracklist", true, KeywiseEditorPage::mix, 1440, 900, false },
        { "library", true, KeywiseEditorPage::library, 1440, 900, false },
        { "mix.settings", true, KeywiseEditorPage::mix, 1440, 900, false },
        { "library", true, KeywiseEditorPage::library, 1440, 900, false },
        // The share page needs a Mix with tracks and its Library: the page is shown, the state refused.
        { "share", false, KeywiseEditorPage::mix, 1440, 900, false },
        { "mix.trackless", false, KeywiseEditorPage::mix, 1440, 900, false },
        { "gems", true, KeywiseEditorPage::gems, 1440, 900, false },
        // The minimum size, whatever size the window had; an unknown name still takes it.
        { "mix.tracklist.minimum-size", true, KeywiseEditorPage::mix, 1152, 648, false },
        { "library.wide", true, KeywiseEditorPage::library, 1440, 900, false },
        { "bogus.minimum-size", false, KeywiseEditorPage::library, 1152, 648, false },
        { "library.wide", true, KeywiseEditorPage::library, 1440, 900, false },
        { "library.finder-tags", true, KeywiseEditorPage::library, 1440, 900, false },
        { "library.loading", true, KeywiseEditorPage::library, 1440, 900, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (e.applyCaptureScenario (c.name), c.known);
        EXPECT_EQ (e.getCurrentPage(), c.page);
        EXPECT_EQ (e.getWidth(), c.width);
        EXPECT_EQ (e.getHeight(), c.height);
        // Cases on other pages leave the welcome mode unchecked; their false is just a filler.
        if (c.page == KeywiseEditorPage::config)
            EXPECT_EQ (config.isWelcomeMode(), c.welcome);

        if (c.welcome)
        {
            // The welcome shows System chosen, whatever is stored.
            EXPECT_TRUE (config.getThemeButton (0).getToggleState());
            EXPECT_FALSE (config.getThemeButton (1).getToggleState());
            EXPECT_FALSE (config.getThemeButton (2).getToggleState());
        }
    }

    // The window is still 1440 x 900. The rows around the table have fixed heights, so the
    // additional 900 - 648 = 252 px all go to the table.
    EXPECT_EQ (boundsIn (e.getLibraryTable(), e).getHeight(), 448 + 252);
    // The update page is read while the Library page is the one shown: its texts stay in place
    // when the window moves on to another page.
    EXPECT_EQ (e.getUpdatePage().getCatalogueStatus().getText(), "Keywise DJ 1.3.4 is the current release.");
    EXPECT_EQ (e.getUpdatePage().getCellText (0, KeywiseUpdateComponent::downloadColumn), "https://velqo.example/download/");
    EXPECT_TRUE (e.getLoadingOverlay().isVisible());
    EXPECT_EQ (e.getStatusLineText(), "Loading library...");

    // The Mix page's names are matched with or without their prefix.
    EXPECT_TRUE (KeywiseAudioProcessorEditor::matchesScenarioName ("mix.exclusions", "exclusions"));
    EXPECT_TRUE (KeywiseAudioProcessorEditor::matchesScenarioName ("exclusions", "exclusions"));
    // The prefix counts only with its dot. A plain test for the ending would wrongly accept this
    // name.
    EXPECT_FALSE (KeywiseAudioProcessorEditor::matchesScenarioName ("mixexclusions", "exclusions"));
}

TEST_F (KeywiseEditorLayout, NoControlCoversAnotherOnAnyPageAtTheMinimumSizeAndEveryInterfaceSize)
{
    auto& e = libraryPage();
    // The loading overlay lies over the page on purpose. While it is visible it would otherwise be
    // reported against the controls beneath it.
    const std::set<const juce::Component*> overlays { &e.getLoadingOverlay() };

    for (auto percent : { 70, 100, 150 })
    {
        e.setInterfaceScalePercent (percent);
        // The interface size has to leave the editor's own layout size alone. If it changed, the
        // checks below would no longer be about the minimum size, so the test stops here.
        ASSERT_EQ (e.getBounds().withZeroOrigin(), juce::Rectangle<int> (1152, 648));

        for (auto page : { KeywiseEditorPage::library, KeywiseEditorPage::mix, KeywiseEditorPage::gems, KeywiseEditorPage::keyGuide,
                           KeywiseEditorPage::config, KeywiseEditorPage::update, KeywiseEditorPage::about })
        {
            e.showPage (page);
            // A new list for each page, so that a failure names just the pairs of the page and
            // interface size in its message.
            juce::StringArray found;
            findOverlaps (e, overlays, found);
            EXPECT_TRUE (found.isEmpty()) << percent << " %, page " << (int) page << ":\n"
                                          << found.joinIntoString ("\n");
        }
    }
}
