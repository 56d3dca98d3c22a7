// Mutation runs over every reader of outside input that is not audio: the Mix files, the
// catalogue and its undo histories, the preset catalogues, playlists, the Library's backups and
// portable collections, the publication service's answers and a published Mix, the processor
// state and the global settings, the detection tool's inputs list and the link's messages. The
// seeds are files and messages the program itself wrote; each mutant must be refused with one of
// its reader's sentences or read into a value that writes and reads back the same, without a
// crash, a hang or a write of anything the reader does not own. A crash ends the suite; under the
// sanitizers so does any memory fault or undefined behaviour. tools/fuzz-documents runs it at
// length under AddressSanitizer and UndefinedBehaviorSanitizer; KEYWISE_FUZZ_DOCUMENTS sets the
// mutants per family (default 150), KEYWISE_FUZZ_SEED the first seed and KEYWISE_FUZZ_FAMILY
// limits the run to the families whose names contain it.

#include "KeywiseAudioProcessor.h"
#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseGlobals.h"
#include "KeywiseHttpTestServer.h"
#include "KeywiseJsonDocument.h"
#include "KeywiseLibraryAgent.h"
#include "KeywiseLibraryAgentConnection.h"
#include "KeywiseLibraryAgentProtocol.h"
#include "KeywiseLibraryTestDatabase.h"
#include "KeywiseLibraryTransfer.h"
#include "KeywiseMixCatalog.h"
#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixLocations.h"
#include "KeywiseMixPublication.h"
#include "KeywiseMixSettingsPresetCatalog.h"
#include "KeywiseMutator.h"
#include "KeywiseFinderTag.h"
#include "KeywisePathKeys.h"
#include "KeywisePlaylistImport.h"
#include "KeywiseTestAgentPeer.h"
#include "KeywiseScopedDataHome.h"
#include "KeywiseTestFolder.h"
#include "KeywiseTransitionPresetCatalog.h"
#include "PluginCommandLine.h"
#include "PluginJson.h"
#include "PluginSettingsFile.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <map>
#include <random>

namespace
{
namespace Protocol = KeywiseLibraryAgentProtocol;
using Bytes = KeywiseMutator::Bytes;

// What a reader made of one mutant: accepted, or refused with its sentence.
struct Outcome
{
    // When problem is set, run looks at nothing else, so it outranks the other fields. With
    // problem empty, accepted decides, and error matters only when accepted is false.
    bool accepted = false;
    juce::String error;
    // A non-empty text here ends the family at that mutant, and the mutant is written to the temp
    // folder for a replay.
    juce::String problem;     // set when the reader broke a rule of the run: the test fails with it
    bool textChecked = false; // the reader's check already compared the refusal's text
};

// The readers build their outcomes through these four makers. accepted, refused and broken leave
// textChecked false, so a plain refusal still has to match the family's list of sentences in run;
// refusedAsChecked alone passes that step.
Outcome accepted() { return { true, {}, {} }; }
Outcome refused (const juce::String& error) { return { false, error, {} }; }
Outcome broken (const juce::String& problem) { return { false, {}, problem }; }
Outcome refusedAsChecked (const juce::String& error) { return { false, error, {}, true }; }

// One reader with its seeds. The order of seeds is part of the contract: run reads every seed once
// in order and then gives mutant m made from seed m % seeds.size(), so a reader that counts its
// calls can tell which seed a mutant came from. Adding or moving a seed means adapting the
// reader's own modulo.
struct Family
{
    juce::String name;
    // Must hold at least one entry, because run picks the original with a modulo by this size.
    std::vector<Bytes> seeds;
    // Every refusal begins with one of these (a reader's sentences, or their fixed beginnings).
    juce::StringArray refusals;
    // Called once for each seed and then once for each mutant, in a fixed order and on one thread.
    // It may keep state between calls, as the readers with a round counter do, but an extra call
    // from elsewhere would shift that count.
    std::function<Outcome (const Bytes&)> read;
    bool binary = false;
    // An index into seeds. The default of -1 equals no index, so every seed must then be accepted
    // or have its refusal compared by the reader itself.
    int refusedSeed = -1; // a seed its reader refuses by design, with one of the sentences
    // Copies what a failed mutant's replay needs beside the mutant (seed files with their own ids).
    std::function<void (const juce::File&)> keep;
};

juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
// The text becomes its UTF-8 bytes, while the overload for blocks takes the length from the block,
// so zero bytes inside a binary message are kept.
Bytes toBytes (const juce::String& text) { return text.toStdString(); }
Bytes toBytes (const juce::MemoryBlock& block) { return { static_cast<const char*> (block.getData()), block.getSize() }; }
Bytes documentBytes (const juce::var& document) { return renderJsonDocumentLine (document); }

// A file that cannot be loaded leaves the block empty and gives an empty string, with no error of
// its own. The bytes are decoded as UTF-8, so it suits only files that the program wrote in that
// encoding.
juce::String readBack (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
}

bool writeBytes (const juce::File& file, const Bytes& bytes)
{
    // juce::File::replaceWithData deletes the file for no bytes; a mutant of none is an empty file.
    if (bytes.empty())
        return file.deleteFile() && file.create().wasOk();

    return file.replaceWithData (bytes.data(), bytes.size());
}

// Gives empty bytes for a file that cannot be loaded, the same as for an empty file.
Bytes fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return toBytes (block);
}

//==============================================================================
// What a folder holds: every file's path with its size and content, to prove a reader wrote
// nothing it does not own.
using FolderState = std::map<juce::String, Bytes>;

// Takes the picture that describeChange compares. Readers take one after writing the mutant and
// one after the reader has run, so the test's own write does not count as a change. Folders get an
// entry of their own, which makes a created or removed empty folder show as well.
FolderState stateOf (const juce::File& folder, const juce::StringArray& ownedNames = {})
{
    FolderState state;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        const auto relative = file.getRelativePathFrom (folder);
        bool owned = false;

        // Names are matched as beginnings of the relative path. "application.settings" therefore
        // also covers "application.settings.unreadable", and "store" covers everything inside the
        // folder store. A short name here hides more files from the comparison than it seems to.
        for (const auto& name : ownedNames)
            owned = owned || relative.startsWith (name);

        // Large fixtures by size and time, the documents by their bytes.
        if (! owned)
            state[relative] = file.isDirectory()       ? Bytes ("<folder>")
                              : file.getSize() > 65536 ? toBytes (juce::String (file.getSize()) + "@" + juce::String (file.getLastModificationTime().toMilliseconds()))
                                                       : fileBytes (file);
    }

    return state;
}

// Returns the first difference only, in the order of the paths, or an empty string when both
// states agree. "wrote" stands for a new path as well as for altered content; removals are looked
// for after that, so a renamed file is reported by its new name.
juce::String describeChange (const FolderState& before, const FolderState& after)
{
    for (const auto& [path, bytes] : after)
        if (auto found = before.find (path); found == before.end() || found->second != bytes)
            return "wrote " + path;

    for (const auto& [path, bytes] : before)
        if (after.count (path) == 0)
            return "removed " + path;

    return {};
}

//==============================================================================
// The seeds' contents.
void setMeasuredLevel (KeywiseTrackRecord& track)
{
    auto& level = track.levelAnalysis;
    level.setSettings (KeywiseLevelAnalysis::getDetectionSettings());
    level.distributionLevelDb = -12.0;
    level.lowerPercentileLevelDb = -17.0;
    level.upperPercentileLevelDb = -8.0;
    level.integratedLufs = -9.0;
    level.momentaryMeasurementCount = 100;
}

