/*
 * Checks how a Mix document is written as JSON and read back, mostly by changing one key in the
 * JSON of a fully populated document and reading the result. makePopulatedDocument supplies that
 * document and parsedRootOf turns it into a tree by way of text; each edit then works on a new
 * parse, so no case sees the change of another. Reading is tested at three levels, from a tree, a
 * text and a file, and the rules differ between refusing a value, bringing it into range and
 * repairing it. Later tests cover tracklist length, path identity and the default file.
 */
#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseJsonDocument.h"
#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixSettingsJson.h"
#include "KeywiseTransitionPreset.h"
#include "PluginJson.h"
#include "PluginPathText.h"

#include "KeywiseAllocationCounter.h"
#include "KeywiseScopedDataHome.h"
#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <set>

namespace
{
using Slot = KeywiseMixPlanner::Slot;

// Both are 64 hexadecimal digits, one in lower and one in upper case, so the two hashes of the
// publication cannot be mistaken for each other.
const juce::String hashA = juce::String::repeatedString ("a", 64);
const juce::String hashB = juce::String::repeatedString ("B", 64);

// Every key of the format carries a value other than its default.
KeywiseMixDocument makePopulatedDocument()
{
    KeywiseMixDocument document;
    // The outer spaces are deliberate: they stay in the document and in the file, and a later test
    // looks for the name with them in the text.
    document.name = "  Full Mix ";
    document.targetTrackCount = 3;

    auto& settings = document.settings;
    settings.keyModel = KeywiseKeyModel::velqoModal;
    settings.keyProfile = KeywiseKeyProfile { KeyContourType::iso226_2023, 79.0 }.normalised();
    // These rules match no factory preset. The test of repairs relies on that when it replaces the
    // preset id with an unknown one and expects no preset.
    settings.match.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony, 0 });
    settings.transitionPresetId = makeUserTransitionPresetId ("12345678123412341234123456789abc");
    settings.transitionPresetName = "Stored Name";
    settings.match.bpmStrategy = KeywiseBpmStrategy::pitchShift;
    // 0x840 sets bits 6 and 11. The reader takes twelve bits here: 4096, which is bit 12 alone, is
    // among the refused values below.
    settings.match.allowedRoots = 0x840;
    // 0x11 sets bits 0 and 4, and 64, which is bit 6, is refused below.
    settings.match.allowedModes = 0x11;
    settings.match.keyMatchingScope = KeywiseKeyMatchingScope::wholeTrack;
    settings.match.pitchShiftMaximumSemitones = 2;
    settings.match.pitchShiftToleranceCents = 2.5;
    settings.match.maximumBpmAdjustment = 4;
    settings.match.maximumBpmDifference = 3;
    settings.match.includeHalfDoubleTime = true;
    settings.match.useChromaDetailRanking = false;
    // The empty id is a member in its own right and has to survive the round trip.
    settings.groupIds = { "house", "" };
    settings.useSourcePlaylist = false;
    settings.targetLufs = -16.5;
    settings.targetBpm = 128.0;
    settings.keyChangePolicy = KeywiseKeyChangePolicy::requireChanging;
    settings.searchMode = KeywiseSearchMode::optimal;

    document.excludedPaths = { "/m/excluded.wav" };
    document.sourcePlaylistPaths = { "/m/a.wav", "/m/b.wav", "/m/pool.wav" };

    Slot first, second, third;
    first.path = "/m/a.wav";
    first.locked = first.intro = true;
    second.path = "/m/b.wav";
    second.incomingApproval.approvedIncomingPath = "/m/a.wav";
    second.incomingApproval.approval = KeywiseIncomingApproval::guidedHarmony;
    second.excludedPaths = { "/m/not-here.wav" };
    third.path = "/m/c.wav";
    third.locked = third.closer = true;
    // The path of the slot before this one. The file also writes a source path inside the
    // provenance, and the reader refuses a slot where the two differ, even if only in letter case.
    third.incomingApproval.approvedIncomingPath = "/m/b.wav";
    third.incomingApproval.approval = KeywiseIncomingApproval::savedGem;

    KeywiseTransitionProvenance provenance;
    provenance.summary = "Saved gem 3 | D dorian -> A aeolian";
    provenance.relationRuleId = "steady-harmony";
    provenance.relationRuleName = "Steady Harmony";
    provenance.transitionProfileName = "Stored Name";
    provenance.destinationPath = "/m/c.wav";
    provenance.keyProfile = settings.keyProfile;
    provenance.outgoingKey = Re3Key (5, 4);
    provenance.incomingKey = Re3Key (0, 1);
    provenance.keyModel = KeywiseKeyModel::velqoModal;
    provenance.origin = KeywiseTransitionOrigin::savedGem;
    provenance.keyMatchingScope = KeywiseKeyMatchingScope::wholeTrack;
    provenance.bpmStrategy = KeywiseBpmStrategy::pitchShift;
    provenance.targetBpm = 128.0;
    provenance.sourceEffectiveBpm = 127.5;
    // The highest value accepted: 500.5 is refused in the damaged cases.
    provenance.destinationEffectiveBpm = 500.0;
    // Half and double are accepted as multipliers, while 0.75 is refused below.
    provenance.sourceBpmComparisonMultiplier = 2.0;
    provenance.destinationBpmComparisonMultiplier = 0.5;
    provenance.sourcePitchShiftSemitones = -12;
    provenance.destinationPitchShiftSemitones = 1;
    // The highest rank accepted, as 6 is refused below.
    provenance.gemRank = 5;
    third.incomingApproval.transitionProvenance = provenance;
    // The slots are copied into the document here, so every change to first, second or third has
    // to come before this line.
    document.slots = { first, second, third };

    auto& sharing = document.sharing;
    sharing.title = "Public Title";
    sharing.byline = "Fixture DJ";
    sharing.recordingUrl = "https://recordings.example.test/full-mix";
    // Set before the override for a.wav on purpose, so that the order in the file can be told from
    // the order of the calls.
    sharing.setTrackDisplayOverride ("/m/c.wav", { "Artist C", "" });
    sharing.setTrackDisplayOverride ("/m/a.wav", { "", "Title A" });
    // The pending flag and the second hash belong together: a damaged case clears the flag alone
    // and the reader refuses the document.
    sharing.publication = { "publication_identity-01", "https://mixes.example.test/p/1", "HTTPS://mixes.example.test",
                            hashA, hashB, true };

    // Done here so that the expected document already has its normalised form when tests compare
    // it with one that was read.
    document.normalise();
    return document;
}

