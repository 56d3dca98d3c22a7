// The Library view of the editor: the 100 ms timer that brings the background threads' results to
// the message thread, the requests to the Library coordinator, and the application of finished
// views with their selection, action buttons, empty text and loading overlay.
//
// No database is read and no file is probed here: the coordinator's loader thread builds every
// view, the editor only moves vectors in.

#include "KeywiseAudioProcessorEditor.h"

#include "KeywiseLibraryAgent.h"
#include "KeywiseLibraryLinkProblem.h"
#include "KeywiseLibraryLoadingOverlay.h"
#include "KeywiseLibraryProgressText.h"
#include "KeywisePathKeys.h"
#include "PluginBackgroundRelease.h"

namespace
{
// What a plug-in's status line reads while a snapshot it took becomes the view.
const char* const snapshotLoadingText = "Connected to Velqo Keywise DJ; loading Library...";

// Before the client's sentence while the list on screen is no longer the application's.
const char* const olderListText = "This list is older than the Library in Velqo Keywise DJ: ";

bool isUnavailableCode (int code) noexcept
{
    return code == KeywiseTrackAvailability::fileUnavailable || code == KeywiseTrackAvailability::storageUnavailable;
}

// The last result of a request: a full refresh ends with the ready library and the Gems, any other
// with its view or availability codes complete.
bool isFinalResult (const KeywiseLibraryCoordinator::RefreshResult& result) noexcept
{
    return result.fullRefresh ? result.hasReadyLibraryAndGems : result.availabilityComplete;
}
} // namespace

//==============================================================================
void KeywiseAudioProcessorEditor::timerCallback()
{
    pollAgentClient();
    takeBackgroundResults();

    // Play-through: the track ended and its list is ready (the Gems list always is).
    auto& player = keywiseProcessor.getTrackPlayer();
    const auto sourceReady = auditionSourcePage == (int) KeywiseEditorPage::library ? libraryLoaded
                             : auditionSourcePage == (int) KeywiseEditorPage::mix
                                 ? mixPage != nullptr && mixPage->isDocumentReady() && mixPage->isLibraryCurrent() && ! mixPage->isAwaitingWorker()
                                 : true;

    if (playThrough && ! player.getTransport().isPlaying() && player.hasReaderSource() && player.getTransport().hasStreamFinished()
        && sourceReady)
    {
        playThrough = false;
        stepAudition (1, auditionSourcePage);
    }

    if (keyTextsMeasured < viewTracks.size() && measureViewKeyTextSlice (keyTextSliceSize) && currentPage == KeywiseEditorPage::library)
        fitLibraryColumns();

    updateLoadingOverlay();
    refreshMixLoudnessControls();
    refreshPlaybackControls();

    const auto scan = scanStatusSource != nullptr ? scanStatusSource() : KeywiseScanQueue::Status();

    // Another program's write to the Library (the agent tells the plug-ins of those itself) is
    // read as a scan of this window's own is. One reload reads every change seen so far.
    const auto scanChanged = scan.revision != lastScanRevision;
    const auto changes = libraryChangePoller != nullptr ? libraryChangePoller->getChangeCount() : 0;

    if (scanChanged)
    {
        lastScanRevision = scan.revision;

        // Plug-ins hear of the change before this window reloads, so theirs reload alongside.
        broadcastLibraryChanged();
    }

    if (scanChanged || changes != lastLibraryChangeCount)
    {
        lastLibraryChangeCount = changes;
        reloadLibrary (true, false);
    }

    const auto operation = operationCoordinator != nullptr ? operationCoordinator->getOperationStatus()
                                                           : KeywiseLibraryCoordinator::OperationStatus();

    if (operation.inProgress)
    {
        setCancelVisible (true);
        cancelButton.setEnabled (! operation.cancelRequested);
        showStatus (KeywiseLibraryProgressText::forOperation (operation));
    }
    else
    {
        setCancelVisible (scan.busy);
        cancelButton.setEnabled (scan.busy);

        // Busy texts are renewed on every tick, so they keep precedence over the audition text.
        if (auto text = scan.busy ? KeywiseLibraryProgressText::forBusyScan (scan)
                                  : KeywiseLibraryProgressText::forFinishedScan (scan, lastScanBatch);
            text.isNotEmpty())
            showStatus (text);
    }

    refreshStatusLine();
}

