// What other pages place in the Mix: Library tracks added or put in place of the selected slot,
// and saved Gem pairs. Every placed track is locked, so that a later generation keeps it, and
// every placement is one undo step.
//
// A placement asked for while the page cannot record it (the Mix still opening, or a worker answer
// on its way that will replace the document) is refused before anything changes: the change would
// otherwise stay uncommitted and vanish under the worker's answer while the caller reports success.

#include "KeywiseMixComponent.h"

#include "KeywiseBpmMatch.h"
#include "KeywisePathKeys.h"
#include "KeywiseSettingOptions.h"
#include "KeywiseTransitionProvenance.h"

#include <cmath>

// Both placements take the same path: refuse while the page cannot record, check each track
// against the Mix's BPM and key rules, stop generation, copy the document, change the slots,
// record provenance against the copy, commit once and select the placed row. The checks come
// before the first change, so a refusal leaves the document alone. Only placeGemPair can still
// fail after that, and its failure puts the copy back. Provenance is recorded between the change
// and the commit, so that the undo step holds both.
bool KeywiseMixComponent::canEditFromOtherPage()
{
    if (documentReady && ! awaitingWorker && ! (application && activeMixId.isEmpty()))
        return true;

    host.showStatus ("The Mix is still opening; try again in a moment");
    return false;
}

//==============================================================================
KeywiseMixComponent::AddToMixActions KeywiseMixComponent::getAddToMixActions (int selectedLibraryTracks) const
{
    // The wording depends on the same single-selection test that addLibraryTracks uses to choose
    // the position, so the label matches where the tracks will land.
    const auto single = hasSingleTrackSelection();
    const auto one = selectedLibraryTracks == 1;

    AddToMixActions actions;
    actions.buttonText = single ? "Add After" : "Add to Tracklist";
    // One Library track with no single tracklist row gives "Add to End of Tracklist and Lock";
    // three with one row selected give "Insert Selected Tracks After Selected Track and Lock".
    actions.menuText = one && single ? "Insert After Selected Track and Lock"
                       : one         ? "Add to End of Tracklist and Lock"
                       : single      ? "Insert Selected Tracks After Selected Track and Lock"
                                     : "Add Selected Tracks to End of Tracklist and Lock";
    actions.tooltip = juce::String (single ? "Insert selected ready tracks after the selected track"
                                           : "Add selected ready tracks to the end of the tracklist")
                      + "\nAdded tracks are locked so generation keeps them. Use the Mix track menu to unlock them and allow replacement.";
    actions.replaceText = "Replace Selected Track and Lock";
    actions.replaceTooltip = single ? "Replace the selected track with the selected Library track\nThe replacement is locked so "
                                      "generation keeps it. Use the Mix track menu to unlock it and allow replacement."
                                    : "Select one track to make replacement available";
    // Does not follow the page's state: a page that is not ready refuses with a status message
    // when addLibraryTracks is called.
    actions.enabled = true;
    actions.replaceAllowed = one && single;
    return actions;
}