// The keys the format may hold, by object.
const std::map<juce::String, std::set<juce::String>> allowedKeys {
    { "root", { "format", "version", "name", "targetTrackCount", "settings", "sharing", "excludedPaths", "sourcePlaylistPaths", "slots" } },
    { "settings", { "keyModel", "keyProfile", "transitionProfile", "transitionPresetId", "transitionPresetName", "bpmStrategy", "allowedRoots", "allowedModes", "keyMatchingScope", "pitchShiftMaximumSemitones", "pitchShiftToleranceCents", "maximumBpmAdjustment", "maximumBpmDifference", "includeHalfDoubleTime", "useChromaDetailRanking", "groupIds", "useSourcePlaylist", "targetLufs", "targetBpm", "keyChangePolicy", "searchMode" } },
    { "sharing", { "title", "byline", "recordingUrl", "trackDisplayOverrides", "publication" } },
    { "override", { "reference", "artist", "title" } },
    { "publication", { "id", "url", "serviceUrl", "contentHash", "pending", "pendingContentHash" } },
    { "slot", { "path", "locked", "intro", "closer", "approvedIncomingPath", "approval", "transitionProvenance", "excludedPaths" } },
    { "provenance", { "sourcePath", "origin", "summary", "relationRuleId", "relationRuleName", "transitionProfileName", "destinationPath", "keyModel", "keyProfile", "keyMatchingScope", "bpmStrategy", "targetBpm", "sourceEffectiveBpm", "destinationEffectiveBpm", "sourceBpmComparisonMultiplier", "destinationBpmComparisonMultiplier", "sourcePitchShiftSemitones", "destinationPitchShiftSemitones", "outgoingRoot", "outgoingMode", "incomingRoot", "incomingMode", "gemRank" } },
};

// The value must hold an object, as its properties are reached without a check.
std::set<juce::String> keysOf (const juce::var& object)
{
    std::set<juce::String> keys;

    for (const auto& property : object.getDynamicObject()->getProperties())
        keys.insert (property.name.toString());

    return keys;
}

// Reports keys that the format does not know, but not keys that are absent. The kind has to be an
// entry of allowedKeys, because at throws for another name.
void expectOnlyKeys (const juce::var& object, const juce::String& kind)
{
    for (const auto& key : keysOf (object))
        EXPECT_EQ (allowedKeys.at (kind).count (key), 1u) << kind << " holds " << key;
}

juce::String textOf (const juce::var& root)
{
    return PluginJson::toString (root, true, 15);
}

// Goes through text instead of handing out the writer's own tree, so the edits in the tests start
// from values as a parser delivers them. The check is an EXPECT because GoogleTest's ASSERT macros
// cannot be used in a function that returns a value.
juce::var parsedRootOf (const KeywiseMixDocument& document)
{
    juce::var root;
    EXPECT_TRUE (PluginJson::parse (textOf (writeMixDocument (document)), root).wasOk());
    return root;
}
} // namespace

