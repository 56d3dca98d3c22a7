// Combo box and popup menu drawing of PluginLookAndFeel: the box (drawn by the field painter), its
// text label and list options, and every popup menu's background, items, separators, ticks, icons,
// shortcut texts and sub-menu arrows.

#include "PluginLookAndFeel.h"

#include "PluginLookAndFeelManager.h"

namespace
{
// Turns the state of combo boxes and menu rows into pixels, with colours from the shared palette
// and fonts from the manager at a size that follows the box or row height. JUCE drives the order:
// a combo box asks for its label, then for its placement and drawing, and for menu options when
// the list opens. Both background entry points end in one painter, which is told whether the menu
// sits in a parent or in a window of its own. For the second case preparePopupMenuWindow must have
// made the window non-opaque, and it also attaches a listener that owns itself. The item painter
// shares out the row width from both ends and gives the rest to the text.
const juce::Colour white (juce::Colours::white);
const juce::Colour black (juce::Colours::black);

// The font is two pixels lower than the box, held between 3 and 13: a box 14 high gives 12, one 24
// high gives 13, one 4 high gives 3. A box without a height yet gets the full 13.
float comboFontSize (int boxHeight)
{
    return boxHeight <= 0 ? 13.0f : (float) juce::jmin (13, juce::jmax (3, boxHeight - 2));
}

// On X11 the exposure that a closing menu window raises can be read into the display's queue while
// the window is destroyed and then wait there until the next input event: the menu's last picture
// stays on the screen, over the window beneath and over a dialog its item opened. So once a menu
// window has gone, the program's windows are painted again where it lay.
class RepaintWhereTheMenuLay final : public juce::ComponentListener
{
public:
    // Create it with new only: componentBeingDeleted ends in delete this, which would be wrong for
    // an instance on the stack or inside another object.
    explicit RepaintWhereTheMenuLay (juce::Component& menuWindow) { menuWindow.addComponentListener (this); }

    // A menu may be hidden some time before it is deleted, so hiding already triggers a repaint.
    // The deletion then posts a second one for the same area, which costs a little drawing and
    // changes nothing.
    void componentVisibilityChanged (juce::Component& menuWindow) override
    {
        if (! menuWindow.isVisible())
            repaintLater (menuWindow.getScreenBounds());
    }

    void componentBeingDeleted (juce::Component& menuWindow) override
    {
        // The window's listener list must not keep a pointer to this object past the delete below.
        menuWindow.removeComponentListener (this);
        // The bounds have to be read now, while the component still exists; the posted call gets a
        // copy of the rectangle and no reference to the window.
        repaintLater (menuWindow.getScreenBounds());
        // Nothing may touch this object after this statement.
        delete this;
    }

private:
    // Posted: the menu's window is destroyed after its listeners hear of its deletion.
    static void repaintLater (juce::Rectangle<int> screenArea)
    {
        juce::MessageManager::callAsync ([screenArea] {
            auto& desktop = juce::Desktop::getInstance();

            // Each showing window gets the area in its own coordinates: for a window at (100,
            // 100), a menu that lay at (150, 120) becomes (50, 20) at normal scale. For a window
            // that the menu did not overlap, the area falls outside its bounds and repaint has
            // nothing to do.
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* window = desktop.getComponent (i); window != nullptr && window->isShowing())
                    window->repaint (window->getLocalArea (nullptr, screenArea));
        });
    }
};
} // namespace

//==============================================================================
void PluginLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool isButtonDown, int, int, int, int, juce::ComboBox& box)
{
    const auto state = PluginDrawState::of (box);
    // A disabled box is not hot even while the mouse is over it or the button is reported down.
    const bool hot = state.enabled && (state.mouseOverTree || state.focusedTree || isButtonDown);
    auto area = box.getLocalBounds().toFloat();
    // The size and button rectangle passed by JUCE are ignored; the field covers the box's whole
    // local bounds. The background lookup does not ask parent components, so a colour set on a
    // parent has no effect here.
    drawField (g, area, box.findColour (juce::ComboBox::backgroundColourId, false), state.enabled, hot, isButtonDown,
               hasFlag (box, "highlight"), true);
}

