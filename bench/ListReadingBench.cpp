// The tools' reading of a list of input paths: a JSON list file of distinct paths (an array, and a
// detection report's object of members) read by collectOptionPaths, as --keywise-detect-inputs and
// --keywise-scan-inputs read one before the first file is touched. It prints the wall and processor
// time for each form at each size.
//
//   ListReadingBench [entries ...]   (default 10000 30000 100000)

#include "PluginCommandLine.h"
#include "PluginTemporaryFolder.h"

#include "KeywiseBenchClock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main (int argc, char** argv)
{
    std::vector<int> sizes;

    for (int i = 1; i < argc; ++i)
        sizes.push_back (std::atoi (argv[i]));

    if (sizes.empty())
        sizes = { 10000, 30000, 100000 };

    const auto list = getUserTemporaryDirectory().getChildFile ("keywise-list-bench-" + juce::String (juce::Random().nextInt64()) + ".json");
    std::printf ("load average %s\n", loadAverageText().c_str());

    for (const auto size : sizes)
    {
        for (const bool report : { false, true })
        {
            juce::MemoryOutputStream text;
            text << (report ? "{" : "[");

            for (int i = 0; i < size; ++i)
                text << (i > 0 ? ",\n" : "") << "\"/music/Artist " << (i % 977) << "/Album " << i << "/01 Track.flac\"" << (report ? ": {}" : "");

            text << (report ? "}" : "]");
            list.replaceWithText (text.toString());

            const juce::ArgumentList arguments (juce::String(), juce::StringArray { "--inputs=" + list.getFullPathName() });
            const auto cpuStart = processorSeconds();
            const auto wallStart = std::chrono::steady_clock::now();
            const auto paths = collectOptionPaths (arguments, "--path", "--inputs");
            const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
            const auto cpu = processorSeconds() - cpuStart;

            std::printf ("%-6s %7d entries: %7d paths, %.3f s wall, %.3f s processor\n", report ? "report" : "array", size,
                         paths.size(), wall, cpu);
            std::fflush (stdout);
        }
    }

    list.deleteFile();
    return 0;
}
