#include "PluginRegularFile.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

PluginFileKind getFileKind (const juce::File& file, int* errorNumber)
{
    if (errorNumber != nullptr)
        *errorNumber = 0;

    const auto& path = file.getFullPathName();

    // stat, not lstat: a link counts as what it leads to.
    struct stat info
    {
    };

    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
    {
        if (errorNumber != nullptr)
            *errorNumber = path.isEmpty() ? ENOENT : errno;

        return PluginFileKind::missing;
    }

    if (S_ISDIR (info.st_mode))
        return PluginFileKind::folder;

    return S_ISREG (info.st_mode) ? PluginFileKind::regular : PluginFileKind::other;
}

bool isRegularFile (const juce::File& file)
{
    return getFileKind (file) == PluginFileKind::regular;
}

juce::String loadRegularFileAsString (const juce::File& file)
{
    return isRegularFile (file) ? file.loadFileAsString() : juce::String();
}

PluginPathSplit splitPathAtLast (const juce::String& path, char delimiter)
{
    const auto* bytes = path.toRawUTF8();
    const auto* last = std::strrchr (bytes, delimiter);

    if (last == nullptr)
        return { false, {}, path };

    const auto* end = bytes + std::strlen (bytes);
    return { true, juce::String::fromUTF8 (bytes, (int) (last - bytes)),
             juce::String::fromUTF8 (last + 1, (int) (end - last - 1)) };
}

juce::Array<juce::File> listFolderEntries (const juce::File& folder, int* errorNumber)
{
    juce::Array<juce::File> entries;
    auto* listing = ::opendir (folder.getFullPathName().toRawUTF8());

    if (errorNumber != nullptr)
        *errorNumber = listing == nullptr ? errno : 0;

    if (listing == nullptr)
        return entries;

    // The folder's path ends without a separator except for the root.
    const auto prefix = folder.getFullPathName() == "/" ? juce::String ("/") : folder.getFullPathName() + "/";

    while (const auto* entry = ::readdir (listing))
    {
        const auto length = std::strlen (entry->d_name);

        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            entries.add (juce::File (prefix + juce::String::fromUTF8 (entry->d_name, (int) length)));
    }

    ::closedir (listing);
    return entries;
}
