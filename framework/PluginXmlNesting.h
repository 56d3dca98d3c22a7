#pragma once

// JUCE's XML reader descends one call per element, so a text nested far deeper than any document
// of ours (a damaged settings file, a host project's state, a stored table layout) would run it
// off the end of the stack. Readers of such texts ask first and treat a text that is too deep as
// one that does not parse.

#include <juce_core/juce_core.h>

#include <cstddef>

// Far beyond what the program writes (a few levels), far below what the stack holds.
inline constexpr int maximumXmlNesting = 256;

// Whether JUCE's reader can read the text without going more than maximumXmlNesting elements
// deep or past the text's end. The walk follows the reader's own steps; a text it cannot follow
// safely (a DTD with entities, a numeric entity cut off by the end) counts as too deep. The
// String form is the text as juce::parseXML reads it; the byte forms are a file's bytes as
// juce::XmlDocument reads a file, and must be UTF-8 (or start with a UTF-16 mark).
bool isXmlNestingWithinLimit (const char* text, size_t size);
bool isXmlNestingWithinLimit (const juce::String& text);
bool isXmlNestingWithinLimit (const juce::MemoryBlock& bytes);

// The XML of a state block as juce::AudioProcessor::getXmlFromBinary reads it, or nullptr when
// it does not parse or nests too deep.
std::unique_ptr<juce::XmlElement> getXmlFromBinaryWithinNestingLimit (const void* data, int sizeInBytes);
