// Checks of the Library coordinator's refresh: the view handed over in pieces on the loader thread,
// availability-dependent filters in one piece, views built from an application snapshot, and the
// folder and Finder tag rules that the view, the folder list and the ready library rely on.

#include "KeywiseTest.h"

#include "KeywiseFinderTag.h"
#include "KeywiseLibraryCoordinator.h"
#include "KeywisePathKeys.h"
#include "KeywiseScanQueue.h"
#include "KeywiseLibrarySearchFilter.h"
#include "KeywiseTrackRecordBuilders.h"
#include "KeywiseTrackRows.h"
#include "PluginTests.h"

#include <thread>

namespace
{
using Coordinator = KeywiseLibraryCoordinator;

// Polls every 5 ms up to the wait limit; may return fewer results after the time-out, or more.
std::vector<Coordinator::RefreshResult> waitForRefreshResults (Coordinator& coordinator, size_t count)
{
    std::vector<Coordinator::RefreshResult> results;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    // On a time-out the list is short, so callers check its size before they index into it. A
    // result that arrives after this returns stays with the coordinator and is picked up by the
    // next wait.
    while (results.size() < count && juce::Time::getMillisecondCounterHiRes() - start < KeywiseTest::eventWaitLimitMs)
    {
        // Takes everything that is finished at once, which is how more than count results can come
        // back. Callers compare with == so that an unexpected extra result fails too.
        for (auto& result : coordinator.takeCompletedRefreshes())
            results.push_back (std::move (result));

        if (results.size() < count)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return results;
}

// Returns the position in the list, or -1 when the path is absent. Paths are compared by their
// keys and not as plain text.
int findTrack (const KeywiseTrackList& tracks, const juce::File& file)
{
    for (size_t i = 0; i < tracks.size(); ++i)
        if (samePathKey (tracks[i].path, file.getFullPathName()))
            return (int) i;

    return -1;
}

bool hasUpdate (const Coordinator::RefreshResult& result, int index, int32_t code)
{
    // An update names its track by position in the list published earlier, not by path. A negative
    // index, as findTrack returns for a missing track, never matches, so a failed lookup cannot
    // pass as an update.
    for (const auto& update : result.availabilityUpdates)
        if (index >= 0 && update.index == index && update.availability == code)
            return true;

    return false;
}

KeywiseLibrary::QueryOptions makeRefreshQuery (const juce::File& database)
{
    // Sorting by file name fixes the order of the view. An empty database file is passed for
    // requests that are answered from a snapshot.
    KeywiseLibrary::QueryOptions query;
    query.databaseFile = database;
    query.keyModel = KeywiseKeyModel::velqoModal;
    query.sortColumn = KeywiseLibrary::SortColumn::fileName;
    return query;
}
}

// Sends a series of requests to one coordinator and checks how many results each gives and in
// which order. Request a reads the database and is changed from step to step; request b works on
// an application snapshot.
void KeywiseTest::runAsynchronousRefreshTest()
{
    // A new folder name for each run keeps files left by an earlier run out of the test. The file
    // that must be absent depends on this.
    const auto folder = juce::File::getCurrentWorkingDirectory().getNonexistentChildFile ("unit-tests-keywise-refresh", {}, true);
    const auto database = folder.getChildFile ("library.sqlite");
    const auto available = folder.getChildFile ("available.wav");
    const auto unavailable = folder.getChildFile ("unavailable.wav");
    // Only available.wav is created. unavailable.wav stays a mere path inside an existing folder,
    // so the probe must report a missing file and not missing storage.
    expectTrue (folder.createDirectory().wasOk() && available.create().wasOk(), "expected the asynchronous refresh fixture to be created");

    std::vector<KeywiseTrackRecord> tracks;

    for (const auto& file : { available, unavailable })
    {
        auto track = makeAnalyzedTestTrack (file.getFullPathName(), 128.0);
        track.durationSeconds = 300.0;
        tracks.push_back (track);
    }

    const auto stored = KeywiseLibrary::upsertTracks (database, tracks, buildTrackUpsertSql(), {}, 0);
    expectTrue (! stored.cancelled && stored.error.isEmpty(), "asynchronous refresh setup failed: " + stored.error);

    {
        KeywiseScanQueue::Options options;
        options.databaseFile = database;
        options.workerCount = 1;
        // The queue is declared before the coordinator that points to it, so it is destroyed after
        // it. Both are gone at the end of this block, before the folder with the database is
        // deleted.
        KeywiseScanQueue queue (options);
        Coordinator coordinator (&queue);

        Coordinator::RefreshRequest a;
        a.query = makeRefreshQuery (database);

        // The list first with every local file unchecked, then one update per visible path.
        coordinator.requestRefresh (a, true);
        auto results = waitForRefreshResults (coordinator, 2);
        expectTrue (results.size() == 2, "expected an unfiltered refresh to publish metadata before its availability update");
        // This refers into results, as update does below, so both must be used before the next
        // wait assigns a new vector.
        const auto& list = results[0];
        expectTrue (list.hasTracks && ! list.availabilityComplete && list.tracks.size() == 2 && list.availability.size() == 2,
                    "expected the first refresh result to contain a checking-state metadata snapshot");
        // Code 0 means not checked yet. Even the existing file has it here, which shows that the
        // list did not wait for the disk.
        expectTrue (list.availability[0] == 0 && list.availability[1] == 0,
                    "expected local tracks to remain unchecked in the initial snapshot");
        const auto& update = results[1];
        expectTrue (update.isAvailabilityUpdate && update.availabilityComplete && update.availabilityUpdates.size() == 2,
                    "expected the second refresh result to finalize each visible path");
        // The update holds positions only, so they are looked up in the list from the first
        // result.
        expectTrue (hasUpdate (update, findTrack (list.tracks, available), KeywiseTrackAvailability::available),
                    "expected the existing path to become available in the follow-up result");
        expectTrue (hasUpdate (update, findTrack (list.tracks, unavailable), KeywiseTrackAvailability::fileUnavailable),
                    "expected the absent path on mounted storage to become file-unavailable");

        // A full refresh adds the ready library, after the availability is known.
        a.fullRefresh = true;
        coordinator.requestRefresh (a, true);
        results = waitForRefreshResults (coordinator, 3);
        expectTrue (results.size() == 3, "expected a Mix refresh to publish metadata, availability, and finalized Mix results in order");
        expectTrue (results[0].hasTracks && ! results[0].hasReadyLibraryAndGems, "expected the Mix refresh to publish its Library snapshot first");
        expectTrue (results[1].isAvailabilityUpdate && ! results[1].hasReadyLibraryAndGems,
                    "expected the Mix refresh to finalize visible availability second");
        // The last result carries the ready library alone, without repeating the view. One of the
        // two tracks remains, because the probe found the other file missing.
        expectTrue (results[2].hasReadyLibraryAndGems && ! results[2].hasTracks && results[2].readyTracks.size() == 1,
                    "expected Mix tracks to publish only after availability is known");
        expectTrue (results[2].readyTracks.size() == 1 && samePathKey (results[2].readyTracks[0].path, available.getFullPathName()),
                    "expected the finalized Mix catalog to exclude the absent file");

        // A filter that needs the availability probes while filtering and answers once.
        a.fullRefresh = false;
        a.viewFilter = KeywiseLibraryViewFilter::unavailableFiles;
        coordinator.requestRefresh (a, true);
        results = waitForRefreshResults (coordinator, 1);
        expectTrue (results.size() == 1 && results[0].hasTracks && results[0].availabilityComplete && ! results[0].isAvailabilityUpdate,
                    "expected an availability-dependent filter to publish one exact snapshot");
        expectTrue (results[0].tracks.size() == 1 && samePathKey (results[0].tracks[0].path, unavailable.getFullPathName())
                        && results[0].availability.size() == 1 && results[0].availability[0] == KeywiseTrackAvailability::fileUnavailable,
                    "expected the unavailable filter to contain only the absent file after probing");

        // A snapshot whose codes contradict the local files: the snapshot wins.
        auto alpha = makeAnalyzedTestTrack (available.getFullPathName(), 128.0);
        alpha.fileName = "alpha-proxy.wav";
        alpha.groupId = "proxy-group";
        alpha.durationSeconds = 300.0;
        auto beta = makeAnalyzedTestTrack (unavailable.getFullPathName(), 128.0);
        beta.fileName = "beta-proxy.wav";
        beta.groupId = "other-group";
        beta.durationSeconds = 300.0;
        // Only beta gets a tag, which lets the later search for "peak time" tell the two tracks
        // apart.
        beta.finderTags = parseFinderTags ({ "Peak time\n6" }, 0);

        KeywiseLibraryAgentProtocol::Snapshot snapshot;
        snapshot.requestId = 1;
        snapshot.keyModel = KeywiseKeyModel::velqoModal;
        snapshot.revision = 3;
        snapshot.trackCount = 2;
        snapshot.tracks = { alpha, beta };
        // Codes belong to tracks by position, so this list must keep the length and order of
        // tracks: alpha is unavailable, beta available.
        snapshot.availability = { KeywiseTrackAvailability::fileUnavailable, KeywiseTrackAvailability::available };
        KeywiseLibrary::SavedGem gem;
        gem.sourcePath = alpha.path;
        gem.destinationPath = beta.path;
        gem.rank = 1;
        snapshot.gems = { gem };

        Coordinator::RefreshRequest b;
        // No database is named, so the tracks in the answer can come only from the snapshot.
        b.query = makeRefreshQuery ({});
        b.query.searchText = "alpha-proxy";
        b.query.groupFilters = { "proxy-group" };
        b.viewFilter = KeywiseLibraryViewFilter::unavailableFiles;
        b.fullRefresh = true;
        b.useSnapshot = true;
        coordinator.requestRefresh (b, true, snapshot);
        // One result is enough here: the snapshot already holds the availability codes, so nothing
        // has to be probed and published later.
        results = waitForRefreshResults (coordinator, 1);
        expectTrue (results.size() == 1 && results[0].hasTracks && results[0].hasReadyLibraryAndGems,
                    "expected a proxied Library refresh to publish its filtered view and Mix projection together");
        const auto& proxied = results[0];
        expectTrue (proxied.totalCount == 1 && proxied.tracks.size() == 1 && proxied.tracks[0].fileName == "alpha-proxy.wav"
                        && proxied.availability.size() == 1 && proxied.availability[0] == KeywiseTrackAvailability::fileUnavailable,
                    "expected proxied search, group, and availability filters to use application-owned snapshot data");
        // The search, the group and the view filter each exclude beta, yet it is in the ready
        // library. Those filters shape the view only, while the ready library follows the
        // availability codes and leaves alpha out.
        expectTrue (proxied.readyTracks.size() == 1 && proxied.readyTracks[0].fileName == "beta-proxy.wav",
                    "expected proxied Mix availability to remain application-owned even when the local filesystem reports the opposite state");
        expectTrue (proxied.savedGems.size() == 1 && proxied.savedGems[0].sourcePath == gem.sourcePath
                        && proxied.savedGems[0].destinationPath == gem.destinationPath,
                    "expected proxied Gems to reach the Mix projection");

        // The held snapshot serves a later request that brings none.
        b.query.searchText = "peak time bpm:128";
        // The old group filter would exclude beta, which belongs to "other-group".
        b.query.groupFilters.clear();
        b.viewFilter = KeywiseLibraryViewFilter::readyToMix;
        b.fullRefresh = false;
        coordinator.requestRefresh (b, true);
        results = waitForRefreshResults (coordinator, 1);
        expectTrue (results.size() == 1 && results[0].tracks.size() == 1 && results[0].tracks[0].fileName == "beta-proxy.wav",
                    "expected the refresh worker to combine BPM and Finder tag search in its value-owned agent snapshot");
    }

    folder.deleteRecursively();
}

// Checks the tag and folder rules on plain records first, then shows in a coordinator's view how
// they combine. The album paths are never created on disk, as these rules work on the path text
// alone.
void KeywiseTest::runFolderFinderTagTest()
{
    // Finder tags.
    const auto tags = parseFinderTags ({ "Peak time\n6", "Warm up\n4", "Uncoloured\n0", "Peak time\n6", "", "\n3" }, 2);
    // Each entry is a name, a line break and a colour number: 6 shows as Red, 4 as Blue and 0 as
    // no colour. Six entries shrink to three because the repeated tag, the empty text and the
    // entry without a name are dropped. The legacy colour 2 adds no tag and does not colour
    // "Uncoloured".
    expectTrue (tags.size() == 3 && formatFinderTags (tags) == "Peak time (Red), Warm up (Blue), Uncoloured",
                "expected multiple Finder colours, uncoloured tags, and duplicate removal without inventing a stale legacy tag");
    // With a single named tag that has no colour of its own, the legacy label can only belong to
    // that tag, so it passes on its colour 6.
    const auto labelled = parseFinderTags ({ "Important" }, 6);
    expectTrue (labelled.size() == 1 && labelled[0].colour == 6, "expected a legacy Finder label to colour one otherwise uncoloured named tag");
    expectTrue (formatFinderTags (parseFinderTags ({}, 7)) == "Orange", "expected legacy Finder labels to remain visible when no named tags exist");
    // 7 still gives a tag and 8 gives none, so 7 is the highest legacy colour accepted.
    expectTrue (parseFinderTags ({}, 8).empty(), "expected invalid legacy colours to be ignored");

    // Folders.
    const auto working = juce::File::getCurrentWorkingDirectory();
    const auto album = working.getChildFile ("Music/Artist/Album");
    const auto artist = album.getParentDirectory();

    // The file name is passed separately and may differ from the last part of the path. Two tracks
    // below use that to share the name "first.wav" in different folders.
    const auto makeTrack = [&tags] (const juce::File& file, const juce::String& fileName) {
        KeywiseTrackRecord track;
        track.path = file.getFullPathName();
        track.parentPath = file.getParentDirectory().getFullPathName();
        track.fileName = fileName;
        track.finderTags = tags;
        return track;
    };

    auto u = makeTrack (album.getChildFile ("first.wav"), "first.wav");
    // Keeps the path and the tags of u and adds only the collection ids. Whatever m hides in the
    // checks below is therefore hidden because of those ids, not because the data is absent.
    auto m = u;
    m.sharedCollectionId = "collection";
    m.collectionTrackId = "shared";
    // "Album Extras" begins with "Album", so a plain comparison of path beginnings would wrongly
    // place this track in the album folder.
    auto o = makeTrack (album.getSiblingFile ("Album Extras").getChildFile ("second.wav"), "first.wav");
    auto t = u;
    t.path = "M:/Tracks/Album/first.wav";
    t.parentPath = "M:/Tracks/Album";

    expectTrue (u.getParentFolder() == album.getFullPathName(), "expected Library presentation to preserve the original album folder path");
    // One track must match its own folder and the folder above it.
    expectTrue (u.isInFolder (album.getFullPathName()) && u.isInFolder (artist.getFullPathName()),
                "expected a folder selection to include direct tracks and subfolders");
    expectTrue (! o.isInFolder (album.getFullPathName()), "expected folder selection not to match a sibling with the same name prefix");
    // A track passes when it lies in at least one of the selected folders. t is in neither and
    // shows that the list still excludes tracks.
    const juce::StringArray selected { u.getParentFolder(), o.getParentFolder() };
    expectTrue (u.isInAnyFolder (selected) && o.isInAnyFolder (selected) && ! t.isInAnyFolder (selected),
                "expected multiple selected folders to combine as one Library filter");

    // Catalog search.
    expectTrue (KeywiseLibrarySearchFilter::parse ("artist").matches (u) && trackMatchesSearch (u, album.getFullPathName()),
                "expected catalog search to match folder names and complete paths");
    // The stored path uses forward slashes, while the first search is typed with a backslash.
    expectTrue (KeywiseLibrarySearchFilter::parse ("M:\\Tracks").matches (t) && trackMatchesSearch (t, "M:/Tracks"),
                "expected catalog search to accept either Windows path separator style");
    // "blue" occurs in no tag name. It matches through the colour 4 of "Warm up".
    expectTrue (KeywiseLibrarySearchFilter::parse ("peak TIME").matches (u) && trackMatchesSearch (u, "blue"),
                "expected catalog search to match Finder tag names and colours without case sensitivity");
    // A shared track has an empty parent folder, so it is found under the empty folder and not
    // under the album, although its record still holds that path.
    expectTrue (m.getParentFolder().isEmpty() && m.isInFolder ({}) && ! m.isInFolder (album.getFullPathName())
                    && ! trackMatchesSearch (m, album.getFullPathName()) && ! trackMatchesSearch (m, "Peak time"),
                "expected shared metadata not to expose local folders or Finder tags");

    // A plug-in's view of an application snapshot: filtered by folders and search, while the folder
    // list and the ready library keep every track.
    auto l = makeTrack (album.getChildFile ("Disc 2/second.wav"), "second.wav");
    // This track lies in a subfolder of the selected album, so the folder filter lets it through
    // and only the tag search can exclude it.
    l.finderTags.clear();
    // The opposite case: it has the tags but lies outside the selected folders, so only the folder
    // filter can exclude it.
    auto p = makeTrack (artist.getSiblingFile ("Other Artist").getChildFile ("outside.wav"), "first.wav");

    KeywiseLibraryAgentProtocol::Snapshot snapshot;
    snapshot.keyModel = KeywiseKeyModel::velqoModal;
    snapshot.trackCount = 4;

    // Goes through pointers so that the key and tempo are set on the tracks themselves before they
    // are copied. Track and code are added in the same pass, which keeps the two lists in step.
    for (auto* track : { &u, &l, &o, &p })
    {
        track->key = "C ionian";
        track->bpm = 128.0;
        snapshot.tracks.push_back (*track);
        snapshot.availability.push_back (KeywiseTrackAvailability::available);
    }

    {
        // A request that brings a snapshot can be served without a scan queue.
        KeywiseLibraryCoordinator coordinator (nullptr);
        KeywiseLibraryCoordinator::RefreshRequest request;
        request.query.searchText = "Peak time";
        request.folders = selected;
        request.viewFilter = KeywiseLibraryViewFilter::readyToMix;
        request.fullRefresh = true;
        request.useSnapshot = true;
        coordinator.requestRefresh (request, true, snapshot);

        const auto results = waitForRefreshResults (coordinator, 1);
        expectTrue (results.size() == 1, "expected one completed folder and tag projection from the application snapshot");
        const auto& view = results[0];
        // Of the four tracks u and o remain: l fails the tag search and p the folder selection.
        expectTrue (view.tracks.size() == 2 && findTrack (view.tracks, juce::File (u.path)) >= 0 && findTrack (view.tracks, juce::File (o.path)) >= 0,
                    "expected multiple folder checks and Finder tag filters to combine in the Library view");
        // The four folders are the album, its "Disc 2", "Album Extras" and "Other Artist". The
        // last contains no visible track, so the list cannot have been built from the filtered
        // view.
        expectTrue (view.folders.size() == 4 && view.folders.contains (p.getParentFolder()),
                    "expected the folder selector to retain every folder while the view is filtered");
        expectTrue (view.readyTracks.size() == 4, "expected browsing selected folders to preserve the complete Mix candidate pool");
    }

    // Reading the tags of a file that is not there.
    const auto missing = working.getNonexistentChildFile ("unit-tests-keywise-finder-tags", ".wav", false);
    // The name is only looked up as unused and never created, so reading its tags must give an
    // empty list.
    expectTrue (readFinderTags (missing).empty(), "expected missing files to have no readable Finder tags");
}
