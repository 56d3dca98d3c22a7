// The Library page while the scan queue analyses a dropped folder of audio files (1,000 by default):
// the application's window with its Library agent, scan queue and coordinator over a fresh Library,
// the editor's timer at its own 100 ms pace and the window painted as the screen asks. A prober
// thread posts one message at a time to the message thread and notes how long each waited, so the
// longest wait is the longest time the window did not answer. Prints that wait (and how much of it
// the editor's ticks took), the editor ticks' costs, the reloads the ticks started, and the scan's
// own time.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" LibraryPageScanBench [files] [seconds per file] [--keep]
//
// Each file is its own 44.1 kHz stereo WAV of a triad on a root that walks the octave, so every
// detection has work to do. --keep leaves the generated files for the next run (in the user's
// temporary folder); the Library is made afresh every run.

#include "KeywiseAudioProcessor.h"
#include "KeywiseAudioProcessorEditor.h"
#include "KeywiseBenchAudio.h"
#include "KeywiseBenchWindow.h"
#include "KeywiseLibraryAgent.h"
#include "KeywiseLibraryGroupDialog.h"
#include "KeywiseLocalLibrary.h"
#include "KeywiseScriptedAsker.h"
#include "PluginTemporaryFolder.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>

using namespace KeywiseBenchWindow;

namespace
{
struct Arguments
{
    int files = 1000;
    double seconds = 3.0;
    bool keep = false;
    juce::File folder;
};

Arguments parseArguments (int argc, char** argv)
{
    Arguments arguments;
    int number = 0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--keep")
            arguments.keep = true;
        else if (number++ == 0)
            arguments.files = juce::jmax (1, argument.getIntValue());
        else
            arguments.seconds = juce::jmax (0.5, argument.getDoubleValue());
    }

    const auto name = "keywise-page-scan-bench-" + (arguments.keep ? juce::String (arguments.files) + "-" + juce::String (arguments.seconds, 1) : juce::String ((int) getpid()));
    arguments.folder = getUserTemporaryDirectory().getChildFile (name);
    return arguments;
}

// A triad on a root that walks two octaves, a tremolo of its own rate and a little noise: no two
// files sound alike, so no two share a content hash.
juce::AudioBuffer<float> makeTrackSignal (int index, double rate, double seconds)
{
    const int frames = (int) (rate * seconds);
    const double root = 110.0 * std::pow (2.0, (index % 24) / 12.0);
    const double third = root * std::pow (2.0, (3 + (index / 24) % 2) / 12.0);
    const double fifth = root * 1.4983;
    const double pulse = 1.5 + (index % 37) / 24.0;
    juce::AudioBuffer<float> signal (2, frames);
    juce::Random random (index + 1);

    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const double tones = std::sin (2.0 * M_PI * root * t) + std::sin (2.0 * M_PI * third * t) + std::sin (2.0 * M_PI * fifth * t);
        const double swell = 0.6 + 0.4 * std::sin (2.0 * M_PI * pulse * t);
        const auto sample = (float) (0.2 * swell * tones + 0.02 * (random.nextFloat() - 0.5f));
        signal.setSample (0, i, sample);
        signal.setSample (1, i, sample);
    }

    return signal;
}

bool writeAudioFolder (const juce::File& folder, int count, double seconds)
{
    if (folder.getNumberOfChildFiles (juce::File::findFiles, "*.wav") == count)
        return true;

    folder.deleteRecursively();
    folder.createDirectory();
    std::atomic<int> next { 0 };
    std::atomic<bool> failed { false };
    std::vector<std::thread> writers;

    for (int w = 0; w < 3; ++w)
        writers.emplace_back ([&] {
            for (int i = next++; i < count && ! failed; i = next++)
                if (! writeWavTrack (folder.getChildFile ("Track " + juce::String (i).paddedLeft ('0', 4) + ".wav"),
                                     makeTrackSignal (i, 44100.0, seconds), 44100.0))
                    failed = true;
        });

    for (auto& writer : writers)
        writer.join();

    return ! failed;
}

double loadAverage()
{
    std::ifstream stream ("/proc/loadavg");
    double load = 0.0;
    stream >> load;
    return load;
}

// The calling thread's time on a core and its time waiting for one (ready but not running), from
// the scheduler's own counts; what is left of a stretch of wall time was spent blocked.
struct ThreadTimes
{
    double runningMs = 0.0, waitingMs = 0.0;

    static ThreadTimes now()
    {
        std::ifstream stream ("/proc/thread-self/schedstat");
        double running = 0.0, waiting = 0.0;
        stream >> running >> waiting;
        return { running * 1.0e-6, waiting * 1.0e-6 };
    }

    ThreadTimes operator- (const ThreadTimes& other) const { return { runningMs - other.runningMs, waitingMs - other.waitingMs }; }
};

// Posts one message at a time to the message thread and notes how long each waited to be handled,
// with the message thread's running and waiting times since the message before.
class MessageProber
{
public:
    MessageProber() : thread ([this] { run(); }) {}

