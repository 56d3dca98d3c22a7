/*
 * Converts the planning settings of a Mix to a JSON object and back. Writing puts each setting
 * under its own key and leaves out an empty preset id or name and an absent BPM target. Reading
 * checks key by key into a local copy that starts from the defaults, stops at the first refused
 * value with its sentence, and replaces the caller's settings only at the end. The small helpers
 * each hold one rule for absent, mistyped or out-of-range values.
 */
#include "KeywiseMixSettingsJson.h"

#include "KeywiseFactoryTransitionPresets.h"
#include "KeywiseMixJsonValues.h"
#include "KeywiseSettingOptions.h"
#include "KeywiseTransitionPreset.h"

#include <cmath>

namespace
{
/** The two BPM allowances: older documents held fractions and values beyond today's maxima, which
    migrate; anything that is not a number within 0..300 is refused rather than coerced. */
bool readBpmLimit (const juce::var& object, const char* key, int32_t maximum, int32_t& limit, juce::String& error)
{
    // An absent key is accepted and leaves the default in place.
    if (! hasMixJsonKey (object, key))
        return true;

    const auto& value = object[key];

    // The range is tested on the uncut number, so -0.5 is refused instead of being cut to 0.
    if (! isMixJsonNumber (value) || ! std::isfinite ((double) value) || (double) value < 0.0 || (double) value > 300.0)
        return failMixJsonRead (error, "Mix document contains an invalid BPM limit");

    // With a maximum of 12, 7.9 becomes 7 and 40 becomes 12.
    limit = (int32_t) std::min<juce::int64> (maximum, toMixJsonInteger (value));
    return true;
}

bool readStrictFlag (const juce::var& object, const char* key, bool& flag, const char* sentence, juce::String& error)
{
    if (! hasMixJsonKey (object, key))
        return true;

    // A plain cast would also take numbers and texts, so the type is checked first: 1 or "true" is
    // refused.
    if (! object[key].isBool())
        return failMixJsonRead (error, sentence);

    flag = (bool) object[key];
    return true;
}

/** A required integer within its range, with the sentences for a missing and a refused value. */
bool readBoundedInteger (const juce::var& object, const char* key, juce::int64 lowest, juce::int64 highest, juce::int64& result,
                         const char* missing, const char* refused, juce::String& error)
{
    if (! hasMixJsonKey (object, key))
        return failMixJsonRead (error, missing);

    // The comparison is made in 64 bits, before the caller narrows the result, so 4294967297 is
    // refused instead of wrapping to 1. A fraction is cut first: 2.9 counts as 2.
    result = toMixJsonInteger (object[key]);
    return result >= lowest && result <= highest ? true : failMixJsonRead (error, refused);
}

bool isWithin (double value, double lowest, double highest)
{
    return std::isfinite (value) && value >= lowest && value <= highest;
}

/** A required enumeration by its exact id; an absent key gives the same sentence as an unknown id. */
template <typename Parser>
bool readIdentifier (const juce::var& object, const char* key, Parser parse, int32_t& result, const char* unknown, juce::String& error)
{
    // The parser is not called for an absent key; the empty optional then takes the same path as
    // an unknown id.
    const auto parsed = hasMixJsonKey (object, key) ? parse (object[key].toString()) : std::nullopt;

    if (! parsed.has_value())
        return failMixJsonRead (error, unknown);

    result = *parsed;
    return true;
}

/** A preset id that names neither a factory nor a user preset is repaired from the profile: the
    factory preset with the same rules, or nothing. The hint never causes a rejection. */
void repairTransitionPreset (KeywiseMixSettings& settings)
{
    const auto& id = settings.transitionPresetId;

    // A recognised id is kept as it is, without comparing its rules with the profile.
    if (parseFactoryTransitionPresetId (id).has_value() || userTransitionPresetToken (id).isNotEmpty())
        return;

    // Id and name are replaced together, so that the name does not stay behind from another
    // preset.
    if (const auto preset = matchFactoryTransitionPreset (settings.match.transitionProfile))
    {
        settings.transitionPresetId = factoryTransitionPresetId (*preset);
        settings.transitionPresetName = factoryTransitionPresetName (*preset);
    }
    else
    {
        // With both texts empty, writeMixSettings leaves both keys out.
        settings.transitionPresetId = {};
        settings.transitionPresetName = {};
    }
}
} // namespace

