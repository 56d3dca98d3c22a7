// Bringing audio into the Library: files and folders dropped on the window or chosen with "Add
// Files" and "Add Folder", "Rescan" of the selection, and playlists in both directions. The
// editor's side of dragging tracks out to another program is here too.

#include "KeywiseAudioProcessorEditor.h"

#include "KeywiseAudioFormats.h"
#include "KeywiseDroppedAudio.h"
#include "KeywiseLibraryAgent.h"
#include "KeywiseLibraryWriteResult.h"
#include "KeywiseMixFileActions.h"
#include "KeywisePathKeys.h"
#include "KeywisePlaylistImport.h"
#include "PluginEmbeddedFonts.h"
#include "PluginPathText.h"

#include <unordered_set>

namespace
{
const juce::String ungroupedId ("__ungrouped__");
const juce::String playlistName ("Keywise DJ Library");
// The leading dot matters: exportPlaylist builds both the suggested file name and the "*.m3u"
// filter by plain joining.
const juce::String playlistExtension (".m3u");

using Chooser = juce::FileBrowserComponent;
using SafeEditor = juce::Component::SafePointer<KeywiseAudioProcessorEditor>;
} // namespace

void KeywiseAudioProcessorEditor::setUpAddingAudio()
{
    // Has to be set before a button can be clicked, since the Add Files and Add Folder handlers go
    // straight to libraryChooser.
    libraryChooser = makeKeywiseLibraryFileChooser (libraryFileChooser, *this);

    // A plain this is enough for the buttons, which belong to the editor. Chooser and prompt
    // callbacks further down hold a SafeEditor instead, because they can run after the editor has
    // been deleted.
    addFilesButton.onClick = [this] { addAudioFiles(); };
    addFolderButton.onClick = [this] { addAudioFolder(); };
    libraryButton.onClick = [this] { showLibraryMenu(); };
    rescanButton.onClick = [this] { rescanSelectedTracks(); };
}

// Null means either that the Library is not managed locally or that no application agent exists.
// Callers fetch the queue each time they need it and do not keep the pointer, as the answer can
// change while a prompt is open.
KeywiseScanQueue* KeywiseAudioProcessorEditor::getLocalScanQueue() const
{
    if (! isLibraryManagedLocally())
        return nullptr;

    auto* agent = KeywiseLibraryAgent::getApplicationAgent();
    return agent != nullptr ? &agent->getScanQueue() : nullptr;
}

void KeywiseAudioProcessorEditor::broadcastLibraryChanged()
{
    // Set in the application when its Library agent exists (a test may set its own).
    if (libraryChangedBroadcast != nullptr)
        libraryChangedBroadcast();
}

//==============================================================================
bool KeywiseAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return isLibraryManagedLocally() && isInterestedInAudioPaths (files);
}

void KeywiseAudioProcessorEditor::fileDragEnter (const juce::StringArray&, int, int)
{
    if (! isLibraryManagedLocally())
        return;

    fileDragHovering = true;
    repaint();
}

void KeywiseAudioProcessorEditor::fileDragExit (const juce::StringArray&)
{
    // Cleared without the local-Library check that fileDragEnter makes, so the highlight cannot
    // stay on if that state changes during a drag.
    fileDragHovering = false;
    repaint();
}

void KeywiseAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    if (! isLibraryManagedLocally())
        return;

    fileDragHovering = false;
    repaint();

    // Drops before the update runs are merged, so that one group prompt covers them all. Each file
    // arrives as its path text (installX11SelectionText sees to that).
    for (const auto& path : files)
        pendingDroppedPaths.addIfNotAlreadyThere (path, false);

    // Repeated triggers before the message loop gets round to it collapse into one
    // handleAsyncUpdate call. The drop callback also returns first, so the group prompt does not
    // open inside it.
    triggerAsyncUpdate();
}

