/*
 * Turns track records into JSON and back in two shapes: a metadata track, which backs up a local
 * Library entry with its path and rating, and a collection track, which is handed to others and
 * leaves the private fields out. Both share one analysis part, written and read by the same pair
 * of functions. Each track reader makes its own checks first and passes on to the analysis reader
 * last. Readers fill the record as they go and stop at the first fault with a sentence, so a
 * record from a failed read is half filled and must not be used.
 */
#include "KeywiseTrackJson.h"

#include "KeywisePathKeys.h"
#include "PluginPathText.h"
#include "PluginRegularFile.h"

namespace
{
// Private to the local Library: never part of a collection track.
const char* const privateCollectionKeys[] { "path", "parentPath", "finderTags", "group", "personalRating", "fileSize",
                                            "modifiedTimeMs", "contentHash", "scannedTimeMs", "status", "error",
                                            "bpmOverride" };

// juce::var counts arrays as objects too.
bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

// A member that is present but void is treated like a missing one, so the readers below give it
// their default.
bool isAbsent (const juce::var& value)
{
    return value.isVoid() || value.isUndefined();
}

// Also answers void when object is no JSON object at all, so the readers below can be called on
// any value.
juce::var member (const juce::var& object, const juce::Identifier& key)
{
    return object.getProperty (key, juce::var());
}

// Keeps the dot and takes the last one: "Set.01.FLAC" gives ".flac", and a name without a dot
// gives an empty text.
juce::String extensionOf (const juce::String& fileName)
{
    const auto dot = fileName.lastIndexOfChar ('.');
    return dot >= 0 ? fileName.substring (dot).toLowerCase() : juce::String();
}

// Completes a copy, so details taken from the file name go into the JSON while the record itself
// stays as it was.
juce::var identityJson (const KeywiseTrackRecord& track, const juce::String& fileName)
{
    auto identity = track.identity;
    identity.completeFromFileName (fileName);
    return identity.toJson();
}

// Returns false so that a reader can set its sentence and leave in one statement.
bool fail (juce::String& error, const juce::String& sentence)
{
    error = sentence;
    return false;
}

// Indexes count from 0 and sentences from 1: index 0 is spoken of as "track 1".
juce::String metadataTrack (int index) { return "Keywise DJ metadata track " + juce::String (index + 1); }
juce::String collectionTrack (int index) { return "Keywise DJ collection track " + juce::String (index + 1); }
juce::String analysisTrack (int index) { return "Keywise DJ analysis track " + juce::String (index + 1); }

// Text and booleans do not count, although juce::var would convert them: the manual BPM must be a
// real number, not "128" in quotes.
bool isJsonNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

// The names of the key fields, made once: every track carries them for each of its profiles, so a
// Library backup reads and writes them millions of times, and an Identifier made from text takes
// the lock of JUCE's pool of names each time.
struct KeyResultNames
{
    const juce::Identifier profile { "profile" }, key { "key" }, keycode { "keycode" }, keyRoot { "keyRoot" },
        keyMode { "keyMode" }, keyRootValue { "keyRootValue" }, keyAccuracyPercent { "keyAccuracyPercent" },
        startKey { "startKey" }, startKeycode { "startKeycode" }, endKey { "endKey" }, endKeycode { "endKeycode" };
};

// Built on the first call, which the language makes thread-safe for a local static, and shared by
// reference from then on.
const KeyResultNames& keyResultNames()
{
    static const KeyResultNames names;
    return names;
}
} // namespace

juce::String readJsonText (const juce::var& object, const juce::Identifier& key)
{
    const auto value = member (object, key);
    return isAbsent (value) ? juce::String() : value.toString();
}

// The default stands in only for an absent member. A value of another type is converted by
// juce::var rather than refused: the text "44100" reads as 44100 and "abc" as 0, so a caller that
// needs a strict type must test it first.
int readJsonInt (const juce::var& object, const juce::Identifier& key, int defaultValue)
{
    const auto value = member (object, key);
    return isAbsent (value) ? defaultValue : (int) value;
}

