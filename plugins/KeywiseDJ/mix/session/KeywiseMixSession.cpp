/*
 * Serves the edited Mix to the message thread and its JSON text to a host on any thread. Local
 * changes go through the undo stack, whose current revision is then turned into text. A document
 * from outside takes another path: its text is replaced at once, while the document is parked and
 * later becomes the working document with a fresh undo stack. Message-thread entries bring in a
 * parked document before their own work, so that it is not left to overwrite their result later.
 */
#include "KeywiseMixSession.h"

#include "PluginJson.h"

#include <algorithm>

const juce::Identifier KeywiseMixSession::projectStateType ("keywiseMix");
const juce::Identifier KeywiseMixSession::projectStateProperty ("document");

namespace
{
bool isOnMessageThread()
{
    // Also false when no MessageManager exists. applyPendingReplacement() then does nothing, and
    // replaceDocument() applies its document on the calling thread.
    return juce::MessageManager::getInstanceWithoutCreating() != nullptr && juce::MessageManager::existsAndIsCurrentThread();
}
} // namespace

KeywiseMixDocumentReadResult parseMixProjectState (const juce::String& text)
{
    return parseMixDocument (text, "Mix project state");
}

juce::String mixDocumentToJsonText (const KeywiseMixDocument& document)
{
    return PluginJson::toString (writeMixDocument (document), true, 15);
}

KeywiseMixSession::KeywiseMixSession (bool projectStateModeToUse)
    : projectStateMode (projectStateModeToUse)
{
    // Gives a host that saves before the first edit the default Mix instead of an empty text.
    if (projectStateMode)
        projectStateText = mixDocumentToJsonText (undoStack.getCurrentDocument());
}

KeywiseMixSession::~KeywiseMixSession()
{
    // A replacement that was never applied is dropped with the session.
    cancelPendingUpdate();
}

KeywiseMixDocument& KeywiseMixSession::getDocument()
{
    applyPendingReplacement();
    return workingDocument;
}

const KeywiseMixUndoStack& KeywiseMixSession::getUndoStack()
{
    applyPendingReplacement();
    return undoStack;
}

bool KeywiseMixSession::commit (const juce::String& action, KeywiseMixDocument document)
{
    applyPendingReplacement();

    // Only the stack receives the passed document. The working document is not assigned here, so a
    // caller that commits something else has to set it as well.
    if (! undoStack.push (action, std::move (document)))
        return false;

    refreshProjectStateText();
    return true;
}

bool KeywiseMixSession::storeWithoutUndo()
{
    applyPendingReplacement();

    if (! undoStack.replaceCurrent (workingDocument))
        return false;

    refreshProjectStateText();
    return true;
}

void KeywiseMixSession::loadMix (KeywiseMixDocument document, KeywiseMixUndoStack history)
{
    // Needed although its result is overwritten at once: in application mode
    // refreshProjectStateText() returns early without dropping a parked replacement, which would
    // later displace the Mix loaded here.
    applyPendingReplacement();
    workingDocument = std::move (document);
    undoStack = std::move (history);
    refreshProjectStateText();
}

std::optional<juce::String> KeywiseMixSession::undo()
{
    applyPendingReplacement();
    auto action = undoStack.undo (workingDocument);

    // Without a step to undo, the text and the change count stay as they are.
    if (action.has_value())
        refreshProjectStateText();

    return action;
}

std::optional<juce::String> KeywiseMixSession::redo()
{
    applyPendingReplacement();
    auto action = undoStack.redo (workingDocument);

    if (action.has_value())
        refreshProjectStateText();

    return action;
}

bool KeywiseMixSession::updatePublication (const KeywiseMixPublicationState& publication)
{
    applyPendingReplacement();

    if (! undoStack.setPublication (publication))
        return false;

    refreshProjectStateText();
    return true;
}

