#include "PluginEmbeddedFonts.h"

#include "PluginEmboldenedTypeface.h"

#include <BinaryData.h>

#include <map>
#include <mutex>

namespace
{
juce::Font makeEmbeddedFont (const char* data, int size, float height)
{
    return juce::Font (juce::Typeface::createSystemTypefaceFor (data, (size_t) size)).withHeight (height);
}
} // namespace

juce::Font getRegularTypeface (float height)
{
    return makeEmbeddedFont (BinaryData::IBMPlexMonoSemiBold_ttf, BinaryData::IBMPlexMonoSemiBold_ttfSize, height - 2.0f);
}

juce::Font getLabelTypeface (float height)
{
    return makeEmbeddedFont (BinaryData::IBMPlexMonoSemiBoldText_ttf, BinaryData::IBMPlexMonoSemiBoldText_ttfSize, height - 2.0f);
}

juce::Font getSymbolTypeface (float height)
{
    return makeEmbeddedFont (BinaryData::MaterialIconsRegular_ttf, BinaryData::MaterialIconsRegular_ttfSize, height + 2.0f);
}

juce::Font getTitleFont (float height)
{
    static const juce::Font titleFont = makeEmbeddedFont (BinaryData::AudiowideRegular_ttf,
                                                          BinaryData::AudiowideRegular_ttfSize, 13.0f);

    return titleFont.getHeight() == height ? titleFont : titleFont.withHeight (height);
}

juce::Font getEmbeddedBoldFont (const juce::Font& font)
{
    auto face = font.getTypefacePtr();

    if (face == nullptr || dynamic_cast<PluginEmboldenedTypeface*> (face.get()) != nullptr)
        return font;

    // One bold face per regular face; each keeps its regular face alive, so the keys stay valid.
    static std::mutex mutex;
    static std::map<juce::Typeface*, juce::Typeface::Ptr> boldFaces;

    juce::Typeface::Ptr bold;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto& slot = boldFaces[face.get()];

        if (slot == nullptr)
            slot = new PluginEmboldenedTypeface (face);

        bold = slot;
    }

    juce::Font result (bold);
    result.setHeight (font.getHeight());
    result.setHorizontalScale (font.getHorizontalScale());
    result.setExtraKerningFactor (font.getExtraKerningFactor());
    result.setUnderline (font.isUnderlined());
    return result;
}
