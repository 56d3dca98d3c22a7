#pragma once

// What the kill tests share: children that are this test program itself, started with a mode and
// a folder in the environment and killed with SIGKILL at a random moment once their work runs, and
// the log in which a child notes each write as it starts and once it returned, so that the parent
// knows what was committed before the kill.

#include "KeywiseChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <unistd.h>

/** An append-only log of lines, each written in one call and flushed to the disk before the call
    returns: a line that is in the file was written before anything the child did after it. */
class KeywiseCommitLog
{
public:
    explicit KeywiseCommitLog (const juce::File& file)
        : descriptor (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600))
    {
    }

    ~KeywiseCommitLog()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    bool append (const juce::String& line) const
    {
        const auto text = (line + "\n").toStdString();
        return descriptor >= 0 && ::write (descriptor, text.data(), text.size()) == (ssize_t) text.size() && ::fdatasync (descriptor) == 0;
    }

    /** The first line a child wrote about a failed step ("E" and the failure), or empty. */
    static juce::String firstFailure (const juce::File& file)
    {
        for (const auto& line : read (file))
            if (line.startsWith ("E\t"))
                return line;

        return {};
    }

    /** Fails the child's test, and says so in the log, since a killed child's output is lost. */
    void fail (const juce::String& what) const
    {
        append ("E\t" + what.replaceCharacters ("\t\n", "  "));
        ADD_FAILURE() << what;
    }

    /** The complete lines of the file, in order. */
    static juce::StringArray read (const juce::File& file)
    {
        const auto text = file.loadFileAsString();

        if (! text.containsChar ('\n'))
            return {};

        return juce::StringArray::fromLines (text.upToLastOccurrenceOf ("\n", false, false));
    }

private:
    int descriptor;

    JUCE_DECLARE_NON_COPYABLE (KeywiseCommitLog)
};

class KeywiseKillRounds
{
public:
    /** The child is the test `childTest` ("Suite.Name"), which reads the mode and the folder from
        the two variables. */
    KeywiseKillRounds (const juce::File& folderToUse, const char* childTestToRun, const char* modeVariableName,
                       const char* folderVariableName)
        : folder (folderToUse), childTest (childTestToRun), modeVariable (modeVariableName), folderVariable (folderVariableName)
    {
    }

    std::unique_ptr<KeywiseChildProcess> start (const juce::String& mode) const
    {
        juce::StringPairArray environment;
        environment.set (modeVariable, mode);
        environment.set (folderVariable, folder.getFullPathName());
        const juce::StringArray commandLine { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                              "--gtest_filter=" + childTest };
        return std::make_unique<KeywiseChildProcess> (commandLine, environment, juce::StringArray(), folder);
    }

    /** Waits for the marker the child leaves once its work runs, or for the child's end. A start
        on a loaded machine may take long; a child that dies before its marker ends the wait at once. */
    static bool waitForMarker (KeywiseChildProcess& child, const juce::File& marker)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + 180000.0;

        while (! marker.exists() && ! child.hasEnded() && juce::Time::getMillisecondCounterHiRes() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        return marker.exists();
    }

    /** The moment falls while the work runs: the start of the program is not part of it. */
    KeywiseChildProcess::Result killAtRandom (KeywiseChildProcess& child, int mostMs)
    {
        waitForMarker (child, runningMarker());
        runningMarker().deleteFile();
        std::this_thread::sleep_for (std::chrono::milliseconds (std::uniform_int_distribution<int> (0, mostMs) (random)));
        child.sendSignal (SIGKILL);
        return child.wait (10000);
    }

    juce::File runningMarker() const { return folder.getChildFile ("running"); }

    /** The rounds of a test: the short default of the suite, or KEYWISE_KILL_ROUNDS for a long run
        by hand. */
    static int roundCount (int byDefault)
    {
        return juce::jmax (byDefault, juce::SystemStats::getEnvironmentVariable ("KEYWISE_KILL_ROUNDS", {}).getIntValue());
    }

    /** One round: a child in the mode, killed at a random moment up to mostMs into its work. */
    KeywiseChildProcess::Result killOneChild (const juce::String& mode, int mostMs)
    {
        auto child = start (mode);
        return killAtRandom (*child, mostMs);
    }

    /** Whether a round's child ended as it should: killed, or done with its work in time. */
    static bool endedWell (const KeywiseChildProcess::Result& ended)
    {
        return ended.signal == SIGKILL || (ended.exited && ended.exitCode == 0);
    }

    /** The child's side: the marker that its work runs. */
    static void markRunning (const juce::String& folderPath) { juce::File (folderPath).getChildFile ("running").create(); }

    /** The child's side: the folder, or empty when the program does not run as a child. */
    static juce::String childFolder (const char* modeVariableName, const char* folderVariableName)
    {
        if (juce::SystemStats::getEnvironmentVariable (modeVariableName, {}).isEmpty())
            return {};

        return juce::SystemStats::getEnvironmentVariable (folderVariableName, {});
    }

