/*
 * Derives what a track record shows and how it is filtered from its stored fields: key and tempo
 * texts, status, location, folder and group membership, and the keys used to relate it to other
 * tracks. Key questions run through a chain of fallbacks, from the end key to the start key to the
 * stored key, and the whole-track key depends on the selected key model. A transposed key passes
 * one usability test before it is handed out, so callers get either a usable key or a default one.
 * Shared-collection tracks take their own branch wherever a local path would decide. The free
 * functions at the end format values and hold the status texts for pending analyses.
 */
#include "KeywiseTrackRecord.h"

#include "KeywiseKey.h"
#include "KeywiseModeScorer.h"
#include "KeywisePathKeys.h"
#include "PluginPathText.h"

#include <cmath>

namespace
{
const juce::String middleDot (juce::CharPointer_UTF8 ("\xc2\xb7"));
const juce::String rightArrow (juce::CharPointer_UTF8 ("\xe2\x86\x92"));

// Joins as "8A · A minor" when both parts are there; either part alone stands without the dot.
// Empty when there is no text and no keycode is wanted or stored.
juce::String formatKeyText (bool withKeycode, const juce::String& keyText, const juce::String& keycode)
{
    const auto text = normaliseModeWordCase (keyText);

    if (withKeycode && keycode.isNotEmpty())
        return text.isEmpty() ? keycode : keycode + " " + middleDot + " " + text;

    return text;
}
} // namespace

// An override wins whatever its value, so one of 0 leaves the track without a tempo in
// getStatusText and getReadiness.
double KeywiseTrackRecord::getEffectiveBpm() const
{
    return bpmOverride.has_value() ? *bpmOverride : bpm;
}

// Both ids are needed; a record with just one of them is treated as a local track and goes by its
// path.
bool KeywiseTrackRecord::isSharedCollectionTrack() const
{
    return sharedCollectionId.isNotEmpty() && collectionTrackId.isNotEmpty();
}

bool KeywiseTrackRecord::hasContentHash() const
{
    return normalizeContentHash (contentHash).isNotEmpty();
}

// A keycode alone counts as a key here, though getReadiness asks for key text. An end key alone
// does not count.
bool KeywiseTrackRecord::hasKey() const
{
    return key.isNotEmpty() || keycode.isNotEmpty() || startKey.isNotEmpty() || startKeycode.isNotEmpty();
}

juce::String KeywiseTrackRecord::getGroupDisplayName() const
{
    return groupName.isNotEmpty() ? groupName : juce::String ("Ungrouped");
}

// The ids "ab" and "c7" give "kwxcollection:1:2:abc7"; without the 2, "abc" and "7" would read the
// same.
juce::String KeywiseTrackRecord::getReference() const
{
    if (! isSharedCollectionTrack())
        return path;

    // The length prefix lets a reader split the id pair again; it counts code points, not bytes.
    return "kwxcollection:1:" + juce::String (sharedCollectionId.length()) + ":" + sharedCollectionId + collectionTrackId;
}

// Gathers the record's flat key fields into one result. Start and end carry text and keycode
// alone; their other members keep their defaults. setActiveKeyResult writes the same set of fields
// back, so a field added to one belongs in the other.
KeywiseKeyProfileResult KeywiseTrackRecord::getActiveKeyResult() const
{
    KeywiseKeyProfileResult result;
    result.profile = activeKeyProfile.normalised();
    result.keyResult.keyText = key;
    result.keyResult.keycode = keycode;
    result.keyResult.rootName = keyRoot;
    result.keyResult.modeName = keyMode;
    result.keyResult.rootValue = keyRootValue;
    result.keyResult.accuracyPercent = keyAccuracyPercent;
    result.keyStartResult.keyText = startKey;
    result.keyStartResult.keycode = startKeycode;
    result.keyEndResult.keyText = endKey;
    result.keyEndResult.keycode = endKeycode;
    return result;
}

