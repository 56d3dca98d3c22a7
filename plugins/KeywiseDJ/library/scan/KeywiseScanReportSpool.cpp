#include "KeywiseScanReportSpool.h"

#include "PluginJson.h"

KeywiseScanReportSpool::KeywiseScanReportSpool (const juce::File& databaseFile)
{
    if (databaseFile != juce::File() && databaseFile.getParentDirectory().isDirectory())
    {
        file = std::make_unique<juce::TemporaryFile> (databaseFile.getSiblingFile (databaseFile.getFileName() + "-report"),
                                                      juce::TemporaryFile::useHiddenFile);

        if (auto stream = std::make_unique<juce::FileOutputStream> (file->getFile()); stream->openedOk())
            out = std::move (stream);
        else
            file.reset();
    }

    if (out == nullptr)
        out = std::make_unique<juce::MemoryOutputStream> (memory, false);
}

KeywiseScanReportSpool::~KeywiseScanReportSpool()
{
    out.reset();
}

void KeywiseScanReportSpool::add (const juce::var& trackObject)
{
    if (failed || out == nullptr)
        return;

    const auto text = (size > 0 ? ", " : "") + PluginJson::toUtf8 (trackObject, true, 15);
    failed = ! out->write (text.data(), text.size());
    size += (juce::int64) text.size();
}

bool KeywiseScanReportSpool::writeTo (juce::OutputStream& stream)
{
    if (failed || out == nullptr)
        return false;

    out->flush();
    failed = file != nullptr && ! static_cast<juce::FileOutputStream&> (*out).getStatus().wasOk();
    out.reset();

    if (failed)
        return false;

    if (file == nullptr)
        return stream.write (memory.getData(), memory.getSize());

    juce::FileInputStream in (file->getFile());
    return in.openedOk() && stream.writeFromInputStream (in, -1) == size;
}
