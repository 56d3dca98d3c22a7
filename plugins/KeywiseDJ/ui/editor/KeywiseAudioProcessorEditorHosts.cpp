// What the editor does for the pages that reach the Library, the player and the other pages only
// through it: the host tempo, track audio, showing a track in the Library and
// Add to Mix from the Library table.

#include "KeywiseAudioProcessorEditor.h"

#include "KeywiseExternalFileDrag.h"
#include "KeywisePathKeys.h"
#include "PluginPathText.h"
#include "PluginX11DragSource.h"

#include <cmath>

namespace
{
const char* const folderSelectorTooltip = "Filter the Library by the original folder containing each audio file";
} // namespace

std::optional<double> KeywiseAudioProcessorEditor::usableHostBpm (double tempo)
{
    if (std::isfinite (tempo) && tempo > 0.0)
        return tempo;

    return std::nullopt;
}

std::optional<double> KeywiseAudioProcessorEditor::getHostBpm() const
{
    return usableHostBpm (keywiseProcessor.getHostTempo());
}

bool KeywiseAudioProcessorEditor::canProvideTrackAudio (const juce::String& path) const
{
    return trackStaging->canDragFile (path);
}

juce::var KeywiseAudioProcessorEditor::getTrackDragDescription (const juce::StringArray& paths) const
{
    return trackStaging->createDragDescription (paths);
}

bool KeywiseAudioProcessorEditor::prepareTrackDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files)
{
    juce::StringArray paths;

    // No status text: the page that started the drag decides what to say.
    if (! trackStaging->stageDraggedTracks (details.description, paths).isEmpty())
    {
        files.clear();
        return false;
    }

    // As URIs: on X11 the framework writes "file://" before a bare path, so names with spaces,
    // "%" or "#", and names that are no UTF-8, would reach the other program as other paths.
    files = makeExternalDragFileUris (paths);
    offerX11FileDrag (files);
    return true;
}

juce::String KeywiseAudioProcessorEditor::trackDisplayName (const juce::String& path)
{
    if (path.startsWith ("kwxcollection:"))
        return "shared track";

    return displayFileNameOfPath (path);
}

void KeywiseAudioProcessorEditor::showTrackInLibrary (const juce::String& path)
{
    const auto name = trackDisplayName (path);
    showPage (KeywiseEditorPage::library);
    pendingSelection.clear();

    if (selectTrackByReference (path))
    {
        showStatus ("Selected " + name + " in the library");
        return;
    }

    // Every filter that could hide the track goes, without the reloads their changes would start.
    searchEditor.setText ({}, false);
    updateSearchControls();
    selectedFolders.clear();
    folderSelector.setSelectedFolders ({}, juce::dontSendNotification);
    folderSelector.setTooltip (folderSelectorTooltip);
    filterCombo.setSelectedId (1, juce::dontSendNotification);
    groupFilter.clear();
    groupCombo.setSelectedId (1, juce::dontSendNotification);

    // The new view selects the track when it arrives.
    reloadLibrary (false, true);
    pendingSelection = path;
    showStatus ("Finding " + name + " in the library...");
}

void KeywiseAudioProcessorEditor::showGem (const juce::String& sourceKey, const juce::String& destinationKey)
{
    showPage (KeywiseEditorPage::gems);

    if (sourceKey.isNotEmpty() && destinationKey.isNotEmpty() && ! gemsPage.selectGem (sourceKey, destinationKey))
        showStatus ("The selected gem is no longer in the local collection");
}

std::vector<KeywiseTrackRecord> KeywiseAudioProcessorEditor::selectedMixableTracks() const
{
    std::vector<KeywiseTrackRecord> tracks;

    // By ranges: indexing a scattered selection one by one walks its ranges each time.
    for (const auto row : selectedViewRows())
    {
        const auto& track = viewTracks[(size_t) row];
        const auto availability = (size_t) row < viewAvailability.size() ? viewAvailability[(size_t) row] : 0;
        // Shared tracks plan from their metadata, so only a local track needs its audio.
        const auto unavailable = (availability == KeywiseTrackAvailability::fileUnavailable
                                  || availability == KeywiseTrackAvailability::storageUnavailable)
                                 && ! track.isSharedCollectionTrack();
        // The record holds the active key result's key and start key names.
        if (! unavailable && track.error.isEmpty() && (track.key.isNotEmpty() || track.startKey.isNotEmpty()))
            tracks.push_back (track);
    }

    return tracks;
}

void KeywiseAudioProcessorEditor::addSelectedTracksToMix (int placement)
{
    const auto tracks = selectedMixableTracks();

    if (tracks.empty())
    {
        showStatus ("Only analyzed tracks with a detected key can be added to a mix");
        return;
    }

    // The Mix page places the tracks locked and says what it did; the MIX tab shows the result.
    if (mixPage->addLibraryTracks (tracks, placement == 1 ? KeywiseTrackPlacement::replace : KeywiseTrackPlacement::add))
        showPage (KeywiseEditorPage::mix);
}

void KeywiseAudioProcessorEditor::setLibraryView (KeywiseTrackList tracks, std::vector<int> availability)
{
    viewTracks = std::move (tracks);
    viewAvailability = std::move (availability);
    measureViewKeyTexts();
    ++libraryViewRevision;
    libraryLoaded = true;
    trackStaging->setLibraryTrackList (viewTracks);
    libraryTable.updateContent();
    emptyLibraryText.setVisible (currentPage == KeywiseEditorPage::library && viewTracks.empty());

    if (pendingSelection.isNotEmpty())
    {
        // The view's report names a shared track with a capital.
        const auto name = pendingSelection.startsWith ("kwxcollection:") ? juce::String ("Shared track")
                                                                         : trackDisplayName (pendingSelection);
        const auto found = selectTrackByReference (pendingSelection);
        pendingSelection.clear();
        showStatus (found ? "Selected " + name + " in the library" : name + " is no longer in the library");
    }

    repaint();
}
