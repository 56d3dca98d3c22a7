// The audition loader: only the newest request publishes, a waiting result is dropped by a new
// request, destruction waits for an open in progress, and the two error paths (a missing local
// file; a plug-in without a connection). A track held back by a FIFO makes the order exact: the
// loader's thread blocks in opening it until the test writes to the other end.

#include "KeywiseAuditionLoader.h"
#include "KeywiseLibraryAgentClient.h"
#include "KeywiseTestFolder.h"
#include "agentclient/KeywiseTestLibraryAgent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    void writeWav (const juce::File& file, double seconds = 0.2)
    {
        juce::AudioBuffer<float> samples (2, (int) (44100.0 * seconds));
        samples.clear();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
    }

    // A named pipe whose reader blocks in open until writerOpened: the loader's open can be held.
    struct HeldTrack
    {
        explicit HeldTrack (const juce::File& fifo) : path (fifo.getFullPathName())
        {
            EXPECT_EQ (::mkfifo (path.toRawUTF8(), 0600), 0);
        }

        ~HeldTrack() { release(); }

        // True once the loader's thread has the pipe open for reading.
        bool waitUntilOpened()
        {
            return KeywiseTestLibraryAgent::waitFor ([this]
            {
                writer = ::open (path.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                return writer >= 0;
            });
        }

        // The reader sees the end of a stream that holds no audio.
        void release()
        {
            if (writer >= 0)
                ::close (writer);

            writer = -1;
        }

        juce::String path;
        int writer = -1;
    };

    template <typename Condition>
    bool eventually (Condition condition) { return KeywiseTestLibraryAgent::waitFor (condition, 5000); }
}

TEST (KeywiseAuditionLoaderTest, OnlyTheNewestOfQuickRequestsPublishes)
{
    // The first and the third are held, so each request's fate can be seen in order.
    KeywiseTestFolder folder ("keywise-loader");
    const auto second = folder.folder.getChildFile ("second.wav");
    writeWav (second);
    HeldTrack first (folder.folder.getChildFile ("first.wav"));
    HeldTrack third (folder.folder.getChildFile ("third.wav"));

    KeywiseAuditionLoader loader;
    loader.requestLoad ({ 0, first.path, {}, nullptr, 1.0 });
    ASSERT_TRUE (first.waitUntilOpened());

    loader.requestLoad ({ 0, second.getFullPathName(), {}, nullptr, 1.5 });
    loader.requestLoad ({ 0, third.path, {}, nullptr, 0.75 });
    EXPECT_EQ (loader.getLoadingPath(), third.path);
    EXPECT_EQ (loader.getLoadingRate(), 0.75);

    // The superseded first open ends without a result; the second is never opened.
    first.release();
    ASSERT_TRUE (third.waitUntilOpened());
    EXPECT_FALSE (loader.hasResult());
    EXPECT_TRUE (loader.isLoading());

    third.release();
    ASSERT_TRUE (eventually ([&] { return loader.hasResult(); }));
    auto result = loader.takeResult();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->track.path, third.path);
    EXPECT_EQ (result->track.errorText, KeywiseTrackPlayer::unreadableFileText);
    EXPECT_EQ (result->playbackRate, 0.75);
    EXPECT_FALSE (loader.isLoading());
    EXPECT_EQ (loader.getLoadingPath(), juce::String());
    EXPECT_EQ (loader.getLoadingRate(), 1.0);

    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (loader.takeResult().has_value());
}

TEST (KeywiseAuditionLoaderTest, ARequestDiscardsAWaitingResult)
{
    KeywiseTestFolder folder ("keywise-loader");
    const auto ready = folder.folder.getChildFile ("ready.wav");
    writeWav (ready);
    HeldTrack next (folder.folder.getChildFile ("next.wav"));

    KeywiseAuditionLoader loader;
    loader.requestLoad ({ 0, ready.getFullPathName(), {}, nullptr, 1.0 });
    ASSERT_TRUE (eventually ([&] { return loader.hasResult(); }));

    loader.requestLoad ({ 0, next.path, {}, nullptr, 1.0 });
    EXPECT_FALSE (loader.hasResult());
    EXPECT_FALSE (loader.takeResult().has_value());
    EXPECT_TRUE (loader.isLoading());

    // The newer request publishes its own result (no format reads an empty stream).
    ASSERT_TRUE (next.waitUntilOpened());
    next.release();
    ASSERT_TRUE (eventually ([&] { return loader.hasResult(); }));
    const auto result = loader.takeResult();
    EXPECT_EQ (result->track.path, next.path);
    EXPECT_EQ (result->track.errorText, KeywiseTrackPlayer::unreadableFileText);
}

