#include "PluginPathText.h"

#include "PluginRegularFile.h"
#include "PluginTemporaryFolder.h"
#include "PluginUtf8.h"

#include <cstring>
#include <string>
#include <vector>
#include <cstdlib>
#include <unistd.h>

namespace
{
const char* const fileScheme = "file://";

bool isKeptInUri (unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'
           || c == '~' || c == '/';
}

/** ASCII letters compared ignoring case; the text may hold any bytes. */
bool startsWithAsciiIgnoringCase (std::string_view text, std::string_view prefix) noexcept
{
    if (text.size() < prefix.size())
        return false;

    for (size_t i = 0; i < prefix.size(); ++i)
        if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) text[i]) != (juce::juce_wchar) prefix[i])
            return false;

    return true;
}

int hexValue (char c) noexcept
{
    return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c);
}
} // namespace

std::string_view bytesOfText (const juce::String& text) noexcept
{
    const auto* raw = text.toRawUTF8();
    return { raw, std::strlen (raw) };
}

juce::String textOfBytes (std::string_view bytes)
{
    const auto size = bytes.find ('\0');
    const auto length = size == std::string_view::npos ? bytes.size() : size;

    // The explicit count makes JUCE copy the bytes as they are.
    return length > 0 ? juce::String::fromUTF8 (bytes.data(), (int) length) : juce::String();
}

bool isUtf8Text (const juce::String& text) noexcept
{
    const auto bytes = bytesOfText (text);
    return isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
}

juce::String fileUriForPath (const juce::String& path)
{
    static const char* const digits = "0123456789ABCDEF";
    const auto bytes = bytesOfText (path);
    std::string uri (fileScheme);
    uri.reserve (uri.size() + bytes.size() * 3);

    for (const auto byte : bytes)
    {
        const auto c = (unsigned char) byte;

        if (isKeptInUri (c))
        {
            uri += (char) c;
        }
        else
        {
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 15];
        }
    }

    return textOfBytes (uri);
}

std::optional<juce::String> pathOfFileUri (const juce::String& uri)
{
    auto rest = bytesOfText (uri);

    // "file:/path" is the form without an authority (RFC 8089), the same path.
    if (startsWithAsciiIgnoringCase (rest, fileScheme))
    {
        rest.remove_prefix (std::strlen (fileScheme));

        if (startsWithAsciiIgnoringCase (rest, "localhost/"))
            rest.remove_prefix (9);
    }
    else if (startsWithAsciiIgnoringCase (rest, "file:/"))
    {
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

        if (i + 2 >= rest.size() || hexValue (rest[i + 1]) < 0 || hexValue (rest[i + 2]) < 0)
            return std::nullopt;

        const auto byte = (char) ((hexValue (rest[i + 1]) << 4) | hexValue (rest[i + 2]));

        if (byte == '\0')
            return std::nullopt;

        path += byte;
        i += 2;
    }

    return textOfBytes (path);
}

juce::String pathAsUtf8Text (const juce::String& path)
{
    return isUtf8Text (path) ? path : fileUriForPath (path);
}

juce::String pathOfUtf8Text (const juce::String& text)
{
    if (! startsWithAsciiIgnoringCase (bytesOfText (text), fileScheme))
        return text;

    return pathOfFileUri (text).value_or (text);
}

juce::String normaliseAbsolutePath (const juce::String& absolutePath)
{
    const std::string_view path (absolutePath.toRawUTF8()); // every byte, also of a name that is no UTF-8
    std::vector<std::string_view> parts;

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

    return juce::String::fromUTF8 (joined.data(), (int) joined.size());
}

juce::File fileOfAbsolutePath (const juce::String& absolutePath)
{
    return juce::File::createFileWithoutCheckingPath (normaliseAbsolutePath (absolutePath));
}

juce::String displayFileNameOfPath (const juce::String& path)
{
    return withInvalidUtf8Replaced (splitPathAtLast (path, '/').after);
}

PluginUtf8PathLink::PluginUtf8PathLink (const juce::File& file)
{
    const auto& path = file.getFullPathName();

    if (isUtf8Text (path))
    {
        reachable = file;
        return;
    }

    const auto temporary = getUserTemporaryDirectory();

    if (temporary == juce::File())
        return;

    // mkdtemp makes the folder with mode 0700 under a name no other process holds.
    std::string folder = std::string (bytesOfText (temporary.getFullPathName())) + "/keywise-path-XXXXXX";

    if (::mkdtemp (folder.data()) == nullptr)
        return;

    linkFolder = folder;

    // A name that is UTF-8 in a folder that is not is reached through a link to the folder, so that
    // what is made beside the file (a database's journal, a report's temporary copy) lands beside it.
    const auto split = splitPathAtLast (path, '/');
    const bool linkFolderOfFile = split.found && isUtf8Text (split.after) && split.after.isNotEmpty() && split.before.isNotEmpty();
    const auto& target = linkFolderOfFile ? split.before : path;
    auto name = std::string (bytesOfText (displayFileNameOfPath (target)));

    if (name.empty() || name == "." || name == "..")
        name = "file";

    link = folder + "/" + name;

    if (::symlink (std::string (bytesOfText (target)).c_str(), link.c_str()) != 0)
    {
        link.clear();
        return;
    }

    reachable = juce::File (textOfBytes (linkFolderOfFile ? link + "/" + std::string (bytesOfText (split.after)) : link));
}

PluginUtf8PathLink::~PluginUtf8PathLink()
{
    if (! link.empty())
        ::unlink (link.c_str());

    if (! linkFolder.empty())
        ::rmdir (linkFolder.c_str());
}
