// The MIX page's frame in the application role, on a private data folder with a running document
// worker and no window on the screen:
//  - a commit (a change of the target track count), its undo and its redo on a 200-slot Mix, each
//    on the message thread with the page's refresh; the save runs on the worker;
//  - the idle 100 ms timer: the processor time of one poll, and what that is of one core when it
//    runs ten times a second.
//  - destroying the page while a generation runs: the time until the generator and then the
//    worker have joined their threads.
// Figures are the median and the slowest of the repetitions.
//
//   MixPageBench [repetitions]

#include "KeywiseBenchClock.h"
#include "KeywiseBenchMix.h"
#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseMixPageTestHost.h"
#include "KeywiseTest.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    const int repetitions = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 50;
    const juce::TemporaryFile dataHome;
    dataHome.getFile().createDirectory();
    ::setenv ("XDG_DATA_HOME", dataHome.getFile().getFullPathName().toRawUTF8(), 1);

    int code = 0;

    {
        const juce::ScopedJuceInitialiser_GUI gui;
        KeywiseQuietMixPageHost host;
        KeywiseGlobals globals;
        KeywiseMixPageParameters parameters;
        KeywiseMixSession session (false);
        KeywiseMixComponent page (host, parameters.level, parameters.follow, session, globals);
        page.setBounds (0, 0, 1152, 560);

        for (int i = 0; i < 500 && ! page.isDocumentReady(); ++i)
        {
            juce::Thread::sleep (10);
            page.timerCallback();
        }

        if (! page.isDocumentReady())
        {
            std::printf ("the document worker delivered no Mix\n");
            return 1;
        }

        auto mix = KeywiseBenchMix::makeLargeMix (200);
        mix.targetTrackCount = 200;
        session.getDocument() = mix;
        page.commitChange ("Add Tracks to Tracklist");
        page.refreshKind (KeywiseMixComponent::ChangeKind::tracklist);

        int count = 200;
        const auto commit = KeywiseBenchMix::measure (
            repetitions, [] {}, [&] {
            session.getDocument().targetTrackCount = ++count;
            page.commitChange ("Change Target Track Count"); });

        const auto undo = KeywiseBenchMix::measure (
            repetitions, [&] { page.timerCallback(); }, [&] { page.undoOrRedo (false); });
        const auto redo = KeywiseBenchMix::measure (
            repetitions, [&] { page.timerCallback(); }, [&] { page.undoOrRedo (true); });

        // Let the saves drain, then time the idle poll.
        for (int i = 0; i < 100; ++i)
        {
            juce::Thread::sleep (10);
            page.timerCallback();
        }

        const int polls = 20000;
        const auto processorStart = processorSeconds();
        const auto poll = KeywiseBenchMix::measure (
            polls, [] {}, [&] { page.timerCallback(); });
        const auto perPoll = (processorSeconds() - processorStart) / polls;

        std::printf ("Mix page, application role, 200-slot Mix, %d repetitions\n", repetitions);
        KeywiseBenchMix::print ("commit one change (target track count)", commit);
        KeywiseBenchMix::print ("undo it", undo);
        KeywiseBenchMix::print ("redo it", redo);
        KeywiseBenchMix::print ("one idle timer poll", poll);
        std::printf ("idle timer: %.2f us of processor time a poll, %.4f %% of one core at 10 polls a second\n",
                     perPoll * 1e6, perPoll * 10.0 * 100.0);
        code = session.getUndoStack().canUndo() ? 0 : 1;
    }

    // A page destroyed mid-generation: an optimal search over 400 tracks runs until it is stopped.
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        KeywiseQuietMixPageHost host;
        KeywiseGlobals globals;
        KeywiseMixPageParameters parameters;
        std::vector<KeywiseTrackRecord> tracks;

        for (int i = 0; i < 400; ++i)
        {
            static const char* keys[] { "C ionian", "C aeolian", "F ionian", "F dorian", "G ionian", "A aeolian" };
            tracks.push_back (KeywiseTest::makeTempoTestTrack ("t-" + juce::String (i) + ".wav", keys[i % 6], keys[(i * 5 + 1) % 6]));
        }

        KeywiseMixSession session (false);
        auto page = std::make_unique<KeywiseMixComponent> (host, parameters.level, parameters.follow, session, globals);
        auto request = KeywiseTest::makeTestPlannerRequest (tracks, 120, generalPurposeTransitionProfile());
        request.searchMode = KeywiseSearchMode::optimal;
        const auto started = page->getGenerator().start (request, false);
        juce::Thread::sleep (200);
        const auto running = page->getGenerator().isRunning();
        const auto start = KeywiseBenchMix::Clock::now();
        page.reset();
        std::printf ("destroy the page mid-generation (%s): %.3f ms\n", started && running ? "running" : "already ended",
                     std::chrono::duration<double, std::milli> (KeywiseBenchMix::Clock::now() - start).count());
    }

    dataHome.getFile().deleteRecursively();
    return code;
}