juce::int64 readJsonInt64 (const juce::var& object, const juce::Identifier& key)
{
    const auto value = member (object, key);
    return isAbsent (value) ? 0 : (juce::int64) value;
}

double readJsonDouble (const juce::var& object, const juce::Identifier& key)
{
    const auto value = member (object, key);
    return isAbsent (value) ? 0.0 : (double) value;
}

// Cuts folders written with either separator, whichever system the name came from:
// "C:\Music\a.wav" gives "a.wav". Without a separator lastIndexOfChar gives -1, and -1 + 1 keeps
// the whole text; a text ending in a separator gives an empty name.
juce::String displayFileNameFor (const juce::String& fileNameOrPath)
{
    const auto text = fileNameOrPath.replaceCharacter ('\\', '/');
    return text.substring (text.lastIndexOfChar ('/') + 1);
}

// The same fields go flat into a track for its active key and into each entry of "keyProfiles",
// which is why readKeyResultFields can read both. A name changed on one side must change on the
// other.
void writeKeyResultFields (juce::DynamicObject& object, const KeywiseKeyProfileResult& result)
{
    const auto& names = keyResultNames();
    object.setProperty (names.key, result.keyResult.keyText);
    object.setProperty (names.keycode, result.keyResult.keycode);
    object.setProperty (names.keyRoot, result.keyResult.rootName);
    object.setProperty (names.keyMode, result.keyResult.modeName);
    object.setProperty (names.keyRootValue, result.keyResult.rootValue);
    object.setProperty (names.keyAccuracyPercent, result.keyResult.accuracyPercent);
    object.setProperty (names.startKey, result.keyStartResult.keyText);
    object.setProperty (names.startKeycode, result.keyStartResult.keycode);
    object.setProperty (names.endKey, result.keyEndResult.keyText);
    object.setProperty (names.endKeycode, result.keyEndResult.keycode);
}

juce::var writeKeyProfileResultJson (const KeywiseKeyProfileResult& result)
{
    // The object is reference-counted and has no owner until the juce::var at the end takes it.
    auto* object = new juce::DynamicObject();
    object->setProperty (keyResultNames().profile, result.profile.toId());
    writeKeyResultFields (*object, result);
    return juce::var (object);
}

// Writes the part both track shapes share. The active key stands flat in the object, while
// "keyProfiles" lists the stored result of each profile.
void writeTrackAnalysisJson (juce::DynamicObject& object, const KeywiseTrackRecord& track)
{
    object.setProperty ("sampleRate", track.sampleRate);
    object.setProperty ("numChannels", track.numChannels);
    object.setProperty ("lengthInSamples", track.lengthInSamples);
    object.setProperty ("durationSeconds", track.durationSeconds);
    writeKeyResultFields (object, track.getActiveKeyResult());

    juce::Array<juce::var> profiles;

    for (const auto& result : track.keyProfiles)
        profiles.add (writeKeyProfileResultJson (result));

    // Written even when the list is empty, because readTrackAnalysisJson refuses a track without
    // this array.
    object.setProperty ("keyProfiles", profiles);

    // Evidence that is not valid is left out rather than written empty; the reader accepts its
    // absence but refuses a damaged one.
    if (track.keyAnalysis.isValid())
        object.setProperty ("keyAnalysis", track.keyAnalysis.toJson());

    if (track.levelAnalysis.isValid())
        object.setProperty ("levelAnalysis", track.levelAnalysis.toJson());

    object.setProperty ("bpm", track.bpm);
    object.setProperty ("bpmAccuracyPercent", track.bpmAccuracyPercent);
}

