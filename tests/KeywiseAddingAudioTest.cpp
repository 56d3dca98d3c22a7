// Adding audio to the Library from the window: drops and their overlay, "Add Files", the group
// prompt, "Rescan", playlists in both directions, and the files handed out by an external drag.

#include "KeywiseLibraryCommandTestSupport.h"

#include "KeywiseAudioFormats.h"
#include "KeywiseDroppedAudio.h"
#include "KeywiseExternalFileDrag.h"

using namespace keywiseeditortest;
using namespace keywiselibrarycommandtest;

namespace
{
// Each test begins in the application role; one that needs a plug-in's behaviour has to close this
// editor and make another, as the first test does.
struct KeywiseAddingAudio : LibraryCommandFixture
{
    void SetUp() override { startApplication(); }

    // Paints the editor with all its children into a cleared image of its own size, without
    // needing a window, so two states can be compared pixel by pixel.
    juce::Image paintEditor()
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    }

    // Walks the second image by the first one's height and line length, so both must have the same
    // size and format, as two paintings of one unresized editor do.
    static bool sameImages (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) da.lineStride) != 0)
                return false;

        return true;
    }

    // Entries are written exactly as given, one to a line, so a test can mix full paths, missing
    // files and bare names. An earlier playlist of that name is replaced.
    juce::File writePlaylist (const juce::String& name, const juce::StringArray& lines)
    {
        auto file = dataHome.scratch.folder.getChildFile (name);
        file.replaceWithText ("#EXTM3U\n" + lines.joinIntoString ("\n") + "\n");
        return file;
    }

    // Builds a record for setLibraryView only; tests that need the track in the database call
    // storeAnalyzed.
    KeywiseTrackRecord viewTrack (const juce::String& path)
    {
        return KeywiseTest::makeAnalyzedTestTrack (path, 128.0);
    }
};

// The other programs' reading of a uri-list entry: "file://" dropped, "%XX" decoded (a "+" stays).
juce::String decodeFileUri (const juce::String& uri)
{
    return juce::URL::removeEscapeChars (uri.fromFirstOccurrenceOf ("file://", false, false).replace ("+", "%2B"));
}
} // namespace

TEST_F (KeywiseAddingAudio, DropsAreAcceptedOnlyWithExistingAudioOrFolders)
{
    const auto wav = writeAudio ("loud/TRACK.WAV");
    const auto text = writeAudio ("notes.txt");
    const auto otherText = writeAudio ("more.txt");
    // Has an audio extension but is never written, so it separates the check for existence from
    // the check for the type.
    const auto missing = wav.getSiblingFile ("missing.wav").getFullPathName();

    struct Case
    {
        const char* name;
        juce::StringArray paths;
        bool accepted;
    };

    // One usable entry is enough to accept the whole drop, and a bare name is refused although a
    // file of that name exists in a sub-folder.
    const Case cases[] = {
        { "nothing", {}, false },
        { "only text files", { text.getFullPathName(), otherText.getFullPathName() }, false },
        { "one upper-case WAV among them", { text.getFullPathName(), wav.getFullPathName(), otherText.getFullPathName() }, true },
        { "a missing audio file", { missing }, false },
        { "a folder, whatever it holds", { text.getParentDirectory().getFullPathName() }, true },
        { "a relative name", { "TRACK.WAV" }, false },
    };

    for (const auto& c : cases)
    {
        // The free function and the editor's drag check have to agree on each case.
        EXPECT_EQ (isInterestedInAudioPaths (c.paths), c.accepted) << c.name;
        EXPECT_EQ (editor->isInterestedInFileDrag (c.paths), c.accepted) << c.name;
    }

    // A plug-in takes no drop at all.
    closeEditor();
    // The agent is unset and the role changed before the new editor is made, so that editor is a
    // plug-in's from its construction.
    KeywiseLibraryAgent::setApplicationAgent (nullptr);
    setRole (false);
    auto& plugin = makeEditor();
    EXPECT_FALSE (plugin.isInterestedInFileDrag ({ wav.getFullPathName() }));
    // Called directly, past the interest check, to show that neither a hover nor a direct request
    // to add paths gets through; the latter leaves a hint in the status line.
    plugin.fileDragEnter ({ wav.getFullPathName() }, 10, 10);
    EXPECT_FALSE (plugin.isFileDragHovering());
    plugin.addAudioPaths ({ wav.getFullPathName() }, true);
    EXPECT_EQ (plugin.getStatusLineText(), "Open the Velqo Keywise DJ application to add or analyze audio");
}

