// The Library table's rows: BPM texts under the Mix's BPM strategy, row colours, tooltips in both
// roles, the sort handed to the Library, the stored column layout, the key link's way to the key
// guide, the tracks a drag carries and names in every script drawn without missing-glyph boxes.

#include "KeywiseDrawnGlyphs.h"
#include "KeywiseEditorTestSupport.h"
#include "KeywiseKeyLinkComponent.h"
#include "KeywiseMouseEvents.h"
#include "KeywiseShapedLines.h"
#include "KeywiseTestFolder.h"

#include <BinaryData.h>

using namespace keywiseeditortest;

namespace
{
// Makes an analysed record whose file name and folder come from the path: "/music/a.wav" gives
// "a.wav" and "/music". With an empty path it stands for a record without a local file.
KeywiseTrackRecord track (const juce::String& path, double bpm)
{
    KeywiseTrackRecord t;
    t.path = path;
    t.fileName = juce::File (path).getFileName();
    t.parentPath = juce::File (path).getParentDirectory().getFullPathName();
    t.status = "ok";
    t.key = "A aeolian";
    t.keycode = "08A";
    t.keyRoot = "A";
    t.keyMode = "aeolian";
    t.keyRootValue = 0;
    t.bpm = bpm;
    t.bpmAccuracyPercent = 90;
    return t;
}

// Has no path, only the ids of its collection, so the file name has to be set by hand.
KeywiseTrackRecord sharedTrack()
{
    auto t = track ({}, 126.0);
    t.fileName = "Lumen Tide.wav";
    t.parentPath.clear();
    t.sharedCollectionId = "c1";
    t.sharedCollectionName = "Friday Crate";
    t.collectionTrackId = "t1";
    return t;
}

// A text without a line break comes back whole, as fromLastOccurrenceOf returns everything when it
// finds nothing.
juce::String lastLine (const juce::String& text)
{
    return text.fromLastOccurrenceOf ("\n", false, false);
}
} // namespace

// Puts records made by hand straight into the editor's view, so a test decides exactly what each
// row holds and can ask the editor for that row's texts, colours, tooltips and cell components.
class KeywiseLibraryTable : public EditorFixture
{
protected:
    // codes holds one availability code per track, in the same order as tracks; tests that do not
    // depend on availability pass an empty list.
    KeywiseAudioProcessorEditor& editorWith (std::vector<KeywiseTrackRecord> tracks, std::vector<int> codes, bool application = true)
    {
        setRole (application);
        auto& e = makeEditor();
        e.setLibraryView (std::move (tracks), std::move (codes));
        e.showPage (KeywiseEditorPage::library);
        return e;
    }

    // A reference into the live document, so an assignment through it already counts for the next
    // text the editor builds.
    KeywiseMixSettings& mixSettings() { return processor->getMixSession().getDocument().settings; }
};