// Writes the full local record, private fields included. readMetadataTrackJson insists on some of
// them: the portable identifier, an absolute path and the rating field.
juce::var writeMetadataTrackJson (const KeywiseTrackRecord& track)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("portableId", track.portableId);
    // "path" is for reading (JSON is UTF-8, so a byte that is no UTF-8 shows as U+FFFD); "fileUri"
    // keeps the file's own bytes, and a reader takes the file from it.
    object->setProperty ("path", displayTextOfPath (track.path));
    object->setProperty ("fileUri", fileUriForPath (track.path));
    object->setProperty ("fileName", track.fileName);
    object->setProperty ("parentPath", displayTextOfPath (track.parentPath));
    object->setProperty ("extension", track.extension);
    object->setProperty ("group", track.groupName);
    // Written for an unrated track as well, since the reader refuses a track in which the field is
    // missing.
    object->setProperty ("personalRating", track.personalRating);
    object->setProperty ("fileSize", track.fileSize);
    object->setProperty ("modifiedTimeMs", track.modifiedTimeMs);
    object->setProperty ("contentHash", track.contentHash);
    object->setProperty ("scannedTimeMs", track.scannedTimeMs);
    object->setProperty ("status", track.status);
    object->setProperty ("error", track.error);
    object->setProperty ("identity", identityJson (track, track.fileName));

    if (track.bpmOverride.has_value())
        object->setProperty ("bpmOverride", *track.bpmOverride);

    writeTrackAnalysisJson (*object, track);
    return juce::var (object);
}

// Builds the shared shape field by field instead of copying the metadata shape and deleting from
// it, so a field added to the backup does not slip into a collection. None of the names in
// privateCollectionKeys may be written here, or readCollectionTrackJson would refuse the result.
juce::var writeCollectionTrackJson (const juce::String& collectionTrackId, const KeywiseTrackRecord& track)
{
    // Cut to the last part, so no folder of the owner's disk leaves with the name, even when it
    // has to be taken from the path.
    const auto fileName = displayFileNameFor (track.fileName.isNotEmpty() ? track.fileName : displayTextOfPath (track.path));

    auto* object = new juce::DynamicObject();
    object->setProperty ("id", collectionTrackId);
    object->setProperty ("fileName", fileName);
    object->setProperty ("extension", extensionOf (fileName));

    if (track.groupId.isNotEmpty())
        object->setProperty ("groupId", track.groupId);

    object->setProperty ("activeKeyProfile", track.activeKeyProfile.toId());
    object->setProperty ("identity", identityJson (track, fileName));
    writeTrackAnalysisJson (*object, track);

    // The receiver gets the tempo the owner uses, as the plain tempo: the correction itself and
    // the detector's confidence in another value stay private.
    if (track.bpmOverride.has_value())
    {
        // Must follow writeTrackAnalysisJson, whose detected values it replaces: with 64 detected
        // at 90 percent and a correction of 128, the track carries "bpm" 128 and no accuracy,
        // which reads back as -1.
        object->setProperty ("bpm", *track.bpmOverride);
        object->removeProperty ("bpmAccuracyPercent");
    }

    return juce::var (object);
}

void readKeyResultFields (const juce::var& json, KeywiseKeyProfileResult& result)
{
    const auto& names = keyResultNames();
    result.keyResult.keyText = readJsonText (json, names.key);
    result.keyResult.keycode = readJsonText (json, names.keycode);
    result.keyResult.rootName = readJsonText (json, names.keyRoot);
    result.keyResult.modeName = readJsonText (json, names.keyMode);
    // The default of -1 keeps a missing root or accuracy apart from a stored 0.
    result.keyResult.rootValue = readJsonInt (json, names.keyRootValue, -1);
    result.keyResult.accuracyPercent = readJsonInt (json, names.keyAccuracyPercent, -1);
    result.keyStartResult.keyText = readJsonText (json, names.startKey);
    result.keyStartResult.keycode = readJsonText (json, names.startKeycode);
    result.keyEndResult.keyText = readJsonText (json, names.endKey);
    result.keyEndResult.keycode = readJsonText (json, names.endKeycode);
}

bool readKeyProfileResultJson (const juce::var& json, int index, KeywiseKeyProfileResult& result, juce::String& error)
{
    if (! isJsonObject (json) || ! KeywiseKeyProfile::fromId (readJsonText (json, keyResultNames().profile), result.profile))
        return fail (error, metadataTrack (index) + " contains an invalid key profile.");

    readKeyResultFields (json, result);
    return true;
}