void KeywiseAudioProcessorEditor::pollAgentClient()
{
    if (agentClient == nullptr)
        return;

    // A host may only hide the window and show it again, and the Library held from before may be
    // older than the application's without a notice having said so: while hidden no status counts
    // as seen, so the first tick back on screen reads it whole and, connected and idle, asks anew.
    if (! isShowing())
    {
        lastClientChange = 0;
        return;
    }

    // Back on screen is a DJ's action too: a pause before the link's next try ends.
    if (lastClientChange == 0)
        agentClient->retryNow();

    const auto& settings = getActiveMixSettings();
    agentClient->requestSnapshot ((uint32_t) settings.keyModel, settings.keyProfile, false);

    const auto status = agentClient->getStatus();

    if (status.changeCounter == lastClientChange)
        return;

    lastClientChange = status.changeCounter;

    if (status.code == KeywiseLibraryAgentClient::connected)
    {
        if (! status.snapshotReady && ! status.loading)
        {
            requestSnapshotForKeyContext (true);
        }
        else if (status.snapshotReady && ! status.loading)
        {
            KeywiseLibraryAgentProtocol::Snapshot held;
            held.keyModel = status.snapshotKeyModel;
            held.keyProfile = status.snapshotKeyProfile;

            if (held.matchesKeyContext ((uint32_t) settings.keyModel, settings.keyProfile))
            {
                if (auto snapshot = agentClient->takeSnapshot())
                {
                    snapshotRevision = snapshot->revision;
                    snapshotKeyContext.requestId = snapshot->requestId;
                    snapshotKeyContext.keyModel = snapshot->keyModel;
                    snapshotKeyContext.keyProfile = snapshot->keyProfile;
                    snapshotContextKnown = true;
                    installSnapshotGroupFilters (*snapshot);
                    reloadLibrary (true, true, std::move (snapshot));
                    showStatus (snapshotLoadingText);
                }
                else
                {
                    requestSnapshotForKeyContext (true);
                    libraryLoaded = false;
                    updateLoadingOverlay();
                }

                return;
            }

            requestSnapshotForKeyContext (false);
        }

        libraryLoaded = false;

        if (viewTracks.empty())
            trackCountLabel.setText ("Loading...", juce::dontSendNotification);

        showStatus (status.text.isNotEmpty() ? status.text : juce::String ("Loading Library from Velqo Keywise DJ..."));
    }
    else
    {
        libraryLoaded = false;
        snapshotContextKnown = false;
        auto text = status.text.isNotEmpty() ? status.text : juce::String ("Connecting to Velqo Keywise DJ...");

        // The list stays on screen; when what the application sent could not be read, or its
        // Library has changed since, the DJ is told that the list is not the Library any more.
        if (! viewTracks.empty() && (status.code == KeywiseLibraryAgentClient::protocolError || status.revision > snapshotRevision))
            text = olderListText + text;

        showStatus (text);
    }

    // A link that cannot come up without the user ends the loading look (updateEmptyLibraryText).
    updateEmptyLibraryText();
    updateLoadingOverlay();
}

void KeywiseAudioProcessorEditor::takeBackgroundResults()
{
    takeFinishedLibraryOperation();

    for (auto& result : coordinator->takeCompletedRefreshes())
        applyLibraryResult (std::move (result));

    if (auto loaded = auditionLoader->takeResult())
        handleAuditionLoaded (std::move (*loaded));
}

//==============================================================================
bool KeywiseAudioProcessorEditor::requestSnapshotForKeyContext (bool force)
{
    if (agentClient == nullptr)
        return false;

    const auto& settings = getActiveMixSettings();
    return agentClient->requestSnapshot ((uint32_t) settings.keyModel, settings.keyProfile, force);
}