juce::Font PluginLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return manager.getLabelFont (comboFontSize (box.getHeight()));
}

// The combo box takes ownership of the returned label. Font and justification set here are
// starting values, since positionComboBoxText replaces both from the box's current state.
juce::Label* PluginLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    auto* label = new juce::Label();
    label->setJustificationType (juce::Justification::centredLeft);
    label->setFont (manager.getLabelFont (13.0f));
    // The label is tied to this same look, under its variant and change counter, so box and label
    // are drawn alike.
    manager.setLookAndFeel (label, this, variant, changeCounter);
    label->getProperties().set ("themed", true);
    label->getProperties().set ("noshadow", true);

    // The flag is copied once, when the label is made, whereas drawComboBox reads it from the box
    // at every paint. A flag set later therefore shows in the field at the next paint, but in the
    // label's properties only after a new label is created.
    if (hasFlag (box, "highlight"))
        label->getProperties().set ("highlight", true);

    return label;
}

void PluginLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    if (label.getJustificationType() != box.getJustificationType())
        label.setJustificationType (box.getJustificationType());

    label.setFont (getComboBoxFont (box));
    // The label starts 2 pixels in and ends 18 pixels before the right edge: a box of 100 by 24
    // gives it 80 by 22 at (2, 1). Tiny boxes still leave it one pixel each way, not a negative
    // size.
    label.setBounds (2, 1, juce::jmax (1, box.getWidth() - 20), juce::jmax (1, box.getHeight() - 2));
}

juce::PopupMenu::Options PluginLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // The base class ties the options to the box, for instance as the target the list opens at.
    // The with... calls return changed copies, so their results must be assigned or returned to
    // count.
    auto options = juce::LookAndFeel_V2::getOptionsForComboBoxPopupMenu (box, label);
    label.setFont (manager.getLabelFont (13.0f));
    label.getProperties().set ("themed", true);

    // A parent tall enough holds the list itself; a smaller one would clip it, so it gets a window.
    if (auto* parent = box.getParentComponent(); parent != nullptr && parent->getHeight() >= 104)
        options = options.withParentComponent (parent);

    // These two replace what the base class chose: rows are 26 high whatever the label's height,
    // and item ID 0, which JUCE reserves for no item, means that the list is not placed around the
    // selected one.
    return options.withStandardItemHeight (26).withItemThatMustBeVisible (0);
}

void PluginLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    g.setColour (findColour (juce::ComboBox::textColourId));
    // The label's own look supplies the font, so this text matches the size the label uses for a
    // selected item.
    g.setFont (label.getLookAndFeel().getLabelFont (label));

    // The label's place in the box, so the text stands where the label would show its own.
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getBounds()).translated (0, -1);
    // The label is a child of the box, so its bounds are already in the coordinates being drawn
    // in. Text too long for the area ends in an ellipsis.
    g.drawText (box.getTextWhenNothingSelected(), area, label.getJustificationType(), true);
}

//==============================================================================
void PluginLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Without options nothing tells of a parent, so the menu is treated as a window of its own.
    paintMenuBackground (g, width, height, false);
}

void PluginLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                            const juce::PopupMenu::Options& options)
{
    paintMenuBackground (g, width, height, options.getParentComponent() != nullptr);
}

