#pragma once

// The capture's pictures: snapshots of the editor at 60 frames per second of audio time, sent to
// one video writer per capture type, and the first one also written as the screenshot
// agents/KeywiseDJ.png of the working folder.

#include "PluginCaptureVideoWriter.h"

#include <array>
#include <functional>

// Writes agents/KeywiseDJ.png beside its target first and moves it over the old one.
bool writeScreenshot (const juce::Image& image);

class PluginCaptureVideo
{
public:
    static constexpr int numCaptureTypes = 5;

    struct Options
    {
        bool video = true;
        bool videoWrite = true;
        bool screenshot = false;
        std::array<bool, numCaptureTypes> captureTypes { true, false, false, false, false };
        juce::String backgroundDir;
        int backgroundFrameCount = 0;
    };

    using NameForType = std::function<juce::String (int type)>;
    using Snapshot = std::function<juce::Image()>;
    using ImageForType = std::function<juce::Image (int type, const juce::Image& snapshot)>;

    explicit PluginCaptureVideo (const Options& options);
    ~PluginCaptureVideo();

    // VELQO_TEMP_RUN without surrounding white space, or the working folder when it is unset or blank.
    static juce::File getOutputFolder();

    void begin (const juce::String& captureName, const NameForType& nameForType);
    void captureBlock (juce::int64 startSample, int blockSize, double sampleRate, const Snapshot& snapshot,
                       const ImageForType& imageForType);
    // Ends every writer (last frames, trailer, file moved into place); the destructor does it too.
    void end();

    juce::uint32 getFrameIndex() const noexcept { return frameIndex; }
    int getSnapshotCount() const noexcept { return snapshotCount; }

private:
    Options options;
    bool screenshotPending = false;
    juce::uint32 frameIndex = 0;
    int snapshotCount = 0;
    juce::Image image;
    std::array<std::unique_ptr<PluginCaptureVideoWriter>, numCaptureTypes> writers;
};