bool KeywiseMixComponent::addLibraryTracks (const std::vector<KeywiseTrackRecord>& tracks, KeywiseTrackPlacement placement)
{
    // An empty list is turned away first because tracks.front() is read below. It returns false
    // without a status message.
    if (tracks.empty() || ! canEditFromOtherPage())
        return false;

    const auto replace = placement == KeywiseTrackPlacement::replace;
    const auto& match = document.settings.match;
    // With no Mix BPM yet, the first track sets the tempo for the whole list: if it has 128 BPM,
    // the tracks after it are judged against 128.
    const auto mixBpm = getMixBpm().value_or (roundedBpm (tracks.front().getEffectiveBpm()));

    // The whole list is checked before a single slot changes, so one unfit track refuses them all
    // instead of leaving half of them placed.
    for (const auto& track : tracks)
    {
        const auto bpm = track.getEffectiveBpm();
        const auto fit = matchTrackBpm (bpm, mixBpm, match);
        juce::String message;

        if (! fit.matched)
        {
            message = track.fileName + " "
                      + (std::isfinite (bpm) && bpm > 0.0 ? "is " + formatBpm (bpm) + " BPM" : juce::String ("has no BPM"))
                      + ", which does not satisfy this Mix's " + bpmStrategyOption (match.bpmStrategy).label + " rule";

            if (std::isfinite (mixBpm) && mixBpm > 0.0)
                message << " at " << formatBpmNumber (mixBpm) << " BPM";

            message << ".\n\nChange the Mix BPM or BPM rule, or choose another track.";
        }
        else if (! track.fitsAllowedKeys (match, fit.pitchShiftSemitones))
        {
            // A key that is allowed as stored can fall outside the rule once the BPM match shifts
            // the pitch, so the message mentions the adjustment for a shift other than 0.
            message = track.fileName + " is outside this Mix's Allowed Keys"
                      + (fit.pitchShiftSemitones != 0 ? " after its BPM pitch adjustment" : "")
                      + ".\n\nChange Allowed Keys, or choose another track.";
        }

        if (message.isNotEmpty())
        {
            // The status line gets only the first line of the message; the advice after it appears
            // in the warning.
            host.showStatus (message.upToFirstOccurrenceOf ("\n", false, false));
            showWarning (replace ? "Cannot replace track" : "Cannot add track to tracklist", message);
            return false;
        }
    }

    const auto rows = getSelectedTrackRows();
    // -1 means that there is no single selected row. An add then goes to the end, and a
    // replacement is refused.
    const auto selectedRow = hasSingleTrackSelection() ? rows.front() : -1;

    // Also keeps the slot lookup below from being indexed with -1.
    if (replace && (tracks.size() != 1 || selectedRow < 0))
    {
        host.showStatus ("Select one Library track and one tracklist track to replace");
        return false;
    }

    stopGenerationForEdit();
    // Taken before the first slot changes, because recordManualProvenance needs the earlier
    // document to compare with.
    const auto before = document;
    int lastRow = -1;
    juce::String action;

    if (replace)
    {
        const auto reference = tracks.front().getReference();
        auto& slot = document.slots[(size_t) selectedRow];
        slot.path = reference;
        slot.locked = true;
        // The old approval belonged to the transition into the track that leaves. If it stayed
        // with a value other than none, recordEditedTransitions would pass this slot over.
        slot.incomingApproval = {};
        // Placing a track by hand overrides its exclusion, both for this slot and for the whole
        // Mix.
        removePathsWithPathKey (slot.excludedPaths, reference);
        removePathsWithPathKey (document.excludedPaths, reference);
        lastRow = selectedRow;
        action = "Replace Tracklist Track";
    }
    else
    {
        // Rows count from 0. With row 2 selected, three tracks go in at 3, 4 and 5, and lastRow
        // ends at 5; with nothing selected in a Mix of ten, the first goes in at 10.
        auto position = selectedRow >= 0 ? selectedRow + 1 : (int) document.slots.size();

        for (const auto& track : tracks)
        {
            KeywiseMixPlanner::Slot slot;
            slot.path = track.getReference();
            slot.locked = true;
            // Keeps the insert iterator between begin and end, both of which are valid places to
            // insert.
            position = juce::jlimit (0, (int) document.slots.size(), position);
            document.slots.insert (document.slots.begin() + position, std::move (slot));
            // Stepping past the new slot keeps the tracks in the order they were given.
            lastRow = position++;
        }

        action = tracks.size() == 1 ? "Add Track to Tracklist" : "Add Tracks to Tracklist";
    }

    document.normalise();
    recordManualProvenance (before);
    commitTracklistEdit (action);
    selectSingleRow (lastRow);

    const auto count = juce::String ((int) tracks.size());

    // The messages count tracks from 1. For an insertion the number names the track in front of
    // the new ones.
    if (replace)
        host.showStatus ("Replaced track " + juce::String (selectedRow + 1) + " with a locked track");
    else if (selectedRow < 0)
        host.showStatus (tracks.size() == 1 ? juce::String ("Added a locked track to the tracklist")
                                            : "Added " + count + " locked tracks to the tracklist");
    else
        host.showStatus ("Inserted " + count + (tracks.size() == 1 ? " locked track after track " : " locked tracks after track ")
                         + juce::String (selectedRow + 1));

    return true;
}

