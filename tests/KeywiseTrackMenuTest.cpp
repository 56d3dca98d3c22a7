// The Library table's track menu: its items for local, shared and mixed selections, the BPM
// correction dialog and the one operation it starts, ratings from the menu, and the online search
// of a shared track through the desktop's opener. The table's rows and their key links open it.

#include "KeywiseKeyLinkComponent.h"
#include "KeywiseLibraryPageOperationsSupport.h"
#include "KeywiseMouseEvents.h"
#include "KeywiseStarRating.h"

using namespace keywiselibrarypagetest;

namespace
{
// Questions are answered by script: a test queues its replies first, the editor then asks, and the
// question left in the asker shows what the user would have seen. Nothing here clicks through a
// real menu.
struct KeywiseTrackMenu : LibraryPageFixture
{
    // Opens the menu, choosing the id (0: none), and returns what it showed.
    KeywiseScriptedAsker::Question openMenu (int choose = 0)
    {
        // The reply has to be queued before showTrackMenu, since the question has been asked and
        // answered by the time that call returns. Use this helper with ids that ask nothing
        // further: for id 7 the last question would be the BPM dialog and not the menu.
        asker->reply (choose);
        editor->showTrackMenu();
        return *asker->lastQuestion();
    }

    // False means either a missing item or one in the other enabled state. Tests that need an item
    // to be absent therefore compare findItem with nullptr instead.
    static bool offers (const KeywiseScriptedAsker::Question& menu, const juce::String& text, bool enabled = true)
    {
        const auto* item = menu.findItem (text);
        return item != nullptr && item->enabled == enabled;
    }

    juce::StringArray storedBpms()
    {
        // One decimal makes the stored numbers comparable as text. The rows come in content hash
        // order, not table order, so callers compare either a single row or rows of equal value.
        return libraryRows ("select printf('%.1f', bpm) from track_bpm_overrides order by content_hash");
    }
};
} // namespace

TEST_F (KeywiseTrackMenu, ItemsOfOneLocalTrack)
{
    auto track = makeTrack ("One.wav", 128.0);
    track.personalRating = 4;
    // showTracks leaves the shown rows selected, so a menu opened right after it acts on all of
    // them.
    showTracks ({ track });

    const auto menu = openMenu();
    EXPECT_TRUE (offers (menu, "Personal Rating"));
    EXPECT_TRUE (menu.findItem ("4 stars - Favorite")->ticked);
    EXPECT_FALSE (menu.findItem ("Unrated")->ticked);
    // Rating ids are 100 plus the number of stars: 105 here, 103 for three stars and 100 to clear
    // a rating.
    EXPECT_EQ (menu.findItem (105)->text, "5 stars - Love it");
    EXPECT_TRUE (offers (menu, "BPM Correction"));
    EXPECT_TRUE (offers (menu, "Halve BPM (64.0)"));
    EXPECT_TRUE (offers (menu, "Double BPM (256.0)"));
    EXPECT_EQ (menu.findItem ("Reset to Detected BPM"), nullptr);
    EXPECT_TRUE (offers (menu, "Move to Group..."));
    EXPECT_TRUE (offers (menu, "Show in Folder"));
    EXPECT_TRUE (offers (menu, "Rescan"));
    EXPECT_TRUE (offers (menu, "Remove from Library..."));
    EXPECT_EQ (menu.findItem ("Find Online"), nullptr);

    // Doubling past 300, halving below 40, and a manual BPM offering its reset.
    struct Case
    {
        double bpm;
        std::optional<double> manual;
        const char* halve;
        bool halveEnabled;
        const char* twice;
        bool twiceEnabled;
    };
    // Previews start from the manual BPM when there is one: 160 gives 80.0 and 320.0, although 128
    // was detected. 70 halves to 35.0, below 40, and 320.0 lies above 300; such an item stays in
    // the menu but is disabled.
    const Case cases[] {
        { 70.0, {}, "Halve BPM (35.0)", false, "Double BPM (140.0)", true },
        { 128.0, 160.0, "Halve BPM (80.0)", true, "Double BPM (320.0)", false },
    };

    for (const auto& c : cases)
    {
        auto t = makeTrack ("Case.wav", c.bpm);
        t.bpmOverride = c.manual;
        showTracks ({ t });
        const auto shown = openMenu();
        EXPECT_TRUE (offers (shown, c.halve, c.halveEnabled)) << c.halve;
        EXPECT_TRUE (offers (shown, c.twice, c.twiceEnabled)) << c.twice;
        // The reset names the detected BPM, not the manual one, so the second case looks for 128.0
        // and not 160.0. The first case has no manual BPM and must not offer the item.
        EXPECT_EQ (shown.findItem ("Reset to Detected BPM (" + formatBpm (c.bpm) + ")") != nullptr, c.manual.has_value());
    }
}

