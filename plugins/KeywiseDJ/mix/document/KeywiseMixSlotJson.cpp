/*
 * Converts tracklist slots, and the transition provenance kept inside a slot's incoming approval,
 * to JSON values and back. readMixSlot reads the approved predecessor first and then hands the
 * same approval to readTransitionProvenance, which compares its own source path with it. Origins
 * and approval kinds travel as id texts, not numbers. Optional values are left out when unset, and
 * the small read helpers treat a missing key as success with the target unchanged. Provenance is
 * assembled in a local value and reaches the approval only after its checks have passed.
 */
#include "KeywiseMixSlotJson.h"

#include "KeywiseMixJsonValues.h"
#include "KeywisePathKeys.h"
#include "KeywiseSettingOptions.h"

#include <cmath>

namespace
{
// Slots and provenances are read and written by the thousand; pooled once, their key names cost no
// string-pool lookup each time.
namespace Key
{
const juce::Identifier path ("path");
const juce::Identifier locked ("locked");
const juce::Identifier intro ("intro");
const juce::Identifier closer ("closer");
const juce::Identifier approvedIncomingPath ("approvedIncomingPath");
const juce::Identifier approval ("approval");
const juce::Identifier transitionProvenance ("transitionProvenance");
const juce::Identifier excludedPaths ("excludedPaths");
const juce::Identifier sourcePath ("sourcePath");
const juce::Identifier origin ("origin");
const juce::Identifier summary ("summary");
const juce::Identifier relationRuleId ("relationRuleId");
const juce::Identifier relationRuleName ("relationRuleName");
const juce::Identifier transitionProfileName ("transitionProfileName");
const juce::Identifier destinationPath ("destinationPath");
const juce::Identifier keyModel ("keyModel");
const juce::Identifier keyProfile ("keyProfile");
const juce::Identifier keyMatchingScope ("keyMatchingScope");
const juce::Identifier bpmStrategy ("bpmStrategy");
const juce::Identifier targetBpm ("targetBpm");
const juce::Identifier sourceEffectiveBpm ("sourceEffectiveBpm");
const juce::Identifier destinationEffectiveBpm ("destinationEffectiveBpm");
const juce::Identifier sourceBpmComparisonMultiplier ("sourceBpmComparisonMultiplier");
const juce::Identifier destinationBpmComparisonMultiplier ("destinationBpmComparisonMultiplier");
const juce::Identifier sourcePitchShiftSemitones ("sourcePitchShiftSemitones");
const juce::Identifier destinationPitchShiftSemitones ("destinationPitchShiftSemitones");
const juce::Identifier outgoingRoot ("outgoingRoot");
const juce::Identifier outgoingMode ("outgoingMode");
const juce::Identifier incomingRoot ("incomingRoot");
const juce::Identifier incomingMode ("incomingMode");
const juce::Identifier gemRank ("gemRank");
} // namespace Key

// Stored texts in value order: the index is the stored value.
const char* const originIds[] { "generated", "manual-edit", "guided-target", "saved-gem" };

// Gives an empty text for a value other than the two kinds, which writeMixSlot takes as the sign
// to leave the approval out. A new kind needs a case here and a branch in parseApproval, or it
// would not survive a save and load.
juce::String approvalId (int32_t approval)
{
    switch (approval)
    {
        case KeywiseIncomingApproval::guidedHarmony: return "guided-harmony";
        case KeywiseIncomingApproval::savedGem: return "saved-gem";
        default: return {};
    }
}

// Exact, case-sensitive inverse of approvalId: "Saved-Gem" gives no value, which readMixSlot turns
// into a failed read.
std::optional<int32_t> parseApproval (const juce::String& text)
{
    if (text == "guided-harmony")
        return KeywiseIncomingApproval::guidedHarmony;

    if (text == "saved-gem")
        return KeywiseIncomingApproval::savedGem;

    return std::nullopt;
}

juce::String originId (int32_t origin)
{
    return origin >= 0 && origin < (int32_t) std::size (originIds) ? originIds[origin] : "";
}

// The matching index is itself the value, so "saved-gem" gives 3. A text inserted anywhere but at
// the end of originIds would shift the values of those after it.
std::optional<int32_t> parseOrigin (const juce::String& text)
{
    for (int32_t origin = 0; origin < (int32_t) std::size (originIds); ++origin)
        if (text == originIds[origin])
            return origin;

    return std::nullopt;
}

// Leaves out root and mode together when the root is negative or the mode is -1, because readKey
// refuses one without the other.
void writeKey (juce::DynamicObject& object, const juce::Identifier& rootKey, const juce::Identifier& modeKey, const Re3Key& key)
{
    if (key.root < 0 || key.mode == -1)
        return;

    object.setProperty (rootKey, key.root);
    object.setProperty (modeKey, key.mode);
}

/** Both keys absent (unknown), or both present with root 0..11 and a mode of the six rule modes;
    locrian is not a mode a transition is stored with. */
bool readKey (const juce::var& object, const juce::Identifier& rootKey, const juce::Identifier& modeKey, Re3Key& key)
{
    const bool hasRoot = hasMixJsonKey (object, rootKey);

    if (hasRoot != hasMixJsonKey (object, modeKey))
        return false;

    if (! hasRoot)
        return true;

    const auto root = toMixJsonInteger (object[rootKey]);
    const auto mode = toMixJsonInteger (object[modeKey]);

    // Ranges are tested before the casts to int32_t, and the key is written only when both numbers
    // pass.
    if (root < 0 || root > 11 || mode < 0 || mode > 5)
        return false;

    key.root = (int32_t) root;
    key.mode = (int32_t) mode;
    return true;
}

/** Absent leaves the value unset; present it must be a number above 0 and at most 500. */
bool readEffectiveBpm (const juce::var& object, const juce::Identifier& key, std::optional<double>& bpm)
{
    if (! hasMixJsonKey (object, key))
        return true;

    const auto& value = object[key];
    const auto number = (double) value;

    // isfinite is needed for NaN, which is neither <= 0 nor > 500 and would slip past the two
    // comparisons.
    if (! isMixJsonNumber (value) || ! std::isfinite (number) || number <= 0.0 || number > 500.0)
        return false;

    bpm = number;
    return true;
}

/** Absent is 1; present only the half-time, native and double-time factors. */
bool readComparisonMultiplier (const juce::var& object, const juce::Identifier& key, double& multiplier)
{
    if (! hasMixJsonKey (object, key))
        return true;

    const auto& value = object[key];
    const auto number = (double) value;

    // 0.5, 1 and 2 are exact in binary, so comparing with != is reliable; 1.5 or NaN differs from
    // all three and is refused.
    if (! isMixJsonNumber (value) || (number != 0.5 && number != 1.0 && number != 2.0))
        return false;

    multiplier = number;
    return true;
}

bool isWithin (juce::int64 value, juce::int64 lowest, juce::int64 highest)
{
    return value >= lowest && value <= highest;
}
} // namespace

