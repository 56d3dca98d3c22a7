#include "PluginCommandLine.h"

#include "PluginCommandOutput.h"
#include "PluginFileReplacement.h"
#include "PluginStreamedFileReplacement.h"
#include "PluginJson.h"
#include "PluginPathText.h"
#include "PluginRegularFile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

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

juce::StringArray readProcessCommandLine()
{
    // Each argument from its own bytes: JUCE's list sizes an argument by decoding it as UTF-8,
    // which goes wrong for a file name that is no UTF-8.
    juce::StringArray arguments;

    // The application object's arguments, once JUCE's main has run; command-line tools and the
    // developer suite run without one, so fall back to the kernel's copy.
    if (juce::juce_argv != nullptr && juce::juce_argc > 1)
    {
        for (int i = 1; i < juce::juce_argc; ++i)
            arguments.add (textOfBytes (juce::juce_argv[i]));

        return arguments;
    }

    // Read to its end: the kernel reports the file's size as 0, so JUCE's file readers, which read
    // as many bytes as the size says, would find it empty.
    std::ifstream stream ("/proc/self/cmdline", std::ios::binary);
    const std::string raw ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
    bool first = true;

    for (size_t start = 0; start < raw.size();)
    {
        const auto end = std::min (raw.find ('\0', start), raw.size());

        if (! first && end > start)
            arguments.add (textOfBytes (std::string_view (raw).substr (start, end - start)));

        first = false;
        start = end + 1;
    }

    return arguments;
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

    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}

juce::File getAppDataDirectory()
{
    if (isCaptureMode())
        return getCaptureStateDirectory();

    // The per-user data root of the freedesktop base-directory rules.
    juce::File base;
    auto xdgDataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    if (juce::File::isAbsolutePath (xdgDataHome))
        base = juce::File (xdgDataHome);
    else
    {
        auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});

        if (! juce::File::isAbsolutePath (home))
            return {};

        base = juce::File (home).getChildFile (".local/share");
    }

    auto folder = base.getChildFile (applicationName);

    if (! folder.isDirectory())
    {
        if (! folder.createDirectory())
            return {};

        // Library, Mixes and credentials are the user's alone.
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    }

    return folder;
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

juce::File resolveCommandLinePath (const juce::String& text)
{
    if (text.startsWithChar ('/'))
        return juce::File (text);

    return juce::File (juce::File::getCurrentWorkingDirectory().getFullPathName() + "/" + text);
}

void addPathsFromListFile (const juce::File& listFile, juce::StringArray& paths)
{
    juce::var parsed;

    // The program's own reader: it refuses nesting deeper than any list, where JUCE's would run off
    // the end of the stack.
    if (PluginJson::parse (loadRegularFileAsString (listFile), parsed).failed())
        return;

    if (auto* array = parsed.getArray())
    {
        for (auto& element : *array)
            if (element.isString())
                paths.addIfNotAlreadyThere (element.toString());

        return;
    }

    if (auto* object = parsed.getDynamicObject())
        for (auto& property : object->getProperties())
            paths.addIfNotAlreadyThere (property.name.toString());
}

juce::StringArray collectOptionPaths (const juce::ArgumentList& arguments,
                                      const juce::String& option,
                                      const juce::String& listFileOption)
{
    juce::StringArray paths;

    for (auto& argument : arguments.arguments)
    {
        if (! (argument == option))
            continue;

        auto equals = argument.text.indexOfChar ('=');

        if (equals < 1)
            continue;

        auto value = argument.text.substring (equals + 1);

        if (value.isNotEmpty())
            paths.addIfNotAlreadyThere (value);
    }

    if (listFileOption.isNotEmpty() && arguments.containsOption (listFileOption))
        addPathsFromListFile (resolveCommandLinePath (arguments.getValueForOption (listFileOption)), paths);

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

    auto target = resolveCommandLinePath (arguments.getValueForOption (outputOption));
    target.getParentDirectory().createDirectory();

    const bool written = replaceFileWithWriter (target, [&writeText] (juce::OutputStream& file) {
        CrLfOutputStream stream (file);
        return writeText (stream);
    });

    if (! written)
    {
        writeToStandardError ("Failed to write " + label + ": " + target.getFullPathName() + "\n");
    }

    return written;
}
