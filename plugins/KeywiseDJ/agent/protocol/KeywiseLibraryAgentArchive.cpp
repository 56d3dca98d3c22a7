#include "KeywiseLibraryAgentArchive.h"

#include <cstring>

namespace KeywiseLibraryAgentProtocol
{
    namespace
    {
        constexpr size_t maximumCount = 0x7FFFFFFF;
        constexpr uint32_t highestKeyModel = KeywiseKeyModel::velqoModal;
        constexpr uint32_t highestContourType = KeyContourType::iso226_2023;
        constexpr uint32_t highestAvailabilityCode = 3;
    }

    bool isWellFormedUtf8 (const uint8_t* bytes, size_t size) noexcept
    {
        size_t i = 0;

        while (i < size)
        {
            const auto lead = bytes[i];

            if (lead == 0)
                return false;

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t extra = 0;
            uint32_t codePoint = 0;
            uint32_t smallest = 0;

            if ((lead & 0xE0) == 0xC0)      { extra = 1; codePoint = lead & 0x1Fu; smallest = 0x80; }
            else if ((lead & 0xF0) == 0xE0) { extra = 2; codePoint = lead & 0x0Fu; smallest = 0x800; }
            else if ((lead & 0xF8) == 0xF0) { extra = 3; codePoint = lead & 0x07u; smallest = 0x10000; }
            else                            return false;

            if (size - i <= extra)
                return false;

            for (size_t k = 1; k <= extra; ++k)
            {
                const auto next = bytes[i + k];

                if ((next & 0xC0) != 0x80)
                    return false;

                codePoint = (codePoint << 6) | (next & 0x3Fu);
            }

            if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
                return false;

            i += extra + 1;
        }

        return true;
    }

    Archive::Archive (const juce::MemoryBlock& payload)
    {
        input.emplace (payload, false);
    }

    Archive::Archive (juce::MemoryBlock& destination, size_t expectedSize)
    {
        destination.reset();
        output.emplace (destination, false);

        if (expectedSize > 0)
            output->preallocate (expectedSize);
    }

    bool Archive::fail() noexcept
    {
        ok = false;
        return false;
    }

    size_t Archive::getBytesRemaining() noexcept
    {
        return input.has_value() ? (size_t) input->getNumBytesRemaining() : 0;
    }

    bool Archive::finishWriting()
    {
        if (output.has_value())
            output->flush();

        return ok;
    }

    bool Archive::readBytes (void* destination, size_t size)
    {
        if (! ok || getBytesRemaining() < size)
            return fail();

        if (size > 0)
            input->read (destination, (int) size);

        return true;
    }

    bool Archive::writeBytes (const void* source, size_t size)
    {
        if (! ok)
            return false;

        if (size > 0 && ! output->write (source, size))
            return fail();

        return true;
    }

    bool Archive::u32 (uint32_t& value)
    {
        uint8_t bytes[4];

        if (isReading())
        {
            if (! readBytes (bytes, sizeof (bytes)))
                return false;

            value = juce::ByteOrder::littleEndianInt (bytes);
            return true;
        }

        for (int i = 0; i < 4; ++i)
            bytes[i] = (uint8_t) (value >> (8 * i));

        return writeBytes (bytes, sizeof (bytes));
    }

    bool Archive::i32 (int32_t& value)
    {
        auto bits = (uint32_t) value;

        if (! u32 (bits))
            return false;

        value = (int32_t) bits;
        return true;
    }

    bool Archive::u64 (uint64_t& value)
    {
        uint8_t bytes[8];

        if (isReading())
        {
            if (! readBytes (bytes, sizeof (bytes)))
                return false;

            value = juce::ByteOrder::littleEndianInt64 (bytes);
            return true;
        }

        for (int i = 0; i < 8; ++i)
            bytes[i] = (uint8_t) (value >> (8 * i));

        return writeBytes (bytes, sizeof (bytes));
    }

