/*
 * Works out which mount point holds a path and whether that storage and the file are there. The
 * two system tables are read as text and parsed into path keys, and a probe keeps that result from
 * its construction on, so a drive mounted later is seen by a new probe, not by an old one. An
 * availability check goes from path to key, from key to storage root, from root to its mount and
 * folder test, and last to the file itself. Mount points and paths are compared as path keys, so
 * both sides must pass through pathKeyFor first. A table installed for tests is shared by the
 * whole process under a lock and takes the place of the system's.
 */
#include "KeywiseStorageProbe.h"

#include "KeywisePathKeys.h"
#include "PluginPathText.h"
#include "PluginUtf8.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace
{
std::mutex installedTableLock;
std::optional<KeywiseStorageProbe::MountTable> installedTable;

// The kernel and fstab write blanks, tabs, newlines and backslashes in paths as \ooo.
juce::String decodeOctalEscapes (const juce::String& field)
{
    // Works on bytes, since one escape stands for one byte and a character may need several of
    // them.
    const std::string bytes (field.toRawUTF8(), field.getNumBytesAsUTF8());
    std::string decoded;
    decoded.reserve (bytes.size());

    auto isOctal = [] (char c) { return c >= '0' && c <= '7'; };

    for (size_t i = 0; i < bytes.size(); ++i)
    {
        // A backslash without three octal digits after it is kept as it stands. For \040 the sum
        // is 0 << 6, 4 << 3 and 0, which gives 32, a blank.
        if (bytes[i] == '\\' && i + 3 < bytes.size() && isOctal (bytes[i + 1]) && isOctal (bytes[i + 2]) && isOctal (bytes[i + 3]))
        {
            decoded += (char) (((bytes[i + 1] - '0') << 6) | ((bytes[i + 2] - '0') << 3) | (bytes[i + 3] - '0'));
            i += 3;
        }
        else
        {
            decoded += bytes[i];
        }
    }

    return pathTextOfBytes (decoded);
}

juce::StringArray splitFields (const juce::String& line)
{
    juce::StringArray fields;
    fields.addTokens (line, " \t", {});
    // Runs of blanks would give empty tokens and shift the field numbers that the parsers count
    // on.
    fields.removeEmptyStrings();
    return fields;
}

// Matches whole folder names: "/mnt/a" holds "/mnt/a" and "/mnt/a/x", but not "/mnt/ab".
bool isWithin (const juce::String& key, const juce::String& root)
{
    // A file URI and a plain path can name the same folder in different texts, so the bytes they
    // name are compared instead.
    if (isFileUriText (key) || isFileUriText (root))
    {
        const auto keyBytes = bytesOfPathText (key), rootBytes = bytesOfPathText (root);

        if (rootBytes == "/")
            return keyBytes.rfind ('/', 0) == 0;

        return keyBytes.rfind (rootBytes, 0) == 0 && (keyBytes.size() == rootBytes.size() || keyBytes[rootBytes.size()] == '/');
    }

    // Handled apart, because adding a slash to the root would make the prefix "//".
    if (root == "/")
        return key.startsWithChar ('/');

    return key == root || key.startsWith (root + "/");
}

// Where desktop automounters put a removable drive: /run/media/<user>/<label>, /media/<user>/<label>,
// or /media/<label> for the mounters that use no user folder.
// Cut by bytes: a drive's label may hold bytes that are no UTF-8.
juce::String removableMediaRoot (const juce::String& key, const juce::String& user)
{
    const auto bytes = bytesOfPathText (key);
    // The views point into bytes, which must stay alive and unchanged while parts is in use.
    std::vector<std::string_view> parts;

    for (size_t start = 0; start < bytes.size();)
    {
        auto end = bytes.find ('/', start);

        if (end == std::string::npos)
            end = bytes.size();

        if (end > start)
            parts.push_back (std::string_view (bytes).substr (start, end - start));

        start = end + 1;
    }

    const auto userBytes = user.toStdString();
    auto rootOf = [&parts] (size_t first, size_t count) {
        std::string root;

        for (size_t i = first; i < first + count; ++i)
            root.append ("/").append (parts[i]);

        return pathTextOfBytes (root);
    };

    // "/run/media/dj/USB/a.wav" gives "/run/media/dj/USB"; a path with fewer than four parts names
    // no drive.
    if (parts.size() >= 4 && parts[0] == "run" && parts[1] == "media")
        return rootOf (0, 4);

    if (parts.size() >= 2 && parts[0] == "media")
    {
        // For the user "dj", "/media/dj/USB/a.wav" gives "/media/dj/USB", while "/media/USB/a.wav"
        // gives "/media/USB" below. "/media/dj" alone gives nothing, as it is the user's folder
        // and not a drive.
        if (user.isNotEmpty() && parts[1] == userBytes && parts.size() >= 3)
            return rootOf (0, 3);

        if (parts[1] != userBytes)
            return rootOf (0, 2);
    }

    return {};
}
} // namespace

juce::StringArray KeywiseStorageProbe::parseMountInfo (const juce::String& text)
{
    juce::StringArray mountPoints;

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto fields = splitFields (line);

        // Escapes are decoded after the split; an earlier decoded blank would cut the mount point
        // in two.
        if (fields.size() >= 5)
            mountPoints.addIfNotAlreadyThere (pathKeyFor (decodeOctalEscapes (fields[4])));
    }

    return mountPoints;
}

