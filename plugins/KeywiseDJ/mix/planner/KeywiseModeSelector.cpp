/*
 * Tests a pair of modes against one side's selector, and carries selectors to and from juce::var
 * objects. The kind decides which fields count: a set looks up one bit, while the relative kind
 * steps along wheel positions. Writer and reader share one table of kind words, so a kind's number
 * is also its place in that table. The reader fills a copy and hands it over only after every
 * check has passed.
 */
#include "KeywiseModeSelector.h"

namespace
{
// Indexed by KeywiseModeSelector::Kind.
constexpr const char* kindTexts[] { "any", "set", "same-as-source", "relative-to-source" };
constexpr const char* modeWheelOrderText = "mode-wheel";

// The % operator keeps the sign of its left side, hence the correction. On a wheel of six, -1
// leaves -1 and becomes 5, while 7 becomes 1.
int wrapToWheel (int position) noexcept
{
    const int remainder = position % relationModeCount;
    return remainder < 0 ? remainder + relationModeCount : remainder;
}

// The index is tested before the shift, because shifting by a negative count is undefined. A mode
// without an index therefore belongs to no set.
bool hasModeBit (uint8_t modes, int32_t mode) noexcept
{
    const auto index = relationModeIndex (mode);
    return index >= 0 && (modes & (1u << index)) != 0;
}

std::optional<int32_t> parseKindText (const juce::String& text)
{
    for (int32_t kind = 0; kind < (int32_t) std::size (kindTexts); ++kind)
        if (text == kindTexts[kind])
            return kind;

    return std::nullopt;
}
} // namespace

bool KeywiseModeSelector::matches (int32_t sourceMode, int32_t destinationMode, bool isSourceSelector) const noexcept
{
    switch (kind)
    {
        case any:
            return true;

        case set:
            return hasModeBit (modes, isSourceSelector ? sourceMode : destinationMode);

        case sameAsSource:
            return ! isSourceSelector && destinationMode == sourceMode;

        case relativeToSource:
        {
            // A source selector cannot refer to the source, so both source-relative kinds fail on
            // that side.
            if (isSourceSelector || order != 0)
                return false;

            const auto s = modeWheelPosition (sourceMode);
            const auto d = modeWheelPosition (destinationMode);

            // A mode that has no place on the wheel never matches, whatever the step.
            if (s < 0 || d < 0)
                return false;

            // From position 4 on a wheel of six, step 3 gives 7: with wrap that accepts position
            // 1, without it nothing.
            const auto target = s + step;

            if (wrap)
                return d == wrapToWheel (target);

            return target >= 0 && target < relationModeCount && d == target;
        }

        default:
            return false;
    }
}

bool KeywiseModeSelector::operator== (const KeywiseModeSelector& other) const noexcept
{
    return kind == other.kind && modes == other.modes && order == other.order && step == other.step && wrap == other.wrap;
}

juce::var writeModeSelector (const KeywiseModeSelector& selector)
{
    // Reference counted: the juce::var returned at the end takes ownership.
    auto* object = new juce::DynamicObject();
    // An unknown kind is written as an empty word, which the reader refuses, rather than indexing
    // past the table.
    const bool knownKind = selector.kind >= 0 && selector.kind < (int32_t) std::size (kindTexts);
    object->setProperty ("kind", knownKind ? juce::String (kindTexts[selector.kind]) : juce::String());

    if (selector.kind == KeywiseModeSelector::set)
    {
        juce::Array<juce::var> modeWords;

        // Walking a fixed order makes equal sets produce equal word lists.
        for (auto mode : canonicalKeyModeOrder)
            if (hasModeBit (selector.modes, mode))
                modeWords.add (getSupportedModeName (mode));

        object->setProperty ("modes", modeWords);
    }
    else if (selector.kind == KeywiseModeSelector::relativeToSource)
    {
        object->setProperty ("order", selector.order == 0 ? juce::String (modeWheelOrderText) : juce::String());
        object->setProperty ("step", selector.step);
        object->setProperty ("wrap", selector.wrap);
    }

    return juce::var (object);
}

bool readModeSelector (const juce::var& value, KeywiseModeSelector& selector, bool isSourceSelector, juce::String& error)
{
    const auto kind = value.getDynamicObject() != nullptr ? parseKindText (value["kind"].toString()) : std::nullopt;
    const bool refersToSource = kind == KeywiseModeSelector::sameAsSource || kind == KeywiseModeSelector::relativeToSource;

    if (! kind.has_value() || (isSourceSelector && refersToSource))
    {
        error = "Transition profile contains an invalid mode selector";
        return false;
    }

    // Starting from the caller's values keeps the fields that this kind does not carry, and an
    // early return leaves the caller's selector untouched.
    auto read = selector;
    read.kind = *kind;
    // Comparison counts the bits for every kind, so leftovers from an earlier set would make equal
    // selectors differ.
    read.modes = KeywiseModeSelector::allModes;

    if (read.kind == KeywiseModeSelector::set)
    {
        const auto* modeWords = value["modes"].getArray();

        if (modeWords == nullptr)
        {
            error = "Transition profile contains a mode set without modes";
            return false;
        }

        read.modes = 0;

        for (const auto& word : *modeWords)
        {
            const auto mode = parseRelationModeName (word.toString());

            if (! mode.has_value())
            {
                error = "Transition profile contains an unknown mode";
                return false;
            }

            // A repeated mode sets the same bit again and does no harm.
            read.modes = (uint8_t) (read.modes | (1u << relationModeIndex (*mode)));
        }

        if (read.modes == 0)
        {
            error = "Transition profile contains an empty mode set";
            return false;
        }
    }
    else if (read.kind == KeywiseModeSelector::relativeToSource)
    {
        if (value["order"].toString() != modeWheelOrderText)
        {
            error = "Transition profile contains an unknown relative-mode order";
            return false;
        }

        // A missing step reads as 0 and a missing wrap as false.
        read.step = (int) value["step"];
        read.wrap = (bool) value["wrap"];

        if (read.step < -5 || read.step > 5)
        {
            error = "Transition profile contains a relative-mode step outside the supported range";
            return false;
        }
    }

    selector = read;
    return true;
}
