// The Mix page's track commands: locks, the intro and closer roles, removal, the three kinds of
// exclusion and the replace, each one undo step; the row menu that offers them with the saved Gem
// of the row's incoming transition, and the selection status line.
//
// A command edits the working document only after a running generation has been asked to stop and
// a running replace has been given up: otherwise the edit would be committed together with the
// replace's uncommitted exclusion and silently undone when the replace fails.

#include "KeywiseMixComponent.h"

#include "KeywiseLockedSequences.h"
#include "KeywisePathKeys.h"
#include "KeywiseStarRating.h"
#include "KeywiseBpmMatch.h"
#include "PluginLookAndFeel.h"
#include "KeywiseTransitionProvenance.h"

#include <set>

// Rows come from the table's own selection, which can still name rows past the end after the
// document has shrunk, so each one is checked against the slots. Callers can therefore index
// `document.slots` with the result without another check, but must handle an empty vector before
// calling front().
std::vector<int> KeywiseMixComponent::getSelectedTrackRows() const
{
    std::vector<int> rows;
    const auto selected = mixTable.getSelectedRows();

    for (int i = 0; i < selected.size(); ++i)
        if (const auto row = selected[i]; row >= 0 && (size_t) row < document.slots.size())
            rows.push_back (row);

    return rows;
}

bool KeywiseMixComponent::hasSingleTrackSelection() const
{
    // The leading :: is needed: unqualified, the name would find this member, which takes no
    // arguments, instead of the free function that does the test.
    return ::hasSingleTrackSelection (mixTable.getSelectedRows(), (int) document.slots.size());
}

// Returns a half-open row range, first included and end excluded. With row 3 selected inside a run
// covering rows 2 to 4, the result is {2, 5}.
std::pair<int, int> KeywiseMixComponent::getRegenerationSegment() const
{
    const auto slotCount = (int) document.slots.size();

    // No selection and a multiple selection both fail this test and fall through to the range of
    // the whole Mix.
    if (const auto rows = getSelectedTrackRows(); rows.size() == 1)
    {
        if (const auto run = lockedRunAt (document.slots, rows.front()))
            return { run->first, run->end };

        // A row that belongs to no run forms a segment of its own, one row long.
        return { rows.front(), rows.front() + 1 };
    }

    return { 0, slotCount };
}

//==============================================================================
// The edit sequence.
void KeywiseMixComponent::stopGenerationForEdit()
{
    if (pendingEdit.has_value())
    {
        // The replace's late result must find nothing to apply or restore.
        abandonGeneration();
        // Runs after the generation has been abandoned and puts back the document from before the
        // exclusion, so the caller's edit starts from a state the user has already seen.
        restorePendingReplacement();
        host.showStatus ("Stopped replacing the track");
        return;
    }

    stopGeneration();
}

// Does nothing when no replace is pending, so callers need not know how far the replace got.
void KeywiseMixComponent::restorePendingReplacement()
{
    if (! pendingEdit.has_value())
        return;

    // The move empties the saved copy, so the reset that follows must not be skipped: a second
    // restore would otherwise put a moved-from document in place.
    document = std::move (pendingEdit->document);
    pendingEdit.reset();
    refresh ({ ChangeKind::tracklist, ChangeKind::selection });
}

void KeywiseMixComponent::selectSingleRow (int row)
{
    // The last argument drops every other selected row, which makes hasSingleTrackSelection() hold
    // for a valid row afterwards.
    mixTable.selectRow (row, false, true);
    mixTable.scrollToEnsureRowIsOnscreen (row);
}

void KeywiseMixComponent::showWarning (const juce::String& title, const juce::String& message)
{
    // The presenter is created by the first warning and kept for later ones.
    if (alertPresenter == nullptr)
        alertPresenter = makeKeywiseAlertPresenter (host.getLookAndFeelManager(), *this);

    KeywiseAlertRequest request;
    request.icon = juce::MessageBoxIconType::WarningIcon;
    request.title = title;
    request.message = message;
    alertPresenter (request, [] (int) {});
}