// A second of quiet stereo tone as a WAV file: a real audio file for playlists and the link.
void writeToneWav (const juce::File& target)
{
    // 48000 samples at 48000 Hz make the one second. A step of 0.13 radians per sample gives 0.13
    // * 48000 / (2 * pi), about 993 Hz, and the factor 0.25 keeps the peak at a quarter of full
    // scale.
    juce::AudioBuffer<float> buffer (2, 48000);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.25f * std::sin ((float) i * 0.13f));

    // A juce::FileOutputStream on an existing file starts at its end, so an old file has to go
    // first or the new WAV would be appended to it.
    target.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (target);
    // The writer takes over the stream only when it is created. Until the assertion has passed,
    // the unique_ptr still owns the stream and frees it on failure. The assertion leaves only this
    // helper, so a caller goes on after a failure here.
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release(); // the writer owns it now
    // The writer is destroyed on return, which completes the WAV header and closes the file.
    // Callers can read the file as soon as this function is back.
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// A track as a scan leaves it: identity, tags, key result and evidence, level analysis, BPM.
KeywiseTrackRecord makeScannedTrack (const juce::String& path)
{
    // Only path strings are taken apart here and no file is opened, so the path need not exist.
    // The tests that need a real file at the path write one themselves.
    KeywiseTrackRecord track;
    // Derived from the path, so the same path gives the same id in every run and the two tracks of
    // one snapshot get ids of their own. Tests that store the track in a Library clear it first.
    track.portableId = "track-" + juce::String::toHexString (path.hashCode64());
    track.path = path;
    track.fileName = juce::File (path).getFileName();
    track.parentPath = juce::File (path).getParentDirectory().getFullPathName();
    track.extension = juce::File (path).getFileExtension();
    track.finderTags = parseFinderTags ({ "Favorite\n7", "Warmup\n4" }, 0);
    track.fileSize = 12345;
    track.modifiedTimeMs = 67890;
    track.scannedTimeMs = 98765;
    track.status = "ok";
    track.sampleRate = 48000.0;
    track.numChannels = 2;
    // 14400000 samples at 48000 Hz are the 300 seconds of the next line, and the two analysed
    // halves below have 150 seconds each. Change these numbers together.
    track.lengthInSamples = 14400000;
    track.durationSeconds = 300.0;
    track.identity.artist = "Artist";
    track.identity.title = utf8 ("Title \xc3\xa9");

    KeywiseKeyProfileResult result;
    result.profile = track.activeKeyProfile;
    result.keyResult = { "C ionian", "08B", "C", "ionian", 0, 93 };
    result.conditionalModePercent = 71;
    track.setActiveKeyResult (result);
    track.startKey = "C ionian";
    track.startKeycode = "08B";
    track.endKey = "G mixolydian";
    track.endKeycode = "09B";
    // The list holds the same result that was made the active one above, so the active result and
    // the stored profiles agree.
    track.keyProfiles = { result };

    auto& evidence = track.keyAnalysis;
    evidence.algorithm = "fuzz-seed";
    evidence.algorithmVersion = 1;
    evidence.version = 1;
    evidence.featureExtractor = "calibrated-quadrature";
    evidence.scopeModel = "re3-first-second-half";
    evidence.octaveCount = 1;
    // One octave of twelve notes: the frequencies and the note values both have 12 entries, and
    // twelve times 1/12 adds up to 1.
    evidence.binFrequencies.assign (12, 440.0);
    evidence.firstHalf.octaveNoteValues.assign (12, 1.0 / 12.0);
    evidence.firstHalf.analyzedSeconds = 150.0;
    // Copied after the first half has been filled; setting the first half's values later would
    // leave the second half and the temporal segment without them.
    evidence.secondHalf = evidence.firstHalf;
    evidence.temporalSegments = { evidence.firstHalf };

    setMeasuredLevel (track);
    track.bpm = 128.5;
    track.bpmAccuracyPercent = 88;
    return track;
}

// Fills many of the optional parts of a Mix: approvals, provenance, exclusions, sharing and an
// override, so that mutations can land in them. The same document also serves the catalogue and
// the processor state, and its settings serve the presets, so a change here alters the seeds of
// those tests too.
KeywiseMixDocument makeSeedDocument()
{
    KeywiseMixDocument document;
    document.name = utf8 ("Fuzz Mix \xc3\xa9");
    document.targetTrackCount = 4;

    auto& settings = document.settings;
    settings.keyProfile = KeywiseKeyProfile { KeyContourType::iso226_2023, 79.0 }.normalised();
    settings.match.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony, 0 });
    settings.match.bpmStrategy = KeywiseBpmStrategy::pitchShift;
    settings.match.pitchShiftToleranceCents = 2.5;
    settings.keyModel = KeywiseKeyModel::velqoModal;
    settings.match.keyMatchingScope = KeywiseKeyMatchingScope::wholeTrack;
    settings.groupIds = { "house" };
    settings.targetLufs = -16.5;
    settings.targetBpm = 128.0;

    document.excludedPaths = { "/m/excluded.wav" };
    document.sourcePlaylistPaths = { "/m/a.wav", "/m/b.wav" };

    KeywiseMixPlanner::Slot first, second;
    first.path = "/m/a.wav";
    first.locked = first.intro = true;
    second.path = "/m/b.wav";
    second.closer = true;
    // The approval names the slot before this one, and the provenance names this slot's own path
    // as its destination. The order of the slots and these paths have to stay in step for the seed
    // to describe one coherent transition.
    second.incomingApproval.approvedIncomingPath = "/m/a.wav";
    second.incomingApproval.approval = KeywiseIncomingApproval::savedGem;
    KeywiseTransitionProvenance provenance;
    provenance.summary = "Saved gem 3 | D dorian -> A aeolian";
    provenance.relationRuleId = "steady-harmony";
    provenance.relationRuleName = "Steady Harmony";
    provenance.transitionProfileName = "Stored Name";
    provenance.destinationPath = "/m/b.wav";
    provenance.keyProfile = settings.keyProfile;
    provenance.outgoingKey = Re3Key (5, 4);
    provenance.incomingKey = Re3Key (0, 1);
    provenance.keyModel = KeywiseKeyModel::velqoModal;
    provenance.origin = KeywiseTransitionOrigin::savedGem;
    provenance.keyMatchingScope = KeywiseKeyMatchingScope::wholeTrack;
    provenance.bpmStrategy = KeywiseBpmStrategy::pitchShift;
    provenance.targetBpm = 128.0;
    provenance.sourceEffectiveBpm = 127.5;
    provenance.destinationEffectiveBpm = 500.0;
    provenance.sourceBpmComparisonMultiplier = 2.0;
    provenance.destinationBpmComparisonMultiplier = 0.5;
    provenance.sourcePitchShiftSemitones = -12;
    provenance.destinationPitchShiftSemitones = 1;
    provenance.gemRank = 5;
    // Assigned only once the provenance is complete, and the slots are copied into the document
    // after that. Later changes to either local object would not reach the document.
    second.incomingApproval.transitionProvenance = provenance;
    second.excludedPaths = { "/m/not-here.wav" };
    document.slots = { first, second };

    document.sharing.title = "Public Title";
    document.sharing.byline = "Fixture DJ";
    document.sharing.recordingUrl = "https://recordings.example.test/mix";
    document.sharing.setTrackDisplayOverride ("/m/b.wav", { "Artist B", "" });
    // Done last, over everything set above, so the seed that gets written is already in normalised
    // form.
    document.normalise();
    return document;
}

KeywiseTrackRecord makeShareTrack (const juce::String& name, const juce::String& key)
{
    KeywiseTrackRecord track;
    track.path = "/music/" + name + ".wav";
    track.fileName = name + ".wav";
    track.identity.artist = "Artist " + name;
    track.identity.title = utf8 ("Title \xe2\x80\x93 ") + name;
    track.startKey = track.endKey = track.key = key;
    track.bpm = 124.0;
    track.durationSeconds = 300.0;
    setMeasuredLevel (track);
    return track;
}

// Builds the snapshot through the program's own buildSnapshot instead of filling it by hand. Every
// slot's path is one of the library's tracks and is entered in the index at that track's position:
// a at 0, b at 1.
KeywiseMixShare::Snapshot makeSeedSnapshot()
{
    std::vector<KeywiseTrackRecord> library { makeShareTrack ("a", "C ionian"), makeShareTrack ("b", "G ionian") };
    std::map<juce::String, int> index;
    KeywiseMixDocument mix;
    mix.name = "Shared";
    mix.sharing.title = utf8 ("Night \xc3\xa9");
    mix.sharing.byline = "DJ";

    for (size_t i = 0; i < library.size(); ++i)
    {
        index[pathKeyFor (library[i].getReference())] = (int) i;
        KeywiseMixPlanner::Slot slot;
        slot.path = library[i].getReference();
        mix.slots.push_back (slot);
    }

    auto built = KeywiseMixShare::buildSnapshot (mix, library, index, {});
    // An EXPECT, because the fatal ASSERT macros can only be used in functions that return void.
    // After a failure the snapshot is still returned, and the test that asked for it goes on with
    // it.
    EXPECT_EQ (built.error, juce::String());
    return built.snapshot;
}

