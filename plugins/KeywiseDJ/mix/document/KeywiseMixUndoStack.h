#pragma once

#include "KeywiseMixDocument.h"

#include <optional>
#include <vector>

/** One committed state of a Mix: a stamped copy of the whole document with the name of the edit
    that produced it. The id (32 lower-case hexadecimal digits) is new whenever the content is
    stamped; it also names the revision's file in the Mix history. */
struct KeywiseMixRevision
{
    juce::String id;
    juce::String action; // empty for a baseline revision
    juce::int64 timestampMilliseconds = 0;
    KeywiseMixDocument document;

    /** A new id, the action trimmed and the current time; the document stays. */
    static void stamp (KeywiseMixRevision& revision, const juce::String& action);
};

/** The revisions of one Mix, oldest first, with a cursor on the current committed state; at most
    100 revisions, the current one included. A value type without locks: the session uses its stack
    on the message thread, worker requests carry copies.
*/
class KeywiseMixUndoStack
{
public:
    static constexpr int maximumRevisionCount = 100;

    /** One baseline revision holding a default document. */
    KeywiseMixUndoStack();
    /** One baseline revision holding the document. */
    explicit KeywiseMixUndoStack (KeywiseMixDocument document);
    /** A loaded history: an empty list becomes one default revision; the cursor is clamped and the
        stack trimmed. */
    KeywiseMixUndoStack (std::vector<KeywiseMixRevision>&& revisions, int cursor);

    bool canUndo() const noexcept { return cursor > 0; }
    bool canRedo() const noexcept { return cursor >= 0 && (size_t) cursor + 1 < revisions.size(); }
    juce::String getUndoActionName() const;
    juce::String getRedoActionName() const;

    const KeywiseMixDocument& getCurrentDocument() const { return revisions[(size_t) cursor].document; }
    const std::vector<KeywiseMixRevision>& getRevisions() const noexcept { return revisions; }
    int getCursor() const noexcept { return cursor; }

    /** Records the document as the new current state after the cursor (the redo branch is lost);
        false, with nothing recorded, when it equals the current state. */
    bool push (const juce::String& action, KeywiseMixDocument document);

    /** Puts the document into the current revision, stamped again with its own action, without a new
        undo step; false when it equals the current state. */
    bool replaceCurrent (KeywiseMixDocument document);

    /** Steps back and copies the now-current document into the working document; returns the
        action undone, or nothing (and changes nothing) at the first revision. */
    std::optional<juce::String> undo (KeywiseMixDocument& workingDocument);

    /** Steps forward and copies that document out; returns the action redone, or nothing. */
    std::optional<juce::String> redo (KeywiseMixDocument& workingDocument);

    /** Stores the publication record in every revision that differs, each with a new id (action and
        time stay); true when any changed. Undo then never brings back a stale publication. */
    bool setPublication (const KeywiseMixPublicationState& publication);

    /** Enforces the limit: the oldest revisions go first, redo revisions only when the cursor lies
        further back than the limit allows. */
    void trim();

private:
    std::vector<KeywiseMixRevision> revisions;
    int32_t cursor = 0;
};
