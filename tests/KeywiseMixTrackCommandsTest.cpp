// The Mix page's track commands, its row menu and selection status, the saved Gem of a row with
// its context document, and Library tracks and Gem pairs placed from other pages. A plug-in page on
// a recording host; no display is needed.

#include "KeywiseMixPageTestHost.h"
#include "KeywisePathKeys.h"

#include <gtest/gtest.h>

namespace
{
// Each override appends what it is given and answers nothing, so the tests can check the number
// and order of calls. A Gem saved, rated or removed here does not come back to the page by itself;
// a test that wants the page to know a Gem calls setSavedGems.
struct RecordingHost : KeywiseQuietMixPageHost
{
    void showStatus (const juce::String& text) override { statuses.add (text); }
    void saveGem (const KeywiseLibrary::SavedGem& gem) override { saved.push_back (gem); }
    void setGemRank (const KeywiseLibrary::SavedGem&, int rank) override { ranks.push_back (rank); }
    void removeGem (const KeywiseLibrary::SavedGem& gem) override { removed.push_back (gem); }

    // Gives an empty string when nothing was posted, so an expected "" in the command table stands
    // for a command without a status text. That works only if the list was cleared after the
    // setup.
    juce::String lastStatus() const { return statuses.isEmpty() ? juce::String() : statuses[statuses.size() - 1]; }

    juce::StringArray statuses;
    std::vector<KeywiseLibrary::SavedGem> saved, removed;
    std::vector<int> ranks;
};

// The path is built from the name the same way as in makeMix, which is how a slot finds its
// Library record. By default all tracks share one key and 128 BPM, so a test names only the values
// it is about.
KeywiseTrackRecord trackOf (const juce::String& name, double bpm = 128.0, const char* key = "A aeolian")
{
    KeywiseTrackRecord track;
    track.path = "/music/" + name + ".wav";
    track.fileName = name + ".wav";
    track.key = key;
    track.startKey = key;
    track.endKey = key;
    track.bpm = bpm;
    track.status = "ok";
    return track;
}

struct TrackPage
{
    TrackPage()
    {
        page = std::make_unique<KeywiseMixComponent> (host, level, follow, session, globals);
        page->setBounds (0, 0, 1152, 560);
        // Answers at once with 0 from inside the call, so no command waits for a dialog. The
        // request is kept first, so it is on record even if the answer leads to another alert.
        page->setAlertPresenter ([this] (const KeywiseAlertRequest& request, std::function<void (int)> answer) {
            alerts.push_back (request);
            answer (0);
        });
    }

    // A Mix of the named tracks (all in the Library), locks as given, committed as its first step.
    void makeMix (const juce::StringArray& names, const std::vector<bool>& locks = {})
    {
        // Builds the Library and the slots anew on every call, so a test may call it again to
        // start over with other tracks or locks. A name given twice makes two slots with the same
        // path.
        std::vector<KeywiseTrackRecord> tracks;

        for (const auto& name : names)
            tracks.push_back (trackOf (name));

        // The extra tracks join the Library without getting a slot. They are read only here, so a
        // test must fill extraTracks before makeMix, and call makeMix again after changing them.
        for (const auto& extra : extraTracks)
            tracks.push_back (extra);

        page->setLibrary (std::move (tracks), {});
        auto& document = session.getDocument();
        document.slots.clear();

        for (int i = 0; i < names.size(); ++i)
        {
            KeywiseMixPlanner::Slot slot;
            slot.path = "/music/" + names[i] + ".wav";
            // The lock list may be shorter than the names: the size is tested first, so the list
            // is not read past its end and the remaining slots are unlocked.
            slot.locked = (size_t) i < locks.size() && locks[(size_t) i];
            document.slots.push_back (slot);
        }

        // The slots were written straight into the session's document, past the page's own
        // commands. The commit makes them a step in the history, so later undo names and step
        // counts start from a known state, and the refresh tells the page that its tracklist
        // changed.
        page->commitChange ("Start");
        page->refreshKind (KeywiseMixComponent::ChangeKind::tracklist);
    }

    void select (const std::vector<int>& rows)
    {
        // The old selection goes first because selectRow is told not to deselect the others, which
        // lets several rows add up. An empty list therefore leaves nothing selected. Rows count
        // from 0 here, while the page's texts count tracks from 1.
        page->getMixTable().deselectAllRows();

        for (auto row : rows)
            page->getMixTable().selectRow (row, false, false);
    }

