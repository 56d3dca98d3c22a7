// The Library menu of the Library page and its collection and metadata commands, with every
// dialog answered by script: what each asks, what it refuses, and the operation it starts.

#include "KeywiseLibraryCommandTestSupport.h"

#include "KeywiseLibraryCollection.h"

using namespace keywiseeditortest;
using namespace keywiselibrarycommandtest;

namespace
{
using Kind = KeywiseLibraryCoordinator::OperationKind;

// The tests share one pattern: queue answers with asker->reply() and chooserAnswers, run a command
// on the editor, then read what was asked, the status line and the finished operation. A dialog
// with no queued answer counts as dismissed, so a command called without a reply is a test of
// cancelling.
struct KeywiseLibraryMenu : LibraryCommandFixture
{
    void SetUp() override { startApplication(); }

    // Builds an entry in memory and stores nothing; a test that needs the group in the database
    // passes it to saveGroups itself. A non-empty collection id marks the group as part of a
    // shared collection, which is the scope that exportCollection refuses.
    static KeywiseLibrary::Group group (const juce::String& id, const juce::String& name, const juce::String& collection = {})
    {
        KeywiseLibrary::Group entry;
        entry.id = id;
        entry.name = name;
        entry.sharedCollectionId = collection;
        return entry;
    }

    // Writes a collection straight to the database, so the removal test needs no import first. The
    // ASSERT at the end leaves this helper and not the calling test, so a failed store is reported
    // but the test runs on.
    void storeCollection (const juce::String& id, const juce::String& name, int tracks)
    {
        KeywiseLibrary::CollectionInfo collection;
        collection.id = id;
        collection.name = name;
        collection.version = 1;
        collection.exportedTimeMs = 1700000000000LL;
        collection.trackCount = tracks;
        // The entries below are given no group, so the ungrouped count has to equal the track
        // count.
        collection.ungroupedTrackCount = tracks;
        std::vector<KeywiseLibrary::CollectionTrack> entries;

        for (int i = 0; i < tracks; ++i)
        {
            KeywiseLibrary::CollectionTrack entry;
            // The collection id is part of the track id, so two collections do not share ids:
            // "c-two" with 2 tracks gives "c-two-0" and "c-two-1". The file names do repeat from
            // one collection to the next.
            entry.id = id + "-" + juce::String (i);
            entry.track.fileName = "shared-" + juce::String (i) + ".wav";
            entries.push_back (entry);
        }

        ASSERT_EQ (KeywiseLibrary::storeSharedCollection (database, collection, entries, {}).error, juce::String());
    }

    // Serves rows for the table alone: no audio file is written, and the path is just text.
    KeywiseTrackRecord viewTrack (const juce::String& path) { return KeywiseTest::makeAnalyzedTestTrack (path, 120.0); }
};

// A fetcher of published Mixes that notes the links it was given and finds nothing there.
struct ScopedMixLinkImporter
{
    // Installs the importer through a static function, so it is in force beyond the test's own
    // coordinator until the destructor takes it out again.
    ScopedMixLinkImporter()
    {
        KeywiseLibraryCoordinator::MixLinkImporter importer;
        importer.serviceUrl = [] { return juce::String ("https://mixes.invalid/"); };
        // The lambda holds its own copy of the shared pointer, so the list stays alive even if an
        // operation still has the importer when this object is gone. The links seen through the
        // member and through the lambda are the same array.
        importer.importPublishedMix = [links = links] (const juce::String& link, const juce::String&, const std::function<bool()>&) {
            links->add (link);
            KeywiseLibraryCoordinator::PublishedMixImport result;
            result.error = "No such Mix";
            return result;
        };
        KeywiseLibraryCoordinator::installMixLinkImporter (std::move (importer));
    }

    // The initialiser runs before the constructor's body, although it stands below it, so the
    // lambda there captures a real array and not a null pointer.
    std::shared_ptr<juce::StringArray> links = std::make_shared<juce::StringArray>();

    // An empty importer restores the state in which Mix links are unavailable, which the first
    // half of the Mix link test depends on.
    ~ScopedMixLinkImporter() { KeywiseLibraryCoordinator::installMixLinkImporter ({}); }
};
} // namespace