juce::StringArray KeywiseStorageProbe::parseFstab (const juce::String& text)
{
    juce::StringArray mountPoints;

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto fields = splitFields (line.upToFirstOccurrenceOf ("#", false, false));

        // Swap areas and "none" entries hold no files.
        if (fields.size() >= 3 && fields[1].startsWithChar ('/') && fields[2] != "swap")
            mountPoints.addIfNotAlreadyThere (pathKeyFor (decodeOctalEscapes (fields[1])));
    }

    return mountPoints;
}

KeywiseStorageProbe::MountTable KeywiseStorageProbe::readSystemMountTable()
{
    {
        // The lock covers the copy of the installed table and is released before the system's
        // files are read.
        const std::lock_guard<std::mutex> lock (installedTableLock);

        if (installedTable.has_value())
            return *installedTable;
    }

    // /proc files report a size of 0, so they are read as streams rather than by their length.
    // A mount point may be named with bytes that are no UTF-8, which the tables write as they are:
    // those are written as the tables' own octal escapes, which the parsers decode to the bytes.
    auto readWhole = [] (const char* path) {
        juce::FileInputStream stream { juce::File (path) };
        juce::MemoryBlock block;

        // A table that cannot be opened reads as empty text and so adds no mount points.
        if (! stream.openedOk())
            return juce::String();

        stream.readIntoMemoryBlock (block);
        const auto* bytes = static_cast<const uint8_t*> (block.getData());

        if (isWellFormedUtf8 (bytes, block.getSize()))
            return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());

        std::string escaped;

        for (size_t i = 0; i < block.getSize(); ++i)
        {
            // Once the text is not well-formed, every byte from 0x80 up is escaped, those of valid
            // characters too; decoding restores the same bytes. 0xE9 becomes \351 (3, 5 and 1).
            if (bytes[i] < 0x80)
                escaped += (char) bytes[i];
            else
                escaped.append ({ '\\', (char) ('0' + (bytes[i] >> 6)), (char) ('0' + ((bytes[i] >> 3) & 7)), (char) ('0' + (bytes[i] & 7)) });
        }

        return juce::String (escaped);
    };

    return { parseMountInfo (readWhole ("/proc/self/mountinfo")), parseFstab (readWhole ("/etc/fstab")) };
}

KeywiseStorageProbe::KeywiseStorageProbe()
    : KeywiseStorageProbe (readSystemMountTable())
{
}

KeywiseStorageProbe::KeywiseStorageProbe (MountTable tableToUse)
    : table (std::move (tableToUse)),
      removableMediaUser (juce::SystemStats::getLogonName())
{
}

// The longest candidate that holds the path wins, so a mount inside another mount is found
// whatever the order of the tables. With "/mnt/usb" configured but not mounted, "/mnt/usb/a.wav"
// still gives "/mnt/usb", which isStorageAvailable then reports as away.
juce::String KeywiseStorageProbe::getStorageRoot (const juce::String& path) const
{
    const auto key = pathKeyFor (path);

    if (! isAbsolutePathText (key))
        return {};

    juce::String root ("/");

    auto consider = [&] (const juce::String& candidate) {
        if (candidate.length() > root.length() && isWithin (key, candidate))
            root = candidate;
    };

    for (const auto& mountPoint : table.mounted)
        consider (mountPoint);

    for (const auto& mountPoint : table.configured)
        consider (mountPoint);

    consider (removableMediaRoot (key, removableMediaUser));
    return root;
}

bool KeywiseStorageProbe::isStorageAvailable (const juce::String& storageRoot) const
{
    if (storageRoot.isEmpty())
        return false;

    // The root folder counts as mounted even when the mount table is empty. Other roots must equal
    // a mounted key exactly, so pass what getStorageRoot returned.
    const bool mounted = storageRoot == "/" || table.mounted.contains (storageRoot);
    return mounted && statusOfPath (storageRoot).isFolder;
}

int KeywiseStorageProbe::getAvailability (const juce::String& path) const
{
    const auto key = pathKeyFor (path);

    if (! isAbsolutePathText (key))
        return KeywiseTrackAvailability::fileUnavailable;

    // Asked before the file, since a missing drive makes the file missing too and would otherwise
    // be reported as a missing file.
    if (! isStorageAvailable (getStorageRoot (key)))
        return KeywiseTrackAvailability::storageUnavailable;

    const auto status = statusOfPath (key);
    return status.exists() && ! status.isFolder ? KeywiseTrackAvailability::available
                                                : KeywiseTrackAvailability::fileUnavailable;
}

// The table installed before is kept and put back at destruction, so nested scopes must end in the
// reverse order of their making.
KeywiseStorageProbe::ScopedMountTable::ScopedMountTable (MountTable tableToInstall)
{
    const std::lock_guard<std::mutex> lock (installedTableLock);
    previous = std::move (installedTable);
    installedTable = std::move (tableToInstall);
}

KeywiseStorageProbe::ScopedMountTable::~ScopedMountTable()
{
    const std::lock_guard<std::mutex> lock (installedTableLock);
    installedTable = std::move (previous);
}

// Makes a new probe, and so takes the mount table anew, at each call; for many paths, keep one
// probe and ask that.
juce::String getStorageRoot (const juce::String& path)
{
    return KeywiseStorageProbe().getStorageRoot (path);
}
