// The texts of a Mix table row: the incoming-transition line under the file name, the two-line
// BPM cell that says how the Mix plays the track, the BPM limit, and the row tooltip that explains
// the row in full. They read the working document, the Library and the row caches and change
// nothing.

#include "KeywiseMixComponent.h"

#include "KeywiseLockedSequences.h"
#include "KeywiseStarRating.h"
#include "PluginEmbeddedFonts.h"
#include "PluginPathText.h"

#include <cmath>

namespace
{
const juce::String middleDot = juce::String::charToString ((juce::juce_wchar) 0x00B7);
const juce::String star = juce::String::charToString ((juce::juce_wchar) 0x2605);

juce::Colour brightRed()
{
    // 0xFFFF0000 made brighter by 0.35: each channel 255 - (255 - c) / 1.35, truncated.
    const auto lift = [] (int c) { return (juce::uint8) (255.0 - (255.0 - c) / 1.35); };
    // Red stays at 255, while green and blue come out at 66: 255 / 1.35 is 188.9, and 255 - 188.9
    // is cut to 66.
    return juce::Colour (lift (255), lift (0), lift (0), (juce::uint8) 255);
}

// One decimal with trailing zeros and then a trailing point removed: 127.5, 64.
juce::String trimmedOneDecimal (double value)
{
    // One decimal is fixed first, so 64.0 becomes "64.0", then "64.", then "64". 100.0 gives
    // "100", because trimming the zeros stops at the point.
    auto text = juce::String (value, 1);

    // The zeros may go only behind a decimal point. Without this test a whole number such as "120"
    // would lose its last digit.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text;
}

juce::String twoDecimals (double value)
{
    return juce::String (value, 2);
}
} // namespace

// A negative value brings its own minus sign and zero gets none, so the plus is added for positive
// values alone. The decimals are kept as asked: 2.5 with two decimals reads "+2.50 dB", unlike
// trimmedOneDecimal().
juce::String formatGainDb (double gainDb, int decimals)
{
    return (gainDb > 0.0 ? "+" : "") + juce::String (gainDb, decimals) + " dB";
}

//==============================================================================
KeywiseMixComponent::TransitionLine KeywiseMixComponent::getTransitionLine (int row) const
{
    auto& manager = host.getLookAndFeelManager();
    const auto emphasised = isRowHighlighted (row);
    // This default look is what a row outside the Mix gets back, with empty text. The cases below
    // replace parts of it, and the later ones win.
    TransitionLine line { {}, manager.getDerivedColour (3).withAlpha ((juce::uint8) (emphasised ? 255 : 214)), regularFont10_5 };

    if (row < 0 || (size_t) row >= document.slots.size())
        return line;

    if (row == 0)
    {
        line.text = "Opening track";
        return line;
    }

    // Explanations are stored per transition, so the one leading into row 1 is at index 0. The
    // list is checked by its own size because it is a separate cache from the slots. Row 0 has
    // already returned, so the subtraction cannot wrap.
    if ((size_t) row - 1 < transitionExplanations.size())
    {
        const auto& explanation = transitionExplanations[(size_t) row - 1];
        line.text = explanation.summary;

        // A recorded transition keeps its summary and the default look. The verdict in `current`
        // changes the line for the others only.
        if (! explanation.recorded)
        {
            if (! explanation.current.accepted)
            {
                line.text = "No compatible transition under current rules";
                line.colour = brightRed();
            }
            else if (explanation.current.origin == KeywiseTransitionOrigin::manualEdit)
            {
                // A transition accepted through a manual edit keeps its summary and is set apart
                // by bold type and a slightly stronger alpha, 219 instead of 214 on a plain row.
                line.font = getEmbeddedBoldFont (regularFont10_5);
                line.colour = manager.getDerivedColour (3).withAlpha ((juce::uint8) (emphasised ? 255 : 219));
            }
        }
    }

    const auto* gem = findSavedGemForTransition (row);

    if (gem != nullptr)
    {
        // A summary that already opens with "Saved gem" is left alone, so the row does not say it
        // twice. Otherwise a gem of rank 4 puts "GEM 4★ · " in front, and a rank outside 1 to 5
        // gives "GEM" without a number.
        if (! line.text.startsWithIgnoreCase ("Saved gem"))
        {
            juce::String prefix ("GEM");

            if (gem->rank >= 1 && gem->rank <= 5)
                prefix << " " << gem->rank << star;

            line.text = prefix + " " + middleDot + " " + line.text;
        }

        // The gem look comes last and replaces both the red of a refused transition and the bold
        // of a manual edit. The wording chosen above stays behind the prefix.
        line.colour = emphasised ? manager.getDerivedColour (3) : manager.getDerivedColour (0);
        line.font = regularFont10_5;
    }

    // The line starts with a diamond for a saved gem and with a right arrow otherwise. The opening
    // track has returned earlier and carries neither.
    line.text = juce::String::charToString ((juce::juce_wchar) (gem != nullptr ? 0x25C6 : 0x2192)) + "  " + line.text;
    return line;
}