// Replaces every active key field, so an empty start or end in the result clears the one stored
// before.
void KeywiseTrackRecord::setActiveKeyResult (const KeywiseKeyProfileResult& result)
{
    activeKeyProfile = result.profile.normalised();
    key = result.keyResult.keyText;
    keycode = result.keyResult.keycode;
    keyRoot = result.keyResult.rootName;
    keyMode = result.keyResult.modeName;
    keyRootValue = result.keyResult.rootValue;
    keyAccuracyPercent = result.keyResult.accuracyPercent;
    startKey = result.keyStartResult.keyText;
    startKeycode = result.keyStartResult.keycode;
    endKey = result.keyEndResult.keyText;
    endKeycode = result.keyEndResult.keycode;
}

void KeywiseTrackRecord::selectKeyModel (int model)
{
    keyModel = model;

    // The modal model leaves the active fields as they are, since wholeTrackKey scores it from the
    // evidence on demand. Without valid evidence the model still changes, but the stored key
    // stays.
    if (model != KeywiseKeyModel::velqoModal && keyAnalysis.isValid())
        setActiveKeyResult (evaluateKeyProfile (keyAnalysis, getActiveKeyResult(), model, true, true));
}

juce::String KeywiseTrackRecord::getDisplayKey (bool withKeycode) const
{
    // Text and keycode fall back to the whole-track fields separately, so a start key without a
    // keycode of its own is shown with the stored one.
    const auto start = formatKeyText (withKeycode, startKey.isNotEmpty() ? startKey : key,
                                      startKeycode.isNotEmpty() ? startKeycode : keycode);

    if (start.isEmpty())
        return "-";

    const auto end = formatKeyText (withKeycode, endKey, endKeycode);

    // The formatted texts are compared, so one key is shown when nothing visible changes, and a
    // differing keycode counts only when keycodes are shown.
    if (end.isEmpty() || end == start)
        return start;

    return start + " " + rightArrow + " " + end;
}

// The first reason that applies is the one shown: missing audio, then a failed analysis, then what
// was not detected. An unchecked availability falls through to the later tests, and an empty text
// means there is nothing to report.
juce::String KeywiseTrackRecord::getStatusText (int availability) const
{
    if (availability == KeywiseTrackAvailability::fileUnavailable)
        return isSharedCollectionTrack() ? "Linked audio unavailable" : "File unavailable";

    if (availability == KeywiseTrackAvailability::storageUnavailable)
        return "Storage unavailable";

    if (error.isNotEmpty())
        return "Analysis failed: " + error;

    const bool hasTempo = getEffectiveBpm() > 0.0;

    if (! hasKey())
        return hasTempo ? "Key not detected" : "Key and BPM not detected";

    if (! hasTempo)
        return "BPM not detected";

    return {};
}

juce::String KeywiseTrackRecord::getLocationText() const
{
    if (! isSharedCollectionTrack())
        return isFileUriText (path) ? displayTextOfPath (path) : path;

    auto text = "Shared collection: " + sharedCollectionName;

    if (groupName.isNotEmpty())
        text << " / " << groupName;

    return text;
}

// A stored parent path is taken before one is worked out from the path. Shared-collection tracks
// have no local folder and give empty text.
juce::String KeywiseTrackRecord::getParentFolder() const
{
    if (isSharedCollectionTrack() || path.isEmpty())
        return {};

    if (parentPath.isNotEmpty())
        return parentPath;

    return parentOfPath (pathKeyFor (path));
}

