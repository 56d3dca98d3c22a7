// The Library page's groups and the commands on the selected tracks' files: the group window,
// moving, removal, the availability check and revealing a track's folder. Message thread only;
// the changes run as Library operations.

#include "KeywiseAudioProcessorEditor.h"

#include "KeywiseLibraryGroupDialog.h"
#include "KeywisePathKeys.h"
#include "PluginExternalLink.h"
#include "PluginPathText.h"

namespace
{
// Stands for "no group" in the group window and in groupFilter. moveSelectionToGroup turns it into
// an empty group id before it starts the operation.
const char* const ungroupedId = KeywiseLibraryGroupDialog::ungroupedId;
} // namespace

// Gives the selected rows in ascending order, clipped to viewTracks, so callers index that list
// without a check of their own. With five tracks in the view, a selected range of 3 up to 8 yields
// rows 3 and 4.
std::vector<int> KeywiseAudioProcessorEditor::selectedViewRows() const
{
    std::vector<int> rows;
    const auto selected = libraryTable.getSelectedRows();
    const auto count = (int) viewTracks.size();

    for (int i = 0; i < selected.getNumRanges(); ++i)
    {
        const auto range = selected.getRange (i).getIntersectionWith ({ 0, count });

        for (auto row = range.getStart(); row < range.getEnd(); ++row)
            rows.push_back (row);
    }

    return rows;
}

// Paths of the selected local tracks in view order. Shared collection tracks are left out because
// the file commands need a path on this machine.
juce::StringArray KeywiseAudioProcessorEditor::selectedLocalTrackPaths (bool onlyAvailable) const
{
    juce::StringArray paths;
    KeywisePathKeySet taken;

    for (const auto row : selectedViewRows())
    {
        const auto& track = viewTracks[(size_t) row];

        if (track.isSharedCollectionTrack() || track.path.isEmpty())
            continue;

        // viewAvailability may hold fewer entries than viewTracks; a row beyond its end counts as
        // 0.
        const auto availability = (size_t) row < viewAvailability.size() ? viewAvailability[(size_t) row] : 0;

        if (onlyAvailable && (availability == KeywiseTrackAvailability::fileUnavailable || availability == KeywiseTrackAvailability::storageUnavailable))
            continue;

        // Paths with the same key count as one track, and the first spelling met is the one kept.
        if (insertPathKey (taken, track.path))
            paths.add (track.path);
    }

    return paths;
}

// Unlike selectedLocalTrackPaths, this keeps shared tracks and takes no account of availability,
// since a reference needs no local file.
juce::StringArray KeywiseAudioProcessorEditor::selectedReferenceKeys() const
{
    juce::StringArray references;
    KeywisePathKeySet taken;

    for (const auto row : selectedViewRows())
        if (const auto reference = viewTracks[(size_t) row].getReference(); insertPathKey (taken, reference))
            references.add (reference);

    return references;
}

//==============================================================================
bool KeywiseAudioProcessorEditor::refreshGroupFilters()
{
    // A plug-in's entries come with the application's snapshots, which keep them current.
    if (! application || agentClient != nullptr)
        return ! groupFilters.empty() || libraryLoaded;

    if (databaseFile == juce::File())
        return false;

    return installGroupFilters (KeywiseGroupFilterReader::read (databaseFile));
}

// Replaces the held entries with those just read and brings their users in line: the Mix page, the
// active filter and the filter menu. After a read error the old entries and their stamp stay in
// place, and the caller gets false.
bool KeywiseAudioProcessorEditor::installGroupFilters (KeywiseGroupFilterReader::Read read)
{
    auto& result = read.filters;

    if (result.error.isNotEmpty())
    {
        showStatus ("Could not load library groups: " + result.error);
        return false;
    }

    groupFilters = std::move (result.groups);
    // A stamp that could not be read is held as an empty one, which canReuseGroupFilters refuses,
    // so the next prompt reads the groups again.
    groupFilterStamp = read.stamp.succeeded() ? read.stamp.stamp : juce::String();
    // takeRecountedGroupFilters compares this counter with the value noted at its request to tell
    // whether its result has been overtaken.
    ++groupFilterInstalls;

    if (mixPage != nullptr)
        mixPage->setLibraryGroups (groupFilters);

    // The filtered group may have been deleted. A filter on ungrouped tracks names no stored
    // group, so it is kept without a lookup. This runs before the menu is rebuilt, so that the
    // menu starts from a filter that still exists.
    if (groupFilter.isNotEmpty() && groupFilter != ungroupedId
        && std::none_of (groupFilters.begin(), groupFilters.end(), [this] (const KeywiseLibrary::Group& g) { return g.id == groupFilter; }))
        groupFilter.clear();

    rebuildGroupFilterMenu();
    return true;
}