//==============================================================================
// The commands.
void KeywiseMixComponent::setLocks()
{
    // The stop comes before the rows are read, because giving up a pending replace swaps the whole
    // document.
    stopGenerationForEdit();
    const auto rows = getSelectedTrackRows();

    if (rows.empty())
        return;

    // A mixed selection counts as not all locked, so the first call locks every selected row and
    // the next one unlocks them all. The early return above matters here, since all_of is true for
    // an empty range.
    const auto allLocked = std::all_of (rows.begin(), rows.end(), [this] (int row) { return document.slots[(size_t) row].locked; });

    for (const auto row : rows)
    {
        auto& slot = document.slots[(size_t) row];
        slot.locked = ! allLocked;

        // Unlocking also takes away the intro and closer roles, while locking leaves them as they
        // are.
        if (allLocked)
            slot.intro = slot.closer = false;
    }

    commitChange (allLocked ? "Unlock Mix Tracks" : "Lock Mix Tracks");
    refresh ({ ChangeKind::trackCount, ChangeKind::alternatives, ChangeKind::transitions, ChangeKind::selection });
}

void KeywiseMixComponent::setIntroOrCloser (bool intro, bool set)
{
    // Tested before the stop, so that a call without a single selection does not interrupt a
    // running generation, and again after it, because the stop can replace the document.
    if (! hasSingleTrackSelection())
        return;

    stopGenerationForEdit();

    if (! hasSingleTrackSelection())
        return;

    const auto row = getSelectedTrackRows().front();
    // The copy must be taken before setIntro or setCloser changes the slots, as
    // recordManualProvenance needs the earlier state.
    const auto before = document;
    const auto index = intro ? document.setIntro (row, set) : document.setCloser (row, set);

    // A negative index means that the role was not applied, so nothing is recorded or committed.
    if (index < 0)
        return;

    const juce::String role (intro ? "intro" : "closer");
    recordManualProvenance (before);
    commitTracklistEdit ((set ? "Set Mix " : "Clear Mix ") + juce::String (intro ? "Intro" : "Closer"));
    // The selection follows the returned index rather than the old row, since the two may differ.
    selectSingleRow (index);
    refreshKind (ChangeKind::selection);
    host.showStatus (set ? "Set track " + juce::String (index + 1) + " as the Mix " + role : "Cleared the Mix " + role + " role");
}

void KeywiseMixComponent::removeSelectedTracks()
{
    stopGenerationForEdit();
    const auto rows = getSelectedTrackRows();

    if (rows.empty())
        return;

    // Both the document and the first selected row are saved before removal; afterwards the old
    // row numbers no longer point at the same tracks.
    const auto before = document;
    const auto first = rows.front();
    const auto removed = document.removeSlots (rows);

    if (removed == 0)
        return;

    recordManualProvenance (before);
    close();
    commitTracklistEdit (removed == 1 ? "Remove Mix Track" : "Remove Mix Tracks");
    mixTable.deselectAllRows();

    // Selects the track above the first removed one, clamped to the slots that are left. Removing
    // rows 3 and 4 of six leaves four slots and selects min(3, 2) = 2; removing row 0 selects row
    // 0.
    if (! document.slots.empty())
        selectSingleRow (juce::jmin ((int) document.slots.size() - 1, juce::jmax (first - 1, 0)));

    refreshKind (ChangeKind::selection);
    host.showStatus (removed == 1 ? juce::String ("Removed the track from the Mix without excluding it; generation may add it again")
                                  : "Removed " + juce::String (removed)
                                        + " tracks from the Mix without excluding them; generation may add them again");
}

void KeywiseMixComponent::excludeAtPosition (bool commit)
{
    // The replace calls this with its own pending document in place: only a commit gives it up.
    if (commit)
        stopGenerationForEdit();
    else
        stopGeneration();

    if (! hasSingleTrackSelection())
        return;

    auto& slot = document.slots[(size_t) getSelectedTrackRows().front()];
    // The track itself stays in the slot. Only its path joins the exclusions of this position, and
    // a path whose key is already there is not added twice.
    addPathIfNewPathKey (slot.excludedPaths, slot.path);
    // A lock would hold the excluded track in place, so it goes together with the two roles.
    slot.locked = slot.intro = slot.closer = false;

    // With commit false the change gets no undo step here; replaceSelectedTrack() keeps the
    // earlier document so that it can be taken back.
    if (commit)
        commitChange ("Exclude Track at Mix Position");

    exclusionsChanged();
}

