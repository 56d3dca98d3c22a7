/*
 * Keeps the base colours, derives the light or dark set from them and hands out one look-and-feel
 * per variant, created on first use. setPalette reads the stored channels and calls deriveColours,
 * which makes the existing look-and-feels rebuild; setBaseColour alone takes effect only at the
 * next derivation. Components carry their variant key and the last change counter they saw as
 * properties, so a mere colour change can be told from a new look. The manager owns the
 * look-and-feels while components hold plain pointers, so it has to outlive the components using
 * them.
 */
#include "PluginLookAndFeelManager.h"

#include "PluginEmbeddedFonts.h"
#include "PluginLookAndFeel.h"
#include "PluginParams.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
// A plain pointer without ownership. It is null until a manager is published, so readers have to
// allow for that.
std::atomic<PluginLookAndFeelManager*> applicationManager { nullptr };

// A damaged state file can hold any float: non-finite values read as 0, others are limited to
// 0..255 before they are truncated, so no channel wraps around.
juce::uint8 colourChannel (float value)
{
    // The fraction is cut off, not rounded: 254.9 gives 254, 300 gives 255, and both NaN and
    // infinity give 0.
    return (juce::uint8) (std::isfinite (value) ? juce::jlimit (0.0f, 255.0f, value) : 0.0f);
}

int fontCacheKey (float height)
{
    // Keys are hundredths of a height, so 13.0 and 13.004 both give 1300 and share a font. The
    // limit lies inside the range of int, outside which the conversion would be undefined.
    return std::isfinite (height) ? (int) juce::jlimit (-2.0e9f, 2.0e9f, height * 100.0f) : 0;
}

// Saturation and lightness of each dark colour, in the hue of the "Source" colour.
struct DarkTone
{
    float saturation, lightness;
};

// getDarkColour uses one index for this table and for baseColours, so the order of the entries
// must match.
constexpr DarkTone darkTones[] = { { 0.68720376f, 0.54f }, { 0.017482759f, 0.105f }, { 0.21290323f, 0.64f }, { 0.10810811f, 0.68f } };
} // namespace

const juce::Identifier PluginLookAndFeelManager::lookAndFeelKeyProperty ("lookAndFeelKey");
const juce::Identifier PluginLookAndFeelManager::changeCounterProperty ("lookAndFeelChangeCounter");

PluginLookAndFeelManager::PluginLookAndFeelManager()
{
    // Default colours are transparent black. Until a palette is set, the "Normal" colour has a
    // brightness of 0 and therefore counts as dark.
    derivedColours.fill (juce::Colour());
    baseColours.fill (juce::Colour());
}

PluginLookAndFeelManager::~PluginLookAndFeelManager()
{
    // Asking JUCE for its default look-and-feel creates the Desktop, which opens the display: a
    // manager that never made a look-and-feel has none to withdraw, and a start without a window
    // (command-line tools, headless agent) must never touch the display.
    if (std::none_of (lookAndFeels.begin(), lookAndFeels.end(), [] (const auto& l) { return l != nullptr; }))
        return;

    auto* current = &juce::LookAndFeel::getDefaultLookAndFeel();

    // JUCE's default must be withdrawn before anything is deleted, or it would refer to a
    // destroyed object. Passing null returns JUCE to its own look-and-feel.
    for (auto& lookAndFeel : lookAndFeels)
        if (lookAndFeel.get() == current)
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    for (auto& lookAndFeel : lookAndFeels)
        lookAndFeel.reset();
}

//==============================================================================
void PluginLookAndFeelManager::setPalette (const PluginParams& params, bool dark)
{
    for (int i = 0; i < numVariants; ++i)
    {
        // Each variant takes three consecutive ids in the order red, green, blue: variant 2 reads
        // offsets 6, 7 and 8.
        auto first = PluginParams::firstPaletteColourId + 3 * i;
        baseColours[(size_t) i] = juce::Colour (colourChannel (params.getFloatValue (first)),
                                                colourChannel (params.getFloatValue (first + 1)),
                                                colourChannel (params.getFloatValue (first + 2)));
    }

    deriveColours (dark);
}

