// The Gems page on a recording host, without a display: grouping and texts of the list, keeping
// the selected pair across reloads, rating clicks, the row menu and its questions (answered by the
// test), play-through, Show Track in Folder through a stand-in opener, dragging a track out, and
// names in every script drawn with the saved-Gem diamond.

#include "KeywiseGemComponent.h"

#include "KeywiseDrawnGlyphs.h"
#include "KeywiseGemTestHost.h"
#include "KeywiseGlobals.h"
#include "KeywiseMessageLoop.h"
#include "KeywiseMouseEvents.h"
#include "KeywisePlaybackButton.h"
#include "KeywiseScopedDataHome.h"
#include "KeywiseStarRating.h"
#include "KeywiseWaitLimit.h"
#include "KeywiseTestFolder.h"
#include "PluginPathText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace gemstest
{
using Placement = ::KeywiseGemComponent::PairPlacement;

// Named as the suite; the page itself is ::KeywiseGemComponent.
struct KeywiseGemComponent : testing::Test
{
    // Both presenters take the place of a real dialog or menu: they keep what the page wanted to
    // show together with its callback, and the test replies later through answer. Alerts and menus
    // share pendingAnswer, so the newest question is the one that gets answered.
    KeywiseGemComponent()
    {
        page.setSize (1100, 600);
        page.setAlertPresenter ([this] (const KeywiseAlertRequest& request, std::function<void (int)> answer) {
            asked = request;
            pendingAnswer = std::move (answer);
        });
        page.setMenuPresenter ([this] (juce::PopupMenu menu, std::function<void (int)> answer) {
            shownMenu = std::move (menu);
            pendingAnswer = std::move (answer);
        });
    }

    // Two sources: a with destinations b (rank 3) and c (unranked), then d with destination e.
    void setSample()
    {
        // Five rows come of this, and the tests use their numbers: 0 is source a, 1 and 2 its
        // destinations b and c, 3 is source d and 4 its destination e. The folder does not exist,
        // so no track here has a file.
        page.setGems ({ makeTestGem ("/absent-music", "a.wav", "b.wav", 3), makeTestGem ("/absent-music", "a.wav", "c.wav"),
                        makeTestGem ("/absent-music", "d.wav", "e.wav", 5) },
                      {});
    }

    // Replies to the question or menu that is waiting. Each one can be answered once; a second
    // reply without a new question fails the assertion.
    void answer (int result)
    {
        ASSERT_TRUE (pendingAnswer != nullptr);
        // The callback is taken out and the member cleared before the call, because the callback
        // may ask the next question: choosing Replace in the menu stores the alert's callback
        // here. Clearing afterwards would throw that one away.
        auto callback = std::move (pendingAnswer);
        pendingAnswer = nullptr;
        callback (result);
    }

    // The menu's items as "text" or "text (disabled)", sub-menus by their names.
    juce::StringArray menuItems() const
    {
        juce::StringArray items;

        // The iterator does not go into sub-menus by default, so "Personal Rating" appears as one
        // entry without its star choices.
        for (juce::PopupMenu::MenuItemIterator it (shownMenu); it.next();)
        {
            const auto& item = it.getItem();

            if (! item.isSeparator)
                items.add (item.text + (item.isEnabled ? "" : " (disabled)"));
        }

        return items;
    }

    // Only x varies, measured from the left edge of the row; stars lie side by side, so a fixed y
    // will do.
    juce::MouseEvent eventAt (int x, bool rightButton = false)
    {
        return KeywiseMouseEvents::at (page, { (float) x, 20.0f }, { (float) x, 20.0f }, rightButton);
    }

    // The x of a star in the table row: the rating column follows the play and relationship columns.
    int starX (int star)
    {
        auto& header = page.getTable().getHeader();
        // The star's centre is given within its own column, while the click position counts from
        // the start of the row, so the widths of the two columns before it are added.
        const auto left = header.getColumnWidth (::KeywiseGemComponent::playColumn) + header.getColumnWidth (::KeywiseGemComponent::relationshipColumn);
        return left + juce::roundToInt (getStarRatingCentre (header.getColumnWidth (::KeywiseGemComponent::ratingColumn), star));
    }

    // The order of these members matters. The data home is in place before the others are built
    // and outlasts them, JUCE runs before any component exists, and the page comes after the host
    // and globals it is given, so it is destroyed before them.
    KeywiseScopedDataHome dataHome { "keywise-gems-page" };
    const juce::ScopedJuceInitialiser_GUI gui;
    KeywiseGlobals globals;
    PluginLookAndFeelManager manager;
    KeywiseRecordingGemHost host { manager };
    ::KeywiseGemComponent page { host, globals };

    // Keeps the last alert until another replaces it, so a value only tells that some question has
    // been asked since the test began.
    std::optional<KeywiseAlertRequest> asked;
    juce::PopupMenu shownMenu;
    // Null while nothing waits for a reply.
    std::function<void (int)> pendingAnswer;
};

TEST_F (KeywiseGemComponent, OneGemFromOneSourceAndTheEmptyPage)
{
    EXPECT_EQ (page.getCountLabel().getText(), "0 gems from 0 sources");
    EXPECT_TRUE (page.getEmptyLabel().isVisible());
    EXPECT_FALSE (page.getClearButton().isEnabled());
    EXPECT_FALSE (page.getRemoveButton().isEnabled());

    page.setGems ({ makeTestGem ("/absent-music", "a.wav", "b.wav") }, {});
    EXPECT_EQ (page.getCountLabel().getText(), "1 gem from 1 source");
    // One Gem makes two rows, a source row and below it the destination.
    ASSERT_EQ (page.getRows().size(), 2u);
    EXPECT_EQ (page.getRowTexts (0).first, "a.wav");
    // The text holds bytes beyond ASCII, which a juce::String accepts only through
    // CharPointer_UTF8; its plain char constructor expects ASCII.
    EXPECT_EQ (page.getRowTexts (0).second, juce::String (juce::CharPointer_UTF8 ("1 saved destination \xc2\xb7 /absent-music/a.wav")));
    EXPECT_EQ (page.getRowTexts (1).first, juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x86 \xe2\x86\x92  b.wav")));
    EXPECT_FALSE (page.getEmptyLabel().isVisible());
    EXPECT_TRUE (page.getClearButton().isEnabled());
    EXPECT_FALSE (page.getRemoveButton().isEnabled()) << "nothing selected";

    page.getTable().selectRow (1);
    EXPECT_TRUE (page.getRemoveButton().isEnabled());
    page.getTable().selectRow (0);
    EXPECT_FALSE (page.getRemoveButton().isEnabled()) << "a source row is no Gem";
}

TEST_F (KeywiseGemComponent, SourcesGroupByPathKeyWhichKeepsLetterCase)
{
    // Linux paths differ by case: two files, two groups and two sources.
    page.setGems ({ makeTestGem ("/absent-music", "A.wav", "b.wav"), makeTestGem ("/absent-music", "a.wav", "c.wav"),
                    makeTestGem ("/absent-music", "a.wav", "d.wav") },
                  {});
    EXPECT_EQ (page.getCountLabel().getText(), "3 gems from 2 sources");
    // Row 0 is "A.wav" with b, and row 2 is "a.wav" with c and d: two source rows and three
    // destinations. Folding the case would give one source and four rows.
    ASSERT_EQ (page.getRows().size(), 5u);
    EXPECT_EQ (page.getRows()[0].destinationCount, 1);
    EXPECT_EQ (page.getRows()[2].destinationCount, 2);
    EXPECT_TRUE (page.getRowTexts (2).second.startsWith ("2 saved destinations "));
}

TEST_F (KeywiseGemComponent, SecondaryLineAndSavedDate)
{
    struct Case
    {
        const char* summary;
        const char* profile;
        juce::String expected;
    };

    const auto dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));

    // The dot stands only between two texts, so a Gem with just one of them shows no stray
    // separator.
    for (auto& c : { Case { "Fifth up", "ecma418", "Fifth up" + dot + "ecma418" }, Case { "Fifth up", "", "Fifth up" },
                     Case { "", "ecma418", "ecma418" }, Case { "", "", "" } })
    {
        auto gem = makeTestGem ("/absent-music", "a.wav", "b.wav");
        gem.transitionSummary = c.summary;
        gem.keyProfileId = c.profile;
        page.setGems ({ gem }, {});
        EXPECT_EQ (page.getRowTexts (1).second, c.expected) << c.summary << "/" << c.profile;
    }

    page.setGems ({}, {});
    // With no rows only the header counts, which makes this the width that an undated Gem must not
    // exceed.
    const auto headerWidth = page.getColumnAutoSizeWidth (::KeywiseGemComponent::savedColumn);
    page.setGems ({ makeTestGem ("/absent-music", "a.wav", "b.wav", 0, 0) }, {});
    EXPECT_EQ (page.getSavedText (1), "");
    EXPECT_EQ (page.getColumnAutoSizeWidth (::KeywiseGemComponent::savedColumn), headerWidth) << "no date, no width";

    // juce::Time counts months from 0, so 2 is March and the expected text has 03. The time is
    // local, and noon keeps the day well away from midnight.
    page.setGems ({ makeTestGem ("/absent-music", "a.wav", "b.wav", 0, juce::Time (2024, 2, 9, 12, 0).toMilliseconds()) }, {});
    EXPECT_EQ (page.getSavedText (1), "2024-03-09");
    EXPECT_EQ (page.getSavedText (0), "") << "a source row has no date";
    EXPECT_GT (page.getColumnAutoSizeWidth (::KeywiseGemComponent::savedColumn), headerWidth);
}

