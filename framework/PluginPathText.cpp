/*
 * Carries paths between text and the raw bytes the file system uses, for names that need not be
 * UTF-8. Path text takes one of two forms: the plain path when its bytes are well-formed UTF-8,
 * otherwise a file URI with the other bytes escaped. bytesOfPathText and pathTextOfBytes convert
 * between the two, and the functions that query, rename, remove, create or list go through them
 * around each system call. For code that needs a juce::File, PluginUtf8PathLink offers a symbolic
 * link with a UTF-8 name in a locked temporary folder, removed with the object or, after a crash,
 * by a later clean-up.
 */
#include "PluginPathText.h"

#include "PluginRegularFile.h"
#include "PluginTemporaryFolder.h"
#include "PluginUtf8.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const fileScheme = "file://";

bool isKeptInUri (unsigned char c) noexcept
{
    // The characters RFC 3986 calls unreserved, plus the slash so that the path keeps its
    // structure. Everything else is escaped, including the percent sign, without which decoding
    // would be ambiguous.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'
           || c == '~' || c == '/';
}

/** ASCII letters compared ignoring case; the text may hold any bytes. */
bool startsWithAsciiIgnoringCase (std::string_view text, std::string_view prefix) noexcept
{
    if (text.size() < prefix.size())
        return false;

    // Only the text is lowered, so the prefix has to be given in lower case.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) text[i]) != (juce::juce_wchar) prefix[i])
            return false;

    return true;
}

int hexValue (char c) noexcept
{
    // Gives -1 for anything but a hex digit. The cast to unsigned char keeps bytes above 127 from
    // turning into negative character codes.
    return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c);
}
} // namespace

std::string_view bytesOfText (const juce::String& text) noexcept
{
    const auto* raw = text.toRawUTF8();
    // The view points into the string's own storage, so the string must outlive it and stay
    // unchanged meanwhile.
    return { raw, std::strlen (raw) };
}

bool isUtf8Text (const juce::String& text) noexcept
{
    const auto bytes = bytesOfText (text);
    return isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
}

juce::String fileUriOfBytes (std::string_view bytes)
{
    static const char* const digits = "0123456789ABCDEF";
    std::string uri (fileScheme);
    // Room for the worst case, in which every byte becomes three characters.
    uri.reserve (uri.size() + bytes.size() * 3);

    for (const auto byte : bytes)
    {
        const auto c = (unsigned char) byte;

        if (c == 0)
            break;

        if (isKeptInUri (c))
        {
            uri += (char) c;
        }
        else
        {
            // The high four bits come first: byte 0xE9 becomes "%E9".
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 15];
        }
    }

    return juce::String (uri.data(), uri.size()); // plain ASCII
}

juce::String fileUriForPath (const juce::String& path)
{
    return fileUriOfBytes (bytesOfPathText (path));
}

std::optional<std::string> bytesOfFileUri (const juce::String& uri)
{
    auto rest = bytesOfText (uri);

    // "file:/path" is the form without an authority (RFC 8089), the same path.
    if (startsWithAsciiIgnoringCase (rest, fileScheme))
    {
        rest.remove_prefix (std::strlen (fileScheme));

        // Removes nine characters and leaves the slash, which begins the path.
        if (startsWithAsciiIgnoringCase (rest, "localhost/"))
            rest.remove_prefix (9);
    }
    else if (startsWithAsciiIgnoringCase (rest, "file:/"))
    {
        // Takes away "file:" only, so "file:/a" leaves "/a".
        rest.remove_prefix (5);
    }
    else
    {
        return std::nullopt;
    }

    if (rest.empty() || rest.front() != '/')
        return std::nullopt; // a host names another computer

    std::string path;
    path.reserve (rest.size());

    for (size_t i = 0; i < rest.size(); ++i)
    {
        if (rest[i] != '%')
        {
            path += rest[i];
            continue;
        }

        // An escape needs two hex digits after the percent sign; a text ending in "%4" or holding
        // "%G1" makes the whole URI invalid instead of being taken literally.
        if (i + 2 >= rest.size() || hexValue (rest[i + 1]) < 0 || hexValue (rest[i + 2]) < 0)
            return std::nullopt;

        const auto byte = (char) ((hexValue (rest[i + 1]) << 4) | hexValue (rest[i + 2]));

        // A zero byte would end the path early in the system calls and so name a different file.
        if (byte == '\0')
            return std::nullopt;

        path += byte;
        i += 2;
    }

    return path;
}

