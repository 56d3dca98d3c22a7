#pragma once

// The generated Library of the Library benchmarks: N tracks, each with the 14 key-profile rows, key
// evidence, level analysis and identity of a real detection (a 20 s chord file analysed once and
// varied per track), a unique content hash and its own tempo, in 997 artist folders below a root;
// four tracks in five sit in one of 24 groups, one in three is rated and one in ten has a manual
// BPM correction. Names are ASCII, or one track in three is named in Japanese, Chinese or Korean,
// or besides those one in three in Arabic or Hebrew.

#include "KeywiseDetector.h"
#include "KeywiseLibrary.h"
#include "PluginTemporaryFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace KeywiseBenchLibraryStore
{
using Clock = std::chrono::steady_clock;

inline constexpr int batchSize = 256;
inline constexpr int groupCount = 24;

enum class Names
{
    ascii,
    thirdInCjk,
    thirdInCjkThirdRightToLeft
};

inline std::vector<KeywiseLibrary::Group> makeGroups()
{
    std::vector<KeywiseLibrary::Group> groups;

    for (int i = 0; i < groupCount; ++i)
        groups.push_back ({ "bench-group-" + juce::String (i), "Crate " + juce::String (i + 1), i, 0, {}, {} });

    return groups;
}

// Four tracks in five belong to a group, spread over all of them.
inline juce::String groupIdFor (int index)
{
    return index % 5 == 4 ? juce::String() : "bench-group-" + juce::String ((index / 5 * 4 + index % 5) % groupCount);
}

inline double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// The process's processor time, to tell the work from the waiting on a machine that is not idle.
inline double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1e-6
           + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1e-6;
}

// A few seconds of a major triad is enough for the detector to fill every field a track carries.
inline KeywiseDetectionResult detectTemplateTrack (const juce::File& folder)
{
    const auto file = folder.getChildFile ("template.wav");
    constexpr double rate = 44100.0;
    constexpr int seconds = 20;

    {
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 1, 16, {}, 0));

        if (writer == nullptr)
            return {};

        stream.release(); // the writer owns it now
        juce::AudioBuffer<float> buffer (1, (int) rate);

        for (int second = 0; second < seconds; ++second)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const double t = second + i / rate;
                buffer.setSample (0, i, (float) (0.1 * (std::sin (2 * juce::MathConstants<double>::pi * 261.63 * t) + std::sin (2 * juce::MathConstants<double>::pi * 329.63 * t) + std::sin (2 * juce::MathConstants<double>::pi * 392.00 * t))));
            }

            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
    }

    return KeywiseDetector::detectFile (file, KeywiseDetector::Options());
}

inline KeywiseTrackRecord makeTrack (const KeywiseDetectionResult& analysis, int index, const juce::String& root = "/bench-library",
                                     Names names = Names::ascii)
{
    // CJK names keep the number in front, so that they sort among the others and show on the first page.
    struct Words
    {
        const char* artist;
        const char* track;
        const char* title;
    };
    static const Words cjk[] { { u8"\u6771\u4eac\u306e\u697d\u5e2b ", u8" \u6771\u4eac\u306e\u591c", u8"\u65c5\u306e\u591c " },
                               { u8"\u827a\u672f\u5bb6 ", u8" \u590d\u4ec7", u8"\u65e5\u51fa " },
                               { u8"\uc74c\uc545\uac00 ", u8" \ubcf5\uc218", u8"\ud574\ub3cb\uc774 " } };
    static const Words rightToLeft[] { { u8"\u0641\u0646\u0627\u0646 ", u8" \u0644\u064a\u0644\u0629 \u0641\u064a \u0627\u0644\u0642\u0627\u0647\u0631\u0629",
                                         u8"\u0634\u0631\u0648\u0642 " },
                                       { u8"\u05d0\u05de\u05df ", u8" \u05dc\u05d9\u05dc\u05d4 \u05d1\u05ea\u05dc \u05d0\u05d1\u05d9\u05d1",
                                         u8"\u05d6\u05e8\u05d9\u05d7\u05d4 " } };
    const auto* words = names != Names::ascii && index % 3 == 0                        ? &cjk[index / 3 % 3]
                        : names == Names::thirdInCjkThirdRightToLeft && index % 3 == 1 ? &rightToLeft[index / 3 % 2]
                                                                                       : nullptr;
    const auto artist = words != nullptr ? juce::String::fromUTF8 (words->artist) : juce::String ("Artist ");

    KeywiseTrackRecord track;
    const auto folder = root + "/" + artist + juce::String (index % 997).paddedLeft ('0', 3);
    track.fileName = "Track " + juce::String (index).paddedLeft ('0', 6) + (words != nullptr ? juce::String::fromUTF8 (words->track) : "")
                     + ".wav";
    track.path = folder + "/" + track.fileName;
    track.parentPath = folder;
    track.extension = ".wav";
    track.contentHash = juce::String::toHexString ((juce::int64) index + 1).paddedLeft ('0', 64);
    track.fileSize = 3500000 + index;
    track.modifiedTimeMs = 1700000000000LL + index;
    track.scannedTimeMs = 1700000500000LL + index;
    track.status = "ok";
    track.sampleRate = analysis.sampleRate;
    track.numChannels = analysis.numChannels;
    track.lengthInSamples = analysis.lengthInSamples;
    track.durationSeconds = 180.0 + index % 240;
    track.identity = analysis.identity;
    track.identity.artist = artist + juce::String (index % 997);
    track.identity.title = (words != nullptr ? juce::String::fromUTF8 (words->title) : index % 10 == 0 ? "Warehouse Nights "
                                                                                                       : "Sunrise ")
                           + juce::String (index);
    track.keyProfiles = analysis.keyProfiles;
    track.keyAnalysis = analysis.keyAnalysis;
    track.levelAnalysis = analysis.levelAnalysis;
    track.bpm = 90.0 + (index % 800) * 0.1;
    track.bpmAccuracyPercent = 80;

    if (const auto* active = analysis.findProfileResult (KeywiseKeyProfile()))
        track.setActiveKeyResult (*active);

    return track;
}

