// Time and peak memory of the Library listing tool over a generated Library of N tracks (100,000
// by default; KeywiseBenchLibraryStore.h says what each holds): one page of 50 tracks in file-name
// order without a search, the page at offset 40,000 (or at 40 % of a smaller Library), then with
// search words (a title word one track in ten holds, a word no track holds, a word with "%" and
// "_"), then with "bpm:" clauses, which are applied outside the statement, and last the whole
// listing. Each run is the application started as a script starts the tool, three times; the
// figures are the median wall and processor times and the largest peak resident memory of the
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
#include <chrono>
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
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;
    double peakMegabytes = 0.0;
};

struct Run
{
    const char* label;
    const char* search;
    int limit;
    int offset;
};

juce::String applicationPath()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("KEYWISE_LISTING_APP", {});
    return chosen.isNotEmpty() ? chosen : juce::String (KEYWISE_APP_PATH);
}

ChildFigures runListing (const juce::File& database, const juce::File& output, const Run& run)
{
    juce::StringArray arguments { applicationPath(), "--keywise-library", "--keywise-library-db=" + database.getFullPathName(),
                                  "--keywise-library-output=" + output.getFullPathName() };

    if (run.limit > 0)
        arguments.add ("--keywise-library-limit=" + juce::String (run.limit));

    if (run.offset > 0)
        arguments.add ("--keywise-library-offset=" + juce::String (run.offset));

    if (juce::String (run.search).isNotEmpty())
        arguments.add ("--keywise-library-search=" + juce::String (run.search));

    std::vector<std::string> texts;
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());

    for (auto& text : texts)
        argv.push_back (text.data());

    argv.push_back (nullptr);
    const auto start = std::chrono::steady_clock::now();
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
    figures.wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    figures.cpuSeconds = (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1e-6
                         + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1e-6;
    figures.peakMegabytes = (double) usage.ru_maxrss / 1024.0;
    return figures;
}

// The count near the start of the report: a whole listing is too large to parse here.
int countListed (const juce::File& output)
{
    juce::FileInputStream stream (output);
    juce::MemoryBlock head;
    stream.readIntoMemoryBlock (head, 4096);
    const auto text = head.toString();
    const auto at = text.indexOf ("\"trackCount\": ");
    return at < 0 ? -1 : text.substring (at + 14).getIntValue();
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
    const auto deepOffset = std::min (40000, arguments.trackCount * 2 / 5);
    const auto deepLabel = "page at offset " + juce::String (deepOffset);
    const Run runs[] {
        { "no search", "", 50, 0 },
        { deepLabel.toRawUTF8(), "", 50, deepOffset },
        { "search \"warehouse\" (1 in 10)", "warehouse", 50, 0 },
        { "search \"no such words\" (none)", "no such words", 50, 0 },
        { "search \"100%_off\" (none)", "100%_off", 50, 0 },
        { "search \"bpm:>120\"", "bpm:>120", 50, 0 },
        { "search \"bpm:>120\" at the deep offset", "bpm:>120", 50, deepOffset },
        { "search \"warehouse bpm:>=90\"", "warehouse bpm:>=90", 50, 0 },
        { "whole listing", "", 0, 0 },
    };

    double baseCpu = 0.0, basePeak = 0.0;

    for (const auto& run : runs)
    {
        std::vector<double> cpu, wall;
        double peak = 0.0;
        bool ok = true;

        for (int round = 0; round < 3; ++round)
        {
            const auto figures = runListing (database, output, run);
            ok = ok && figures.ok;
            cpu.push_back (figures.cpuSeconds);
            wall.push_back (figures.wallSeconds);
            peak = std::max (peak, figures.peakMegabytes);
        }

        std::sort (cpu.begin(), cpu.end());
        std::sort (wall.begin(), wall.end());

        if (baseCpu == 0.0)
        {
            baseCpu = cpu[1];
            basePeak = peak;
        }

        std::printf ("  %-44s wall %7.2f s  cpu %7.2f s (%5.1fx)  peak %7.1f MB (%5.1fx)  %6d listed  %8.1f MB out%s\n", run.label,
                     wall[1], cpu[1], cpu[1] / baseCpu, peak, peak / basePeak, countListed (output),
                     (double) output.getSize() / (1024.0 * 1024.0), ok ? "" : "  FAILED");
    }

    if (! arguments.keep)
        arguments.folder.deleteRecursively();

    return 0;
}
