// Audition: one track at a time through the processor's track player, opened on the audition
// loader's thread. A play request for the loaded track toggles pause; any other loads the track;
// an audition started from a row plays on through its list when the track ends. The transport row
// and the loudness controls beside it follow the player on every tick.

#include "KeywiseAudioProcessorEditor.h"

#include "KeywiseAuditionLevels.h"
#include "KeywisePathKeys.h"
#include "PluginPathText.h"

#include <cfloat>
#include <cmath>

namespace
{
juce::String fileNameOf (const juce::String& path)
{
    // Cut on bytes: JUCE's character search misreads a name that is no UTF-8.
    return displayFileNameOfPath (path);
}

// A row still marked notChecked passes as available, so a file nobody has looked at yet may be
// tried; handleAuditionLoaded marks it if the load finds it gone.
bool isUnavailableCode (int code) noexcept
{
    return code == KeywiseTrackAvailability::fileUnavailable || code == KeywiseTrackAvailability::storageUnavailable;
}
} // namespace

// The relative test scales with the larger rate: 1.0 and 1.0000001 differ by 1e-7, far above the
// epsilon of about 2.2e-16, so they are two rates and the track is loaded anew. A NaN on either
// side fails both comparisons and matches nothing.
bool KeywiseAudioProcessorEditor::sameRate (double a, double b) noexcept
{
    // Absolutely within the smallest normal double, or relatively within the double epsilon.
    const auto difference = std::abs (a - b);
    return difference <= DBL_MIN || difference <= DBL_EPSILON * juce::jmax (std::abs (a), std::abs (b));
}

// Without a Mix page a null track goes to the level code, so the gain can be asked for at times
// when the page does not exist. refreshPlaybackControls asks again on its ticks, which is how a
// changed analysis reaches a track that is already loaded.
float KeywiseAudioProcessorEditor::getTrackGainDb (const juce::String& path) const
{
    // The Mix page's Library holds the level analyses for the Mix's key context.
    return KeywiseAuditionLevels::recommendedGainDb (mixPage != nullptr ? mixPage->findLibraryTrack (path) : nullptr);
}

juce::String KeywiseAudioProcessorEditor::noOutputText (const juce::String& path)
{
    return "No audio output is open; " + fileNameOf (path) + " plays once an output device is chosen";
}

// Both parts are decibels, so they add: a track gain of -3 dB with a pre-limiter gain of +1.5 dB
// plays at -1.5 dB. Whoever changes trackGainDb or preLimiterGainDb has to call this afterwards,
// as the player gets nothing but the sum.
void KeywiseAudioProcessorEditor::writeAuditionGain()
{
    keywiseProcessor.getTrackPlayer().setAuditionGainDecibels (trackGainDb + preLimiterGainDb);
}

//==============================================================================
void KeywiseAudioProcessorEditor::toggleAudition (const juce::String& path, double rate, int sourcePage, int row)
{
    // Checked before anything is stored, so a bad rate leaves the running audition with its source
    // page and row.
    if (! std::isfinite (rate) || rate <= 0.0)
        return;

    // Compared before the next two lines overwrite the old source. For page 0 the row does not
    // matter, so a track whose row moved after a new sort still pauses. On other pages the row
    // counts: with one track in rows 2 and 5, a request from row 5 while row 2 plays starts the
    // track again instead of pausing it.
    const auto sameSource = sourcePage == auditionSourcePage && (sourcePage == 0 || row == auditionRow);
    auditionSourcePage = sourcePage;
    auditionRow = row;

    // The gain belongs to the requested track and is in place before either path below can start
    // the transport.
    trackGainDb = getTrackGainDb (path);
    writeAuditionGain();

    // A second request for the track that is already loading changes nothing but the remembered
    // source: the load neither restarts nor turns into a pause. The same path at another rate goes
    // on and replaces the load.
    if (auditionLoader->isLoading() && samePathKey (auditionLoader->getLoadingPath(), path)
        && sameRate (auditionLoader->getLoadingRate(), rate))
        return;

    auto& player = keywiseProcessor.getTrackPlayer();

    // A negative row means the request names no row, so path and rate alone decide whether it is
    // the loaded track.
    if ((row < 0 || sameSource) && player.hasReaderSource() && samePathKey (player.getLoadedPath(), path)
        && sameRate (player.getPlaybackRate(), rate))
    {
        // Another track may be loading while the old one is still in the player. Dropping that
        // load keeps it from taking over later; since startAudition had stopped the transport and
        // cleared the wait, the toggle that follows then resumes the old track.
        cancelAuditionLoad();
        toggleAuditionPause();
        return;
    }

    startAudition (path, rate);
}

