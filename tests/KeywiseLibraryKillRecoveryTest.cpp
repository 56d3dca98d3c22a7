// The Library killed with SIGKILL at random moments while a child adds and renames groups, moves
// tracks between them, rates tracks, corrects their BPM, saves and ranks Gems and imports a
// Metadata backup and a portable collection, in turns: after every kill the database passes
// SQLite's integrity check and holds every value whose write returned before the kill.

#include "KeywiseLibrary.h"
#include "KeywiseLibraryGroup.h"
#include "KeywiseLibrarySavedGem.h"
#include "KeywiseLibraryTransfer.h"
#include "KeywiseTest.h"

#include "KeywiseKillRounds.h"
#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace
{
// The parent hands these two names to KeywiseKillRounds and the child reads them through
// childFolder. Both sides use the same constants, so they cannot drift apart.
const char* const modeVariable = "KEYWISE_LIBRARY_KILL_CHILD_MODE";
const char* const folderVariable = "KEYWISE_LIBRARY_KILL_CHILD_FOLDER";
constexpr int localTrackCount = 20;
// The position is the number that step() takes, from 0 for "group" to 7 for "collection". The
// parent also compares the kinds begun with this list in this order, so a new kind needs its
// branch in step() at the same position.
const juce::StringArray workKinds { "group", "rename", "member", "rating", "bpm", "gem", "metadata", "collection" };
const KeywiseKeyProfile collectionProfile { KeyContourType::ecma418, 83.0 };

// Parent and child are separate processes that share just the folder's path. Deriving the file
// names here lets both find the same database, backup, collection and log.
juce::File databaseIn (const juce::File& folder) { return folder.getChildFile ("library.sqlite"); }
juce::File backupIn (const juce::File& folder) { return folder.getChildFile ("backup.json"); }
juce::File collectionIn (const juce::File& folder) { return folder.getChildFile ("set.kwxcollection"); }
juce::File logIn (const juce::File& folder) { return folder.getChildFile ("committed.log"); }

// Local tracks get a folder of their own, apart from "backup", so a path pattern can count one set
// without the other.
juce::String localPath (const juce::File& folder, int index)
{
    return folder.getChildFile ("local").getChildFile ("track-" + juce::String (index) + ".wav").getFullPathName();
}

// Index 0 gives 63 times c and then 1; index 19 gives 62 times c and then 14. The hashes differ
// from one another and from the backup's, which are padded with b, so a BPM correction belongs to
// exactly one track.
juce::String localHash (int index) { return juce::String::toHexString (index + 1).paddedLeft ('c', 64); }

// Makes an SQL text literal by doubling single quotes: it's becomes 'it''s'.
juce::String quoted (const juce::String& text) { return "'" + text.replace ("'", "''") + "'"; }

// Tracks of another Library, for the backup and the collection: grouped, rated and corrected.
std::vector<KeywiseTrackRecord> fillOtherLibrary (const juce::File& other, const juce::File& folder)
{
    const std::vector<KeywiseLibrary::Group> groups { { "o-house", "Backup House", 0, 0, {}, {} },
                                                      { "o-techno", "Backup Techno", 1, 0, {}, {} } };
    EXPECT_TRUE (KeywiseLibrary::saveGroups (other, groups).succeeded());
    std::vector<KeywiseTrackRecord> tracks;

    for (int i = 0; i < 6; ++i)
    {
        auto track = KeywiseTest::makeAnalyzedTestTrack (folder.getChildFile ("backup").getChildFile ("b-" + juce::String (i) + ".wav").getFullPathName(),
                                                         118.0 + i);
        // Tracks 0 to 2 go to the first group and 3 to 5 to the second, so an import that mixed up
        // the groups would change the rows compared later.
        track.groupId = i < 3 ? "o-house" : "o-techno";
        track.contentHash = juce::String::toHexString (i + 1).paddedLeft ('b', 64);
        tracks.push_back (track);
    }

    EXPECT_TRUE (KeywiseLibrary::storeTracks (other, tracks, {}).succeeded());

    for (int i = 0; i < 6; ++i)
    {
        // Ratings run 1, 2, 3, 4, 5, 1. The corrections below run from 100 to 105 while the
        // analysed tempos run from 118 to 123, so a corrected value cannot be mistaken for an
        // analysed one.
        EXPECT_TRUE (KeywiseLibrary::setPersonalRatings (other, { tracks[(size_t) i].path }, 1 + i % 5, {}).succeeded());
        EXPECT_TRUE (KeywiseLibrary::setBpmOverride (other, tracks[(size_t) i].contentHash, 100.0 + i).succeeded());
    }

    return tracks;
}

// The backup's tracks with their group, rating and correction, as a database holds them.
juce::StringArray backupRows (const juce::File& database, const juce::File& folder)
{
    KeywiseLibraryTestDatabase raw (database);
    // The left joins keep a track whose rating, correction or group is missing, with 0 or a dash
    // in its place. A partial import therefore shows up as a different row and not as a shorter
    // list. Corrections are joined by content hash, the others by path.
    return raw.rows ("select t.path, coalesce(r.rating, 0), coalesce(o.bpm, 0), coalesce(g.name, '-') from tracks t "
                     "left join track_ratings r on r.reference = t.path left join track_bpm_overrides o on "
                     "o.content_hash = t.content_hash left join track_group_membership m on m.path = t.path left join "
                     "library_groups g on g.id = m.group_id where t.path like "
                     + quoted (folder.getChildFile ("backup").getFullPathName() + "/%") + " order by t.path");
}

// Works on the Library as its pages do, one write at a time.
class LibraryChild
{
public:
    explicit LibraryChild (const juce::File& folderToUse)
        : folder (folderToUse), database (databaseIn (folder)), log (logIn (folder))
    {
    }

    // One write of the kind at workKinds[kind].
    void step (int kind)
    {
        // Drawn for each kind, though adding or renaming a group and the two imports do not use
        // it.
        const auto track = std::uniform_int_distribution<int> (0, localTrackCount - 1) (random);

        if (kind == 0)
        {
            auto groups = listGroups();
            // The prefix k- marks the group as this child's own for pickOwnGroup. The id has no
            // spaces, because the look-up splits the log key at them.
            const auto id = "k-" + juce::String::toHexString ((juce::int64) random());
            groups.push_back ({ id, "Group " + id, (int32_t) groups.size(), 0, {}, {} });
            write ("group " + id, "Group " + id, [&] { return KeywiseLibrary::saveGroups (database, groups).error; });
        }
        else if (kind == 1)
        {
            // Until a group of its own exists, this kind writes nothing and logs nothing.
            auto groups = listGroups();

            if (auto* group = pickOwnGroup (groups))
            {
                group->name = "Renamed " + juce::String::toHexString ((juce::int64) random());
                const auto groupId = group->id;
                // Uses the same key as the adding of the group, so the new name takes the place of
                // the old one as the value to find.
                write ("group " + groupId, group->name, [&] { return KeywiseLibrary::saveGroups (database, groups).error; });
            }
        }
        else if (kind == 2)
        {
            auto groups = listGroups();
            const auto* group = pickOwnGroup (groups);
            // About one time in four the track is taken out of its group, and so it is when there
            // is no own group yet. The dash logged for that is what the look-up returns for a
            // missing membership.
            const auto groupId = group != nullptr && random() % 4 != 0 ? group->id : juce::String();
            write ("member " + juce::String (track), groupId.isEmpty() ? "-" : groupId, [&] {
                return KeywiseLibrary::assignTracksToGroup (database, { localPath (folder, track) }, groupId, {}).error;
            });
        }
        else if (kind == 3)
        {
            const auto rating = std::uniform_int_distribution<int> (0, 5) (random);
            write ("rating " + juce::String (track), juce::String (rating), [&] {
                return KeywiseLibrary::setPersonalRatings (database, { localPath (folder, track) }, rating, {}).error;
            });
        }
        else if (kind == 4)
        {
            // Half of the steps write 0, which the look-up also returns when no correction is
            // stored. The other values are whole numbers, so the integer cast in the look-up loses
            // nothing.
            const auto bpm = std::uniform_int_distribution<int> (0, 1) (random) == 0 ? 0 : std::uniform_int_distribution<int> (40, 300) (random);
            write ("bpm " + juce::String (track), juce::String (bpm), [&] {
                return KeywiseLibrary::setBpmOverride (database, localHash (track), (double) bpm).error;
            });
        }
        else if (kind == 5)
        {
            // The offset lies between 1 and 19, so the destination is never the source. For track
            // 18, the smallest offset gives 19 and the largest gives 37 % 20 = 17.
            const auto destination = (track + 1 + (int) (random() % (localTrackCount - 1))) % localTrackCount;
            const auto rank = std::uniform_int_distribution<int> (1, 5) (random);
            KeywiseLibrary::SavedGem gem;
            gem.sourcePath = localPath (folder, track);
            gem.destinationPath = localPath (folder, destination);
            gem.sourceFileName = juce::File (gem.sourcePath).getFileName();
            gem.destinationFileName = juce::File (gem.destinationPath).getFileName();
            gem.rank = rank;
            // The key names both tracks, so saving the same pair again means a new rank for the
            // same gem.
            write ("gem " + juce::String (track) + " " + juce::String (destination), juce::String (rank),
                   [&] { return KeywiseLibrary::saveSavedGem (database, gem).error; });
        }
        else if (kind == 6)
        {
            // The same backup is imported again in later turns, over a Library that already holds
            // it, and the result must still equal the backup's rows.
            write ("metadata", "imported", [&] { return KeywiseLibrary::importLibraryMetadata (database, backupIn (folder), {}).error; });
        }
        else
        {
            write ("collection", "imported", [&] { return KeywiseLibrary::importCollection (database, collectionIn (folder), {}).error; });
        }
    }

private:
    std::vector<KeywiseLibrary::Group> listGroups()
    {
        auto listed = KeywiseLibrary::listGroups (database);

        // The failure goes to the log, where the parent finds it after the round and stops the
        // test.
        if (listed.error.isNotEmpty())
            log.fail ("list groups: " + listed.error);

        return listed.groups;
    }

    // One of the groups this child made: the backup's groups keep their names.
    KeywiseLibrary::Group* pickOwnGroup (std::vector<KeywiseLibrary::Group>& groups)
    {
        // The pointers lead into the caller's vector, so the result is valid only while that
        // vector lives and does not grow. Callers change the name through it and then save the
        // same vector.
        std::vector<KeywiseLibrary::Group*> own;

        for (auto& group : groups)
            if (group.id.startsWith ("k-"))
                own.push_back (&group);

        return own.empty() ? nullptr : own[(size_t) (random() % own.size())];
    }

    // Logs P with the new value before the action and C after it has succeeded. A kill in between
    // leaves a P without its C, and then the database may rightly hold either the old value or the
    // new one. After a C, the new value must be there.
    void write (const juce::String& key, const juce::String& value, const std::function<juce::String()>& action)
    {
        log.append (KeywiseCommittedState::line ("P", key, value));

        // A write that returned an error gets no C line, so its value is not counted as committed.
        if (const auto error = action(); error.isNotEmpty())
            return log.fail (key + ": " + error);

        log.append (KeywiseCommittedState::line ("C", key, value));
    }

    // Must stay before database and log, because members are initialised in the order of
    // declaration and both are built from this one.
    juce::File folder;
    juce::File database;
    KeywiseCommitLog log;
    // Seeded anew in each child, so that one round does not repeat the choices of the round
    // before.
    std::mt19937 random { std::random_device {}() };
};

// The value of a key as the database holds it.
class LibraryLookUp
{
public:
    LibraryLookUp (const juce::File& folderToUse, juce::StringArray backupToFind)
        : folder (folderToUse), raw (databaseIn (folder)), backup (std::move (backupToFind))
    {
    }

    // Answers in the same spelling that write() logs, since the two are compared as text. A change
    // to a key or value in step() needs the matching change here.
    juce::String operator() (const juce::String& key)
    {
        const auto kind = key.upToFirstOccurrenceOf (" ", false, false);
        // "gem 3 7" becomes gem, 3 and 7, so fields[1] is the source and fields[2] the
        // destination.
        const auto fields = juce::StringArray::fromTokens (key, " ", {});

        if (kind == "group")
            return orAbsent (raw.value ("select name from library_groups where id = " + quoted (fields[1])));
        if (kind == "member")
            return orAbsent (raw.value ("select group_id from track_group_membership where path = " + quoted (localPath (folder, fields[1].getIntValue()))));
        if (kind == "rating")
            return orZero (raw.value ("select rating from track_ratings where reference = " + quoted (localPath (folder, fields[1].getIntValue()))));
        if (kind == "bpm")
            return orZero (raw.value ("select cast(bpm as integer) from track_bpm_overrides where content_hash = " + quoted (localHash (fields[1].getIntValue()))));
        // A gem stored without a rank reads as 0 and a missing gem as a dash, which keeps the two
        // apart.
        if (kind == "gem")
            return orAbsent (raw.value ("select coalesce(rank, 0) from gem_transitions where source_path = "
                                        + quoted (localPath (folder, fields[1].getIntValue())) + " and destination_path = "
                                        + quoted (localPath (folder, fields[2].getIntValue()))));
        // The rows include the group names, which is why the child must not rename the backup's
        // groups.
        if (kind == "metadata")
            return backupRows (databaseIn (folder), folder) == backup ? "imported" : "missing";
        // The collection has six tracks. An import that was cut short would give fewer, and a
        // repeated one that added its tracks twice would give 12.
        if (kind == "collection")
            return raw.value ("select count(*) from remote_collection_tracks") == "6" ? "imported" : "missing";

        // No write logs this text, so a kind that was forgotten here cannot pass as found.
        return "unknown key";
    }

private:
    static juce::String orAbsent (const juce::String& text) { return text.isEmpty() ? "-" : text; }
    static juce::String orZero (const juce::String& text) { return text.isEmpty() ? "0" : text; }

    juce::File folder;
    KeywiseLibraryTestDatabase raw;
    juce::StringArray backup;
};
} // namespace

