/*
 * Pins down how PluginParams stores float, choice and bool entries, applies limits, restores
 * defaults, notifies listeners and derives the block size in samples. Many tests register a
 * listener that notes each notification as a short string and then compare the whole list, so
 * order and repeats matter as much as content. Listeners are registered by plain pointer and are
 * declared after the table, so each test removes them before they go out of scope. The last test
 * changes the table from two threads while a third adds and removes a listener.
 */
#include "PluginParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Records every notification as "f76", "c0" or "b7", in arrival order.
struct RecordingListener : public PluginParamsListener
{
    void floatParamChanged (int id, float oldValue, float newValue, bool quiet) override
    {
        // All kinds share one list, which is what lets a test check the order between floats,
        // choices and bools. lastQuiet is shared as well and tells only about the latest
        // notification.
        changes.push_back ("f" + std::to_string (id));
        lastFloatOld = oldValue;
        lastFloatNew = newValue;
        lastQuiet = quiet;
    }

    void choiceParamChanged (int id, int, int, bool quiet) override
    {
        changes.push_back ("c" + std::to_string (id));
        lastQuiet = quiet;
    }

    void boolParamChanged (int id, bool, bool, bool quiet) override
    {
        changes.push_back ("b" + std::to_string (id));
        lastQuiet = quiet;
    }

    // Goes into the same list, so an unexpected full notification breaks an exact comparison.
    void allParamsChanged() override { changes.push_back ("all"); }

    std::vector<std::string> changes;
    float lastFloatOld = 0.0f, lastFloatNew = 0.0f;
    bool lastQuiet = false;
};

// The limits "chordGain" gets when its host parameter is registered.
void limitChordGain (PluginParams& params)
{
    // The values are minimum, maximum and interval. The interval does not round stored values:
    // -25.004f stays as it is in the clamping test despite the 0.01 step.
    params.setFloatRange (PluginParams::chordGainId, { -70.0f, 0.0f, 0.01f, true });
}
} // namespace

TEST (PluginParams, OutOfRangeIdsChangeNothingAndNotifyNobody)
{
    PluginParams params;
    RecordingListener listener;
    params.addListener (&listener);

    // Valid ids run from 0 to 206 for floats, 0 to 73 for choices and 0 to 86 for bools, so 74 and
    // 87 below are the first ones past the end.
    params.setFloatValue (300, 1.0f, false);
    params.setFloatValue (-1, 1.0f, false);
    params.setChoiceValue (74, 1, false);
    params.setBoolValue (87, true, false);

    EXPECT_TRUE (listener.changes.empty());
    // Reading an id outside the table gives zero or false, so a caller cannot tell it from an
    // entry that holds that value.
    EXPECT_EQ (params.getFloatValue (300), 0.0f);
    EXPECT_EQ (params.getChoiceValue (74), 0);
    EXPECT_FALSE (params.getBoolValue (87));

    // Left unset on purpose: the call is expected to return false, and nothing reads them
    // afterwards.
    float minimum, maximum, interval;
    EXPECT_FALSE (params.getFloatRange (207, minimum, maximum, interval));
    params.removeListener (&listener);
}

TEST (PluginParams, FloatLimitsClampFiniteValuesAndLetNaNThrough)
{
    PluginParams params;
    limitChordGain (params);
    RecordingListener listener;
    params.addListener (&listener);

    struct Case
    {
        float set;
        float stored;
    };

    // The rows are above the maximum, below the minimum, inside the limits but off the 0.01 step,
    // and infinite. For the last row the loop only checks that an infinity comes back and does not
    // read its stored member.
    for (auto c : { Case { 5.0f, 0.0f }, Case { -100.0f, -70.0f }, Case { -25.004f, -25.004f }, Case { -std::numeric_limits<float>::infinity(), 0.0f } })
    {
        params.setFloatValue (PluginParams::chordGainId, c.set, false);

        if (std::isinf (c.set))
            EXPECT_TRUE (std::isinf (params.getFloatValue (PluginParams::chordGainId))) << "non-finite values are stored unlimited";
        else
            EXPECT_EQ (params.getFloatValue (PluginParams::chordGainId), c.stored) << c.set;
    }

    // Drops what the loop above recorded, so that only the two NaN calls count.
    listener.changes.clear();
    params.setFloatValue (PluginParams::chordGainId, std::nanf (""), true);
    // The same call again still counts as a change, since NaN compared with NaN is unequal. Code
    // that skips unchanged values by comparing them cannot stop a repeated NaN.
    params.setFloatValue (PluginParams::chordGainId, std::nanf (""), true);
    EXPECT_TRUE (std::isnan (params.getFloatValue (PluginParams::chordGainId)));
    EXPECT_EQ (listener.changes, (std::vector<std::string> { "f76", "f76" })) << "NaN is unequal to everything";
    EXPECT_TRUE (listener.lastQuiet);

    // A minimum not below the maximum pins the entry to the minimum.
    params.setFloatRange (5, { 3.0f, 3.0f, 0.0f, true });
    params.setFloatValue (5, 10.0f, false);
    EXPECT_EQ (params.getFloatValue (5), 3.0f);
    params.removeListener (&listener);
}