    ~MessageProber()
    {
        stopping = true;
        thread.join();
    }

    struct Wait
    {
        double posted = 0.0, waitMs = 0.0;
        ThreadTimes thread; // the message thread's, from the message before to this one
    };

    // The waits noted so far.
    std::vector<Wait> takeWaits()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::move (waits);
    }

private:
    void run()
    {
        while (! stopping)
        {
            const auto posted = nowMs();
            auto handled = std::make_shared<std::atomic<double>> (-1.0);
            auto times = std::make_shared<ThreadTimes>();
            juce::MessageManager::callAsync ([handled, times] {
                *times = ThreadTimes::now();
                handled->store (nowMs());
            });

            while (handled->load() < 0.0 && ! stopping)
                std::this_thread::sleep_for (std::chrono::microseconds (200));

            if (handled->load() >= 0.0)
            {
                const std::lock_guard<std::mutex> lock (mutex);
                waits.push_back ({ posted, handled->load() - posted, previous.runningMs > 0.0 ? *times - previous : ThreadTimes() });
                previous = *times;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    std::atomic<bool> stopping { false };
    std::mutex mutex;
    std::vector<Wait> waits;
    ThreadTimes previous;
    std::thread thread;
};

// The editor's timer at its own pace, each tick timed with what it started.
struct TimedTicks : juce::Timer
{
    explicit TimedTicks (KeywiseAudioProcessorEditor& e) : editor (e) {}

    void timerCallback() override
    {
        const auto reloads = editor.getLibraryReloadCount();
        const auto times = ThreadTimes::now();
        const auto start = nowMs();
        editor.timerCallback();
        const auto end = nowMs();
        ticks.push_back ({ start, end, ThreadTimes::now() - times, editor.getLibraryReloadCount() != reloads });
    }

    struct Tick
    {
        double start = 0.0, end = 0.0;
        ThreadTimes thread;
        bool reloaded = false;
    };

    KeywiseAudioProcessorEditor& editor;
    std::vector<Tick> ticks;
};

struct Content : juce::Component
{
    void resized() override
    {
        if (auto* child = getChildComponent (0))
            child->setBounds (getLocalBounds());
    }
};
} // namespace

int main (int argc, char* argv[])
{
    const auto arguments = parseArguments (argc, argv);
    const auto audioFolder = arguments.folder.getChildFile ("audio");
    const auto dataHome = arguments.folder.getChildFile ("data");
    arguments.folder.createDirectory();

    std::printf ("generating %d files of %.1f s\n", arguments.files, arguments.seconds);
    std::fflush (stdout);

    if (! writeAudioFolder (audioFolder, arguments.files, arguments.seconds))
    {
        std::printf ("could not write the audio files in %s\n", audioFolder.getFullPathName().toRawUTF8());
        return 1;
    }

    dataHome.deleteRecursively();
    dataHome.createDirectory();
    ::setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);
    juce::JUCEApplicationBase::createInstance = &makeNoApplication;
    int exitCode = 0;
    {
        const juce::ScopedJuceInitialiser_GUI gui;

        if (! hasDisplay())
            return 1;

        const ApplicationLookAndFeel lookAndFeel;
        completeFirstRunSetup();

        // The application's services, as it starts them: the agent owns the scan queue.
        const auto database = KeywiseLocalLibrary::getDefaultDatabaseFile();
        database.getParentDirectory().createDirectory();
        KeywiseLibraryAgent::Options options;
        options.queue.databaseFile = database;
        options.queue.workerCount = 0; // automatic
        options.serve = false;
        auto agent = std::make_unique<KeywiseLibraryAgent> (std::move (options));
        KeywiseLibraryAgent::setApplicationAgent (agent.get());
        auto& queue = agent->getScanQueue();

        KeywiseLocalLibrary library;
        library.databaseFile = database;
        library.cancelAllScans = [&queue] { queue.cancelAll(); };
        KeywiseLocalLibrary::publish (&library);

        installKeywiseEditorFactory();
        auto processor = std::make_unique<KeywiseAudioProcessor>();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        auto* e = dynamic_cast<KeywiseAudioProcessorEditor*> (editor.get());

        // The group prompt of the drop: no group, as a first drop on an empty Library.
        auto scripted = std::make_unique<KeywiseScriptedAsker>();
        scripted->replyToGroups ([] (KeywiseLibraryGroupDialog&) { return 1; });
        e->setAsker (std::move (scripted));

        Content content;
        content.setSize (1440, 900);
        content.addAndMakeVisible (*editor);
        content.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        content.setVisible (true);
        e->stopTimer(); // ticked by TimedTicks at the same interval

        TimedTicks ticks (*e);
        ticks.startTimer (KeywiseAudioProcessorEditor::timerIntervalMilliseconds);

        if (! runUntil ([e] { return e->isLibraryLoaded() && e->getStatusLineText() == "Ready"; }, 30000.0))
        {
            std::printf ("the empty Library was not loaded within 30 s (\"%s\")\n", e->getStatusLineText().toRawUTF8());
            exitCode = 1;
        }
        else
        {
            std::printf ("Library page scan benchmark: %s build, %u cores, %d scan workers, %d files of %.1f s, window 1440 x 900\n",
                         benchBuildType(), std::thread::hardware_concurrency(), queue.getWorkerCount(), arguments.files,
                         arguments.seconds);
            std::fflush (stdout);

            ticks.ticks.clear();
            const auto reloadsBefore = e->getLibraryReloadCount();
            const auto loadBefore = loadAverage();
            MessageProber prober;

            // The drop, merged by the asynchronous update, which asks for the group and enqueues.
            const auto dropped = nowMs();
            e->filesDropped ({ audioFolder.getFullPathName() }, 200, 300);

            const auto scanned = [&queue, &arguments] {
                const auto status = queue.getStatus();
                return ! status.busy && status.completed + status.failed >= arguments.files;
            };

            if (! runUntil ([&queue] { return queue.getStatus().total > 0; }, 30000.0))
            {
                std::printf ("the drop queued nothing within 30 s (\"%s\")\n", e->getStatusLineText().toRawUTF8());
                exitCode = 1;
            }
            // The loop as the application runs it; the end of the scan is looked for every 20 ms only.
            else if (double nextLook = 0.0; ! (runUntil ([&] {
                                                   if (nowMs() < nextLook)
                                                       return false;

                                                   nextLook = nowMs() + 20.0;
                                                   return scanned();
                                               },
                                                         900000.0)
                                               || scanned()))
            {
                std::printf ("the scan did not finish within 15 minutes\n");
                exitCode = 1;
            }

            const auto scanEnd = nowMs();

            // The view of the whole scan arrives after it: until every file is a row and the load is over.
            runUntil ([e, &arguments] {
                const auto shown = e->getStatusLineText();
                return e->getNumRows() >= arguments.files && e->isLibraryLoaded() && shown != "Checking file availability..."
                       && ! shown.startsWith ("Analyzing");
            },
                      30000.0);

            const auto shownEnd = nowMs();
            ticks.stopTimer();
            const auto waits = prober.takeWaits();
            const auto status = queue.getStatus();

            std::printf ("%-46s %8.1f s   %d completed, %d failed, load average %.1f -> %.1f\n", "drop to the scan's end", (scanEnd - dropped) / 1000.0,
                         status.completed, status.failed, loadBefore, loadAverage());
            std::printf ("%-46s %8.1f ms  %d rows, \"%s\", \"%s\"\n", "scan's end to its view on screen", shownEnd - scanEnd, e->getNumRows(),
                         e->getTrackCountText().toRawUTF8(), e->getStatusLineText().toRawUTF8());

            // The longest wait of a message posted during the scan, and what the message thread did meanwhile.
            std::vector<double> waitTimes;
            MessageProber::Wait worst;

            for (const auto& wait : waits)
            {
                if (wait.posted > scanEnd)
                    break;

                waitTimes.push_back (wait.waitMs);

                if (wait.waitMs > worst.waitMs)
                    worst = wait;
            }

            printFigures ("message wait while scanning", waitTimes);
            double inTicks = 0.0;

            for (const auto& tick : ticks.ticks)
                inTicks += juce::jmax (0.0, juce::jmin (tick.end, worst.posted + worst.waitMs) - juce::jmax (tick.start, worst.posted));

            std::printf ("%-46s %8.1f ms  at %.1f s after the drop: %.1f ms in editor ticks; the message thread ran %.1f ms and "
                         "waited %.1f ms for a core\n",
                         "longest message-thread stall", worst.waitMs, (worst.posted - dropped) / 1000.0, inTicks, worst.thread.runningMs,
                         worst.thread.waitingMs);

            std::vector<double> all, reloading, quiet, running, waiting;

            for (const auto& tick : ticks.ticks)
            {
                if (tick.start > scanEnd)
                    break;

                all.push_back (tick.end - tick.start);
                (tick.reloaded ? reloading : quiet).push_back (tick.end - tick.start);
                running.push_back (tick.thread.runningMs);
                waiting.push_back (tick.thread.waitingMs);
            }

            printFigures ("editor tick while scanning", all);
            printFigures ("  its time on a core", running);
            printFigures ("  its time waiting for a core", waiting);
            printFigures ("  ticks that started a reload", reloading);
            printFigures ("  the other ticks", quiet);
            std::printf ("%-46s %8d      in %d ticks\n", "reloads during the scan", (int) (e->getLibraryReloadCount() - reloadsBefore),
                         (int) all.size());
        }

        ticks.stopTimer();
        queue.cancelAll();
        content.removeFromDesktop();
        content.removeAllChildren();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
        KeywiseLocalLibrary::publish (nullptr);
        KeywiseLibraryAgent::setApplicationAgent (nullptr);
        agent.reset();
    }

    if (arguments.keep)
        dataHome.deleteRecursively();
    else
        arguments.folder.deleteRecursively();

    return exitCode;
}
