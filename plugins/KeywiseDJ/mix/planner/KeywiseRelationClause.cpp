/*
 * Decides whether a directed pair of keys satisfies one clause, and converts clauses and root sets
 * to and from JSON-like values. The matching goes from the key range through the root sets and the
 * mode selectors to the tonic move, and each refusal ends it. All tonic arithmetic is modulo 12,
 * so a move and its complement in the other direction are one move. The readers fill a local value
 * and assign it to the caller's only after the last check, which is how a failed read leaves no
 * half-changed clause.
 */
#include "KeywiseRelationClause.h"

#include "KeywiseCircleOfFifths.h"

namespace
{
// Indexed by KeywiseTonicRelation.
constexpr const char* tonicRelationTexts[] { "any", "same-as-source", "chromatic-interval", "circle-move", "parent-circle-move" };

// The remainder in C++ takes the sign of the dividend, so a negative one is lifted by 12: -5
// becomes 7, and 14 becomes 2. The result is within 0..11 for any input.
int wrapTo12 (int value) noexcept
{
    const int remainder = value % 12;
    return remainder < 0 ? remainder + 12 : remainder;
}

// The root must already be within 0..11, because shifting by a negative count is undefined.
bool hasRoot (uint16_t roots, int32_t root) noexcept
{
    return (roots & (1u << root)) != 0;
}

bool tonicMoves (const KeywiseRelationClause& clause, int32_t sourceRoot, int32_t sourceMode,
                 int32_t destinationRoot, int32_t destinationMode) noexcept
{
    // Wrapped like the differences below, so an amount of -5 accepts the same moves as 7.
    const auto amount = wrapTo12 (clause.tonicAmount);

    switch (clause.tonicRelation)
    {
        case KeywiseTonicRelation::any:
            return true;

        case KeywiseTonicRelation::sameAsSource:
            return destinationRoot == sourceRoot;

        case KeywiseTonicRelation::chromaticInterval:
            return wrapTo12 (destinationRoot - sourceRoot) == amount;

        // Positions are compared, not roots. Wrapping the difference closes the circle: from
        // position 11 to position 0 the difference is -11, which counts as one step clockwise.
        case KeywiseTonicRelation::circleMove:
            return wrapTo12 (getCirclePosition (destinationRoot) - getCirclePosition (sourceRoot)) == amount;

        // The one relation for which the modes matter to the tonic: each key is first replaced by
        // its parent major root, then the two parents are compared as in a circle move.
        case KeywiseTonicRelation::parentCircleMove:
        {
            const auto sourceParent = getParentMajorRoot ({ sourceRoot, sourceMode });
            const auto destinationParent = getParentMajorRoot ({ destinationRoot, destinationMode });
            return wrapTo12 (getCirclePosition (destinationParent) - getCirclePosition (sourceParent)) == amount;
        }

        // A relation value outside the enumeration accepts nothing.
        default:
            return false;
    }
}
} // namespace

bool KeywiseRelationClause::matches (int32_t sourceRoot, int32_t sourceMode, int32_t destinationRoot, int32_t destinationMode) const noexcept
{
    // This has to come first: it bounds both roots for the shifts in hasRoot and refuses modes
    // outside the relation space.
    if (statePairIndex (sourceRoot, sourceMode, destinationRoot, destinationMode) < 0)
        return false;

    if (! hasRoot (sourceRoots, sourceRoot) || ! hasRoot (destinationRoots, destinationRoot))
        return false;

    return matchesModes (sourceMode, destinationMode)
           && tonicMoves (*this, sourceRoot, sourceMode, destinationRoot, destinationMode);
}

// The destination selector is given both modes because it may be defined relative to the source
// mode.
bool KeywiseRelationClause::matchesModes (int32_t sourceMode, int32_t destinationMode) const noexcept
{
    // The source side cannot refer to itself, so only the two absolute kinds can pass there.
    const bool sourcePasses = source.kind == KeywiseModeSelector::any
                              || (source.kind == KeywiseModeSelector::set && source.matches (sourceMode, destinationMode, true));

    return sourcePasses && destination.matches (sourceMode, destinationMode, false);
}

