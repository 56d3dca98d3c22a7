// Turns a Mix document into its share snapshot: the public texts, the strategy, and one entry per
// slot with the key as heard after the pitch shift, the tempo as used and the gain guidance.

#include "KeywiseShareText.h"

#include "KeywiseBpmMatch.h"
#include "KeywiseFactoryTransitionPresets.h"
#include "KeywiseMixLoudness.h"
#include "KeywisePathKeys.h"
#include "KeywiseSettingOptions.h"
#include "KeywiseTransitionExplanation.h"
#include "PluginPathText.h"

#include <cmath>
#include <set>

namespace
{
// Built from the code point, so the separator does not depend on how this source file is encoded.
const juce::String middleDot = juce::String::charToString ((juce::juce_wchar) 0x00B7);

// A slot that names no analysed track of the Library: a track whose analysis failed, or whose
// file was removed or moved. No reload brings it back, so the sentence names the track as the
// tracklist shows it and what the DJ can do.
juce::String unresolvedTrackText (int number, const juce::String& path)
{
    // A collection path is replaced by a fixed phrase and never appears in the message. For other
    // paths the part after the last backslash is kept, so "D:\Music\a.mp3" reads "a.mp3" on every
    // platform; a name without a backslash passes whole.
    const auto name = path.startsWith ("kwxcollection:") ? juce::String ("a shared collection track")
                                                         : displayFileNameOfPath (path).fromLastOccurrenceOf ("\\", false, false);

    return "Track " + juce::String (number) + ", " + name
           + ", is not an analysed track of the Library: remove it from this Mix, or relink it by adding its audio file to "
             "the Library again, before sharing this Mix.";
}

// The checks of a recording link; empty when it may be shared.
juce::String checkRecordingUrl (const juce::String& url)
{
    const juce::String refusal ("The Mix recording must use a complete HTTPS URL");

    // No link is a valid state: a Mix may be shared without a recording.
    if (url.isEmpty())
        return {};

    if (url.length() > 2048 || url.containsAnyOf (" \t\r\n") || ! url.startsWithIgnoreCase ("https://"))
        return refusal;

    auto authority = url.substring (8);
    for (auto separator : { "/", "?", "#" })
        authority = authority.upToFirstOccurrenceOf (separator, false, false);

    if (authority.isEmpty() || authority.containsChar ('@'))
        return refusal + " without embedded credentials";

    return {};
}

// A key is shared only on the wheel of the six relation modes.
Re3Key shareableKey (const Re3Key& key)
{
    // A key with a root outside 0 to 11 or a mode outside 0 to 5 is replaced by a default Re3Key,
    // not clamped to a neighbouring key.
    if (key.root >= 0 && key.root <= 11 && key.mode >= 0 && key.mode <= 5)
        return key;

    return {};
}

juce::String transitionProfileText (const KeywiseMixSettings& settings)
{
    // A stored preset name wins even if the settings no longer equal that preset. Without a name
    // the settings are compared with the factory presets, and "Custom" is what remains.
    juce::String text = settings.transitionPresetName;

    if (text.isEmpty())
    {
        if (auto preset = matchFactoryTransitionPreset (settings.match.transitionProfile))
            text = factoryTransitionPresetName (*preset);
        else
            text = "Custom";
    }

    return cleanShareText (text, 120);
}

juce::String bpmText (const KeywiseMatchSettings& match)
{
    auto text = bpmStrategyOption (match.bpmStrategy).label;

    // The suffix is left out when the strategy is none, even with the half/double option on.
    if (match.includeHalfDoubleTime && match.bpmStrategy != KeywiseBpmStrategy::none)
        text << " + half/double-time";

    return text;
}

// The Mix's suggested bus gain: the target over the mean power of the tracks' loudness after
// their gains; none unless every track gave a loudness pair.
std::optional<double> busGain (const std::vector<std::pair<double, double>>& loudness, size_t trackCount,
                               double targetLufs)
{
    // Each pair holds the distribution level first and the integrated loudness second. A single
    // track without a pair makes the sizes differ, so no gain is suggested from part of a Mix.
    if (loudness.empty() || loudness.size() != trackCount || ! std::isfinite (targetLufs))
        return std::nullopt;

    double sum = 0.0;
    // Loudness is averaged as power, not in decibels. A track with distribution -10 and integrated
    // -9 counts as -9 - 14 + 10 = -13; with a target of -14 and no other track the result is -1
    // dB. Tracks at -13 and -17 average to about -14.6, not -15.
    for (const auto& [distribution, integrated] : loudness)
        sum += std::pow (10.0, (integrated - 14.0 - distribution) / 10.0);

    // Keeps zero away from the logarithm; written as a negation, the test also rejects NaN.
    if (! (sum > 0.0))
        return std::nullopt;

    const auto gain = targetLufs - 10.0 * std::log10 (sum / (double) loudness.size());
    return std::isfinite (gain) ? std::optional<double> (gain) : std::nullopt;
}
}

