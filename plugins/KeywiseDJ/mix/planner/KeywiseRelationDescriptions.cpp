/*
 * Turns a rule, its clauses and their parts into the one-line English texts shown to the user.
 * describeRelationRule picks the form for the whole rule, and each clause is put together from a
 * source side, an arrow, a destination side and the tonic move. Selector kinds and tonic relations
 * outside their enumerations yield empty text instead of failing.
 */
#include "KeywiseRelationDescriptions.h"

namespace
{
// U+2192 RIGHTWARDS ARROW.
constexpr const char* arrowUtf8 = "\xe2\x86\x92";

// The number carries its own minus sign, so only the others need one.
juce::String signedNumber (int32_t value)
{
    // Zero counts as positive: 3 gives "+3", 0 gives "+0" and -2 gives "-2".
    return (value >= 0 ? "+" : "") + juce::String (value);
}

// The separating space is added only when there is root text, so a side that accepts all twelve
// roots begins directly with its mode text.
juce::String describeSide (uint16_t roots, const KeywiseModeSelector& selector, bool isSourceSelector)
{
    const auto rootText = describeRootSet (roots);
    return (rootText.isNotEmpty() ? rootText + " " : juce::String()) + describeModeSelector (selector, isSourceSelector);
}

juce::String describeTonic (int32_t relation, int32_t amount)
{
    switch (relation)
    {
        case KeywiseTonicRelation::any:
            return "any tonic move";

        case KeywiseTonicRelation::sameAsSource:
            return "same tonic";

        case KeywiseTonicRelation::chromaticInterval:
            return "chromatic " + signedNumber (amount) + " st";

        // Zero is taken out first because it has no direction to name. Otherwise the words carry
        // the sign: -1 gives "1 fifth counter-clockwise", 2 gives "2 fifths clockwise".
        case KeywiseTonicRelation::circleMove:
            if (amount == 0)
                return "same tonic";

            return juce::String (std::abs (amount)) + (std::abs (amount) == 1 ? " fifth " : " fifths ")
                   + (amount > 0 ? "clockwise" : "counter-clockwise");

        case KeywiseTonicRelation::parentCircleMove:
            return "parent key " + signedNumber (amount) + " fifths";

        default:
            return {};
    }
}
} // namespace

juce::String describeRelationRule (const KeywiseRelationRule& rule)
{
    // The count comes from the accepted pairs, so it is right only after they were rebuilt from
    // the mask.
    if (rule.maskDefined)
        return "Custom rule - " + juce::String ((int) rule.acceptedPairs.size()) + " accepted key transitions";

    if (rule.clauses.empty())
        return "No directed state pairs";

    juce::StringArray clauseTexts;

    for (const auto& clause : rule.clauses)
        clauseTexts.add (describeRelationClause (clause));

    return clauseTexts.joinIntoString (" OR ");
}

// The arrow goes through fromUTF8 because a juce::String made directly from a char pointer expects
// plain ASCII.
juce::String describeRelationClause (const KeywiseRelationClause& clause)
{
    return describeSide (clause.sourceRoots, clause.source, true) + " " + juce::String::fromUTF8 (arrowUtf8) + " "
           + describeSide (clause.destinationRoots, clause.destination, false) + " - "
           + describeTonic (clause.tonicRelation, clause.tonicAmount);
}

juce::String describeModeSelector (const KeywiseModeSelector& selector, bool isSourceSelector)
{
    switch (selector.kind)
    {
        case KeywiseModeSelector::any:
            return "Any mode";

        case KeywiseModeSelector::set:
        {
            juce::StringArray names;

            // Two numberings meet here: the walk follows the mode wheel, which sets the order of
            // the names, while the bit tested is the relation-mode index.
            for (auto mode : canonicalKeyModeOrder)
                if ((selector.modes & (1u << relationModeIndex (mode))) != 0)
                    names.add (getModeName (mode));

            return names.joinIntoString ("/");
        }

        case KeywiseModeSelector::sameAsSource:
            return isSourceSelector ? "Source mode" : "same mode";

        case KeywiseModeSelector::relativeToSource:
            return "mode-wheel step " + signedNumber (selector.step) + (selector.wrap ? " (wrap)" : " (no wrap)");

        default:
            return {};
    }
}

juce::String describeRootSet (uint16_t roots)
{
    if (roots == KeywiseRelationClause::allRoots)
        return {};

    juce::StringArray names;

    for (int root = 0; root < 12; ++root)
        if ((roots & (1u << root)) != 0)
            names.add (getRootName (root));

    return names.joinIntoString ("/");
}
