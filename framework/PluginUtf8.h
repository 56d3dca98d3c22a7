#pragma once

#include <cstddef>
#include <cstdint>

/** True for well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF) without a
    zero byte: only such text can be handed to juce::String, whose iterators trust the bytes. */
bool isWellFormedUtf8 (const uint8_t* bytes, size_t size) noexcept;
