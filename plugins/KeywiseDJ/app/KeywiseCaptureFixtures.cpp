/*
 * Builds a complete, repeatable Library from a fixed table. For each table row it writes a silent
 * WAV file, tags it and makes a record whose musical facts come from the table instead of from
 * analysis. The records then go to the database, followed by the Gems and last the Mixes, which
 * read the Gems back. Rows are addressed by position throughout, so the table's order ties the
 * steps together. The first failure stops the build with its sentence in "error", and what was
 * written before stays in the folder.
 */
#include "KeywiseCaptureFixtures.h"

#include "KeywiseBpmMatch.h"
#include "KeywiseFactoryTransitionPresets.h"
#include "KeywiseLibrary.h"
#include "KeywiseLibraryGroup.h"
#include "KeywiseLibrarySavedGem.h"
#include "KeywiseLibraryWriteResult.h"
#include "KeywiseMixCatalog.h"
#include "KeywiseMixDocument.h"
#include "KeywiseMixShare.h"
#include "KeywiseMixPlanner.h"
#include "KeywisePathKeys.h"
#include "KeywiseShareText.h"
#include "KeywiseTrackRecordBuilders.h"
#include "KeywiseTrackRows.h"
#include "KeywiseTransitionEvaluation.h"
#include "KeywiseTransitionProvenance.h"
#include "PluginCommandLine.h"

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <cmath>
#include <map>

namespace
{
// source and destination are zero-based positions in getTracks(): { 0, 1, 5 } leads from "Night
// Transit" to "Glass Horizon" with rank 5.
struct Gem
{
    int source, destination, rank;
};

// strategy is both the share file's base name and the word that selectedShareStrategy() returns,
// so the two places must spell it alike. tracks is the number of tracks asked of the planner.
struct DemoMix
{
    const char* name;
    const char* strategy;
    KeywiseFactoryTransitionPreset preset;
    int tracks;
};

const Gem gems[] { { 0, 1, 5 }, { 0, 9, 3 }, { 2, 3, 4 }, { 5, 6, 5 } };

const DemoMix demoMixes[] { { "General Purpose Arc", "general-purpose", 0, 6 },
                            { "Parallel Intervals Study", "parallel-intervals", 2, 3 },
                            { "Steady Harmony Study", "steady-harmony", 4, 2 } };

// Serves the WAV files and the sample counts in the records alike.
constexpr double captureSampleRate = 44100.0;

// The key text and keycode are stored as given, while the root and mode names come from the parsed
// key. The two arguments must therefore describe the same key.
KeywiseKeyResult makeKeyResult (const Re3Key& key, const juce::String& keyText, const juce::String& keycode, int accuracy)
{
    KeywiseKeyResult result;
    result.keyText = keyText;
    result.keycode = keycode;
    result.rootName = key.getRootName (true);
    result.modeName = key.getModeName();
    result.rootValue = key.root;
    result.accuracyPercent = accuracy;
    return result;
}

// Cancellation is tested first, so that a cancelled write is reported as such whatever its error
// text holds.
juce::String writeError (const KeywiseLibrary::WriteResult& result)
{
    if (result.cancelled)
        return "The capture Library write was cancelled";

    return result.error;
}

juce::StringArray captureArguments()
{
    juce::StringArray arguments;

    for (const auto& argument : getProcessArguments().arguments)
        arguments.add (argument.text);

    return arguments;
}

// The request is built on the address of the records, so the vector must outlive it and stay
// unchanged while the planner works. The other values are copied from the document, which must
// have its settings and target count before this call.
KeywiseMixPlanner::Request makeRequest (const std::vector<KeywiseTrackRecord>& records, const KeywiseMixDocument& document)
{
    KeywiseMixPlanner::Request request (&records);
    request.matchSettings = document.settings.match;
    request.groupIds = document.settings.groupIds;
    request.mixBpm = document.settings.targetBpm;
    request.keyChangePolicy = document.settings.keyChangePolicy;
    request.searchMode = document.settings.searchMode;
    request.targetTrackCount = document.targetTrackCount;
    return request;
}
} // namespace

