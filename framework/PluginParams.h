#pragma once

// The framework's parameter table: a fixed number of float, choice and bool entries that every
// product built on the framework shares, each with a value, optional limits and latency flags.
// A product registers host parameters for the few entries it uses; the rest stays internal.
// Changes are announced to PluginParamsListener objects on the thread that made them.

#include "PluginParamsListener.h"

#include <array>
#include <atomic>
#include <functional>
#include <vector>

class PluginParams
{
public:
    static constexpr int numFloatParams = 207;
    static constexpr int numChoiceParams = 74;
    static constexpr int numBoolParams = 87;

    // The kind codes that reset exclusions and state exclusions are given.
    enum Kind
    {
        choiceKind = 0,
        floatKind = 1,
        boolKind = 2
    };

    // Entries the framework and this product read by id.
    enum FloatId
    {
        blockSizeId = 0,
        blockSizeMsId = 1,
        blockSizeBeatsNumId = 2,
        blockSizeBeatsDenId = 3,
        lookaheadMsId = 39,
        firstPaletteColourId = 50,
        lastPaletteColourId = 61,
        chordGainId = 76
    };

    enum ChoiceId
    {
        blockSizeUnitsId = 0
    };

    enum BoolId
    {
        preferDarkId = 7,
        hostBpmId = 33
    };

    struct FloatRange
    {
        float minimum = 0.0f, maximum = 0.0f, interval = 0.0f;
        bool enabled = false;
    };

    struct ChoiceRange
    {
        int minimum = 0, maximum = 0;
        bool enabled = false;
    };

    // With low equal to high (and enabled) the entry is locked to that value.
    struct BoolLock
    {
        bool low = false, high = false, enabled = false;
    };

    // Answers true to keep the current value of the entry of that kind code and id.
    using ExclusionCallback = std::function<bool (int kind, int id)>;

    PluginParams();
    virtual ~PluginParams();

    virtual void resetToDefaults (bool allEntries, bool blockSizeGroup, bool quiet);
    virtual void notifyChangesFrom (const PluginParams& previous, bool quiet);
    virtual void notifyAll();
    virtual int getBlockSizeSamples() const;
    virtual bool getPreferDark() const;
    virtual void setPreferDark (bool shouldPreferDark);
    virtual float getSampleRate() const;
    virtual void setSampleRate (float newSampleRate);
    virtual float getTempo() const;
    virtual void setTempo (float bpm);
    virtual float getAppliedTempo() const;
    virtual void setAppliedTempo (float bpm);
    virtual float getLookaheadMs() const;

    // Each setter passes the value through the entry's limits, compares it with the source's value
    // (this set's own without a source) and, when it differs, stores it and tells every listener.
    void setFloatValue (int id, float value, bool quiet, const PluginParams* comparisonSource = nullptr);
    void setChoiceValue (int id, int value, bool quiet, const PluginParams* comparisonSource = nullptr);
    void setBoolValue (int id, bool value, bool quiet, const PluginParams* comparisonSource = nullptr);

    float getFloatValue (int id) const;
    int getChoiceValue (int id) const;
    bool getBoolValue (int id) const;

    bool getFloatRange (int id, float& minimum, float& maximum, float& interval) const;
    bool getChoiceRange (int id, int& minimum, int& maximum) const;
    void setFloatRange (int id, const FloatRange& range);
    void setChoiceRange (int id, const ChoiceRange& range);
    BoolLock getBoolLock (int id) const;
    void setBoolLock (int id, const BoolLock& lock);

    bool hasLatencyFlag (int kind, int id) const;
    bool hasDeferredLatencyFlag (int kind, int id) const;

    void resetToDefaultsExcept (bool allEntries, bool blockSizeGroup, bool quiet, const ExclusionCallback& keepCurrent);

