/*
 * Turns dragged tracks into local files that a drop target can open. Without an agent client, a
 * drag description is a plain list of existing files, checked again at the drop. With one, it is a
 * key followed by library paths; at the drop each path is looked up in the map built by
 * setLibraryTracksOf, and its track is streamed into a private session folder. The session starts
 * with the first track staged and ends with the object. A flock on a file beside the folder tells
 * other processes that the session is alive, so their clean-up leaves it alone.
 */
#include "KeywiseTrackStaging.h"

#include "KeywiseLibraryAgentClient.h"
#include "KeywisePathKeys.h"
#include "PluginPathText.h"
#include "PluginTemporaryFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int maximumFileNameBytes = 255;
constexpr int maximumExtensionBytes = 32;
constexpr int copyBufferBytes = 32768;
const char* const lockSuffix = ".lock";

// Made once per process: its sessions carry it, and stale-session removal spares them.
const juce::String& getProcessIdentifier()
{
    static const juce::String identifier = makeRandomIdentifier();
    return identifier;
}

// Relative paths are resolved against the current working directory, so the result depends on it
// at the time of the call.
juce::String asFullPath (const juce::String& path)
{
    if (isAbsolutePathText (path))
        return normaliseAbsolutePath (path);

    return pathTextOfFile (juce::File::getCurrentWorkingDirectory().getChildFile (path));
}

bool isExistingFile (const juce::String& path)
{
    // Only regular files: the host reads what it is given, and a pipe would block the copy.
    return isAbsolutePathText (path) && statusOfPath (path).isRegularFile;
}

juce::File lockFileFor (const juce::File& parent, const juce::String& sessionName)
{
    // The lock file sits beside the session folder, not inside it, so it can be taken before the
    // folder exists and held until the folder is gone.
    return parent.getChildFile (sessionName + lockSuffix);
}

// The lock of a session: a descriptor holding flock on its lock file, or -1.
int openSessionLock (const juce::File& lockFile, bool create)
{
    // O_EXCL makes creation fail if the name is taken, and O_NOFOLLOW refuses a symbolic link.
    // O_CLOEXEC keeps the descriptor out of programs this process launches; an inherited copy
    // would keep the lock held after this process had ended.
    const auto flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT | O_EXCL : 0);
    const auto handle = ::open (lockFile.getFullPathName().toRawUTF8(), flags, 0600);

    if (handle < 0)
        return -1;

    // LOCK_NB returns at once when a live process holds the lock. The kernel drops a flock when
    // its last descriptor closes, so a crashed process leaves its session open to removal.
    if (::flock (handle, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (handle);
        return -1;
    }

    return handle;
}