    /** The child's side: marks that its work runs, then takes steps until it is killed, a step
        fails or a minute has passed. */
    static void workUntilKilled (const juce::String& folderPath, const std::function<void()>& step)
    {
        markRunning (folderPath);
        const auto end = juce::Time::getMillisecondCounterHiRes() + 60000.0;

        while (juce::Time::getMillisecondCounterHiRes() < end && ! ::testing::Test::HasFailure())
            step();
    }

    /** The child's side of work in turns: the kinds are taken in their order, each child beginning
        with the kind after the last one the child before it began, so that every kind comes round
        however early each kill falls. The first child goes once through every kind before it marks
        its work running, so each kind is done once before the first kill. Each kind is noted in
        the kinds file as it begins. */
    static void workInTurnsUntilKilled (const juce::String& folderPath, const juce::StringArray& kinds,
                                        const std::function<void (int kind)>& step)
    {
        const auto file = kindsFile (juce::File (folderPath));
        const auto begun = KeywiseCommitLog::read (file);
        const KeywiseCommitLog log (file);
        auto next = begun.isEmpty() ? 0 : (kinds.indexOf (begun[begun.size() - 1]) + 1) % kinds.size();
        const auto takeTurn = [&] {
            log.append (kinds[next]);
            step (next);
            next = (next + 1) % kinds.size();
        };

        if (begun.isEmpty())
            for (int i = 0; i < kinds.size() && ! ::testing::Test::HasFailure(); ++i)
                takeTurn();

        workUntilKilled (folderPath, takeTurn);
    }

    /** The parent's side: the kinds the children began since the last call, in order (the last one
        may be the work the kill cut). */
    juce::StringArray takeKindsBegun()
    {
        const auto lines = KeywiseCommitLog::read (kindsFile (folder));
        juce::StringArray taken;

        for (; kindLinesRead < lines.size(); ++kindLinesRead)
            taken.add (lines[kindLinesRead]);

        return taken;
    }

    /** The parent's side: what a round covered, for the test's output. */
    static juce::String describeRound (int round, const KeywiseChildProcess::Result& ended, const juce::StringArray& kinds)
    {
        return "round " + juce::String (round) + (ended.signal == SIGKILL ? " (killed)" : " (ended)") + " began: "
               + (kinds.isEmpty() ? juce::String ("nothing") : kinds.joinIntoString (", "));
    }

    std::mt19937 random { std::random_device {}() };

private:
    static juce::File kindsFile (const juce::File& folder) { return folder.getChildFile ("kinds.log"); }

    juce::File folder;
    int kindLinesRead = 0;
    juce::String childTest;
    const char* modeVariable;
    const char* folderVariable;
};

/** What a child's log says it committed. A child writes "P", a key and the value it is about to
    store before each write, and "C" with the same once the write returned, tab-separated; "*" as
    the value under way means any state may follow (a deletion part done, a Mix not yet named), and
    a "C" with "*" only ends it. A key under way when the child was killed may hold either value. */
class KeywiseCommittedState
{
public:
    static juce::String line (const char* state, const juce::String& key, const juce::String& value)
    {
        return juce::String (state) + "\t" + key + "\t" + value;
    }

    /** Takes the lines the last child added to the log. */
    void readNewLines (const juce::File& log)
    {
        const auto lines = KeywiseCommitLog::read (log);

        for (; linesRead < lines.size(); ++linesRead)
        {
            const auto fields = juce::StringArray::fromTokens (lines[linesRead], "\t", {});

            if (fields.size() != 3)
                continue;

            if (fields[0] == "P")
                underWay[fields[1]] = fields[2];
            else if (fields[0] == "C")
            {
                underWay.erase (fields[1]);

                if (fields[2] != "*")
                    committed[fields[1]] = fields[2];
            }
        }
    }

    bool isUnderWay (const juce::String& key) const { return underWay.count (key) != 0; }

    /** Looks up every key and gives a line for each committed value that is gone; then what was
        found becomes the committed state, so that a write cut by the kill counts as whichever way
        it went. A look-up that gives an empty text drops the key. */
    juce::StringArray checkAndAdopt (const std::function<juce::String (const juce::String& key)>& lookUp)
    {
        juce::StringArray losses;
        auto keys = committed;

        for (const auto& entry : underWay)
            keys.emplace (entry.first, juce::String());

        for (const auto& entry : keys)
        {
            const auto& key = entry.first;
            const auto found = lookUp (key);
            const auto wayValue = isUnderWay (key) ? underWay.at (key) : juce::String();
            const bool kept = committed.count (key) == 0 || found == committed.at (key) || wayValue == "*" || (isUnderWay (key) && found == wayValue);

            if (! kept)
                losses.add (key + ": committed " + committed.at (key).quoted() + ", found " + found.quoted());

            if (found.isEmpty())
                committed.erase (key);
            else
                committed[key] = found;
        }

        underWay.clear();
        return losses;
    }

    std::map<juce::String, juce::String> committed;
    std::map<juce::String, juce::String> underWay;

private:
    int linesRead = 0;
};