// Reads the shared analysis part into track. The caller must have set activeKeyProfile, which the
// flat key fields are filed under, and must pass a record without key profiles: results are
// appended, and any left over would be taken for duplicates.
bool readTrackAnalysisJson (const juce::var& json, int index, KeywiseTrackRecord& track, juce::String& error)
{
    track.sampleRate = readJsonDouble (json, "sampleRate");
    track.durationSeconds = readJsonDouble (json, "durationSeconds");
    track.numChannels = readJsonInt (json, "numChannels");
    track.lengthInSamples = readJsonInt64 (json, "lengthInSamples");

    KeywiseKeyProfileResult active;
    active.profile = track.activeKeyProfile;
    readKeyResultFields (json, active);
    track.setActiveKeyResult (active);

    // getArray gives null both for a missing member and for one that is no array, so both are
    // refused; an empty array is accepted.
    const auto* profiles = member (json, "keyProfiles").getArray();

    if (profiles == nullptr)
        return fail (error, analysisTrack (index) + " contains no key profiles array.");

    for (const auto& entry : *profiles)
    {
        KeywiseKeyProfileResult result;

        if (! readKeyProfileResultJson (entry, index, result, error))
            return false;

        for (const auto& earlier : track.keyProfiles)
            if (earlier.profile.matches (result.profile))
                return fail (error, analysisTrack (index) + " contains a duplicate key profile.");

        // Added only after the comparison with the earlier ones, so a result is not taken for its
        // own duplicate.
        track.keyProfiles.push_back (std::move (result));
    }

    juce::String documentError;

    // The parser runs only when the member is present; an absent analysis leaves the record's own
    // value in place and is no error.
    if (const auto evidence = member (json, "keyAnalysis"); ! isAbsent (evidence) && ! track.keyAnalysis.fromJson (evidence, documentError))
        return fail (error, analysisTrack (index) + " contains invalid key analysis: " + documentError);

    if (const auto level = member (json, "levelAnalysis"); ! isAbsent (level) && ! KeywiseLevelAnalysis::fromJson (level, track.levelAnalysis, documentError))
        return fail (error, analysisTrack (index) + " contains invalid level analysis: " + documentError);

    track.bpm = readJsonDouble (json, "bpm");
    track.bpmAccuracyPercent = readJsonInt (json, "bpmAccuracyPercent", -1);
    return true;
}