juce::var writeMixSlot (const KeywiseMixPlanner::Slot& slot)
{
    auto* object = new juce::DynamicObject();
    const auto& approval = slot.incomingApproval;

    object->setProperty (Key::path, writeMixJsonPath (slot.path));
    // Written even when false, while intro and closer appear only when true; a missing flag reads
    // back as false.
    object->setProperty (Key::locked, slot.locked);

    if (slot.intro)
        object->setProperty (Key::intro, true);

    if (slot.closer)
        object->setProperty (Key::closer, true);

    // An approval of kind none is not written, even with a path.
    if (approval.approvedIncomingPath.isNotEmpty() && approvalId (approval.approval).isNotEmpty())
    {
        object->setProperty (Key::approvedIncomingPath, writeMixJsonPath (approval.approvedIncomingPath));
        object->setProperty (Key::approval, approvalId (approval.approval));
    }

    // Provenance does not depend on an approval having been written. With a path but kind none,
    // the path is carried by the provenance's sourcePath alone, and reading puts it back into
    // approvedIncomingPath.
    if (approval.transitionProvenance.has_value())
        object->setProperty (Key::transitionProvenance, writeTransitionProvenance (approval));

    object->setProperty (Key::excludedPaths, writePathList (slot.excludedPaths));
    return juce::var (object);
}

