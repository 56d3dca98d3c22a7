// Reference cases of the key guide's pieces: the key card in its states, its chord button in each
// interaction state, and the key link cell of the track tables.

#include "LookAndFeelCaseHelpers.h"

#include "KeywiseKeyCharacterComponent.h"
#include "KeywiseKeyLinkComponent.h"
#include "PluginEmbeddedFonts.h"

namespace lookandfeelcases
{
namespace
{
using Card = KeywiseKeyCharacterComponent::EntryCard;
using State = KeywiseModeRelation::State;

const juce::String dot = juce::String::charToString ((juce::juce_wchar) 0x00b7);
const juce::String arrow = juce::String::charToString ((juce::juce_wchar) 0x2192);
constexpr int cardInset = 8;

// The key guide's panel, in the list-box background the page paints, holding one child.
struct Panel : juce::Component
{
    explicit Panel (std::unique_ptr<juce::Component> c) : child (std::move (c)) { addAndMakeVisible (*child); }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (juce::ListBox::backgroundColourId)); }
    void resized() override { child->setBounds (getLocalBounds().reduced (cardInset)); }

    std::unique_ptr<juce::Component> child;
};

struct CardSpec
{
    State key { 3, KeywiseKeyMode::ionian };
    bool entry = true, selected = false, chordActive = false;
    juce::Button::ButtonState buttonState = juce::Button::buttonNormal;
    bool advanced = false;
};

CardSpec cardSpec (State key, bool entry = true, bool selected = false, bool chordActive = false,
                   juce::Button::ButtonState buttonState = juce::Button::buttonNormal)
{
    CardSpec spec;
    spec.key = key;
    spec.entry = entry;
    spec.selected = selected;
    spec.chordActive = chordActive;
    spec.buttonState = buttonState;
    return spec;
}

// The page's titles: "Major" or "minor" in the Major/minor view, the mode's word in the advanced one.
juce::String cardTitle (State key, bool advanced)
{
    const Re3Key k = key;
    const auto mode = advanced ? " " + k.getModeDisplayName() : KeywiseKeyMode::isMinorFamily (k.mode) ? juce::String (" minor")
                                                                                                       : juce::String (" Major");
    return k.getKeycode (true) + "  " + dot + "  " + getRootName (k.root) + mode;
}

// The card as the page fills it: title font, description font and the accent of its key's family.
std::unique_ptr<Card> makeCard (PluginLookAndFeelManager& manager, const CardSpec& spec)
{
    auto card = std::make_unique<Card>();
    const auto* entry = spec.entry ? getAffectiveKeyReference().findEntry (spec.key) : nullptr;
    card->setFonts (getEmbeddedBoldFont (manager.getLabelFont (13.0f)), manager.getRegularFont (10.5f));
    card->setAccentColour (manager.getDerivedColour (KeywiseKeyMode::isMinorFamily (spec.key.mode) ? 2 : 0));
    card->setEntry (entry, cardTitle (spec.key, spec.advanced));
    card->setKey (spec.key);
    card->setSelected (spec.selected);
    card->setChordActive (spec.chordActive);
    card->getChordButton().setState (spec.buttonState);
    return card;
}

// The card's own palette: its list-box background and outline, its accent.
struct CardColours
{
    juce::Colour background, outline, accent;
};

CardColours cardColours (PluginLookAndFeelManager& manager, const CardSpec& spec)
{
    auto* lookAndFeel = manager.getLookAndFeel (1);
    return { lookAndFeel->findColour (juce::ListBox::backgroundColourId), lookAndFeel->findColour (juce::ListBox::outlineColourId),
             manager.getDerivedColour (KeywiseKeyMode::isMinorFamily (spec.key.mode) ? 2 : 0) };
}

juce::Colour expectedFill (const CardColours& colours, const CardSpec& spec)
{
    if (spec.selected)
        return colours.background.interpolatedWith (colours.accent, 0.1f);

    return spec.entry ? colours.background.interpolatedWith (colours.accent, 0.045f) : colours.background;
}

LookAndFeelReferenceCase cardCase (const char* name, int w, int h, CardSpec spec)
{
    return componentCase (
        name, w, h, 1, [spec] (PluginLookAndFeelManager& manager) -> std::unique_ptr<juce::Component> { return std::make_unique<Panel> (makeCard (manager, spec)); },
        [spec, w, h] (const juce::Image& image, PluginLookAndFeelManager& manager, bool) {
        const auto colours = cardColours (manager, spec);
        const auto fill = expectedFill (colours, spec);
        const auto border = spec.selected ? colours.accent.withAlpha ((juce::uint8) 0xb8)
                            : spec.entry  ? colours.accent.withAlpha ((juce::uint8) 0x52)
                                          : colours.outline;
        // Below the text, and half way down the left edge, past the accent bar's column.
        const int bottom = h - cardInset - 3, middle = h / 2, left = cardInset;

        return joinFailures ({ expectPixel (image, w / 2, bottom, fill, 3, "card fill"),
                               spec.selected ? juce::String() // a 1.5 px border covers the edge pixel unevenly
                                             : expectPixel (image, left, middle, colours.background.overlaidWith (fill).overlaidWith (border), 6,
                                                            "card border") });
        });
}

