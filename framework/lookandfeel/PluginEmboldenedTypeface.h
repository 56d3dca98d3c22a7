#pragma once

// The bold form of an embedded face. JUCE 7 makes a bold font by looking the family up among the
// system's fonts, which swaps a face made from memory for whatever the system has; this typeface
// instead widens each glyph of the embedded face itself: the outline is laid over a copy of itself
// moved a little to the right, so stems thicken and counters narrow while advances stay the same.

#include <juce_graphics/juce_graphics.h>

class PluginEmboldenedTypeface : public juce::CustomTypeface
{
public:
    // The style name is "Bold" so that glyph caches, which tell fonts apart by name and style,
    // never hand out the regular glyphs for it.
    explicit PluginEmboldenedTypeface (juce::Typeface::Ptr regularFace);

    juce::Typeface::Ptr getRegularFace() const { return regularFace; }

protected:
    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    juce::Typeface::Ptr regularFace;

    // No leak detector: the bold faces live in a process-wide cache until static destruction.
    JUCE_DECLARE_NON_COPYABLE (PluginEmboldenedTypeface)
};
