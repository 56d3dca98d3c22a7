#include "PluginCommandLine.h"

#include "PluginCommandOutput.h"
#include "PluginDataFolder.h"
#include "PluginFileReplacement.h"
#include "PluginStreamedFileReplacement.h"
#include "PluginJson.h"
#include "PluginPathText.h"
#include "PluginRegularFile.h"
#include "PluginUtf8.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace juce
{
// Set by JUCE's main from the program's own argv (juce_core keeps them for the application object).
extern const char* const* juce_argv;
extern int juce_argc;
} // namespace juce

namespace
{
const char* const applicationName = KEYWISE_PRODUCT_NAME;
const char* const applicationVersion = KEYWISE_PRODUCT_VERSION;

std::string workingFolderBytes()
{
    // The system's own bytes: JUCE's getCurrentWorkingDirectory decodes them as UTF-8.
    std::string folder (4096, '\0');

    while (::getcwd (folder.data(), folder.size()) == nullptr)
    {
        if (errno != ERANGE)
            return "/";

        folder.resize (folder.size() * 2);
    }

    folder.resize (std::strlen (folder.c_str()));
    return folder;
}

bool isUtf8Bytes (std::string_view bytes) noexcept
{
    return isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
}

/** The absolute path a command-line path names, as bytes: one that starts with '/' as it stands,
    anything else below the working folder. */
std::string absolutePathBytes (std::string_view path, std::string_view workingFolder)
{
    if (! path.empty() && path.front() == '/')
        return std::string (path);

    std::string absolute (workingFolder);

    if (absolute.empty() || absolute.back() != '/')
        absolute += '/';

    return absolute.append (path);
}

juce::StringArray readProcessCommandLine()
{
    const auto workingFolder = workingFolderBytes();
    juce::StringArray arguments;

    // The application object's arguments, once JUCE's main has run; command-line tools and the
    // developer suite run without one, so fall back to the kernel's copy.
    if (juce::juce_argv != nullptr && juce::juce_argc > 1)
    {
        for (int i = 1; i < juce::juce_argc; ++i)
            arguments.add (commandLineArgumentText (juce::juce_argv[i], workingFolder));

        return arguments;
    }

    // Read to its end: the kernel reports the file's size as 0, so JUCE's file readers, which read
    // as many bytes as the size says, would find it empty.
    std::ifstream stream ("/proc/self/cmdline", std::ios::binary);
    const std::string raw ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
    return commandLineArgumentsOfBytes (raw, workingFolder);
}

void addListedPath (const juce::String& text, juce::StringArray& paths, std::unordered_set<std::string>& seen)
{
    // A plain UTF-8 name is kept as given (a relative one is resolved where it is used); a file URI
    // becomes the path text of the bytes it names, and a name that is no UTF-8 (a JSON reader may
    // hand one on) the URI of its absolute path, so no text that is not UTF-8 goes further. Two
    // entries are one when they name the same bytes.
    const auto path = isUtf8Text (text) && ! isFileUriText (text) ? text : resolveCommandLinePath (text);

    if (path.isNotEmpty() && seen.emplace (bytesOfPathText (path)).second)
        paths.add (path);
}

// What a tool writes goes on as written: standard output, or a file with every line feed not
// already preceded by a carriage return written as CR LF (CrLfOutputStream, which withCrLfLineEnds uses too). Standard
// output counts as written whatever the reader does with it, as it always has for the tools.
class StandardOutputStream : public juce::OutputStream
{
public:
    void flush() override { std::fflush (stdout); }
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t numBytes) override
    {
        position += (juce::int64) numBytes;

        // An empty write may come with no buffer at all, which fwrite must not be handed.
        if (numBytes > 0)
            std::fwrite (data, 1, numBytes, stdout);

        return true;
    }

private:
    juce::int64 position = 0;
};

class CrLfOutputStream : public juce::OutputStream
{
public:
    explicit CrLfOutputStream (juce::OutputStream& targetStream) : target (targetStream) {}

    void flush() override { target.flush(); }
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return target.getPosition(); }

    bool write (const void* data, size_t numBytes) override
    {
        const auto* bytes = static_cast<const char*> (data);
        size_t start = 0;

        for (size_t i = 0; i < numBytes; ++i)
        {
            if (bytes[i] == '\n' && (i > 0 ? bytes[i - 1] : previous) != '\r')
            {
                if (! target.write (bytes + start, i - start) || ! target.write ("\r", 1))
                    return false;

                start = i;
            }
        }

        if (numBytes > 0)
            previous = bytes[numBytes - 1];

        return target.write (bytes + start, numBytes - start);
    }

private:
    juce::OutputStream& target;
    char previous = 0;
};
} // namespace

