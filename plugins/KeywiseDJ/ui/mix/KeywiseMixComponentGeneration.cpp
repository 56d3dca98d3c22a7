// Tracklist generation, the target track count, the Mix BPM, the host tempo and the source
// controls, and the page's timer that polls the host tempo, the generator and the document worker.
//
// The planner request refers to the page's own Library track list; setLibrary keeps new data aside
// while a run is active, so that list never changes under the generator's thread.

#include "KeywiseMixComponent.h"

#include "KeywiseMixGenerationText.h"
#include "KeywiseKeyTextReader.h"
#include "KeywisePathKeys.h"

#include <cmath>

namespace
{
// Both limits are inclusive and apply to a typed Mix BPM only; a tempo reported by the host is not
// held to them.
constexpr double lowestMixBpm = 40.0;
constexpr double highestMixBpm = 300.0;
// No Library group carries this id, so pruneUnknownGroups has to spare it by name and
// updateSourceButton supplies its label itself.
const juce::String ungroupedId ("__ungrouped__");

bool sameTarget (const std::optional<double>& a, const std::optional<double>& b)
{
    // Two empty values are the same (Auto stays Auto), an empty one and a number differ, and two
    // numbers are compared exactly. The emptiness test comes first because the values may only be
    // read when both exist.
    return a.has_value() == b.has_value() && (! a.has_value() || *a == *b);
}

// The track's own tempo as the Mix BPM when the Mix has none.
double ownRoundedBpm (double bpm)
{
    // An unusable tempo becomes 0.0, so the caller still has a number to pass on: 127.6 gives 128,
    // while NaN, 0 or -1 gives 0.
    return std::isfinite (bpm) && bpm > 0.0 ? std::round (bpm) : 0.0;
}
} // namespace

//==============================================================================
void KeywiseMixComponent::timerCallback()
{
    // The host tempo is polled first, so a tempo change asks a running generation to stop before
    // this tick looks for its outcome.
    pollHostTempo();
    updateGenerationProgress();

    for (auto& result : documentWorker.takeResults())
        handleWorkerResult (std::move (result));

    if (auto outcome = generator.takeResult())
        handleGenerationResult (std::move (*outcome));
}

void KeywiseMixComponent::pollHostTempo()
{
    // Asked only in a plug-in whose Mix BPM follows the host.
    if (! followsHostTempo())
        return;

    const auto tempo = host.getHostBpm();
    // A tempo that appears or disappears counts as a change as well, because getMixBpm then
    // switches between the host's tempo and the saved one.
    const auto changed = tempo.has_value() != lastHostTempo.has_value()
                         || (tempo.has_value() && (*tempo != *lastHostTempo || std::isnan (*tempo) || std::isnan (*lastHostTempo)));

    if (! changed)
        return;

    lastHostTempo = tempo;
    // A running request holds the Mix BPM it was built with, so its tracklist would be judged at
    // the old tempo.
    stopGeneration();
    refreshKind (ChangeKind::mixBpm);
}

//==============================================================================
// Starting, stopping and the outcome.
void KeywiseMixComponent::generateTracklist (bool segmentOnly)
{
    // The Generate button is the Cancel button while a run is active.
    if (generator.isRunning())
    {
        stopGeneration();
        return;
    }

    if (segmentOnly && ! hasSingleTrackSelection())
    {
        // Each refusal in this method takes back the pending edit, because that edit was made for
        // the sake of this generation and is not committed without it.
        restorePendingEdit();
        host.showStatus ("Select one track to regenerate its unlocked segment");
        return;
    }

    if (! libraryCurrent)
    {
        restorePendingEdit();
        host.showStatus ("The mix library is still loading");
        return;
    }

    // The typed count is taken over before the request is built; otherwise a number still sitting
    // in the field would be missed by the planner.
    setTargetTrackCount();
    auto request = buildPlannerRequest (segmentOnly);
    generationProgress = 0.0;

    // The outcome's same-key choices read every row's keys, which at a large Library takes a good
    // part of a second: they are made on the generator's thread before the planner (the Library
    // stays as it is until the outcome), into tables of their own that the outcome brings back, so
    // neither this click nor the message that applies the outcome makes them.
    std::function<void()> preparation;
    preparingTables.reset();

    // Tables made for this same list, revision and match settings can be used again, and the run
    // then starts without a preparation step.
    if (! sameKeyTables.isPreparedFor (&libraryTracks, libraryRevision, document.settings.match))
    {
        auto tables = std::make_shared<KeywiseTrackAlternativesTables>();
        // The closure shares ownership of the tables, so they outlive a reset of preparingTables
        // by the page. The match settings are copied because the user may edit them during the
        // run; the Library is only pointed at, which relies on it staying unchanged until the
        // outcome.
        preparation = [tables, tracks = &libraryTracks, revision = libraryRevision, match = document.settings.match] {
            tables->prepare (tracks, revision, match);
        };
        // The page keeps its own reference but must not read the tables until the outcome arrives,
        // since the generator's thread is filling them.
        preparingTables = std::move (tables);
    }

    // A refused start brings no outcome that could clean up later, so the tables and the pending
    // edit are dropped here.
    if (! generator.start (std::move (request), segmentOnly, std::move (preparation)))
    {
        preparingTables.reset();
        restorePendingEdit();
        return;
    }

    // The notice of an earlier dead end is kept until a new run has really started.
    generationNotice.clear();
    refreshKind (ChangeKind::generation);

    if (segmentOnly)
        host.showStatus ("Regenerating the selected segment...");
    else if (document.settings.searchMode == KeywiseSearchMode::optimal)
        host.showStatus ("Searching for a provably optimal tracklist...");
    else
        host.showStatus ("Finding the strongest tracklist...");
}