// trackCount and the number of availability codes have to match the two tracks. The link test
// reports a decoded snapshot whose codes and tracks differ in number as a broken rule, and this
// seed must pass that check unmutated.
Protocol::Snapshot makeSeedLibrarySnapshot()
{
    Protocol::Snapshot snapshot;
    snapshot.requestId = 7;
    snapshot.revision = 3;
    snapshot.tracks = { makeScannedTrack ("/m/track.wav"), makeScannedTrack ("/m/other.flac") };
    snapshot.trackCount = 2;
    snapshot.availability = { 1, 3 };
    snapshot.groups = { { "g1", "House", 0, 1, {}, {} }, { "kwx-shared-collection:c", "Shared", 1, 2, "c", {} } };
    KeywiseLibrary::SavedGem gem;
    gem.sourcePath = "/m/a.wav";
    gem.destinationPath = "/m/b.wav";
    gem.sourceFileName = "a.wav";
    gem.contextJson = "{\"rank\":2}";
    gem.rank = 2;
    snapshot.gems = { gem };
    return snapshot;
}

/* Whether a document read from outside is saved as a file that reads back as what was saved.
   The writer keeps numbers to its own precision, so a mutant's 17th digit may go at the first
   save; from then on the file must not change. */
bool savesAsItself (const KeywiseMixDocument& document)
{
    // The comparison is between the texts of two successive saves and not between the documents.
    // Requiring the first save to parse again also proves that the writer put out nothing its own
    // reader refuses.
    const auto saved = PluginJson::toString (writeMixDocument (document), true);
    const auto again = parseMixDocument (saved, "again");
    return again.succeeded() && PluginJson::toString (writeMixDocument (again.document), true) == saved;
}

// Exposes the product's share of the global settings for a file of the test's own.
struct TestGlobals : KeywiseGlobals
{
    void saveTo (juce::PropertiesFile& file) { save (file); }
};

// Used for writing the settings seeds and, with another suffix, for opening the application's
// file. The tests hand juce::PropertiesFile an explicit file, so the application name and the
// suffix do not decide where it lies.
juce::PropertiesFile::Options settingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Velqo Keywise DJ";
    options.filenameSuffix = "global.settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative value turns off the timed saving, so nothing is written in the background while
    // folder states are compared. The seeds are written by an explicit save().
    options.millisecondsBeforeSaving = -1;
    return options;
}

//==============================================================================
class KeywiseDocumentFuzzTest : public testing::Test
{
protected:
    // Google Test makes a new fixture for every test, so the environment is read again each time
    // and each test starts with folders of its own.
    void SetUp() override
    {
        // A value that does not begin with a number reads as 0. The mutant loop then does not run
        // and only the unmutated seeds are checked.
        mutants = juce::SystemStats::getEnvironmentVariable ("KEYWISE_FUZZ_DOCUMENTS", "150").getIntValue();
        firstSeed = (uint32_t) juce::SystemStats::getEnvironmentVariable ("KEYWISE_FUZZ_SEED", "1").getLargeIntValue();
        only = juce::SystemStats::getEnvironmentVariable ("KEYWISE_FUZZ_FAMILY", {});
    }

    // Runs the family's mutants; every refusal must be one of its sentences.
    void run (const Family& family)
    {
        // Both the skip and the assertions below leave only this helper. Whatever a test does
        // after calling run is still carried out, and all its preparation before the call has
        // already happened, also for a family that is not asked for.
        if (only.isNotEmpty() && ! family.name.containsIgnoreCase (only))
            GTEST_SKIP() << "not asked for";

        // An empty list would otherwise lead to a modulo by zero when the original is picked
        // below.
        ASSERT_FALSE (family.seeds.empty());

        for (size_t s = 0; s < family.seeds.size(); ++s)
        {
            // Proves that each unmutated seed is good, since mutants of a seed that is refused
            // anyway would test little. It also moves a reader's call counter on by exactly the
            // number of seeds, which is what keeps the counter in step in the mutant loop.
            const auto outcome = family.read (family.seeds[s]);
            ASSERT_TRUE (outcome.accepted || outcome.textChecked || (int) s == family.refusedSeed) << family.name << ": seed " << s << " refused: " << outcome.error << outcome.problem;
        }

        int accepted = 0;
        double slowestSeconds = 0.0;
        std::map<juce::String, int> refusals;

        for (int m = 0; m < mutants; ++m)
        {
            // The seed feeds the mutator while m picks the original, so a seed number alone does
            // not name a mutant. With three originals and a first seed of 1, seed 6 is m = 5 and
            // changes original 2; a run started at seed 6 has m = 0 and changes original 0.
            // Repeating one needs the same first seed and enough mutants.
            const uint32_t seed = firstSeed + (uint32_t) m;
            KeywiseMutator mutator (seed);
            const auto& original = family.seeds[(size_t) m % family.seeds.size()];
            const auto mutant = mutator.mutate (original, family.binary);

            const auto began = juce::Time::getMillisecondCounterHiRes();
            const auto outcome = family.read (mutant);
            // The time covers the whole read callback, so copying a store or comparing folder
            // states counts along with the reader itself.
            slowestSeconds = std::max (slowestSeconds, (juce::Time::getMillisecondCounterHiRes() - began) / 1000.0);

            // Looked at before accepted, so a broken rule is not mistaken for an ordinary refusal
            // with an empty sentence.
            if (outcome.problem.isNotEmpty())
            {
                // Kept outside the test's own folder, which goes with the test.
                const auto kept = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("keywise-fuzz-failure-" + juce::String (seed));
                kept.createDirectory();
                writeBytes (kept.getChildFile ("mutant.bin"), mutant);

                // Runs after the mutant has been saved and before FAIL returns from this helper.
                // The reader's files are still as the failed call left them, so the callback can
                // copy them from the test's folder.
                if (family.keep != nullptr)
                    family.keep (kept);

                FAIL() << family.name << ", seed " << seed << ": " << outcome.problem << " (mutant kept in " << kept.getFullPathName() << ")";
            }

            if (outcome.accepted)
            {
                ++accepted;
                continue;
            }

            // A refusal counts as known when the reader compared the text itself or when it starts
            // with one of the family's beginnings. A family with an empty list therefore allows no
            // plain refusal at all: its readers have to cope with every mutant.
            bool known = outcome.textChecked;

            for (const auto& refusal : family.refusals)
                known = known || outcome.error.startsWith (refusal);

            ASSERT_TRUE (known) << family.name << ", seed " << seed << ": refused with " << outcome.error.toStdString();
            // Refusals are tallied by the part before the first colon, cut at 60 characters. Texts
            // that differ only in the detail after the colon share a line in the printed table; a
            // text without a colon is used as a whole.
            ++refusals[outcome.error.upToFirstOccurrenceOf (":", false, false).substring (0, 60)];
        }

        // A hang shows as the test's time-out; the slowest mutant is printed to see one coming.
        std::printf ("%s: %d mutants, %d accepted, %d refused, slowest %.3f s\n", family.name.toRawUTF8(), mutants,
                     accepted, mutants - accepted, slowestSeconds);

        for (const auto& [text, count] : refusals)
            std::printf ("    %5d  %s\n", count, text.toRawUTF8());
    }

    // Declared before folder, so it is set up first and taken down last. The processor state test
    // watches its folder for writes next to the test's own folder.
    KeywiseScopedDataHome dataHome { "keywise-fuzz-data" };
    KeywiseTestFolder folder { "keywise-fuzz" };
    int mutants = 0;
    uint32_t firstSeed = 1;
    juce::String only;
};
} // namespace