// An empty folder means no filter and accepts even shared-collection tracks, which are in no named
// folder. Subfolders count at any depth, but "/music/a" does not hold "/music/ab/x.wav".
bool KeywiseTrackRecord::isInFolder (const juce::String& folder) const
{
    if (folder.isEmpty())
        return true;

    if (isSharedCollectionTrack() || path.isEmpty())
        return false;

    const auto folderKey = pathKeyFor (folder);
    const auto fileKey = pathKeyFor (path);

    // When either side is a file URI, the texts may differ for the same folder, so the named bytes
    // decide.
    if (isFileUriText (folderKey) || isFileUriText (fileKey))
    {
        const auto folderBytes = bytesOfPathText (folderKey), fileBytes = bytesOfPathText (fileKey);

        if (folderBytes == "/")
            return fileBytes.size() > 1;

        // The length test comes first: it keeps the index of the separator within the file's bytes
        // and asks for a name after the slash.
        return fileBytes.size() > folderBytes.size() + 1 && fileBytes.rfind (folderBytes, 0) == 0
               && fileBytes[folderBytes.size()] == '/';
    }

    if (folderKey == "/")
        return fileKey.length() > 1;

    return fileKey.startsWith (folderKey + "/");
}

bool KeywiseTrackRecord::isInAnyFolder (const juce::StringArray& folders) const
{
    if (folders.isEmpty())
        return true;

    for (const auto& folder : folders)
        if (isInFolder (folder))
            return true;

    return false;
}

bool KeywiseTrackRecord::getReadiness (int availability, bool bpmRequired) const
{
    const bool audioUnavailable = availability == KeywiseTrackAvailability::fileUnavailable
                                  || availability == KeywiseTrackAvailability::storageUnavailable;

    // A shared-collection track's audio is linked, not local: its file never decides.
    if (audioUnavailable && ! isSharedCollectionTrack())
        return false;

    // Needs key text for the whole track or its start; a keycode without text is not enough.
    if (error.isNotEmpty() || (key.isEmpty() && startKey.isEmpty()))
        return false;

    return ! bpmRequired || getEffectiveBpm() > 0.0;
}

namespace
{
// The root value with the parsed mode text when both are set, else the parsed key text.
Re3Key storedKey (const KeywiseTrackRecord& track)
{
    // A root of 0 is a valid value, so a negative one marks it as unset.
    if (track.keyRootValue >= 0 && track.keyMode.isNotEmpty())
    {
        Re3Key key;
        key.root = track.keyRootValue;
        key.mode = parseModeName (track.keyMode);
        return key;
    }

    return Re3Key::fromText (track.key);
}

Re3Key usableOrNone (const Re3Key& key)
{
    return isUsableRelationKey (key) ? key : Re3Key();
}
} // namespace

Re3Key KeywiseTrackRecord::getStartKey() const
{
    return startKey.isNotEmpty() ? Re3Key::fromText (startKey) : storedKey (*this);
}

// A track without an end key is taken to end in its start key, which makes hasStableKey true for
// it when that key is usable.
Re3Key KeywiseTrackRecord::getEndKey() const
{
    return endKey.isNotEmpty() ? Re3Key::fromText (endKey) : getStartKey();
}

// For the modal model the key is scored anew from the stored evidence at each call, so keep the
// result when it is needed repeatedly. Other models answer from the stored fields.
Re3Key KeywiseTrackRecord::wholeTrackKey() const
{
    if (keyModel != KeywiseKeyModel::velqoModal)
        return storedKey (*this);

    if (! keyAnalysis.isValid())
        return {};

    const auto chroma = keyAnalysis.getWholeChroma (activeKeyProfile);
    double sum = 0.0;

    for (auto value : chroma)
        sum += value;

    // Written as a negated test so that a NaN sum is turned away along with a zero one.
    if (! (sum > 0.0))
        return {};

    KeywiseModeScorer scorer;
    scorer.addChroma (chroma, 1.0);

    // Whatever the scorer still holds as pending must be flushed in before the best key is asked
    // for.
    if (scorer.getPendingSeconds() > 0.0)
        scorer.flush();

    return scorer.getBestKey (true).startKey;
}

// Scope 0 takes the key at the track's end and scope 1 the whole-track key; other scopes give a
// default key. incomingKey differs in taking the start key for scope 0.
Re3Key KeywiseTrackRecord::outgoingKeyForScope (int scope) const
{
    if (scope == 0)
        return getEndKey();

    return scope == 1 ? wholeTrackKey() : Re3Key();
}