// A short card that shows only the button and the title, in one of the button's states.
LookAndFeelReferenceCase chordButtonCase (const char* name, CardSpec spec, float circleOpacity, float glyphOpacity)
{
    constexpr int w = 176, h = 32 + 2 * cardInset;

    return componentCase (
        name, w, h, 1, [spec] (PluginLookAndFeelManager& manager) -> std::unique_ptr<juce::Component> { return std::make_unique<Panel> (makeCard (manager, spec)); },
        [spec, circleOpacity, glyphOpacity] (const juce::Image& image, PluginLookAndFeelManager& manager, bool) {
        const auto colours = cardColours (manager, spec);
        const auto fill = expectedFill (colours, spec);
        // The button is 24 x 20 at (10, 6) of the card: its centre, and a point inside its circle
        // clear of the glyph.
        const int cx = cardInset + 10 + 12, cy = cardInset + 6 + 10;
        const auto circle = circleOpacity > 0.0f ? fill.overlaidWith (colours.accent.withMultipliedAlpha (circleOpacity)) : fill;
        const auto glyph = circle.overlaidWith (colours.accent.withMultipliedAlpha (glyphOpacity));

        // Between the two bars while the chord sounds; inside the triangle's body otherwise.
        const auto glyphProbe = spec.chordActive ? expectPixel (image, cx - 3, cy, glyph, 6, "left pause bar")
                                                 : expectPixel (image, cx, cy, glyph, 6, "play triangle");

        return joinFailures ({ expectPixel (image, cx - 8, cy + 4, circle, 3, "circle behind the glyph"), glyphProbe,
                               spec.chordActive ? expectPixel (image, cx, cy, circle, 4, "gap between the bars") : juce::String() });
        });
}

//==============================================================================
struct LinkSpec
{
    juce::String keyText, codeText;
    std::vector<State> keys;
    std::optional<juce::Colour> ownColour;
    bool highlighted = false;
    KeywiseKeyGuideView view = KeywiseKeyGuideView::advancedModes;
};

std::unique_ptr<KeywiseKeyLinkComponent> makeLink (PluginLookAndFeelManager& manager, const LinkSpec& spec)
{
    auto cell = std::make_unique<KeywiseKeyLinkComponent> (manager);
    cell->setKey (spec.keyText, spec.codeText, spec.ownColour, spec.keys, {}, {}, {}, spec.view, spec.highlighted);
    return cell;
}

// Whether a pixel is the colour drawn over the background at some coverage: at least a quarter of
// the way from the background toward the colour, and close to the blend of the two at that share.
bool isInkOf (juce::Colour pixel, juce::Colour background, juce::Colour colour)
{
    const float full = (float) channelDistance (background, colour);

    if (full < 1.0f)
        return false;

    float best = 0.0f;
    int bestDistance = 255;

    for (int step = 0; step <= 20; ++step)
    {
        const auto share = (float) step / 20.0f;

        if (const auto distance = channelDistance (pixel, background.interpolatedWith (colour, share)); distance < bestDistance)
        {
            bestDistance = distance;
            best = share;
        }
    }

    return best >= 0.25f && bestDistance <= 20;
}

float rowCoverage (const juce::Image& image, juce::Rectangle<int> area, int y, juce::Colour background, juce::Colour colour)
{
    int covered = 0;

    for (int x = area.getX(); x < area.getRight(); ++x)
        covered += isInkOf (image.getPixelAt (x, y), background, colour) ? 1 : 0;

    return (float) covered / (float) juce::jmax (1, area.getWidth());
}

// The row of the area most nearly inked whole in the colour, and its share: an underline shows as
// a row covered nearly whole.
std::pair<int, float> bestRow (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, juce::Colour colour)
{
    std::pair<int, float> best { area.getY(), 0.0f };

    for (int y = area.getY(); y < area.getBottom(); ++y)
        if (const auto coverage = rowCoverage (image, area, y, background, colour); coverage > best.second)
            best = { y, coverage };

    return best;
}