TEST (KeywiseAuditionLoaderTest, DestructionWaitsForTheOpenInProgress)
{
    KeywiseTestFolder folder ("keywise-loader");
    HeldTrack held (folder.folder.getChildFile ("held.wav"));
    auto loader = std::make_unique<KeywiseAuditionLoader>();
    loader->requestLoad ({ 0, held.path, {}, nullptr, 1.0 });
    ASSERT_TRUE (held.waitUntilOpened());

    std::atomic<bool> destroyed { false };
    std::thread destroyer ([&] { loader.reset(); destroyed = true; });
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    EXPECT_FALSE (destroyed.load());

    held.release();
    destroyer.join();
    EXPECT_TRUE (destroyed.load());
}

TEST (KeywiseAuditionLoaderTest, FailuresTravelInTheResult)
{
    // A missing local file, a folder, and a plug-in whose client has no connection.
    KeywiseTestFolder folder ("keywise-loader");
    KeywiseLibraryAgentClient::Options options;
    options.port = 1; // nothing listens there
    options.autoLaunch = false;
    ASSERT_TRUE (KeywiseLinkSecret::generate (options.secret));
    KeywiseLibraryAgentClient client (options);

    const struct
    {
        juce::String path;
        KeywiseLibraryAgentClient* client;
        const char* error;
    } cases[] = {
        { folder.path ("missing.wav"), nullptr, KeywiseTrackPlayer::missingFileText },
        { folder.folder.getFullPathName(), nullptr, KeywiseTrackPlayer::missingFileText },
        { "", nullptr, KeywiseTrackPlayer::missingFileText },
        { "/music/track.wav", &client, KeywiseLibraryAgentClient::notConnectedText },
    };

    KeywiseAuditionLoader loader;

    for (const auto& c : cases)
    {
        loader.requestLoad ({ 0, c.path, "track-id", c.client, 1.0 });
        ASSERT_TRUE (eventually ([&] { return loader.hasResult(); })) << c.path;
        const auto result = loader.takeResult();
        EXPECT_EQ (result->track.path, c.path);
        EXPECT_EQ (result->track.reader, nullptr);
        EXPECT_EQ (result->track.errorText, c.error) << c.path;
    }
}

TEST (KeywiseAuditionLoaderTest, APlugInStreamsTheTrackFromTheApplication)
{
    KeywiseTestFolder folder ("keywise-loader");
    const auto file = folder.folder.getChildFile ("streamed.wav");
    writeWav (file, 1.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));

    KeywiseLinkSecret secret;
    ASSERT_TRUE (KeywiseLinkSecret::generate (secret));
    KeywiseTestLibraryAgent agent (secret);
    ASSERT_TRUE (agent.start());
    agent.addTrack ("streamed-id", bytes);

    KeywiseLibraryAgentClient::Options options;
    options.port = agent.getPort();
    options.autoLaunch = false;
    options.secret = secret;
    KeywiseLibraryAgentClient client (options);
    ASSERT_TRUE (eventually ([&] { return client.getStatus().code == KeywiseLibraryAgentClient::connected; }));

    KeywiseAuditionLoader loader;
    loader.requestLoad ({ 0, "/library/path/streamed.wav", "streamed-id", &client, 1.0 });
    ASSERT_TRUE (eventually ([&] { return loader.hasResult(); }));
    const auto result = loader.takeResult();
    ASSERT_TRUE (result->track.isUsable()) << result->track.errorText;
    EXPECT_EQ (result->track.path, "/library/path/streamed.wav");
    EXPECT_EQ (result->track.sampleRate, 44100.0);
    EXPECT_EQ (result->track.reader->lengthInSamples, 44100);
    EXPECT_EQ (agent.countReceived (KeywiseLibraryAgentProtocol::openTrack), 1u);
}