TEST (PluginParams, ChoiceLimitsAndBoolLocks)
{
    PluginParams params;
    params.setChoiceRange (4, { 2, 6, true });

    // With limits 2 to 6, 9 comes down to 6, -3 goes up to 2 and 4 passes unchanged.
    for (auto [set, stored] : { std::pair { 9, 6 }, std::pair { -3, 2 }, std::pair { 4, 4 } })
    {
        params.setChoiceValue (4, set, false);
        EXPECT_EQ (params.getChoiceValue (4), stored) << set;
    }

    // The first two members are the low and high values. A fresh entry is false, so reading true
    // after writing false shows that the lock decides the value.
    params.setBoolLock (9, { true, true, true });
    params.setBoolValue (9, false, false);
    EXPECT_TRUE (params.getBoolValue (9)) << "low equal to high locks the entry";

    params.setBoolLock (9, { false, true, true });
    // The entry still holds true from the locked step, so this write really has to change it.
    params.setBoolValue (9, false, false);
    EXPECT_FALSE (params.getBoolValue (9)) << "low false, high true locks nothing";
}

TEST (PluginParams, UnchangedValuesNotifyNobodyAndListenersHearOncePerRegistration)
{
    PluginParams params;
    RecordingListener listener;
    params.addListener (&listener);
    // The second registration is kept rather than ignored, so one change reaches this listener
    // twice.
    params.addListener (&listener);

    params.setFloatValue (10, 2.5f, false);
    // Neither this repeat nor the false written to an already false bool is a change, so the list
    // holds just the two calls from the first set.
    params.setFloatValue (10, 2.5f, false);
    params.setBoolValue (3, false, false);
    EXPECT_EQ (listener.changes, (std::vector<std::string> { "f10", "f10" }));
    EXPECT_EQ (listener.lastFloatOld, 0.0f);
    EXPECT_EQ (listener.lastFloatNew, 2.5f);

    params.removeListener (&listener);
    params.setFloatValue (10, 3.0f, false);
    // Along with the change before it, this would add to the list if even one of the two
    // registrations had survived.
    params.notifyAll();
    EXPECT_EQ (listener.changes.size(), 2u) << "removeListener takes every occurrence";
}

TEST (PluginParams, ResetAnnouncesChangedEntriesInTableOrderWithTheProductEntriesLast)
{
    PluginParams params;
    RecordingListener listener;
    params.addListener (&listener);

    params.resetToDefaults (true, true, true);

    // Fresh values are all zero, so only entries with another default are announced. Without an
    // application object this is a plug-in, whose "hostBPM" default is true.
    std::vector<std::string> expected { "f39" };

    for (int id = 50; id <= 61; ++id)
        expected.push_back ("f" + std::to_string (id));

    // This order follows neither id nor kind: b33 comes before b7, and c0 stands between floats.
    // Listeners may see it, so reordering the table changes what is expected here.
    for (auto entry : { "f0", "f1", "f2", "f3", "c0", "f76", "b33", "b7" })
        expected.push_back (entry);

    EXPECT_EQ (listener.changes, expected);
    EXPECT_TRUE (listener.lastQuiet);

    EXPECT_EQ (params.getFloatValue (PluginParams::chordGainId), -18.0f);
    EXPECT_EQ (params.getFloatValue (PluginParams::blockSizeId), 8192.0f);
    EXPECT_EQ (params.getFloatValue (PluginParams::blockSizeMsId), 200.0f);
    EXPECT_EQ (params.getChoiceValue (PluginParams::blockSizeUnitsId), 1);
    EXPECT_EQ (params.getLookaheadMs(), 50.0f);
    EXPECT_TRUE (params.getPreferDark());
    EXPECT_TRUE (params.getBoolValue (PluginParams::hostBpmId));
    params.removeListener (&listener);
}