TEST_F (KeywiseAddingAudio, TwoDropsBeforeTheUpdateQueueOnceAfterOnePrompt)
{
    const auto wav = writeAudio ("one.wav");
    replyGroup ("__ungrouped__");

    editor->fileDragEnter ({ wav.getFullPathName() }, 10, 10);
    EXPECT_TRUE (editor->isFileDragHovering());
    editor->filesDropped ({ wav.getFullPathName() }, 10, 10);
    // The same file is dropped again before any message is delivered: the drops are only collected
    // here, and the prompt waits for the update.
    editor->filesDropped ({ wav.getFullPathName() }, 20, 20);
    EXPECT_FALSE (editor->isFileDragHovering());
    EXPECT_TRUE (asker->getQuestions().empty()); // nothing before the update

    // The status as the answered prompt left it. The window's timer, which goes on to show the
    // scan's own texts, is held: a busy machine lets a tick in among the messages delivered here.
    editor->stopTimer();
    flushMessages();

    // Both drops share one prompt.
    EXPECT_EQ (asked (AskedKind::groups).size(), 1u);
    EXPECT_EQ (groupPreselections, juce::StringArray ("__ungrouped__"));
    EXPECT_EQ (status(), "Adding audio to the analysis queue...");
    EXPECT_TRUE (button (*editor, "Cancel").isVisible());
    waitForQueue();
    // The path was dropped twice but is queued and stored once.
    EXPECT_EQ (agent->getScanQueue().getStatus().total, 1);
    EXPECT_EQ (storedTracks().size(), 1u);
}

TEST_F (KeywiseAddingAudio, ADropOnTheMixPageQueuesWithoutOverlay)
{
    const auto wav = writeAudio ("mix.wav");
    replyGroup ("__ungrouped__");
    editor->showPage (KeywiseEditorPage::mix);

    // Painted before the drag, so that equality afterwards proves that nothing is drawn over the
    // Mix page.
    const auto before = paintEditor();
    editor->fileDragEnter ({ wav.getFullPathName() }, 10, 10);
    EXPECT_TRUE (sameImages (before, paintEditor()));

    // The missing overlay does not mean a refusal: the drop is still queued and stored.
    editor->filesDropped ({ wav.getFullPathName() }, 10, 10);
    flushMessages();
    waitForQueue();
    EXPECT_EQ (storedTracks().size(), 1u);
}

TEST_F (KeywiseAddingAudio, TheOverlayIsPaintedOverTheTableDuringADrag)
{
    const auto wav = writeAudio ("hover.wav");
    // The size is fixed before the first painting, since the images compared below must match in
    // size.
    editor->setSize (1440, 900);
    editor->showPage (KeywiseEditorPage::library);
    const auto before = paintEditor();
    editor->fileDragEnter ({ wav.getFullPathName() }, 10, 10);
    const auto during = paintEditor();

    auto out = juce::File::getCurrentWorkingDirectory().getChildFile ("out/editor-tests/drop-overlay.png");
    out.getParentDirectory().createDirectory();
    // An output stream on an existing file appends to it, so the picture of an earlier run is
    // removed first.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    ASSERT_TRUE (stream.openedOk());
    juce::PNGImageFormat().writeImageToStream (during, stream);

    EXPECT_FALSE (sameImages (before, during));

    // Only on the Library page.
    editor->showPage (KeywiseEditorPage::mix);
    // The drag is still hovering when the page changes, so this painting would show an overlay
    // that was not limited to the Library page.
    const auto onMix = paintEditor();
    editor->fileDragExit ({ wav.getFullPathName() });
    EXPECT_TRUE (sameImages (onMix, paintEditor()));
    editor->showPage (KeywiseEditorPage::library);

    // Inside the outline, away from the text: the palette's background at alpha 224.
    const auto table = boundsIn (editor->getLibraryTable(), *editor);
    // At alpha 224 about 12 % of the table shows through (31 of 255), so a table pixel 100 levels
    // away from the background shifts the result by about 12, within the tolerance of 16.
    const auto inside = during.getPixelAt (table.getX() + 14, table.getY() + 14);
    const auto background = editor->getLookAndFeelManager().getDerivedColour (1);
    EXPECT_NEAR (inside.getRed(), background.getRed(), 16);
    EXPECT_NEAR (inside.getGreen(), background.getGreen(), 16);
    EXPECT_NEAR (inside.getBlue(), background.getBlue(), 16);

    // The outline in the accent colour on the area's left edge.
    const auto accent = editor->getLookAndFeelManager().getDerivedColour (0);
    // Sampled 6 px further left than the inner point and halfway down the table, with a coarser
    // tolerance of 60 levels a channel.
    const auto edge = during.getPixelAt (table.getX() + 8, table.getCentreY());
    EXPECT_NEAR (edge.getRed(), accent.getRed(), 60);
    EXPECT_NEAR (edge.getGreen(), accent.getGreen(), 60);
    EXPECT_NEAR (edge.getBlue(), accent.getBlue(), 60);

    // The hover already ended on the Mix page; a second exit must do no harm, and the Library page
    // must look as it did before the drag.
    editor->fileDragExit ({ wav.getFullPathName() });
    EXPECT_TRUE (sameImages (before, paintEditor()));
}