void KeywiseMixComponent::excludeFromSegment()
{
    stopGenerationForEdit();

    if (! hasSingleTrackSelection())
        return;

    const auto path = document.slots[(size_t) getSelectedTrackRows().front()].path;
    const auto key = pathKeyFor (path);
    // The range is fixed before the loop, because unlocking a slot inside it can split the locked
    // run it was derived from.
    const auto [first, end] = getRegenerationSegment();

    for (int i = first; i < end; ++i)
    {
        auto& slot = document.slots[(size_t) i];
        addPathIfNewPathKey (slot.excludedPaths, path);

        // Compares keys, so every occurrence of the track in the segment is unlocked, while other
        // locked tracks keep their locks.
        if (pathKeyFor (slot.path) == key)
            slot.locked = false;

        // Slots that are still locked keep their roles. In a locked run of rows 2 to 4 with row 3
        // excluded, only row 3 loses its lock and roles.
        if (! slot.locked)
            slot.intro = slot.closer = false;
    }

    commitChange ("Exclude Track from Mix Segment");
    exclusionsChanged();
}

void KeywiseMixComponent::excludeFromMix()
{
    stopGenerationForEdit();

    if (! hasSingleTrackSelection())
        return;

    const auto row = getSelectedTrackRows().front();
    const auto before = document;
    // Can remove several slots, as the same track may occur more than once; the count picks the
    // status text below.
    const auto removed = document.excludePath (document.slots[(size_t) row].path);

    recordManualProvenance (before);
    close();
    commitTracklistEdit ("Exclude Track from Mix");
    mixTable.deselectAllRows();

    // The clamp to the last slot matters when duplicates go too: with row 5 of six selected and
    // three slots removed, min(2, 4) selects row 2.
    if (! document.slots.empty())
        selectSingleRow (juce::jmin ((int) document.slots.size() - 1, juce::jmax (row - 1, 0)));

    refreshKind (ChangeKind::selection);
    exclusionsChanged();
    host.showStatus (removed == 1 ? juce::String ("Excluded the track from this Mix")
                                  : "Excluded the track and removed " + juce::String (removed) + " occurrences from this Mix");
}

void KeywiseMixComponent::replaceSelectedTrack()
{
    if (! hasSingleTrackSelection())
        return;

    // Also gives up an earlier replace that is still running, so at most one pending edit exists.
    stopGenerationForEdit();
    setTargetTrackCount();

    if (! hasSingleTrackSelection())
        return;

    // Copied after the target count is set and before the exclusion, so a restore undoes the
    // exclusion but keeps the count.
    auto before = document;
    excludeAtPosition (false);
    // Must be set before the generation starts: it marks the run as a replace and holds the
    // document to return to if that run fails.
    pendingEdit = PendingEdit { std::move (before), "Replace Mix Track" };
    generateTracklist (true);

    // A generation that was refused or could not start leaves the Mix as it was.
    if (pendingEdit.has_value() && ! generator.isRunning())
        restorePendingReplacement();
}

//==============================================================================
// The row menu.
namespace
{
// Ids start at 1 because the popup menu reports 0 when it is dismissed. Ids 100 to 105 carry a
// rank as an offset from unratedItem, so 103 means rank 3.
enum TrackMenuItem
{
    showInFolderItem = 1,
    showInLibraryItem = 2,
    findNextGemItem = 3,
    introItem = 4,
    closerItem = 5,
    lockItem = 6,
    regenerateItem = 7,
    replaceItem = 8,
    removeItem = 9,
    excludePositionItem = 10,
    excludeSegmentItem = 11,
    excludeMixItem = 12,
    saveGemItem = 50,
    openGemItem = 51,
    removeGemItem = 52,
    unratedItem = 100,
    fiveStarsItem = 105
};

// Accepts null, which is what a row without a Library track yields.
bool hasLocalAudio (const KeywiseTrackRecord* track)
{
    return track != nullptr && ! track->isSharedCollectionTrack() && track->path.isNotEmpty();
}
} // namespace