// Opens the menu once for each kind of view and leaves it unanswered, then repeats commands in a
// plug-in, where they must ask nothing.
TEST_F (KeywiseLibraryMenu, TwelveItemsInOrderWithSelectionDependentExports)
{
    // Separators read as "-" and take no id, so the 17 strings stand for ids 1 to 12: "Export
    // Selected Tracks as Playlist..." is 3, "Import Shared Collection..." is 5 and "Export Library
    // Metadata..." is 10. Other tests choose items by these ids, so a new item in the middle
    // shifts them.
    const juce::StringArray expected { "Refresh Library", "-", "Import Playlist...", "Export Selected Tracks as Playlist...",
                                       "Export Current View as Playlist...", "-", "Import Shared Collection...",
                                       "Import Collection from Mix Link...", "Export Collection...", "Manage Shared Collections...",
                                       "-", "Import Library Metadata...", "Export Library Metadata...", "-", "Manage Groups...",
                                       "-", "Remove Unavailable Files..." };

    struct Case
    {
        const char* name;
        int tracks;
        // -1 leaves the table without a selection; other values are row indexes from 0.
        int selectedRow;
        bool selectedExport, viewExport;
    };

    const Case cases[] = {
        { "empty view", 0, -1, false, false },
        { "view without selection", 2, -1, false, true },
        { "a selected row", 2, 1, true, true },
    };

    for (const auto& c : cases)
    {
        std::vector<KeywiseTrackRecord> tracks;

        for (int i = 0; i < c.tracks; ++i)
            tracks.push_back (viewTrack ("/music/" + juce::String (i) + ".wav"));

        // The second vector has one value per track, so its length must follow c.tracks. The
        // selection is cleared after the view is set, so that a row is selected solely when the
        // case asks for it.
        editor->setLibraryView (tracks, std::vector<int> ((size_t) c.tracks, 1));
        editor->getLibraryTable().deselectAllRows();

        if (c.selectedRow >= 0)
            editor->getLibraryTable().selectRow (c.selectedRow);

        // Goes through the real button, so its connection to the menu is tested too.
        click (button (*editor, "Library"));
        const auto menus = asked (AskedKind::menu);
        // The asker is not cleared between cases, so the list grows and the last entry is the menu
        // just opened. The ASSERT guards back() on an empty list.
        ASSERT_FALSE (menus.empty()) << c.name;
        EXPECT_EQ (itemTexts (menus.back()), expected) << c.name;

        for (int id = 1; id <= 12; ++id)
        {
            // Ids 3 and 4 are the two that depend on the view; the other ten must stay enabled
            // even when it is empty. With two rows and no selection, 3 is disabled and 4 enabled.
            const auto enabled = id == 3 ? c.selectedExport : id == 4 ? c.viewExport
                                                                      : true;
            EXPECT_EQ (isItemEnabled (menus.back(), id), enabled) << c.name << " item " << id;
        }
    }

    // Dismissed: nothing happens.
    EXPECT_EQ (asker->getQuestions().size(), 3u);
    EXPECT_TRUE (choosers.empty());

    // A plug-in offers no menu and none of its commands.
    closeEditor();
    // The role must change before makeEditor(), so that the new editor is made as a plug-in's. The
    // agent is taken away first, after the application's editor has closed.
    KeywiseLibraryAgent::setApplicationAgent (nullptr);
    setRole (false);
    auto& plugin = makeEditor();
    // Scripts the new editor's dialogs before any command runs. The three menus counted above must
    // be gone by now, or the check for no questions would fail.
    script (plugin);
    // The commands are called directly, so each has to refuse by itself and cannot rely on the
    // menu being absent.
    plugin.showLibraryMenu();
    plugin.exportCollection();
    plugin.importCollectionFromMixLink();
    plugin.importLibraryMetadata();
    EXPECT_TRUE (asker->getQuestions().empty());
    EXPECT_TRUE (choosers.empty());
}