void PluginLookAndFeelManager::setBaseColour (int index, juce::Colour colour)
{
    baseColours[(size_t) clampVariant (index)] = colour;
}

void PluginLookAndFeelManager::deriveColours (bool dark)
{
    // All colours are replaced before the first rebuild, so no look-and-feel can pick up a mix of
    // old and new ones. Slots still empty are skipped; getLookAndFeel fills them on demand.
    for (int i = 0; i < numVariants; ++i)
        derivedColours[(size_t) i] = dark ? getDarkColour (i) : baseColours[(size_t) i];

    for (auto& lookAndFeel : lookAndFeels)
        if (lookAndFeel != nullptr)
            lookAndFeel->rebuildColours();
}

juce::Colour PluginLookAndFeelManager::getDarkColour (int index) const
{
    // Any index other than 0, 2 or 3 becomes 1, which also keeps it inside the tone table.
    auto index0 = index == 0 || index == 2 || index == 3 ? index : 1;
    auto base = baseColours[(size_t) index0];
    auto normal = baseColours[1];

    // An already dark "Normal" colour means the palette is dark as it stands.
    if (normal.getLightness() < 0.5f)
        return base;

    auto& tone = darkTones[index0];
    // Only alpha survives from the variant's own colour; hue comes from colour 0 and the rest from
    // the table. Variant 1, with saturation 0.017 and lightness 0.105, thus ends up nearly black
    // whatever its base was.
    return juce::Colour::fromHSL (baseColours[0].getHue(), tone.saturation, tone.lightness, base.getFloatAlpha());
}

juce::Colour PluginLookAndFeelManager::getBaseColour (int index) const { return baseColours[(size_t) clampVariant (index)]; }
juce::Colour PluginLookAndFeelManager::getDerivedColour (int index) const { return derivedColours[(size_t) clampVariant (index)]; }

// An index out of range goes to variant 1, not to the nearest end: both -1 and 99 give 1.
int PluginLookAndFeelManager::clampVariant (int index) noexcept
{
    return index >= 0 && index < numVariants ? index : 1;
}

//==============================================================================
PluginLookAndFeel* PluginLookAndFeelManager::getLookAndFeel (int index)
{
    // The slot is held by reference so that a new look-and-feel is stored in the array. Callers
    // get a pointer they must not delete.
    auto& slot = lookAndFeels[(size_t) clampVariant (index)];

    if (slot == nullptr)
        slot.reset (new PluginLookAndFeel (*this, clampVariant (index)));

    return slot.get();
}

void PluginLookAndFeelManager::setLookAndFeel (juce::Component* component, PluginLookAndFeel* lookAndFeel, int key, int counter)
{
    if (component == nullptr)
        return;

    auto& properties = component->getProperties();

    // getLookAndFeel also returns an inherited one, so a component whose parent supplies the same
    // object takes the lower branch and gets no key of its own. The properties are written first
    // because setLookAndFeel calls the component's change handlers at once.
    if (lookAndFeel != &component->getLookAndFeel())
    {
        properties.set (lookAndFeelKeyProperty, key);
        properties.set (changeCounterProperty, counter);
        component->setLookAndFeel (lookAndFeel);
    }
    else if ((int) properties[changeCounterProperty] != counter)
    {
        properties.set (changeCounterProperty, counter);
        component->colourChanged();
    }

    if (dynamic_cast<juce::AlertWindow*> (component) != nullptr)
        refreshTextEditorColours (component);
}

void PluginLookAndFeelManager::applyToComponent (int index, juce::Component* component)
{
    auto* lookAndFeel = getLookAndFeel (index);
    setLookAndFeel (component, lookAndFeel, index, lookAndFeel->getChangeCounter());
}

int PluginLookAndFeelManager::getLookAndFeelKey (const juce::Component* component)
{
    if (component == nullptr)
        return 1;

    // The pointer tells a missing key from a stored 0, which is a valid variant; plain indexing
    // would return 0 for both.
    auto* key = component->getProperties().getVarPointer (lookAndFeelKeyProperty);
    return key != nullptr ? (int) *key : 1;
}