TEST_F (KeywiseAddingAudio, TheGroupPromptStartsUngroupedThenOffersTheLastConfirmedGroup)
{
    // The group has to exist in the database before a prompt can be answered with it.
    ASSERT_EQ (KeywiseLibrary::saveGroups (database, { { "crate", "Crate", 0, 0, {}, {} } }).error, juce::String());
    const auto first = writeAudio ("first.wav");
    const auto second = writeAudio ("second.wav");
    const auto third = writeAudio ("third.wav");

    // "Add Files": the chooser's files after the prompt, into the chosen group.
    chooserAnswers.push_back ({ first, second });
    replyGroup ("crate");
    editor->addAudioFiles();
    ASSERT_EQ (choosers.size(), 1u);
    EXPECT_EQ (choosers[0].title, "Add audio files");
    EXPECT_EQ (choosers[0].patterns, getSupportedAudioExtensions().wildcardPattern);
    EXPECT_NE (choosers[0].flags & juce::FileBrowserComponent::canSelectMultipleItems, 0);
    // Confirming the prompt is what records the group; the next prompt is preselected from it.
    EXPECT_EQ (editor->getLastAssignedGroupId(), "crate");
    waitForQueue();
    EXPECT_EQ (storedGroupOf (first), "crate");
    EXPECT_EQ (storedGroupOf (second), "crate");

    // "Add Folder", cancelled at the prompt: nothing queued, nothing said, the choice kept.
    const auto statusBefore = status();
    // An answer for the chooser and a cancel for the prompt: the folder is picked, but the request
    // ends at the group question.
    chooserAnswers.push_back ({ third.getParentDirectory() });
    cancelGroup();
    editor->addAudioFolder();
    EXPECT_EQ (choosers[1].title, "Add an audio folder");
    EXPECT_EQ (choosers[1].patterns, "*");
    EXPECT_NE (choosers[1].flags & juce::FileBrowserComponent::canSelectDirectories, 0);
    // One entry for each prompt so far: ungrouped at first, then the group confirmed just before.
    EXPECT_EQ (groupPreselections, juce::StringArray ({ "__ungrouped__", "crate" }));
    EXPECT_EQ (status(), statusBefore);
    EXPECT_EQ (editor->getLastAssignedGroupId(), "crate");
    waitForQueue();
    // Still the two files of the first request; the third was never queued.
    EXPECT_EQ (storedTracks().size(), 2u);

    // A cancelled chooser asks nothing.
    editor->addAudioFiles();
    // No chooser answer is left, so the chooser counts as cancelled and the number of group
    // prompts stays at two.
    EXPECT_EQ (asked (AskedKind::groups).size(), 2u);
}

