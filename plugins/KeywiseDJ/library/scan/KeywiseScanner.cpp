#include "KeywiseScanner.h"

#include "KeywiseAudioFormats.h"
#include "KeywisePathKeys.h"
#include "KeywiseStreamingScan.h"
#include "KeywiseTrackBatchWrite.h"
#include "KeywiseTrackRecordSpool.h"
#include "KeywiseTrackRecordBuilders.h"
#include "KeywiseTrackRows.h"
#include "PluginCommandLine.h"
#include "PluginPathText.h"
#include "PluginRegularFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace
{
bool isCancelled (const KeywiseScanner::Options& options)
{
    return options.isCancelled != nullptr && options.isCancelled();
}

// Why a path names no file at all, rather than one the scan cannot reach: nothing there, a link
// loop (as a dangling link), or a file standing where the path needs a folder.
bool namesNothing (int errorNumber)
{
    return errorNumber == 0 || errorNumber == ENOENT || errorNumber == ELOOP || errorNumber == ENOTDIR;
}

// No file the scan can read stands behind such an input, so it gets the detector's own status for
// a missing file, with the system's reason when it is another: a name too long, a folder that
// cannot be entered or listed.
KeywiseScanner::TrackResult makeUnreadableInputResult (const juce::String& path, int errorNumber)
{
    KeywiseScanner::TrackResult track;
    track.path = path;
    track.detection.status = KeywiseDetector::Status::fileNotFound;

    if (namesNothing (errorNumber))
    {
        track.detection.statusText = KeywiseDetector::getStatusText (KeywiseDetector::Status::fileNotFound);
    }
    else
    {
        // The system's words, begun in lower case as the detector's own are.
        const juce::String reason (std::strerror (errorNumber));
        track.detection.statusText = reason.substring (0, 1).toLowerCase() + reason.substring (1);
    }

    track.error = track.detection.statusText;
    return track;
}

// What one collection has seen: files by path key, folders by the real path they stand for, so a
// folder reached through a link (or a link to one of its ancestors) is walked once.
struct Collection
{
    const KeywiseScanner::Options& options;
    juce::StringArray& files;
    std::vector<KeywiseScanner::TrackResult>* missingInputs;
    KeywisePathKeySet seenFiles;
    std::unordered_set<std::string> visitedFolders;

    // An input, or an entry met in a walk, that names nothing the scan can enter or read gets its
    // line with the system's reason; a dangling link met in a walk does not.
    void addUnreadable (const juce::String& path, int errorNumber)
    {
        if (missingInputs != nullptr && insertPathKey (seenFiles, path))
            missingInputs->push_back (makeUnreadableInputResult (path, errorNumber));
    }

    void addFileIfSupported (const juce::String& path)
    {
        if (! isSupportedAudioFile (path) || ! insertPathKey (seenFiles, path))
            return;

        files.add (path);

        if (options.onFileFound != nullptr)
            options.onFileFound (path);
    }

    static std::string folderIdentity (const juce::String& folder)
    {
        const auto path = bytesOfPathText (folder);

        if (char* resolved = ::realpath (path.c_str(), nullptr))
        {
            std::string identity (resolved);
            std::free (resolved);
            return identity;
        }

        return path;
    }

    // Depth first with an explicit stack: a folder's files are reported before any of its
    // sub-folders, and the sub-folder enumerated last is walked first.
    bool collectDirectory (const juce::String& root)
    {
        std::vector<juce::String> stack { root };

        while (! stack.empty())
        {
            if (isCancelled (options))
                return false;

            const auto folder = stack.back();
            stack.pop_back();

            if (! visitedFolders.insert (folderIdentity (folder)).second)
                continue;

            int listError = 0;
            const auto entries = listFolderPaths (folder, &listError);

            if (listError != 0)
                addUnreadable (folder, listError);

            for (const auto& entry : entries)
            {
                if (isCancelled (options))
                    return false;

                // Dangling links, pipes, sockets and devices are passed over like files of other
                // types; a path the system cannot follow (too long, not searchable) is said.
                int kindError = 0;
                const auto kind = getFileKind (entry, &kindError);

                if (kind == PluginFileKind::missing && ! namesNothing (kindError))
                    addUnreadable (entry, kindError);

                if (kind == PluginFileKind::folder)
                {
                    if (options.recursive)
                        stack.push_back (entry);
                }
                else if (kind == PluginFileKind::regular)
                {
                    addFileIfSupported (entry);
                }
            }
        }

        return true;
    }
};

// Full paths as shown compared code point by code point after upper-casing; the paths' bytes break
// ties, so the order never depends on discovery when two names differ only in case or only in
// bytes that are no UTF-8 (shown alike). For UTF-8 paths the bytes order as their code points.
juce::String orderKeyOfPath (const juce::String& path)
{
    return (isFileUriText (path) ? displayTextOfPath (path) : path).toUpperCase();
}

bool isBeforeByPath (const juce::String& upperA, const juce::String& a, const juce::String& upperB, const juce::String& b)
{
    if (const auto order = upperA.compare (upperB); order != 0)
        return order < 0;

    if (! isFileUriText (a) && ! isFileUriText (b))
        return a.compare (b) < 0;

    return bytesOfPathText (a) < bytesOfPathText (b);
}

void sortByPathIgnoringCase (juce::StringArray& paths)
{
    struct Entry
    {
        juce::String upper;
        juce::String path;
    };

    std::vector<Entry> entries;
    entries.reserve ((size_t) paths.size());

    for (const auto& path : paths)
        entries.push_back ({ orderKeyOfPath (path), path });

    std::sort (entries.begin(), entries.end(),
               [] (const Entry& a, const Entry& b) { return isBeforeByPath (a.upper, a.path, b.upper, b.path); });

    paths.clearQuick();

    for (auto& entry : entries)
        paths.add (entry.path);
}

} // namespace