bool KeywiseAudioProcessorEditor::canReuseGroupFilters()
{
    // Only the application reads its own database; a plug-in's entries come with snapshots.
    if (! application || agentClient != nullptr || databaseFile == juce::File() || groupFilterStamp.isEmpty())
        return false;

    // A failed stamp read counts as a change, which sends the caller to a full read.
    const auto now = KeywiseLibrary::readGroupListStamp (databaseFile);
    return now.succeeded() && now.stamp == groupFilterStamp;
}

// Asks for fresh track counts; the result comes back through takeRecountedGroupFilters. The reader
// is made at the first request and kept for later ones, and its callback drops the result if the
// editor has gone.
void KeywiseAudioProcessorEditor::recountGroupFilters()
{
    if (groupFilterReader == nullptr)
        groupFilterReader = std::make_unique<KeywiseGroupFilterReader> (
            [safe = juce::Component::SafePointer<KeywiseAudioProcessorEditor> (this)] (KeywiseGroupFilterReader::Read read) {
            if (safe != nullptr)
                safe->takeRecountedGroupFilters (std::move (read));
        });

    // Noted before the read is requested. If the base is 4 and a saved group edit raises the
    // counter to 5, the result no longer matches and is dropped.
    groupFilterRecountBase = groupFilterInstalls;
    groupFilterReader->requestRead (databaseFile);
}

void KeywiseAudioProcessorEditor::takeRecountedGroupFilters (KeywiseGroupFilterReader::Read read)
{
    // Entries installed after the recount was asked for (a saved group edit) are newer than it.
    if (groupFilterInstalls != groupFilterRecountBase || ! read.filters.succeeded())
        return;

    // The window may have closed since, hence the weak pointer. It takes the counts here because
    // the entries are moved away further down.
    if (const auto dialog = openGroupDialog.lock())
        dialog->updateTrackCounts (read.filters.groups);

    const auto& held = groupFilters;
    const auto& counted = read.filters.groups;
    // Equal stamps alone are not enough, as the stamp does not cover track counts. When the
    // entries and their counts match too, the menu and the Mix page are left alone.
    const auto unchanged = read.stamp.succeeded() && read.stamp.stamp == groupFilterStamp
                           && std::equal (held.begin(), held.end(), counted.begin(), counted.end(),
                                          [] (const KeywiseLibrary::Group& a, const KeywiseLibrary::Group& b) {
        return a == b && a.trackCount == b.trackCount;
                              });

    if (! unchanged)
        installGroupFilters (std::move (read));

    // The install above raised the counter itself. Without this step, the result of another
    // recount already requested would look outdated and be dropped.
    groupFilterRecountBase = groupFilterInstalls;
}