KeywiseLibraryCoordinator::RefreshRequest KeywiseAudioProcessorEditor::buildRefreshRequest (bool recheckAvailability)
{
    const auto& settings = getActiveMixSettings();
    KeywiseLibraryCoordinator::RefreshRequest request;
    request.query.searchText = searchEditor.getText().trim();

    if (groupFilter.isNotEmpty())
        request.query.groupFilters.add (groupFilter);

    request.query.keyModel = settings.keyModel;
    request.query.keyProfile = settings.keyProfile;

    // The header's sort column maps to the Library's; none sorted is the file name.
    auto& header = libraryTable.getHeader();

    switch (header.getSortColumnId())
    {
        case trackColumn: request.query.sortColumn = KeywiseLibrary::SortColumn::fileName; break;
        case locationColumn: request.query.sortColumn = KeywiseLibrary::SortColumn::path; break;
        case ratingColumn: request.query.sortColumn = KeywiseLibrary::SortColumn::rating; break;
        case keyColumn: request.query.sortColumn = KeywiseLibrary::SortColumn::key; break;
        case bpmColumn: request.query.sortColumn = KeywiseLibrary::SortColumn::bpm; break;
        case durationColumn: request.query.sortColumn = KeywiseLibrary::SortColumn::duration; break;
        default: request.query.sortColumn = KeywiseLibrary::SortColumn::fileName; break;
    }

    request.query.descending = header.getSortColumnId() != 0 && ! header.isSortedForwards();
    request.folders = selectedFolders;
    request.excluded = keywiseProcessor.getMixSession().getDocument().getExcludedPathKeys();
    request.viewFilter = juce::jlimit (1, 6, filterCombo.getSelectedId());
    request.fullRefresh = recheckAvailability;

    return request;
}

void KeywiseAudioProcessorEditor::reloadLibrary (bool recheckAvailability, bool newGeneration,
                                                 std::optional<KeywiseLibraryAgentProtocol::Snapshot> snapshot)
{
    if (newGeneration)
        pendingSelection.clear();

    const auto& settings = getActiveMixSettings();
    auto request = buildRefreshRequest (recheckAvailability);

    if (agentClient != nullptr)
    {
        const auto status = agentClient->getStatus();

        if (snapshot.has_value())
        {
            snapshotKeyContext.requestId = snapshot->requestId;
            snapshotKeyContext.keyModel = snapshot->keyModel;
            snapshotKeyContext.keyProfile = snapshot->keyProfile;
            snapshotContextKnown = true;
        }

        KeywiseLibraryAgentProtocol::Snapshot known;
        known.keyModel = snapshotKeyContext.keyModel;
        known.keyProfile = snapshotKeyContext.keyProfile;
        const auto fits = snapshotContextKnown && known.matchesKeyContext ((uint32_t) settings.keyModel, settings.keyProfile);
        const auto busy = status.loading || status.snapshotReady;
        const auto connected = status.code == KeywiseLibraryAgentClient::connected;

        if (! connected || busy || ! fits)
        {
            if (connected && ! busy && ! fits)
                requestSnapshotForKeyContext (true);

            libraryLoaded = false;
            updateLoadingOverlay();
            return;
        }

        request.useSnapshot = true;
    }
    else
    {
        if (databaseFile == juce::File())
            return;

        request.query.databaseFile = databaseFile;
    }

    libraryLoaded = false;

    if (viewTracks.empty())
    {
        trackCountLabel.setText ("Loading...", juce::dontSendNotification);

        if (statusLabel.getText() == "Ready")
            showStatus ("Loading library...");
    }

    updateEmptyLibraryText();
    updateLoadingOverlay();
    ++libraryReloadCount;
    coordinator->requestRefresh (std::move (request), newGeneration, std::move (snapshot));
}

