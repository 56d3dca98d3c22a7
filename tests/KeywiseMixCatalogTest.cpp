// The named Mixes on disk: what opening an empty or damaged store gives, and the cases where a
// missing or unreadable file must never cost a Mix or its history, nor touch any other Mix.

#include "KeywiseMixCatalog.h"
#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixLocations.h"
#include "KeywiseTrackRecordBuilders.h"

#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using FileHashes = std::map<juce::String, juce::String>;

// GoogleTest builds a new fixture for each test, so a store, and the ids, document and revisions
// noted while making it, belong to one test. Tests call makeStore themselves, because some need
// the folder still empty.
class KeywiseMixCatalogTest : public ::testing::Test
{
public: // the recovery cases damage the store through the fixture
    KeywiseTestFolder temporary { "keywise-mix-catalog" };
    // Refers to a member of temporary, which must therefore be declared first: members are
    // initialised in the order of their declaration.
    const juce::File& folder = temporary.folder;

    /** A store holding the Mixes "Alpha" (two revisions, the edit current) and "Beta", Alpha active. */
    void makeStore()
    {
        // Lives only inside this function, so what the tests open later comes from the folder and
        // not from this object.
        KeywiseMixCatalog catalog (folder);
        ASSERT_EQ (catalog.open ({}).error, "");
        const auto beta = catalog.createNamedMix ("Beta");
        ASSERT_EQ (beta.error, "");
        // Creating a Mix also makes it the active one, which is where its new id is read from.
        betaId = beta.snapshot.activeMixId;

        const auto alpha = catalog.createNamedMix ("Alpha");
        ASSERT_EQ (alpha.error, "");
        alphaId = alpha.snapshot.activeMixId;
        // A copy of the stack: the edit below reaches the store only through saveMix.
        auto stack = alpha.snapshot.undoStack;
        alphaDocument = stack.getCurrentDocument();
        // Gives the second revision content of its own, so a recovery that fell back to the first
        // revision would not equal alphaDocument.
        alphaDocument.targetTrackCount = 17;
        ASSERT_TRUE (stack.push ("Change Mix Length", alphaDocument));
        ASSERT_EQ (catalog.saveMix (alphaId, stack).error, "");
        alphaRevisions = stack.getRevisions();

        // Only the two named Mixes, so that the first in order is Alpha.
        const auto untitled = catalog.getEntries().back();
        // Opening the empty folder made this Mix. It is the last entry because entries are sorted
        // by name: Alpha, Beta, Untitled Mix. The name is checked before the delete so that
        // neither named Mix can be removed by mistake.
        ASSERT_EQ (untitled.name, "Untitled Mix");
        ASSERT_EQ (catalog.deleteMix (untitled.id, {}).error, "");
        // Sets the stored choice explicitly instead of relying on what the delete leaves active.
        ASSERT_EQ (catalog.switchToMix (alphaId).error, "");
    }

    juce::File historyOf (const juce::String& id) const { return mixHistoryFolderFor (folder, id); }

    /** The hash of every file of the Mix: its Mix file and everything in its history folder. */
    FileHashes filesOf (const juce::String& id) const
    {
        // Ordered by path, so two snapshots compare equal whatever order the folder lists its
        // files in, while an added, removed or changed file makes them differ.
        FileHashes hashes;
        // The Mix file is entered even when it does not exist, so a snapshot also shows whether it
        // was created again later.
        juce::Array<juce::File> files { mixFileFor (folder, id) };
        files.addArray (historyOf (id).findChildFiles (juce::File::findFiles, true));

        for (const auto& file : files)
            hashes[file.getFullPathName()] = file.existsAsFile() ? computeContentHash (file) : juce::String ("missing");

        return hashes;
    }

    KeywiseMixCatalogResult reopen() const
    {
        // A new catalog holds nothing in memory from makeStore. The result is returned by value
        // and outlives it.
        KeywiseMixCatalog catalog (folder);
        return catalog.open ({});
    }

    // Empty until makeStore has run and set again each time it runs, so snapshots and paths by id
    // must be taken after it.
    juce::String alphaId, betaId;
    KeywiseMixDocument alphaDocument;
    std::vector<KeywiseMixRevision> alphaRevisions;
};
} // namespace