TEST_F (KeywiseGemComponent, AnErrorEmptiesTheListAndIsReported)
{
    setSample();
    // A Gem is passed along with the error to show that it is ignored; the five rows from before
    // have to go as well.
    page.setGems ({ makeTestGem ("/absent-music", "a.wav", "b.wav") }, "database is locked");
    EXPECT_TRUE (page.getRows().empty());
    EXPECT_EQ (page.getCountLabel().getText(), "0 gems from 0 sources");
    EXPECT_EQ (host.statuses.joinIntoString ("|"), "Could not load saved gems: database is locked");
    EXPECT_FALSE (page.getClearButton().isEnabled());
}

TEST_F (KeywiseGemComponent, AReloadSelectsThePairAgain)
{
    setSample();
    page.getTable().selectRow (4); // d -> e
    page.setGems ({ makeTestGem ("/absent-music", "0.wav", "1.wav"), makeTestGem ("/absent-music", "a.wav", "b.wav", 3),
                    makeTestGem ("/absent-music", "d.wav", "e.wav", 5) },
                  {});
    // The selection follows the pair and not the row number. The new rows are 0, 1, a, b, d, e, so
    // d with e has moved from row 4 to row 5.
    EXPECT_EQ (page.getTable().getSelectedRow(), 5);
    EXPECT_EQ (page.getRowPath (5), "/absent-music/e.wav");

    // In the reloaded list row 2 is source a. The sample then puts a in row 0 and its first
    // destination b in row 1, which is where the selection lands.
    page.getTable().selectRow (2); // source row a
    setSample();
    EXPECT_EQ (page.getTable().getSelectedRow(), 1) << "a source row comes back as its first destination";
    EXPECT_TRUE (page.getRemoveButton().isEnabled());

    page.getTable().selectRow (4);
    page.setGems ({ makeTestGem ("/absent-music", "a.wav", "b.wav") }, {});
    EXPECT_EQ (page.getTable().getNumSelectedRows(), 0) << "the pair has gone";

    EXPECT_TRUE (page.selectGem ("/absent-music/a.wav", "/absent-music/b.wav"));
    // Differs from the listed source only in letter case, and so names another file.
    EXPECT_FALSE (page.selectGem ("/absent-music/A.wav", "/absent-music/b.wav"));
}

