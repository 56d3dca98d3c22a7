// Checks of the application's named Mixes on disk: the catalogue with its Mix files, the user's
// transition presets beside it, and each Mix's persistent undo history.

#include "KeywiseTest.h"

#include "KeywiseFactoryTransitionPresets.h"
#include "KeywiseMixCatalog.h"
#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixLocations.h"
#include "KeywisePathKeys.h"
#include "KeywisePublicationServiceUrl.h"
#include "KeywiseTransitionPresetCatalog.h"
#include "PluginTests.h"

namespace
{
// Each call draws a new identifier, so two records never compare equal by accident. The repository
// test therefore makes one record, keeps it, and compares the same object after storing,
// switching, duplicating, exporting and importing.
KeywiseMixPublicationState makeProductionPublication()
{
    // The build's production service, or an address on a reserved example domain when the build
    // names none (no service is built in by default).
    const auto builtIn = KeywiseMixPublication::productionApiUrl();
    const auto api = builtIn.isNotEmpty() ? builtIn : juce::String ("https://api.mixes.example.com");

    KeywiseMixPublicationState publication;
    publication.id = makeRandomIdentifier();
    // The page address is built from the service address as it stands, while the service field
    // below takes the canonical form. The export check later searches the written file for exactly
    // this text.
    publication.url = api + "/mix/?id=" + publication.id;
    publication.serviceUrl = KeywiseMixPublication::canonicalServiceUrl (api);
    publication.contentHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    return publication;
}

// Writes into the caller's document. The contour, the 79.0 and both loudness values passed in (-16
// and -11) differ from the settings the test expects of an untouched Mix (ecma418, 83.0, -14), so
// settings that leak between Mixes, or get lost, show up in a comparison.
void setRecordedKeyProfile (KeywiseMixDocument& document, double targetLufs)
{
    document.settings.keyProfile = { KeyContourType::iso226_2023, 79.0 };
    document.settings.targetLufs = targetLufs;
}
} // namespace

