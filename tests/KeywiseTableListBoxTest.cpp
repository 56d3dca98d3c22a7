/*
 * Checks how a table's column layout is applied, changed and kept. A test makes a table with four
 * columns, then calls setLayoutStore, which applies the text held in the globals under "library";
 * later changes go back to the globals and to the settings file. Column commands work only in
 * capture mode, which a process gets from its command line, so the last test starts this program
 * again to run them.
 */
#include "KeywiseTableListBox.h"

#include "KeywiseChildProcess.h"
#include "KeywiseScopedDataHome.h"
#include "PluginCommandLine.h"

#include <gtest/gtest.h>

namespace
{
// Column 2 asks for 170 px and column 3 for 55; 0 means no automatic width, so columns 1 and 4
// keep theirs when all columns are auto-sized.
struct Tracks : juce::TableListBoxModel
{
    int getNumRows() override { return 3; }
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    int getColumnAutoSizeWidth (int columnId) override { return columnId == 2 ? 170 : (columnId == 3 ? 55 : 0); }
};

// Builds an event at x for a press that began at downX. The header works from the distance between
// them, so 230 and 200 mean a drag of 30 px to the right.
juce::MouseEvent mouseEvent (juce::Component& component, float x, float downX, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), { x, 10.0f }, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, { downX, 10.0f }, now, 1, dragged };
}

// Builds the expected text from id, visibility and width. The tests compare whole strings, so the
// order of columns and attributes counts.
juce::String layout (std::initializer_list<std::tuple<int, int, int>> columns)
{
    juce::String text ("<TABLELAYOUT>");

    for (auto& [id, visible, width] : columns)
        text << "<COLUMN id=\"" << id << "\" visible=\"" << visible << "\" width=\"" << width << "\"/>";

    return text + "</TABLELAYOUT>";
}

class KeywiseTableListBoxTest : public ::testing::Test
{
protected:
    KeywiseTableListBoxTest() { globals.loadGlobalSettings(); }

    // A table with the Library's first columns, each 40..400 px; the layout store is not set up yet.
    std::unique_ptr<KeywiseTableListBox> makeTable()
    {
        auto table = std::make_unique<KeywiseTableListBox> ("Library", &model, globals, "library");
        auto& header = table->getHeader();
        const auto flags = juce::TableHeaderComponent::defaultFlags;
        header.addColumn ("Title", 1, 200, 40, 400, flags);
        header.addColumn ("Artist", 2, 150, 40, 400, flags);
        header.addColumn ("Key", 3, 60, 40, 400, flags);
        header.addColumn ("BPM", 4, 70, 40, 400, flags);
        table->setBounds (0, 0, 600, 300);
        table->setVisible (true);
        return table;
    }

    juce::File settingsFile() const { return dataHome.appData().getChildFile ("Velqo Keywise DJ.global.settings"); }

    // Opens the settings file afresh, so it shows what was written and not what the globals hold
    // in memory. The fallback text tells a value that was never stored from the empty one that a
    // reset stores.
    juce::String storedOnDisk() const
    {
        juce::PropertiesFile file (settingsFile(), {});
        return file.getValue ("columns.library", "<missing>");
    }

    // Counts visible columns only, so a hidden column is absent from the result.
    static std::vector<int> order (KeywiseTableListBox& table)
    {
        std::vector<int> ids;

        for (int i = 0; i < table.getHeader().getNumColumns (true); ++i)
            ids.push_back (table.getHeader().getColumnIdOfIndex (i, true));

        return ids;
    }

    // Members are built in this order and destroyed in reverse: the data home is in place before
    // the globals exist and is still there when they go. The tables are locals of the tests, so
    // they go before the globals and the model they were given.
    KeywiseScopedDataHome dataHome { "keywise-table-layout" };
    const juce::ScopedJuceInitialiser_GUI gui;
    KeywiseGlobals globals;
    Tracks model;
};

const juce::String defaultLayout = layout ({ { 1, 1, 200 }, { 2, 1, 150 }, { 3, 1, 60 }, { 4, 1, 70 } });
} // namespace

