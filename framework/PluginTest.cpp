/*
 * Exercises SQLite, parameter resets, processor state and update-feed parsing, and reports each
 * condition through expectTrue. queueCommonTests hands the checks to PluginTests suite by suite;
 * the SQLite check runs while it is being queued, the others are left to the queue. Each check
 * builds its own database, parameters, processors or text, so none relies on what another left
 * behind. The parameter and state checks share one path: record a known state, move away from it,
 * reset or restore, then compare.
 */
#include "PluginTest.h"

#include "PluginAudioProcessor.h"
#include "PluginParams.h"
#include "PluginReleaseFeed.h"
#include "PluginStateFile.h"
#include "PluginTemporaryFolder.h"
#include "PluginTests.h"

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
const juce::String commonCategory ("Velqo Common");

// The equality test comes first because two equal infinities differ by NaN, which is below no
// tolerance. A NaN on either side gives false, and so does a difference of exactly the tolerance.
bool isApproximatelyEqual (double a, double b, double tolerance)
{
    return a == b || std::abs (a - b) < tolerance;
}

// Puts each entry on its own indented line below the heading. Callers build the message before
// expectTrue sees the condition, so this also runs when the check passes and must cope with an
// empty list, which gives the heading alone.
juce::String listedFailure (const juce::String& heading, const juce::StringArray& entries)
{
    auto message = heading;

    for (auto& entry : entries)
        message << "\n  " << entry;

    return message;
}

// Marks every id whose change reached the listeners.
struct ResetCoverageListener : public PluginParamsListener
{
    // The values in the three callbacks are ignored: the notification itself is what counts,
    // whatever it carried.
    void floatParamChanged (int id, float, float, bool) override { mark (floatNotified, id); }
    void choiceParamChanged (int id, int, int, bool) override { mark (choiceNotified, id); }
    void boolParamChanged (int id, bool, bool, bool) override { mark (boolNotified, id); }

    // The array size is deduced, so one function serves all three kinds. The range test must
    // precede the cast, because a negative id cast to size_t would index far outside the array;
    // such ids are dropped.
    template <size_t count>
    static void mark (std::array<bool, count>& flags, int id)
    {
        if (id >= 0 && id < (int) count)
            flags[(size_t) id] = true;
    }

    // The braces start every flag at false. Each array is indexed by parameter id within its own
    // kind.
    std::array<bool, PluginParams::numFloatParams> floatNotified {};
    std::array<bool, PluginParams::numChoiceParams> choiceNotified {};
    std::array<bool, PluginParams::numBoolParams> boolNotified {};
};

// Detaches the listener when the check ends, passed or failed.
struct ScopedParamsListener
{
    // Both arguments are held by reference, so the parameters and the listener must outlive this
    // object. Declare it after them.
    ScopedParamsListener (PluginParams& paramsToWatch, PluginParamsListener& listenerToAttach)
        : params (paramsToWatch), listener (listenerToAttach)
    {
        params.addListener (&listener);
    }

    ~ScopedParamsListener() { params.removeListener (&listener); }

    PluginParams& params;
    PluginParamsListener& listener;
};

