#pragma once

#include "KeywiseRelationClause.h"

#include <bitset>
#include <vector>

/** One directed pair per bit, indexed as statePairIndex numbers them. */
using KeywiseRelationMask = std::bitset<relationPairCount>;

/** A named set of directed key transitions that the planner may place: defined by clauses, or
    directly by its mask. Either way the accepted pairs are kept as a mask and as an ascending list,
    so that planning never evaluates a clause. A plain value.
*/
struct KeywiseRelationRule
{
    juce::String id; // unique within a profile
    juce::String name;
    juce::String description; // may be empty
    bool enabled = true;
    bool maskDefined = false; // true: the mask is the definition and there are no clauses
    std::vector<KeywiseRelationClause> clauses;
    KeywiseRelationMask mask;
    std::vector<int16_t> acceptedPairs; // the set mask bits, ascending; rebuilt, never edited

    /** Recomputes a clause-defined rule's mask from its clauses (a mask-defined rule keeps its own),
        then the accepted pairs. Owners call it after editing clauses. */
    void rebuildMask();

    void rebuildAcceptedPairs();

    /** 1296 lower-case hexadecimal digits; digit k holds pairs 4k..4k+3, pair 4k+i in bit i. */
    juce::String maskToHex() const;

    /** Makes the rule mask-defined with the decoded mask (clauses dropped); false, with the rule
        unchanged, unless the text is exactly 1296 hexadecimal digits of either case. */
    bool setMaskFromHex (const juce::String& text);

    /** For the self-checks: switches to mask definition and adds root r dorian → root r aeolian for
        every root. */
    void addTestPairs();

    /** Texts exactly, flags, clauses and masks; the accepted-pair list follows from the mask. */
    bool operator== (const KeywiseRelationRule& other) const;
    bool operator!= (const KeywiseRelationRule& other) const { return ! operator== (other); }
};

/** The rule object; the mask text is written as it stands, so callers rebuild the rule first (the
    profile writer does). */
juce::var writeRelationRule (const KeywiseRelationRule& rule);

/** Reads a rule object; on failure the sentence goes into error and the rule is unchanged. */
bool readRelationRule (const juce::var& value, KeywiseRelationRule& rule, juce::String& error);
