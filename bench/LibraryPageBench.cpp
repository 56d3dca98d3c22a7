// How quickly the product window comes up and answers on an empty Library (or one of the given
// number of generated tracks): from the start of the process, and from the making of the processor,
// to the window's first paint; one whole paint of the Library page once its rows are listed; then a
// page switch and a resize to 1440 x 900, each timed from the call to the end of painting the whole
// window; then an update check against a local server that accepts the connection and never
// answers, timed until the failure row is shown, with the window repainted every 16 ms meanwhile.
// Runs as the application's window would, on the display it is given (xvfb-run):
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" LibraryPageBench [repetitions] [tracks] [cjk|rtl]    (60, 0)
//
// With "cjk", one generated track in three is named in Japanese, Chinese or Korean, whose letters
// are drawn from the system's faces; with "rtl" besides those one in three in Arabic or Hebrew,
// laid out right to left and shaped.
//
// Under valgrind --tool=callgrind the making of the window up to its first paint and each Library
// paint are written as dumps of their own ("window made to first paint", "Library page painted").
//
// With --gaps the window runs over a large Library on disk whose every file is present (100,000
// tracks unless given; --keep keeps the generated Library and its files for the next run) and the
// benchmark prints how long the message thread was held at most (the longest single message,
// KeywiseBenchGaps.h) while the editor is made, from the window shown to the end of its load, at a
// sort, a search keystroke, the application of a generated 30-track and 10-track Mix and page
// switches; the time from the making of the processor and editor to the rows and to "Ready", each
// sort's time to its rows, each generation's time from the click to its table beside the planner's
// own time for the same request (run alone right before the click and right after the table, with
// the processor time and page faults of all three), and the Generate click's own message; and the resident memory settled after the load
// and at peak (from the making of the window):
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" LibraryPageBench --gaps [tracks] [--keep]

#include "KeywiseAudioProcessor.h"
#include "KeywiseAudioProcessorEditor.h"
#include "KeywiseBenchAudio.h"
#include "KeywiseBenchGaps.h"
#include "KeywiseBenchLibraryStore.h"
#include "KeywiseBenchMemory.h"
#include "KeywiseBenchWindow.h"
#include "KeywiseLibrary.h"
#include "KeywiseLocalLibrary.h"
#include "KeywiseMixComponent.h"
#include "KeywiseUpdateComponent.h"
#include "PluginLookAndFeel.h"
#include "PluginSQLiteDatabase.h"
#include "PluginTemporaryFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

using namespace KeywiseBenchWindow;

namespace
{
// Milliseconds since this process started, from the kernel's record of its start.
double millisecondsSinceProcessStart()
{
    std::ifstream stat ("/proc/self/stat"), uptime ("/proc/uptime");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto afterName = text.rfind (')');
    double secondsUp = 0.0;
    uptime >> secondsUp;

    if (afterName == std::string::npos || secondsUp <= 0.0)
        return -1.0;

    // Field 22 (start time in clock ticks) is the 20th after the name.
    std::istringstream fields (text.substr (afterName + 2));
    std::string field;

    for (int i = 0; i < 20 && fields >> field; ++i)
    {
    }

    return (secondsUp - std::stod (field) / (double) ::sysconf (_SC_CLK_TCK)) * 1000.0;
}

// The window's content: it notes when its children were first painted on screen, and every paint after.
struct Content : juce::Component
{
    void paintOverChildren (juce::Graphics&) override
    {
        const auto now = nowMs();

        if (firstPaintMs < 0.0)
        {
            firstPaintMs = now;
            CALLGRIND_DUMP_STATS_AT ("window made to first paint");
        }

        if (lastPaintMs >= 0.0)
            longestGapMs = juce::jmax (longestGapMs, now - lastPaintMs);

        lastPaintMs = now;
        ++paints;
    }

    void resized() override
    {
        if (auto* child = getChildComponent (0))
            child->setBounds (getLocalBounds());
    }