// Gathers the planner's input from the document, for a generation as well as for the Gem Finder.
// Slots, exclusions and settings are copied, so editing the document later does not reach the
// request; only the Library list is shared by pointer. A segment request differs from a full one
// in its target count, its extra locks and the two freedoms switched off below.
KeywiseMixPlanner::Request KeywiseMixComponent::buildPlannerRequest (bool segmentOnly) const
{
    const auto& settings = document.settings;
    const auto playlist = document.playlistSourcePaths();

    KeywiseMixPlanner::Request request (&libraryTracks);
    request.slots = document.slots;
    request.savedGems = savedGems;
    request.excludedPaths = document.excludedPaths;
    // A playlist in use replaces the group choice, so the groups are left out rather than allowed
    // to narrow the playlist.
    request.groupIds = playlist.isEmpty() ? settings.groupIds : juce::StringArray();
    request.sourcePlaylistPaths = playlist;
    request.matchSettings = settings.match;
    request.mixBpm = getMixBpm();
    request.targetTrackCount = document.targetTrackCount;
    request.keyChangePolicy = settings.keyChangePolicy;
    request.searchMode = settings.searchMode;
    // A full run may move locked sequences and settle for fewer tracks. A segment run may do
    // neither, because its result is copied back slot by slot and has to line up with the present
    // rows.
    request.relocateLockedSequences = ! segmentOnly;
    request.allowShorterTracklist = ! segmentOnly;

    if (segmentOnly && ! request.slots.empty())
    {
        // The segment run refills the rows that exist: with 8 slots and a document target of 12 it
        // asks for 8, not 12.
        request.targetTrackCount = (int32_t) request.slots.size();
        // The range is half open. In a Mix of 10 slots with first 3 and end 6, rows 3 to 5 keep
        // the locks they have, while rows 0 to 2 and 6 to 9 are locked if they hold a track. Only
        // the request's copy is changed, not the document.
        const auto [first, end] = getRegenerationSegment();

        // Everything outside the segment stays where it is, so the planner refills only the segment.
        for (int i = 0; i < (int) request.slots.size(); ++i)
            if ((i < first || i >= end) && request.slots[(size_t) i].path.isNotEmpty())
                request.slots[(size_t) i].locked = true;
    }

    return request;
}

// Only asks the run to stop and does not wait for it. The run's end still arrives through
// timerCallback, where handleGenerationResult restores a pending edit and lets in a Library that
// was held back.
void KeywiseMixComponent::stopGeneration()
{
    // Only the call that set the cancel flag reports it.
    if (generator.cancel())
    {
        refreshKind (ChangeKind::generation);
        host.showStatus ("Stopping mix generation...");
    }
}

void KeywiseMixComponent::abandonGeneration()
{
    // The given-up thread may still be making them; it holds them until it ends.
    preparingTables.reset();
    generator.abandon();
    generationProgressBar.setVisible (false);
}

// Called by the timer and by updateGenerateButton, so the text is right as soon as the bar
// appears. With no run active it leaves the last values alone.
void KeywiseMixComponent::updateGenerationProgress()
{
    const auto status = generator.getStatus();

    if (! status.running)
        return;

    // The clamp keeps the bar and the percentage within 0 to 100 whatever the generator reports;
    // 0.426 shows as 43%.
    generationProgress = juce::jlimit (0.0, 1.0, status.progress);
    generationProgressText = (status.stopping ? "Stopping generation" : "Generating tracklist") + juce::String (" - ")
                             + juce::String (juce::roundToInt (generationProgress * 100.0)) + "%";
    generationProgressBar.setTextToDisplay (generationProgressText);
}

// An outcome ends in one of three ways: cancelled, complete, or a dead end that leaves the Mix as
// it was before the request. In each of them the deferred Library is applied only after the
// document has been settled, because the result was worked out against the Library list that is
// still in place.
void KeywiseMixComponent::handleGenerationResult (KeywiseMixGenerator::Outcome outcome)
{
    // The generator's thread has ended: the tables it made are this thread's now. Tables made for
    // settings that changed meanwhile are dropped by the first index that reads them.
    if (preparingTables != nullptr)
    {
        sameKeyTables = std::move (*preparingTables);
        preparingTables.reset();
    }

    refreshKind (ChangeKind::generation);
    const auto& result = outcome.result;
    const auto segmentOnly = outcome.segmentOnly;

    if (result.cancelled)
    {
        restorePendingEdit();
        host.showStatus ("Tracklist generation canceled");
        applyDeferredLibrary();
        return;
    }

    if (result.isComplete())
    {
        // Applying the result looks tracks up in the Library to record provenance, so it has to
        // happen before applyDeferredLibrary may replace that list.
        applyGeneratedTracklist (result, segmentOnly);
        const auto text = describeCompleteGeneration (result, segmentOnly);
        host.showStatus (text);
        applyDeferredLibrary();
        return;
    }

    // Read before the restore, which empties pendingEdit; the message below needs to know whether
    // a track was put back.
    const auto hadPendingEdit = pendingEdit.has_value();
    restorePendingEdit();

    // The planner's own reason is preferred, and the general sentence stands in when it gave none.
    auto text = "Dead end: " + (result.error.isNotEmpty() ? result.error : juce::String ("Generation did not produce a complete tracklist"));

    if (hadPendingEdit)
        text << " | previous track restored";
    else if (segmentOnly)
        text << " | selected segment unchanged";
    else
        text << " | Mix remains " << juce::String ((int) document.slots.size()) << " of " << juce::String (document.targetTrackCount)
             << " tracks";

    applyDeferredLibrary();

    // The advice depends on the locks: telling the user to unlock something makes sense only if a
    // slot is locked, and a segment run can also be widened into a full one.
    const auto anyLocked = std::any_of (document.slots.begin(), document.slots.end(), [] (const auto& slot) { return slot.locked; });

    if (! anyLocked)
        text << " | reduce Tracks or broaden Groups and Settings";
    else if (segmentOnly)
        text << " | unlock a boundary track or use Generate Tracklist to let locked sequences move";
    else
        text << " | unlock or change a locked sequence, reduce Tracks, or broaden Settings";

    // The text is kept as well as shown, so it remains available after the status message; the
    // next run that starts clears it.
    generationNotice = text;
    refreshSelectionSummary();
    host.showStatus (text);
}