bool KeywiseScanner::isBeforeInFileOrder (const juce::String& pathA, const juce::String& pathB)
{
    return isBeforeByPath (orderKeyOfPath (pathA), pathA, orderKeyOfPath (pathB), pathB);
}

int KeywiseScanner::automaticThreadCount (int hardwareThreads)
{
    if (hardwareThreads <= 2)
        return 1;

    return std::min (std::max (8, hardwareThreads / 2), hardwareThreads - 1);
}

int KeywiseScanner::resolveThreadCount (int configuredCount)
{
    return configuredCount > 0 ? configuredCount : automaticThreadCount ((int) std::thread::hardware_concurrency());
}

namespace
{
// The path text of the folder that holds the file a link leads to (a Library not made yet has no
// file to resolve, but its link already names it); the file's own folder when it is no link.
juce::String folderOfLinkedFile (const juce::File& file)
{
    const std::string path (bytesOfText (file.getFullPathName()));
    std::string target (4096, '\0');
    const auto length = ::readlink (path.c_str(), target.data(), target.size());

    if (length <= 0 || (size_t) length >= target.size() || target.front() != '/')
        return pathTextOfFile (file.getParentDirectory());

    target.resize ((size_t) length);
    return parentOfPath (pathTextOfBytes (target));
}

// Steps 1 to 5 of a batch, the same for both forms: false when it ends there.
bool collectBatch (const KeywiseScanner::Options& options, KeywiseScanner::Result& result, juce::StringArray& files)
{
    result.database = options.databaseFile;
    result.inputCount = options.inputPaths.size();

    if (options.databaseFile == juce::File())
    {
        result.error = "No keywise scanner database path was provided.";
        return false;
    }

    const bool collected = KeywiseScanner::collectInputFiles (options, files, &result.missingInputs);
    result.fileCount = files.size();
    result.errorCount = (int32_t) result.missingInputs.size();

    if (! collected)
    {
        result.cancelled = true;
        return false;
    }

    if (files.isEmpty())
    {
        result.error = "No keywise scanner audio files were found.";
        return false;
    }

    return true;
}
} // namespace

KeywiseScanner::Result KeywiseScanner::run (const Options& options)
{
    Result result;
    juce::StringArray files;

    if (! collectBatch (options, result, files))
        return result;

    // Hours of analysis are not spent on results that a locked, read-only or foreign Library would
    // refuse at the end; the write itself still comes once the batch is done.
    if (const auto writable = KeywiseLibrary::checkWritable (options.databaseFile); ! writable.succeeded())
    {
        result.error = writable.error;
        return result;
    }

    detectFiles (files, options, result);

    // A cancel before the first analysis leaves nothing to store.
    if (! result.tracks.empty())
        storeResults (result);

    return result;
}

bool KeywiseScanner::collectInputFiles (const Options& options, juce::StringArray& files,
                                        std::vector<TrackResult>* missingInputs)
{
    Collection collection { options, files, missingInputs, makeEmptyPathKeySet (0), {} };

    for (const auto& input : options.inputPaths)
    {
        if (isCancelled (options))
            return false;

        const auto file = resolveCommandLinePath (input);
        int kindError = 0;
        const auto kind = getFileKind (file, &kindError);

        // A pipe or device named on its own is tried, so its analysis reports why it is no audio.
        if (kind == PluginFileKind::regular || kind == PluginFileKind::other)
            collection.addFileIfSupported (file);
        else if (kind == PluginFileKind::folder && ! collection.collectDirectory (file))
            return false;
        else if (kind == PluginFileKind::missing)
            collection.addUnreadable (file, kindError);
    }

    sortByPathIgnoringCase (files);

    if (missingInputs != nullptr)
        std::sort (missingInputs->begin(), missingInputs->end(),
                   [] (const TrackResult& a, const TrackResult& b) { return isBeforeInFileOrder (a.path, b.path); });

    return true;
}