void KeywiseAudioProcessorEditor::handleAsyncUpdate()
{
    // The batch is taken out of the member before anything else runs, so files dropped while the
    // prompt is open start a new batch. The clear leaves the moved-from array in a known empty
    // state.
    auto paths = std::move (pendingDroppedPaths);
    pendingDroppedPaths.clear();

    if (! paths.isEmpty())
        addAudioPaths (std::move (paths), true);

    // Outside the test above on purpose: a run with no pending drops still refreshes the actions.
    refreshLibraryActions();
}

// Runs after the child components have painted, which is what lets the hint lie on top of the
// table. A plain paint would be hidden beneath it.
void KeywiseAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (! fileDragHovering || currentPage != KeywiseEditorPage::library)
        return;

    // Takes 8 pixels off each side, so a 400 by 300 table gives a 384 by 284 panel. A table 16
    // pixels or less in either direction gives an empty area and nothing is drawn.
    const auto area = libraryTable.getBounds().reduced (8).toFloat();

    if (area.isEmpty())
        return;

    const auto accent = lookAndFeelManager.getDerivedColour (0);
    // The cast selects the 0 to 255 overload of withAlpha rather than the 0.0 to 1.0 one. 224 is
    // about 88 percent opaque, so the table still shows faintly through.
    g.setColour (lookAndFeelManager.getDerivedColour (1).withAlpha ((juce::uint8) 224));
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (accent);
    g.drawRoundedRectangle (area, 8.0f, 2.0f);
    g.setFont (getEmbeddedBoldFont (lookAndFeelManager.getLabelFont (20.0f)));
    g.drawText ("Drop audio files or folders to analyze", area.reduced (24.0f), juce::Justification::centred, true);
}

bool KeywiseAudioProcessorEditor::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                                        juce::StringArray& files, bool& canMoveFiles)
{
    // Tells the receiving program it may copy the files but not move them, so a drag out does not
    // take tracks away from where the Library expects them.
    canMoveFiles = false;
    return prepareTrackDrag (details, files);
}

//==============================================================================
void KeywiseAudioProcessorEditor::askForLibraryGroup (std::function<void (juce::String groupId)> onChosen)
{
    chooseLibraryGroups ({ lastAssignedGroupId }, false,
                         [safe = SafeEditor (this), onChosen = std::move (onChosen)] (bool confirmed, const juce::StringArray& ids) {
        // A cancelled prompt, or one confirmed without a group, ends the command quietly.
        if (safe == nullptr || ! confirmed || ids.isEmpty() || ids[0].isEmpty())
            return;

        // Stored before the command runs, so the next prompt is given this group even if the
        // command then fails.
        safe->lastAssignedGroupId = ids[0];
        onChosen (ids[0]);
    });
}

//==============================================================================
void KeywiseAudioProcessorEditor::addAudioPaths (juce::StringArray paths, bool askForGroup)
{
    // Checked before the group prompt, so the user is not asked to choose a group for a request
    // that could not be queued.
    if (getLocalScanQueue() == nullptr)
    {
        showStatus ("Open the Velqo Keywise DJ application to add or analyze audio");
        return;
    }

    if (paths.isEmpty())
        return;

    // Holds its own copy of the paths because, with a prompt, it runs after this method has
    // returned.
    auto enqueue = [safe = SafeEditor (this), paths] (const juce::String& groupId) {
        if (safe == nullptr)
            return;

        // Looked up again because the agent or the local state may have gone while the prompt was
        // open.
        auto* queue = safe->getLocalScanQueue();

        if (queue == nullptr)
            return;

        // Handed over at once: the queue's own thread stores the request (however long another
        // program holds the Library) and expands its folders, and the timer reloads the view when
        // the queue's revision moves.
        queue->enqueue (paths, groupId);
        safe->cancelButton.setEnabled (true);
        safe->setCancelVisible (true);
        safe->showStatus ("Adding audio to the analysis queue...");
    };

    // Without a prompt the group id is empty. The prompt route never yields an empty id, as
    // askForLibraryGroup drops those, so an empty id reaching the queue from here means no group
    // was asked for.
    if (askForGroup)
        askForLibraryGroup (std::move (enqueue));
    else
        enqueue ({});
}