TEST_F (KeywiseMixCatalogTest, EmptyFolderOpensOneUntitledMixWithItsFiles)
{
    KeywiseMixSettings settings;
    settings.targetLufs = -9.0;
    KeywiseMixCatalog catalog (folder);
    // The folder holds no Mix yet, so open makes one itself and gives it the settings passed here.
    const auto opened = catalog.open (settings);

    EXPECT_EQ (opened.error, "");
    // An empty store is an ordinary first start, so nothing is reported as recovered.
    EXPECT_EQ (opened.notice, "");
    ASSERT_EQ (opened.snapshot.entries.size(), 1u);
    const auto id = opened.snapshot.activeMixId;
    EXPECT_EQ (opened.snapshot.entries.front().id, id);
    EXPECT_EQ (opened.snapshot.document.name, "Untitled Mix");
    EXPECT_EQ (opened.snapshot.document.settings, settings);
    EXPECT_TRUE (folder.getChildFile ("mixes.json").existsAsFile());
    // The new Mix is already on disk when open returns, and not only in the snapshot.
    EXPECT_EQ (readMixDocumentFile (mixFileFor (folder, id)).document, opened.snapshot.document);
    ASSERT_EQ (opened.snapshot.undoStack.getRevisions().size(), 1u);
    EXPECT_TRUE (historyOf (id).getChildFile ("history.json").existsAsFile());
    EXPECT_EQ (historyOf (id).findChildFiles (juce::File::findFiles, false, "*.kwxmix").size(), 1);
}

TEST_F (KeywiseMixCatalogTest, RecoveryCasesGiveTheirNotices)
{
    struct Case
    {
        const char* what;
        // Runs after makeStore, since it needs the ids and files of a finished store.
        std::function<juce::String (KeywiseMixCatalogTest&)> damage; // returns the expected notice lines
    };

    const Case cases[] {
        { "no catalogue file",
          [] (KeywiseMixCatalogTest& test) {
        // The Mix files and histories stay, so both Mixes are found again, with one line for each.
        test.folder.getChildFile ("mixes.json").deleteFile();
        return juce::String ("Recovered mix \"Alpha\" from uncatalogued storage\nRecovered mix \"Beta\" from uncatalogued storage");
         } },
        { "a catalogue file that is not JSON",
          [] (KeywiseMixCatalogTest& test) {
        // The recovery is the same as without the file, but one more line says that the catalogue
        // itself could not be read.
        test.folder.getChildFile ("mixes.json").replaceWithText ("not json");
        return juce::String ("The mix catalog could not be read; recovered valid mix files from disk\n"
                             "Recovered mix \"Alpha\" from uncatalogued storage\nRecovered mix \"Beta\" from uncatalogued storage");
         } },
        { "a damaged Mix file with a sound history",
          [] (KeywiseMixCatalogTest& test) {
        const auto file = mixFileFor (test.folder, test.alphaId);
        file.replaceWithText ("{");
        // The last part is taken from the reader itself, so the case does not depend on the
        // parser's wording. It has to be read now, because the reopening writes a sound Mix file
        // over the damaged one.
        return "Recovered the current Mix document from its undo history after it could not be read: " + readMixDocumentFile (file).error;
         } },
        { "a manifest with a duplicate revision id",
          [] (KeywiseMixCatalogTest& test) {
        const auto manifest = test.historyOf (test.alphaId).getChildFile ("history.json");
        const auto& revisions = test.alphaRevisions;
        // The first id becomes the second wherever it stands, so the two revisions share one id.
        // The text is still valid JSON, and the failure comes from the check of the ids and not
        // from the parser.
        manifest.replaceWithText (manifest.loadFileAsString().replace (revisions[0].id, revisions[1].id));
        return juce::String ("The Mix undo history could not be read; started a new history from the saved Mix: "
                             "the history contains an invalid or duplicate revision");
         } },
        };

    for (const auto& recovery : cases)
    {
        SCOPED_TRACE (recovery.what);
        // Removes the folder itself too, so each case starts from a store that no earlier damage
        // or recovery has touched.
        folder.deleteRecursively();
        makeStore();
        const auto expectedNotice = recovery.damage (*this);
        // Taken after the damage and before the reopening, so a difference can only come from the
        // recovery.
        const auto betaFiles = filesOf (betaId);

        const auto opened = reopen();
        EXPECT_EQ (opened.error, "");
        // Uncatalogued Mixes are recovered in the order the folder lists them.
        auto noticeLines = juce::StringArray::fromLines (opened.notice);
        auto expectedLines = juce::StringArray::fromLines (expectedNotice);
        // Sorting both sides drops the order but still compares the number of lines and their
        // exact text.
        noticeLines.sort (false);
        expectedLines.sort (false);
        EXPECT_EQ (noticeLines, expectedLines) << opened.notice;
        // Where the catalogue is lost, the stored choice is lost with it, and Alpha is active as
        // the first in order.
        EXPECT_EQ (opened.snapshot.activeMixId, alphaId);
        EXPECT_EQ (opened.snapshot.document, alphaDocument);
        // No Mix was lost or listed twice, and no untitled one was added.
        ASSERT_EQ (opened.snapshot.entries.size(), 2u);
        EXPECT_EQ (filesOf (betaId), betaFiles);

        // Read from disk again, because the snapshot alone would not show that the damaged Mix
        // file was replaced.
        const auto mixFile = readMixDocumentFile (mixFileFor (folder, alphaId));
        EXPECT_EQ (mixFile.error, "");
        EXPECT_EQ (mixFile.document, alphaDocument);
    }
}

