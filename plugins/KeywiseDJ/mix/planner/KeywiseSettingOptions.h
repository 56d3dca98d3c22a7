#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The fixed texts of one enumerated Mix setting value: the id stored in documents, the label shown
    in lists and explanations, and the Mix page's tooltip. The tables here are the only source of
    these texts. All three are empty for a value outside its table.
*/
struct KeywiseSettingOption
{
    juce::String id;
    juce::String label;
    juce::String tooltip;
};

KeywiseSettingOption bpmStrategyOption (int value);
KeywiseSettingOption keyMatchingScopeOption (int value);
KeywiseSettingOption keyChangePolicyOption (int value);

/** The key model's id and display name (KeywiseKeyModel) with its description as the tooltip. */
KeywiseSettingOption keyModelOption (int value);

juce::String bpmStrategyId (int value);
juce::String bpmStrategyLabel (int value);

/** "automatic" or "optimal"; empty outside the table. The Mix page owns the labels. */
juce::String searchModeId (int value);

/** The first value whose id equals the text byte for byte (no trimming, case-sensitive); none
    otherwise. Callers turn none into their own sentence. */
std::optional<int32_t> parseBpmStrategy (const juce::String& text);
std::optional<int32_t> parseKeyMatchingScope (const juce::String& text);
std::optional<int32_t> parseKeyChangePolicy (const juce::String& text);
std::optional<int32_t> parseSearchMode (const juce::String& text);