TEST_F (KeywiseTableListBoxTest, DraggingAColumnEdgeStoresTheLayoutOnceOnRelease)
{
    auto table = makeTable();
    int callbacks = 0;
    table->setLayoutStore ([&] { ++callbacks; });
    EXPECT_EQ (table->getLayoutText(), defaultLayout);
    EXPECT_FALSE (table->hasCustomLayout());

    auto& header = table->getHeader();
    // The header finds the edge from the press position inside the event, so no mouse-down has to
    // be sent first. Title becomes 200 + (230 - 200) = 230 px wide.
    header.mouseDrag (mouseEvent (header, 230.0f, 200.0f, true)); // the edge between Title and Artist
    EXPECT_EQ (header.getColumnWidth (1), 230);
    EXPECT_EQ (storedOnDisk(), "<missing>") << "nothing is written while dragging";

    header.mouseUp (mouseEvent (header, 230.0f, 200.0f, true));
    const auto expected = layout ({ { 1, 1, 230 }, { 2, 1, 150 }, { 3, 1, 60 }, { 4, 1, 70 } });
    EXPECT_EQ (storedOnDisk(), expected) << "one line, no sort attributes";
    EXPECT_EQ (globals.getColumnLayout ("library"), expected);
    EXPECT_TRUE (table->hasCustomLayout());

    // With the file gone, a second write would show as a new file. This mouse-up follows no drag,
    // so the layout is the same as the stored one.
    ASSERT_TRUE (settingsFile().deleteFile());
    header.mouseUp (mouseEvent (header, 230.0f, 230.0f, false));
    EXPECT_FALSE (settingsFile().exists()) << "an unchanged layout is not written again";
    EXPECT_EQ (callbacks, 0);
}

TEST_F (KeywiseTableListBoxTest, SortingWritesNothing)
{
    auto table = makeTable();
    table->setLayoutStore ({});

    // A click on a column sorts by it and ends in the header's mouse-up, which looks for a layout
    // change. (The click itself needs a window: the header sorts as the click would.)
    auto& header = table->getHeader();
    header.setSortColumnId (2, true);
    header.mouseUp (mouseEvent (header, 260.0f, 260.0f, false));
    header.setSortColumnId (3, false);
    header.mouseUp (mouseEvent (header, 330.0f, 330.0f, false));

    // The layout text leaves out the sort column and direction, so it still equals the default
    // after both sorts, and the mouse-ups find nothing to store.
    EXPECT_FALSE (table->hasCustomLayout());
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_EQ (table->getLayoutText(), defaultLayout);
}

TEST_F (KeywiseTableListBoxTest, StoredLayoutsComeBackWithTheFirstColumnFirstAndTheSortKept)
{
    struct Case
    {
        const char* name;
        juce::String stored;
        std::vector<int> order;
        std::vector<int> widths; // of columns 1..4
        bool applied;
    };

    // The first column comes back visible and in front even when stored as hidden and last, but
    // keeps its stored width of 180. Widths are clamped to 40..400, so 5 becomes 40 and 900
    // becomes 400. Columns that the text does not list keep the width they were made with. Text
    // that yields no layout changes nothing.
    const Case cases[] = {
        { "the first column hidden and last", layout ({ { 2, 1, 120 }, { 3, 1, 80 }, { 4, 1, 90 }, { 1, 0, 180 } }), { 1, 2, 3, 4 }, { 180, 120, 80, 90 }, true },
        { "widths outside a column's limits", layout ({ { 1, 1, 5 }, { 2, 1, 900 }, { 4, 0, 70 }, { 3, 1, 60 } }), { 1, 2, 3 }, { 40, 400, 60, 70 }, true },
        { "an unknown column is skipped", layout ({ { 9, 1, 300 }, { 1, 1, 210 } }), { 1, 2, 3, 4 }, { 210, 150, 60, 70 }, true },
        { "an empty value", "", { 1, 2, 3, 4 }, { 200, 150, 60, 70 }, false },
        { "a damaged value", "<TABLELAYOUT><COLUMN id=", { 1, 2, 3, 4 }, { 200, 150, 60, 70 }, false },
        { "another document", "<PROPERTIES><COLUMN id=\"1\" visible=\"1\" width=\"90\"/></PROPERTIES>", { 1, 2, 3, 4 }, { 200, 150, 60, 70 }, false },
        { "no columns", "<TABLELAYOUT/>", { 1, 2, 3, 4 }, { 200, 150, 60, 70 }, false },
    };

    for (auto& c : cases)
    {
        // The value has to be in the globals before setLayoutStore runs, since that call applies
        // it.
        globals.setColumnLayout ("library", c.stored);
        auto table = makeTable();
        // The sort is set before the stored layout is applied. The stored text names no sort, so
        // the last two checks show that applying it does not clear this one.
        table->getHeader().setSortColumnId (3, false);
        table->setLayoutStore ({});

        EXPECT_EQ (order (*table), c.order) << c.name;
        EXPECT_EQ (table->hasCustomLayout(), c.applied) << c.name;

        // Default widths apply only while no stored layout did.
        table->setDefaultColumnWidths ({ { 2, 160 } });
        auto widths = c.widths;

        // Index 1 is column 2. It goes from 150 to 160 in the cases where no layout was applied;
        // in the others, such as the one with 120 stored, the default is ignored.
        if (! c.applied)
            widths[1] = 160;

        for (int id = 1; id <= 4; ++id)
            EXPECT_EQ (table->getHeader().getColumnWidth (id), widths[(size_t) id - 1]) << c.name << ", column " << id;

        EXPECT_EQ (table->getHeader().getSortColumnId(), 3) << c.name;
        EXPECT_FALSE (table->getHeader().isSortedForwards()) << c.name;
    }
}