void KeywiseMixComponent::applyGeneratedTracklist (const KeywiseMixPlanner::Result& result, bool segmentOnly)
{
    // The selection is read before the slots change. A segment run needs the row numbers
    // afterwards, a full run the paths, since its tracks may have moved.
    const auto selectedRows = getSelectedTrackRows();
    juce::StringArray selectedPaths;

    for (auto row : selectedRows)
        selectedPaths.add (document.slots[(size_t) row].path);

    // Copying slot by slot needs equal lengths. Any other result replaces the whole list,
    // including its flags.
    if (segmentOnly && result.slots.size() == document.slots.size())
    {
        // Each slot keeps its own lock, intro, closer and exclusions: the locks the request added
        // outside the segment were only for the planner.
        for (size_t i = 0; i < result.slots.size(); ++i)
        {
            document.slots[i].path = result.slots[i].path;
            document.slots[i].incomingApproval = result.slots[i].incomingApproval;
        }
    }
    else
    {
        document.slots = result.slots;
    }

    document.normalise();
    // Recorded on the normalised slots and ahead of the commit, so that the committed document
    // already holds the provenance.
    recordGeneratedProvenance (result);

    juce::String action = segmentOnly ? "Regenerate Tracklist Segment" : "Generate Tracklist";

    // The edit that asked for this generation and the generation are one undo step.
    if (pendingEdit.has_value())
    {
        // The combined step takes the name of the edit that started it. Emptying pendingEdit here
        // also keeps a later failed run from restoring a document older than this result.
        action = pendingEdit->action;
        pendingEdit.reset();
    }

    commitTracklistEdit (action);

    juce::SparseSet<int> rows;

    if (segmentOnly)
    {
        // A segment run keeps every track count and position, so the old row numbers are still
        // right and only need checking against the list's length.
        for (auto row : selectedRows)
            if ((size_t) row < document.slots.size())
                rows.addRange ({ row, row + 1 });
    }
    else
    {
        // Each remembered track selects the first slot that holds it, wherever it moved.
        std::vector<juce::String> remembered;

        // The keys are worked out once up front, because the loop below compares them against
        // every slot.
        for (const auto& path : selectedPaths)
            remembered.push_back (pathKeyFor (path));

        std::vector<bool> matched (remembered.size(), false);

        for (size_t i = 0; i < document.slots.size(); ++i)
        {
            const auto key = pathKeyFor (document.slots[i].path);

            for (size_t r = 0; r < remembered.size(); ++r)
            {
                // A remembered track is used up by its first match, and a slot uses up at most
                // one. A track selected at row 2 that now sits at row 5 selects row 5, and one
                // that is gone selects nothing.
                if (! matched[r] && remembered[r] == key)
                {
                    matched[r] = true;
                    rows.addRange ({ (int) i, (int) i + 1 });
                    break;
                }
            }
        }
    }

    // The table is kept from reporting this change, and the selection refresh is made once by the
    // next line instead.
    mixTable.setSelectedRows (rows, juce::dontSendNotification);
    refreshKind (ChangeKind::selection);
}

// The shared end of tracklist edits. The target count can be raised to fit the slots but is not
// lowered to them: 14 slots with a target of 12 make it 14, while 8 slots leave it at 12. The
// result stays within 1 to 999.
void KeywiseMixComponent::commitTracklistEdit (const juce::String& action)
{
    document.targetTrackCount = juce::jlimit (1, 999, juce::jmax ((int) document.slots.size(), (int) document.targetTrackCount));
    commitChange (action);
    refreshKind (ChangeKind::tracklist);
}

// Puts back the document as it was before the edit that asked for a generation. It commits
// nothing, and without a pending edit it does nothing, so every failing path can call it
// unconditionally.
void KeywiseMixComponent::restorePendingEdit()
{
    if (! pendingEdit.has_value())
        return;

    document = pendingEdit->document;
    pendingEdit.reset();
    refresh ({ ChangeKind::tracklist, ChangeKind::selection });
}