juce::ArgumentList getProcessArguments()
{
    return juce::ArgumentList (juce::String(), readProcessCommandLine());
}

bool hasCommandLineOption (const juce::String& option)
{
    return getProcessArguments().containsOption (option);
}

bool isUnitTestMode()
{
    static const bool unitTests = hasCommandLineOption ("--unit-tests");
    return unitTests;
}

bool isCaptureMode()
{
    static const bool capture = hasCommandLineOption ("--capture") || hasCommandLineOption ("--captureName");
    return capture;
}

juce::File getCaptureStateDirectory()
{
    if (! isCaptureMode())
        return {};

    auto arguments = getProcessArguments();

    if (! arguments.containsOption ("--captureState"))
        return {};

    auto value = arguments.getValueForOption ("--captureState").trim();

    if (value.isEmpty())
        return {};

    return resolveCommandLineOptionFile (value);
}

juce::File getAppDataDirectory()
{
    if (isCaptureMode())
        return getCaptureStateDirectory();

    // A folder whose name is no UTF-8 can be no juce::File, and every store takes its files from
    // this one: the program then has no data folder, and says why (describeMissingAppDataDirectory).
    const auto root = findDataRoot();

    if (root.bytes.empty() || ! isUtf8Bytes (root.bytes))
        return {};

    const auto folder = fileOfAbsolutePath (dataFolderPathText (root));
    return makeDataFolder (folder).wasOk() ? folder : juce::File();
}

juce::String getProductNameAndVersion()
{
    static const juce::String text = juce::String (applicationName) + " v" + applicationVersion;
    return text;
}

juce::String getCommandLineOptionValue (const juce::ArgumentList& arguments, const juce::String& option)
{
    if (! arguments.containsOption (option))
        return {};

    return arguments.getValueForOption (option);
}

juce::String commandLineArgumentText (std::string_view bytes, std::string_view workingFolder)
{
    bytes = bytes.substr (0, std::min (bytes.find ('\0'), bytes.size()));

    if (isUtf8Bytes (bytes))
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

    // Only valid UTF-8 may become a juce::String (its iterators trust the bytes), so the value of
    // "--option=value", or the whole argument, is kept as the file URI of the path it names.
    const auto equals = bytes.find ('=');
    const bool isOption = bytes.size() > 1 && bytes.front() == '-' && equals != std::string_view::npos
                          && isUtf8Bytes (bytes.substr (0, equals));
    const auto value = isOption ? bytes.substr (equals + 1) : bytes;
    const auto uri = fileUriOfBytes (absolutePathBytes (value, workingFolder));
    return isOption ? juce::String::fromUTF8 (bytes.data(), (int) equals + 1) + uri : uri;
}

juce::StringArray commandLineArgumentsOfBytes (std::string_view raw, std::string_view workingFolder)
{
    juce::StringArray arguments;
    bool first = true;

    for (size_t start = 0; start < raw.size();)
    {
        const auto end = std::min (raw.find ('\0', start), raw.size());

        if (! first && end > start)
            arguments.add (commandLineArgumentText (raw.substr (start, end - start), workingFolder));

        first = false;
        start = end + 1;
    }

    return arguments;
}

juce::StringArray getProcessArgumentTexts()
{
    return readProcessCommandLine();
}

juce::String getProcessCommandLineText()
{
    // Joined as JUCE joins its own list: an argument with a space in quotes.
    juce::String line;

    for (const auto& argument : readProcessCommandLine())
        line << (argument.containsChar (' ') && ! argument.isQuotedString() ? argument.quoted ('"') : argument) << ' ';

    return line.trim();
}

juce::File resolveCommandLineOptionFile (const juce::String& value)
{
    // A URI naming bytes that are no UTF-8 names no juce::File (fileOfAbsolutePath gives none).
    if (bytesOfFileUri (value).has_value())
        return fileOfAbsolutePath (resolveCommandLinePath (value));

    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}

juce::String withLinkNamedAsItsPath (const juce::String& message, const PluginUtf8PathLink& link, const juce::String& pathText)
{
    const auto& linkPath = link.getFile().getFullPathName();

    if (linkPath.isEmpty() || ! isFileUriText (pathText))
        return message;

    return message.replace (linkPath, displayTextOfPath (pathText));
}

juce::String resolveCommandLinePath (const juce::String& text)
{
    // A path that is no UTF-8 came as its URI ("file:///..." or "file:/..."). Cut and tidied by
    // bytes: JUCE's own tidying reads the path as characters, which such bytes throw off.
    const auto uriBytes = bytesOfFileUri (text);
    const auto absolute = absolutePathBytes (uriBytes.has_value() ? std::string_view (*uriBytes) : bytesOfText (text), workingFolderBytes());
    return pathTextOfBytes (normaliseAbsolutePathBytes (absolute));
}