TEST_F (KeywiseTrackMenu, AMixedSelectionOffersRatingsButNoBpmMoveOrRemoval)
{
    showTracks ({ makeTrack ("a.wav", 128.0), makeSharedTrack ("shared.wav"), makeTrack ("b.wav", 126.0) });

    const auto menu = openMenu();
    EXPECT_TRUE (offers (menu, "Rate Selected"));
    EXPECT_TRUE (menu.findItem ("Unrated")->ticked);
    EXPECT_TRUE (offers (menu, "BPM Correction (select analyzed local tracks)", false));
    // Id 7 opens the BPM dialog. One shared track among the three disables it for the whole
    // selection, but the item must still be present, as it is read through the pointer here.
    EXPECT_EQ (menu.findItem (7)->enabled, false);
    EXPECT_TRUE (offers (menu, "Move Selected to Group...", false));
    EXPECT_TRUE (offers (menu, "Remove Selected from Library...", false));
    EXPECT_TRUE (offers (menu, "Show in Folder"));
    EXPECT_EQ (menu.findItem ("Find Online"), nullptr);

    // Local tracks only: the BPM submenu for the count, without previews.
    selectRows (0, 1);
    // The last argument keeps the rows already selected, so rows 0 and 2 are chosen and the shared
    // track in row 1 is left out.
    editor->getLibraryTable().selectRow (2, false, false);
    const auto local = openMenu();
    EXPECT_TRUE (offers (local, "BPM Correction (2 tracks)"));
    EXPECT_TRUE (offers (local, "Halve BPM"));
    EXPECT_TRUE (offers (local, "Double BPM"));

    // A plug-in offers adding, the online search and the folder only.
    start (false);
    showTracks ({ makeTrack ("c.wav", 128.0) });
    const auto plugin = openMenu();
    EXPECT_EQ (plugin.findItem ("Personal Rating"), nullptr);
    EXPECT_EQ (plugin.findItem ("Rescan"), nullptr);
    EXPECT_EQ (plugin.findItem ("Remove from Library..."), nullptr);
    // In the plug-in the correction item is gone altogether, whereas the mixed selection above
    // only disables it.
    EXPECT_EQ (plugin.findItem (7), nullptr);
    EXPECT_TRUE (offers (plugin, "Show in Folder"));
}

TEST_F (KeywiseTrackMenu, TheBpmDialogSetsEverySelectedTrackInOneOperation)
{
    showTracks ({ makeTrack ("a.wav", 128.0), makeTrack ("b.wav", 126.0), makeTrack ("c.wav", 124.0) });

    // Replies are used in the order the questions come: 7 picks the menu item, then 1 presses the
    // dialog's first button with the typed text. The spaces around 127.5 must not prevent the
    // correction.
    asker->reply (7);
    asker->reply (1, " 127.5 ");
    editor->showTrackMenu();
    ASSERT_EQ (asker->getQuestions().size(), 2u);
    const auto& dialog = asker->getQuestions()[1].text;
    EXPECT_EQ (dialog.title, "Correct BPM for Selected Tracks");
    EXPECT_EQ (dialog.firstButton, "Apply to All");
    // The tracks have 128, 126 and 124 BPM, so there is no common value to propose and the field
    // starts empty.
    EXPECT_EQ (dialog.initialText, "");
    EXPECT_EQ (dialog.fieldName, "bpm");
    EXPECT_EQ (dialog.fieldLabel, "BPM:");
    EXPECT_EQ (dialog.maximumLength, 8);
    EXPECT_EQ (dialog.message, "3 tracks\n\nSet every selected track to the same BPM.\n\nThe corrected BPM will be used by Library search and sorting, "
                               "Mix planning, Gem Finder, auditioning, and exports.");
    // Checked before finishOperation, while the update is still under way; the text with the track
    // count replaces it once the operation has finished.
    EXPECT_EQ (status(), "Updating corrected BPM...");
    ASSERT_TRUE (finishOperation());
    EXPECT_EQ (status(), "Updated BPMs for 3 tracks");
    EXPECT_EQ (toTestRows (storedBpms()), testRows ({ "127.5", "127.5", "127.5" }));

    // All at one BPM: the field proposes it, trimmed.
    auto same = makeTrack ("d.wav", 127.5);
    auto same2 = makeTrack ("e.wav", 127.5);
    showTracks ({ same, same2 });
    // Drops the earlier menu and dialog, so that the last question below can only come from the
    // direct call to correctBpm.
    asker->clear();
    // Each pair holds a track's content hash and its present BPM. Both are 127.5, which is why the
    // field can propose a value here.
    editor->correctBpm ({ { same.contentHash, 127.5 }, { same2.contentHash, 127.5 } }, "2 tracks", {});
    EXPECT_EQ (asker->lastQuestion()->text.initialText, "127.5");
}

