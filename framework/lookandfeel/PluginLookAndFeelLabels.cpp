// Label drawing of PluginLookAndFeel: input-field labels ("themed"), slider read-outs, palette text
// colours ("accent", "highlight", "muted"), wrapped and line-by-line text, and fonts that the product
// gave a label kept but shrunk to fit.

#include "PluginLookAndFeel.h"

#include "PluginLookAndFeelManager.h"
#include "PluginTextLine.h"

namespace
{
const juce::Colour white (juce::Colours::white);
const juce::Colour black (juce::Colours::black);

// JUCE centres a stroke on its path, so pulling the rectangle in by half a pixel keeps a one-pixel
// outline inside the edge of the fill. The clamps stop tiny labels from getting a negative size.
juce::Rectangle<float> halfPixelInset (juce::Rectangle<float> r)
{
    return { r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f) };
}
} // namespace

juce::Font PluginLookAndFeel::getLabelFont (juce::Label& label)
{
    auto font = label.getFont();

    // Any typeface other than JUCE's default sans-serif counts as a deliberate choice. It keeps
    // its face and is lowered only when taller than the space between the borders: with 18 pixels
    // inside, a height of 22 becomes 18 and 14 stays. Without inner space the font is left as it
    // is.
    if (font.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
    {
        const auto border = getLabelBorderSize (label);
        const int inner = label.getHeight() - border.getTop() - border.getBottom();

        if (inner > 0 && (float) inner < font.getHeight())
            font.setHeight ((float) inner);

        return font;
    }

    const int h = label.getHeight();
    // With the default typeface, the size set on the label is ignored and the label's height
    // decides, as for buttons: 12 gives 10, 15 or more gives 13, and a label without height gets
    // 13.
    return manager.getLabelFont (h <= 0 ? 13.0f : (float) juce::jlimit (3, 13, h - 2));
}

// Tells a slider's read-out from an ordinary field, for drawLabel to leave out the field
// background and outline. The slider must be the direct parent, and a linear slider qualifies only
// with its text box above or below.
bool PluginLookAndFeel::isSliderTextBox (const juce::Label& label)
{
    auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());

    if (slider == nullptr)
        return false;

    const auto style = slider->getSliderStyle();
    const auto position = slider->getTextBoxPosition();
    const bool rotary = style == juce::Slider::Rotary || style == juce::Slider::RotaryHorizontalDrag
                        || style == juce::Slider::RotaryVerticalDrag || style == juce::Slider::RotaryHorizontalVerticalDrag;

    if (! (rotary || position == juce::Slider::TextBoxAbove || position == juce::Slider::TextBoxBelow))
        return false;

    // If the layout leaves nothing for the slider itself, the text box is all there is to see, and
    // it is drawn as a normal field.
    const auto area = getSliderLayout (*slider).sliderBounds;
    return area.getWidth() > 0 && area.getHeight() > 0;
}

void PluginLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto state = PluginDrawState::of (label);
    const bool enabled = state.enabled, editing = label.isBeingEdited();
    const bool hot = enabled && (state.focusedTree || state.mouseOver);
    const bool highlight = hasFlag (label, "highlight"), accentText = hasFlag (label, "accent");
    const float muted = hasFlag (label, "muted") ? 0.84f : 1.0f;
    const int w = label.getWidth(), h = label.getHeight();
    const auto field = snapToPixels ({ 0.5f, 0.5f, juce::jmax (0.0f, (float) w - 1.0f), juce::jmax (0.0f, (float) h - 1.0f) });

    auto textColour = label.findColour (juce::Label::textColourId);

    // Both flags override the label's own text colour, and "accent" wins when a label has both.
    if (accentText)
        textColour = isLight ? palette.primary.darker (0.08f) : palette.primary;
    else if (highlight)
        textColour = palette.primary.interpolatedWith (palette.text, 0.5f);

    const auto border = getLabelBorderSize (label);
    const juce::Rectangle<int> textArea (border.getLeft(), border.getTop(), w - border.getLeft() - border.getRight(),
                                         h - border.getTop() - border.getBottom());
    const auto outline = label.findColour (juce::Label::outlineColourId);

    if (! hasFlag (label, "themed"))
    {
        const float strength = enabled ? 1.0f : 0.5f;
        g.fillAll (label.findColour (juce::Label::backgroundColourId));

        // While a label is edited, its text editor shows the text; drawing it here too would put
        // the old text behind the new.
        if (! editing)
        {
            g.setFont (getLabelFont (label));
            g.setColour (textColour.withMultipliedAlpha (strength * muted));
            drawLabelText (g, label, textArea);
            g.setColour (outline.withMultipliedAlpha (strength));
        }
        else if (enabled)
        {
            g.setColour (outline);
        }

        g.drawRect (label.getLocalBounds());
        return;
    }

    const float k = isLight ? (enabled ? 1.0f : 0.45f) : (enabled ? 1.0f : 0.5f);
    const bool sliderTextBox = isSliderTextBox (label);

    // Returning here leaves out background and text, which the editor on top of the label
    // provides; an enabled label still gets a frame.
    if (editing)
    {
        if (! enabled)
            return;

        if (isLight)
        {
            g.setColour (palette.emphasis.withAlpha ((juce::uint8) 112));
            g.drawRoundedRectangle (halfPixelInset (field), 6.0f, 1.5f);
        }
        else
        {
            g.setColour (outline);
            g.drawRect (label.getLocalBounds());
        }

        return;
    }

    // A slider read-out has no background at rest and shows a faint plate when hot. A "noshadow"
    // label matches neither branch and goes straight to its text.
    if (sliderTextBox)
    {
        if (hot)
        {
            g.setColour (isLight ? palette.text.withAlpha ((juce::uint8) 18) : palette.text.withAlpha (0.07f));
            g.fillRoundedRectangle (field, 6.0f);
        }
    }
    else if (! hasFlag (label, "noshadow"))
    {
        if (isLight)
        {
            auto fill = highlight ? palette.controlBackgroundOn : palette.controlBackground;

            if (hot)
                fill = fill.interpolatedWith (palette.emphasis, 0.035f);

            g.setColour (fill.withMultipliedAlpha (k));
            g.fillRoundedRectangle (field, 6.0f);

            const auto edge = hot ? palette.emphasis.withAlpha (0.34f)
                                  : (highlight ? palette.emphasis.withAlpha (0.25f) : palette.text.withAlpha (0.16f));
            g.setColour (edge.withMultipliedAlpha (k));
            g.drawRoundedRectangle (halfPixelInset (field), 6.0f, hot ? 1.5f : 1.0f);
        }
        else
        {
            auto base = palette.background;

            if (! enabled)
                base = base.withMultipliedAlpha (0.55f);

            // Darkest at the top and slightly lighter at the bottom, the gradient makes the field
            // look sunken.
            juce::ColourGradient gradient (shadeTowardBackground (base, 0.65f), field.getX(), field.getY(),
                                           shadeTowardForeground (base, 0.06f), field.getX(), field.getBottom(), false);
            gradient.addColour (0.45, shadeTowardBackground (base, 0.4f));
            g.setGradientFill (gradient);
            g.fillRoundedRectangle (field, 6.0f);

            // Hover thins the texture instead of strengthening it: 0.48 x 0.2 = 0.096 at rest,
            // about 0.077 when hot.
            drawSurfaceTextureIn (g, roundedRectanglePath (field, 6.0f), field, 0.48f * (hot ? 0.16f : 0.2f), 0);

            drawRecessedEdges (g, field, 6.0f, black.withAlpha ((juce::uint8) 76), black.withAlpha ((juce::uint8) 66),
                               white.withAlpha ((juce::uint8) 15), 5.0f);

            if (enabled && (hot || highlight))
            {
                const auto edge = highlight ? palette.primary.interpolatedWith (palette.text, 0.5f) : palette.text;
                g.setColour (edge.withAlpha (hot ? 0.18f : 0.14f));
                g.drawRoundedRectangle (halfPixelInset (field), 6.0f, highlight ? 1.5f : 1.0f);
            }
        }
    }

    g.setFont (getLabelFont (label));
    // The two factors combine, so a disabled and muted label on a dark palette keeps 0.5 x 0.84 =
    // 0.42 of its opacity.
    g.setColour (textColour.withMultipliedAlpha (k * muted));
    // Text in the themed look sits one pixel higher than in the unthemed one. It must come after
    // the field, which would otherwise cover it.
    drawLabelText (g, label, textArea.translated (0, -1));

    // This is the label's own outline colour, drawn over the edge the field already has. Fully
    // transparent means none was wanted.
    if (! sliderTextBox && ! outline.isTransparent())
    {
        g.setColour (outline.withMultipliedAlpha (k));
        g.drawRoundedRectangle (halfPixelInset (field), 6.0f, 1.0f);
    }
}

// Uses the font and colour that are current in the graphics context, so the caller sets both
// first. "wordWrap" is tested before line breaks, so a label with both is wrapped.
void PluginLookAndFeel::drawLabelText (juce::Graphics& g, const juce::Label& label, juce::Rectangle<int> area) const
{
    const auto text = label.getText();
    const auto justification = label.getJustificationType();

    if (hasFlag (label, "wordWrap"))
    {
        // As many whole lines as fit, and at least one: 40 pixels with a font height of 13 allow
        // 3.
        const int lines = juce::jmax (1, (int) ((float) area.getHeight() / g.getCurrentFont().getHeight()));
        g.drawFittedText (text, area, justification, lines, label.getMinimumHorizontalScale());
        return;
    }

    if (hasFlag (label, "multiline") || text.containsChar ('\n'))
    {
        juce::StringArray lines;
        lines.addLines (text);

        // Empty text can yield no lines at all, and the division below needs at least one.
        if (lines.isEmpty())
            lines.add ({});

        // The lines share the height equally and the remainder stays free at the bottom: 40 pixels
        // for 3 lines gives 13 each. If there are more lines than pixels, each gets one pixel and
        // the loop stops at the bottom edge.
        const int lineHeight = juce::jmax (1, area.getHeight() / lines.size());

        for (int i = 0; i < lines.size(); ++i)
        {
            const int top = area.getY() + i * lineHeight;

            if (top >= area.getBottom())
                break;

            drawTextLine (g, lines[i], juce::Rectangle<int> (area.getX(), top, area.getWidth(), lineHeight), justification);
        }

        return;
    }

    drawTextLine (g, text, area, justification);
}
