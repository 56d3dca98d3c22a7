// Fixtures that many product checks share.

#include "KeywiseTest.h"

#include <stdexcept>

// Supplies a predictable audio source and the helpers that load JSON, build track records, resolve
// paths and remove databases for the checks. Each sample value encodes its own position, so a
// reader can tell which part of the source it received. Reads can be held at a known point through
// two events, and failures in the helpers surface as std::runtime_error.
KeywiseTest::PatternSource::PatternSource (juce::int64 totalLengthToUse)
    : readStarted (false), readReleased (false), totalLength (totalLengthToUse)
{
}

void KeywiseTest::PatternSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // A held read signals its arrival and then waits without a timeout, so whoever blocks reads
    // must also signal readReleased or the reading thread never returns.
    if (readsBlocked.load())
    {
        readStarted.signal();
        readReleased.wait (-1);
    }

    // The position is loaded after the wait, so a seek made during a held read applies to that
    // read.
    const auto start = nextReadPosition.load();
    auto& buffer = *info.buffer;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel, info.startSample);
        // Channel 0 rises and the others mirror it: index 5 gives 5 and -5, which exposes swapped
        // channels.
        const float sign = channel == 0 ? 1.0f : -1.0f;

        for (int j = 0; j < info.numSamples; ++j)
        {
            const auto index = start + j;
            // 2^24 keeps every value exact in a float.
            samples[j] = index < totalLength ? sign * (float) (index % 16777216) : 0.0f;
        }
    }

    nextReadPosition.exchange (start + info.numSamples);
}

void KeywiseTest::PatternSource::setNextReadPosition (juce::int64 newPosition) { nextReadPosition.store (newPosition); }
juce::int64 KeywiseTest::PatternSource::getNextReadPosition() const { return nextReadPosition.load(); }
juce::int64 KeywiseTest::PatternSource::getTotalLength() const { return totalLength; }

juce::var KeywiseTest::loadTestJsonObject (const juce::String& path)
{
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    if (! file.existsAsFile())
        throw std::runtime_error ((path + " does not exist").toStdString());

    juce::var parsed;

    if (juce::JSON::parse (file.loadFileAsString(), parsed).failed())
        throw std::runtime_error ((path + " is not valid JSON").toStdString());

    if (! parsed.isObject())
        throw std::runtime_error ((path + " must contain a JSON object").toStdString());

    return parsed;
}

KeywiseTrackRecord KeywiseTest::makeAnalyzedTestTrack (const juce::String& path, double bpm)
{
    KeywiseTrackRecord track;
    track.path = path;

    const auto separator = path.lastIndexOfChar ('/');
    track.fileName = path.substring (separator + 1);
    // For /a.wav the parent is /, for music/a.wav it is music, and without a slash it is the whole
    // path.
    track.parentPath = separator > 0 ? path.substring (0, separator) : separator == 0 ? juce::String ("/")
                                                                                      : path;

    const auto dot = path.lastIndexOfChar ('.');
    // A dot counts only after the last slash, so /v1.2/song has no extension.
    track.extension = dot > separator ? path.substring (dot) : juce::String();

    track.status = "ok";
    track.key = "C ionian";
    track.keycode = "08B";
    track.bpm = bpm;
    return track;
}

void KeywiseTest::removeTestDatabase (const juce::File& database)
{
    // SQLite in write-ahead mode keeps -shm and -wal files beside the database; a leftover one
    // could affect the next database of that name.
    database.deleteFile();
    database.getSiblingFile (database.getFileName() + "-shm").deleteFile();
    database.getSiblingFile (database.getFileName() + "-wal").deleteFile();
}

void KeywiseTest::failCheck (const juce::String& message)
{
    throw std::runtime_error (message.toStdString());
}

juce::File KeywiseTest::getWorkingFile (const juce::String& name)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (name);
}
