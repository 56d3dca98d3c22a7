#pragma once

// What the tests of the Library page's operations, groups and track menu share: the application's
// editor on a real Library file with a real coordinator and scan queue, every question answered by
// script, tracks stored in the Library and shown in the table, and the desktop's opener replaced
// by a stand-in that records its arguments.

#include "KeywiseEditorTestSupport.h"
#include "KeywiseLibraryCoordinator.h"
#include "KeywiseLibraryGroupDialog.h"
#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseScanQueue.h"
#include "KeywiseScriptedAsker.h"
#include "KeywiseTest.h"
#include "KeywiseTrackRows.h"
#include "KeywiseWaitLimit.h"

#include <cstdlib>
#include <thread>

namespace keywiselibrarypagetest
{
using Kind = KeywiseLibraryCoordinator::OperationKind;

struct LibraryPageFixture : keywiseeditortest::EditorFixture
{
    void SetUp() override { start (true); }

    void TearDown() override
    {
        closeEditor();
        coordinator.reset();
        queue.reset();
    }

    void start (bool application)
    {
        closeEditor();
        coordinator.reset();
        queue.reset();
        setRole (application);
        role->library.databaseFile = getDefaultLibraryDatabaseFile();

        if (application)
        {
            queue = std::make_unique<KeywiseScanQueue> (KeywiseScanQueue::Options {});
            coordinator = std::make_unique<KeywiseLibraryCoordinator> (queue.get());
        }

        makeEditor().setClock ([] { return 1000.0; });

        // The editor's own first view of the Library is read before the test writes beside it.
        const auto firstViewRead = [this] {
            editor->timerCallback();
            const auto shown = editor->getStatusLineText();
            return shown == "Ready" || shown.startsWith ("Library error: ");
        };

        if (application)
            keywiseWaitUntil (firstViewRead, 2);

        editor->setLibraryCoordinator (coordinator.get());
        auto scripted = std::make_unique<KeywiseScriptedAsker>();
        asker = scripted.get();
        editor->setAsker (std::move (scripted));
    }

    // A track of the Library with a content hash; with a folder, its audio file exists there.
    KeywiseTrackRecord makeTrack (const juce::String& name, double bpm, bool withFile = true)
    {
        const auto file = music.folder.getChildFile (name);

        if (withFile)
            file.replaceWithText ("audio");

        auto track = KeywiseTest::makeAnalyzedTestTrack (file.getFullPathName(), bpm);
        track.portableId = makeRandomIdentifier();
        track.contentHash = juce::String::toHexString ((juce::int64) (++hashes)).paddedLeft ('0', 64);
        return track;
    }

    static KeywiseTrackRecord makeSharedTrack (const juce::String& name)
    {
        KeywiseTrackRecord track;
        track.fileName = name;
        track.sharedCollectionId = "col";
        track.collectionTrackId = name;
        track.status = "ok";
        track.key = "C ionian";
        track.bpm = 120.0;
        return track;
    }

    // Stores the local ones in the Library and shows all in the table, every row selected.
    void showTracks (std::vector<KeywiseTrackRecord> tracks, std::vector<int> availability = {})
    {
        std::vector<KeywiseTrackRecord> local;

        for (const auto& track : tracks)
            if (! track.isSharedCollectionTrack())
                local.push_back (track);

        if (! local.empty())
            ASSERT_EQ (KeywiseLibrary::upsertTracks ({}, local, buildTrackUpsertSql(), {}, 0).error, "");

        if (availability.empty())
            availability.assign (tracks.size(), 1);

        const auto count = (int) tracks.size();
        editor->setLibraryView (std::move (tracks), std::move (availability));
        selectRows (0, count);
    }

    void selectRows (int first, int count)
    {
        editor->getLibraryTable().deselectAllRows();

        for (int row = first; row < first + count; ++row)
            editor->getLibraryTable().selectRow (row, false, false);
    }

    // Waits for the running operation and hands its result to the editor, as the timer does.
    bool finishOperation()
    {
        std::optional<KeywiseLibraryCoordinator::OperationResult> result;

        if (! keywiseWaitUntil ([&] { return (result = coordinator->takeCompletedOperation()).has_value(); }))
            return false;

        editor->finishLibraryOperation (std::move (*result));
        return true;
    }

    // A read that fails is the test's failure, never "no rows".
    juce::StringArray libraryRows (const juce::String& sql)
    {
        KeywiseLibraryTestDatabase raw (getDefaultLibraryDatabaseFile());
        auto rows = raw.rows (sql);
        EXPECT_EQ (raw.lastError.toStdString(), "") << sql;
        return rows;
    }

    int storedTrackCount() { return libraryRows ("select count(*) from tracks")[0].getIntValue(); }

    juce::String status() const { return editor->getStatusLineText(); }

    KeywiseTestFolder music { "keywise-library-page-music" };
    std::unique_ptr<KeywiseScanQueue> queue;
    std::unique_ptr<KeywiseLibraryCoordinator> coordinator;
    KeywiseScriptedAsker* asker = nullptr;
    int hashes = 0;
};

// A stand-in for the desktop's opener, first on PATH while it lives, that writes its argument
// count and arguments, one a line, to a record file.
struct ScopedOpener
{
    ScopedOpener()
    {
        const auto opener = folder.folder.getChildFile ("xdg-open");
        opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.getFullPathName() + ".part'\nmv '"
                                    + record.getFullPathName() + ".part' '" + record.getFullPathName() + "'\n",
                                false, false, "\n");
        opener.setExecutePermission (true);
        ::setenv ("PATH", (folder.folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    ~ScopedOpener() { ::setenv ("PATH", oldPath.toRawUTF8(), 1); }

    // The recorded lines once the opener has run (nothing after the wait limit), then the record is
    // cleared.
    juce::StringArray takeArguments()
    {
        keywiseWaitUntil ([this] { return record.existsAsFile(); });

        auto lines = juce::StringArray::fromLines (record.loadFileAsString().trimEnd());
        record.deleteFile();
        return record.existsAsFile() || lines.isEmpty() || lines[0].isEmpty() ? juce::StringArray() : lines;
    }

    KeywiseTestFolder folder { "keywise-opener" };
    const juce::File record = folder.folder.getChildFile ("opened.txt");
    const juce::String oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", "");
};
} // namespace keywiselibrarypagetest
