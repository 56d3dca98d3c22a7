/*
 * Checks video capture by the files it leaves in a test folder. The first two tests feed frames
 * straight to PluginCaptureVideoWriter, once to a finished Matroska file and once with a size the
 * encoder refuses. The last one drives PluginCaptureVideo block by block and checks, for each
 * combination of options, how many pictures were taken and whether a PNG or a video came out.
 */
#include "PluginCaptureVideo.h"
#include "PluginCaptureVideoWriter.h"

#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
juce::Image makeFrame (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), colour);
    return image;
}
} // namespace

TEST (PluginCaptureVideoWriter, FramesOfTheFirstSizeBecomeAMatroskaFileWhenTheWriterEnds)
{
    KeywiseTestFolder folder ("plugin-capture-video");
    PluginCaptureVideoWriter writer (folder.folder, "demo", "");
    const auto target = folder.folder.getChildFile ("tmp.demo.mkv");

    for (int frame = 0; frame < 5; ++frame)
        writer.writeFrame (makeFrame (64, 36, juce::Colour::fromHSV ((float) frame / 5.0f, 0.8f, 0.8f, 1.0f)));

    writer.writeFrame (makeFrame (32, 18, juce::Colours::red)); // another size: dropped
    EXPECT_EQ (writer.getFramesWritten(), 5);
    EXPECT_FALSE (target.exists()); // written beside the target until complete
    ASSERT_TRUE (writer.finish());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 4u);
    const auto* header = static_cast<const unsigned char*> (bytes.getData());
    EXPECT_EQ (header[0], 0x1a); // EBML, the container Matroska is written in
    EXPECT_EQ (header[1], 0x45);
    EXPECT_EQ (header[2], 0xdf);
    EXPECT_EQ (header[3], 0xa3);
    // One file in the folder means that the temporary file used during writing is gone after
    // finish().
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (PluginCaptureVideoWriter, AnEncoderThatCannotOpenDropsItsFramesWithOneLine)
{
    KeywiseTestFolder folder ("plugin-capture-video");
    // An earlier recording under the target name has to survive a failed run, so the target may be
    // replaced only by a complete video.
    ASSERT_TRUE (folder.folder.getChildFile ("tmp.demo.mkv").replaceWithText ("earlier"));
    PluginCaptureVideoWriter writer (folder.folder, "demo", "");

    testing::internal::CaptureStderr();
    writer.writeFrame (makeFrame (63, 36, juce::Colours::blue)); // yuv420p needs even sizes
    writer.writeFrame (makeFrame (63, 36, juce::Colours::blue));
    const auto message = testing::internal::GetCapturedStderr();

    EXPECT_FALSE (writer.isOpen());
    EXPECT_EQ (writer.getFramesWritten(), 0);
    // Two frames are refused but one line is printed: the failure is reported once, not for each
    // frame.
    EXPECT_EQ (std::count (message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_FALSE (writer.finish());
    EXPECT_EQ (folder.folder.getChildFile ("tmp.demo.mkv").loadFileAsString(), "earlier");
}

TEST (PluginCaptureVideo, WithoutVideoAScreenshotIsTheOnePictureWritten)
{
    KeywiseTestFolder folder ("plugin-capture-video");
    // The capture writes to relative paths, so the test folder becomes the working directory for
    // the whole process until the end of the test.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    folder.folder.setAsCurrentWorkingDirectory();
    // The variable is cleared so that a value inherited from the surrounding run cannot affect the
    // result, and its old value is kept for the end.
    const auto temporaryRun = juce::SystemStats::getEnvironmentVariable ("VELQO_TEMP_RUN", {});
    ::unsetenv ("VELQO_TEMP_RUN");

    const struct
    {
        bool video, videoWrite, screenshot;
        // Frames fall due at samples 0, 735 and 1470; the next, 2205, lies past 2048, hence 3. A
        // screenshot without video needs one picture and stops at 1.
        int snapshots;
        bool png, mkv;
    } cases[] {
        { false, true, true, 1, true, false },   // --novideo --screenshot
        { true, false, true, 3, true, false },   // --novideo-write --screenshot
        { false, true, false, 0, false, false }, // --novideo
        { true, true, false, 3, false, true },
    };

    for (const auto& c : cases)
    {
        // The cases share one folder, so the outputs of the case before must go or the existence
        // checks would see them.
        folder.folder.getChildFile ("agents").deleteRecursively();
        folder.folder.getChildFile ("tmp.shot.mkv").deleteFile();
        PluginCaptureVideo::Options options;
        options.video = c.video;
        options.videoWrite = c.videoWrite;
        options.screenshot = c.screenshot;

        {
            // The inner scope destroys the capture before the files are checked; the video appears
            // under its final name only once its writer has ended.
            PluginCaptureVideo video (options);
            video.begin ("shot", [] (int) { return juce::String(); });

            // Frames are due every 735 samples at 44.1 kHz: blocks of 512 up to sample 2048 take three.
            for (int start = 0; start < 2048; start += 512)
                video.captureBlock (start, 512, 44100.0, [] { return makeFrame (64, 36, juce::Colours::green); }, {});

            EXPECT_EQ (video.getSnapshotCount(), c.snapshots);
        }

        EXPECT_EQ (folder.folder.getChildFile ("agents/KeywiseDJ.png").existsAsFile(), c.png);
        EXPECT_EQ (folder.folder.getChildFile ("tmp.shot.mkv").existsAsFile(), c.mkv);
    }

    if (temporaryRun.isNotEmpty())
        ::setenv ("VELQO_TEMP_RUN", temporaryRun.toRawUTF8(), 1);

    // The working directory belongs to the process, so without this later tests would resolve
    // their relative paths inside this test's folder.
    previous.setAsCurrentWorkingDirectory();
}