// Two seeds, a filled document and a default one, go through the file reader. An accepted mutant
// must also survive a save, and no call may change anything in the folder, the mutant file
// included.
TEST_F (KeywiseDocumentFuzzTest, MixDocuments)
{
    const auto mutantFile = folder.folder.getChildFile ("mutant.kwxmix");
    Family family;
    family.name = "Mix documents";
    family.seeds = { documentBytes (writeMixDocument (makeSeedDocument())), documentBytes (writeMixDocument (KeywiseMixDocument())) };
    // The first beginning is the mutant file's own name, because some refusals start with the name
    // of the file read. Renaming the file above means changing it here too.
    family.refusals = { "mutant.kwxmix ", "Mix document ", "Transition profile " };
    family.read = [&] (const Bytes& bytes) {
        writeBytes (mutantFile, bytes);
        // Taken after the mutant has been written. Taken earlier, the test's own write would be
        // reported as a change made by the reader.
        const auto before = stateOf (folder.folder);
        const auto read = readMixDocumentFile (mutantFile);

        if (const auto change = describeChange (before, stateOf (folder.folder)); change.isNotEmpty())
            return broken (change);

        if (! read.succeeded())
            return refused (read.error);

        return savesAsItself (read.document) ? accepted() : broken ("the document read does not save as itself");
    };
    run (family);
}

// Stores a real catalogue once, then replaces one of its files with a mutant in a fresh copy for
// each call. Opening has to succeed every time, and a second opening must find what the first one
// left.
TEST_F (KeywiseDocumentFuzzTest, MixCatalogueAndHistory)
{
    // A catalogue of two Mixes, one with a few undo steps, as the program leaves it.
    const auto seedFolder = folder.folder.getChildFile ("seed");
    std::vector<juce::String> storedFiles;
    {
        KeywiseMixCatalog catalog (seedFolder);
        ASSERT_TRUE (catalog.open ({}).succeeded());
        const auto created = catalog.createMix (makeSeedDocument());
        ASSERT_TRUE (created.succeeded()) << created.error;
        auto stack = created.snapshot.undoStack;
        auto document = stack.getCurrentDocument();

        for (int step = 1; step <= 3; ++step)
        {
            // The counts become 5, 6 and 7 against 4 in the seed document, so each pushed document
            // differs from the one before it.
            document.targetTrackCount = 4 + step;
            ASSERT_TRUE (stack.push ("Step " + juce::String (step), document));
        }

        // The steps exist only in the local stack until this call stores them. The block then ends
        // and closes the catalogue before its files are read as seeds.
        ASSERT_TRUE (catalog.saveMix (created.snapshot.activeMixId, stack).succeeded());
    }

    for (const auto& entry : juce::RangedDirectoryIterator (seedFolder, true, "*", juce::File::findFiles))
        storedFiles.push_back (entry.getFile().getRelativePathFrom (seedFolder));

    // A folder is listed in no fixed order. Sorting ties a seed's index to the file's name, and
    // the seeds and seedNames filled below keep that same order.
    std::sort (storedFiles.begin(), storedFiles.end());
    ASSERT_GE (storedFiles.size(), 8u); // catalogue, two Mix files, two manifests, their revisions

    // Each seed is one stored file; its mutant goes in that file's place in a copy of the store.
    Family family;
    // Runs parallel to family.seeds: entry i is the place in the store that seed i came from. An
    // entry added to one list without the other would send mutants to the wrong file.
    std::vector<juce::String> seedNames;

    for (const auto& name : storedFiles)
    {
        family.seeds.push_back (fileBytes (seedFolder.getChildFile (name)));
        seedNames.push_back (name);
    }

    const auto store = folder.folder.getChildFile ("store");
    // Lies next to the store and belongs to nobody. It gives the folder comparison something to
    // notice when an opening reaches outside its own folder.
    const auto beside = folder.folder.getChildFile ("beside.txt");
    ASSERT_TRUE (beside.replaceWithText ("not the catalogue's"));
    int round = 0;

    // No list of refusals is set, so run fails on any opening that returns an error. Every damaged
    // file has to be repaired or set aside, and not refused.
    family.name = "Mix catalogue and history";
    // Keeps the untouched seed files along with the store as the opening left it. The damaged file
    // may have been moved or rewritten in that store by then; the mutant's own bytes are in
    // mutant.bin beside them.
    family.keep = [&] (const juce::File& kept) {
        seedFolder.copyDirectoryTo (kept.getChildFile ("seed"));
        store.copyDirectoryTo (kept.getChildFile ("store after opening"));
    };
    family.read = [&] (const Bytes& bytes) {
        // The name has to be the one its seed came from. With ten stored files, calls 0 to 9 are
        // the seeds and mutant 0 is call 10, which gives index 0 again, the same original that run
        // picked.
        const auto& name = seedNames[(size_t) round++ % seedNames.size()];
        // Copying into a folder that exists leaves its other files there. Without this removal,
        // files set aside or repaired for one mutant would still be in the store for the next.
        KeywiseTestFolder::remove (store);
        seedFolder.copyDirectoryTo (store);
        writeBytes (store.getChildFile (name), bytes);

        const auto besideBefore = stateOf (folder.folder, { "store", "seed" });
        KeywiseMixCatalog catalog (store);
        const auto opened = catalog.open ({});

        if (const auto change = describeChange (besideBefore, stateOf (folder.folder, { "store", "seed" })); change.isNotEmpty())
            return broken (change);

        // A damaged history is set aside, never lost: its bytes are still somewhere in the store.
        if (name.startsWith ("mix-history"))
        {
            // Compares bytes and not names, so the history may have been moved or renamed. A file
            // that is left in its own place counts as kept too.
            bool kept = false;

            for (const auto& entry : juce::RangedDirectoryIterator (store, true, "*", juce::File::findFiles))
                kept = kept || fileBytes (entry.getFile()) == bytes;

            if (! kept)
                return broken ("the damaged " + name + " is gone");
        }

        if (! opened.succeeded())
            return refused (opened.error);

        if (opened.snapshot.entries.empty())
            return broken ("opened without a Mix");

        // Every Mix listed opens again from what the first opening left.
        KeywiseMixCatalog reopened (store);
        // The second catalogue starts from the files alone. If the first opening had repaired
        // something only in memory, or repaired it differently each time, the entries would differ
        // here.
        const auto second = reopened.open ({});

        if (! second.succeeded() || second.snapshot.entries != opened.snapshot.entries)
            return broken ("a second opening differs: " + second.error);

        for (const auto& entry : second.snapshot.entries)
            if (! readMixDocumentFile (mixFileFor (store, entry.id)).succeeded())
                return broken ("the Mix file of " + entry.id + " does not read after the repair");

        return accepted();
    };
    run (family);
}