//==============================================================================
void runSQLiteTest()
{
    sqlite3* database = nullptr;
    sqlite3_stmt* statement = nullptr;

    // Closes what was opened, passed or failed.
    struct Cleanup
    {
        // References to the pointers, not copies: both are still null when cleanup is built, and
        // the destructor has to see the values SQLite stores later.
        sqlite3*& database;
        sqlite3_stmt*& statement;

        ~Cleanup()
        {
            // The statement goes first, since sqlite3_close refuses with SQLITE_BUSY and leaves
            // the connection open while a prepared statement remains.
            if (statement != nullptr)
                sqlite3_finalize (statement);

            // The handle is tested rather than the open result, because sqlite3_open_v2 usually
            // supplies a handle even when it fails, and that one needs closing too.
            if (database != nullptr)
                sqlite3_close (database);
        }
    } cleanup { database, statement };

    expectTrue (sqlite3_open_v2 (":memory:", &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK,
                "expected SQLite in-memory database to open");
    expectTrue (database != nullptr, "expected SQLite database handle to be populated");

    auto execute = [&database] (const char* sql) {
        char* error = nullptr;
        auto result = sqlite3_exec (database, sql, nullptr, nullptr, &error);
        // The text is copied before sqlite3_free releases SQLite's buffer. On success the pointer
        // stays null, which sqlite3_free accepts.
        juce::String errorText (error != nullptr ? juce::String::fromUTF8 (error) : juce::String());
        sqlite3_free (error);
        expectTrue (result == SQLITE_OK, "expected SQLite statement to execute: " + errorText);
    };

    execute ("create table plugin_test (id integer primary key, name text not null)");
    // No id is given, so SQLite assigns one; the first row of an empty table gets 1, the id the
    // select below asks for.
    execute ("insert into plugin_test (name) values ('velqo')");

    expectTrue (sqlite3_prepare_v2 (database, "select name from plugin_test where id = 1", -1, &statement, nullptr) == SQLITE_OK,
                "expected SQLite select statement to prepare");
    expectTrue (sqlite3_step (statement) == SQLITE_ROW, "expected SQLite row to be returned");

    // The pointer belongs to the statement and is valid only until the next step, so the text is
    // compared before the step that expects SQLITE_DONE.
    auto* text = sqlite3_column_text (statement, 0);
    expectTrue (text != nullptr, "expected SQLite text column to be populated");
    expectTrue (juce::String::fromUTF8 (reinterpret_cast<const char*> (text)) == "velqo", "expected SQLite text column to round-trip");
    expectTrue (sqlite3_step (statement) == SQLITE_DONE, "expected SQLite result set to be exhausted");
}

// Moves two float parameters off their defaults, resets with one of them excluded, and expects
// that one to keep its moved value while the other returns to its default.
void runParameterResetExclusionTest()
{
    PluginParams params;
    params.resetToDefaults (true, true, true);

    auto a = params.getFloatValue (50);
    auto b = params.getFloatValue (51);
    // Moves by 1 towards or past zero for a positive value and upwards otherwise: 5 becomes 4, and
    // 0 becomes 1.
    params.setFloatValue (50, a > 0.0f ? a - 1.0f : a + 1.0f, false);
    params.setFloatValue (51, b > 0.0f ? b - 1.0f : b + 1.0f, false);
    // Read back instead of computed, as the parameter's range may have altered the requested
    // value. What must survive the reset is the value actually held.
    auto a2 = params.getFloatValue (50);

    // The predicate returns true for a parameter to leave alone. It tests the kind as well as the
    // id because float, choice and bool ids each count from 0, so an id alone is ambiguous.
    params.resetToDefaultsExcept (true, false, true, [] (int kind, int id) { return kind == PluginParams::floatKind && id == 50; });

    expectTrue (params.getFloatValue (50) == a2, "expected reset exclusions to preserve excluded parameters");
    expectTrue (params.getFloatValue (51) == b, "expected reset exclusions not to suppress other parameters");
}

// Takes a state through memory and then through a file. The captured bytes and the baseline values
// describe the same moment, so both must be taken before the first probe.
void runAudioProcessorStateTest()
{
    PluginAudioProcessor processorA;
    juce::MemoryBlock captured;
    processorA.getStateInformation (captured);

    auto& parametersA = processorA.getParameters();
    std::vector<float> baseline;

    for (auto* parameter : parametersA)
        baseline.push_back (parameter->getValue());

    int probed = 0;

    for (int i = 0; i < parametersA.size(); ++i)
    {
        auto* parameter = parametersA[i];
        // Values are normalised to 0..1, and the probe is the end farther from the baseline: 0.3
        // goes to 1, 0.5 goes to 0. The request is therefore at least 0.5 away.
        parameter->setValueNotifyingHost (baseline[(size_t) i] < 0.5f ? 1.0f : 0.0f);

        // A parameter may snap or refuse the probe, so only those that really moved are counted.
        if (std::abs (parameter->getValue() - baseline[(size_t) i]) > 0.000001f)
            ++probed;
    }

    // With nothing moved, the comparison after the restore would pass without proving anything.
    expectTrue (probed > 0, "expected generic processor parameters to accept probe values");

    processorA.setStateInformation (captured.getData(), (int) captured.getSize());

    for (int i = 0; i < parametersA.size(); ++i)
        expectTrue (std::abs (parametersA[i]->getValue() - baseline[(size_t) i]) < 0.00001f,
                    "expected in-memory processor state to restore every registered parameter");

    // The name is made unique, so an existing file is neither overwritten here nor deleted by the
    // remover.
    auto stateFile = getUserTemporaryDirectory().getNonexistentChildFile ("velqo-common-audio-processor-state", ".preset", true);

    // Only this check's own file is removed, passed or failed.
    struct FileRemover
    {
        ~FileRemover() { file.deleteFile(); }
        juce::File file;
    } remover { stateFile };

    // processorA is back at its baseline by now, so the file holds the state that processorB is
    // compared with.
    expectTrue (writeStateFile (processorA, stateFile).wasOk(), "expected processor state file save to succeed");

    juce::MemoryBlock stored;
    expectTrue (readStateFile (stateFile, stored).wasOk(), "expected processor state file read to succeed");
    expectTrue (! stored.isEmpty(), "expected processor state file to contain a state blob");

    PluginAudioProcessor processorB;
    expectTrue (loadStateFile (processorB, stateFile).wasOk(), "expected processor state file load to succeed");

    auto& parametersB = processorB.getParameters();
    expectTrue (parametersB.size() == parametersA.size(), "expected reloaded processor to register the same parameter count");

    // The shorter list sets the bound, which keeps both index accesses in range should the counts
    // differ.
    for (int i = 0; i < std::min (parametersA.size(), parametersB.size()); ++i)
        expectTrue (std::abs (parametersB[i]->getValue() - baseline[(size_t) i]) < 0.00001f,
                    "expected file-backed processor state to restore every registered parameter");
}

void runUpdateFeedTest()
{
    const juce::String downloadPage ("https://www.velqo.example/download/");
    // The second entry's name is the number 42 instead of a string, which makes that entry
    // malformed while the document stays valid JSON.
    const auto fixture = "{\"projects\": [{\"name\": \"Keywise DJ\", \"version\": \"1.2.3\", \"download\": \"" + downloadPage + "\"}, "
                                                                                                                                "{\"name\": 42, \"version\": \"ignored\", \"download\": \""
                         + downloadPage + "\"}]}";

    auto feed = parseReleaseFeed (fixture);
    expectTrue (feed.error.isEmpty(), "expected a valid update feed to parse");
    // One bad entry is skipped without failing the feed: two entries go in, one release comes out.
    // The count is checked before element 0 is read.
    expectTrue (feed.releases.size() == 1, "expected malformed update entries to be ignored");
    expectTrue (feed.releases[0].name == "Keywise DJ", "expected the update product name to be retained");
    expectTrue (feed.releases[0].version == "1.2.3", "expected the update version to be retained");
    expectTrue (feed.releases[0].download == downloadPage, "expected the update download URL to be retained");

    // These two fail as a whole, for different reasons: the first is no JSON at all, the second is
    // a valid object that lacks the "projects" list.
    expectTrue (parseReleaseFeed ("not json").error.isNotEmpty(), "expected invalid update JSON to fail");
    expectTrue (parseReleaseFeed ("{}").error.isNotEmpty(), "expected an update feed without a product list to fail");
}
} // namespace