juce::var writeMixSettings (const KeywiseMixSettings& settings)
{
    const auto& match = settings.match;
    // The object is reference-counted; the returned var takes hold of it.
    auto* object = new juce::DynamicObject();

    object->setProperty ("keyModel", getKeyModelId (settings.keyModel));
    object->setProperty ("keyProfile", settings.keyProfile.toId());
    object->setProperty ("transitionProfile", writeTransitionProfile (match.transitionProfile));

    // Reading a missing key gives an empty text, so leaving out an empty one loses nothing.
    if (settings.transitionPresetId.isNotEmpty())
        object->setProperty ("transitionPresetId", settings.transitionPresetId);

    if (settings.transitionPresetName.isNotEmpty())
        object->setProperty ("transitionPresetName", settings.transitionPresetName);

    object->setProperty ("bpmStrategy", bpmStrategyId (match.bpmStrategy));
    // The filters are bit masks written as plain numbers; all twelve root bits set give 4095.
    object->setProperty ("allowedRoots", (int) match.allowedRoots);
    object->setProperty ("allowedModes", (int) match.allowedModes);
    object->setProperty ("keyMatchingScope", keyMatchingScopeOption (match.keyMatchingScope).id);
    object->setProperty ("pitchShiftMaximumSemitones", match.pitchShiftMaximumSemitones);
    object->setProperty ("pitchShiftToleranceCents", match.pitchShiftToleranceCents);
    object->setProperty ("maximumBpmAdjustment", match.maximumBpmAdjustment);
    object->setProperty ("maximumBpmDifference", match.maximumBpmDifference);
    object->setProperty ("includeHalfDoubleTime", match.includeHalfDoubleTime);
    object->setProperty ("useChromaDetailRanking", match.useChromaDetailRanking);
    object->setProperty ("groupIds", writeStringList (settings.groupIds));
    object->setProperty ("useSourcePlaylist", settings.useSourcePlaylist);
    object->setProperty ("targetLufs", settings.targetLufs);

    // The absent key itself stands for "no target BPM"; a 0 in its place would be refused on
    // reading.
    if (settings.targetBpm.has_value())
        object->setProperty ("targetBpm", *settings.targetBpm);

    object->setProperty ("keyChangePolicy", keyChangePolicyOption (settings.keyChangePolicy).id);
    object->setProperty ("searchMode", searchModeId (settings.searchMode));
    return juce::var (object);
}

