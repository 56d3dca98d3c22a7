#pragma once

#include "KeywiseMixPlanner.h"
#include "KeywisePlannerGemPairs.h"

#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

/** A request's Library as the row chooser looks it up, made once for every position of a
    tracklist: the first row of each path key, and for each Mix BPM the rows whose tempo fits it
    grouped by their shifted incoming and outgoing keys, so that a position reads only the rows
    with its own keys. The request and its tracks must outlive the index and stay unchanged.
*/
class KeywiseTrackAlternativesIndex
{
public:
    /** rowsByPathKey, when given, is the first row of each path key of the request's tracks, made
        by the caller already; otherwise the index makes it. */
    explicit KeywiseTrackAlternativesIndex (const KeywiseMixPlanner::Request& request,
                                            const std::map<juce::String, int>* rowsByPathKey = nullptr);

    /** The first row with the path key, as findTrackIndexByPathKey finds it. */
    std::optional<size_t> findRow (const juce::String& pathKey) const;

    /** Ascending: the rows without an analysis error whose tempo matches the Mix BPM and whose keys,
        shifted by that match, are the given ones and pass the allowed keys. */
    const std::vector<size_t>& rowsWithKeys (double mixBpm, const Re3Key& incoming, const Re3Key& outgoing);

    /** The request's transition profile as judging reads it, made once. */
    const KeywiseProfileDigest& digest();

    /** The row's unshifted incoming and outgoing keys under the request's scope, as the record
        reads them. */
    const Re3Key& incomingKeyOf (size_t row);
    const Re3Key& outgoingKeyOf (size_t row);

    /** The path key of the row's reference, made at its first use. */
    const juce::String& rowKey (size_t row);

    /** What findPathAuthorization finds for the pair at the position, on path keys: the first
        saved Gem naming it, else the slot's approval or lock. */
    std::optional<KeywiseOriginContext> findAuthorization (int position, const juce::String& sourceKey,
                                                           const juce::String& destinationKey);

private:
    struct BaseKeys
    {
        Re3Key start, end, incoming, outgoing; // unshifted; incoming and outgoing under the scope
    };

    void makeBaseKeys();

    const KeywiseMixPlanner::Request& request;
    const std::map<juce::String, int>* givenRows;
    std::unordered_map<juce::String, size_t> ownRows;
    std::vector<BaseKeys> baseKeys; // made at the first grouping
    std::map<double, std::unordered_map<int32_t, std::vector<size_t>>> rowsByMixBpm;
    std::optional<KeywiseProfileDigest> profileDigest;

    // Every position's candidates are judged against both neighbours, so the keys are made once
    // per index rather than once per judgement.
    std::vector<juce::String> rowKeys;
    std::vector<uint8_t> rowKeyMade;
    std::optional<KeywisePlannerSlotKeys> slotKeys;

    struct GemKeys
    {
        juce::String source, destination;
        int32_t rank = 0;
    };

    std::optional<std::vector<GemKeys>> gemKeys;
};

/** The Mix page's row chooser: the tracks that could take a position's place without changing any
    key or transition of the tracklist (same shifted incoming and outgoing keys, a tempo that fits
    the Mix BPM, accepted transitions on both sides), the current track among them, best track score
    first. Exclusions, the group filter and the source playlist apply; a locked position offers only
    its own track. Reads the request without changing it, polls no cancellation, runs on the
    caller's thread.
*/
std::vector<size_t> findTrackAlternatives (const KeywiseMixPlanner::Request& request, int position);

/** The same with an index of the request that serves every position. */
std::vector<size_t> findTrackAlternatives (const KeywiseMixPlanner::Request& request, int position,
                                           KeywiseTrackAlternativesIndex& index);