// The child: works on the Library in turns until it is killed (or 60 s pass).
TEST (LibraryKillRecoveryChild, Run)
{
    const auto folderPath = KeywiseKillRounds::childFolder (modeVariable, folderVariable);

    // In an ordinary run of the test program no parent has set the variables, and the test ends
    // here.
    if (folderPath.isEmpty())
        GTEST_SKIP() << "runs as the child of LibraryKillRecovery";

    LibraryChild child { juce::File (folderPath) };
    KeywiseKillRounds::workInTurnsUntilKilled (folderPath, workKinds, [&] (int kind) { child.step (kind); });
}

TEST (LibraryKillRecovery, NothingCommittedIsLostAndTheDatabaseStaysSound)
{
    KeywiseTestFolder folder ("keywise-library-kill");
    const auto database = databaseIn (folder.folder);

    // The other Library's backup and collection, and this Library's own tracks.
    const auto other = folder.folder.getChildFile ("other.sqlite");
    fillOtherLibrary (other, folder.folder);
    ASSERT_TRUE (KeywiseLibrary::exportLibraryMetadata (other, backupIn (folder.folder), {}).succeeded());
    ASSERT_TRUE (KeywiseLibrary::exportCollection (other, collectionIn (folder.folder), "Set", collectionProfile, {}, {}).succeeded());
    const auto backup = backupRows (other, folder.folder);
    // With an empty list, a database that had imported nothing would match it and read as
    // "imported".
    ASSERT_EQ (backup.size(), 6);

    std::vector<KeywiseTrackRecord> tracks;

    for (int i = 0; i < localTrackCount; ++i)
    {
        tracks.push_back (KeywiseTest::makeAnalyzedTestTrack (localPath (folder.folder, i), 120.0 + i));
        tracks.back().contentHash = localHash (i);
    }

    // Must come before the first child starts, because the child works on these tracks and never
    // adds them itself.
    ASSERT_TRUE (KeywiseLibrary::storeTracks (database, tracks, {}).succeeded());

    // The name must match the child test above, as it selects what the started process runs.
    KeywiseKillRounds rounds (folder.folder, "LibraryKillRecoveryChild.Run", modeVariable, folderVariable);
    // Lives across the rounds, so a value committed in an early round is still checked after later
    // kills.
    KeywiseCommittedState state;
    int killedRounds = 0;
    juce::StringArray kindsBegun;

    const auto roundCount = KeywiseKillRounds::roundCount (24);
    for (int round = 0; round < roundCount; ++round)
    {
        const auto ended = rounds.killOneChild ("work", 400);
        ASSERT_TRUE (KeywiseKillRounds::endedWell (ended)) << ended.describe() << ended.out;
        ASSERT_EQ (KeywiseCommitLog::firstFailure (logIn (folder.folder)), "");
        killedRounds += ended.signal == SIGKILL ? 1 : 0;
        const auto kinds = rounds.takeKindsBegun();
        // Adds just the kinds not yet in the list, so the order is that of their first appearance,
        // which the comparison with workKinds after the loop depends on.
        kindsBegun.mergeArray (kinds);
        std::cout << KeywiseKillRounds::describeRound (round, ended, kinds) << std::endl;

        {
            // Opening and reading the database after the kill lets SQLite recover from whatever
            // journal the child left. The block closes this connection before the next one opens.
            KeywiseLibraryTestDatabase raw (database);
            ASSERT_EQ (raw.value ("pragma integrity_check"), "ok") << "round " << round;
            // The integrity check does not cover foreign keys, so a membership pointing to a
            // missing group needs this second check.
            EXPECT_EQ (raw.value ("pragma foreign_key_check"), "") << "round " << round;
            EXPECT_EQ (raw.value ("select count(*) from tracks where path like " + quoted (folder.folder.getChildFile ("local").getFullPathName() + "/%")),
                       juce::String (localTrackCount));
        }

        // Read once the child has ended, so that the log no longer grows while its values are
        // compared.
        state.readNewLines (logIn (folder.folder));
        LibraryLookUp lookUp (folder.folder, backup);
        // The reference keeps the look-up, which holds an open database, from being copied.
        const auto losses = state.checkAndAdopt (std::ref (lookUp));
        ASSERT_TRUE (losses.isEmpty()) << "round " << round << ":\n"
                                       << losses.joinIntoString ("\n");
    }

    // The first child did every kind once before its kill, so each has a committed value that
    // every later round checked.
    EXPECT_GT (killedRounds, roundCount - 4);
    EXPECT_EQ (kindsBegun, workKinds);

    // Compares the key up to its first space and the start of the value; an empty start accepts
    // whatever value was committed.
    const auto committedOne = [&state] (const juce::String& keyKind, const juce::String& valueStart) {
        return std::any_of (state.committed.begin(), state.committed.end(), [&] (const auto& entry) {
            return entry.first.upToFirstOccurrenceOf (" ", false, false) == keyKind && entry.second.startsWith (valueStart);
        });
    };

    for (const auto* keyKind : { "group", "member", "rating", "bpm", "gem" })
        EXPECT_TRUE (committedOne (keyKind, {})) << keyKind;

    // A rename is logged under the group's key, so just the start of the value tells it from an
    // added group.
    EXPECT_TRUE (committedOne ("group", "Renamed ")) << "rename";
    EXPECT_EQ (state.committed["metadata"], "imported");
    EXPECT_EQ (state.committed["collection"], "imported");
}
