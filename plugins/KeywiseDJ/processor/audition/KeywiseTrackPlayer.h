#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

class R8brainPositionableAudioSource;

/** Plays one track at a time for audition. The editor opens a track on the audition loader's thread,
    hands it over on the message thread with load, and the audio thread renders it. From file to
    output: the file's reader, a reader source that owns it, the resampling source (file rate times
    playback rate to the device rate), the read-ahead source when the read-ahead length is above 0,
    the framework transport (start, stop, position) and the gain stage with its look-ahead limiter.
    Its stages are nested classes, each in its own header: KeywiseTrackPlayerReadAheadSource.h and
    KeywiseTrackPlayerGainStage.h.

    load, unload, play and setPosition run on the message thread; renderNextBlock on the audio
    thread; the transport's callback lock orders source changes against rendering. openFile and
    openStream touch no player state.
*/
class KeywiseTrackPlayer
{
public:
    class ReadAheadSource;
    class GainStage;

    static constexpr const char* missingFileText = "Audio file does not exist";
    static constexpr const char* missingStreamText = "Audio stream is unavailable";
    static constexpr const char* unreadableFileText = "Unsupported or unreadable audio file";
    static constexpr const char* invalidRateText = "Playback rate must be positive";

    /** A track opened for audition: usable when it has a reader and no error text. */
    struct OpenedTrack
    {
        OpenedTrack() = default;
        OpenedTrack (OpenedTrack&&) = default;
        OpenedTrack& operator= (OpenedTrack&&) = default;

        bool isUsable() const { return reader != nullptr && errorText.isEmpty(); }

        juce::String path;
        std::unique_ptr<juce::AudioFormatReader> reader;
        double sampleRate = 0.0; // the reader's, 0 without one
        juce::String errorText;  // empty when the track opened

        JUCE_DECLARE_NON_COPYABLE (OpenedTrack)
    };

    /** readAheadSeconds <= 0 means no read-ahead: the audio thread then decodes and converts. */
    explicit KeywiseTrackPlayer (double readAheadSeconds);
    ~KeywiseTrackPlayer();

    /** An existing regular file named by its absolute path text goes to openStream; anything else
        gives "Audio file does not exist". */
    static OpenedTrack openFile (const juce::String& path);
    /** Opens the stream through the program's audio formats: "Audio stream is unavailable" without a
        stream, "Unsupported or unreadable audio file" when no format reads it. */
    static OpenedTrack openStream (const juce::String& path, std::unique_ptr<juce::InputStream> stream);

    /** Unloads, then plays the track at playbackRate times its own speed (and pitch). Returns an
        error text, empty on success; a failure leaves the player empty. The transport is left
        stopped. */
    juce::String load (OpenedTrack track, double playbackRate);
    void unload();

    /** Prepares the transport and the gain stage; the next block starts at the audition gain. */
    void prepareToPlay (int blockSize, double sampleRate, int numChannels);
    /** The output stopped: nothing renders until the next prepare. Positions keep their rate. */
    void releaseResources();
    /** An output has been prepared and not released since: a started transport is heard. */
    bool hasOutput() const noexcept { return outputOpen.load (std::memory_order_relaxed); }

    /** Audio thread: the transport's next block (silence while stopped) through the gain stage. */
    void renderNextBlock (juce::AudioBuffer<float>& buffer);

    /** Starts the transport, from 0 s when the track has played to its end. */
    void play();
    /** Seeks to seconds clamped to 0 .. the length; nothing before the first prepare. */
    void setPosition (double seconds);
    /** In device-rate seconds: at playback rate p a track of duration d is d / p long. 0 before the
        first prepare. */
    double getPositionSeconds() const;
    double getLengthSeconds() const;
    /** The loaded track's duration at its playback rate, known without an output; 0 when empty. */
    double getTrackLengthSeconds() const noexcept { return trackLengthSeconds; }

    /** Read by the audio thread every block; changes glide. */
    void setAuditionGainDecibels (float gainDb) noexcept { auditionGainDb.store (gainDb, std::memory_order_relaxed); }
    float getAuditionGainDecibels() const noexcept { return auditionGainDb.load (std::memory_order_relaxed); }
    /** The next block first resets the gain stage to the audition gain: no ramp, no old audio. */
    void rearmGainStage() noexcept { rearm.store (true, std::memory_order_relaxed); }

    juce::AudioTransportSource& getTransport() noexcept { return transport; }
    GainStage& getGainStage() noexcept { return *gainStage; }
    bool hasReaderSource() const noexcept { return readerSource != nullptr; }
    /** The read-ahead of the loaded track, or nullptr. */
    const ReadAheadSource* getReadAheadSource() const noexcept { return readAheadSource.get(); }
    const juce::String& getLoadedPath() const noexcept { return loadedPath; }
    double getPlaybackRate() const noexcept { return playbackRate; }

private:
    class EndOfStreamSource;

    double getDeviceRate() const noexcept { return deviceRate.load (std::memory_order_relaxed); }

    juce::AudioTransportSource transport;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<R8brainPositionableAudioSource> resamplingSource;
    std::unique_ptr<ReadAheadSource> readAheadSource;
    std::unique_ptr<EndOfStreamSource> endOfStreamSource;
    std::unique_ptr<GainStage> gainStage;
    juce::String loadedPath;
    std::atomic<float> auditionGainDb { 0.0f };
    std::atomic<bool> rearm { true };
    double playbackRate = 1.0;
    double trackLengthSeconds = 0.0;
    const double readAheadSeconds;
    std::atomic<double> deviceRate { 0.0 }; // written where prepareToPlay runs, read by the message thread
    std::atomic<bool> outputOpen { false }; // as deviceRate, and cleared where releaseResources runs

    JUCE_DECLARE_NON_COPYABLE (KeywiseTrackPlayer)
};