TEST (KeywiseMixDocumentJson, APopulatedDocumentRoundTripsThroughItsFile)
{
    KeywiseTestFolder folder;
    // The folder mixes is not made here, so the write has to create it.
    const auto file = folder.folder.getChildFile ("mixes/full.kwxmix");
    const auto document = makePopulatedDocument();

    ASSERT_EQ (writeMixDocumentFile (document, file), "");
    const auto read = readMixDocumentFile (file);
    ASSERT_EQ (read.error, "");
    EXPECT_EQ (read.path, file.getFullPathName());
    EXPECT_EQ (read.document, document);
    // This value and the next are also checked by themselves, so that a fraction lost in the text
    // is reported directly and not only as an unequal document.
    EXPECT_EQ (read.document.settings.match.pitchShiftToleranceCents, 2.5);
    EXPECT_EQ (*read.document.slots[2].incomingApproval.transitionProvenance->sourceEffectiveBpm, 127.5);

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.endsWith ("}\r\n"));
    // The first line break of the text must be the closing pair. In a text of 100 characters that
    // pair starts at index 98, and any earlier break would give a smaller index.
    EXPECT_EQ (text.indexOfAnyOf ("\r\n"), text.length() - 2) << "one line";

    juce::var root;
    // Parsed with JUCE and not with the reader under test, which would hide a key that it ignores.
    ASSERT_TRUE (juce::JSON::parse (text, root).wasOk());
    expectOnlyKeys (root, "root");
    expectOnlyKeys (root["settings"], "settings");
    expectOnlyKeys (root["sharing"], "sharing");
    expectOnlyKeys (root["sharing"]["publication"], "publication");

    for (const auto& entry : *root["sharing"]["trackDisplayOverrides"].getArray())
        expectOnlyKeys (entry, "override");

    for (const auto& slot : *root["slots"].getArray())
    {
        expectOnlyKeys (slot, "slot");

        // Only the third slot has a provenance, and the helper needs an object.
        if (slot.hasProperty ("transitionProvenance"))
            expectOnlyKeys (slot["transitionProvenance"], "provenance");
    }

    // Overrides in key order, whatever order they were set in.
    EXPECT_EQ (root["sharing"]["trackDisplayOverrides"][0]["reference"].toString(), "/m/a.wav");
    // The artist of this override is empty, so its key is left out and not written as empty text.
    EXPECT_FALSE (root["sharing"]["trackDisplayOverrides"][0].hasProperty ("artist"));
}

TEST (KeywiseMixDocumentJson, DefaultsAndOptionalKeys)
{
    const KeywiseMixDocument defaults;
    const auto root = parsedRootOf (defaults);
    EXPECT_FALSE (root.hasProperty ("sharing"));
    EXPECT_FALSE (root.hasProperty ("sourcePlaylistPaths"));
    // Unlike the optional lists, this one is written even when it is empty.
    EXPECT_EQ (root["excludedPaths"].getArray()->size(), 0);
    EXPECT_FALSE (root["settings"].hasProperty ("targetBpm"));
    EXPECT_EQ (root["settings"]["transitionPresetId"].toString(), "factory/general-purpose");
    // The keys left out above read back as their defaults, so leaving them out loses nothing.
    EXPECT_EQ (parseMixDocument (textOf (root), "t").document, defaults);

    // The count is written within its range.
    for (const auto& [count, written] : std::map<int, int> { { 0, 1 }, { -5, 1 }, { 1500, 999 } })
    {
        // Writing brings the count into range, so 0 and -5 become 1 and 1500 becomes 999. Reading
        // does not: the damaged cases show 0 and 1000 refused with an error.
        auto document = defaults;
        document.targetTrackCount = count;
        EXPECT_EQ ((int) parsedRootOf (document)["targetTrackCount"], written);
    }
}