// One track in three rated 1..5, one in ten with a manual BPM.
inline bool storeUserData (const juce::File& database, const KeywiseDetectionResult& analysis, int trackCount,
                           const juce::String& root, Names names)
{
    const auto start = Clock::now();
    juce::StringArray rated[5];
    std::vector<KeywiseLibrary::BpmOverride> corrections;

    for (int i = 0; i < trackCount; ++i)
    {
        const auto track = makeTrack (analysis, i, root, names);

        if (i % 3 == 0)
            rated[i / 3 % 5].add (track.path);

        if (i % 10 == 0)
            corrections.push_back ({ track.contentHash, 60.0 + i % 100 });
    }

    for (int rating = 1; rating <= 5; ++rating)
    {
        if (const auto result = KeywiseLibrary::setPersonalRatings (database, rated[rating - 1], rating, {}); ! result.succeeded())
        {
            std::printf ("rating failed: %s\n", result.error.toRawUTF8());
            return false;
        }
    }

    if (const auto result = KeywiseLibrary::setBpmOverrides (database, corrections, {}); ! result.succeeded())
    {
        std::printf ("BPM corrections failed: %s\n", result.error.toRawUTF8());
        return false;
    }

    std::printf ("  %-48s %7.2f s\n", "groups, ratings and BPM corrections", secondsSince (start));
    return true;
}

// The groups, the tracks in lists of 256 and the user data, with the time of each.
inline bool storeLibrary (const juce::File& database, const KeywiseDetectionResult& analysis, int trackCount,
                          const juce::String& root = "/bench-library", Names names = Names::ascii)
{
    const auto start = Clock::now();
    const auto cpuStart = cpuSeconds();

    if (! KeywiseLibrary::saveGroups (database, makeGroups()).succeeded())
    {
        std::printf ("storing the groups failed\n");
        return false;
    }

    for (int first = 0; first < trackCount; first += batchSize)
    {
        std::vector<KeywiseTrackRecord> batch;

        for (int i = first; i < juce::jmin (trackCount, first + batchSize); ++i)
        {
            batch.push_back (makeTrack (analysis, i, root, names));
            batch.back().groupId = groupIdFor (i);
        }

        if (const auto result = KeywiseLibrary::storeTracks (database, batch, {}); ! result.succeeded())
        {
            std::printf ("storing failed: %s\n", result.error.toRawUTF8());
            return false;
        }
    }

    std::printf ("  %-48s %7.2f s (cpu %6.2f s)  %.1f MB on disk\n", "storeTracks in lists of 256", secondsSince (start),
                 cpuSeconds() - cpuStart, (double) database.getSize() / 1.0e6);
    return storeUserData (database, analysis, trackCount, root, names);
}
// An empty file at every generated track's path, so that every track of the Library is present.
inline bool createTrackFiles (const juce::String& root, int trackCount, Names names = Names::ascii)
{
    const auto start = Clock::now();

    for (int i = 0; i < trackCount; ++i)
    {
        const juce::File file (makeTrack ({}, i, root, names).path);

        if (! file.existsAsFile() && ! file.create().wasOk())
        {
            std::printf ("could not create %s\n", file.getFullPathName().toRawUTF8());
            return false;
        }
    }

    std::printf ("  %-48s %7.2f s\n", "a file at every track's path", secondsSince (start));
    return true;
}

// The command line of the Library benchmarks, "[tracks] [--keep]": the Library size (100,000 by
// default) and whether the generated Library stays for the next run, in a folder named after the
// size (else after the process).
struct Arguments
{
    int trackCount = 100000;
    bool keep = false;
    juce::File folder;
};

inline Arguments parseArguments (int argc, char** argv, const juce::String& folderPrefix)
{
    Arguments arguments;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument == "--keep")
            arguments.keep = true;
        else
            arguments.trackCount = juce::jmax (1, argument.getIntValue());
    }

    arguments.folder = getUserTemporaryDirectory().getChildFile (
        folderPrefix + (arguments.keep ? juce::String (arguments.trackCount) : juce::String ((int) getpid())));
    return arguments;
}

} // namespace KeywiseBenchLibraryStore
