/*
 * Turns the stored number of a Mix setting into its texts, and an id from a document back into the
 * number. A row's position in its table is the value, so optionAt indexes and parseOption searches
 * the same rows, and an id written for a value parses back to that value. The public functions
 * bind a table to one of these two templates, except keyModelOption, which joins the descriptions
 * here with ids and names from the key model. Reordering rows changes what stored numbers mean.
 */
#include "KeywiseSettingOptions.h"

#include "KeywiseKeyModel.h"

#include <iterator>

namespace
{
// The texts must stay ASCII, because optionAt hands them to juce::String's char pointer
// constructor, which expects plain ASCII.
struct OptionRow
{
    const char* id;
    const char* label;
    const char* tooltip;
};

// Rows in value order: the index is the stored value.
constexpr OptionRow bpmStrategyRows[] {
    { "none", "Ignore BPM", "Match keys without considering BPM. Tracks play at their original tempo." },
    { "rounded-match", "Same Mix BPM", "Match rounded BPM within the allowances below. Playback and keys stay unchanged." },
    { "pitch-shift", "Same Mix BPM + pitch shifts",
      "Also allow semitone speed changes. Allowances use the resulting BPM; keys shift with playback." },
    { "keylock", "Same Mix BPM + keylock", "Allowances compare original BPMs. Plan keylock at Mix BPM; preview at original tempo." },
};

constexpr OptionRow keyMatchingScopeRows[] {
    { "split-track", "Start / end keys", "Uses outgoing second-half and incoming first-half keys." },
    { "whole-track", "Whole-track key", "Detects one key from duration-weighted full-track evidence." },
};

constexpr OptionRow keyChangePolicyRows[] {
    { "require-stable", "Require same start / end", "Uses only tracks with matching start/end keys; locked Mix tracks remain valid." },
    { "prefer-stable", "Prefer same start / end", "Breaks exact route ties in favor of matching start/end keys." },
    { "allow-equally", "Allow either equally", "Gives matching and different start/end keys equal priority." },
    { "prefer-changing", "Prefer different start / end", "Breaks exact route ties in favor of different start/end keys." },
    { "require-changing", "Require different start / end", "Uses only tracks with different start/end keys; locked Mix tracks remain valid." },
};

// Indexed by key model value, so the entries must follow the order that getKeyModelId and
// getKeyModelDisplayName use.
constexpr const char* keyModelDescriptions[] {
    "Contour shapes benchmark root/family and detailed mode.",
    "Contour shapes benchmark root and Major/minor.",
    "Selected contour determines both root and mode.",
};

// Only the ids are filled in, because searchModeId and parseSearchMode read nothing else of these
// rows.
constexpr OptionRow searchModeRows[] {
    { "automatic", "", "" },
    { "optimal", "", "" },
};

// The array's size is deduced, so a new row widens the accepted range by itself: with four BPM
// strategies, 3 gives "keylock" and 4 gives three empty strings.
template <size_t count>
KeywiseSettingOption optionAt (const OptionRow (&rows)[count], int value)
{
    if (value < 0 || (size_t) value >= count)
        return {};

    const auto& row = rows[value];
    return { row.id, row.label, row.tooltip };
}

// Compares ids only and returns the row's index: "pitch-shift" gives 2, while the label "Ignore
// BPM" gives none.
template <size_t count>
std::optional<int32_t> parseOption (const OptionRow (&rows)[count], const juce::String& text)
{
    for (size_t value = 0; value < count; ++value)
        if (text == rows[value].id)
            return (int32_t) value;

    return std::nullopt;
}
} // namespace

KeywiseSettingOption bpmStrategyOption (int value) { return optionAt (bpmStrategyRows, value); }
KeywiseSettingOption keyMatchingScopeOption (int value) { return optionAt (keyMatchingScopeRows, value); }
KeywiseSettingOption keyChangePolicyOption (int value) { return optionAt (keyChangePolicyRows, value); }

// The description table sets the range, so a further key model stays empty here until it has a
// description.
KeywiseSettingOption keyModelOption (int value)
{
    if (value < 0 || (size_t) value >= std::size (keyModelDescriptions))
        return {};

    return { getKeyModelId (value), getKeyModelDisplayName (value), keyModelDescriptions[value] };
}

juce::String bpmStrategyId (int value) { return bpmStrategyOption (value).id; }
juce::String bpmStrategyLabel (int value) { return bpmStrategyOption (value).label; }
juce::String searchModeId (int value) { return optionAt (searchModeRows, value).id; }

std::optional<int32_t> parseBpmStrategy (const juce::String& text) { return parseOption (bpmStrategyRows, text); }
std::optional<int32_t> parseKeyMatchingScope (const juce::String& text) { return parseOption (keyMatchingScopeRows, text); }
std::optional<int32_t> parseKeyChangePolicy (const juce::String& text) { return parseOption (keyChangePolicyRows, text); }
std::optional<int32_t> parseSearchMode (const juce::String& text) { return parseOption (searchModeRows, text); }