// Builds the cell in layers: the tempo the strategy assumes, then the fit to the Mix BPM, then the
// BPM limit, then the mark of a manual BPM. Each layer may replace or extend the second line, so
// their order decides what the user reads.
std::pair<juce::String, juce::String> KeywiseMixComponent::getBpmCellTexts (int row) const
{
    const auto* track = findTrackAtRow (row);

    if (track == nullptr)
        return {};

    const auto strategy = document.settings.match.bpmStrategy;
    const auto bpm = track->getEffectiveBpm();
    // A tempo that is zero, negative, infinite or not a number counts as not detected and must not
    // reach the strategy's calculation below.
    const auto valid = std::isfinite (bpm) && bpm > 0.0;

    juce::String main = strategy == KeywiseBpmStrategy::none ? formatBpm (bpm)
                                                             : (valid ? formatBpmNumber (strategyBpm (bpm, strategy)) : juce::String ("-"));
    juce::String secondary = valid ? "native" : "not detected";

    // Without a strategy or a Mix BPM there is nothing to fit the track to, and the two texts
    // chosen above stand.
    if (const auto mixBpm = getMixBpm(); strategy != KeywiseBpmStrategy::none && mixBpm.has_value())
    {
        const auto fit = matchTrackBpm (bpm, *mixBpm, document.settings.match);
        const auto shiftText = (fit.pitchShiftSemitones >= 0 ? "+" : "") + juce::String (fit.pitchShiftSemitones) + " st";

        if (! fit.matched)
        {
            // The first line keeps the strategy's own tempo here, since no playback rate is
            // applied to a track that does not fit.
            secondary = "outside mix range";
        }
        else
        {
            if (strategy == KeywiseBpmStrategy::pitchShift)
            {
                // Pitch shift is the one strategy whose first line shows the altered tempo: an
                // assumed 120 BPM at a rate of 1.05 reads 126.
                main = formatBpmNumber (strategyBpm (bpm, strategy) * fit.playbackRate);
                secondary = fit.pitchShiftSemitones == 0 ? juce::String ("native") : shiftText;
            }
            else if (strategy == KeywiseBpmStrategy::keylock)
            {
                secondary = "keylock";
            }
            else
            {
                secondary = fit.pitchShiftSemitones == 0 ? juce::String ("native") : shiftText;
            }

            // A tempo relation takes the place of a bare "native" but is added behind any other
            // text, as in "+2 st · " and then the relation.
            if (const auto relation = bpmRelationName (fit.comparisonMultiplier); relation.isNotEmpty())
                secondary = secondary == "native" ? relation : secondary + " " + middleDot + " " + relation;
        }
    }

    // A broken BPM limit outranks everything the fit had to say, including "outside mix range".
    if (getBpmLimitText (row).isNotEmpty())
        secondary = "BPM limit";

    // The manual mark comes last so that it survives the limit: "native" turns into "manual",
    // while other texts gain an M, as in "BPM limit · M".
    if (track->bpmOverride.has_value())
        secondary = secondary == "native" ? juce::String ("manual") : secondary + " " + middleDot + " M";

    return { main, secondary };
}

// An empty answer means there is no limit to report; the BPM cell and the tooltip both test for
// that. Strategy none and a track that the Library does not hold end there at once.
juce::String KeywiseMixComponent::getBpmLimitText (int row) const
{
    const auto* track = findTrackAtRow (row);

    if (document.settings.match.bpmStrategy == KeywiseBpmStrategy::none || track == nullptr)
        return {};

    // The opening row has no predecessor and is compared with itself, so no tempo jump arises from
    // it.
    const auto* previous = row >= 1 ? findTrackAtRow (row - 1) : track;
    const auto mixBpm = getMixBpm();
    // The tempo checked is the Mix BPM or, when there is none, the track's own BPM after rounding.
    const auto bpm = mixBpm.has_value() ? *mixBpm : roundedBpm (track->getEffectiveBpm());

    // A predecessor that cannot be found in the Library is passed on as 0.0.
    return checkBpmAllowances (previous != nullptr ? previous->getEffectiveBpm() : 0.0, track->getEffectiveBpm(), bpm,
                               document.settings.match);
}

