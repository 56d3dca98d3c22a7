// The CONFIG page's appearance buttons.

#include "KeywiseConfigComponent.h"

#include "PluginLookAndFeelManager.h"

namespace
{
// The miniatures are drawn in fixed colours, so each shows its appearance whatever the current one is.
struct MiniatureColours
{
    // The background fills the whole miniature, panel the header, side bar and rows, and element
    // the header's underline, the unselected tabs and the bars in the lower rows.
    juce::Colour background, panel, element;
};

const MiniatureColours lightMiniature { juce::Colour (0xffedf1f4), juce::Colour (0xffffffff), juce::Colour (0xffcbd3da) };
const MiniatureColours darkMiniature { juce::Colour (0xff171c22), juce::Colour (0xff252d36), juce::Colour (0xff3b4651) };

constexpr float corner = 7.0f;
constexpr float previewCorner = 5.0f;
} // namespace

// The title becomes the button's text through the base class, and paintButton reads it back from
// there. The manager is held by reference, so it must outlive the button.
KeywiseConfigComponent::ThemeButton::ThemeButton (PluginLookAndFeelManager& lookAndFeelManager, const juce::String& title,
                                                  const juce::String& subtitleText, int buttonIndex)
    : juce::Button (title), manager (lookAndFeelManager), subtitle (subtitleText), index (buttonIndex)
{
    // Together with the radio group, a click turns this button on and its siblings in the group
    // off; clicking the one already on leaves it on.
    setClickingTogglesState (true);
    setRadioGroupId (radioGroup);
}

KeywiseConfigComponent::ThemeButton::~ThemeButton() = default;