//==============================================================================
// Provenance: how each transition was judged when it entered the Mix.
void KeywiseMixComponent::recordGeneratedProvenance (const KeywiseMixPlanner::Result& result)
{
    // Transition i leads from slot i to slot i + 1, so 4 slots use transitions 0 to 2. Both bounds
    // are tested because the slots and the transitions are separate lists whose lengths need not
    // agree.
    for (size_t i = 0; i + 1 < document.slots.size() && i < result.transitions.size(); ++i)
    {
        const auto* source = findLibraryTrack (document.slots[i].path);

        if (source == nullptr)
            continue;

        const auto& next = document.slots[i + 1];

        // Provenance that still names this source and this destination is left as it is, so a pair
        // that survives the generation keeps the record of how it first came in.
        if (const auto& provenance = next.incomingApproval.transitionProvenance;
            provenance.has_value() && pathKeyFor (next.incomingApproval.approvedIncomingPath) == pathKeyFor (source->getReference())
            && pathKeyFor (provenance->destinationPath) == pathKeyFor (next.path))
            continue;

        const auto& transition = result.transitions[i];

        // Only a saved gem has a rank to record, the other two origins store 0, and a transition
        // of any further origin gets no provenance here.
        switch (transition.origin)
        {
            case KeywiseTransitionOrigin::generated:
            case KeywiseTransitionOrigin::guidedTarget:
                setTransitionProvenance ((int) i + 1, transition, transition.origin, result.mixBpm, 0);
                break;
            case KeywiseTransitionOrigin::savedGem:
                setTransitionProvenance ((int) i + 1, transition, transition.origin, result.mixBpm, transition.gemRank);
                break;
            default:
                break;
        }
    }
}

// Run after an edit and before its commit, with the document as it was before. It judges only the
// neighbours the edit brought together: pairs with valid provenance, pairs already present in the
// previous document and pairs with a track missing from the Library are passed over.
void KeywiseMixComponent::recordManualProvenance (const KeywiseMixDocument& previous)
{
    for (size_t i = 1; i < document.slots.size(); ++i)
    {
        const auto* source = findLibraryTrack (document.slots[i - 1].path);
        const auto* destination = findLibraryTrack (document.slots[i].path);

        if (source == nullptr || destination == nullptr)
            continue;

        const auto& slot = document.slots[i];

        // Both ends have to match. After a move, a slot can still carry a record made for another
        // predecessor, and that one must not count.
        if (const auto& provenance = slot.incomingApproval.transitionProvenance;
            provenance.has_value() && pathKeyFor (slot.incomingApproval.approvedIncomingPath) == pathKeyFor (source->getReference())
            && pathKeyFor (provenance->destinationPath) == pathKeyFor (slot.path))
            continue;

        // A pair that was already adjacent before was not made by this edit, so it is not marked
        // as a manual one even if it has no provenance.
        if (containsTransition (previous, source->getReference(), destination->getReference()))
            continue;

        // Without a Mix BPM, each pair is judged at the tempo of its own source track.
        const auto mixBpm = getMixBpm().value_or (roundedBpm (source->getEffectiveBpm()));
        setTransitionProvenance ((int) i, evaluateManualPlacement (*source, *destination, document.settings.match, mixBpm),
                                 KeywiseTransitionOrigin::manualEdit, mixBpm, 0);
    }
}

// Provenance belongs to the destination slot and describes the step into it, so slot 0 has none.
// An index out of range or a track missing from the Library leaves the slot untouched.
void KeywiseMixComponent::setTransitionProvenance (int slotIndex, KeywiseTransitionEvaluation evaluation, int origin,
                                                   double mixBpm, int gemRank)
{
    if (slotIndex < 1 || (size_t) slotIndex >= document.slots.size())
        return;

    const auto* source = findLibraryTrack (document.slots[(size_t) slotIndex - 1].path);
    const auto* destination = findLibraryTrack (document.slots[(size_t) slotIndex].path);

    if (source == nullptr || destination == nullptr)
        return;

    auto& approval = document.slots[(size_t) slotIndex].incomingApproval;
    // The source goes into approvedIncomingPath and the destination into the provenance. The two
    // record methods above compare both with the current neighbours to see whether the record
    // still applies, so the two fields must be written together.
    approval.approvedIncomingPath = source->getReference();
    approval.transitionProvenance = makeTransitionProvenance (*source, *destination, document.settings,
                                                              transitionPresetActions.getTransitionPresetLabel(), mixBpm, origin,
                                                              std::move (evaluation), gemRank);
}

//==============================================================================
void KeywiseMixComponent::updateGenerateButton()
{
    // Taken once, so that the text, the tooltip and the enabled state all describe the same
    // moment. Stopping is tested first because a run that is stopping can still count as running.
    const auto status = generator.getStatus();
    const auto running = status.running;

    if (status.stopping)
    {
        generateButton.setButtonText ("Stopping...");
        generateButton.setTooltip ("Waiting for tracklist generation to stop");
    }
    else if (running)
    {
        generateButton.setButtonText ("Cancel");
        generateButton.setTooltip ("Cancel tracklist generation");
    }
    else
    {
        generateButton.setButtonText ("Generate Tracklist");
        generateButton.setTooltip ("Generate a compatible tracklist; locked sequences may move, while Intro and Closer stay pinned");
    }

    // During a run the button has to stay enabled, as it is the only Cancel. Once stopping it is
    // disabled, and when idle it needs a ready document, a current Library and no answer
    // outstanding from the document worker.
    generateButton.setEnabled (status.stopping ? false : (running || (documentReady && libraryCurrent && ! awaitingWorker)));

    // These controls change what the request was built from, so they are locked until the run is
    // over.
    for (auto* control : std::initializer_list<juce::Component*> { &trackCountEditor, &mixBpmEditor, &hostTempoToggle, &settingsButton })
        control->setEnabled (! running);

    mixBpmEditor.setReadOnly (followsHostTempo());
    // The bar and the selection summary take turns: exactly one of them is set visible.
    generationProgressBar.setVisible (running);
    selectionSummaryLabel.setVisible (! running);
    updateGenerationProgress();
}