// Renews the look for the variant the component already carries. Unlike setLookAndFeel, it records
// the key in every case and sends a full change notification even when the object is the same,
// since JUCE's own setter ignores an unchanged pointer.
void PluginLookAndFeelManager::attachTo (juce::Component* component)
{
    if (component == nullptr)
        return;

    auto key = getLookAndFeelKey (component);
    auto* lookAndFeel = getLookAndFeel (key);
    component->getProperties().set (lookAndFeelKeyProperty, key);
    component->getProperties().set (changeCounterProperty, lookAndFeel->getChangeCounter());

    if (lookAndFeel == &component->getLookAndFeel())
        component->sendLookAndFeelChange();
    else
        component->setLookAndFeel (lookAndFeel);

    if (dynamic_cast<juce::AlertWindow*> (component) != nullptr)
        refreshTextEditorColours (component);
}

// A text editor stores a colour with its text, so existing text keeps the old one until it is
// recoloured. The method descends through all children, which is how it finds the editors inside
// an alert window.
void PluginLookAndFeelManager::refreshTextEditorColours (juce::Component* component)
{
    if (component == nullptr)
        return;

    if (auto* editor = dynamic_cast<juce::TextEditor*> (component))
    {
        editor->applyColourToAllText (editor->findColour (juce::TextEditor::textColourId, false), false);
        editor->repaint();
    }

    for (auto* child : component->getChildren())
        refreshTextEditorColours (child);
}

//==============================================================================
juce::Font PluginLookAndFeelManager::getCachedFont (FontCache& cache, float height, juce::Font (*makeFont) (float))
{
    // The first height to arrive for a key decides the font that later heights with the same key
    // receive. Each kind of font has its own cache, so equal heights do not clash. Unlike the
    // texture slots, the caches have no lock and belong to one thread.
    auto key = fontCacheKey (height);
    auto found = cache.find (key);

    if (found == cache.end())
        found = cache.emplace (key, makeFont (height)).first;

    return found->second;
}

juce::Font PluginLookAndFeelManager::getRegularFont (float height) { return getCachedFont (regularFonts, height, &getRegularTypeface); }
juce::Font PluginLookAndFeelManager::getLabelFont (float height) { return getCachedFont (labelFonts, height, &getLabelTypeface); }
juce::Font PluginLookAndFeelManager::getSymbolFont (float height) { return getCachedFont (symbolFonts, height, &getSymbolTypeface); }

//==============================================================================
void PluginLookAndFeelManager::paintPanel (juce::Graphics& g, juce::Rectangle<int> area) const
{
    auto primary = derivedColours[0];
    auto normal = derivedColours[1];
    // A light colour is moved halfway to white, for example a channel of 200 to 227, while a dark
    // one is used as it is.
    g.setColour (normal.getBrightness() < 0.5f ? normal : normal.brighter (1.0f));
    g.fillRect (area);

    auto x = (float) area.getX(), y = (float) area.getY();
    // The tinted band is 66 pixels high, or as high as the panel if that is less, so band and
    // dividing line stay inside the area.
    auto bandHeight = juce::jmin (66, area.getHeight());
    g.setGradientFill (juce::ColourGradient (primary.withAlpha ((juce::uint8) 22), x, y,
                                             primary.withAlpha ((juce::uint8) 3), x, y + (float) bandHeight, false));
    g.fillRect (area.withHeight (bandHeight));

    g.setColour (primary.withAlpha ((juce::uint8) 56));
    // Starts after the three-pixel strip at the left, whose translucent colour would otherwise
    // overlap the line.
    g.fillRect (area.getX() + 3, area.getY() + bandHeight - 1, area.getWidth() - 3, 1);

    g.setColour (primary.withAlpha ((juce::uint8) 184));
    g.fillRect (area.withWidth (3));
}

