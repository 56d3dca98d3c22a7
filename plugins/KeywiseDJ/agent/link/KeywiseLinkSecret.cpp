#include "KeywiseLinkSecret.h"

#include "PluginCommandLine.h"
#include "PluginUtf8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int hexDigits = (int) KeywiseLinkSecret::size * 2;

juce::String describe (const juce::File& file)
{
    return "The Keywise DJ library agent secret " + file.getFullPathName();
}

int hexValue (juce::juce_wchar c)
{
    if (c >= '0' && c <= '9')
        return (int) (c - '0');

    if (c >= 'a' && c <= 'f')
        return (int) (c - 'a') + 10;

    return -1;
}

// The target text of a symbolic link, empty when the path is no link.
juce::String readLinkTarget (const juce::File& file)
{
    char target[4096];
    const auto length = ::readlink (file.getFullPathName().toRawUTF8(), target, sizeof (target));
    return length > 0 ? utf8TextWithReplacements (reinterpret_cast<const uint8_t*> (target), (size_t) length) : juce::String();
}

bool writeAll (int handle, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (handle, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        data += written;
        size -= (size_t) written;
    }

    return true;
}
}

juce::String describeUnsafeFolder (const juce::File& folder)
{
    struct stat info
    {
    };

    // A folder that does not exist (yet) holds nothing to plant.
    if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    // Others who may write the folder can replace any file in it, unless the sticky bit keeps them
    // to their own files and the folder is ours. Group writing is left alone: with a private group
    // per user, folders made under umask 002 are group-writable for that user alone.
    const bool ownSticky = (info.st_mode & S_ISVTX) != 0 && info.st_uid == ::geteuid();

    if ((info.st_mode & S_IWOTH) != 0 && ! ownSticky)
        return "its folder " + folder.getFullPathName() + " can be changed by other users";

    return {};
}

KeywiseLinkSecret::~KeywiseLinkSecret()
{
    ::explicit_bzero (bytes.data(), bytes.size());
}

bool KeywiseLinkSecret::operator== (const KeywiseLinkSecret& other) const noexcept
{
    return set == other.set && bytes == other.bytes;
}

bool fillWithRandomBytes (uint8_t* destination, size_t count)
{
    while (count > 0)
    {
        const auto got = ::getrandom (destination, count, 0);

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            return false;

        destination += got;
        count -= (size_t) got;
    }

    return true;
}

bool KeywiseLinkSecret::generate (KeywiseLinkSecret& secret)
{
    KeywiseLinkSecret fresh;

    if (! fillWithRandomBytes (fresh.bytes.data(), fresh.bytes.size()))
        return false;

    fresh.set = true;
    secret = fresh;
    return true;
}

bool KeywiseLinkSecret::fromHexText (const juce::String& text, KeywiseLinkSecret& secret)
{
    if (text.length() != hexDigits)
        return false;

    KeywiseLinkSecret parsed;
    auto chars = text.getCharPointer();

    for (auto& byte : parsed.bytes)
    {
        const auto high = hexValue (chars.getAndAdvance());
        const auto low = hexValue (chars.getAndAdvance());

        if (high < 0 || low < 0)
            return false;

        byte = (uint8_t) (high * 16 + low);
    }

    parsed.set = true;
    secret = parsed;
    return true;
}

juce::String KeywiseLinkSecret::toHexText() const
{
    return juce::String::toHexString (bytes.data(), (int) bytes.size(), 0);
}

juce::File KeywiseLinkSecret::getDefaultFile()
{
    const auto folder = getAppDataDirectory();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("library-agent-secret");
}

juce::String KeywiseLinkSecret::readFile (const juce::File& file, KeywiseLinkSecret& secret)
{
    bool missing = false;
    return readFile (file, secret, missing);
}