// Works in passes: resolve every slot, check the public texts, derive the tempo and strategy, then
// build the tracks and the texts that depend on all of them. pathKeyIndex maps a path key to an
// index in libraryTracks. On a refusal error is set and the snapshot is left incomplete, so test
// error before reading it.
KeywiseMixShare::SnapshotResult KeywiseMixShare::buildSnapshot (const KeywiseMixDocument& mix,
                                                                const std::vector<KeywiseTrackRecord>& libraryTracks,
                                                                const std::map<juce::String, int>& pathKeyIndex,
                                                                const std::vector<KeywiseLibrary::SavedGem>& savedGems)
{
    SnapshotResult result;
    auto& snapshot = result.snapshot;

    if (mix.slots.empty())
    {
        result.error = "Add at least one track before sharing this Mix";
        return result;
    }

    // Pointers into the caller's vector, used only during this call. Because all slots are
    // resolved before anything else, the code below can use the first and the previous track
    // without further checks.
    std::vector<const KeywiseTrackRecord*> resolved;
    resolved.reserve (mix.slots.size());

    for (size_t i = 0; i < mix.slots.size(); ++i)
    {
        const auto found = pathKeyIndex.find (pathKeyFor (mix.slots[i].path));

        // An index that no longer fits the vector counts as unresolved, just like a missing path.
        // The message numbers slots from 1.
        if (found == pathKeyIndex.end() || found->second < 0 || (size_t) found->second >= libraryTracks.size())
        {
            result.error = unresolvedTrackText ((int) i + 1, mix.slots[i].path);
            return result;
        }

        resolved.push_back (&libraryTracks[(size_t) found->second]);
    }

    const auto& sharing = mix.sharing;
    const auto& settings = mix.settings;
    const auto& match = settings.match;

    // The Mix name stands in only for an empty sharing title. A title of blanks alone is chosen
    // here, cleans to nothing and ends as "Untitled Mix".
    snapshot.title = cleanShareText (sharing.title.isNotEmpty() ? sharing.title : mix.name, 120);
    if (snapshot.title.isEmpty())
        snapshot.title = "Untitled Mix";

    snapshot.byline = cleanShareText (sharing.byline, 80);
    // Trimmed before the check, which would otherwise refuse a link for a pasted blank or line end
    // around it.
    snapshot.recordingUrl = sharing.recordingUrl.trim();

    if (auto refusal = checkRecordingUrl (snapshot.recordingUrl); refusal.isNotEmpty())
    {
        result.error = refusal;
        return result;
    }

    // Without a target tempo the first track sets the base, rounded. A strategy result of zero or
    // less leaves the snapshot without a Mix tempo, but the local value still goes to the track
    // matching below.
    const auto base = settings.targetBpm.has_value() ? *settings.targetBpm : roundedBpm (resolved.front()->getEffectiveBpm());
    const auto mixBpm = strategyBpm (base, match.bpmStrategy);
    if (mixBpm > 0.0)
        snapshot.mixBpm = mixBpm;

    auto& strategy = snapshot.strategy;
    strategy.transitionProfile = transitionProfileText (settings);
    strategy.keyMatching = keyMatchingScopeOption (match.keyMatchingScope).label;
    strategy.keyChange = keyChangePolicyOption (settings.keyChangePolicy).label;
    strategy.bpm = bpmText (match);
    strategy.keyProfile = settings.keyProfile.toDisplayText();
    snapshot.targetLufs = settings.targetLufs;

    // Pairs are directed: a gem saved from A to B does not mark a transition from B to A. Both
    // sides go through pathKeyFor, as the lookup below does.
    std::set<std::pair<juce::String, juce::String>> gemPairs;
    for (const auto& gem : savedGems)
        gemPairs.emplace (pathKeyFor (gem.sourcePath), pathKeyFor (gem.destinationPath));

    std::vector<std::pair<double, double>> loudness;
    juce::StringArray authoredProfiles;
    // Starts false for a single track, which has no transition that could carry a profile.
    bool everyTransitionAuthored = mix.slots.size() >= 2;
    const auto scope = match.keyMatchingScope;

    snapshot.tracks.reserve (mix.slots.size());

    for (size_t i = 0; i < mix.slots.size(); ++i)
    {
        const auto& slot = mix.slots[i];
        const auto& track = *resolved[i];
        SnapshotTrack shared;

        // An override replaces only the fields it fills: one with an artist and an empty title
        // keeps the title found in the Library.
        auto identity = shareTrackIdentity (track);
        if (const auto* displayOverride = sharing.findTrackDisplayOverride (slot.path))
        {
            if (displayOverride->artist.isNotEmpty())
                identity.artist = displayOverride->artist;

            if (displayOverride->title.isNotEmpty())
                identity.title = displayOverride->title;
        }

        shared.artist = cleanShareText (identity.artist, 160);
        shared.title = cleanShareText (identity.title, 240);
        if (shared.title.isEmpty())
            shared.title = "Track " + juce::String ((int) i + 1);

        // The track's own effective tempo is shared; the Mix tempo serves to find the pitch shift,
        // which both keys below are then moved by.
        shared.bpm = track.getEffectiveBpm();
        shared.pitchShiftSemitones = matchTrackBpm (shared.bpm, mixBpm, match).pitchShiftSemitones;

        const auto enteringKey = scope == KeywiseKeyMatchingScope::splitTrack   ? track.getStartKey()
                                 : scope == KeywiseKeyMatchingScope::wholeTrack ? track.wholeTrackKey()
                                                                                : Re3Key();
        shared.startKey = shareableKey (transposeKey (enteringKey, shared.pitchShiftSemitones));

        // The root test keeps an unset key unset: a root of -1 shifted by 3 would otherwise become
        // 2 and look real. The remainder keeps its sign, so a shift of -14 moves the root by -2.
        auto leavingKey = track.outgoingKeyForScope (scope);
        if (leavingKey.root >= 0)
            leavingKey = Re3Key (leavingKey.root + shared.pitchShiftSemitones % 12, leavingKey.mode);
        shared.endKey = shareableKey (leavingKey);
        shared.key = shareKeyText (shared.startKey, shared.endKey);

        const auto& level = track.levelAnalysis;
        // The track gain needs the distribution level alone, the bus gain both values. A track
        // lacking the integrated one still gets its own gain but leaves the pair list short, which
        // makes busGain return none.
        if (level.isValid() && std::isfinite (level.distributionLevelDb))
        {
            shared.gainDb = trackGainToReferenceLoudness (level.distributionLevelDb);

            if (std::isfinite (level.integratedLufs))
                loudness.emplace_back (level.distributionLevelDb, level.integratedLufs);
        }

        shared.durationSeconds = track.durationSeconds;
        shared.position = (int32_t) i + 1;
        shared.intro = slot.intro;
        shared.closer = slot.closer;

        // The first slot has nothing before it and keeps an empty incoming transition. The
        // explanation receives the profile name taken from the settings, since authored names
        // replace it only after this loop.
        if (i > 0)
        {
            const auto& previous = *resolved[i - 1];
            const bool savedGemPair = gemPairs.count ({ pathKeyFor (previous.getReference()), pathKeyFor (track.getReference()) }) > 0;
            const auto explanation = explainTransition (previous, track, mix.slots[i - 1], slot, settings,
                                                        strategy.transitionProfile, mixBpm, savedGemPair);
            shared.incomingTransition = cleanShareText (explanation.summary, 500);

            const auto& provenance = slot.incomingApproval.transitionProvenance;
            // One transition that is not recorded, or has no provenance, is enough to keep the
            // settings' profile name for the whole Mix.
            if (explanation.recorded && provenance.has_value())
                authoredProfiles.addIfNotAlreadyThere (cleanShareText (provenance->transitionProfileName, 120));
            else
                everyTransitionAuthored = false;
        }

        snapshot.tracks.push_back (std::move (shared));
    }

    // Blank names are dropped first; if none remain, the name from the settings stays. One
    // distinct name is used as it is, and "A" and "B" become "Iterative: A, B".
    authoredProfiles.removeEmptyStrings();
    if (everyTransitionAuthored && authoredProfiles.size() == 1)
        strategy.transitionProfile = authoredProfiles[0];
    else if (everyTransitionAuthored && authoredProfiles.size() > 1)
        strategy.transitionProfile = cleanShareText ("Iterative: " + authoredProfiles.joinIntoString (", "), 120);

    // Joined only now, when the transition profile is final. The key change policy is listed for
    // split tracks only.
    juce::StringArray summary;
    summary.add (strategy.transitionProfile);
    summary.add (strategy.keyMatching);
    summary.add (strategy.bpm);
    if (scope == KeywiseKeyMatchingScope::splitTrack)
        summary.add (strategy.keyChange);
    strategy.summary = summary.joinIntoString (" " + middleDot + " ");

    snapshot.mixBusGainDb = busGain (loudness, snapshot.tracks.size(), snapshot.targetLufs);
    // Comes last because it reads the finished title, byline and tracks. The product page is
    // passed as the link, so the closing label is "Keywise DJ:".
    snapshot.tracklistText = shareTracklistText (snapshot, productPageUrl());
    return result;
}