TEST (KeywiseMixDocumentJson, DamagedInputsGiveTheirSentenceAndChangeNothing)
{
    const auto document = makePopulatedDocument();
    // Serves only as the source for the cases, each of which parses its text again.
    const auto valid = parsedRootOf (document);

    using Edit = std::function<void (juce::var&)>;
    // Builds an edit that follows the path to its last key and sets that key, or removes it if the
    // value is undefined. A step made of digits is an index into an array: slots, 2, approval
    // reaches the approval of the third slot.
    const auto set = [] (std::initializer_list<const char*> path, juce::var value) -> Edit {
        std::vector<juce::String> keys;

        for (const auto* key : path)
            keys.emplace_back (key);

        // The keys and the value are captured by copy, because the edit runs long after the
        // initializer list is gone.
        return [keys, value] (juce::var& root) {
            // Copying a var that holds an object shares the object, so a change made through
            // target also reaches root.
            auto target = root;

            // Stops one step before the last key. For a path of one key the loop does not run and
            // target stays the root.
            for (size_t i = 0; i + 1 < keys.size(); ++i)
                target = keys[i].containsOnly ("0123456789") ? target[keys[i].getIntValue()] : target[juce::Identifier (keys[i])];

            // The object found must be a real one here: the last key of a path names a property,
            // never an array index.
            if (value.isUndefined())
                target.getDynamicObject()->removeProperty (keys.back());
            else
                target.getDynamicObject()->setProperty (keys.back(), value);
        };
    };
    const auto remove = juce::var::undefined();

    // One edit and the exact sentence it must give. As only one key differs from a valid document,
    // the sentence can be traced to that key.
    struct Case
    {
        Edit edit;
        const char* error;
    };
    // Values mostly sit just outside a limit or have the wrong type. 4294967297 is 2 to the power
    // of 32 plus 1: cut to 32 bits it would be 1, a valid count, so the range has to be checked on
    // the full number. 4096 and 64 are the first values with a bit beyond the twelve roots and six
    // modes.
    const Case cases[] {
        { set ({ "name" }, juce::var (new juce::DynamicObject())), "Mix document name is not text" },
        { set ({ "name" }, juce::Array<juce::var> { "Friday" }), "Mix document name is not text" },
        { set ({ "name" }, 42), "Mix document name is not text" },
        { set ({ "name" }, true), "Mix document name is not text" },
        { set ({ "targetTrackCount" }, 1000), "Mix document target track count is outside the supported range" },
        { set ({ "targetTrackCount" }, 0), "Mix document target track count is outside the supported range" },
        { set ({ "targetTrackCount" }, (juce::int64) 4294967297), "Mix document target track count is outside the supported range" },
        { set ({ "targetTrackCount" }, remove), "Mix document does not contain a target track count" },
        { set ({ "settings" }, "none"), "Mix document is missing its planning settings" },
        { set ({ "settings", "allowedRoots" }, 4096), "Mix document contains an invalid allowed-root filter" },
        { set ({ "settings", "allowedRoots" }, remove), "Mix document is missing its allowed-root filter" },
        { set ({ "settings", "allowedModes" }, 64), "Mix document contains an invalid allowed-mode filter" },
        { set ({ "settings", "maximumBpmAdjustment" }, "5"), "Mix document contains an invalid BPM limit" },
        { set ({ "settings", "maximumBpmDifference" }, -1), "Mix document contains an invalid BPM limit" },
        { set ({ "settings", "includeHalfDoubleTime" }, 1), "Mix document contains an invalid half/double-time BPM option" },
        { set ({ "settings", "useSourcePlaylist" }, "true"), "Mix document contains an invalid playlist source selection" },
        { set ({ "settings", "keyModel" }, "unknown"), "Mix document contains an unknown key model" },
        { set ({ "settings", "keyProfile" }, "a-weighting"), "Mix document contains an unknown key profile" },
        { set ({ "settings", "transitionProfile" }, remove), "Transition profile is missing its relation rules" },
        { set ({ "settings", "bpmStrategy" }, "Keylock"), "Mix document contains an unknown BPM strategy" },
        { set ({ "settings", "keyMatchingScope" }, remove), "Mix document contains an unknown key-matching scope" },
        { set ({ "settings", "pitchShiftMaximumSemitones" }, 3), "Mix document pitch-shift range is outside the supported range" },
        { set ({ "settings", "pitchShiftToleranceCents" }, 5.5), "Mix document pitch-shift tolerance is outside the supported range" },
        { set ({ "settings", "useChromaDetailRanking" }, remove), "Mix document is missing its chroma-detail preference" },
        { set ({ "settings", "groupIds" }, "house"), "Mix document is missing its group filter" },
        { set ({ "settings", "targetLufs" }, 0.5), "Mix document loudness target is outside the supported range" },
        { set ({ "settings", "targetBpm" }, 300.5), "Mix document BPM target is outside the supported range" },
        { set ({ "settings", "searchMode" }, remove), "Mix document contains an unknown search mode" },
        { set ({ "sharing" }, 5), "Mix document contains invalid sharing details" },
        { set ({ "sharing", "trackDisplayOverrides" }, juce::var (new juce::DynamicObject())), "Mix document sharing overrides must contain an array" },
        { set ({ "sharing", "trackDisplayOverrides", "0", "reference" }, ""), "Mix document sharing override is missing its track reference" },
        { set ({ "sharing", "publication", "id" }, juce::String::repeatedString ("x", 19)), "Mix document contains invalid publication details" },
        { set ({ "sharing", "publication", "serviceUrl" }, remove), "Mix document publication details are incomplete" },
        { set ({ "sharing", "publication", "pending" }, false), "Mix document contains invalid publication details" },
        { set ({ "sourcePlaylistPaths" }, "not an array"), "Mix document contains an invalid playlist source pool" },
        { set ({ "sourcePlaylistPaths" }, juce::Array<juce::var> { " " }), "Mix document contains an invalid playlist source pool" },
        { set ({ "slots" }, remove), "Mix document is missing its tracklist" },
        { set ({ "slots", "2", "approval" }, "none"), "Mix document contains an unknown transition approval" },
        { set ({ "slots", "2", "transitionProvenance" }, 5), "Mix document contains invalid transition provenance" },
        { set ({ "slots", "2", "transitionProvenance", "origin" }, "imported"), "Mix document contains incomplete transition provenance" },
        { set ({ "slots", "2", "transitionProvenance", "sourcePath" }, "/m/B.wav"),
          "Mix document transition provenance does not match its stored predecessor" },
        { set ({ "slots", "2", "transitionProvenance", "keyModel" }, remove),
          "Mix document transition provenance contains an unknown key configuration" },
        { set ({ "slots", "2", "transitionProvenance", "sourceEffectiveBpm" }, 500.5), "Mix document contains invalid effective BPM provenance" },
        { set ({ "slots", "2", "transitionProvenance", "destinationEffectiveBpm" }, "128"), "Mix document contains invalid effective BPM provenance" },
        { set ({ "slots", "2", "transitionProvenance", "sourceBpmComparisonMultiplier" }, 0.75),
          "Mix document contains invalid BPM comparison provenance" },
        { set ({ "slots", "2", "transitionProvenance", "gemRank" }, 6), "Mix document contains invalid transition provenance values" },
        { set ({ "slots", "2", "transitionProvenance", "outgoingMode" }, remove), "Mix document contains invalid transition provenance values" },
        { set ({ "slots", "2", "transitionProvenance", "incomingMode" }, 6), "Mix document contains invalid transition provenance values" },
        { set ({ "slots", "2", "transitionProvenance", "summary" }, ""), "Mix document contains invalid transition provenance values" },
    };

    for (const auto& c : cases)
    {
        // A new tree for each case, since an edit changes the shared objects inside it.
        auto root = juce::JSON::parse (textOf (valid));
        c.edit (root);

        // The target starts as a full document with a name of its own, so a read that fills in
        // some fields before it fails would show in the comparison below.
        auto target = document;
        target.name = "caller's";
        const auto before = target;
        juce::String error;

        // A failed read reports through its return value and the error text, and leaves the
        // caller's document alone.
        EXPECT_FALSE (readMixDocument (root, target, error)) << c.error;
        EXPECT_EQ (error, juce::String (c.error));
        EXPECT_EQ (target, before) << c.error;
    }

    // The shared reader's sentences carry the file's name.
    KeywiseTestFolder folder;
    const auto file = folder.folder.getChildFile ("a.kwxmix");

    struct FileCase
    {
        Edit edit;
        const char* error;
    };
    // These go through a file because their sentences begin with its name. A removed version
    // counts as version 0 and is refused like any other unsupported number.
    const FileCase fileCases[] {
        { set ({ "version" }, 2), "a.kwxmix version 2 is not supported" },
        { set ({ "version" }, remove), "a.kwxmix version 0 is not supported" },
        { set ({ "format" }, "Velqo-Keywise-DJ-Mix"), "a.kwxmix has an unsupported format" },
    };

    for (const auto& c : fileCases)
    {
        auto root = juce::JSON::parse (textOf (valid));
        c.edit (root);
        ASSERT_TRUE (file.replaceWithText (textOf (root)));
        EXPECT_EQ (readMixDocumentFile (file).error, c.error);
    }

    // Blank text and an empty array pass the parser but carry no format, so they get the format
    // sentence. Text that is no JSON fails earlier, with the position of the error.
    ASSERT_TRUE (file.replaceWithText ("  "));
    EXPECT_EQ (readMixDocumentFile (file).error, "a.kwxmix has an unsupported format");
    ASSERT_TRUE (file.replaceWithText ("[]"));
    EXPECT_EQ (readMixDocumentFile (file).error, "a.kwxmix has an unsupported format");
    ASSERT_TRUE (file.replaceWithText ("nonsense"));
    EXPECT_EQ (readMixDocumentFile (file).error, "a.kwxmix could not be parsed: the file is damaged or is not a Keywise DJ "
                                                 "document (line 1, column 1: Expected '{' or '[')");

    // A file larger than any the program writes is refused unread: a sparse one costs no disk.
    const auto huge = folder.folder.getChildFile ("huge.kwxmix");
    ASSERT_TRUE (huge.create().wasOk());
    // One byte above the limit, the smallest size that has to be refused. Extending with truncate
    // writes no data.
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) maximumJsonDocumentBytes + 1), 0);
    EXPECT_EQ (readMixDocumentFile (huge).error, "huge.kwxmix is larger than 256 MB, more than any Keywise DJ document holds");
    juce::var parsed;
    // The limit belongs to the shared reader, so another kind of document meets it too. Here the
    // sentence begins with the label passed in, not with the file name.
    EXPECT_EQ (readJsonDocumentFile (huge, "Mix catalog", "velqo-keywise-dj-mix-catalog", parsed).getErrorMessage(),
               "Mix catalog is larger than 256 MB, more than any Keywise DJ document holds");
}