// A revision that the manifest lists but whose file is gone is lost content, never a blank Mix: the
// history starts again from the Mix file, and the old one is kept aside.
TEST_F (KeywiseMixCatalogTest, MissingRevisionFileStartsANewHistoryFromTheMixFile)
{
    makeStore();
    // The older revision, not the current one: losing any listed file is enough to make the whole
    // history unreadable, even though the current document could still be loaded from it.
    const auto missing = revisionFileFor (historyOf (alphaId), alphaRevisions[0].id);
    ASSERT_TRUE (missing.deleteFile());
    const auto betaFiles = filesOf (betaId);

    const auto opened = reopen();

    EXPECT_EQ (opened.error, "");
    EXPECT_EQ (opened.notice, "The Mix undo history could not be read; started a new history from the saved Mix: revision "
                                  + alphaRevisions[0].id + " could not be loaded: " + missing.getFullPathName() + " does not exist");
    EXPECT_EQ (opened.snapshot.document, alphaDocument);
    // Only the starting revision of the new history; the surviving one of the old history is not
    // carried over.
    EXPECT_EQ (opened.snapshot.undoStack.getRevisions().size(), 1u);
    EXPECT_EQ (readMixDocumentFile (mixFileFor (folder, alphaId)).document, alphaDocument);
    EXPECT_TRUE (unreadableMixHistoryFolderFor (historyOf (alphaId)).getChildFile ("history.json").existsAsFile());
    EXPECT_EQ (filesOf (betaId), betaFiles);
}