TEST (PluginParams, ResetFlagsAndExclusionsChooseTheEntries)
{
    PluginParams params;
    // Brings the table to its defaults first, so that the resets below announce only entries
    // changed in the next four lines.
    params.resetToDefaults (true, true, true);
    params.setFloatValue (PluginParams::chordGainId, -40.0f, false);
    params.setFloatValue (PluginParams::blockSizeMsId, 10.0f, false);
    params.setFloatValue (PluginParams::lookaheadMsId, 5.0f, false);
    params.setBoolValue (PluginParams::preferDarkId, false, false);

    RecordingListener listener;
    params.addListener (&listener);

    // With only the second flag set, the block size in milliseconds returns to 200 and is
    // announced as f1. The other three entries keep their changed values, ready for the next
    // reset.
    params.resetToDefaults (false, true, false);
    EXPECT_EQ (listener.changes, (std::vector<std::string> { "f1" })) << "only the block-size group";
    EXPECT_EQ (params.getFloatValue (PluginParams::chordGainId), -40.0f);

    listener.changes.clear();
    // The predicate gets kind and id, and returning true keeps that entry. Both have to be
    // compared, because ids repeat between kinds. The lookahead and preferDark return to their
    // defaults, while the chord gain stays at -40.
    params.resetToDefaultsExcept (true, false, false, [] (int kind, int id) { return kind == PluginParams::floatKind && id == PluginParams::chordGainId; });
    EXPECT_EQ (listener.changes, (std::vector<std::string> { "f39", "b7" }));
    EXPECT_EQ (params.getFloatValue (PluginParams::chordGainId), -40.0f);
    EXPECT_TRUE (params.getPreferDark());
    params.removeListener (&listener);
}

TEST (PluginParams, NotifyChangesFromAnnouncesLatencyEntriesFirst)
{
    // The previous table stays at its initial zeros, so exactly the five entries set below differ
    // from it. They are set before the listener is added and so are not recorded.
    PluginParams previous, current;
    current.setFloatValue (PluginParams::chordGainId, -12.0f, false);
    current.setFloatValue (5, 1.0f, false);
    current.setBoolValue (2, true, false);
    current.setChoiceValue (41, 3, false);
    current.setChoiceValue (42, 3, false);
    limitChordGain (current);
    // Set after the value on purpose: entry 5 was given 1.0 while unlimited, and the notification
    // pass has to bring it down to 0.5.
    current.setFloatRange (5, { 0.0f, 0.5f, 0.0f, true });

    RecordingListener listener;
    current.addListener (&listener);
    current.notifyChangesFrom (previous, true);

    // f5, c41 and b2 carry the latency flag and form the first group; f76 and c42 follow. Inside
    // each group the order is floats, choices, bools.
    EXPECT_EQ (listener.changes, (std::vector<std::string> { "f5", "c41", "b2", "f76", "c42" }));
    EXPECT_EQ (current.getFloatValue (5), 0.5f) << "values pass through their limits again";
    EXPECT_EQ (current.getFloatValue (PluginParams::chordGainId), -12.0f);
    current.removeListener (&listener);
}

TEST (PluginParams, LatencyFlags)
{
    PluginParams params;

    for (int id = 0; id < PluginParams::numFloatParams; ++id)
    {
        EXPECT_EQ (params.hasLatencyFlag (PluginParams::floatKind, id), id <= 7) << id;
        EXPECT_EQ (params.hasDeferredLatencyFlag (PluginParams::floatKind, id), id <= 7) << id;
    }

    for (int id = 0; id < PluginParams::numChoiceParams; ++id)
    {
        // Choice 41 is the one entry whose two flags differ: it affects latency but is not
        // deferred.
        EXPECT_EQ (params.hasLatencyFlag (PluginParams::choiceKind, id), id == 0 || id == 1 || id == 41) << id;
        EXPECT_EQ (params.hasDeferredLatencyFlag (PluginParams::choiceKind, id), id == 0 || id == 1) << id;
    }

    for (int id = 0; id < PluginParams::numBoolParams; ++id)
    {
        EXPECT_EQ (params.hasLatencyFlag (PluginParams::boolKind, id), id == 2) << id;
        EXPECT_EQ (params.hasDeferredLatencyFlag (PluginParams::boolKind, id), id == 2) << id;
    }
}

