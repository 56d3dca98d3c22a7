#pragma once

#include <juce_core/juce_core.h>

/** The one check of Mix, revision and preset ids read from disk: 32 hexadecimal digits of either
    case, or 36 characters of hexadecimal digits and "-" with "-" at positions 8, 13, 18 and 23 (the
    dashed UUID form). Ids become file names, so anything else is refused before it reaches a path. */
bool isValidMixIdentifier (const juce::String& text);