LookAndFeelReferenceCase linkCase (const char* name, int w, int h, LinkSpec spec)
{
    return componentCase (
        name, w, h, 1, [spec] (PluginLookAndFeelManager& manager) -> std::unique_ptr<juce::Component> { return makeLink (manager, spec); },
        [spec, w, h] (const juce::Image& image, PluginLookAndFeelManager& manager, bool) {
        const auto colour = spec.ownColour.has_value() ? *spec.ownColour
                            : spec.highlighted         ? manager.getDerivedColour (3)
                                                       : manager.getDerivedColour (manager.getDerivedColour (1).getBrightness() >= 0.5f ? 0 : 2);
        const auto background = backgroundOf (manager);
        auto cell = makeLink (manager, spec);
        cell->setBounds (0, 0, w, h);

        juce::StringArray failures;

        // Every link is underlined in the key text's colour over nearly its whole width, and only
        // the links are: the underline's row stays clear between two of them.
        const auto& areas = cell->getLinkAreas();
        std::vector<int> underlineRows;

        for (const auto& area : areas)
        {
            const auto span = area.bounds.toNearestInt().reduced (3, 0).withY (3).withHeight (h / 2 + 5).getIntersection ({ 0, 0, w, h });
            const auto [row, coverage] = bestRow (image, span, background, colour);
            underlineRows.push_back (row);

            if (span.getWidth() > 4 && coverage < 0.9f)
                failures.add ("link at " + juce::String (area.firstCharacter) + " is not underlined in the key text's colour");
        }

        if (areas.size() == 2)
        {
            const auto gap = juce::Rectangle<float>::leftTopRightBottom (areas[0].bounds.getRight(), 0.0f, areas[1].bounds.getX(), (float) h)
                                 .toNearestInt()
                                 .reduced (1, 0);

            if (rowCoverage (image, gap, underlineRows[0], background, colour) > 0.5f)
                failures.add ("the text between the links is underlined");
        }

        return failures.joinIntoString ("; ");
        });
}
} // namespace

void addKeyGuideCases (std::vector<LookAndFeelReferenceCase>& cases)
{
    constexpr int cardWidth = 232 + 2 * cardInset, cardHeight = 83 + 2 * cardInset;
    const State cMajor (3, KeywiseKeyMode::ionian), cMinor (3, KeywiseKeyMode::aeolian), dDorian (5, KeywiseKeyMode::dorian);

    cases.push_back (cardCase ("keycard filled", cardWidth, cardHeight, cardSpec (cMajor)));
    cases.push_back (cardCase ("keycard selected", cardWidth, cardHeight, cardSpec (cMinor, true, true)));
    cases.push_back (cardCase ("keycard no entry", cardWidth, cardHeight, cardSpec (cMajor, false)));
    cases.push_back (cardCase ("keycard chord active", cardWidth, cardHeight, cardSpec (cMinor, true, false, true)));
    // The advanced view's card: one mode across the whole column, three lines of text.
    auto advanced = cardSpec (dDorian);
    advanced.advanced = true;
    cases.push_back (cardCase ("keycard advanced mode", 467 + 2 * cardInset, 59 + 2 * cardInset, advanced));

    cases.push_back (chordButtonCase ("chordbutton rest", cardSpec (cMajor), 0.0f, 0.72f));
    cases.push_back (chordButtonCase ("chordbutton hovered", cardSpec (cMajor, true, false, false, juce::Button::buttonOver), 0.13f, 0.92f));
    cases.push_back (chordButtonCase ("chordbutton pressed", cardSpec (cMajor, true, false, false, juce::Button::buttonDown), 0.2f, 1.0f));
    cases.push_back (chordButtonCase ("chordbutton active", cardSpec (cMinor, true, false, true), 0.09f, 0.72f));
    cases.push_back (chordButtonCase ("chordbutton disabled", cardSpec (cMajor, false), 0.0f, 0.24f));

    const auto codes = [] (std::initializer_list<State> keys) {
        juce::StringArray texts;

        for (const auto& key : keys)
            texts.add (Re3Key (key).getKeycode (true));

        return texts.joinIntoString (" " + arrow + " ");
    };

    const State cIonian = cMajor, bbDorian (1, KeywiseKeyMode::dorian), cDorian (3, KeywiseKeyMode::dorian);
    const auto twoKeys = "Bbm dorian " + arrow + " Cm dorian";

    cases.push_back (linkCase ("keylink one key", 160, 40, { "C Ionian", codes ({ cIonian }), { cIonian } }));
    cases.push_back (linkCase ("keylink two keys", 200, 40, { twoKeys, codes ({ bbDorian, cDorian }), { bbDorian, cDorian } }));
    cases.push_back (linkCase ("keylink major minor view", 200, 40,
                               { "C Major " + arrow + " A minor", "08B " + arrow + " 08A", { cIonian, { 0, KeywiseKeyMode::aeolian } }, std::nullopt, false, KeywiseKeyGuideView::majorMinor }));
    cases.push_back (linkCase ("keylink squeezed", 64, 40, { twoKeys, codes ({ bbDorian, cDorian }), { bbDorian, cDorian } }));
    cases.push_back (linkCase ("keylink highlighted", 160, 40, { "C Ionian", codes ({ cIonian }), { cIonian }, std::nullopt, true }));
    cases.push_back (linkCase ("keylink own colour", 160, 40,
                               { "Am aeolian", codes ({ { 0, KeywiseKeyMode::aeolian } }), { { 0, KeywiseKeyMode::aeolian } }, juce::Colour (0xffd9822b) }));
}
} // namespace lookandfeelcases
