/*
 * Turns an ordered list of relation rules into a table that gives the owning rule of a directed
 * key pair in one read, and validates, reorders and converts that list to and from JSON.
 * rebuildPairTable is the centre: it refreshes the rules' masks and then the table, and moving,
 * reading and writing go through it. Validation reads the masks it leaves behind, so the rebuild
 * has to come first. Code that edits the public rules directly must rebuild as well before looking
 * up pairs.
 */
#include "KeywiseTransitionProfile.h"

#include <set>

namespace
{
// The kinds that refer to the source are refused, since this selector describes the source itself.
// The lower bound of 1 rules out an empty set.
bool isValidSourceSelector (const KeywiseModeSelector& selector) noexcept
{
    return selector.kind == KeywiseModeSelector::any
           || (selector.kind == KeywiseModeSelector::set && selector.modes >= 1 && selector.modes <= KeywiseModeSelector::allModes);
}

bool isValidDestinationSelector (const KeywiseModeSelector& selector) noexcept
{
    switch (selector.kind)
    {
        case KeywiseModeSelector::any:
        case KeywiseModeSelector::sameAsSource:
            return true;

        case KeywiseModeSelector::set:
            return selector.modes >= 1 && selector.modes <= KeywiseModeSelector::allModes;

        // A step of 0 is allowed; order has no use with this kind and must be 0.
        case KeywiseModeSelector::relativeToSource:
            return selector.order == 0 && selector.step >= -5 && selector.step <= 5;

        default:
            return false;
    }
}

bool isValidRootSet (uint16_t roots) noexcept
{
    return roots >= 1 && roots <= KeywiseRelationClause::allRoots;
}

// The first problem of one clause, or nullptr.
const char* findClauseProblem (const KeywiseRelationClause& clause) noexcept
{
    if (! isValidSourceSelector (clause.source) || ! isValidDestinationSelector (clause.destination))
        return "Relation rule contains an invalid or empty mode selector";

    if (! isValidRootSet (clause.sourceRoots) || ! isValidRootSet (clause.destinationRoots))
        return "Relation rule contains an invalid or empty tonic set";

    // The range test relies on any being the lowest and parentCircleMove the highest relation
    // value, so a relation added beyond them is refused until the bound moves. The amount is
    // checked for every relation, even any.
    if (clause.tonicRelation < KeywiseTonicRelation::any || clause.tonicRelation > KeywiseTonicRelation::parentCircleMove
        || clause.tonicAmount < -11 || clause.tonicAmount > 11)
        return "Relation rule contains an invalid tonic relationship";

    return nullptr;
}
} // namespace

void KeywiseTransitionProfile::rebuildPairTable()
{
    // Clears every entry, so pairs of rules since disabled, removed or changed do not keep their
    // old owner.
    pairToRule.assign ((size_t) relationPairCount, (int16_t) -1);

    for (size_t index = 0; index < rules.size(); ++index)
    {
        auto& rule = rules[index];
        // Done before the enabled test because validation demands accepted pairs from disabled
        // rules too.
        rule.rebuildMask();

        // The highest index stored is 32767, the largest int16_t; a rule beyond it gets a mask but
        // owns no pair.
        if (! rule.enabled || index >= (size_t) maximumRuleCount)
            continue;

        // The first rule wins: if rules 0 and 2 both accept pair 40, the entry becomes 0 and rule
        // 2 leaves it alone. With rule 0 disabled, the entry becomes 2.
        for (auto pair : rule.acceptedPairs)
            if (pairToRule[(size_t) pair] < 0)
                pairToRule[(size_t) pair] = (int16_t) index;
    }
}

int32_t KeywiseTransitionProfile::ruleIndexForPair (int32_t sourceRoot, int32_t sourceMode,
                                                    int32_t destinationRoot, int32_t destinationMode) const noexcept
{
    const auto pair = statePairIndex (sourceRoot, sourceMode, destinationRoot, destinationMode);

    if (pair < 0 || (size_t) pair >= pairToRule.size())
        return -1;

    const auto index = (int32_t) pairToRule[(size_t) pair];

    // Guards against a table older than the rules, after a rule was disabled or the list
    // shortened. The pair then has no rule until the next rebuild; it does not pass to a later
    // rule here.
    if (index < 0 || (size_t) index >= rules.size() || ! rules[(size_t) index].enabled)
        return -1;

    return index;
}

int KeywiseTransitionProfile::enabledRuleCount() const noexcept
{
    return (int) std::count_if (rules.begin(), rules.end(), [] (const auto& rule) { return rule.enabled; });
}