    double firstPaintMs = -1.0;
    double lastPaintMs = -1.0;
    double longestGapMs = 0.0;
    int paints = 0;
};

// Asks the window for a repaint as an animation would.
struct Repainter : juce::Timer
{
    explicit Repainter (juce::Component& c) : component (c) {}
    void timerCallback() override { component.repaint(); }
    juce::Component& component;
};

// A private data folder of this process for the application's data, and the application's role.
juce::File makeDataFolder (const juce::String& prefix)
{
    const auto folder = getUserTemporaryDirectory().getChildFile (prefix + juce::String ((int) ::getpid()));
    folder.deleteRecursively();
    folder.createDirectory();
    ::setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);

    // As in the application: JUCE sets up Xlib for threads and its own X error handling only when
    // an application factory is registered, which is also what gives the editor its role.
    juce::JUCEApplicationBase::createInstance = &makeNoApplication;
    return folder;
}

// The Library of the gap benchmark: generated once into a folder of its own (kept with --keep),
// then copied into the data folder of each run so that every run starts from the same database.
bool prepareGapLibrary (const KeywiseBenchLibraryStore::Arguments& arguments, const juce::File& dataFolder,
                        const juce::File& databaseFile)
{
    const auto stored = arguments.folder.getChildFile ("library.sqlite");
    const auto music = arguments.folder.getChildFile ("music").getFullPathName();

    if (! stored.existsAsFile())
    {
        arguments.folder.createDirectory();
        const auto building = arguments.folder.getChildFile ("building.sqlite");
        building.deleteFile();
        {
            PluginSQLiteDatabase database;
            juce::String error;

            if (! KeywiseLibrary::openConnection (database, building, error))
                return false;
        }

        std::printf ("Generating a Library of %d tracks in %s\n", arguments.trackCount, arguments.folder.getFullPathName().toRawUTF8());

        if (! KeywiseBenchLibraryStore::storeLibrary (building, KeywiseBenchLibraryStore::detectTemplateTrack (dataFolder),
                                                      arguments.trackCount, music))
            return false;

        // One file: the write-ahead log folded in.
        {
            PluginSQLiteDatabase database;
            juce::String error;

            if (! KeywiseLibrary::openConnection (database, building, error))
                return false;

            database.execute ("PRAGMA wal_checkpoint(TRUNCATE)", error);
        }

        building.moveFileTo (stored);
    }

    if (! KeywiseBenchLibraryStore::createTrackFiles (music, arguments.trackCount))
        return false;

    databaseFile.getParentDirectory().createDirectory();
    return stored.copyFileTo (databaseFile);
}

struct GapFigures
{
    const char* what;
    KeywiseBenchGaps::Phase phase;
    double elapsedMs = -1.0;
};

void printGap (const GapFigures& figures)
{
    std::printf ("%-46s longest message %8.1f ms", figures.what, figures.phase.longestMs);

    if (figures.elapsedMs >= 0.0)
        std::printf ("   done after %8.1f ms", figures.elapsedMs);

    std::printf ("   (%d messages)\n", figures.phase.messages);
}

// The process's user and system processor time and its minor page faults so far.
struct ProcessorUse
{
    double user = 0.0, system = 0.0;
    long faults = 0;

