#include "KeywisePlaylistImport.h"

#include "KeywiseAudioFormats.h"
#include "KeywisePathKeys.h"
#include "PluginFileReplacement.h"
#include "PluginPathText.h"
#include "PluginRegularFile.h"
#include "PluginUtf8.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{
constexpr int maximumListedSkips = 12;

const char* const relocationReason = "path requires relocation on this computer";

bool hasLineBreak (std::string_view bytes)
{
    return bytes.find_first_of ("\r\n") != std::string_view::npos;
}

/** A drive letter and ':' ("D:\Music", "D:name"): a path of another computer. */
bool startsWithDriveLetter (std::string_view bytes)
{
    return bytes.size() >= 2 && juce::CharacterFunctions::isLetter ((juce::juce_wchar) (uint8_t) bytes[0]) && (uint8_t) bytes[0] < 128
           && bytes[1] == ':';
}

/** The URL escapes ("%" and two hexadecimal digits) decoded into bytes, with "+" kept (a
    file-name character here, not a space) and a '%' without two digits kept as it stands. The
    bytes are the path's own, UTF-8 or not: a name that is no UTF-8 is exported as such a URL. */
std::string decodeFileUrlPath (std::string_view raw)
{
    std::string bytes;
    bytes.reserve (raw.size());

    const auto hexValue = [] (char c) { return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (uint8_t) c); };

    for (size_t i = 0; i < raw.size(); ++i)
    {
        if (raw[i] == '%' && i + 2 < raw.size() && hexValue (raw[i + 1]) >= 0 && hexValue (raw[i + 2]) >= 0)
        {
            bytes.push_back ((char) ((hexValue (raw[i + 1]) << 4) | hexValue (raw[i + 2])));
            i += 2;
        }
        else
        {
            bytes.push_back (raw[i]);
        }
    }

    return bytes;
}

/** Something other than a folder is there, as juce::File::existsAsFile has it. */
bool isFileOtherThanFolder (const juce::String& pathText)
{
    const auto status = statusOfPath (pathText);
    return status.exists() && ! status.isFolder;
}

/** How an exported playlist names the file: its full path, or its file URL when the path is no
    UTF-8 (its path text already is that URL; an M3U8 is UTF-8 text) or holds a '\' (which a reader
    takes for a separator). */
juce::String playlistEntryFor (const juce::String& fullPathText)
{
    if (isFileUriText (fullPathText))
        return fullPathText;

    return isUtf8Text (fullPathText) && ! fullPathText.containsChar ('\\') ? fullPathText : fileUriForPath (fullPathText);
}

juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray lines;
    auto start = text.getCharPointer();
    auto position = start;

    for (;;)
    {
        const auto c = *position;

        if (c == 0 || c == '\r' || c == '\n')
        {
            lines.add (juce::String (start, position));

            if (c == 0)
                break;

            ++position;

            if (c == '\r' && *position == '\n')
                ++position;

            start = position;
        }
        else
        {
            ++position;
        }
    }

    return lines;
}
} // namespace

KeywisePlaylistEntry resolveM3uEntry (const juce::String& entry, const juce::File& playlist)
{
    auto text = entry;

    if (text.length() >= 2 && text.startsWithChar ('"') && text.endsWithChar ('"'))
        text = text.substring (1, text.length() - 1);

    const bool fileUrl = text.startsWithIgnoreCase ("file://");

    // From here on the entry is the bytes of a path: a file URL's escapes may name bytes that are
    // no UTF-8, which only a path text may carry.
    std::string bytes;

    if (fileUrl)
    {
        if (text.contains ("%00"))
            return { {}, "invalid file URL" };

        auto rest = text.substring (7);

        // A host other than localhost makes a network path, which belongs to another computer.
        if (rest.startsWithIgnoreCase ("localhost/"))
            rest = rest.substring (9);
        else if (! rest.startsWithChar ('/'))
            rest = "//" + rest;

        bytes = decodeFileUrlPath (bytesOfText (rest));

        // A drive path written after a slash ("/D:/Music") stays a drive path.
        if (bytes.size() > 3 && bytes[0] == '/' && bytes[2] == ':')
            bytes.erase (0, 1);
    }
    else if (text.contains ("://") || text.startsWithIgnoreCase ("file:"))
    {
        return { {}, "only local audio file references are supported" };
    }
    else
    {
        // A URL's path has '/' separators only: an escaped '\' there is a character of the name.
        bytes = text.replaceCharacter ('\\', '/').toStdString();
    }

    if (bytes.rfind ("//", 0) == 0 || startsWithDriveLetter (bytes))
        return { {}, relocationReason };

    if (bytes.empty() || hasLineBreak (bytes))
        return { {}, "invalid file path" };

    if (bytes.front() == '/')
        return { pathTextOfBytes (normaliseAbsolutePathBytes (bytes)), {} };

    const auto folder = bytesOfPathText (parentOfPath (pathTextOfFile (playlist)));
    return { pathTextOfBytes (normaliseAbsolutePathBytes (folder + "/" + bytes)), {} };
}