TEST_F (KeywiseTrackMenu, TypedBpmsOutsideTheRangeAreRefused)
{
    auto track = makeTrack ("One.wav", 128.0);
    track.bpmAccuracyPercent = 87;
    showTracks ({ track });

    // One text above the range, one with two points, one empty, one without digits and one just
    // below 40. All of them get the same message.
    for (const auto* typed : { "301", "1.2.3", "", ".", "39.9" })
    {
        // The status is reset each time, so a message left by the previous text cannot pass for
        // this one's refusal.
        editor->showStatus ("Ready");
        asker->reply (1, typed);
        editor->correctTrackBpm (track);
        EXPECT_EQ (status(), "Corrected BPM must be between 40 and 300") << typed;
        EXPECT_FALSE (coordinator->getOperationStatus().inProgress) << typed;
    }

    const auto& dialog = asker->lastQuestion()->text;
    EXPECT_EQ (dialog.title, "Correct BPM");
    EXPECT_EQ (dialog.firstButton, "Use BPM");
    // A whole number loses its decimal in the field, so 128.0 is proposed as 128, while the
    // message keeps one decimal.
    EXPECT_EQ (dialog.initialText, "128");
    EXPECT_TRUE (dialog.message.startsWith ("One.wav\nDetected BPM: 128.0 (87% confidence)\n\nThe corrected BPM")) << dialog.message;
    EXPECT_TRUE (storedBpms().isEmpty());

    // A single track's correction, its halving and its reset.
    struct Case
    {
        int menuId;
        juce::String typed;
        const char* status;
        const char* stored;
    };
    // The cases build on each other and must keep their order: 300 is accepted as the upper limit,
    // halving it gives 150, and the reset then removes the stored row, which a null stored value
    // stands for.
    const Case cases[] {
        { 7, "300", "Corrected One.wav to 300.0 BPM", "300.0" },
        { 8, {}, "Corrected One.wav to 150.0 BPM", "150.0" },
        { 10, {}, "Restored the detected BPM for One.wav", nullptr },
    };

    for (const auto& c : cases)
    {
        asker->reply (c.menuId);

        // Only id 7 asks a second question, so only its case queues a second reply.
        if (c.typed.isNotEmpty())
            asker->reply (1, c.typed);

        editor->showTrackMenu();
        ASSERT_TRUE (finishOperation()) << c.status;
        EXPECT_EQ (status(), c.status);
        EXPECT_EQ (toTestRows (storedBpms()), c.stored != nullptr ? testRows ({ c.stored }) : KeywiseTestRows());

        // The view follows the Library once it is reloaded; here the test gives it the new BPM.
        auto shown = editor->getViewTracks();
        // edit gives this copy of the list a record of its own, so the page sees the new BPM only
        // when setLibraryView hands the list back.
        shown.edit (0).bpmOverride = c.stored != nullptr ? std::optional<double> (juce::String (c.stored).getDoubleValue()) : std::nullopt;
        editor->setLibraryView (shown, { 1 });
        // The next menu acts on the selected rows, so the track is selected again after the view
        // was replaced.
        selectRows (0, 1);
    }

    editor->correctTrackBpm (makeSharedTrack ("shared.wav"));
    EXPECT_EQ (status(), "Analyze this local track before correcting its BPM");
    start (false);
    // The same local track that was corrected above is refused here, because the page now runs as
    // a plug-in.
    editor->correctTrackBpm (track);
    EXPECT_EQ (status(), "Open the Velqo Keywise DJ application to correct BPM");
}

