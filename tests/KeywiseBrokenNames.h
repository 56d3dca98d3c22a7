#pragma once

// File and folder names whose bytes are no UTF-8 where JUCE's UTF-8 reading goes wrong: a lead
// byte with its sequence cut off by the end of the name, a lone continuation byte, overlong forms,
// an encoded surrogate and bytes that start no sequence at all.

#include <string>
#include <vector>

inline const char* const keywiseBrokenNames[] = {
    "a\xc3",
    "a\xe3\x81",
    "a\xf0",
    "a\xf0\x9f",
    "a\xff",
    "lone\x80-byte",
    "\xc0\xaf-overlong",
    "\xe0\x80\xaf",
    "\xed\xa0\x80-surrogate",
    "\xc0",
    "\xc1",
    "\xf5",
    "\xf8",
    "\xfc",
    "\xfe",
    "\xff\xfe",
};

/** The folder below `root` for one of eight path lengths: their paths differ by one byte, so that a
    name ends once at each offset of JUCE's four-byte rounding of a text's storage. */
inline std::string keywiseBrokenNameFolder (const std::string& root, int lengthIndex)
{
    return root + "/" + std::string ((size_t) lengthIndex + 1, 'd');
}

constexpr int keywiseBrokenNameLengths = 8;

#include "PluginPathText.h"

#include <optional>
#include <string_view>

// The tests hand a child program, or a call that must refuse them, texts of raw bytes as the
// system gives them; the product itself never makes one.
inline juce::String textOfBytes (std::string_view bytes)
{
    const auto end = bytes.find ('\0');
    const auto length = end == std::string_view::npos ? bytes.size() : end;
    return length > 0 ? juce::String::fromUTF8 (bytes.data(), (int) length) : juce::String();
}

inline std::optional<juce::String> pathOfFileUri (const juce::String& uri)
{
    if (const auto bytes = bytesOfFileUri (uri))
        return textOfBytes (*bytes);

    return std::nullopt;
}

inline juce::String pathOfUtf8Text (const juce::String& text)
{
    return textOfBytes (bytesOfPathText (text));
}