//==============================================================================
juce::String KeywiseMixComponent::getCellTooltip (int row, int columnId)
{
    const auto slotCount = (int) document.slots.size();

    // The table has one more row than the Mix has tracks, at index slotCount: with five tracks it
    // is row 5. This test must come before the range check, which would give it no tooltip.
    if (slotCount > 0 && row == slotCount)
        return "Choose the next track by parent key, mode, and an auditioned chord";

    if (row < 0 || row >= slotCount)
        return {};

    const auto& slot = document.slots[(size_t) row];
    const auto* track = findTrackAtRow (row);

    // Until the Library is current a missing record proves nothing, so the tooltip speaks of
    // loading and does not call the track unavailable.
    if (track == nullptr)
        return libraryCurrent ? displayTextOfPath (slot.path) + "\nUnavailable in the ready library"
                              : juce::String ("Loading Library...\nTrack availability will be checked when loading is complete.");

    const auto& match = document.settings.match;
    const auto strategy = match.bpmStrategy;
    const auto bpm = track->getEffectiveBpm();
    const auto fit = getTrackBpmMatch (*track);
    const auto mixBpm = getMixBpm();
    const auto relation = bpmRelationName (fit.comparisonMultiplier);
    juce::String text;

    if (track->isSharedCollectionTrack())
    {
        text << track->fileName << "\nShared collection: " << track->sharedCollectionName;

        if (track->groupName.isNotEmpty())
            text << "\nCollection group: " << track->groupName;

        text << "\nAudio: Not in local library";
    }
    else
    {
        text << displayTextOfPath (track->path);
    }

    text << "\nKey: " << getRowKeyText (*track);

    // With a manual correction both tempos are listed: getEffectiveBpm() gives the used one, and
    // track->bpm still holds the detected one.
    if (track->bpmOverride.has_value())
        text << "\nUsed BPM: " << formatBpm (bpm) << " (manual correction)";

    text << "\nDetected BPM: " << formatBpm (track->bpm);

    if (const auto limit = getBpmLimitText (row); limit.isNotEmpty())
        text << "\n"
             << limit;

    if (strategy != KeywiseBpmStrategy::none && bpm > 0.0)
        text << "\nAssumed BPM: " << formatBpmNumber (strategyBpm (bpm, strategy));

    // The compared tempo is the assumed BPM times the multiplier, rounded: 70 with a multiplier of
    // 2 is compared as 140.
    if (relation.isNotEmpty())
        text << "\nBPM match: " << relation << " (compared as "
             << formatBpmNumber (std::round (strategyBpm (bpm, strategy) * fit.comparisonMultiplier)) << " BPM before any pitch shift)";

    text << "\nDuration: " << formatDuration (track->durationSeconds, "-");
    text << "\nPersonal rating: " << formatStarRating (track->personalRating);

    // The choice index counts from zero and is negative when there is none; index 1 of 3 reads "2
    // of 3".
    if (const auto choice = getSameKeyChoiceIndex (row); choice >= 0 && getSameKeyChoiceCount (row) > 1)
        text << "\nSame-key track choice: " << (choice + 1) << " of " << getSameKeyChoiceCount (row);

    if (strategy == KeywiseBpmStrategy::roundedMatch && bpm > 0.0)
    {
        text << "\nMix playback: Native";
    }
    else if (strategy == KeywiseBpmStrategy::pitchShift && mixBpm.has_value())
    {
        text << "\nDetected key: " << track->getDisplayKey (false) << "\nMix playback: ";

        if (fit.matched)
        {
            if (fit.pitchShiftSemitones != 0)
            {
                text << trimmedOneDecimal (strategyBpm (bpm, strategy) * fit.playbackRate) << " BPM";

                if (relation.isNotEmpty())
                    text << " (" << formatBpmNumber (fit.effectiveBpm) << " BPM " << relation << " equivalent)";
            }
            else
            {
                text << "Native (assumed " << formatBpmNumber (strategyBpm (bpm, strategy)) << " BPM)";
            }

            // This is the unrounded shift, printed even where the whole-semitone shift is zero and
            // the playback above reads "Native".
            text << "\nPitch adjustment: " << (fit.exactSemitones >= 0.0 ? "+" : "") << twoDecimals (fit.exactSemitones) << " semitones";
        }
        else
        {
            text << "Native (outside current BPM rule)";
        }
    }
    else if (strategy == KeywiseBpmStrategy::keylock)
    {
        // Keylock aims at the Mix BPM; without one the track's own tempo takes its place.
        const auto planned = strategyBpm (mixBpm.has_value() ? *mixBpm : bpm, strategy);

        if (fit.matched)
        {
            // Dividing by the multiplier leads from the compared tempo back to the track's own
            // count: a plan of 140 with a multiplier of 2 reads 70 BPM, with 140 given as the
            // equivalent.
            text << "\nPlanned BPM: " << trimmedOneDecimal (planned / fit.comparisonMultiplier) << " with keylock";

            if (relation.isNotEmpty())
                text << "; " << formatBpmNumber (planned) << " BPM " << relation << " equivalent";

            text << "; original key preserved";
        }

        text << "\nBPM allowances: " << (match.includeHalfDoubleTime ? "Target-relative normalized original rounded tempos" : "Original rounded tempos")
             << "\nKWX preview: Original tempo and key";
    }

    // `first` counts from zero and `end` is one past the last row, so a run with first 2 and end 5
    // reads "tracks 3-5".
    if (const auto run = lockedRunAt (document.slots, row))
        text << "\nSegment " << (int) run->runNumber << ": tracks " << (run->first + 1) << "-" << run->end
             << (run->locked ? " (locked)" : " (unlocked)");

    if (slot.locked)
        text << "\nLocked: Generate Tracklist keeps this track.\nLocked sequences can move unless pinned by Intro or Closer."
                "\nChoose Unlock Track in the Mix track menu to allow replacement.";

    if (slot.intro)
        text << "\nIntro: automatic generation cannot place a track before this one";

    if (slot.closer)
        text << "\nCloser: automatic generation cannot place a track after this one";

    if (columnId == gainColumn)
    {
        if (const auto* analysis = getLevelAnalysis (track->getReference()))
        {
            const auto gain = trackGainToReferenceLoudness (analysis->distributionLevelDb);
            text << "\nRecommended track gain: " << formatGainDb (gain, 2)
                 << "\nECMA-418 weighted momentary distribution center: " << twoDecimals (analysis->distributionLevelDb) << " dB"
                 << "\n10th-95th percentile span: " << twoDecimals (analysis->lowerPercentileLevelDb) << " to "
                 << twoDecimals (analysis->upperPercentileLevelDb) << " dB"
                 << "\nFixed ECMA track reference: " << twoDecimals (-14.0) << " dB";

            // A loudness that is not finite stands for one not measured, and no sum may be built
            // on it. Otherwise the gain is simply added: -16.00 LUFS with +2.50 dB gives -13.50
            // LUFS.
            if (! std::isfinite (analysis->integratedLufs))
                text << "\nK-weighted integrated loudness has not been analyzed; rescan this track to calculate Mix pre-limiter gain";
            else
                text << "\nK-weighted integrated loudness: " << twoDecimals (analysis->integratedLufs) << " LUFS\nAfter track gain: "
                     << twoDecimals (gain + analysis->integratedLufs) << " LUFS";

            // The Mix gain is shown only when every track of the plan has been measured; a figure
            // from part of the Mix would change with the next scan.
            if (const auto plan = computeLoudnessPlan(); plan.measuredCount > 0 && plan.measuredCount == plan.trackCount
                                                         && std::isfinite (plan.level) && std::isfinite (plan.busGain))
                text << "\nCurrent Mix pre-limiter gain: " << formatGainDb (plan.busGain, 2);

            text << "\nTrack recommendations remain fixed when the Mix changes.";
        }
        else
        {
            text << "\nECMA-418 weighted level has not been analyzed; rescan this track to calculate it";
        }
    }

    if (row >= 1 && (size_t) row - 1 < transitionExplanations.size() && transitionExplanations[(size_t) row - 1].details.isNotEmpty())
        text << "\n"
             << transitionExplanations[(size_t) row - 1].details;

    if (const auto* gem = findSavedGemForTransition (row))
        text << "\nSaved gem " << middleDot << " " << (gem->rank >= 1 ? "Personal rating " : "") << formatStarRating (gem->rank);

    return text;
}
