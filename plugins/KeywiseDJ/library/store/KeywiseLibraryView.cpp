// The Library view: the local tracks and the tracks of the shared collections the group filter
// selects, under the view's key model, filtered by the search text, rated, sorted and paged; and
// the group filters beside it.

#include "KeywiseLibrary.h"

#include "KeywiseLibrarySearchFilter.h"
#include "KeywiseParallelSlices.h"
#include "KeywisePathKeys.h"
#include "KeywiseUnicodeCase.h"
#include "PluginBackgroundRelease.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
// Outside 0..7: the local query returns table order, since the view sorts by itself.
constexpr int unsortedColumn = -1;

template <typename Number>
int compareNumbers (Number a, Number b)
{
    // Values that do not compare (NaN) count as equal.
    return a < b ? -1 : (b < a ? 1 : 0);
}

bool hasRating (const KeywiseTrackRecord& track)
{
    return track.personalRating >= 1 && track.personalRating <= 5;
}

KeywiseLibrary::TrackQueryResult emptied (KeywiseLibrary::TrackQueryResult result)
{
    // A cancelled view must not wait for its records to be freed.
    PluginBackgroundRelease::release (std::move (result.tracks));
    result.tracks.clear();
    result.count = 0;
    return result;
}

// A stable sort that looks at the cancel check between steps of a few milliseconds: sorting a
// large Library takes a noticeable time, and a cancelled view must not wait for it. Sorted runs
// merged left before right give the order of one stable sort. False when cancelled.
template <typename Less>
bool stableSortUnlessCancelled (std::vector<size_t>& order, Less less, const KeywiseLibrary::QueryOptions& options)
{
    constexpr size_t runLength = 4096;
    const auto size = order.size();
    const auto at = [&order] (size_t index) { return order.begin() + (std::ptrdiff_t) index; };

    for (size_t begin = 0; begin < size; begin += runLength)
    {
        if (options.shouldStop())
            return false;

        std::stable_sort (at (begin), at (std::min (size, begin + runLength)), less);
    }

    for (size_t width = runLength; width < size; width *= 2)
    {
        for (size_t begin = 0; begin + width < size; begin += 2 * width)
        {
            if (options.shouldStop())
                return false;

            std::inplace_merge (at (begin), at (begin + width), at (std::min (size, begin + 2 * width)), less);
        }
    }

    return true;
}
// Selecting a key model other than the stored one re-derives every key from its evidence, a
// tenth of a millisecond a track: a large Library is shared out among a few threads. False when
// cancelled.
bool selectKeyModelUnlessCancelled (std::vector<KeywiseTrackRecord>& tracks, const KeywiseLibrary::QueryOptions& options)
{
    const auto select = [&] (size_t begin, size_t end) {
        for (auto i = begin; i < end; ++i)
            tracks[i].selectKeyModel (options.keyModel);
    };

    // The stored model only sets the field: no helpers for that.
    return forEachSliceInParallel (tracks.size(), options.keyModel != KeywiseKeyModel::velqoModal ? 64 : tracks.size() + 1, select,
                                   [&options] { return options.shouldStop(); });
}
} // namespace

int keyModeSortIndex (const juce::String& mode)
{
    static const char* const order[] { "ionian", "dorian", "phrygian", "lydian", "mixolydian", "aeolian", "locrian" };

    // "major" shares its place with ionian and "minor" with dorian (not aeolian).
    if (mode.equalsIgnoreCase ("major"))
        return 0;

    if (mode.equalsIgnoreCase ("minor"))
        return 1;

    for (int i = 0; i < (int) std::size (order); ++i)
        if (mode.equalsIgnoreCase (order[i]))
            return i;

    return 7;
}

int KeywiseLibrary::compareSortColumn (const KeywiseTrackRecord& a, const KeywiseTrackRecord& b, int sortColumn)
{
    switch (sortColumn)
    {
        case SortColumn::fileName: return compareIgnoringUnicodeCase (a.fileName, b.fileName);
        case SortColumn::path:
            // As shown, then by the bytes, so that two paths shown alike keep one order.
            if (const auto shown = compareIgnoringUnicodeCase (a.getLocationText(), b.getLocationText()); shown != 0)
                return shown;

            return KeywisePathKeyLess() (a.path, b.path) ? -1 : (KeywisePathKeyLess() (b.path, a.path) ? 1 : 0);
        case SortColumn::keycode: return compareIgnoringUnicodeCase (a.keycode, b.keycode);
        case SortColumn::bpm: return compareNumbers (a.getEffectiveBpm(), b.getEffectiveBpm());
        case SortColumn::rating: return compareNumbers (a.personalRating, b.personalRating);
        case SortColumn::duration: return compareNumbers (a.durationSeconds, b.durationSeconds);
        case SortColumn::scannedTime: return compareNumbers (a.scannedTimeMs, b.scannedTimeMs);
        default: return 0;
    }
}

