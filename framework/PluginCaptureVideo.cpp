/*
 * Takes one picture for every 1/60 second of audio time and passes it to the video writers and,
 * once, to the screenshot. begin() creates the writers, captureBlock() catches up on the frames
 * due by the end of its block, and end() closes the writers. Timing follows the sample position
 * alone, so it does not matter how fast blocks are processed. Without begin() frames are still
 * counted and a pending screenshot is still written, but no video is.
 */
#include "PluginCaptureVideo.h"

#include "PluginFileReplacement.h"

bool writeScreenshot (const juce::Image& image)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("agents");

    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;

    juce::MemoryOutputStream bytes;
    juce::PNGImageFormat png;

    // Encoded in memory first, so an image that cannot be encoded leaves the old picture
    // untouched.
    if (! image.isValid() || ! png.writeImageToStream (image, bytes))
        return false;

    return replaceFileWithBytes (folder.getChildFile (juce::String ("KeywiseDJ") + ".png"), bytes.getData(), bytes.getDataSize());
}

PluginCaptureVideo::PluginCaptureVideo (const Options& captureOptions)
    : options (captureOptions), screenshotPending (captureOptions.screenshot)
{
}

PluginCaptureVideo::~PluginCaptureVideo()
{
    end();
}

juce::File PluginCaptureVideo::getOutputFolder()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("VELQO_TEMP_RUN", {}).trim();
    // An absolute value is taken as it stands, so the folder may lie outside the working folder.
    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}

void PluginCaptureVideo::begin (const juce::String& captureName, const NameForType& nameForType)
{
    // Without video ("--novideo") a pending screenshot is the only picture written.
    if (! options.video || ! options.videoWrite || nameForType == nullptr)
        return;

    const auto folder = getOutputFolder();

    // A writer that already exists is kept, so a second call before end() does not cut off its
    // video.
    for (int type = 0; type < numCaptureTypes; ++type)
        if (options.captureTypes[(size_t) type] && writers[(size_t) type] == nullptr)
            writers[(size_t) type] = std::make_unique<PluginCaptureVideoWriter> (folder, captureName, nameForType (type));
}

void PluginCaptureVideo::captureBlock (juce::int64 startSample, int blockSize, double sampleRate, const Snapshot& snapshot,
                                       const ImageForType& imageForType)
{
    if ((! options.video && ! screenshotPending) || sampleRate <= 0.0 || snapshot == nullptr)
        return;

    // Worked out from the frame number each time, so rounding does not add up: at 44100 Hz frames
    // 1 and 2 are due at samples 735 and 1470.
    const auto dueSample = [sampleRate] (juce::uint32 frame) { return (juce::uint64) ((double) frame * sampleRate / 60.0); };

    // A block of 512 samples starting at 512 reaches 1024 and takes frame 1 only; a long block
    // takes several.
    while ((juce::uint64) (startSample + blockSize) >= dueSample (frameIndex))
    {
        image = snapshot();
        ++snapshotCount;

        if (options.videoWrite || screenshotPending)
        {
            for (int type = 0; type < numCaptureTypes; ++type)
            {
                if (! options.captureTypes[(size_t) type])
                    continue;

                const auto typeImage = imageForType != nullptr ? imageForType (type, image) : image;

                if (! typeImage.isValid())
                    continue;

                if (options.videoWrite && writers[(size_t) type] != nullptr)
                    writers[(size_t) type]->writeFrame (typeImage);

                // The first enabled type with a valid image supplies the screenshot; if none has
                // one, it stays pending for the next frame.
                if (screenshotPending)
                {
                    writeScreenshot (typeImage); // a failed screenshot does not stop the run
                    screenshotPending = false;
                }
            }
        }

        ++frameIndex;
    }
}

void PluginCaptureVideo::end()
{
    for (auto& writer : writers)
        writer.reset(); // finishes the file
}
