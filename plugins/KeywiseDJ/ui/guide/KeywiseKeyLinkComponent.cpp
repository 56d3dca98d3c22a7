/*
 * Lays out a key text as plain and underlined pieces and turns clicks on the underlined ones into
 * calls to the owner. setKey stores the content and callbacks, then updateLinkAreas derives the
 * fitted font, the character range of each link and its rectangle. paint works from the ranges,
 * while hitTest and mouseUp work from the rectangles through findLinkAt. A change to the text,
 * keys, view or width must therefore run updateLinkAreas again, or the underlines and the
 * clickable areas drift apart.
 */
#include "KeywiseKeyLinkComponent.h"

namespace
{
// A press that travels this far before its release is a drag, not a click on a link.
constexpr int dragTravel = 4;

constexpr float textLeft = 8.0f;

// Squeezing below this makes a mono face unreadable; past it the text is clipped by the cell.
constexpr float minimumHorizontalScale = 0.58f;

bool isLinkSeparator (juce::juce_wchar c) noexcept
{
    // A middle dot or a right arrow. Either one ends the walk back from a mode word to the start
    // of its key.
    return c == 0x00b7 || c == 0x2192;
}

juce::String getLinkWord (int mode, KeywiseKeyGuideView view)
{
    // The word must appear in the key text exactly as returned, since the search for it is
    // case-sensitive. Other modes in the simple view fall through to the display name.
    if (view == KeywiseKeyGuideView::majorMinor)
    {
        if (mode == KeywiseKeyMode::ionian)
            return "Major";

        if (mode == KeywiseKeyMode::aeolian)
            return "minor";
    }

    return Re3Key (0, mode).getModeDisplayName();
}
} // namespace

KeywiseKeyLinkComponent::KeywiseKeyLinkComponent (PluginLookAndFeelManager& manager)
    : lookAndFeelManager (manager),
      textFont (manager.getRegularFont (13.0f)),
      smallFont (manager.getRegularFont (10.5f)),
      fittedFont (textFont)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

KeywiseKeyLinkComponent::~KeywiseKeyLinkComponent() = default;

void KeywiseKeyLinkComponent::setKey (const juce::String& newKeyText, const juce::String& newCodeText,
                                      std::optional<juce::Colour> newOwnColour, std::vector<KeywiseModeRelation::State> newKeys,
                                      std::function<void()> newOnMouseDown, std::function<void()> newOnPopupMenu,
                                      KeyClicked newOnKeyClicked, KeywiseKeyGuideView newView, bool newHighlighted)
{
    keyText = newKeyText;
    codeText = newCodeText;
    ownColour = newOwnColour;
    keys = std::move (newKeys);
    onMouseDown = std::move (newOnMouseDown);
    onPopupMenu = std::move (newOnPopupMenu);
    onKeyClicked = std::move (newOnKeyClicked);
    view = newView;
    highlighted = newHighlighted;

    setTooltip (keys.empty() ? juce::String() : juce::String ("Open the Key Guide for this key"));
    // Comes after the assignments because it reads the text, keys and view just stored.
    updateLinkAreas();
    repaint();
}

void KeywiseKeyLinkComponent::resized()
{
    updateLinkAreas();
}

void KeywiseKeyLinkComponent::updateLinkAreas()
{
    const int w = getWidth(), h = getHeight();
    const auto available = (float) juce::jmax (1, w - 16);
    const auto natural = textFont.getStringWidthFloat (keyText);
    // With 100 pixels available, a text 125 wide is scaled to 0.8, while one 200 wide stops at
    // 0.58 and overflows. An empty text has width 0 and keeps scale 1, which avoids the division.
    const auto scale = natural > 0.0f ? juce::jlimit (minimumHorizontalScale, 1.0f, available / natural) : 1.0f;
    fittedFont = textFont.withHorizontalScale (scale);

    // Cleared before the early return, so a cell without keys keeps no old links and hitTest fails
    // everywhere.
    linkAreas.clear();

    if (keys.empty())
        return;

    // One arrangement of the whole text: its glyphs are the characters the areas count.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (fittedFont, keyText, 0.0f, 0.0f);

    const auto widthOf = [&glyphs] (int start, int count) {
        // The flag includes whitespace glyphs, so spaces before a link count towards its left
        // edge. A link at the very start has nothing before it and gets 0.
        return count > 0 ? glyphs.getBoundingBox (start, count, true).getWidth() : 0.0f;
    };

    // Moves past each match so that a repeated word links in order. In "C Major → G Major" the
    // first "Major" is found at 2 and ends at 7, and the search from there finds the second at 12.
    int searchFrom = 0;

    for (const auto& key : keys)
    {
        const auto word = getLinkWord (key.mode, view);
        const int found = word.isEmpty() ? -1 : keyText.indexOf (searchFrom, word);

        // A key whose word is absent gets no link and leaves searchFrom alone, so later keys can
        // still match.
        if (found < 0)
            continue;

        const int end = found + word.length();
        searchFrom = end;

        int start = found;

        // Extends the link left to take in the root. In the example above, the walk from 12 stops
        // after the arrow at 9, and skipping the space gives a link from 10 with 7 characters.
        while (start > 0 && ! isLinkSeparator (keyText[start - 1]))
            --start;

        while (start < found && juce::CharacterFunctions::isWhitespace (keyText[start]))
            ++start;

        // Text starts at x = 8, so an offset of 6 and 4 extra pixels of width give a margin of 2
        // on both sides. A cell 40 high gets links 28 high, which leaves the bottom of the cell to
        // the row.
        linkAreas.push_back ({ start, end - start, key, { widthOf (0, start) + 6.0f, 0.0f, widthOf (start, end - start) + 4.0f, (float) (h / 2 + 8) } });
    }
}