// The order is part of the data: the Gems, the slots of "Late Night Arc" and the portable ids all
// use positions in this list. Inserting or moving a row changes what they refer to, so new rows
// belong at the end. The list is built once, at the first call.
const std::vector<KeywiseCaptureFixtures::Track>& KeywiseCaptureFixtures::getTracks()
{
    // The rows cover different cases. "Violet Circuit" ends in another key than it starts in,
    // "Afterimage" has a tempo of 62 with a manual 124, and "Slow Orbit" has the rating 0. The
    // last four rows have no artist, title or version, so their files stay untagged and only the
    // file name tells what they are.
    static const std::vector<Track> tracks {
        { "Music/Aster Vale/Night Transit", "Night Transit.wav", "Aster Vale", "Night Transit", "Extended Mix", "capture-club",
          "C ionian", "08B", "", "", 358.0, 124.0, 0.0, -12.8, -8.1, 5, 91, 94 },
        { "Music/Nova Ray/Glass Horizon", "Glass Horizon.wav", "Nova Ray", "Glass Horizon", "", "capture-club",
          "G ionian", "09B", "", "", 378.0, 124.1, 0.0, -13.6, -8.8, 4, 88, 92 },
        { "Music/Mira Vector/Parallel Lights", "Parallel Lights.wav", "Mira Vector", "Parallel Lights", "Original Mix", "capture-club",
          "D ionian", "10B", "", "", 368.0, 123.9, 0.0, -11.9, -7.1, 5, 93, 95 },
        { "Music/Sable North/Violet Circuit", "Violet Circuit.wav", "Sable North", "Violet Circuit", "", "capture-club",
          "D dorian", "08D", "A dorian", "09D", 392.0, 124.2, 0.0, -14.7, -9.9, 2, 84, 90 },
        { "Music/Arc Runner/Afterimage", "Afterimage.wav", "Arc Runner", "Afterimage", "Club Mix", "capture-club",
          "A dorian", "09D", "", "", 343.0, 62.0, 124.0, -13.2, -8.5, 4, 90, 93 },
        { "Music/Luma Drift/Gravity Bloom", "Gravity Bloom.wav", "Luma Drift", "Gravity Bloom", "Original Mix", "capture-club",
          "E dorian", "01D", "", "", 385.0, 124.1, 0.0, -12.4, -7.8, 3, 89, 91 },
        { "Music/Arc Runner/Afterimage", "Arc Runner - Neon Tide.wav", "", "", "", "capture-club",
          "E dorian", "01D", "", "", 374.0, 124.0, 0.0, -13.9, -9.1, 5, 95, 96 },
        { "Music/Sable North/Violet Circuit", "Sable North - Slow Orbit (Dub Mix).wav", "", "", "", "capture-warmup",
          "B dorian", "02D", "", "", 406.0, 124.2, 0.0, -15.1, -10.4, 0, 82, 89 },
        { "Music/Mira Vector/Parallel Lights", "Mira Vector - Midnight Current.wav", "", "", "", "capture-warmup",
          "E mixolydian", "11M", "", "", 361.0, 123.8, 0.0, -12.1, -7.4, 4, 87, 94 },
        { "Music/Aster Vale/Night Transit", "Aster Vale - Dawn Relay (Radio Edit).wav", "", "", "", "capture-warmup",
          "A dorian", "09D", "", "", 350.0, 124.0, 0.0, -14.2, -9.5, 4, 86, 92 },
    };
    return tracks;
}

bool KeywiseCaptureFixtures::writeCaptureAudioFile (const juce::File& file, juce::String& error)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
    std::unique_ptr<juce::AudioFormatWriter> writer;

    if (stream->openedOk())
    {
        // A JUCE file stream opens an existing file at its end. Going to 0 before truncating
        // empties it, as truncate() cuts at the current position.
        stream->setPosition (0);
        stream->truncate();
        writer.reset (wav.createWriterFor (stream.get(), captureSampleRate, 2, 16, {}, 0));
    }

    // Covers both a file that did not open and a format the writer refused. The stream still
    // belongs to this function here and is freed on return.
    if (writer == nullptr)
    {
        error = "Could not create " + file.getFullPathName();
        return false;
    }

    stream.release();                           // the writer owns it
    juce::AudioBuffer<float> silence (2, 4410); // 0.1 s
    silence.clear();

    // The writer completes the WAV header and closes the file when it is destroyed on return.
    // Tagging and hashing must therefore wait until this function has ended.
    if (! writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples()))
    {
        error = "Could not create " + file.getFullPathName();
        return false;
    }

    return true;
}

