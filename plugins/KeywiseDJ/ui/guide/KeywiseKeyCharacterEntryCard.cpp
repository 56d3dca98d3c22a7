// The key guide's card and its chord button (KeywiseKeyCharacterComponent::EntryCard).

#include "KeywiseKeyCharacterComponent.h"

namespace
{
// A press that travels further than this before its release is a drag, not a click.
constexpr int maximumClickTravel = 3;

// The limit serves both ways of drawing: wrapped text may take at most this many lines, and the
// fitted fallback gets it as its line count.
constexpr int maximumDescriptionLines = 5;

// Both halves of the key must be set: a root without a mode, or a mode without a root, can be
// neither selected nor sounded. Upper ranges are not tested here.
bool isValidKey (KeywiseModeRelation::State key) noexcept
{
    return key.root >= 0 && key.mode != -1;
}

// The text wrapped at its words across the area's whole width. JUCE's fitting squeezes any text
// that fits one line at 70 % onto that line, which makes a card's sentences unreadable; it is only
// the fallback here, for texts that need more lines than the area holds.
void drawDescription (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<int> area)
{
    // addJustifiedText takes the baseline of the first line rather than its top, so the font's
    // ascent is added; without it the first line would sit above the area.
    juce::GlyphArrangement wrapped;
    wrapped.addJustifiedText (font, text, (float) area.getX(), (float) area.getY() + font.getAscent(), (float) area.getWidth(),
                              juce::Justification::left);

    int lines = 0;
    float lastBaseline = -1.0f;

    // The arrangement offers no line count, so each change of baseline counts as a new line.
    // Glyphs at 40, 40, 55 and 55 give two lines. The start value of -1 lies above the card, so
    // the first glyph always opens line one.
    for (int i = 0; i < wrapped.getNumGlyphs(); ++i)
    {
        if (const auto baseline = wrapped.getGlyph (i).getBaselineY(); baseline != lastBaseline)
        {
            ++lines;
            lastBaseline = baseline;
        }
    }

    // Both limits must hold, since a large font can overrun the height in fewer than five lines.
    // The half pixel allows for rounding in the font's metrics.
    if (lines <= maximumDescriptionLines && wrapped.getBoundingBox (0, -1, true).getBottom() <= (float) area.getBottom() + 0.5f)
        wrapped.draw (g);
    else
        g.drawFittedText (text, area, juce::Justification::topLeft, maximumDescriptionLines);
}
} // namespace

//==============================================================================
KeywiseKeyCharacterComponent::EntryCard::ChordButton::ChordButton (EntryCard& owner)
    : juce::Button ("Play chord"), card (&owner)
{
    // Only the card's address is kept here: the button is built while the card's later members,
    // such as its key and colour, do not exist yet, so nothing may be read through it. The button
    // starts disabled and waits for setEntry or setKey.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setEnabled (false);
}

void KeywiseKeyCharacterComponent::EntryCard::ChordButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                                        bool shouldDrawButtonAsDown)
{
    auto colour = card->getAccentColour();

    // A card that was never given an accent holds a fully transparent colour, which would make the
    // glyph invisible.
    if (colour.getAlpha() == 0)
        colour = card->findColour (juce::Label::textColourId);

    // isEnabled also asks the parents, so a button on a disabled card draws as disabled.
    const bool enabled = isEnabled();
    const float glyphOpacity = ! enabled ? 0.24f : shouldDrawButtonAsDown      ? 1.0f
                                               : shouldDrawButtonAsHighlighted ? 0.92f
                                                                               : 0.72f;
    // At rest the disc shows only while the chord sounds; hovering or pressing replaces that faint
    // disc with a stronger one.
    const float circleOpacity = ! enabled                       ? 0.0f
                                : shouldDrawButtonAsDown        ? 0.2f
                                : shouldDrawButtonAsHighlighted ? 0.13f
                                : card->isChordActive()         ? 0.09f
                                                                : 0.0f;
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;

    if (circleOpacity > 0.0f)
    {
        g.setColour (colour.withMultipliedAlpha (circleOpacity));
        g.fillEllipse (cx - 11.0f, cy - 11.0f, 22.0f, 22.0f);
    }

    g.setColour (colour.withMultipliedAlpha (glyphOpacity));

    if (card->isChordActive())
    {
        g.fillRoundedRectangle (cx - 3.5f, cy - 5.5f, 2.25f, 11.0f, 1.0f);
        g.fillRoundedRectangle (cx + 1.25f, cy - 5.5f, 2.25f, 11.0f, 1.0f);
        return;
    }

    juce::Path triangle;
    // The triangle reaches from 3.4 left of the centre to 4.6 right of it, because its bulk lies
    // towards the left edge and would look off-centre otherwise.
    triangle.addTriangle (cx - 3.4f, cy - 5.5f, cx + 4.6f, cy, cx - 3.4f, cy + 5.5f);
    g.fillPath (triangle);
}

void KeywiseKeyCharacterComponent::EntryCard::ChordButton::clicked()
{
    // The click only reports the key. The card's chord state and glyph stay as they are until
    // setChordActive is called.
    const auto key = card->getKey();

    if (isValidKey (key) && card->onChordToggle != nullptr)
        card->onChordToggle (key);
}