//==============================================================================
// Target track count and Mix BPM.
void KeywiseMixComponent::setTargetTrackCount()
{
    // The leading digits; an empty field reads as 0 and so as 1.
    const auto count = juce::jlimit (1, 999, trackCountEditor.getText().trim().getIntValue());
    // The field is rewritten before the comparison, so it shows the count in use even when nothing
    // changes: "12 tracks" becomes 12, "abc" becomes 1 and 5000 becomes 999.
    trackCountEditor.setText (juce::String (count), juce::dontSendNotification);

    if (count == document.targetTrackCount)
        return;

    document.targetTrackCount = count;
    commitChange ("Change Target Track Count");
    refreshKind (ChangeKind::trackCount);
}

// The parameter alone does not decide: in the standalone application it is ignored, whatever its
// value.
bool KeywiseMixComponent::followsHostTempo() const
{
    return ! application && followHostTempo.get();
}

// The Mix BPM without regard to the host: first the custom target, then the tempo of the slot
// marked as intro, or of the first slot if none is marked. It is empty when the Mix has no slots
// or that one track has no usable tempo; other slots are not tried. An intro at 127.6 gives 128.
std::optional<double> KeywiseMixComponent::getSavedMixBpm() const
{
    const auto& settings = document.settings;

    if (settings.targetBpm.has_value())
        return strategyBpm (*settings.targetBpm, settings.match.bpmStrategy);

    if (document.slots.empty())
        return std::nullopt;

    const auto intro = std::find_if (document.slots.begin(), document.slots.end(), [] (const auto& slot) { return slot.intro; });
    const auto& slot = intro != document.slots.end() ? *intro : document.slots.front();

    if (const auto* track = findLibraryTrack (slot.path))
        if (const auto bpm = track->getEffectiveBpm(); std::isfinite (bpm) && bpm > 0.0)
            return std::round (bpm);

    return std::nullopt;
}

// The one tempo that planning, matching and display work from. A host that is followed but reports
// nothing falls back to the saved value, so the result can be empty only when that is empty as
// well.
std::optional<double> KeywiseMixComponent::getMixBpm() const
{
    if (followsHostTempo())
        if (const auto tempo = host.getHostBpm())
            return strategyBpm (*tempo, document.settings.match.bpmStrategy);

    return getSavedMixBpm();
}

juce::String KeywiseMixComponent::formatMixBpm (double bpm) const
{
    const auto value = std::isfinite (bpm) && bpm > 0.0 ? bpm : 0.0;
    const auto strategy = document.settings.match.bpmStrategy;

    // This range test relies on the order of the enumerators: a strategy placed between these two
    // would also be shown in whole numbers.
    if (strategy >= KeywiseBpmStrategy::roundedMatch && strategy <= KeywiseBpmStrategy::keylock)
        return juce::String ((juce::int64) std::round (value));

    if (strategy != KeywiseBpmStrategy::none)
        return "0";

    // Only the strategy that ignores BPM gets here, and it shows fractions: 98.5 becomes "98.500"
    // and 128 becomes "128.00" before trimming.
    auto text = juce::String (value, value < 100.0 ? 3 : 2);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text;
}

// With no Mix BPM a track is measured against its own rounded tempo, so it is not turned away for
// lacking a common target.
KeywiseBpmMatch KeywiseMixComponent::getTrackBpmMatch (const KeywiseTrackRecord& track) const
{
    const auto bpm = track.getEffectiveBpm();
    return matchTrackBpm (bpm, getMixBpm().value_or (ownRoundedBpm (bpm)), document.settings.match);
}

// Takes over the typed tempo. An empty field means Auto and is stored as no target; text that is
// refused, or that changes nothing, puts the field back to the value in use without a commit.
void KeywiseMixComponent::setMixBpm()
{
    if (followsHostTempo())
    {
        // The host decides the tempo here, so whatever was typed is replaced by what is in use.
        refreshMixBpmField();
        return;
    }

    const auto text = mixBpmEditor.getText().trim();
    std::optional<double> target;

    if (text.isNotEmpty())
    {
        const auto value = text.getDoubleValue();

        // getDoubleValue reads only the leading number, so "120.5.3" would pass as 120.5; a first
        // and a last point at different positions give it away. 40 and 300 themselves are
        // accepted.
        if (text == "." || text.indexOfChar ('.') != text.lastIndexOfChar ('.') || ! std::isfinite (value)
            || value < lowestMixBpm || value > highestMixBpm)
        {
            host.showStatus ("Mix BPM must be between " + juce::String ((int) lowestMixBpm) + " and " + juce::String ((int) highestMixBpm));
            refreshMixBpmField();
            return;
        }

        target = value;
    }

    if (sameTarget (target, document.settings.targetBpm))
    {
        // The number is the same but its spelling may not be, as with "128.0", so the field is
        // still rewritten.
        refreshMixBpmField();
        return;
    }

    // A running generation and the open candidate list both rest on the old tempo, so they are
    // ended before the target changes.
    stopGeneration();
    close();
    document.settings.targetBpm = target;
    commitChange ("Change Mix BPM");
    refreshKind (ChangeKind::mixBpm);

    if (target.has_value())
        host.showStatus ("Mix BPM set to " + formatMixBpm (*target));
    else if (const auto inUse = getMixBpm())
        host.showStatus ("Mix BPM set to Auto at " + formatMixBpm (*inUse));
    else
        host.showStatus ("Mix BPM will follow the first track");
}

