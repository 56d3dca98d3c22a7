/*
 * Tests how a Mix session keeps its live document, its undo history and the text saved with the
 * host's project in step. The document is edited in place through a reference, and commit turns
 * those edits into a revision and into the saved text. Restoring runs the other way: a state tree
 * is parsed, and a good one replaces the document, starts a new history and calls the listeners. A
 * restore may come from any thread, but while a message thread exists it is applied only there. A
 * session built with false has the same history but leaves the text empty.
 */
#include "KeywiseMixSession.h"

#include "KeywiseMessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// The counter is atomic so that it would still count correctly if a recall on a worker thread
// called the listener by mistake.
struct CountingListener : KeywiseMixSession::Listener
{
    void mixDocumentReplaced() override { ++calls; }
    std::atomic<int> calls { 0 };
};

// Builds the tree a project would hand back, with the text as a property of a child of its own
// type. The text is not checked, so broken documents can be wrapped as well.
juce::ValueTree stateHolding (const juce::String& documentText)
{
    juce::ValueTree state ("keywiseDjState");
    juce::ValueTree child (KeywiseMixSession::projectStateType);
    child.setProperty (KeywiseMixSession::projectStateProperty, documentText, nullptr);
    state.appendChild (child, nullptr);
    return state;
}

KeywiseMixDocument documentNamed (const juce::String& name)
{
    KeywiseMixDocument document;
    document.name = name;
    return document;
}
} // namespace

TEST (KeywiseMixSession, TheProjectStateHoldsTheLastCommittedMixOnly)
{
    KeywiseMixSession session (true);
    EXPECT_TRUE (session.usesProjectState());
    // A new session already has the text of a default document, so a project saved before the
    // first edit is complete.
    EXPECT_EQ (session.getProjectStateText(), mixDocumentToJsonText (KeywiseMixDocument()));

    // This is a reference to the live document. Edits show in the session at once but reach the
    // history and the project text only through commit.
    auto& working = session.getDocument();
    // Committing a document that equals the current revision makes no step and returns false.
    EXPECT_FALSE (session.commit ("Nothing", working));

    working.name = "Committed";
    ASSERT_TRUE (session.commit ("Rename Mix", working));
    // A copy, because the name in the live document is changed again below.
    const auto committed = working;
    EXPECT_EQ (session.getProjectStateText(), mixDocumentToJsonText (committed));

    working.name = "Not committed";
    juce::ValueTree state ("keywiseDjState");
    state.appendChild (juce::ValueTree ("other"), nullptr);
    session.saveProjectState (state);
    session.saveProjectState (state);

    // Saving twice leaves two children, not three: the session replaces its own child and does not
    // touch the other.
    ASSERT_EQ (state.getNumChildren(), 2);
    EXPECT_EQ (state.getChild (0).getType().toString(), "other");
    const auto read = parseMixProjectState (state.getChild (1)[KeywiseMixSession::projectStateProperty].toString());
    EXPECT_EQ (read.error, "");
    EXPECT_EQ (read.document, committed);

    // Undo and redo reach the text as well.
    EXPECT_EQ (session.undo(), juce::String ("Rename Mix"));
    EXPECT_EQ (session.getProjectStateText(), mixDocumentToJsonText (KeywiseMixDocument()));
    EXPECT_EQ (session.redo(), juce::String ("Rename Mix"));
    EXPECT_EQ (session.getProjectStateText(), mixDocumentToJsonText (committed));
}