KeywisePlaylistImport importM3uPlaylist (const juce::File& playlist)
{
    KeywisePlaylistImport result;
    result.name = playlist.getFileNameWithoutExtension();

    const auto extension = playlist.getFileExtension();

    // Decided before the stream exists: opening a named pipe for reading blocks until a writer comes.
    const auto openable = (extension.equalsIgnoreCase (".m3u") || extension.equalsIgnoreCase (".m3u8"))
                          && isRegularFile (playlist);
    std::optional<juce::FileInputStream> stream;

    if (openable)
        stream.emplace (playlist);

    if (! openable || ! stream->openedOk())
    {
        result.error = "Could not open an M3U or M3U8 playlist: " + playlist.getFileName();
        return result;
    }

    const auto size = stream->getTotalLength();

    if (size > maximumPlaylistBytes)
    {
        result.error = "This playlist exceeds the 8 MB import limit. Export a smaller playlist.";
        return result;
    }

    juce::MemoryBlock bytes;
    const auto read = size > 0 ? stream->readIntoMemoryBlock (bytes, (ssize_t) size) : 0;

    if (read == 0 || (juce::int64) read < size)
    {
        result.error = "The playlist is empty or could not be read completely.";
        return result;
    }

    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    const auto* firstZero = std::find (data, data + read, (uint8_t) 0);

    if (! isWellFormedUtf8 (data, (size_t) (firstZero - data)))
    {
        result.error = "The playlist is not UTF-8 text. Export it as a UTF-8 M3U or M3U8 playlist.";
        return result;
    }

    if (firstZero != data + read)
    {
        result.error = "The playlist contains invalid null characters.";
        return result;
    }

    auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) read);

    if (text[0] == 0xFEFF)
        text = text.substring (1);

    const auto lines = splitLines (text);
    auto acceptedKeys = makeEmptyPathKeySet (lines.size());

    for (int index = 0; index < lines.size(); ++index)
    {
        const auto line = lines[index].trim();

        if (line.substring (0, 10).equalsIgnoreCase ("#PLAYLIST:"))
            if (const auto title = line.substring (10).trim(); title.isNotEmpty())
                result.name = title;

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        auto entry = resolveM3uEntry (line, playlist);

        if (entry.reason.isEmpty())
        {
            if (! isSupportedAudioFile (entry.path))
            {
                entry.reason = "unsupported audio format";
            }
            else
            {
                // One look at the file per entry, by the path's bytes: a playlist may hold thousands.
                const auto status = statusOfPath (entry.path);

                if (! status.exists() || status.isFolder)
                    entry.reason = "file not found";
                else if (! status.isRegularFile)
                    entry.reason = "unsupported audio format"; // a pipe, socket or device of that name
                else if (! insertPathKey (acceptedKeys, entry.path))
                    entry.reason = "duplicate file";
            }
        }

        if (entry.reason.isEmpty())
            result.paths.add (entry.path);
        else
            result.skipped.add ("Line " + juce::String (index + 1) + ": " + entry.reason + " - " + line);
    }

    if (result.paths.isEmpty())
        result.error = "No supported local audio files were found in this playlist.";

    return result;
}

juce::String KeywisePlaylistImport::describe() const
{
    const auto count = paths.size();
    auto text = juce::String (count) + (count == 1 ? " local audio file" : " local audio files") + " ready to import.";
    const auto skippedCount = skipped.size();

    if (skippedCount > 0)
    {
        text << "\n\n"
             << skippedCount << " skipped entries (the first occurrence of each file is kept):";

        for (int i = 0; i < juce::jmin (skippedCount, maximumListedSkips); ++i)
            text << "\n"
                 << skipped[i];

        if (skippedCount > maximumListedSkips)
            text << "\n... and " << (skippedCount - maximumListedSkips) << " more.";
    }

    return text;
}

KeywiseMixDocument makeMixDocumentFromPlaylist (const KeywisePlaylistImport& playlist, const KeywiseMixSettings& settings)
{
    KeywiseMixDocument document;
    document.name = playlist.name;
    document.settings = settings;
    document.settings.groupIds.clear();
    document.settings.useSourcePlaylist = true;
    document.sourcePlaylistPaths = playlist.paths;
    document.targetTrackCount = juce::jlimit (1, 999, playlist.paths.size());
    document.slots.reserve ((size_t) playlist.paths.size());

    // Every path becomes a slot, also beyond the target count.
    for (const auto& path : playlist.paths)
    {
        KeywiseMixPlanner::Slot slot;
        slot.path = path;
        document.slots.push_back (std::move (slot));
    }

    return document;
}

juce::String exportM3uPlaylist (const juce::File& target, const juce::String& name, const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return "There are no tracks to export.";

    auto text = "#EXTM3U\r\n#EXTENC:UTF-8\r\n#PLAYLIST:" + withInvalidUtf8Replaced (name).replaceCharacters ("\r\n", "  ") + "\r\n";

    for (const auto& path : paths)
    {
        // Only a local absolute path names a file of this computer (a path text that is a URI is
        // one); collection tracks have none. The file is looked for by the path's bytes.
        const auto bytes = bytesOfPathText (path);
        const bool available = ! path.startsWith ("kwxcollection:") && isAbsolutePathText (path)
                               && ! bytes.empty() && bytes.front() == '/' && ! hasLineBreak (bytes)
                               && isFileOtherThanFolder (path)
                               && isSupportedAudioFile (path);

        if (! available)
            return "Playlist not exported. Every track must have an available local audio file. Unavailable track: " + displayTextOfPath (path);

        text << playlistEntryFor (normaliseAbsolutePath (path)) << "\r\n";
    }

    if (! replaceFileWithText (target, text))
        return "Could not write the playlist: " + target.getFullPathName();

    return {};
}