//==============================================================================
bool KeywiseMixComponent::placeSavedGem (const KeywiseLibrary::SavedGem& gem, int position, bool replaceTracklist,
                                         const juce::String& message)
{
    // The pair is looked up and judged through the Library's tracks, so it has to wait for a
    // current Library.
    if (! libraryCurrent)
    {
        host.showStatus ("The mix library is still loading");
        return false;
    }

    if (! canEditFromOtherPage())
        return false;

    const auto* source = findLibraryTrack (gem.sourcePath);
    const auto* destination = findLibraryTrack (gem.destinationPath);

    if (source == nullptr || destination == nullptr)
    {
        // Collects both paths, so that one message names everything that is missing.
        juce::StringArray missing;

        if (source == nullptr)
            missing.add (gem.sourcePath);

        if (destination == nullptr)
            missing.add (gem.destinationPath);

        host.showStatus ("Cannot use saved gem in Mix; unavailable or incomplete: " + missing.joinIntoString (", "));
        return false;
    }

    const auto& match = document.settings.match;
    // Without a Mix BPM the source sets the tempo, and the destination has to fit that.
    const auto mixBpm = getMixBpm().value_or (roundedBpm (source->getEffectiveBpm()));

    if (! source->fitsMix (mixBpm, match) || ! destination->fitsMix (mixBpm, match))
    {
        host.showStatus ("Cannot use saved gem in Mix; its source or destination does not satisfy the Mix BPM or Allowed Keys");
        return false;
    }

    stopGenerationForEdit();
    const auto before = document;
    auto evaluation = evaluateTransition (*source, *destination, match, mixBpm, KeywiseTransitionOrigin::savedGem,
                                          KeywiseOriginContext::of (KeywiseTransitionOrigin::savedGem, gem.rank));
    const auto placed = document.placeGemPair (source->getReference(), destination->getReference(), position, replaceTracklist);

    if (! placed.isPlaced())
    {
        // Takes back whatever placeGemPair changed before it failed, so the refusal leaves no
        // trace in the document.
        document = before;
        host.showStatus ("Could not place the saved gem in Mix");
        return false;
    }

    recordManualProvenance (before);
    // Written after recordManualProvenance, so the pair's own transition ends up with the saved
    // Gem origin and rank whatever the manual record left there.
    auto& approval = document.slots[(size_t) placed.destinationIndex].incomingApproval;
    approval.transitionProvenance = makeTransitionProvenance (*source, *destination, document.settings,
                                                              transitionPresetActions.getTransitionPresetLabel(), mixBpm,
                                                              KeywiseTransitionOrigin::savedGem, std::move (evaluation), gem.rank);
    commitTracklistEdit ("Place Gem Transition");
    selectSingleRow (placed.destinationIndex);
    refreshKind (ChangeKind::selection);
    host.showStatus (message + ". Both tracks are locked");
    return true;
}

bool KeywiseMixComponent::insertSavedGemAfterSelection (const KeywiseLibrary::SavedGem& gem)
{
    if (! hasSingleTrackSelection())
    {
        host.showStatus ("Select a Mix track before choosing an insertion point");
        return false;
    }

    // row + 1 serves twice: for row 4 it is the insert position 5 and also the number, counted
    // from 1, of the track named in the message.
    const auto row = getSelectedTrackRows().front();
    return placeSavedGem (gem, row + 1, false, "Inserted saved Gem pair after track " + juce::String (row + 1));
}