// Restores a local Library entry. Some steps build on earlier ones: the file name, folder and
// extension are completed from the path, and the BPM correction is judged after the content hash.
bool readMetadataTrackJson (const juce::var& json, int index, KeywiseTrackRecord& track, juce::String& error)
{
    const auto prefix = metadataTrack (index);

    if (! isJsonObject (json))
        return fail (error, prefix + " must contain a JSON object.");

    track.portableId = readJsonText (json, "portableId").trim();

    if (track.portableId.isEmpty())
        return fail (error, prefix + " has no portable identifier.");

    // Only an absolute local path can be this machine's file; a "kwxcollection:" reference would
    // share a key with a collection track.
    track.path = pathAsUtf8Text (readJsonText (json, "path"));

    // The URI wins over "path" because it keeps the exact bytes. If it cannot be decoded, the path
    // read above stays.
    if (const auto uri = readJsonText (json, "fileUri"); uri.isNotEmpty())
        if (const auto named = bytesOfFileUri (uri))
            track.path = pathTextOfBytes (*named);

    if (! isAbsolutePathText (track.path))
        return fail (error, prefix + " has no file path.");

    // The written names of a path that is no UTF-8 hold U+FFFD; the file's own come from its bytes.
    const bool utf8Path = ! isFileUriText (track.path);
    track.fileName = utf8Path ? readJsonText (json, "fileName") : juce::String();
    track.parentPath = utf8Path ? readJsonText (json, "parentPath") : juce::String();
    track.extension = readJsonText (json, "extension");
    track.groupName = readJsonText (json, "group").trim();

    // Tested by presence, because readJsonInt would turn a missing field into its default and hide
    // that the rating was never written.
    if (! json.hasProperty ("personalRating"))
        return fail (error, prefix + " has no personal rating field.");

    track.personalRating = readJsonInt (json, "personalRating");

    if (track.personalRating < 0 || track.personalRating > 5)
        return fail (error, prefix + " contains an invalid personal rating.");

    // Fills what the document left out and, for a path that is no UTF-8, what was deliberately
    // left empty above. The extension comes last because it is taken from the completed name:
    // "Set.FLAC" gives ".flac".
    if (track.fileName.isEmpty())
        track.fileName = displayFileNameOfPath (track.path);

    if (track.parentPath.isEmpty())
        track.parentPath = parentOfPath (track.path);

    if (track.extension.isEmpty())
        if (const auto dotted = splitPathAtLast (track.fileName, '.'); dotted.found)
            track.extension = "." + dotted.after.toLowerCase();

    track.fileSize = readJsonInt64 (json, "fileSize");
    track.modifiedTimeMs = readJsonInt64 (json, "modifiedTimeMs");
    track.scannedTimeMs = readJsonInt64 (json, "scannedTimeMs");
    track.status = readJsonText (json, "status");
    track.error = readJsonText (json, "error");

    const auto hashText = readJsonText (json, "contentHash");
    track.contentHash = normalizeContentHash (hashText);

    // A blank hash is allowed and stays empty; text that is there but normalizes to nothing is
    // refused, so damage is not mistaken for a track without a hash.
    if (hashText.trim().isNotEmpty() && track.contentHash.isEmpty())
        return fail (error, prefix + " contains an invalid content hash.");

    if (const auto manual = member (json, "bpmOverride"); ! isAbsent (manual))
    {
        const auto bpm = isJsonNumber (manual) ? (double) manual : 0.0;

        // Accepts 40 and 300 themselves. The range is written as a negated test so that NaN, which
        // fails both comparisons, is refused too. A correction without a content hash is refused
        // as well.
        if (! isJsonNumber (manual) || ! (bpm >= 40.0 && bpm <= 300.0) || track.contentHash.isEmpty())
            return fail (error, prefix + " contains an invalid manual BPM correction.");

        track.bpmOverride = bpm;
    }

    if (juce::String identityError; ! track.identity.fromJson (member (json, "identity"), identityError))
        return fail (error, prefix + " contains invalid identity metadata: " + identityError);

    return readTrackAnalysisJson (json, index, track, error);
}

// Reads a track received from someone else, so the record gets no path, and the name and extension
// are rebuilt here rather than taken as written.
bool readCollectionTrackJson (const juce::var& json, int index, KeywiseLibrary::CollectionTrack& collectionTrackToFill,
                              juce::String& error)
{
    const auto prefix = collectionTrack (index);
    auto& track = collectionTrackToFill.track;

    if (! isJsonObject (json))
        return fail (error, prefix + " must contain a JSON object.");

    // Refused by presence, whatever the value, so even an empty "path" ends the read before
    // anything is stored in the record.
    for (const auto* key : privateCollectionKeys)
        if (json.hasProperty (key))
            return fail (error, prefix + " contains private local-library metadata.");

    collectionTrackToFill.id = readJsonText (json, "id").trim();

    if (collectionTrackToFill.id.isEmpty())
        return fail (error, prefix + " has no portable identifier.");

    track.portableId = collectionTrackToFill.id;
    track.groupId = readJsonText (json, "groupId").trim();
    // Folder parts are cut on reading as well: "../x.wav" becomes "x.wav", and a name made only of
    // folders ends up empty and is refused below.
    track.fileName = displayFileNameFor (readJsonText (json, "fileName"));

    if (track.fileName.isEmpty())
        return fail (error, prefix + " has no display filename.");

    // Derived from the cleaned name; the document's own "extension" is not consulted, so the two
    // cannot disagree.
    track.extension = extensionOf (track.fileName);

    if (juce::String identityError; ! track.identity.fromJson (member (json, "identity"), identityError))
        return fail (error, prefix + " contains invalid identity metadata: " + identityError);

    // Has to come before readTrackAnalysisJson, which files the flat key fields under this
    // profile.
    if (! KeywiseKeyProfile::fromId (readJsonText (json, "activeKeyProfile"), track.activeKeyProfile))
        return fail (error, prefix + " contains an invalid active key profile.");

    return readTrackAnalysisJson (json, index, track, error);
}