TEST_F (KeywiseTrackMenu, RatingFromTheMenuAndUnratedClearsAll)
{
    auto a = makeTrack ("a.wav", 128.0), b = makeTrack ("b.wav", 128.0);
    showTracks ({ a, b });

    openMenu (103);
    ASSERT_TRUE (finishOperation());
    EXPECT_EQ (status(), "Rated 2 tracks 3 stars");

    openMenu (100);
    ASSERT_TRUE (finishOperation());
    EXPECT_EQ (status(), "Cleared the personal rating from 2 tracks");
    // Clearing deletes the rating rows; it does not store a rating of 0.
    EXPECT_EQ (libraryRows ("select count(*) from track_ratings")[0], "0");
    // The view already has the cleared rating without the test handing it a new list, unlike the
    // BPM corrections above.
    EXPECT_EQ (editor->getViewTracks()[1].personalRating, 0);
}

TEST_F (KeywiseTrackMenu, FindOnlineOpensTheAddressAsOneArgument)
{
    // Set up before any menu choice, so that it receives each address opened in this test.
    ScopedOpener opener;
    auto shared = makeSharedTrack ("Night Drive.wav");
    auto known = makeSharedTrack ("Known.wav");
    // With a recording id, the MusicBrainz item opens that recording's page instead of a search,
    // and its text changes too.
    known.identity.musicBrainzRecordingId = "0f2b3c4d-1111-4222-8333-444455556666";
    showTracks ({ shared, known, makeTrack ("local.wav", 128.0) });

    selectRows (0, 1);
    const auto menu = openMenu();
    EXPECT_TRUE (offers (menu, "Find Online"));
    EXPECT_TRUE (offers (menu, "Search MusicBrainz"));
    EXPECT_TRUE (offers (menu, "Show in Folder", false));

    struct Case
    {
        int row;
        int id;
        const char* status;
        juce::String address;
    };
    // The search text drops the file extension and encodes the space, so "Night Drive.wav" becomes
    // Night%20Drive. Ids 11 to 13 choose the service, and id 11 serves both the search and the
    // direct recording page.
    const Case cases[] {
        { 0, 11, "Opened MusicBrainz for Night Drive.wav", shared.identity.getMusicBrainzUrl ("Night Drive.wav") },
        { 0, 12, "Opened Beatport for Night Drive.wav", "https://www.beatport.com/search?q=Night%20Drive" },
        { 0, 13, "Opened SoundCloud for Night Drive.wav", "https://soundcloud.com/search/sounds?q=Night%20Drive" },
        { 1, 11, "Opened MusicBrainz for Known.wav", "https://musicbrainz.org/recording/0f2b3c4d-1111-4222-8333-444455556666" },
    };

    for (const auto& c : cases)
    {
        selectRows (c.row, 1);
        const auto shown = openMenu (c.id);
        EXPECT_EQ (status(), c.status);
        const auto arguments = opener.takeArguments();
        ASSERT_EQ (arguments.size(), 2) << c.status;
        EXPECT_EQ (arguments[0], "1");
        // Comparing the part before the query first tells a wrong page from a wrong search text.
        // An address without "?q=", as in the last case, is compared whole.
        EXPECT_TRUE (arguments[1].startsWith (c.address.upToFirstOccurrenceOf ("?q=", false, false))) << arguments[1];
        EXPECT_EQ (arguments[1], c.address) << c.status;
    }

    // The last case chose row 1, so this is the menu of the track with a recording id.
    EXPECT_TRUE (offers (*asker->lastQuestion(), "Open MusicBrainz Recording"));

    // A local track or several rows: nothing opens.
    editor->showStatus ("Ready");
    selectRows (0, 2);
    editor->findTrackOnline (0);
    selectRows (2, 1);
    // Neither the two shared rows nor the single local row may change the status, so one check
    // after both calls covers them.
    editor->findTrackOnline (1);
    EXPECT_EQ (status(), "Ready");
}

