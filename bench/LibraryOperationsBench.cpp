// How quickly the Library page's commands answer on a large Library with a large selection: the
// track menu built and handed to the asker, and a rating, a move and a removal from the command
// to the operation's start, each with the questions answered at once by a scripted asker (the
// move also from the group window's OK, as the user sees it: the window reads the groups first); then
// the longest gap between message-loop turns while the removal runs on the operation thread, and
// the completion handed to the editor. The Library is generated on disk (the Library benchmarks'
// tracks) and the table shows all of it.
//
//   xvfb-run -a LibraryOperationsBench [tracks] [--keep]     (default 100,000 tracks, 10,000 selected)

#include "KeywiseAudioProcessor.h"
#include "KeywiseAudioProcessorEditor.h"
#include "KeywiseBenchAudio.h"
#include "KeywiseBenchLibraryStore.h"
#include "KeywiseLibraryGroupDialog.h"
#include "KeywiseLocalLibrary.h"
#include "KeywiseScanQueue.h"
#include "KeywiseScriptedAsker.h"
#include "PluginLookAndFeel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace juce
{
// Declared by hand so the bench can turn the message loop itself; the signature must match JUCE's
// own definition or the program will not link.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Returns null so that JUCE is initialised with no application object; the bench drives everything
// from main.
juce::JUCEApplicationBase* makeNoApplication() { return nullptr; }

// Takes the list by value because it sorts its own copy. The list must not be empty: the last
// element is read, and size() - 1 would wrap round. For an even count the median is the upper of
// the two middle values, so 20 runs give index 10.
void printFigures (const char* what, std::vector<double> milliseconds)
{
    std::sort (milliseconds.begin(), milliseconds.end());
    // The index is cut to a whole number and held to the last element: 20 runs give 19 and 5 runs
    // give 4, so with these counts the p95 is the worst run.
    const auto p95 = milliseconds[juce::jmin (milliseconds.size() - 1, (size_t) (0.95 * (double) milliseconds.size()))];
    std::printf ("  %-48s median %8.2f ms   p95 %8.2f ms   worst %8.2f ms   (%d runs)\n", what, milliseconds[milliseconds.size() / 2],
                 p95, milliseconds.back(), (int) milliseconds.size());
}

// Turns the message loop until the coordinator has a result, noting the longest gap between turns.
std::optional<KeywiseLibraryCoordinator::OperationResult> waitForOperation (KeywiseLibraryCoordinator& coordinator, double& longestGapMs)
{
    // Resets the caller's gap on entry, so each wait reports only its own. Call it after a command
    // that has started an operation, since the loop ends only with a result; callers can therefore
    // dereference what it returns.
    auto last = nowMs();
    longestGapMs = 0.0;

    for (;;)
    {
        if (auto result = coordinator.takeCompletedOperation())
            return result;

        // With true the call returns at once on an empty queue. Waiting for a message instead
        // could block here after the operation has finished.
        juce::dispatchNextMessageOnSystemQueue (true);
        // Keeps the poll from spinning on a core. The sleep counts as part of each gap, so even an
        // idle loop reports about a millisecond or more.
        juce::Thread::sleep (1);
        const auto now = nowMs();
        longestGapMs = juce::jmax (longestGapMs, now - last);
        last = now;

        // The operation may finish between the take at the top and this check; taking again here
        // returns its result without another turn.
        if (! coordinator.getOperationStatus().inProgress)
            if (auto result = coordinator.takeCompletedOperation())
                return result;
    }
}
} // namespace