// One reader serves three kinds of file and chooses among them by its call count. The two
// catalogue forms are opened in place, while the single preset goes through an import into a
// separate, empty catalogue.
TEST_F (KeywiseDocumentFuzzTest, PresetCatalogues)
{
    const auto transitionSeed = folder.folder.getChildFile ("transition-presets.json");
    const auto singleSeed = folder.folder.getChildFile ("single.kwxprofile");
    const auto settingsSeed = folder.folder.getChildFile ("mix-settings-presets.json");
    {
        KeywiseTransitionPresetCatalog transitions (transitionSeed);
        ASSERT_TRUE (transitions.open().error.isEmpty());
        const auto saved = transitions.saveAs (utf8 ("Night \xc3\xa9"), "warm-up first", generalPurposeTransitionProfile());
        ASSERT_TRUE (saved.error.isEmpty()) << saved.error;
        ASSERT_TRUE (transitions.saveAs ("Steady", {}, transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony })).error.isEmpty());
        ASSERT_TRUE (transitions.exportFile (saved.presetId, singleSeed).error.isEmpty());

        KeywiseMixSettingsPresetCatalog settings (settingsSeed);
        ASSERT_TRUE (settings.open().error.isEmpty());
        const auto stored = settings.saveAs ("Club", "loud", makeSeedDocument().settings);
        ASSERT_TRUE (stored.error.isEmpty()) << stored.error;
        // The preset named "Default" is not the default one: the call after it marks "Club", so
        // the stored file has a default that its name does not reveal.
        ASSERT_TRUE (settings.saveAs ("Default", {}, {}).error.isEmpty());
        ASSERT_TRUE (settings.setDefault (stored.presetId).error.isEmpty());
    }

    // Seeds in turn: a transition catalogue, a single preset file to import, a settings catalogue.
    Family family;
    family.name = "Transition and Mix settings presets";
    family.seeds = { fileBytes (transitionSeed), fileBytes (singleSeed), fileBytes (settingsSeed) };
    family.refusals = { "Transition preset ", "Transition profile ", "Mix settings preset ", "Mix document " };
    const auto mutantFile = folder.folder.getChildFile ("mutant.json");
    const auto importer = folder.folder.getChildFile ("importer.json");
    int round = 0;

    family.read = [&] (const Bytes& bytes) {
        // Follows the order of the three seeds. Calls 0, 1 and 2 read the seeds; mutant 0 is call
        // 3 and gives 3 % 3 = 0, a transition catalogue, just like the original it was made from.
        const int which = round++ % 3;
        writeBytes (mutantFile, bytes);
        // Each import starts without a catalogue file, so a successful one has to leave exactly
        // one preset. Presets from earlier mutants would spoil that count.
        importer.deleteFile();
        // Only the importing catalogue may write. mutant.json is watched, although two of the
        // cases open it as a catalogue of their own: opening a damaged file must leave it as it
        // is.
        const auto before = stateOf (folder.folder, { "importer.json" });
        juce::String error;
        size_t count = 0;

        if (which == 0)
        {
            KeywiseTransitionPresetCatalog catalog (mutantFile);
            error = catalog.open().error;
            count = catalog.getPresets().size();

            // A catalogue that reports no error must also be usable; an empty error together with
            // an unavailable catalogue would hide the failure from the caller.
            if (error.isEmpty() && ! catalog.isAvailable())
                return broken ("opened without error but unavailable");
        }
        else if (which == 1)
        {
            KeywiseTransitionPresetCatalog catalog (importer);
            catalog.open();
            error = catalog.importFile (mutantFile).error;
            count = error.isEmpty() ? 1 : 0;

            if (error.isEmpty() && catalog.getPresets().size() != 1)
                return broken ("an import that succeeded added no preset");
        }
        else
        {
            KeywiseMixSettingsPresetCatalog catalog (mutantFile);
            error = catalog.open().error;
            count = catalog.getPresets().size();
            const auto defaults = catalog.defaultSettings(); // a default that a damaged file names is still safe to use
            juce::ignoreUnused (defaults);
        }

        if (const auto change = describeChange (before, stateOf (folder.folder, { "importer.json" })); change.isNotEmpty())
            return broken (change);

        if (error.isNotEmpty())
            return refused (error);

        // A bound on what a mutated file may grow into: 10000 presets still pass, 10001 count as
        // broken.
        return count > 10000 ? broken ("implausible preset count") : accepted();
    };
    run (family);
}

// Exports a playlist of real files and derives four variants of it. A mutant may lose entries or
// be refused, but whatever it yields must be among the three listed files and make a Mix that
// reads back.
TEST_F (KeywiseDocumentFuzzTest, Playlists)
{
    // Real audio files named with non-ASCII letters, listed by the program's own export, then
    // the same list in Latin-1 and with other line ends, as other software writes them.
    juce::StringArray paths;

    // The last name is split into two literals because a hex escape takes in every hex digit that
    // follows it. Unsplit, \x9c would swallow the b and e of "ber" and no longer be a single byte.
    for (const char* name : { "caf\xc3\xa9.wav", "plain.flac", "\xc3\x9c"
                                                               "ber.mp3" })
    {
        const auto file = folder.folder.getChildFile (juce::String (juce::CharPointer_UTF8 (name)));
        // All three files get WAV data, also the ones named .flac and .mp3.
        writeToneWav (file);
        ASSERT_TRUE (file.existsAsFile());
        paths.add (file.getFullPathName());
    }

    const auto exported = folder.folder.getChildFile ("exported.m3u8");
    ASSERT_EQ (exportM3uPlaylist (exported, utf8 ("Fuzz \xc3\xa9"), paths), juce::String());
    // From here on this local hides the helper function of the same name, so a later line of this
    // test cannot call utf8 (...). The export above still uses the function.
    const auto utf8 = fileBytes (exported);
    const auto text = readBack (exported);

    // Characters below 256 become one byte and others a question mark. An e with acute accent,
    // U+00E9, is the bytes C3 A9 in the export and the single byte E9 here, which is not valid
    // UTF-8 in front of a plain letter or a dot.
    Bytes latin1;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        latin1 += *p < 256 ? (char) *p : '?';

    // These variants are made from the export's \r\n line ends. If the export ever wrote other
    // ends, the replacements would find nothing and the seeds would all be alike.
    const auto lineFeeds = toBytes (text.replace ("\r\n", "\n"));
    const auto carriageReturns = toBytes (text.replace ("\r\n", "\r"));
    // Swaps the two characters of a single line end and leaves the others alone, then puts a UTF-8
    // byte order mark in front of the whole text.
    auto mixed = toBytes (text.replace ("#EXTENC:UTF-8\r\n", "#EXTENC:UTF-8\n\r"));
    mixed.insert (0, "\xef\xbb\xbf");

    Family family;
    family.name = "M3U playlists";
    family.seeds = { utf8, latin1, lineFeeds, carriageReturns, mixed };
    // The index of latin1 in the list above; it has to move along when the seeds are reordered.
    // Only the check of unmutated seeds uses it, and mutants of this seed must still give one of
    // the sentences below.
    family.refusedSeed = 1; // refused as not UTF-8, as it must be
    family.refusals = { "The playlist ", "This playlist exceeds", "No supported local audio files", "Could not open an M3U" };
    const auto mutantFile = folder.folder.getChildFile ("mutant.m3u");

    family.read = [&] (const Bytes& bytes) {
        writeBytes (mutantFile, bytes);
        const auto before = stateOf (folder.folder);
        const auto playlist = importM3uPlaylist (mutantFile);

        if (const auto change = describeChange (before, stateOf (folder.folder)); change.isNotEmpty())
            return broken (change);

        // A refusal must come empty-handed. An error together with some paths would leave a caller
        // with a half-read playlist.
        if (playlist.error.isNotEmpty())
            return playlist.paths.isEmpty() ? refused (playlist.error) : broken ("refused with paths");

        // An exact comparison with the full paths of the three files, so a mutated entry may not
        // lead the import to any other file, even one that exists.
        for (const auto& path : playlist.paths)
            if (! paths.contains (path))
                return broken ("accepted a file that is not one of the listed: " + path);

        // The import makes a Mix that reads back.
        const auto mix = makeMixDocumentFromPlaylist (playlist, {});
        // The documents themselves are compared here, unlike in savesAsItself, so nothing at all
        // may be lost between this Mix and its saved text.
        const auto again = parseMixDocument (PluginJson::toString (writeMixDocument (mix), true), "again");

        if (! again.succeeded() || again.document != mix)
            return broken ("the playlist's Mix does not read back: " + again.error);

        return accepted();
    };
    run (family);
}

