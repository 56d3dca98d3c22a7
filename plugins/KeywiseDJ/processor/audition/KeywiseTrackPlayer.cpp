#include "KeywiseTrackPlayer.h"

#include "KeywiseAudioFormats.h"
#include "KeywiseTrackPlayerGainStage.h"
#include "KeywiseTrackPlayerReadAheadSource.h"
#include "KeywiseTrackFileStream.h"
#include "PluginPathText.h"
#include "R8brainPositionableAudioSource.h"

#include <algorithm>
#include <cmath>

/** Between the read-ahead and the transport: the read-ahead's position stops at the end of the
    track, but the transport only stops once the position has passed the end. This source lets the
    position run on past the end, as the resampling source's does when there is no read-ahead, so
    that a track stops at its end and plays again from the start. */
class KeywiseTrackPlayer::EndOfStreamSource : public juce::PositionableAudioSource
{
public:
    explicit EndOfStreamSource (ReadAheadSource& innerToUse) : inner (innerToUse) {}

    void prepareToPlay (int blockSize, double sampleRate) override { inner.prepareToPlay (blockSize, sampleRate); }
    void releaseResources() override { inner.releaseResources(); }

    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        const auto before = inner.getNextReadPosition();
        inner.getNextAudioBlock (info);

        // Only the audio thread writes this: a block that starts at the end counts as played past it,
        // and any block that starts before the end (after a seek) starts the count again.
        if (before < inner.getTotalLength())
            pastEnd.store (0, std::memory_order_relaxed);
        else
            pastEnd.store (pastEnd.load (std::memory_order_relaxed) + info.numSamples, std::memory_order_relaxed);
    }

    void setNextReadPosition (juce::int64 position) override { inner.setNextReadPosition (position); }

    juce::int64 getNextReadPosition() const override
    {
        const auto position = inner.getNextReadPosition();
        return position < inner.getTotalLength() ? position : position + pastEnd.load (std::memory_order_relaxed);
    }

    juce::int64 getTotalLength() const override { return inner.getTotalLength(); }
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

private:
    ReadAheadSource& inner;
    std::atomic<juce::int64> pastEnd { 0 };
};

KeywiseTrackPlayer::KeywiseTrackPlayer (double readAheadSecondsToUse)
    : gainStage (std::make_unique<GainStage>()),
      readAheadSeconds (readAheadSecondsToUse > 0.0 ? readAheadSecondsToUse : 0.0)
{
}

KeywiseTrackPlayer::~KeywiseTrackPlayer()
{
    unload();
}

KeywiseTrackPlayer::OpenedTrack KeywiseTrackPlayer::openFile (const juce::String& path)
{
    // A named pipe would block this open until some writer came; a device is no audio either.
    if (isAbsolutePathText (path) && statusOfPath (path).isRegularFile)
    {
        auto stream = std::make_unique<KeywiseTrackFileStream> (path);

        if (stream->failedToOpen())
            stream.reset();

        return openStream (path, std::move (stream));
    }

    OpenedTrack track;
    track.path = path;
    track.errorText = missingFileText;
    return track;
}

KeywiseTrackPlayer::OpenedTrack KeywiseTrackPlayer::openStream (const juce::String& path,
                                                                std::unique_ptr<juce::InputStream> stream)
{
    OpenedTrack track;
    track.path = path;

    if (stream == nullptr)
    {
        track.errorText = missingStreamText;
        return track;
    }

    juce::AudioFormatManager formats;
    registerKeywiseAudioFormats (formats);
    track.reader.reset (formats.createReaderFor (std::move (stream)));

    if (track.reader == nullptr)
        track.errorText = unreadableFileText;
    else
        track.sampleRate = track.reader->sampleRate;

    return track;
}

juce::String KeywiseTrackPlayer::load (OpenedTrack track, double rate)
{
    unload();

    if (track.reader == nullptr || track.errorText.isNotEmpty())
        return track.errorText.isNotEmpty() ? track.errorText : juce::String (unreadableFileText);

    if (! std::isfinite (rate) || rate <= 0.0)
        return invalidRateText;

    trackLengthSeconds = track.sampleRate > 0.0 ? (double) track.reader->lengthInSamples / (track.sampleRate * rate) : 0.0;
    readerSource = std::make_unique<juce::AudioFormatReaderSource> (track.reader.release(), true);
    resamplingSource = std::make_unique<R8brainPositionableAudioSource> (readerSource.get(), rate * track.sampleRate, 2);
    juce::PositionableAudioSource* last = resamplingSource.get();

    if (readAheadSeconds > 0.0)
    {
        readAheadSource = std::make_unique<ReadAheadSource> (resamplingSource.get(), 2, readAheadSeconds, 10);
        endOfStreamSource = std::make_unique<EndOfStreamSource> (*readAheadSource);
        last = endOfStreamSource.get();
    }

    // No read-ahead or rate correction of the transport's own: the chain above does both. An already
    // prepared transport prepares the new source itself.
    transport.setSource (last);
    rearmGainStage();
    loadedPath = track.path;
    playbackRate = rate;
    return {};
}

void KeywiseTrackPlayer::unload()
{
    transport.stop();
    transport.setSource (nullptr);
    endOfStreamSource.reset();
    readAheadSource.reset();
    resamplingSource.reset();
    readerSource.reset();
    loadedPath.clear();
    playbackRate = 1.0;
    trackLengthSeconds = 0.0;
}

void KeywiseTrackPlayer::prepareToPlay (int blockSize, double sampleRate, int numChannels)
{
    transport.prepareToPlay (blockSize, sampleRate);
    gainStage->prepare (numChannels, sampleRate);
    deviceRate.store (sampleRate, std::memory_order_relaxed);
    outputOpen.store (sampleRate > 0.0, std::memory_order_relaxed);
    rearmGainStage();
}

void KeywiseTrackPlayer::releaseResources()
{
    outputOpen.store (false, std::memory_order_relaxed);
    transport.releaseResources();
}

void KeywiseTrackPlayer::renderNextBlock (juce::AudioBuffer<float>& buffer)
{
    buffer.clear();
    transport.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));

    const auto gainDb = getAuditionGainDecibels();

    if (rearm.exchange (false, std::memory_order_relaxed))
        gainStage->reset (gainDb);

    gainStage->process (buffer, gainDb);
}

void KeywiseTrackPlayer::play()
{
    if (readerSource == nullptr)
        return;

    if (transport.hasStreamFinished())
        transport.setPosition (0.0);

    // Re-armed before the start, so that no block of the new stream can pass before the reset.
    rearmGainStage();
    transport.start();
}

void KeywiseTrackPlayer::setPosition (double seconds)
{
    const auto rate = getDeviceRate();

    if (! (rate > 0.0) || std::isnan (seconds))
        return;

    const auto clamped = std::clamp (seconds, 0.0, getLengthSeconds());
    transport.setNextReadPosition ((juce::int64) (clamped * rate));
}

double KeywiseTrackPlayer::getPositionSeconds() const
{
    const auto rate = getDeviceRate();
    return rate > 0.0 ? (double) transport.getNextReadPosition() / rate : 0.0;
}

double KeywiseTrackPlayer::getLengthSeconds() const
{
    const auto rate = getDeviceRate();
    return rate > 0.0 ? (double) transport.getTotalLength() / rate : 0.0;
}