void KeywiseMixComponent::setFollowHostTempo()
{
    // The attachment has already flipped the parameter.
    stopGeneration();
    close();

    const auto tempo = host.getHostBpm();
    // Remembered here so that the next pollHostTempo does not take this same tempo for a change
    // and stop a generation begun in the meantime.
    lastHostTempo = tempo;
    refreshKind (ChangeKind::mixBpm);

    if (followsHostTempo())
    {
        host.showStatus (tempo.has_value() ? "Mix BPM follows the host at " + formatMixBpm (*tempo)
                                           : juce::String ("Host BPM is unavailable; using the Mix BPM fallback"));
    }
    else if (const auto saved = getSavedMixBpm())
    {
        host.showStatus ("Mix BPM uses its saved setting at " + formatMixBpm (*saved));
    }
    else
    {
        host.showStatus ("Mix BPM will follow the first track");
    }
}

void KeywiseMixComponent::refreshMixBpmField()
{
    const auto following = followsHostTempo();
    // The host is asked only when it is being followed; an empty value below therefore means
    // either not followed or no tempo reported.
    const auto hostTempo = following ? host.getHostBpm() : std::nullopt;
    const auto shown = getMixBpm();
    const auto& settings = document.settings;
    const auto strategy = settings.match.bpmStrategy;

    // The placeholder shows through when the field is left empty at the end of this method, for
    // example as "Auto 128".
    mixBpmEditor.setTextToShowWhenEmpty (shown.has_value() ? "Auto " + formatMixBpm (*shown) : juce::String ("Auto"),
                                         mixBpmEditor.findColour (juce::TextEditor::textColourId).withAlpha ((juce::uint8) 0x94));

    juce::String tooltip;

    if (following && hostTempo.has_value())
    {
        tooltip = "Using the DAW's current tempo as the Mix BPM. This selects planning and audition playback rates; preview starts "
                  "are not aligned to the host beat grid.";
    }
    else
    {
        // The fallback sentence goes in front of the text that explains the saved setting, because
        // that setting is what is in use while the host reports nothing.
        if (following)
            tooltip = "The DAW is not currently reporting a tempo, so Keywise DJ is using its Mix BPM fallback.\n";

        tooltip << (settings.targetBpm.has_value()
                        ? "Custom Mix BPM. Clear this field to follow the rounded intro or first-track BPM automatically."
                        : "Mix BPM uses the rounded BPM of the intro track, or the first track when no intro is marked. Clear this field "
                          "to return to Auto.");
    }

    switch (strategy)
    {
        case KeywiseBpmStrategy::none:
            tooltip << "\nIgnore BPM matches keys without considering this target or the BPM limits. Tracks play at their original tempo.";
            break;
        case KeywiseBpmStrategy::roundedMatch:
            tooltip << "\nDetected BPMs are rounded for planning and display. Matching tracks keep native playback and keys.";
            break;
        case KeywiseBpmStrategy::pitchShift:
            tooltip << "\nTracks use the allowed semitone speed change closest to this target. BPM allowances compare the resulting "
                       "rounded tempos, and matching uses the shifted keys.";
            break;
        case KeywiseBpmStrategy::keylock:
            tooltip << "\nBoth BPM allowances compare original rounded tempos before keylock, just like Same Mix BPM. Eligible tracks "
                       "are planned at this target with their original keys. KWX previews at the original tempo and key.";
            break;
        default:
            break;
    }

    // Left out when BPM is ignored, since no tempos are compared then.
    if (settings.match.includeHalfDoubleTime && strategy != KeywiseBpmStrategy::none)
        tooltip << "\nHalf/double-time matching also compares tracks at 2x or 1/2x their authoritative BPM. That relationship does not "
                   "itself change playback speed.";

    mixBpmLabel.setTooltip (tooltip);
    mixBpmEditor.setTooltip (tooltip);
    hostTempoToggle.setTooltip (tooltip);

    const auto running = generator.isRunning();
    // updateGenerateButton sets these states too; repeating them keeps the field right when only
    // the Mix BPM is refreshed.
    mixBpmEditor.setReadOnly (following);
    mixBpmEditor.setEnabled (! running);
    hostTempoToggle.setEnabled (! running);

    juce::String text;

    // The host's tempo wins, then the custom target. In Auto the text stays empty, so the
    // placeholder is seen and an unedited field still reads as Auto.
    if (following && hostTempo.has_value())
        text = formatMixBpm (*hostTempo);
    else if (settings.targetBpm.has_value())
        text = formatMixBpm (*settings.targetBpm);

    // Written without a notification, so that filling the field is not taken for typing.
    mixBpmEditor.setText (text, juce::dontSendNotification);
}

//==============================================================================
// The source of candidate tracks.
void KeywiseMixComponent::chooseSource()
{
    if (generator.isRunning())
        return;

    // Without an imported playlist there is only one kind of source to choose, so the menu is
    // skipped.
    if (document.sourcePlaylistPaths.isEmpty())
    {
        chooseSourceGroups();
        return;
    }

    juce::PopupMenu menu;
    const auto usePlaylist = document.settings.useSourcePlaylist;
    menu.addItem (1, "Imported Playlist (" + juce::String (document.sourcePlaylistPaths.size()) + " tracks)", true, usePlaylist);
    menu.addItem (2, "Library Groups...", true, ! usePlaylist);

    // The menu is answered later, possibly after the page has been deleted; the safe pointer then
    // reads as null.
    juce::Component::SafePointer<KeywiseMixComponent> safe (this);
    auto answer = [safe] (int choice) {
        // The answer acts on the Mix as it is now, and never under a running generation.
        if (safe == nullptr || safe->generator.isRunning())
            return;

        // The playlist is tested again because the Mix may have been changed while the menu was
        // open. Dismissing the menu gives 0, which neither branch takes.
        if (choice == 1 && ! safe->document.sourcePlaylistPaths.isEmpty())
        {
            safe->document.settings.useSourcePlaylist = true;
            safe->commitChange ("Use Imported Playlist");
            safe->refreshKind (ChangeKind::candidateSource);
            safe->host.showStatus ("Mix generation will use the imported playlist and any explicitly locked tracks");
        }
        else if (choice == 2)
        {
            safe->chooseSourceGroups();
        }
    };

    // A presenter that has been set takes the place of the JUCE menu; both receive the same answer
    // callback.
    if (menuPresenter != nullptr)
        menuPresenter (std::move (menu), sourceButton, std::move (answer));
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sourceButton), std::move (answer));
}

