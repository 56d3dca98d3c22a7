// Processor time and peak memory of the Library listing tool over a generated Library of N tracks
// (100,000 by default; KeywiseBenchLibraryStore.h says what each holds): one page of 50 tracks in
// file-name order without a search, then with search words (a title word one track in ten holds,
// a word no track holds, a word with "%" and "_"), then with a "bpm:" clause, which is applied to
// the decoded tracks. Each run is the application started as a script starts the tool, three
// times; the figures are the median processor time and the largest peak resident memory of the
// finished child, as the system accounts them. The Library lives in the per-user temporary
// folder and is removed at the end, unless --keep is given: then it is kept there (one per track
// count) and a later run with --keep lists it again without storing. KEYWISE_LISTING_APP in the
// environment names another build of the application to run, for a figure before a change.
//
//   LibraryListingBench [tracks] [--keep]

#include "KeywiseBenchLibraryStore.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#ifndef KEYWISE_APP_PATH
#error "KEYWISE_APP_PATH names the application that runs the listing tool"
#endif

namespace
{
using namespace KeywiseBenchLibraryStore;

struct ChildFigures
{
    bool ok = false;
    double cpuSeconds = 0.0;
    double peakMegabytes = 0.0;
};

juce::String applicationPath()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("KEYWISE_LISTING_APP", {});
    return chosen.isNotEmpty() ? chosen : juce::String (KEYWISE_APP_PATH);
}

ChildFigures runListing (const juce::File& database, const juce::File& output, const juce::String& search)
{
    juce::StringArray arguments { applicationPath(), "--keywise-library", "--keywise-library-db=" + database.getFullPathName(),
                                  "--keywise-library-limit=50", "--keywise-library-output=" + output.getFullPathName() };

    if (search.isNotEmpty())
        arguments.add ("--keywise-library-search=" + search);

    std::vector<std::string> texts;
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());

    for (auto& text : texts)
        argv.push_back (text.data());

    argv.push_back (nullptr);
    const auto child = ::fork();

    if (child == 0)
    {
        ::unsetenv ("DISPLAY");
        ::unsetenv ("WAYLAND_DISPLAY");
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    int status = 0;
    rusage usage {};

    if (child < 0 || ::wait4 (child, &status, 0, &usage) != child)
        return {};

    ChildFigures figures;
    figures.ok = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    figures.cpuSeconds = (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1e-6
                         + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1e-6;
    figures.peakMegabytes = (double) usage.ru_maxrss / 1024.0;
    return figures;
}

int countListed (const juce::File& output)
{
    const auto report = juce::JSON::parse (output.loadFileAsString());
    return (int) report.getProperty ("trackCount", -1);
}
} // namespace

int main (int argc, char** argv)
{
    const auto arguments = parseArguments (argc, argv, "keywise-listing-bench-");
    const auto database = arguments.folder.getChildFile ("keywise-dj.sqlite");
    arguments.folder.createDirectory();

    std::printf ("Library listing tool over %d tracks: %s\n", arguments.trackCount, applicationPath().toRawUTF8());

    if (! (arguments.keep && database.existsAsFile()))
    {
        database.deleteFile();
        const auto analysis = detectTemplateTrack (arguments.folder);

        if (analysis.status != KeywiseDetectionStatus::ok || ! storeLibrary (database, analysis, arguments.trackCount))
            return 1;
    }

    const auto output = arguments.folder.getChildFile ("listing.json");
    const std::pair<const char*, const char*> runs[] {
        { "no search", "" },
        { "search \"warehouse\" (1 in 10)", "warehouse" },
        { "search \"no such words\" (none)", "no such words" },
        { "search \"100%_off\" (none)", "100%_off" },
        { "search \"warehouse bpm:>=90\" (in memory)", "warehouse bpm:>=90" },
    };

    double baseCpu = 0.0, basePeak = 0.0;

    for (const auto& [label, search] : runs)
    {
        std::vector<double> cpu;
        double peak = 0.0;
        bool ok = true;

        for (int round = 0; round < 3; ++round)
        {
            const auto figures = runListing (database, output, search);
            ok = ok && figures.ok;
            cpu.push_back (figures.cpuSeconds);
            peak = std::max (peak, figures.peakMegabytes);
        }

        std::sort (cpu.begin(), cpu.end());

        if (baseCpu == 0.0)
        {
            baseCpu = cpu[1];
            basePeak = peak;
        }

        std::printf ("  %-44s cpu %7.2f s (%5.1fx)  peak %7.1f MB (%5.1fx)  %3d listed%s\n", label, cpu[1], cpu[1] / baseCpu,
                     peak, peak / basePeak, countListed (output), ok ? "" : "  FAILED");
    }

    if (! arguments.keep)
        arguments.folder.deleteRecursively();

    return 0;
}
