// The editor as the GEMS page's host: the saved Gems of each Library load, audition state and
// play-through, dragging a track out, and the Gem changes, which run as Library operations or
// Mix edits.

#include "KeywiseAudioProcessorEditor.h"

#include "KeywisePathKeys.h"

namespace
{
using Kind = KeywiseLibraryCoordinator::OperationKind;
} // namespace

void KeywiseAudioProcessorEditor::setUpGemsPage()
{
    gemsPage.setAlertPresenter ([this] (const KeywiseAlertRequest& request, std::function<void (int)> answer) { getAsker().askAlert (request, std::move (answer)); });
    gemsPage.setMenuPresenter ([this] (juce::PopupMenu menu, std::function<void (int)> answer) { getAsker().askMenu (menu, std::move (answer)); });
}

void KeywiseAudioProcessorEditor::applySavedGems (std::vector<KeywiseLibrary::SavedGem> gems, const juce::String& errorText)
{
    gemsPage.setGems (std::move (gems), errorText);

    // The rows behind the previous/next buttons may have moved.
    ++libraryViewRevision;
}

bool KeywiseAudioProcessorEditor::isAuditioningTrack (const juce::String& path)
{
    auto& player = keywiseProcessor.getTrackPlayer();
    return player.hasReaderSource() && player.getTransport().isPlaying() && samePathKey (player.getLoadedPath(), path);
}

void KeywiseAudioProcessorEditor::auditionTrack (const juce::String& path, int row)
{
    // The GEMS page becomes the audition's source, so that stepping and play-through continue in
    // its list.
    toggleAudition (path, 1.0, (int) KeywiseEditorPage::gems, row);
}

bool KeywiseAudioProcessorEditor::playNextGemRow (int direction)
{
    const auto hint = auditionSourcePage == (int) KeywiseEditorPage::gems ? auditionRow : -1;
    const auto row = gemsPage.findPlayableRow (keywiseProcessor.getTrackPlayer().getLoadedPath(), direction, hint);

    if (row < 0)
        return false;

    gemsPage.playFromRow (row);
    return true;
}

bool KeywiseAudioProcessorEditor::prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails& details,
                                                            juce::StringArray& files, bool& canMoveFiles)
{
    canMoveFiles = false;
    return prepareTrackDrag (details, files) && ! files.isEmpty();
}

void KeywiseAudioProcessorEditor::placeGemPair (const KeywiseLibrary::SavedGem& gem, KeywiseGemComponent::PairPlacement placement)
{
    // The Mix page places the pair locked together and says what it did; the MIX tab shows it.
    bool placed = false;

    switch (placement)
    {
        case KeywiseGemComponent::PairPlacement::append:
            placed = mixPage->placeSavedGem (gem, (int) mixPage->getDocument().slots.size(), false, "Appended saved Gem pair");
            break;
        case KeywiseGemComponent::PairPlacement::insertAfterSelection:
            placed = mixPage->insertSavedGemAfterSelection (gem);
            break;
        case KeywiseGemComponent::PairPlacement::replaceTracklist:
            placed = mixPage->placeSavedGem (gem, 0, true, "Replaced the tracklist with a saved Gem pair");
            break;
    }

    if (placed)
        showPage (KeywiseEditorPage::mix);
}

bool KeywiseAudioProcessorEditor::canInsertAfterMixSelection()
{
    return mixPage != nullptr && mixPage->hasSingleTrackSelection();
}

void KeywiseAudioProcessorEditor::setGemRank (const KeywiseLibrary::SavedGem& gem, int rank)
{
    // The page takes the new rank when the operation has completed (finishLibraryOperation).
    requestGemOperation (Kind::setGemRank, gem, rank);
}

void KeywiseAudioProcessorEditor::removeGem (const KeywiseLibrary::SavedGem& gem)
{
    requestGemOperation (Kind::removeGem, gem, 0);
}

void KeywiseAudioProcessorEditor::clearGems()
{
    // The page has asked already; the reloaded list arrives with the next Library load.
    requestGemOperation (Kind::clearGems, {}, 0);
}