TEST_F (KeywiseGemComponent, ApplyingARankChangesOnlyThatGem)
{
    setSample();
    // The path is normalised before comparing, so "/./" still finds a with c, which is the second
    // Gem.
    page.applyGemRank ("/absent-music/./a.wav", "/absent-music/c.wav", 4);
    EXPECT_EQ (page.getGems()[1].rank, 4);
    EXPECT_EQ (page.getGems()[0].rank, 3);
    // This source is not listed although the destination is: both halves of the pair must match,
    // or nothing changes.
    page.applyGemRank ("/absent-music/x.wav", "/absent-music/c.wav", 1);
    EXPECT_EQ (page.getGems()[1].rank, 4);
}

TEST_F (KeywiseGemComponent, ClickingTheCurrentStarClearsTheRank)
{
    setSample();
    page.cellClicked (1, ::KeywiseGemComponent::ratingColumn, eventAt (starX (3))); // b, ranked 3
    page.cellClicked (2, ::KeywiseGemComponent::ratingColumn, eventAt (starX (3))); // c, unranked
    page.cellClicked (2, ::KeywiseGemComponent::ratingColumn, eventAt (starX (5)));
    page.cellClicked (0, ::KeywiseGemComponent::ratingColumn, eventAt (starX (3))); // a source row
    // The same x that hits a star above, but reported for another column: the column decides, not
    // the position alone.
    page.cellClicked (1, ::KeywiseGemComponent::relationshipColumn, eventAt (starX (3)));

    // Five clicks make three calls. Clicking star 3 on a Gem ranked 3 sends 0, which clears it;
    // the source row and the other column send nothing.
    const std::vector<std::pair<juce::String, int>> expected { { "/absent-music/b.wav", 0 }, { "/absent-music/c.wav", 3 }, { "/absent-music/c.wav", 5 } };
    EXPECT_EQ (host.ranks, expected);
}

