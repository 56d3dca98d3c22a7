#include "PluginEmbeddedFonts.h"

#include "PluginEmboldenedTypeface.h"
#include "PluginFallbackTypeface.h"

#include <BinaryData.h>

#include <map>
#include <mutex>

namespace
{
// JUCE's glyph and typeface caches tell fonts apart by family, style and height, never by the
// typeface object, so each face the interface draws with exists once for the whole process: every
// font of one family and style is then drawn from the same outlines, and a face is parsed once.
juce::Typeface::Ptr makeEmbeddedFace (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

// Every text face shares one set of fallback faces, so that a glyph number means one glyph in
// all of them: the regular and label faces share their name in the glyph caches.
const std::shared_ptr<PluginFallbackFaces>& fallbackFaces()
{
    static const auto faces = std::make_shared<PluginFallbackFaces> (std::vector<PluginFallbackFaces::EmbeddedFace> {
        { BinaryData::DejaVuSansBoldSymbols_ttf, (size_t) BinaryData::DejaVuSansBoldSymbols_ttfSize } });
    return faces;
}

// A face for text that may hold any character: names, paths, tags and the program's own symbols.
juce::Typeface::Ptr makeTextFace (const char* data, int size)
{
    return new PluginFallbackTypeface (makeEmbeddedFace (data, size), data, (size_t) size, fallbackFaces());
}

const juce::Typeface::Ptr& regularFace()
{
    static const auto face = makeTextFace (BinaryData::IBMPlexMonoSemiBold_ttf, BinaryData::IBMPlexMonoSemiBold_ttfSize);
    return face;
}

const juce::Typeface::Ptr& labelFace()
{
    static const auto face = makeTextFace (BinaryData::IBMPlexMonoSemiBoldText_ttf, BinaryData::IBMPlexMonoSemiBoldText_ttfSize);
    return face;
}

const juce::Typeface::Ptr& symbolFace()
{
    static const auto face = makeEmbeddedFace (BinaryData::MaterialIconsRegular_ttf, BinaryData::MaterialIconsRegular_ttfSize);
    return face;
}

const juce::Typeface::Ptr& titleFace()
{
    static const auto face = makeTextFace (BinaryData::AudiowideRegular_ttf, BinaryData::AudiowideRegular_ttfSize);
    return face;
}

juce::Font fontOf (const juce::Typeface::Ptr& face, float height)
{
    return juce::Font (face).withHeight (height);
}

// One bold face per regular face; each keeps its regular face alive, so the keys stay valid.
juce::Typeface::Ptr boldFaceOf (const juce::Typeface::Ptr& face)
{
    static std::mutex mutex;
    static std::map<juce::Typeface*, juce::Typeface::Ptr> boldFaces;

    const std::lock_guard<std::mutex> lock (mutex);
    auto& slot = boldFaces[face.get()];

    if (slot == nullptr)
        slot = new PluginEmboldenedTypeface (face);

    return slot;
}
} // namespace

juce::Font getRegularTypeface (float height) { return fontOf (regularFace(), height - 2.0f); }
juce::Font getLabelTypeface (float height) { return fontOf (labelFace(), height - 2.0f); }
juce::Font getSymbolTypeface (float height) { return fontOf (symbolFace(), height + 2.0f); }

juce::Font getTitleFont (float height)
{
    static const juce::Font titleFont = fontOf (titleFace(), 13.0f);

    return titleFont.getHeight() == height ? titleFont : titleFont.withHeight (height);
}

juce::Font getEmbeddedBoldFont (const juce::Font& font)
{
    auto face = font.getTypefacePtr();

    if (face == nullptr || dynamic_cast<PluginEmboldenedTypeface*> (face.get()) != nullptr)
        return font;

    juce::Font result (boldFaceOf (face));
    result.setHeight (font.getHeight());
    result.setHorizontalScale (font.getHorizontalScale());
    result.setExtraKerningFactor (font.getExtraKerningFactor());
    result.setUnderline (font.isUnderlined());
    return result;
}

juce::Typeface::Ptr findEmbeddedTypeface (const juce::Font& font)
{
    const auto family = font.getTypefaceName();

    if (family == regularFace()->getName())
        return font.isBold() ? boldFaceOf (regularFace()) : regularFace();

    if (family == symbolFace()->getName())
        return symbolFace();

    if (family == titleFace()->getName())
        return titleFace();

    return nullptr;
}