void KeywiseAudioProcessorEditor::startAudition (const juce::String& path, double rate)
{
    // Both flags are cleared before the load, and resumeAudition sets them again after a
    // successful one. Left set, awaitingOutput would make a later tick start the old track after a
    // failed load.
    playThrough = false;
    awaitingOutput = false;
    keywiseProcessor.getTrackPlayer().getTransport().stop();

    KeywiseAuditionLoader::LoadRequest request;
    request.path = path;
    request.playbackRate = rate;
    // The request goes to the loader and this method returns; the player receives the new track in
    // handleAuditionLoaded, where playback also starts.
    auditionLoader->requestLoad (std::move (request));

    showStatus ("Loading " + fileNameOf (path) + "...");
    refreshPlaybackControls();
}

void KeywiseAudioProcessorEditor::handleAuditionLoaded (KeywiseAuditionLoader::LoadResult result)
{
    // Copied first, because the next line moves the track into the player and the failure branch
    // still needs its path.
    const auto path = result.track.path;
    const auto error = keywiseProcessor.getTrackPlayer().load (std::move (result.track), result.playbackRate);

    if (error.isEmpty())
    {
        resumeAudition();
        refreshPlaybackControls();
        return;
    }

    showStatus ("Playback failed: " + error);

    // The missing file is recognised by the exact wording of the player's error, so the two texts
    // have to change together. Other errors leave the Library's marks alone.
    if (error == "Audio file does not exist")
    {
        // The loop does not stop at the first match, since one file may stand in several rows of
        // the view and each of them has to show it as missing.
        for (size_t row = 0; row < viewTracks.size(); ++row)
        {
            if (samePathKey (viewTracks[row].path, path))
            {
                // The availability list can be shorter than the view. With 3 entries, 10 tracks
                // and a match in row 5 it grows to 10, the new ones notChecked, before entry 5 is
                // written.
                if (viewAvailability.size() <= row)
                    viewAvailability.resize (viewTracks.size(), KeywiseTrackAvailability::notChecked);

                viewAvailability[row] = KeywiseTrackAvailability::fileUnavailable;
            }
        }

        // The revision is part of the StepQuery in refreshPlaybackControls. Raising it makes the
        // neighbours be looked up again, now that findAdjacentLibraryRow has to pass over the
        // marked rows.
        ++libraryViewRevision;

        libraryTable.updateContent();
        libraryTable.repaint();
        reloadLibrary (true, true);
    }

    refreshPlaybackControls();
}

void KeywiseAudioProcessorEditor::cancelAuditionLoad()
{
    if (auditionLoader->isLoading())
        auditionLoader->cancel();
}

void KeywiseAudioProcessorEditor::toggleAuditionPause()
{
    auto& player = keywiseProcessor.getTrackPlayer();

    // With nothing loaded there is nothing to pause or resume, and the status line stays as it is.
    if (! player.hasReaderSource())
        return;

    // Waiting for an output counts as playing: the button gives up the wait.
    if (player.getTransport().isPlaying() || awaitingOutput)
    {
        playThrough = false;
        // As long as this is set, refreshPlaybackControls starts the track once an output opens,
        // so a pause has to clear it even if the transport never ran.
        awaitingOutput = false;
        player.getTransport().stop();
        showStatus ("Paused " + fileNameOf (player.getLoadedPath()));
    }
    else
    {
        resumeAudition();
    }

    refreshPlaybackControls();
}

