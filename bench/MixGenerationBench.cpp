// The Mix page's generation controls in a plug-in page over a 50,000-track Library, no window:
//  - Generate on a 30-slot Mix: the message thread's part (the Track field, the planner request,
//    the generator's start and the page's refresh);
//  - the source button's ready-track count, as every generation refresh runs it, with a group
//    filter and locked slots;
//  - Cancel during an optimal search: from the stop request to the outcome the generator holds,
//    and from the click to the "Tracklist generation canceled" status with the page's 100 ms timer.
// Figures are the median and the slowest of the repetitions.
//
//   MixGenerationBench [repetitions]

#include "KeywiseBenchLibrary.h"
#include "KeywiseBenchMix.h"
#include "KeywiseMixPageTestHost.h"

namespace
{
struct StatusHost : KeywiseQuietMixPageHost
{
    void showStatus (const juce::String& text) override { last = text; }
    juce::String last;
};

using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}
} // namespace

int main (int argc, char** argv)
{
    const int repetitions = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 20;
    const juce::ScopedJuceInitialiser_GUI gui;
    StatusHost host;
    KeywiseGlobals globals;
    KeywiseMixPageParameters parameters;
    juce::AudioParameterFloat& level = parameters.level;
    juce::AudioParameterBool& follow = parameters.follow;
    KeywiseMixSession session (true);
    KeywiseMixComponent page (host, level, follow, session, globals);
    page.setBounds (0, 0, 1152, 560);

    constexpr int libraryCount = 50000;
    auto tracks = makeBenchLibrary (libraryCount, 7, 118, 130);
    auto& document = session.getDocument();

    for (int i = 0; i < 30; ++i)
    {
        KeywiseMixPlanner::Slot slot;
        slot.path = tracks[(size_t) (i * 997)].path;
        slot.locked = i % 5 == 0;
        document.slots.push_back (slot);
    }

    document.targetTrackCount = 30;
    document.settings.useSourcePlaylist = false;
    document.settings.groupIds = { "__ungrouped__" };
    page.getTrackCountEditor().setText ("30", juce::dontSendNotification);
    page.setLibrary (std::move (tracks), {});
    page.commitChange ("Add Tracks");
    page.refreshKind (KeywiseMixComponent::ChangeKind::tracklist);

    std::printf ("Library %d tracks, Mix %d slots (every fifth locked), %d repetitions\n", libraryCount, 30, repetitions);

    auto waitForOutcome = [&] {
        while (page.getGenerator().isRunning())
        {
            juce::Thread::sleep (1);
            page.timerCallback();
        }
    };

    // Generate: only the message thread's part; each run is stopped before the next.
    const auto generate = KeywiseBenchMix::measure (
        repetitions, [&] {
        page.stopGeneration();
        waitForOutcome(); }, [&] { page.generateTracklist (false); });
    page.stopGeneration();
    waitForOutcome();
    KeywiseBenchMix::print ("Generate click: whole, with the page's refresh", generate);

    // The request and the start alone, without the refresh that follows them.
    const auto start = KeywiseBenchMix::measure (
        repetitions, [&] { page.getGenerator().stop(); }, [&] { page.getGenerator().start (page.buildPlannerRequest (false), false); });
    page.getGenerator().stop();
    KeywiseBenchMix::print ("Generate: request built and generator started", start);

    const auto ready = KeywiseBenchMix::measure (
        repetitions, [] {}, [&] { (void) page.countReadySourceTracks(); });
    KeywiseBenchMix::print ("Source button: ready-track count", ready);
    std::printf ("  (%d ready tracks)\n", page.countReadySourceTracks());

    // Cancel during an optimal search: the page's timer every tick milliseconds until the status.
    document.settings.searchMode = KeywiseSearchMode::optimal;

    auto cancelTimes = [&] (int tick) {
        std::vector<double> times;

        for (int i = 0; i < repetitions; ++i)
        {
            page.generateTracklist (false);
            juce::Thread::sleep (150);

            if (! page.getGenerator().isRunning())
            {
                std::printf ("  run %d finished before the stop\n", i);
                waitForOutcome();
                continue;
            }

            host.last.clear();
            const auto click = Clock::now();
            page.generateTracklist (false); // the Generate button is the Cancel button

            while (host.last != "Tracklist generation canceled")
            {
                juce::Thread::sleep (tick);
                page.timerCallback();
            }

            times.push_back (millisecondsSince (click));
        }

        std::sort (times.begin(), times.end());
        return times;
    };

    auto report = [] (const char* what, const std::vector<double>& times) {
        if (! times.empty())
            KeywiseBenchMix::print (what, { times[times.size() / 2], times.back() });
    };

    report ("Cancel: click to canceled status, timer every 1 ms", cancelTimes (1));
    report ("Cancel: click to canceled status, timer every 100 ms", cancelTimes (100));
    return 0;
}
