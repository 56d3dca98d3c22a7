// Checks of the Library store: the track record's attention texts and readiness, and the
// availability of a file by its storage.

#include "KeywiseTest.h"

#include "KeywiseStorageProbe.h"
#include "PluginTests.h"

void KeywiseTest::runAttentionDescriptionTest()
{
    KeywiseTrackRecord a;
    KeywiseTrackRecord b;
    using Availability = KeywiseTrackAvailability;

    expectTrue (a.getStatusText (Availability::available) == "Key and BPM not detected",
                "expected absent analysis results to identify both missing fields");

    a.keycode = "08B";
    expectTrue (a.getStatusText (Availability::available) == "BPM not detected",
                "expected a missing BPM to be identified independently");

    b.startKey = "C ionian";
    b.durationSeconds = 300.0;
    expectTrue (! b.getReadiness (Availability::notChecked, true) && b.getReadiness (Availability::notChecked, false),
                "expected a beatless track to become Mix-eligible only when BPM is not required, including while "
                "availability is checked");

    a.bpm = 128.0;
    expectTrue (a.getStatusText (Availability::available).isEmpty(), "expected a detected key and BPM not to need attention");

    a.keycode.clear();
    expectTrue (a.getStatusText (Availability::available) == "Key not detected",
                "expected a missing key to be identified independently");

    a.startKeycode = "08B";
    expectTrue (a.getStatusText (Availability::available).isEmpty(),
                "expected a detected starting keycode to satisfy the existing ready-track rule");

    a.error = "unsupported format";
    expectTrue (a.getStatusText (Availability::available) == "Analysis failed: unsupported format",
                "expected an analysis failure to take precedence over detected fields");
    expectTrue (a.getStatusText (Availability::fileUnavailable) == "File unavailable",
                "expected an unavailable file to take precedence over its stored analysis state");
    expectTrue (a.getStatusText (Availability::storageUnavailable) == "Storage unavailable",
                "expected inaccessible storage to remain distinct from an unavailable file");

    const auto folder = juce::File::getCurrentWorkingDirectory().getNonexistentChildFile ("unit-tests-keywise-availability", {}, true);
    const auto existing = folder.getChildFile ("available.wav");
    const auto missing = folder.getChildFile ("unavailable.wav");
    expectTrue (folder.createDirectory().wasOk() && existing.create().wasOk(), "expected the availability fixture to be created");

    const KeywiseStorageProbe probe;
    expectTrue (juce::File (probe.getStorageRoot (existing.getFullPathName())).isDirectory(),
                "expected an available fixture to resolve to its filesystem root");
    expectTrue (probe.getAvailability (existing.getFullPathName()) == Availability::available,
                "expected an existing file on available storage to be available");
    expectTrue (probe.getAvailability (missing.getFullPathName()) == Availability::fileUnavailable,
                "expected a missing file on available storage to be file-unavailable");

    // The fixture folder stands for a drive the system knows but has not mounted: the file found in
    // the folder left in its place is not the drive's.
    auto table = KeywiseStorageProbe::readSystemMountTable();
    table.configured.add (folder.getFullPathName());
    expectTrue (KeywiseStorageProbe (table).getAvailability (existing.getFullPathName()) == Availability::storageUnavailable,
                "expected an inaccessible filesystem root to take precedence over file existence");

    folder.deleteRecursively();
}