bool isFileUriText (const juce::String& text) noexcept
{
    // Looks at the beginning only. A URI that names a host passes here, yet bytesOfFileUri refuses
    // it.
    return startsWithAsciiIgnoringCase (bytesOfText (text), "file:/");
}

bool isAbsolutePathText (const juce::String& text) noexcept
{
    return text.startsWithChar ('/') || isFileUriText (text);
}

juce::String pathTextOfBytes (std::string_view bytes)
{
    // System calls stop at the first zero byte, so the text is cut at the same place.
    const auto end = bytes.find ('\0');

    if (end != std::string_view::npos)
        bytes = bytes.substr (0, end);

    if (isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size()))
        return bytes.empty() ? juce::String() : juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

    return fileUriOfBytes (bytes);
}

std::string bytesOfPathText (const juce::String& pathText)
{
    // A URI that cannot be decoded falls through, and its own characters are then used as the
    // path.
    if (isFileUriText (pathText))
        if (auto bytes = bytesOfFileUri (pathText))
            return std::move (*bytes);

    return std::string (bytesOfText (pathText));
}

juce::String pathTextOfFile (const juce::File& file)
{
    return pathTextOfBytes (bytesOfText (file.getFullPathName()));
}

juce::String displayTextOfPath (const juce::String& pathText)
{
    const auto bytes = bytesOfPathText (pathText);
    return utf8TextWithReplacements (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
}

juce::String parentOfPath (const juce::String& pathText)
{
    const auto bytes = bytesOfPathText (pathText);
    const auto slash = bytes.rfind ('/');

    // Without a slash the text comes back unchanged, and "/" is its own parent, so a loop that
    // climbs upwards must stop when the result no longer changes. "/a/b" gives "/a", and "/a"
    // gives "/".
    if (slash == std::string::npos)
        return pathText;

    return slash == 0 ? juce::String ("/") : pathTextOfBytes (std::string_view (bytes).substr (0, slash));
}

juce::String childOfPath (const juce::String& folderPathText, const juce::String& name)
{
    auto bytes = bytesOfPathText (folderPathText);

    // The parts are joined as bytes and only then turned back into text, since a folder given as a
    // URI cannot take an unescaped name at its end. An empty folder counts as the root.
    if (bytes.empty() || bytes.back() != '/')
        bytes += '/';

    bytes += bytesOfText (name);
    return pathTextOfBytes (bytes);
}

PluginPathStatus statusOfPath (const juce::String& pathText)
{
    PluginPathStatus status;
    const auto bytes = bytesOfPathText (pathText);
    struct stat info
    {
    };

    // stat follows symbolic links, so the status describes the target, and a link whose target is
    // gone reports an error.
    if (bytes.empty() || ::stat (bytes.c_str(), &info) != 0)
    {
        status.errorNumber = bytes.empty() ? ENOENT : errno;
        return status;
    }

    status.errorNumber = 0;
    status.isFolder = S_ISDIR (info.st_mode);
    status.isRegularFile = S_ISREG (info.st_mode);
    status.size = (juce::int64) info.st_size;
    // Whole milliseconds: 5 s and 250000000 ns give 5250.
    status.modifiedMs = (juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) info.st_mtim.tv_nsec / 1000000;
    status.inode = info.st_ino;
    status.device = info.st_dev;
    return status;
}

namespace
{
bool succeeded (int result, int* errorNumber) noexcept
{
    // errno means something only after a failure and until the next call that may set it, so it is
    // read here first.
    if (errorNumber != nullptr)
        *errorNumber = result == 0 ? 0 : errno;

    return result == 0;
}
} // namespace

bool renamePath (const juce::String& fromPathText, const juce::String& toPathText, int* errorNumber)
{
    // The temporary byte strings live until the full expression ends, so freeing them cannot
    // disturb errno before it is read. An existing target file is replaced; a rename across file
    // systems fails.
    return succeeded (::rename (bytesOfPathText (fromPathText).c_str(), bytesOfPathText (toPathText).c_str()), errorNumber);
}

bool removeFileAtPath (const juce::String& pathText, int* errorNumber)
{
    return succeeded (::unlink (bytesOfPathText (pathText).c_str()), errorNumber);
}

bool createFolderAtPath (const juce::String& pathText, int* errorNumber)
{
    const auto bytes = normaliseAbsolutePathBytes (bytesOfPathText (pathText));

    // Starts after the leading slash and creates one level per turn: "/a/b" handles "/a", then
    // "/a/b". On the last turn end is npos and substr gives the whole path. This relies on the
    // normalised form, which is absolute and has no empty or dotted parts.
    for (size_t end = bytes.find ('/', 1);; end = bytes.find ('/', end + 1))
    {
        const auto folder = bytes.substr (0, end);
        struct stat info
        {
        };

        if (::stat (folder.c_str(), &info) != 0)
        {
            // Another process may create the folder between stat and mkdir, so EEXIST does not
            // count as a failure.
            if (::mkdir (folder.c_str(), 0777) != 0 && errno != EEXIST)
                return succeeded (-1, errorNumber);
        }
        else if (! S_ISDIR (info.st_mode))
        {
            // stat succeeded and left no error, so the reason is set by hand for succeeded to pick
            // up.
            errno = ENOTDIR;
            return succeeded (-1, errorNumber);
        }

        if (end == std::string::npos)
            return succeeded (0, errorNumber);
    }
}

juce::StringArray listFolderPaths (const juce::String& folderPathText, int* errorNumber)
{
    juce::StringArray entries;
    auto prefix = bytesOfPathText (folderPathText);
    auto* listing = ::opendir (prefix.c_str());

    if (errorNumber != nullptr)
        *errorNumber = listing == nullptr ? errno : 0;

    if (listing == nullptr)
        return entries;

    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';

    // The order is whatever the file system returns, not sorted. The whole path is converted for
    // each entry, so one listing can mix plain paths and URIs.
    while (const auto* entry = ::readdir (listing))
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            entries.add (pathTextOfBytes (prefix + entry->d_name));

    ::closedir (listing);
    return entries;
}

juce::String pathAsUtf8Text (const juce::String& path)
{
    // A URI another program wrote (lower-case escapes, escaped UTF-8) is brought to the one form.
    if (isFileUriText (path))
        if (const auto bytes = bytesOfFileUri (path))
            return pathTextOfBytes (*bytes);

    return isUtf8Text (path) ? path : fileUriForPath (path);
}

juce::String normaliseAbsolutePath (const juce::String& absolutePath)
{
    return pathTextOfBytes (normaliseAbsolutePathBytes (bytesOfPathText (absolutePath)));
}

std::string normaliseAbsolutePathBytes (std::string_view path)
{
    std::vector<std::string_view> parts;

    // Works on the text alone, without resolving symbolic links: "/a/./b/../c" gives "/a/c". A
    // ".." at the root is dropped, and a relative path is treated as starting at the root. With
    // start equal to the size, the last part is empty and ignored.
    for (size_t start = 0; start <= path.size();)
    {
        auto end = path.find ('/', start);

        if (end == std::string_view::npos)
            end = path.size();

        const auto part = path.substr (start, end - start);

        if (part == "..")
        {
            if (! parts.empty())
                parts.pop_back();
        }
        else if (! part.empty() && part != ".")
        {
            parts.push_back (part);
        }

        start = end + 1;
    }

    if (parts.empty())
        return "/";

    std::string joined;
    joined.reserve (path.size());

    for (const auto& part : parts)
    {
        joined += '/';
        joined.append (part);
    }

    return joined;
}

juce::File fileOfAbsolutePath (const juce::String& absolutePath)
{
    // A path in URI form gives an empty File; PluginUtf8PathLink is the way to reach such a file.
    if (isFileUriText (absolutePath))
        return {};

    return juce::File::createFileWithoutCheckingPath (normaliseAbsolutePath (absolutePath));
}

juce::String displayFileNameOfPath (const juce::String& path)
{
    const auto bytes = bytesOfPathText (path);
    const auto slash = bytes.rfind ('/');
    const auto name = slash == std::string::npos ? std::string_view (bytes) : std::string_view (bytes).substr (slash + 1);
    return utf8TextWithReplacements (reinterpret_cast<const uint8_t*> (name.data()), name.size());
}

PluginUtf8PathLink::PluginUtf8PathLink (const juce::File& file)
{
    // A path that is already UTF-8 is used directly and leaves nothing to clean up. If linkTo
    // fails, reachable is not set.
    if (isUtf8Text (file.getFullPathName()))
        reachable = file;
    else
        linkTo (std::string (bytesOfText (file.getFullPathName())));
}

PluginUtf8PathLink::PluginUtf8PathLink (const juce::String& pathText)
{
    if (! isFileUriText (pathText))
        reachable = fileOfAbsolutePath (pathText);
    else if (auto bytes = bytesOfFileUri (pathText))
        linkTo (normaliseAbsolutePathBytes (*bytes));
}

namespace
{
const char* const linkFolderPrefix = "keywise-path-";
// Must not begin with linkFolderPrefix, because removeStaleUtf8PathLinks chooses folders by that
// beginning.
const char* const newLinkFolderPrefix = ".keywise-path-new-";

// A descriptor holding flock on the folder, or -1; never through a symbolic link.
int lockFolder (const std::string& folder, bool wait)
{
    const auto handle = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (handle < 0)
        return -1;

    // The lock belongs to the open descriptor, and the kernel releases it when the process ends,
    // even by a crash. A folder whose lock can be taken therefore has no living owner.
    if (::flock (handle, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0)
    {
        ::close (handle);
        return -1;
    }

    return handle;
}

// A link folder holds one link; anything else in it is left alone, and the folder with it.
void removeLinkFolder (const std::string& folder)
{
    if (auto* listing = ::opendir (folder.c_str()))
    {
        while (const auto* entry = ::readdir (listing))
        {
            const auto entryPath = folder + "/" + entry->d_name;
            struct stat info
            {
            };

            // lstat looks at the entry itself, so a link to a folder is removed as a link and its
            // target is not touched. "." and ".." are folders and are passed over; a real
            // subfolder stays and makes rmdir fail.
            if (::lstat (entryPath.c_str(), &info) == 0 && ! S_ISDIR (info.st_mode))
                ::unlink (entryPath.c_str());
        }

        ::closedir (listing);
    }

    ::rmdir (folder.c_str());
}
} // namespace

void removeStaleUtf8PathLinks()
{
    const auto temporary = getUserTemporaryDirectory (false);

    if (temporary == juce::File())
        return;

    const std::string parent (bytesOfText (temporary.getFullPathName()));
    // Names are collected before any removal, so that the folder does not change while it is being
    // read.
    std::vector<std::string> folders;

    if (auto* listing = ::opendir (parent.c_str()))
    {
        while (const auto* entry = ::readdir (listing))
            if (std::strncmp (entry->d_name, linkFolderPrefix, std::strlen (linkFolderPrefix)) == 0)
                folders.push_back (parent + "/" + entry->d_name);

        ::closedir (listing);
    }

    for (const auto& folder : folders)
    {
        // Does not wait: a lock that is taken means the link is still in use, and the folder is
        // skipped.
        const auto lock = lockFolder (folder, false);

        if (lock >= 0)
        {
            removeLinkFolder (folder);
            ::close (lock);
        }
    }
}

void PluginUtf8PathLink::linkTo (const std::string& path)
{
    const auto temporary = getUserTemporaryDirectory();

    // The target has to be absolute, because a symbolic link resolves a relative one from the
    // folder the link is in.
    if (temporary == juce::File() || path.empty() || path.front() != '/')
        return;

    static std::once_flag staleLinksRemoved;
    std::call_once (staleLinksRemoved, removeStaleUtf8PathLinks);

    // mkdtemp makes the folder with mode 0700 under a name no other process holds. It is locked
    // under a name the clean-up passes by and only then takes its own, so that no other process
    // ever sees it without its lock.
    const std::string parent (bytesOfText (temporary.getFullPathName()));
    std::string made = parent + "/" + newLinkFolderPrefix + "XXXXXX";

    if (::mkdtemp (made.data()) == nullptr)
        return;

    folderLock = lockFolder (made, true);
    // Reuses the six characters mkdtemp filled in, so ".keywise-path-new-a1B2c3" becomes
    // "keywise-path-a1B2c3".
    const auto folder = parent + "/" + linkFolderPrefix + made.substr (made.size() - 6);

    // A plain rename would silently replace an empty folder of that name, perhaps one another
    // process has just made; RENAME_NOREPLACE fails instead. The lock stays with the folder
    // through the rename, since it is tied to the open descriptor and not to the name.
    if (folderLock < 0 || ::renameat2 (AT_FDCWD, made.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) != 0)
    {
        ::rmdir (made.c_str());

        if (folderLock >= 0)
            ::close (std::exchange (folderLock, -1));

        return;
    }

    // Set only once the folder has its final name; the destructor uses it to decide whether there
    // is a folder to remove.
    linkFolder = folder;

    // A name that is UTF-8 in a folder that is not is reached through a link to the folder, so that
    // what is made beside the file (a database's journal, a report's temporary copy) lands beside it.
    const auto slash = path.rfind ('/');
    const std::string_view fileName = std::string_view (path).substr (slash + 1);
    // For "set.db" in a folder with a name that is not UTF-8, the link leads to the folder and the
    // file is reached as link/set.db. If the file name itself is not UTF-8, or the file lies
    // directly in the root, the link leads to the path itself.
    const bool linkFolderOfFile = ! fileName.empty() && slash > 0
                                  && isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (fileName.data()), fileName.size());
    const auto target = linkFolderOfFile ? path.substr (0, slash) : path;
    auto name = std::string (bytesOfText (displayFileNameOfPath (fileUriOfBytes (target))));

    // An empty name, "." or ".." cannot name a new link.
    if (name.empty() || name == "." || name == "..")
        name = "file";

    link = folder + "/" + name;

    if (::symlink (target.c_str(), link.c_str()) != 0)
    {
        // Cleared so that the destructor does not unlink a name that was never made; it still
        // removes the folder and releases the lock.
        link.clear();
        return;
    }

    const auto reached = linkFolderOfFile ? link + "/" + std::string (fileName) : link;
    reachable = juce::File (juce::String::fromUTF8 (reached.data(), (int) reached.size()));
}

PluginUtf8PathLink::~PluginUtf8PathLink()
{
    // The order matters: rmdir needs an empty folder, and the lock is released last so that
    // another process's clean-up leaves the folder alone until it is gone. unlink removes the
    // link, not the file it leads to.
    if (! link.empty())
        ::unlink (link.c_str());

    if (! linkFolder.empty())
        ::rmdir (linkFolder.c_str());

    if (folderLock >= 0)
        ::close (folderLock);
}