    static ProcessorUse now()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return { (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1e-6,
                 (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1e-6, usage.ru_minflt };
    }

    ProcessorUse since() const
    {
        const auto later = now();
        return { later.user - user, later.system - system, later.faults - faults };
    }
};

double residentMegabytes (const char* field) { return (double) readStatusKilobytes (field) / 1024.0; }

int runGapBench (int argc, char* argv[])
{
    using namespace KeywiseBenchGaps;
    // Each figure as it comes: a run at 100,000 tracks takes minutes.
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    const auto arguments = KeywiseBenchLibraryStore::parseArguments (argc - 1, argv + 1, "keywise-gap-bench-library-");
    const auto trackCount = arguments.trackCount;
    const auto folder = makeDataFolder ("keywise-gap-bench-");
    int exitCode = 0;
    {
        const juce::ScopedJuceInitialiser_GUI gui;

        if (! hasDisplay())
            return 1;

        const ApplicationLookAndFeel lookAndFeel;
        KeywiseLocalLibrary library;
        library.databaseFile = folder.getChildFile ("Velqo Keywise DJ").getChildFile ("keywise-dj.sqlite");

        if (! prepareGapLibrary (arguments, folder, library.databaseFile))
        {
            std::printf ("the Library could not be prepared\n");
            return 1;
        }

        KeywiseLocalLibrary::publish (&library);
        completeFirstRunSetup();

        double loadAverages[3] {};
        ::getloadavg (loadAverages, 3);
        std::printf ("Window gap benchmark: %s build, %u cores, load %.2f %.2f %.2f, %d tracks on disk\n", benchBuildType(),
                     std::thread::hardware_concurrency(), loadAverages[0], loadAverages[1], loadAverages[2], trackCount);

        // The start: the processor and editor as the application makes them, then the window.
        // The making of the editor (the process's first faces and Library groups read) is a figure
        // of its own: the end of the load is what follows it.
        GapFigures made { "processor and editor made", {} };
        GapFigures load { "window shown to \"Ready\"", {} };
        resetPeakResident();
        const auto startMs = nowMs();
        std::unique_ptr<KeywiseAudioProcessor> processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        timeCall (made.phase, [&] {
            installKeywiseEditorFactory();
            processor = std::make_unique<KeywiseAudioProcessor>();
            editor.reset (processor->createEditorIfNeeded());
        });
        auto* keywiseEditor = dynamic_cast<KeywiseAudioProcessorEditor*> (editor.get());

        if (keywiseEditor == nullptr)
            return 1;

        auto& mixPage = keywiseEditor->getMixPage();
        Content content;
        content.setSize (editor->getWidth(), editor->getHeight());
        content.addAndMakeVisible (*editor);
        content.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        content.setVisible (true);

        const auto rowsShown = [&] { return keywiseEditor->isLibraryLoaded() && keywiseEditor->getNumRows() == trackCount; };
        const auto ready = [&] { return keywiseEditor->getStatusLineText() == "Ready" && keywiseEditor->isReadyForCapture(); };
        const auto listed = runUntil (load.phase, rowsShown, 300000.0);
        const auto rowsMs = nowMs();
        const auto isReady = listed && runUntil (load.phase, ready, 300000.0);
        load.elapsedMs = nowMs() - startMs;

        if (! isReady)
        {
            std::printf (listed ? "the window did not say \"Ready\" within 300 s\n" : "the rows were not listed within 300 s\n");
            exitCode = 1;
        }
        else
        {
            std::printf ("%-46s %8.1f ms\n", "processor and editor made to rows shown", rowsMs - startMs);
            std::printf ("%-46s %8.1f ms\n", "processor and editor made to \"Ready\"", load.elapsedMs);
            printGap (made);
            printGap (load);

            // Settled: the window idles two seconds after its load.
            GapFigures idle { "idle after the load", {} };
            runFor (idle.phase, 2000.0);
            printGap (idle);
            std::printf ("%-46s %8.1f MB (peak so far %.1f MB)\n", "resident memory settled after the load", residentMegabytes ("VmRSS"),
                         residentMegabytes ("VmHWM"));

            // A reload is over once the editor let go of its rows and took the new ones.
            const auto reload = [&] (GapFigures& figures, const std::function<void()>& action) {
                const auto start = nowMs();
                timeCall (figures.phase, action);
                runUntil (
                    figures.phase, [&] { return ! keywiseEditor->isLibraryLoaded(); }, 5000.0);
                const auto done = runUntil (
                    figures.phase, [&] { return keywiseEditor->isLibraryLoaded(); }, 300000.0);
                figures.elapsedMs = done ? nowMs() - start : -1.0;
                runFor (figures.phase, 500.0);
                printGap (figures);
            };

            auto& header = keywiseEditor->getLibraryTable().getHeader();
            const std::pair<int, bool> sorts[] { { KeywiseAudioProcessorEditor::bpmColumn, true },
                                                 { KeywiseAudioProcessorEditor::bpmColumn, false },
                                                 { KeywiseAudioProcessorEditor::trackColumn, true } };
            const char* sortNames[] { "sort by BPM, ascending", "sort by BPM, descending", "sort by track name" };

            for (size_t i = 0; i < std::size (sorts); ++i)
            {
                GapFigures sort { sortNames[i], {} };
                reload (sort, [&] { header.setSortColumnId (sorts[i].first, sorts[i].second); });
            }

            auto& search = keywiseEditor->getSearchEditor();
            const char* typed[] { "w", "a", "r" };
            const char* typedNames[] { "search keystroke \"w\"", "search keystroke \"a\" (\"wa\")", "search keystroke \"r\" (\"war\")" };

            for (size_t i = 0; i < std::size (typed); ++i)
            {
                GapFigures key { typedNames[i], {} };
                reload (key, [&] { search.insertTextAtCaret (typed[i]); });
            }

            GapFigures cleared { "search cleared", {} };
            reload (cleared, [&] { search.setText ({}, true); });

            GapFigures switches { "page switches (6, 300 ms each)", {} };
            const KeywiseEditorPage pages[] { KeywiseEditorPage::mix, KeywiseEditorPage::library, KeywiseEditorPage::gems,
                                              KeywiseEditorPage::config, KeywiseEditorPage::mix, KeywiseEditorPage::library };

            for (const auto page : pages)
            {
                timeCall (switches.phase, [&] { keywiseEditor->showPage (page); });
                runFor (switches.phase, 300.0);
            }

            printGap (switches);

            // Generations of 30 tracks into the empty Mix, then over the Mix it made, then of 10
            // tracks into the Mix emptied again. After each, the planner alone on the request the
            // click made, on this thread: the rest of the click-to-table is the window's own.
            keywiseEditor->showPage (KeywiseEditorPage::mix);
            runFor (switches.phase, 300.0);
            mixPage.setAlertPresenter ([] (const KeywiseAlertRequest&, std::function<void (int)> answer) { answer (1); });
            struct Generation
            {
                const char* name;
                int count;
                bool emptied;
            };
            const Generation generations[] { { "generate a 30-track Mix, applied", 30, false },
                                             { "generate it again, applied", 30, false },
                                             { "generate a 10-track Mix, applied", 10, true } };

            // The planner alone, left as the generator leaves it, so that what follows starts from
            // the same heap.
            struct AloneRun
            {
                KeywiseMixPlanner::Result result;
                double ms = 0.0;
                ProcessorUse use;
            };
            const auto runAlone = [] (const KeywiseMixPlanner::Request& request) {
                AloneRun run;
                const auto cpuStart = ProcessorUse::now();
                const auto start = nowMs();
                run.result = KeywiseMixPlanner::generate (request);
                run.ms = nowMs() - start;
                run.use = cpuStart.since();
#if defined(__GLIBC__)
                malloc_trim (0);
#endif
                return run;
            };
            const auto printUse = [] (const char* what, const ProcessorUse& use) {
                std::printf ("    %-30s processor %.2f s user + %.2f s system, %ld minor faults\n", what, use.user, use.system, use.faults);
            };
            const auto sameTracklist = [&] (const KeywiseMixPlanner::Result& result) {
                const auto& slots = mixPage.getDocument().slots;
                return result.slots.size() == slots.size()
                       && std::equal (slots.begin(), slots.end(), result.slots.begin(),
                                      [] (const auto& a, const auto& b) { return a.path == b.path; });
            };

            for (const auto& [name, count, emptied] : generations)
            {
                if (emptied)
                {
                    mixPage.clearTracklist();
                    runFor (switches.phase, 500.0);
                }

                GapFigures generation { name, {} };
                mixPage.getTrackCountEditor().setText (juce::String (count), juce::dontSendNotification);
                // What the click asks for: the request is made after the count is taken.
                auto request = mixPage.buildPlannerRequest (false);
                request.targetTrackCount = count;
                // Fresh memory costs whichever run touches it first: the planner runs alone both
                // right before the click and right after the table.
                const auto before = runAlone (request);
                const auto cpuStart = ProcessorUse::now();
                const auto start = nowMs();
                // The generator runs from the click until the page's timer has taken its outcome,
                // and the page applies it in that same message. The click is also timed alone:
                // the window answers nothing until it returns.
                GapFigures click { "  its Generate click alone", {} };
                const auto clickStart = nowMs();
                mixPage.generateTracklist (false);
                click.phase.note (clickStart);
                generation.phase.note (clickStart);
                const auto applied = runUntil (
                    generation.phase,
                    [&] { return ! mixPage.getGenerator().isRunning() && mixPage.getDocument().slots.size() == (size_t) count; }, 600000.0);
                generation.elapsedMs = applied ? nowMs() - start : -1.0;
                const auto windowCpu = cpuStart.since();
                runFor (generation.phase, 1000.0);
                printGap (generation);
                printGap (click);

                if (! applied)
                {
                    std::printf ("  no new %d-track Mix was applied: %s\n", count, keywiseEditor->getStatusLineText().toRawUTF8());
                    exitCode = 1;
                    break;
                }

                const auto after = runAlone (request);
                std::printf ("  the planner alone on the same request %8.1f ms before the click, %8.1f ms after (%s tracklist)\n",
                             before.ms, after.ms, sameTracklist (before.result) && sameTracklist (after.result) ? "the same" : "another");
                std::printf ("  the window's own %8.1f ms against the run before, %8.1f ms against the run after\n",
                             generation.elapsedMs - before.ms, generation.elapsedMs - after.ms);
                printUse ("the planner before the click", before.use);
                printUse ("the click to its table", windowCpu);
                printUse ("the planner after the table", after.use);
                runFor (generation.phase, 500.0);
            }

            std::printf ("%-46s %8.1f MB (peak %.1f MB)\n", "resident memory at the end", residentMegabytes ("VmRSS"),
                         residentMegabytes ("VmHWM"));
        }

        content.removeFromDesktop();
        content.removeAllChildren();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
        KeywiseLocalLibrary::publish (nullptr);
    }

    folder.deleteRecursively();

    if (! arguments.keep)
        arguments.folder.deleteRecursively();

    return exitCode;
}

} // namespace

