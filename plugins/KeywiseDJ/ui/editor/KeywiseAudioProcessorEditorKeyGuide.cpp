// The editor's side of the key guide: opening it at a key, its way back, what its track list asks
// of the Library table, and the chord preview it sounds.

#include "KeywiseAudioProcessorEditor.h"

#include "KeywisePathKeys.h"

void KeywiseAudioProcessorEditor::setUpKeyGuide()
{
    keyGuidePage.onClose = [this] { showPage (pageBeforeKeyGuide); };

    auto select = [this] (const juce::String& reference) { selectTrackByReference (reference); };

    auto preview = [this] (const juce::String& reference, const juce::String& path, bool shared) {
        selectTrackByReference (reference);

        if (shared || path.isEmpty())
        {
            showStatus ("This shared track has metadata for planning, but no local audio file");
            return;
        }

        // The guide's tracks play as a Mix track outside the tracklist (row -1), at their own tempo.
        auditionTrack (path, 1.0, -1);
    };

    // A guide track goes into the Mix as the Library page's Add to Mix would place it.
    auto place = [this] (const juce::String& reference, KeywiseTrackPlacement placement) {
        if (const auto* track = mixPage != nullptr ? mixPage->findLibraryTrack (reference) : nullptr)
        {
            if (mixPage->addLibraryTracks ({ *track }, placement))
                showPage (KeywiseEditorPage::mix);

            return;
        }

        showStatus ("That track is no longer available in the ready Library");
    };

    keyGuidePage.setTrackCallbacks (std::move (select), std::move (preview), std::move (place));

    keyGuidePage.stopChordPreview();
    keyGuidePage.onChordPreview = [this] (KeywiseModeRelation::State key, bool start) {
        const auto level = keywiseProcessor.getParams().getFloatValue (PluginParams::chordGainId);
        setChordPreview (characteristicNotes (key), key.root, start, level);
    };
}

void KeywiseAudioProcessorEditor::refreshKeyGuidePlacementTexts()
{
    if (mixPage == nullptr)
        return;

    // The wording of the Mix page's actions for one track of the current Mix.
    const auto actions = mixPage->getAddToMixActions (1);
    keyGuidePage.setPlacementTexts (actions.buttonText, actions.tooltip, actions.menuText, actions.replaceText,
                                    actions.replaceTooltip, actions.enabled, actions.replaceAllowed);
}

void KeywiseAudioProcessorEditor::showKeyGuide (KeywiseModeRelation::State key, KeywiseKeyGuideView view)
{
    refreshKeyGuidePlacementTexts();

    if (currentPage != KeywiseEditorPage::keyGuide)
        pageBeforeKeyGuide = currentPage;

    keyGuidePage.setReturnPageName (pageBeforeKeyGuide == KeywiseEditorPage::mix ? "MIX" : "LIBRARY");

    if (view != KeywiseKeyGuideView::majorMinor)
        keyGuidePage.showAdvancedKey (key);
    else
        keyGuidePage.showKey (key);

    showPage (KeywiseEditorPage::keyGuide);
}

void KeywiseAudioProcessorEditor::openKeyGuide (int root, int mode, int view)
{
    showKeyGuide (KeywiseModeRelation::State (root, mode), view != 0 ? KeywiseKeyGuideView::advancedModes
                                                                     : KeywiseKeyGuideView::majorMinor);
}

float KeywiseAudioProcessorEditor::setChordPreview (const KeywiseTarget::Notes& chord, int root, bool playing, float levelDecibels)
{
    auto& preview = keywiseProcessor.getChordPreview();

    if (playing)
        preview.setChord (chord, juce::jlimit (-1, 11, root));

    const auto gain = setChordLevelDecibels (preview, levelDecibels);
    preview.setGate (playing);
    return gain;
}

bool KeywiseAudioProcessorEditor::selectTrackByReference (const juce::String& reference)
{
    const auto key = pathKeyFor (reference);

    for (size_t row = 0; row < viewTracks.size(); ++row)
    {
        const auto& track = viewTracks[row];
        auto matches = pathKeyFor (track.getReference()) == key;

        for (int i = 0; ! matches && i < track.pathAliases.size(); ++i)
            matches = samePathKey (track.pathAliases[i], reference);

        if (matches)
        {
            libraryTable.selectRow ((int) row);
            return true;
        }
    }

    return false;
}
