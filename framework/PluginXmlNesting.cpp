#include "PluginXmlNesting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace
{
// The position just past the first occurrence of the terminator at or after from, or the end.
size_t skipPast (const char* text, size_t size, size_t from, const char* terminator)
{
    const auto length = std::strlen (terminator);

    for (auto i = from; i + length <= size; ++i)
        if (std::memcmp (text + i, terminator, length) == 0)
            return i + length;

    return size;
}

bool startsWith (const char* text, size_t size, size_t at, const char* prefix)
{
    const auto length = std::strlen (prefix);
    return at + length <= size && std::memcmp (text + at, prefix, length) == 0;
}
} // namespace

bool isXmlNestingWithinLimit (const char* text, size_t size)
{
    int depth = 0;
    size_t i = 0;

    while (i < size)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        if (startsWith (text, size, i, "<!--"))
        {
            i = skipPast (text, size, i + 4, "-->");
            continue;
        }

        if (startsWith (text, size, i, "<![CDATA["))
        {
            i = skipPast (text, size, i + 9, "]]>");
            continue;
        }

        if (startsWith (text, size, i, "<?") || startsWith (text, size, i, "<!"))
        {
            i = skipPast (text, size, i + 2, ">");
            continue;
        }

        if (startsWith (text, size, i, "</"))
        {
            depth = std::max (0, depth - 1);
            i = skipPast (text, size, i + 2, ">");
            continue;
        }

        if (++depth > maximumXmlNesting)
            return false;

        // To the end of the start tag, past quoted attribute values; "/>" closes it at once.
        char quote = 0;
        ++i;

        for (; i < size; ++i)
        {
            const auto c = text[i];

            if (quote != 0)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }

        if (i < size && text[i - 1] == '/')
            --depth;

        ++i;
    }

    return true;
}

bool isXmlNestingWithinLimit (const juce::String& text)
{
    return isXmlNestingWithinLimit (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool isXmlNestingWithinLimit (const juce::MemoryBlock& bytes)
{
    return isXmlNestingWithinLimit (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

std::unique_ptr<juce::XmlElement> getXmlFromBinaryWithinNestingLimit (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || ! isXmlNestingWithinLimit (static_cast<const char*> (data), (size_t) sizeInBytes))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}
