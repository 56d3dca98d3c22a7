/*
 * Holds the values, limits and defaults of a fixed parameter table and tells listeners when an
 * entry changes. A set value passes through the entry's limits, is compared with an old value,
 * stored and then announced on the calling thread while the listener list is locked for sharing.
 * Resets and notifyChangesFrom run through the same setters, so limits and announcements apply to
 * them as well. The block size is not stored as a result but worked out on request from several
 * entries, the sample rate and the applied tempo. The texts live in separate static tables, built
 * on first use and indexed by entry id.
 */
#include "PluginParams.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

namespace
{
// One row of texts. The pointers are not owned: they refer either to string literals or to strings
// kept by the TextTable that holds the row.
struct EntryTexts
{
    // Doubles as the index into TextTable::entries, so it must lie between 0 and the table's count
    // minus one.
    int id;
    const char* key;
    const char* name;
    // Handed out as the short name; null when the entry has none, as in every generated row.
    const char* label;
    const char* description;
};

// The entries the framework and this product use. The other entries belong to other uses of the
// framework; they carry a generated key and name only.
const EntryTexts namedFloatEntries[] = {
    { PluginParams::blockSizeId, "blockSize", "Block size", nullptr, nullptr },
    { PluginParams::blockSizeMsId, "blockSizeMs", "Block size (ms)", nullptr, nullptr },
    { PluginParams::blockSizeBeatsNumId, "blockSizeBeatsNum", "Block size beats numerator", nullptr, nullptr },
    { PluginParams::blockSizeBeatsDenId, "blockSizeBeatsDen", "Block size beats denominator", nullptr, nullptr },
    { PluginParams::lookaheadMsId, "lookaheadMsV2", "Look-ahead (ms)", nullptr, nullptr },
    { 50, "sourceR", "Source R", nullptr, nullptr },
    { 51, "sourceG", "Source G", nullptr, nullptr },
    { 52, "sourceB", "Source B", nullptr, nullptr },
    { 53, "normalR", "Normal R", nullptr, nullptr },
    { 54, "normalG", "Normal G", nullptr, nullptr },
    { 55, "normalB", "Normal B", nullptr, nullptr },
    { 56, "targetR", "Target R", nullptr, nullptr },
    { 57, "targetG", "Target G", nullptr, nullptr },
    { 58, "targetB", "Target B", nullptr, nullptr },
    { 59, "outputR", "Output R", nullptr, nullptr },
    { 60, "outputG", "Output G", nullptr, nullptr },
    { 61, "outputB", "Output B", nullptr, nullptr },
    { PluginParams::chordGainId, "chordGain", "Chord volume (dB)", "Chord volume",
      "Generated Gem Finder chord gain relative to track playback." },
};

// Choice rows leave label and description null; there is no accessor for a choice label.
const EntryTexts namedChoiceEntries[] = {
    { PluginParams::blockSizeUnitsId, "blockSizeUnits", "Block size units", nullptr, nullptr },
};

const EntryTexts namedBoolEntries[] = {
    { PluginParams::preferDarkId, "preferDark", "Dark Mode", "Dark mode",
      "Dark mode enable/disable. When enabled, theme colors have their brightness inverted." },
    { PluginParams::hostBpmId, "hostBPM", "Host BPM", "Host BPM",
      "Host BPM enable/disable. If enabled, the plugin will use host BPM to configure tempo-relative parameters. "
      "Otherwise, the BPM parameter will be used" },
};

// The four palette colours (red, green, blue 0..255 each), chosen by role: "Source" is the primary
// colour and gives the dark palette its hue, "Normal" the background, "Target" a muted second
// accent, "Output" the text. Picked so that, after the look-and-feel's light and dark derivations,
// text on the background reaches a contrast ratio of at least 7:1 (light 15.5:1, dark 7.6:1) and the
// primary colour at least 3:1 (light 4.5:1, dark 4.8:1) by the WCAG 2 formula.
const float paletteDefaults[] = { 28.0f, 116.0f, 204.0f,
                                  243.0f, 244.0f, 246.0f,
                                  120.0f, 142.0f, 176.0f,
                                  30.0f, 34.0f, 42.0f };

// Gives every id from 0 to count - 1 a row: first a generated one, then the named rows on top. The
// rows point into this object's own strings, so a copied or moved table would hold pointers into
// the old one; it has to stay where it was built.
template <int count>
struct TextTable
{
    TextTable (const char* kindName, const char* kindTitle, const EntryTexts* named, size_t numNamed)
    {
        // With kindName "float" and kindTitle "Float", id 12 gets the key "float12" and the name
        // "Float 12". The strings must be in their final place before c_str() is taken, because a
        // later assignment could move their characters.
        for (int id = 0; id < count; ++id)
        {
            generatedKeys[(size_t) id] = kindName + std::to_string (id);
            generatedNames[(size_t) id] = std::string (kindTitle) + " " + std::to_string (id);
            entries[(size_t) id] = { id, generatedKeys[(size_t) id].c_str(), generatedNames[(size_t) id].c_str(), nullptr, nullptr };
        }

        // Rows are placed by their id, so the order of the named list does not matter; if two rows
        // shared an id, the later one would win. The id is not checked here, and one outside the
        // table would write past the array. Replaced generated strings stay behind unused.
        for (size_t i = 0; i < numNamed; ++i)
            entries[(size_t) named[i].id] = named[i];
    }