int main (int argc, char* argv[])
{
    using namespace KeywiseBenchLibraryStore;
    auto arguments = parseArguments (argc, argv, "keywise-operations-bench-");
    const auto trackCount = arguments.trackCount;
    // A tenth of the tracks, but at least one, which also keeps the division for the row step
    // below from dividing by zero.
    const auto selectedCount = juce::jmax (1, trackCount / 10);
    // Must be read before the folder is created on the next line; afterwards it would be true for
    // every --keep run.
    const auto reuse = arguments.keep && arguments.folder.isDirectory();
    arguments.folder.createDirectory();
    ::setenv ("XDG_DATA_HOME", arguments.folder.getFullPathName().toRawUTF8(), 1);

    juce::JUCEApplicationBase::createInstance = &makeNoApplication;
    int exitCode = 0;
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        // Set before the processor and editor exist, so code that asks JUCE how the plug-in was
        // loaded is told standalone.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        PluginLookAndFeelManager manager;
        PluginLookAndFeelManager::publishApplicationManager (&manager);
        juce::LookAndFeel::setDefaultLookAndFeel (manager.getLookAndFeel (3));

        const auto database = getDefaultLibraryDatabaseFile();
        database.getParentDirectory().createDirectory();
        std::printf ("Library operations benchmark: %s build, %u cores, %d tracks, %d selected\n", benchBuildType(),
                     std::thread::hardware_concurrency(), trackCount, selectedCount);

        // Needed even when the stored Library is reused, because the editor's tracks are built
        // from it below.
        const auto analysis = detectTemplateTrack (arguments.folder);

        if (! reuse && ! storeLibrary (database, analysis, trackCount))
            return 1;

        KeywiseLocalLibrary library;
        library.databaseFile = database;
        KeywiseLocalLibrary::publish (&library);
        KeywiseScanQueue queue (KeywiseScanQueue::Options {});
        // Declared after the queue it points to, so it is destroyed first.
        KeywiseLibraryCoordinator coordinator (&queue);

        installKeywiseEditorFactory();
        auto processor = std::make_unique<KeywiseAudioProcessor>();
        {
            // The inner block destroys the editor before processor.reset(), as JUCE requires of an
            // editor and its processor.
            KeywiseAudioProcessorEditor editor (*processor);
            editor.setLibraryCoordinator (&coordinator);
            auto scripted = std::make_unique<KeywiseScriptedAsker>();
            // The raw pointer is taken before ownership moves to the editor; it is used below to
            // script replies.
            auto* asker = scripted.get();
            editor.setAsker (std::move (scripted));

            std::vector<KeywiseTrackRecord> tracks;
            tracks.reserve ((size_t) trackCount);

            for (int i = 0; i < trackCount; ++i)
            {
                tracks.push_back (makeTrack (analysis, i));
                tracks.back().groupId = groupIdFor (i);
            }

            editor.setLibraryView (std::move (tracks), std::vector<int> ((size_t) trackCount, 1));
            auto& table = editor.getLibraryTable();
            // Spreads the selection evenly over the table: 100,000 tracks with 10,000 selected
            // give a step of 10, so rows 0, 10, 20 up to 99,990. They are separate one-row ranges,
            // not one block.
            const auto step = trackCount / selectedCount;
            juce::SparseSet<int> rows;

            for (int i = 0; i < selectedCount; ++i)
                rows.addRange ({ i * step, i * step + 1 });

            table.setSelectedRows (rows, juce::dontSendNotification);

            std::vector<double> menuTimes;

            for (int run = 0; run < 20; ++run)
            {
                // The reply is set before the command, because the question is answered while the
                // timed call is still running.
                asker->reply (0);
                const auto start = nowMs();
                editor.showTrackMenu();
                menuTimes.push_back (nowMs() - start);
            }

            printFigures ("track menu built and asked", menuTimes);

            double gapMs = 0.0;
            std::vector<double> ratingStarts, moveStarts, finishTimes;

            for (int run = 0; run < 5; ++run)
            {
                auto start = nowMs();
                // Gives 1 to 5 over the five runs, so no run repeats the rating before it.
                editor.rateSelectedTracks (1 + run % 5);
                ratingStarts.push_back (nowMs() - start);
                // The wait lies between the two timed spans, so neither the start nor the
                // completion figure includes the operation's own run.
                auto result = waitForOperation (coordinator, gapMs);
                start = nowMs();
                editor.finishLibraryOperation (std::move (*result));
                finishTimes.push_back (nowMs() - start);
            }

            printFigures ("rating: command to operation start", ratingStarts);
            printFigures ("rating: completion in place", finishTimes);
            std::printf ("  %-48s %s\n", "rating: last status", editor.getStatusLineText().toRawUTF8());

            std::vector<double> moveAnswers;

            for (int run = 0; run < 5; ++run)
            {
                double answeredMs = 0.0;
                // The callback writes to a local of this round, so it must run before the round
                // ends; it does so inside moveSelectionToGroup. The rows toggled are 1, 2, 3, 1,
                // 2, so consecutive moves pick different rows.
                asker->replyToGroups ([run, &answeredMs] (KeywiseLibraryGroupDialog& dialog) {
                    dialog.toggleRowSelection (1 + run % 3);
                    answeredMs = nowMs();
                    return 1;
                });
                const auto start = nowMs();
                editor.moveSelectionToGroup();
                moveStarts.push_back (nowMs() - start);
                // Counts from the callback's last step, leaving out the work before the answer
                // that the figure above includes.
                moveAnswers.push_back (nowMs() - answeredMs);
                auto result = waitForOperation (coordinator, gapMs);
                editor.finishLibraryOperation (std::move (*result));
            }

            printFigures ("move: command to operation start", moveStarts);
            printFigures ("move: the window's OK to operation start", moveAnswers);
            std::printf ("  %-48s %s\n", "move: last status", editor.getStatusLineText().toRawUTF8());

            asker->reply (1);
            auto start = nowMs();
            // Run once and last, since the ratings and moves need the selected tracks still in
            // place.
            editor.removeSelectedTracks();
            const auto removalStart = nowMs() - start;
            // Starts after the command has returned, so the running time excludes the start figure
            // but includes the polling delay of the wait.
            const auto removalBegan = nowMs();
            auto removal = waitForOperation (coordinator, gapMs);
            const auto removalRan = nowMs() - removalBegan;
            start = nowMs();
            editor.finishLibraryOperation (std::move (*removal));
            const auto removalFinish = nowMs() - start;

            std::printf ("  %-48s %8.2f ms\n", "removal: command to operation start", removalStart);
            std::printf ("  %-48s %8.2f ms\n", "removal: running on the operation thread", removalRan);
            std::printf ("  %-48s %8.2f ms\n", "removal: longest message-loop gap meanwhile", gapMs);
            std::printf ("  %-48s %8.2f ms\n", "removal: completion on the message thread", removalFinish);
            std::printf ("  %-48s %s\n", "removal: status", editor.getStatusLineText().toRawUTF8());
        }

        // The published pointers refer to locals of this block, so they are cleared before those
        // go out of scope; the default look and feel is likewise dropped before its manager is
        // destroyed.
        processor.reset();
        KeywiseLocalLibrary::publish (nullptr);
        PluginLookAndFeelManager::publishApplicationManager (nullptr);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Deleted only after the block has closed, when the queue, coordinator and editor that work on
    // the database are gone.
    if (! arguments.keep)
        arguments.folder.deleteRecursively();

    return exitCode;
}