TEST_F (KeywiseGemComponent, RowMenuItemsFollowTheRowKind)
{
    setSample();
    page.showRowMenu (0);
    // A source row stands for a track and not for a pair, so it offers no placing, rating or
    // removing. The folder entry is disabled because the sample's folder does not exist.
    EXPECT_EQ (menuItems(), (juce::StringArray { "Show Track in Library", "Show Track in Folder (disabled)" }));

    page.showRowMenu (1);
    EXPECT_EQ (page.getTable().getSelectedRow(), 1);
    EXPECT_EQ (menuItems(), (juce::StringArray { "Append Pair to Mix and Lock", "Insert Pair After Selected Track and Lock (disabled)",
                                                 "Replace Tracklist With Pair and Lock...", "Show Track in Library",
                                                 "Show Track in Folder (disabled)", "Personal Rating", "Remove Saved Gem" }));

    host.canInsert = true;
    // The menu is shown again because the host's answer is taken when the menu is built.
    page.showRowMenu (1);
    EXPECT_TRUE (menuItems().contains ("Insert Pair After Selected Track and Lock"));
}

TEST_F (KeywiseGemComponent, RowMenuChoicesReachTheHost)
{
    setSample();

    struct Case
    {
        int id;
        const char* expected;
    };

    // Ids from 100 up carry a rating, so 104 means four stars and 100 clears the rank. 0 is what
    // JUCE reports for a menu closed without a choice, and it must do nothing. Replacing and
    // showing the folder have tests of their own.
    for (auto c : { Case { 1, "place 0" }, Case { 2, "place 1" }, Case { 4, "library /absent-music/c.wav" }, Case { 6, "remove /absent-music/c.wav" },
                    Case { 104, "rank 4" }, Case { 100, "rank 0" }, Case { 0, "" } })
    {
        // The host's records are emptied for each case, so got holds only what this one answer
        // caused.
        host.placements.clear();
        host.shownInLibrary.clear();
        host.removed.clear();
        host.ranks.clear();
        page.showRowMenu (2);
        answer (c.id);

        juce::StringArray got;
        for (auto& [path, placement] : host.placements)
            got.add ("place " + juce::String ((int) placement));
        for (auto& path : host.shownInLibrary)
            got.add ("library " + path);
        for (auto& path : host.removed)
            got.add ("remove " + path);
        for (auto& [path, rank] : host.ranks)
            got.add ("rank " + juce::String (rank));

        EXPECT_EQ (got.joinIntoString ("|"), juce::String (c.expected)) << c.id;
    }
}