TEST (PluginParams, SampleRateAndTempo)
{
    PluginParams params;
    EXPECT_EQ (params.getSampleRate(), 1.0f);
    // A rate below 1 leaves the reported rate at 1, so code that divides by it never meets zero
    // from this setter's small inputs.
    params.setSampleRate (0.25f);
    EXPECT_EQ (params.getSampleRate(), 1.0f);
    params.setSampleRate (48000.0f);
    EXPECT_EQ (params.getSampleRate(), 48000.0f);

    // Minus infinity stands for a tempo that has not been set, which keeps 0 BPM available as a
    // real value.
    EXPECT_TRUE (std::isinf (params.getTempo()) && params.getTempo() < 0);
    params.setTempo (100.0f);
    EXPECT_EQ (params.getTempo(), 100.0f);
    EXPECT_TRUE (std::isinf (params.getAppliedTempo())) << "setTempo leaves the applied tempo";
    // The link goes one way: applying a tempo also replaces the plain tempo, 100 by 120 here,
    // while setTempo above left the applied one alone.
    params.setAppliedTempo (120.0f);
    EXPECT_EQ (params.getTempo(), 120.0f);
    EXPECT_EQ (params.getAppliedTempo(), 120.0f);
}

TEST (PluginParams, BlockSizeSamplesByUnit)
{
    struct Case
    {
        const char* what;
        float sampleRate;
        int unit;
        float appliedTempo;
        int expected;
    };

    const auto noTempo = -std::numeric_limits<float>::infinity();

    // At 48 kHz, 200 ms are 9600 samples. A beat at 128 BPM is 48000 * 60 / 128 = 22500 samples
    // and 5625 is a quarter of it; at 120 BPM a quarter of 24000 is 6000. At 0 BPM the length has
    // no finite value and ends at the largest int. At rate 1, 200 ms are 0.2 samples, raised to
    // 32. The look-ahead of 50 ms is 2400 samples, and 8192 percent of that is 196608.
    const Case cases[] = {
        { "milliseconds at 48 kHz", 48000.0f, 1, noTempo, 9600 },
        { "beats at the default 128 BPM", 48000.0f, 2, noTempo, 5625 },
        { "beats at 120 BPM", 48000.0f, 2, 120.0f, 6000 },
        { "beats at 0 BPM stay finite", 48000.0f, 2, 0.0f, std::numeric_limits<int>::max() },
        { "milliseconds at the unset rate", 1.0f, 1, noTempo, 32 },
        { "samples", 48000.0f, 0, noTempo, 8192 },
        { "percent of the look-ahead", 48000.0f, 3, noTempo, 196608 },
        { "an unknown unit is samples", 48000.0f, 9, noTempo, 8192 },
    };

    for (auto& c : cases)
    {
        // A new table for each row keeps an applied tempo from reaching the rows after it.
        PluginParams params;
        params.resetToDefaults (true, true, true);
        params.setSampleRate (c.sampleRate);
        params.setChoiceValue (PluginParams::blockSizeUnitsId, c.unit, false);

        // Rows without a tempo skip the call and leave the table's initial minus infinity, which
        // is what selects 128 BPM.
        if (! std::isinf (c.appliedTempo))
            params.setAppliedTempo (c.appliedTempo);

        EXPECT_EQ (params.getBlockSizeSamples(), c.expected) << c.what;
    }

    PluginParams rounding;
    rounding.resetToDefaults (true, true, true);
    rounding.setSampleRate (44100.0f);
    // 0.01 ms at 44.1 kHz is 0.441 samples, far below the minimum of 32.
    rounding.setFloatValue (PluginParams::blockSizeMsId, 0.01f, false);
    EXPECT_EQ (rounding.getBlockSizeSamples(), 32) << "raised to at least 32";
    // 1 ms is 44.1 samples. Rounding to nearest would give 44, so 45 shows that fractions go up.
    rounding.setFloatValue (PluginParams::blockSizeMsId, 1.0f, false);
    EXPECT_EQ (rounding.getBlockSizeSamples(), 45) << "44.1 rounds up";
}