bool KeywiseTransitionProfile::moveRules (const juce::StringArray& ruleIds, int targetIndex)
{
    if (ruleIds.isEmpty())
        return false;

    const auto ruleCount = (int) rules.size();
    const auto insertion = juce::jlimit (0, ruleCount, targetIndex);
    int selectedCount = 0, before = 0, firstSelected = -1, lastSelected = -1;

    for (int index = 0; index < ruleCount; ++index)
    {
        if (! ruleIds.contains (rules[(size_t) index].id))
            continue;

        ++selectedCount;
        // Counts the selected rules above the insertion point, because taking them out moves that
        // point up by as many places.
        before += index < insertion ? 1 : 0;
        firstSelected = firstSelected < 0 ? index : firstSelected;
        lastSelected = index;
    }

    if (selectedCount == 0)
        return false;

    // Position in the list without the selection. Moving A and C of A B C D E to index 4 gives
    // insertion 4, before 2 and destination 2, so B D E becomes B D A C E.
    const auto destination = juce::jlimit (0, ruleCount - selectedCount, insertion - before);

    // A block without gaps that lands on its own start changes nothing: B and C at 1 and 2 stay
    // put for targets 1, 2 and 3.
    if (lastSelected - firstSelected + 1 == selectedCount && destination == firstSelected)
        return false;

    std::vector<KeywiseRelationRule> selected, remaining;

    // Each id is tested before its rule is moved from, and both lists keep the present order. The
    // emptied rules are replaced below.
    for (auto& rule : rules)
        (ruleIds.contains (rule.id) ? selected : remaining).push_back (std::move (rule));

    remaining.insert (remaining.begin() + destination,
                      std::make_move_iterator (selected.begin()), std::make_move_iterator (selected.end()));
    rules = std::move (remaining);
    // The table stores indices, which now point at different rules.
    rebuildPairTable();
    return true;
}

bool KeywiseTransitionProfile::operator== (const KeywiseTransitionProfile& other) const
{
    return rules == other.rules;
}

bool validateTransitionProfile (const KeywiseTransitionProfile& profile, juce::String& error)
{
    if (profile.rules.empty())
        return setProfileError (error, "Transition profile must contain at least one relation rule");

    if (profile.rules.size() > (size_t) KeywiseTransitionProfile::maximumRuleCount)
        return setProfileError (error, "Transition profile contains too many relation rules");

    if (profile.enabledRuleCount() == 0)
        return setProfileError (error, "Transition profile must enable at least one relation rule");

    // Ids compare exactly; a set keeps the duplicate test fast for the largest profiles.
    std::set<juce::String> seenIds;

    // Disabled rules must pass the same checks as enabled ones.
    for (const auto& rule : profile.rules)
    {
        if (rule.id.trim().isEmpty() || rule.name.trim().isEmpty())
            return setProfileError (error, "Every relation rule must have an ID and name");

        if (! seenIds.insert (rule.id).second)
            return setProfileError (error, "Transition profile contains a duplicate relation-rule ID");

        // A rule with maskDefined set may have no clauses, but those it does have are still
        // checked below.
        if (! rule.maskDefined && rule.clauses.empty())
            return setProfileError (error, "Every declarative relation rule must contain at least one clause");

        for (const auto& clause : rule.clauses)
            if (const auto* problem = findClauseProblem (clause))
                return setProfileError (error, problem);

        if (rule.acceptedPairs.empty())
            return setProfileError (error, "Every relation rule must accept at least one directed state pair");
    }

    return true;
}

juce::var writeTransitionProfile (const KeywiseTransitionProfile& profile)
{
    // The rebuild changes masks and table, which the const parameter does not allow.
    auto rebuilt = profile;
    rebuilt.rebuildPairTable();

    juce::Array<juce::var> rules;

    for (const auto& rule : rebuilt.rules)
        rules.add (writeRelationRule (rule));

    auto* object = new juce::DynamicObject();
    object->setProperty ("rules", rules);
    return juce::var (object);
}

bool readTransitionProfile (const juce::var& value, KeywiseTransitionProfile& profile, juce::String& error)
{
    // A value that is no object and one whose "rules" is missing or not an array end in the same
    // error.
    const auto* ruleValues = value.getDynamicObject() != nullptr ? value["rules"].getArray() : nullptr;

    if (ruleValues == nullptr || ruleValues->isEmpty())
        return setProfileError (error, "Transition profile is missing its relation rules");

    KeywiseTransitionProfile read;
    read.rules.reserve ((size_t) ruleValues->size());

    for (const auto& ruleValue : *ruleValues)
    {
        KeywiseRelationRule rule;

        // The reader gets the same error text to fill, so its sentence reaches the caller
        // unchanged.
        if (! readRelationRule (ruleValue, rule, error))
            return false;

        read.rules.push_back (std::move (rule));
    }

    // Gives the rules just read their masks, without which the validation below could not judge
    // their accepted pairs.
    read.rebuildPairTable();

    if (! validateTransitionProfile (read, error))
        return false;

    profile = std::move (read);
    return true;
}

bool setProfileError (juce::String& error, const juce::String& message)
{
    error = message;
    return false;
}
