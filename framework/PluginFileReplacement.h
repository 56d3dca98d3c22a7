#pragma once

#include <string>

#include <juce_core/juce_core.h>

/** Writes the bytes to a hidden temporary file beside the target and moves it over the target, so
    that no reader ever sees a half-written file and a failed write leaves the old one as it was.
    The target's folder must exist. False when writing or replacing failed. */
bool replaceFileWithBytes (const juce::File& target, const void* data, size_t numBytes);
bool replaceFileWithBytes (const juce::File& target, const std::string& bytes);

/** The text as UTF-8 bytes without a byte-order mark, through replaceFileWithBytes. */
bool replaceFileWithText (const juce::File& target, const juce::String& text);
