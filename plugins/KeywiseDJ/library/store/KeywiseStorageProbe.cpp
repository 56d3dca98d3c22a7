#include "KeywiseStorageProbe.h"

#include "KeywisePathKeys.h"

#include <mutex>

namespace
{
std::mutex installedTableLock;
std::optional<KeywiseStorageProbe::MountTable> installedTable;

// The kernel and fstab write blanks, tabs, newlines and backslashes in paths as \ooo.
juce::String decodeOctalEscapes (const juce::String& field)
{
    const std::string bytes (field.toRawUTF8(), field.getNumBytesAsUTF8());
    std::string decoded;
    decoded.reserve (bytes.size());

    auto isOctal = [] (char c) { return c >= '0' && c <= '7'; };

    for (size_t i = 0; i < bytes.size(); ++i)
    {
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

    return juce::String::fromUTF8 (decoded.data(), (int) decoded.size());
}

juce::StringArray splitFields (const juce::String& line)
{
    juce::StringArray fields;
    fields.addTokens (line, " \t", {});
    fields.removeEmptyStrings();
    return fields;
}

bool isWithin (const juce::String& key, const juce::String& root)
{
    if (root == "/")
        return key.startsWithChar ('/');

    return key == root || key.startsWith (root + "/");
}

// Where desktop automounters put a removable drive: /run/media/<user>/<label>, /media/<user>/<label>,
// or /media/<label> for the mounters that use no user folder.
juce::String removableMediaRoot (const juce::String& key, const juce::String& user)
{
    juce::StringArray parts;
    parts.addTokens (key, "/", {});
    parts.removeEmptyStrings();

    if (parts.size() >= 4 && parts[0] == "run" && parts[1] == "media")
        return "/run/media/" + parts[2] + "/" + parts[3];

    if (parts.size() >= 2 && parts[0] == "media")
    {
        if (user.isNotEmpty() && parts[1] == user && parts.size() >= 3)
            return "/media/" + parts[1] + "/" + parts[2];

        if (parts[1] != user)
            return "/media/" + parts[1];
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
        const std::lock_guard<std::mutex> lock (installedTableLock);

        if (installedTable.has_value())
            return *installedTable;
    }

    // /proc files report a size of 0, so they are read as streams rather than by their length.
    auto readWhole = [] (const char* path) {
        juce::FileInputStream stream { juce::File (path) };
        return stream.openedOk() ? stream.readEntireStreamAsString() : juce::String();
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

juce::String KeywiseStorageProbe::getStorageRoot (const juce::String& path) const
{
    const auto key = pathKeyFor (path);

    if (! key.startsWithChar ('/'))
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

    const bool mounted = storageRoot == "/" || table.mounted.contains (storageRoot);
    return mounted && juce::File (storageRoot).isDirectory();
}

int KeywiseStorageProbe::getAvailability (const juce::String& path) const
{
    const auto key = pathKeyFor (path);

    if (! key.startsWithChar ('/'))
        return KeywiseTrackAvailability::fileUnavailable;

    if (! isStorageAvailable (getStorageRoot (key)))
        return KeywiseTrackAvailability::storageUnavailable;

    return juce::File (key).existsAsFile() ? KeywiseTrackAvailability::available
                                           : KeywiseTrackAvailability::fileUnavailable;
}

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

juce::String getStorageRoot (const juce::String& path)
{
    return KeywiseStorageProbe().getStorageRoot (path);
}
