// The key guide's mode keyboard (KeywiseKeyCharacterComponent::ModeReferenceComponent).

#include "KeywiseKeyCharacterComponent.h"

#include "PluginLookAndFeelManager.h"

namespace
{
// A press that travels further than this before its release is a drag, not a click.
constexpr int maximumClickTravel = 3;

// The black keys sit on these boundaries, in white-key widths.
constexpr std::array<int, 5> blackKeyBoundaries { 1, 2, 4, 5, 6 };
// In white-key widths, so a black key reaches 0.27 to each side of its boundary. mouseUp tests
// against that half width as a literal, so the two must change together.
constexpr float blackKeyWidth = 0.54f;
// A share of the component's height, read by both paint and mouseUp, so the drawn keys and the
// ignored clicks end at the same y.
constexpr float blackKeyHeight = 0.58f;

// Indexed by white key from the left, C first. Painting and clicking both use this order, so it
// must match the tooltip.
constexpr std::array<int, 7> whiteKeyModes { KeywiseKeyMode::ionian, KeywiseKeyMode::dorian, KeywiseKeyMode::phrygian,
                                             KeywiseKeyMode::lydian, KeywiseKeyMode::mixolydian, KeywiseKeyMode::aeolian,
                                             KeywiseKeyMode::locrian };
} // namespace

KeywiseKeyCharacterComponent::ModeReferenceComponent::ModeReferenceComponent (KeywiseKeyCharacterComponent& ownerPage,
                                                                              PluginLookAndFeelManager& lookAndFeelManager)
    : owner (ownerPage), manager (lookAndFeelManager)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Fixed C Major keyboard: click C for Major: Ionian, D for minor: dorian, E for minor: phrygian, F for Major: "
                "Lydian, G for Major: Mixolydian, A for minor: aeolian, or B for minor: locrian.");
}

int KeywiseKeyCharacterComponent::ModeReferenceComponent::modeOfWhiteKey (int index) noexcept
{
    // The clamp keeps every index inside the table: -1 gives ionian and 9 gives locrian.
    return whiteKeyModes[(size_t) juce::jlimit (0, 6, index)];
}

void KeywiseKeyCharacterComponent::ModeReferenceComponent::setMode (int newMode)
{
    if (newMode == mode)
        return;

    mode = newMode;
    repaint();
}

void KeywiseKeyCharacterComponent::ModeReferenceComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    if (w <= 0.0f || h <= 0.0f)
        return;

    const auto keyWidth = w / 7.0f;
    // The coloured strip at the foot is 2.5 pixels high, or the whole height of a component
    // shorter than that.
    const auto strip = juce::jmin (h, 2.5f);

    for (int k = 0; k < 7; ++k)
    {
        const auto keyMode = whiteKeyModes[(size_t) k];
        const auto highlighted = keyMode == mode;
        const auto accent = manager.getDerivedColour (KeywiseKeyMode::isMinorFamily (keyMode) ? 2 : 0);
        const auto x = (float) k * keyWidth;
        // The last key takes what the first six leave, so rounding in w / 7 cannot open a gap at
        // the right edge.
        const juce::Rectangle<float> key (x, 0.0f, k == 6 ? w - 6.0f * keyWidth : keyWidth, h);

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xe0).interpolatedWith (accent, highlighted ? 0.3f : 0.045f));
        g.fillRect (key);

        if (highlighted)
        {
            g.setColour (accent);
            g.drawRect (key, 2.0f);
        }
        else
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
            g.drawRect (key, 1.0f);
        }

        g.setColour (accent.withMultipliedAlpha (highlighted ? 0.95f : 0.58f));
        // Inset by one pixel on each side; the lower bound of 0 matters for keys narrower than two
        // pixels.
        g.fillRect (key.getX() + 1.0f, h - strip, juce::jmax (0.0f, key.getWidth() - 2.0f), strip);
    }

    // Black keys come after the whole white loop because each overlaps two white keys. At a width
    // of 700 a black key is 54 wide, and the one on boundary 1 spans 73 to 127.
    const auto blackWidth = blackKeyWidth * keyWidth;

    for (auto boundary : blackKeyBoundaries)
    {
        const juce::Rectangle<float> key ((float) boundary * keyWidth - blackWidth / 2.0f, 0.0f, blackWidth, blackKeyHeight * h);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xf5));
        g.fillRect (key);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
        g.drawRect (key, 1.0f);
    }
}

void KeywiseKeyCharacterComponent::ModeReferenceComponent::mouseUp (const juce::MouseEvent& event)
{
    // A travel of 3 pixels still counts as a click, 4 does not.
    if (event.mods.isRightButtonDown() || juce::roundToInt (event.getDistanceFromDragStart()) > maximumClickTravel)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto x = event.position.x, y = event.position.y;

    // JUCE sends the release to the component that was pressed even when the mouse has left it, so
    // the point may lie outside.
    if (w <= 0.0f || x < 0.0f || y < 0.0f || x >= w || y >= h)
        return;

    const auto keyWidth = w / 7.0f;

    // The black keys are decoration: a click on one does nothing.
    if (y < blackKeyHeight * h)
        for (auto boundary : blackKeyBoundaries)
            if (std::abs (x - (float) boundary * keyWidth) <= 0.27f * keyWidth)
                return;

    // At a width of 700, x = 250 gives index 2, the E key. The clamp covers an x just below w
    // whose division rounds up to 7.
    const auto index = juce::jlimit (0, 6, (int) (x / keyWidth));

    // Combo box IDs start at 1 because JUCE reserves 0 for no selection, so index 2 selects ID 3.
    if (owner.showingAdvancedModes)
    {
        // The box's own handler selects the mode on the current tonic.
        owner.modeBox.setSelectedId (index + 1, juce::sendNotificationSync);
        return;
    }

    owner.selectInMode (modeOfWhiteKey (index));
}
