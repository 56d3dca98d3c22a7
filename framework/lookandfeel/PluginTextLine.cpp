/*
 * Draws single lines whose characters must be placed in reading order, and leaves other text to
 * JUCE. The choice rests on laidOutFaceOf finding a PluginFallbackTypeface and on its needsLayout
 * accepting the text. Layout positions are in units of font height, so each user scales them to
 * pixels before placing glyphs. Strings are cut, justified and drawn directly, while a TextLayout
 * has its runs replaced in place. For an editor, the line is painted over what JUCE has already
 * drawn, so that call must come after the editor's own painting.
 */
#include "PluginTextLine.h"

#include "PluginEmboldenedTypeface.h"
#include "PluginFallbackTypeface.h"

namespace
{
// A bold font is laid out by the regular face beneath it. Null means that the font uses another
// kind of typeface. The pointer holds no reference, so the font must stay alive while it is used.
PluginFallbackTypeface* laidOutFaceOf (const juce::Font& font)
{
    auto face = font.getTypefacePtr();

    if (auto* bold = dynamic_cast<PluginEmboldenedTypeface*> (face.get()))
        face = bold->getRegularFace();

    return dynamic_cast<PluginFallbackTypeface*> (face.get());
}

// The ellipsis of a name cut by JUCE, so that every cut name ends alike.
const juce::String ellipsis ("...");

// The text must be the very string the layout was made from, since glyph.character indexes into
// it. At height 20 and horizontal scale 0.9, an advance of 0.5 becomes 9 pixels; y is scaled by
// the height alone.
void addLayout (juce::GlyphArrangement& arrangement, const juce::Font& font, const juce::String& text,
                const PluginFallbackTypeface::Layout& layout)
{
    const auto xScale = font.getHeight() * font.getHorizontalScale();

    for (const auto& glyph : layout.glyphs)
        arrangement.addGlyph ({ font, text[glyph.character], glyph.glyph, glyph.x * xScale, glyph.y * font.getHeight(),
                                glyph.advance * xScale, glyph.whitespace });
}
} // namespace

juce::GlyphArrangement arrangeTextLine (const juce::Font& font, const juce::String& text, float width)
{
    juce::GlyphArrangement arrangement;
    auto* face = laidOutFaceOf (font);

    // Text that fits, with one pixel of tolerance, needs no cutting and takes JUCE's way.
    if (face == nullptr || ! face->needsLayout (text) || font.getStringWidthFloat (text) <= width + 1.0f)
    {
        arrangement.addCurtailedLineOfText (font, text, 0.0f, 0.0f, width, true);
        return arrangement;
    }

    // The longest start of the text, as it is read, that fits with the ellipsis after it, laid out
    // in the whole text's direction.
    const auto direction = face->layOut (text)->rightToLeft ? PluginFallbackTypeface::Direction::rightToLeft
                                                            : PluginFallbackTypeface::Direction::leftToRight;
    const auto xScale = font.getHeight() * font.getHorizontalScale();
    auto cut = [&] (int length) { return text.substring (0, length).trimEnd() + ellipsis; };
    // Binary search: tooLong starts at the whole text, known to be too wide, and fits at 0, which
    // is never measured, so a very narrow area still gets the bare ellipsis. With 20 characters of
    // which 13 fit, it tries 10, 15, 12, 13 and 14.
    int fits = 0, tooLong = text.length();

    while (tooLong - fits > 1)
    {
        // The conditional picks which of the two bounds receives middle.
        const auto middle = (fits + tooLong) / 2;
        (face->layOut (cut (middle), direction)->width * xScale <= width + 1.0f ? fits : tooLong) = middle;
    }

    const auto shown = cut (fits);
    addLayout (arrangement, font, shown, *face->layOut (shown, direction));
    return arrangement;
}

void drawTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
{
    // Avoids the costly layout for text that would not show.
    if (text.isEmpty() || ! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;

    auto arrangement = arrangeTextLine (g.getCurrentFont(), text, area.getWidth());
    // The glyphs were arranged from the origin; this moves them into the area.
    arrangement.justifyGlyphs (0, arrangement.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification);
    arrangement.draw (g);
}

void drawFittedTextLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification)
{
    const auto font = g.getCurrentFont();
    auto* face = laidOutFaceOf (font);

    // There is no pixel of tolerance here, so text up to one pixel too wide goes to drawTextLine,
    // which still leaves it uncut.
    if (face == nullptr || ! face->needsLayout (text) || font.getStringWidthFloat (text) <= (float) area.getWidth())
        g.drawFittedText (text, area, justification, 1);
    else
        drawTextLine (g, text, area.toFloat(), justification);
}