    // A listener must not add or remove listeners from inside a notification, and must be removed
    // before it is destroyed.
    void addListener (PluginParamsListener* listener);
    void removeListener (PluginParamsListener* listener);

private:
    static float getDefaultFloatValue (int id);
    static int getDefaultChoiceValue (int id);
    static bool getDefaultBoolValue (int id);

    struct AtomicFloatRange
    {
        std::atomic<float> minimum { 0.0f }, maximum { 0.0f }, interval { 0.0f };
        std::atomic<bool> enabled { false };
    };

    struct AtomicChoiceRange
    {
        std::atomic<int> minimum { 0 }, maximum { 0 };
        std::atomic<bool> enabled { false };
    };

    struct AtomicBoolLock
    {
        std::atomic<bool> low { false }, high { false }, enabled { false };
    };

    void resetEntry (int kind, int id, bool quiet, const ExclusionCallback& keepCurrent);

    template <typename Notify>
    void notifyListeners (Notify&& notify);

    // Values and limits are written by whichever thread calls a setter (the message thread, or the
    // audio thread under host automation) and read by any thread, so each one is a relaxed atomic.
    std::array<std::atomic<float>, numFloatParams> floatValues {};
    std::array<std::atomic<int>, numChoiceParams> choiceValues {};
    std::array<std::atomic<bool>, numBoolParams> boolValues {};
    std::atomic<float> sampleRate { 1.0f };
    std::atomic<float> currentTempo;
    std::atomic<float> appliedTempo;

    std::array<bool, numFloatParams> floatLatency {}, floatLatencyDeferred {};
    std::array<bool, numChoiceParams> choiceLatency {}, choiceLatencyDeferred {};
    std::array<bool, numBoolParams> boolLatency {}, boolLatencyDeferred {};

    std::array<AtomicFloatRange, numFloatParams> floatRanges;
    std::array<AtomicChoiceRange, numChoiceParams> choiceRanges;
    std::array<AtomicBoolLock, numBoolParams> boolLocks;

    // A reader-writer lock that prefers readers: a reader never waits for a writer that is only
    // waiting. A notification may set a host parameter, whose change comes back here on the same
    // thread while that parameter's own lock is held, and notifies again; host automation takes
    // the two locks in the other order. Readers therefore must always be able to share the lock
    // again, or a waiting writer would deadlock them.
    class ListenerListLock
    {
    public:
        void lockShared() noexcept;
        void unlockShared() noexcept;
        void lockExclusive() noexcept;
        void unlockExclusive() noexcept;

        struct ScopedShared
        {
            explicit ScopedShared (ListenerListLock& lockToHold) : lock (lockToHold) { lock.lockShared(); }
            ~ScopedShared() { lock.unlockShared(); }
            ListenerListLock& lock;
        };

        struct ScopedExclusive
        {
            explicit ScopedExclusive (ListenerListLock& lockToHold) : lock (lockToHold) { lock.lockExclusive(); }
            ~ScopedExclusive() { lock.unlockExclusive(); }
            ListenerListLock& lock;
        };

    private:
        // The number of readers, or -1 while a writer holds the lock.
        std::atomic<int> state { 0 };
    };

    // Guards the listener list only; notifications hold it shared while they call the listeners.
    mutable ListenerListLock listenerLock;
    std::vector<PluginParamsListener*> listeners;

    PluginParams (const PluginParams&) = delete;
    PluginParams& operator= (const PluginParams&) = delete;
};

// The static texts of the table: a constant text, or null when the entry has none (out-of-range
// ids have none). Every entry has a key, the host identifier and the attribute name in the saved
// state, and a display name; choice entries have no label.
const char* floatParameterKey (int id);
const char* floatParameterName (int id);
const char* floatParameterShortName (int id);
const char* floatParameterDescription (int id);
const char* choiceParameterKey (int id);
const char* choiceParameterName (int id);
const char* choiceParameterDescription (int id);
const char* boolParameterKey (int id);
const char* boolParameterName (int id);
const char* boolParameterShortName (int id);
const char* boolParameterDescription (int id);
