// Tab, window, tooltip, group, table header and text editor drawing of PluginLookAndFeel.

#include "PluginLookAndFeel.h"

#include "PluginEmbeddedFonts.h"
#include "PluginLookAndFeelManager.h"
#include "PluginTextLine.h"

namespace
{
// Namespace-scope copies of the two juce::Colours constants, which the drawing code below mixes
// into palette colours or fades through their alpha.
const juce::Colour white (juce::Colours::white);
const juce::Colour black (juce::Colours::black);

// Rounds the four edges separately, so width and height follow from the rounded edges and are not
// rounded themselves. A span from 2.5 to 27.5 becomes 2 to 28 with ties going to the even number,
// which makes it 26 high instead of 25.
juce::Rectangle<float> withEdgesRounded (juce::Rectangle<float> r)
{
    return juce::Rectangle<float>::leftTopRightBottom (PluginLookAndFeel::roundHalfEven (r.getX()), PluginLookAndFeel::roundHalfEven (r.getY()),
                                                       PluginLookAndFeel::roundHalfEven (r.getRight()),
                                                       PluginLookAndFeel::roundHalfEven (r.getBottom()));
}
} // namespace

//==============================================================================
int PluginLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    // Measures the trimmed text in the 13-point label font, because drawTabButton draws exactly
    // that; change the two together or the tabs will cut their names. Rounding up keeps the last
    // fraction of a pixel, and the 20 is room beyond the overlap on both sides.
    int width = (int) std::ceil (manager.getLabelFont (13.0f).getStringWidthFloat (button.getButtonText().trim()))
                + 2 * getTabButtonOverlap (tabDepth) + 20;

    // The result is a length along the bar, so in a vertical bar the extra component adds its
    // height, not its width.
    if (auto* extra = button.getExtraComponent())
        width += button.getTabbedButtonBar().isVertical() ? extra->getHeight() : extra->getWidth();

    return width;
}

// Splits textArea in two: the left part is returned for the extra component, and textArea itself
// is changed to what remains for the text. From (0, 0, 100, 30) the component gets (0, 2, 24, 30)
// and the text (23, 1, 76, 30). An area narrower than 24 goes wholly to the component.
juce::Rectangle<int> PluginLookAndFeel::getTabButtonExtraComponentBounds (const juce::TabBarButton&, juce::Rectangle<int>& textArea,
                                                                          juce::Component&)
{
    const int extraWidth = juce::jmin (24, textArea.getWidth());
    const juce::Rectangle<int> extra (textArea.getX(), textArea.getY() + 2, extraWidth, textArea.getHeight());
    // Has to follow the computation of extra, which reads the old textArea that this assignment
    // overwrites.
    textArea = { textArea.getX() + extraWidth - 1, textArea.getY() + 1, textArea.getWidth() - extraWidth, textArea.getHeight() };
    return extra;
}