// Also reached directly from chooseSource. The chooser may answer late, so page, acceptance and
// generator are checked at that time, not when it opens.
void KeywiseMixComponent::chooseSourceGroups()
{
    juce::Component::SafePointer<KeywiseMixComponent> safe (this);

    host.chooseLibraryGroups (document.settings.groupIds, true, [safe] (bool accepted, const juce::StringArray& chosen) {
        if (safe == nullptr || ! accepted || safe->generator.isRunning())
            return;

        auto& doc = safe->document;
        const auto playlistInUse = ! doc.playlistSourcePaths().isEmpty();

        // Choosing the same groups again is still a change while a playlist is in use, because it
        // switches the source back to the Library.
        if (chosen == doc.settings.groupIds && ! playlistInUse)
            return;

        // Only the switch is turned off. The imported paths stay in the document, so chooseSource
        // can offer the playlist again.
        doc.settings.useSourcePlaylist = false;
        doc.settings.groupIds = chosen;
        safe->commitChange ("Change Mix Groups");
        safe->refreshKind (ChangeKind::candidateSource);
        safe->host.showStatus (chosen.isEmpty() ? "Mix generation will use all library groups"
                                                : "Updated the library groups used for Mix generation");
    });
}

// Counts the Library tracks that a generation could draw on now: in the source, matching in tempo,
// and passing the key rules. A locked track is let off the source and the stable or changing key
// policy, but it must still pass the tempo match and the allowed keys.
int KeywiseMixComponent::countReadySourceTracks() const
{
    const auto& settings = document.settings;
    const auto& match = settings.match;
    const auto playlist = document.playlistSourcePaths();
    const auto playlistInUse = ! playlist.isEmpty();
    const auto mixBpm = getMixBpm();
    juce::StringArray lockedPaths;

    for (const auto& slot : document.slots)
        if (slot.locked && slot.path.isNotEmpty())
            lockedPaths.add (slot.path);

    // The last count holds only while every input is unchanged, with the revision standing for the
    // whole track list. Anything new that the count depends on has to be added here and to
    // ReadySourceCount, or an old number will be shown.
    if (const auto& last = readySourceCount; last.has_value() && last->libraryRevision == libraryRevision
                                             && last->settings == settings && last->lockedPaths == lockedPaths
                                             && last->playlist == playlist && last->mixBpm == mixBpm)
        return last->count;
    const auto filter = playlistInUse ? juce::StringArray() : settings.groupIds;

    // Locks and playlist entries found through the Library's path-key index, so that no track's
    // path key has to be worked out here.
    auto markTracks = [this] (std::vector<bool>& marks, const juce::String& path) {
        if (const auto found = libraryIndex.find (pathKeyFor (path)); found != libraryIndex.end()
                                                                      && (size_t) found->second < marks.size())
            marks[(size_t) found->second] = true;
    };

    // Both vectors run parallel to libraryTracks. Without a playlist, listed stays empty, so it
    // may be read only behind a test of playlistInUse.
    std::vector<bool> locked (libraryTracks.size(), false), listed;

    for (const auto& path : lockedPaths)
        markTracks (locked, path);

    if (playlistInUse)
    {
        listed.assign (libraryTracks.size(), false);

        for (const auto& path : playlist)
            markTracks (listed, path);
    }

    // Only split-track matching looks at key changes. In the other scopes the policy becomes
    // allowEqually, which neither policy test in the loop rejects.
    const auto policy = match.keyMatchingScope == KeywiseKeyMatchingScope::splitTrack ? settings.keyChangePolicy
                                                                                      : KeywiseKeyChangePolicy::allowEqually;
    // A Library repeats a few dozen key texts: at 100,000 tracks parsing each at every track took
    // most of the count.
    KeywiseKeyTextReader reader;
    int count = 0;

    for (size_t i = 0; i < libraryTracks.size(); ++i)
    {
        // The cheap tests first: reading a key looks up its text.
        const auto& track = libraryTracks[i];

        if (! locked[i] && ((playlistInUse && ! listed[i]) || ! track.matchesGroupFilter (filter)))
            continue;

        const auto bpm = track.getEffectiveBpm();
        // The same fallback as in getTrackBpmMatch, with the Mix BPM worked out once before the
        // loop instead of at every track.
        const auto fit = matchTrackBpm (bpm, mixBpm.value_or (ownRoundedBpm (bpm)), match);

        if (! fit.matched)
            continue;

        // The record's hasStableKey, hasChangingKey and fitsAllowedKeys, on keys read once.
        const auto start = reader.startKeyOf (track);
        const auto end = reader.endKeyOf (track, start);
        const auto usable = isUsableRelationKey (start);

        // A stable key must be usable and the same at both ends. A changing one needs two usable
        // keys that differ, so a track with an unreadable end key does not pass as changing.
        if (! locked[i]
            && ((policy == KeywiseKeyChangePolicy::requireStable && ! (usable && start == end))
                || (policy == KeywiseKeyChangePolicy::requireChanging && ! (usable && isUsableRelationKey (end) && start != end))))
            continue;

        const auto shift = fit.pitchShiftSemitones;

        // The allowed keys are tested on the keys as they sound after the pitch shift, and both
        // ends have to pass: with a shift of 1, each key is moved by one semitone first.
        if (keyPassesAllowedKeys (transposeKey (start, shift), match) && keyPassesAllowedKeys (transposeKey (end, shift), match))
            ++count;
    }

    readySourceCount = ReadySourceCount { libraryRevision, settings, lockedPaths, playlist, mixBpm, count };
    return count;
}