// The steps build on each other in one folder: the expected number of entries runs 1, 2, 3, 4 and
// back to 3, so adding, removing or moving a step changes what later ones must expect. Mixes are
// addressed by identifiers taken from returned snapshots, because names change along the way.
void KeywiseTest::runMixRepositoryTest()
{
    // 1.
    const auto folder = getWorkingFile ("unit-tests-keywise-mix-repository");
    // Clears what an aborted run may have left. With an old catalogue still in place, the checks
    // for one blank Mix below would fail for a reason unrelated to the code under test.
    folder.deleteRecursively();
    expectTrue (folder.createDirectory().wasOk(), "expected a temporary named-mix repository folder");

    // 2. to 4.
    const KeywiseMixSettings defaults;
    KeywiseMixCatalog first (folder);
    const auto opened = first.open (defaults);
    expectTrue (opened.error.isEmpty(), "expected the named-mix repository to load: " + opened.error);
    expectTrue (opened.snapshot.entries.size() == 1 && opened.snapshot.document.name == "Untitled Mix" && opened.snapshot.document.slots.empty(),
                "expected a fresh repository to create one blank Mix");
    expectTrue (folder.getChildFile ("mixes.json").existsAsFile(), "expected a fresh repository to create the named-mix catalog");

    // 5. to 8.
    const auto firstId = opened.snapshot.activeMixId;
    // A copy, so the edits stay local until they are saved. It is kept and changed again further
    // down, when this Mix is no longer the active one.
    auto firstMix = opened.snapshot.document;
    firstMix.name = "First Mix";
    firstMix.targetTrackCount = 12;
    setRecordedKeyProfile (firstMix, -16.0);
    firstMix.slots.push_back (makeTestSlot ("first-track.wav"));
    const auto firstSave = first.replaceCurrentDocument (firstId, firstMix);
    expectTrue (firstSave.error.isEmpty(), "expected the first Mix to save: " + firstSave.error);

    const auto second = first.createNamedMix ("Second Mix");
    expectTrue (second.error.isEmpty(), "expected a second mix to be created: " + second.error);
    const auto secondId = second.snapshot.activeMixId;
    // Only the name is set and the whole documents are compared. Anything taken over from First
    // Mix, such as its 12 tracks, its -16 loudness or its slot, makes the comparison fail without
    // a check per field.
    KeywiseMixDocument expectedSecond;
    expectedSecond.name = "Second Mix";
    expectTrue (second.snapshot.entries.size() == 2 && second.snapshot.document == expectedSecond,
                "expected New Mix creation to use a complete factory-default document instead of inheriting the active Mix");

    // Creating Second Mix made it active, so this save reaches First Mix by identifier alone. The
    // count goes from 12 to 15 so that the later switch can tell this save from the earlier one.
    firstMix.targetTrackCount = 15;
    const auto inactiveSave = first.replaceCurrentDocument (firstId, firstMix);
    expectTrue (inactiveSave.error.isEmpty(), "expected an inactive mix to save by stable identifier: " + inactiveSave.error);

    // 9. to 11.
    const auto publication = makeProductionPublication();
    // The association is stored for First Mix while Second Mix is active. Both sides need
    // checking: switching to Second Mix must show an empty association, and switching back to
    // First Mix must show the stored one.
    const auto published = first.storePublicationAssociation (firstId, publication);
    const auto toSecond = first.switchToMix (secondId);
    expectTrue (published.error.isEmpty(), "expected an in-flight publication to save by its originating Mix identifier: " + published.error);
    expectTrue (toSecond.error.isEmpty() && toSecond.snapshot.document.sharing.publication == KeywiseMixPublicationState(),
                "expected saving an inactive Mix publication not to change the active Mix association");

    const auto toFirst = first.switchToMix (firstId);
    // Refers into the local result above, which lives until the function ends, so it stays valid
    // for the copy made from it below.
    const auto& switched = toFirst.snapshot.document;
    // Three separate writes have to meet in one loaded document: the count of 15 from the second
    // save, the key profile and loudness set before the first save, and the publication stored on
    // its own afterwards.
    expectTrue (toFirst.error.isEmpty() && toFirst.snapshot.activeMixId == firstId && switched.targetTrackCount == 15
                    && switched.settings.keyProfile.matches ({ KeyContourType::iso226_2023, 79.0 })
                    && switched.settings.targetLufs == -16.0 && switched.sharing.publication == publication,
                "expected switching to load the explicitly saved mix and its settings without affecting the other mix");

    // 12. to 14.
    auto copy = switched;
    // The copy still carries the publication of First Mix. That is what gives the check its force:
    // creation itself has to drop the association, as nothing here clears it beforehand.
    copy.name = "First Mix Copy";
    const auto duplicated = first.createMix (copy);
    const auto duplicateId = duplicated.snapshot.activeMixId;
    expectTrue (duplicated.error.isEmpty() && duplicated.snapshot.entries.size() == 3 && duplicated.snapshot.document.slots.size() == 1
                    && duplicated.snapshot.document.sharing.publication == KeywiseMixPublicationState(),
                "expected duplication to retain the complete source Mix without inheriting its publication association");

    // Rename takes a whole document, not just a name. Comparing the whole result shows that the
    // new name arrived and that the other fields came through unchanged.
    auto renamedDocument = duplicated.snapshot.document;
    renamedDocument.name = "Renamed Mix";
    const auto renamed = first.renameMixDocument (duplicateId, renamedDocument);
    expectTrue (renamed.error.isEmpty() && renamed.snapshot.document == renamedDocument,
                "expected rename to preserve stable document identity while changing its display name");

    // A refused rename reports an error and still returns a usable snapshot. It is compared with
    // the document from before the call, and the export step below goes on working from it.
    auto clashing = renamed.snapshot.document;
    clashing.name = "Second Mix";
    const auto refused = first.renameMixDocument (duplicateId, clashing);
    expectTrue (refused.error.isNotEmpty() && refused.snapshot.activeMixId == duplicateId && refused.snapshot.document == renamedDocument,
                "expected case-insensitive duplicate names to be rejected without mutating the active mix");

    // 15. and 16.
    const auto exportFile = folder.getChildFile ("exported.kwxmix");
    // The duplicate has no publication of its own, so one is put in here; otherwise the export
    // would have nothing to strip. Only this local copy changes, not the Mix in the catalogue.
    auto publishedCopy = refused.snapshot.document;
    publishedCopy.sharing.publication = publication;
    const auto exported = exportMixDocument (publishedCopy, exportFile);
    expectTrue (exported.error.isEmpty() && exportFile.existsAsFile(), "expected the active mix to export: " + exported.error);
    // Two views of the same file: the parsed document must have an empty publication, and the raw
    // text must not hold the address either, which would catch one left in a field the reader
    // ignores.
    const auto exportedRead = readMixDocumentFile (exportFile);
    expectTrue (exportedRead.succeeded() && exportedRead.document.sharing.publication == KeywiseMixPublicationState()
                    && ! exportFile.loadFileAsString().contains (publication.url),
                "expected export to remove the source Mix publication link and URL");

    // 17. and 18.
    const auto imported = first.importMix (exportFile);
    const auto importedId = imported.snapshot.activeMixId;
    expectTrue (imported.error.isEmpty() && imported.snapshot.entries.size() == 4 && imported.snapshot.document.name == "Renamed Mix 2"
                    && imported.snapshot.document.sharing.publication == KeywiseMixPublicationState(),
                "expected import to create and select an independent mix with a collision-safe name and no publication link");

    // The imported Mix is the active one, so deletion must also choose a successor. Which
    // neighbour it picks is left open here; the choice is only remembered, to be compared after
    // the reload.
    const auto deleted = first.deleteMix (importedId, defaults);
    const auto activeAfterDelete = deleted.snapshot.activeMixId;
    expectTrue (deleted.error.isEmpty() && deleted.snapshot.entries.size() == 3 && activeAfterDelete != importedId,
                "expected deleting an active mix to open a neighboring saved mix");

    // 19. to 22.
    KeywiseMixCatalog reloaded (folder);
    const auto reopened = reloaded.open (defaults);
    expectTrue (reopened.error.isEmpty(), "expected the named-mix repository to reload: " + reopened.error);
    expectTrue (reopened.snapshot.entries.size() == 3,
                "expected three named mixes after restart; got " + juce::String ((int) reopened.snapshot.entries.size()) + "; warning=" + reopened.notice);
    expectTrue (reopened.snapshot.activeMixId == activeAfterDelete,
                "expected active selection " + activeAfterDelete + " after restart; got " + reopened.snapshot.activeMixId + "; warning=" + reopened.notice);

    // Second Mix was never edited after its creation, so it must show the default contour, level
    // and loudness rather than those of First Mix. A change to these defaults has to be repeated
    // in this check.
    const auto secondAgain = reloaded.switchToMix (secondId);
    const auto& secondDocument = secondAgain.snapshot.document;
    expectTrue (secondAgain.error.isEmpty() && secondDocument.name == "Second Mix" && secondDocument.slots.empty()
                    && secondDocument.settings.keyProfile.matches ({ KeyContourType::ecma418, 83.0 }) && secondDocument.settings.targetLufs == -14.0,
                "expected each named mix to retain independent content and planning settings across restarts");

    // 23. to 25.
    KeywiseMixCatalog single (folder.getChildFile ("single"));
    const auto singleOpened = single.open (defaults);
    const auto onlyId = singleOpened.snapshot.activeMixId;
    expectTrue (singleOpened.error.isEmpty() && singleOpened.snapshot.entries.size() == 1, "expected a fresh repository to create one usable mix");

    // Name, length, settings, public title and slots are all changed, so that a value surviving
    // the deletion below makes the comparison with a default document fail.
    auto customised = singleOpened.snapshot.document;
    customised.name = "Customized Only Mix";
    customised.targetTrackCount = 22;
    setRecordedKeyProfile (customised, -11.0);
    customised.sharing.title = "Customized Public Title";
    customised.slots.push_back (makeTestSlot ("first-track.wav"));
    expectTrue (single.replaceCurrentDocument (onlyId, customised).error.isEmpty(), "expected to customize the only Mix before deleting it");

    // Deleting the last Mix leaves one entry, not zero, so there is still an active Mix
    // afterwards. The new identifier shows that the old Mix was replaced and not just reset in
    // place.
    const auto replaced = single.deleteMix (onlyId, defaults);
    expectTrue (replaced.error.isEmpty() && replaced.snapshot.entries.size() == 1 && replaced.snapshot.activeMixId != onlyId
                    && replaced.snapshot.document == KeywiseMixDocument(),
                "expected deleting the final Mix to atomically replace it with a complete factory-default Mix");

    // 26. to 28.
    const auto presetFile = folder.getChildFile ("transition-presets.json");
    KeywiseTransitionPresetCatalog presets (presetFile);
    const auto presetsOpened = presets.open();
    expectTrue (presetsOpened.error.isEmpty() && presets.getPresets().empty(),
                "expected a missing user transition-preset catalog to load as an empty catalog: " + presetsOpened.error);

    // The suffix makes this profile differ from the factory one it is based on. Taking the front
    // rule requires that factory preset 1 has at least one rule.
    auto profileA = factoryTransitionProfile (1);
    profileA.rules.front().name << " User";
    const auto profileB = factoryTransitionProfile (2);
    const auto saved = presets.saveAs ("My Profile", "Reusable unit-test profile", profileA);
    const auto userId = saved.presetId;
    expectTrue (saved.error.isEmpty() && presets.getPresets().size() == 1 && presets.findPreset (userId) != nullptr,
                "expected a reusable transition preset to save atomically: " + saved.error);
    // Checks the conversion alone, without the catalogue: wrapping the stored identifier into a
    // reference and unwrapping it again must give the same text.
    expectTrue (userTransitionPresetToken (makeUserTransitionPresetId (userId)) == userId,
                "expected a user transition-preset reference to preserve its stable repository ID");

    // 29. and 30.
    expectTrue (presets.saveAs ("my profile", {}, profileA).error.isNotEmpty(),
                "expected user transition-preset names to remain unique without regard to case");

    // Both changes are made before the preset is looked up, so one look covers both: the new name
    // and description must be there, and the rename must not have put back the profile that the
    // update replaced.
    const auto updated = presets.update (userId, profileB);
    const auto renamedPreset = presets.rename (userId, "Parallel User", "Updated description");
    const auto* changed = presets.findPreset (userId);
    expectTrue (updated.error.isEmpty() && renamedPreset.error.isEmpty() && changed != nullptr && changed->name == "Parallel User"
                    && changed->description == "Updated description" && changed->profile == profileB,
                "expected a user transition preset to update its profile and metadata without changing identity");

    // 31. and 32.
    const auto profileFile = folder.getChildFile ("exported.kwxprofile");
    const auto exportedPreset = presets.exportFile (userId, profileFile);
    expectTrue (exportedPreset.error.isEmpty() && profileFile.existsAsFile(), "expected a transition preset to export: " + exportedPreset.error);
    // The exported preset is still in this catalogue under the same name, so the import becomes
    // Parallel User 2. The lookup gives a pointer that is tested for null before its name is read.
    const auto importedPreset = presets.importFile (profileFile);
    const auto* copyPreset = presets.findPreset (importedPreset.presetId);
    expectTrue (importedPreset.error.isEmpty() && presets.getPresets().size() == 2 && copyPreset != nullptr && copyPreset->name == "Parallel User 2",
                "expected importing a transition preset to create an independent collision-safe user preset: " + importedPreset.error);

    // 33. to 35.
    KeywiseTransitionPresetCatalog presetsAgain (presetFile);
    const auto presetsReopened = presetsAgain.open();
    expectTrue (presetsReopened.error.isEmpty() && presetsAgain.getPresets().size() == 2,
                "expected saved transition presets to survive a catalog reload: " + presetsReopened.error);
    // Two presets were reloaded; removing the one with the old identifier leaves the imported
    // copy. The loop below goes on with this catalogue object.
    expectTrue (presetsAgain.remove (userId).error.isEmpty() && presetsAgain.getPresets().size() == 1,
                "expected deleting a user transition preset to leave other preset snapshots intact");
    // Parsing gives an optional. Comparing it with a filled optional makes an unreadable reference
    // fail the check instead of being dereferenced while empty.
    expectTrue (parseFactoryTransitionPresetId (factoryTransitionPresetId (1)) == std::optional<KeywiseFactoryTransitionPreset> (1),
                "expected immutable factory preset references to round trip separately from user IDs");

    // 36. The four tritone presets.
    for (const KeywiseFactoryTransitionPreset number : { 9, 10, 11, 12 })
    {
        const auto name = factoryTransitionPresetName (number);
        const auto message = "expected Tritone preset export, import, and catalog reload to retain the exact profile: " + name;
        const auto file = folder.getChildFile (factoryTransitionPresetKey (number) + ".kwxprofile");
        // The identifier is left empty because the import reports the one to use for the lookup.
        // Name, description and profile come from the same factory number, and the file is named
        // after its key.
        KeywiseTransitionPreset preset { {}, name, factoryTransitionPresetDescription (number), factoryTransitionProfile (number) };

        expectTrue (writeTransitionPresetFile (preset, file).isEmpty(), message);
        const auto tritone = presetsAgain.importFile (file);
        // Opening the same object again reads the catalogue back from its file. The lookup has to
        // come after this, so that the profile compared is the one that went through the disk and
        // not the one just imported.
        expectTrue (tritone.error.isEmpty() && presetsAgain.open().error.isEmpty(), message);
        const auto* kept = presetsAgain.findPreset (tritone.presetId);
        expectTrue (kept != nullptr && kept->name == name && kept->profile == preset.profile, message);
    }

    // 37.
    expectTrue (folder.deleteRecursively(), "expected named-mix repository test files to be cleaned up");
}