// Paints in layers: hover fill, focus ring, selection bar, then text. The shapes come from the
// active area and stay unrotated; the text alone goes through a transform when the bar is
// vertical.
void PluginLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    auto& bar = button.getTabbedButtonBar();
    // Stays -1 when the button is not among the bar's tabs. The index >= 0 test below then keeps
    // it from passing for the current tab when the bar has no selection and also reports -1.
    int index = -1;

    for (int i = bar.getNumTabs(); --i >= 0;)
        if (bar.getTabButton (i) == &button)
        {
            index = i;
            break;
        }

    const bool current = index >= 0 && index == bar.getCurrentTabIndex();
    const auto orientation = bar.getOrientation();
    const bool vertical = bar.isVertical();
    const auto state = PluginDrawState::of (button);
    const bool enabled = state.enabled, focused = state.focused;
    // Keyboard focus lights the tab like the mouse does, while a disabled tab shows no reaction to
    // either.
    const bool hot = enabled && (isMouseOver || isMouseDown || focused);
    const auto marker = isLight ? palette.emphasis : palette.primary;

    const auto active = button.getActiveArea().toFloat();
    const float v = vertical ? 2.0f : 2.5f;
    // An active area of 100 by 30 at the origin gives edges 2, 2.5, 98 and 27.5 in a horizontal
    // bar, rounded to a pill of 96 by 26. The jmax calls keep a tiny tab from producing a negative
    // size.
    const auto pill = withEdgesRounded ({ active.getX() + 2.0f, active.getY() + v, juce::jmax (0.0f, active.getWidth() - 4.0f),
                                          juce::jmax (0.0f, active.getHeight() - 2.0f * v) });
    // The radius follows the shorter side up to a limit of 6: a side of 26 would give 10.92 and is
    // held at 6, a side of 10 gives 4.2.
    const float corner = juce::jmin (0.42f * juce::jmin (pill.getWidth(), pill.getHeight()), 6.0f);

    // The current tab gets no fill, since the selection bar and the stronger text already set it
    // apart.
    if (hot && ! current)
    {
        g.setColour (palette.text.withAlpha (isMouseDown ? 0.08f : 0.05f));
        g.fillRoundedRectangle (pill, corner);
    }

    if (focused)
    {
        g.setColour (marker.withAlpha ((juce::uint8) 107));
        // The half-pixel inset puts the one-pixel stroke on whole pixels inside the pill, which
        // works because the pill's edges were rounded before.
        g.drawRoundedRectangle (pill.getX() + 0.5f, pill.getY() + 0.5f, juce::jmax (0.0f, pill.getWidth() - 1.0f),
                                juce::jmax (0.0f, pill.getHeight() - 1.0f), corner, 1.0f);
    }

    // The two-pixel bar lies on the pill's edge nearest the tab content: right for tabs at the
    // left, bottom for tabs at the top, and the opposite edges otherwise.
    if (current && enabled)
    {
        juce::Rectangle<float> selection;

        if (vertical)
        {
            const float inset = juce::jmin (0.18f * pill.getHeight(), 8.0f);
            const float x = orientation == juce::TabbedButtonBar::TabsAtLeft ? pill.getRight() - 2.0f : pill.getX();
            selection = { x, pill.getY() + inset, 2.0f, juce::jmax (0.0f, pill.getHeight() - 2.0f * inset) };
        }
        else
        {
            // Shortens the bar at both ends by 18% of the pill, at most 8 pixels. A pill 96 wide
            // has a bar of 80; one 30 wide loses 5.4 at each end and keeps 19.2.
            const float inset = juce::jmin (0.18f * pill.getWidth(), 8.0f);
            const float y = orientation == juce::TabbedButtonBar::TabsAtTop ? pill.getBottom() - 2.0f : pill.getY();
            selection = { pill.getX() + inset, y, juce::jmax (0.0f, pill.getWidth() - 2.0f * inset), 2.0f };
        }

        g.setColour (marker.withAlpha ((juce::uint8) 235));
        g.fillRoundedRectangle (selection, 1.0f);
    }

    // The order of the tests ranks the states: disabled outweighs current, and current outweighs
    // hover, so a disabled current tab is as faint as any other disabled one.
    const float alpha = ! enabled ? 0.35f : (current ? 1.0f : (hot ? 0.88f : 0.62f));
    const auto colour = (current && enabled ? palette.text.interpolatedWith (marker, 0.18f) : palette.text).withAlpha (alpha);

    auto font = manager.getLabelFont (13.0f);
    font.setUnderline (state.focused);

    const auto area = button.getTextArea().toFloat();
    // Length runs along the text and depth across it. They start as the area's width and height
    // and change places for a vertical bar.
    float length = area.getWidth(), depth = area.getHeight();
    auto transform = juce::AffineTransform::translation (area.getX(), area.getY());

    if (vertical)
    {
        std::swap (length, depth);
        // The text is drawn from (0, 0) to (length, depth), so the transform must bring that box
        // onto the text area. For tabs at the left, an area of 30 by 100 at the origin maps (0, 0)
        // to its bottom left corner and (100, 30) to its top right, so the text reads upwards. At
        // the right it starts in the top right corner and reads downwards.
        transform = orientation == juce::TabbedButtonBar::TabsAtLeft
                        ? juce::AffineTransform::rotation (juce::MathConstants<float>::pi * -0.5f).translated (area.getX(), area.getBottom())
                        : juce::AffineTransform::rotation (juce::MathConstants<float>::pi * 0.5f).translated (area.getRight(), area.getY());
    }

    // Restores the graphics state on return, so the rotation does not reach anything painted later
    // with the same context.
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (transform);
    g.setFont (font);
    g.setColour (colour);
    g.drawText (button.getButtonText().trim(), juce::Rectangle<float> (length, depth), juce::Justification::centred, true);
}