void reorderLinesAsRead (juce::TextLayout& layout, const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);

    // A wrapped line's words would have to be found among JUCE's lines first.
    if (lines.size() != layout.getNumLines())
        return;

    for (int i = 0; i < layout.getNumLines(); ++i)
    {
        auto& line = layout.getLine (i);

        // A line of several runs mixes fonts or colours, which a single replacement run could not
        // hold.
        if (line.runs.size() != 1 || line.runs[0]->glyphs.isEmpty())
            continue;

        const auto& run = *line.runs[0];
        auto* face = laidOutFaceOf (run.font);

        if (face == nullptr || ! face->needsLayout (lines[i]))
            continue;

        auto reordered = std::make_unique<juce::TextLayout::Run> (run.stringRange, 0);
        reordered->font = run.font;
        reordered->colour = run.colour;
        // JUCE's first glyph marks the line's left end and baseline, from which the new positions
        // are counted.
        const auto start = run.glyphs.getReference (0).anchor;
        const auto xScale = run.font.getHeight() * run.font.getHorizontalScale();

        for (const auto& glyph : face->layOut (lines[i])->glyphs)
            if (! glyph.whitespace)
                reordered->glyphs.add ({ glyph.glyph, start.translated (glyph.x * xScale, glyph.y * run.font.getHeight()), glyph.advance * xScale });

        // Destroys the object that run refers to, so everything needed from it must be copied
        // before.
        line.runs.clear();
        line.runs.add (reordered.release());
    }

    layout.recalculateSize();
}

void drawEditorLineAsRead (juce::Graphics& g, juce::TextEditor& editor)
{
    const auto text = editor.getText();
    const auto font = editor.getFont();
    auto* face = laidOutFaceOf (font);

    // With a password character set, the editor shows other characters than its text holds.
    if (editor.isMultiLine() || editor.getPasswordCharacter() != 0 || text.isEmpty() || face == nullptr || ! face->needsLayout (text))
        return;

    const auto line = editor.getTextBounds ({ 0, text.length() }).getBounds().toFloat();
    const auto layout = face->layOut (text);
    const auto xScale = font.getHeight() * font.getHorizontalScale();
    const auto baseline = line.getBottom() - font.getDescent();

    const juce::Graphics::ScopedSaveState state (g);
    // Keeps text that is scrolled sideways from running over the border.
    g.reduceClipRegion (editor.getBorder().subtractedFrom (editor.getLocalBounds()));
    {
        // The inner scope ends the narrow clip before the glyphs are drawn, as they may reach
        // beyond JUCE's line bounds.
        const juce::Graphics::ScopedSaveState lineOnly (g);
        g.reduceClipRegion (line.getSmallestIntegerContainer().expanded (2, 0));
        editor.getLookAndFeel().fillTextEditorBackground (g, editor.getWidth(), editor.getHeight(), editor);
    }

    const auto selection = editor.getHighlightedRegion();
    g.setColour (editor.findColour (juce::TextEditor::highlightColourId));

    // One rectangle per glyph, because a continuous range of characters can lie in separate places
    // in mixed text.
    for (const auto& glyph : layout->glyphs)
        if (selection.contains (glyph.character))
            g.fillRect (juce::Rectangle<float> (line.getX() + glyph.x * xScale, line.getY(), glyph.advance * xScale, line.getHeight()));

    juce::GlyphArrangement arrangement;
    addLayout (arrangement, font, text, *layout);
    g.setColour (editor.findColour (juce::TextEditor::textColourId));
    arrangement.draw (g, juce::AffineTransform::translation (line.getX(), baseline));

    if (! editor.hasKeyboardFocus (false) || ! editor.isCaretVisible())
        return;

    // The caret stands at the reading start of the cluster that begins at it, or at the line's
    // reading end after its last character.
    const auto caret = editor.getCaretPosition();
    // Used when no glyph begins at the caret, as after the last character: the left end of a
    // right-to-left line, otherwise the right end.
    auto x = layout->rightToLeft ? 0.0f : layout->width;

    for (const auto& glyph : layout->glyphs)
        if (glyph.character == caret)
            x = glyph.readFromRight ? glyph.x + glyph.advance : glyph.x;

    g.setColour (editor.findColour (juce::CaretComponent::caretColourId));
    // The caret is two pixels wide and centred on x.
    g.fillRect (juce::Rectangle<float> (line.getX() + x * xScale - 1.0f, line.getY(), 2.0f, line.getHeight()));
}
