#pragma once

// One capture video: editor frames encoded in process as HEVC (libx265, crf 0, yuv420p) at 60
// frames per second into the Matroska file "tmp." + capture name + suffix + ".mkv" of the output
// folder. The encoder opens with the first frame and fixes the frame size; frames of another size
// are dropped. The file is written beside its target and moved over it when the run ends, after
// the encoder's last frames and the trailer, so a failed run keeps the previous video.

#include <juce_graphics/juce_graphics.h>

#include <vector>

class PluginCaptureVideoWriter
{
public:
    PluginCaptureVideoWriter (const juce::File& folder, const juce::String& captureName, const juce::String& suffix);
    ~PluginCaptureVideoWriter();

    juce::File getTargetFile() const;

    // False (with the reason on standard error, once per writer) when the encoder cannot be set up.
    bool open (int width, int height);
    void writeFrame (const juce::Image& image);
    // Flushes the encoder, writes the trailer and moves the file into place; false when any failed.
    bool finish();

    bool isOpen() const noexcept { return encoder != nullptr; }
    int getFramesWritten() const noexcept { return framesWritten; }

private:
    struct Encoder;

    bool encode (bool flushing);
    void reportOpenFailure (const juce::String& reason);

    juce::File folder;
    juce::String captureName, suffix;
    std::unique_ptr<Encoder> encoder;
    std::vector<juce::uint8> pixels;
    int width = 0, height = 0;
    int framesWritten = 0;
    bool openFailureReported = false;
};