void KeywiseConfigComponent::ThemeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto text = manager.getDerivedColour (3);
    const auto listBackground = findColour (juce::ListBox::backgroundColourId);
    const auto listOutline = findColour (juce::ListBox::outlineColourId);
    const bool on = getToggleState();
    // The inset leaves room for the outline's stroke. Both outlines end 0.25 pixels inside the
    // bounds: 0.75 less half of 1, or 0.75 + 0.5 less half of 2.
    const auto b = getLocalBounds().toFloat().reduced (0.75f);

    // The selected state outranks hovering, and a press adds to either: selected and pressed gives
    // 0.19, hovered and pressed 0.135.
    auto mix = on ? 0.11f : (highlighted ? 0.055f : 0.0f);

    if (down)
        mix += 0.08f;

    g.setColour (listBackground.interpolatedWith (text, mix));
    g.fillRoundedRectangle (b, corner);

    if (on)
    {
        g.setColour (text.withAlpha ((juce::uint8) 0xEB));
        g.drawRoundedRectangle (b.reduced (0.5f), corner, 2.0f);
    }
    else
    {
        g.setColour (listOutline);
        g.drawRoundedRectangle (b, corner, 1.0f);
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    // The height is capped at 46 and shrinks with the button: 60 pixels high leaves 36, and 24 or
    // less leaves an empty preview, which is skipped while the texts are still drawn.
    const juce::Rectangle<float> preview (14.0f, 12.0f, juce::jmax (0.0f, w - 28.0f), juce::jmax (0.0f, juce::jmin (46.0f, h - 24.0f)));

    if (! preview.isEmpty())
    {
        juce::Path clip;
        clip.addRoundedRectangle (preview, previewCorner);

        {
            // The rounded clip trims the miniature's square fills. It must end before the
            // preview's outline is drawn, or the outer half of that stroke would be cut off.
            const juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (clip);

            if (index == 0)
            {
                const auto half = preview.getWidth() / 2.0f;
                // The light window on the left half and the dark one on the right: two halves of one.
                {
                    const juce::Graphics::ScopedSaveState left (g);
                    // Only the clip is halved. Both passes paint the full preview area, so header,
                    // side bar and rows line up across the seam.
                    g.reduceClipRegion (preview.withWidth (half).toNearestInt());
                    paintMiniature (g, preview, false);
                }
                {
                    const juce::Graphics::ScopedSaveState right (g);
                    g.reduceClipRegion (preview.withTrimmedLeft (half).toNearestInt());
                    paintMiniature (g, preview, true);
                }

                g.setColour (listOutline.withAlpha ((juce::uint8) 0xB8));
                // Rounding down keeps the divider on one whole pixel column: a preview 101 wide
                // puts it at 14 + 50 = 64.
                g.fillRect (juce::Rectangle<float> (preview.getX() + std::floor (half), preview.getY(), 1.0f, preview.getHeight()));
            }
            else
            {
                paintMiniature (g, preview, index == 2);
            }
        }

        g.setColour (listOutline);
        g.drawRoundedRectangle (preview, previewCorner, 1.0f);
    }

    // With the full 46 pixel preview the title starts at 68 and the subtitle ends at 106, so a
    // lower button cuts off text.
    const auto textTop = preview.getBottom() + 10.0f;
    const auto textWidth = juce::jmax (0.0f, w - 28.0f);
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (manager.getLabelFont (14.0f));
    g.drawText (getButtonText(), juce::Rectangle<float> (14.0f, textTop, textWidth, 20.0f), juce::Justification::centredLeft, true);

    g.setColour (text.withAlpha ((juce::uint8) 0xD6));
    g.setFont (manager.getLabelFont (12.5f));
    g.drawText (subtitle, juce::Rectangle<float> (14.0f, textTop + 20.0f, textWidth, 18.0f), juce::Justification::centredLeft, true);

    if (on)
    {
        // The badge overlaps the preview's top right corner and so has to be painted after it.
        const juce::Rectangle<float> badge (w - 27.75f, 9.75f, 17.0f, 17.0f);
        g.setColour (text);
        g.fillEllipse (badge);

        juce::Path tick;
        tick.startNewSubPath (badge.getX() + 4.6f, badge.getCentreY() + 0.2f);
        tick.lineTo (badge.getX() + 7.3f, badge.getCentreY() + 2.9f);
        tick.lineTo (badge.getRight() - 4.2f, badge.getCentreY() - 2.8f);
        g.setColour (juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void KeywiseConfigComponent::ThemeButton::paintMiniature (juce::Graphics& g, juce::Rectangle<float> area, bool dark) const
{
    const auto& colours = dark ? darkMiniature : lightMiniature;
    // Unlike the fixed colours, this one comes from the current look and feel, in the light and
    // dark miniature alike.
    const auto detail = manager.getDerivedColour (3).withAlpha ((juce::uint8) 0xD1);

    g.setColour (colours.background);
    g.fillRect (area);

    // Header bar with its underline and three tabs.
    const auto header = area.withHeight (juce::jmin (10.0f, area.getHeight()));
    g.setColour (colours.panel);
    g.fillRect (header);
    g.setColour (colours.element);
    g.fillRect (header.withY (header.getBottom() - 1.0f).withHeight (1.0f));

    for (int tab = 0; tab < 3; ++tab)
    {
        const juce::Rectangle<float> tabArea (area.getX() + 5.0f + (float) tab * 13.0f, header.getY() + 3.5f, 10.0f, 3.0f);
        g.setColour (tab == 0 ? detail : colours.element);
        g.fillRoundedRectangle (tabArea, 1.5f);
    }

    // Side bar, then three content rows beside it.
    const auto body = area.withTrimmedTop (header.getHeight() + 3.0f).reduced (4.0f, 0.0f).withTrimmedBottom (3.0f);
    // The side bar takes 22 percent of the body up to 24 pixels: a body 100 wide gives 22, one 120
    // wide gives 24 instead of 26.4.
    const auto side = body.withWidth (juce::jmin (body.getWidth() * 0.22f, 24.0f));
    g.setColour (colours.panel);
    g.fillRoundedRectangle (side, 2.0f);

    const auto rows = body.withTrimmedLeft (side.getWidth() + 4.0f);
    const auto rowHeight = rows.getHeight() / 3.0f;

    for (int row = 0; row < 3; ++row)
    {
        // Two pixels of each row stay free as the gap. In a 46 pixel preview the body is 30 high,
        // so rows are 10 apart and 8 high.
        const auto line = rows.withY (rows.getY() + (float) row * rowHeight).withHeight (juce::jmax (0.0f, rowHeight - 2.0f));
        g.setColour (colours.panel);
        g.fillRoundedRectangle (line, 1.5f);
        g.setColour (row == 0 ? detail : colours.element);
        // The vertical inset centres a bar two pixels high: a line of 8 is reduced by 3 on both
        // sides. The width is then replaced by a share of the whole line's width.
        g.fillRoundedRectangle (line.reduced (3.0f, juce::jmax (0.0f, line.getHeight() / 2.0f - 1.0f)).withWidth (line.getWidth() * (row == 0 ? 0.45f : 0.6f)), 1.0f);
    }
}
