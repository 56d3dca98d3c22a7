// Checks of the Mix session: the processor-owned Mix with its undo history and its place in the
// host's project state, recalled from any thread.

#include "KeywiseTest.h"

#include "KeywiseMixSession.h"
#include "PluginTests.h"

#include <thread>

// Records each notification for the test thread. The event is signalled last, so a thread woken by
// it finds the count and the thread flag already updated.
void KeywiseTest::SessionListener::mixDocumentReplaced()
{
    ++notificationCount;

    // Asks for an existing manager only, because creating one here would change the very thing
    // being observed. Without one the flag keeps its earlier value.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        notifiedOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();

    notified.signal();
}

// Returns true only after the step has run to its end. False means that there is no message
// manager, that the post was refused, or that the loop was told to stop while the step was still
// pending.
bool KeywiseTest::runOnMessageThread (const std::function<void()>& step)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();

    if (manager == nullptr)
        return false;

    // On the message thread itself the step runs directly. Posting it and then waiting would block
    // the only thread that could run it.
    if (manager->isThisTheMessageThread())
    {
        step();
        return true;
    }

    // JUCE 7 has no synchronous call onto the message thread: post the step and wait until it ran.
    // The state is shared, so a step that runs after a stopped loop gave up touches nothing freed.
    struct Handover
    {
        std::function<void()> step;
        juce::WaitableEvent done;
    };

    // Held by both this function and the posted lambda, so it lives until the later of the two is
    // done with it.
    auto handover = std::make_shared<Handover>();
    handover->step = step;

    if (! juce::MessageManager::callAsync ([handover] { handover->step(); handover->done.signal(); }))
        return false;

    // Waits in slices of 20 ms instead of without limit, because a stopping message loop may never
    // deliver the posted step.
    while (! handover->done.wait (20))
        if (manager->hasStopMessageBeenSent())
            return false;

    return true;
}

// Takes one Mix through commit, undo, saving and recall into a second session, then tries a
// damaged state and one without a Mix. The projectMix snapshot and the listener's running count
// connect the steps, so the expected counts of 1 and 2 depend on this order.
void KeywiseTest::runMixSessionStateTest()
{
    // 1. to 5. A plug-in session with a history of its own.
    KeywiseMixSession first (true);
    // A reference to the session's own document, not a copy: each assignment below changes the
    // live Mix at once, and commit then records it as a revision.
    auto& working = first.getDocument();
    working.name = "Project Mix & Recall";
    working.targetTrackCount = 4;
    working.settings.targetBpm = 126.0;
    working.sharing.publication.id = "publication-association-01";
    working.sharing.publication.url = "https://mixes.example.test/publication-association-01";
    working.sharing.publication.serviceUrl = "https://mixes.example.test";
    working.sharing.publication.contentHash = juce::String::repeatedString ("a", 64);
    KeywiseMixPlanner::Slot unknownTrack;
    // No such file is created by the test. The path has to survive as plain text, both in the
    // saved state and after recall.
    unknownTrack.path = "missing-from-ready-library.wav";
    unknownTrack.locked = true;
    working.slots.push_back (unknownTrack);

    expectTrue (first.usesProjectState(), "expected a plug-in Mix session to use host-project persistence without a named-Mix repository");
    expectTrue (first.commit ("Create Project Mix", working), "expected the processor-owned session to commit a complete Mix revision");

    // A copy this time, taken before the next edit, so that undo and recall can be compared with
    // the first committed revision.
    const auto projectMix = first.getDocument();
    working.targetTrackCount = 6;
    expectTrue (first.commit ("Change Project Mix Length", working), "expected in-memory history to retain a later editor change");
    // The operands run from left to right, so undo has already happened when the document is
    // compared. It returns the label of the change it took back, and that change must remain
    // available for redo.
    expectTrue (first.undo() == juce::String ("Change Project Mix Length") && first.getDocument() == projectMix && first.getUndoStack().canRedo(),
                "expected processor-owned undo state to survive independently of an editor object");

    // 6. The host state carries the current Mix only.
    juce::ValueTree hostState ("keywiseDjState");
    first.saveProjectState (hostState);
    const auto xml = hostState.createXml();
    const auto xmlText = xml != nullptr ? xml->toString() : juce::String();
    // The revision labels serve as markers: they exist only in the undo history, so finding one in
    // the XML would mean that history had leaked into the project.
    expectTrue (xml != nullptr && xmlText.contains ("missing-from-ready-library.wav") && ! xmlText.contains ("Create Project Mix")
                    && ! xmlText.contains ("Change Project Mix Length"),
                "expected host state to contain only the current Mix snapshot, including unresolved track references, without local undo revisions");

    // 7. to 12. Recall into a second session, heard on the message thread.
    SessionListener listener;
    KeywiseMixSession second (true);
    second.addListener (&listener);
    // The returned text is the error and is empty on success. The notification is awaited
    // separately, since it arrives on the message thread.
    const auto recallError = second.restoreProjectState (hostState);
    expectTrue (recallError.isEmpty(), "expected host Mix state to restore: " + recallError);
    expectTrue (listener.notified.wait (eventWaitLimitMs), "expected project recall to notify the live session");
    expectTrue (listener.notificationCount == 1 && listener.notifiedOnMessageThread,
                "expected project recall to notify an open editor from the message thread");
    expectTrue (second.getDocument() == projectMix, "expected the complete current Mix revision to round trip through host state");
    expectTrue (second.getDocument().slots.size() == 1 && second.getDocument().slots[0].path == "missing-from-ready-library.wav"
                    && second.getDocument().sharing.publication == projectMix.sharing.publication,
                "expected host recall to preserve unavailable track references and Mix-owned sharing state without consulting the library database");
    const auto& recalledHistory = second.getUndoStack();
    // The first session had two revisions when it was saved. Exactly one here shows that the
    // recalled Mix starts a history of its own, with nothing to redo.
    expectTrue (recalledHistory.getRevisions().size() == 1 && recalledHistory.getCursor() <= 0 && ! recalledHistory.canRedo(),
                "expected full project recall to begin fresh history from the restored current revision");

    // 13. A corrupt state is refused without side effects.
    auto corrupt = hostState.createCopy();
    // A lone opening brace is incomplete JSON, so parsing has to fail while the tree around it
    // keeps its normal shape.
    corrupt.getChild (0).setProperty ("document", "{", nullptr);
    const auto before = second.getDocument();
    expectTrue (second.restoreProjectState (corrupt).isNotEmpty() && second.getDocument() == before && listener.notificationCount == 1,
                "expected corrupt host Mix state to report an error without replacing or notifying the live session");

    // 14. and 15. A state from before the Mix was embedded.
    const auto legacyError = second.restoreProjectState (juce::ValueTree ("keywiseDjState"));
    expectTrue (listener.notified.wait (eventWaitLimitMs), "expected legacy project recall to notify the live session");
    expectTrue (legacyError.isEmpty() && second.getDocument() == KeywiseMixDocument() && second.getUndoStack().getRevisions().size() == 1
                    && listener.notificationCount == 2,
                "expected host state from before Mix embedding to open as one fresh default revision rather than retaining stale instance data");

    // 16. and 17.
    second.removeListener (&listener);
    const KeywiseMixSession standalone (false);
    expectTrue (! standalone.usesProjectState(), "expected the standalone session to retain named-Mix repository persistence");
}

