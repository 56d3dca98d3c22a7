#pragma once

#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixUndoStack.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

/** The live Mix of one processor: the working document the Mix page edits, the undo stack of its
    committed states and, in a plug-in (project-state mode), the current Mix as JSON text for the
    host's project. The processor keeps it for its whole life, so the Mix and its history survive
    editors that come and go.

    Threads: the working document and the undo stack belong to the message thread, and every
    message-thread entry applies a pending replacement first. The host's state calls
    (saveProjectState, restoreProjectState) and replaceDocument and resetToNewMix run on any thread
    and never wait for the message thread: they touch only the text and the pending replacement,
    under the state mutex, which is held only to copy or swap. Listeners hear of a replacement on
    the message thread, under the shared listener lock.
*/
class KeywiseMixSession : private juce::AsyncUpdater
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** On the message thread, after a document from outside became the working document. */
        virtual void mixDocumentReplaced() = 0;
    };

    /** A default document with one baseline revision; in project-state mode its text as well. */
    explicit KeywiseMixSession (bool projectStateMode);
    ~KeywiseMixSession() override;

    bool usesProjectState() const noexcept { return projectStateMode; }

    // Message thread.
    KeywiseMixDocument& getDocument();
    const KeywiseMixUndoStack& getUndoStack();
    /** Records a copy of the working document as one undo step; false when nothing changed. */
    bool commit (const juce::String& action, KeywiseMixDocument document);
    /** Stores the working document in the current revision without an undo step. */
    bool storeWithoutUndo();
    /** Brings in another Mix with its history; listeners are not called. */
    void loadMix (KeywiseMixDocument document, KeywiseMixUndoStack history);
    std::optional<juce::String> undo();
    std::optional<juce::String> redo();
    /** Stores the publication in every revision; the caller sets the working document's own. */
    bool updatePublication (const KeywiseMixPublicationState& publication);
    /** Applies a pending replacement and tells the listeners. */
    void flushPendingChanges();

    // Any thread.
    /** Writes the child "keywiseMix" with the last committed state (not uncommitted edits). */
    void saveProjectState (juce::ValueTree& state) const;
    /** Replaces the Mix from the child "keywiseMix", or opens a new Mix when the tree has none; a
        text that is no Mix document is refused with the reader's sentence and changes nothing. */
    juce::String restoreProjectState (const juce::ValueTree& state);
    /** A document from outside the editing: its text at once, the document itself on the message
        thread, where it starts a new history of one revision. The last replacement wins. */
    void replaceDocument (KeywiseMixDocument document);
    void resetToNewMix();

    void addListener (Listener* listener);
    /** Removes every entry of the listener. */
    void removeListener (Listener* listener);

    /** The project-state text as the host would get it; empty in application mode until a
        replacement arrives. */
    juce::String getProjectStateText() const;

    /** Counts the local changes recorded into the project state (commits, undo, redo and the
        like): a processor tells by it whether the user changed the Mix since a restore. */
    uint64_t getLocalChangeCount() const noexcept { return localChangeCount.load(); }

    static const juce::Identifier projectStateType;     // "keywiseMix"
    static const juce::Identifier projectStateProperty; // "document"

private:
    void handleAsyncUpdate() override;

    /** On the message thread: the pending replacement first, exactly once. */
    void applyPendingReplacement();
    /** In project-state mode: the current revision's text replaces the text and any pending
        replacement, so a local change wins over a replacement still on its way. */
    void refreshProjectStateText();

    const bool projectStateMode;
    KeywiseMixDocument workingDocument; // message thread
    KeywiseMixUndoStack undoStack;      // message thread

    mutable std::mutex stateMutex; // guards the two below
    juce::String projectStateText;
    std::optional<KeywiseMixDocument> pendingReplacement;

    juce::ReadWriteLock listenerLock; // shared while listeners are called
    std::vector<Listener*> listeners;

    std::atomic<uint64_t> localChangeCount { 0 };

    JUCE_DECLARE_NON_COPYABLE (KeywiseMixSession)
};

/** A project-state text read as a Mix document under the source name "Mix project state". */
KeywiseMixDocumentReadResult parseMixProjectState (const juce::String& text);

/** The document as one line of Mix JSON, the form the host's project keeps. */
juce::String mixDocumentToJsonText (const KeywiseMixDocument& document);
