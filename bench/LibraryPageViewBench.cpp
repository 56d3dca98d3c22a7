// The Library page on a large Library: the generated Library of the Library benchmarks (100,000
// tracks by default) opened by the application's window. Prints the time from making the
// processor to the first paint with the loading overlay up, the editor ticks while the view
// arrives (the longest one holds the application of the whole view), a screen of rows repainted
// while scrolling at 1440 x 900, an idle tick of the editor's timer, a search typed one character
// at a time (each keystroke's handling and the time until its view is on screen), a play click
// until "Playing", and the loudness and playback refreshes of a tick while a track plays.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" LibraryPageViewBench [tracks] [--keep]
//
// --keep leaves the generated Library for the next run (in the user's temporary folder).

#include "KeywiseAudioProcessor.h"
#include "KeywiseAudioProcessorEditor.h"
#include "KeywiseBenchAudio.h"
#include "KeywiseBenchLibraryStore.h"
#include "KeywiseBenchWindow.h"
#include "KeywiseLibraryLoadingOverlay.h"
#include "KeywiseLocalLibrary.h"
#include "PluginLookAndFeel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <thread>

using namespace KeywiseBenchWindow;

namespace
{
// The window's content: it notes when it was first painted with the loading overlay up.
struct Content : juce::Component
{
    void paintOverChildren (juce::Graphics&) override
    {
        if (overlayPaintMs < 0.0 && overlay != nullptr && overlay->isVisible())
            overlayPaintMs = nowMs();
    }

    void resized() override
    {
        if (auto* child = getChildComponent (0))
            child->setBounds (getLocalBounds());
    }

    juce::Component* overlay = nullptr;
    double overlayPaintMs = -1.0;
};

} // namespace

