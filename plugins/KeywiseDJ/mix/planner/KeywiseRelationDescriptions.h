#pragma once

#include "KeywiseRelationRule.h"

/** One-line summaries of relation rules and their parts, as the Mix page lists rules and clauses.
    English, fixed and never stored: they are rebuilt from the definition each time.
*/

/** "Custom rule - N accepted key transitions" for a mask-defined rule, the clause texts joined by
    " OR ", or "No directed state pairs" for a rule without clauses. */
juce::String describeRelationRule (const KeywiseRelationRule& rule);

/** Source part → destination part - tonic text, e.g. "Any mode → same mode - same tonic". */
juce::String describeRelationClause (const KeywiseRelationClause& clause);

/** "Any mode", the display names of a set in mode-wheel order joined by "/", "Source mode" or
    "same mode", or "mode-wheel step +1 (wrap)". */
juce::String describeModeSelector (const KeywiseModeSelector& selector, bool isSourceSelector);

/** The flat root names joined by "/" in root order from A; empty for all twelve roots or none. */
juce::String describeRootSet (uint16_t roots);