KeywiseScanner::TrackResult KeywiseScanner::analyzeFile (const juce::String& path, const KeywiseDetector::Options& detectorOptions)
{
    TrackResult result;
    result.path = path;
    result.detection = KeywiseDetector::detectFile (path, detectorOptions);
    const auto status = result.detection.status;

    // After the decoding, so a file is read once for each.
    if (status != KeywiseDetector::Status::canceled)
        result.contentHash = computeContentHash (path);

    // The result's own text: a failed read says so, where its status alone says "detection unavailable".
    if (status != KeywiseDetector::Status::ok)
        result.error = result.detection.statusText.isNotEmpty() ? result.detection.statusText
                                                                : KeywiseDetector::getStatusText (status);

    return result;
}

namespace
{
/* Takes the analyses as they finish, in any order, and passes them on in the order of the file
   list: each enters the record spool when there is one, is counted, and goes to the entry
   callback when there is one, else to the result's tracks; with the callback, the inputs that named
   nothing take their places in the same order (reported, never stored). Only analyses that
   finished ahead of a slower earlier file wait here. Called under the run lock. */
class InOrderResults
{
public:
    using EntryCallback = std::function<void (const KeywiseScanner::TrackResult&)>;

    InOrderResults (KeywiseScanner::Result& resultToFill, KeywiseTrackRecordSpool* spoolToUse, const EntryCallback& onEntryToUse)
        : result (resultToFill), spool (spoolToUse), onEntry (onEntryToUse)
    {
    }

    void add (int32_t index, KeywiseScanner::TrackResult&& track)
    {
        waiting.emplace (index, std::move (track));

        while (! waiting.empty() && waiting.begin()->first == nextIndex)
            passFirstWaiting();
    }

    /** After the last analysis: what waits behind a file that was never analysed (a cancel), then
        the inputs that sort after every file. */
    void finish()
    {
        while (! waiting.empty())
            passFirstWaiting();

        passMissingInputsBefore (nullptr);

        if (onEntry != nullptr)
            result.missingInputs.clear();
    }

private:
    void passFirstWaiting()
    {
        auto first = waiting.begin();
        auto& track = first->second;
        passMissingInputsBefore (&track.path);

        if (spool != nullptr)
            spool->add (makeTrackRecordFromResult (track, juce::Time::currentTimeMillis()));

        if (track.error.isNotEmpty() || track.detection.status != KeywiseDetector::Status::ok)
            ++result.errorCount;
        else
            ++result.scannedCount;

        if (onEntry != nullptr)
            onEntry (track);
        else
            result.tracks.push_back (std::move (track));

        nextIndex = first->first + 1;
        waiting.erase (first);
    }

    void passMissingInputsBefore (const juce::String* path)
    {
        if (onEntry == nullptr)
            return;

        for (; nextMissing < result.missingInputs.size(); ++nextMissing)
        {
            const auto& missing = result.missingInputs[nextMissing];

            if (path != nullptr && ! KeywiseScanner::isBeforeInFileOrder (missing.path, *path))
                break;

            onEntry (missing);
        }
    }