// Opens the group window and reports through onChosen, which may be empty. With multiple set it
// only picks groups; otherwise it picks one and may also edit the list, which applyGroupChoice
// then saves.
void KeywiseAudioProcessorEditor::chooseLibraryGroups (const juce::StringArray& ids, bool multiple, GroupChoice onChosen)
{
    // Cancelling and failing both hand back the ids the caller passed in. It captures nothing of
    // the editor, so it can still run after the editor has gone.
    auto answer = [onChosen, ids] (bool confirmed, const juce::StringArray& chosen) {
        if (onChosen != nullptr)
            onChosen (confirmed, confirmed ? chosen : ids);
    };

    if (! multiple && ! isLibraryManagedLocally())
    {
        showStatus ("Open the Velqo Keywise DJ application to manage Library groups");
        answer (false, ids);
        return;
    }

    // The groups and collections come from small tables; only the local groups' track counts
    // take a walk over every membership, too long on a large Library for a prompt to wait. When
    // the stamp of those tables still matches the held entries, the prompt opens with them and
    // the counts follow from a read off the message thread.
    if (canReuseGroupFilters())
    {
        recountGroupFilters();
    }
    else if (! refreshGroupFilters())
    {
        answer (false, ids);
        return;
    }

    std::vector<KeywiseLibrary::Group> shown;

    // Shared collections can be picked for a Mix, but stay out of the single choice, whose list is
    // written back as the local groups.
    for (const auto& entry : groupFilters)
        if (multiple || entry.sharedCollectionId.isEmpty())
            shown.push_back (entry);

    using Mode = KeywiseLibraryGroupDialog::SelectionMode;
    auto dialog = std::make_shared<KeywiseLibraryGroupDialog> (lookAndFeelManager, std::move (shown), ids,
                                                               multiple ? Mode::multiple : Mode::single);
    // The editor and the callback hold the window weakly, so neither keeps it alive; recounts
    // reach it through openGroupDialog.
    std::weak_ptr<KeywiseLibraryGroupDialog> weakDialog (dialog);
    openGroupDialog = weakDialog;

    getAsker().askGroups (multiple ? "Mix Library Groups" : "Library Group", dialog,
                          [safe = juce::Component::SafePointer<KeywiseAudioProcessorEditor> (this), weakDialog, multiple, answer] (int result) {
        const auto held = weakDialog.lock();

        if (safe == nullptr || held == nullptr || result != 1)
        {
            answer (false, {});
            return;
        }

        safe->applyGroupChoice (held->getSelectedIds(), multiple, *held, answer);
    });
}

// Saves edited groups before reporting the choice, so that a caller assigning tracks to a newly
// made group finds it stored. If saving or the read after it fails, the choice is reported as not
// confirmed and no tracks are moved.
void KeywiseAudioProcessorEditor::applyGroupChoice (const juce::StringArray& ids, bool multiple, const KeywiseLibraryGroupDialog& dialog,
                                                    const GroupChoice& onChosen)
{
    if (multiple || ! dialog.haveGroupsChanged())
    {
        onChosen (true, ids);
        return;
    }

    const auto written = KeywiseLibrary::saveGroups (databaseFile, dialog.getGroups());

    if (written.error.isNotEmpty())
    {
        showStatus ("Could not update library groups: " + written.error);
        getAsker().askAlert ({ juce::MessageBoxIconType::WarningIcon, "Could not update library groups", written.error, "OK", {} }, {});
        onChosen (false, ids);
        return;
    }

    // This read also raises the install counter, which discards a recount requested before the
    // save.
    if (! refreshGroupFilters())
    {
        onChosen (false, ids);
        return;
    }

    // Connected plug-ins list the groups from their snapshots.
    broadcastLibraryChanged();
    reloadLibrary (false, true);
    showStatus ("Updated library groups");
    onChosen (true, ids);
}

void KeywiseAudioProcessorEditor::showGroupManager()
{
    if (! isLibraryManagedLocally())
        return;

    // The user edits groups in the window; the group chosen there is not used.
    chooseLibraryGroups (juce::StringArray (lastAssignedGroupId), false, {});
}