TEST_F (KeywiseTableListBoxTest, HeaderMenu)
{
    auto table = makeTable();
    table->setLayoutStore ({});
    auto& header = table->getHeader();
    header.setColumnVisible (4, false);

    struct Case
    {
        int clicked;
        bool autoSizeThisColumn;
    };

    // Only column 2 can be auto-sized by itself: the model gives 0 for column 1, and 0 as the
    // clicked column stands for a click on none.
    for (auto& c : { Case { 2, true }, Case { 1, false }, Case { 0, false } })
    {
        juce::PopupMenu menu;
        header.addMenuItems (menu, c.clicked);

        std::vector<int> ids;
        std::map<int, bool> enabled, ticked;
        juce::StringArray texts;

        for (juce::PopupMenu::MenuItemIterator item (menu); item.next();)
        {
            auto& entry = item.getItem();
            ids.push_back (entry.isSeparator ? -1 : entry.itemID);
            texts.add (entry.text);
            // A separator's entry goes under its own item id, which is not one of the ids checked
            // below.
            enabled[entry.itemID] = entry.isEnabled;
            ticked[entry.itemID] = entry.isTicked;
        }

        // A column's own id serves as its menu id, and the three commands start at 65536, well
        // above the column ids.
        EXPECT_EQ (ids, (std::vector<int> { 65536, 65537, 65538, -1, 2, 3, 4 })) << "the first column cannot be hidden";
        EXPECT_EQ (texts, juce::StringArray ({ "Auto-size this column", "Auto-size all columns", "Reset columns", "", "Artist", "Key", "BPM" }));
        EXPECT_EQ (enabled[65536], c.autoSizeThisColumn) << "clicked column " << c.clicked;
        EXPECT_TRUE (enabled[65537] && enabled[65538]);
        EXPECT_TRUE (ticked[2] && ticked[3] && ! ticked[4]);
    }

    // A menu command stores its result at once, with no mouse-up needed. Column 4, hidden earlier,
    // goes into the same text with visible set to 0.
    header.reactToMenuItem (KeywiseTableListBox::autoSizeColumnItem, 2);
    EXPECT_EQ (header.getColumnWidth (2), 170);
    EXPECT_EQ (globals.getColumnLayout ("library"), layout ({ { 1, 1, 200 }, { 2, 1, 170 }, { 3, 1, 60 }, { 4, 0, 70 } }));

    // Choosing a column's item flips its visibility. The hidden column keeps its width of 60 in
    // the stored text.
    header.reactToMenuItem (3, 0);
    EXPECT_FALSE (header.isColumnVisible (3));
    EXPECT_EQ (storedOnDisk(), layout ({ { 1, 1, 200 }, { 2, 1, 170 }, { 3, 0, 60 }, { 4, 0, 70 } }));
}