// A small Library is filled and written out both as a metadata backup and as a collection. Their
// mutants are then imported in turn into a second database, whose integrity is checked once at the
// end.
TEST_F (KeywiseDocumentFuzzTest, LibraryBackupsAndCollections)
{
    const auto source = folder.folder.getChildFile ("source.sqlite");
    const auto target = folder.folder.getChildFile ("target.sqlite");
    const auto backup = folder.folder.getChildFile ("backup.json");
    const auto collection = folder.folder.getChildFile ("collection.kwxcollection");
    {
        ASSERT_TRUE (KeywiseLibrary::saveGroups (source, { { "g-house", "House", 0, 0, {}, {} },
                                                           { "g-ete", juce::String (juce::CharPointer_UTF8 ("\xc3\x89t\xc3\xa9")), 1, 0, {}, {} } })
                         .succeeded());
        std::vector<KeywiseTrackRecord> tracks;

        for (const char* name : { "a.wav", "b.flac" })
        {
            // These tracks are records only: no audio file is written at their paths. The group id
            // is that of the House group saved just before.
            auto track = makeScannedTrack (folder.path (name));
            track.portableId.clear();
            track.groupId = "g-house";
            tracks.push_back (track);
        }

        ASSERT_TRUE (KeywiseLibrary::storeTracks (source, tracks, {}).succeeded());
        ASSERT_TRUE (KeywiseLibrary::setPersonalRatings (source, { tracks[0].path }, 4, {}).succeeded());
        ASSERT_TRUE (KeywiseLibrary::exportLibraryMetadata (source, backup, {}).succeeded());
        const auto exported = KeywiseLibrary::exportCollection (source, collection, utf8 ("Crate \xc3\xa9"), {}, {}, {});
        ASSERT_TRUE (exported.succeeded()) << exported.error;
    }

    Family family;
    family.name = "Library Metadata backups and collections";
    family.seeds = { fileBytes (backup), fileBytes (collection) };
    // The first entry begins with the name of the mutant file, so the two have to be renamed
    // together.
    family.refusals = { "mutant.json could not be parsed: the file is damaged or is not a Keywise DJ document (", "Keywise DJ metadata ",
                        "Keywise DJ collection ", "Keywise DJ analysis track ", "This Keywise DJ collection version is not supported.",
                        "This Keywise DJ metadata library version is not supported.", "This is not a Keywise DJ metadata library file.",
                        "This is not a Keywise DJ portable collection file.", "Library group names must be unique",
                        "Selected copies of the same audio have different BPMs." };
    const auto mutantFile = folder.folder.getChildFile ("mutant.json");
    int round = 0;

    family.read = [&] (const Bytes& bytes) {
        // Even calls import a backup and odd ones a collection, in the order of the two seeds.
        const bool metadata = round++ % 2 == 0;
        writeBytes (mutantFile, bytes);
        // As a beginning of names this also covers the files SQLite keeps beside a database, such
        // as target.sqlite-journal or target.sqlite-wal. The source database, the backup and the
        // collection stay watched.
        const auto before = stateOf (folder.folder, { "target.sqlite" });
        // All mutants go into the same target, which is not emptied between them. An import
        // therefore meets whatever earlier ones stored, and a failure may need those earlier
        // mutants to appear again.
        const auto error = metadata ? KeywiseLibrary::importLibraryMetadata (target, mutantFile, {}).error
                                    : KeywiseLibrary::importCollection (target, mutantFile, {}).error;

        if (const auto change = describeChange (before, stateOf (folder.folder, { "target.sqlite" })); change.isNotEmpty())
            return broken (change);

        return error.isEmpty() ? accepted() : refused (error);
    };
    run (family);

    // Reached also when run stopped early, since its assertions and its skip only return to this
    // point.
    KeywiseLibraryTestDatabase raw (target);
    EXPECT_EQ (toTestRows (raw.rows ("pragma integrity_check")), testRows ({ "ok" }));
}

TEST_F (KeywiseDocumentFuzzTest, PublishedMixAnswers)
{
    // The public side of a publication as the service gives it back: the share snapshot, with the
    // tracklist text of the share files beside it.
    const juce::String link ("https://mixes.example.com/mix/?id=abcdefghij0123456789");
    const auto snapshot = makeSeedSnapshot();

    // Wraps a share document the way the service's answer carries it. The new object is handed to
    // a juce::var, which counts references and frees it, so it is not deleted here.
    const auto answer = [&] (const juce::var& shared) {
        auto* object = new juce::DynamicObject();
        object->setProperty ("status", "published");
        object->setProperty ("canonicalUrl", link);
        object->setProperty ("snapshot", shared);
        return documentBytes (juce::var (object));
    };

    Family family;
    family.name = "Published Mix answers";
    // The same Mix in two shapes, the bare snapshot and the export document, so mutations reach
    // both forms that the reader accepts.
    family.seeds = { answer (writeShareSnapshot (snapshot)), answer (writeShareExportDocument (snapshot)) };
    family.refusals = { "Published Mix track ", "The published Mix ", "The Mix publication service returned ",
                        "This is not a canonical Keywise DJ Mix link", "The Keywise DJ Mix link ", "Paste a complete Keywise DJ Mix link" };

    family.read = [&] (const Bytes& bytes) {
        juce::var parsed;
        // Bytes that are not JSON are passed on as a void value instead of being dropped, so the
        // reader has to refuse them with one of its own sentences as well.
        if (PluginJson::parse (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()), parsed).failed())
            parsed = juce::var();

        const auto imported = readPublishedMix (link, parsed);

        if (imported.error.isNotEmpty())
            return imported.tracks.empty() ? refused (imported.error) : broken ("refused with tracks");

        // Success means between 1 and 10000 tracks. An import without an error and without tracks
        // is as much a failure as an oversized one.
        if (imported.tracks.empty() || (int) imported.tracks.size() > 10000)
            return broken ("accepted with " + juce::String ((int) imported.tracks.size()) + " tracks");

        // A published track describes music that is not on this machine, so it may not bring a
        // path along, whatever the mutated answer contains.
        for (const auto& track : imported.tracks)
            if (track.track.path.isNotEmpty())
                return broken ("a published track names a path: " + track.track.path);

        return accepted();
    };
    run (family);
}

// Each mutant is queued as the body of one reply, with status 200 or 404, and then fetched through
// the real client. Refusals of a 404 are compared with the text worked out from the body, the
// others with the fixed sentences.
TEST_F (KeywiseDocumentFuzzTest, PublicationServiceAnswers)
{
    // The service's answers to a read of a publication, over HTTP from a scripted server.
    KeywiseHttpTestServer server;
    const juce::String credential = juce::String::repeatedString ("c", 24) + "." + juce::String::repeatedString ("d", 24);
    const auto snapshot = makeSeedSnapshot();

    auto* object = new juce::DynamicObject();
    object->setProperty ("status", "published");
    object->setProperty ("publicationId", "abcdefghij0123456789");
    object->setProperty ("canonicalUrl", "https://mixes.example.com/mix/?id=abcdefghij0123456789");
    object->setProperty ("contentHash", shareSnapshotContentHash (snapshot));
    object->setProperty ("credential", credential);
    auto* failure = new juce::DynamicObject();
    failure->setProperty ("error", "The Mix publication was not found");

    Family family;
    family.name = "Publication service answers";
    family.seeds = { documentBytes (juce::var (object)), documentBytes (juce::var (failure)) };
    family.refusals = { "The Mix publication service returned an invalid response", "The Mix publication service returned an unsupported state",
                        "The Mix publication service returned invalid publication details" };
    // Keeps the status in step with the two seeds: even calls send the details with 200, odd calls
    // send the failure with 404.
    int round = 0;

    family.read = [&] (const Bytes& bytes) {
        // The failure's seed comes with a client error status, as the service sends it.
        server.addReply ({ round++ % 2 == 0 ? 200 : 404, bytes });
        const auto result = KeywiseMixPublication::fetchPublication ("abcdefghij0123456789", credential, server.getBaseUrl());

        // Success has to bring both the id and the link, because a caller cannot use one without
        // the other.
        if (result.succeeded())
            return result.publicationId.isEmpty() || result.canonicalUrl.isEmpty() ? broken ("accepted without details") : accepted();

        // A refusal's own error text is shown as it came; only without one does ours stand in.
        if (result.httpStatus == 404)
        {
            juce::var parsed;
            // A body that does not parse, is not an object or has no text under "error" leaves
            // expected empty. The unmutated failure seed gives "The Mix publication was not
            // found", while an empty error text ends up as the HTTP 404 sentence set next.
            PluginJson::parse (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()), parsed);
            auto expected = parsed.getDynamicObject() != nullptr && parsed["error"].isString() ? parsed["error"].toString() : juce::String();

            if (expected.isEmpty())
                expected = "The Mix publication service returned HTTP 404";

            // Comes last because the size outweighs the content: above 8 * 1024 * 1024 = 8388608
            // bytes the answer counts as invalid even if it holds a readable error. A body of
            // exactly that size is still judged by its text.
            if (bytes.size() > 8 * 1024 * 1024)
                expected = "The Mix publication service returned an invalid response";

            // The text may come from the mutant itself, so no list of fixed beginnings could match
            // it. Comparing it here and marking it as checked lets run pass over its own
            // comparison.
            return result.error == expected ? refusedAsChecked (result.error) : broken ("the service's refusal became " + result.error);
        }

        return refused (result.error);
    };
    run (family);
}