TEST (KeywiseMixDocumentJson, ConversionsMigrationsAndRepairs)
{
    const auto valid = parsedRootOf (makePopulatedDocument());

    // Edits a new parse and reads it back through text, so each value passes the parser on its
    // way, as one from a file would.
    const auto readWith = [&valid] (const std::function<void (juce::var&)>& edit) {
        auto root = juce::JSON::parse (textOf (valid));
        edit (root);
        return parseMixDocument (textOf (root), "Mix project state");
    };

    // Changes a single planning setting and leaves the rest of the populated document as it is.
    const auto settingsWith = [&readWith] (const char* key, juce::var value) {
        return readWith ([key, value] (juce::var& root) { root["settings"].getDynamicObject()->setProperty (key, value); });
    };

    struct LimitCase
    {
        juce::var value;
        int adjustment;
    };
    // A limit that is too large is lowered and not refused: 50 and 300 both give 12. A fraction is
    // cut, so 2.9 gives 2, and 0 stays 0. Negative numbers and text are errors, as the damaged
    // cases show.
    for (const auto& c : { LimitCase { 50, 12 }, LimitCase { 2.9, 2 }, LimitCase { 300, 12 }, LimitCase { 0, 0 } })
    {
        const auto read = settingsWith ("maximumBpmAdjustment", c.value);
        ASSERT_EQ (read.error, "") << c.value.toString();
        EXPECT_EQ (read.document.settings.match.maximumBpmAdjustment, c.adjustment) << c.value.toString();
    }

    // A far too large difference comes back as 3, where the adjustment above comes back as 12.
    EXPECT_EQ (settingsWith ("maximumBpmDifference", 185.5).document.settings.match.maximumBpmDifference, 3);

    // The track count also accepts a number given as text, which the BPM limits refuse, and cuts a
    // fraction: 12.7 gives 12.
    for (const auto& count : { juce::var ("12"), juce::var (12.7) })
    {
        const auto read = readWith ([count] (juce::var& root) { root.getDynamicObject()->setProperty ("targetTrackCount", count); });
        EXPECT_EQ (read.document.targetTrackCount, 12) << count.toString();
    }

    // Key model ids are trimmed and compared without letter case; other ids are exact.
    EXPECT_EQ (settingsWith ("keyModel", "  BENCHMARK-MAJOR-MINOR ").document.settings.keyModel, 1);
    // Only an empty name is replaced. The next line shows that a name of two spaces is kept as it
    // is.
    EXPECT_EQ (readWith ([] (juce::var& root) { root.getDynamicObject()->setProperty ("name", ""); }).document.name, "Untitled Mix");
    EXPECT_EQ (readWith ([] (juce::var& root) { root.getDynamicObject()->setProperty ("name", "  "); }).document.name, "  ");

    // An unknown preset id whose rules match no factory preset reads as no preset, and is not written back.
    const auto unmatched = settingsWith ("transitionPresetId", "somewhere/else");
    ASSERT_EQ (unmatched.error, "");
    EXPECT_EQ (unmatched.document.settings.transitionPresetId, "");
    EXPECT_EQ (unmatched.document.settings.transitionPresetName, "");
    // The populated document had a stored preset name; it goes together with the id, so no name is
    // left without a preset.
    const auto rewritten = writeMixSettings (unmatched.document.settings);
    EXPECT_FALSE (rewritten.hasProperty ("transitionPresetId"));
    EXPECT_FALSE (rewritten.hasProperty ("transitionPresetName"));

    // With the General Purpose rules it is repaired to that preset.
    KeywiseMixSettings generalPurpose;
    // Only the id is wrong. The rules are still those of the default settings, and they are what
    // the repair goes by.
    generalPurpose.transitionPresetId = "invalid";
    juce::String error;
    KeywiseMixSettings repaired;
    ASSERT_TRUE (readMixSettings (juce::JSON::parse (PluginJson::toString (writeMixSettings (generalPurpose))), repaired, error));
    EXPECT_EQ (repaired.transitionPresetId, "factory/general-purpose");
    EXPECT_EQ (repaired.transitionPresetName, "General Purpose");

    // Lists: strings only, each exact text once; the pool likewise.
    const auto lists = readWith ([] (juce::var& root) {
        // The 5 is dropped because it is no string, and the second b because it repeats the first.
        // B stays, since letter case counts, and so does the empty text.
        root.getDynamicObject()->setProperty ("excludedPaths", juce::Array<juce::var> { "b", 5, "b", "B", "" });
        root.getDynamicObject()->setProperty ("sourcePlaylistPaths", juce::Array<juce::var> { "/m/p.wav", "/m/p.wav" });
    });
    EXPECT_EQ (lists.document.excludedPaths, juce::StringArray ({ "b", "B", "" }));
    EXPECT_EQ (lists.document.sourcePlaylistPaths, juce::StringArray ({ "/m/p.wav" }));

    // A provenance without an approved path takes its source, keeps the kind none, and is written
    // back without approval keys.
    const auto orphan = readWith ([] (juce::var& root) {
        // A copy of the var that shares the slot object, so the two removals take effect in root.
        auto slot = root["slots"][2];
        slot.getDynamicObject()->removeProperty ("approvedIncomingPath");
        slot.getDynamicObject()->removeProperty ("approval");
    });
    ASSERT_EQ (orphan.error, "");
    const auto& approval = orphan.document.slots[2].incomingApproval;
    EXPECT_EQ (approval.approvedIncomingPath, "/m/b.wav");
    // The stored transition is kept, but it does not turn the slot into an approved one.
    EXPECT_EQ (approval.approval, KeywiseIncomingApproval::none);
    EXPECT_TRUE (approval.transitionProvenance.has_value());
    const auto orphanSlot = writeMixDocument (orphan.document)["slots"][2];
    EXPECT_FALSE (orphanSlot.hasProperty ("approval"));
    EXPECT_TRUE (orphanSlot.hasProperty ("transitionProvenance"));
}