// A real folder of this user, made private; never a symbolic link to somewhere else.
bool makePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName().toRawUTF8();

    // An existing entry is accepted only for now; the checks below decide whether it is usable.
    if (::mkdir (path, 0700) != 0 && errno != EEXIST)
        return false;

    struct stat info
    {
    };

    // lstat looks at the entry itself, so a symbolic link to a folder fails the S_ISDIR test.
    if (::lstat (path, &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return false;

    return (info.st_mode & 0777) == 0700 || ::chmod (path, 0700) == 0;
}

// Deletes a session whose process has ended: only when its lock can be taken. JUCE's recursive
// deletion does not descend into symbolic links; it removes the links themselves.
void removeStaleSession (const juce::File& parent, const juce::String& sessionName)
{
    const auto lockFile = lockFileFor (parent, sessionName);
    const auto handle = openSessionLock (lockFile, false);

    // Failure has two meanings here: the lock is held or cannot be opened, or the lock file is
    // missing. Only the second, with a folder present, goes on to removal.
    if (handle < 0)
    {
        // A session folder without a lock file belongs to no live process: a live one takes
        // its lock before it creates its folder.
        if (lockFile.exists() || ! parent.getChildFile (sessionName).isDirectory())
            return;

        // Exclusive creation lets just one of several processes cleaning up at the same time claim
        // the orphaned folder.
        const auto created = openSessionLock (lockFile, true);

        if (created < 0)
            return;

        parent.getChildFile (sessionName).deleteRecursively (false);
        ::unlink (lockFile.getFullPathName().toRawUTF8());
        ::close (created);
        return;
    }

    // The folder goes first, while the lock is still held, so no other clean-up works on it
    // meanwhile. Closing the descriptor comes last because it releases the lock.
    parent.getChildFile (sessionName).deleteRecursively (false);
    ::unlink (lockFile.getFullPathName().toRawUTF8());
    ::close (handle);
}

void removeStaleSessions (const juce::File& parent)
{
    if (! parent.isDirectory() || parent.isSymbolicLink())
        return;

    const auto ownPrefix = getProcessIdentifier() + "-";
    juce::StringArray sessions;

    // Names are collected before anything is deleted, so the deletions do not disturb the
    // directory iteration.
    for (const auto& entry : juce::RangedDirectoryIterator (parent, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto name = entry.getFile().getFileName();
        const auto session = name.endsWith (lockSuffix) ? name.dropLastCharacters ((int) strlen (lockSuffix)) : name;

        // A folder "abc-1" and its "abc-1.lock" both reduce to the session "abc-1", which is
        // listed once. A lock file without a folder counts too, while a plain file without the
        // suffix is ignored.
        if (! session.startsWith (ownPrefix) && (name != session || entry.isDirectory()))
            sessions.addIfNotAlreadyThere (session);
    }

    for (const auto& session : sessions)
        removeStaleSession (parent, session);
}

// Cuts to at most the number of UTF-8 bytes, never inside a character.
juce::String cutToBytes (const juce::String& text, int maximumBytes)
{
    juce::String result;
    int bytes = 0;

    for (auto pointer = text.getCharPointer(); ! pointer.isEmpty(); ++pointer)
    {
        const auto character = *pointer;
        const auto size = (int) juce::CharPointer_UTF8::getBytesRequiredFor (character);

        // With a limit of 2 bytes, "né" gives "n": the second character needs 2 bytes and would
        // bring the total to 3.
        if (bytes + size > maximumBytes)
            break;

        result += juce::String::charToString (character);
        bytes += size;
    }

    return result;
}
}

//==============================================================================
juce::var encodeFileDragDescription (const juce::StringArray& paths)
{
    juce::StringArray seen;
    juce::Array<juce::var> files;

    for (const auto& path : paths)
    {
        if (path.isEmpty())
            continue;

        const auto fullPath = asFullPath (path);

        // Duplicates are compared as full paths, so a relative and an absolute spelling of one
        // file can count as one.
        if (isExistingFile (fullPath) && ! seen.contains (fullPath))
        {
            seen.add (fullPath);
            files.add (fullPath);
        }
    }

    // A void var, not an empty array, tells the caller that there is nothing to drag.
    return files.isEmpty() ? juce::var() : juce::var (files);
}

bool decodeFileDragDescription (const juce::var& description, juce::StringArray& paths)
{
    paths.clear();

    // Existence is tested again because a file may have gone since the drag began. Elements that
    // are not strings are skipped, and a description that is not an array yields no paths.
    if (const auto* elements = description.getArray())
        for (const auto& element : *elements)
            if (element.isString() && isExistingFile (element.toString()))
                paths.addIfNotAlreadyThere (element.toString());

    return ! paths.isEmpty();
}

//==============================================================================
KeywiseTrackStaging::KeywiseTrackStaging (KeywiseLibraryAgentClient* agentClient)
    : client (agentClient)
{
    // Sessions are created only when there is a client, so only then is there a reason to clear
    // out old ones.
    if (client != nullptr)
        removeStaleSessions (getParentFolder());
}

KeywiseTrackStaging::~KeywiseTrackStaging()
{
    // Staged files last no longer than this object; a receiver that still needs them must have
    // read or copied them by then.
    endSession();
}

juce::File KeywiseTrackStaging::getParentFolder()
{
    const auto temporary = getUserTemporaryDirectory();
    return temporary == juce::File() ? juce::File() : temporary.getChildFile (parentFolderName);
}

juce::String KeywiseTrackStaging::makeStagedFileName (const juce::String& fileName)
{
    // Only the part after the last slash is kept, so a name from the library cannot lead out of
    // the track's folder. "a/b/" leaves nothing and gets the default name, as do "." and "..".
    const auto name = fileName.fromLastOccurrenceOf ("/", false, false);

    if (name.isEmpty() || name == "." || name == "..")
        return defaultFileName;

    if ((int) name.getNumBytesAsUTF8() <= maximumFileNameBytes)
        return name;

    // A dot in first place does not start an extension, so ".name" is all stem.
    const auto dot = name.lastIndexOfChar ('.');
    auto extension = dot > 0 ? name.substring (dot) : juce::String();

    // An overlong extension is treated as part of the stem and cut with it; otherwise it could use
    // up the bytes meant for the name.
    if ((int) extension.getNumBytesAsUTF8() > maximumExtensionBytes)
        extension = {};

    const auto stem = extension.isEmpty() ? name : name.substring (0, dot);
    // A stem of 300 ASCII letters with ".flac" is cut to 250 bytes, which with the 5 of the
    // extension makes 255.
    return cutToBytes (stem, maximumFileNameBytes - (int) extension.getNumBytesAsUTF8()) + extension;
}

bool KeywiseTrackStaging::isConnected() const
{
    return client != nullptr && client->getStatus().code == KeywiseLibraryAgentClient::connected;
}

void KeywiseTrackStaging::setLibraryTracks (const std::vector<KeywiseTrackRecord>& tracks)
{
    setLibraryTracksOf (tracks);
}

void KeywiseTrackStaging::setLibraryTrackList (const KeywiseTrackList& tracks)
{
    setLibraryTracksOf (tracks);
}

template <typename Tracks>
void KeywiseTrackStaging::setLibraryTracksOf (const Tracks& tracks)
{
    // Forgetting the staged files means that a track dragged after a library update is fetched
    // again. The earlier copies stay on disk until the session ends.
    trackMap.clear();
    stagedMap.clear();

    if (client == nullptr)
        return;

    for (const auto& track : tracks)
    {
        if (track.path.isEmpty() || track.portableId.isEmpty() || track.isSharedCollectionTrack())
            continue;

        const Track entry { track.portableId, track.fileName };
        // A track's own path overwrites whatever holds that key, while an alias is added only if
        // the key is free. An alias therefore never displaces a track's own path, whichever of the
        // two comes first.
        trackMap[pathKeyFor (track.path)] = entry;

        for (const auto& alias : track.pathAliases)
            trackMap.emplace (pathKeyFor (alias), entry);
    }
}

std::optional<KeywiseTrackStaging::Track> KeywiseTrackStaging::findTrack (const juce::String& path) const
{
    // Map keys and lookups both go through pathKeyFor and must keep doing so, or known paths would
    // no longer match. The entry is returned as a copy, so it outlives a rebuild of the map.
    const auto found = trackMap.find (pathKeyFor (path));

    if (path.isEmpty() || found == trackMap.end())
        return std::nullopt;

    return found->second;
}

bool KeywiseTrackStaging::canDragFile (const juce::String& path) const
{
    if (client == nullptr)
        return isExistingFile (path);

    return isConnected() && findTrack (path).has_value();
}

juce::var KeywiseTrackStaging::createDragDescription (const juce::StringArray& paths) const
{
    if (client == nullptr)
        return encodeFileDragDescription (paths);

    if (! isConnected())
        return {};

    juce::Array<juce::var> description { juce::var (descriptionKey) };

    for (const auto& path : paths)
        if (findTrack (path).has_value())
            description.add (path);

    // The key is the first element, so a size of 1 means that no path was recognised.
    return description.size() > 1 ? juce::var (description) : juce::var();
}

// Returns an empty string on success and otherwise a message for the user. The paths are filled
// only on success.
juce::String KeywiseTrackStaging::stageDraggedTracks (const juce::var& description, juce::StringArray& paths)
{
    paths.clear();

    if (client == nullptr)
        return decodeFileDragDescription (description, paths) ? juce::String() : juce::String (noTrackFilesText);

    const auto* elements = description.getArray();

    if (elements == nullptr || elements->size() < 2 || ! elements->getReference (0).isString()
        || elements->getReference (0).toString() != descriptionKey)
        return invalidDragText;

    juce::StringArray handled;

    for (int i = 1; i < elements->size(); ++i)
    {
        const auto& element = elements->getReference (i);
        const auto track = element.isString() ? findTrack (element.toString()) : std::nullopt;

        // Paths that are no longer in the library are passed over. Two paths of one track, such as
        // its own and an alias, share a portableId and are staged once.
        if (! track.has_value() || handled.contains (track->portableId))
            continue;

        handled.add (track->portableId);
        juce::File staged;
        const auto error = stageTrack (*track, staged);

        if (error.isNotEmpty())
        {
            // One failure gives up the whole drop instead of handing over part of it. Tracks
            // staged before it stay in stagedMap, so another attempt can reuse them.
            paths.clear();
            return error;
        }

        paths.add (pathTextOfFile (staged));
    }

    return paths.isEmpty() ? juce::String (noTracksText) : juce::String();
}

//==============================================================================
juce::String KeywiseTrackStaging::startSession()
{
    const auto parent = getParentFolder();

    if (parent == juce::File() || ! makePrivateFolder (parent))
        return sessionFailedText;

    // The process identifier in front lets removeStaleSessions recognise this process's sessions;
    // the random part keeps several sessions of one process apart.
    const auto sessionName = getProcessIdentifier() + "-" + makeRandomIdentifier();
    const auto folder = parent.getChildFile (sessionName);

    // The lock is taken before the folder exists, so that no other process's clean-up can see
    // the folder without a live lock.
    const auto lock = openSessionLock (lockFileFor (parent, sessionName), true);

    if (lock < 0)
        return sessionFailedText;

    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0)
    {
        // The message is built first because unlink and close may overwrite errno.
        const auto error = juce::String ("Could not create ") + folder.getFullPathName() + ": " + juce::String (std::strerror (errno));
        ::unlink (lockFileFor (parent, sessionName).getFullPathName().toRawUTF8());
        ::close (lock);
        return error;
    }

    // Set only once both lock and folder exist: a non-empty sessionFolder is the sign of an open
    // session for stageTrack and endSession.
    sessionFolder = folder;
    sessionLock = lock;
    return {};
}