juce::String KeywiseLinkSecret::readFile (const juce::File& file, KeywiseLinkSecret& secret, bool& missing)
{
    missing = false;

    if (file == juce::File())
        return "The Keywise DJ library agent secret has no folder (set HOME or XDG_DATA_HOME)";

    if (const auto folderError = describeUnsafeFolder (file.getParentDirectory()); folderError.isNotEmpty())
        return describe (file) + " was not used: " + folderError;

    // Without O_NONBLOCK a named pipe in its place would hold the open until some writer came.
    const auto handle = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);

    if (handle < 0)
    {
        const auto openError = errno;

        // A link whose target is gone is not a missing secret: writing a new one would not replace it.
        if (openError == ENOENT)
            if (const auto target = readLinkTarget (file); target.isNotEmpty())
                return describe (file) + " is a link to " + target + ", which does not exist";

        missing = openError == ENOENT;
        return missing ? describe (file) + " does not exist"
                       : describe (file) + " could not be opened: " + juce::String (std::strerror (openError));
    }

    // Checked on the open file itself, so a file swapped in after the check is never read.
    struct stat info
    {
    };
    juce::String error;
    char text[hexDigits + 2] {};
    ssize_t length = 0;

    if (::fstat (handle, &info) != 0 || ! S_ISREG (info.st_mode))
        error = describe (file) + " is not a regular file";
    else if (info.st_uid != ::geteuid())
        error = describe (file) + " belongs to another user, so it was not used";
    else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        error = describe (file) + " can be read or changed by other users, so it was not used";
    else
    {
        do
            length = ::read (handle, text, sizeof (text));
        while (length < 0 && errno == EINTR);

        if (length < 0)
            error = describe (file) + " could not be read";
    }

    ::close (handle);

    if (error.isEmpty())
    {
        // One trailing line feed is allowed, for a file that was written by hand.
        auto content = utf8TextWithReplacements (reinterpret_cast<const uint8_t*> (text), (size_t) juce::jmax ((ssize_t) 0, length));

        if (content.endsWithChar ('\n'))
            content = content.dropLastCharacters (1);

        if (! fromHexText (content, secret))
            error = describe (file) + " is not 64 lower-case hexadecimal digits";
    }

    ::explicit_bzero (text, sizeof (text));
    return error;
}

juce::String KeywiseLinkSecret::readOrCreateFile (const juce::File& file, KeywiseLinkSecret& secret)
{
    bool missing = false;
    auto error = readFile (file, secret, missing);

    if (! missing)
        return error;

    KeywiseLinkSecret fresh;

    if (! generate (fresh))
        return "The system could not provide random bytes for the Keywise DJ library agent secret";

    if (! file.getParentDirectory().isDirectory() && ! file.getParentDirectory().createDirectory())
        return "The Keywise DJ library agent secret could not be written to " + file.getFullPathName();

    // mkostemp creates the file with mode 0600 and a name no other process can have taken.
    auto temporaryName = file.getParentDirectory().getChildFile (".library-agent-secret-XXXXXX").getFullPathName().toStdString();
    const auto handle = ::mkostemp (temporaryName.data(), O_CLOEXEC);

    if (handle < 0)
        return "The Keywise DJ library agent secret could not be written to " + file.getFullPathName();

    const auto hex = fresh.toHexText();
    const bool written = ::fchmod (handle, S_IRUSR | S_IWUSR) == 0
                         && writeAll (handle, hex.toRawUTF8(), (size_t) hex.getNumBytesAsUTF8())
                         && ::fsync (handle) == 0;
    const bool closed = ::close (handle) == 0;

    // A link never replaces a file: when another process wrote the secret meanwhile, its key wins
    // and every process ends up with the same one.
    const bool linked = written && closed && ::link (temporaryName.c_str(), file.getFullPathName().toRawUTF8()) == 0;
    const auto linkError = errno;
    ::unlink (temporaryName.c_str());

    if (! linked && ! (written && closed && linkError == EEXIST))
        return "The Keywise DJ library agent secret could not be written to " + file.getFullPathName();

    return readFile (file, secret);
}