TEST_F (KeywiseLibraryTable, BpmTextsFollowTheMixStrategy)
{
    auto corrected = track ("/music/b.wav", 125.0);
    corrected.bpmOverride = 128.0;
    auto failed = track ("/music/c.wav", 0.0);
    failed.error = "Unsupported sample format";
    auto& e = editorWith ({ track ("/music/a.wav", 127.6), corrected, failed, track ("/music/d.wav", 0.0) }, {});

    struct BpmCase
    {
        int strategy, row;
        const char* first;
        const char* second;
        const char* assumed; // the tooltip's line, or empty when it has none
    };

    // 127.6 stays as it is without a strategy and becomes 128 under roundedMatch. In row 1 the
    // manual 128 wins over the detected 125. Rows 2 and 3 both have BPM 0, but the failed one
    // leaves the second text empty where the other says "Not detected".
    const BpmCase cases[] {
        { KeywiseBpmStrategy::none, 0, "127.6", "90% confidence", "" },
        { KeywiseBpmStrategy::roundedMatch, 0, "128", "90% confidence", "Assumed BPM: 128" },
        { KeywiseBpmStrategy::roundedMatch, 1, "128", "Manual correction", "Assumed BPM: 128" },
        { KeywiseBpmStrategy::none, 2, "-", "", "" },
        { KeywiseBpmStrategy::none, 3, "-", "Not detected", "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.strategy) + " row " + juce::String (c.row));
        mixSettings().match.bpmStrategy = c.strategy;
        const auto [first, second] = e.getBpmTexts (c.row);
        EXPECT_EQ (first, c.first);
        EXPECT_EQ (second, c.second);

        const auto tooltip = juce::StringArray::fromLines (e.getCellTooltip (c.row, KeywiseAudioProcessorEditor::trackColumn));
        // Fails both ways: when the line is missing although assumed has a text, and when it is
        // there although assumed is empty.
        EXPECT_EQ (tooltip.contains ("Assumed BPM: 128"), juce::String (c.assumed).isNotEmpty());
    }

    // The last case has left the strategy at none, and the tooltip still names both the corrected
    // and the detected value.
    const auto lines = juce::StringArray::fromLines (e.getCellTooltip (1, KeywiseAudioProcessorEditor::bpmColumn));
    EXPECT_TRUE (lines.contains ("Used BPM: 128.0 (manual correction)"));
    EXPECT_TRUE (lines.contains ("Detected BPM: 125.0 (90% confidence)"));
    EXPECT_EQ (lines[lines.size() - 1], "Double-click or use the track menu to correct BPM.");
}

TEST_F (KeywiseLibraryTable, RowColoursAndSubtitlesTellTheProblem)
{
    auto failed = track ("/music/b.wav", 0.0);
    failed.error = "Unsupported sample format";
    auto queued = track ("/music/c.wav", 0.0);
    queued.status = "Queued";
    // Rows 3 and 4 have the same code, yet their subtitles differ: a local track says "File
    // unavailable" and a shared one "Linked audio unavailable".
    auto& e = editorWith ({ track ("/music/a.wav", 124.0), failed, queued, track ("/music/d.wav", 124.0), sharedTrack() },
                          { 1, 1, 1, KeywiseTrackAvailability::fileUnavailable, KeywiseTrackAvailability::fileUnavailable });
    auto& manager = e.getLookAndFeelManager();
    // The two escaped bytes are one middle dot in UTF-8; CharPointer_UTF8 makes JUCE read them as
    // a single character.
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

    EXPECT_EQ (e.getRowMainColour (0), manager.getDerivedColour (3));
    // The two problem colours are fixed values, while the ordinary and the queued row take theirs
    // from the look and feel. Row 1 is coloured by its error although its code is the same as row
    // 0's, and row 3 by its code although its status is "ok".
    EXPECT_EQ (e.getRowMainColour (1).getARGB(), 0xFFFFB42Au);
    EXPECT_EQ (e.getRowMainColour (2), manager.getDerivedColour (0));
    EXPECT_EQ (e.getRowMainColour (3).getARGB(), 0xFFFF4242u);

    EXPECT_EQ (e.getTrackSubtitle (0), "Ungrouped" + dot + "/music");
    // The problem goes in front of the usual group and folder and does not replace them.
    EXPECT_EQ (e.getTrackSubtitle (1), "Analysis failed: Unsupported sample format" + dot + "Ungrouped" + dot + "/music");
    EXPECT_EQ (e.getTrackSubtitle (2), "Queued" + dot + "Ungrouped" + dot + "/music");
    EXPECT_EQ (e.getTrackSubtitle (3), "File unavailable" + dot + "Ungrouped" + dot + "/music");
    EXPECT_EQ (e.getTrackSubtitle (4), "Linked audio unavailable" + dot + "Shared collection" + dot + "Friday Crate");
    // There are five rows, so row 9 is outside the view; it has to give an empty text and must not
    // read past the end.
    EXPECT_EQ (e.getTrackSubtitle (9), "");

    // The play button of a missing file or a shared track is disabled.
    for (auto [row, enabled] : { std::pair { 0, true }, { 3, false }, { 4, false }, { 9, false } })
    {
        // By JUCE's rule the caller owns the component returned here, so the unique_ptr deletes
        // it. The null argument says that there is no earlier component to reuse.
        std::unique_ptr<juce::Component> cell (e.refreshComponentForCell (row, KeywiseAudioProcessorEditor::playColumn, false, nullptr));
        ASSERT_NE (dynamic_cast<KeywisePlaybackButton*> (cell.get()), nullptr);
        EXPECT_EQ (cell->isEnabled(), enabled) << row;
    }
}

TEST_F (KeywiseLibraryTable, NamesInEveryScriptAreDrawnWithoutMissingGlyphBoxes)
{
    using namespace keywiseglyphs;
    const auto cases = scripts();
    std::vector<KeywiseTrackRecord> tracks;

    for (const auto& script : cases)
    {
        // The same text goes into the folder, file name, group and tag, so that both columns
        // checked below have it to draw.
        auto t = track ("/music/" + script.text + "/" + script.text + ".wav", 124.0);
        t.groupName = script.text;
        t.finderTags = parseFinderTags ({ script.text + "\n4" }, 0);
        tracks.push_back (t);
    }

    auto& e = editorWith (tracks, std::vector<int> (tracks.size(), 1));

    for (int row = 0; row < (int) cases.size(); ++row)
    {
        for (const auto column : { KeywiseAudioProcessorEditor::trackColumn, KeywiseAudioProcessorEditor::locationColumn })
        {
            const auto drawn = glyphsDrawnBy (900, 40, [&] (juce::Graphics& g) { e.paintCell (g, row, column, 900, 40, false); });
            // At least one glyph for each character that is not a space. Without this, a cell that
            // drew nothing would pass the next check, having no boxes to count.
            EXPECT_GE (drawn.size(), (size_t) cases[(size_t) row].text.removeCharacters (" ").length()) << cases[(size_t) row].name;
            EXPECT_EQ (countMissingGlyphBoxes (drawn), 0) << cases[(size_t) row].name << " in column " << column;
        }
    }

    // The same cell shows the box for a letter no face has: the check can see one.
    e.setLibraryView ({ track ("/music/a" + unassigned + ".wav", 124.0) }, { 1 });
    EXPECT_GT (countMissingGlyphBoxes (glyphsDrawnBy (900, 40, [&] (juce::Graphics& g) {
                   e.paintCell (g, 0, KeywiseAudioProcessorEditor::trackColumn, 900, 40, false);
               })),
               0);
}

TEST_F (KeywiseLibraryTable, NamesReadFromTheRightAreDrawnAsFriBidiOrdersAndHarfBuzzShapesThem)
{
    using namespace keywiseshaping;
    std::vector<KeywiseTrackRecord> tracks;

    for (const auto& line : lines())
        tracks.push_back (track ("/music/" + line.text + ".wav", 124.0));

    auto& e = editorWith (tracks, std::vector<int> (tracks.size(), 1));
    const auto coverage = PluginFallbackFaces::describe (BinaryData::IBMPlexMonoSemiBold_ttf, (size_t) BinaryData::IBMPlexMonoSemiBold_ttfSize).coverage;

    for (int row = 0; row < (int) tracks.size(); ++row)
    {
        const auto drawn = asShaped (keywiseglyphs::glyphsDrawnBy (900, 40, [&] (juce::Graphics& g) {
            e.paintCell (g, row, KeywiseAudioProcessorEditor::trackColumn, 900, 40, false);
        }));
        // The expected run is shaped from the file name alone, without going through paintCell. It
        // only has to occur somewhere in what the cell drew, so other text in the same cell does
        // no harm. Rows and lines() have the same order, so row serves as the index for both.
        const auto expected = shapedDirectly (tracks[(size_t) row].fileName, coverage);
        EXPECT_TRUE (containsRun (drawn, expected)) << lines()[(size_t) row].name << ": " << ::testing::PrintToString (drawn)
                                                    << " holds no " << ::testing::PrintToString (expected);
    }
}

TEST_F (KeywiseLibraryTable, RatingTooltipsInEachRole)
{
    for (auto application : { true, false })
    {
        SCOPED_TRACE (application ? "application" : "plug-in");
        // The editor goes first, because a JUCE editor refers to its processor and must not
        // outlive it. Both are dropped so that the second role starts afresh.
        closeEditor();
        processor.reset();
        auto& e = editorWith ({ track ("/music/a.wav", 124.0) }, {}, application);
        const auto tooltip = e.getCellTooltip (0, KeywiseAudioProcessorEditor::ratingColumn);

        EXPECT_TRUE (tooltip.startsWith ("File: /music/a.wav\nGroup: Ungrouped\nPersonal rating: Unrated\n"));
        // Both roles show the same file, group and rating; only the hint differs, since the
        // plug-in sends the user to the application to change a rating.
        EXPECT_TRUE (tooltip.contains (application ? "Click a star to rate this track; click the current rating again to clear it."
                                                   : "Open the Velqo Keywise DJ application to change personal ratings."));
        // The view has a single row, so row 5 gives no tooltip.
        EXPECT_EQ (e.getCellTooltip (5, KeywiseAudioProcessorEditor::ratingColumn), "");
    }

    // The editor left by the loop's last round, the one in the plug-in role.
    auto& e = *editor;
    EXPECT_EQ (lastLine (e.getCellTooltip (0, KeywiseAudioProcessorEditor::keyColumn)), "Assumed BPM: 124");
}

TEST_F (KeywiseLibraryTable, SortingAsksTheLibraryForItsColumn)
{
    auto& e = editorWith ({}, {});
    auto& header = e.getLibraryTable().getHeader();

    const std::tuple<int, bool, int> cases[] {
        { KeywiseAudioProcessorEditor::ratingColumn, true, KeywiseLibrary::SortColumn::rating },
        { KeywiseAudioProcessorEditor::ratingColumn, false, KeywiseLibrary::SortColumn::rating },
        { KeywiseAudioProcessorEditor::keyColumn, true, KeywiseLibrary::SortColumn::key },
        { KeywiseAudioProcessorEditor::bpmColumn, true, KeywiseLibrary::SortColumn::bpm },
        { KeywiseAudioProcessorEditor::durationColumn, false, KeywiseLibrary::SortColumn::duration },
        { KeywiseAudioProcessorEditor::trackColumn, true, KeywiseLibrary::SortColumn::fileName },
    };

    for (auto& [column, forwards, sortColumn] : cases)
    {
        // The second argument is true for ascending order, while the request states the opposite:
        // forwards false has to arrive as descending true.
        header.setSortColumnId (column, forwards);
        const auto request = e.buildRefreshRequest (false);
        EXPECT_EQ (request.query.sortColumn, sortColumn) << column;
        EXPECT_EQ (request.query.descending, ! forwards) << column;
    }

    // Fixes the number itself and not just the name, so inserting or reordering the sort columns
    // shows up here.
    EXPECT_EQ (KeywiseLibrary::SortColumn::rating, 5);
}

TEST_F (KeywiseLibraryTable, AStoredLayoutSurvivesANewEditorUntilColumnsAreReset)
{
    setRole (true);
    makeEditor();
    // The layout is handed to the processor and not to the table, which is why an editor made
    // later can pick it up. Column 2 with its width of 300 is the one checked below as
    // trackColumn.
    processor->setColumnLayout ("library", "<TABLELAYOUT><COLUMN id=\"1\" visible=\"1\" width=\"42\"/><COLUMN id=\"2\" visible=\"1\" width=\"300\"/>"
                                           "<COLUMN id=\"7\" visible=\"0\" width=\"320\"/><COLUMN id=\"3\" visible=\"1\" width=\"132\"/>"
                                           "<COLUMN id=\"4\" visible=\"1\" width=\"280\"/><COLUMN id=\"5\" visible=\"1\" width=\"100\"/>"
                                           "<COLUMN id=\"6\" visible=\"1\" width=\"100\"/></TABLELAYOUT>");

    auto& e = restart();
    auto& table = e.getLibraryTable();
    auto& header = table.getHeader();
    ASSERT_TRUE (table.hasCustomLayout());
    EXPECT_EQ (header.getColumnWidth (KeywiseAudioProcessorEditor::trackColumn), 300);

    // Columns without a stored layout are fitted to the table's width; a stored one has to keep
    // its 300 through the change of size.
    e.setSize (1440, 900);
    EXPECT_EQ (header.getColumnWidth (KeywiseAudioProcessorEditor::trackColumn), 300);

    // The header menu's reset: the fitted widths come back.
    table.resetLayout();
    EXPECT_FALSE (table.hasCustomLayout());
    // The outline takes its thickness on the left and on the right, and the scrollbar's width is
    // kept free. A table 1000 wide with an outline of 1 and a scrollbar of 8 would leave 1000 - 2
    // - 8 = 990 for the columns.
    const auto available = table.getWidth() - 2 * table.getOutlineThickness() - e.getLookAndFeel().getDefaultScrollbarWidth();
    EXPECT_EQ (header.getTotalWidth(), available);
}

TEST_F (KeywiseLibraryTable, TheKeyLinkOpensTheKeyGuideAtItsKey)
{
    auto& e = editorWith ({ track ("/music/a.wav", 124.0) }, {});
    std::unique_ptr<juce::Component> cell (e.refreshComponentForCell (0, KeywiseAudioProcessorEditor::keyColumn, false, nullptr));
    auto* link = dynamic_cast<KeywiseKeyLinkComponent*> (cell.get());
    ASSERT_NE (link, nullptr);

    // The cell was made outside the table, so nothing lays it out; it needs a size before it has a
    // link to click.
    link->setBounds (0, 0, 270, 56);
    ASSERT_FALSE (link->getLinkAreas().empty());
    // A copy, so it does not depend on the link's own list while the click changes the page. The
    // fatal check before it is needed because front() on an empty list is undefined.
    const auto area = link->getLinkAreas().front();
    EXPECT_EQ (area.key.root, 0);

    KeywiseMouseEvents::click (*link, area.bounds.getCentre());
    EXPECT_EQ (e.getCurrentPage(), KeywiseEditorPage::keyGuide);
    // The page is remembered so that the key guide can lead back to it; the click has to select
    // the row as well.
    EXPECT_EQ (e.getPageBeforeKeyGuide(), KeywiseEditorPage::library);
    EXPECT_TRUE (e.getLibraryTable().isRowSelected (0));

    // A row outside the view gets an empty link, and other columns no component.
    std::unique_ptr<juce::Component> placeholder (e.refreshComponentForCell (7, KeywiseAudioProcessorEditor::keyColumn, false, nullptr));
    // The empty link still has to be the right type, and so differs from the null that a column
    // without a component returns.
    ASSERT_NE (dynamic_cast<KeywiseKeyLinkComponent*> (placeholder.get()), nullptr);
    EXPECT_TRUE (dynamic_cast<KeywiseKeyLinkComponent*> (placeholder.get())->getLinkAreas().empty());
    EXPECT_EQ (e.refreshComponentForCell (0, KeywiseAudioProcessorEditor::bpmColumn, false, nullptr), nullptr);
}

TEST_F (KeywiseLibraryTable, ADragCarriesOnlyLocalFiles)
{
    KeywiseTestFolder folder ("keywise-library-drag");
    const auto a = folder.folder.getChildFile ("a.wav");
    const auto b = folder.folder.getChildFile ("b.wav");
    a.replaceWithText ("a");
    b.replaceWithText ("b");

    // Rows 0 and 3 have local files, row 1 belongs to a shared collection and row 2 has no path at
    // all.
    auto& e = editorWith ({ track (a.getFullPathName(), 124.0), sharedTrack(), track ({}, 120.0), track (b.getFullPathName(), 124.0) }, {});
    juce::SparseSet<int> rows;
    // The end of a JUCE range is not part of it: 0 to 4 means rows 0, 1, 2 and 3, and 1 to 3
    // further down means rows 1 and 2.
    rows.addRange ({ 0, 4 });

    const auto description = e.getDragSourceDescription (rows);
    EXPECT_FALSE (description.isVoid());
    // Compared as JSON text, so that equal content counts and not whether both are the same
    // object.
    EXPECT_EQ (juce::JSON::toString (description),
               juce::JSON::toString (e.getTrackDragDescription (juce::StringArray (a.getFullPathName(), b.getFullPathName()))));

    juce::SparseSet<int> onlyShared;
    onlyShared.addRange ({ 1, 3 });
    // A void description tells the JUCE list box not to start a drag, so a selection without any
    // local file cannot be dragged.
    EXPECT_TRUE (e.getDragSourceDescription (onlyShared).isVoid());

    e.getLibraryTable().selectRow (0);
    // The last argument keeps the rows selected so far; with its default of true only row 3 would
    // be left at the end.
    e.getLibraryTable().selectRow (1, false, false);
    e.getLibraryTable().selectRow (3, false, false);
    // Row 1 is selected too but has no path, so it drops out and the other two keep their row
    // order.
    EXPECT_EQ (e.selectedLocalTrackPaths (false), juce::StringArray (a.getFullPathName(), b.getFullPathName()));
}

TEST_F (KeywiseLibraryTable, AWideKeyTextFarDownALargeViewWidensTheKeyColumnOnALaterTick)
{
    // Only the last of 15001 rows gets the long key text, 8 times 9 characters, so looking at the
    // first rows alone would never find it.
    std::vector<KeywiseTrackRecord> tracks (15001, track ("/music/a.wav", 124.0));
    tracks.back().key = juce::String::repeatedString ("Wide key ", 8);
    tracks.back().keycode.clear();

    // No Library file of its own, so no view of one arrives to replace the test's.
    setRole (true, false);
    auto& e = makeEditor();
    e.setLibraryView (std::move (tracks), {});
    e.showPage (KeywiseEditorPage::library);
    e.setSize (1440, 900);
    auto& header = e.getLibraryTable().getHeader();
    // Taken after the page is shown and sized, so the growth checked below cannot come from the
    // change of size.
    const auto before = header.getColumnWidth (KeywiseAudioProcessorEditor::keyColumn);

    // Called by hand, and this single tick has to be enough for the last row's text to widen the
    // column.
    e.timerCallback();
    EXPECT_GT (header.getColumnWidth (KeywiseAudioProcessorEditor::keyColumn), before);
}