void KeywiseAudioProcessorEditor::addAudioFiles()
{
    if (! isLibraryManagedLocally())
        return;

    auto patterns = getSupportedAudioExtensions().wildcardPattern;

    // An empty pattern falls back to showing every file in the chooser.
    if (patterns.isEmpty())
        patterns = "*";

    libraryChooser.choose ({ "Add audio files", {}, patterns, Chooser::openMode | Chooser::canSelectFiles | Chooser::canSelectMultipleItems },
                           [safe = SafeEditor (this)] (juce::Array<juce::File> files) {
        if (safe == nullptr || files.isEmpty())
            return;

        juce::StringArray paths;

        for (const auto& file : files)
            paths.add (pathTextOfFile (file));

        safe->addAudioPaths (std::move (paths), true);
    });
}

void KeywiseAudioProcessorEditor::addAudioFolder()
{
    if (! isLibraryManagedLocally())
        return;

    // Multiple selection is not requested, so one folder is added at a time. It is passed on as a
    // folder path, not as a list of its files.
    libraryChooser.choose ({ "Add an audio folder", {}, "*", Chooser::openMode | Chooser::canSelectDirectories },
                           [safe = SafeEditor (this)] (juce::Array<juce::File> folders) {
        if (safe != nullptr && ! folders.isEmpty())
            safe->addAudioPaths ({ pathTextOfFile (folders.getFirst()) }, true);
    });
}

void KeywiseAudioProcessorEditor::rescanSelectedTracks()
{
    auto paths = selectedLocalTrackPaths (true);

    if (paths.isEmpty())
    {
        showStatus ("No selected audio files are available to rescan");
        return;
    }

    // No group prompt here: a rescan queues the paths with an empty group id.
    addAudioPaths (std::move (paths), false);
}

//==============================================================================
bool KeywiseAudioProcessorEditor::importPlaylist (const juce::StringArray& paths, bool assignGroup)
{
    if (getLocalScanQueue() == nullptr)
        return false;

    // Tracks already analysed from the very same file are reused, not analysed again.
    const auto unchanged = KeywiseLibrary::listUnchangedTracks (databaseFile, paths);

    if (unchanged.error.isNotEmpty())
    {
        showStatus ("Could not check existing playlist tracks: " + unchanged.error);
        return false;
    }

    // This route finishes at once, while the one below waits for the group prompt. A true result
    // therefore means the import was started, not that it has completed.
    if (! assignGroup)
    {
        finishPlaylistImport (paths, unchanged.paths, {});
        return true;
    }

    askForLibraryGroup ([safe = SafeEditor (this), paths, reused = unchanged.paths] (const juce::String& groupId) {
        if (safe == nullptr)
            return;

        // Reused tracks skip the scan queue, so their group has to be written here. The remaining
        // tracks get the same group through the id passed to enqueue.
        if (! reused.isEmpty())
        {
            const auto write = KeywiseLibrary::assignTracksToGroup (safe->databaseFile, reused, groupId, {});

            // A failed write ends the import before anything is queued, so new tracks are not
            // added to the group while the reused ones are left out of it.
            if (! write.succeeded())
            {
                safe->showStatus ("Could not assign playlist tracks to the selected group: "
                                  + (write.error.isNotEmpty() ? write.error : juce::String ("the change was cancelled")));
                return;
            }

            // A successful write that changed no tracks sends no broadcast.
            if (write.count > 0)
                safe->broadcastLibraryChanged();
        }

        safe->finishPlaylistImport (paths, reused, groupId);
    });

    return true;
}

void KeywiseAudioProcessorEditor::finishPlaylistImport (const juce::StringArray& paths, const juce::StringArray& unchanged,
                                                        const juce::String& groupId)
{
    // Paths are matched by pathKeyFor on both sides, not by raw text. Both loops must keep using
    // the same key, or reused tracks would be queued again.
    std::unordered_set<std::string> reusedKeys;
    reusedKeys.reserve ((size_t) unchanged.size());

    for (const auto& path : unchanged)
        reusedKeys.insert (pathKeyFor (path).toStdString());

    juce::StringArray queued;

    // Walks the playlist itself, so the queued paths keep playlist order.
    for (const auto& path : paths)
        if (reusedKeys.count (pathKeyFor (path).toStdString()) == 0)
            queued.add (path);

    // With every track reused the list is empty and no request is made.
    if (auto* queue = getLocalScanQueue(); queue != nullptr && ! queued.isEmpty())
        queue->enqueue (queued, groupId);

    reloadLibrary (false, true);

    const auto reused = unchanged.size();
    showStatus ("Imported playlist | reused " + juce::String (reused) + " analyzed tracks | queued "
                + juce::String (paths.size() - reused) + " for analysis");
}