void PluginLookAndFeel::drawTabbedButtonBarBackground (juce::TabbedButtonBar& bar, juce::Graphics& g)
{
    const int w = bar.getWidth(), h = bar.getHeight();
    // Sets the colour of a one-pixel line on the bar's edge nearest the content, the same side on
    // which drawTabButton puts the selection bar.
    g.setColour (palette.text.withAlpha (isLight ? 0.1f : 0.08f));

    switch (bar.getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtTop: g.fillRect (0, h - 1, w, 1); break;
        case juce::TabbedButtonBar::TabsAtBottom: g.fillRect (0, 0, w, 1); break;
        case juce::TabbedButtonBar::TabsAtLeft: g.fillRect (w - 1, 0, 1, h); break;
        case juce::TabbedButtonBar::TabsAtRight: g.fillRect (0, 0, 1, h); break;
        default: break;
    }
}

//==============================================================================
void PluginLookAndFeel::drawResizableWindowBorder (juce::Graphics& g, int w, int h, const juce::BorderSize<int>&, juce::ResizableWindow&)
{
    // The border thickness is not consulted: both themes paint the whole clip region, and the
    // content is expected to cover the middle.
    if (isLight)
    {
        g.fillAll (palette.background.interpolatedWith (palette.primary, 0.018f));
        return;
    }

    // The plain colour goes first as the ground for the texture, which is drawn over it.
    g.fillAll (palette.background);
    manager.drawSurfaceTexture (g, { 0.0f, 0.0f, (float) w, (float) h }, false, 0.12f, 1, 0, false);
}

void PluginLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                                    int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft)
{
    if (w * h == 0)
        return;

    if (isLight)
    {
        // Lightens the background by 24% towards white, then adds the same 1.8% of primary that
        // drawResizableWindowBorder uses, so bar and frame share a tint.
        g.setColour (palette.background.interpolatedWith (white, 0.24f).interpolatedWith (palette.primary, 0.018f));
        g.fillRect (0, 0, w, h);
        g.setColour (palette.text.withAlpha ((juce::uint8) 41));
        g.fillRect (0, h - 1, w, 1);
    }
    else
    {
        manager.drawSurfaceTexture (g, { 0.0f, 0.0f, (float) w, (float) h }, true, 0.12f, 1, 1, false);
    }

    // Tested only after the background is painted: a window with this flag keeps its bar and loses
    // just the icon and the name.
    if (hasFlag (window, "hideDocumentWindowTitle"))
        return;

    // The title takes 65% of the bar's height, 19.5 for a bar of 30. The limits keep the font
    // height positive in a very low bar.
    const auto font = getTitleFont (juce::jlimit (0.1f, 10000.0f, 0.65f * (float) h));
    const int titleWidth = (int) std::ceil (font.getStringWidthFloat (window.getName()));
    int iconWidth = 0, iconHeight = 0;

    // The validity test also protects the division below, because a null image reports a height of
    // 0. The width keeps the icon's proportions and includes 4 pixels of spacing: a square icon
    // beside a 19.5 font is 19 high and takes 23.
    if (icon != nullptr && icon->isValid())
    {
        iconHeight = (int) font.getHeight();
        iconWidth = iconHeight * icon->getWidth() / icon->getHeight() + 4;
    }

    const int total = juce::jmin (iconWidth + titleWidth, titleSpaceW);
    // Centres on the whole bar, not on the title space, and then moves the title only as far as
    // needed to stay within that space. With w 400, a space from 10 to 210 and a total of 100, the
    // centred x of 150 would end at 250, so x becomes 110.
    int x = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - total) / 2);

    if (x + total > titleSpaceX + titleSpaceW)
        x = titleSpaceX + titleSpaceW - total;

    // A width above 0 also proves that icon is not null, since it is set only after that test.
    // Moving x on afterwards starts the name behind the icon.
    if (iconWidth > 0)
    {
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, x, (h - iconHeight) / 2, iconWidth, iconHeight, juce::RectanglePlacement::centred, false);
        x += iconWidth;
    }

    // A text colour set on the window or on this look and feel takes precedence; the scheme's
    // default text colour is used only when neither has one.
    const bool ownColour = window.isColourSpecified (juce::DocumentWindow::textColourId) || isColourSpecified (juce::DocumentWindow::textColourId);
    g.setColour (ownColour ? window.findColour (juce::DocumentWindow::textColourId)
                           : getCurrentColourScheme().getUIColour (ColourScheme::defaultText));
    g.setFont (font);
    // When the title space is narrower than the icon, total is less than iconWidth, and jmax turns
    // the negative remainder into an empty text area. A name too long for its area ends in an
    // ellipsis.
    g.drawText (window.getName(), x, 0, juce::jmax (0, total - iconWidth), h, juce::Justification::centredLeft, true);
}