Re3Key KeywiseTrackRecord::incomingKey (int scope, int semitones) const
{
    const auto key = scope == 0 ? getStartKey() : scope == 1 ? wholeTrackKey()
                                                             : Re3Key();
    // transposeKey hands an unusable key back unchanged, so the test after it still catches it.
    return usableOrNone (transposeKey (key, semitones));
}

Re3Key KeywiseTrackRecord::outgoingKey (int scope, int semitones) const
{
    return usableOrNone (transposeKey (outgoingKeyForScope (scope), semitones));
}

bool KeywiseTrackRecord::hasStableKey() const
{
    const auto start = getStartKey();
    return isUsableRelationKey (start) && start == getEndKey();
}

// Not the opposite of hasStableKey: with an unusable start key both are false.
bool KeywiseTrackRecord::hasChangingKey() const
{
    const auto start = getStartKey();
    const auto end = getEndKey();
    return isUsableRelationKey (start) && isUsableRelationKey (end) && start != end;
}

// No filters accept every track. A shared-collection track matches by its whole collection or by
// its group within it, never by the bare group id, which could equal a local group's.
bool KeywiseTrackRecord::matchesGroupFilter (const juce::StringArray& groupFilters) const
{
    if (groupFilters.isEmpty())
        return true;

    if (! isSharedCollectionTrack())
        return groupFilters.contains (groupId.isNotEmpty() ? groupId : ungroupedGroupId());

    return groupFilters.contains (makeSharedCollectionFilterId (sharedCollectionId))
           || groupFilters.contains (makeSharedGroupFilterId (sharedCollectionId,
                                                              groupId.isNotEmpty() ? groupId : ungroupedGroupId()));
}

// The root must be one of the twelve semitones, 0 to 11, and the mode one that the scorer
// displays.
bool isUsableRelationKey (const Re3Key& key) noexcept
{
    return key.root >= 0 && key.root <= 11 && KeywiseModeScorer::isDisplayedMode (key.mode);
}

Re3Key transposeKey (const Re3Key& key, int semitones) noexcept
{
    if (! isUsableRelationKey (key))
        return key;

    auto moved = key;
    // The remainder of a negative number is negative in C++, hence the added 12: root 2 moved by
    // -5 gives -3, then 9.
    moved.root = ((key.root + semitones) % 12 + 12) % 12;
    return moved;
}

// Rounds before testing and splitting, so 59.6 gives "1:00" and 0.4 gives the fallback, as do
// negative and non-finite lengths. From one hour on the minutes get two digits: 3725 gives
// "1:02:05".
juce::String formatDuration (double seconds, const juce::String& fallback)
{
    const auto rounded = std::round (seconds);

    if (! std::isfinite (rounded) || rounded <= 0.0)
        return fallback;

    const auto total = (juce::int64) rounded;
    const auto hours = total / 3600;
    const auto minutes = (total / 60) % 60;
    const auto remainder = total % 60;

    if (hours == 0)
        return juce::String::formatted ("%d:%02d", (int) minutes, (int) remainder);

    return juce::String::formatted ("%lld:%02d:%02d", (long long) hours, (int) minutes, (int) remainder);
}

juce::String formatBpm (double bpm)
{
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return "-";

    return juce::String (bpm, 1);
}

// Made at the first call and kept until the program ends, so the reference may be held.
const juce::String& queuedStatusText()
{
    static const juce::String text ("Queued");
    return text;
}

const juce::String& analyzingStatusText()
{
    static const juce::String text ("Analyzing");
    return text;
}

// Compares the whole text exactly, so a status must be set from these two functions to be
// recognised as pending.
bool isPendingAnalysisStatus (const juce::String& status)
{
    return status == queuedStatusText() || status == analyzingStatusText();
}

int countTracks (const std::vector<KeywiseTrackRecord>& tracks)
{
    return (int) tracks.size();
}