// Starts after a load, a pause, a move of the position slider or a change of the output all come
// through here, so the check for an output and the play-through choice are made in one place.
void KeywiseAudioProcessorEditor::resumeAudition()
{
    auto& player = keywiseProcessor.getTrackPlayer();
    // Row -1 plays the one track alone, row 0 or above goes on through its list. It is set before
    // the early return below so that the choice also holds for a track that has to wait.
    playThrough = auditionRow >= 0;

    // Without an output a started transport is never pulled and would stand at 0:00 while the
    // window says it plays: the track waits, and the timer starts it once an output opens.
    if (player.hasReaderSource() && ! player.hasOutput())
    {
        awaitingOutput = true;
        showStatus (noOutputText (player.getLoadedPath()));
        return;
    }

    awaitingOutput = false;

    // The player's play starts from 0 s after the end and re-arms its gain stage.
    if (player.hasReaderSource())
        player.play();

    showStatus ("Playing " + fileNameOf (player.getLoadedPath()));
}

//==============================================================================
void KeywiseAudioProcessorEditor::auditionLibraryRow (int row)
{
    if (! isRowIndexValid (row))
        return;

    // The checks run from what cannot be played at all to what may come back: a shared track has
    // no local file whatever its availability says.
    const auto& track = viewTracks[(size_t) row];

    if (track.isSharedCollectionTrack())
    {
        showStatus ("This shared track has metadata for planning, but no local audio file");
        return;
    }

    if (isUnavailableCode (availabilityOf (row)))
    {
        libraryTable.updateContent();
        showStatus ("Audio file is unavailable");
        return;
    }

    // Page 0 is the source for which toggleAudition ignores the row, and rate 1.0 is the file's
    // own speed.
    toggleAudition (track.path, 1.0, 0, row);
}

bool KeywiseAudioProcessorEditor::isLibraryRowPlaying (int row) const
{
    return isRowIndexValid (row) && isTrackPlaying (viewTracks[(size_t) row].path);
}

// A track that waits for an output does not count as playing, because its transport is stopped.
// The rate is ignored, so a Library row also shows as playing when the Mix plays the same file at
// another rate; isAuditioningTrack adds that comparison.
bool KeywiseAudioProcessorEditor::isTrackPlaying (const juce::String& path) const
{
    auto& player = keywiseProcessor.getTrackPlayer();
    return player.getTransport().isPlaying() && player.hasReaderSource() && samePathKey (player.getLoadedPath(), path);
}

bool KeywiseAudioProcessorEditor::isAuditioningTrack (const juce::String& path, double rate) const
{
    return isTrackPlaying (path) && sameRate (keywiseProcessor.getTrackPlayer().getPlaybackRate(), rate);
}

int KeywiseAudioProcessorEditor::findAdjacentLibraryRow (const juce::String& path, int direction) const
{
    const auto key = pathKeyFor (path);
    const auto rows = (int) viewTracks.size();
    auto start = -1;

    // A file can occur more than once, so the selected row decides where to start if it holds the
    // track. Take the rows A, B, A, C with A loaded: with the second A selected, next gives C;
    // with no A selected, next starts at the first A and gives B.
    if (const auto first = libraryTable.getSelectedRow (0); isRowIndexValid (first) && pathKeyFor (viewTracks[(size_t) first].path) == key)
        start = first;
    else if (direction < 0)
    {
        // Going back without a matching selection starts from the last occurrence, so that every
        // earlier row can still be reached.
        for (int row = rows - 1; row >= 0 && start < 0; --row)
            if (pathKeyFor (viewTracks[(size_t) row].path) == key)
                start = row;
    }
    else
    {
        for (int row = 0; row < rows && start < 0; ++row)
            if (pathKeyFor (viewTracks[(size_t) row].path) == key)
                start = row;
    }

    // The loaded track may be missing from the view, for instance under a filter, and then it has
    // no neighbours. Direction 0 has to leave here too, since the next line would take it for a
    // step forward.
    if (start < 0 || direction == 0)
        return -1;

    const auto step = direction < 0 ? -1 : 1;

    // The search ends at the edges of the view and does not wrap round.
    for (int row = start + step; row >= 0 && row < rows; row += step)
    {
        // Other rows with the loaded file are passed over along with the unplayable ones. Playing
        // such a row would reach toggleAudition with the same path, which for the Library means
        // pause and not a step.
        const auto& track = viewTracks[(size_t) row];

        if (track.isSharedCollectionTrack() || track.path.isEmpty() || isUnavailableCode (availabilityOf (row))
            || pathKeyFor (track.path) == key || ! trackStaging->canDragFile (track.path))
            continue;

        return row;
    }

    return -1;
}