std::optional<KeywiseKeyLinkComponent::LinkArea> KeywiseKeyLinkComponent::findLinkAt (int x, int y) const
{
    const auto px = (float) x, py = (float) y;

    for (const auto& area : linkAreas)
        if (px >= area.bounds.getX() && px < area.bounds.getRight() && py >= area.bounds.getY() && py < area.bounds.getBottom())
            return area;

    return std::nullopt;
}

bool KeywiseKeyLinkComponent::hitTest (int x, int y)
{
    return findLinkAt (x, y).has_value();
}

void KeywiseKeyLinkComponent::mouseDown (const juce::MouseEvent& event)
{
    // The owner's callbacks may refresh the row, which calls setKey again or deletes the cell.
    const juce::Component::SafePointer<KeywiseKeyLinkComponent> alive (this);
    // Copies, because setKey would otherwise replace a function while it is running.
    const auto down = onMouseDown;
    const auto popup = onPopupMenu;

    if (down != nullptr)
        down();

    if (alive != nullptr && event.mods.isRightButtonDown() && popup != nullptr)
        popup();
}

void KeywiseKeyLinkComponent::mouseUp (const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown() || event.getDistanceFromDragStart() >= dragTravel)
        return;

    // The link is looked up where the button is released, and held as a copy so that it survives a
    // callback that rebuilds linkAreas.
    const auto area = findLinkAt (event.getPosition().x, event.getPosition().y);
    const auto clicked = onKeyClicked;

    if (area.has_value() && clicked != nullptr)
        clicked (area->key, view);
}

juce::Colour KeywiseKeyLinkComponent::getKeyTextColour() const
{
    // The cell's own colour wins over the highlight, and the highlight over the accents.
    if (ownColour.has_value())
        return *ownColour;

    if (highlighted)
        return lookAndFeelManager.getDerivedColour (3);

    // The accent reads well on a bright surface, the second accent on a dark one.
    return lookAndFeelManager.getDerivedColour (lookAndFeelManager.getDerivedColour (1).getBrightness() >= 0.5f ? 0 : 2);
}

void KeywiseKeyLinkComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    auto linkFont = fittedFont;
    linkFont.setUnderline (true);

    g.setColour (getKeyTextColour());

    const juce::Rectangle<float> row (textLeft, 3.0f, 0.0f, (float) juce::jmax (0, h / 2 + 5));
    float x = textLeft;

    const auto drawPiece = [&] (int start, int end, const juce::Font& font) {
        if (end <= start)
            return;

        const auto piece = keyText.substring (start, end);
        const auto width = font.getStringWidthFloat (piece);
        g.setFont (font);
        // The extra pixel keeps rounding from cutting off the last glyph; x advances by the
        // measured width alone, so it does not add up.
        g.drawText (piece, row.withX (x).withWidth (width + 1.0f), juce::Justification::centredLeft, false);
        x += width;
    };

    int drawnTo = 0;

    // Alternates the plain text before a link with the link itself. drawPiece ignores an empty
    // range, as when the text begins with a link.
    for (const auto& area : linkAreas)
    {
        drawPiece (drawnTo, area.firstCharacter, fittedFont);
        drawPiece (area.firstCharacter, area.firstCharacter + area.characterCount, linkFont);
        drawnTo = area.firstCharacter + area.characterCount;
    }

    // The rest after the last link, or the whole text when there are no links.
    drawPiece (drawnTo, keyText.length(), fittedFont);

    if (codeText.isNotEmpty())
    {
        g.setColour (lookAndFeelManager.getDerivedColour (3).withAlpha ((juce::uint8) (highlighted ? 255 : 214)));
        g.setFont (smallFont);
        g.drawFittedText (codeText, 8, h / 2 - 3, juce::jmax (0, w - 16), juce::jmax (0, h - h / 2),
                          juce::Justification::centredLeft, 1);
    }
}