void KeywiseAudioProcessorEditor::importPlaylistFromFile()
{
    if (! isLibraryManagedLocally())
        return;

    libraryChooser.choose ({ "Import a playlist into the Library", {}, "*.m3u;*.m3u8", Chooser::openMode | Chooser::canSelectFiles },
                           [safe = SafeEditor (this)] (juce::Array<juce::File> files) {
        if (safe != nullptr && ! files.isEmpty())
            safe->continuePlaylistFile (files.getFirst());
    });
}

// Ends in one of three ways: a read error stops with an alert, a complete playlist goes straight
// to importPlaylist, and one with skipped entries asks first.
void KeywiseAudioProcessorEditor::continuePlaylistFile (const juce::File& file)
{
    const auto playlist = importM3uPlaylist (file);

    if (playlist.error.isNotEmpty())
    {
        showStatus (playlist.error);
        getAsker().askAlert ({ juce::MessageBoxIconType::WarningIcon, "Playlist import", playlist.error + "\n\n" + playlist.describe(), "OK", {} },
                             [] (int) {});
        return;
    }

    if (playlist.skipped.isEmpty())
    {
        importPlaylist (playlist.paths, true);
        return;
    }

    // The paths are copied into the callback because the local playlist is gone by the time the
    // user answers. Confirming leads on to the group prompt as well.
    getAsker().confirm (juce::MessageBoxIconType::WarningIcon, "Import available playlist tracks?", playlist.describe(),
                        "Import Available", [safe = SafeEditor (this), paths = playlist.paths] {
                            if (safe != nullptr)
                                safe->importPlaylist (paths, true);
                        });
}

void KeywiseAudioProcessorEditor::exportPlaylist (bool selectedOnly)
{
    // The view as it is now, in display order; the chooser may stay open while it changes.
    juce::StringArray references;

    // Relies on table row numbers being indexes into viewTracks, so the two must stay in the same
    // order.
    for (size_t row = 0; row < viewTracks.size(); ++row)
        if (! selectedOnly || libraryTable.isRowSelected ((int) row))
            references.add (viewTracks[row].getReference());

    const auto title = selectedOnly ? "Export selected tracks as a playlist" : "Export the current Library view as a playlist";
    libraryChooser.choose ({ title, KeywiseMixFileActions::inDocumentsFolder (playlistName + playlistExtension), "*" + playlistExtension,
                             Chooser::saveMode | Chooser::canSelectFiles | Chooser::warnAboutOverwriting },
                           [safe = SafeEditor (this), references] (juce::Array<juce::File> files) {
        if (safe != nullptr && ! files.isEmpty())
            safe->writePlaylist (files.getFirst(), references);
    });
}

void KeywiseAudioProcessorEditor::writePlaylist (const juce::File& chosen, const juce::StringArray& references)
{
    // The status message below names this target rather than the chosen file, since the extension
    // step may have altered the name.
    const auto target = KeywiseMixFileActions::withDefaultExtension (chosen, playlistExtension);
    const auto error = exportM3uPlaylist (target, playlistName, references);

    // An empty string from the exporter means success; otherwise its text goes to both the alert
    // and the status line.
    if (error.isNotEmpty())
    {
        getAsker().askAlert ({ juce::MessageBoxIconType::WarningIcon, "Playlist export", error, "OK", {} }, [] (int) {});
        showStatus (error);
        return;
    }

    showStatus ("Exported " + juce::String (references.size()) + " tracks to " + target.getFileName());
}
