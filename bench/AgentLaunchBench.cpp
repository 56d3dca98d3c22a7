// A plug-in's client with automatic launch against the built application, found through the
// "app-path" file of a private data folder: after the client's 5000 ms grace it starts the
// application with "--library-agent"; printed is the time from that launch (status 1) to status 2
// (connected to the headless agent). Runs in a private network namespace when it can, so that port
// 49847 is its own. Prints figures only; it never fails by time.
//
//   AgentLaunchBench [runs]     (default 3)

#include "KeywiseBenchAudio.h"
#include "KeywiseLibraryAgentClient.h"
#include "KeywisePrivateNetwork.h"
#include "PluginTemporaryFolder.h"

#include <algorithm>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}
}

int main (int argc, char** argv)
{
    const bool privateNetwork = KeywisePrivateNetwork::enter();
    const int runs = argc > 1 ? std::max (1, std::atoi (argv[1])) : 3;
    const juce::File application (KEYWISE_APP_PATH);

    const auto dataHome = getUserTemporaryDirectory().getChildFile ("kw-launch-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000)));
    const auto appData = dataHome.getChildFile ("Velqo Keywise DJ");
    appData.createDirectory();
    ::setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);

    // What a first start of the application leaves behind; later starts rewrite it themselves.
    const auto appPath = appData.getChildFile ("app-path");
    appPath.replaceWithText (application.getFullPathName() + "\n");
    ::chmod (appPath.getFullPathName().toRawUTF8(), 0600);

    std::printf ("Headless launch from a plug-in, %s build, %u hardware threads, %s, median of %d runs\n", benchBuildType(),
                 std::thread::hardware_concurrency(), privateNetwork ? "private network namespace" : "shared network (port 49847 may be taken)", runs);

    std::vector<double> launchToConnected;

    for (int run = 0; run < runs; ++run)
    {
        KeywiseLibraryAgentClient::Options options;
        options.autoLaunch = true;
        const auto created = wallSeconds();
        auto client = std::make_unique<KeywiseLibraryAgentClient> (options);
        client->requestSnapshot (KeywiseKeyModel::velqoModal, { KeyContourType::ecma418, 83.0 }, true);

        double launched = 0.0, connected = 0.0;

        while (wallSeconds() - created < 30.0 && connected == 0.0)
        {
            const auto code = client->getStatus().code;

            if (code == KeywiseLibraryAgentClient::starting && launched == 0.0)
                launched = wallSeconds();

            if (code == KeywiseLibraryAgentClient::connected)
                connected = wallSeconds();

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        if (launched == 0.0 || connected == 0.0)
        {
            std::printf ("  run %d: no connection within 30 s: %s\n", run + 1, client->getStatus().text.toRawUTF8());
            continue;
        }

        launchToConnected.push_back (1000.0 * (connected - launched));
        std::printf ("  run %d: launched %.0f ms after the client started, connected %.0f ms after the launch\n",
                     run + 1, 1000.0 * (launched - created), 1000.0 * (connected - launched));

        // The client goes, so the headless application quits; the next run starts it again.
        client.reset();
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    }

    if (! launchToConnected.empty())
        std::printf ("  launch to status 2: %.0f ms median, %.0f ms worst (target: within 2000 ms)\n", median (launchToConnected),
                     *std::max_element (launchToConnected.begin(), launchToConnected.end()));

    dataHome.deleteRecursively();
    return 0;
}
