#pragma once

// The faces the interface draws its text with, all compiled into the program: a monospaced
// semibold face for ordinary and label text, an icon face whose glyphs are button symbols, and a
// display face for titles. Fonts are never looked up among the system's fonts.

#include <juce_graphics/juce_graphics.h>

// Each call makes a new typeface from the embedded bytes (callers that need a font repeatedly take
// it from PluginLookAndFeelManager's caches). Heights are plain heights, not point heights.
juce::Font getRegularTypeface (float height); // height - 2
juce::Font getLabelTypeface (float height);   // height - 2
juce::Font getSymbolTypeface (float height);  // height + 2

// The title face at the given height; its typeface is made once per process.
juce::Font getTitleFont (float height);

// The bold form of a font whose typeface is embedded, on an embedded face (JUCE's own boldening
// would fall back to a system face). Height, horizontal scale, kerning and underline are kept; a
// font that is already the bold form comes back unchanged.
juce::Font getEmbeddedBoldFont (const juce::Font& font);
