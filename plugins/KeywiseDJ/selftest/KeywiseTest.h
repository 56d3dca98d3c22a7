#pragma once

// The product's self-checks. Every check is a method taking nothing, run on a fresh object on a
// worker thread of the runner; it fails by throwing a runtime error whose text begins "expected ".
// The object can serve as the play head of a processor that a check creates.

#include "KeywiseKeyAnalysisEvidence.h"
#include "KeywiseMixPlanner.h"
#include "KeywiseMixSession.h"
#include "KeywiseScanner.h"
#include "KeywiseTrackRecord.h"
#include "PluginTest.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class PluginTests;

class KeywiseTest : public juce::AudioPlayHead,
                    public PluginTest
{
public:
    static void queueAllTests (PluginTests* tests);

    /** How long a check waits for an event, or holds a product thread, before it gives up: a guard
        against a hang, generous for a sanitizer build on a loaded two-core machine. Every wait ends
        at its event; the limit is never what a check checks. */
    static constexpr int eventWaitLimitMs = 120000;

    /** Asks every stepMs until the condition holds; false when the wait limit passed first. */
    static bool waitUntil (const std::function<bool()>& condition, int stepMs);

    juce::Optional<juce::AudioPlayHead::PositionInfo> getPosition() const override;
    bool canControlTransport() override { return false; }
    void transportPlay (bool) override {}
    void transportRecord (bool) override {}
    void transportRewind() override {}

    // A positionable source whose every sample tells where in the stream it came from.
    class PatternSource : public juce::PositionableAudioSource
    {
    public:
        explicit PatternSource (juce::int64 totalLength);

        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
        void setNextReadPosition (juce::int64 position) override;
        juce::int64 getNextReadPosition() const override;
        juce::int64 getTotalLength() const override;
        bool isLooping() const override { return false; }
        void setLooping (bool) override {}

        std::atomic<bool> readsBlocked { false };
        juce::WaitableEvent readStarted;
        juce::WaitableEvent readReleased;

    private:
        const juce::int64 totalLength;
        std::atomic<juce::int64> nextReadPosition { 0 };
    };

    // Counts the session's replacement notices and tells whether the latest came on the message
    // thread; every notice signals the event, which resets itself when a waiter wakes.
    class SessionListener : public KeywiseMixSession::Listener
    {
    public:
        void mixDocumentReplaced() override;

        std::atomic<int32_t> notificationCount { 0 };
        std::atomic<bool> notifiedOnMessageThread { false };
        juce::WaitableEvent notified;
    };

    void runAppearanceMigrationTest();
    void runNativeM4AFormatTest();
    void runRe3FixtureTest();
    void runBpmSampleRateConversionTest();
    void runContourKeyProfileTest();
    void runHalfEvidenceTest();
    void runDetectorCancellationTest();
    void runTrackIdentityTest();
    void runStandaloneAudioTopologyTest();
    void runHostBpmContextTest();
    void runStreamingTransportTest();
    void runAuditionGainStageTest();
    void runReadAheadTest();
    void runNativeM4aTest();

    // Scanner and scan queue
    void runScannerFixtureTest();
    void runScannerCancellationTest();
    void runScannerDiscoveryCancellationTest();
    void runScannerDirectoryDiscoveryTest();
    void runDragAndDropTest();
    void runScanQueueTest();
    void runScanQueueExistingGroupTest();
    void runScanQueueBatchDiscoveryTest();
    void runScanQueueActiveCancellationTest();
    void runScanQueuePersistenceTest();
    void runMovedTrackRelinkingTest();
    void runLibraryFixtureTest();
    void runAdvancedKeySortTest();
    void runLargeSelectionLookupTest();

    // A scan of the fixture's media (its property names, as given) into the database with two
    // threads and the progress callback; errors come back in the result.
    static KeywiseScanner::Result runTestScan (const juce::File& database, const juce::var& fixture,
                                               std::function<void (int32_t completed, int32_t total)> progress);

    // What the scan queue's detection hook answers instead of analysing: a fixed "ok" analysis
    // (48 kHz stereo, 60 s, "C ionian" / "08B", 128 BPM), or a cancelled one.
    static KeywiseScanner::TrackResult makeFixedTestTrackResult (const juce::File& file);
    static KeywiseScanner::TrackResult makeCanceledTestTrackResult (const juce::File& file);

    // Library agent link
    void runLibraryAgentProtocolTest();
    void runLibraryAgentTest();

    // Library store
    void runPlaylistCandidatePoolTest();
    void runPlaylistAnalysisReuseTest();
    void runBpmSearchTest();
    void runBatchBpmOverrideTest();
    void runAttentionDescriptionTest();
    void runLibraryGroupTest();
    void runPersonalRatingTest();
    void runManualBpmOverrideTest();
    void runLibraryMutationTest();
    void runSavedGemTransitionTest();
    void runLibraryTransferTest();
    void runCollectionTransferTest();

    // Library coordinator
    void runAsynchronousRefreshTest();
    void runFolderFinderTagTest();

    // Key naming and the key guide
    void runFactorizedModalRelationTest();

    // Mix planning and generation
    void runTransitionRuleTest();
    void runTransitionProvenanceTest();
    void runTransitionBpmPolicyTest();
    void runExplicitBpmLimitTest();
    void runKeylockPlanningTest();
    void runTransitionAlternativesTest();
    void runTransitionEvidenceTest();
    void runTransitionApprovalTest();
    void runTransitionSelectionTest();
    void runSegmentBoundaryTest();
    void runMixGenerationKeyFilterTest();
    void runMixGenerationRouteTest();
    void runMixGenerationRelocationTest();
    void runMixGenerationCandidateTest();
    void runMixGenerationBpmPolicyTest();
    void runMixGenerationSearchTest();
    static void runPlannerBenchmark (int librarySize);

    // Mix settings presets
    void runMixSettingsPresetSnapshotTest();
    void runMixSettingsPresetCatalogTest();
    void runMixSettingsPresetValidationTest();
    void runMixSettingsPresetCreationTest();

    // One row of the focused-rule table of the transition rules check, on its shared values.
    static void checkFocusedRuleAcceptance (KeywiseMatchSettings& settings, const KeywiseTrackRecord& source,
                                            KeywiseTrackRecord& destination, int preset, int ruleKind,
                                            const juce::String& destinationStartKey, bool generalPurposeAccepts);
    // Six stable tracks in the given keys must form the preset's only complete Mix, in order.
    static void checkBrightnessSequenceMix (int preset, const juce::StringArray& keys);

    // Mix documents, playlists and the session
    void runPlaylistInterchangeTest();
    void runTransitionProfileTest();
    void runBpmLimitPersistenceTest();
    void runKeylockPersistenceTest();
    void runMixDocumentRoundTripTest();
    void runMixSessionStateTest();
    void runMixSessionThreadingTest();

    // Sharing: the share snapshot of a Mix and the import of a published Mix link.
    void runShareSnapshotTest();
    void runMixLinkCollectionImportTest();
    static KeywiseTrackRecord makeShareTestTrack (const juce::File& folder, const juce::String& fileName,
                                                  const juce::String& key, double bpm, double level, double integratedLufs);
    void runMixLevelAnalysisTest();

    // The named Mixes on disk
    void runMixRepositoryTest();
    void runMixHistoryTest();

    // A 4-second 1 kHz sine at 48 kHz in both channels, as 32-bit float WAV; throws on failure.
    static void writeLevelFixtureWav (const juce::File& target, float amplitude);

    // Runs the step on the message thread (at once when called there) and returns once it ran;
    // false when there is no message loop to run it.
    static bool runOnMessageThread (const std::function<void()>& step);

    static juce::var loadTestJsonObject (const juce::String& path);

    // A hello message of the link with the given protocol and version words: 12 bytes.
    static juce::MemoryBlock makeVersionedHelloMessage (uint32_t protocolWord, uint32_t versionWord);

    // The analysed track of the link's protocol check: identity, tags, one key-profile result,
    // one-octave evidence with a segment, level analysis, detected and corrected tempo.
    static KeywiseTrackRecord makeProtocolFixtureTrack();

    // A track record analysed only in name: status "ok", key "C ionian", keycode "08B" and the
    // given BPM, with the file facts split from the path. The file need not exist.
    static KeywiseTrackRecord makeAnalyzedTestTrack (const juce::String& path, double bpm);

    // Evidence spread over all eight octaves of the default bank, so that every contour reweights
    // it; the linear key model's fitted table must keep its key under the flat profile.
    static KeywiseKeyAnalysisEvidence makeOctaveDistributedEvidence();
    static void removeTestDatabase (const juce::File& database);

    // Fails the running check with the message.
    [[noreturn]] static void failCheck (const juce::String& message);
    // A file or folder below the working folder, where the checks keep their files.
    static juce::File getWorkingFile (const juce::String& name);

    // Mix check fixtures. A test track's path is its file name in the working folder; no file is made.
    static KeywiseTrackRecord makeTestTrack (const juce::String& fileName, const juce::String& startKey,
                                             const juce::String& endKey, double bpm);
    // The same at 120 BPM with key accuracy 80 and BPM accuracy 90.
    static KeywiseTrackRecord makeTempoTestTrack (const juce::String& fileName, const juce::String& startKey,
                                                  const juce::String& endKey);
    // A set selector of the listed KeywiseKeyMode values; locrian sets no bit.
    static KeywiseModeSelector makeModeMask (std::initializer_list<int> modes);
    static KeywiseRelationRule makeTestRelationRule (const juce::String& id, const juce::String& name,
                                                     std::vector<KeywiseRelationClause> clauses);
    // One rule: major family to minor family and back on the same root, nothing else.
    static KeywiseTransitionProfile makeSameRootTestProfile();
    // A request over the caller's list, which must outlive it, with the profile and the count.
    static KeywiseMixPlanner::Request makeTestPlannerRequest (const std::vector<KeywiseTrackRecord>& tracks, int targetTrackCount,
                                                              const KeywiseTransitionProfile& profile);
    // A locked slot holding the path, without roles, approval or exclusions.
    static KeywiseMixPlanner::Slot makeTestSlot (const juce::String& path);
    // One-octave key evidence of the two halves, 30 s each, as the transition evidence check builds it.
    static KeywiseKeyAnalysisEvidence makeTestKeyEvidence (const std::array<double, 12>& firstHalf,
                                                           const std::array<double, 12>& secondHalf);

protected:
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
};