//==============================================================================
KeywiseKeyCharacterComponent::EntryCard::EntryCard()
    : chordButton (*this)
{
    titleLabel.getProperties().set ("accent", true);
    // Clicks on the title fall through to the card, whose mouseUp then selects the key.
    titleLabel.setInterceptsMouseClicks (false, false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (chordButton);
}

KeywiseKeyCharacterComponent::EntryCard::~EntryCard() = default;

void KeywiseKeyCharacterComponent::EntryCard::setEntry (const KeywiseAffectiveKeyReference::Entry* entry, const juce::String& title)
{
    // The title stays without an entry too: a reference that did not load still leaves the page
    // naming its keys.
    titleLabel.setText (title, juce::dontSendNotification);

    if (entry != nullptr)
    {
        description = entry->description;
        setTooltip (title + "\n\n" + description + "\n\nClick to find matching Library tracks");
        setEnabled (true);
        // The key may have been set before or after the entry: this line covers the first order,
        // setKey the second.
        chordButton.setEnabled (isValidKey (key));
    }
    else
    {
        description.clear();
        setTooltip ({});
        setEnabled (false);
        chordButton.setEnabled (false);
    }

    repaint();
}

void KeywiseKeyCharacterComponent::EntryCard::setKey (KeywiseModeRelation::State newKey)
{
    key = newKey;
    chordButton.setEnabled (isEnabled() && isValidKey (key));
    updateChordButton();
}

void KeywiseKeyCharacterComponent::EntryCard::updateChordButton()
{
    const auto keyText = Re3Key::toDisplayText (key);
    // A key without display text gets no tooltip at all instead of a sentence with a gap.
    chordButton.setTooltip (keyText.isEmpty() ? juce::String() : (chordActive ? "Stop " : "Play ") + keyText + " modal voicing");
}

void KeywiseKeyCharacterComponent::EntryCard::setFonts (const juce::Font& titleFont, const juce::Font& textFont)
{
    titleLabel.setFont (titleFont);
    descriptionFont = textFont;
    repaint();
}

void KeywiseKeyCharacterComponent::EntryCard::setAccentColour (juce::Colour colour)
{
    if (colour == accentColour)
        return;

    accentColour = colour;
    // Repainting the card also redraws the chord button on it, which takes its colour from the
    // card.
    repaint();
}

void KeywiseKeyCharacterComponent::EntryCard::setSelected (bool shouldBeSelected)
{
    if (shouldBeSelected == selected)
        return;

    selected = shouldBeSelected;
    repaint();
}

void KeywiseKeyCharacterComponent::EntryCard::setChordActive (bool isActive)
{
    if (isActive == chordActive)
        return;

    chordActive = isActive;
    updateChordButton();
    // The card's own painting does not depend on the chord state, so redrawing the button is
    // enough.
    chordButton.repaint();
}

//==============================================================================
void KeywiseKeyCharacterComponent::EntryCard::resized()
{
    // A card of 220 by 112 gets a 24 by 20 button at (10, 6), a title 176 wide beside it and a
    // description of 200 by 80 from y = 26, which leaves 6 below. Every size is clamped at zero,
    // so a tiny card never yields negative bounds.
    const int w = getWidth(), h = getHeight();
    const int inner = juce::jmax (0, w - 20);
    const int buttonWidth = juce::jmax (0, juce::jmin (w - 20, 24));
    const int rowHeight = juce::jmax (0, juce::jmin (h - 12, 20));

    chordButton.setBounds (10, 6, buttonWidth, rowHeight);
    titleLabel.setBounds (10 + buttonWidth, 6, juce::jmax (0, inner - buttonWidth), rowHeight);
    descriptionArea = { 10, 6 + rowHeight, inner, juce::jmax (0, juce::jmax (0, h - 12) - rowHeight) };
}

void KeywiseKeyCharacterComponent::EntryCard::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The half-pixel inset centres a one-pixel border on whole pixels, which keeps it sharp and
    // inside the card.
    const juce::Rectangle<float> outline (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));
    const auto background = findColour (juce::ListBox::backgroundColourId);
    const bool enabled = isEnabled();

    auto fill = background, border = findColour (juce::ListBox::outlineColourId);
    float borderWidth = 1.0f;

    // Selection is tested first, so a selected card keeps its stronger tint and border even when
    // disabled.
    if (selected)
    {
        fill = background.interpolatedWith (accentColour, 0.1f);
        // The cast picks the overload that takes alpha as 0 to 255 (0xb8 is about 72 %); a plain
        // int would be ambiguous with the float one.
        border = accentColour.withAlpha ((juce::uint8) 0xb8);
        borderWidth = 1.5f;
    }
    else if (enabled)
    {
        fill = background.interpolatedWith (accentColour, 0.045f);
        border = accentColour.withAlpha ((juce::uint8) 0x52);
    }

    g.setColour (fill);
    g.fillRoundedRectangle (outline, 7.0f);

    g.setColour (accentColour.withMultipliedAlpha (selected ? 0.92f : 0.58f));
    g.fillRoundedRectangle (2.0f, 6.5f, 2.5f, juce::jmax (0.0f, (h - 1.0f) - 12.0f), 1.25f);

    g.setColour (border);
    g.drawRoundedRectangle (outline, 7.0f, borderWidth);

    if (description.isNotEmpty())
    {
        g.setColour (findColour (juce::Label::textColourId));
        // The fallback in drawDescription draws with the context's current font, so it must be set
        // here as well as passed along.
        g.setFont (descriptionFont);
        drawDescription (g, description, descriptionFont, descriptionArea);
    }
}

void KeywiseKeyCharacterComponent::EntryCard::mouseUp (const juce::MouseEvent& event)
{
    // A release exactly 3 pixels from the press still selects; 4 does not. Presses on the chord
    // button go to the button and never arrive here, so previewing a chord does not select the key
    // by itself.
    if (event.mods.isRightButtonDown() || event.getDistanceFromDragStart() > maximumClickTravel || ! isValidKey (key))
        return;

    if (onSelect != nullptr)
        onSelect (key);
}
