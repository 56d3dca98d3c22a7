// How fast a second start of the application hands its command line to the running instance:
// the time until the second process has ended, and until the running instance has asked for its
// window to be brought forward. Runs on a private X server (Xvfb) with a private data folder.
//
//   SecondStartBench [starts]    (default 20)

#include "../tests/KeywiseTestFolder.h"
#include "../tests/KeywiseVirtualDisplay.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
double now() { return juce::Time::getMillisecondCounterHiRes(); }

void printFigures (const char* what, std::vector<double> milliseconds)
{
    std::sort (milliseconds.begin(), milliseconds.end());
    std::printf ("%-48s best %7.1f ms   median %7.1f ms   worst %7.1f ms\n", what,
                 milliseconds.front(), milliseconds[milliseconds.size() / 2], milliseconds.back());
}
} // namespace

int main (int argc, char* argv[])
{
    const int starts = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 20;
    KeywiseTestFolder folder ("kw-bench"); // short: the instance socket path must fit an address
    KeywiseVirtualDisplay display (folder.folder);

    if (! display.isRunning())
    {
        std::printf ("needs Xvfb (package xvfb)\n");
        return 1;
    }

    juce::StringPairArray environment;
    environment.set ("XDG_DATA_HOME", folder.folder.getChildFile ("d").getFullPathName());
    environment.set ("DISPLAY", display.getName());
    folder.folder.getChildFile ("d").createDirectory();
    const juce::StringArray unset { "WAYLAND_DISPLAY" };

    KeywiseChildProcess instance ({ KeywiseChildProcess::getApplicationPath() }, environment, unset, folder.folder);
    Window window = 0;
    const auto shownBy = now() + 30000.0;

    while (! display.isViewable (window) && now() < shownBy)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        window = display.findWindowOf (instance.getProcessId());
    }

    if (! display.isViewable (window) || ! display.startManagingWindows())
    {
        std::printf ("the instance did not show its window: %s\n", instance.wait (0).describe().toRawUTF8());
        return 1;
    }

    std::vector<double> ended, broughtForward;

    for (int i = 0; i < starts; ++i)
    {
        const auto start = now();
        KeywiseChildProcess second ({ KeywiseChildProcess::getApplicationPath(), "--show-library" }, environment, unset, folder.folder);
        const bool asked = display.waitForActivationRequest (window, 10000);
        const auto askedAt = now();
        const auto result = second.wait (10000);

        if (! asked || ! result.exited || result.exitCode != 0)
        {
            std::printf ("start %d failed: %s%s\n", i + 1, result.describe().toRawUTF8(), asked ? "" : " (no request for the window)");
            return 1;
        }

        broughtForward.push_back (askedAt - start);
        ended.push_back (result.seconds * 1000.0);
    }

    std::printf ("%d second starts, %u hardware threads, %s\n", starts, std::thread::hardware_concurrency(),
                 KeywiseChildProcess::getApplicationPath().toRawUTF8());
    printFigures ("second start ended (exit code 0)", ended);
    printFigures ("running instance asked to bring window forward", broughtForward);

    instance.sendSignal (SIGINT);
    instance.wait (10000);
    return 0;
}
