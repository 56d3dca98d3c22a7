/*
 * Drives a KeywiseMixUndoStack through its public calls and checks the revision list, the cursor
 * and the document that undo and redo write into the caller's working copy. The list starts with a
 * baseline revision; a push adds one after the cursor, while undo and redo only move between those
 * present. The cases then cover edits that change nothing, the limit of one hundred revisions, the
 * ids stamped on revisions, and a publication state that is written into the whole history.
 */
#include "KeywiseMixIdentifier.h"
#include "KeywiseMixUndoStack.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Documents that differ in name alone are enough for the stack to see a change, so the tests tell
// revisions apart by name.
KeywiseMixDocument documentNamed (const juce::String& name)
{
    KeywiseMixDocument document;
    document.name = name;
    return document;
}
} // namespace

TEST (KeywiseMixUndoStack, UndoAndRedoStepThroughTheRevisions)
{
    KeywiseMixUndoStack stack;
    EXPECT_FALSE (stack.canUndo());
    EXPECT_FALSE (stack.canRedo());
    // The baseline counts as a revision but not as a step, hence one revision and nothing to undo.
    EXPECT_EQ (stack.getRevisions().size(), 1u);
    EXPECT_EQ (stack.getUndoActionName(), "");

    EXPECT_TRUE (stack.push ("  A ", documentNamed ("a")));
    EXPECT_TRUE (stack.push ("B", documentNamed ("b")));
    EXPECT_EQ (stack.getRevisions()[1].action, "A") << "the action is trimmed";

    KeywiseMixDocument working;
    // Undo returns the action it takes back, not the one it lands on: leaving "B" writes the
    // document of "A" into the working copy.
    EXPECT_EQ (stack.undo (working), juce::String ("B"));
    EXPECT_EQ (working.name, "a");
    EXPECT_EQ (stack.getRedoActionName(), "B");
    EXPECT_EQ (stack.redo (working), juce::String ("B"));
    EXPECT_EQ (working.name, "b");
    EXPECT_FALSE (stack.redo (working).has_value());

    // A new edit after undo drops the redo branch.
    stack.undo (working);
    EXPECT_TRUE (stack.push ("C", documentNamed ("c")));
    EXPECT_EQ (stack.getRevisions().size(), 3u);
    EXPECT_FALSE (stack.canRedo());

    // Back at the baseline nothing more is undone and the working document stays.
    stack.undo (working);
    stack.undo (working);
    working.name = "edited";
    EXPECT_FALSE (stack.undo (working).has_value());
    EXPECT_EQ (working.name, "edited");
}

TEST (KeywiseMixUndoStack, UnchangedDocumentsRecordNothing)
{
    KeywiseMixUndoStack stack (documentNamed ("a"));
    // Copied rather than referenced, because replaceCurrent below changes the id in place.
    const auto id = stack.getRevisions()[0].id;

    EXPECT_FALSE (stack.push ("Same", documentNamed ("a")));
    EXPECT_FALSE (stack.replaceCurrent (documentNamed ("a")));
    EXPECT_EQ (stack.getRevisions().size(), 1u);
    EXPECT_EQ (stack.getRevisions()[0].id, id);

    // A replacement adds no undo step, yet the changed content gets a new id.
    EXPECT_TRUE (stack.replaceCurrent (documentNamed ("b")));
    EXPECT_EQ (stack.getRevisions().size(), 1u);
    EXPECT_NE (stack.getRevisions()[0].id, id);
    EXPECT_EQ (stack.getCurrentDocument().name, "b");
}