// Three kinds of stored state share one reader: the processor's state, the global settings and the
// application's settings with a state inside. None of them reports an error, so no refusals are
// listed and each mutant is either accepted or breaks a rule.
TEST_F (KeywiseDocumentFuzzTest, ProcessorStateAndGlobalSettings)
{
    KeywiseAudioProcessor source;
    source.getMixSession().commit ("Fuzz", makeSeedDocument());
    juce::MemoryBlock state;
    source.getStateInformation (state);

    const auto settingsSeed = folder.folder.getChildFile ("seed.global.settings");
    {
        juce::PropertiesFile file (settingsSeed, settingsFileOptions());
        TestGlobals globals;
        auto appearance = globals.getAppearance();
        appearance.mode = KeywiseAppearance::Mode::dark;
        globals.setAppearance (appearance);
        globals.setTooltipDelayMilliseconds (900);
        globals.setColumnLayout ("library", "path,key,bpm");
        globals.saveTo (file);
        ASSERT_TRUE (file.save());
    }

    // The application's own settings, as the window leaves them: its device set-up and state.
    const auto applicationSeed = folder.folder.getChildFile ("seed.settings");
    auto applicationOptions = settingsFileOptions();
    applicationOptions.filenameSuffix = ".settings";
    {
        juce::PropertiesFile file (applicationSeed, applicationOptions);
        file.setValue ("audioSetup", juce::String ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default\" "
                                                   "audioDeviceRate=\"44100.0\" audioDeviceBufferSize=\"512\"/>"));
        // JUCE's own base64 form with the size in front, which only fromBase64Encoding reads back.
        // This seed carries the same processor state as the first, but inside an XML file.
        file.setValue ("filterState", state.toBase64Encoding());
        file.setValue ("windowX", 120);
        ASSERT_TRUE (file.save());
    }

    Family family;
    family.name = "Processor state and global settings";
    family.seeds = { toBytes (state), fileBytes (settingsSeed), fileBytes (applicationSeed) };
    family.binary = false;
    // One processor takes in the states of all mutants one after another, as a host may recall
    // several into one instance. What an earlier mutant left is still there, so a failure may
    // depend on the ones before it.
    KeywiseAudioProcessor plugIn;
    int round = 0;

    family.read = [&] (const Bytes& bytes) {
        // Follows the order of the seeds: 0 is the processor state, 1 the global settings and 2
        // the application's settings. The code below treats 2 first, then 0, and leaves 1 to the
        // end.
        const auto kind = round++ % 3;

        if (kind == 2)
        {
            // Through the application's opening of its settings file; a file set aside is its own.
            const auto settingsFile = folder.folder.getChildFile ("application.settings");
            writeBytes (settingsFile, bytes);
            const auto before = stateOf (folder.folder, { "application.settings" });
            auto opened = openStandaloneSettingsFile (settingsFile, applicationOptions);

            if (const auto change = describeChange (before, stateOf (folder.folder, { "application.settings" })); change.isNotEmpty())
                return broken (change);

            // What the window's holder then reads of it.
            auto setup = opened->getXmlValue ("audioSetup");
            juce::MemoryBlock restored;
            // The result is not looked at: a missing or damaged entry is handed on as whatever
            // bytes came out of it, down to none at all. The processor has to cope with an empty
            // block too.
            restored.fromBase64Encoding (opened->getValue ("filterState"));
            plugIn.setStateInformation (restored.getData(), (int) restored.getSize());
            // Let go of before the side file is deleted and before the next round writes the
            // settings file anew, so an object from one mutant does not reach into the next.
            opened.reset();
            settingsFile.getSiblingFile ("application.settings.unreadable").deleteFile();
            // No set-up at all is a good result, because getXmlValue gives null when the entry is
            // missing or is not XML. Only an element with an empty name breaks the rule.
            return setup == nullptr || setup->getTagName().isNotEmpty() ? accepted() : broken ("a device set-up without a name");
        }

        if (kind == 0)
        {
            const auto before = stateOf (folder.folder);
            // Recalling a state may change the Mix in memory only, so the application data is
            // compared as well as the test's folder.
            const auto dataBefore = stateOf (dataHome.scratch.folder);
            plugIn.setStateInformation (bytes.data(), (int) bytes.size());

            if (const auto change = describeChange (before, stateOf (folder.folder)); change.isNotEmpty())
                return broken (change);

            if (const auto change = describeChange (dataBefore, stateOf (dataHome.scratch.folder)); change.isNotEmpty())
                return broken ("in the application data: " + change);

            // Whatever came in, the Mix in use is a valid one that reads back.
            const auto& document = plugIn.getMixSession().getDocument();
            return savesAsItself (document) ? accepted() : broken ("the recalled Mix does not save as itself");
        }

        // Through the product's own opening of the settings file, where the shared file lies.
        const auto settingsFile = PluginGlobals::getDefaultSettingsFile();
        // The folder may not exist before the first mutant of this kind, and the write below would
        // then have nowhere to go.
        settingsFile.getParentDirectory().createDirectory();
        writeBytes (settingsFile, bytes);
        // Nothing is named as owned here, so the settings file itself is watched too: loading may
        // not rewrite it, however damaged it is.
        const auto before = stateOf (dataHome.scratch.folder);
        // New for every mutant, so a value that the file fails to set cannot come from the mutant
        // before.
        TestGlobals globals;
        globals.loadGlobalSettings();

        if (const auto change = describeChange (before, stateOf (dataHome.scratch.folder)); change.isNotEmpty())
            return broken (change);

        const auto delay = globals.getTooltipDelayMilliseconds();
        // Both limits are allowed values. A mutated number beyond them must not get through the
        // loading unchanged.
        if (delay < KeywiseGlobals::minimumTooltipDelayMilliseconds || delay > KeywiseGlobals::maximumTooltipDelayMilliseconds)
            return broken ("tooltip delay " + juce::String (delay));

        if (globals.getAppearance().setupVersion < 0)
            return broken ("negative set-up version");

        return accepted();
    };
    run (family);
}

TEST_F (KeywiseDocumentFuzzTest, DetectionInputsLists)
{
    // A list of paths and a report given back: the two forms the detection tool's inputs take.
    juce::Array<juce::var> list { "/music/a.wav", "relative/b.flac", juce::String (juce::CharPointer_UTF8 ("/m/caf\xc3\xa9.mp3")) };
    auto* report = new juce::DynamicObject();
    // In a report the paths are the keys, so the empty objects under them are enough to make the
    // form.
    report->setProperty ("/music/a.wav", juce::var (new juce::DynamicObject()));
    report->setProperty ("relative/b.flac", juce::var (new juce::DynamicObject()));

    Family family;
    family.name = "Detection inputs lists";
    family.seeds = { toBytes (PluginJson::toString (juce::var (list), false)), toBytes (PluginJson::toString (juce::var (report), false)) };
    const auto mutantFile = folder.folder.getChildFile ("inputs.json");

    family.read = [&] (const Bytes& bytes) {
        writeBytes (mutantFile, bytes);
        const auto before = stateOf (folder.folder);
        juce::StringArray paths;
        addPathsFromListFile (mutantFile, paths);

        if (const auto change = describeChange (before, stateOf (folder.folder)); change.isNotEmpty())
            return broken (change);

        juce::StringArray unique (paths);
        // The argument turns off ignoring case, so two paths that differ only in upper and lower
        // case are separate inputs. A mutant that yields no paths at all passes.
        unique.removeDuplicates (false);
        return unique.size() == paths.size() ? accepted() : broken ("a repeated input");
    };
    run (family);
}