//==============================================================================
void PluginTest::queueCommonTests (PluginTests* tests)
{
    queueSQLiteTests (tests);
    queueParameterTests (tests);
    queueAudioProcessorStateTests (tests);
    queueDSPTests (tests);
    queueUpdateTests (tests);
}

void PluginTest::queueSQLiteTests (PluginTests* tests)
{
    // Runs at once on the queueing thread, before any other check is queued.
    tests->queueTest ("SQLite test", "SQLite", runSQLiteTest, true);
}

void PluginTest::queueParameterTests (PluginTests* tests)
{
    tests->queueTest (commonCategory, "Common parameter reset exclusions", runParameterResetExclusionTest, false);
    // The coverage check is a protected, non-static member, so the lambda makes its own
    // PluginTest. It captures nothing and thus depends on no local of this function.
    tests->queueTest (
        commonCategory, "Common registered parameter reset coverage",
        [] {
        PluginTest test;
        test.runParameterResetCoverageTest();
        },
        false);
}

void PluginTest::queueAudioProcessorStateTests (PluginTests* tests)
{
    tests->queueTest (commonCategory, "Common audio processor state", runAudioProcessorStateTest, false);
}

void PluginTest::queueUpdateTests (PluginTests* tests)
{
    tests->queueTest (commonCategory, "Common update feed parsing", runUpdateFeedTest, false);
}