TEST_F (KeywiseLibraryMenu, RefreshSaysSoAndTellsPlugInsFirst)
{
    const auto revision = agent->getRevision();
    // Answers the menu with id 1, "Refresh Library".
    asker->reply (1);
    editor->showLibraryMenu();
    EXPECT_EQ (status(), "Refreshing library...");
    // The operation has not been waited for here, so a higher revision shows that plug-ins are
    // told when the refresh starts and not once it is done.
    EXPECT_GT (agent->getRevision(), revision);
}

TEST_F (KeywiseLibraryMenu, ExportCollectionProposesANameByScope)
{
    // Stores the local group alone. The shared groups further down exist just in the editor's
    // filter state, which is enough for choosing a name and scope.
    ASSERT_EQ (KeywiseLibrary::saveGroups (database, { group ("local", "Warm Up") }).error, juce::String());
    const auto grouped = writeAudio ("grouped.wav");
    const auto loose = writeAudio ("loose.wav");
    storeAnalyzed ({ grouped, loose });
    // With one of the two tracks in "local", the three scopes have distinct contents: 2 tracks in
    // the whole library, 1 ungrouped and 1 in the group.
    ASSERT_TRUE (KeywiseLibrary::assignTracksToGroup (database, { grouped.getFullPathName() }, "local", {}).succeeded());

    const std::vector<KeywiseLibrary::Group> entries { group ("local", "Warm Up"), group ("shared-c", "Friends", "c1"),
                                                       group ("shared-g", "Friends / Peak", "c1") };

    struct Case
    {
        juce::String filter, proposed, scope;
        // The number of tracks the operation must report; -1 leaves the outcome unchecked.
        int exported;
    };

    // An empty filter means the whole library. "gone" matches none of the entries, so the proposed
    // name falls back to the default while the message still speaks of a selected group.
    const Case cases[] = {
        { {}, "My Keywise DJ Collection", "all tracks in the local library", 2 },
        { "__ungrouped__", "Ungrouped", "tracks in the currently selected Ungrouped view", 1 },
        { "local", "Warm Up", "tracks in the currently selected \"Warm Up\" group", 1 },
        { "gone", "My Keywise DJ Collection", "tracks in the currently selected \"My Keywise DJ Collection\" group", -1 },
    };

    for (const auto& c : cases)
    {
        // Forgets the questions of the previous case, so that exactly one text question can be
        // expected below.
        asker->clear();
        editor->setGroupFilterState (entries, c.filter);
        // The spaces around the answer must not reach the collection's name, which is compared
        // with the bare proposal further down.
        asker->reply (1, "  " + c.proposed + "  ");
        // The chooser list is not cleared, so its size gives every case its own file: "export 0",
        // then "export 1". None has an extension, which leaves the export to add it.
        const auto chosen = dataHome.scratch.folder.getChildFile ("export " + juce::String (choosers.size()));
        chooserAnswers.push_back ({ chosen });
        editor->exportCollection();

        const auto texts = asked (AskedKind::text);
        ASSERT_EQ (texts.size(), 1u) << c.filter;
        const auto& question = texts[0].text;
        EXPECT_EQ (question.title, "Export Collection");
        EXPECT_EQ (question.icon, juce::MessageBoxIconType::NoIcon);
        EXPECT_EQ (question.message, "Name this portable collection. It will contain " + c.scope + " as path-free analysis metadata.");
        EXPECT_EQ (question.fieldName, "name");
        EXPECT_EQ (question.fieldLabel, "Name:");
        EXPECT_EQ (question.initialText, c.proposed);
        EXPECT_EQ (question.firstButton, "Continue");
        EXPECT_EQ (question.secondButton, "Cancel");

        const auto& chooser = choosers.back();
        EXPECT_EQ (chooser.title, "Export a Keywise DJ shared collection");
        EXPECT_EQ (chooser.patterns, "*.kwxcollection");
        EXPECT_EQ (chooser.initialFile.getFileName(), c.proposed + ".kwxcollection");
        EXPECT_NE (chooser.flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);

        // The operation exports the scope under the trimmed name, with the extension appended.
        const auto result = finishOperation();
        ASSERT_TRUE (result.has_value()) << c.filter;
        EXPECT_EQ (result->kind, Kind::exportCollection);

        if (c.exported >= 0)
        {
            EXPECT_EQ (result->error, juce::String()) << c.filter;
            EXPECT_EQ (result->collection.name, c.proposed);
            EXPECT_EQ (result->count, c.exported) << c.filter;
            // For the first case the chosen "export 0" must appear on disk as "export
            // 0.kwxcollection".
            EXPECT_TRUE (chosen.getSiblingFile (chosen.getFileName() + ".kwxcollection").existsAsFile()) << c.filter;
        }
    }

    // A name of nothing but illegal characters is kept; only the proposed file falls back.
    asker->clear();
    editor->setGroupFilterState (entries, {});
    asker->reply (1, "?*:|");
    // This choice already has an extension, and the file must appear under exactly that name, with
    // no second extension added.
    const auto odd = dataHome.scratch.folder.getChildFile ("odd.bundle");
    chooserAnswers.push_back ({ odd });
    editor->exportCollection();
    // Stripping the illegal characters from "?*:|" leaves nothing to build a file name from, so a
    // fixed one is proposed.
    EXPECT_EQ (choosers.back().initialFile.getFileName(), "Keywise DJ Collection.kwxcollection");
    const auto result = finishOperation();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->collection.name, "?*:|");
    EXPECT_TRUE (odd.existsAsFile());

    // A blank name, and a cancelled dialog: no file dialog.
    const auto asked = choosers.size();
    asker->reply (1, "   ");
    editor->exportCollection();
    EXPECT_EQ (status(), "A shared collection requires a name");
    // No reply is queued, so the name dialog is cancelled.
    editor->exportCollection();
    EXPECT_EQ (choosers.size(), asked);
    EXPECT_FALSE (coordinator->getOperationStatus().inProgress);
}

