#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

/** The length (1 to 4) of the well-formed UTF-8 sequence at the start of `bytes`, with its code point
    in `codePoint`; 0 when the bytes there are not one (no bytes, a stray continuation byte, a cut or
    overlong sequence, a surrogate or a value above U+10FFFF). A zero byte is a sequence of length 1. */
size_t decodeUtf8Sequence (const uint8_t* bytes, size_t size, uint32_t& codePoint) noexcept;

/** 3 when the bytes start with a lone surrogate in the form JUCE writes one from UTF-16 (ED, A0..BF,
    80..BF), else 0. Such a sequence is no UTF-8 but stands for a character the text really holds. */
size_t loneSurrogateSequenceLength (const uint8_t* bytes, size_t size) noexcept;

/** True for well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF) without a
    zero byte: only such text can be handed to juce::String, whose iterators trust the bytes. */
bool isWellFormedUtf8 (const uint8_t* bytes, size_t size) noexcept;

/** The bytes as text, every byte that starts no well-formed sequence (a zero byte included) replaced
    by one U+FFFD. */
juce::String utf8TextWithReplacements (const uint8_t* bytes, size_t size);

/** The text with every byte that starts no well-formed sequence replaced by one U+FFFD. A name read
    from the disk may hold such bytes; JUCE's character operations read them inconsistently, so a
    text that is cut, trimmed or shown is made valid first (the path itself keeps its bytes). */
juce::String withInvalidUtf8Replaced (const juce::String& text);