void KeywiseMixComponent::updateSourceButton()
{
    const auto playlistCount = document.playlistSourcePaths().size();
    const auto playlistInUse = playlistCount > 0;
    const auto filter = playlistInUse ? juce::StringArray() : document.settings.groupIds;

    juce::StringArray names;

    // Names are looked up afresh from the loaded groups; an id with no group there adds no name to
    // the button or the tooltip.
    for (const auto& id : filter)
    {
        if (id == ungroupedId)
        {
            names.add ("Ungrouped");
            continue;
        }

        const auto group = std::find_if (libraryGroups.begin(), libraryGroups.end(), [&] (const auto& g) { return g.id == id; });

        if (group != libraryGroups.end())
            names.add (group->name);
    }

    juce::String text;

    if (playlistInUse)
        text = "Imported Playlist";
    else if (names.size() == 1)
        text = names[0];
    else if (names.size() > 1)
        text = juce::String (names.size()) + " Groups";
    else
        text = "All Groups";

    juce::String tooltip;

    if (playlistInUse)
        tooltip = "Source: " + juce::String (playlistCount) + " imported playlist tracks.\nRemoved tracks remain candidates. Click to switch to Library groups.";
    else if (! filter.isEmpty())
        tooltip = "Source groups: " + names.joinIntoString (", ") + ".\nClick to choose Library groups.";
    else
        tooltip = "Source: all grouped and ungrouped Library tracks.\nClick to choose which Library groups can supply tracks.";

    // This can be a pass over the whole Library, but countReadySourceTracks returns its last count
    // when nothing it depends on has changed.
    const auto ready = countReadySourceTracks();
    tooltip << "\nGeneration and alternative-track choices use this source, plus explicitly locked tracks."
            << "\nThe source is saved with this Mix. Library browsing filters do not change it."
            << "\n"
            << juce::String (ready) << (ready == 1 ? " ready track" : " ready tracks") << " currently available";

    sourceButton.setTooltip (tooltip);
    sourceLabel.setTooltip (tooltip);
    sourceButton.setEnabled (! generator.isRunning());

    // The layout is redone only when the text really changes, so the frequent refreshes that alter
    // just the tooltip do not cause it.
    if (sourceButton.getButtonText() != text)
    {
        sourceButton.setButtonText (text);
        resized();
    }
}

// Drops chosen groups that no longer exist and tells the caller whether the document changed,
// leaving the storing to it. Before the groups have been loaded the list is empty, and every
// choice would look unknown, hence the early return.
bool KeywiseMixComponent::pruneUnknownGroups()
{
    if (! libraryGroupsLoaded)
        return false;

    auto& ids = document.settings.groupIds;
    const auto before = ids.size();

    // Walks backwards, so that removing an entry does not shift those still to be visited.
    for (int i = ids.size(); --i >= 0;)
        if (ids[i] != ungroupedId
            && std::none_of (libraryGroups.begin(), libraryGroups.end(), [&] (const auto& group) { return group.id == ids[i]; }))
            ids.remove (i);

    return ids.size() != before;
}

void KeywiseMixComponent::setLibraryGroups (std::vector<KeywiseLibrary::Group> groups)
{
    libraryGroups = std::move (groups);
    // Has to be set before pruneUnknownGroups, which does nothing until it is true.
    libraryGroupsLoaded = true;

    // Never under a running generation: the request holds its own copy, but the Mix must not change.
    if (! generator.isRunning() && pruneUnknownGroups())
        storeDocumentWithoutUndo();

    // Refreshed even when nothing was pruned, as a group may have a new name.
    refreshKind (ChangeKind::candidateSource);
}

//==============================================================================
void KeywiseMixComponent::clearTracklist()
{
    const KeywiseAlertRequest question { juce::MessageBoxIconType::QuestionIcon, "Clear this tracklist?",
                                         "This removes the current tracklist, locks, and exclusions. Your Mix name, target track "
                                         "count, planning settings, and audio library are not changed.",
                                         "Clear Tracklist", "Cancel" };

    // The question is answered later, so the answer checks that the page still exists and that no
    // generation has started in the meantime.
    juce::Component::SafePointer<KeywiseMixComponent> safe (this);
    auto answer = [safe] (int choice) {
        if (safe == nullptr || choice != 1 || safe->generator.isRunning())
            return;

        safe->stopGeneration();
        safe->document.clearTracklist();
        // The explanations belong to transitions that have just gone.
        safe->transitionExplanations.clear();
        // With no slots left, this keeps the target track count as it was, which is what the
        // question promises.
        safe->commitTracklistEdit ("Clear Tracklist");
        safe->refreshKind (ChangeKind::selection);
        safe->host.showStatus ("Cleared the tracklist");
    };

    // Created at the first question and kept for later ones; a presenter that was set beforehand
    // is used as it is.
    if (alertPresenter == nullptr)
        alertPresenter = makeKeywiseAlertPresenter (host.getLookAndFeelManager(), *this);

    alertPresenter (question, std::move (answer));
}