    // The row stays valid as long as the table; an id outside the table gives null, which the text
    // functions below pass on.
    const EntryTexts* find (int id) const
    {
        return id >= 0 && id < count ? &entries[(size_t) id] : nullptr;
    }

    // Filled by the constructor and not changed afterwards, since entries points into these
    // strings.
    std::array<std::string, (size_t) count> generatedKeys, generatedNames;
    std::array<EntryTexts, (size_t) count> entries;
};

const TextTable<PluginParams::numFloatParams>& floatTexts()
{
    // A function-local static is built once, on the first call, even when several threads arrive
    // together. The texts it hands out therefore remain valid until static destruction at exit.
    static const TextTable<PluginParams::numFloatParams> table ("float", "Float", namedFloatEntries, std::size (namedFloatEntries));
    return table;
}

const TextTable<PluginParams::numChoiceParams>& choiceTexts()
{
    static const TextTable<PluginParams::numChoiceParams> table ("choice", "Choice", namedChoiceEntries, std::size (namedChoiceEntries));
    return table;
}

const TextTable<PluginParams::numBoolParams>& boolTexts()
{
    static const TextTable<PluginParams::numBoolParams> table ("bool", "Bool", namedBoolEntries, std::size (namedBoolEntries));
    return table;
}

// The entries governed by the blockSizeGroup argument of a reset: float ids 0 to 3 and choice id
// 0. The bool kind has none. resetToDefaultsExcept skips them in its general pass, so a new member
// must be added both here and to the group's own pass there.
bool isBlockSizeEntry (int kind, int id)
{
    if (kind == PluginParams::floatKind)
        return id >= PluginParams::blockSizeId && id <= PluginParams::blockSizeBeatsDenId;

    return kind == PluginParams::choiceKind && id == PluginParams::blockSizeUnitsId;
}

// This product's entries are reset last, in this order.
bool isProductEntry (int kind, int id)
{
    // An entry named here is left out of the general reset pass, so it must also be listed at the
    // end of resetToDefaultsExcept or it would not be reset at all.
    if (kind == PluginParams::floatKind)
        return id == PluginParams::chordGainId;

    return kind == PluginParams::boolKind && (id == PluginParams::hostBpmId || id == PluginParams::preferDarkId);
}

// Only the application's entry point registers an application object; every other instance is a
// plug-in.
bool isPlugInRole()
{
    return juce::JUCEApplicationBase::getInstance() == nullptr;
}

// Each value is read and written whole, but relaxed order promises nothing between entries:
// another thread may see the second of two changes before the first. Code that needs several
// entries to match cannot rely on these loads alone.
constexpr auto relaxed = std::memory_order_relaxed;
} // namespace