TEST (KeywiseMixUndoStack, KeepsAtMostOneHundredRevisions)
{
    KeywiseMixUndoStack stack;

    for (int i = 1; i <= 150; ++i)
        stack.push ("Edit", documentNamed (juce::String (i)));

    // The baseline and 150 pushes make 151 revisions; the oldest 51, the baseline and "1" to "50",
    // are dropped, so "51" leads and the cursor is on the last index, 99.
    EXPECT_EQ (stack.getRevisions().size(), 100u);
    EXPECT_EQ (stack.getCursor(), 99);
    EXPECT_EQ (stack.getRevisions().front().document.name, "51");

    // A loaded history far back: the oldest ten go, the last forty are cut, the cursor is 0.
    std::vector<KeywiseMixRevision> loaded (150);

    for (int i = 0; i < 150; ++i)
        loaded[(size_t) i].document.name = juce::String (i);

    // Fifty are too many, but only ten lie before the cursor, and its own revision must survive;
    // the other forty therefore come off the end, leaving "10" to "109".
    KeywiseMixUndoStack trimmed (std::move (loaded), 10);
    EXPECT_EQ (trimmed.getRevisions().size(), 100u);
    EXPECT_EQ (trimmed.getCursor(), 0);
    EXPECT_EQ (trimmed.getRevisions().front().document.name, "10");
    EXPECT_EQ (trimmed.getRevisions().back().document.name, "109");

    struct LoadCase
    {
        int count;
        int cursor;
        int expected;
    };
    // An empty history still yields one revision at cursor 0; a cursor of -4 is raised to 0, and 9
    // in a history of three is lowered to 2.
    for (const auto& c : { LoadCase { 0, 5, 0 }, LoadCase { 3, -4, 0 }, LoadCase { 3, 9, 2 } })
    {
        KeywiseMixUndoStack clamped (std::vector<KeywiseMixRevision> ((size_t) c.count), c.cursor);
        EXPECT_EQ (clamped.getCursor(), c.expected) << c.count << " at " << c.cursor;
        EXPECT_EQ (clamped.getRevisions().size(), (size_t) std::max (1, c.count));
    }
}

TEST (KeywiseMixUndoStack, StampedIdsAreFreshHexadecimalIds)
{
    KeywiseMixUndoStack stack;
    std::set<juce::String> ids { stack.getRevisions()[0].id };

    for (int i = 0; i < 50; ++i)
    {
        stack.push ("Edit", documentNamed (juce::String (i)));
        const auto& id = stack.getRevisions().back().id;
        EXPECT_EQ (id.length(), 32);
        EXPECT_TRUE (id.containsOnly ("0123456789abcdef")) << id;
        EXPECT_TRUE (isValidMixIdentifier (id));
        ids.insert (id);
    }

    // The baseline's id and fifty pushed ones: a repeated id would make the set smaller.
    EXPECT_EQ (ids.size(), 51u);
    EXPECT_GT (stack.getRevisions().back().timestampMilliseconds, 1600000000000);
}

TEST (KeywiseMixUndoStack, PublicationReachesEveryRevision)
{
    KeywiseMixUndoStack stack;
    stack.push ("A", documentNamed ("a"));
    stack.push ("B", documentNamed ("b"));
    // A copy of the history, so that the ids from before can be compared once the stack has
    // changed its own.
    const auto before = stack.getRevisions();

    // The default publication state is what the revisions already hold, so nothing changes and the
    // ids stay.
    EXPECT_FALSE (stack.setPublication ({}));
    EXPECT_EQ (stack.getRevisions()[1].id, before[1].id);

    KeywiseMixPublicationState publication;
    publication.id = "publication-identity-01";
    publication.pending = true;
    EXPECT_TRUE (stack.setPublication (publication));

    for (size_t i = 0; i < before.size(); ++i)
    {
        const auto& revision = stack.getRevisions()[i];
        EXPECT_EQ (revision.document.sharing.publication, publication);
        EXPECT_NE (revision.id, before[i].id);
        EXPECT_EQ (revision.action, before[i].action);
        EXPECT_EQ (revision.timestampMilliseconds, before[i].timestampMilliseconds);
    }

    // Undo never brings back the publication state of before.
    KeywiseMixDocument working;
    stack.undo (working);
    EXPECT_EQ (working.sharing.publication, publication);
}