void KeywiseTrackStaging::endSession()
{
    // Without an open session there is nothing to undo, so repeated calls do no harm.
    if (sessionFolder == juce::File())
        return;

    sessionFolder.deleteRecursively (false);
    ::unlink (lockFileFor (sessionFolder.getParentDirectory(), sessionFolder.getFileName()).getFullPathName().toRawUTF8());
    ::close (sessionLock);
    sessionFolder = juce::File();
    sessionLock = -1;
}

juce::String KeywiseTrackStaging::stageTrack (const Track& track, juce::File& staged)
{
    const auto known = stagedMap.find (track.portableId);

    // The file is checked on disk as well, since whoever received it may have moved or deleted it;
    // in that case it is staged again.
    if (known != stagedMap.end() && known->second.existsAsFile())
    {
        staged = known->second;
        return {};
    }

    if (sessionFolder == juce::File())
        if (const auto error = startSession(); error.isNotEmpty())
            return error;

    // Each track gets a folder of its own, so two tracks with the same file name can both keep it.
    const auto trackFolder = sessionFolder.getChildFile (makeRandomIdentifier());

    if (const auto created = trackFolder.createDirectory(); created.failed())
        return created.getErrorMessage();

    const auto target = trackFolder.getChildFile (makeStagedFileName (track.fileName));
    juce::String error;
    auto stream = client->openTrackStream (track.portableId, error);

    if (stream == nullptr)
    {
        trackFolder.deleteRecursively (false);
        return error.isNotEmpty() ? error : juce::String (openFailedText);
    }

    // A short name beside the target: the target's own name may already use the whole 255 bytes.
    juce::TemporaryFile temporary (target, trackFolder.getChildFile (".staging-" + makeRandomIdentifier()));
    const auto length = stream->getTotalLength();

    {
        // The inner scope closes the output before the temporary file is moved into place.
        // Flushing before the status is read brings out write errors in the last buffered bytes.
        // If a stream announces 1000 bytes and only 999 are copied, the track is refused.
        juce::FileOutputStream output (temporary.getFile(), copyBufferBytes);

        if (output.failedToOpen())
            error = stageFailedText;
        else if (output.writeFromInputStream (*stream, length) < length)
            error = endedEarlyText;
        else if (output.flush(); output.getStatus().failed())
            error = output.getStatus().getErrorMessage();
    }

    // The target name appears only after a complete copy, so a partly written track is never
    // handed over under it.
    if (error.isEmpty() && ! temporary.overwriteTargetFileWithTemporary())
        error = completeFailedText;

    if (error.isNotEmpty())
    {
        temporary.deleteTemporaryFile();
        trackFolder.deleteRecursively (false);
        return error;
    }

    // Recorded only after the move has succeeded, so a failed attempt leaves no entry behind and
    // the next drag starts afresh.
    stagedMap[track.portableId] = target;
    staged = target;
    return {};
}