// Five catalogue objects open the same folder in turn, each continuing from what the one before
// saved. The undo stacks edited here are local copies: pushing, undoing and redoing change only
// memory until saveMix writes the stack. Two later checks use stacks that never reach the disk.
void KeywiseTest::runMixHistoryTest()
{
    // 1. to 3.
    const auto folder = getWorkingFile ("unit-tests-keywise-mix-history");
    folder.deleteRecursively();
    expectTrue (folder.createDirectory().wasOk(), "expected a temporary Mix history repository folder");

    KeywiseMixSettings settings;
    settings.transitionPresetId = factoryTransitionPresetId (0);
    settings.transitionPresetName = factoryTransitionPresetName (0);
    KeywiseMixCatalog first (folder);
    const auto opened = first.open (settings);
    expectTrue (opened.error.isEmpty(), "expected the Mix history repository to load: " + opened.error);

    const auto& baseline = opened.snapshot.undoStack;
    // The cursor is the index of the current revision, so 0 with a single revision means there is
    // nothing after it to redo.
    expectTrue (baseline.getRevisions().size() == 1 && baseline.getCursor() == 0 && ! baseline.canRedo(),
                "expected a new Mix to begin with one baseline revision");

    const auto mixId = opened.snapshot.activeMixId;
    // One Mix lives in two places: a file with its current document, and a folder with its
    // history. The test later damages or removes the first and expects it to be rebuilt from the
    // second.
    const auto mixFile = mixFileFor (folder, mixId);
    const auto historyFolder = mixHistoryFolderFor (folder, mixId);
    const auto& blank = opened.snapshot.document;

    // 4. to 7.
    KeywiseTransitionProvenance provenance;
    provenance.summary = "Manual placement | Mix BPM 128";
    provenance.transitionProfileName = "General Purpose";
    provenance.destinationPath = "history-destination.wav";
    provenance.keyProfile = blank.settings.keyProfile;
    provenance.origin = KeywiseTransitionOrigin::manualEdit;
    provenance.targetBpm = 128.0;

    auto lengthChanged = blank;
    lengthChanged.targetTrackCount = 12;
    lengthChanged.slots.resize (2);
    lengthChanged.slots[0].path = "history-source.wav";
    lengthChanged.slots[1].path = "history-destination.wav";
    lengthChanged.slots[1].incomingApproval.approvedIncomingPath = "history-source.wav";
    lengthChanged.slots[1].incomingApproval.transitionProvenance = provenance;
    // Revisions are complete documents, not differences. This one is built on the changed length,
    // so undoing the loudness edit must give back exactly the previous document, with its 12
    // tracks, two slots and provenance.
    auto loudnessChanged = lengthChanged;
    loudnessChanged.settings.targetLufs = -12.0;

    auto edited = baseline;
    expectTrue (edited.push ("Change Mix Length", lengthChanged), "expected a changed Mix snapshot to create a revision");
    // A push compares the document with the current one, returns false when they are equal and
    // adds nothing. One baseline and two accepted edits therefore make three revisions.
    expectTrue (! edited.push ("Duplicate Change", lengthChanged), "expected an unchanged Mix snapshot not to create a revision");
    expectTrue (edited.push ("Change Target Loudness", loudnessChanged), "expected a second Mix edit to create a revision");
    expectTrue (edited.getRevisions().size() == 3 && edited.getUndoActionName() == "Change Target Loudness",
                "expected history to retain ordered action labels");

    // 8. to 10.
    const auto committed = first.saveMix (mixId, edited);
    expectTrue (committed.error.isEmpty(), "expected a complete Mix history to save: " + committed.error);
    expectTrue (historyFolder.getChildFile ("history.json").existsAsFile(), "expected Mix history to have a persistent manifest");
    // One file is expected per revision, three in all. The manifest has another extension and is
    // not counted.
    expectTrue (historyFolder.findChildFiles (juce::File::findFiles, false, "*.kwxmix").size() == 3,
                "expected every Mix revision to have an immutable snapshot");

    // 11. to 13.
    KeywiseMixDocument working;
    // Undo returns the name of the undone action and writes the restored document into its
    // argument. The cursor moves from 2 to 1 while the third revision stays in the stack, which is
    // what makes the redo possible.
    const auto undone = edited.undo (working);
    expectTrue (undone == juce::String ("Change Target Loudness") && working == lengthChanged,
                "expected undo to restore the complete preceding Mix snapshot");
    expectTrue (edited.getCursor() > 0 && edited.canRedo() && edited.getRedoActionName() == "Change Target Loudness",
                "expected undo to preserve a redo branch and its action label");
    // No document changed here, only the position in the history. It needs its own save, or the
    // next catalogue would start at the loudness edit again.
    const auto undoneSave = first.saveMix (mixId, edited);
    expectTrue (undoneSave.error.isEmpty(), "expected an undone history cursor to save: " + undoneSave.error);

    // 14. to 19. A relaunch keeps the cursor, the redo branch and the provenance.
    KeywiseMixCatalog second (folder);
    const auto relaunched = second.open (settings);
    expectTrue (relaunched.error.isEmpty(), "expected persistent Mix history to reload: " + relaunched.error);
    const auto& relaunchedDocument = relaunched.snapshot.document;
    expectTrue (relaunchedDocument == lengthChanged, "expected the undone Mix state to remain current after relaunch");
    expectTrue (relaunchedDocument.slots.size() == 2 && relaunchedDocument.slots[1].incomingApproval.transitionProvenance == provenance,
                "expected authored transition provenance to remain part of every durable undo-history snapshot");

    auto redoable = relaunched.snapshot.undoStack;
    expectTrue (redoable.getCursor() > 0 && redoable.canRedo() && redoable.getRedoActionName() == "Change Target Loudness",
                "expected undo and redo availability to survive relaunch");
    const auto redone = redoable.redo (working);
    expectTrue (redone == juce::String ("Change Target Loudness") && working == loudnessChanged,
                "expected redo after relaunch to restore the later complete Mix snapshot");
    expectTrue (second.saveMix (mixId, redoable).error.isEmpty(), "expected the redone history cursor to save");

    // 20. to 22. A stale Mix file loses against the manifest and is repaired.
    expectTrue (writeMixDocumentFile (lengthChanged, mixFile).isEmpty(), "expected to simulate a stale current Mix projection");
    KeywiseMixCatalog third (folder);
    const auto afterStale = third.open (settings);
    expectTrue (afterStale.error.isEmpty() && afterStale.snapshot.document == loudnessChanged,
                "expected the atomic history manifest to remain authoritative after an interrupted projection save");
    // Reads the file directly and with no save in between, so the repair must have taken place
    // while the catalogue was opening.
    const auto repaired = readMixDocumentFile (mixFile);
    expectTrue (repaired.succeeded() && repaired.document == loudnessChanged,
                "expected relaunch to repair a stale current Mix projection from history");

    // 23. to 28. A new edit after undo replaces the redo branch, on disk too.
    auto branched = afterStale.snapshot.undoStack;
    expectTrue (branched.undo (working).has_value(), "expected the recovered history to remain undoable");
    // After the undo the last revision is the one that could be redone. Its identifier must be
    // read before the push, which drops that revision from the stack.
    const auto discardedId = branched.getRevisions().back().id;
    auto tempoChanged = working;
    tempoChanged.settings.targetBpm = 124.0;
    expectTrue (branched.push ("Change Target BPM", tempoChanged), "expected a new edit after undo to create a branch");
    // The count alone proves little: of three revisions the last is dropped and a new one added,
    // which gives three again. The lost redo, and below it the vanished file, show the
    // replacement.
    expectTrue (! branched.canRedo() && branched.getRevisions().size() == 3, "expected a new edit after undo to discard the old redo branch");
    expectTrue (third.saveMix (mixId, branched).error.isEmpty(), "expected the replacement history branch to save");
    expectTrue (! historyFolder.getChildFile (discardedId + ".kwxmix").exists(), "expected persistence to remove the discarded redo revision");

    KeywiseMixCatalog fourth (folder);
    const auto afterBranch = fourth.open (settings);
    expectTrue (afterBranch.error.isEmpty() && afterBranch.snapshot.document == tempoChanged && ! afterBranch.snapshot.undoStack.canRedo()
                    && afterBranch.snapshot.undoStack.getUndoActionName() == "Change Target BPM",
                "expected the replacement branch and its cursor to survive relaunch");

    // 29. and 30. A missing Mix file comes back from the history.
    expectTrue (mixFile.deleteFile() && ! mixFile.exists(), "expected to simulate a missing current Mix projection");
    KeywiseMixCatalog fifth (folder);
    const auto afterMissing = fifth.open (settings);
    expectTrue (afterMissing.error.isEmpty() && afterMissing.snapshot.document == tempoChanged && mixFile.existsAsFile(),
                "expected persistent history to recover a missing current Mix projection during relaunch");

    // 31.
    const auto exportFile = folder.getChildFile ("exported.kwxmix");
    const auto exported = exportMixDocument (afterMissing.snapshot.document, exportFile);
    const auto exportedText = exportFile.loadFileAsString();
    // The first marker is also the beginning of the last one, so finding it would not rule out a
    // history file. That is why the history marker and the revision field are checked for absence
    // as well.
    expectTrue (exported.error.isEmpty() && exportedText.contains ("velqo-keywise-dj-mix") && exportedText.contains ("transitionProvenance")
                    && ! exportedText.contains ("currentRevisionId") && ! exportedText.contains ("velqo-keywise-dj-mix-history"),
                "expected exported Mix documents to retain authored transition provenance while remaining independent of local undo history");

    // 32. A repair that is not the user's edit.
    KeywiseMixUndoStack repairable (lengthChanged);
    auto grouped = lengthChanged;
    grouped.settings.groupIds.add ("removed-library-group");
    repairable.push ("Change Mix Groups", grouped);
    // Copied before the replacement, since the current revision gets a new identifier there.
    // Snapshot files are named by identifier, so changed content needs a new one.
    const auto groupedId = repairable.getRevisions()[(size_t) repairable.getCursor()].id;
    const auto revisionCount = repairable.getRevisions().size();
    // With the group gone, the document equals the baseline revision again. The replacement must
    // still succeed and keep both revisions, although two neighbours now hold the same content.
    grouped.settings.groupIds.removeString ("removed-library-group");
    const bool replacedCurrent = repairable.replaceCurrent (grouped);
    const auto& current = repairable.getRevisions()[(size_t) repairable.getCursor()];
    expectTrue (replacedCurrent && current.id != groupedId && current.action == "Change Mix Groups" && repairable.getRevisions().size() == revisionCount,
                "expected a non-user repair to replace one immutable revision without adding an undo step");

    // 33. and 34.
    KeywiseMixUndoStack bounded;

    // Each count differs from the one before, so no push is refused as unchanged. The 110 pushes
    // and the baseline would make 111 revisions, 11 more than the stack keeps.
    for (int count = 2; count <= 111; ++count)
    {
        auto next = bounded.getCurrentDocument();
        next.targetTrackCount = count;
        expectTrue (bounded.push ("Bounded Edit", next), "expected each bounded-history fixture edit to change the Mix");
    }

    // The cursor has to stay on the newest revision while old ones are dropped: with 100 left,
    // that is index 99, not 110.
    expectTrue (bounded.getRevisions().size() == 100 && bounded.getCursor() == 99, "expected Mix history to retain only its configured revision limit");

    // 35. and 36.
    const auto deleted = fifth.deleteMix (mixId, settings);
    expectTrue (deleted.error.isEmpty() && ! historyFolder.exists(), "expected deleting a Mix to remove its private undo history");
    expectTrue (folder.deleteRecursively(), "expected Mix history test files to be cleaned up");
}
