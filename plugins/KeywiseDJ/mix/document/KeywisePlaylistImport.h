#pragma once

#include "KeywiseMixDocument.h"

/** M3U and M3U8 playlists, the track lists exchanged with other music software. Only local audio
    files of this computer take part: an entry must name an existing file with a supported audio
    extension, and every entry that does not is reported with its reason, never guessed at. Free
    functions without state, on the caller's thread.

    Paths on this platform: an entry beginning "/" is a local absolute path, one with "/" or "\"
    separators that is neither absolute nor foreign is relative to the playlist's folder; a
    drive-letter path ("D:\Music\a.wav", "D:name") and a network path ("//host/...", a file URL with
    a host name) belong to another computer and are never resolved or probed.
*/
struct KeywisePlaylistImport
{
    juce::String name;         // the file name, or the text of the last non-empty "#PLAYLIST:" line
    juce::StringArray paths;   // path texts of the accepted files, full paths in playlist order, each once
    juce::StringArray skipped; // "Line <n>: <reason> - <entry>"
    juce::String error;        // empty when at least one file was accepted

    /** "<n> local audio file(s) ready to import.", then up to twelve skipped lines and how many more. */
    juce::String describe() const;
};

/** The local full path an entry names, or why it is skipped (one of the import's reasons). */
struct KeywisePlaylistEntry
{
    juce::String path;
    juce::String reason;
};

inline constexpr juce::int64 maximumPlaylistBytes = 8388608;

KeywisePlaylistImport importM3uPlaylist (const juce::File& playlist);

/** Resolves one entry line (trimmed, not a comment): quotes dropped, file URLs decoded to the
    bytes they name, relative paths taken from the playlist's folder by bytes. The path is a path
    text (a URI when its bytes are no UTF-8). Only the text is looked at; nothing is probed. */
KeywisePlaylistEntry resolveM3uEntry (const juce::String& entry, const juce::File& playlist);

/** A new Mix over the playlist: its name, the settings (no group filter, the source pool used),
    the paths as pool and as unlocked slots, and a target of the path count within 1..999. */
KeywiseMixDocument makeMixDocumentFromPlaylist (const KeywisePlaylistImport& playlist, const KeywiseMixSettings& settings);

/** Writes "#EXTM3U", "#EXTENC:UTF-8", the name on one line and the full paths (a path text that is
    a URI as that URL), CR LF each, through a
    temporary file. Refuses an empty list and any track without an available local audio file,
    leaving an existing target as it was; returns the error text, empty on success. */
juce::String exportM3uPlaylist (const juce::File& target, const juce::String& name, const juce::StringArray& paths);