    juce::StringArray names() const
    {
        // Turns each slot's path back into the short name given to makeMix, in slot order, so the
        // expected order of a Mix can be written as a plain list. Repeated tracks appear as often
        // as they have slots.
        juce::StringArray result;

        for (const auto& slot : page->getDocument().slots)
            result.add (juce::File (slot.path).getFileNameWithoutExtension());

        return result;
    }

    // A name alone cannot tell a new step from an earlier one of the same name, so tests about the
    // history also compare the number of revisions.
    juce::String undoName() { return session.getUndoStack().getUndoActionName(); }

    RecordingHost host;
    juce::AudioParameterFloat level { "level", "Level", -60.0f, 0.0f, -12.0f };
    juce::AudioParameterBool follow { "follow", "Follow", false };
    KeywiseMixSession session { true };
    KeywiseGlobals globals;
    std::vector<KeywiseTrackRecord> extraTracks;
    std::vector<KeywiseAlertRequest> alerts;
    // Built from the members above and declared last, so it is destroyed before the host,
    // parameters, session and globals it was given. Keep it last when adding members.
    std::unique_ptr<KeywiseMixComponent> page;
};

// A long search in flight on the page's generator, as a regeneration would be: many tracks, many slots.
struct LongSearch
{
    // Starts the generator directly instead of through a page command, so the test decides when a
    // search is running. The object must be declared after the TrackPage: it is then destroyed
    // first, and its destructor still has a page whose generator it can stop.
    explicit LongSearch (KeywiseMixComponent& pageToUse) : page (pageToUse)
    {
        // Tempos run from 120 to 135 and the keys alternate: track 17 gets 121 BPM and C ionian.
        // As 16 is even, even tempos go with A aeolian and odd ones with C ionian.
        for (int i = 0; i < 4000; ++i)
            pool.push_back (trackOf ("pool" + juce::String (i), 120.0 + i % 16, i % 2 == 0 ? "A aeolian" : "C ionian"));

        // The request gets the address of the pool, not a copy, so the pool is filled completely
        // before the start and must not be changed while the search runs.
        KeywiseMixPlanner::Request request (&pool);
        request.targetTrackCount = 999;
        // Twenty seconds is only an upper bound that keeps the search alive long enough for the
        // checks; the destructor ends it as soon as the scope is left.
        request.autoDeadlineMilliseconds = 20000;
        started = page.getGenerator().start (request, false);
    }

    // The search reads the pool until its thread has ended.
    ~LongSearch() { page.getGenerator().stop(); }

    KeywiseMixComponent& page;
    std::vector<KeywiseTrackRecord> pool;
    // Kept as a flag because an ASSERT in a constructor could not end the test. Each test asserts
    // it before relying on a running search.
    bool started = false;
};

// The defaults matter: asking the map for an absent id with [] yields an empty text, disabled and
// unticked, and adds that entry. Whether an item is present at all has to be checked with count,
// before [] is used on the same id.
struct MenuItem
{
    juce::String text;
    bool enabled = false;
    bool ticked = false;
};

// Every item of the menu and its submenus by id.
std::map<int, MenuItem> readMenu (const juce::PopupMenu& menu)
{
    std::map<int, MenuItem> items;

    // The true makes the iterator enter submenus, which is how the rating items are found.
    // Separators and other entries without an id carry 0 and are left out, since they would all
    // share one map entry.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (const auto& item = it.getItem(); item.itemID != 0)
            items[item.itemID] = { item.text, item.isEnabled, item.isTicked };

    return items;
}
} // namespace