TEST (PluginParams, ProductEntryTexts)
{
    EXPECT_STREQ (floatParameterKey (76), "chordGain");
    EXPECT_STREQ (floatParameterName (76), "Chord volume (dB)");
    EXPECT_STREQ (boolParameterKey (7), "preferDark");
    EXPECT_STREQ (boolParameterKey (33), "hostBPM");
    EXPECT_STREQ (choiceParameterKey (0), "blockSizeUnits");
    // A null pointer is the answer both for an id past the end and, in the next line, for a valid
    // entry without a description, so callers have to check before using the text.
    EXPECT_EQ (floatParameterKey (207), nullptr);
    EXPECT_EQ (choiceParameterDescription (0), nullptr);

    // Every entry has a key and a display name, and keys are unique within their kind.
    std::set<std::string> keys;

    for (int id = 0; id < PluginParams::numFloatParams; ++id)
    {
        // Fatal, because building a std::string from a null key in the insert below would be
        // undefined.
        ASSERT_NE (floatParameterKey (id), nullptr);
        ASSERT_NE (floatParameterName (id), nullptr);
        EXPECT_TRUE (keys.insert (floatParameterKey (id)).second) << floatParameterKey (id);
    }

    for (int id = 0; id < PluginParams::numBoolParams; ++id)
    {
        ASSERT_NE (boolParameterKey (id), nullptr);
        ASSERT_NE (boolParameterName (id), nullptr);
    }
}

TEST (PluginParams, ListenersComeAndGoWhileOtherThreadsNotifyReentrantly)
{
    PluginParams params;

    // Re-enters the table from inside its notification, as the processor does when it mirrors a
    // change into a host parameter whose change comes back.
    struct EchoListener : public PluginParamsListener
    {
        explicit EchoListener (PluginParams& p) : params (p) {}

        void floatParamChanged (int id, float, float newValue, bool) override
        {
            // Only ids below 100 are echoed, which ends the recursion after one level: a change to
            // 1 sets 101, and the notification for 101 just counts.
            if (id < 100)
                params.setFloatValue (id + 100, newValue, false);
            else
                ++echoes;
        }

        PluginParams& params;
        // Atomic because both notifier threads run this callback at the same time.
        std::atomic<int> echoes { 0 };
    } echo (params);

    struct CountingListener : public PluginParamsListener
    {
        // Its count is not compared with anything, since how many changes it hears depends on
        // timing. It is there to be added and removed during notifications.
        void floatParamChanged (int, float, float, bool) override { ++count; }
        std::atomic<int> count { 0 };
    } counting;

    params.addListener (&echo);
    constexpr int changesPerThread = 2000;

    auto notifier = [&params] (int id) {
        // Starts at 1 because the table starts at 0 and writing 0 would not be a change. Each
        // value differs from the one before, so every call gives exactly one notification and one
        // echo.
        for (int i = 1; i <= changesPerThread; ++i)
            params.setFloatValue (id, (float) i, false);
    };

    // The threads use different ids, and so different echo targets, which makes the final values
    // of 101 and 102 predictable.
    std::thread first (notifier, 1), second (notifier, 2);

    // Runs on the main thread while the other two notify, so the listener list changes under
    // notifications that themselves re-enter the table. A lock held across callbacks in the wrong
    // way could hang here.
    for (int i = 0; i < 500; ++i)
    {
        params.addListener (&counting);
        params.removeListener (&counting);
    }

    // Both threads must be finished before echo is removed, or late changes would go uncounted.
    // Each of the 2000 changes per thread then accounts for one echo, 4000 in total.
    first.join();
    second.join();
    params.removeListener (&echo);

    EXPECT_EQ (echo.echoes.load(), 2 * changesPerThread);
    EXPECT_EQ (params.getFloatValue (101), (float) changesPerThread);
    EXPECT_EQ (params.getFloatValue (102), (float) changesPerThread);
}
