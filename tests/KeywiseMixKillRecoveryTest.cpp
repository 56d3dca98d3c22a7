// The Mix store killed with SIGKILL at random moments while a child edits Mixes through the
// session, saves them through the document worker and renames, duplicates, imports, deletes and
// switches them, in turns: after every kill each Mix's undo history reads as the last save left it (or the
// save under way), the catalogue opens every Mix, and each Mix file matches its history.

#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixDocumentWorker.h"
#include "KeywiseMixLocations.h"
#include "KeywiseMixSession.h"

#include "KeywiseKillRounds.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace
{
const char* const modeVariable = "KEYWISE_MIX_KILL_CHILD_MODE";
const char* const folderVariable = "KEYWISE_MIX_KILL_CHILD_FOLDER";

juce::File storeIn (const juce::File& folder) { return folder.getChildFile ("store"); }
juce::File logIn (const juce::File& folder) { return folder.getChildFile ("committed.log"); }

const juce::StringArray workKinds { "edit", "undo", "rename", "duplicate", "import", "delete", "switch" };

juce::String mixKey (const juce::String& mixId) { return "mix " + mixId; }

// A Mix not yet named by the worker's answer.
const juce::String newMixKey = "mix ?";

// The revision at the cursor and the length of the stack: an undo shows in the first, a new edit
// or a trimmed or cut history in both.
juce::String describeStack (const KeywiseMixUndoStack& stack)
{
    return stack.getRevisions()[(size_t) stack.getCursor()].id + " " + juce::String ((int) stack.getRevisions().size());
}

// Works as the Mix page does: every change is committed to the session and saved at once.
class MixChild
{
public:
    explicit MixChild (const juce::File& folderToUse)
        : folder (folderToUse), log (logIn (folder)), worker (storeIn (folder))
    {
    }

    ~MixChild() { worker.stop(); }

    bool open()
    {
        if (! worker.start (KeywiseMixSettings()).wasOk())
            return false;

        return adopt (await (0));
    }

    // One change of the kind at workKinds[kind].
    void step (int kind)
    {
        auto& working = session.getDocument();

        if (kind == 0)
        {
            working.targetTrackCount = std::uniform_int_distribution<int> (1, 999) (random);

            if (session.commit ("Edit Mix", working))
                save ([this] { return worker.requestSave (activeMixId, session.getUndoStack()); });
        }
        else if (kind == 1)
        {
            if (session.undo().has_value())
                save ([this] { return worker.requestSave (activeMixId, session.getUndoStack()); });
        }
        else if (kind == 2)
        {
            rename();
        }
        else if (kind == 3)
        {
            create ([&] { return worker.requestDuplicate (activeMixId, session.getUndoStack(), working); });
        }
        else if (kind == 4)
        {
            const auto file = folder.getChildFile ("import.kwxmix");

            if (const auto exported = exportMixDocument (working, file); exported.succeeded())
                create ([&] { return worker.requestImportFile (activeMixId, session.getUndoStack(), file); });
            else
                log.fail ("export: " + exported.error);
        }
        else if (kind == 5)
        {
            remove();
        }
        else
        {
            const auto& target = entries[(size_t) std::uniform_int_distribution<int> (0, (int) entries.size() - 1) (random)];
            adopt (await (worker.requestSwitch (activeMixId, session.getUndoStack(), target.id)));
        }
    }

private:
    void rename()
    {
        auto& working = session.getDocument();
        working.name = "Mix " + juce::String::toHexString ((juce::int64) random());

        if (session.commit ("Rename Mix", working))
            save ([this] { return worker.requestRename (activeMixId, session.getUndoStack()); });
    }

    // Two Mixes recovered after a cut creation may share a name, and a save of either is refused
    // until the DJ renames one.
    static bool isRefusedName (const KeywiseMixWorkerResult& result)
    {
        return result.error.startsWith ("Another mix is already named");
    }

    KeywiseMixWorkerResult await (uint64_t sequence)
    {
        for (;;)
        {
            for (auto& result : worker.takeResults())
                if (result.sequence == sequence)
                    return result;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    // A catalogue answer: the active Mix and its history as the worker now holds them.
    bool adopt (const KeywiseMixWorkerResult& result)
    {
        if (isRefusedName (result))
        {
            rename();
            return false;
        }

        if (result.error.isNotEmpty() || ! result.snapshot.has_value())
        {
            log.fail ("request " + juce::String (result.kind) + ": " + result.error);
            return false;
        }

        activeMixId = result.snapshot->activeMixId;
        entries = result.snapshot->entries;
        session.loadMix (result.snapshot->document, result.snapshot->undoStack);
        return true;
    }

    // The active Mix's stack as the session holds it is what the save stores. The line goes to the
    // log before the request, which the worker may start at once.
    void save (const std::function<uint64_t()>& request)
    {
        const auto key = mixKey (activeMixId);
        const auto state = describeStack (session.getUndoStack());
        log.append (KeywiseCommittedState::line ("P", key, state));
        const auto result = await (request());

        if (isRefusedName (result))
        {
            log.append (KeywiseCommittedState::line ("C", key, "*"));
            return rename();
        }

        if (result.error.isNotEmpty())
            return log.fail ("save: " + result.error);

        if (result.snapshot.has_value())
            adopt (result);

        log.append (KeywiseCommittedState::line ("C", key, state));
    }

    void create (const std::function<uint64_t()>& request)
    {
        log.append (KeywiseCommittedState::line ("P", newMixKey, "*"));

        if (adopt (await (request())))
            log.append (KeywiseCommittedState::line ("C", mixKey (activeMixId), describeStack (session.getUndoStack())));

        log.append (KeywiseCommittedState::line ("C", newMixKey, "*"));
    }

    // The only Mix is replaced by a new blank one.
    void remove()
    {
        const auto deleted = activeMixId;
        const bool replaced = entries.size() < 2;
        log.append (KeywiseCommittedState::line ("P", mixKey (deleted), "*"));

        if (replaced)
            log.append (KeywiseCommittedState::line ("P", newMixKey, "*"));

        if (! adopt (await (worker.requestDelete (deleted, KeywiseMixSettings()))))
            return;

        log.append (KeywiseCommittedState::line ("C", mixKey (deleted), "-"));

        if (replaced)
        {
            log.append (KeywiseCommittedState::line ("C", mixKey (activeMixId), describeStack (session.getUndoStack())));
            log.append (KeywiseCommittedState::line ("C", newMixKey, "*"));
        }
    }

    juce::File folder;
    KeywiseCommitLog log;
    KeywiseMixDocumentWorker worker;
    KeywiseMixSession session { false };
    juce::String activeMixId;
    std::vector<KeywiseMixCatalogEntry> entries;
    std::mt19937 random { std::random_device {}() };
};

// The Mix as the disk holds it before anything opens it: its history's state, "-" when neither
// the history nor the Mix file is there.
juce::String storedMixState (const juce::File& store, const juce::String& key)
{
    if (key == newMixKey)
        return {};

    const auto mixId = key.fromFirstOccurrenceOf (" ", false, false);
    const auto history = mixHistoryFolderFor (store, mixId);

    if (! history.exists() && ! mixFileFor (store, mixId).exists())
        return "-";

    KeywiseMixUndoStack stack;
    juce::String error;

    if (! loadMixHistory (history, stack, error))
        return "unreadable history: " + error;

    return describeStack (stack);
}
} // namespace

// The child: opens the store through the worker, then works in turns until it is killed (or 60 s
// pass).
TEST (MixKillRecoveryChild, Run)
{
    const auto folderPath = KeywiseKillRounds::childFolder (modeVariable, folderVariable);

    if (folderPath.isEmpty())
        GTEST_SKIP() << "runs as the child of MixKillRecovery";

    MixChild child { juce::File (folderPath) };
    ASSERT_TRUE (child.open());
    KeywiseKillRounds::workInTurnsUntilKilled (folderPath, workKinds, [&] (int kind) { child.step (kind); });
}

TEST (MixKillRecovery, EveryMixOpensWithTheHistoryOfItsLastSave)
{
    KeywiseTestFolder folder ("keywise-mix-kill");
    const auto store = storeIn (folder.folder);
    KeywiseKillRounds rounds (folder.folder, "MixKillRecoveryChild.Run", modeVariable, folderVariable);
    KeywiseCommittedState state;
    int killedRounds = 0;
    int mixesSeen = 0;
    juce::StringArray kindsBegun;

    const auto roundCount = KeywiseKillRounds::roundCount (24);
    for (int round = 0; round < roundCount; ++round)
    {
        const auto ended = rounds.killOneChild ("work", 400);
        ASSERT_TRUE (KeywiseKillRounds::endedWell (ended)) << ended.describe() << ended.out;
        ASSERT_EQ (KeywiseCommitLog::firstFailure (logIn (folder.folder)), "");
        killedRounds += ended.signal == SIGKILL ? 1 : 0;
        const auto kinds = rounds.takeKindsBegun();
        kindsBegun.mergeArray (kinds);
        std::cout << KeywiseKillRounds::describeRound (round, ended, kinds) << std::endl;

        state.readNewLines (logIn (folder.folder));
        const auto underWay = state.underWay;
        const auto cutAnyWay = [&] (const juce::String& key) { return underWay.count (key) != 0 && underWay.at (key) == "*"; };
        const auto losses = state.checkAndAdopt ([&] (const juce::String& key) { return storedMixState (store, key); });
        ASSERT_TRUE (losses.isEmpty()) << "round " << round << ":\n"
                                       << losses.joinIntoString ("\n");

        // The next start: every Mix opens, with the history just read, and its Mix file agrees.
        KeywiseMixCatalog catalogue (store);
        const auto opened = catalogue.open (KeywiseMixSettings());
        ASSERT_TRUE (opened.succeeded()) << "round " << round << ": " << opened.error;
        const auto entries = catalogue.getEntries();
        mixesSeen = juce::jmax (mixesSeen, (int) entries.size());
        int uncommitted = 0;

        if (underWay.empty())
            EXPECT_TRUE (opened.notice.isEmpty()) << "round " << round << ": " << opened.notice;

        for (const auto& entry : entries)
        {
            const auto switched = catalogue.switchToMix (entry.id);
            ASSERT_TRUE (switched.succeeded()) << "round " << round << ": " << switched.error;
            const auto key = mixKey (entry.id);
            const auto known = state.committed.find (key);

            if (known == state.committed.end() || known->second == "-")
                ++uncommitted;
            else if (! cutAnyWay (key))
                EXPECT_EQ (describeStack (catalogue.getUndoStack()), known->second) << "round " << round << ", " << key;

            const auto file = readMixDocumentFile (mixFileFor (store, entry.id));
            ASSERT_TRUE (file.succeeded()) << file.error;
            EXPECT_TRUE (file.document == catalogue.getUndoStack().getCurrentDocument()) << "round " << round << ", " << key;
        }

        // A Mix nobody committed is one whose creation (or the blank replacing the last) the kill cut,
        // or, in the first round, the blank Mix the first opening made, if no save reached it.
        EXPECT_LE (uncommitted, (round == 0 ? 1 : 0) + (cutAnyWay (newMixKey) ? 1 : 0)) << "round " << round;

        for (const auto& [key, value] : state.committed)
            if (value != "-" && ! cutAnyWay (key)
                && std::none_of (entries.begin(), entries.end(), [&, &k = key] (const auto& entry) { return mixKey (entry.id) == k; }))
                ADD_FAILURE() << "round " << round << ": " << key << " is no longer catalogued";

        // What opened is what the next round starts from.
        state.committed.clear();

        for (const auto& entry : entries)
            state.committed[mixKey (entry.id)] = storedMixState (store, mixKey (entry.id));
    }

    // The first child did every kind once before its kill: a duplicate and an import left three
    // Mixes, a deletion two.
    EXPECT_GT (killedRounds, roundCount - 4);
    EXPECT_EQ (kindsBegun, workKinds);
    EXPECT_GT (mixesSeen, 1);
}
