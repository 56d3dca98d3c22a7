// The MIX page's frame in the application role, on a private data folder with a running document
// worker and no window on the screen:
//  - a commit (a change of the target track count), its undo and its redo on a 200-slot Mix, each
//    on the message thread with the page's refresh; the save runs on the worker;
//  - the idle 100 ms timer: the processor time of one poll, and what that is of one core when it
//    runs ten times a second.
// Figures are the median and the slowest of the repetitions.
//
//   MixPageBench [repetitions]

#include "KeywiseBenchClock.h"
#include "KeywiseBenchMix.h"
#include "KeywiseMixPageTestHost.h"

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
        juce::AudioParameterFloat level { juce::ParameterID { "chordGain", 1 }, "Chord volume",
                                          juce::NormalisableRange<float> (-70.0f, 0.0f, 0.01f), -18.0f };
        juce::AudioParameterBool follow { juce::ParameterID { "hostBPM", 1 }, "Host BPM", false };
        KeywiseMixSession session (false);
        KeywiseMixComponent page (host, level, follow, session, globals);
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
        const auto commit = KeywiseBenchMix::measure (repetitions, [] {}, [&]
        {
            session.getDocument().targetTrackCount = ++count;
            page.commitChange ("Change Target Track Count");
        });

        const auto undo = KeywiseBenchMix::measure (repetitions, [&] { page.timerCallback(); }, [&] { page.undoOrRedo (false); });
        const auto redo = KeywiseBenchMix::measure (repetitions, [&] { page.timerCallback(); }, [&] { page.undoOrRedo (true); });

        // Let the saves drain, then time the idle poll.
        for (int i = 0; i < 100; ++i)
        {
            juce::Thread::sleep (10);
            page.timerCallback();
        }

        const int polls = 20000;
        const auto processorStart = processorSeconds();
        const auto poll = KeywiseBenchMix::measure (polls, [] {}, [&] { page.timerCallback(); });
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

    dataHome.getFile().deleteRecursively();
    return code;
}
