#include "PluginRegularFile.h"

#include "PluginPathText.h"
#include "PluginUtf8.h"

#include <cstring>
#include <string>

PluginFileKind getFileKind (const juce::File& file, int* errorNumber)
{
    return getFileKind (pathTextOfFile (file), errorNumber);
}

PluginFileKind getFileKind (const juce::String& pathText, int* errorNumber)
{
    const auto status = statusOfPath (pathText);

    if (errorNumber != nullptr)
        *errorNumber = status.errorNumber;

    if (! status.exists())
        return PluginFileKind::missing;

    if (status.isFolder)
        return PluginFileKind::folder;

    return status.isRegularFile ? PluginFileKind::regular : PluginFileKind::other;
}

bool isRegularFile (const juce::File& file)
{
    return getFileKind (file) == PluginFileKind::regular;
}

juce::String loadRegularFileAsString (const juce::File& file)
{
    juce::MemoryBlock block;

    if (! isRegularFile (file) || ! file.loadFileAsData (block))
        return {};

    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    auto size = block.getSize();

    // UTF-16 behind its byte-order mark as JUCE reads it. Anything else is UTF-8, and JUCE would
    // keep its bytes as they are: a byte that starts no sequence becomes U+FFFD instead, so no
    // text that is not UTF-8 reaches a juce::String.
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return juce::String::createStringFromData (bytes, (int) size);

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        size -= 3;
    }

    return utf8TextWithReplacements (bytes, size);
}

PluginPathSplit splitPathAtLast (const juce::String& path, char delimiter)
{
    const auto* bytes = path.toRawUTF8();
    const auto* last = std::strrchr (bytes, delimiter);

    if (last == nullptr)
        return { false, {}, path };

    const auto* end = bytes + std::strlen (bytes);
    return { true, juce::String::fromUTF8 (bytes, (int) (last - bytes)),
             juce::String::fromUTF8 (last + 1, (int) (end - last - 1)) };
}