bool KeywiseRelationClause::operator== (const KeywiseRelationClause& other) const noexcept
{
    return source == other.source && destination == other.destination
           && sourceRoots == other.sourceRoots && destinationRoots == other.destinationRoots
           && tonicRelation == other.tonicRelation && tonicAmount == other.tonicAmount;
}

// A set with bits 0, 4 and 7 (0x0091) becomes [0, 4, 7].
juce::var writeRootSet (uint16_t roots)
{
    juce::Array<juce::var> list;

    for (int root = 0; root < 12; ++root)
        if (hasRoot (roots, root))
            list.add (root);

    return list;
}

bool readRootSet (const juce::var& value, uint16_t& roots, juce::String& error)
{
    const auto* list = value.getArray();

    if (list == nullptr)
    {
        error = "Transition profile contains an invalid tonic set";
        return false;
    }

    if (list->isEmpty())
    {
        error = "Transition profile contains an empty tonic set";
        return false;
    }

    uint16_t read = 0;

    for (const auto& element : *list)
    {
        const auto root = (int) element;

        if (root < 0 || root > 11)
        {
            error = "Transition profile contains an unsupported tonic";
            return false;
        }

        // Order and repetition in the array do not matter: [7, 0, 7] gives 0x0081.
        read = (uint16_t) (read | (1u << root));
    }

    roots = read;
    return true;
}

juce::var writeRelationClause (const KeywiseRelationClause& clause)
{
    // Guards the table access below; a relation outside the table is written as empty text, which
    // readRelationClause refuses.
    const bool knownRelation = clause.tonicRelation >= 0 && clause.tonicRelation < (int32_t) std::size (tonicRelationTexts);

    auto* object = new juce::DynamicObject();
    object->setProperty ("sourceMode", writeModeSelector (clause.source));
    object->setProperty ("destinationMode", writeModeSelector (clause.destination));
    object->setProperty ("sourceRoots", writeRootSet (clause.sourceRoots));
    object->setProperty ("destinationRoots", writeRootSet (clause.destinationRoots));
    object->setProperty ("tonicRelation", knownRelation ? juce::String (tonicRelationTexts[clause.tonicRelation]) : juce::String());
    object->setProperty ("tonicAmount", clause.tonicAmount);
    return juce::var (object);
}

bool readRelationClause (const juce::var& value, KeywiseRelationClause& clause, juce::String& error)
{
    if (value.getDynamicObject() == nullptr)
    {
        error = "Transition profile contains an invalid relation-rule clause";
        return false;
    }

    auto read = clause;

    if (! readModeSelector (value["sourceMode"], read.source, true, error)
        || ! readModeSelector (value["destinationMode"], read.destination, false, error)
        || ! readRootSet (value["sourceRoots"], read.sourceRoots, error)
        || ! readRootSet (value["destinationRoots"], read.destinationRoots, error))
        return false;

    const auto relationText = value["tonicRelation"].toString();
    // The position in the table becomes the stored enumeration value, so the table has to keep the
    // order of KeywiseTonicRelation.
    const auto* relation = std::find_if (std::begin (tonicRelationTexts), std::end (tonicRelationTexts),
                                         [&] (const char* text) { return relationText == text; });

    if (relation == std::end (tonicRelationTexts))
    {
        error = "Transition profile contains an unknown tonic relation";
        return false;
    }

    read.tonicRelation = (int32_t) (relation - std::begin (tonicRelationTexts));
    read.tonicAmount = (int) value["tonicAmount"];

    // Checked for every relation, also for those that ignore the amount.
    if (read.tonicAmount < -11 || read.tonicAmount > 11)
    {
        error = "Transition profile contains a tonic-relation amount outside the supported range";
        return false;
    }

    clause = read;
    return true;
}