void PluginLookAndFeel::paintMenuBackground (juce::Graphics& g, int width, int height, bool insideParent) const
{
    // In its own window the panel leaves 2 unpainted pixels all round, which show what is behind
    // because the window is not opaque. Inside a parent the panel fills the whole area.
    const int inset = insideParent ? 0 : 2;
    const juce::Rectangle<float> panel ((float) inset, (float) inset, (float) juce::jmax (0, width - 2 * inset),
                                        (float) juce::jmax (0, height - 2 * inset));
    // The corner is 18 percent of the panel height up to 7: a panel 30 high gets 5.4, and from 39
    // up it is 7.
    const float corner = juce::jmin (0.18f * panel.getHeight(), 7.0f);

    // This fill must come before the panel, for it covers the corners that the rounded shape
    // leaves out.
    if (insideParent)
        g.fillAll (palette.background.brighter (isLight ? 0.2f : 0.04f));

    const auto base = palette.background.brighter (isLight ? 0.24f : 0.05f).interpolatedWith (palette.accent, 0.02f);
    // A radial gradient: its centre lies near the upper left and its radius reaches to the bottom
    // right corner, so the panel looks lit from above left. The stop at 0.55 keeps the middle from
    // being a plain blend of the two ends.
    juce::ColourGradient gradient (isLight ? base.brighter (0.03f) : shadeTowardForeground (base, 0.1f),
                                   panel.getX() + 0.2f * panel.getWidth(), panel.getY() + 0.1f * panel.getHeight(),
                                   isLight ? base.darker (0.14f) : shadeTowardBackground (base, 0.35f),
                                   panel.getRight(), panel.getBottom(), true);
    gradient.addColour (0.55, isLight ? base.darker (0.06f) : shadeTowardBackground (base, 0.18f));
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (panel, corner);

    drawSurfaceTextureIn (g, roundedRectanglePath (panel, corner), panel, (isLight ? 0.08f : 0.12f) * 0.48f, 0);

    // Drawn last, so that the edges lie over both gradient and texture. The final radius is one
    // less than the panel's but at least 1: a corner of 7 passes 6.
    drawRecessedEdges (g, panel, corner, black.withAlpha (isLight ? 0.12f : 0.42f), black.withAlpha (isLight ? 0.1f : 0.28f),
                       white.withAlpha (isLight ? 0.12f : 0.06f), juce::jmax (corner - 1.0f, 1.0f));
}

