// The Mix page as the share page's host, and the two pages that show the Mix for sharing: the share
// page with its details and publication, and the Mix map with the key and tempo trajectory.

#include "KeywiseMixComponent.h"
#include "KeywiseMixMapPage.h"

namespace
{
void showInFront (juce::Component& page)
{
    page.setVisible (true);
    page.toFront (false);
}
} // namespace

//==============================================================================
void KeywiseMixComponent::showSharePage()
{
    if (! documentReady || ! libraryCurrent || isBusy() || document.slots.empty())
        return;

    close();
    showTracklist();
    sharePage->refreshFromMix();
    showInFront (*sharePage);
    resized();
}

void KeywiseMixComponent::showMixMap()
{
    if (! documentReady || ! libraryCurrent || isBusy() || document.slots.empty())
        return;

    // The map shows no recording link, so a link that would not pass the share checks keeps it shown.
    auto sharing = document.sharing;
    sharing.recordingUrl = {};
    auto built = buildShareSnapshot (sharing);

    if (built.error.isNotEmpty())
    {
        host.showStatus (built.error);
        return;
    }

    close();
    showTracklist();
    mixMapPage->setSnapshot (std::move (built.snapshot));
    showInFront (*mixMapPage);
    resized();
}

bool KeywiseMixComponent::isSharePageVisible() const
{
    return sharePage->isVisible();
}

void KeywiseMixComponent::refreshSharePage()
{
    sharePage->refreshFromMix();
}

//==============================================================================
// The share page's host.
const KeywiseTrackRecord* KeywiseMixComponent::getSlotTrack (int row)
{
    if (row < 0 || (size_t) row >= document.slots.size())
        return nullptr;

    return findLibraryTrack (document.slots[(size_t) row].path);
}

KeywiseMixShare::SnapshotResult KeywiseMixComponent::buildShareSnapshot (const KeywiseMixSharing& sharing)
{
    auto copy = document;
    copy.sharing = sharing;
    return KeywiseMixShare::buildSnapshot (copy, libraryTracks, libraryIndex, savedGems);
}

void KeywiseMixComponent::setMixSharing (const KeywiseMixSharing& sharing)
{
    if (sharing == document.sharing)
        return;

    document.sharing = sharing;
    commitChange ("Edit Mix Sharing Details");
}

void KeywiseMixComponent::setMixPublication (const juce::String& mixId, const KeywiseMixPublicationState& state)
{
    if (mixId.isEmpty())
        return;

    // Another Mix's record, or one that arrives while the worker is about to replace the document,
    // is the worker's to store in the saved Mix.
    if (mixId != activeMixId || awaitingWorker)
    {
        documentWorker.requestPublicationAssociation (mixId, state);
        return;
    }

    if (state == document.sharing.publication)
        return;

    // The publication is a fact about the saved Mix, not an edit: no undo step, and every revision
    // of the history carries it so that undo does not bring back a stale record.
    document.sharing.publication = state;

    if (documentReady && session.updatePublication (state))
    {
        documentWorker.requestPublicationAssociation (activeMixId, state);
        refreshKind (ChangeKind::history);
    }
}

void KeywiseMixComponent::closeSharePage()
{
    sharePage->setVisible (false);
    resized();
}

void KeywiseMixComponent::showStatus (const juce::String& text)
{
    host.showStatus (text);
}