//==============================================================================
void PluginTest::runParameterResetCoverageTest()
{
    PluginAudioProcessor processor;
    auto& params = processor.getParams();
    // Each value read as d below is the default only because of this reset.
    params.resetToDefaults (true, true, true);

    juce::StringArray couldNotDirty;
    std::array<bool, PluginParams::numFloatParams> floatDirtied {};
    std::array<bool, PluginParams::numChoiceParams> choiceDirtied {};
    std::array<bool, PluginParams::numBoolParams> boolDirtied {};
    int dirtiedCount = 0;

    for (int id = 0; id < PluginParams::numFloatParams; ++id)
    {
        auto* parameter = processor.getFloatParameter (id);

        // An id without a registered parameter is passed over and never counts as dirtied.
        if (parameter == nullptr)
            continue;

        const juce::String name (floatParameterKey (id));
        auto d = params.getFloatValue (id);
        auto range = parameter->getNormalisableRange();

        float minimum = 0, maximum = 0, interval = 0;
        expectTrue (params.getFloatRange (id, minimum, maximum, interval), "expected mirrored float range for " + name);
        expectTrue (isApproximatelyEqual (minimum, range.start, 0.001)
                        && isApproximatelyEqual (maximum, range.end, 0.001)
                        && isApproximatelyEqual (interval, range.interval, 0.001),
                    "expected matching float range for " + name);

        // An infinite bound would make the width useless, and an empty range offers no second
        // value to move to.
        if (! (std::isfinite (minimum) && std::isfinite (maximum) && minimum < maximum))
            continue;

        auto width = maximum - minimum;
        // Aims a full width outside the range: for 0..10 the requests are -10 and 20. The expected
        // results are snapped, since the interval may shift what is legal at an end.
        params.setFloatValue (id, minimum - width, true);
        expectTrue (isApproximatelyEqual (params.getFloatValue (id), range.snapToLegalValue (minimum), 0.001),
                    "expected lower float clamping for " + name);

        params.setFloatValue (id, maximum + width, true);
        expectTrue (isApproximatelyEqual (params.getFloatValue (id), range.snapToLegalValue (maximum), 0.001),
                    "expected upper float clamping for " + name);

        // Picks an end that differs from the default: the maximum when the default sits at the
        // minimum, otherwise the minimum.
        params.setFloatValue (id, isApproximatelyEqual (minimum, d, 0.001) ? maximum : minimum, true);

        // Names are collected instead of failing at once, so that one message lists every
        // parameter that would not move.
        if (isApproximatelyEqual (params.getFloatValue (id), d, 0.001))
            couldNotDirty.add ("float " + name);
        else
        {
            floatDirtied[(size_t) id] = true;
            ++dirtiedCount;
        }
    }

    for (int id = 0; id < PluginParams::numChoiceParams; ++id)
    {
        auto* parameter = processor.getChoiceParameter (id);

        if (parameter == nullptr)
            continue;

        const juce::String name (choiceParameterKey (id));
        auto d = params.getChoiceValue (id);
        const auto& range = parameter->getNormalisableRange();
        auto objectMinimum = (int) range.start;
        // Keeps the upper bound from falling below the lower one.
        auto objectMaximum = std::max (objectMinimum, (int) range.end);

        int minimum = 0, maximum = 0;
        expectTrue (params.getChoiceRange (id, minimum, maximum), "expected mirrored int range for " + name);
        expectTrue (minimum == objectMinimum && maximum == objectMaximum, "expected matching int range for " + name);

        if (minimum >= maximum)
            continue;

        // Stepping beyond the smallest or largest int would be signed overflow, which is
        // undefined, so clamping is not tried at such a bound.
        if (minimum != std::numeric_limits<int>::min())
        {
            params.setChoiceValue (id, minimum - 1, true);
            expectTrue (params.getChoiceValue (id) == minimum, "expected lower int clamping for " + name);
        }

        if (maximum != std::numeric_limits<int>::max())
        {
            params.setChoiceValue (id, maximum + 1, true);
            expectTrue (params.getChoiceValue (id) == maximum, "expected upper int clamping for " + name);
        }

        params.setChoiceValue (id, minimum == d ? maximum : minimum, true);

        if (params.getChoiceValue (id) == d)
            couldNotDirty.add ("int " + name);
        else
        {
            choiceDirtied[(size_t) id] = true;
            ++dirtiedCount;
        }
    }

    for (int id = 0; id < PluginParams::numBoolParams; ++id)
    {
        if (processor.getBoolParameter (id) == nullptr)
            continue;

        const juce::String name (boolParameterKey (id));
        auto d = params.getBoolValue (id);
        auto lock = params.getBoolLock (id);

        expectTrue (id <= 86 && lock.enabled, "expected mirrored bool range for " + name);
        expectTrue (! lock.low && lock.high, "expected standard bool range for " + name);

        // With both bounds true, a write of false must read back as true.
        params.setBoolLock (id, { true, true, true });
        params.setBoolValue (id, false, true);
        expectTrue (params.getBoolValue (id), "expected bool clamping for " + name);

        // The lock has to be widened again before the flip: under the narrowed one, a default of
        // true could not become false.
        params.setBoolLock (id, { false, true, true });
        params.setBoolValue (id, ! d, true);

        if (params.getBoolValue (id) == d)
            couldNotDirty.add ("bool " + name);
        else
        {
            boolDirtied[(size_t) id] = true;
            ++dirtiedCount;
        }
    }

    // Without a dirtied parameter the reset below would have nothing to report and the check would
    // pass emptily.
    expectTrue (dirtiedCount > 0, "expected at least one registered parameter to be dirtied");
    expectTrue (couldNotDirty.isEmpty(),
                listedFailure ("reset coverage test could not dirty " + juce::String (couldNotDirty.size()) + " registered parameter(s):",
                               couldNotDirty));

    // Attached only now, so the notifications caused by the dirtying above cannot be mistaken for
    // those of the reset. The inner scope detaches it before its flags are read.
    ResetCoverageListener listener;

    {
        ScopedParamsListener attached (params, listener);
        params.resetToDefaults (true, true, true);
    }

    juce::StringArray notReset;

    // Only dirtied parameters are required to notify; one whose range left nothing to change is
    // not expected here.
    for (int id = 0; id < PluginParams::numFloatParams; ++id)
        if (processor.getFloatParameter (id) != nullptr && floatDirtied[(size_t) id] && ! listener.floatNotified[(size_t) id])
            notReset.add ("float " + juce::String (floatParameterKey (id)));

    for (int id = 0; id < PluginParams::numChoiceParams; ++id)
        if (processor.getChoiceParameter (id) != nullptr && choiceDirtied[(size_t) id] && ! listener.choiceNotified[(size_t) id])
            notReset.add ("int " + juce::String (choiceParameterKey (id)));

    for (int id = 0; id < PluginParams::numBoolParams; ++id)
        if (processor.getBoolParameter (id) != nullptr && boolDirtied[(size_t) id] && ! listener.boolNotified[(size_t) id])
            notReset.add ("bool " + juce::String (boolParameterKey (id)));

    expectTrue (notReset.isEmpty(),
                listedFailure ("resetParams did not reset " + juce::String (notReset.size()) + " dirty registered parameter(s):", notReset));
}