    KeywiseScanner::Result& result;
    KeywiseTrackRecordSpool* spool;
    const EntryCallback& onEntry;
    std::map<int32_t, KeywiseScanner::TrackResult> waiting;
    int32_t nextIndex = 0;
    size_t nextMissing = 0;
};

// detectFiles, with each result passed on in order as it comes (see InOrderResults).
void analyseInOrder (const juce::StringArray& files, const KeywiseScanner::Options& options, KeywiseScanner::Result& result,
                     KeywiseTrackRecordSpool* spool, const InOrderResults::EntryCallback& onEntry)
{
    const auto total = (int32_t) files.size();
    const auto parallel = total <= 1 ? 1 : std::min (total, (int32_t) KeywiseScanner::resolveThreadCount (options.threadCount));

    std::mutex runLock;
    int32_t completed = 0;
    InOrderResults ordered (result, spool, onEntry);

    // The caller's callbacks never run at the same time: every one is called under the run lock.
    const auto outerCancel = options.detectorOptions.cancel;
    const bool cancellable = options.isCancelled != nullptr || outerCancel != nullptr;
    const auto runCancelled = [&] {
        // Without callbacks there is nothing to ask: the analyses poll often, and a shared lock
        // taken for nothing would serialise the threads.
        if (! cancellable)
            return false;

        const std::lock_guard<std::mutex> lock (runLock);
        return isCancelled (options) || (outerCancel != nullptr && outerCancel());
    };

    auto detectorOptions = options.detectorOptions;
    detectorOptions.cancel = cancellable ? std::function<bool()> (runCancelled) : std::function<bool()>();

    if (options.onProgress != nullptr)
        options.onProgress (0, total);

    // False when the analysis was cancelled: its result is dropped and the caller stops.
    const auto analyse = [&] (int32_t index) {
        auto track = KeywiseScanner::analyzeFile (files[index], detectorOptions);

        if (track.detection.status == KeywiseDetector::Status::canceled)
            return false;

        const std::lock_guard<std::mutex> lock (runLock);
        ordered.add (index, std::move (track));
        ++completed;

        if (options.onProgress != nullptr)
            options.onProgress (completed, total);

        return true;
    };

    if (parallel == 1)
    {
        for (int32_t i = 0; i < total; ++i)
            if (runCancelled() || ! analyse (i))
                break;
    }
    else
    {
        std::atomic<int32_t> nextIndex { 0 };
        std::vector<std::thread> tasks;
        tasks.reserve ((size_t) parallel);

        for (int32_t t = 0; t < parallel; ++t)
        {
            tasks.emplace_back ([&] {
                for (;;)
                {
                    if (runCancelled())
                        return;

                    const auto index = nextIndex.fetch_add (1);

                    if (index >= total || ! analyse (index))
                        return;
                }
            });
        }

        for (auto& task : tasks)
            task.join();
    }

    ordered.finish();
    result.cancelled = result.cancelled || completed < total;
}
} // namespace

void KeywiseScanner::detectFiles (const juce::StringArray& files, const Options& options, Result& result)
{
    analyseInOrder (files, options, result, nullptr, {});
}

KeywiseScanner::Result runStreamingScan (const KeywiseScanner::Options& options,
                                         const std::function<void (const KeywiseScanner::TrackResult&)>& onEntry)
{
    KeywiseScanner::Result result;
    juce::StringArray files;

    if (! collectBatch (options, result, files))
    {
        InOrderResults (result, nullptr, onEntry).finish();
        return result;
    }

    // Hours of analysis are not spent on results that a locked, read-only or foreign Library
    // would refuse at the end.
    const auto database = resolveLibraryDatabaseFile (options.databaseFile);

    if (const auto writable = KeywiseLibrary::checkWritable (options.databaseFile); ! writable.succeeded())
    {
        result.error = describeLibraryWriteFailure (database, writable.error);
        InOrderResults (result, nullptr, onEntry).finish();
        return result;
    }

    // Beside the Library itself: one reached through a link to the file (its own name is no
    // UTF-8) lies in another folder than the link does.
    const PluginUtf8PathLink libraryFolder (folderOfLinkedFile (database));
    KeywiseTrackRecordSpool spool (libraryFolder.getFile());

    if (! spool.isOpen())
    {
        result.error = describeLibrarySpoolFailure (database, spool.getErrorNumber());
        InOrderResults (result, nullptr, onEntry).finish();
        return result;
    }

    analyseInOrder (files, options, result, &spool, onEntry);

    // The Library is written only now, in one short transaction: other writers wait for this
    // write alone, not for the batch's analyses.
    // A batch cancelled before its first analysis has nothing to store, and makes no Library.
    if (spool.getCount() == 0 && spool.getErrorNumber() == 0)
        return result;

    juce::String spoolError, writeError;
    const bool hadSideFiles = juce::File (database.getFullPathName() + "-wal").exists() || juce::File (database.getFullPathName() + "-shm").exists();

    {
        KeywiseTrackBatchWrite write (options.databaseFile);
        const bool stored = write.isOpen() && spool.forEach ([&write] (const KeywiseTrackRecord& record) { return write.add (record); }, spoolError)
                            && write.commit();

        if (stored)
            return result;

        writeError = write.getError();
    }

    // A write that failed leaves nothing beside the Library that it did not find there.
    if (! hadSideFiles)
        removeUnusedSideFiles (database);

    if (spool.getErrorNumber() != 0)
        result.error = describeLibrarySpoolFailure (database, spool.getErrorNumber());
    else if (spoolError.isNotEmpty())
        result.error = spoolError;
    else
        result.error = describeLibraryWriteFailure (database, writeError);

    return result;
}

void KeywiseScanner::storeResults (Result& result)
{
    const auto now = juce::Time::currentTimeMillis();
    std::vector<KeywiseTrackRecord> records;
    records.reserve (result.tracks.size());

    for (const auto& track : result.tracks)
        records.push_back (makeTrackRecordFromResult (track, now));

    const auto write = KeywiseLibrary::upsertTracks (result.database, records, buildTrackUpsertSql(), {}, 0);

    if (! write.succeeded())
        result.error = write.error;
}