// Fills the slot in place, so a false return can leave it partly overwritten. Approval kind and
// provenance are assigned only when the document has them, and values already in the slot would
// otherwise remain; pass in a fresh slot.
bool readMixSlot (const juce::var& value, KeywiseMixPlanner::Slot& slot, juce::String& error)
{
    if (value.getDynamicObject() == nullptr)
        return failMixJsonRead (error, "Mix document contains an invalid tracklist position");

    slot.path = readMixJsonPath (value[Key::path]);
    slot.intro = (bool) value[Key::intro];
    slot.closer = (bool) value[Key::closer];
    // Intro and closer imply locked whatever the document says: locked false with intro true reads
    // as a locked slot. Both flags must therefore be read first.
    slot.locked = (bool) value[Key::locked] || slot.intro || slot.closer;

    auto& approval = slot.incomingApproval;
    approval.approvedIncomingPath = readMixJsonPath (value[Key::approvedIncomingPath]);

    // The approval text counts only beside a path. Without a path it is not looked at; with one, a
    // missing text fails as an unknown approval.
    if (approval.approvedIncomingPath.isNotEmpty())
    {
        const auto kind = parseApproval (value[Key::approval].toString());

        if (! kind.has_value())
            return failMixJsonRead (error, "Mix document contains an unknown transition approval");

        approval.approval = *kind;
    }

    // Has to follow the path above, which the provenance is checked against. A present but invalid
    // provenance fails the whole slot instead of being dropped.
    if (hasMixJsonKey (value, Key::transitionProvenance) && ! readTransitionProvenance (value[Key::transitionProvenance], approval, error))
        return false;

    slot.excludedPaths = readPathList (value[Key::excludedPaths]);
    return true;
}

juce::var writeTransitionProvenance (const KeywiseIncomingApproval& approval)
{
    // Callers must check for provenance first, as writeMixSlot does: jassert acts in debug builds
    // only, and dereferencing an empty optional is undefined.
    jassert (approval.transitionProvenance.has_value());
    const auto& provenance = *approval.transitionProvenance;
    auto* object = new juce::DynamicObject();

    // The source is taken from the approval, not from the provenance, and the reader requires it
    // to be non-empty.
    object->setProperty (Key::sourcePath, writeMixJsonPath (approval.approvedIncomingPath));
    object->setProperty (Key::origin, originId (provenance.origin));
    object->setProperty (Key::summary, provenance.summary);
    object->setProperty (Key::relationRuleId, provenance.relationRuleId);
    object->setProperty (Key::relationRuleName, provenance.relationRuleName);
    object->setProperty (Key::transitionProfileName, provenance.transitionProfileName);
    object->setProperty (Key::destinationPath, writeMixJsonPath (provenance.destinationPath));
    object->setProperty (Key::keyModel, getKeyModelId (provenance.keyModel));
    object->setProperty (Key::keyProfile, provenance.keyProfile.toId());
    object->setProperty (Key::keyMatchingScope, keyMatchingScopeOption (provenance.keyMatchingScope).id);
    object->setProperty (Key::bpmStrategy, bpmStrategyId (provenance.bpmStrategy));
    object->setProperty (Key::targetBpm, provenance.targetBpm);

    // An unset tempo is left out rather than written as 0, which readEffectiveBpm would refuse.
    if (provenance.sourceEffectiveBpm.has_value())
        object->setProperty (Key::sourceEffectiveBpm, *provenance.sourceEffectiveBpm);

    if (provenance.destinationEffectiveBpm.has_value())
        object->setProperty (Key::destinationEffectiveBpm, *provenance.destinationEffectiveBpm);

    object->setProperty (Key::sourceBpmComparisonMultiplier, provenance.sourceBpmComparisonMultiplier);
    object->setProperty (Key::destinationBpmComparisonMultiplier, provenance.destinationBpmComparisonMultiplier);
    object->setProperty (Key::sourcePitchShiftSemitones, provenance.sourcePitchShiftSemitones);
    object->setProperty (Key::destinationPitchShiftSemitones, provenance.destinationPitchShiftSemitones);
    writeKey (*object, Key::outgoingRoot, Key::outgoingMode, provenance.outgoingKey);
    writeKey (*object, Key::incomingRoot, Key::incomingMode, provenance.incomingKey);

    if (provenance.gemRank > 0)
        object->setProperty (Key::gemRank, provenance.gemRank);

    return juce::var (object);
}