bool readMixSettings (const juce::var& value, KeywiseMixSettings& settings, juce::String& error)
{
    if (value.getDynamicObject() == nullptr)
        return failMixJsonRead (error, "Mix document is missing its planning settings");

    // Optional keys that are absent keep the defaults of this fresh object, not the values the
    // caller's settings had before.
    KeywiseMixSettings read;
    auto& match = read.match;

    // These four keys may be absent. The chain stops at the first failure, so the error keeps that
    // key's sentence.
    if (! readBpmLimit (value, "maximumBpmAdjustment", 12, match.maximumBpmAdjustment, error)
        || ! readBpmLimit (value, "maximumBpmDifference", 3, match.maximumBpmDifference, error)
        || ! readStrictFlag (value, "includeHalfDoubleTime", match.includeHalfDoubleTime,
                             "Mix document contains an invalid half/double-time BPM option", error)
        || ! readStrictFlag (value, "useSourcePlaylist", read.useSourcePlaylist,
                             "Mix document contains an invalid playlist source selection", error))
        return false;

    if (! hasMixJsonKey (value, "keyModel"))
        return failMixJsonRead (error, "Mix document is missing its key model");

    if (int keyModel = 0; parseKeyModelId (value["keyModel"].toString(), keyModel))
        read.keyModel = keyModel;
    else
        return failMixJsonRead (error, "Mix document contains an unknown key model");

    if (! hasMixJsonKey (value, "keyProfile"))
        return failMixJsonRead (error, "Mix document is missing its key profile");

    if (! KeywiseKeyProfile::fromId (value["keyProfile"].toString(), read.keyProfile))
        return failMixJsonRead (error, "Mix document contains an unknown key profile");

    // Normalised before it is stored, so later comparisons and writes work on that form.
    read.keyProfile = read.keyProfile.normalised();

    if (! readTransitionProfile (value["transitionProfile"], match.transitionProfile, error))
        return false;

    read.transitionPresetId = value["transitionPresetId"].toString();
    read.transitionPresetName = value["transitionPresetName"].toString();
    // Must follow the reading of the transition profile, because the repair searches the factory
    // presets by its rules.
    repairTransitionPreset (read);

    // Checked separately to give absence its own sentence, since readIdentifier would report an
    // absent strategy as unknown.
    if (! hasMixJsonKey (value, "bpmStrategy"))
        return failMixJsonRead (error, "Mix document is missing its BPM strategy");

    juce::int64 roots = 0, modes = 0, semitones = 0;

    // The lower bound of 1 refuses a mask with no root or no mode, which would let nothing
    // through. The upper bounds allow twelve root bits and six mode bits, so 4096 and 64 are
    // refused.
    if (! readIdentifier (value, "bpmStrategy", parseBpmStrategy, match.bpmStrategy, "Mix document contains an unknown BPM strategy", error)
        || ! readBoundedInteger (value, "allowedRoots", 1, 0x0FFF, roots, "Mix document is missing its allowed-root filter",
                                 "Mix document contains an invalid allowed-root filter", error)
        || ! readBoundedInteger (value, "allowedModes", 1, 0x3F, modes, "Mix document is missing its allowed-mode filter",
                                 "Mix document contains an invalid allowed-mode filter", error)
        || ! readIdentifier (value, "keyMatchingScope", parseKeyMatchingScope, match.keyMatchingScope,
                             "Mix document contains an unknown key-matching scope", error)
        || ! readBoundedInteger (value, "pitchShiftMaximumSemitones", 1, 2, semitones, "Mix document is missing its pitch-shift range",
                                 "Mix document pitch-shift range is outside the supported range", error))
        return false;

    // The bounds checked above make these narrowing casts lossless: 4095 fits 16 bits and 63 fits
    // 8.
    match.allowedRoots = (uint16_t) roots;
    match.allowedModes = (uint8_t) modes;
    match.pitchShiftMaximumSemitones = (int32_t) semitones;

    if (! hasMixJsonKey (value, "pitchShiftToleranceCents"))
        return failMixJsonRead (error, "Mix document is missing its pitch-shift tolerance");

    // A null or a text without a number converts to 0 and is refused by the range below.
    match.pitchShiftToleranceCents = (double) value["pitchShiftToleranceCents"];

    if (! isWithin (match.pitchShiftToleranceCents, 1.0, 5.0))
        return failMixJsonRead (error, "Mix document pitch-shift tolerance is outside the supported range");

    if (! hasMixJsonKey (value, "useChromaDetailRanking"))
        return failMixJsonRead (error, "Mix document is missing its chroma-detail preference");

    // Converted by a plain cast, unlike the two strict flags above, so a number 1 also turns it
    // on.
    match.useChromaDetailRanking = (bool) value["useChromaDetailRanking"];

    // readStringList gives an empty list for a value that is not an array, so without this check a
    // missing filter would pass as "no groups". An empty array is accepted.
    if (! value["groupIds"].isArray())
        return failMixJsonRead (error, "Mix document is missing its group filter");

    read.groupIds = readStringList (value["groupIds"]);

    // A missing target would convert to 0.0, which lies within the accepted range, so presence has
    // to be tested first.
    if (! hasMixJsonKey (value, "targetLufs"))
        return failMixJsonRead (error, "Mix document is missing its loudness target");

    read.targetLufs = (double) value["targetLufs"];

    if (! isWithin (read.targetLufs, -70.0, 0.0))
        return failMixJsonRead (error, "Mix document loudness target is outside the supported range");

    // An absent key leaves the target empty. A JSON null counts as present, converts to 0 and is
    // refused.
    if (hasMixJsonKey (value, "targetBpm"))
    {
        const auto bpm = (double) value["targetBpm"];

        if (! isWithin (bpm, 40.0, 300.0))
            return failMixJsonRead (error, "Mix document BPM target is outside the supported range");

        read.targetBpm = bpm;
    }

    if (! readIdentifier (value, "keyChangePolicy", parseKeyChangePolicy, read.keyChangePolicy,
                          "Mix document contains an unknown key-change policy", error)
        || ! readIdentifier (value, "searchMode", parseSearchMode, read.searchMode, "Mix document contains an unknown search mode", error))
        return false;

    // The caller's settings change only here, after the last check; each earlier failure leaves
    // them as they were.
    settings = std::move (read);
    return true;
}
