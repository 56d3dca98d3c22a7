/*
 * Collects the objects' text in a spool file, or in memory without one, for copying out in one go;
 * the first failure sticks, so later adds do nothing.
 */
#include "KeywiseScanReportSpool.h"

#include "PluginJson.h"

KeywiseScanReportSpool::KeywiseScanReportSpool (const juce::File& databaseFile)
{
    if (databaseFile != juce::File() && databaseFile.getParentDirectory().isDirectory())
    {
        file = std::make_unique<KeywiseSpoolFile> (databaseFile.getParentDirectory());

        // A null file is what sends every later step to memory.
        if (! file->isOpen())
            file.reset();
    }
}

void KeywiseScanReportSpool::add (const juce::var& trackObject)
{
    if (failed)
        return;

    const auto text = (size > 0 ? ", " : "") + PluginJson::toUtf8 (trackObject, true, 15);
    failed = file != nullptr ? ! file->append (text.data(), text.size()) : ! memory.write (text.data(), text.size());
    size += (juce::int64) text.size();
}

bool KeywiseScanReportSpool::finish()
{
    if (! failed && file != nullptr)
        failed = ! file->flush();

    return ! failed;
}

bool KeywiseScanReportSpool::writeTo (juce::OutputStream& stream)
{
    if (! finish())
        return false;

    if (file == nullptr)
        return stream.write (memory.getData(), memory.getDataSize());

    const auto reader = file->createReader();
    // Here -1 means up to the reader's end; objects of 10 and 12 bytes must copy 10 + 2 + 12 = 24,
    // so a short copy returns false.
    return stream.writeFromInputStream (*reader, -1) == size;
}
