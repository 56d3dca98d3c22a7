// Random byte strings as file names through every reader that turns outside bytes into the
// program's texts: the command-line reader and the tools' option reading, the list-file reader and
// the path helpers. Each text they make must be well-formed UTF-8, and a name that is no UTF-8
// must come back as its own bytes from the URI that stands for it. Under AddressSanitizer and
// UndefinedBehaviorSanitizer any memory fault ends the run. KEYWISE_FUZZ_NAMES sets the number of
// strings (default 20000), KEYWISE_FUZZ_SEED the seed.

#include "KeywiseTestFolder.h"
#include "PluginCommandLine.h"
#include "PluginPathText.h"
#include "PluginUtf8.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

namespace
{
int environmentNumber (const char* name, int fallback)
{
    const auto* value = std::getenv (name);
    return value != nullptr && *value != '\0' ? std::atoi (value) : fallback;
}

bool isUtf8 (const juce::String& text)
{
    const auto bytes = bytesOfText (text);
    return isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
}

// Mostly the bytes that throw a UTF-8 reader off, and the ones that mean something in a path,
// an option or a URI.
std::string randomName (std::mt19937& random)
{
    static const unsigned char telling[] = { 0x80, 0xbf, 0xc0, 0xc1, 0xc2, 0xc3, 0xdf, 0xe0, 0xe3, 0xed, 0xef, 0xf0, 0xf4,
                                             0xf5, 0xf8, 0xfc, 0xfe, 0xff, '/', '.', '=', '-', '%', '~', ' ', 'a', 0 };
    std::uniform_int_distribution<int> length (0, 24), coin (0, 2), any (0, 255);
    std::uniform_int_distribution<size_t> pick (0, std::size (telling) - 1);
    std::string name ((size_t) length (random), '\0');

    for (auto& byte : name)
        byte = (char) (coin (random) == 0 ? any (random) : telling[pick (random)]);

    return name;
}

std::string untilZero (const std::string& bytes)
{
    return bytes.substr (0, std::min (bytes.find ('\0'), bytes.size()));
}

// A JSON string of the bytes as they are, only '"', '\' and control bytes escaped.
std::string jsonStringOfBytes (const std::string& bytes)
{
    static const char* const digits = "0123456789abcdef";
    std::string json ("\"");

    for (const auto byte : bytes)
    {
        const auto c = (unsigned char) byte;

        if (c == '"' || c == '\\')
            json.append (1, '\\').append (1, (char) c);
        else if (c < 0x20)
            json.append ("\\u00").append (1, digits[c >> 4]).append (1, digits[c & 15]);
        else
            json += (char) c;
    }

    return json + "\"";
}
} // namespace

TEST (KeywiseFileNameFuzz, RandomNamesThroughTheCommandLineTheListFilesAndThePathHelpers)
{
    const auto count = environmentNumber ("KEYWISE_FUZZ_NAMES", 20000);
    std::mt19937 random ((unsigned) environmentNumber ("KEYWISE_FUZZ_SEED", 104));
    KeywiseTestFolder folder { "keywise-name-fuzz" };
    const auto listFile = folder.folder.getChildFile ("list.json");
    const std::string workingFolders[] = { "/work", "/work/d\xf0", "/w\xc3" };
    std::string arrayList ("["), objectList ("{");
    int listed = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto name = randomName (random);
        const auto& workingFolder = workingFolders[(size_t) i % std::size (workingFolders)];
        const auto value = untilZero (name);

        // The command-line reader, then the tools' reading of a path option.
        std::string raw ("program");
        raw.append (1, '\0').append ("--in=").append (name).append (1, '\0').append (name).append (1, '\0');
        const auto arguments = commandLineArgumentsOfBytes (raw, workingFolder);

        for (const auto& argument : arguments)
            ASSERT_TRUE (isUtf8 (argument)) << i;

        const auto paths = collectOptionPaths (juce::ArgumentList (juce::String(), arguments), "--in", {});

        for (const auto& path : paths)
        {
            ASSERT_TRUE (isUtf8 (path)) << i;
            const auto file = resolveCommandLinePath (path);
            ASSERT_TRUE (bytesOfText (file.getFullPathName()).substr (0, 1) == "/") << i;
        }

        const bool valueIsUtf8 = isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (value.data()), value.size());

        if (! valueIsUtf8)
        {
            ASSERT_EQ (paths.size(), 1) << i;
            const auto absolute = value.front() == '/' ? value : workingFolder + "/" + value;
            ASSERT_EQ (bytesOfText (pathOfFileUri (paths[0]).value_or ("-")), absolute) << i;
        }

        // The path helpers, on the bytes as a folder walk hands them on.
        const auto text = textOfBytes (name);
        const auto uri = fileUriForPath (text);
        ASSERT_TRUE (isUtf8 (uri)) << i;
        ASSERT_TRUE (isUtf8 (pathAsUtf8Text (text))) << i;
        ASSERT_TRUE (isUtf8 (displayFileNameOfPath (text))) << i;
        ASSERT_TRUE (isUtf8 (withInvalidUtf8Replaced (text))) << i;

        if (! value.empty() && value.front() == '/')
        {
            ASSERT_EQ (bytesOfText (pathOfFileUri (uri).value_or ("-")), value) << i;
            ASSERT_EQ (bytesOfText (pathOfUtf8Text (pathAsUtf8Text (text))), value) << i;
        }

        // The list reader, a few hundred names a list, as an array and as a report's member names.
        arrayList += (listed > 0 ? "," : "") + jsonStringOfBytes (name);
        objectList += (listed > 0 ? "," : "") + jsonStringOfBytes (name) + ":{}";

        if (++listed == 200 || i == count - 1)
        {
            for (const auto* list : { &arrayList, &objectList })
            {
                std::ofstream (listFile.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc)
                    << *list << (list == &arrayList ? "]" : "}");
                juce::StringArray read;
                addPathsFromListFile (listFile, read);

                for (const auto& path : read)
                    ASSERT_TRUE (isUtf8 (path)) << i;
            }

            arrayList = "[";
            objectList = "{";
            listed = 0;
        }
    }
}