// Must run on a finished audio file and before the record is made, because tagging changes the
// file's bytes and with them its hash and size.
bool KeywiseCaptureFixtures::writeCaptureTags (const juce::File& file, const Track& fixture, juce::String& error)
{
    // The table's texts are read as UTF-8 explicitly, since a plain char pointer given to
    // juce::String is meant for ASCII only.
    const juce::String artist (juce::CharPointer_UTF8 (fixture.artist)), title (juce::CharPointer_UTF8 (fixture.title)),
        version (juce::CharPointer_UTF8 (fixture.version));

    if (artist.isEmpty() && title.isEmpty() && version.isEmpty())
        return true;

    TagLib::FileRef reference (file.getFullPathName().toRawUTF8());

    if (reference.isNull() || reference.file() == nullptr)
    {
        error = "TagLib could not open " + file.getFullPathName();
        return false;
    }

    auto properties = reference.file()->properties();
    // Empty values are left out instead of written as empty tags: "Glass Horizon" has no version
    // and so gets no SUBTITLE.
    const auto set = [&properties] (const char* name, const juce::String& value) {
        if (value.isNotEmpty())
            properties.replace (name, TagLib::StringList (TagLib::String (value.toRawUTF8(), TagLib::String::UTF8)));
    };

    set ("ARTIST", artist);
    set ("TITLE", title);
    set ("SUBTITLE", version);
    reference.file()->setProperties (properties);

    if (! reference.save())
    {
        error = "TagLib could not save capture metadata to " + file.getFullPathName();
        return false;
    }

    return true;
}

// Mixes two sources: hash, size, times and identity are read from the file on disk, while length,
// key, level and tempo come from the table. The file must be written and tagged before the call.
KeywiseTrackRecord KeywiseCaptureFixtures::makeCaptureTrackRecord (const juce::File& file, const Track& fixture, int index)
{
    auto record = makeTrackRecordForFile (file, "ok");
    record.contentHash = computeContentHash (file);
    // Counts from 1 with two digits: index 0 gives "capture-track-01" and index 9
    // "capture-track-10".
    record.portableId = "capture-track-" + juce::String (index + 1).paddedLeft ('0', 2);
    record.path = file.getFullPathName();
    record.fileName = file.getFileName();
    record.parentPath = file.getParentDirectory().getFullPathName();
    record.extension = file.getFileExtension();
    record.groupId = fixture.groupId;
    record.personalRating = fixture.rating;

    const auto modified = file.getLastModificationTime().toMilliseconds();
    record.fileSize = file.getSize();
    record.modifiedTimeMs = juce::jmax ((juce::int64) 0, modified);
    record.scannedTimeMs = record.modifiedTimeMs;
    record.status = "ok";

    // The facts of the track it stands for, not of the short silent file.
    record.sampleRate = captureSampleRate;
    record.numChannels = 2;
    // "Night Transit" lasts 358 s, which gives 358 x 44100 = 15787800 samples, although its file
    // holds only 4410.
    record.lengthInSamples = (juce::int64) std::llround (fixture.durationSeconds * captureSampleRate);
    record.durationSeconds = fixture.durationSeconds;
    record.identity = readTrackIdentityFromTags (record.path);

    const auto parsed = Re3Key::fromText (fixture.key);
    const Re3Key key (parsed.root, parsed.mode);
    KeywiseKeyProfileResult result;
    result.profile = KeywiseKeyProfile { KeyContourType::ecma418, 83.0 };
    result.keyResult = makeKeyResult (key, fixture.key, fixture.keycode, fixture.keyAccuracyPercent);
    // A track keeps one key from start to end unless the table names an end key. "Violet Circuit"
    // does: it starts in D dorian (08D) and ends in A dorian (09D).
    result.keyStartResult = result.keyResult;
    result.keyEndResult = result.keyResult;

    if (juce::String (fixture.endKey).isNotEmpty())
    {
        result.keyEndResult.keyText = fixture.endKey;
        result.keyEndResult.keycode = fixture.endKeycode;
    }

    record.setActiveKeyResult (result);
    record.keyProfiles.push_back (result);

    auto& level = record.levelAnalysis;
    level.windowSeconds = 0.4;
    level.hopSeconds = 0.1;
    level.lowerPercentile = 0.1;
    level.upperPercentile = 0.95;
    level.absoluteGateDb = -70.0;
    // The percentile levels are set at fixed distances from the table's level: -12.8 dB gives
    // -18.3 dB for the lower and -8.8 dB for the upper one, so lower < level < upper holds for
    // each track.
    level.distributionLevelDb = fixture.levelDb;
    level.lowerPercentileLevelDb = fixture.levelDb - 5.5;
    level.upperPercentileLevelDb = fixture.levelDb + 4.0;
    level.integratedLufs = fixture.lufs;
    // Ten measurements per second, to agree with the hop of 0.1 s above: 358 s gives 3580.
    level.momentaryMeasurementCount = (int32_t) (fixture.durationSeconds * 10.0);

    record.bpm = fixture.bpm;
    record.bpmAccuracyPercent = fixture.bpmAccuracyPercent;

    // The table's 0 for "none" lies outside 40 to 300 and leaves the override unset. "Afterimage"
    // passes with 124 and keeps its 62 as the measured tempo.
    if (fixture.manualBpm >= 40.0 && fixture.manualBpm <= 300.0)
        record.bpmOverride = fixture.manualBpm;

    return record;
}

