/*
 * Registers the product's checks with the runner and supplies two helpers the checks build on, a
 * bounded wait and a play head position. queueAllTests only queues: it passes method pointers with
 * a category and a title, and the runner calls them later. The common checks go in first, then the
 * product's in the order of the list, and last a benchmark that depends on the command line.
 */
#include "KeywiseTest.h"

#include "PluginCommandLine.h"
#include "PluginTests.h"

#include <cstdlib>

void KeywiseTest::queueAllTests (PluginTests* tests)
{
    PluginTest::queueCommonTests (tests);

    // Product checks, in registry order, are added here as their subsystems land.
    tests->queueTest ("Keywise Product", "appearance migration", &KeywiseTest::runAppearanceMigrationTest);
    tests->queueTest ("Keywise Playlist", "file interchange", &KeywiseTest::runPlaylistInterchangeTest);
    tests->queueTest ("Keywise Playlist", "persistent candidate pool", &KeywiseTest::runPlaylistCandidatePoolTest);
    tests->queueTest ("Keywise Playlist", "reuse Library analysis", &KeywiseTest::runPlaylistAnalysisReuseTest);
    tests->queueTest ("Keywise Detection", "native M4A format registration", &KeywiseTest::runNativeM4AFormatTest);
    tests->queueTest ("Keywise Detection", "RE3 unit fixture", &KeywiseTest::runRe3FixtureTest);
    tests->queueTest ("Keywise Detection", "BPM sample-rate conversion", &KeywiseTest::runBpmSampleRateConversionTest);
    // The header's octave-distributed evidence is meant for contour work: it fills eight octaves,
    // since a contour would leave the result unchanged if the evidence lay where its weights do
    // not differ.
    tests->queueTest ("Keywise Detection", "contour key profiles", &KeywiseTest::runContourKeyProfileTest);
    tests->queueTest ("Keywise Detection", "first and second half evidence", &KeywiseTest::runHalfEvidenceTest);
    tests->queueTest ("Keywise Detection", "cooperative cancellation", &KeywiseTest::runDetectorCancellationTest);
    // The shared helper runTestScan reports errors in its result instead of throwing, so a check
    // that uses it has to look at the result to notice a failed scan.
    tests->queueTest ("Keywise Scanner", "SQLite unit fixture", &KeywiseTest::runScannerFixtureTest);
    tests->queueTest ("Keywise Scanner", "cancellation", &KeywiseTest::runScannerCancellationTest);
    tests->queueTest ("Keywise Scanner", "discovery cancellation", &KeywiseTest::runScannerDiscoveryCancellationTest);
    tests->queueTest ("Keywise Scanner", "directory discovery", &KeywiseTest::runScannerDirectoryDiscoveryTest);
    tests->queueTest ("Keywise Scanner", "drag and drop", &KeywiseTest::runDragAndDropTest);
    // For the queue's detection hook the header declares fixed and cancelled answers, which let a
    // check follow the queue itself without waiting for real audio analysis.
    tests->queueTest ("Keywise Scanner", "live queue", &KeywiseTest::runScanQueueTest);
    tests->queueTest ("Keywise Scanner", "existing import groups", &KeywiseTest::runScanQueueExistingGroupTest);
    tests->queueTest ("Keywise Scanner", "batched queue discovery", &KeywiseTest::runScanQueueBatchDiscoveryTest);
    tests->queueTest ("Keywise Scanner", "active queue cancellation", &KeywiseTest::runScanQueueActiveCancellationTest);
    tests->queueTest ("Keywise Scanner", "durable queue recovery", &KeywiseTest::runScanQueuePersistenceTest);
    // The hello helper takes the protocol and version words as parameters, so a check can build a
    // message with wrong words as easily as a correct one.
    tests->queueTest ("Keywise Library Agent", "lockstep binary protocol", &KeywiseTest::runLibraryAgentProtocolTest);
    tests->queueTest ("Keywise Library Agent", "multiple client lifetime", &KeywiseTest::runLibraryAgentTest);
    tests->queueTest ("Keywise Library", "TagLib identity metadata", &KeywiseTest::runTrackIdentityTest);
    tests->queueTest ("Keywise Library", "folders and Finder tags", &KeywiseTest::runFolderFinderTagTest);
    tests->queueTest ("Keywise Library", "BPM search", &KeywiseTest::runBpmSearchTest);
    tests->queueTest ("Keywise Library", "batch BPM corrections", &KeywiseTest::runBatchBpmOverrideTest);
    tests->queueTest ("Keywise Library", "SQLite query fixture", &KeywiseTest::runLibraryFixtureTest);
    tests->queueTest ("Keywise Library", "advanced key sort", &KeywiseTest::runAdvancedKeySortTest);
    tests->queueTest ("Keywise Library", "large selection lookup", &KeywiseTest::runLargeSelectionLookupTest);
    tests->queueTest ("Keywise Library", "attention descriptions", &KeywiseTest::runAttentionDescriptionTest);
    tests->queueTest ("Keywise Library", "asynchronous availability refresh", &KeywiseTest::runAsynchronousRefreshTest);
    tests->queueTest ("Keywise Library", "groups", &KeywiseTest::runLibraryGroupTest);
    tests->queueTest ("Keywise Library", "gem transitions", &KeywiseTest::runSavedGemTransitionTest);
    tests->queueTest ("Keywise Library", "personal track ratings", &KeywiseTest::runPersonalRatingTest);
    tests->queueTest ("Keywise Library", "manual BPM corrections", &KeywiseTest::runManualBpmOverrideTest);
    tests->queueTest ("Keywise Library", "moved-track relinking", &KeywiseTest::runMovedTrackRelinkingTest);
    tests->queueTest ("Keywise Library", "remove and prune", &KeywiseTest::runLibraryMutationTest);
    tests->queueTest ("Keywise Library", "metadata transfer", &KeywiseTest::runLibraryTransferTest);
    tests->queueTest ("Keywise Library", "portable named collections", &KeywiseTest::runCollectionTransferTest);
    tests->queueTest ("Keywise Strategy", "factorized modal relations", &KeywiseTest::runFactorizedModalRelationTest);
    tests->queueTest ("Keywise Mix", "transition profiles", &KeywiseTest::runTransitionProfileTest);
    // The rows of the focused-rule table share one settings object and one destination track, both
    // passed by non-const reference, so what one row changes is still there for the next.
    tests->queueTest ("Keywise Mix", "transition rules", &KeywiseTest::runTransitionRuleTest);
    tests->queueTest ("Keywise Mix", "transition provenance", &KeywiseTest::runTransitionProvenanceTest);
    tests->queueTest ("Keywise Mix", "transition BPM policy", &KeywiseTest::runTransitionBpmPolicyTest);
    tests->queueTest ("Keywise Mix", "explicit BPM limits", &KeywiseTest::runExplicitBpmLimitTest);
    tests->queueTest ("Keywise Mix", "BPM limit persistence", &KeywiseTest::runBpmLimitPersistenceTest);
    tests->queueTest ("Keywise Mix", "keylock BPM planning and native audition", &KeywiseTest::runKeylockPlanningTest);
    tests->queueTest ("Keywise Mix", "keylock BPM persistence and provenance", &KeywiseTest::runKeylockPersistenceTest);
    tests->queueTest ("Keywise Mix", "transition alternatives", &KeywiseTest::runTransitionAlternativesTest);
    // The key evidence fixture takes twelve values for each half and gives each half 30 seconds,
    // so it describes a track of 60 seconds.
    tests->queueTest ("Keywise Mix", "transition evidence", &KeywiseTest::runTransitionEvidenceTest);
    tests->queueTest ("Keywise Mix", "transition approvals", &KeywiseTest::runTransitionApprovalTest);
    tests->queueTest ("Keywise Mix", "transition selection", &KeywiseTest::runTransitionSelectionTest);
    tests->queueTest ("Keywise Mix", "segment boundaries", &KeywiseTest::runSegmentBoundaryTest);
    // Planner requests made by makeTestPlannerRequest refer to the caller's track list, so a check
    // has to keep that list alive for as long as it uses the request.
    tests->queueTest ("Keywise Mix", "generation key filters", &KeywiseTest::runMixGenerationKeyFilterTest);
    tests->queueTest ("Keywise Mix", "locked path generation", &KeywiseTest::runMixGenerationRouteTest);
    tests->queueTest ("Keywise Mix", "generation locked relocation", &KeywiseTest::runMixGenerationRelocationTest);
    tests->queueTest ("Keywise Mix", "generation candidate selection", &KeywiseTest::runMixGenerationCandidateTest);
    tests->queueTest ("Keywise Mix", "generation BPM policy", &KeywiseTest::runMixGenerationBpmPolicyTest);
    tests->queueTest ("Keywise Mix", "generation search breadth", &KeywiseTest::runMixGenerationSearchTest);
    tests->queueTest ("Keywise Mix", "document round trip", &KeywiseTest::runMixDocumentRoundTripTest);
    tests->queueTest ("Keywise Mix", "processor-owned session state", &KeywiseTest::runMixSessionStateTest);
    // A session notice may arrive on another thread than the check's, which is why SessionListener
    // counts in atomics and signals an event. The event resets itself when a waiter wakes, so the
    // count, not the event, tells how many notices came.
    tests->queueTest ("Keywise Mix", "concurrent project state recall", &KeywiseTest::runMixSessionThreadingTest);
    tests->queueTest ("Keywise Mix", "share snapshot", &KeywiseTest::runShareSnapshotTest);
    // Queued among the Mix checks but under the "Keywise Library" category: the category is just
    // the first argument and does not depend on the position in the list.
    tests->queueTest ("Keywise Library", "collection import from Mix link", &KeywiseTest::runMixLinkCollectionImportTest);
    tests->queueTest ("Keywise Mix", "named mix repository", &KeywiseTest::runMixRepositoryTest);
    tests->queueTest ("Keywise Mix", "mix settings preset snapshots", &KeywiseTest::runMixSettingsPresetSnapshotTest);
    tests->queueTest ("Keywise Mix", "mix settings preset catalog", &KeywiseTest::runMixSettingsPresetCatalogTest);
    tests->queueTest ("Keywise Mix", "mix settings preset validation", &KeywiseTest::runMixSettingsPresetValidationTest);
    tests->queueTest ("Keywise Mix", "mix settings preset creation", &KeywiseTest::runMixSettingsPresetCreationTest);
    tests->queueTest ("Keywise Mix", "persistent undo history", &KeywiseTest::runMixHistoryTest);
    // The level fixture in the header is a 4-second sine at 48 kHz, which makes 192000 samples in
    // each channel.
    tests->queueTest ("Keywise Mix", "scan-integrated gain staging", &KeywiseTest::runMixLevelAnalysisTest);
    tests->queueTest ("Keywise Playback", "standalone audio topology", &KeywiseTest::runStandaloneAudioTopologyTest);
    // A check object is itself a juce::AudioPlayHead, so it can be given to a processor and then
    // decide through its position member which tempo the processor sees.
    tests->queueTest ("Keywise Playback", "host BPM context", &KeywiseTest::runHostBpmContextTest);
    // PatternSource gives samples that tell their place in the stream, so a skipped or repeated
    // block shows in the output. Its events and the readsBlocked flag are there to hold a read at
    // a known point.
    tests->queueTest ("Keywise Playback", "streaming transport", &KeywiseTest::runStreamingTransportTest);
    tests->queueTest ("Keywise Playback", "audition gain stage", &KeywiseTest::runAuditionGainStageTest);
    tests->queueTest ("Keywise Playback", "timer-independent read-ahead", &KeywiseTest::runReadAheadTest);
    tests->queueTest ("Keywise Playback", "native AAC and ALAC M4A", &KeywiseTest::runNativeM4aTest);

    // The benchmark runs only when asked for, with the Library size given (at least 1).
    const auto arguments = getProcessArguments();

    if (arguments.containsOption ("--test-mix-library-size"))
    {
        // atoi gives 0 for missing text or text that is no number, and the test below turns that
        // into 1. So "abc", "0" and "-5" give a library of 1 track, and "5000" gives 5000. The
        // temporary string lives until the end of this statement, which keeps the raw pointer
        // valid for the call.
        const auto size = std::atoi (arguments.getValueForOption ("--test-mix-library-size").toRawUTF8());
        // Unlike the checks above, the benchmark is a static method that takes an argument, so the
        // size is passed along when it is queued.
        tests->queueTest ("Keywise Mix", "large-library planner benchmark", &KeywiseTest::runPlannerBenchmark, size < 2 ? 1 : size);
    }
}

bool KeywiseTest::waitUntil (const std::function<bool()>& condition, int stepMs)
{
    // The deadline is fixed once at the start, from a counter that does not follow changes of the
    // system clock.
    const auto end = juce::Time::getMillisecondCounterHiRes() + eventWaitLimitMs;

    // The condition is asked before the time is looked at. One that already holds returns true
    // without a sleep, and one that comes true during the last sleep still counts, even when the
    // limit has passed by then.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        // With a step of 10 ms a failing wait ends up to about 10 ms after the limit, plus the
        // time the condition itself takes.
        juce::Thread::sleep (stepMs);
    }

    return true;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> KeywiseTest::getPosition() const
{
    // Empty until a check assigns the member, which tells a processor that the host has no
    // position to offer.
    return position;
}
