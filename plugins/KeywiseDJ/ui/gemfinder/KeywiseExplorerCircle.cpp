/*
 * Draws the twelve parent-major roots as discs on a circle and lets the DJ pick the incoming
 * parent by clicking one. Sizes and positions are computed from the component's current bounds on
 * every call, so painting and hit testing share getNodeCentre and agree after a resize. The
 * component holds no musical state: it reads the page's reference and selected parents, and a
 * click writes the new parent to the page, then has it rebuild the target and refresh.
 */
#include "KeywiseExplorerComponent.h"

#include "KeywiseCircleOfFifths.h"
#include "PluginEmbeddedFonts.h"

#include <cmath>

namespace
{
// Successive entries are 7 semitones apart modulo 12: 0, 7, 14 - 12 = 2, 9 and so on. This sets
// just the drawing order; the place of a node comes from getCirclePosition.
constexpr int circleOrder[12] { 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5 };
constexpr float margin = 12.0f;

} // namespace

KeywiseExplorerComponent::CircleComponent::CircleComponent (KeywiseExplorerComponent& pageToUse)
    : page (pageToUse)
{
}

float KeywiseExplorerComponent::CircleComponent::getHalfSize() const
{
    // Clamped at 0 so that a component smaller than its margins gives a circle of size 0, not a
    // negative one. 224 by 200 leaves 200 by 176, hence a half size of 88.
    const auto innerWidth = juce::jmax (0.0f, (float) getWidth() - 2.0f * margin);
    const auto innerHeight = juce::jmax (0.0f, (float) getHeight() - 2.0f * margin);
    return juce::jmin (innerWidth, innerHeight) / 2.0f;
}

juce::Point<float> KeywiseExplorerComponent::CircleComponent::getCentre() const
{
    const auto innerWidth = juce::jmax (0.0f, (float) getWidth() - 2.0f * margin);
    const auto innerHeight = juce::jmax (0.0f, (float) getHeight() - 2.0f * margin);
    // For 224 by 200 this is (112, 100), the middle of the component.
    return { margin + innerWidth / 2.0f, margin + innerHeight / 2.0f };
}

juce::Point<float> KeywiseExplorerComponent::CircleComponent::getNodeCentre (int pitchClass) const
{
    // Pitch class 0 (A) at the top, then clockwise in fifths; screen y grows downwards.
    const auto angle = (float) getCirclePosition (pitchClass) * juce::MathConstants<float>::twoPi / 12.0f
                       - juce::MathConstants<float>::halfPi;
    // The 0.78 leaves room for the discs: with a half size of 88 the nodes sit 68.64 from the
    // centre, and a disc of radius 15 reaches 83.64.
    const auto distance = 0.78f * getHalfSize();
    return getCentre() + juce::Point<float> (distance * std::cos (angle), distance * std::sin (angle));
}

float KeywiseExplorerComponent::CircleComponent::getNodeRadius() const
{
    // A half size of 88 gives 14.08, raised to 15; 100 gives 16; from 143.75 upwards the radius
    // stays at 23.
    return juce::jlimit (15.0f, 23.0f, 0.16f * getHalfSize());
}

juce::String KeywiseExplorerComponent::CircleComponent::getCaption() const
{
    return "CURRENT " + getRootName (page.referenceParentRoot) + "\nINCOMING " + getRootName (page.selectedParentRoot);
}

void KeywiseExplorerComponent::CircleComponent::paint (juce::Graphics& g)
{
    auto& manager = page.host.getLookAndFeelManager();
    const auto accent = manager.getDerivedColour (0), surface = manager.getDerivedColour (1);
    const auto current = manager.getDerivedColour (2), text = manager.getDerivedColour (3);
    const auto half = getHalfSize();
    const auto centre = getCentre();

    g.setColour (text.withAlpha ((juce::uint8) 0x24));
    // The ring's radius is 0.72 of the half size, slightly inside the node centres at 0.78. It is
    // drawn first so that the discs are painted over it.
    g.drawEllipse (juce::Rectangle<float> (1.44f * half, 1.44f * half).withCentre (centre), 1.0f);

    g.setFont (getEmbeddedBoldFont (page.smallFont));
    const auto radius = getNodeRadius();

    for (const int p : circleOrder)
    {
        const auto node = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (getNodeCentre (p));
        // Fill marks the selected parent and the thick outline the reference parent. The two tests
        // are independent, so a node that is both shows both; a parent of -1 matches no node.
        const bool selected = p == page.selectedParentRoot;

        g.setColour (selected ? accent : brightenedBy (surface, 0.08f));
        g.fillEllipse (node);

        if (p == page.referenceParentRoot)
        {
            g.setColour (current);
            g.drawEllipse (node, 3.0f);
        }
        else
        {
            g.setColour (text.withAlpha ((juce::uint8) 0x40));
            g.drawEllipse (node, 1.0f);
        }

        g.setColour (text.withAlpha (selected ? 1.0f : 0.78f));
        g.drawFittedText (getRootName (p), node.toNearestInt(), juce::Justification::centred, 1);
    }

    const int w = (int) (1.1f * half), t = (int) (0.65f * half);
    g.setColour (text.withAlpha ((juce::uint8) 0x9E));
    g.drawFittedText (getCaption(), (getWidth() - w) / 2, (getHeight() - t) / 2, w, t, juce::Justification::centred, 2);
}

void KeywiseExplorerComponent::CircleComponent::mouseDown (const juce::MouseEvent& event)
{
    // The hit distance is fixed, wider than the drawn disc, so a near miss still picks the node.
    int nearest = 0;
    auto nearestDistance = event.position.getDistanceFrom (getNodeCentre (0));

    // All nodes are compared, since hit areas of neighbours can overlap: at a distance of 68.64
    // from the centre, adjacent nodes are only about 35.5 apart, less than twice the hit distance
    // of 28. On a tie the lower pitch class wins.
    for (int p = 1; p < 12; ++p)
    {
        const auto distance = event.position.getDistanceFrom (getNodeCentre (p));

        if (distance < nearestDistance)
        {
            nearest = p;
            nearestDistance = distance;
        }
    }

    // A click on the parent already selected is ignored, which keeps a broadened or edited target.
    if (nearestDistance > hitDistance || nearest == page.selectedParentRoot)
        return;

    // The parent has to be stored first: setExactTargetOnParent builds the target from it and the
    // unchanged mode, and refreshTarget then sends that target on.
    page.selectedParentRoot = nearest;
    page.setExactTargetOnParent();
    page.refreshTarget();
}