    bool Archive::f64 (double& value)
    {
        uint64_t bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));

        if (! u64 (bits))
            return false;

        std::memcpy (&value, &bits, sizeof (value));
        return true;
    }

    bool Archive::count (size_t& value, size_t minimumElementSize)
    {
        if (! isReading())
        {
            if (value > maximumCount)
                return fail();

            auto bits = (uint32_t) value;
            return u32 (bits);
        }

        int32_t read = 0;

        if (! i32 (read))
            return false;

        if (read < 0 || (size_t) read > getBytesRemaining() / juce::jmax ((size_t) 1, minimumElementSize))
            return fail();

        value = (size_t) read;
        return true;
    }

    bool Archive::string (juce::String& value)
    {
        if (! isReading())
        {
            auto size = value.getNumBytesAsUTF8();
            return count (size, 1) && writeBytes (value.toRawUTF8(), size);
        }

        size_t size = 0;

        if (! count (size, 1))
            return false;

        const auto* bytes = static_cast<const uint8_t*> (input->getData()) + input->getPosition();

        if (! isWellFormedUtf8 (bytes, size))
            return fail();

        value = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) size);
        input->skipNextBytes ((juce::int64) size);
        return true;
    }

    bool Archive::stringList (juce::StringArray& value)
    {
        auto size = (size_t) value.size();

        if (! count (size, 4))
            return false;

        if (! isReading())
        {
            for (auto& text : value)
                if (! string (text))
                    return false;

            return true;
        }

        value.clearQuick();

        for (size_t i = 0; i < size; ++i)
        {
            juce::String text;

            if (! string (text))
                return false;

            value.add (std::move (text));
        }

        return true;
    }

    bool Archive::f64List (std::vector<double>& value)
    {
        auto size = value.size();

        if (! count (size, 8))
            return false;

        if (isReading())
            value.assign (size, 0.0); // the count rule bounds this by the payload's own bytes

        for (auto& element : value)
            if (! f64 (element))
                return false;

        return true;
    }

    bool Archive::byteBlock (juce::MemoryBlock& value)
    {
        auto size = value.getSize();

        if (! count (size, 1))
            return false;

        if (! isReading())
            return writeBytes (value.getData(), size);

        value.setSize (size, false);
        return readBytes (value.getData(), size);
    }

    bool Archive::stringMap (std::map<juce::String, juce::String>& value)
    {
        auto size = value.size();

        if (! count (size, 8))
            return false;

        if (! isReading())
        {
            for (auto& entry : value)
            {
                auto key = entry.first;

                if (! string (key) || ! string (entry.second))
                    return false;
            }

            return true;
        }

        value.clear();

        for (size_t i = 0; i < size; ++i)
        {
            juce::String key, text;

            if (! string (key) || ! string (text))
                return false;

            value[key] = std::move (text);
        }

        return true;
    }

    bool Archive::keyModel (uint32_t& value)
    {
        if (! ok)
            return false;

        if (! isReading() && value > highestKeyModel)
            return fail();

        return u32 (value) && (value <= highestKeyModel || fail());
    }

    bool Archive::keyModel (int32_t& value)
    {
        auto bits = (uint32_t) value;

        if (! keyModel (bits))
            return false;

        value = (int32_t) bits;
        return true;
    }

    bool Archive::keyProfile (KeywiseKeyProfile& value)
    {
        if (! ok)
            return false;

        if (! isReading() && (value.contourType < 0 || (uint32_t) value.contourType > highestContourType || ! value.isNormalised()))
            return fail();

        auto contour = (uint32_t) value.contourType;

        if (! u32 (contour) || contour > highestContourType)
            return fail();

        value.contourType = (int) contour;
        return f64 (value.referenceSpl) && (value.isNormalised() || fail());
    }

    bool Archive::availabilityCode (uint32_t& value)
    {
        if (! ok)
            return false;

        if (! isReading() && value > highestAvailabilityCode)
            return fail();

        return u32 (value) && (value <= highestAvailabilityCode || fail());
    }

    bool Archive::query (Query& value)
    {
        return u64 (value.requestId) && keyModel (value.keyModel) && keyProfile (value.keyProfile);
    }
}