bool KeywiseAudioProcessorEditor::canStepAudition (int direction)
{
    auto& player = keywiseProcessor.getTrackPlayer();

    if (! player.hasReaderSource())
        return false;

    // The buttons answer for the page on show, whichever page the audition was started from.
    if (currentPage == KeywiseEditorPage::library)
        return findAdjacentLibraryRow (player.getLoadedPath(), direction) >= 0;

    // The row is an index into the list of the page that started the audition. On another page it
    // would point at an unrelated row, so -1 is passed instead.
    const auto hint = auditionSourcePage == (int) currentPage ? auditionRow : -1;

    if (currentPage == KeywiseEditorPage::gems)
        return gemsPage.findPlayableRow (player.getLoadedPath(), direction, hint) >= 0;

    if (currentPage == KeywiseEditorPage::mix && mixPage != nullptr)
        return mixPage->findAdjacentPlayableRow (player.getLoadedPath(), player.getPlaybackRate(), direction, hint) >= 0;

    return false;
}

void KeywiseAudioProcessorEditor::stepAudition (int direction, int page)
{
    auto& player = keywiseProcessor.getTrackPlayer();

    // During a load the player still reports the previous track, so a second step would be counted
    // from there and could ask for the same neighbour again.
    if (! player.hasReaderSource() || auditionLoader->isLoading() || direction == 0)
        return;

    if (page == (int) KeywiseEditorPage::gems)
    {
        playNextGemRow (direction);
        return;
    }

    if (page == (int) KeywiseEditorPage::mix && mixPage != nullptr)
    {
        const auto hint = auditionSourcePage == page ? auditionRow : -1;

        // The Mix page plays the row through its host's auditionTrack, at the row's own rate.
        if (const auto row = mixPage->findAdjacentPlayableRow (player.getLoadedPath(), player.getPlaybackRate(), direction, hint); row >= 0)
            mixPage->auditionRow (row);

        return;
    }

    if (page != (int) KeywiseEditorPage::library)
        return;

    if (const auto row = findAdjacentLibraryRow (player.getLoadedPath(), direction); row >= 0)
    {
        // Selecting the row first scrolls it into view and gives findAdjacentLibraryRow its start
        // for the next step, which matters when the file occurs twice.
        libraryTable.selectRow (row, false, true);
        auditionLibraryRow (row);
    }
}

