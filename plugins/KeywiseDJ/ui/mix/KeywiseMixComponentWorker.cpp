// The document worker's answers in the application: reported in the status line, dropped when a
// later request superseded them, and the catalogue snapshot that makes a Mix the active one.
// A plug-in runs no worker, so none of this happens there.

#include "KeywiseMixComponent.h"

#include "KeywiseMixCatalog.h"

namespace
{
// The kinds whose result brings another Mix (or the first one) onto the page.
bool changesActiveMix (int32_t kind)
{
    // Kind 0 is the result handleWorkerResult accepts without a sequence match, and it counts as a
    // change of Mix. Kinds such as rename and export are left out, so a snapshot they bring keeps
    // the current view and selection.
    return kind == 0 || kind == KeywiseMixDocumentRequest::switchMix || kind == KeywiseMixDocumentRequest::newMix
           || kind == KeywiseMixDocumentRequest::duplicate || kind == KeywiseMixDocumentRequest::deleteMix
           || kind == KeywiseMixDocumentRequest::importMix;
}

juce::String errorOrWarning (const KeywiseMixWorkerResult& result)
{
    return result.error.isNotEmpty() ? result.error : result.message;
}
} // namespace

void KeywiseMixComponent::handleWorkerResult (KeywiseMixWorkerResult result)
{
    using Request = KeywiseMixDocumentRequest;

    // Save and publication results are dealt with ahead of the sequence check. They neither clear
    // awaitingWorker nor enable the page, because another request may still be waiting for its own
    // answer.
    if (result.kind == Request::save)
    {
        if (const auto text = errorOrWarning (result); text.isNotEmpty())
            host.showStatus (text);

        return;
    }

    if (result.kind == Request::publicationAssociation)
    {
        // By the time this answer arrives another Mix may be active, so the id must match or the
        // publication would be attached to the wrong document.
        if (result.error.isEmpty() && result.publication.has_value() && result.mixId == activeMixId)
        {
            document.sharing.publication = *result.publication;

            if (session.updatePublication (*result.publication))
                refreshKind (ChangeKind::history);
        }

        if (const auto text = errorOrWarning (result); text.isNotEmpty())
            host.showStatus (text);

        return;
    }

    // A superseded request's answer says nothing and leaves the page waiting for the later one.
    if (result.kind != 0 && result.sequence != pendingWorkerRequest)
        return;

    // A failed request comes through here as well, so an error still unlocks the page.
    awaitingWorker = false;
    setEnabled (true);

    // The snapshot goes in before the status text is built, because the messages below quote the
    // name of the Mix that is active afterwards.
    if (result.snapshot.has_value())
        applyCatalogSnapshot (std::move (*result.snapshot), changesActiveMix (result.kind));

    refresh ({ ChangeKind::mixCatalog, ChangeKind::generation });

    auto status = result.error;

    if (status.isEmpty())
    {
        const auto quoted = "\"" + document.name + "\"";

        switch (result.kind)
        {
            case Request::switchMix: status = "Switched to " + quoted; break;
            case Request::newMix: status = "Created " + quoted; break;
            case Request::duplicate: status = "Duplicated mix as " + quoted; break;
            case Request::rename: status = "Renamed mix to " + quoted; break;
            case Request::deleteMix: status = "Deleted the mix and opened " + quoted; break;
            case Request::importMix: status = "Imported " + quoted; break;
            case Request::exportMix:
                status = "Exported " + quoted + " to " + result.file.getFileName();
                break;
            default: break;
        }
    }

    if (result.message.isNotEmpty())
    {
        // CRLF is replaced first, since replacing "\n" alone would leave a stray "\r": "a\r\nb"
        // becomes "a; b". The warning then follows any error or success text after " | ".
        const auto warning = result.message.replace ("\r\n", "; ").replace ("\n", "; ");
        status = status.isEmpty() ? warning : status + " | " + warning;
    }

    if (status.isNotEmpty())
        host.showStatus (status);
}

void KeywiseMixComponent::applyCatalogSnapshot (KeywiseMixCatalogSnapshot snapshot, bool activeMixChanged)
{
    if (activeMixChanged)
    {
        // Selected row numbers belong to the outgoing Mix and would point at other tracks once the
        // new one is loaded.
        close();
        showTracklist();
        mixTable.deselectAllRows();
    }

    mixCatalogEntries = std::move (snapshot.entries);
    activeMixId = std::move (snapshot.activeMixId);
    session.loadMix (std::move (snapshot.document), std::move (snapshot.undoStack));

    // The result is kept until the end, so a pruned document is stored only after the page is
    // marked ready and refreshed.
    const auto pruned = pruneUnknownGroups();
    writeTargetTrackCountField();
    documentReady = true;
    libraryCurrent = false;
    refresh ({ ChangeKind::everything, ChangeKind::library });

    if (pruned)
        storeDocumentWithoutUndo();

    host.mixKeyContextChanged();
}

void KeywiseMixComponent::sortCatalogEntries()
{
    sortMixCatalogEntries (mixCatalogEntries);
}

void KeywiseMixComponent::updateMixBrowserButton()
{
    // A ready page without an active id reads "No saved mixes"; before the first snapshot it reads
    // "Loading mixes...".
    if (documentReady && activeMixId.isNotEmpty())
    {
        mixBrowserButton.setButtonText (document.name);
        mixBrowserButton.setTooltip ("Active Mix: " + document.name + "\nBrowse and manage saved Mixes");
        return;
    }

    mixBrowserButton.setButtonText (documentReady ? "No saved mixes" : "Loading mixes...");
    mixBrowserButton.setTooltip ("Browse auto-saved Mix documents");
}
