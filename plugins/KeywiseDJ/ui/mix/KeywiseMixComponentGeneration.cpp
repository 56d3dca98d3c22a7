// Tracklist generation, the target track count, the Mix BPM, the host tempo and the source
// controls, and the page's timer that polls the host tempo, the generator and the document worker.
//
// Starting a generation, the planner request, applying its outcome, the Mix BPM and source
// controls and Clear Tracklist are the generation controls' own work and replace the bodies
// marked below; stopping, progress, the host-tempo poll and the timer are complete here.

#include "KeywiseMixComponent.h"

#include <cmath>

//==============================================================================
void KeywiseMixComponent::timerCallback()
{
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
    if (application || ! followHostTempo.get())
        return;

    const auto tempo = host.getHostBpm();
    const auto changed = tempo.has_value() != lastHostTempo.has_value()
                         || (tempo.has_value() && (*tempo != *lastHostTempo || std::isnan (*tempo) || std::isnan (*lastHostTempo)));

    if (! changed)
        return;

    lastHostTempo = tempo;
    stopGeneration();
    refreshKind (ChangeKind::mixBpm);
}

//==============================================================================
void KeywiseMixComponent::stopGeneration()
{
    if (generator.cancel())
    {
        host.showStatus ("Stopping mix generation...");
        refreshKind (ChangeKind::generation);
    }
}

void KeywiseMixComponent::abandonGeneration()
{
    generator.abandon();
    generationProgressBar.setVisible (false);
}

void KeywiseMixComponent::updateGenerationProgress()
{
    const auto status = generator.getStatus();
    generationProgressBar.setVisible (status.running);
    selectionSummaryLabel.setVisible (! status.running);

    if (! status.running)
        return;

    generationProgress = juce::jlimit (0.0, 1.0, status.progress);
    generationProgressBar.setTextToDisplay ((status.stopping ? "Stopping generation" : "Generating tracklist") + juce::String (" - ")
                                            + juce::String (juce::roundToInt (generationProgress * 100.0)) + "%");
}

void KeywiseMixComponent::handleGenerationResult (KeywiseMixGenerator::Outcome outcome)
{
    // Applying a finished tracklist comes with the generation controls; until then a result only
    // gives back what a pending edit took away.
    juce::ignoreUnused (outcome);

    if (pendingEdit.has_value())
    {
        document = pendingEdit->document;
        pendingEdit.reset();
    }

    refresh ({ ChangeKind::generation, ChangeKind::tracklist });
    applyDeferredLibrary(); // Library data that arrived during the run
}

void KeywiseMixComponent::generateTracklist (bool segmentOnly)
{
    // Starting a generation comes with the generation controls.
    juce::ignoreUnused (segmentOnly);
}

void KeywiseMixComponent::updateGenerateButton()
{
    const auto running = generator.isRunning();
    generateButton.setButtonText (running ? "Cancel" : "Generate Tracklist");
    generateButton.setEnabled (running || (documentReady && libraryCurrent && ! awaitingWorker));
}

//==============================================================================
void KeywiseMixComponent::setTargetTrackCount()
{
    if (! documentReady || isBusy())
    {
        writeTargetTrackCountField();
        return;
    }

    const auto count = juce::jlimit (1, 999, trackCountEditor.getText().getIntValue());
    const auto changed = count != document.targetTrackCount;
    document.targetTrackCount = count;
    writeTargetTrackCountField();

    if (! changed)
        return;

    commitChange ("Change Target Track Count");
    refreshKind (ChangeKind::trackCount);
}

void KeywiseMixComponent::setMixBpm()
{
    // Typed Mix BPM values come with the tempo controls.
    refreshMixBpmField();
}

void KeywiseMixComponent::setFollowHostTempo()
{
    lastHostTempo.reset();
    refreshKind (ChangeKind::mixBpm);
}

void KeywiseMixComponent::refreshMixBpmField()
{
    const auto& target = document.settings.targetBpm;
    mixBpmEditor.setText (target.has_value() ? juce::String (*target, 0) : juce::String(), juce::dontSendNotification);
}

void KeywiseMixComponent::chooseSource()
{
    // The source menu comes with the source controls.
}

void KeywiseMixComponent::updateSourceButton()
{
    sourceButton.setButtonText (document.settings.useSourcePlaylist && ! document.sourcePlaylistPaths.isEmpty() ? "Imported Playlist"
                                                                                                              : "All Groups");
}

bool KeywiseMixComponent::pruneUnknownGroups()
{
    if (! libraryGroupsLoaded)
        return false;

    auto& ids = document.settings.groupIds;
    const auto before = ids.size();

    for (int i = ids.size(); --i >= 0;)
        if (std::none_of (libraryGroups.begin(), libraryGroups.end(), [&] (const auto& group) { return group.id == ids[i]; }))
            ids.remove (i);

    return ids.size() != before;
}

void KeywiseMixComponent::clearTracklist()
{
    // The question before clearing comes with the tracklist controls.
}