//==============================================================================
void KeywiseAudioProcessorEditor::refreshPlaybackControls()
{
    // The Mix page is made after the transport and goes first when the window closes.
    if (mixPage == nullptr)
        return;

    auto& player = keywiseProcessor.getTrackPlayer();
    const auto loaded = player.hasReaderSource();
    const auto playing = player.getTransport().isPlaying();
    // Without an output the player knows no device rate; the time label shows the track's own length.
    const auto length = ! loaded ? 0.0 : player.hasOutput() ? player.getLengthSeconds()
                                                            : player.getTrackLengthSeconds();
    const auto position = loaded ? player.getPositionSeconds() : 0.0;
    const auto loading = auditionLoader->isLoading();

    // Without a loaded track the wait has nothing to start.
    if (awaitingOutput && ! loaded)
        awaitingOutput = false;

    // An output that closed under a playing track: the track waits for the next one.
    if (loaded && playing && ! player.hasOutput())
    {
        // The stop has to come before the recursive call: with the transport still playing, that
        // call would enter this branch again without end. After it, resumeAudition records the
        // wait and the second pass goes straight through.
        player.getTransport().stop();
        resumeAudition();
        refreshPlaybackControls();
        return;
    }

    // A running load holds this back, as its result will start playback itself. resumeAudition
    // clears awaitingOutput, so the repeated refresh does not come here again.
    if (awaitingOutput && player.hasOutput() && ! loading)
    {
        resumeAudition();
        refreshPlaybackControls();
        return;
    }

    if (loaded)
    {
        // The gain can change while the track stays loaded, for example with the Mix's key
        // context, so it is compared on each tick and written when it differs.
        if (const auto gain = getTrackGainDb (player.getLoadedPath()); gain != trackGainDb)
        {
            trackGainDb = gain;
            writeAuditionGain();
        }
    }

    const auto shownPath = loaded ? player.getLoadedPath() : juce::String();

    // The tables and pages draw their play marks from the player's state, and repainting them on
    // every tick would be wasteful; they are redrawn when the track or the playing state changes.
    if (shownPath != lastShownTrack || playing != lastShownPlaying)
    {
        lastShownTrack = shownPath;
        lastShownPlaying = playing;
        libraryTable.repaint();
        mixPage->getMixTable().repaint();
        mixPage->getExclusionsPage().repaint();
        gemsPage.repaint();
        playButton.repaint();
    }

    positionSlider.setTooltip (loaded ? displayTextOfPath (player.getLoadedPath()) + "\nRecommended track gain: " + KeywiseAuditionLevels::formatGainDb (trackGainDb)
                                            + "\nMix pre-limiter gain: " + KeywiseAuditionLevels::formatGainDb (preLimiterGainDb)
                                            + "\nApplied total gain: " + KeywiseAuditionLevels::formatGainDb (trackGainDb + preLimiterGainDb)
                                      : juce::String());
    timeLabel.setText (loaded ? formatDuration (position, "0:00") + " / " + formatDuration (length, "0:00") : juce::String ("0:00 / 0:00"),
                       juce::dontSendNotification);

    // The controls are off during a load because the player still holds the previous track; a seek
    // would start that one again.
    const auto ready = loaded && ! loading;
    positionSlider.setEnabled (ready);
    playButton.setEnabled (ready);

    // Finding the neighbours walks the view: only when the track, the view, the selection, the page
    // or the Mix's tracklist changed since the last tick.
    const StepQuery query { shownPath, libraryViewRevision, libraryTable.getSelectedRow (0), (int) currentPage,
                            auditionSourcePage, auditionRow, mixPage->getContentRebuildCount(), mixPage->getMixTable().getSelectedRow (0) };

    if (! (query == lastStepQuery))
    {
        lastStepQuery = query;
        canStepBack = canStepAudition (-1);
        canStepForward = canStepAudition (1);
    }

    // The cached answers are combined with the current load state here, so a starting or ending
    // load needs no new search.
    previousButton.setEnabled (ready && canStepBack);
    nextButton.setEnabled (ready && canStepForward);

    refreshStatusLine();

    // While this flag is set the slider's onValueChange returns at once. Otherwise following the
    // player could be taken for a seek by the user, which also starts playback.
    const juce::ScopedValueSetter<bool> updating (positionSliderUpdating, true);
    // The range never becomes empty: a length of 0.4 s or no track gives a maximum of 1, a length
    // of 215 s gives 215.
    const auto maximum = loaded && length > 1.0 ? length : 1.0;

    if (positionSlider.getMaximum() != maximum)
        positionSlider.setRange (0.0, maximum);

    // A thumb held by the user is left alone, or the tick would pull it back to the playing
    // position.
    if (! positionSlider.isMouseButtonDown())
        positionSlider.setValue (position, juce::dontSendNotification);
}