void KeywiseAudioProcessorEditor::applyLibraryResult (KeywiseLibraryCoordinator::RefreshResult result)
{
    // The last result of a load ends the Library's share too, even when it only brings the ready
    // library and the Gems: it is the one that tells the status line the load is over.
    const auto libraryPart = result.hasTracks || result.isAvailabilityUpdate || isFinalResult (result);

    if (! libraryPart && ! result.hasReadyLibraryAndGems)
        return;

    if (result.hasReadyLibraryAndGems)
    {
        trackStaging->setLibraryTracks (result.readyTracks);
        keyGuidePage.setKeyTracks (std::move (result.readyKeyTracks));
        mixPage->setLibrary (std::move (result.readyTracks), std::move (result.readyIndex), result.readyError);
        mixPage->setSavedGems (result.savedGems, result.gemError);
        applySavedGems (result.savedGems, result.gemError);
    }

    if (! libraryPart)
        return;

    juce::StringArray previousSelection;

    if (result.hasTracks)
    {
        previousSelection = selectedReferenceKeys();

        if (result.trackError.isNotEmpty())
        {
            viewTracks.clear();
            viewAvailability.clear();
            trackCountLabel.setText ({}, juce::dontSendNotification);
            showStatus ("Library error: " + result.trackError);
        }
        else
        {
            folderSelector.setFolders (result.folders, selectedFolders);
            // The last view may hold the only references left to a large Library's records.
            PluginBackgroundRelease::release (std::move (viewTracks.getRecords()));
            viewTracks = std::move (result.tracks);
            viewAvailability.assign (result.availability.begin(), result.availability.end());
            measureViewKeyTexts();
            trackCountLabel.setText (KeywiseLibraryProgressText::forTrackCount ((int) viewTracks.size(), result.totalCount),
                                     juce::dontSendNotification);
        }
    }

    if (result.isAvailabilityUpdate)
    {
        for (auto& update : result.availabilityUpdates)
        {
            if (update.index >= 0 && (size_t) update.index < viewAvailability.size())
                viewAvailability[(size_t) update.index] = update.availability;

            if (update.index >= 0 && (size_t) update.index < viewTracks.size())
            {
                // Shared with the loader's records: only a change of tags costs a record of its own.
                if (viewTracks[(size_t) update.index].finderTags != update.tags)
                    viewTracks.edit ((size_t) update.index).finderTags = std::move (update.tags);
            }
        }
    }

    ++libraryViewRevision;
    libraryTable.updateContent();

    if (result.hasTracks && currentPage == KeywiseEditorPage::library)
        fitLibraryColumns();

    if (result.hasTracks)
    {
        if (pendingSelection.isNotEmpty())
        {
            const auto reference = pendingSelection;
            pendingSelection.clear();
            const auto name = reference.startsWith ("kwxcollection:") ? juce::String ("Shared track")
                                                                      : trackDisplayName (reference);

            if (selectTrackByReference (reference))
                showStatus ("Selected " + name + " in the library");
            else if (result.trackError.isEmpty())
                showStatus (name + " is no longer in the library");
        }
        else
        {
            restoreSelection (previousSelection);
        }
    }

    libraryLoaded = true;

    if (scenarioAfterView.isNotEmpty())
        applyCaptureScenario (scenarioAfterView);

    refreshLibraryActions();
    updateEmptyLibraryText();
    updateLoadingOverlay();

    if (result.trackError.isEmpty())
    {
        const auto shown = statusLabel.getText();

        if (isFinalResult (result))
        {
            if (shown == "Loading library..." || shown == "Refreshing library..." || shown == "Checking file availability..."
                || shown == snapshotLoadingText)
                showStatus ("Ready");
        }
        else if (result.hasTracks
                 && (shown == "Ready" || shown == "Loading library..." || shown == "Refreshing library..." || shown == snapshotLoadingText))
        {
            // Only over the load's own texts: a message of another action stays.
            showStatus ("Checking file availability...");
        }
    }

    repaint();

    // Freeing a view's records here waited on the allocator's lock whenever the loader was
    // reading the next view beside it, which a scan makes several times a second.
    PluginBackgroundRelease::release (std::move (result));
}

void KeywiseAudioProcessorEditor::restoreSelection (const juce::StringArray& references)
{
    const auto keys = makePathKeySet (references);
    juce::SparseSet<int> rows;

    if (! keys.empty())
    {
        for (size_t row = 0; row < viewTracks.size(); ++row)
        {
            const auto& track = viewTracks[row];
            auto selected = containsPathKey (keys, track.getReference());

            for (int i = 0; ! selected && i < track.pathAliases.size(); ++i)
                selected = containsPathKey (keys, track.pathAliases[i]);

            if (selected)
                rows.addRange ({ (int) row, (int) row + 1 });
        }
    }

    libraryTable.setSelectedRows (rows, juce::dontSendNotification);
}