TEST (KeywiseMixDocumentJson, ATracklistLongerThanAMixHoldsIsRefusedBeforeItsSlotsAreRead)
{
    auto root = parsedRootOf (makePopulatedDocument());
    // Holds its own reference to the slot object, so it stays valid when the list it came from is
    // replaced below.
    const auto slot = root["slots"][0];

    // Replaces the tracklist in the shared tree with the given number of slots. It can be called
    // again, and the other keys stay valid.
    const auto withSlots = [&root, &slot] (int count) {
        juce::Array<juce::var> slots;
        slots.resize (count);
        slots.fill (slot); // one object, shared: the test's own memory stays small
        root.getDynamicObject()->setProperty ("slots", slots);
    };

    // Exactly the limit is still accepted, so the refusal below comes from the one slot more.
    withSlots (KeywiseMixDocument::maximumSlotCount);
    KeywiseMixDocument longest;
    juce::String error;
    ASSERT_TRUE (readMixDocument (root, longest, error)) << error;
    EXPECT_EQ (longest.slots.size(), (size_t) KeywiseMixDocument::maximumSlotCount);

    withSlots (KeywiseMixDocument::maximumSlotCount + 1);
    KeywiseMixDocument refused;
    const auto before = refused;
    // Created directly before the read and ended directly after it, so that neither building the
    // list nor the later checks count towards the largest block.
    std::unique_ptr<KeywiseAllocationCounter> counter = std::make_unique<KeywiseAllocationCounter>();
    EXPECT_FALSE (readMixDocument (root, refused, error));
    // The figure is judged against 64 KiB, or 65536 bytes. An array for 100001 slots would exceed
    // that at a single byte per slot, so the bound shows that none was reserved.
    const auto largest = counter->getLargestAllocation();
    counter.reset();
    EXPECT_EQ (error, "Mix document tracklist holds more than the supported 100000 tracks");
    EXPECT_EQ (refused, before);

    // Nothing was set aside for the slots that were not read.
    if (KeywiseAllocationCounter::isAvailable())
        EXPECT_LT (largest, (size_t) 64 * 1024);
}