// Without a Mix file only the history says what the Mix holds; with neither the Mix is gone, and an
// unreadable history is never replaced by a blank document.
TEST_F (KeywiseMixCatalogTest, MissingMixFileLeavesTheDecisionToTheHistory)
{
    struct Case
    {
        const char* what;
        // The two flags are never both set. The Mix file is deleted in every case, so they alone
        // decide what is left of Alpha.
        bool damageHistory, removeHistory;
        const char* expectedError; // of opening Alpha; empty when it opens from its history
    };

    const Case cases[] {
        { "a sound history", false, false, "" },
        { "no history", false, true, "The Mix document and its undo history are both unavailable" },
        { "an unreadable history", true, false, "The Mix undo history could not be read and no current Mix document is available: " },
    };

    for (const auto& missing : cases)
    {
        SCOPED_TRACE (missing.what);
        folder.deleteRecursively();
        makeStore();
        const auto manifest = historyOf (alphaId).getChildFile ("history.json");

        if (missing.damageHistory)
            ASSERT_TRUE (manifest.replaceWithText ("{"));

        if (missing.removeHistory)
            ASSERT_TRUE (historyOf (alphaId).deleteRecursively());

        ASSERT_TRUE (mixFileFor (folder, alphaId).deleteFile());
        // Taken after all the damage, so it records the Mix file as missing. The comparison at the
        // end fails if the reopening writes a Mix file or changes the history.
        const auto alphaFiles = filesOf (alphaId);
        const auto betaFiles = filesOf (betaId);

        const auto opened = reopen();
        EXPECT_EQ (opened.error, "");
        EXPECT_EQ (filesOf (betaId), betaFiles);

        if (juce::String (missing.expectedError).isEmpty())
        {
            ASSERT_EQ (opened.snapshot.entries.size(), 2u);
            EXPECT_EQ (opened.snapshot.activeMixId, alphaId);
            EXPECT_EQ (opened.snapshot.entries.front().name, "Alpha");
            EXPECT_EQ (opened.snapshot.document, alphaDocument);
            // Both revisions survive, because a sound history is used as it is and not started
            // again.
            EXPECT_EQ (opened.snapshot.undoStack.getRevisions().size(), 2u);
            // The Mix file is back on disk, written from the current revision of the history.
            EXPECT_EQ (readMixDocumentFile (mixFileFor (folder, alphaId)).document, alphaDocument);
            continue;
        }

        // Left out with its two notices, Beta opened instead, and nothing of Alpha's rewritten.
        ASSERT_EQ (opened.snapshot.entries.size(), 1u);
        // Alpha was the stored choice; as it cannot be opened, the remaining Mix takes its place.
        EXPECT_EQ (opened.snapshot.activeMixId, betaId);
        // Compared as a beginning only, since the sentence for an unreadable history goes on with
        // the reader's own detail.
        EXPECT_TRUE (opened.notice.startsWith ("Could not load cataloged mix " + alphaId + ": " + missing.expectedError)) << opened.notice;
        // The recovery of uncatalogued storage tries again only what is still on disk.
        EXPECT_EQ (opened.notice.contains ("\nCould not recover Mix " + alphaId + ": " + missing.expectedError), ! missing.removeHistory)
            << opened.notice;
        // No blank Mix was made to stand in for Alpha.
        EXPECT_FALSE (opened.notice.contains ("Untitled Mix"));
        EXPECT_FALSE (mixFileFor (folder, alphaId).exists());
        EXPECT_EQ (filesOf (alphaId), alphaFiles);
    }
}

// An unreadable manifest no longer costs the undo history: it is moved aside, the latest one per Mix.
TEST_F (KeywiseMixCatalogTest, UnreadableHistoryIsKeptAsideOncePerMix)
{
    makeStore();
    const auto manifest = historyOf (alphaId).getChildFile ("history.json");
    const auto aside = unreadableMixHistoryFolderFor (historyOf (alphaId));
    const auto betaFiles = filesOf (betaId);

    // Two different texts, so the one found aside shows which history was kept: after the second
    // pass it must be the second.
    for (const char* damage : { "{ first", "{ second" })
    {
        SCOPED_TRACE (damage);
        ASSERT_TRUE (manifest.replaceWithText (damage));
        // Two files in the first pass, from makeStore, and one in the second, from the history
        // that the first reopening started.
        const auto revisionsBefore = historyOf (alphaId).findChildFiles (juce::File::findFiles, false, "*.kwxmix").size();

        const auto opened = reopen();
        EXPECT_EQ (opened.error, "");
        EXPECT_TRUE (opened.notice.startsWith ("The Mix undo history could not be read; started a new history from the saved Mix: Mix history manifest"))
            << opened.notice;
        EXPECT_EQ (opened.snapshot.document, alphaDocument);
        EXPECT_EQ (opened.snapshot.undoStack.getRevisions().size(), 1u);
        EXPECT_EQ (aside.getChildFile ("history.json").loadFileAsString(), damage);
        // All revision files move along with the manifest. In the second pass the count is 1, so
        // the earlier set-aside folder was replaced and not added to.
        EXPECT_EQ (aside.findChildFiles (juce::File::findFiles, false, "*.kwxmix").size(), revisionsBefore);
        EXPECT_EQ (historyOf (alphaId).findChildFiles (juce::File::findFiles, false, "*.kwxmix").size(), 1);
    }

    // Direct subfolders only. The deleted untitled Mix left no folder behind, or there would be
    // four.
    const auto historyFolders = folder.getChildFile ("mix-history").findChildFiles (juce::File::findDirectories, false);
    EXPECT_EQ (historyFolders.size(), 3); // Alpha, its one unreadable history, Beta
    EXPECT_EQ (filesOf (betaId), betaFiles);

    // The set-aside history is no Mix of its own, and goes with its Mix.
    KeywiseMixCatalog catalog (folder);
    // Still two entries, so the recovery of uncatalogued storage does not take the set-aside
    // folder for a Mix.
    ASSERT_EQ (catalog.open ({}).snapshot.entries.size(), 2u);
    ASSERT_EQ (catalog.deleteMix (alphaId, {}).error, "");
    EXPECT_FALSE (aside.exists());
}

