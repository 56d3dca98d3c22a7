/*
 * Keeps one Mix's history as whole-document copies with a cursor on the committed one. A push cuts
 * off whatever lies after the cursor and appends; undo and redo move the cursor and copy the
 * document found there into the caller's working document. The methods index with the cursor
 * unchecked, relying on the constructors never leaving the list empty.
 */
#include "KeywiseMixUndoStack.h"

#include "KeywisePathKeys.h"

void KeywiseMixRevision::stamp (KeywiseMixRevision& revision, const juce::String& action)
{
    revision.id = makeRandomIdentifier();
    revision.action = action.trim();
    revision.timestampMilliseconds = juce::Time::currentTimeMillis();
}

namespace
{
KeywiseMixRevision makeBaseline (KeywiseMixDocument document)
{
    KeywiseMixRevision revision;
    revision.document = std::move (document);
    KeywiseMixRevision::stamp (revision, {});
    return revision;
}
} // namespace

KeywiseMixUndoStack::KeywiseMixUndoStack()
    : KeywiseMixUndoStack (KeywiseMixDocument())
{
}

KeywiseMixUndoStack::KeywiseMixUndoStack (KeywiseMixDocument document)
{
    revisions.push_back (makeBaseline (std::move (document)));
}

KeywiseMixUndoStack::KeywiseMixUndoStack (std::vector<KeywiseMixRevision>&& loaded, int loadedCursor)
    : revisions (std::move (loaded))
{
    if (revisions.empty())
    {
        revisions.push_back (makeBaseline (KeywiseMixDocument()));
        cursor = 0;
        return;
    }

    // Clamped before trimming, since trim takes the cursor as the number of revisions it may drop:
    // with three revisions, a loaded cursor of 7 becomes 2.
    cursor = juce::jlimit (0, (int) revisions.size() - 1, loadedCursor);
    trim();
}

juce::String KeywiseMixUndoStack::getUndoActionName() const
{
    return cursor > 0 ? revisions[(size_t) cursor].action : juce::String();
}

juce::String KeywiseMixUndoStack::getRedoActionName() const
{
    return canRedo() ? revisions[(size_t) cursor + 1].action : juce::String();
}

bool KeywiseMixUndoStack::push (const juce::String& action, KeywiseMixDocument document)
{
    // An unchanged document returns before the erase below, so an edit without effect keeps the
    // redo branch.
    if (document == getCurrentDocument())
        return false;

    revisions.erase (revisions.begin() + cursor + 1, revisions.end());

    // Room is made before the append, so a full stack never holds 101 copies of the Mix at once.
    if ((int) revisions.size() >= maximumRevisionCount)
    {
        revisions.erase (revisions.begin());
        --cursor;
    }

    KeywiseMixRevision revision;
    revision.document = std::move (document);
    KeywiseMixRevision::stamp (revision, action);
    revisions.push_back (std::move (revision));
    cursor = (int32_t) revisions.size() - 1;
    trim();
    return true;
}

bool KeywiseMixUndoStack::replaceCurrent (KeywiseMixDocument document)
{
    auto& current = revisions[(size_t) cursor];

    if (document == current.document)
        return false;

    KeywiseMixRevision::stamp (current, current.action);
    current.document = std::move (document);
    return true;
}

std::optional<juce::String> KeywiseMixUndoStack::undo (KeywiseMixDocument& workingDocument)
{
    if (cursor <= 0)
        return std::nullopt;

    // Read before the step back: from cursor 2, undo returns revision 2's action and hands out
    // revision 1's document.
    auto action = revisions[(size_t) cursor].action;
    --cursor;
    workingDocument = revisions[(size_t) cursor].document;
    return action;
}

std::optional<juce::String> KeywiseMixUndoStack::redo (KeywiseMixDocument& workingDocument)
{
    if (! canRedo())
        return std::nullopt;

    ++cursor;
    const auto& revision = revisions[(size_t) cursor];
    workingDocument = revision.document;
    return revision.action;
}

bool KeywiseMixUndoStack::setPublication (const KeywiseMixPublicationState& publication)
{
    bool changed = false;

    for (auto& revision : revisions)
    {
        if (revision.document.sharing.publication == publication)
            continue;

        // Changed content needs a new id, as the id names the history file; stamp would also
        // replace the time.
        revision.id = makeRandomIdentifier();
        revision.document.sharing.publication = publication;
        changed = true;
    }

    return changed;
}

void KeywiseMixUndoStack::trim()
{
    const auto size = (int) revisions.size();

    if (size <= maximumRevisionCount)
        return;

    // Only revisions before the cursor go from the front; the resize then cuts the remaining
    // excess from the redo end. With 130 revisions and the cursor at 10, ten go from the front,
    // twenty from the back, and the cursor ends at 0.
    const auto drop = std::min ((int) cursor, size - maximumRevisionCount);
    revisions.erase (revisions.begin(), revisions.begin() + drop);
    revisions.resize ((size_t) maximumRevisionCount);
    cursor -= drop;
}
