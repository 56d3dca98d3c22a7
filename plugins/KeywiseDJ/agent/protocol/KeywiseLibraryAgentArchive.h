#pragma once

// The one place where the link's byte layout is written down. An archive either reads a payload
// or writes one, and every wire type (and every record built from them) has exactly one routine
// that serves both directions, so the encoder and the decoder cannot drift apart. Little-endian,
// no padding. The first failure (too few bytes left, a value out of range, a record rule broken)
// clears the ok flag and every later routine fails at once. Before a list is read its count is
// checked against the bytes that are left, so a damaged or hostile count never makes the reader
// allocate more than the payload could hold.

#include "KeywiseLibraryAgentSnapshot.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace KeywiseLibraryAgentProtocol
{
    class Archive
    {
    public:
        /** Reads the payload, which must outlive the archive. */
        explicit Archive (const juce::MemoryBlock& payload);

        /** Writes into the block, which is emptied first; finishWriting trims it to the bytes written. */
        explicit Archive (juce::MemoryBlock& destination, size_t expectedSize = 0);

        bool isReading() const noexcept { return input.has_value(); }
        bool isOk() const noexcept { return ok; }

        /** Clears the ok flag; returns false so that a rule can end with `return fail();`. */
        bool fail() noexcept;

        /** Reading: the unread bytes. Writing: 0. */
        size_t getBytesRemaining() noexcept;

        /** Writing: trims the block and returns the ok flag. */
        bool finishWriting();

        // Primitive wire types.
        bool u32 (uint32_t& value);
        bool i32 (int32_t& value);
        bool u64 (uint64_t& value);
        bool f64 (double& value);

        /** A field that the wire carries as u32 but memory keeps signed (-1 travels as 0xFFFFFFFF). */
        bool u32Bits (int32_t& value) { return i32 (value); }

        /** A field that the wire carries as u64 but memory keeps signed. */
        template <typename SignedInteger>
        bool u64Bits (SignedInteger& value)
        {
            static_assert (sizeof (SignedInteger) == 8);
            auto bits = (uint64_t) value;

            if (! u64 (bits))
                return false;

            value = (SignedInteger) bits;
            return true;
        }

        /** A list's element count: at most 0x7FFFFFFF when written; when read not negative and not
            above the unread bytes divided by the element's smallest wire size. */
        bool count (size_t& value, size_t minimumElementSize);

        /** UTF-8 bytes after their count; bytes that are not well-formed UTF-8 are refused. */
        bool string (juce::String& value);
        bool stringList (juce::StringArray& value);
        bool f64List (std::vector<double>& value);
        bool byteBlock (juce::MemoryBlock& value);
        /** A key that occurs twice keeps the later value. */
        bool stringMap (std::map<juce::String, juce::String>& value);

        /** KeywiseKeyModel 0 to 2. */
        bool keyModel (uint32_t& value);
        bool keyModel (int32_t& value);
        /** Contour type 0 to 3 as u32, then the reference level as f64; the pair must be normalised. */
        bool keyProfile (KeywiseKeyProfile& value);
        /** Availability code 0 to 3. */
        bool availabilityCode (uint32_t& value);

        // Records.
        bool query (Query& value);

    private:
        bool readBytes (void* destination, size_t size);
        bool writeBytes (const void* source, size_t size);

        std::optional<juce::MemoryInputStream> input;
        std::optional<juce::MemoryOutputStream> output;
        bool ok = true;
    };

    /** True for well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF) without
        a zero byte: only such text can be handed to juce::String, whose iterators trust the bytes. */
    bool isWellFormedUtf8 (const uint8_t* bytes, size_t size) noexcept;
}