// The row must be a valid slot index; showTrackMenu() checks that first. Most edit items depend on
// the selection, while the Gem items depend on this row.
juce::PopupMenu KeywiseMixComponent::buildTrackMenu (int row)
{
    const auto rows = getSelectedTrackRows();
    const auto count = (int) mixTable.getNumSelectedRows();
    const auto single = count == 1;
    // The empty check keeps all_of from reporting "all locked" for no rows, which would offer
    // Unlock.
    const auto allLocked = ! rows.empty() && std::all_of (rows.begin(), rows.end(), [this] (int r) { return document.slots[(size_t) r].locked; });
    const auto generating = generator.isRunning();
    const auto& slot = document.slots[(size_t) row];
    // The first row has no incoming transition, so it gets no Gem items.
    const auto* previous = row > 0 ? findTrackAtRow (row - 1) : nullptr;
    const auto* track = findTrackAtRow (row);
    const auto* gem = findSavedGemForTransition (row);
    const auto idle = ! generating;

    juce::PopupMenu menu;
    menu.setLookAndFeel (host.getLookAndFeelManager().getLookAndFeel (1));
    menu.addItem (showInFolderItem, "Show in Folder", hasLocalAudio (track));
    menu.addItem (showInLibraryItem, "Show in Library");
    menu.addSeparator();
    menu.addItem (findNextGemItem, "Find Next Gem...", idle && libraryCurrent && track != nullptr);
    menu.addSeparator();
    menu.addItem (introItem, slot.intro ? "Clear Intro Role" : "Set as Intro", idle && single);
    menu.addItem (closerItem, slot.closer ? "Clear Closer Role" : "Set as Closer", idle && single);

    if (previous != nullptr && track != nullptr)
    {
        menu.addSeparator();

        if (gem != nullptr)
        {
            menu.addItem (openGemItem, "Open Saved Gem");
            menu.addSubMenu ("Personal Rating", buildStarRatingMenu (gem->rank), idle);
            menu.addItem (removeGemItem, "Remove Saved Gem", idle);
        }
        else
        {
            menu.addItem (saveGemItem, "Save Incoming Transition as Gem", idle);
        }
    }

    menu.addSeparator();
    menu.addItem (lockItem, juce::String (allLocked ? "Unlock" : "Lock") + (single ? " Track" : " Selected Tracks"), idle);
    menu.addItem (regenerateItem, "Regenerate This Segment", idle && single && ! allLocked);
    menu.addItem (replaceItem, "Replace with Another Track", idle && single && ! allLocked);
    menu.addSeparator();
    menu.addItem (removeItem, single ? "Remove Without Excluding" : "Remove Selected Without Excluding", idle && count >= 1);
    menu.addSeparator();
    menu.addItem (excludePositionItem, "Exclude from This Position", idle && single);
    menu.addItem (excludeSegmentItem, "Exclude from This Segment", idle && single);
    menu.addItem (excludeMixItem, "Exclude from Entire Mix", idle && single);
    return menu;
}

void KeywiseMixComponent::showTrackMenu (int row, juce::Component* target)
{
    if (row < 0 || (size_t) row >= document.slots.size())
        return;

    // A click on a row inside a multiple selection keeps that selection, so the menu acts on all
    // of it; a click elsewhere selects just that row.
    if (! mixTable.isRowSelected (row))
        selectSingleRow (row);

    const auto options = target != nullptr ? juce::PopupMenu::Options().withTargetComponent (target)
                                           : juce::PopupMenu::Options().withMousePosition();
    // The menu is asynchronous and the page can be deleted while it is open, so the callback holds
    // a pointer that turns null instead of `this`.
    juce::Component::SafePointer<KeywiseMixComponent> self (this);

    buildTrackMenu (row).showMenuAsync (options, [self, row] (int itemId) {
        if (self != nullptr && itemId != 0)
            self->runTrackMenuItem (row, itemId);
    });
}