// Leaves the approval untouched on failure. On success it sets the path as well as the provenance,
// so the caller may pass an approval that has no path yet.
bool readTransitionProvenance (const juce::var& value, KeywiseIncomingApproval& approval, juce::String& error)
{
    if (value.getDynamicObject() == nullptr)
        return failMixJsonRead (error, "Mix document contains invalid transition provenance");

    const auto sourcePath = readMixJsonPath (value[Key::sourcePath]);
    const auto origin = parseOrigin (value[Key::origin].toString());
    const auto scope = parseKeyMatchingScope (value[Key::keyMatchingScope].toString());
    const auto strategy = parseBpmStrategy (value[Key::bpmStrategy].toString());

    // None of the four has a fallback: a missing source path or origin ends the read here just as
    // an unknown text does.
    if (sourcePath.isEmpty() || ! origin.has_value() || ! scope.has_value() || ! strategy.has_value())
        return failMixJsonRead (error, "Mix document contains incomplete transition provenance");

    // Path keys keep letter case here, so a source that differs only in case names another file.
    if (approval.approvedIncomingPath.isNotEmpty() && ! samePathKey (approval.approvedIncomingPath, sourcePath))
        return failMixJsonRead (error, "Mix document transition provenance does not match its stored predecessor");

    KeywiseTransitionProvenance provenance;

    // fromId fills the profile straight into the local provenance, while the model goes through a
    // temporary and is stored only when both ids are known.
    if (int keyModel = 0; parseKeyModelId (value[Key::keyModel].toString(), keyModel)
                          && KeywiseKeyProfile::fromId (value[Key::keyProfile].toString(), provenance.keyProfile))
        provenance.keyModel = keyModel;
    else
        return failMixJsonRead (error, "Mix document transition provenance contains an unknown key configuration");

    provenance.summary = value[Key::summary].toString();
    provenance.relationRuleId = value[Key::relationRuleId].toString();
    provenance.relationRuleName = value[Key::relationRuleName].toString();
    provenance.transitionProfileName = value[Key::transitionProfileName].toString();
    provenance.destinationPath = readMixJsonPath (value[Key::destinationPath]);
    provenance.keyProfile = provenance.keyProfile.normalised();
    provenance.origin = *origin;
    provenance.keyMatchingScope = *scope;
    provenance.bpmStrategy = *strategy;
    // A missing target converts to 0, which the range check below accepts, unlike an effective BPM
    // of 0.
    provenance.targetBpm = (double) value[Key::targetBpm];

    // These three are narrowed only after the range check: a rank of 4294967297 cast to int32_t
    // first would become 1 and look valid.
    const auto sourceShift = toMixJsonInteger (value[Key::sourcePitchShiftSemitones]);
    const auto destinationShift = toMixJsonInteger (value[Key::destinationPitchShiftSemitones]);
    const auto gemRank = toMixJsonInteger (value[Key::gemRank]);

    if (! readEffectiveBpm (value, Key::sourceEffectiveBpm, provenance.sourceEffectiveBpm)
        || ! readEffectiveBpm (value, Key::destinationEffectiveBpm, provenance.destinationEffectiveBpm))
        return failMixJsonRead (error, "Mix document contains invalid effective BPM provenance");

    if (! readComparisonMultiplier (value, Key::sourceBpmComparisonMultiplier, provenance.sourceBpmComparisonMultiplier)
        || ! readComparisonMultiplier (value, Key::destinationBpmComparisonMultiplier, provenance.destinationBpmComparisonMultiplier))
        return failMixJsonRead (error, "Mix document contains invalid BPM comparison provenance");

    // The chain stops at the first false, so the keys are read last and only when the rest holds.
    // The readKey calls also store the keys, so taking them out would lose the values and not just
    // the check. Bounds are inclusive: a shift of 12 passes, 13 fails the read.
    const bool valuesValid = provenance.summary.isNotEmpty() && provenance.transitionProfileName.isNotEmpty()
                             && provenance.destinationPath.isNotEmpty()
                             && std::isfinite (provenance.targetBpm) && provenance.targetBpm >= 0.0 && provenance.targetBpm <= 500.0
                             && isWithin (sourceShift, -12, 12) && isWithin (destinationShift, -12, 12) && isWithin (gemRank, 0, 5)
                             && readKey (value, Key::outgoingRoot, Key::outgoingMode, provenance.outgoingKey)
                             && readKey (value, Key::incomingRoot, Key::incomingMode, provenance.incomingKey);

    if (! valuesValid)
        return failMixJsonRead (error, "Mix document contains invalid transition provenance values");

    provenance.sourcePitchShiftSemitones = (int32_t) sourceShift;
    provenance.destinationPitchShiftSemitones = (int32_t) destinationShift;
    provenance.gemRank = (int32_t) gemRank;

    // Supplies the path when the approval had none; otherwise the two already share a path key. No
    // check follows, so path and provenance change together.
    approval.approvedIncomingPath = sourcePath;
    approval.transitionProvenance = std::move (provenance);
    return true;
}
