/*
 * Keeps a rule's mask and accepted-pair list in step with its definition, and stores and loads
 * rules. Clauses are evaluated once into the mask, and the pair list is always derived from the
 * mask, so code that changes clauses has to call rebuildMask before the rule is used, compared or
 * written. A stored rule carries its mask in either form of definition; for a clause-defined rule
 * the reader recomputes it and compares.
 */
#include "KeywiseRelationRule.h"

namespace
{
constexpr int maskHexLength = relationPairCount / 4; // 1296
constexpr const char* hexDigits = "0123456789abcdef";

// The value 0..15 of a digit in either case, or -1 for any other character.
int hexDigitValue (juce::juce_wchar character) noexcept
{
    const auto lowered = juce::CharacterFunctions::toLowerCase (character);

    if (lowered >= '0' && lowered <= '9')
        return (int) (lowered - '0');

    if (lowered >= 'a' && lowered <= 'f')
        return (int) (lowered - 'a') + 10;

    return -1;
}
} // namespace

void KeywiseRelationRule::rebuildMask()
{
    if (! maskDefined)
    {
        // The loops below only set bits, so without the reset the pairs of a removed or narrowed
        // clause would stay accepted. A rule without clauses ends with an empty mask.
        mask.reset();

        // The union of the clauses. Most clauses name one or two modes per side, so the mode pairs
        // a clause's selectors refuse are skipped before its roots are tried.
        for (const auto& clause : clauses)
            for (int32_t sourceIndex = 0; sourceIndex < relationModeCount; ++sourceIndex)
                for (int32_t destinationIndex = 0; destinationIndex < relationModeCount; ++destinationIndex)
                {
                    const auto sourceMode = relationModeAt (sourceIndex);
                    const auto destinationMode = relationModeAt (destinationIndex);

                    if (! clause.matchesModes (sourceMode, destinationMode))
                        continue;

                    // The index cannot be -1 where it is used: matches has already refused every
                    // pair outside the relation space.
                    for (int32_t sourceRoot = 0; sourceRoot < 12; ++sourceRoot)
                        for (int32_t destinationRoot = 0; destinationRoot < 12; ++destinationRoot)
                            if (clause.matches (sourceRoot, sourceMode, destinationRoot, destinationMode))
                                mask.set ((size_t) statePairIndex (sourceRoot, sourceMode, destinationRoot, destinationMode));
                }
    }

    rebuildAcceptedPairs();
}

// Walking the bits upwards gives the ascending order. The highest pair number, 5183, fits the
// 16-bit element.
void KeywiseRelationRule::rebuildAcceptedPairs()
{
    acceptedPairs.clear();
    acceptedPairs.reserve (mask.count());

    for (size_t pair = 0; pair < mask.size(); ++pair)
        if (mask.test (pair))
            acceptedPairs.push_back ((int16_t) pair);
}

juce::String KeywiseRelationRule::maskToHex() const
{
    juce::String text;
    text.preallocateBytes (maskHexLength + 1);

    for (size_t digit = 0; digit < (size_t) maskHexLength; ++digit)
    {
        // The lowest pair of the four is the lowest bit of the digit: pairs 0 and 3 alone give 1 +
        // 8 = 9 as the first digit.
        int value = 0;

        for (size_t bit = 0; bit < 4; ++bit)
            if (mask.test (digit * 4 + bit))
                value |= 1 << bit;

        text += hexDigits[value];
    }

    return text;
}

bool KeywiseRelationRule::setMaskFromHex (const juce::String& text)
{
    // The exact length also keeps the character pointer below from running past the end of the
    // text.
    if (text.length() != maskHexLength)
        return false;

    // Decoded apart from the rule, so that a bad digit near the end leaves the rule as it was.
    KeywiseRelationMask decoded;
    auto character = text.getCharPointer();

    for (size_t digit = 0; digit < (size_t) maskHexLength; ++digit)
    {
        const auto value = hexDigitValue (character.getAndAdvance());

        if (value < 0)
            return false;

        for (size_t bit = 0; bit < 4; ++bit)
            if ((value & (1 << bit)) != 0)
                decoded.set (digit * 4 + bit);
    }

    // Reached only when every digit was valid. The clauses go because a mask-defined rule has
    // none, and the pair list must follow the new mask.
    maskDefined = true;
    clauses.clear();
    mask = decoded;
    rebuildAcceptedPairs();
    return true;
}