void KeywiseMixComponent::runTrackMenuItem (int row, int itemId)
{
    // A restored host project or a worker result can change the Mix while the menu is open.
    if (row < 0 || (size_t) row >= document.slots.size())
        return;

    const auto path = document.slots[(size_t) row].path;

    switch (itemId)
    {
        case showInFolderItem:
            showRowInFolder (row);
            return;
        case showInLibraryItem: host.showTrackInLibrary (path); return;
        case findNextGemItem:
            selectSingleRow (row);
            openGemFinder();
            return;
        // The new value is the opposite of the slot's flag at the time of the click, not of when
        // the menu was built.
        case introItem: setIntroOrCloser (true, ! document.slots[(size_t) row].intro); return;
        case closerItem: setIntroOrCloser (false, ! document.slots[(size_t) row].closer); return;
        case lockItem: setLocks(); return;
        case regenerateItem: generateTracklist (true); return;
        case replaceItem: replaceSelectedTrack(); return;
        case removeItem: removeSelectedTracks(); return;
        case excludePositionItem:
            excludeAtPosition (true);
            generateTracklist (true);
            return;
        case excludeSegmentItem:
            excludeFromSegment();
            generateTracklist (true);
            return;
        case excludeMixItem:
            excludeFromMix();
            // Passes false, unlike the position and segment items: the excluded slots are gone and
            // the selection has moved to a neighbour, whose segment is not the one to regenerate.
            generateTracklist (false);
            return;
        case saveGemItem:
            // An empty source path means that no Gem could be made from the row, and nothing is
            // saved.
            if (const auto gem = makeSavedGemFromRow (row); gem.sourcePath.isNotEmpty())
                host.saveGem (gem);
            return;
        // Only the items that need an existing Gem leave the switch and reach the shared lookup
        // below.
        default: break;
    }

    // The Gem is looked up again: the Library may have removed or re-ranked it meanwhile.
    const auto* gem = findSavedGemForTransition (row);

    if (gem == nullptr)
        return;

    if (itemId == openGemItem)
        host.showGem (gem->sourcePath, gem->destinationPath);
    else if (itemId == removeGemItem)
        host.removeGem (*gem);
    else if (itemId >= unratedItem && itemId <= fiveStarsItem)
        host.setGemRank (*gem, itemId - unratedItem);
}

//==============================================================================
void KeywiseMixComponent::updateSelectionStatus()
{
    const auto count = (int) mixTable.getNumSelectedRows();
    const auto generating = generator.isRunning();
    juce::String text;

    if (count == 0)
    {
        text = "Select a track to refine this Mix";
    }
    else if (count > 1)
    {
        text = juce::String (count) + " tracks selected";
    }
    else
    {
        const auto row = mixTable.getSelectedRow (0);
        text = "Track " + juce::String (row + 1);

        // The selected row can lie past the end of the document; then only the track number is
        // shown.
        if (row >= 0 && (size_t) row < document.slots.size())
        {
            const auto& slot = document.slots[(size_t) row];

            if (slot.intro)
                text << " | intro";

            if (slot.closer)
                text << " | closer";

            // Rows are shown from 1. The end is exclusive, so it already equals the last row's
            // displayed number: first 2 and end 5 print as "3-5".
            if (const auto run = lockedRunAt (document.slots, row))
                text << " | " << (run->locked ? "locked" : "unlocked") << " segment " << (int) run->runNumber << " ("
                     << (run->first + 1) << "-" << run->end << ")";

            if (! slot.excludedPaths.isEmpty())
                text << " | " << slot.excludedPaths.size() << " skipped here";

            // The choice index is zero-based and negative when there is none; a single candidate
            // offers no choice and is not mentioned.
            if (const auto choice = getSameKeyChoiceIndex (row); choice >= 0 && getSameKeyChoiceCount (row) >= 2)
                text << " | same-key choice " << (choice + 1) << "/" << getSameKeyChoiceCount (row);
        }
    }

    if (count >= 1 && ! document.excludedPaths.isEmpty())
        text << " | " << document.excludedPaths.size() << " skipped globally";

    // A generation notice replaces the whole selection text and switches the label from muted to
    // accent.
    const auto notice = generationNotice.isNotEmpty();
    selectionSummaryLabel.setText (notice ? generationNotice : text, juce::dontSendNotification);
    selectionSummaryLabel.getProperties().set ("muted", ! notice);
    selectionSummaryLabel.getProperties().set ("accent", notice);
    // Setting properties does not redraw a component, so a change of style with unchanged text
    // needs this call.
    selectionSummaryLabel.repaint();

    trackActionsButton.setEnabled (count >= 1 && ! generating);
    trackActionsButton.setTooltip (count >= 1 ? "Open actions for the selected track or tracks; the same menu is available by right-clicking a track"
                                              : "Select a track to see its actions, or right-click a track directly");
}
