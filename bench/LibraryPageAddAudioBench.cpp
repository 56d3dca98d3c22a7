// How long adding audio holds the message thread on a large Library: the application's window
// over the generated Library (100,000 tracks by default), its scan queue and coordinator bound,
// questions answered at once by a scripted asker.
//
// 1. A dropped folder of 10,000 audio files: from the drop to the return to the message loop, the
//    group prompt answered; discovery then runs in the scan queue (timed apart), and the queued
//    analyses are cancelled.
// 2. A playlist of those 10,000 files imported from its file, once while none is in the Library
//    (all queued) and once stored as analysed tracks (all reused, moved into a group): from the
//    chooser's answer to the return, which reads the playlist, asks, checks the unchanged tracks,
//    moves them and queues the rest.
//
//   xvfb-run -a LibraryPageAddAudioBench [tracks] [--keep] [--runs=N]    (repetitions: 5 by default)

#include "KeywiseAudioProcessor.h"
#include "KeywiseAudioProcessorEditor.h"
#include "KeywiseBenchAudio.h"
#include "KeywiseBenchLibraryStore.h"
#include "KeywiseLibraryAgent.h"
#include "KeywiseLibraryCoordinator.h"
#include "KeywiseLibraryGroupDialog.h"
#include "KeywiseLibraryWriteResult.h"
#include "KeywiseLocalLibrary.h"
#include "KeywisePlaylistImport.h"
#include "KeywiseScriptedAsker.h"
#include "KeywiseTest.h"
#include "PluginLookAndFeel.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using namespace KeywiseBenchLibraryStore;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

juce::JUCEApplicationBase* makeNoApplication() { return nullptr; }

void flushMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

void printFigures (const char* what, std::vector<double> milliseconds)
{
    std::sort (milliseconds.begin(), milliseconds.end());
    std::printf ("%-52s median %8.2f ms   worst %8.2f ms   (%d runs)\n", what, milliseconds[milliseconds.size() / 2],
                 milliseconds.back(), (int) milliseconds.size());
}

juce::Array<juce::File> writeAudioFolder (const juce::File& folder, int count)
{
    juce::Array<juce::File> files;
    folder.createDirectory();

    for (int i = 0; i < count; ++i)
    {
        const auto sub = folder.getChildFile ("Artist " + juce::String (i % 50));
        sub.createDirectory();
        auto file = sub.getChildFile ("Dropped " + juce::String (i).paddedLeft ('0', 5) + ".wav");
        file.replaceWithText ("audio " + juce::String (i));
        files.add (file);
    }

    return files;
}

juce::File writePlaylist (const juce::File& target, const juce::Array<juce::File>& files)
{
    juce::String text ("#EXTM3U\n");

    for (const auto& file : files)
        text << file.getFullPathName() << "\n";

    target.replaceWithText (text);
    return target;
}

// The group window's answer: the first local group chosen, OK.
void replyWithFirstGroup (KeywiseScriptedAsker& asker)
{
    asker.replyToGroups ([] (KeywiseLibraryGroupDialog& dialog) {
        dialog.toggleRowSelection (dialog.getGroups().empty() ? 0 : 1);
        return 1;
    });
}
} // namespace