namespace
{
void addPathsFromListFile (const juce::File& listFile, juce::StringArray& paths, std::unordered_set<std::string>& seen)
{
    // The program's own reader: it refuses nesting deeper than any list, where JUCE's would run off
    // the end of the stack.
    juce::StringArray entries;

    if (PluginJson::parseListEntries (loadRegularFileAsString (listFile), entries).failed())
        return;

    for (const auto& entry : entries)
        addListedPath (entry, paths, seen);
}
} // namespace

void addPathsFromListFile (const juce::File& listFile, juce::StringArray& paths)
{
    std::unordered_set<std::string> seen;

    for (const auto& path : paths)
        seen.emplace (bytesOfPathText (path));

    addPathsFromListFile (listFile, paths, seen);
}

juce::StringArray collectOptionPaths (const juce::ArgumentList& arguments,
                                      const juce::String& option,
                                      const juce::String& listFileOption)
{
    // Each path once, in the order first given; a set of the paths seen keeps a long list linear.
    juce::StringArray paths;
    std::unordered_set<std::string> seen;

    for (auto& argument : arguments.arguments)
    {
        if (! (argument == option))
            continue;

        // Cut at the '=' byte. The argument is UTF-8 (a value that is not came as its URI), so the
        // bytes after the '=' are too.
        const auto bytes = bytesOfText (argument.text);
        const auto equals = bytes.find ('=');

        if (equals != std::string_view::npos && equals >= 1)
            addListedPath (juce::String::fromUTF8 (bytes.data() + equals + 1, (int) (bytes.size() - equals - 1)), paths, seen);
    }

    if (listFileOption.isNotEmpty() && arguments.containsOption (listFileOption))
    {
        // A list whose path is no UTF-8 is read through a link whose path is.
        const PluginUtf8PathLink list (resolveCommandLinePath (arguments.getValueForOption (listFileOption)));
        addPathsFromListFile (list.getFile(), paths, seen);
    }

    return paths;
}

void writeToStandardError (const juce::String& text)
{
    std::fwrite (text.toRawUTF8(), 1, text.getNumBytesAsUTF8(), stderr);
    std::fflush (stderr);
}

juce::String withCrLfLineEnds (const juce::String& text)
{
    // Built on the UTF-8 bytes (a line feed or carriage return is never part of a longer
    // sequence), as the output file is: appending to a juce::String measures it again every time,
    // which made a document of some hundred kilobytes take seconds.
    juce::MemoryOutputStream bytes (text.getNumBytesAsUTF8() + 64);
    CrLfOutputStream stream (bytes);
    stream.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return bytes.toUTF8();
}

bool writeCommandOutput (const juce::ArgumentList& arguments,
                         const juce::String& outputOption,
                         const juce::String& label,
                         const juce::String& text)
{
    return writeCommandOutput (arguments, outputOption, label, [&text] (juce::OutputStream& stream) {
        return stream.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    });
}

bool writeCommandOutput (const juce::ArgumentList& arguments,
                         const juce::String& outputOption,
                         const juce::String& label,
                         const std::function<bool (juce::OutputStream&)>& writeText)
{
    if (! arguments.containsOption (outputOption))
    {
        StandardOutputStream stream;
        const bool written = writeText (stream);
        stream.flush();
        return written;
    }

    const auto named = resolveCommandLinePath (arguments.getValueForOption (outputOption));
    const auto folder = parentOfPath (named);

    // The folders by the system's own calls, and the file written through a link whose path is
    // UTF-8 when its own is not.
    createFolderAtPath (folder);

    // A name that is no UTF-8 is written under a UTF-8 name beside it and then given its own.
    const auto bytes = bytesOfPathText (named);
    const bool nameIsUtf8 = isUtf8Bytes (std::string_view (bytes).substr (bytes.rfind ('/') + 1));
    const auto staged = nameIsUtf8 ? named : childOfPath (folder, ".keywise-output-" + juce::String (::getpid()) + ".part");
    const PluginUtf8PathLink reachable (staged);

    auto written = replaceFileWithWriter (reachable.getFile(), [&writeText] (juce::OutputStream& file) {
        CrLfOutputStream stream (file);
        return writeText (stream);
    });

    if (written && ! nameIsUtf8)
        written = renamePath (staged, named);

    if (! written && ! nameIsUtf8)
        removeFileAtPath (staged);

    if (! written)
    {
        // A name that is no UTF-8 without a link to it: the reason is the user's to mend.
        const auto unreachable = reachable.getFile() == juce::File() && isFileUriText (staged);
        writeToStandardError ("Failed to write " + label + ": " + displayTextOfPath (named)
                              + (unreachable ? ". " + describeUnreachablePath (named) : juce::String()) + "\n");
    }

    return written;
}
