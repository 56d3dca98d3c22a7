#include "KeywiseTrackRecordSpool.h"

#include "KeywiseTrackJson.h"
#include "PluginJson.h"

#include <cstring>

namespace
{
// A text's own bytes with their count: JUCE's string writer sizes a text by decoding it, which
// counts the bytes of a name that is no UTF-8 differently from the bytes it copies.
void writeBytes (juce::OutputStream& out, const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    const auto size = std::strlen (bytes);
    out.writeInt64 ((juce::int64) size);
    out.write (bytes, size);
}

juce::String readBytes (juce::InputStream& in)
{
    const auto size = in.readInt64();

    if (size <= 0 || size > in.getNumBytesRemaining())
        return {};

    juce::MemoryBlock bytes ((size_t) size);
    in.read (bytes.getData(), (int) size);
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) size);
}

// The texts go as their UTF-8 bytes with their count, the numbers of the tracks row in binary;
// the identity, the key results and the analysis documents as one JSON text in the writer that
// the Library's JSON columns use, so they reach the Library as a direct write would put them.
void writeRecord (juce::OutputStream& out, const KeywiseTrackRecord& record)
{
    for (const auto* text : { &record.portableId, &record.path, &record.fileName, &record.parentPath, &record.extension,
                              &record.status, &record.error, &record.contentHash })
        writeBytes (out, *text);

    out.writeInt64 (record.fileSize);
    out.writeInt64 (record.modifiedTimeMs);
    out.writeInt64 (record.scannedTimeMs);
    out.writeDouble (record.sampleRate);
    out.writeDouble (record.durationSeconds);
    out.writeDouble (record.bpm);

    auto* analysis = new juce::DynamicObject();
    analysis->setProperty ("identity", record.identity.toJson());
    analysis->setProperty ("activeKeyProfile", record.activeKeyProfile.toId());
    writeTrackAnalysisJson (*analysis, record);
    writeBytes (out, PluginJson::toString (juce::var (analysis), true));
}

bool readRecord (juce::InputStream& in, int index, KeywiseTrackRecord& record, juce::String& error)
{
    for (auto* text : { &record.portableId, &record.path, &record.fileName, &record.parentPath, &record.extension,
                        &record.status, &record.error, &record.contentHash })
        *text = readBytes (in);

    record.fileSize = in.readInt64();
    record.modifiedTimeMs = in.readInt64();
    record.scannedTimeMs = in.readInt64();
    const auto sampleRate = in.readDouble();
    const auto durationSeconds = in.readDouble();
    const auto bpm = in.readDouble();

    juce::var analysis;
    juce::String identityError;
    if (! PluginJson::parse (readBytes (in), analysis).wasOk() || ! record.identity.fromJson (analysis["identity"], identityError)
        || ! KeywiseKeyProfile::fromId (analysis["activeKeyProfile"].toString(), record.activeKeyProfile)
        || ! readTrackAnalysisJson (analysis, index, record, error))
    {
        if (error.isEmpty())
            error = "The scan's result " + juce::String (index + 1) + " could not be read back from its spool";

        return false;
    }

    record.sampleRate = sampleRate;
    record.durationSeconds = durationSeconds;
    record.bpm = bpm;
    return true;
}
} // namespace

bool KeywiseTrackRecordSpool::add (const KeywiseTrackRecord& record)
{
    juce::MemoryOutputStream bytes;
    writeRecord (bytes, record);
    const auto length = (juce::uint32) bytes.getDataSize();
    const auto lengthLittleEndian = juce::ByteOrder::swapIfBigEndian (length);

    if (! file.append (&lengthLittleEndian, sizeof (lengthLittleEndian)) || ! file.append (bytes.getData(), bytes.getDataSize()))
        return false;

    ++count;
    return true;
}

bool KeywiseTrackRecordSpool::forEach (const std::function<bool (const KeywiseTrackRecord&)>& use, juce::String& error)
{
    if (! file.flush())
        return false;

    const auto reader = file.createReader();
    juce::MemoryBlock bytes;

    for (int index = 0; index < count; ++index)
    {
        const auto length = (size_t) (juce::uint32) reader->readInt();
        bytes.setSize (length, false);

        if (reader->read (bytes.getData(), (int) length) != (int) length)
        {
            error = "The scan's result " + juce::String (index + 1) + " could not be read back from its spool";
            return false;
        }

        KeywiseTrackRecord record;
        juce::MemoryInputStream in (bytes, false);

        if (! readRecord (in, index, record, error))
            return false;

        if (! use (record))
            return false;
    }

    return true;
}