// Expects the records in the order of getTracks(), as the Gems address them by position without a
// range check. Gems saved before a failure stay in the database.
bool KeywiseCaptureFixtures::saveCaptureGems (const juce::File& databaseFile, const std::vector<KeywiseTrackRecord>& records,
                                              juce::String& error)
{
    for (const auto& gem : gems)
    {
        const auto& source = records[(size_t) gem.source];
        const auto& destination = records[(size_t) gem.destination];
        KeywiseLibrary::SavedGem saved;
        saved.sourcePath = source.path;
        saved.destinationPath = destination.path;
        saved.sourceFileName = source.fileName;
        saved.destinationFileName = destination.fileName;
        saved.keyProfileId = source.activeKeyProfile.toId();
        // The summary is computed by the transition evaluation instead of being written by hand,
        // with default match settings and the source's effective tempo, rounded, as the Mix tempo.
        saved.transitionSummary = evaluateTransition (source, destination, KeywiseMatchSettings(), roundedBpm (source.getEffectiveBpm()),
                                                      KeywiseTransitionOrigin::savedGem, {})
                                      .summary;
        saved.contextJson = "{}";
        saved.rank = gem.rank;

        if (const auto result = KeywiseLibrary::saveSavedGem (databaseFile, saved); ! result.succeeded())
        {
            error = writeError (result);
            return false;
        }
    }

    return true;
}

// Returns an empty string when no view names a share or a strategy, and "Late Night Arc" then
// stays the chosen Mix.
juce::String KeywiseCaptureFixtures::selectedShareStrategy (const juce::StringArray& arguments)
{
    juce::String strategy;

    for (const auto& argument : arguments)
    {
        if (! argument.startsWith ("--captureView="))
            continue;

        // The strategy names are tested after this and may replace the general choice: a view
        // naming both "share" and "steady-harmony" ends as "steady-harmony". A later view that
        // matches nothing keeps the earlier result.
        if (argument.containsIgnoreCase ("share"))
            strategy = "general-purpose";

        if (argument.containsIgnoreCase ("parallel-intervals"))
            strategy = "parallel-intervals";
        else if (argument.containsIgnoreCase ("steady-harmony"))
            strategy = "steady-harmony";
    }

    return strategy;
}