//==============================================================================
PluginParams::PluginParams()
    : currentTempo (-std::numeric_limits<float>::infinity()),
      appliedTempo (-std::numeric_limits<float>::infinity())
{
    // The table starts at zero and false, not at its defaults; those arrive with resetToDefaults.
    // Because the setters skip equal values, a first reset without limits announces only the
    // entries whose default differs from zero, such as blockSizeMs going from 0 to 200.
    for (auto& value : floatValues)
        value.store (0.0f, relaxed);

    for (auto& value : choiceValues)
        value.store (0, relaxed);

    for (auto& value : boolValues)
        value.store (false, relaxed);

    // The entries that change the processing latency: reported in the parameter traits and
    // announced first by notifyChangesFrom.
    for (int id = 0; id <= 7; ++id)
        floatLatency[(size_t) id] = floatLatencyDeferred[(size_t) id] = true;

    // Choice entry 41 is flagged as changing the latency but gets no deferred flag, so the two
    // sets must not be treated as one.
    choiceLatency[0] = choiceLatency[1] = choiceLatency[41] = true;
    choiceLatencyDeferred[0] = choiceLatencyDeferred[1] = true;
    boolLatency[2] = boolLatencyDeferred[2] = true;
}

PluginParams::~PluginParams() = default;

//==============================================================================
void PluginParams::ListenerListLock::lockShared() noexcept
{
    // Takes the lock whenever no writer holds it, without looking for waiting writers. That is
    // what lets a thread that already shares the lock share it again, for example from 1 to 2,
    // during a nested notification.
    for (;;)
    {
        auto readers = state.load (std::memory_order_relaxed);

        // The weak exchange may fail without cause or because another reader changed the count;
        // the loop then loads the count anew. Acquire pairs with the release in unlockExclusive,
        // so a reader sees the list as the last writer left it.
        if (readers >= 0 && state.compare_exchange_weak (readers, readers + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;

        std::this_thread::yield();
    }
}

void PluginParams::ListenerListLock::unlockShared() noexcept
{
    // Release makes this reader's use of the list come before the changes of a writer that next
    // takes the lock.
    state.fetch_sub (1, std::memory_order_release);
}

void PluginParams::ListenerListLock::lockExclusive() noexcept
{
    for (;;)
    {
        // Must be set to 0 again on each turn: a failed exchange writes the count it found into
        // this variable. Kept at, say, 2, the next try would swap 2 for -1 and take the lock while
        // two readers still hold it.
        int unlocked = 0;

        // Succeeds only when there is neither a reader nor a writer. A thread that shares the lock
        // and calls addListener or removeListener would wait here for itself without end.
        if (state.compare_exchange_weak (unlocked, -1, std::memory_order_acquire, std::memory_order_relaxed))
            return;

        std::this_thread::yield();
    }
}

void PluginParams::ListenerListLock::unlockExclusive() noexcept
{
    // A plain store is enough, because at -1 no other thread changes the state: readers need zero
    // or more and writers need exactly zero.
    state.store (0, std::memory_order_release);
}

template <typename Notify>
void PluginParams::notifyListeners (Notify&& notify)
{
    // Held until the last listener has returned. removeListener on another thread waits for that,
    // so once it returns, no call to the removed listener is still running.
    ListenerListLock::ScopedShared sharedLock (listenerLock);

    for (auto* listener : listeners)
        notify (*listener);
}

void PluginParams::addListener (PluginParamsListener* listener)
{
    ListenerListLock::ScopedExclusive exclusiveLock (listenerLock);
    // Duplicates are not filtered: a listener added twice is called twice for each change.
    // Listeners are called in the order they were added, and the list does not own them.
    listeners.push_back (listener);
}

void PluginParams::removeListener (PluginParamsListener* listener)
{
    ListenerListLock::ScopedExclusive exclusiveLock (listenerLock);
    // Drops every occurrence of the pointer, so one call undoes repeated adds; a pointer that is
    // not in the list changes nothing.
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void PluginParams::notifyAll()
{
    // Neither compares nor stores anything; listeners are called even when no value has changed.
    notifyListeners ([] (PluginParamsListener& listener) { listener.allParamsChanged(); });
}

//==============================================================================
void PluginParams::setFloatValue (int id, float value, bool quiet, const PluginParams* comparisonSource)
{
    if (id < 0 || id >= numFloatParams)
        return;

    auto& range = floatRanges[(size_t) id];

    // Infinity and NaN skip the limits and are stored as given. The range's interval is not
    // applied here either, so a value between two steps is kept.
    if (std::isfinite (value) && range.enabled.load (relaxed))
    {
        auto minimum = range.minimum.load (relaxed);
        auto maximum = range.maximum.load (relaxed);

        // Limits that are equal or reversed pin the entry to the minimum: with 5 and 5 every
        // finite value becomes 5, with 10 and 2 it becomes 10. Otherwise the value is held within
        // them, so 12 in a range of 0 to 10 becomes 10.
        if (minimum >= maximum || value < minimum)
            value = minimum;
        else
            value = std::min (value, maximum);
    }

    // With a comparison source the old value comes from that other table, so a value this table
    // already holds can still be announced. notifyChangesFrom depends on this.
    auto oldValue = (comparisonSource != nullptr ? *comparisonSource : *this).getFloatValue (id);

    // NaN is unequal to everything, so storing NaN always counts as a change.
    if (oldValue == value)
        return;

    // Stored before the listeners are called, so one that reads the entry back gets the new value.
    // A listener that sets the same number again ends at the comparison above, which keeps nested
    // notifications from repeating forever.
    floatValues[(size_t) id].store (value, relaxed);
    notifyListeners ([&] (PluginParamsListener& listener) { listener.floatParamChanged (id, oldValue, value, quiet); });
}

void PluginParams::setChoiceValue (int id, int value, bool quiet, const PluginParams* comparisonSource)
{
    if (id < 0 || id >= numChoiceParams)
        return;

    auto& range = choiceRanges[(size_t) id];

    if (range.enabled.load (relaxed))
    {
        auto minimum = range.minimum.load (relaxed);
        auto maximum = range.maximum.load (relaxed);

        // Same rule as for floats: equal or reversed limits always give the minimum. Limits of 3
        // and 3 turn a request for 1 or 7 into 3.
        if (minimum >= maximum || value < minimum)
            value = minimum;
        else
            value = std::min (value, maximum);
    }

    auto oldValue = (comparisonSource != nullptr ? *comparisonSource : *this).getChoiceValue (id);

    if (oldValue == value)
        return;

    choiceValues[(size_t) id].store (value, relaxed);
    notifyListeners ([&] (PluginParamsListener& listener) { listener.choiceParamChanged (id, oldValue, value, quiet); });
}

void PluginParams::setBoolValue (int id, bool value, bool quiet, const PluginParams* comparisonSource)
{
    if (id < 0 || id >= numBoolParams)
        return;

    auto& lock = boolLocks[(size_t) id];

    if (lock.enabled.load (relaxed))
    {
        auto low = lock.low.load (relaxed);

        // Only equal ends lock the entry: true and true forces true, while false and true leaves
        // the requested value as it is, even though the lock is enabled.
        if (low == lock.high.load (relaxed))
            value = low;
    }

    auto oldValue = (comparisonSource != nullptr ? *comparisonSource : *this).getBoolValue (id);

    if (oldValue == value)
        return;

    boolValues[(size_t) id].store (value, relaxed);
    notifyListeners ([&] (PluginParamsListener& listener) { listener.boolParamChanged (id, oldValue, value, quiet); });
}

float PluginParams::getFloatValue (int id) const
{
    return id >= 0 && id < numFloatParams ? floatValues[(size_t) id].load (relaxed) : 0.0f;
}

int PluginParams::getChoiceValue (int id) const
{
    return id >= 0 && id < numChoiceParams ? choiceValues[(size_t) id].load (relaxed) : 0;
}

bool PluginParams::getBoolValue (int id) const
{
    return id >= 0 && id < numBoolParams && boolValues[(size_t) id].load (relaxed);
}

//==============================================================================
bool PluginParams::getFloatRange (int id, float& minimum, float& maximum, float& interval) const
{
    // When it returns false the output arguments are left untouched, so the caller must not read
    // them without checking the result.
    if (id < 0 || id >= numFloatParams || ! floatRanges[(size_t) id].enabled.load (relaxed))
        return false;

    auto& range = floatRanges[(size_t) id];
    minimum = range.minimum.load (relaxed);
    maximum = range.maximum.load (relaxed);
    interval = range.interval.load (relaxed);
    return true;
}

bool PluginParams::getChoiceRange (int id, int& minimum, int& maximum) const
{
    if (id < 0 || id >= numChoiceParams || ! choiceRanges[(size_t) id].enabled.load (relaxed))
        return false;

    minimum = choiceRanges[(size_t) id].minimum.load (relaxed);
    maximum = choiceRanges[(size_t) id].maximum.load (relaxed);
    return true;
}

void PluginParams::setFloatRange (int id, const FloatRange& newRange)
{
    if (id < 0 || id >= numFloatParams)
        return;

    // The current value is not brought within the new limits and no listener is told; the limits
    // take effect the next time the entry is set.
    auto& range = floatRanges[(size_t) id];
    range.minimum.store (newRange.minimum, relaxed);
    range.maximum.store (newRange.maximum, relaxed);
    range.interval.store (newRange.interval, relaxed);
    range.enabled.store (newRange.enabled, relaxed);
}

void PluginParams::setChoiceRange (int id, const ChoiceRange& newRange)
{
    if (id < 0 || id >= numChoiceParams)
        return;

    auto& range = choiceRanges[(size_t) id];
    range.minimum.store (newRange.minimum, relaxed);
    range.maximum.store (newRange.maximum, relaxed);
    range.enabled.store (newRange.enabled, relaxed);
}

PluginParams::BoolLock PluginParams::getBoolLock (int id) const
{
    // An unknown id yields a disabled lock, the same answer as for an entry that has never been
    // locked.
    if (id < 0 || id >= numBoolParams)
        return {};

    auto& lock = boolLocks[(size_t) id];
    return { lock.low.load (relaxed), lock.high.load (relaxed), lock.enabled.load (relaxed) };
}

void PluginParams::setBoolLock (int id, const BoolLock& newLock)
{
    if (id < 0 || id >= numBoolParams)
        return;

    auto& lock = boolLocks[(size_t) id];
    lock.low.store (newLock.low, relaxed);
    lock.high.store (newLock.high, relaxed);
    lock.enabled.store (newLock.enabled, relaxed);
}

bool PluginParams::hasLatencyFlag (int kind, int id) const
{
    // The flags are plain bools because only the constructor writes them; changing one later would
    // need synchronisation with the threads that read them. An unknown kind or id counts as not
    // flagged.
    switch (kind)
    {
        case floatKind: return id >= 0 && id < numFloatParams && floatLatency[(size_t) id];
        case choiceKind: return id >= 0 && id < numChoiceParams && choiceLatency[(size_t) id];
        case boolKind: return id >= 0 && id < numBoolParams && boolLatency[(size_t) id];
        default: return false;
    }
}

bool PluginParams::hasDeferredLatencyFlag (int kind, int id) const
{
    switch (kind)
    {
        case floatKind: return id >= 0 && id < numFloatParams && floatLatencyDeferred[(size_t) id];
        case choiceKind: return id >= 0 && id < numChoiceParams && choiceLatencyDeferred[(size_t) id];
        case boolKind: return id >= 0 && id < numBoolParams && boolLatencyDeferred[(size_t) id];
        default: return false;
    }
}

//==============================================================================
float PluginParams::getDefaultFloatValue (int id)
{
    // These are requests rather than final values: resetEntry passes them through the setter, so
    // an enabled range can still alter them.
    switch (id)
    {
        case blockSizeId: return 8192.0f;
        case blockSizeMsId: return 200.0f;
        case blockSizeBeatsNumId: return 1.0f;
        case blockSizeBeatsDenId: return 4.0f;
        case lookaheadMsId: return 50.0f;
        case chordGainId: return -18.0f;
        default: break;
    }

    // The palette array is laid out in id order, so id 53 reads element 3, which is 243. Changing
    // the first or last id requires the array to hold exactly as many numbers.
    if (id >= firstPaletteColourId && id <= lastPaletteColourId)
        return paletteDefaults[id - firstPaletteColourId];

    return 0.0f;
}

int PluginParams::getDefaultChoiceValue (int id)
{
    // Choice 1 makes getBlockSizeSamples read the block size in milliseconds, so the default size
    // comes from blockSizeMs and not from the 8192 in blockSize.
    return id == blockSizeUnitsId ? 1 : 0;
}

bool PluginParams::getDefaultBoolValue (int id)
{
    if (id == preferDarkId)
        return true;

    // Decided at each reset: a plug-in follows the host's tempo, the application has none.
    if (id == hostBpmId)
        return isPlugInRole();

    return false;
}

void PluginParams::resetEntry (int kind, int id, bool quiet, const ExclusionCallback& keepCurrent)
{
    // An empty callback excludes nothing, which is how resetToDefaults uses it. The question is
    // asked before the default is worked out, so a kept entry is neither set nor announced.
    if (keepCurrent != nullptr && keepCurrent (kind, id))
        return;

    switch (kind)
    {
        case floatKind: setFloatValue (id, getDefaultFloatValue (id), quiet); break;
        case choiceKind: setChoiceValue (id, getDefaultChoiceValue (id), quiet); break;
        case boolKind: setBoolValue (id, getDefaultBoolValue (id), quiet); break;
        default: break;
    }
}

void PluginParams::resetToDefaults (bool allEntries, bool blockSizeGroup, bool quiet)
{
    resetToDefaultsExcept (allEntries, blockSizeGroup, quiet, nullptr);
}

void PluginParams::resetToDefaultsExcept (bool allEntries, bool blockSizeGroup, bool quiet, const ExclusionCallback& keepCurrent)
{
    // The general pass skips the block size entries even when blockSizeGroup is false, so
    // resetting all entries without the group leaves the block size as it was. Each reset may
    // notify at once, so listeners see a partly reset table until the last pass is done.
    if (allEntries)
    {
        for (auto kind : { floatKind, choiceKind, boolKind })
        {
            auto count = kind == floatKind ? numFloatParams : (kind == choiceKind ? numChoiceParams : numBoolParams);

            for (int id = 0; id < count; ++id)
                if (! isBlockSizeEntry (kind, id) && ! isProductEntry (kind, id))
                    resetEntry (kind, id, quiet, keepCurrent);
        }
    }

    if (blockSizeGroup)
    {
        for (int id = blockSizeId; id <= blockSizeBeatsDenId; ++id)
            resetEntry (floatKind, id, quiet, keepCurrent);

        resetEntry (choiceKind, blockSizeUnitsId, quiet, keepCurrent);
    }

    if (allEntries)
    {
        resetEntry (floatKind, chordGainId, quiet, keepCurrent);
        resetEntry (boolKind, hostBpmId, quiet, keepCurrent);
        resetEntry (boolKind, preferDarkId, quiet, keepCurrent);
    }
}

void PluginParams::notifyChangesFrom (const PluginParams& previous, bool quiet)
{
    // Entries that change the latency are announced first, so that listeners can size their
    // processing before the rest of the change arrives.
    for (auto latencyPass : { true, false })
    {
        // Sets each entry to the value it already has, with the previous table as the source of
        // the old value. If previous holds 200 and this table 100, listeners hear of a change from
        // 200 to 100; equal entries stay silent. Each entry matches exactly one of the two passes.
        for (int id = 0; id < numFloatParams; ++id)
            if (floatLatency[(size_t) id] == latencyPass)
                setFloatValue (id, getFloatValue (id), quiet, &previous);

        for (int id = 0; id < numChoiceParams; ++id)
            if (choiceLatency[(size_t) id] == latencyPass)
                setChoiceValue (id, getChoiceValue (id), quiet, &previous);

        for (int id = 0; id < numBoolParams; ++id)
            if (boolLatency[(size_t) id] == latencyPass)
                setBoolValue (id, getBoolValue (id), quiet, &previous);
    }
}

//==============================================================================
int PluginParams::getBlockSizeSamples() const
{
    // Works in double and in samples. Unit 0, or an unknown one, takes blockSize as it is; with
    // unit 1, 200 ms at 48000 Hz gives 48 * 200 = 9600 samples.
    const double rate = getSampleRate();
    double size = getFloatValue (blockSizeId);

    switch (getChoiceValue (blockSizeUnitsId))
    {
        case 1:
            size = rate / 1000.0 * getFloatValue (blockSizeMsId);
            break;

        case 2:
        {
            double tempo = getAppliedTempo();

            // The applied tempo is minus infinity until one is set; 128 BPM stands in until then.
            // With 1/4 beat at 48000 Hz this gives 468.75 / 4 = 117.1875 ms, or 5625 samples.
            if (std::isinf (tempo))
                tempo = 128.0;

            // 60000 / tempo is the length of one beat in milliseconds. At 120 BPM with 1/4 that is
            // 500 / 4 * 1 = 125 ms, which makes 6000 samples at 48000 Hz.
            size = 60000.0 / tempo / getFloatValue (blockSizeBeatsDenId) * getFloatValue (blockSizeBeatsNumId) * rate / 1000.0;
            break;
        }

        case 3:
            // Here blockSize is read as a percentage of the look-ahead: 50 ms with a value of 50
            // gives 25 ms, or 1200 samples at 48000 Hz. The absolute value lets a negative
            // look-ahead give the same size as a positive one.
            size = std::abs (getLookaheadMs() * getFloatValue (blockSizeId) * 0.01) * rate / 1000.0;
            break;

        default:
            break;
    }

    // A zero tempo or denominator gives no usable size; keep the smallest block rather than
    // converting a non-finite number to an integer.
    if (std::isnan (size))
        return 32;

    // A fraction of a sample counts as a whole one. The limits are applied while the size is still
    // a double, because converting a double beyond the range of int is undefined; such a size ends
    // at the largest int.
    size = std::ceil (size);
    return (int) std::clamp (size, 32.0, (double) std::numeric_limits<int>::max());
}

bool PluginParams::getPreferDark() const { return getBoolValue (preferDarkId); }
void PluginParams::setPreferDark (bool dark) { setBoolValue (preferDarkId, dark, false); }
float PluginParams::getSampleRate() const { return sampleRate.load (relaxed); }
// The floor of 1 keeps zero and negative rates out of the block size calculation. Nothing is
// announced, so code that depends on the rate has to be told by other means.
void PluginParams::setSampleRate (float rate) { sampleRate.store (std::max (rate, 1.0f), relaxed); }
float PluginParams::getTempo() const { return currentTempo.load (relaxed); }
// Leaves the applied tempo alone, so the block size in beats does not follow until setAppliedTempo
// is called.
void PluginParams::setTempo (float bpm) { currentTempo.store (bpm, relaxed); }
float PluginParams::getAppliedTempo() const { return appliedTempo.load (relaxed); }
float PluginParams::getLookaheadMs() const { return getFloatValue (lookaheadMsId); }

void PluginParams::setAppliedTempo (float bpm)
{
    // Both are stored, so applying a tempo also makes it the current one. Listeners are not told,
    // although getBlockSizeSamples may now answer differently.
    currentTempo.store (bpm, relaxed);
    appliedTempo.store (bpm, relaxed);
}

//==============================================================================
const char* floatParameterKey (int id)
{
    // Entries without a named row answer with their generated key, such as "float12", so null
    // means that the id is out of range.
    auto* e = floatTexts().find (id);
    return e != nullptr ? e->key : nullptr;
}
const char* floatParameterName (int id)
{
    auto* e = floatTexts().find (id);
    return e != nullptr ? e->name : nullptr;
}
const char* floatParameterShortName (int id)
{
    // Null has two meanings here: an id out of range or an entry without a label.
    auto* e = floatTexts().find (id);
    return e != nullptr ? e->label : nullptr;
}
const char* floatParameterDescription (int id)
{
    auto* e = floatTexts().find (id);
    return e != nullptr ? e->description : nullptr;
}
const char* choiceParameterKey (int id)
{
    auto* e = choiceTexts().find (id);
    return e != nullptr ? e->key : nullptr;
}
const char* choiceParameterName (int id)
{
    auto* e = choiceTexts().find (id);
    return e != nullptr ? e->name : nullptr;
}
const char* choiceParameterDescription (int id)
{
    auto* e = choiceTexts().find (id);
    return e != nullptr ? e->description : nullptr;
}
const char* boolParameterKey (int id)
{
    auto* e = boolTexts().find (id);
    return e != nullptr ? e->key : nullptr;
}
const char* boolParameterName (int id)
{
    auto* e = boolTexts().find (id);
    return e != nullptr ? e->name : nullptr;
}
const char* boolParameterShortName (int id)
{
    auto* e = boolTexts().find (id);
    return e != nullptr ? e->label : nullptr;
}
const char* boolParameterDescription (int id)
{
    auto* e = boolTexts().find (id);
    return e != nullptr ? e->description : nullptr;
}
