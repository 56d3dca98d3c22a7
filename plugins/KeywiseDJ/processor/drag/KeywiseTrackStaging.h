#pragma once

// Tracks dragged out of the Library to the host as local audio files. Without a client (the
// application, and a VST3 plug-in, whose host runs on the same machine) they are the user's own
// files, handed over as they are. With a client (an AudioUnit v3, which cannot reach those files)
// each dragged track's bytes are copied through the link into a staging session folder and the
// copies are handed over; they stay until the staging object goes (the host reads them after the
// drop). A file is handed over by its path text, whose file URI carries a path that is no UTF-8
// byte for byte: the host gets the user's own file, never a link that ends with the program.
//
// Staging lies in "Velqo Keywise DJ Track Drag" in the per-user temporary folder (mode 0700),
// never in the shared /tmp, where another user could replace what the host imports. A session is
// "<process id>-<session id>" with a lock file "<session>.lock" beside it, held with flock for as
// long as the session lives; the kernel drops the lock with its process, so a later staging object
// removes exactly the sessions whose processes have ended. Message thread only.

#include "KeywiseTrackList.h"
#include "KeywiseTrackRecord.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

class KeywiseLibraryAgentClient;

/** The application's drag description: the full path texts of the distinct existing files, or void. */
juce::var encodeFileDragDescription (const juce::StringArray& paths);

/** The path texts of the existing files (not folders) of a description, each once; true when
    there is one. */
bool decodeFileDragDescription (const juce::var& description, juce::StringArray& paths);

class KeywiseTrackStaging
{
public:
    struct Track
    {
        juce::String portableId;
        juce::String fileName;
    };

    static constexpr const char* descriptionKey = "keywise-agent-track-files";
    static constexpr const char* parentFolderName = "Velqo Keywise DJ Track Drag";
    static constexpr const char* defaultFileName = "Keywise DJ Track";

    static constexpr const char* noTrackFilesText = "No track files are available for dragging";
    static constexpr const char* invalidDragText = "The Keywise DJ track drag is invalid";
    static constexpr const char* noTracksText = "No Keywise DJ tracks are available for dragging";
    static constexpr const char* sessionFailedText = "The Keywise DJ track staging session could not be started";
    static constexpr const char* openFailedText = "The Keywise DJ track could not be opened";
    static constexpr const char* stageFailedText = "The Keywise DJ track could not be staged for dragging";
    static constexpr const char* endedEarlyText = "The Keywise DJ track ended before it was completely staged";
    static constexpr const char* completeFailedText = "The staged Keywise DJ track could not be completed";

    /** With a client the sessions of ended processes are removed first. */
    explicit KeywiseTrackStaging (KeywiseLibraryAgentClient* client);
    /** Deletes the session folder with everything in it, then releases the session's lock. */
    ~KeywiseTrackStaging();

    void setLibraryTracks (const std::vector<KeywiseTrackRecord>& tracks);
    void setLibraryTrackList (const KeywiseTrackList& tracks);
    std::optional<Track> findTrack (const juce::String& path) const;
    bool canDragFile (const juce::String& path) const;
    juce::var createDragDescription (const juce::StringArray& paths) const;

    /** The path texts of the files to hand to the host, or the error text (and no paths). */
    juce::String stageDraggedTracks (const juce::var& description, juce::StringArray& paths);

    /** The folder in which sessions are made; invalid when there is no per-user temporary folder. */
    static juce::File getParentFolder();

    /** The file name a track is staged under: the name's last path component, "Keywise DJ Track"
        for "", "." and "..", at most 255 bytes with its extension kept. */
    static juce::String makeStagedFileName (const juce::String& fileName);

    /** The current session folder; invalid before the first staged track. */
    juce::File getSessionFolder() const { return sessionFolder; }

private:
    template <typename Tracks>
    void setLibraryTracksOf (const Tracks& tracks);

    juce::String stageTrack (const Track& track, juce::File& staged);
    juce::String startSession();
    void endSession();
    bool isConnected() const;

    KeywiseLibraryAgentClient* const client;
    juce::File sessionFolder;
    int sessionLock = -1;
    std::map<juce::String, Track> trackMap;       // by path key
    std::map<juce::String, juce::File> stagedMap; // by portable id

    JUCE_DECLARE_NON_COPYABLE (KeywiseTrackStaging)
};
