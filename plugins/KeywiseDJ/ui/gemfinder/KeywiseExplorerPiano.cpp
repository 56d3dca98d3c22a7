/*
 * Draws twelve piano keys, starting at the note targetPianoNote gives, and lets clicks add or
 * remove notes of the page's target. getKeyBounds is the one source of key geometry, shared by
 * paint and by the hit test in getPitchClassAt, so what is drawn and what is clicked agree. The
 * component holds no notes itself: mouseDown edits page.target and calls refreshTarget, and paint
 * reads the target back. A negative start note means there are no keys, so nothing is painted and
 * clicks are ignored.
 */
#include "KeywiseExplorerComponent.h"

#include "KeywiseCircleOfFifths.h"
#include "PluginEmbeddedFonts.h"

namespace
{
constexpr int whiteIndexInOctave[12] { 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6 };
// Widths are in units of one white key, blackHeight is a share of the component's height.
// blackExtent must stay half of blackWidth, as it is the reach of a black key to either side of
// its boundary.
constexpr float blackWidth = 0.58f, blackHeight = 0.62f, blackExtent = 0.29f;

bool isBlackKey (int note) noexcept
{
    const int n = note % 12;
    return n == 1 || n == 3 || n == 6 || n == 8 || n == 10;
}

// A black key gets the index of the white key on its right: the boundary it sits on.
float whiteIndex (int note) noexcept
{
    return (float) ((note / 12) * 7 + whiteIndexInOctave[note % 12]);
}

int pitchClassOfNote (int note) noexcept
{
    // Pitch classes count from A = 0 while notes count from C: note 69 gives (9 + 3) % 12 = 0 and
    // note 60 gives 3.
    return (note % 12 + 3) % 12;
}

} // namespace

KeywiseExplorerComponent::PianoComponent::PianoComponent (KeywiseExplorerComponent& pageToUse)
    : page (pageToUse)
{
}

int KeywiseExplorerComponent::PianoComponent::getStartNote() const
{
    return targetPianoNote (page.target.root, page.target.root);
}

juce::Rectangle<float> KeywiseExplorerComponent::PianoComponent::getKeyBounds (int note) const
{
    const int start = getStartNote();

    if (start < 0)
        return {};

    // This is the left edge of the first key. From note 61 it is 36 - 0.29 = 35.71, and the last
    // key, 72, ends at 42 - 35.71 + 1 = 7.29 units; from note 60 the span is 7.
    const auto offset = whiteIndex (start) - (isBlackKey (start) ? blackExtent : 0.0f);
    auto span = 0.0f;

    for (int n = start; n < start + 12; ++n)
        span = juce::jmax (span, whiteIndex (n) - offset + (isBlackKey (n) ? blackExtent : 1.0f));

    const auto width = (float) getWidth(), height = (float) getHeight();
    const auto unit = width / span;
    const auto x = (whiteIndex (note) - offset) * unit;

    if (isBlackKey (note))
        return { x - blackWidth * unit / 2.0f, 0.0f, blackWidth * unit, blackHeight * height };

    // The extra half pixel covers rounding gaps between white keys, and jmin keeps the last one
    // inside the component.
    return { x, 0.0f, juce::jmin (width - x, unit + 0.5f), height };
}

int KeywiseExplorerComponent::PianoComponent::getPitchClassAt (float x, float y) const
{
    const int start = getStartNote();

    if (start < 0)
        return -1;

    // Black keys lie over the white ones, so they are tested first. paint runs the other way round
    // and draws them last.
    for (const bool black : { true, false })
        for (int n = start; n < start + 12; ++n)
        {
            if (isBlackKey (n) != black)
                continue;

            const auto key = getKeyBounds (n);

            if (key.getX() <= x && x < key.getRight() && key.getY() <= y && y < key.getBottom())
                return pitchClassOfNote (n);
        }

    return -1;
}

void KeywiseExplorerComponent::PianoComponent::paint (juce::Graphics& g)
{
    const int start = getStartNote();

    if (start < 0)
        return;

    auto& manager = page.host.getLookAndFeelManager();
    const auto& target = page.target;
    const auto scale = getPitchCollection (KeywiseModeRelation::State (target.root, target.mode));
    const auto accent = manager.getDerivedColour (0), rootOutline = manager.getDerivedColour (2);
    const juce::Colour white (0xffffffff), black (0xff000000);
    const auto regular = page.smallFont, bold = getEmbeddedBoldFont (page.smallFont);

    for (const bool blackKeys : { false, true })
        for (int n = start; n < start + 12; ++n)
        {
            if (isBlackKey (n) != blackKeys)
                continue;

            const int p = pitchClassOfNote (n);
            const bool isRoot = p == target.root, isTargetNote = target.notes[(size_t) p], inScale = scale[(size_t) p];
            const auto key = getKeyBounds (n);

            if (blackKeys)
                g.setColour (isTargetNote ? darkenedBy (accent, 1.12f) : inScale ? brightenedBy (black, 0.18f)
                                                                                 : black);
            else
                g.setColour (isTargetNote ? brightenedBy (accent, 0.55f) : white.withAlpha ((juce::uint8) (inScale ? 230 : 173)));

            g.fillRect (key);

            if (isRoot)
                g.setColour (rootOutline);
            else
                g.setColour (blackKeys ? white.withAlpha ((juce::uint8) 64) : black.withAlpha ((juce::uint8) 107));

            g.drawRect (key, isRoot ? 2.0f : 1.0f);

            g.setFont (isRoot ? bold : regular);
            g.setColour (blackKeys ? white.withAlpha ((juce::uint8) 209) : black.withAlpha ((juce::uint8) 184));
            const auto strip = key.withTop (key.getBottom() - juce::jmin (blackKeys ? 18.0f : 20.0f, key.getHeight()));

            if (blackKeys)
                g.drawFittedText (getRootName (p), strip.toNearestInt(), juce::Justification::centred, 1);
            else
                g.drawText (getRootName (p), strip, juce::Justification::centred, true);
        }
}

void KeywiseExplorerComponent::PianoComponent::mouseDown (const juce::MouseEvent& event)
{
    const auto position = event.getPosition();
    const int p = getPitchClassAt ((float) position.x, (float) position.y);
    auto& target = page.target;

    // The root stays: a target is always built on its root.
    if (p < 0 || p == target.root)
        return;

    const int count = target.getNoteCount();
    auto& note = target.notes[(size_t) p];

    // An exact target can only lose a note here, and losing one ends its exactness. A click on a
    // key outside it returns without a refresh.
    if (target.exact)
    {
        if (! note)
            return;

        if (count > 1)
        {
            note = false;
            target.exact = false;
        }
    }
    else if (note)
    {
        if (count > 1)
            note = false;
    }
    else if (count < 4)
    {
        // Four notes is the limit: with 0, 3, 7 and 10 set, a click on 5 adds nothing.
        note = true;
    }

    page.refreshTarget();
}