TEST (KeywiseMixSession, AnUnreadableProjectStateChangesNothing)
{
    KeywiseMixSession session (true);
    auto& working = session.getDocument();
    working.name = "Kept";
    session.commit ("Rename Mix", working);

    CountingListener listener;
    session.addListener (&listener);
    // Taken before the failed restores, so that the checks at the end compare against the real
    // earlier state.
    const auto revisions = session.getUndoStack().getRevisions();
    const auto text = session.getProjectStateText();
    const auto changes = session.getLocalChangeCount();

    struct Case
    {
        const char* text;
        const char* error;
    };
    // An empty text fails at the format check. The second text passes that check and fails on a
    // missing field, which shows that a document is refused as a whole and not filled in with
    // defaults.
    const Case cases[] {
        { "", "Mix project state has an unsupported format" },
        { "{\"format\": \"velqo-keywise-dj-mix\", \"version\": 1}", "Mix document does not contain a target track count" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (session.restoreProjectState (stateHolding (c.text)), c.error);

    // Only the start is compared, since the parser's own message follows it.
    EXPECT_TRUE (session.restoreProjectState (stateHolding ("{")).startsWith ("Mix project state could not be parsed: "));
    EXPECT_EQ (listener.calls, 0);
    EXPECT_EQ (session.getDocument().name, "Kept");
    EXPECT_EQ (session.getUndoStack().getRevisions().size(), revisions.size());
    // The id is compared as well as the count, because a new history of the same length would pass
    // the count alone.
    EXPECT_EQ (session.getUndoStack().getRevisions().back().id, revisions.back().id);
    EXPECT_EQ (session.getProjectStateText(), text);
    EXPECT_EQ (session.getLocalChangeCount(), changes);
    // The listener is declared after the session and destroyed before it, so it must be taken off
    // while it still exists.
    session.removeListener (&listener);
}

TEST (KeywiseMixSession, RecallStartsAFreshHistoryAndTellsTheListeners)
{
    KeywiseMixSession session (true);
    auto& working = session.getDocument();
    working.name = "Before";
    session.commit ("Rename Mix", working);

    CountingListener listener;
    // Added twice, removed once and added again leaves one entry. If a remove took away a single
    // entry only, the count below would be 2.
    session.addListener (&listener);
    session.addListener (&listener);
    session.removeListener (&listener);
    session.addListener (&listener);

    // No message loop runs here, so the replacement is applied on the calling thread.
    EXPECT_EQ (session.restoreProjectState (juce::ValueTree ("keywiseDjState")), "");
    EXPECT_EQ (listener.calls, 1) << "every entry of a listener goes with one remove";
    // A state without the Mix child is no error. It gives a default Mix, and the new history has a
    // single revision, so undo cannot lead back into the previous project.
    EXPECT_EQ (session.getDocument(), KeywiseMixDocument());
    EXPECT_EQ (session.getDocument().name, "Untitled Mix");
    EXPECT_EQ (session.getUndoStack().getRevisions().size(), 1u);
    EXPECT_FALSE (session.getUndoStack().canUndo());

    auto recalled = documentNamed ("Recalled");
    recalled.slots.resize (1);
    // A path that no library knows must survive the recall unchanged, since parsing does not
    // depend on the track being found.
    recalled.slots[0].path = "track-no-library-knows.wav";
    EXPECT_EQ (session.restoreProjectState (stateHolding (mixDocumentToJsonText (recalled))), "");
    EXPECT_EQ (listener.calls, 2);
    EXPECT_EQ (session.getDocument(), recalled);
    EXPECT_EQ (session.getProjectStateText(), mixDocumentToJsonText (recalled));
    session.removeListener (&listener);
}

TEST (KeywiseMixSession, TheApplicationKeepsNoProjectStateText)
{
    KeywiseMixSession session (false);
    EXPECT_FALSE (session.usesProjectState());

    auto& working = session.getDocument();
    working.name = "Application Mix";
    EXPECT_TRUE (session.commit ("Rename Mix", working));
    working.targetTrackCount = 20;
    EXPECT_TRUE (session.storeWithoutUndo());
    // The first revision and the rename make two. Storing without undo adds none, although it
    // returns true.
    EXPECT_EQ (session.getUndoStack().getRevisions().size(), 2u);
    EXPECT_TRUE (session.undo().has_value());
    EXPECT_TRUE (session.redo().has_value());
    EXPECT_EQ (session.getProjectStateText(), "");

    // A loaded Mix can bring its own history. The action name "Edit" afterwards shows that the
    // session took over the history it was given and did not start an empty one.
    KeywiseMixUndoStack history (documentNamed ("Loaded"));
    history.push ("Edit", documentNamed ("Loaded and edited"));
    session.loadMix (documentNamed ("Loaded and edited"), std::move (history));
    EXPECT_EQ (session.getUndoStack().getUndoActionName(), "Edit");
    EXPECT_EQ (session.getProjectStateText(), "");
}

TEST (KeywiseMixSession, ConcurrentRecallsNeverWaitForTheMessageThread)
{
    juce::MessageManager::getInstance(); // this thread becomes the message thread

    KeywiseMixSession session (true);
    CountingListener listener;
    session.addListener (&listener);

    // Both trees are built before the threads start, so each worker reads a tree of its own.
    const juce::ValueTree states[] { stateHolding (mixDocumentToJsonText (documentNamed ("Recall A"))),
                                     stateHolding (mixDocumentToJsonText (documentNamed ("Recall B"))) };
    // Each worker writes only its own entry, and the entries are read after both joins, so no lock
    // is needed.
    juce::String errors[2];

    // The message thread is busy here (it joins the workers), so a recall that waited for it would hang.
    {
        std::thread first ([&] { errors[0] = session.restoreProjectState (states[0]); });
        std::thread second ([&] { errors[1] = session.restoreProjectState (states[1]); });
        first.join();
        second.join();
    }

    EXPECT_EQ (errors[0], "");
    EXPECT_EQ (errors[1], "");
    EXPECT_EQ (listener.calls, 0) << "listeners hear of it only on the message thread";
    ASSERT_TRUE (runMessagesUntil ([&] { return listener.calls > 0; }));

    const auto live = session.getDocument().name;
    juce::ValueTree saved ("keywiseDjState");
    session.saveProjectState (saved);
    const auto read = parseMixProjectState (saved.getChild (0)[KeywiseMixSession::projectStateProperty].toString());
    // Either recall may come last. What counts is that the live document and the saved text agree
    // on the same one.
    EXPECT_TRUE (live == "Recall A" || live == "Recall B") << live;
    EXPECT_EQ (read.document.name, live);

    // A recall pending when the message thread asks for the document is applied by that call.
    std::thread ([&] { session.replaceDocument (documentNamed ("Pending")); }).join();
    // Read after the worker has ended and before the document is asked for. The difference of one
    // therefore comes from getDocument itself, which applies the pending recall and calls the
    // listener before it returns.
    const auto callsBefore = listener.calls.load();
    EXPECT_EQ (session.getDocument().name, "Pending");
    EXPECT_EQ (listener.calls, callsBefore + 1);

    // A local change on the message thread wins over the text of an earlier recall.
    auto& working = session.getDocument();
    working.name = "Local";
    session.commit ("Rename Mix", working);
    // The text must follow the latest change, or the project would be saved with a recall that has
    // since been edited.
    EXPECT_EQ (parseMixProjectState (session.getProjectStateText()).document.name, "Local");
    session.removeListener (&listener);
}
