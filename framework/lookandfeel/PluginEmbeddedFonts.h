#pragma once

// The faces the interface draws its text with, all compiled into the program: a monospaced
// semibold face for ordinary and label text, an icon face whose glyphs are button symbols, and a
// display face for titles. A character the text and title faces lack is drawn from the embedded
// symbol face (the program's own symbols) or else from a system face that has it
// (PluginFallbackTypeface); the icon face is never mixed with another.

#include <juce_graphics/juce_graphics.h>

// Each face is made from the embedded bytes once per process and every call returns a font on it
// (PluginLookAndFeelManager caches the fonts by height). Heights are plain heights, not point heights.
juce::Font getRegularTypeface (float height); // height - 2
juce::Font getLabelTypeface (float height);   // height - 2
juce::Font getSymbolTypeface (float height);  // height + 2

// The title face at the given height; its typeface is made once per process.
juce::Font getTitleFont (float height);

// The bold form of a font whose typeface is embedded, on an embedded face (JUCE's own boldening
// would fall back to a system face). Height, horizontal scale, kerning and underline are kept; a
// font that is already the bold form comes back unchanged. Bold text of the interface is always
// made with this: JUCE's Font::boldened drops the typeface and looks the family up by name.
juce::Font getEmbeddedBoldFont (const juce::Font& font);

// The embedded face for a font that names an embedded family (the bold form when its style is
// bold), or null. JUCE resolves a font that has lost its typeface by name through the default
// look-and-feel, which asks this first.
juce::Typeface::Ptr findEmbeddedTypeface (const juce::Font& font);
