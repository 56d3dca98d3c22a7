// Random byte strings as file names through every reader that turns outside bytes into the
// program's texts: the command-line reader and the tools' option reading, the list-file reader, a
// folder walk's listing of real files and the path helpers. Each text they make must be
// well-formed UTF-8, and every path text must give back the bytes it stands for. Under AddressSanitizer and
// UndefinedBehaviorSanitizer any memory fault ends the run. KEYWISE_FUZZ_NAMES sets the number of
// strings (default 20000), KEYWISE_FUZZ_SEED the seed.

#include "KeywiseTestFolder.h"
#include "PluginCommandLine.h"
#include "PluginPathText.h"
#include "PluginUtf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <unistd.h>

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
    const auto namesFolder = pathTextOfFile (folder.folder.getChildFile ("names"));
    const auto folderBytes = bytesOfPathText (namesFolder);
    ASSERT_TRUE (createFolderAtPath (namesFolder));
    std::set<std::string> created;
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
            const auto resolved = resolveCommandLinePath (path);
            ASSERT_TRUE (isUtf8 (resolved)) << i;
            ASSERT_EQ (bytesOfPathText (resolved).substr (0, 1), "/") << i;
        }

        const bool valueIsUtf8 = isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (value.data()), value.size());

        if (! valueIsUtf8)
        {
            ASSERT_EQ (paths.size(), 1) << i;
            const auto absolute = value.front() == '/' ? value : workingFolder + "/" + value;
            ASSERT_EQ (bytesOfPathText (paths[0]), normaliseAbsolutePathBytes (absolute)) << i;
        }

        // The path helpers, on an absolute path of the bytes as a folder walk hands them on.
        const auto path = "/" + value;
        const auto text = pathTextOfBytes (path);
        ASSERT_TRUE (isUtf8 (text)) << i;
        ASSERT_EQ (bytesOfPathText (text), path) << i;
        ASSERT_EQ (isFileUriText (text), ! valueIsUtf8) << i;
        ASSERT_EQ (bytesOfFileUri (fileUriOfBytes (path)).value_or ("-"), path) << i;
        ASSERT_EQ (bytesOfPathText (pathAsUtf8Text (text)), path) << i;
        ASSERT_TRUE (isUtf8 (displayTextOfPath (text))) << i;
        ASSERT_TRUE (isUtf8 (displayFileNameOfPath (text))) << i;
        ASSERT_TRUE (isUtf8 (parentOfPath (text))) << i;
        ASSERT_EQ (bytesOfPathText (normaliseAbsolutePath (text)), normaliseAbsolutePathBytes (path)) << i;

        // A real file of that name, for the folder listing below.
        auto fileName = value.substr (0, 255);
        std::replace (fileName.begin(), fileName.end(), '/', '_');

        if (! fileName.empty() && fileName != "." && fileName != ".." && created.insert (folderBytes + "/" + fileName).second)
        {
            const auto descriptor = ::open ((folderBytes + "/" + fileName).c_str(), O_CREAT | O_WRONLY, 0600);
            ASSERT_GE (descriptor, 0) << i;
            ::close (descriptor);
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

            // The folder walk's listing names every file by a path text of its own bytes.
            int error = -1;
            std::set<std::string> listedBytes;

            for (const auto& entry : listFolderPaths (namesFolder, &error))
            {
                ASSERT_TRUE (isUtf8 (entry)) << i;
                listedBytes.insert (bytesOfPathText (entry));
                ASSERT_TRUE (removeFileAtPath (entry)) << i;
            }

            ASSERT_EQ (error, 0) << i;
            ASSERT_EQ (listedBytes, created) << i;
            created.clear();
        }
    }
}
