#pragma once

// Which storage holds a path, and whether that storage is there. On Linux the storage root of a
// path is the mount point of the file system that holds it. A drive that is unplugged or not
// mounted leaves no trace in the mount table, so the probe also knows the mount points the system
// is configured to use (/etc/fstab) and the folders where removable media are mounted
// (/media/<user>/<label>, /run/media/<user>/<label>, /media/<label>): a path below one of those
// that is not mounted lies on unavailable storage, even when an empty folder stands in its place.

#include <juce_core/juce_core.h>

#include <optional>

/** What the Library knows of a track's audio; the code passed to the status and readiness tests. */
struct KeywiseTrackAvailability
{
    enum Code : int
    {
        notChecked = 0,
        available = 1,
        /** The file is not there, or a shared-collection track's linked audio cannot be found. */
        fileUnavailable = 2,
        /** The drive or share that held the file is away. */
        storageUnavailable = 3
    };
};

class KeywiseStorageProbe
{
public:
    struct MountTable
    {
        /** Mount points in use (the fifth field of /proc/self/mountinfo). */
        juce::StringArray mounted;
        /** Mount points the system may mount later (the second field of /etc/fstab). */
        juce::StringArray configured;
    };

    /** The system's table, or the one a test installed with ScopedMountTable. */
    static MountTable readSystemMountTable();

    /** Parses the text of /proc/self/mountinfo and of /etc/fstab (octal escapes such as \040 decoded). */
    static juce::StringArray parseMountInfo (const juce::String& text);
    static juce::StringArray parseFstab (const juce::String& text);

    /** A probe over the system's table at the time of construction. */
    KeywiseStorageProbe();
    explicit KeywiseStorageProbe (MountTable table);

    /** The mount point that holds (or, for a drive that is away, would hold) the path; empty for an
        empty path or a "kwxcollection:" reference. */
    juce::String getStorageRoot (const juce::String& path) const;

    /** A storage root is available when it is mounted (the root folder always is) and is a folder. */
    bool isStorageAvailable (const juce::String& storageRoot) const;

    /** The availability code of a local file (KeywiseTrackAvailability): 3 when its storage is not
        available, whether or not a file shows at the path; else 1 when the path is a file, else 2. */
    int getAvailability (const juce::String& path) const;

    /** While alive, readSystemMountTable answers with the given table (developer tests of callers
        that make their own probe, such as the relocation of moved tracks). */
    class ScopedMountTable
    {
    public:
        explicit ScopedMountTable (MountTable table);
        ~ScopedMountTable();

    private:
        std::optional<MountTable> previous;
    };

private:
    MountTable table;
    juce::String removableMediaUser;
};

/** The storage root of a path under the system's mount table. */
juce::String getStorageRoot (const juce::String& path);