//==============================================================================
TEST (KeywiseMixTrackCommands, EachCommandIsOneNamedStepWithItsText)
{
    struct Case
    {
        const char* name;
        juce::StringArray tracks;
        std::vector<bool> locks;
        std::vector<int> selection; // not an initializer_list: its array would not outlive the table
        std::function<void (KeywiseMixComponent&)> command;
        const char* undoName;
        const char* status;
        juce::StringArray after;
    };

    // The selections are rows from 0. Row 4 as intro moves "e" to the front, so its text says
    // track 1; row 2 as closer stays track 3 and drops "d" and "e" behind it. Excluding row 2 of
    // a, b, a, c, a takes all three "a" slots, not just the selected one. A selection with one
    // locked and one unlocked track is locked, not toggled row by row.
    const std::vector<Case> cases {
        { "intro on row 4", { "a", "b", "c", "d", "e" }, {}, { 4 }, [] (auto& p) { p.setIntroOrCloser (true, true); }, "Set Mix Intro", "Set track 1 as the Mix intro", { "e", "a", "b", "c", "d" } },
        { "closer on row 2", { "a", "b", "c", "d", "e" }, {}, { 2 }, [] (auto& p) { p.setIntroOrCloser (false, true); }, "Set Mix Closer", "Set track 3 as the Mix closer", { "a", "b", "c" } },
        { "remove two", { "a", "b", "c", "d", "e" }, {}, { 0, 1 }, [] (auto& p) { p.removeSelectedTracks(); }, "Remove Mix Tracks", "Removed 2 tracks from the Mix without excluding them; generation may add them again", { "c", "d", "e" } },
        { "remove one", { "a", "b", "c" }, {}, { 1 }, [] (auto& p) { p.removeSelectedTracks(); }, "Remove Mix Track", "Removed the track from the Mix without excluding it; generation may add it again", { "a", "c" } },
        { "exclude from the Mix", { "a", "b", "a", "c", "a" }, {}, { 2 }, [] (auto& p) { p.excludeFromMix(); }, "Exclude Track from Mix", "Excluded the track and removed 3 occurrences from this Mix", { "b", "c" } },
        { "lock a partly locked selection", { "a", "b", "c" }, { true, false, false }, { 0, 1 }, [] (auto& p) { p.setLocks(); }, "Lock Mix Tracks", "", { "a", "b", "c" } },
        { "exclude at position", { "a", "b", "c" }, { false, true, false }, { 1 }, [] (auto& p) { p.excludeAtPosition (true); }, "Exclude Track at Mix Position", "", { "a", "b", "c" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new page per case, so neither the history nor exclusions or locks of one case can
        // reach the next.
        TrackPage t;
        t.makeMix (c.tracks, c.locks);
        t.select (c.selection);
        // Drops whatever the setup posted, so the status checked below can only come from the
        // command.
        t.host.statuses.clear();
        c.command (*t.page);

        EXPECT_EQ (t.undoName(), c.undoName);
        EXPECT_EQ (t.host.lastStatus(), c.status);
        EXPECT_EQ (t.names(), c.after);
    }
}

TEST (KeywiseMixTrackCommands, SelectionAndLocksAfterTheCommands)
{
    TrackPage t;
    t.makeMix ({ "a", "b", "c", "d", "e" });
    t.select ({ 0, 1 });
    t.page->removeSelectedTracks();
    // With rows 0 and 1 gone, the selection lands on the row that moved into the first removed
    // place, here "c", so the next command has a target.
    EXPECT_EQ (t.page->getSelectedTrackRows(), std::vector<int> ({ 0 }));
    // The target length is separate from the number of slots: it is not pulled down to the three
    // tracks that remain.
    EXPECT_EQ (t.session.getDocument().targetTrackCount, 10);

    // Unlocking an all-locked selection takes its roles away too.
    t.makeMix ({ "a", "b" }, { true, true });
    t.session.getDocument().slots[0].intro = true;
    t.select ({ 0, 1 });
    // The command locks unless every selected track is locked already. Here both are, so it
    // unlocks; the partly locked selection in the table above goes the other way.
    t.page->setLocks();
    EXPECT_EQ (t.undoName(), "Unlock Mix Tracks");
    EXPECT_FALSE (t.page->getDocument().slots[0].locked);
    EXPECT_FALSE (t.page->getDocument().slots[0].intro);

    // Removing every slot leaves no selection.
    t.select ({ 0, 1 });
    t.page->removeSelectedTracks();
    EXPECT_TRUE (t.page->getSelectedTrackRows().empty());
}

TEST (KeywiseMixTrackCommands, SegmentExclusionInALockedRunUnlocksOnlyThatTrack)
{
    TrackPage t;
    t.makeMix ({ "a", "b", "c", "d" }, { false, true, true, true });
    // The role sits on the last track of the run, to show that unlocking "c" in the middle does
    // not cost a neighbour its role.
    t.session.getDocument().slots[3].closer = true;
    t.select ({ 2 });
    t.page->excludeFromSegment();

    const auto& slots = t.page->getDocument().slots;
    EXPECT_EQ (t.undoName(), "Exclude Track from Mix Segment");
    EXPECT_TRUE (slots[1].locked);
    EXPECT_FALSE (slots[2].locked);
    EXPECT_TRUE (slots[3].locked);
    EXPECT_TRUE (slots[3].closer);
    EXPECT_TRUE (slots[0].excludedPaths.isEmpty());

    // The segment is the locked run as it was before "c" was unlocked, rows 1 to 3. All three
    // slots get the exclusion, including the two that stay locked, while row 0 lies outside the
    // run and gets none.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ (slots[(size_t) i].excludedPaths, juce::StringArray ("/music/c.wav")) << i;
}

TEST (KeywiseMixTrackCommands, AReplaceThatCannotRegenerateLeavesTheMixAndHistory)
{
    TrackPage t;
    t.makeMix ({ "a", "b", "c" });
    // After a key profile change the page's Library is stale until the editor hands over the new
    // keys: a replace cannot regenerate then.
    t.page->keyProfileChosen (t.page->getDocument().settings.keyProfile);
    // A copy, not a reference: compared with a reference, the document would only be compared with
    // itself. Document, step count and step name are all checked, because a step could be added
    // without changing the tracks, and the other way round.
    const auto before = t.page->getDocument();
    const auto steps = t.session.getUndoStack().getRevisions().size();
    const auto lastStep = t.undoName();
    t.select ({ 1 });
    t.page->replaceSelectedTrack();

    EXPECT_EQ (t.page->getDocument(), before);
    EXPECT_EQ (t.session.getUndoStack().getRevisions().size(), steps);
    EXPECT_EQ (t.undoName(), lastStep);
}

TEST (KeywiseMixTrackCommands, AnEditDuringAReplaceGivesTheReplaceUp)
{
    TrackPage t;
    t.makeMix ({ "a", "b", "c" });
    // Counted after makeMix and before the replace, so the final steps + 1 allows for the lock
    // alone and would reveal a step made by the abandoned replace.
    const auto steps = t.session.getUndoStack().getRevisions().size();

    const LongSearch search (*t.page);
    ASSERT_TRUE (search.started);

    t.select ({ 1 });
    t.page->replaceSelectedTrack();
    // Fatal, because without a running search the lock below would be an ordinary edit and the
    // rest would prove nothing about giving up a replace.
    ASSERT_TRUE (t.page->getGenerator().isRunning());
    // The replace has already written its exclusion into the slot, though it is no step yet. This
    // shows that there is something for the edit to take back.
    EXPECT_FALSE (t.page->getDocument().slots[1].excludedPaths.isEmpty());
    t.select ({ 0 });
    t.page->setLocks();

    // The replace's exclusion went back uncommitted; the lock is the one new step and stays when
    // the abandoned search ends.
    for (int i = 0; i < 5; ++i)
        t.page->timerCallback();

    const auto& slots = t.page->getDocument().slots;
    EXPECT_EQ (t.names(), juce::StringArray ({ "a", "b", "c" }));
    EXPECT_TRUE (slots[0].locked);
    EXPECT_TRUE (slots[1].excludedPaths.isEmpty());
    EXPECT_EQ (t.undoName(), "Lock Mix Tracks");
    EXPECT_EQ (t.session.getUndoStack().getRevisions().size(), steps + 1);
    EXPECT_FALSE (t.page->getGenerator().isRunning());
}

//==============================================================================
TEST (KeywiseMixRowMenu, ItemsFollowTheSelectionAndTheGem)
{
    TrackPage t;
    t.makeMix ({ "a", "b", "c", "d" });
    t.select ({ 0, 1, 2 });
    // The clicked row is part of the selection, so the texts speak of the selected tracks.
    auto items = readMenu (t.page->buildTrackMenu (1));

    EXPECT_EQ (items[6].text, "Lock Selected Tracks");
    EXPECT_EQ (items[9].text, "Remove Selected Without Excluding");
    EXPECT_TRUE (items[9].enabled);

    // With three rows selected these items are off, while locking and removing, ids 6 and 9, take
    // the whole selection.
    for (int id : { 4, 5, 7, 8, 10, 11, 12 })
        EXPECT_FALSE (items[id].enabled) << id;

    // Row 0 has no incoming transition, so no Gem items.
    t.select ({ 0 });
    items = readMenu (t.page->buildTrackMenu (0));

    // Tests with count instead of [], since a disabled item would not be enough: the items must
    // not be in the menu.
    for (int id : { 50, 51, 52, 100, 101, 105 })
        EXPECT_EQ (items.count (id), 0u) << id;

    t.select ({ 1 });
    EXPECT_EQ (readMenu (t.page->buildTrackMenu (1))[50].text, "Save Incoming Transition as Gem");

    // The page finds the Gem of a row by the paths of the track before it and its own. For row 1
    // that is a to b, so items 51 and 52 take the place of the save item 50.
    KeywiseLibrary::SavedGem gem;
    gem.sourcePath = "/music/a.wav";
    gem.destinationPath = "/music/b.wav";
    gem.rank = 3;
    t.page->setSavedGems ({ gem });
    items = readMenu (t.page->buildTrackMenu (1));

    EXPECT_EQ (items[51].text, "Open Saved Gem");
    EXPECT_EQ (items[52].text, "Remove Saved Gem");
    EXPECT_EQ (items.count (50), 0u);

    // The rating items are 100 plus the rank, so rank 3 ticks 103 and no other.
    for (int id = 100; id <= 105; ++id)
        EXPECT_EQ (items[id].ticked, id == 103) << id;

    // While a generation runs only the reveals and opening the Gem stay.
    {
        const LongSearch search (*t.page);
        ASSERT_TRUE (search.started);
        // The menu is read into copies while the search runs and checked after the stop, so the
        // checks do not depend on how long the search lasts. The inner block ends the search
        // before the commands further down.
        items = readMenu (t.page->buildTrackMenu (1));
        t.page->stopGeneration();

        for (int id : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 51, 52 })
            EXPECT_EQ (items[id].enabled, id == 1 || id == 2 || id == 51) << id;
    }

    // The chosen rating goes to the Gem looked up when the menu closes.
    t.page->runTrackMenuItem (1, 105);
    EXPECT_EQ (t.host.ranks, std::vector<int> ({ 5 }));
    // Takes the Gem away between building the menu and choosing its item. The remove item then
    // finds no Gem and must not pass an empty one to the host.
    t.page->setSavedGems ({});
    t.page->runTrackMenuItem (1, 52);
    EXPECT_TRUE (t.host.removed.empty());

    // A row that vanished while the menu was open does nothing.
    t.page->runTrackMenuItem (7, 12);
    EXPECT_EQ (t.names().size(), 4);
}

TEST (KeywiseMixRowMenu, StatusLineOfTheSelection)
{
    TrackPage t;
    t.makeMix ({ "a", "b", "c", "d", "e" }, { true, true, false, false, true });
    auto& document = t.session.getDocument();
    document.slots[2].excludedPaths = { "/music/x.wav", "/music/y.wav" };
    document.excludedPaths = { "/music/p.wav", "/music/q.wav", "/music/r.wav", "/music/s.wav" };
    t.page->commitChange ("Exclusions");
    t.page->refreshKind (KeywiseMixComponent::ChangeKind::tracklist);

    t.select ({ 2 });
    t.page->updateSelectionStatus();
    // Row 2 is track 3. The locks split the Mix into runs 1-2, 3-4 and 5, and locked runs count
    // too, which makes 3-4 segment 2 although it is the first unlocked one. "Here" counts the
    // slot's own exclusions, "globally" those of the whole Mix.
    EXPECT_EQ (t.page->getSelectionSummaryLabel().getText(), "Track 3 | unlocked segment 2 (3-4) | 2 skipped here | 4 skipped globally");
    EXPECT_TRUE (t.page->getTrackActionsButton().isEnabled());

    t.page->getMixTable().deselectAllRows();
    t.page->updateSelectionStatus();
    EXPECT_EQ (t.page->getSelectionSummaryLabel().getText(), "Select a track to refine this Mix");
    EXPECT_FALSE (t.page->getTrackActionsButton().isEnabled());

    t.select ({ 0, 3 });
    t.page->updateSelectionStatus();
    // Several tracks need not share a segment or its exclusions, so only the count of the whole
    // Mix remains.
    EXPECT_EQ (t.page->getSelectionSummaryLabel().getText(), "2 tracks selected | 4 skipped globally");
}

//==============================================================================
TEST (KeywiseMixGemContext, DocumentOfARowsIncomingTransition)
{
    TrackPage t;
    // A corrected tempo: the override of 64 is the one in use and 63 is what was detected. The
    // context must carry both for this track, while the source, which has no override, gets no
    // detectedBpm.
    auto corrected = trackOf ("half", 64.0);
    corrected.bpmOverride = 64.0;
    corrected.bpm = 63.0;
    t.extraTracks = { corrected };
    t.makeMix ({ "a" });
    auto& document = t.session.getDocument();
    document.name = juce::String::fromUTF8 ("Caf\xc3\xa9 Mix");
    // Needed for the pair to be compared at half time: 64 and 128 BPM are related only by a factor
    // of two.
    document.settings.match.includeHalfDoubleTime = true;
    KeywiseMixPlanner::Slot slot;
    slot.path = corrected.path;
    document.slots.push_back (slot);
    t.page->commitChange ("Add");
    t.page->refreshKind (KeywiseMixComponent::ChangeKind::tracklist);

    const auto gem = t.page->makeSavedGemFromRow (1);
    ASSERT_TRUE (gem.sourcePath.isNotEmpty());
    EXPECT_EQ (gem.destinationFileName, corrected.fileName);

    const auto text = gem.contextJson;
    EXPECT_TRUE (text.contains (juce::String::fromUTF8 ("Caf\xc3\xa9 Mix"))) << text;
    // JUCE's JSON writer escapes characters outside ASCII by default. The name has to stay
    // readable in the saved text, so no escape may appear.
    EXPECT_FALSE (text.contains ("\\u")) << text;

    const auto json = juce::JSON::parse (text);
    // The pointer belongs to json and is valid only as long as json lives. It is null if the text
    // was not a JSON object, hence the fatal check before it is used.
    auto* object = json.getDynamicObject();
    ASSERT_NE (object, nullptr);

    juce::StringArray keys;

    for (const auto& property : object->getProperties())
        keys.add (property.name.toString());

    // The properties keep the order in which they were set, so this fixes the order as well as the
    // set of fields. A field added, dropped or moved fails here.
    EXPECT_EQ (keys.joinIntoString (","),
               "format,version,direction,mixName,keyModel,keyMatchingScope,destinationPosition,mixBpm,source,destination,"
               "plannerTransition");
    EXPECT_EQ ((int) json["destinationPosition"], 2);
    EXPECT_EQ (json["format"].toString(), "velqo-keywise-dj-gem-context");

    const auto source = json["source"];
    const auto destination = json["destination"];
    EXPECT_TRUE (source.hasProperty ("outgoingKey"));
    EXPECT_TRUE (destination.hasProperty ("incomingKey"));
    EXPECT_FALSE (source.hasProperty ("detectedBpm"));
    EXPECT_EQ ((double) destination["bpm"], 64.0);
    EXPECT_EQ ((double) destination["detectedBpm"], 63.0);

    // 64 BPM against 128 is compared at half time; the source 1:1 has no relation.
    EXPECT_EQ ((double) destination["bpmComparisonMultiplier"], 2.0);
    EXPECT_EQ (destination["bpmRelationship"].toString(), "half-time");
    EXPECT_FALSE (source.hasProperty ("bpmComparisonMultiplier"));
    EXPECT_FALSE (source.hasProperty ("bpmRelationship"));

    // Without evidence or level analysis none of their fields, and no gain between the two.
    for (const auto* key : { "keyAlgorithmId", "keyAlgorithmVersion", "keyEvidenceFormatVersion", "keyFeatureExtractor",
                             "keyScopeModel", "ecmaDistributionLevelDb", "integratedLufs" })
        EXPECT_FALSE (source.hasProperty (key)) << key;

    EXPECT_FALSE (json.hasProperty ("destinationGainRelativeToSourceDb"));
    // The pair has no recorded provenance: the planner's view only.
    EXPECT_TRUE (json["plannerTransition"].hasProperty ("compatible"));
    EXPECT_FALSE (json.hasProperty ("authoredTransition"));
}

TEST (KeywiseMixGemContext, SavedFromTheMenuOnlyWithBothTracks)
{
    TrackPage t;
    t.makeMix ({ "a", "b" });
    t.session.getDocument().slots.push_back ({});
    // A slot whose path has no Library record. It is the destination of row 2, so that transition
    // has only one known track.
    t.session.getDocument().slots.back().path = "/elsewhere/unknown.wav";
    t.page->commitChange ("Unknown");
    t.page->refreshKind (KeywiseMixComponent::ChangeKind::tracklist);

    t.page->runTrackMenuItem (1, 50);
    // Run without building a menu, so the command itself has to refuse the row. The single saved
    // Gem below comes from row 1.
    t.page->runTrackMenuItem (2, 50);
    ASSERT_EQ (t.host.saved.size(), 1u);
    EXPECT_EQ (t.host.saved[0].sourcePath, "/music/a.wav");
    EXPECT_EQ (t.host.saved[0].destinationPath, "/music/b.wav");
    EXPECT_TRUE (t.page->makeSavedGemFromRow (2).contextJson.isEmpty());
}

//==============================================================================
TEST (KeywiseMixLibraryTracks, ThreeInsertedAfterTheSelectedRow)
{
    TrackPage t;
    t.extraTracks = { trackOf ("x"), trackOf ("y"), trackOf ("z") };
    t.makeMix ({ "a", "b", "c" });
    t.select ({ 1 });

    // Row 1 is selected, so x, y and z take rows 2 to 4 in the order given. The text names the
    // anchor as track 2, and the last one inserted, row 4, ends up selected, so a further add
    // would go on behind it.
    EXPECT_TRUE (t.page->addLibraryTracks (t.extraTracks, KeywiseTrackPlacement::add));
    EXPECT_EQ (t.names(), juce::StringArray ({ "a", "b", "x", "y", "z", "c" }));
    EXPECT_EQ (t.host.lastStatus(), "Inserted 3 locked tracks after track 2");
    EXPECT_EQ (t.undoName(), "Add Tracks to Tracklist");
    EXPECT_EQ (t.page->getSelectedTrackRows(), std::vector<int> ({ 4 }));

    for (int i = 2; i <= 4; ++i)
        EXPECT_TRUE (t.page->getDocument().slots[(size_t) i].locked);

    // One undo takes all three away.
    t.page->undoOrRedo (false);
    EXPECT_EQ (t.names(), juce::StringArray ({ "a", "b", "c" }));
}

TEST (KeywiseMixLibraryTracks, ATrackWithoutBpmIsRefusedWithAWarning)
{
    TrackPage t;
    t.makeMix ({ "a" });
    const auto before = t.page->getDocument();

    // A tempo of 0 stands for no BPM. The refusal explains itself in the alert, while the status
    // must stay on one line, so the alert's line breaks may not reach it.
    EXPECT_FALSE (t.page->addLibraryTracks ({ trackOf ("silent", 0.0) }, KeywiseTrackPlacement::add));
    ASSERT_EQ (t.alerts.size(), 1u);
    EXPECT_EQ (t.alerts[0].title, "Cannot add track to tracklist");
    EXPECT_TRUE (t.alerts[0].message.contains ("has no BPM")) << t.alerts[0].message;
    EXPECT_TRUE (t.alerts[0].message.contains ("Same Mix BPM")) << t.alerts[0].message;
    EXPECT_FALSE (t.host.lastStatus().contains ("\n"));
    EXPECT_EQ (t.page->getDocument(), before);

    // A replace needs one selected row.
    EXPECT_FALSE (t.page->addLibraryTracks ({ trackOf ("x") }, KeywiseTrackPlacement::replace));
    EXPECT_EQ (t.host.lastStatus(), "Select one Library track and one tracklist track to replace");
}

TEST (KeywiseMixLibraryTracks, SavedGemPairsAndTheirRefusals)
{
    TrackPage t;
    KeywiseLibrary::SavedGem gem;
    gem.sourcePath = "/music/x.wav";
    gem.destinationPath = "/music/y.wav";

    // No Library has been handed to the page yet. That is told apart from a Library that lacks the
    // tracks, which is the next case.
    EXPECT_FALSE (t.page->placeSavedGem (gem, 0, false, "Appended saved Gem pair"));
    EXPECT_EQ (t.host.lastStatus(), "The mix library is still loading");

    t.extraTracks = { trackOf ("x") };
    t.makeMix ({ "a", "b" });
    // Position 2 is the end of the two slots. Only x is in the Library, and the message names the
    // path that is missing; the text passed in for success is not shown.
    EXPECT_FALSE (t.page->placeSavedGem (gem, 2, false, "Appended saved Gem pair"));
    EXPECT_EQ (t.host.lastStatus(), "Cannot use saved gem in Mix; unavailable or incomplete: /music/y.wav");

    t.extraTracks = { trackOf ("x"), trackOf ("y") };
    t.makeMix ({ "a", "b" });
    t.select ({ 0 });
    EXPECT_TRUE (t.page->insertSavedGemAfterSelection (gem));
    EXPECT_EQ (t.names(), juce::StringArray ({ "a", "x", "y", "b" }));
    EXPECT_EQ (t.host.lastStatus(), "Inserted saved Gem pair after track 1. Both tracks are locked");
    EXPECT_EQ (t.undoName(), "Place Gem Transition");
    EXPECT_EQ (t.page->getSelectedTrackRows(), std::vector<int> ({ 2 }));
    // The approval is kept on the destination's slot, since it concerns the transition coming into
    // it. Row 2 is y, which is also the row selected after the insertion.
    EXPECT_EQ (t.page->getDocument().slots[2].incomingApproval.approval, KeywiseIncomingApproval::savedGem);
}

TEST (KeywiseMixLibraryTracks, NothingChangesWhileTheWorkerIsAwaited)
{
    TrackPage t;
    t.extraTracks = { trackOf ("x"), trackOf ("y") };
    t.makeMix ({ "a" });
    const auto before = t.page->getDocument();
    // The test delivers no result, so the page is still waiting during both calls. Since x and y
    // are in the Library, missing tracks cannot be the cause of the refusals.
    t.page->awaitWorkerResult (42);

    KeywiseLibrary::SavedGem gem;
    gem.sourcePath = "/music/x.wav";
    gem.destinationPath = "/music/y.wav";

    EXPECT_FALSE (t.page->addLibraryTracks ({ trackOf ("x") }, KeywiseTrackPlacement::add));
    EXPECT_FALSE (t.page->placeSavedGem (gem, 1, false, "Appended saved Gem pair"));
    EXPECT_EQ (t.host.lastStatus(), "The Mix is still opening; try again in a moment");
    EXPECT_EQ (t.page->getDocument(), before);
}

TEST (KeywiseMixLibraryTracks, ReplaceLocksTheTrackAndTakesItOutOfTheExclusions)
{
    TrackPage t;
    t.extraTracks = { trackOf ("x") };
    t.makeMix ({ "a", "b", "c" });
    auto& document = t.session.getDocument();
    // The new track is excluded in both places, for the whole Mix and at this slot. Placing it by
    // hand overrides both, but q, excluded at the same slot, has to stay.
    document.excludedPaths = { "/music/x.wav" };
    document.slots[1].excludedPaths = { "/music/x.wav", "/music/q.wav" };
    t.page->commitChange ("Exclusions");
    t.select ({ 1 });

    EXPECT_TRUE (t.page->addLibraryTracks ({ trackOf ("x") }, KeywiseTrackPlacement::replace));
    // Taken after the replace, because a reference from before it could point at a slot that the
    // command has rebuilt.
    const auto& slot = t.page->getDocument().slots[1];
    EXPECT_EQ (t.names(), juce::StringArray ({ "a", "x", "c" }));
    EXPECT_TRUE (slot.locked);
    EXPECT_EQ (slot.excludedPaths, juce::StringArray ("/music/q.wav"));
    EXPECT_TRUE (t.page->getDocument().excludedPaths.isEmpty());
    EXPECT_EQ (t.undoName(), "Replace Tracklist Track");
    EXPECT_EQ (t.host.lastStatus(), "Replaced track 2 with a locked track");
}

TEST (KeywiseMixLibraryTracks, AddToMixTextsFollowBothSelections)
{
    TrackPage t;
    t.makeMix ({ "a", "b" });

    // Exactly one selected row gives an anchor to insert after; none or several mean the end of
    // the tracklist. Replacing needs one row and one Library track, so one row with three tracks
    // still inserts but may not replace. The menu text turns plural with the Library tracks, not
    // with the rows.
    const struct
    {
        std::vector<int> rows; // not an initializer_list: its array would not outlive the table
        int libraryTracks;
        const char* button;
        const char* menu;
        bool replaceAllowed;
    } cases[] {
        { { 0 }, 1, "Add After", "Insert After Selected Track and Lock", true },
        { {}, 1, "Add to Tracklist", "Add to End of Tracklist and Lock", false },
        { { 0 }, 3, "Add After", "Insert Selected Tracks After Selected Track and Lock", false },
        { { 0, 1 }, 2, "Add to Tracklist", "Add Selected Tracks to End of Tracklist and Lock", false },
    };

    for (const auto& c : cases)
    {
        // All cases share one page. select clears the previous rows first, so the case without
        // rows really has none.
        t.select (c.rows);
        const auto actions = t.page->getAddToMixActions (c.libraryTracks);
        EXPECT_EQ (actions.buttonText, c.button);
        EXPECT_EQ (actions.menuText, c.menu);
        EXPECT_EQ (actions.replaceAllowed, c.replaceAllowed) << c.menu;
        EXPECT_TRUE (actions.tooltip.endsWith ("Use the Mix track menu to unlock them and allow replacement."));
    }
}
