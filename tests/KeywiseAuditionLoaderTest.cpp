// The audition loader: only the newest request publishes, a waiting result is dropped by a new
// request, destruction waits for an open in progress, and the error paths (a missing local file or
// a named pipe; a plug-in without a connection). A track whose open the stand-in application holds
// back makes the order exact: the loader's thread waits in opening it until the test lets it go.

#include "KeywiseAuditionLoader.h"
#include "KeywiseLibraryAgentClient.h"
#include "KeywiseTestFolder.h"
#include "agentclient/KeywiseTestLibraryAgent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

template <typename Condition>
bool eventually (Condition condition)
{
    return KeywiseTestLibraryAgent::waitFor (condition);
}

// A plug-in's Library whose track opens the test holds back: the loader's thread waits in its
// open until the test lets the answer go, so each request's fate can be seen in order. The
// tracks are empty, so an opened one ends in the unreadable-file result.
struct HeldLibrary
{
    HeldLibrary()
    {
        EXPECT_TRUE (KeywiseLinkSecret::generate (secret));
        agent = std::make_unique<KeywiseTestLibraryAgent> (secret);
        EXPECT_TRUE (agent->start());
        agent->holdOpens (true);

        KeywiseLibraryAgentClient::Options options;
        options.port = agent->getPort();
        options.autoLaunch = false;
        options.secret = secret;
        client = std::make_unique<KeywiseLibraryAgentClient> (options);
        EXPECT_TRUE (eventually ([this] { return client->getStatus().code == KeywiseLibraryAgentClient::connected; }));
    }

    KeywiseAuditionLoader::LoadRequest request (const juce::String& trackId, double rate = 1.0)
    {
        agent->addTrack (trackId, {});
        return { 0, "/library/" + trackId + ".wav", trackId, client.get(), rate };
    }

    // True once one open waits for its answer.
    bool waitUntilOpening()
    {
        return eventually ([this] { return agent->countHeldOpens() == 1; });
    }
    void releaseOpen() { agent->releaseHeldOpens(); }
    size_t countOpens() const { return agent->countReceived (KeywiseLibraryAgentProtocol::openTrack); }

    KeywiseLinkSecret secret;
    std::unique_ptr<KeywiseTestLibraryAgent> agent;
    std::unique_ptr<KeywiseLibraryAgentClient> client;
};
}

TEST (KeywiseAuditionLoaderTest, OnlyTheNewestOfQuickRequestsPublishes)
{
    HeldLibrary library;
    const auto first = library.request ("first", 1.0), second = library.request ("second", 1.5), third = library.request ("third", 0.75);

    KeywiseAuditionLoader loader;
    loader.requestLoad (first);
    ASSERT_TRUE (library.waitUntilOpening());

    loader.requestLoad (second);
    loader.requestLoad (third);
    EXPECT_EQ (loader.getLoadingPath(), third.path);
    EXPECT_EQ (loader.getLoadingRate(), 0.75);

    // The superseded first open ends without a result; the second is never opened.
    library.releaseOpen();
    ASSERT_TRUE (library.waitUntilOpening());
    EXPECT_EQ (library.agent->getReceived (KeywiseLibraryAgentProtocol::openTrack).back().trackId, "third");
    EXPECT_FALSE (loader.hasResult());
    EXPECT_TRUE (loader.isLoading());

    library.releaseOpen();
    ASSERT_TRUE (eventually ([&] { return loader.hasResult(); }));
    auto result = loader.takeResult();
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->track.path, third.path);
    EXPECT_EQ (result->track.errorText, KeywiseTrackPlayer::unreadableFileText);
    EXPECT_EQ (result->playbackRate, 0.75);
    EXPECT_FALSE (loader.isLoading());
    EXPECT_EQ (loader.getLoadingPath(), juce::String());
    EXPECT_EQ (loader.getLoadingRate(), 1.0);
    EXPECT_EQ (library.countOpens(), 2u);

    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (loader.takeResult().has_value());
}

TEST (KeywiseAuditionLoaderTest, ARequestDiscardsAWaitingResult)
{
    KeywiseTestFolder folder ("keywise-loader");
    const auto ready = folder.folder.getChildFile ("ready.wav");
    writeWav (ready);
    HeldLibrary library;
    const auto next = library.request ("next");

    KeywiseAuditionLoader loader;
    loader.requestLoad ({ 0, ready.getFullPathName(), {}, nullptr, 1.0 });
    ASSERT_TRUE (eventually ([&] { return loader.hasResult(); }));

    loader.requestLoad (next);
    EXPECT_FALSE (loader.hasResult());
    EXPECT_FALSE (loader.takeResult().has_value());
    EXPECT_TRUE (loader.isLoading());

    // The newer request publishes its own result (no format reads an empty track).
    ASSERT_TRUE (library.waitUntilOpening());
    library.releaseOpen();
    ASSERT_TRUE (eventually ([&] { return loader.hasResult(); }));
    const auto result = loader.takeResult();
    EXPECT_EQ (result->track.path, next.path);
    EXPECT_EQ (result->track.errorText, KeywiseTrackPlayer::unreadableFileText);
}

TEST (KeywiseAuditionLoaderTest, DestructionWaitsForTheOpenInProgress)
{
    HeldLibrary library;
    auto loader = std::make_unique<KeywiseAuditionLoader>();
    loader->requestLoad (library.request ("held"));
    ASSERT_TRUE (library.waitUntilOpening());

    std::atomic<bool> destroyed { false };
    std::thread destroyer ([&] { loader.reset(); destroyed = true; });
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    EXPECT_FALSE (destroyed.load());

    library.releaseOpen();
    destroyer.join();
    EXPECT_TRUE (destroyed.load());
}

TEST (KeywiseAuditionLoaderTest, FailuresTravelInTheResult)
{
    // A missing local file, a folder, a named pipe (which would block the open), and a plug-in
    // whose client has no connection.
    KeywiseTestFolder folder ("keywise-loader");
    ASSERT_EQ (::mkfifo (folder.path ("pipe.wav").toRawUTF8(), 0600), 0);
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
        { folder.path ("pipe.wav"), nullptr, KeywiseTrackPlayer::missingFileText },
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
