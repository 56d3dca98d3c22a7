#pragma once

#include "KeywiseMixPlanner.h"
#include "KeywisePlannerGemPairs.h"

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

/** What the row chooser reads of a Library whatever the tracklist, kept by its owner across
    indexes (the Mix page keeps one across its rebuilds): each row's unshifted keys under the key
    matching scope, its path key once made, and for each Mix BPM asked for the rows whose tempo fits
    it grouped by their shifted incoming and outgoing keys. It holds for one Library content and the
    settings it reads; an index given it drops what it holds when either changed.
*/
class KeywiseTrackAlternativesTables
{
public:
    KeywiseTrackAlternativesTables();
    ~KeywiseTrackAlternativesTables();
    KeywiseTrackAlternativesTables (KeywiseTrackAlternativesTables&&) noexcept;
    KeywiseTrackAlternativesTables& operator= (KeywiseTrackAlternativesTables&&) noexcept;

    /** Makes the rows' keys ahead of the first index that reads them, as an index of a request
        over the tracks with these match settings would; what is made for the same ones stays. */
    void prepare (const std::vector<KeywiseTrackRecord>* tracks, uint64_t libraryRevision, const KeywiseMatchSettings& settings);

    /** Whether prepare with these has nothing left to make. */
    bool isPreparedFor (const std::vector<KeywiseTrackRecord>* tracks, uint64_t libraryRevision,
                        const KeywiseMatchSettings& settings) const;

private:
    friend class KeywiseTrackAlternativesIndex;

    struct BaseKeys
    {
        Re3Key start, end, incoming, outgoing; // unshifted; incoming and outgoing under the scope
        double bpm = 0.0;                      // effective
        bool analysed = false;                 // without an analysis error
    };

    // What the tables are made from: the tracks, their content and the settings they read.
    struct Basis
    {
        const std::vector<KeywiseTrackRecord>* tracks = nullptr;
        size_t trackCount = 0;
        uint64_t libraryRevision = 0;
        int32_t keyMatchingScope = 0, bpmStrategy = 0, pitchShiftMaximumSemitones = 0, maximumBpmAdjustment = 0;
        double pitchShiftToleranceCents = 0.0;
        bool includeHalfDoubleTime = false;
        uint16_t allowedRoots = 0;
        uint8_t allowedModes = 0;

        static Basis of (const std::vector<KeywiseTrackRecord>* tracks, uint64_t libraryRevision, const KeywiseMatchSettings& settings);
        bool operator== (const Basis& other) const noexcept;
    };

    void use (const std::vector<KeywiseTrackRecord>* tracks, uint64_t libraryRevision, const KeywiseMatchSettings& settings);
    void makeBaseKeys();
    const BaseKeys& keysOf (size_t row);
    const std::vector<size_t>& rowsWithKeys (double mixBpm, int32_t keyPair, const KeywiseMatchSettings& settings);
    const juce::String& rowKey (size_t row);

    std::optional<Basis> basis;
    std::vector<BaseKeys> baseKeys; // made at the first use
    std::map<double, std::unordered_map<int32_t, std::vector<size_t>>> rowsByMixBpm;
    std::vector<juce::String> rowKeys;
    std::vector<uint8_t> rowKeyMade;
};

/** A request's Library as the row chooser looks it up, made once for every position of a
    tracklist: the first row of each path key, and for each Mix BPM the rows whose tempo fits it
    grouped by their shifted incoming and outgoing keys, so that a position reads only the rows
    with its own keys. The request and its tracks must outlive the index and stay unchanged.
*/
class KeywiseTrackAlternativesIndex
{
public:
    /** rowsByPathKey, when given, is the first row of each path key of the request's tracks, made
        by the caller already; otherwise the index makes it. keptTables, when given, are the
        caller's tables of the request's tracks, whose content libraryRevision names (a caller
        raises it whenever the tracks change); otherwise the index makes its own. */
    explicit KeywiseTrackAlternativesIndex (const KeywiseMixPlanner::Request& request,
                                            const std::map<juce::String, int>* rowsByPathKey = nullptr,
                                            KeywiseTrackAlternativesTables* keptTables = nullptr, uint64_t libraryRevision = 0);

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
    const KeywiseMixPlanner::Request& request;
    const std::map<juce::String, int>* givenRows;
    std::unordered_map<juce::String, size_t> ownRows;
    KeywiseTrackAlternativesTables ownTables;
    KeywiseTrackAlternativesTables& tables;
    std::optional<KeywiseProfileDigest> profileDigest;

    // Every position's candidates are judged against both neighbours, so the slots' and Gems' keys
    // are made once per index rather than once per judgement.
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
