// Resident memory of refusing Mix files that no Mix can be, in a fresh folder of the user's
// temporary folder, each read once on the calling thread:
// - a file of about 50 MB whose tracklist holds 1,200,000 slots, read as the program reads a Mix
//   file (the size passes, the tracklist is refused after parsing);
// - a file one byte larger than the largest document read (sparse, so it takes no disk), refused
//   before any of it is read;
// - for comparison, the first file parsed from its text without handing the freed memory back.
// Each line gives the resident size before the read, the peak during it and the resident size after
// it, in MB, with the sentence of the refusal.
//
//   MixDocumentRefusalBench [slots]

#include "KeywiseBenchMemory.h"
#include "KeywiseJsonDocument.h"
#include "KeywiseMixDocument.h"
#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixSettingsJson.h"
#include "PluginJson.h"
#include "PluginRegularFile.h"
#include "PluginTemporaryFolder.h"

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace
{
void measure (const char* what, const std::function<juce::String()> read)
{
    const auto before = readStatusKilobytes ("VmRSS");
    resetPeakResident();
    const auto error = read();
    const auto peak = readStatusKilobytes ("VmHWM");
    const auto after = readStatusKilobytes ("VmRSS");
    std::printf ("%-58s before %6.1f MB  peak %6.1f MB  after %6.1f MB  \"%s\"\n", what, before / 1024.0, peak / 1024.0,
                 after / 1024.0, error.toRawUTF8());
}
} // namespace

int main (int argc, char* argv[])
{
    const int slots = argc > 1 ? std::max (1, juce::String (argv[1]).getIntValue()) : 1200000;
    const auto folder = getUserTemporaryDirectory().getChildFile ("mix-refusal-bench-" + juce::String ((int) ::getpid()));

    if (! folder.createDirectory().wasOk())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    // The smallest slots a Mix file can hold, as a hostile or broken file would have them.
    const auto many = folder.getChildFile ("many.kwxmix");
    {
        juce::FileOutputStream out (many);
        out << "{\"format\": \"velqo-keywise-dj-mix\", \"version\": 1, \"name\": \"Many\", \"targetTrackCount\": 10, "
               "\"settings\": "
            << PluginJson::toString (writeMixSettings (KeywiseMixDocument().settings)) << ", \"slots\": [";

        for (int i = 0; i < slots; ++i)
            out << (i > 0 ? "," : "") << "{\"path\": \"/m/" << i << ".wav\", \"locked\": false}";

        out << "]}\r\n";
    }

    std::printf ("Mix document refusal benchmark: %d slots in %.1f MB, limit %lld MB\n", slots,
                 (double) many.getSize() / (1024.0 * 1024.0), (long long) (maximumJsonDocumentBytes / (1024 * 1024)));

    measure ("read as a Mix file", [&] { return readMixDocumentFile (many).error; });

    const auto huge = folder.getChildFile ("huge.kwxmix");
    huge.create();

    if (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) maximumJsonDocumentBytes + 1) == 0)
        measure ("a file over the limit read as a Mix file", [&] { return readMixDocumentFile (huge).error; });

    measure ("parsed from its text, the freed memory kept", [&] {
        return parseMixDocument (loadRegularFileAsString (many), many.getFileName()).error;
    });

    folder.deleteRecursively();
    return 0;
}
