// Memory and time of reading a Mix file with a very long tracklist, as an import or a start reads
// it. The file (a path per slot, as a playlist import leaves them) is written first; a second run
// of this program then only reads it, so that its peak resident size is the read's alone.
//
//   MixImportMemoryBench [slots (default 1000000)]
//   MixImportMemoryBench --read FILE    (the reading run)

#include "KeywiseBenchMemory.h"
#include "KeywiseMixDocumentJson.h"
#include "PluginTemporaryFolder.h"

#include <algorithm>
#include <cstdio>

namespace
{
int readFile (const juce::File& file)
{
    const auto before = readStatusKilobytes ("VmHWM");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto read = readMixDocumentFile (file);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    std::printf ("read: %.2f s, peak resident %.1f MB before the read, %.1f MB after it\n", seconds, before / 1024.0,
                 readStatusKilobytes ("VmHWM") / 1024.0);
    std::printf ("result: %s\n", read.error.isEmpty() ? (juce::String ((int) read.document.slots.size()) + " slots read").toRawUTF8()
                                                      : read.error.toRawUTF8());
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc > 2 && juce::String (argv[1]) == "--read")
        return readFile (juce::File (juce::String (argv[2])));

    const int slotCount = argc > 1 ? std::max (1, juce::String (argv[1]).getIntValue()) : 1000000;
    const auto folder = getUserTemporaryDirectory().getChildFile ("keywise-mix-import-bench-" + juce::String (juce::Time::currentTimeMillis()));
    folder.createDirectory();
    const auto file = folder.getChildFile ("long.kwxmix");

    {
        KeywiseMixDocument document;
        document.name = "Long";
        document.slots.resize ((size_t) slotCount);

        for (int i = 0; i < slotCount; ++i)
            document.slots[(size_t) i].path = "/music/crate/track-" + juce::String (i).paddedLeft ('0', 7) + ".wav";

        if (const auto error = writeMixDocumentFile (document, file); error.isNotEmpty())
        {
            std::printf ("could not write the Mix file: %s\n", error.toRawUTF8());
            return 1;
        }
    }

    std::printf ("Mix file of %d slots, %.1f MB\n", slotCount, (double) file.getSize() / 1.0e6);
    juce::ChildProcess reader;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    if (! reader.start (juce::StringArray { self, "--read", file.getFullPathName() }))
    {
        std::printf ("could not start the reading run\n");
        return 1;
    }

    std::printf ("%s", reader.readAllProcessOutput().toRawUTF8());
    folder.deleteRecursively();
    return 0;
}