int main (int argc, char* argv[])
{
    using namespace KeywiseBenchLibraryStore;
    const auto arguments = parseArguments (argc, argv, "keywise-page-view-bench-");
    const auto database = arguments.folder.getChildFile ("keywise-dj.sqlite");
    const auto dataHome = arguments.folder.getChildFile ("data");

    if (! database.existsAsFile())
    {
        arguments.folder.createDirectory();
        std::printf ("generating a Library of %d tracks\n", arguments.trackCount);
        const auto analysis = detectTemplateTrack (arguments.folder);

        if (! storeLibrary (database, analysis, arguments.trackCount))
            return 1;
    }

    dataHome.createDirectory();
    ::setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);
    juce::JUCEApplicationBase::createInstance = &makeNoApplication;
    int exitCode = 0;
    {
        const juce::ScopedJuceInitialiser_GUI gui;

        if (! hasDisplay())
            return 1;

        const ApplicationLookAndFeel lookAndFeel;

        KeywiseLocalLibrary library;
        library.databaseFile = database;
        KeywiseLocalLibrary::publish (&library);

        completeFirstRunSetup();

        const auto constructionMs = nowMs();
        installKeywiseEditorFactory();
        auto processor = std::make_unique<KeywiseAudioProcessor>();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        auto* e = dynamic_cast<KeywiseAudioProcessorEditor*> (editor.get());

        Content content;
        content.overlay = &e->getLoadingOverlay();
        content.setSize (editor->getWidth(), editor->getHeight());
        content.addAndMakeVisible (*editor);
        content.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        content.setVisible (true);
        e->stopTimer(); // the benchmark ticks the editor itself, timing each tick

        if (! runUntil ([&content] { return content.overlayPaintMs >= 0.0; }, 10000.0))
        {
            std::printf ("the window was not painted with its loading overlay within 10 s\n");
            exitCode = 1;
        }
        else
        {
            std::printf ("Library page view benchmark: %s build, %u cores, %d tracks\n", benchBuildType(),
                         std::thread::hardware_concurrency(), arguments.trackCount);
            std::printf ("%-46s %8.1f ms\n", "processor made to first paint, overlay up", content.overlayPaintMs - constructionMs);

            // Ticks until the load is over: the view, its availability codes and the ready library.
            std::vector<double> loadTicks;
            const auto loadStart = nowMs();

            while (nowMs() - loadStart < 120000.0)
            {
                const auto start = nowMs();
                e->timerCallback();
                const auto elapsed = nowMs() - start;

                if (elapsed > 0.5)
                    loadTicks.push_back (elapsed);

                if (e->isLibraryLoaded() && e->getStatusLineText() == "Ready")
                    break;

                runUntil ([] { return false; }, (double) KeywiseAudioProcessorEditor::timerIntervalMilliseconds);
            }

            std::printf ("%-46s %8.1f ms   %d rows, \"%s\"\n", "reload request to \"Ready\"", nowMs() - loadStart, e->getNumRows(),
                         e->getTrackCountText().toRawUTF8());
            printFigures ("ticks that applied a result", loadTicks);

            // A screen of rows at 1440 x 900, scrolled a page at a time.
            content.setSize (1440, 900);
            paintWhole (content);
            auto& table = e->getLibraryTable();
            auto* viewport = table.getViewport();
            const auto page = viewport->getViewHeight();
            std::vector<double> scrolls;

            for (int i = 1; i <= 200; ++i)
            {
                const auto start = nowMs();
                viewport->setViewPosition (0, (i * page) % juce::jmax (1, e->getNumRows() * table.getRowHeight() - page));
                paintWhole (table);
                scrolls.push_back (nowMs() - start);
            }

            printFigures ("scrolled a screen, table repainted", scrolls);

            std::vector<double> idle;

            for (int i = 0; i < 500; ++i)
            {
                const auto start = nowMs();
                e->timerCallback();
                idle.push_back (nowMs() - start);
            }

            printFigures ("idle timer tick", idle);

            // A word typed one character at a time: the keystroke's own handling, then its view on
            // screen (the ticks until a result for it was applied).
            e->setSearchOpen (true);
            auto& search = e->getSearchEditor();
            std::vector<double> keystrokes, views;
            const juce::String word ("artist 1");

            for (int round = 0; round < 4; ++round)
            {
                for (int i = 1; i <= word.length(); ++i)
                {
                    const auto start = nowMs();
                    search.setText (word.substring (0, i), false);
                    e->updateSearchControls();
                    e->reloadLibrary (false, true);
                    keystrokes.push_back (nowMs() - start);

                    // The next tick comes within 100 ms of the keystroke; the view is on screen
                    // when the tick that applied it has run.
                    runUntil ([] { return false; }, 100.0 * (i % 3) / 3.0);

                    while (! e->isLibraryLoaded() && nowMs() - start < 10000.0)
                    {
                        e->timerCallback();

                        if (! e->isLibraryLoaded())
                            runUntil ([] { return false; }, (double) KeywiseAudioProcessorEditor::timerIntervalMilliseconds);
                    }

                    views.push_back (nowMs() - start);
                }

                search.setText ({}, false);
                e->reloadLibrary (false, true);
                runUntil ([&e] { e->timerCallback(); return e->isLibraryLoaded(); }, 30000.0);
            }

            printFigures ("keystroke handled (search, reload request)", keystrokes);
            printFigures ("keystroke to its view on screen", views);
            e->closeSearch();

            // A play click on a local file, until "Playing", with the timer at its own pace; then the
            // loudness and playback refreshes of every tick while the track plays.
            const auto audio = arguments.folder.getChildFile ("bench-audition.wav");
            {
                audio.deleteFile();
                auto stream = audio.createOutputStream();
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
                stream.release();
                juce::AudioBuffer<float> silence (2, 44100 * 30);
                silence.clear();
                writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
            }

            processor->getTrackPlayer().prepareToPlay (512, 44100.0, 2);
            std::vector<double> plays;

            for (int i = 0; i < 20; ++i)
            {
                processor->getTrackPlayer().unload();
                const auto start = nowMs();
                e->toggleAudition (audio.getFullPathName(), 1.0 + 0.01 * i, 0, -1);
                runUntil ([] { return false; }, 100.0 * (i % 4) / 4.0);

                while (! processor->getTrackPlayer().getTransport().isPlaying() && nowMs() - start < 10000.0)
                {
                    e->timerCallback();

                    if (! processor->getTrackPlayer().getTransport().isPlaying())
                        runUntil ([] { return false; }, (double) KeywiseAudioProcessorEditor::timerIntervalMilliseconds);
                }

                plays.push_back (nowMs() - start);
            }

            printFigures ("play click to \"Playing\"", plays);

            std::vector<double> playingTicks;

            for (int i = 0; i < 500; ++i)
            {
                const auto start = nowMs();
                e->refreshMixLoudnessControls();
                e->refreshPlaybackControls();
                playingTicks.push_back (nowMs() - start);
            }

            printFigures ("loudness and playback refresh while playing", playingTicks);
            processor->getTrackPlayer().unload();
            audio.deleteFile();
        }

        content.removeFromDesktop();
        content.removeAllChildren();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
        KeywiseLocalLibrary::publish (nullptr);
    }

    if (! arguments.keep)
        arguments.folder.deleteRecursively();
    else
        dataHome.deleteRecursively();

    return exitCode;
}