// One seed for each of the twelve kinds of message. A mutant must be refused with one exact
// sentence or decode into a message within the limits, and several kinds are then encoded again to
// show that decoding lost nothing.
TEST_F (KeywiseDocumentFuzzTest, LinkMessages)
{
    Protocol::Query query;
    // The largest 64-bit value, so every byte of the id is set and an id that was cut short on the
    // way would not go unnoticed in it.
    query.requestId = 0xffffffffffffffffull;
    juce::MemoryBlock chunk (4096);
    chunk.fillWith (0x5a);

    Family family;
    family.name = "Link messages";
    family.binary = true;
    family.seeds = { toBytes (Protocol::encodeHeaderOnly (Protocol::hello)),
                     toBytes (Protocol::encodeHeaderOnly (Protocol::helloReply)),
                     toBytes (Protocol::encodeHeaderOnly (Protocol::showApplication)),
                     toBytes (Protocol::encodeSnapshotRequest (query)),
                     toBytes (Protocol::encodeSnapshot (makeSeedLibrarySnapshot())),
                     toBytes (Protocol::encodeLibraryChanged (42)),
                     toBytes (Protocol::encodeOpenTrack (9, utf8 ("portable-track-\xc3\xa9"))),
                     toBytes (Protocol::encodeTrackOpened (9, 3, 123456)),
                     toBytes (Protocol::encodeReadTrack (10, 3, 4096, 65536)),
                     toBytes (Protocol::encodeTrackData (10, 3, 4096, chunk)),
                     toBytes (Protocol::encodeCloseTrack (3)),
                     toBytes (Protocol::encodeError (0, "The Keywise DJ Library could not be read")) };
    family.refusals = { Protocol::invalidDataText, Protocol::differentVersionsText, Protocol::invalidSnapshotRequestText,
                        Protocol::inconsistentSnapshotText };

    family.read = [&] (const Bytes& bytes) {
        Protocol::Message message;
        juce::String error;

        if (! Protocol::decodeMessage (juce::MemoryBlock (bytes.data(), bytes.size()), message, error))
        {
            // Stricter than the check in run, which accepts a refusal that merely begins with a
            // listed text: here the whole error has to be equal.
            for (const auto& text : family.refusals)
                if (error == text)
                    return refused (error);

            return broken ("refused with another text: " + error);
        }

        // The bounds match the twelve seeds above. A new kind of message needs a seed there and a
        // higher limit here, or its valid messages would be reported as broken.
        if (message.kind < 1 || message.kind > 12 || message.data.getSize() > Protocol::maximumTrackChunkSize)
            return broken ("accepted a message out of its rules");

        // A message read re-encodes to the same bytes (the snapshot kind is checked field by field by its own tests).
        juce::MemoryBlock again;
        // Each message is rebuilt from its decoded fields alone. If the decoder accepted a
        // library-changed notice with an extra byte at its end, the rebuilt one would be shorter
        // and the mutant would count as broken.
        switch (message.kind)
        {
            case Protocol::libraryChanged: again = Protocol::encodeLibraryChanged (message.revision); break;
            case Protocol::openTrack: again = Protocol::encodeOpenTrack (message.requestId, message.trackId); break;
            case Protocol::trackOpened: again = Protocol::encodeTrackOpened (message.requestId, message.sessionId, message.length); break;
            case Protocol::readTrack: again = Protocol::encodeReadTrack (message.requestId, message.sessionId, message.position, message.size); break;
            case Protocol::closeTrack: again = Protocol::encodeCloseTrack (message.sessionId); break;
            case Protocol::error: again = Protocol::encodeError (message.requestId, message.text); break;
            case Protocol::snapshotKind:
                if ((int) message.snapshot.tracks.size() != (int) message.snapshot.availability.size())
                    return broken ("a snapshot whose codes do not match its tracks");
                // For a snapshot it is enough that it can be written again; the bytes are not
                // compared.
                again = Protocol::encodeSnapshot (message.snapshot);
                if (again.isEmpty())
                    return broken ("an accepted snapshot cannot be written back");
                return accepted();
            // The other kinds, among them the hello messages, the snapshot request and track data,
            // are accepted without being encoded again.
            default: return accepted();
        }

        // The two kinds that carry text are accepted even when their bytes differ after the round
        // trip; the remaining kinds reaching this point must match byte for byte.
        return again == juce::MemoryBlock (bytes.data(), bytes.size()) || message.kind == Protocol::openTrack || message.kind == Protocol::error
                   ? accepted()
                   : broken ("re-encodes to other bytes");
    };
    run (family);
}

// The application's end of the link after the handshake: every mutant of every kind a plug-in
// could send gets an answer in the link's sentences or is served, and the application keeps
// serving (a hello after each mutant is answered).
TEST_F (KeywiseDocumentFuzzTest, LinkMessagesAtTheApplication)
{
    // The filter is repeated because this test has its own loop instead of calling run. Here the
    // skip stands in the test body and so ends the whole test.
    if (only.isNotEmpty() && ! juce::String ("Link messages at the application").containsIgnoreCase (only))
        GTEST_SKIP() << "not asked for";

    KeywiseLinkSecret secret;
    ASSERT_TRUE (KeywiseLinkSecret::generate (secret));
    const auto database = folder.folder.getChildFile ("agent.sqlite");
    auto track = makeScannedTrack (folder.path ("served.wav"));
    track.portableId.clear(); // the Library gives it one
    // The file has to exist at the track's path, or the open that sets up the session below could
    // not be served.
    writeToneWav (juce::File (track.path));
    ASSERT_TRUE (KeywiseLibrary::storeTracks (database, { track }, {}).succeeded());

    KeywiseLibraryAgent::Options options;
    options.queue.databaseFile = database;
    options.queue.workerCount = 1;
    options.port = 0;
    // Copied into the options, so the local secret is still whole after the options are moved away
    // and can be used by the peer.
    options.secret = secret;
    KeywiseLibraryAgent agent (std::move (options));
    ASSERT_GT (agent.getListeningPort(), 0);

    KeywiseTestAgentPeer peer;
    ASSERT_TRUE (peer.connect (agent.getListeningPort(), secret));

    // A snapshot first, so its track can be opened and read by the mutants of open and read.
    Protocol::Query query;
    query.requestId = 1;
    const auto snapshot = peer.exchange (Protocol::encodeSnapshotRequest (query), Protocol::snapshotKind, 20000);
    ASSERT_TRUE (snapshot.has_value());
    ASSERT_EQ (snapshot->snapshot.tracks.size(), 1u);
    const auto trackId = snapshot->snapshot.tracks[0].portableId;
    // This session stays open for the whole loop, since the seed that reads from it needs a live
    // session to get beyond the refusal of an ended one.
    const auto opened = peer.exchange (Protocol::encodeOpenTrack (2, trackId), Protocol::trackOpened);
    ASSERT_TRUE (opened.has_value());

    query.requestId = 3;
    // The close names the session after the opened one. Closing the real session would end it at
    // the first unmutated or lightly changed close, and later reads would only meet the ended
    // session.
    const std::vector<Bytes> seeds { toBytes (Protocol::encodeHeaderOnly (Protocol::hello)),
                                     toBytes (Protocol::encodeHeaderOnly (Protocol::showApplication)),
                                     toBytes (Protocol::encodeSnapshotRequest (query)),
                                     toBytes (Protocol::encodeOpenTrack (4, trackId)),
                                     toBytes (Protocol::encodeReadTrack (5, opened->sessionId, 0, 4096)),
                                     toBytes (Protocol::encodeCloseTrack (opened->sessionId + 1)),
                                     toBytes (Protocol::encodeError (6, "The plug-in gave up")),
                                     toBytes (Protocol::encodeHeaderOnly (Protocol::helloReply)) };
    const juce::StringArray sentences { Protocol::invalidDataText, Protocol::differentVersionsText, Protocol::invalidSnapshotRequestText,
                                        KeywiseLibraryAgentConnection::trackNotAvailableText, KeywiseLibraryAgentConnection::trackNotOpenedText,
                                        KeywiseLibraryAgentConnection::sessionEndedText, KeywiseLibraryAgentConnection::trackNotReadText,
                                        KeywiseLibraryAgentConnection::invalidPositionText, KeywiseLibraryAgentConnection::unexpectedMessageText };
    const int count = mutants;

    for (int m = 0; m < count; ++m)
    {
        const uint32_t seed = firstSeed + (uint32_t) m;
        KeywiseMutator mutator (seed);
        const auto mutant = mutator.mutate (seeds[(size_t) m % seeds.size()], true);
        // Noted before the mutant is sent, so that none of its answers can arrive uncounted.
        const auto before = peer.count();
        peer.send (juce::MemoryBlock (mutant.data(), mutant.size()));
        const auto reply = peer.exchange (Protocol::encodeHeaderOnly (Protocol::hello), Protocol::helloReply);
        // The peer connects once and does not reconnect, so a mutant that made the application
        // drop the connection fails here as well as one that stopped it from answering.
        ASSERT_TRUE (reply.has_value()) << "no longer served after the mutant of seed " << seed;

        // Only this mutant's answers: copying all of them each time made a long run quadratic.
        for (const auto& message : peer.receivedFrom (before))
            if (message.kind == Protocol::error)
                ASSERT_TRUE (sentences.contains (message.text)) << "seed " << seed << ": " << message.text;
    }

    std::printf ("Link messages at the application: %d mutants, served throughout\n", count);
}