// Creates "Late Night Arc" by hand, then generates, shares and stores the demo Mixes, and finally
// activates one of the four. The Gems must be in the database already, because they are listed
// from there for the share files. The records must be in the order of getTracks().
bool KeywiseCaptureFixtures::createCaptureMixes (const std::vector<KeywiseTrackRecord>& records, juce::String& error)
{
    const auto dataFolder = getAppDataDirectory();
    KeywiseMixCatalog catalog (dataFolder);
    std::map<juce::String, int> pathKeyIndex;

    for (size_t i = 0; i < records.size(); ++i)
        pathKeyIndex[pathKeyFor (records[i].getReference())] = (int) i;

    const auto isRecord = [&pathKeyIndex] (const juce::String& path) { return pathKeyIndex.count (pathKeyFor (path)) > 0; };
    // Only for paths that isRecord() accepts. The map's [] would add an unknown path with the
    // value 0 and so return the first track for it.
    const auto recordOf = [&] (const juce::String& path) -> const KeywiseTrackRecord& { return records[(size_t) pathKeyIndex[pathKeyFor (path)]]; };

    KeywiseMixDocument lateNight;
    lateNight.name = "Late Night Arc";
    lateNight.targetTrackCount = 6;
    lateNight.settings.keyModel = 2;
    lateNight.excludedPaths.add (records[7].path);

    // These are track positions in playing order, not slot numbers: slot 3 holds track 5 and slot
    // 5 holds track 3.
    for (const int index : { 0, 1, 2, 5, 4, 3 })
    {
        KeywiseMixPlanner::Slot slot;
        slot.path = records[(size_t) index].path;
        slot.locked = true;
        lateNight.slots.push_back (slot);
    }

    lateNight.slots[0].intro = true;
    // Slot 4, "Afterimage", is the one unlocked slot of this Mix.
    lateNight.slots[4].locked = false;
    lateNight.slots[5].closer = true;
    {
        const auto mixBpm = roundedBpm (records[0].getEffectiveBpm());
        // An approval belongs to the slot that the transition leads into, so the step from track 0
        // to track 1 is kept in slot 1. It repeats the Gem { 0, 1, 5 }, including the rank 5 at
        // the end of the provenance; a change to that Gem has to be made here too.
        auto& approval = lateNight.slots[1].incomingApproval;
        approval.approvedIncomingPath = records[0].path;
        approval.approval = KeywiseIncomingApproval::savedGem;
        approval.transitionProvenance = makeTransitionProvenance (
            records[0], records[1], lateNight.settings, factoryTransitionPresetName (0), mixBpm, KeywiseTransitionOrigin::savedGem,
            evaluateTransition (records[0], records[1], lateNight.settings.match, mixBpm, KeywiseTransitionOrigin::savedGem, {}), 5);
    }

    if (const auto created = catalog.createMix (lateNight); ! created.succeeded())
    {
        error = created.error;
        return false;
    }

    // Read right after createMix(), the active id is taken as that of "Late Night Arc". It is the
    // default unless a share view selects a demo Mix below.
    auto activeMixId = catalog.getActiveMixId();
    const auto arguments = captureArguments();

    const auto selected = selectedShareStrategy (arguments);
    // The share files mark the transitions that are saved Gems, as the Mix page's sharing does.
    const auto savedGems = KeywiseLibrary::listSavedGems (getDefaultLibraryDatabaseFile());

    if (! savedGems.succeeded())
    {
        error = savedGems.error;
        return false;
    }

    for (const auto& demo : demoMixes)
    {
        KeywiseMixDocument document;
        document.name = demo.name;
        document.targetTrackCount = demo.tracks;
        document.settings.keyModel = 2;
        document.settings.match.transitionProfile = factoryTransitionProfile (demo.preset);
        document.settings.transitionPresetId = "factory/" + factoryTransitionPresetKey (demo.preset);
        document.settings.transitionPresetName = factoryTransitionPresetName (demo.preset);
        document.sharing.byline = "Velqo Demo DJ";

        const auto generated = KeywiseMixPlanner::generate (makeRequest (records, document));
        // A usable chain of n slots has n - 1 transitions, for example 6 and 5. Checking this here
        // keeps front(), back() and transitions[i - 1] below within bounds.
        bool complete = ! generated.cancelled && generated.error.isEmpty() && ! generated.slots.empty()
                        && generated.transitions.size() + 1 == generated.slots.size();

        // One transition that the planner did not accept is enough to fail the whole capture, so
        // that no demo Mix shows a rejected step.
        for (const auto& transition : generated.transitions)
            complete = complete && transition.accepted;

        if (! complete)
        {
            error = juce::String (demo.name) + " could not be generated for capture: " + generated.error;
            return false;
        }

        document.slots = generated.slots;
        document.slots.front().locked = true;
        document.slots.front().intro = true;
        document.slots.back().locked = true;
        document.slots.back().closer = true;

        // Starts at 1 because the first slot has no incoming transition. Transition i - 1 leads
        // from slot i - 1 into slot i.
        for (size_t i = 1; i < document.slots.size(); ++i)
        {
            const auto& previous = document.slots[i - 1].path;
            auto& slot = document.slots[i];

            if (! isRecord (slot.path) || ! isRecord (previous))
                continue;

            // A copy, so that it can be moved into the provenance while the generated result stays
            // intact.
            auto evaluation = generated.transitions[i - 1];
            slot.incomingApproval.approvedIncomingPath = previous;
            slot.incomingApproval.transitionProvenance = makeTransitionProvenance (
                recordOf (previous), recordOf (slot.path), document.settings, document.settings.transitionPresetName,
                generated.mixBpm, KeywiseTransitionOrigin::generated, std::move (evaluation), 0);
        }

        // Gives one demo Mix a display title that differs from the track's own: the second track's
        // title gets " - Share Edit" added, for sharing only.
        if (juce::String (demo.strategy) == "general-purpose" && document.slots.size() >= 2 && isRecord (document.slots[1].path))
        {
            const auto identity = shareTrackIdentity (recordOf (document.slots[1].path));
            document.sharing.setTrackDisplayOverride (document.slots[1].path, { {}, identity.title + " - Share Edit" });
        }

        // Taken once slots, approvals and the title override are set, because the snapshot is
        // built from the document as it is at this moment.
        const auto snapshot = KeywiseMixShare::buildSnapshot (document, records, pathKeyIndex, savedGems.gems);

        if (snapshot.error.isNotEmpty())
        {
            error = juce::String (demo.name) + " share snapshot failed: " + snapshot.error;
            return false;
        }

        const auto shareFolder = dataFolder.getChildFile ("share-review");

        // The strategy names the file, for example "share-review/steady-harmony.kwxshare" in the
        // data folder.
        if (auto exported = KeywiseMixShare::exportFiles (snapshot.snapshot, shareFolder.getChildFile (juce::String (demo.strategy) + ".kwxshare"));
            exported.isNotEmpty())
        {
            error = exported;
            return false;
        }

        if (const auto created = catalog.createMix (document); ! created.succeeded())
        {
            error = created.error;
            return false;
        }

        // Must follow this Mix's createMix() directly, while the active id is still its own. An
        // empty selection equals no strategy and keeps the earlier id.
        if (selected == demo.strategy)
            activeMixId = catalog.getActiveMixId();
    }

    // Done last, since the loop above reads each new Mix as the active one. Without this step the
    // last demo Mix would be left active instead of the chosen one.
    if (const auto switched = catalog.switchToMix (activeMixId); ! switched.succeeded())
    {
        error = switched.error;
        return false;
    }

    return true;
}

