// The editor's MIX page: made once the editor's widgets exist, handed the editor as its host, and
// given the MIX tab's undo and redo keys in the application. The services the page asks for that
// the editor has no way to provide yet say so in the status line or answer "no". Its play buttons
// go through the editor's audition.

#include "KeywiseAudioProcessorEditor.h"

#include <utility>

void KeywiseAudioProcessorEditor::setUpMixPage()
{
    auto* chordLevel = keywiseProcessor.getFloatParameter (PluginParams::chordGainId);
    auto* followHostTempo = keywiseProcessor.getBoolParameter (PluginParams::hostBpmId);
    jassert (chordLevel != nullptr && followHostTempo != nullptr);

    mixPage = std::make_unique<KeywiseMixComponent> (*this, *chordLevel, *followHostTempo, keywiseProcessor.getMixSession(),
                                                     keywiseProcessor);

    // The page's questions go through the editor's asker like every other page's, so that one
    // scripted asker answers them all in the checks. Its menus stay attached to their buttons.
    mixPage->setAlertPresenter ([this] (const KeywiseAlertRequest& request, std::function<void (int)> answer) { getAsker().askAlert (request, std::move (answer)); });
}

bool KeywiseAudioProcessorEditor::handleMixUndoKey (const juce::KeyPress& key)
{
    if (! application || currentPage != KeywiseEditorPage::mix || mixPage == nullptr)
        return false;

    const auto command = key.getModifiers().isCommandDown();
    const auto shift = key.getModifiers().isShiftDown();
    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());

    if (command && code == 'Z')
    {
        mixPage->undoOrRedo (shift);
        return true;
    }

    if (command && ! shift && code == 'Y')
    {
        mixPage->undoOrRedo (true);
        return true;
    }

    return false;
}

void KeywiseAudioProcessorEditor::openKeyGuide (KeywiseModeRelation::State key, KeywiseKeyGuideView view)
{
    showKeyGuide (key, view);
}

void KeywiseAudioProcessorEditor::auditionTrack (const juce::String& path, double playbackRate, int row)
{
    // The MIX page becomes the audition's source: a row plays on through the Mix, row -1 (the
    // Exclusions page, the current choice) plays the one track.
    toggleAudition (path, playbackRate, (int) KeywiseEditorPage::mix, row);
}

bool KeywiseAudioProcessorEditor::isAuditioningTrack (const juce::String& path, double playbackRate)
{
    // A Mix track plays at its matched tempo, so the same file at another rate is another audition.
    return std::as_const (*this).isAuditioningTrack (path, playbackRate);
}

void KeywiseAudioProcessorEditor::saveGem (const KeywiseLibrary::SavedGem& gem)
{
    // Saved as a Library operation like the Gems page's own changes; the pages take the new list
    // when it completes.
    requestGemOperation (KeywiseLibraryCoordinator::OperationKind::saveGem, gem, 0);
}

bool KeywiseAudioProcessorEditor::importPlaylist (const juce::StringArray& paths)
{
    // A Mix's playlist import takes the audio into the Library without asking for a group.
    return importPlaylist (paths, false);
}
