#pragma once

// The parsed form of a Library search text: the words to look for as one phrase, and the BPM
// interval of its "bpm:" clauses ("bpm:128", "bpm: >= 126.5", "bpm:120-128", several narrowing
// each other). A value typed without decimals matches the BPM rounded to whole numbers, one typed
// with decimals at that many decimals. A malformed clause makes the filter match nothing.

#include "KeywiseTrackRecord.h"

#include <limits>
#include <string>
#include <string_view>

struct KeywiseLibrarySearchFilter
{
    /** The text outside the clauses, trimmed; the pieces before clauses joined by one space. */
    juce::String words;
    /** Accepted effective BPMs: minimum inclusive, maximum exclusive. */
    double minimumBpm = 0.0;
    double maximumBpm = std::numeric_limits<double>::infinity();
    bool hasBpmClause = false;
    bool valid = true;

    static KeywiseLibrarySearchFilter parse (const juce::String& searchText);

    /** False for an invalid filter; true without a clause; else whether the effective BPM is a
        finite number above 0 inside the interval. */
    bool matchesBpm (const KeywiseTrackRecord& track) const;

    /** matchesBpm for a track whose effective BPM is given: a query can test a row before decoding it. */
    bool matchesEffectiveBpm (double bpm) const;

    /** matchesBpm, and the words occurring (Unicode case ignored, "\" read as "/") in the local
        path, parent path or Finder tags, or in the file name, extension, key texts, group and
        collection names or any identity value or store id. */
    bool matches (const KeywiseTrackRecord& track) const;

    /** The texts that matches searches, without the Finder tags, upper-cased and joined by NUL
        bytes (UTF-8): made once per track, they let a search over many tracks be a byte search. */
    static std::string makeSearchTexts (const KeywiseTrackRecord& track);

    /** matches, for a track whose makeSearchTexts are given (its Finder tags are still read from
        the track). */
    bool matchesSearchTexts (const KeywiseTrackRecord& track, std::string_view searchTexts) const;

    /** Whether every track that matches this filter matches the other one as well. */
    bool narrows (const KeywiseLibrarySearchFilter& other) const;

private:
    juce::String needle; // the words upper-cased, backslashes as slashes
    std::string needleBytes;
};

/** KeywiseLibrarySearchFilter::parse (searchText).matches (track). */
bool trackMatchesSearch (const KeywiseTrackRecord& track, const juce::String& searchText);
