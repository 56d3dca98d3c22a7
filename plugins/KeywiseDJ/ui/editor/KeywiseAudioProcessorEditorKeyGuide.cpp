// The editor's side of the key guide: opening it at a key, its way back, what its track list asks
// of the Library table, and the chord preview it sounds.

#include "KeywiseAudioProcessorEditor.h"

#include "KeywisePathKeys.h"

void KeywiseAudioProcessorEditor::setUpKeyGuide()
{
    keyGuidePage.onClose = [this] { showPage (pageBeforeKeyGuide); };

    auto select = [this] (const juce::String& reference) { selectTrackByReference (reference); };

    auto preview = [this] (const juce::String& reference, const juce::String& path, bool shared)
    {
        selectTrackByReference (reference);

        if (shared || path.isEmpty())
        {
            showStatus ("This shared track has metadata for planning, but no local audio file");
            return;
        }

        // Playing the local file (as the Mix page's audition, row -1) comes with audition.
    };

    // Placing a track needs the Mix page's ready Library, and the guide's placement texts come from
    // the Mix page's add actions (setPlacementTexts whenever the Library selection changes); until
    // the Mix page exists the placement callback stays empty, so Add to Mix and Replace stay disabled.
    keyGuidePage.setTrackCallbacks (std::move (select), std::move (preview), {});

    keyGuidePage.stopChordPreview();
    keyGuidePage.onChordPreview = [this] (KeywiseModeRelation::State key, bool start)
    {
        const auto level = keywiseProcessor.getParams().getFloatValue (PluginParams::chordGainId);
        setChordPreview (characteristicNotes (key), key.root, start, level);
    };
}

void KeywiseAudioProcessorEditor::showKeyGuide (KeywiseModeRelation::State key, KeywiseKeyGuideView view)
{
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