TEST_F (KeywiseAddingAudio, RescanQueuesTheAvailableSelectionWithoutAGroup)
{
    const auto here = writeAudio ("here.wav");
    const auto alsoHere = writeAudio ("also-here.wav");
    ASSERT_EQ (KeywiseLibrary::saveGroups (database, { { "crate", "Crate", 0, 0, {}, {} } }).error, juce::String());
    storeAnalyzed ({ here, alsoHere });
    // Both files get a group beforehand, so the end of the test can tell whether the rescan kept
    // it.
    ASSERT_TRUE (KeywiseLibrary::assignTracksToGroup (database, { here.getFullPathName(), alsoHere.getFullPathName() }, "crate", {}).succeeded());

    auto shared = viewTrack ({});
    shared.sharedCollectionId = "collection";
    shared.collectionTrackId = "entry";
    // The second list runs parallel to the tracks. Rows 0 and 4 are the files on disk; rows 1 and
    // 3 have paths that do not exist, and row 2 is a shared track without a path.
    editor->setLibraryView ({ viewTrack (here.getFullPathName()), viewTrack ("/gone/away.wav"), shared, viewTrack ("/offline/drive.wav"),
                              viewTrack (alsoHere.getFullPathName()) },
                            { 1, 2, 0, 3, 1 });

    // Only unavailable and shared rows selected.
    editor->getLibraryTable().selectRangeOfRows (1, 3);
    editor->rescanSelectedTracks();
    EXPECT_EQ (status(), "No selected audio files are available to rescan");

    // The track menu's "Rescan" (item 5) does the same as the button.
    editor->getLibraryTable().selectRangeOfRows (0, 4);
    asker->reply (5);
    editor->showTrackMenu();
    // A count of one also proves that no group prompt followed the menu.
    ASSERT_EQ (asker->getQuestions().size(), 1u) << "only the menu is asked";
    EXPECT_EQ (status(), "Adding audio to the analysis queue...");
    waitForQueue();
    // Five rows were selected, but only the two files on disk are queued.
    EXPECT_EQ (agent->getScanQueue().getStatus().total, 2);
    // An empty group id keeps each track's group.
    EXPECT_EQ (storedGroupOf (here), "crate");
    EXPECT_EQ (storedGroupOf (alsoHere), "crate");
}

TEST_F (KeywiseAddingAudio, APlaylistOfUnchangedTracksReusesThemInTheChosenGroup)
{
    ASSERT_EQ (KeywiseLibrary::saveGroups (database, { { "set", "Set", 0, 0, {}, {} } }).error, juce::String());
    const juce::Array<juce::File> files { writeAudio ("a.wav"), writeAudio ("b.wav"), writeAudio ("c.wav") };
    storeAnalyzed (files);
    // Read before the import, so that the comparison below shows that regrouping reused tracks
    // counts as a library change.
    const auto revision = agent->getRevision();

    chooserAnswers.push_back ({ writePlaylist ("set.m3u", { files[0].getFullPathName(), files[1].getFullPathName(), files[2].getFullPathName() }) });
    replyGroup ("set");
    editor->importPlaylistFromFile();

    ASSERT_EQ (choosers.size(), 1u);
    EXPECT_EQ (choosers[0].title, "Import a playlist into the Library");
    EXPECT_EQ (choosers[0].patterns, "*.m3u;*.m3u8");
    EXPECT_TRUE (asked (AskedKind::alert).empty());
    // All three files are unchanged since they were stored, so their analysis is reused and the
    // queue stays empty, as the total of 0 confirms below.
    EXPECT_EQ (status(), "Imported playlist | reused 3 analyzed tracks | queued 0 for analysis");
    EXPECT_GT (agent->getRevision(), revision);
    waitForQueue();
    EXPECT_EQ (agent->getScanQueue().getStatus().total, 0);

    for (const auto& file : files)
        EXPECT_EQ (storedGroupOf (file), "set") << file.getFileName();

    // The Mix page's import: no prompt, no move.
    ASSERT_TRUE (KeywiseLibrary::assignTracksToGroup (database, { files[0].getFullPathName() }, {}, {}).succeeded());
    EXPECT_TRUE (editor->importPlaylist ({ files[0].getFullPathName() }, false));
    // Still the one prompt of the first import.
    EXPECT_EQ (asked (AskedKind::groups).size(), 1u);
    EXPECT_EQ (storedGroupOf (files[0]), juce::String());
}