TEST_F (KeywiseLibraryMenu, ExportCollectionRefusesASharedScopeBeforeAnyDialog)
{
    const std::vector<KeywiseLibrary::Group> entries { group ("local", "Warm Up"), group ("shared-c", "Friends", "c1"),
                                                       group ("shared-g", "Friends / Peak", "c1") };

    // One filter is the collection's own entry and the other a group inside it. Both carry the
    // collection id "c1", and either must be refused.
    for (const auto* filter : { "shared-c", "shared-g" })
    {
        asker->clear();
        editor->setGroupFilterState (entries, filter);
        editor->exportCollection();
        const auto alerts = asked (AskedKind::alert);
        ASSERT_EQ (alerts.size(), 1u) << filter;
        EXPECT_EQ (alerts[0].alert.title, "Select a local export scope");
        EXPECT_EQ (alerts[0].alert.icon, juce::MessageBoxIconType::InfoIcon);
        // The same text goes to the alert and to the status line, so it can still be read once the
        // alert is closed.
        EXPECT_EQ (alerts[0].alert.message, status());
        EXPECT_TRUE (status().startsWith ("Select All Groups, Ungrouped, or a local library group before exporting."));
        // The alert is the sole question, so the refusal came before the name was asked for.
        EXPECT_EQ (asker->getQuestions().size(), 1u);
    }

    EXPECT_TRUE (choosers.empty());
}

TEST_F (KeywiseLibraryMenu, MixLinkImportTrimsRefusesBlankAndNeedsTheFetcher)
{
    // Spaces alone are trimmed to nothing and refused with a status text, although the dialog was
    // confirmed.
    asker->reply (1, "   ");
    editor->importCollectionFromMixLink();
    const auto texts = asked (AskedKind::text);
    ASSERT_EQ (texts.size(), 1u);
    EXPECT_EQ (texts[0].text.title, "Import Collection from Mix Link");
    EXPECT_EQ (texts[0].text.icon, juce::MessageBoxIconType::NoIcon);
    EXPECT_EQ (texts[0].text.fieldName, "url");
    EXPECT_EQ (texts[0].text.fieldLabel, "Mix link:");
    EXPECT_TRUE (texts[0].text.initialText.isEmpty());
    EXPECT_EQ (texts[0].text.firstButton, "Import Collection");
    EXPECT_TRUE (texts[0].text.message.startsWith ("Paste a public Keywise DJ Mix link to create a path-free Library collection."));
    EXPECT_EQ (status(), "Paste a public Keywise DJ Mix link to import a collection");

    // Without Mix sharing's fetcher: said so, not taken for a busy Library.
    asker->reply (1, " https://mixes.invalid/m/1 ");
    // No importer is installed yet, so this step has to stay above the ScopedMixLinkImporter.
    editor->importCollectionFromMixLink();
    EXPECT_EQ (status(), "Importing from a Mix link is not available");
    EXPECT_FALSE (coordinator->getOperationStatus().inProgress);

    // Cancelled: nothing.
    const ScopedMixLinkImporter importer;
    editor->importCollectionFromMixLink();
    EXPECT_FALSE (coordinator->getOperationStatus().inProgress);

    asker->reply (1, " https://mixes.invalid/m/1 ");
    editor->importCollectionFromMixLink();
    EXPECT_EQ (status(), "Importing collection from Mix link...");
    const auto result = finishOperation();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->kind, Kind::importMixLink);
    // One link, without the spaces typed around it: the earlier attempts did not reach the
    // fetcher.
    EXPECT_EQ (*importer.links, juce::StringArray ("https://mixes.invalid/m/1"));
}