std::unique_ptr<juce::AlertWindow> PluginLookAndFeelManager::createAlertWindow (const juce::String& title,
                                                                                const juce::String& message,
                                                                                juce::MessageBoxIconType iconType,
                                                                                const juce::String& firstButton,
                                                                                const juce::String& secondButton,
                                                                                juce::Component* associatedComponent)
{
    auto window = std::make_unique<juce::AlertWindow> (title, message, iconType, associatedComponent);
    auto* lookAndFeel = getLookAndFeel (1);
    // The look is set before the buttons are added because AlertWindow measures its buttons with
    // the current look-and-feel.
    setLookAndFeel (window.get(), lookAndFeel, 1, lookAndFeel->getChangeCounter());

    const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey);

    // With two buttons the first returns 1 and the second 0, on Return and Escape. A single button
    // returns 0 and answers to both keys, so a result of 1 means the first of two was chosen.
    if (secondButton.isNotEmpty())
    {
        window->addButton (firstButton, 1, returnKey);
        window->addButton (secondButton, 0, escapeKey);
    }
    else
    {
        window->addButton (firstButton, 0, escapeKey, returnKey);
    }

    return window;
}

//==============================================================================
void PluginLookAndFeelManager::setSurfaceTexture (int slot, const juce::Image& image)
{
    const std::lock_guard<std::mutex> lock (textureMutex);
    textureSlots[(size_t) clampVariant (slot)] = image;
}

void PluginLookAndFeelManager::drawSurfaceTexture (juce::Graphics& g, juce::Rectangle<float> r, bool rotate, float opacity,
                                                   int slot, int shape, bool cover) const
{
    juce::Image texture;
    {
        // Copying an image copies a reference, not its pixels, so the lock is held briefly and
        // drawing happens outside it. If the slot is replaced meanwhile, this call finishes with
        // the image it took.
        const std::lock_guard<std::mutex> lock (textureMutex);
        texture = textureSlots[(size_t) clampVariant (slot)];
    }

    // Textures belong to the dark look only.
    if (! texture.isValid() || derivedColours[1].getBrightness() >= 0.5f || r.isEmpty())
        return;

    const auto w = (float) texture.getWidth(), h = (float) texture.getHeight();
    // Without cover the image keeps its own size, starts at the top left of the rectangle and
    // repeats from there.
    auto transform = juce::AffineTransform::translation (r.getX(), r.getY());

    if (cover)
    {
        // The larger ratio fills both directions and lets the excess hang over. An image of 100 x
        // 100 in a 200 x 50 area is scaled by 2, not 0.5, and centred, so 75 pixels are cut off
        // above and below.
        const auto scale = juce::jmax (r.getWidth() / w, r.getHeight() / h);
        transform = juce::AffineTransform::scale (scale)
                        .translated (r.getCentreX() - w * scale / 2.0f, r.getCentreY() - h * scale / 2.0f);
    }

    if (rotate)
    {
        // The half turn is around the centre of the image as already placed, so it still covers
        // the same area afterwards.
        const auto centre = juce::Point<float> (w / 2.0f, h / 2.0f).transformedBy (transform);
        transform = transform.rotated (juce::MathConstants<float>::pi, centre.x, centre.y);
    }

    juce::FillType fill (texture, transform);
    fill.setOpacity (opacity);

    juce::Graphics::ScopedSaveState saved (g);
    g.setFillType (fill);

    // 0 is a rectangle and 2 an ellipse; any other value draws the rounded rectangle.
    if (shape == 0)
        g.fillRect (r);
    else if (shape == 2)
        g.fillEllipse (r);
    else
        g.fillRoundedRectangle (r, 5.0f);
}

void PluginLookAndFeelManager::publishApplicationManager (PluginLookAndFeelManager* manager) { applicationManager = manager; }
PluginLookAndFeelManager* PluginLookAndFeelManager::getApplicationManager() { return applicationManager; }

//==============================================================================
int getTextButtonIdealWidth (const juce::Button& button)
{
    // Measures at 13, the size getTextButtonFont reaches from a height of 15 upwards. The width is
    // rounded up before the 24 pixels are added, so a text of 40.2 gives 65.
    auto font = (bool) button.getProperties()["symbolic"] ? getSymbolTypeface (13.0f) : getLabelTypeface (13.0f);
    return (int) std::ceil (font.getStringWidthFloat (button.getButtonText())) + 24;
}