void KeywiseMixSession::flushPendingChanges()
{
    std::optional<KeywiseMixDocument> replacement;

    {
        // The document is taken out under the mutex and applied outside it, so a host call waits
        // only for the swap. A second call finds nothing and returns, which lets the entries call
        // this each time.
        const std::lock_guard<std::mutex> lock (stateMutex);
        replacement.swap (pendingReplacement);
    }

    if (! replacement.has_value())
        return;

    // A recalled project starts a history of its own; nothing of the previous Mix carries over.
    workingDocument = std::move (*replacement);
    undoStack = KeywiseMixUndoStack (workingDocument);

    const juce::ScopedReadLock lock (listenerLock);

    // Called once document and history are both in place, so a listener that asks for either gets
    // the new Mix. A listener must not add or remove listeners from here, as the loop runs over
    // the vector itself.
    for (auto* listener : listeners)
        listener->mixDocumentReplaced();
}

void KeywiseMixSession::saveProjectState (juce::ValueTree& state) const
{
    const auto text = getProjectStateText();

    // Removes each earlier child of this type, since restoreProjectState() reads the first one it
    // finds and would otherwise get an old Mix.
    for (auto existing = state.getChildWithName (projectStateType); existing.isValid(); existing = state.getChildWithName (projectStateType))
        state.removeChild (existing, nullptr);

    juce::ValueTree child (projectStateType);
    child.setProperty (projectStateProperty, text, nullptr);
    state.appendChild (child, nullptr);
}

juce::String KeywiseMixSession::restoreProjectState (const juce::ValueTree& state)
{
    const auto child = state.getChildWithName (projectStateType);

    // A project saved before the Mix was embedded opens a new Mix, keeping nothing of this one.
    if (! child.isValid() || ! child.hasProperty (projectStateProperty))
    {
        resetToNewMix();
        return {};
    }

    auto read = parseMixProjectState (child[projectStateProperty].toString());

    if (! read.succeeded())
        return read.error;

    replaceDocument (std::move (read.document));
    return {};
}

void KeywiseMixSession::replaceDocument (KeywiseMixDocument document)
{
    // Made before the lock, to keep the locked part to two moves, and before the document is moved
    // from.
    auto text = mixDocumentToJsonText (document);

    {
        // The text is there at once, so a host that asks for the state right after setting it gets
        // the state it set, even before the message thread applied it.
        const std::lock_guard<std::mutex> lock (stateMutex);
        projectStateText = std::move (text);
        pendingReplacement = std::move (document);
    }

    // Without a MessageManager no asynchronous update could be delivered, so the document is
    // applied right here. On the message thread it is applied at once too, and an update already
    // queued is cancelled; other threads only queue one.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        flushPendingChanges();
    }
    else if (isOnMessageThread())
    {
        cancelPendingUpdate();
        flushPendingChanges();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

void KeywiseMixSession::resetToNewMix()
{
    replaceDocument (KeywiseMixDocument());
}

void KeywiseMixSession::addListener (Listener* listener)
{
    const juce::ScopedWriteLock lock (listenerLock);
    listeners.push_back (listener);
}

void KeywiseMixSession::removeListener (Listener* listener)
{
    // The write lock waits for a notification running on another thread, so that thread is no
    // longer calling the listener when this returns.
    const juce::ScopedWriteLock lock (listenerLock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

juce::String KeywiseMixSession::getProjectStateText() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return projectStateText;
}

void KeywiseMixSession::handleAsyncUpdate()
{
    flushPendingChanges();
}

void KeywiseMixSession::applyPendingReplacement()
{
    if (! isOnMessageThread())
        return;

    cancelPendingUpdate();
    flushPendingChanges();
}

void KeywiseMixSession::refreshProjectStateText()
{
    if (! projectStateMode)
        return;

    cancelPendingUpdate();
    // Taken from the stack rather than the working document, so edits not yet committed stay out
    // of the host's project.
    auto text = mixDocumentToJsonText (undoStack.getCurrentDocument());

    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        projectStateText = std::move (text);
        // Another thread may have parked a replacement since the entry applied the last one. Text
        // and replacement change under one lock, so the host's text cannot belong to a document
        // that is dropped here.
        pendingReplacement.reset();
    }

    // Not reached in application mode, where the count stays at 0.
    ++localChangeCount;
}