void KeywiseAudioProcessorEditor::refreshLibraryActions()
{
    const auto selected = libraryTable.getSelectedRows();
    const auto count = selected.size();
    auto allLocal = count > 0;
    auto anyAvailable = false;
    auto allReady = count > 0;
    KeywisePathKeySet localKeys;

    for (int i = 0; i < count; ++i)
    {
        const auto row = selected[i];

        if (! isRowIndexValid (row))
        {
            allLocal = allReady = false;
            continue;
        }

        const auto& track = viewTracks[(size_t) row];
        const auto code = availabilityOf (row);
        const auto shared = track.isSharedCollectionTrack();
        const auto local = ! shared && track.path.isNotEmpty();

        if (local)
        {
            if (! insertPathKey (localKeys, track.path))
                allLocal = false;

            anyAvailable = anyAvailable || ! isUnavailableCode (code);
        }
        else
        {
            allLocal = false;
        }

        if ((! shared && isUnavailableCode (code)) || track.error.isNotEmpty() || (track.key.isEmpty() && track.startKey.isEmpty()))
            allReady = false;
    }

    showInFolderButton.setEnabled (! localKeys.empty());
    rescanButton.setEnabled (isLibraryManagedLocally() && count > 0 && anyAvailable);

    const auto operation = operationCoordinator != nullptr ? operationCoordinator->getOperationStatus()
                                                           : KeywiseLibraryCoordinator::OperationStatus();
    removeButton.setEnabled (isLibraryManagedLocally() && allLocal && ! operation.inProgress);

    keyGuidePage.updateTrackButtons();

    // The Mix page decides whether and where the tracks go.
    if (mixPage == nullptr)
        return;

    const auto actions = mixPage->getAddToMixActions (count);
    addToMixButton.setEnabled (allReady && actions.enabled);
    addToMixButton.setTooltip (actions.tooltip);

    if (addToMixButton.getButtonText() != actions.buttonText)
    {
        addToMixButton.setButtonText (actions.buttonText);
        addToMixButton.repaint();
    }

    refreshKeyGuidePlacementTexts();
}

void KeywiseAudioProcessorEditor::updateEmptyLibraryText()
{
    const auto empty = viewTracks.empty();
    emptyLibraryText.setVisible (empty && currentPage == KeywiseEditorPage::library);

    if (empty)
    {
        juce::String text;

        const auto problem = libraryLoaded ? juce::String() : describeLibraryLinkProblem (agentClient);

        if (problem.isNotEmpty())
            text = "The Library cannot be reached.\n" + problem;
        else if (! libraryLoaded)
            text = "Loading library...\nYour tracks will appear when loading is complete.";
        else if (searchEditor.getText().isNotEmpty() || filterCombo.getSelectedId() != 1 || ! selectedFolders.isEmpty()
                 || groupFilter.isNotEmpty())
            text = "No matching tracks.\nTry a different search or library filter.";
        else if (isLibraryManagedLocally())
            text = "Add audio to your library.\nDrop audio here, or choose files or a folder to analyze in parallel.";
        else
            text = "The Library is empty.\nOpen the Velqo Keywise DJ application to add and analyze audio.";

        emptyLibraryText.setText (text, juce::dontSendNotification);
    }

    repaint();
}

void KeywiseAudioProcessorEditor::updateLoadingOverlay()
{
    placeLoadingOverlay();
}

//==============================================================================
bool KeywiseAudioProcessorEditor::installSnapshotGroupFilters (const KeywiseLibraryAgentProtocol::Snapshot& snapshot)
{
    snapshotKnown = true;

    if (snapshot.groupsError.isNotEmpty())
    {
        showStatus ("Could not load library groups: " + snapshot.groupsError);
        return false;
    }

    groupFilters = snapshot.groups;

    if (groupFilter.isNotEmpty() && groupFilter != ungroupedGroupId()
        && std::none_of (groupFilters.begin(), groupFilters.end(), [this] (const auto& entry) { return entry.id == groupFilter; }))
        groupFilter.clear();

    if (mixPage != nullptr)
        mixPage->setLibraryGroups (groupFilters);

    rebuildGroupFilterMenu();
    return true;
}

//==============================================================================
int KeywiseAudioProcessorEditor::availabilityOf (int row) const noexcept
{
    return row >= 0 && (size_t) row < viewAvailability.size() ? viewAvailability[(size_t) row] : 0;
}