// Works from back to front: a separator is drawn and returns at once, otherwise the highlight
// comes first, then the row is divided into columns, then icon or tick, text, shortcut and arrow
// are drawn into them.
void PluginLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                           const juce::Colour* textColour)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (isSeparator)
    {
        const float lineY = (float) y + (float) h / 2.0f;
        const float lineWidth = (float) juce::jmax (0, w - 16);
        g.setColour (black.withAlpha (isLight ? 0.1f : 0.35f));
        g.fillRect (juce::Rectangle<float> ((float) x + 8.0f, lineY, lineWidth, 1.0f));

        // On the dark palette a faint light line directly below the dark one makes the separator
        // look like a groove.
        if (! isLight)
        {
            g.setColour (white.withAlpha ((juce::uint8) 13));
            g.fillRect (juce::Rectangle<float> ((float) x + 8.0f, lineY + 1.0f, lineWidth, 1.0f));
        }

        return;
    }

    // The highlight stays 3 pixels off the sides and 1 off the top and bottom, so highlighted
    // neighbours would not touch. A row of 200 by 26 gives 194 by 24.
    const juce::Rectangle<float> item ((float) x + 3.0f, (float) y + 1.0f, (float) juce::jmax (0, w - 6), (float) juce::jmax (0, h - 2));

    if (isHighlighted)
    {
        const float corner = juce::jmin (0.45f * item.getHeight(), 6.0f);
        juce::Path shape;
        shape.addRoundedRectangle (item, corner);

        if (isLight)
        {
            const auto edge = palette.primary.darker (0.08f);
            auto fill = palette.background.interpolatedWith (white, 0.58f).interpolatedWith (edge, isActive ? 0.13f : 0.05f);

            // An inactive row still shows where the mouse is, but its fill goes only 48 percent of
            // the way from the background and it gets no marker at the left.
            if (! isActive)
                fill = palette.background.interpolatedWith (fill, 0.48f);

            g.setColour (fill);
            g.fillPath (shape);
            g.setColour (edge.withAlpha (isActive ? 0.32f : 0.14f));
            g.strokePath (shape, juce::PathStrokeType (1.0f));

            if (isActive)
            {
                g.setColour (edge.withAlpha ((juce::uint8) 209));
                g.fillRoundedRectangle (item.getX(), item.getY() + 4.0f, 2.0f, juce::jmax (0.0f, item.getHeight() - 8.0f), 1.0f);
            }
        }
        else
        {
            auto base = palette.background.brighter (0.06f).interpolatedWith (palette.accent, 0.1f);

            if (! isActive)
                base = base.withMultipliedAlpha (0.6f);

            juce::ColourGradient gradient (shadeTowardForeground (base, 0.1f), item.getX() + 0.2f * item.getWidth(),
                                           item.getY() + 0.1f * item.getHeight(), shadeTowardBackground (base, 0.34f),
                                           item.getRight(), item.getBottom(), true);
            gradient.addColour (0.55, shadeTowardBackground (base, 0.18f));
            g.setGradientFill (gradient);
            g.fillPath (shape);

            drawSurfaceTextureIn (g, shape, item, 0.0528f, 0);

            g.setColour (black.withAlpha ((juce::uint8) 71));
            g.strokePath (shape, juce::PathStrokeType (1.0f));

            if (isActive)
            {
                const float markerHeight = juce::jmax (0.0f, item.getHeight() - 8.0f);
                // The soft marker is 5 wide and starts one pixel further left than the 3 wide
                // strong one, so a halo of one pixel shows on both sides. It has to be drawn first
                // or it would tint the strong one.
                g.setColour (palette.accent.withAlpha ((juce::uint8) 89));
                g.fillRoundedRectangle (item.getX() - 1.0f, item.getY() + 4.0f, 5.0f, markerHeight, 1.0f);
                g.setColour (palette.accent.withAlpha ((juce::uint8) 204));
                g.fillRoundedRectangle (item.getX(), item.getY() + 4.0f, 3.0f, markerHeight, 1.0f);
            }
        }
    }

    // This is a copy, so shrinking it below for a low row leaves the manager's cached font as it
    // was.
    auto font = getPopupMenuFont();
    const int contentHeight = juce::jmax (0, h - 2);
    // The font may take the row height less 2, divided by 1.3. A row of 26 allows about 18.5 and
    // keeps the 14 point font; a row of 16 allows about 10.8 and shrinks it.
    const float maximumFontHeight = juce::jmax ((float) (h - 2) / 1.3f, 1.0f);

    if (font.getHeight() > maximumFontHeight)
        font.setHeight (juce::jlimit (0.1f, 10000.0f, maximumFontHeight));

    const int padding = juce::jmax (0, juce::jmin (5, w / 20));
    // From here on, free is the width not yet given away. Each deduction is capped by it, so it
    // cannot go negative. A row 200 wide starts with 188; at a height of 26 the icon column takes
    // 18 and leaves 170.
    int free = juce::jmax (0, (w - 2) - 2 * padding);
    const int iconX = x + 1 + padding;
    // The column is reserved even for a row with neither icon nor tick, so the texts of rows of
    // equal size line up.
    const int iconWidth = juce::jmin (free, juce::jmax (1, juce::roundToInt (maximumFontHeight)));
    const int textX = iconX + iconWidth;
    free -= iconWidth;

    juce::Rectangle<int> arrowArea, shortcutArea;

    // The arrow takes the right end before the shortcut is measured, so the shortcut lands to its
    // left, with a gap of up to 3 pixels.
    if (hasSubMenu)
    {
        const float ascentShare = font.getAscent() / (font.getAscent() + font.getDescent());
        const int arrowWidth = juce::jmin (free, juce::jmax (1, (int) std::ceil (font.getHeight() * ascentShare * 0.6f)));
        arrowArea = { textX + free - arrowWidth, y + 1, arrowWidth, contentHeight };
        free -= arrowWidth;
        free -= juce::jmin (free, 3);
    }

    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut is served before the item text: one wider than the room left takes all of
        // it.
        const int shortcutWidth = juce::jmin (free, (int) std::ceil (font.getStringWidthFloat (shortcutKeyText)));
        shortcutArea = { textX + free - shortcutWidth, y + 1, shortcutWidth, contentHeight };
        free -= shortcutWidth;
        free -= juce::jmin (free, (int) std::ceil (font.getStringWidthFloat ("   ")));
    }

    const auto colour = textColour != nullptr ? *textColour : palette.text;
    // An inactive row scales the colour's own alpha, while an active one replaces it with a fixed
    // value, so a translucent textColour matters only for inactive rows.
    const float textAlpha = ! isActive ? colour.getFloatAlpha() * 0.45f : (isHighlighted ? 1.0f : 219.0f / 255.0f);

    // Icon and tick share one column and the icon wins: a ticked item with an icon shows no tick.
    if (icon != nullptr)
    {
        icon->drawWithin (g, juce::Rectangle<float> ((float) iconX + 2.0f, (float) y + 3.0f, (float) juce::jmax (0, iconWidth - 4), (float) juce::jmax (0, h - 6)),
                          juce::RectanglePlacement::centred, isActive ? 1.0f : 0.45f);
    }
    else if (isTicked)
    {
        // The margins centre the tick in its column: 18 wide and 24 high give 3.24 and 6, leaving
        // 11.52 by 12 for the stroke.
        const float insetX = juce::jmax (0.18f * (float) iconWidth, 1.0f), insetY = juce::jmax (0.25f * (float) (h - 2), 1.0f);
        const juce::Rectangle<float> box ((float) iconX + insetX, (float) y + 1.0f + insetY,
                                          (float) iconWidth - 2.0f * insetX, (float) (h - 2) - 2.0f * insetY);
        juce::Path tick;
        tick.startNewSubPath (box.getX() + 0.18f * box.getWidth(), box.getY() + 0.5f * box.getHeight());
        tick.lineTo (box.getX() + 0.42f * box.getWidth(), box.getY() + 0.78f * box.getHeight());
        tick.lineTo (box.getX() + 0.86f * box.getWidth(), box.getY() + 0.22f * box.getHeight());
        g.setColour ((isActive ? palette.text.interpolatedWith (palette.accent, 0.25f) : palette.text).withAlpha ((juce::uint8) 242));
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setFont (font);
    g.setColour (colour.withAlpha (textAlpha));
    g.drawText (text, juce::Rectangle<int> (textX, y + 1, free, contentHeight), juce::Justification::centredLeft, true);

    // The area is empty both when there is no shortcut and when the arrow and icon left no width
    // for it.
    if (! shortcutArea.isEmpty())
    {
        g.setColour (colour.withAlpha (! isActive ? 0.35f : (isHighlighted ? 0.85f : 0.65f)));
        g.drawText (shortcutKeyText, shortcutArea, juce::Justification::centredRight, true);
    }

    if (hasSubMenu)
    {
        const auto centre = arrowArea.toFloat().getCentre();
        juce::Path arrow;
        // The triangle keeps its size of 5 by 6 and is only centred in the reserved area, pointing
        // right.
        arrow.addTriangle (centre.x - 2.5f, centre.y - 3.0f, centre.x + 2.5f, centre.y, centre.x - 2.5f, centre.y + 3.0f);
        g.setColour (colour.withAlpha (! isActive ? 0.35f : (isHighlighted ? 0.9f : 0.7f)));
        g.fillPath (arrow);
    }
}

juce::Font PluginLookAndFeel::getPopupMenuFont()
{
    return manager.getLabelFont (14.0f);
}

// No native drop shadow: the background painter draws its own edge.
int PluginLookAndFeel::getMenuWindowFlags()
{
    return 0;
}

// A menu inside a parent needs neither step: it has no native window, and JUCE repaints the parent
// when a child is removed.
void PluginLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    // Rounded corners show what lies behind a menu in a window of its own.
    if (window.isOnDesktop())
    {
        window.setOpaque (false);
        new RepaintWhereTheMenuLay (window); // deletes itself with the window
    }
}