bool KeywiseLibrary::sortsBefore (const KeywiseTrackRecord& a, const KeywiseTrackRecord& b, const QueryOptions& options)
{
    const int sign = options.descending ? -1 : 1;
    int r = 0;

    if (options.sortColumn == SortColumn::rating)
    {
        // Rated tracks come first in either direction.
        if (hasRating (a) != hasRating (b))
            return hasRating (a);

        r = sign * compareNumbers (a.personalRating, b.personalRating);
    }
    else if (options.sortColumn == SortColumn::key)
    {
        // Tracks with a key first, then known modes before unknown ones, in either direction.
        if ((a.keyRootValue >= 0) != (b.keyRootValue >= 0))
            return a.keyRootValue >= 0;

        r = sign * compareNumbers (a.keyRootValue, b.keyRootValue);

        if (r == 0)
        {
            const auto modeA = keyModeSortIndex (a.keyMode), modeB = keyModeSortIndex (b.keyMode);

            if ((modeA <= 6) != (modeB <= 6))
                return modeA <= 6;

            r = sign * compareNumbers (modeA, modeB);
        }
    }
    else
    {
        r = sign * compareSortColumn (a, b, options.sortColumn);
    }

    if (r != 0)
        return r < 0;

    // The tie-breaks never follow the direction.
    if (const auto byName = compareIgnoringUnicodeCase (a.fileName, b.fileName); byName != 0)
        return byName < 0;

    return compareIgnoringUnicodeCase (a.getReference(), b.getReference()) < 0;
}

KeywiseLibrary::TrackQueryResult KeywiseLibrary::queryLibrary (const QueryOptions& options)
{
    auto local = options;
    local.searchText.clear();
    local.limit = 0;
    local.offset = 0;
    local.sortColumn = unsortedColumn;

    auto result = queryTracks (local);
    const bool stop = options.shouldStop();

    if (result.error.isNotEmpty())
    {
        result.cancelled = stop;
        return result;
    }

    if (result.cancelled || stop)
    {
        result.cancelled = true;
        return emptied (std::move (result));
    }

    const auto collections = listSharedCollections (options.databaseFile);

    if (collections.error.isNotEmpty())
    {
        result.error = collections.error;
        return emptied (std::move (result));
    }

    const auto filter = KeywiseLibrarySearchFilter::parse (options.searchText);

    if (! selectKeyModelUnlessCancelled (result.tracks, options))
    {
        result.cancelled = true;
        return emptied (std::move (result));
    }

    size_t kept = 0;

    for (size_t i = 0; i < result.tracks.size(); ++i)
    {
        if (i % 256 == 0 && options.shouldStop())
        {
            result.cancelled = true;
            return emptied (std::move (result));
        }

        auto& track = result.tracks[i];

        if (filter.matches (track))
        {
            if (kept != i)
                result.tracks[kept] = std::move (track);

            ++kept;
        }
    }

    result.tracks.erase (result.tracks.begin() + (std::ptrdiff_t) kept, result.tracks.end());

    for (const auto& collection : collections.collections)
    {
        if (! collection.matchesGroupFilter (options.groupFilters))
            continue;

        if (options.shouldStop())
        {
            result.cancelled = true;
            return emptied (std::move (result));
        }

        Operation operation;
        operation.isCancelled = options.isCancelled;
        auto shared = loadSharedCollection (options.databaseFile, collection.id, options.keyProfile, operation);

        if (shared.cancelled || shared.error.isNotEmpty())
        {
            result.cancelled = shared.cancelled;
            result.error = shared.error;
            return emptied (std::move (result));
        }

        for (auto& sharedTrack : shared.tracks)
        {
            auto& track = sharedTrack.track;
            track.selectKeyModel (options.keyModel);

            if (track.matchesGroupFilter (options.groupFilters) && filter.matches (track))
                result.tracks.push_back (std::move (track));
        }
    }

    juce::String ratingError;

    if (options.shouldStop())
    {
        result.cancelled = true;
        return emptied (std::move (result));
    }

    if (! applyPersonalRatings (options.databaseFile, result.tracks, ratingError))
    {
        result.error = ratingError;
        return emptied (std::move (result));
    }

    // A stable sort of positions, then one move of every record into its place.
    std::vector<size_t> order (result.tracks.size());
    std::iota (order.begin(), order.end(), (size_t) 0);

    if (! stableSortUnlessCancelled (
            order, [&] (size_t a, size_t b) { return sortsBefore (result.tracks[a], result.tracks[b], options); },
            options))
    {
        result.cancelled = true;
        return emptied (std::move (result));
    }

    std::vector<KeywiseTrackRecord> sorted;
    sorted.reserve (order.size());

    for (auto index : order)
        sorted.push_back (std::move (result.tracks[index]));

    result.tracks = std::move (sorted);
    result.count = countTracks (result.tracks);
    applyOffsetAndLimit (result.tracks, options);
    return result;
}

KeywiseLibrary::GroupListResult KeywiseLibrary::listGroupFilters (const juce::File& databaseFile)
{
    auto result = listGroups (databaseFile);

    if (result.error.isNotEmpty())
        return result;

    const auto collections = listSharedCollections (databaseFile);

    if (collections.error.isNotEmpty())
    {
        result.error = collections.error;
        result.groups.clear();
        result.count = 0;
        return result;
    }

    auto nextSortOrder = (int32_t) result.groups.size();

    auto add = [&] (const juce::String& id, const juce::String& name, int32_t trackCount, const juce::String& collectionId,
                    const juce::String& sharedGroupId) {
        result.groups.push_back ({ id, name, nextSortOrder++, trackCount, collectionId, sharedGroupId });
    };

    for (const auto& collection : collections.collections)
    {
        add (makeSharedCollectionFilterId (collection.id), collection.name, collection.trackCount, collection.id, {});

        for (const auto& group : collection.groups)
            add (makeSharedGroupFilterId (collection.id, group.id), collection.name + " / " + group.name, group.trackCount,
                 collection.id, group.id);

        if (collection.ungroupedTrackCount > 0)
            add (makeSharedGroupFilterId (collection.id, ungroupedGroupId()), collection.name + " / Ungrouped",
                 collection.ungroupedTrackCount, collection.id, ungroupedGroupId());
    }

    result.count = (int32_t) result.groups.size();
    return result;
}