// The pairs already in the mask stay accepted. Dropping the clauses and setting the flag keeps a
// later rebuildMask from recomputing the mask and losing the added pairs.
void KeywiseRelationRule::addTestPairs()
{
    if (! maskDefined)
    {
        maskDefined = true;
        clauses.clear();
    }

    for (int32_t root = 0; root < 12; ++root)
        mask.set ((size_t) statePairIndex (root, KeywiseKeyMode::dorian, root, KeywiseKeyMode::aeolian));

    rebuildAcceptedPairs();
}

bool KeywiseRelationRule::operator== (const KeywiseRelationRule& other) const
{
    return id == other.id && name == other.name && description == other.description
           && enabled == other.enabled && maskDefined == other.maskDefined
           && clauses == other.clauses && mask == other.mask;
}

juce::var writeRelationRule (const KeywiseRelationRule& rule)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", rule.id);
    object->setProperty ("name", rule.name);

    if (rule.description.isNotEmpty())
        object->setProperty ("description", rule.description);

    object->setProperty ("enabled", rule.enabled);
    object->setProperty ("definition", rule.maskDefined ? "mask" : "clauses");
    // Written for clause-defined rules too, since readRelationRule compares it with the mask it
    // computes from the clauses.
    object->setProperty ("mask", rule.maskToHex());

    if (! rule.maskDefined)
    {
        juce::Array<juce::var> clauses;

        for (const auto& clause : rule.clauses)
            clauses.add (writeRelationClause (clause));

        object->setProperty ("clauses", clauses);
    }

    return juce::var (object);
}

bool readRelationRule (const juce::var& value, KeywiseRelationRule& rule, juce::String& error)
{
    if (value.getDynamicObject() == nullptr)
    {
        error = "Transition profile contains an invalid relation rule";
        return false;
    }

    // Starts from a default rule, not from the caller's, so nothing of the old value survives a
    // successful read.
    KeywiseRelationRule read;
    read.id = value["id"].toString().trim();
    read.name = value["name"].toString().trim();
    read.description = value["description"].toString();
    read.enabled = (bool) value["enabled"];

    // Both texts are trimmed before this test, so one that holds only spaces counts as missing.
    if (read.id.isEmpty() || read.name.isEmpty())
    {
        error = "Transition profile contains a relation rule without an ID or name";
        return false;
    }

    const auto definition = value["definition"].toString();
    const auto maskText = value["mask"].toString();

    if (definition == "mask")
    {
        if (! read.setMaskFromHex (maskText))
        {
            error = "Transition profile contains an invalid relation-rule mask";
            return false;
        }
    }
    else if (definition == "clauses")
    {
        const auto* clauses = value["clauses"].getArray();

        if (clauses == nullptr || clauses->isEmpty())
        {
            error = "Transition profile contains a declarative relation rule without clauses";
            return false;
        }

        for (const auto& element : *clauses)
        {
            // A fresh clause for each element, so that no value carries over from the one before.
            KeywiseRelationClause clause;

            if (! readRelationClause (element, clause, error))
                return false;

            read.clauses.push_back (clause);
        }

        // Fills the mask for the comparison below and also the accepted pairs of the finished
        // rule.
        read.rebuildMask();

        // A stored mask beside clauses is a check on the clauses, not a definition: the match is
        // exact, so the writer's lower-case form is the only one accepted.
        if (read.maskToHex() != maskText)
        {
            error = "Transition profile contains a relation-rule mask that does not match its clauses";
            return false;
        }
    }
    else
    {
        error = "Transition profile contains an unknown relation-rule definition";
        return false;
    }

    rule = std::move (read);
    return true;
}
