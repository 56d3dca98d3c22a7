#pragma once

#include "KeywiseRelationRule.h"

/** The ordered relation rules of a Mix and the table that names, for every directed pair of keys,
    the first enabled rule that accepts it. Order is priority; the planner and the evaluation only
    read the table. A plain value without locks.
*/
struct KeywiseTransitionProfile
{
    /** Validation refuses more rules, so that every rule of a valid profile fits a 16-bit table entry. */
    static constexpr int maximumRuleCount = 32768;

    std::vector<KeywiseRelationRule> rules;
    std::vector<int16_t> pairToRule = std::vector<int16_t> ((size_t) relationPairCount, (int16_t) -1); // -1 = no rule

    /** Rebuilds every rule's mask, enabled or not, then hands each pair to the first enabled rule
        that accepts it. Owners call it after changing rules, their order or their flags. */
    void rebuildPairTable();

    /** The index of the enabled rule that owns the pair, or -1 (also for keys outside the relation
        space and for a table entry that no longer names an enabled rule). */
    int32_t ruleIndexForPair (int32_t sourceRoot, int32_t sourceMode, int32_t destinationRoot, int32_t destinationMode) const noexcept;

    int enabledRuleCount() const noexcept;

    /** Moves the rules with the given ids, in their present order, as one block before the rule now
        at targetIndex (past the end: to the end), and rebuilds the table; false when nothing moved. */
    bool moveRules (const juce::StringArray& ruleIds, int targetIndex);

    /** The same rules in the same order; the table is not compared. */
    bool operator== (const KeywiseTransitionProfile& other) const;
    bool operator!= (const KeywiseTransitionProfile& other) const { return ! operator== (other); }
};

/** Whether the profile can be used and stored; the first problem goes into error as a sentence.
    It reads the cached masks, so callers rebuild the table first. */
bool validateTransitionProfile (const KeywiseTransitionProfile& profile, juce::String& error);

/** {"rules": [...]} from a rebuilt copy, so every mask text matches its clauses. */
juce::var writeTransitionProfile (const KeywiseTransitionProfile& profile);

/** Reads, rebuilds and validates a profile; the caller's profile is replaced only on success. */
bool readTransitionProfile (const juce::var& value, KeywiseTransitionProfile& profile, juce::String& error);

/** Stores the message in error and gives false, for the readers' failure returns. */
bool setProfileError (juce::String& error, const juce::String& message);