TEST_F (KeywiseLibraryMenu, SharedCollectionsAreListedWithTheirCountsAndRemovedAfterAsking)
{
    // With nothing imported there is nothing to choose from, so an alert takes the place of the
    // menu.
    editor->manageSharedCollections();
    auto alerts = asked (AskedKind::alert);
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].alert.title, "Shared Collections");
    EXPECT_EQ (alerts[0].alert.icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (alerts[0].alert.message, "No shared collections have been imported yet.");
    EXPECT_TRUE (asked (AskedKind::menu).empty());

    // The counts of 1 and 2 cover both "track" and "tracks" in the menu text.
    storeCollection ("c-one", "Alpha", 1);
    storeCollection ("c-two", "beta", 2);

    // Dismissed at the question: nothing.
    asker->reply (2);
    asker->reply (0);
    editor->manageSharedCollections();
    const auto menus = asked (AskedKind::menu);
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (itemTexts (menus[0]), juce::StringArray ({ "Select a collection to remove", "Alpha (1 track)", "beta (2 tracks)" }));
    alerts = asked (AskedKind::alert);
    // The first alert is the one from the empty list above, so the confirmation is at index 1.
    ASSERT_EQ (alerts.size(), 2u);
    EXPECT_EQ (alerts[1].alert.title, "Remove shared collection?");
    EXPECT_EQ (alerts[1].alert.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alerts[1].alert.message,
               "Remove \"beta\" from Keywise DJ?\n\nOnly imported analysis metadata will be removed. Local tracks are unaffected.");
    EXPECT_EQ (alerts[1].alert.firstButton, "Remove");
    EXPECT_EQ (alerts[1].alert.secondButton, "Cancel");
    EXPECT_FALSE (coordinator->getOperationStatus().inProgress);

    // The first reply picks "Alpha" in the menu and the second presses Remove.
    asker->reply (1);
    asker->reply (1);
    editor->manageSharedCollections();
    const auto result = finishOperation();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->kind, Kind::removeSharedCollection);
    // Read back from the database, so the removal is proved by what is stored and not by the
    // operation's report.
    const auto left = KeywiseLibrary::listSharedCollections (database);
    ASSERT_EQ (left.collections.size(), 1u);
    EXPECT_EQ (left.collections[0].id, "c-two");
}