// A text whose tracklist is longer than a Mix holds is refused without building its slots (the
// largest block a parse of them takes is their array), and the checks before the tracklist's keep
// their turn.
TEST (KeywiseMixDocumentJson, ATextWithTooManySlotsIsRefusedWithoutBuildingThem)
{
    // Each path carries its index, so the last slot read tells whether the list is complete and in
    // order.
    const auto slotsText = [] (int count) {
        juce::MemoryOutputStream text;

        for (int i = 0; i < count; ++i)
            text << (i > 0 ? ", " : "") << "{\"path\": \"/m/" << i << ".wav\", \"locked\": false}";

        return text.toString();
    };
    // The name is put in as raw JSON, so a caller passes either quoted text or a bare number. The
    // slots come last, after the keys whose checks are to be reported first.
    const auto documentText = [&] (const juce::String& format, const juce::String& name, int count) {
        return "{\"format\": \"" + format + "\", \"version\": 1, \"name\": " + name + ", \"targetTrackCount\": 10, \"settings\": "
               + PluginJson::toString (writeMixSettings (KeywiseMixDocument().settings)) + ", \"slots\": [" + slotsText (count) + "]}";
    };
    const int tooMany = KeywiseMixDocument::maximumSlotCount + 1;

    // All three have the same overlong tracklist. The second and third are also wrong in an
    // earlier key, and that error must win over the one about the length.
    const struct
    {
        const char* what;
        juce::String text;
        juce::String error;
    } cases[] {
        { "too many slots", documentText (mixDocumentFormat, "\"Long\"", tooMany),
          "Mix document tracklist holds more than the supported 100000 tracks" },
        { "another format", documentText ("velqo-keywise-dj-mix-catalog", "\"Long\"", tooMany), "a.kwxmix has an unsupported format" },
        { "a name that is no text", documentText (mixDocumentFormat, "7", tooMany), "Mix document name is not text" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The texts were built with the table, before counting starts. Each slot takes at least 37
        // characters, so a text exceeds 3.7 million, and even one full copy of it made during the
        // parse would break the bound below.
        auto counter = std::make_unique<KeywiseAllocationCounter>();
        const auto read = parseMixDocument (c.text, "a.kwxmix");
        const auto largest = counter->getLargestAllocation();
        counter.reset();
        EXPECT_EQ (read.error, c.error);
        // A refused text leaves no part of the tracklist behind.
        EXPECT_TRUE (read.document.slots.empty());

        if (KeywiseAllocationCounter::isAvailable())
            EXPECT_LT (largest, (size_t) 64 * 1024);
    }

    // A tracklist just within the limit is read whole, as before.
    const auto longest = parseMixDocument (documentText (mixDocumentFormat, "\"Long\"", KeywiseMixDocument::maximumSlotCount), "a.kwxmix");
    ASSERT_EQ (longest.error, "");
    ASSERT_EQ (longest.document.slots.size(), (size_t) KeywiseMixDocument::maximumSlotCount);
    // Counting starts at 0, so the last of 100000 slots is number 99999.
    EXPECT_EQ (longest.document.slots.back().path, "/m/99999.wav");
}

TEST (KeywiseMixDocumentJson, AnEscapedZeroCharacterInANameReadsAsAReplacementCharacter)
{
    auto text = textOf (parsedRootOf (makePopulatedDocument()));
    const auto name = juce::String ("\"name\": \"  Full Mix \"");
    // Makes sure that the replacement below finds its text. Without it an unchanged document would
    // be read and the failure would point to the wrong place.
    ASSERT_TRUE (text.contains (name));
    // The doubled backslash puts the six-character JSON escape into the text and not a real zero
    // character, which would end the string there.
    text = text.replace (name, "\"name\": \"Side\\u0000B\"");

    const auto read = parseMixDocument (text, "a.kwxmix");
    ASSERT_EQ (read.error, "");
    // A zero taken over as it is would cut the name to Side; the replacement character keeps the
    // part after it.
    EXPECT_EQ (read.document.name, "Side" + juce::String::charToString (0xfffd) + "B");
    // The rest of the document is still read in full after the escape.
    EXPECT_EQ (read.document.slots.size(), makePopulatedDocument().slots.size());
}

TEST (KeywiseMixDocumentJson, LetterCaseNamesAnotherFile)
{
    const auto valid = parsedRootOf (makePopulatedDocument());
    auto root = juce::JSON::parse (textOf (valid));
    // Three elements for two files: /m/./a.wav is another spelling of /m/a.wav, while /m/A.wav
    // differs in letter case and is a file of its own.
    root["sharing"].getDynamicObject()->setProperty ("trackDisplayOverrides", juce::JSON::parse (
                                                                                  R"([{"reference": "/m/a.wav", "artist": "Lower"}, {"reference": "/m/A.wav", "artist": "Upper"},
            {"reference": "/m/./a.wav", "title": "Later"}])"));

    // Points at the array inside the tree, so the slot added next becomes part of root.
    auto slots = root["slots"].getArray();
    slots->add (juce::JSON::parse (R"({"path": "/m/A.wav", "locked": false, "excludedPaths": []})"));

    const auto read = parseMixDocument (textOf (root), "Mix project state");
    ASSERT_EQ (read.error, "");
    const auto& overrides = read.document.sharing.trackDisplayOverrides;
    ASSERT_EQ (overrides.size(), 2u);
    // The later element replaces the earlier one whole. Its missing artist reads as empty, and
    // Lower is not carried over.
    EXPECT_EQ (overrides.at ("/m/a.wav"), (KeywiseTrackDisplayOverride { "", "Later" })) << "the later element of a key wins";
    EXPECT_EQ (overrides.at ("/m/A.wav").artist, "Upper");
}

TEST (KeywiseMixDocumentJson, FilesDefaultToTheActiveMix)
{
    // Has to live until the end of the test: the calls without a file argument read and write in
    // the data folder it provides.
    const KeywiseScopedDataHome home;

    // Here a missing file is no error but gives a default document, together with the path that
    // was asked for. The folder below is treated in the same way.
    const auto missing = readMixDocumentFile (home.scratch.folder.getChildFile ("none/x.kwxmix"));
    EXPECT_EQ (missing.error, "");
    EXPECT_EQ (missing.document, KeywiseMixDocument());
    EXPECT_EQ (missing.path, home.scratch.folder.getChildFile ("none/x.kwxmix").getFullPathName());

    const auto folderRead = readMixDocumentFile (home.scratch.folder);
    EXPECT_EQ (folderRead.error, "");
    EXPECT_EQ (folderRead.document, KeywiseMixDocument());

    auto document = makePopulatedDocument();
    // Without a file argument the document goes to active-mix.json, and the read without one
    // further down takes it from there.
    ASSERT_EQ (writeMixDocumentFile (document), "");
    EXPECT_TRUE (home.appData().getChildFile ("active-mix.json").existsAsFile());
    const auto active = readMixDocumentFile();
    EXPECT_EQ (active.path, home.appData().getChildFile ("active-mix.json").getFullPathName());
    EXPECT_EQ (active.document, document);

    // An ordinary file stands where the write needs a folder. The error names that parent and not
    // the Mix file.
    const auto blocked = home.scratch.folder.getChildFile ("blocker");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    EXPECT_EQ (writeMixDocumentFile (document, blocked.getChildFile ("m.kwxmix")), "Could not create " + blocked.getFullPathName());
}

TEST (KeywiseMixDocumentJson, EveryTrackReferenceToANameThatIsNoUtf8ReadsBackToItsBytes)
{
    KeywiseTestFolder folder;
    const auto file = folder.folder.getChildFile ("mixes/bytes.kwxmix");
    auto document = makePopulatedDocument();
    // The bytes 0xFF and 0xFE never occur in UTF-8. The two names differ only in that byte, so if
    // both became a replacement character the two files would merge into one.
    const auto first = pathTextOfBytes ("/m/bad\xff.wav"), second = pathTextOfBytes ("/m/bad\xfe.wav");
    // The two names are used in every kind of place that refers to a track here: slot paths, both
    // exclusion lists and the display overrides.
    document.slots[0].path = first;
    document.slots[1].path = second;
    document.slots[1].excludedPaths = { first };
    document.excludedPaths = { second };
    document.sharing.setTrackDisplayOverride (first, { "Artist One", "" });
    document.sharing.setTrackDisplayOverride (second, { "", "Title Two" });
    document.normalise();

    ASSERT_EQ (writeMixDocumentFile (document, file), "");
    juce::var root;
    // Parsed without the document reader, to see the references as they stand in the file.
    ASSERT_TRUE (juce::JSON::parse (file.loadFileAsString(), root).wasOk());

    // Two overrides of two files, each under the URI the slots name the file by.
    juce::StringArray references;

    for (const auto& entry : *root["sharing"]["trackDisplayOverrides"].getArray())
        references.add (entry["reference"].toString());

    EXPECT_TRUE (references.contains ("file:///m/bad%FF.wav")) << references.joinIntoString (",");
    EXPECT_TRUE (references.contains ("file:///m/bad%FE.wav")) << references.joinIntoString (",");
    // The slot names the file by the same URI as its override, with the byte written as a percent
    // escape, so the two still match after reading.
    EXPECT_EQ (root["slots"][0]["path"].toString(), "file:///m/bad%FF.wav");

    const auto read = readMixDocumentFile (file);
    ASSERT_EQ (read.error, "");
    // Equality with the original shows that the URIs were turned back into the same path texts.
    EXPECT_EQ (read.document, document);
    // Has to stop the test when nothing is found, because the next line follows the pointer.
    ASSERT_NE (read.document.sharing.findTrackDisplayOverride (first), nullptr);
    EXPECT_EQ (read.document.sharing.findTrackDisplayOverride (first)->artist, "Artist One");
    ASSERT_NE (read.document.sharing.findTrackDisplayOverride (second), nullptr);
    EXPECT_EQ (read.document.sharing.findTrackDisplayOverride (second)->title, "Title Two");
}