int main (int argc, char* argv[])
{
    const auto sinceStartAtMain = millisecondsSinceProcessStart();
    const auto mainMs = nowMs();

    if (argc > 1 && juce::String (argv[1]) == "--gaps")
        return runGapBench (argc, argv);
    const int repetitions = argc > 1 ? juce::jmax (5, std::atoi (argv[1])) : 60;
    const int trackCount = argc > 2 ? juce::jmax (0, std::atoi (argv[2])) : 0;
    const auto namesArgument = argc > 3 ? juce::String (argv[3]) : juce::String();
    const auto names = namesArgument == "cjk"   ? KeywiseBenchLibraryStore::Names::thirdInCjk
                       : namesArgument == "rtl" ? KeywiseBenchLibraryStore::Names::thirdInCjkThirdRightToLeft
                                                : KeywiseBenchLibraryStore::Names::ascii;

    // A private data folder with an empty Library, as a first start of the application sees it (or
    // with the generated tracks).
    const auto folder = makeDataFolder ("keywise-page-bench-");
    int exitCode = 0;
    {
        const juce::ScopedJuceInitialiser_GUI gui;

        if (! hasDisplay())
            return 1;

        const ApplicationLookAndFeel lookAndFeel;

        KeywiseLocalLibrary library;
        library.databaseFile = folder.getChildFile ("Velqo Keywise DJ").getChildFile ("keywise-dj.sqlite");
        library.databaseFile.getParentDirectory().createDirectory();
        {
            PluginSQLiteDatabase database;
            juce::String error;
            KeywiseLibrary::openConnection (database, library.databaseFile, error);
        }

        if (trackCount > 0
            && ! KeywiseBenchLibraryStore::storeLibrary (library.databaseFile, KeywiseBenchLibraryStore::detectTemplateTrack (folder),
                                                         trackCount, "/bench-library", names))
            return 1;

        KeywiseLocalLibrary::publish (&library);

        // Past the first-run welcome: the window opens on the Library page.
        completeFirstRunSetup();

        CALLGRIND_ZERO_STATS;
        const auto constructionMs = nowMs();
        installKeywiseEditorFactory();
        auto processor = std::make_unique<KeywiseAudioProcessor>();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        auto* keywiseEditor = dynamic_cast<KeywiseAudioProcessorEditor*> (editor.get());

        Content content;
        content.setSize (editor->getWidth(), editor->getHeight());
        content.addAndMakeVisible (*editor);
        content.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        content.setVisible (true);
        const auto painted = runUntil ([&content] { return content.firstPaintMs >= 0.0; }, 10000.0);

        // The rows of a generated Library are listed once the editor has loaded it.
        const auto listed = painted && keywiseEditor != nullptr
                            && runUntil ([keywiseEditor, trackCount] { return keywiseEditor->isLibraryLoaded() && keywiseEditor->getNumRows() == trackCount; },
                                         60000.0);

        if (! painted || ! listed)
        {
            std::printf (painted ? "the Library's rows were not listed within 60 s\n" : "the window was not painted within 10 s\n");
            exitCode = 1;
        }
        else
        {
            std::printf ("Library page benchmark: %s build, %u cores, %d tracks in the Library (%s names), window %d x %d\n",
                         benchBuildType(), std::thread::hardware_concurrency(), trackCount,
                         names == KeywiseBenchLibraryStore::Names::ascii        ? "ASCII"
                         : names == KeywiseBenchLibraryStore::Names::thirdInCjk ? "a third CJK"
                                                                                : "a third CJK, a third Arabic or Hebrew",
                         editor->getWidth(),
                         editor->getHeight());
            std::printf ("%-46s %7.1f ms\n", "process start to first paint", sinceStartAtMain + (content.firstPaintMs - mainMs));
            std::printf ("%-46s %7.1f ms\n", "processor and editor made to first paint", content.firstPaintMs - constructionMs);

            // The Library page painted whole, twice: the first time its rows are drawn, then again.
            keywiseEditor->showPage (KeywiseEditorPage::library);
            std::vector<double> libraryPaints;

            for (int i = 0; i < 2; ++i)
            {
                CALLGRIND_ZERO_STATS;
                const auto start = nowMs();
                paintWhole (content);
                libraryPaints.push_back (nowMs() - start);
                CALLGRIND_DUMP_STATS_AT ("Library page painted");
            }

            std::printf ("%-46s %7.1f ms, then %.1f ms\n", "Library page painted whole", libraryPaints[0], libraryPaints[1]);

            const KeywiseEditorPage pages[] { KeywiseEditorPage::config, KeywiseEditorPage::library, KeywiseEditorPage::mix,
                                              KeywiseEditorPage::library, KeywiseEditorPage::about, KeywiseEditorPage::library };
            std::vector<double> switches, resizes;

            for (int i = 0; i < repetitions; ++i)
            {
                const auto start = nowMs();
                keywiseEditor->showPage (pages[(size_t) i % std::size (pages)]);
                paintWhole (content);
                switches.push_back (nowMs() - start);
            }

            keywiseEditor->showPage (KeywiseEditorPage::library);

            for (int i = 0; i < repetitions; ++i)
            {
                content.setSize (1152, 648);
                paintWhole (content);

                const auto start = nowMs();
                content.setSize (1440, 900);
                paintWhole (content);
                resizes.push_back (nowMs() - start);
            }

            printFigures ("page switch, laid out and painted", switches);
            printFigures ("resize to 1440 x 900, laid out and painted", resizes);

            // A listener whose connections the kernel accepts, and which never reads or answers.
            juce::StreamingSocket silent;

            if (silent.createListener (0, "127.0.0.1"))
            {
                auto& update = keywiseEditor->getUpdatePage();
                const auto address = "https://127.0.0.1:" + juce::String (silent.getBoundPort()) + "/update/latest.json";
                update.setFeedOpener ([address] { return KeywiseUpdateComponent::openFeedAt (address); });
                keywiseEditor->showPage (KeywiseEditorPage::update);
                runUntil ([] { return false; }, 100.0);

                Repainter repainter (content);
                repainter.startTimer (16);
                content.paints = 0;
                content.lastPaintMs = -1.0;
                content.longestGapMs = 0.0;

                const auto start = nowMs();
                update.checkForUpdates();
                const auto ended = runUntil ([&update] { return ! update.isChecking(); }, 20000.0);
                const auto elapsed = nowMs() - start;
                repainter.stopTimer();

                const auto failed = ended && ! update.getRows().empty() && update.getRows().front().name == "Update check failed";
                std::printf ("%-46s %7.1f ms   %s; %d paints meanwhile, longest gap %.1f ms\n",
                             "update check, server never answers", elapsed, failed ? "failure row shown" : "NO failure row",
                             content.paints, content.longestGapMs);

                if (! failed)
                    exitCode = 1;
            }
            else
            {
                std::printf ("update check: no local listener could be made\n");
            }
        }

        content.removeFromDesktop();
        content.removeAllChildren();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
        KeywiseLocalLibrary::publish (nullptr);
    }

    folder.deleteRecursively();
    return exitCode;
}
