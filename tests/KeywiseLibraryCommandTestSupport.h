#pragma once

// The application's editor over a real Library with its agent (broadcasting to plug-ins) and a
// coordinator on the agent's scan queue, whose analyses store what a fixed detector reports. The
// questions go to a scripted asker, answered in the order they are asked; the file dialogs take
// their answers in order from their own script.

#include "KeywiseEditorTestSupport.h"
#include "KeywiseLibraryAgent.h"
#include "KeywiseLibraryCoordinator.h"
#include "KeywiseLibraryGroup.h"
#include "KeywiseLibraryGroupDialog.h"
#include "KeywiseLibraryQuery.h"
#include "KeywiseLibraryWriteResult.h"
#include "KeywiseScriptedAsker.h"
#include "KeywiseTest.h"
#include "KeywiseWaitLimit.h"

#include <deque>
#include <thread>

namespace keywiselibrarycommandtest
{
using AskedKind = KeywiseScriptedAsker::Kind;

struct LibraryCommandFixture : keywiseeditortest::EditorFixture
{
    void startApplication()
    {
        setRole (true);
        database = dataHome.appData().getChildFile ("keywise-dj.sqlite");
        dataHome.appData().createDirectory();
        role->library.databaseFile = database;

        KeywiseLibraryAgent::Options options;
        options.queue.databaseFile = database;
        options.queue.workerCount = 1;
        options.queue.detectionHook = [] (const juce::File& file, const KeywiseDetector::Options&) {
            return KeywiseTest::makeFixedTestTrackResult (file);
        };
        options.queue.discoveryHook = discoveryHook;
        options.port = 0;
        KeywiseLinkSecret::generate (options.secret);
        agent = std::make_unique<KeywiseLibraryAgent> (std::move (options));
        KeywiseLibraryAgent::setApplicationAgent (agent.get());
        coordinator = std::make_unique<KeywiseLibraryCoordinator> (&agent->getScanQueue());

        makeEditor();
        editor->setLibraryCoordinator (coordinator.get());
        script (*editor);
    }

    void script (KeywiseAudioProcessorEditor& target)
    {
        auto scripted = std::make_unique<KeywiseScriptedAsker>();
        asker = scripted.get();
        target.setAsker (std::move (scripted));

        target.getLibraryFileChooser().choose = [this] (const KeywiseLibraryFileChooser::Request& request,
                                                        KeywiseLibraryFileChooser::Answer answer) {
            choosers.push_back (request);
            auto files = chooserAnswers.empty() ? juce::Array<juce::File>() : chooserAnswers.front();

            if (! chooserAnswers.empty())
                chooserAnswers.pop_front();

            answer (files);
        };
    }

    ~LibraryCommandFixture() override
    {
        closeEditor();
        coordinator.reset();
        KeywiseLibraryAgent::setApplicationAgent (nullptr);
        agent.reset();
    }

    // The group window's next answer: the group with this id ("__ungrouped__" the first row)
    // chosen and OK pressed; the preselection it opened with is noted.
    void replyGroup (const juce::String& id)
    {
        asker->replyToGroups ([this, id] (KeywiseLibraryGroupDialog& dialog) {
            groupPreselections.add (dialog.getSelectedIds().joinIntoString (","));

            for (int row = 0; row < dialog.getNumRows(); ++row)
            {
                const auto index = dialog.groupIndexForRow (row);

                if ((index < 0 && row == 0 && id == KeywiseLibraryGroupDialog::ungroupedId)
                    || (index >= 0 && dialog.getGroups()[(size_t) index].id == id))
                {
                    dialog.toggleRowSelection (row);
                    return 1;
                }
            }

            return 0;
        });
    }

    void cancelGroup()
    {
        asker->replyToGroups ([this] (KeywiseLibraryGroupDialog& dialog) {
            groupPreselections.add (dialog.getSelectedIds().joinIntoString (","));
            return 0;
        });
    }

    std::vector<KeywiseScriptedAsker::Question> asked (AskedKind kind) const
    {
        std::vector<KeywiseScriptedAsker::Question> found;

        for (const auto& question : asker->getQuestions())
            if (question.kind == kind)
                found.push_back (question);

        return found;
    }

    // The started operation's result once it ended, handed to the editor as the timer does.
    std::optional<KeywiseLibraryCoordinator::OperationResult> finishOperation()
    {
        std::optional<KeywiseLibraryCoordinator::OperationResult> result;
        keywiseWaitUntil ([&] {
            result = coordinator->takeCompletedOperation();
            return result.has_value() || ! coordinator->getOperationStatus().inProgress;
        });

        if (result.has_value())
            editor->finishLibraryOperation (*result);

        return result;
    }

    juce::File writeAudio (const juce::String& relativePath)
    {
        auto file = dataHome.scratch.folder.getChildFile ("audio").getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("audio " + relativePath);
        return file;
    }

    // Everything queued so far analysed and stored.
    void waitForQueue()
    {
        ASSERT_TRUE (agent->getScanQueue().waitUntilIdle (keywiseWaitLimitMs));
    }

    std::vector<KeywiseTrackRecord> storedTracks() const
    {
        KeywiseLibrary::QueryOptions query;
        query.databaseFile = database;
        return KeywiseLibrary::queryTracks (query).tracks;
    }

    juce::String storedGroupOf (const juce::File& file) const
    {
        for (const auto& track : storedTracks())
            if (track.path == file.getFullPathName())
                return track.groupId;

        return "<missing>";
    }

    // Analysed tracks of existing files, stored as the scanner would, each unchanged on disk.
    void storeAnalyzed (const juce::Array<juce::File>& files)
    {
        std::vector<KeywiseTrackRecord> records;

        for (const auto& file : files)
        {
            auto record = KeywiseTest::makeAnalyzedTestTrack (file.getFullPathName(), 128.0);
            record.fileSize = file.getSize();
            record.modifiedTimeMs = file.getLastModificationTime().toMilliseconds();
            records.push_back (record);
        }

        ASSERT_EQ (KeywiseLibrary::storeTracks (database, records, {}).error, juce::String());
    }

    // A menu's entries as shown: "-" for a separator.
    static juce::StringArray itemTexts (const KeywiseScriptedAsker::Question& menu)
    {
        juce::StringArray texts;

        for (const auto& entry : menu.menu)
            texts.add (entry.isSeparator ? juce::String ("-") : entry.text);

        return texts;
    }

    static bool isItemEnabled (const KeywiseScriptedAsker::Question& menu, int itemId)
    {
        const auto* item = menu.findItem (itemId);
        return item != nullptr && item->enabled;
    }

    juce::String status() const { return editor->getStatusLineText(); }

    // When set before startApplication, the queue's discovery (which expands folders) runs it.
    decltype (KeywiseScanQueue::Options::discoveryHook) discoveryHook;
    juce::File database;
    std::unique_ptr<KeywiseLibraryAgent> agent;
    std::unique_ptr<KeywiseLibraryCoordinator> coordinator;
    KeywiseScriptedAsker* asker = nullptr;
    std::deque<juce::Array<juce::File>> chooserAnswers;
    std::vector<KeywiseLibraryFileChooser::Request> choosers;
    juce::StringArray groupPreselections;
};
} // namespace keywiselibrarycommandtest