TEST_F (KeywiseAddingAudio, PlaylistPathsMeetStoredTracksByExactPathKey)
{
    const auto stored = writeAudio ("Deep/Track.wav");
    // Differs from the stored file only in case, so the test relies on a case-sensitive file
    // system, where these are two files.
    const auto otherCase = writeAudio ("Deep/track.wav");
    storeAnalyzed ({ stored });

    EXPECT_TRUE (editor->importPlaylist ({ stored.getFullPathName(), otherCase.getFullPathName() }, false));
    // Only the exact path is recognised; the other spelling is queued and becomes a second stored
    // track.
    EXPECT_EQ (status(), "Imported playlist | reused 1 analyzed tracks | queued 1 for analysis");
    waitForQueue();
    EXPECT_EQ (agent->getScanQueue().getStatus().total, 1);
    EXPECT_EQ (storedTracks().size(), 2u);

    // A modified file is analysed again.
    otherCase.replaceWithText ("changed audio");
    EXPECT_TRUE (editor->importPlaylist ({ stored.getFullPathName(), otherCase.getFullPathName() }, false));
    EXPECT_EQ (status(), "Imported playlist | reused 1 analyzed tracks | queued 1 for analysis");
}

TEST_F (KeywiseAddingAudio, PlaylistsWithSkippedOrNoEntriesAskOrRefuse)
{
    const auto wav = writeAudio ("kept.wav");
    // One usable entry, one missing file and one that is not audio: the question therefore speaks
    // of 1 local audio file.
    const auto withSkipped = writePlaylist ("mixed.m3u", { wav.getFullPathName(), "/nowhere/lost.wav", "notes.txt" });

    // Skipped entries: asked first; "Cancel" imports nothing.
    chooserAnswers.push_back ({ withSkipped });
    // Reply 0 stands for the second button, 1 for the first.
    asker->reply (0);
    editor->importPlaylistFromFile();
    auto alerts = asked (AskedKind::alert);
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].alert.title, "Import available playlist tracks?");
    EXPECT_EQ (alerts[0].alert.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alerts[0].alert.firstButton, "Import Available");
    EXPECT_EQ (alerts[0].alert.secondButton, "Cancel");
    EXPECT_TRUE (alerts[0].alert.message.startsWith ("1 local audio file"));
    // Cancelling the question ends the import before the group prompt.
    EXPECT_TRUE (asked (AskedKind::groups).empty());

    // "Import Available": the group prompt, then the available file queued.
    chooserAnswers.push_back ({ withSkipped });
    // The replies are used in turn: first the question about skipped entries, then the group.
    asker->reply (1);
    replyGroup ("__ungrouped__");
    editor->importPlaylistFromFile();
    EXPECT_EQ (asked (AskedKind::groups).size(), 1u);
    EXPECT_EQ (status(), "Imported playlist | reused 0 analyzed tracks | queued 1 for analysis");

    // Nothing usable: the reader's error as status and in the alert, with the summary.
    chooserAnswers.push_back ({ writePlaylist ("empty.m3u", { "/nowhere/lost.wav" }) });
    editor->importPlaylistFromFile();
    alerts = asked (AskedKind::alert);
    // The list covers the whole test: two questions about skipped entries, then this message at
    // index 2.
    ASSERT_EQ (alerts.size(), 3u);
    EXPECT_EQ (alerts[2].alert.title, "Playlist import");
    EXPECT_EQ (alerts[2].alert.firstButton, "OK");
    EXPECT_TRUE (alerts[2].alert.secondButton.isEmpty());
    EXPECT_TRUE (status().isNotEmpty());
    // The status repeats only the first part of the message; the summary follows after a blank
    // line.
    EXPECT_TRUE (alerts[2].alert.message.startsWith (status() + "\n\n"));
    // The failed import adds no prompt to the one from before.
    EXPECT_EQ (asked (AskedKind::groups).size(), 1u);
}