TEST_F (KeywiseGemComponent, ReplaceAsksFirstAndActsOnlyOnAGemStillListed)
{
    setSample();
    page.showRowMenu (1);
    // Answering the menu brings up the alert, so the next answer replies to the alert and no
    // longer to the menu.
    answer (::KeywiseGemComponent::replaceItem);
    ASSERT_TRUE (asked.has_value());
    EXPECT_EQ (asked->title, "Replace the Mix tracklist?");
    EXPECT_EQ (asked->icon, juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ (asked->firstButton, "Replace");
    EXPECT_EQ (asked->secondButton, "Cancel");
    // 0 stands for the second button, Cancel, and 1 for the first.
    answer (0);
    EXPECT_TRUE (host.placements.empty());

    page.showRowMenu (1);
    answer (::KeywiseGemComponent::replaceItem);
    answer (1);
    ASSERT_EQ (host.placements.size(), 1u);
    EXPECT_EQ (host.placements[0].first, "/absent-music/b.wav");
    EXPECT_EQ (host.placements[0].second, Placement::replaceTracklist);

    // The list reloads while the menu is open: the answer goes to the Gem as listed now, and
    // nowhere once it has left the list.
    host.placements.clear();
    page.showRowMenu (4);
    // The menu was opened on d with e in row 4. The list is now 0, 1, d, e, so that row has gone
    // and the pair sits in row 3; acting on the remembered row number would miss it.
    page.setGems ({ makeTestGem ("/absent-music", "0.wav", "1.wav"), makeTestGem ("/absent-music", "d.wav", "e.wav", 2) }, {});
    answer (::KeywiseGemComponent::appendItem);
    ASSERT_EQ (host.placements.size(), 1u);
    EXPECT_EQ (host.placements[0].first, "/absent-music/e.wav");

    // Row 3 is e in the shortened list, and the next reload takes it away before the menu is
    // answered.
    page.showRowMenu (3);
    page.setGems ({ makeTestGem ("/absent-music", "0.wav", "1.wav") }, {});
    answer (::KeywiseGemComponent::removeItem);
    EXPECT_TRUE (host.removed.isEmpty());
}

TEST_F (KeywiseGemComponent, ClearingAsksWithTheCount)
{
    page.confirmClearGems();
    EXPECT_FALSE (asked.has_value()) << "nothing to clear";

    page.setGems ({ makeTestGem ("/absent-music", "a.wav", "b.wav") }, {});
    page.getClearButton().triggerClick();
    // The click arrives as a posted message, so the question is not there straight after
    // triggerClick.
    runMessagesUntil ([&] { return asked.has_value(); });
    ASSERT_TRUE (asked.has_value());
    EXPECT_EQ (asked->title, "Clear all saved Gems?");
    EXPECT_EQ (asked->icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (asked->message, "Permanently remove all 1 saved Gem from Keywise DJ?\n\nAudio files, Library tracks, and Mix tracklists "
                               "will not be deleted. This cannot be undone.");
    EXPECT_EQ (asked->firstButton, "Clear Gems");
    answer (0);
    EXPECT_EQ (host.clears, 0);

    setSample();
    // The count and the plural both follow the list: "1 saved Gem" above, "3 saved Gems" here.
    EXPECT_TRUE (page.getClearQuestionMessage().startsWith ("Permanently remove all 3 saved Gems from"));
    page.confirmClearGems();
    answer (1);
    EXPECT_EQ (host.clears, 1);
}

TEST_F (KeywiseGemComponent, RemovingTakesOnlyASelectedDestination)
{
    setSample();
    // Nothing is selected at first and then a source row; neither may reach the host, so the list
    // of removals holds e alone.
    page.removeSelectedGem();
    page.getTable().selectRow (0);
    page.deleteKeyPressed (0);
    page.getTable().selectRow (4);
    page.deleteKeyPressed (4);
    EXPECT_EQ (host.removed, juce::StringArray ("/absent-music/e.wav"));
}

TEST_F (KeywiseGemComponent, PlayThroughWalksTheListAndSkipsUnplayableRows)
{
    setSample(); // rows: a, b, c, d, e
    // The arguments are the playing path, the direction and the row it is believed to play from.
    // The result is the next playable row that way, or -1.
    EXPECT_EQ (page.findPlayableRow ("/absent-music/e.wav", 1, 4), -1) << "no wrap-around";
    EXPECT_EQ (page.findPlayableRow ("/absent-music/a.wav", -1, 0), -1);
    EXPECT_EQ (page.findPlayableRow ("/absent-music/c.wav", 1, 2), 3) << "the next group's source row";
    EXPECT_EQ (page.findPlayableRow ("/absent-music/b.wav", 1, 1), 2);
    EXPECT_EQ (page.findPlayableRow ("/absent-music/b.wav", 0, 1), -1);
    // Row 3 holds d and not b, so the hint is out of date and the walk ends here instead of going
    // on from a wrong place.
    EXPECT_EQ (page.findPlayableRow ("/absent-music/b.wav", 1, 3), -1) << "the list changed under the playing track";

    host.unplayable = { "/absent-music/c.wav", "/absent-music/d.wav" };
    // From row 1 forwards, rows 2 and 3 are unplayable, which leaves 4. Back from row 4 the same
    // two are passed over and the walk ends at 1.
    EXPECT_EQ (page.findPlayableRow ("/absent-music/b.wav", 1, 1), 4);
    EXPECT_EQ (page.findPlayableRow ("/absent-music/e.wav", -1, 4), 1);

    // Without a hint the row comes from the path: the selected row first, else the first match
    // in the walk's direction (a is a source row and no destination).
    EXPECT_EQ (page.findPlayableRow ("/absent-music/a.wav", 1, -1), 1);
    EXPECT_EQ (page.findPlayableRow ("/absent-music/x.wav", 1, -1), -1);

    // The play and rating columns have controls of their own, so a double-click there must not
    // start playing from the row.
    page.cellDoubleClicked (1, ::KeywiseGemComponent::playColumn, eventAt (10));
    page.cellDoubleClicked (1, ::KeywiseGemComponent::ratingColumn, eventAt (10));
    page.cellDoubleClicked (2, ::KeywiseGemComponent::relationshipColumn, eventAt (10)); // unplayable
    EXPECT_TRUE (host.auditioned.empty());

    page.cellDoubleClicked (4, ::KeywiseGemComponent::savedColumn, eventAt (10));
    page.cellDoubleClicked (0, ::KeywiseGemComponent::relationshipColumn, eventAt (10));
    const std::vector<std::pair<juce::String, int>> expected { { "/absent-music/e.wav", 4 }, { "/absent-music/a.wav", 0 } };
    EXPECT_EQ (host.auditioned, expected);
    // Playing from a row selects it too; the last double-click was on row 0.
    EXPECT_EQ (page.getTable().getSelectedRow(), 0);
}

TEST_F (KeywiseGemComponent, PlayButtonsFollowTheRowsAudio)
{
    setSample();
    host.unplayable = { "/absent-music/c.wav" };
    host.playingPath = "/absent-music/b.wav";

    // With no component to reuse, the page makes a new button for the cell.
    auto* playing = dynamic_cast<KeywisePlaybackButton*> (page.refreshComponentForCell (1, ::KeywiseGemComponent::playColumn, false, nullptr));
    ASSERT_NE (playing, nullptr);
    EXPECT_TRUE (playing->isEnabled());
    EXPECT_TRUE (playing->isShowingPlaying());

    // JUCE hands a cell's component back for another row. This button was enabled and showing b as
    // playing, so both states must be set anew for c, or they would stay from the old row.
    auto* reused = page.refreshComponentForCell (2, ::KeywiseGemComponent::playColumn, false, playing);
    EXPECT_EQ (reused, playing);
    EXPECT_FALSE (playing->isEnabled());
    EXPECT_FALSE (playing->isShowingPlaying());

    // By JUCE's contract a cell method that is given a component either returns it or deletes it.
    // The rating column wants none, so the button must not be touched after this call.
    EXPECT_EQ (page.refreshComponentForCell (2, ::KeywiseGemComponent::ratingColumn, false, playing), nullptr);
}

TEST_F (KeywiseGemComponent, ShowTrackInFolderOpensTheFolderAsOneArgument)
{
    KeywiseTestFolder folder ("keywise-gems-folder");
    // The name holds spaces and a command substitution. Split into words it would reach the opener
    // as several arguments, and a shell that expanded it would run the command.
    const auto music = folder.folder.getChildFile ("My $(touch x) Music");
    music.createDirectory();
    const auto present = music.getChildFile ("here.wav");
    present.replaceWithText ("x");
    const auto record = folder.folder.getChildFile ("opened.txt");
    const auto opener = folder.folder.getChildFile ("xdg-open");
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" >> '" + record.getFullPathName() + "'\n", false, false, "\n");
    opener.setExecutePermission (true);
    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", "");
    ::setenv ("PATH", (folder.folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    // Only here.wav is created. gone.wav has a folder but no file, and the second Gem has neither.
    page.setGems ({ makeTestGem (music.getFullPathName(), "here.wav", "gone.wav"),
                    makeTestGem ("/nowhere-keywise", "lost.wav", "lost2.wav") },
                  {});
    page.showRowMenu (1);
    EXPECT_TRUE (menuItems().contains ("Show Track in Folder")) << "a deleted track still shows its former folder";
    answer (::KeywiseGemComponent::showInFolderItem);
    page.showTrackInFolder (present.getFullPathName());
    page.showTrackInFolder ("/nowhere-keywise/lost.wav");

    EXPECT_EQ (host.statuses, (juce::StringArray { "The saved track is missing; showing its former folder", "Showing here.wav in its folder",
                                                   "The saved track and its former folder are unavailable" }));
    // Three requests but two records: with no folder left there is nothing to open, so the last
    // one only sets a status.
    const auto expected = "1\n" + music.getFullPathName() + "\n1\n" + music.getFullPathName() + "\n";
    // The opener runs as a process of its own, so its output may come some time after the call.
    EXPECT_TRUE (runMessagesUntil ([&] { return record.loadFileAsString() == expected; }, keywiseWaitLimitMs)) << record.loadFileAsString();
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    EXPECT_FALSE (music.getChildFile ("x").exists());
}

TEST_F (KeywiseGemComponent, ShowTrackInFolderWorksForANameThatIsNoUtf8)
{
    KeywiseTestFolder folder ("keywise-gems-bytes");
    // Kept as plain bytes, because these names cannot be put into a juce::String as they are.
    const auto root = folder.folder.getFullPathName().toStdString();
    const auto record = folder.folder.getChildFile ("opened.txt");
    const auto opener = folder.folder.getChildFile ("xdg-open");
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.getFullPathName() + "'\n", false, false, "\n");
    opener.setExecutePermission (true);
    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", "");
    ::setenv ("PATH", (folder.folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    struct Case
    {
        const char* what;
        std::string folder, name;
    };
    // The byte ff occurs nowhere in UTF-8, and e9 would need two continuation bytes where "la"
    // follows. Each hex escape ends where it should because "." and "l" are no hex digits.
    const Case cases[] { { "a file name that is no UTF-8", root + "/music", "caf\xff.wav" },
                         { "a folder name that is no UTF-8", root + "/m\xe9lange", "here.wav" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (createFolderAtPath (pathTextOfBytes (c.folder)));
        const auto bytes = c.folder + "/" + c.name;
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the page looks for it.
        std::ofstream (bytes, std::ios::binary) << "audio";
        const auto path = pathTextOfBytes (bytes);
        // A path with such a name is carried as file URI text; the check makes sure that the case
        // really takes this route.
        ASSERT_TRUE (isFileUriText (path));
        // Otherwise the second case could be satisfied by the line the first one left.
        record.deleteFile();

        auto gem = makeTestGem ("/absent-music", "a.wav", "b.wav");
        // The path and name are set directly, since they must be the converted text and not a
        // folder and a name joined together.
        gem.destinationPath = path;
        gem.destinationFileName = displayFileNameOfPath (path);
        page.setGems ({ gem }, {});
        page.showRowMenu (1);
        ASSERT_TRUE (menuItems().contains ("Show Track in Folder")) << menuItems().joinIntoString (", ");
        answer (::KeywiseGemComponent::showInFolderItem);

        EXPECT_EQ (host.statuses[host.statuses.size() - 1], "Showing " + displayFileNameOfPath (path) + " in its folder");
        // The file can be there before the script has written to it, so the wait is for the
        // closing newline.
        ASSERT_TRUE (runMessagesUntil ([&] { return record.existsAsFile() && record.loadFileAsString().endsWithChar ('\n'); },
                                       keywiseWaitLimitMs));
        // Turned back into bytes before comparing, because the folder's own name may be the part
        // that is no UTF-8.
        EXPECT_EQ (bytesOfPathText (record.loadFileAsString().trimCharactersAtEnd ("\n")), c.folder) << "the opener is given the folder";
    }

    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
}

TEST_F (KeywiseGemComponent, DraggingOutAsksTheHostOnlyForAPlayableRow)
{
    setSample();
    host.unplayable = { "/absent-music/c.wav" };
    juce::SparseSet<int> rows, one;
    // Ranges leave out their end: 1 to 3 means rows 1 and 2, and 1 to 2 means row 1 alone.
    rows.addRange ({ 1, 3 });
    one.addRange ({ 1, 2 });
    // JUCE starts no drag for a void description, so dragging two rows at once does nothing.
    EXPECT_TRUE (page.getDragSourceDescription (rows).isVoid());
    EXPECT_EQ (page.getDragSourceDescription (one).toString(), "/absent-music/b.wav");
    juce::SparseSet<int> unplayableRow;
    unplayableRow.addRange ({ 2, 3 });
    EXPECT_TRUE (page.getDragSourceDescription (unplayableRow).isVoid());
    // The host was asked once. The selection of two rows and the unplayable row are turned down
    // before it hears of them.
    EXPECT_EQ (host.describedPaths, juce::StringArray ("/absent-music/b.wav"));

    juce::StringArray files;
    // Starts as true so that the check below shows the page setting it: a drop may copy the track
    // but not move it away.
    bool canMove = true;
    EXPECT_TRUE (page.shouldDropFilesWhenDraggedExternally ({ {}, nullptr, {} }, files, canMove));
    EXPECT_FALSE (canMove);
    EXPECT_EQ (files, juce::StringArray ("/staged.wav"));
}

TEST_F (KeywiseGemComponent, TooltipsAndRowsOutsideTheList)
{
    setSample();
    EXPECT_EQ (page.getCellTooltip (0, 2), "/absent-music/a.wav\n2 saved destinations\nDouble-click to play from this track through the Gems "
                                           "list; drag to send this track to your DAW");
    EXPECT_EQ (page.getCellTooltip (1, 4), "/absent-music/b.wav\nPerfect fifth up\nPersonal rating: 3 stars\nClick a star to rate this Gem; click "
                                           "the current rating again to clear it.\nRight-click to manage this directed pair; Mix placement "
                                           "locks both tracks. Double-click to play from this track through the Gems list; drag to send "
                                           "this track to your DAW");
    // Rows end at 4, so 5 is the first one past the list.
    EXPECT_EQ (page.getCellTooltip (5, 2), "");
    EXPECT_EQ (page.getRowPath (-1), "");
    page.showRowMenu (9);
    EXPECT_TRUE (pendingAnswer == nullptr);
    page.playFromRow (9);
    EXPECT_TRUE (host.auditioned.empty());

    // Painting every cell of every row, and of rows that do not exist, draws without touching the list.
    juce::Image image (juce::Image::ARGB, 200, 52, true);
    juce::Graphics g (image);
    // Rows 0 to 4 exist; -1 and 5 lie just outside at either end.
    for (int row = -1; row <= 5; ++row)
        for (int column = 1; column <= 4; ++column)
        {
            page.paintRowBackground (g, row, 200, 52, row == 1);
            page.paintCell (g, row, column, 200, 52, row == 1);
        }
}

TEST_F (KeywiseGemComponent, DestinationDiamondsAndNamesInEveryScriptAreDrawnWithoutMissingGlyphBoxes)
{
    using namespace keywiseglyphs;
    const auto cases = scripts();
    std::vector<KeywiseLibrary::SavedGem> gems;

    // A folder for each script keeps the sources apart, so each script gives exactly one source
    // row and one destination row.
    for (const auto& script : cases)
        gems.push_back (makeTestGem ("/music/" + script.text, script.text + " A.wav", script.text + " B.wav", 4));

    page.setGems (gems, {});
    ASSERT_EQ (page.getRows().size(), 2 * cases.size());

    for (int row = 0; row < (int) page.getRows().size(); ++row)
    {
        const auto drawn = glyphsDrawnBy (900, 52, [&] (juce::Graphics& g) {
            page.paintCell (g, row, ::KeywiseGemComponent::relationshipColumn, 900, 52, false);
        });
        // Text that was not drawn at all would have no missing glyphs either, so the number of
        // drawn glyphs is checked first. It may be higher than the name's length because the row
        // has a second line.
        EXPECT_GE (drawn.size(), (size_t) page.getRowTexts (row).first.removeCharacters (" ").length()) << row;
        EXPECT_EQ (countMissingGlyphBoxes (drawn), 0) << page.getRowTexts (row).first;

        // Source and destination rows alternate from row 0, so the odd ones are the destinations.
        if (row % 2 == 1)
            EXPECT_TRUE (wasDrawn (drawn, manager.getRegularFont (14.0f), 0x25C6)) << "the destination's diamond, row " << row;
    }
}

TEST_F (KeywiseGemComponent, LayoutGivesColumnTwoTheSpareWidth)
{
    page.setBounds (0, 0, 1100, 600);
    // Called directly because the fixture already gave the page this size, and JUCE calls resized
    // from setBounds only when the size changes.
    page.resized();
    // The buttons are 30 high at the bottom, from 570, and a gap of 8 ends the table at 562, which
    // is 70 + 492. From the right, 1100 - 112 = 988 for Remove and 988 - 8 - 112 = 868 for Clear.
    // The empty label ends with the table: 104 + 458 = 562.
    EXPECT_EQ (page.getTable().getBounds(), juce::Rectangle<int> (0, 70, 1100, 492));
    EXPECT_EQ (page.getRemoveButton().getBounds(), juce::Rectangle<int> (988, 570, 112, 30));
    EXPECT_EQ (page.getClearButton().getBounds(), juce::Rectangle<int> (868, 570, 112, 30));
    EXPECT_EQ (page.getCountLabel().getBounds(), juce::Rectangle<int> (840, 0, 260, 32));
    EXPECT_EQ (page.getEmptyLabel().getBounds(), juce::Rectangle<int> (0, 104, 1100, 458));
    EXPECT_EQ (page.getTable().getHeader().getColumnWidth (::KeywiseGemComponent::relationshipColumn),
               1100 - 42 - 132 - 106 - 2 - page.getLookAndFeel().getDefaultScrollbarWidth())
        << "room for the vertical scroll bar";

    page.setBounds (0, 0, 300, 40);
    EXPECT_EQ (page.getHintLabel().getHeight(), 6) << "a small page shrinks from the bottom";
    // The other columns and the margin would leave less than 300 - 282 = 18 pixels here, so the
    // column stops at its minimum of 280 and the table becomes wider than the page.
    EXPECT_EQ (page.getTable().getHeader().getColumnWidth (::KeywiseGemComponent::relationshipColumn), 280);
}
} // namespace gemstest