TEST_F (KeywiseTrackMenu, TheTableOpensTheMenuCorrectsBpmAndRemovesOnDelete)
{
    showTracks ({ makeTrack ("a.wav", 128.0), makeTrack ("b.wav", 126.0), makeTrack ("c.wav", 124.0) });
    auto& table = editor->getLibraryTable();
    // The row and column are passed to cellClicked separately, so one event serves for clicks on
    // different rows.
    const auto rightClick = KeywiseMouseEvents::at (table, { 5.0f, 5.0f }, { 5.0f, 5.0f }, true);

    // A right click on a selected row keeps the selection; on another row it selects that row alone.
    selectRows (0, 2);
    asker->reply (0);
    editor->cellClicked (1, KeywiseAudioProcessorEditor::trackColumn, rightClick);
    EXPECT_TRUE (offers (*asker->lastQuestion(), "BPM Correction (2 tracks)"));
    asker->reply (0);
    editor->cellClicked (2, KeywiseAudioProcessorEditor::keyColumn, rightClick);
    EXPECT_EQ (table.getNumSelectedRows(), 1);
    EXPECT_TRUE (table.isRowSelected (2));
    // 62.0 is half of 124, which shows that the menu was built for the newly selected row 2.
    EXPECT_TRUE (offers (*asker->lastQuestion(), "Halve BPM (62.0)"));

    // A right click on a row's key link, the cell component over the Key column, opens it too.
    std::unique_ptr<juce::Component> cell (editor->refreshComponentForCell (0, KeywiseAudioProcessorEditor::keyColumn, false, nullptr));
    auto* link = dynamic_cast<KeywiseKeyLinkComponent*> (cell.get());
    ASSERT_NE (link, nullptr);
    // The cell was created outside the table's layout, so it is given a size by hand that contains
    // the click at 5, 5.
    link->setBounds (0, 0, 270, 56);
    // Without this, the null check below could be met by the menu of an earlier click.
    asker->clear();
    asker->reply (0);
    KeywiseMouseEvents::click (*link, { 5.0f, 5.0f }, {}, true);
    ASSERT_NE (asker->lastQuestion(), nullptr);
    EXPECT_TRUE (offers (*asker->lastQuestion(), "Halve BPM (64.0)"));
    EXPECT_EQ (table.getNumSelectedRows(), 1);
    EXPECT_TRUE (table.isRowSelected (0));

    // A double-click on the BPM cell opens the correction of that row's track alone.
    asker->reply (0);
    editor->cellDoubleClicked (0, KeywiseAudioProcessorEditor::bpmColumn, rightClick);
    EXPECT_TRUE (table.isRowSelected (0));
    EXPECT_EQ (asker->lastQuestion()->text.title, "Correct BPM");
    EXPECT_EQ (asker->lastQuestion()->text.initialText, "128");

    // A plain click on the third star of the Rating cell rates the row's track 3.
    auto& header = table.getHeader();
    // The index counts visible columns only, as getColumnPosition expects.
    const auto column = header.getColumnPosition (header.getIndexOfColumnId (KeywiseAudioProcessorEditor::ratingColumn, true));
    // The star's centre is measured within the cell, so the column's left edge is added to get a
    // position in the table.
    const auto x = (float) column.getX() + getStarRatingCentre (column.getWidth(), 3);
    editor->cellClicked (1, KeywiseAudioProcessorEditor::ratingColumn, KeywiseMouseEvents::at (table, { x, 5.0f }, { x, 5.0f }));
    ASSERT_TRUE (finishOperation());
    // Row 0 is selected while row 1 is clicked: the star rates the clicked row alone.
    EXPECT_EQ (status(), "Rated 1 track 3 stars");
    EXPECT_EQ (editor->getViewTracks()[1].personalRating, 3);

    // Reply 1 confirms the removal. One track goes, so two of the three remain stored.
    asker->reply (1);
    editor->deleteKeyPressed (0);
    ASSERT_TRUE (finishOperation());
    EXPECT_EQ (status(), "Removed 1 track from the library");
    EXPECT_EQ (storedTrackCount(), 2);
}
