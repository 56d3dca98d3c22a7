#include "PluginFileReplacement.h"
#include "PluginStreamedFileReplacement.h"

#include <algorithm>

bool replaceFileWithWriter (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeContent)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    bool written = false;

    if (auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 16384); stream->openedOk())
    {
        written = writeContent (*stream);
        stream->flush();
        written = written && stream->getStatus().wasOk();
    }

    // The stream is closed before the move, and a temporary that was not moved is deleted with it.
    return written && temporary.overwriteTargetFileWithTemporary();
}

bool replaceFileWithBytes (const juce::File& target, const void* data, size_t numBytes)
{
    return replaceFileWithWriter (target, [data, numBytes] (juce::OutputStream& stream) {
        // One write call of the system takes at most about 2 GiB, so a large document goes in slices.
        constexpr size_t sliceSize = 1 << 20;
        const auto* bytes = static_cast<const char*> (data);

        for (size_t offset = 0; offset < numBytes; offset += sliceSize)
            if (! stream.write (bytes + offset, std::min (sliceSize, numBytes - offset)))
                return false;

        return true;
    });
}

bool replaceFileWithBytes (const juce::File& target, const std::string& bytes)
{
    return replaceFileWithBytes (target, bytes.data(), bytes.size());
}

bool replaceFileWithText (const juce::File& target, const juce::String& text)
{
    return replaceFileWithBytes (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