// Needs an empty state folder and runs in a fixed order: files, groups, tracks, ratings and tempo
// corrections, Gems, Mixes.
bool KeywiseCaptureFixtures::buildCaptureLibrary (juce::String& error)
{
    const auto dataFolder = getAppDataDirectory();
    const auto& fixtures = getTracks();
    std::vector<KeywiseTrackRecord> records;

    for (size_t i = 0; i < fixtures.size(); ++i)
    {
        const auto& fixture = fixtures[i];
        const auto folder = dataFolder.getChildFile ("audio").getChildFile (fixture.folder);

        // Some rows share a folder, such as "Afterimage" and "Neon Tide". Creating one that exists
        // already succeeds.
        if (! folder.createDirectory())
        {
            error = "Could not create " + folder.getFullPathName();
            return false;
        }

        const auto file = folder.getChildFile (fixture.fileName);

        if (! writeCaptureAudioFile (file, error) || ! writeCaptureTags (file, fixture, error))
            return false;

        // One record is added per row, so a record's position equals its row in the table. The
        // Gems and Mixes rely on this.
        records.push_back (makeCaptureTrackRecord (file, fixture, (int) i));
    }

    const auto database = getDefaultLibraryDatabaseFile();
    const std::vector<KeywiseLibrary::Group> groups { { "capture-club", "Club Set", 0, 0, {}, {} },
                                                      { "capture-warmup", "Warmup", 1, 0, {}, {} } };

    // Groups are saved before the tracks, whose records refer to them by id. The ids must match
    // the groupId texts in the table.
    if (const auto saved = KeywiseLibrary::saveGroups (database, groups); saved.error.isNotEmpty())
    {
        error = saved.error;
        return false;
    }

    const KeywiseLibrary::Operation operation;
    // Kept as functions so that each write starts only after the one before it has succeeded. The
    // tracks come first, and the ratings and tempo corrections are then applied to them.
    const std::function<KeywiseLibrary::WriteResult()> writes[] {
        [&] { return KeywiseLibrary::upsertTracks (database, records, buildTrackUpsertSql(), operation, 0); },
        [&] { return KeywiseLibrary::restorePersonalRatings (database, records, operation); },
        [&] { return KeywiseLibrary::restoreBpmOverrides (database, records, operation); }
    };

    for (const auto& write : writes)
        if (const auto result = write(); ! result.succeeded())
        {
            error = writeError (result);
            return false;
        }

    // The order of the two calls matters: createCaptureMixes() lists the Gems that
    // saveCaptureGems() stores. If the Gems fail, no Mix is created.
    return saveCaptureGems (database, records, error) && createCaptureMixes (records, error);
}