void KeywiseAudioProcessorEditor::refreshMixLoudnessControls()
{
    if (mixPage == nullptr)
        return;

    const auto plan = getMixLoudnessPlan();
    const auto& document = keywiseProcessor.getMixSession().getDocument();
    const auto target = document.settings.targetLufs;
    const auto name = document.name.isNotEmpty() ? document.name : juce::String ("Untitled Mix");
    const auto tooltip = "Active Mix: " + name
                         + "\nSet the K-weighted integrated loudness target saved with this Mix. Track gain recommendations stay fixed; "
                           "only the common pre-limiter gain changes.";

    mixTargetLabel.setTooltip (tooltip);
    targetSlider.setTooltip (tooltip);
    targetSlider.setEnabled (mixPage->isDocumentReady() && ! mixPage->isAwaitingWorker());

    // During a drag the document must not push its value back into the slider; the flag keeps the
    // write below from returning to the document as a new target.
    if (! targetSlider.isMouseButtonDown())
    {
        const juce::ScopedValueSetter<bool> updating (targetSliderUpdating, true);
        targetSlider.setValue (target, juce::dontSendNotification);
    }

    // Applied during a drag as well, so the gain follows the target while it moves.
    applyLoudnessPlan (plan, target);
}

KeywiseAuditionLevels::Plan KeywiseAudioProcessorEditor::getMixLoudnessPlan() const
{
    if (mixPage == nullptr)
        return {};

    const auto summary = mixPage->computeLoudnessPlan();
    return { summary.level, summary.busGain, summary.measuredCount, summary.trackCount };
}

void KeywiseAudioProcessorEditor::applyLoudnessPlan (const KeywiseAuditionLevels::Plan& plan, double target)
{
    const auto gain = KeywiseAuditionLevels::preLimiterGainDb (plan);

    // For example, a gain going from -2.0 to -2.4 dB is written without a word, while -2.0 to -2.6
    // dB is announced if a track is playing and the target is the one seen last time.
    if (gain != preLimiterGainDb)
    {
        const auto change = (double) gain - (double) preLimiterGainDb;
        preLimiterGainDb = gain;
        writeAuditionGain();

        // A change that comes with a new target is the user's own doing: applied silently.
        if (target == lastTargetSeen && std::abs (change) >= 0.5 && keywiseProcessor.getTrackPlayer().getTransport().isPlaying())
            announcePlaybackLevelChange (change, plan, target);
    }

    // Stored after the comparison above, so a new target silences the gain change that comes with
    // it and later changes at the same target are announced again.
    lastTargetSeen = target;
    // Called on every refresh, not just after a change, because the fade needs a new alpha each
    // time.
    updateLevelHighlight();

    const auto text = KeywiseAuditionLevels::preLimiterLabelText (plan);

    if (loudnessLabel.getText() != text)
        loudnessLabel.setText (text, juce::dontSendNotification);

    loudnessLabel.setTooltip (KeywiseAuditionLevels::preLimiterTooltip (plan, target));
}

void KeywiseAudioProcessorEditor::announcePlaybackLevelChange (double change, const KeywiseAuditionLevels::Plan& plan, double target)
{
    showStatus (KeywiseAuditionLevels::announcement (change, plan, target));
    // The start time has to be set before the highlight is updated, which computes its strength
    // from it.
    gainCueStartMs = now();
    updateLevelHighlight();
}

void KeywiseAudioProcessorEditor::updateLevelHighlight()
{
    // The highlight falls from 1 to 0 over 2000 ms. After 500 ms k is 0.75, and an opaque colour
    // gets an alpha of 0.75 * 0.3 * 255, rounded to 57. Later times are clamped to 0, which leaves
    // the background transparent.
    const auto k = juce::jlimit (0.0, 1.0, 1.0 - (now() - gainCueStartMs) / 2000.0);
    const auto colour = loudnessLabel.findColour (juce::TextButton::buttonOnColourId);
    const auto alpha = juce::jmin (255, juce::roundToInt (k * 0.3 * colour.getAlpha()));
    const auto background = colour.withAlpha ((juce::uint8) alpha);

    // Once the fade is over the colour stays equal, so the ticks cause no further repaint.
    if (loudnessLabel.findColour (juce::Label::backgroundColourId) != background)
        loudnessLabel.setColour (juce::Label::backgroundColourId, background);
}
