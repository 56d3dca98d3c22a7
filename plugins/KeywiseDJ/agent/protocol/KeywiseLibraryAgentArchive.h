#pragma once

// The one place where the link's byte layout is written down. An archive either reads a payload
// or writes one, and every wire type (and every record built from them) has exactly one routine
// that serves both directions, so the encoder and the decoder cannot drift apart. Little-endian,
// no padding. The first failure (too few bytes left, a value out of range, a record rule broken)
// clears the ok flag and every later routine fails at once. Before a list is read its count is
// checked against the bytes that are left, so a damaged or hostile count never makes the reader
// allocate more than the payload could hold.

#include "KeywiseLibraryAgentSnapshot.h"
#include "PluginPathText.h"
#include "PluginUtf8.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

namespace KeywiseLibraryAgentProtocol
{
class Archive
{
public:
    /** Reads the payload, which must outlive the archive. */
    explicit Archive (const juce::MemoryBlock& payload);

    /** Writes into the block, which is emptied first; finishWriting trims it to the bytes written.
            Writing never changes the values it is given, so a const record may be written through
            a const_cast. */
    explicit Archive (juce::MemoryBlock& destination, size_t expectedSize = 0);

    /** Writing a snapshot asks this every 1024 tracks and stops, failed, when it answers true. */
    void setCancelCheck (std::function<bool()> check) { cancelCheck = std::move (check); }

    bool isReading() const noexcept { return reading; }
    bool isOk() const noexcept { return ok; }

    /** Clears the ok flag; returns false so that a rule can end with `return fail();`. */
    bool fail() noexcept;

    /** Reading: the unread bytes. Writing: 0. */
    size_t getBytesRemaining() const noexcept;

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

        if (reading)
            value = (SignedInteger) bits;

        return true;
    }

    /** A list's element count: at most 0x7FFFFFFF when written; when read not negative and not
            above the unread bytes divided by the element's smallest wire size. */
    bool count (size_t& value, size_t minimumElementSize);

    /** UTF-8 bytes after their count. A text that is no UTF-8 (a name read from the disk) is
            written with one U+FFFD per byte that is none, so the wire only ever carries UTF-8.
            Read bytes that are not well-formed UTF-8 are refused, except inside a track record or
            a saved Gem, where they arrive with U+FFFD: one damaged name never costs the whole
            snapshot. */
    bool string (juce::String& value);
    /** A file path as a string: a path text, so a path that is no UTF-8 travels as its "file://"
            URI, whose escapes carry the bytes, and is read as the same path text. */
    bool path (juce::String& value);
    bool pathList (juce::StringArray& value);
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

    // Records, each with the fields in wire order.
    bool query (Query& value);
    bool snapshot (Snapshot& value);

    /** A track record, checked right after it was read or written by the same rules on both
            ends: a correction of 0 means none and any other outside 40..300 is refused; without a
            file name the path must be set; the record must name a local file or a
            shared-collection track, with a rating of at most 5. A read record is then completed:
            an empty file name is taken from the path, and the identity's empty fields from the
            file name. */
    bool trackRecord (KeywiseTrackRecord& value);
    bool group (KeywiseLibrary::Group& value);
    bool savedGem (KeywiseLibrary::SavedGem& value);
    bool finderTag (KeywiseFinderTag& value);
    bool identity (KeywiseTrackIdentity& value);
    bool keyResult (KeywiseKeyResult& value);
    bool keyProfileResult (KeywiseKeyProfileResult& value);
    bool temporalSegment (KeywiseKeyAnalysisEvidence::TemporalSegment& value);
    bool keyAnalysisEvidence (KeywiseKeyAnalysisEvidence& value);
    bool levelAnalysis (KeywiseLevelAnalysis& value);

    /** A count, then each element through the routine. A read list reserves room only for as
            many elements as the unread bytes can hold at smallestElementBytes each (none when 0),
            so a count can never reserve room for elements that are not there. */
    template <typename Element, typename Routine>
    bool list (std::vector<Element>& elements, size_t minimumElementSize, Routine&& routine, size_t smallestElementBytes = 0)
    {
        auto size = elements.size();

        if (! count (size, minimumElementSize))
            return false;

        if (! isReading())
        {
            for (auto& element : elements)
                if (! routine (element))
                    return false;

            return true;
        }

        elements.clear();

        if (smallestElementBytes > 0)
            elements.reserve (juce::jmin (size, getBytesRemaining() / smallestElementBytes));

        for (size_t i = 0; i < size; ++i)
        {
            // Read in place: a record of many texts costs no move.
            elements.emplace_back();

            if (! routine (elements.back()))
                return false;
        }

        return true;
    }

private:
    std::function<bool()> cancelCheck;
    /** Raw bytes in either direction. */
    bool bytes (void* value, size_t size);
    template <typename Value>
    bool fixed (Value& value);
    void growOutput (size_t size);
    bool completeTrackRecord (KeywiseTrackRecord& value);

    // Plain buffers rather than JUCE's memory streams: a large Library snapshot is hundreds of
    // megabytes written and read a few bytes at a time, and a virtual call per field doubled
    // the time of both directions.
    const bool reading;
    const uint8_t* input = nullptr;
    size_t inputSize = 0;
    size_t inputPosition = 0;
    juce::MemoryBlock* output = nullptr;
    uint8_t* outputData = nullptr;
    size_t outputCapacity = 0;
    size_t outputSize = 0;
    bool ok = true;

    // Short texts of a snapshot read recently, by their bytes in the payload: key texts,
    // statuses and names repeat across thousands of records, and a shared juce::String costs
    // no allocation. Direct-mapped, so a lookup is one hash and one comparison.
    struct SharedText
    {
        std::string_view bytes;
        juce::String text;
    };

    bool shareTexts = false;
    bool replaceDamagedTexts = false; // while reading a track record or a saved Gem
    std::vector<SharedText> sharedTexts;
};
}