TEST_F (KeywiseTableListBoxTest, ResetColumnsStoresAnEmptyValueAndTheDefaultsApplyAgain)
{
    globals.setColumnLayout ("library", layout ({ { 2, 1, 120 }, { 1, 1, 180 }, { 3, 0, 60 } }));
    auto table = makeTable();
    int callbacks = 0;
    table->setLayoutStore ([&] { ++callbacks; });
    ASSERT_TRUE (table->hasCustomLayout());

    // The reset stores an empty text and not the default layout. A stored default would count as a
    // custom layout and keep later default widths from applying.
    table->getHeader().reactToMenuItem (KeywiseTableListBox::resetColumnsItem, 0);
    EXPECT_EQ (table->getLayoutText(), defaultLayout);
    EXPECT_FALSE (table->hasCustomLayout());
    EXPECT_EQ (callbacks, 1);
    EXPECT_EQ (storedOnDisk(), "");

    // A second table on the same globals stands for the next start: it finds the empty value, so
    // the default of 240 replaces the built-in 200.
    auto next = makeTable();
    next->setLayoutStore ({});
    next->setDefaultColumnWidths ({ { 1, 240 } });
    EXPECT_EQ (next->getHeader().getColumnWidth (1), 240) << "the next start takes the default widths";
}

TEST_F (KeywiseTableListBoxTest, ColumnCommandsNeedCaptureMode)
{
    // The mode belongs to the whole process, so this test and the next cannot both run in one;
    // each skips itself in the other's mode.
    if (isCaptureMode())
        GTEST_SKIP() << "outside capture mode only";

    auto table = makeTable();
    table->setLayoutStore ({});

    for (auto* command : { "columns", "columns.auto", "columns.reset", "rows" })
        EXPECT_FALSE (table->performColumnCommand (command)) << command;

    EXPECT_FALSE (settingsFile().exists());
}

// Run by the next test in a process of its own started with "--capture".
TEST_F (KeywiseTableListBoxTest, ColumnCommandsInCaptureMode)
{
    if (! isCaptureMode())
        GTEST_SKIP() << "runs in a capture-mode child of ColumnCommandsRunInCaptureMode";

    auto table = makeTable();
    int callbacks = 0;
    table->setLayoutStore ([&] { ++callbacks; });

    // An unknown command is refused even in capture mode, and it does not call the callback, as
    // the count of 2 below shows.
    EXPECT_FALSE (table->performColumnCommand ("rows"));

    // The widest column after the first (Artist) grows by 80, the last moves to second place, and
    // the one before the last is hidden: that layout is stored and shown.
    EXPECT_TRUE (table->performColumnCommand ("columns"));
    // Artist grows from 150 to 230. Moving BPM to second place turns 1, 2, 3, 4 into 1, 4, 2, 3,
    // so the column before the last is now Artist itself: the one just widened is hidden, with its
    // new width kept.
    const auto customised = layout ({ { 1, 1, 200 }, { 4, 1, 70 }, { 2, 0, 230 }, { 3, 1, 60 } });
    EXPECT_EQ (globals.getColumnLayout ("library"), customised);
    EXPECT_EQ (table->getLayoutText(), customised);
    EXPECT_EQ (callbacks, 2) << "the reset and the command";

    // The order is the default again and Artist is visible, so this command does not build on the
    // layout before it. Only columns 2 and 3 get new widths, from the model.
    EXPECT_TRUE (table->performColumnCommand ("columns.auto"));
    EXPECT_EQ (table->getLayoutText(), layout ({ { 1, 1, 200 }, { 2, 1, 170 }, { 3, 1, 55 }, { 4, 1, 70 } }));
    EXPECT_EQ (globals.getColumnLayout ("library"), table->getLayoutText());

    EXPECT_TRUE (table->performColumnCommand ("columns.reset"));
    EXPECT_EQ (table->getLayoutText(), defaultLayout);
    EXPECT_EQ (globals.getColumnLayout ("library"), "");
}

// Starts this program again with capture mode on, DISPLAY removed and a filter that picks the
// single test above.
TEST (KeywiseTableListBox, ColumnCommandsRunInCaptureMode)
{
    KeywiseTestFolder folder ("keywise-table-capture");
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    KeywiseChildProcess child ({ self, "--gtest_filter=KeywiseTableListBoxTest.ColumnCommandsInCaptureMode", "--capture",
                                 "--captureState=" + folder.folder.getFullPathName() },
                               {}, { "DISPLAY" }, folder.folder);
    const auto result = child.wait (60000);

    EXPECT_TRUE (result.exited && result.exitCode == 0) << result.describe() << "\n"
                                                        << result.out;
    // A skipped test also ends with exit code 0, so the output must show that the test really ran
    // and passed.
    EXPECT_TRUE (result.out.contains ("[  PASSED  ] 1 test.") && ! result.out.contains ("SKIPPED")) << result.out;
}
