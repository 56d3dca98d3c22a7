/*
 * Stores one record across the tracks, membership and key-profile tables with a chain of prepared
 * statements, where a step runs only when the one before it succeeded. The moved-file step comes
 * first, then the portable id is settled, then the tracks row, the group and the profiles are
 * written. The statements are reused from record to record, so one that has been stepped must be
 * reset before it is bound again. After a false return, what earlier steps wrote stays in the
 * caller's transaction until the caller rolls it back.
 */
#include "KeywiseTrackUpsert.h"

#include "KeywiseSQLiteValues.h"
#include "KeywiseTrackRelocation.h"
#include "KeywiseTrackRows.h"
#include "PluginSQLiteDatabase.h"

#include <optional>

namespace
{
// Replaces the path's rows instead of merging them: the old ones go first, so a profile that the
// record no longer has leaves no stale result behind.
bool writeKeyProfiles (PluginSQLiteStatement& profileDelete, PluginSQLiteStatement& profileInsert,
                       const KeywiseTrackRecord& record, juce::String& error)
{
    const bool deleted = profileDelete.bindPathText (1, record.path, error) && profileDelete.stepToCompletion (error);
    // Reset before the outcome is looked at, so a failed delete also leaves the statement ready
    // for the next record.
    profileDelete.reset();

    if (! deleted)
        return false;

    // A record without per-profile results still keeps its own active result.
    if (record.keyProfiles.empty())
        return bindKeyProfileRow (profileInsert, record.path, record.getActiveKeyResult(), error);

    for (const auto& result : record.keyProfiles)
        if (! bindKeyProfileRow (profileInsert, record.path, result, error))
            return false;

    return true;
}

/* The portable id a record's row gets. Ids are unique in the Library, and a record may bring one
   that another track already holds (a backup written before a file moved, a file edited by hand):
   the record then keeps the id its own row has, or gets a new one, rather than failing the write. */
bool choosePortableId (PluginSQLiteStatement& holderOfId, PluginSQLiteStatement& idOfPath, const KeywiseTrackRecord& record,
                       juce::String& portableId, juce::String& error)
{
    portableId = record.portableId;

    // bindTrackRow turns an empty id into a new random one, so there is nothing to look up.
    if (portableId.isEmpty())
        return true;

    // Both columns are unique: one row at most.
    auto firstText = [&error] (PluginSQLiteStatement& statement, const KeywiseSQLiteValue& value, bool readsPath,
                               std::optional<juce::String>& text) {
        text.reset();
        bool read = bindValue (statement, 1, value, error);

        if (read)
        {
            const auto step = stepStatement (statement, error);
            read = step != KeywiseStepResult::failed;

            // No row still counts as a successful read and leaves text without a value; only a
            // failed bind or step returns false.
            if (step == KeywiseStepResult::row)
                text = readsPath ? statement.getColumnPathText (0) : statement.getColumnText (0);
        }

        statement.reset();
        return read;
    };

    std::optional<juce::String> holder;

    if (! firstText (holderOfId, portableId, true, holder))
        return false;

    // A free id, or one this same path already holds, is used as the record brought it.
    if (! holder.has_value() || *holder == record.path)
        return true;

    std::optional<juce::String> own;

    if (! firstText (idOfPath, KeywiseSQLiteValue::path (record.path), false, own))
        return false;

    // If b.wav brings id X while a.wav holds X, b.wav keeps the Y of its own row; without a row
    // the id becomes empty and bindTrackRow makes a new one.
    portableId = own.value_or (juce::String());
    return true;
}
} // namespace

// A statement that fails to prepare does not stop the ones after it, so isPrepared() has to be
// checked before the first write.
KeywiseTrackUpsert::KeywiseTrackUpsert (PluginSQLiteDatabase& databaseToUse, const juce::String& upsertSql, juce::String& error)
    : database (databaseToUse),
      upsert (database, upsertSql, error),
      profileDelete (database, "delete from track_key_profiles where path=?", error),
      profileInsert (database, "insert into track_key_profiles (path,profile_id,contour_type,"
                               "reference_spl,key,keycode,key_root,key_mode,key_root_value,"
                               "key_accuracy_percent,key_start,keycode_start,key_end,keycode_end) "
                               "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                     error),
      membershipDelete (database, "delete from track_group_membership where path=?", error),
      membershipUpsert (database, "insert into track_group_membership (path,group_id) values (?,?) "
                                  "on conflict(path) do update set group_id=excluded.group_id",
                        error),
      holderOfId (database, "select path from tracks where portable_id=?", error),
      idOfPath (database, "select portable_id from tracks where path=?", error)
{
}

bool KeywiseTrackUpsert::isPrepared() const
{
    for (const auto* statement : { &upsert, &profileDelete, &profileInsert, &membershipDelete, &membershipUpsert, &holderOfId, &idOfPath })
        if (statement->getHandle() == nullptr)
            return false;

    return true;
}

bool KeywiseTrackUpsert::write (const KeywiseTrackRecord& record, juce::String& error)
{
    const bool written = relocateMovedTrack (database, record, error)
                         && choosePortableId (holderOfId, idOfPath, record, portableId, error)
                         && bindTrackRow (upsert, record, portableId, error)
                         && writeTrackGroupMembership (membershipDelete, membershipUpsert, record, error)
                         && writeKeyProfiles (profileDelete, profileInsert, record, error);
    // bindTrackRow leaves this reset to its caller, and it is due after a failure too.
    upsert.reset();
    return written;
}