//==============================================================================
juce::TextLayout PluginLookAndFeel::layoutTooltipText (const juce::String& text, float maximumWidth, juce::Colour colour)
{
    // Both getTooltipBounds and drawTooltip build their layout here, so the measured text and the
    // drawn text share font, wrapping and line order.
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::topLeft);
    attributed.append (text, manager.getRegularFont (13.0f), colour);

    juce::TextLayout layout;
    layout.createLayout (attributed, maximumWidth);
    // Needs the finished lines, so it follows createLayout. It also recalculates the layout's
    // size, which getTooltipBounds reads.
    reorderLinesAsRead (layout, text);
    return layout;
}

juce::Rectangle<int> PluginLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    // Without a usable parent area, a square of 400 centred on the pointer stands in, so that the
    // side tests and the final constraint still have something to work with.
    if (parentArea.getWidth() <= 0 || parentArea.getHeight() <= 0)
        parentArea = { screenPos.x - 200, screenPos.y - 200, 400, 400 };

    const float maximumWidth = (float) juce::jlimit (120, 420, parentArea.getWidth() - 12);
    // Only the size of this layout is used, so its colour has no effect.
    const auto layout = layoutTooltipText (tipText, maximumWidth, juce::Colours::black);

    // The 14 must stay larger than the 12 that drawTooltip takes off again. Text 100.4 wide gives
    // a tip of 114, which leaves 102 for drawing, so the lines break where they broke when
    // measured.
    const int w = (int) (layout.getWidth() + 14.0f);
    const int h = (int) (layout.getHeight() + 6.0f);
    // The tip opens towards the larger part of the parent: left of a pointer in the right half,
    // above a pointer in the lower half. constrainedWithin then moves it inside if it still sticks
    // out.
    const int x = screenPos.x > parentArea.getCentreX() ? screenPos.x - w - 12 : screenPos.x + 24;
    const int y = screenPos.y > parentArea.getCentreY() ? screenPos.y - h - 6 : screenPos.y + 6;

    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

//==============================================================================
namespace
{
// The column that juce::AlertWindow leaves left of its text when it has an icon, and the top of
// that text.
constexpr int alertIconColumn = 80, alertTextTop = 30;
} // namespace

// An empty result means that no icon is drawn, either because the alert has none or because it is
// too low for one. drawAlertBox relies on this for the icon and for the text's left edge.
juce::Rectangle<int> PluginLookAndFeel::getAlertIconArea (const juce::AlertWindow& alert)
{
    if (alert.getAlertType() == juce::MessageBoxIconType::NoIcon)
        return {};

    // Level with the title, clear of the frame, the text and the buttons below.
    const auto room = alert.getHeight() - alertTextTop - 60;
    // An alert 150 high has room for 60 and gets the full 44, one 120 high gets 30, and at 90 or
    // less the size is 0.
    const auto size = juce::jlimit (0, 44, room);
    // Centres the icon in its column, shifted right by 2: a size of 44 starts at x 20 and ends at
    // 64, short of the text.
    return { (alertIconColumn - size) / 2 + 2, alertTextTop, size, size };
}

void PluginLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                      juce::TextLayout& textLayout)
{
    // Half a pixel inwards, so that the one-pixel outline falls inside the alert's bounds instead
    // of being halved by the clip.
    const auto frame = alert.getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (frame, 6.0f);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (frame, 6.0f, 1.0f);

    const auto type = alert.getAlertType();
    const auto icon = getAlertIconArea (alert).toFloat();

    if (! icon.isEmpty())
    {
        const auto warning = type == juce::MessageBoxIconType::WarningIcon;
        juce::Path shape;

        // The triangle's corners are rounded only when it is filled, below; the ellipse is used as
        // it is.
        if (warning)
            shape.addTriangle (icon.getCentreX(), icon.getY(), icon.getRight(), icon.getBottom(), icon.getX(), icon.getBottom());
        else
            shape.addEllipse (icon);

        g.setColour (warning ? juce::Colour (0xffe0912f) : palette.primary);
        g.fillPath (warning ? shape.createPathWithRoundedCorners (4.0f) : shape);

        // The mark in the label face, cut out of the shape in the alert's own background.
        const juce::String mark (warning ? "!" : type == juce::MessageBoxIconType::InfoIcon ? "i"
                                                                                            : "?");
        g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
        g.setFont (getEmbeddedBoldFont (manager.getLabelFont (icon.getHeight() * 0.62f)));
        // A triangle is widest at its base, so its mark is centred in the area left after trimming
        // 22% from the top. For an icon of 44 that lowers the mark by about 4.8 pixels.
        g.drawText (mark, icon.withTrimmedTop (warning ? icon.getHeight() * 0.22f : 0.0f), juce::Justification::centred, false);
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // Text starts right of the icon column at 81, or at 1 when no icon is shown.
    const auto left = icon.isEmpty() ? 1.0f : (float) alertIconColumn + 1.0f;
    textLayout.draw (g, { left, (float) alertTextTop, juce::jmax (0.0f, (float) alert.getWidth() - 1.0f - left),
                          (float) juce::jmax (0, alert.getHeight() - getAlertWindowButtonHeight() - 20) });
}

juce::Font PluginLookAndFeel::getAlertWindowTitleFont()
{
    return getEmbeddedBoldFont (manager.getLabelFont (19.0f));
}

juce::Font PluginLookAndFeel::getAlertWindowMessageFont()
{
    return manager.getRegularFont (16.0f);
}

juce::Font PluginLookAndFeel::getAlertWindowFont()
{
    return manager.getRegularFont (15.0f);
}

void PluginLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (0, 0, width, height);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (0, 0, width, height, 1);

    // Six pixels are left free on each side. The text is laid out again at this width, so it has
    // to be no narrower than the layout that getTooltipBounds measured.
    const float textWidth = (float) juce::jmax (0, width - 12);
    layoutTooltipText (text, textWidth, findColour (juce::TooltipWindow::textColourId))
        .draw (g, { 6.0f, 2.0f, textWidth, (float) juce::jmax (0, height - 8) });
}

//==============================================================================
void PluginLookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int w, int h, const juce::String& text,
                                                   const juce::Justification& position, juce::GroupComponent& group)
{
    // A disabled group has its lines and its title faded by the same half.
    const float strength = group.isEnabled() ? 1.0f : 0.5f;
    g.setColour (palette.text.withAlpha ((isLight ? 0.1f : 0.08f) * strength));

    // Without a title the group acts as a separator. Height is tested first, so 30 by 30 gives a
    // horizontal line; a group above 39 in both directions draws nothing.
    if (text.isEmpty())
    {
        if (h <= 39)
            g.fillRect (2, h / 2, w - 4, 1);
        else if (w <= 39)
            g.fillRect (w / 2, 2, 1, h - 4);

        return;
    }

    if (hasFlag (group, "groupDivider"))
        g.fillRect (0, 2, 1, h - 2);

    const auto title = text.toUpperCase();
    const auto font = manager.getLabelFont (12.0f).withExtraKerningFactor (0.12f);
    // Measured on the upper-case text with the wider kerning, just as it is drawn. The added 2
    // makes up for cutting off the fraction: 50.6 becomes 52. The limit keeps 7 pixels free on
    // either side.
    const int titleWidth = juce::jmin ((int) (font.getStringWidthFloat (title) + 2.0f), juce::jmax (0, w - 14));
    // For a group 200 wide and a title of 52, x is 74 when centred, 141 at the right and 7
    // otherwise. The text itself is then left-justified, since x already holds the alignment.
    const int x = position.testFlags (juce::Justification::horizontallyCentred) ? (w - titleWidth) / 2
                  : position.testFlags (juce::Justification::right)             ? w - 7 - titleWidth
                                                                                : 7;

    g.setFont (font);
    g.setColour (group.findColour (juce::GroupComponent::textColourId).withMultipliedAlpha (0.62f * strength));
    g.drawText (title, x, -1, titleWidth, 15, juce::Justification::centredLeft, true);
}

void PluginLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                                               int, int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags)
{
    const auto highlight = header.findColour (juce::TableHeaderComponent::highlightColourId);

    // Pressed is tested before hover, so a column that is both gets the full highlight.
    if (isMouseDown)
        g.fillAll (highlight);
    else if (isMouseOver)
        g.fillAll (highlight.withMultipliedAlpha (0.625f));

    juce::Rectangle<int> area (4, 0, juce::jmax (0, width - 8), juce::jmax (0, height));
    const auto textColour = header.findColour (juce::TableHeaderComponent::textColourId);
    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;

    if (forwards || (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0)
    {
        // Takes the arrow's room from the right of the text area, so name and arrow never overlap.
        // At 100 by 24 the room is 12, which leaves 80 for the text and an arrow area of 8 by 20
        // starting at x 86.
        const int arrowRoom = juce::jmin (area.getWidth(), height / 2);
        area.setWidth (area.getWidth() - arrowRoom);

        juce::Path arrow;
        // A unit triangle whose tip points up for forwards and down for backwards. Scaling keeps
        // its proportions, so in an area of 8 by 20 it becomes 8 by 6.4.
        arrow.addTriangle (0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);
        const juce::Rectangle<float> arrowArea ((float) (4 + area.getWidth() + 2), 2.0f, (float) juce::jmax (0, arrowRoom - 4),
                                                (float) juce::jmax (0, height - 4));

        // A header up to 9 pixels high leaves the arrow no width, and there is nothing to scale
        // the path to.
        if (! arrowArea.isEmpty())
        {
            g.setColour (textColour);
            g.fillPath (arrow, arrow.getTransformToScaleToFit (arrowArea, true));
        }
    }

    // The font shrinks with a low header: height 24 gives 13, height 12 gives 10, and anything
    // under 5 gives 3.
    g.setFont (getEmbeddedBoldFont (manager.getLabelFont (height <= 0 ? 13.0f : (float) juce::jmin (13, juce::jmax (3, height - 2)))));
    g.setColour (textColour);
    g.drawText (columnName, area, juce::Justification::centredLeft, true);
}

//==============================================================================
void PluginLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // drawEditorLineAsRead also calls this method, with the clip narrowed to one line. Sizes
    // therefore come from width and height and not from the clip, so that a partial repaint puts
    // the gradient where the full one had it.
    if (hasFlag (editor, "flat"))
    {
        g.fillAll (editor.findColour (juce::TextEditor::backgroundColourId));
        return;
    }

    const auto state = PluginDrawState::of (editor);
    const bool active = state.enabled && (state.focusedTree || state.mouseOver);
    auto base = editor.findColour (juce::TextEditor::backgroundColourId).interpolatedWith (black, isLight ? 0.012f : 0.28f);

    if (! state.enabled)
        base = base.withMultipliedAlpha (0.55f);

    // One pixel less than the component in each direction, the same size that
    // drawTextEditorOutline uses, so fill and outline share their edges.
    const juce::Rectangle<float> r (0.0f, 0.0f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1));

    if (isLight)
    {
        auto fill = base.interpolatedWith (palette.controlBackground, 0.78f);
        g.setColour (active ? fill.interpolatedWith (palette.emphasis, 0.025f) : fill);
        g.fillRoundedRectangle (r, 6.0f);
        return;
    }

    // Goes before the fill, which then covers whatever part of the shadow lies under the field.
    drawFieldShadow (g, editor, r);

    juce::Path shape;
    shape.addRoundedRectangle (r, 6.0f);
    // The gradient runs slantwise from 18% of the width at the top to 82% at the bottom: in a
    // field 200 wide, from x 36 to x 164.
    juce::ColourGradient gradient (shadeTowardForeground (base, 0.1f), r.getX() + 0.18f * r.getWidth(), r.getY(),
                                   shadeTowardBackground (base, 0.42f), r.getX() + 0.82f * r.getWidth(), r.getBottom(), false);
    gradient.addColour (0.55, base.interpolatedWith (palette.accent, 0.04f).darker (0.1f));
    g.setGradientFill (gradient);
    g.fillPath (shape);

    drawSurfaceTextureIn (g, shape, r, 0.048f * (active ? 1.15f : 1.0f), 0);

    // A highlight over the upper 55% of the field, 2 pixels inside its edge, fading from faint
    // white to nothing. It comes after the texture and so lies on top of it.
    const juce::Rectangle<float> gloss (r.getX() + 2.0f, r.getY() + 2.0f, juce::jmax (0.0f, r.getWidth() - 4.0f),
                                        juce::jmax (0.0f, r.getHeight() - 4.0f) * 0.55f);
    g.setGradientFill (juce::ColourGradient::vertical (white.withAlpha ((juce::uint8) 18), white.withAlpha ((juce::uint8) 0), gloss));
    g.fillRoundedRectangle (gloss, 4.0f);
}

void PluginLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto state = PluginDrawState::of (editor);

    if (hasFlag (editor, "flat"))
    {
        // A disabled flat editor has no outline at all, where the other style keeps a dimmed one.
        if (state.enabled)
        {
            g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
            g.drawRect (0, 0, width, height, 1);
        }

        return;
    }

    const bool active = state.enabled && (state.focusedTree || state.mouseOver);
    const float rw = (float) juce::jmax (0, width - 1), rh = (float) juce::jmax (0, height - 1);

    if (isLight)
    {
        auto colour = active ? palette.emphasis.withAlpha ((juce::uint8) 102) : palette.text.withAlpha ((juce::uint8) 46);
        // Active already implies enabled, so it is the plain text-coloured outline that is dimmed
        // here, from an alpha of about 0.18 to about 0.08.
        g.setColour (state.enabled ? colour : colour.withMultipliedAlpha (0.42f));
        g.drawRoundedRectangle (0.5f, 0.5f, rw - 1.0f, rh - 1.0f, 6.0f, active ? 1.5f : 1.0f);
        return;
    }

    g.setColour (black.withAlpha ((juce::uint8) 87));
    g.drawRoundedRectangle (0.0f, 0.0f, rw, rh, 6.0f, 1.0f);
    g.setColour (black.withAlpha ((juce::uint8) 51));
    g.drawRoundedRectangle (1.0f, 1.0f, rw - 2.0f, rh - 2.0f, 5.0f, 1.0f);
    g.setColour (white.withAlpha ((juce::uint8) 15));
    // One pixel lower than the dark inner line before it, so that the light shows beneath that
    // line along the bottom edge.
    g.drawRoundedRectangle (1.0f, 2.0f, rw - 2.0f, rh - 2.0f, 5.0f, 1.0f);

    if (active)
    {
        // Two strokes on the same path, the wide faint one first: where the narrow one covers it
        // the ring is stronger, and it softens towards its sides.
        const auto ring = palette.accent.interpolatedWith (palette.text, 0.35f);
        g.setColour (ring.withAlpha ((juce::uint8) 36));
        g.drawRoundedRectangle (0.5f, 0.5f, rw - 1.0f, rh - 1.0f, 6.0f, 2.5f);
        g.setColour (ring.withAlpha ((juce::uint8) 76));
        g.drawRoundedRectangle (0.5f, 0.5f, rw - 1.0f, rh - 1.0f, 6.0f, 1.5f);
    }
}

//==============================================================================
juce::AttributedString PluginLookAndFeel::createFileChooserHeaderText (const juce::String& title, const juce::String& instructions)
{
    // JUCE's sizes (17 and 14), in the embedded faces.
    const auto colour = findColour (juce::FileChooserDialogBox::titleTextColourId);
    juce::AttributedString text;
    text.setJustification (juce::Justification::centred);
    // The second newline leaves an empty line between title and instructions.
    text.append (title + "\n\n", getTitleFont (17.0f), colour);
    text.append (instructions, manager.getLabelFont (16.0f), colour);
    return text;
}

void PluginLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File& file,
                                            const juce::String& filename, juce::Image* icon, const juce::String& fileSizeDescription,
                                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                                            int itemIndex, juce::DirectoryContentsDisplayComponent& list)
{
    // The framework's row only sets heights on the current font, so its texts keep this face.
    g.setFont (manager.getRegularFont (13.0f));
    juce::LookAndFeel_V4::drawFileBrowserRow (g, width, height, file, filename, icon, fileSizeDescription, fileTimeDescription,
                                              isDirectory, isItemSelected, itemIndex, list);
}

void PluginLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser, juce::DirectoryContentsDisplayComponent* list,
                                                    juce::FilePreviewComponent* preview, juce::ComboBox* currentPathBox,
                                                    juce::TextEditor* filenameBox, juce::Button* goUpButton)
{
    juce::LookAndFeel_V4::layoutFileBrowserComponent (browser, list, preview, currentPathBox, filenameBox, goUpButton);

    const auto font = manager.getLabelFont (13.0f);

    // Layout can run many times, so the text is restyled only when the font differs. setFont
    // affects text added later; applyFontToAllText changes what the box already holds.
    if (filenameBox != nullptr && filenameBox->getFont() != font)
    {
        filenameBox->setFont (font);
        filenameBox->applyFontToAllText (font);
    }
}