TEST_F (KeywiseAddingAudio, ExportWritesTheViewOrSaysWhyNot)
{
    const auto a = writeAudio ("x.wav");
    const auto b = writeAudio ("y.wav");
    editor->setLibraryView ({ viewTrack (a.getFullPathName()), viewTrack (b.getFullPathName()) }, { 1, 1 });
    // One of two rows is selected, so the selected-only case must write 1 track and the others 2.
    editor->getLibraryTable().selectRow (1);

    struct Case
    {
        bool selectedOnly;
        juce::String chosenName, writtenName, title;
        int tracks;
    };

    // A name without an extension gets ".m3u"; one that has an extension keeps it, even ".txt".
    const Case cases[] = {
        { true, "picked", "picked.m3u", "Export selected tracks as a playlist", 1 },
        { false, "whole.txt", "whole.txt", "Export the current Library view as a playlist", 2 },
        { false, "list.m3u8", "list.m3u8", "Export the current Library view as a playlist", 2 },
    };

    for (const auto& c : cases)
    {
        const auto chosen = dataHome.scratch.folder.getChildFile (c.chosenName);
        chooserAnswers.push_back ({ chosen });
        editor->exportPlaylist (c.selectedOnly);
        const auto& request = choosers.back();
        EXPECT_EQ (request.title, c.title);
        EXPECT_EQ (request.patterns, "*.m3u");
        EXPECT_EQ (request.initialFile.getFileName(), "Keywise DJ Library.m3u");
        EXPECT_NE (request.flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);
        EXPECT_EQ (status(), "Exported " + juce::String (c.tracks) + " tracks to " + c.writtenName);
        // Looks for the file under the name it should have been given, which differs from the
        // chosen one in the first case.
        EXPECT_TRUE (chosen.getSiblingFile (c.writtenName).existsAsFile()) << c.writtenName;
    }

    EXPECT_TRUE (asker->getQuestions().empty());

    // A shared track has no local file: the writer's sentence in the alert and the status.
    auto shared = viewTrack ({});
    shared.sharedCollectionId = "collection";
    shared.collectionTrackId = "entry";
    // The first track alone could be exported; the shared one beside it makes the whole export
    // fail.
    editor->setLibraryView ({ viewTrack (a.getFullPathName()), shared }, { 1, 0 });
    chooserAnswers.push_back ({ dataHome.scratch.folder.getChildFile ("shared") });
    editor->exportPlaylist (false);
    const auto alerts = asked (AskedKind::alert);
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].alert.title, "Playlist export");
    EXPECT_EQ (alerts[0].alert.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (alerts[0].alert.message.isNotEmpty());
    EXPECT_EQ (status(), alerts[0].alert.message);
    // No partial playlist is left, not even with the local track. The name follows the rule above:
    // "shared" would have become "shared.m3u".
    EXPECT_FALSE (dataHome.scratch.folder.getChildFile ("shared.m3u").existsAsFile());
}

TEST_F (KeywiseAddingAudio, DraggedOutFilesArriveAsFileUrisOfTheirExactPaths)
{
    // Each name holds something that a URI has to escape or that a decoder may misread: a space, a
    // percent sign, a hash, a plus and a letter outside ASCII.
    const juce::Array<juce::File> files { writeAudio ("with space.wav"), writeAudio ("100% real.wav"), writeAudio ("#1 hit.wav"),
                                          writeAudio ("a+b caf\xc3\xa9.wav") };
    juce::StringArray paths;

    for (const auto& file : files)
        paths.add (file.getFullPathName());

    juce::DragAndDropTarget::SourceDetails details (editor->getTrackDragDescription (paths), nullptr, {});
    juce::StringArray dropped;
    // Starts as true, so the check below proves that the editor itself forbids moving the user's
    // files.
    auto canMove = true;
    ASSERT_TRUE (editor->shouldDropFilesWhenDraggedExternally (details, dropped, canMove));
    EXPECT_FALSE (canMove);
    ASSERT_EQ (dropped.size(), files.size());

    for (int i = 0; i < files.size(); ++i)
    {
        // JUCE passes an entry that looks like a URI through unchanged.
        EXPECT_TRUE (dropped[i].matchesWildcard ("?*://*", false)) << dropped[i];
        // A raw "#" would begin a fragment and cut the path short, and a raw space is not allowed
        // in a URI.
        EXPECT_FALSE (dropped[i].containsAnyOf (" #")) << dropped[i];
        EXPECT_EQ (decodeFileUri (dropped[i]), files[i].getFullPathName());
    }

    // The space becomes %20, the percent sign %25 and the hash %23, while the slashes stay.
    EXPECT_EQ (makeExternalDragFileUris ({ "/a b/%#.wav" }), juce::StringArray ("file:///a%20b/%25%23.wav"));
}
