#include "PluginFileReplacement.h"

bool replaceFileWithBytes (const juce::File& target, const void* data, size_t numBytes)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    bool written = false;

    if (auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 16384); stream->openedOk())
    {
        written = numBytes == 0 || stream->write (data, numBytes);
        stream->flush();
        written = written && stream->getStatus().wasOk();
    }

    // The stream is closed before the move, and a temporary that was not moved is deleted with it.
    return written && temporary.overwriteTargetFileWithTemporary();
}

bool replaceFileWithText (const juce::File& target, const juce::String& text)
{
    return replaceFileWithBytes (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