int main (int argc, char* argv[])
{
    // "--runs=N" is this program's own; the rest are the generated Library's arguments.
    int repetitions = 5;
    std::vector<char*> libraryArguments;

    for (int i = 0; i < argc; ++i)
    {
        if (const juce::String argument (argv[i]); argument.startsWith ("--runs="))
            repetitions = juce::jmax (1, argument.fromFirstOccurrenceOf ("=", false, false).getIntValue());
        else
            libraryArguments.push_back (argv[i]);
    }

    const auto arguments = parseArguments ((int) libraryArguments.size(), libraryArguments.data(), "keywise-add-audio-bench-");
    const auto& folder = arguments.folder;
    const auto database = folder.getChildFile ("Velqo Keywise DJ").getChildFile ("keywise-dj.sqlite");
    const bool reuse = arguments.keep && database.existsAsFile();
    constexpr int droppedCount = 10000;

    if (! reuse)
        folder.deleteRecursively();

    database.getParentDirectory().createDirectory();
    ::setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
    juce::JUCEApplicationBase::createInstance = &makeNoApplication;
    int exitCode = 0;
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        PluginLookAndFeelManager manager;
        PluginLookAndFeelManager::publishApplicationManager (&manager);

        const auto analysis = detectTemplateTrack (folder);

        if (! reuse && ! storeLibrary (database, analysis, arguments.trackCount))
            return 1;

        KeywiseLibraryAgent::Options options;
        options.queue.databaseFile = database;
        options.queue.detectionHook = [] (const juce::File& file, const KeywiseDetector::Options&) {
            return KeywiseTest::makeFixedTestTrackResult (file);
        };
        options.serve = false;
        auto agent = std::make_unique<KeywiseLibraryAgent> (std::move (options));
        KeywiseLibraryAgent::setApplicationAgent (agent.get());
        auto& queue = agent->getScanQueue();
        KeywiseLibraryCoordinator coordinator (&queue);

        KeywiseLocalLibrary library;
        library.databaseFile = database;
        KeywiseLocalLibrary::publish (&library);

        installKeywiseEditorFactory();
        auto processor = std::make_unique<KeywiseAudioProcessor>();
        auto editor = std::make_unique<KeywiseAudioProcessorEditor> (*processor);
        editor->setLibraryCoordinator (&coordinator);
        auto scripted = std::make_unique<KeywiseScriptedAsker>();
        auto& asker = *scripted;
        editor->setAsker (std::move (scripted));

        std::printf ("Adding audio benchmark: %s build, %u cores, %d tracks in the Library, %d files per drop and playlist\n",
                     benchBuildType(), std::thread::hardware_concurrency(), arguments.trackCount, droppedCount);

        std::vector<double> drops, freshImports, reusedImports, readParts, checkParts;
        double discoveryMs = 0.0;

        for (int run = 0; run < repetitions && exitCode == 0; ++run)
        {
            const auto dropFolder = folder.getChildFile ("drop " + juce::String (run));
            dropFolder.deleteRecursively();
            const auto files = writeAudioFolder (dropFolder, droppedCount);
            const auto playlist = writePlaylist (folder.getChildFile ("drop " + juce::String (run) + ".m3u"), files);
            const auto freshPlaylist = writePlaylist (folder.getChildFile ("fresh " + juce::String (run) + ".m3u"),
                                                      writeAudioFolder (folder.getChildFile ("fresh " + juce::String (run)), droppedCount));
            // The 20,000 files just written are the bench's own set-up: written out before the clock
            // starts, so that the drop's synced commit does not wait for them to reach the disk.
            ::sync();
            flushMessages();

            // The drop, merged by the asynchronous update, which runs the prompt and the enqueue.
            replyWithFirstGroup (asker);
            auto start = nowMs();
            editor->filesDropped ({ dropFolder.getFullPathName() }, 10, 10);
            flushMessages();
            drops.push_back (nowMs() - start);
            std::printf ("  run %d: drop back to the loop in %.2f ms\n", run + 1, drops.back());

            // Discovery expands the folder on its own thread; the analyses that follow are not timed.
            start = nowMs();

            while (queue.getStatus().discovering || queue.getStatus().total < droppedCount)
            {
                if (nowMs() - start > 120000.0)
                {
                    std::printf ("discovery of the dropped folder did not finish\n");
                    exitCode = 1;
                    break;
                }

                juce::Thread::sleep (1);
            }

            discoveryMs = juce::jmax (discoveryMs, nowMs() - start);
            queue.cancelAll();
            queue.waitUntilIdle (120000); // the cancel's own write comes after it returns

            // A playlist of files the Library does not hold: all queued.
            auto& chooser = editor->getLibraryFileChooser();
            juce::Array<juce::File> answer { freshPlaylist };
            chooser.choose = [&answer] (const KeywiseLibraryFileChooser::Request&, KeywiseLibraryFileChooser::Answer onChosen) {
                onChosen (answer);
            };
            replyWithFirstGroup (asker);
            start = nowMs();
            editor->importPlaylistFromFile();
            freshImports.push_back (nowMs() - start);
            std::printf ("  run %d: %s\n", run + 1, editor->getStatusLineText().toRawUTF8());
            flushMessages();

            queue.cancelAll();
            queue.waitUntilIdle (120000); // the cancel's own write comes after it returns

            // The dropped files as analysed tracks: all reused and moved into the group.
            for (int first = 0; first < files.size(); first += batchSize)
            {
                std::vector<KeywiseTrackRecord> batch;

                for (int i = first; i < juce::jmin (files.size(), first + batchSize); ++i)
                {
                    auto record = makeTrack (analysis, arguments.trackCount + i);
                    const auto& file = files.getReference (i);
                    record.path = file.getFullPathName();
                    record.fileName = file.getFileName();
                    record.parentPath = file.getParentDirectory().getFullPathName();
                    record.contentHash = juce::String::toHexString ((juce::int64) (1000000 + run * droppedCount + i)).paddedLeft ('0', 64);
                    record.fileSize = file.getSize();
                    record.modifiedTimeMs = file.getLastModificationTime().toMilliseconds();
                    batch.push_back (record);
                }

                KeywiseLibrary::storeTracks (database, batch, {});
            }

            // Its two reading parts on their own: the playlist's reader and the unchanged-track check.
            start = nowMs();
            const auto read = importM3uPlaylist (playlist);
            readParts.push_back (nowMs() - start);
            start = nowMs();
            const auto unchanged = KeywiseLibrary::listUnchangedTracks (database, read.paths);
            checkParts.push_back (nowMs() - start);

            if (unchanged.paths.size() != droppedCount)
                std::printf ("  unexpected: %d unchanged tracks (%s)\n", unchanged.paths.size(), unchanged.error.toRawUTF8());

            answer = { playlist };
            replyWithFirstGroup (asker);
            start = nowMs();
            editor->importPlaylistFromFile();
            reusedImports.push_back (nowMs() - start);
            std::printf ("  run %d: %s\n", run + 1, editor->getStatusLineText().toRawUTF8());
            flushMessages();
            queue.cancelAll();
            queue.waitUntilIdle (120000); // the cancel's own write comes after it returns

            // The run's tracks leave the Library again, so that every run meets the same Library.
            juce::StringArray paths;

            for (const auto& file : files)
                paths.add (file.getFullPathName());

            KeywiseLibrary::removeTracks (database, paths, {});
        }

        if (exitCode == 0)
        {
            printFigures ("drop of a 10,000-file folder, back to the loop", drops);
            std::printf ("%-52s %8.0f ms (longest run, on the queue's thread)\n", "its discovery of the 10,000 files", discoveryMs);
            printFigures ("playlist import, 10,000 new files", freshImports);
            printFigures ("playlist import, 10,000 analysed files", reusedImports);
            printFigures ("  of which reading the playlist", readParts);
            printFigures ("  of which the unchanged-track check", checkParts);
        }

        editor.reset();
        processor.reset();
        KeywiseLocalLibrary::publish (nullptr);
        KeywiseLibraryAgent::setApplicationAgent (nullptr);
        agent.reset();
        PluginLookAndFeelManager::publishApplicationManager (nullptr);
    }

    if (! arguments.keep)
        folder.deleteRecursively();
    else
        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            if (child.getFileName().startsWith ("drop ") || child.getFileName().startsWith ("fresh "))
                child.deleteRecursively();

    return exitCode;
}