namespace
{
// Builds by hand the tree that a session saves: a Mix child whose single property holds the
// document as JSON text. Apart from the name the document has default values, so the name tells
// which recall won.
juce::ValueTree makeProjectStateTree (const juce::String& name)
{
    KeywiseMixDocument document;
    document.name = name;

    juce::ValueTree state ("keywiseDjState");
    juce::ValueTree mix (KeywiseMixSession::projectStateType);
    mix.setProperty (KeywiseMixSession::projectStateProperty, mixDocumentToJsonText (document), nullptr);
    state.appendChild (mix, nullptr);
    return state;
}
} // namespace

// Two threads recall different states while the message thread is held up. Neither may wait for
// that thread, and afterwards the live document and the saved state must agree on one of the two
// names.
void KeywiseTest::runMixSessionThreadingTest()
{
    constexpr int blockedRecallLimitMs = 1000;

    // 1. to 3.
    const juce::ValueTree states[] { makeProjectStateTree ("Concurrent Recall A"), makeProjectStateTree ("Concurrent Recall B") };
    expectTrue (juce::MessageManager::getInstanceWithoutCreating() != nullptr, "expected a message manager for concurrent project recall");

    KeywiseMixSession session (true);
    SessionListener listener;
    juce::String errors[2];
    std::thread workers[2];
    // Atomic because both workers raise it without a lock.
    std::atomic<int64_t> finishedCount { 0 };
    juce::WaitableEvent bothFinished;
    bool returnedInTime = false;
    session.addListener (&listener);

    // 4. and 5. Both recalls start while the message thread is blocked waiting for them.
    const bool started = runOnMessageThread ([&] {
        // The threads are started from within the step, so the message thread is certain to be
        // occupied for as long as it waits on them here.
        for (int index = 0; index < 2; ++index)
        {
            // The index is captured by value because the loop variable changes and ends while the
            // threads run. Each worker writes only its own entry in errors, so the array needs no
            // lock.
            workers[index] = std::thread ([&, index] {
                errors[index] = session.restoreProjectState (states[index]);

                // The increment returns the new value atomically, so exactly one worker sees 2 and
                // signals, whichever finishes last.
                if (++finishedCount == 2)
                    bothFinished.signal();
            });
        }

        // Two small recalls take milliseconds even under a sanitizer on a loaded machine; one that
        // waits for the blocked message thread, however briefly, cannot finish within this.
        returnedInTime = bothFinished.wait (blockedRecallLimitMs);
    });

    // 6.
    for (auto& worker : workers)
        if (worker.joinable())
            worker.join();

    // 7. to 9.
    expectTrue (started && returnedInTime, "expected concurrent project recall not to wait synchronously for the message thread");
    // Read only after both threads were joined, which makes their writes visible here.
    expectTrue (errors[0].isEmpty() && errors[1].isEmpty(), "expected concurrent project recall to parse both valid states");
    expectTrue (listener.notified.wait (eventWaitLimitMs) && listener.notifiedOnMessageThread,
                "expected concurrent project recall to notify the live session asynchronously");

    // 10. to 12. The live Mix and the state the host would get belong to the same recall.
    juce::String liveName;
    // Read on the message thread, so it cannot overlap with work the session does there. If the
    // step does not run, the name stays empty and fails the check below.
    runOnMessageThread ([&] { liveName = session.getDocument().name; });

    juce::ValueTree saved ("keywiseDjState");
    session.saveProjectState (saved);
    // The saved text is parsed directly instead of being recalled into another session, so the
    // check sees exactly what the host would store. Either name is acceptable, since the order of
    // the two threads is open, but a mixture is not.
    const auto read = parseMixDocument (saved.getChildWithName (KeywiseMixSession::projectStateType)[KeywiseMixSession::projectStateProperty].toString(),
                                        "Mix project state");
    expectTrue ((liveName == "Concurrent Recall A" || liveName == "Concurrent Recall B") && read.succeeded() && read.document.name == liveName,
                "expected concurrent project recall to leave matching live and serialized state");

    // 13.
    session.removeListener (&listener);
}