// Opens the window with the selection's common group marked, then assigns the chosen one to the
// local tracks.
void KeywiseAudioProcessorEditor::moveSelectionToGroup()
{
    const auto paths = selectedLocalTrackPaths (false);

    if (paths.isEmpty())
        return;

    juce::String common;

    // An empty common means no row has been seen yet, so ungrouped rows take ungroupedId rather
    // than an empty id. Two rows in group "a" give "a"; one in "a" and one ungrouped give
    // ungroupedId.
    for (const auto row : selectedViewRows())
    {
        const auto& groupId = viewTracks[(size_t) row].groupId;
        const auto id = groupId.isNotEmpty() ? groupId : juce::String (ungroupedId);

        if (common.isEmpty())
        {
            common = id;
        }
        else if (id != common)
        {
            common = ungroupedId;
            break;
        }
    }

    if (common.isEmpty())
        common = ungroupedId;

    // The paths are captured now, so a selection changed while the window is open does not alter
    // which tracks move.
    chooseLibraryGroups (juce::StringArray (common), false,
                         [safe = juce::Component::SafePointer<KeywiseAudioProcessorEditor> (this), paths] (bool confirmed, const juce::StringArray& ids) {
        if (safe == nullptr || ! confirmed || ids.isEmpty())
            return;

        const auto groupId = ids[0] == ungroupedId ? juce::String() : ids[0];
        safe->startTrackListOperation (KeywiseLibraryCoordinator::OperationKind::assignGroup, {}, paths, groupId);
    });
}

void KeywiseAudioProcessorEditor::removeSelectedTracks()
{
    // Collected before the question, so the number shown and the tracks removed are the same.
    // Unavailable files are included.
    const auto paths = selectedLocalTrackPaths (false);

    if (paths.isEmpty())
        return;

    getAsker().confirm (juce::MessageBoxIconType::WarningIcon, "Remove from library?",
                        "Remove " + juce::String (paths.size()) + " " + (paths.size() == 1 ? "track" : "tracks")
                            + " from Keywise DJ?\n\nThe audio files will not be deleted.",
                        "Remove", [safe = juce::Component::SafePointer<KeywiseAudioProcessorEditor> (this), paths] {
                            if (safe != nullptr)
                                safe->removeTracks (paths);
                        });
}

// Starts the availability check with an empty path list, whatever is selected; nothing is removed
// here.
void KeywiseAudioProcessorEditor::removeUnavailableFiles()
{
    getAsker().confirm (juce::MessageBoxIconType::WarningIcon, "Check unavailable files?",
                        "Keywise DJ cannot distinguish deleted files from files on disconnected, locked, or sleeping storage.\n\n"
                        "Make sure all drives and encrypted vaults are available before checking.",
                        "Check Files", [safe = juce::Component::SafePointer<KeywiseAudioProcessorEditor> (this)] {
                            if (safe != nullptr)
                                safe->startTrackListOperation (KeywiseLibraryCoordinator::OperationKind::checkAvailability, {}, {}, {});
                        });
}

// Works on the first selected local track only, and falls back from its file to its folder to a
// status text.
void KeywiseAudioProcessorEditor::showSelectionInFolder()
{
    const auto paths = selectedLocalTrackPaths (false);

    if (paths.isEmpty())
    {
        // With nothing selected the command stays silent; the text appears only when the first
        // selected row is a shared track.
        const auto selected = libraryTable.getSelectedRows();

        if (! selected.isEmpty() && selected[0] >= 0 && (size_t) selected[0] < viewTracks.size()
            && viewTracks[(size_t) selected[0]].isSharedCollectionTrack())
            showStatus ("This shared track has metadata for planning, but no local audio file");

        return;
    }

    // The folder opens without the file selected: the desktop's opener takes one folder, no file.
    // The path is reached by its bytes, so a name that is no UTF-8 is found as well.
    const auto& path = paths[0];
    const auto folder = parentOfPath (path);

    // Asks the disk at this moment instead of relying on viewAvailability, which dates from when
    // the view was set.
    if (statusOfPath (path).isRegularFile)
    {
        if (PluginExternalLink::openFolderAt (folder))
            showStatus ("Showing " + displayFileNameOfPath (path));
        else
            showStatus ("Could not open " + displayTextOfPath (folder));

        return;
    }

    if (statusOfPath (folder).isFolder)
    {
        if (PluginExternalLink::openFolderAt (folder))
            showStatus ("Audio file is unavailable; showing its last known folder");
        else
            showStatus ("Could not open " + displayTextOfPath (folder));

        return;
    }

    showStatus ("Audio file and its last known folder are unavailable");
}