TEST_F (KeywiseLibraryMenu, CollectionAndMetadataFilesGoToTheirOperations)
{
    // Gives both exports a track to carry.
    storeAnalyzed ({ writeAudio ("kept.wav") });
    const auto folder = dataHome.scratch.folder;

    struct Case
    {
        int menuItem;
        juce::String title, patterns, initialName;
        bool save;
        // What the chooser returns, and the file that must exist afterwards. They differ for the
        // metadata export, where "backup" becomes "backup.json".
        juce::String chosen, written;
        int kind;
    };

    // Each import reads what the export before it wrote.
    const Case cases[] = {
        { 10, "Export Keywise DJ metadata", "*.json", "Keywise DJ Library.json", true, "backup", "backup.json", Kind::exportMetadata },
        { 9, "Import Keywise DJ metadata", "*.json", {}, false, "backup.json", "backup.json", Kind::importMetadata },
        { 5, "Import a Keywise DJ shared collection", "*.kwxcollection;*.json", {}, false, "friends.kwxcollection", "friends.kwxcollection", Kind::importCollection },
    };

    KeywiseLibrary::exportCollection (database, folder.getChildFile ("friends.kwxcollection"), "Friends",
                                      KeywiseKeyProfile { KeyContourType::ecma418, 83.0 }, {}, {});

    for (const auto& c : cases)
    {
        chooserAnswers.push_back ({ folder.getChildFile (c.chosen) });
        // Runs the item by its id without opening the menu, so the chooser is the one dialog to
        // answer.
        editor->runLibraryMenuItem (c.menuItem);

        const auto& request = choosers.back();
        EXPECT_EQ (request.title, c.title);
        EXPECT_EQ (request.patterns, c.patterns);
        EXPECT_EQ (request.initialFile.getFileName(), c.initialName);
        // An export must open a save dialog and an import must not, so the flag is checked both
        // ways.
        EXPECT_EQ ((request.flags & juce::FileBrowserComponent::saveMode) != 0, c.save) << c.title;

        const auto result = finishOperation();
        ASSERT_TRUE (result.has_value()) << c.title;
        EXPECT_EQ (result->kind, c.kind);
        EXPECT_EQ (result->error, juce::String()) << c.title;
        EXPECT_TRUE (folder.getChildFile (c.written).existsAsFile()) << c.title;
    }

    // The metadata import adds no shared collection; the single one comes from
    // friends.kwxcollection.
    EXPECT_EQ (KeywiseLibrary::listSharedCollections (database).collections.size(), 1u);

    // A cancelled chooser starts nothing.
    editor->runLibraryMenuItem (5);
    editor->runLibraryMenuItem (10);
    EXPECT_FALSE (coordinator->getOperationStatus().inProgress);
}

TEST_F (KeywiseLibraryMenu, TheEditorsOwnCoordinatorImportsAndTheViewReloadsAndPlugInsHear)
{
    // As in the application: the coordinator the editor made runs the operation and the timer
    // completes it.
    editor->setLibraryCoordinator (&editor->getRefreshCoordinator());
    storeAnalyzed ({ writeAudio ("kept.wav") });
    const auto file = dataHome.scratch.folder.getChildFile ("friends.kwxcollection");
    KeywiseLibrary::exportCollection (database, file, "Friends", KeywiseKeyProfile { KeyContourType::ecma418, 83.0 }, {}, {});

    // Tests the condition first and runs the timer callback only while it is unmet, so the editor
    // is not moved on once the awaited state is reached.
    const auto tick = [this] (std::function<bool()> done) {
        return keywiseWaitUntil ([&] {
            if (done())
                return true;

            editor->timerCallback();
            return false;
        });
    };
    const auto sharedRows = [this] {
        return std::count_if (editor->getViewTracks().begin(), editor->getViewTracks().end(),
                              [] (const KeywiseTrackRecord& t) { return t.isSharedCollectionTrack(); });
    };

    editor->reloadLibrary (true, false);
    // Waits until the one local track is shown, so that the growth of the view can be put down to
    // the import.
    ASSERT_TRUE (tick ([this] { return editor->isLibraryLoaded() && editor->getViewTracks().size() == 1; }))
        << editor->getViewTracks().size() << " " << editor->getStatusLineText();
    // Read after the load has settled and before the import starts.
    const auto revision = agent->getRevision();

    chooserAnswers.push_back ({ file });
    editor->runLibraryMenuItem (5);
    // Waits for the shared row as well as for the end of the operation, because the view reloads
    // separately from it.
    ASSERT_TRUE (tick ([&] { return ! editor->getRefreshCoordinator().getOperationStatus().inProgress && sharedRows() == 1; }))
        << editor->getStatusLineText();
    // The collection was exported from this same library, yet its track gets a row of its own
    // beside the local one: 1 + 1 = 2.
    EXPECT_EQ (editor->getViewTracks().size(), 2u);
    EXPECT_GT (agent->getRevision(), revision) << "connected plug-ins hear of the import";
}
