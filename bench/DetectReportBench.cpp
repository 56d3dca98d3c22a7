// The detection report of the `--keywise-detect` tool at growing numbers of inputs, run in this
// process as the application runs it, into an output file in a fresh folder of the user's
// temporary folder:
// - paths where no file is (each entry a status and empty facts, the report's smallest entries);
// - real files: one 1-second 44.1 kHz stereo WAV under that many hard links, each analysed in full
//   (entries of some kilobytes, as a Library's tracks give).
// Each line gives the wall and processor time, the time per input, the peak resident size while the
// report was made (above the size before it) and the report's size. Time and memory that grow in
// proportion to the inputs show as a steady time per input.
//
//   DetectReportBench [missing counts] [--real counts]   (default 1000 10000 --real 100 1000)

#include "KeywiseDetectCommand.h"
#include "PluginTemporaryFolder.h"

#include "KeywiseBenchClock.h"
#include "KeywiseBenchMemory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
bool writeToneWav (const juce::File& file)
{
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> buffer (2, (int) rate);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = (double) i / rate;
        buffer.setSample (0, i, (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)));
        buffer.setSample (1, i, (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 329.63 * t)));
    }

    std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        out == nullptr ? nullptr : juce::WavAudioFormat().createWriterFor (out.get(), rate, 2, 16, {}, 0));

    if (writer == nullptr)
        return false;

    out.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

void runReport (const char* what, const juce::File& folder, const juce::StringArray& paths)
{
    const auto list = folder.getChildFile ("inputs.json");
    const auto report = folder.getChildFile ("report.json");
    {
        juce::MemoryOutputStream text;
        text << "[";

        for (int i = 0; i < paths.size(); ++i)
            text << (i > 0 ? ",\n" : "") << juce::JSON::toString (paths[i]);

        text << "]";
        list.replaceWithText (text.toString());
    }

    const juce::ArgumentList arguments (juce::String(), juce::StringArray { "--keywise-detect", "--keywise-detect-inputs=" + list.getFullPathName(),
                                                                            "--keywise-detect-output=" + report.getFullPathName() });
    const auto before = readStatusKilobytes ("VmRSS");
    resetPeakResident();
    const auto cpuStart = processorSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    int exitCode = -1;

    // The tool's progress lines go to standard output; the figures alone are kept there.
    std::fflush (stdout);
    const int savedOut = ::dup (1);
    const int quiet = ::open ("/dev/null", O_WRONLY);
    ::dup2 (quiet, 1);
    ::close (quiet);
    const bool ran = runDetectCommand (arguments, exitCode);
    std::fflush (stdout);
    ::dup2 (savedOut, 1);
    ::close (savedOut);
    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    const auto cpu = processorSeconds() - cpuStart;
    const auto peak = readStatusKilobytes ("VmHWM");

    std::printf ("%-8s %6d inputs: %8.2f s wall, %8.2f s processor, %7.3f ms per input, peak +%7.1f MB, report %7.1f MB%s\n", what,
                 paths.size(), wall, cpu, 1000.0 * wall / std::max (1, paths.size()), (peak - before) / 1024.0,
                 (double) report.getSize() / (1024.0 * 1024.0), ran && exitCode == 0 ? "" : "  (the tool failed)");
    std::fflush (stdout);
    report.deleteFile();
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<int> missing, real;
    bool readingReal = false;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--real") == 0)
            readingReal = true;
        else
            (readingReal ? real : missing).push_back (std::max (1, std::atoi (argv[i])));
    }

    if (missing.empty() && real.empty())
    {
        missing = { 1000, 10000 };
        real = { 100, 1000 };
    }

    const auto folder = getUserTemporaryDirectory().getChildFile ("keywise-detect-report-bench-" + juce::String ((int) ::getpid()));

    if (! folder.createDirectory().wasOk())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    std::printf ("Detection report benchmark, load average %s\n", loadAverageText().c_str());

    for (const auto count : missing)
    {
        juce::StringArray paths;

        for (int i = 0; i < count; ++i)
            paths.add (folder.getChildFile ("missing").getChildFile ("Artist " + juce::String (i % 97) + " - Track " + juce::String (i) + ".flac").getFullPathName());

        runReport ("missing", folder, paths);
    }

    const auto tone = folder.getChildFile ("tone.wav");

    if (! real.empty() && ! writeToneWav (tone))
    {
        std::fprintf (stderr, "cannot write %s\n", tone.getFullPathName().toRawUTF8());
        real.clear();
    }

    for (const auto count : real)
    {
        const auto links = folder.getChildFile ("links");
        links.deleteRecursively();
        links.createDirectory();
        juce::StringArray paths;

        for (int i = 0; i < count; ++i)
        {
            const auto path = links.getChildFile ("Track " + juce::String (i) + ".wav").getFullPathName();

            if (::link (tone.getFullPathName().toRawUTF8(), path.toRawUTF8()) != 0)
                break;

            paths.add (path);
        }

        runReport ("real", folder, paths);
    }

    folder.deleteRecursively();
    return 0;
}
