/*
 * Decodes UTF-8 strictly, one sequence at a time, and builds on that one decoder both the check of
 * a whole text and its repair. Repair runs the check first, so valid text is converted directly;
 * otherwise the text is copied sequence by sequence with replacements. A zero byte decodes as a
 * sequence, yet the check and the repair both treat it as invalid.
 */
#include "PluginUtf8.h"

#include <cstring>
#include <string>

size_t decodeUtf8Sequence (const uint8_t* bytes, size_t size, uint32_t& codePoint) noexcept
{
    if (size == 0)
        return 0;

    const auto lead = bytes[0];

    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }

    size_t extra = 0;
    uint32_t value = 0;
    // The least code point that needs this length: C0 80 decodes to 0, which is below 0x80, and is
    // refused as overlong.
    uint32_t smallest = 0;

    if ((lead & 0xE0) == 0xC0)
    {
        extra = 1;
        value = lead & 0x1Fu;
        smallest = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        extra = 2;
        value = lead & 0x0Fu;
        smallest = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        extra = 3;
        value = lead & 0x07u;
        smallest = 0x10000;
    }
    else
        return 0;

    // Keeps the loop inside the buffer: E2 82 with size 2 has extra 2 and is refused here.
    if (size <= extra)
        return 0;

    for (size_t k = 1; k <= extra; ++k)
    {
        const auto next = bytes[k];

        if ((next & 0xC0) != 0x80)
            return 0;

        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (next & 0x3Fu);
    }

    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;

    codePoint = value;
    return extra + 1;
}

size_t loneSurrogateSequenceLength (const uint8_t* bytes, size_t size) noexcept
{
    return size >= 3 && bytes[0] == 0xed && (bytes[1] & 0xe0) == 0xa0 && (bytes[2] & 0xc0) == 0x80 ? 3 : 0;
}

bool isWellFormedUtf8 (const uint8_t* bytes, size_t size) noexcept
{
    size_t i = 0;

    while (i < size)
    {
        // Most text is ASCII: one comparison a byte.
        if (bytes[i] != 0 && bytes[i] < 0x80)
        {
            ++i;
            continue;
        }

        uint32_t codePoint = 0;
        const auto length = decodeUtf8Sequence (bytes + i, size - i, codePoint);

        if (length == 0 || codePoint == 0)
            return false;

        i += length;
    }

    return true;
}

juce::String utf8TextWithReplacements (const uint8_t* bytes, size_t size)
{
    if (isWellFormedUtf8 (bytes, size))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) size);

    std::string valid;
    valid.reserve (size + 8);

    for (size_t i = 0; i < size;)
    {
        uint32_t codePoint = 0;
        auto length = decodeUtf8Sequence (bytes + i, size - i, codePoint);

        if (codePoint == 0)
            length = 0; // a zero byte would end the text

        valid.append (length > 0 ? reinterpret_cast<const char*> (bytes + i) : "\xef\xbf\xbd", length > 0 ? length : 3);
        // A failed decode moves on by one byte only, so E2 82 41 gives two replacements and keeps
        // the 41.
        i += length > 0 ? length : 1;
    }

    return juce::String::fromUTF8 (valid.data(), (int) valid.size());
}

juce::String withInvalidUtf8Replaced (const juce::String& text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (text.toRawUTF8());
    const auto size = std::strlen (text.toRawUTF8());

    if (isWellFormedUtf8 (bytes, size))
        return text;

    return utf8TextWithReplacements (bytes, size);
}
