// Every change the Mix page makes ends here: as one named undo step of the session, or, for changes
// the user did not ask for, as an update of the current step. In the application the document
// worker then saves the Mix, its catalogue entry and its history off the message thread.

#include "KeywiseMixComponent.h"

#include "KeywiseMixCatalog.h"

void KeywiseMixComponent::commitChange (const juce::String& action)
{
    // Changes made before the page may edit, or while the worker's answer will replace the Mix,
    // stay in the working document without a revision or a save.
    if (! documentReady || awaitingWorker || (application && activeMixId.isEmpty()))
        return;

    if (document.name.isEmpty())
        document.name = "Untitled Mix";

    afterDocumentStored (session.commit (action, document));
}

void KeywiseMixComponent::storeDocumentWithoutUndo()
{
    if (! documentReady || awaitingWorker || (application && activeMixId.isEmpty()))
        return;

    // A replacement from the host applies first, so that it is not lost under this store.
    session.flushPendingChanges();
    afterDocumentStored (session.storeWithoutUndo());
}

void KeywiseMixComponent::afterDocumentStored (bool changed)
{
    if (! changed)
        return;

    if (application)
        documentWorker.requestSave (activeMixId, undoStack);

    refreshKind (ChangeKind::history);
}

bool KeywiseMixComponent::canUndoOrRedo (bool redo) const
{
    if (! documentReady || isBusy())
        return false;

    return redo ? undoStack.canRedo() : undoStack.canUndo();
}

void KeywiseMixComponent::undoOrRedo (bool redo)
{
    if (! canUndoOrRedo (redo))
        return;

    const auto& revisions = undoStack.getRevisions();
    const auto cursor = undoStack.getCursor();
    const auto& target = revisions[(size_t) (redo ? cursor + 1 : cursor - 1)];

    if (application && isMixNameTaken (mixCatalogEntries, target.document.name, activeMixId))
    {
        const auto action = redo ? undoStack.getRedoActionName() : undoStack.getUndoActionName();
        host.showStatus (juce::String ("Cannot ") + (redo ? "redo " : "undo ") + action + "; another Mix is already named \""
                         + target.document.name + "\"");
        return;
    }

    const auto step = redo ? session.redo() : session.undo();

    if (! step.has_value())
        return;

    resetAfterHistoryStep();

    if (application)
        documentWorker.requestSave (activeMixId, undoStack);

    host.showStatus ((redo ? "Redid " : "Undid ") + *step);
}

void KeywiseMixComponent::resetAfterHistoryStep()
{
    close();
    catalogBrowser.closeBrowser();
    ruleEditor.setVisible (false);
    mixTable.deselectAllRows();
    writeTargetTrackCountField();
    libraryCurrent = false;

    for (auto& entry : mixCatalogEntries)
        if (entry.id == activeMixId)
            entry.name = document.name;

    sortCatalogEntries();
    refresh ({ ChangeKind::everything, ChangeKind::library, ChangeKind::mixCatalog });
    host.mixKeyContextChanged();
}

void KeywiseMixComponent::refreshUndoRedoButtons()
{
    const auto canUndo = canUndoOrRedo (false);
    undoButton.setEnabled (canUndo);
    undoButton.setTooltip (canUndo ? "Undo " + undoStack.getUndoActionName() + " (Ctrl/Cmd+Z)" : "Nothing to undo in this Mix");

    const auto canRedo = canUndoOrRedo (true);
    redoButton.setEnabled (canRedo);
    redoButton.setTooltip (canRedo ? "Redo " + undoStack.getRedoActionName() + " (Ctrl/Cmd+Shift+Z or Ctrl+Y)"
                                   : "Nothing to redo in this Mix");
}

void KeywiseMixComponent::mixDocumentReplaced()
{
    // The application changes documents only through its worker.
    if (application)
        return;

    abandonGeneration();
    pendingEdit.reset();
    close();
    showTracklist();
    mixTable.deselectAllRows();
    writeTargetTrackCountField();
    documentReady = true;
    libraryCurrent = false;
    refresh ({ ChangeKind::everything, ChangeKind::library, ChangeKind::mixCatalog });
    host.mixKeyContextChanged();
}