TEST_F (KeywiseMixCatalogTest, ImportOfAMissingFileFailsAndCreatesNoMix)
{
    makeStore();
    KeywiseMixCatalog catalog (folder);
    ASSERT_EQ (catalog.open ({}).error, "");
    const auto absent = folder.getChildFile ("absent.kwxmix");
    // Counted after open has finished its own writing, so only the import could change the number.
    const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();

    const auto imported = catalog.importMix (absent);

    EXPECT_EQ (imported.error, "There is no Mix file at " + absent.getFullPathName());
    // A failed import still returns the full snapshot, with the same Mixes and the same active
    // one.
    EXPECT_EQ (imported.snapshot.entries.size(), 2u);
    EXPECT_EQ (imported.snapshot.activeMixId, alphaId);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before);
}

TEST_F (KeywiseMixCatalogTest, EntriesSortNaturallyIgnoringCase)
{
    KeywiseMixCatalog catalog (folder);
    ASSERT_EQ (catalog.open ({}).error, "");

    // The last name differs only in letter case from the Mix that open creates, so it counts as
    // taken.
    for (const char* name : { "Mix 10", "mix 2", "Mix 1", "untitled mix" })
        ASSERT_EQ (catalog.createNamedMix (name).error, "");

    juce::StringArray names;

    for (const auto& entry : catalog.getEntries())
        names.add (entry.name);

    // Numbers compare by value, which puts 2 before 10, and case is ignored, which puts mix 2
    // between the two capitalised names. The second untitled mix got its 2 when it was created.
    EXPECT_EQ (names.joinIntoString ("|"), "Mix 1|mix 2|Mix 10|Untitled Mix|untitled mix 2");
}

TEST (KeywiseMixNames, UniqueNames)
{
    const std::vector<KeywiseMixCatalogEntry> entries { { "a", "Mix 10" }, { "b", "mix 2" }, { "c", "Mix 1" }, { "d", "Untitled Mix" } };
    // The last argument is the id of an entry to leave out of the comparison, so that a Mix does
    // not collide with its own name.
    const auto unique = [&] (const char* name, const char* except) {
        KeywiseMixDocument document;
        document.name = name;
        return makeUniqueMixName (entries, document, except);
    };

    // The name is trimmed to MIX 2, which mix 2 already takes when case is ignored, so a 2 is
    // added. The letter case that was typed stays.
    EXPECT_EQ (unique ("  MIX 2 ", ""), "MIX 2 2");
    EXPECT_EQ (unique ("mix 2", "b"), "mix 2");
    // A blank name falls back to Untitled Mix, which entry d holds, so it is numbered as well.
    EXPECT_EQ (unique ("   ", ""), "Untitled Mix 2");
    EXPECT_EQ (unique ("Fresh", ""), "Fresh");
    EXPECT_TRUE (isMixNameTaken (entries, " mix 10", ""));
    // Entry a is the only one with this name, and it is left out.
    EXPECT_FALSE (isMixNameTaken (entries, "Mix 10", "a"));
}
