// Checks of sharing: what a share snapshot shows of a Mix and what it keeps private, and the road
// from a published Mix link to a collection in the Library.

#include "KeywiseTest.h"

#include "KeywiseFactoryTransitionPresets.h"
#include "KeywiseLibraryQuery.h"
#include "KeywiseMixPublication.h"
#include "KeywiseMixShare.h"
#include "KeywiseOnlineSearch.h"
#include "KeywisePathKeys.h"
#include "KeywiseShareText.h"
#include "KeywiseTransitionEvaluation.h"
#include "KeywiseTransitionProvenance.h"
#include "PluginJson.h"
#include "PluginTests.h"

// Tracks and Mixes are built in memory and taken through both directions of sharing: a Mix becomes
// a snapshot and then exported files, and a published answer becomes a collection that is stored
// and queried. The helper at the top supplies the tracks for the snapshot check, each with one key
// throughout, a fixed length and a level analysis, but only composes their paths and creates no
// audio. Callers adjust the returned record before copying it into a library. The import check
// feeds a ready-made answer to the reader, so it needs no server.
KeywiseTrackRecord KeywiseTest::makeShareTestTrack (const juce::File& folder, const juce::String& fileName,
                                                    const juce::String& key, double bpm, double level, double integratedLufs)
{
    KeywiseTrackRecord track;
    track.path = folder.getChildFile (fileName).getFullPathName();
    track.fileName = fileName;
    track.status = "ok";
    track.key = key;
    track.startKey = key;
    track.endKey = key;
    track.bpm = bpm;
    track.durationSeconds = 360.0;

    // Window 0.4 s, hop 0.1 s, percentiles 0.1 and 0.95, gate -70 dB.
    auto& analysis = track.levelAnalysis;
    analysis.setSettings (KeywiseLevelAnalysis::getDetectionSettings());
    analysis.distributionLevelDb = level;
    // The percentiles are fixed offsets from the given level, so each track has the same 9 dB
    // spread. A level of -12 gives -17 and -8.
    analysis.lowerPercentileLevelDb = level - 5.0;
    analysis.upperPercentileLevelDb = level + 4.0;
    analysis.integratedLufs = integratedLufs;
    analysis.momentaryMeasurementCount = 100;
    return track;
}

void KeywiseTest::runShareSnapshotTest()
{
    const auto folder = getWorkingFile ("private-share-fixture");
    const auto exportFile = getWorkingFile ("unit-tests-keywise-share.kwxshare");
    const auto textFile = getWorkingFile ("unit-tests-keywise-share.txt");
    const juce::String recordingUrl ("https://audio.example.com/velqo-fixture/share-mix");

    // The first three tracks cover different sources of identity. This one is fully tagged, so its
    // file name must not matter.
    auto a = makeShareTestTrack (folder, "tagged-source.wav", "C ionian", 124.0, -12.0, -8.0);
    a.identity.artist = "Tagged Artist";
    a.identity.title = "Tagged Source";
    a.identity.trackVersion = "Club Mix";
    // With no tags set, artist, title and version have to come from the file name. The detected
    // tempo is half of the override set next, so the published value shows which of the two was
    // used.
    auto b = makeShareTestTrack (folder, "Filename Artist - Filename Track (Original Mix).wav", "F ionian", 62.05, -14.0, -10.0);
    b.bpmOverride = 124.1;
    // Only the title is tagged here. The artist and the version must come from the file name,
    // while the title found there must lose to the tag.
    auto c = makeShareTestTrack (folder, "Partial Artist - Filename Must Not Replace Title (Radio Edit).wav", "Bb ionian",
                                 123.9, -13.0, -9.0);
    c.identity.title = "Tagged Destination";
    c.endKey = "Bb mixolydian";
    // This track is used only for the direct identity call below and never joins the Mix. Its
    // version already stands at the end of its title, so adding it again would give a doubled
    // suffix.
    auto d = makeShareTestTrack (folder, "Sub-Sonic.wav", "A ionian", 124.0, -13.0, -9.0);
    d.identity.artist = "Tagged Artist";
    d.identity.title = "Sub-Sonic - Original Mix";
    d.identity.trackVersion = "Original Mix";

    expectTrue (shareTrackIdentity (d).title == "Sub-Sonic - Original Mix",
                "expected version metadata already present in the title not to be duplicated");

    // The library holds copies, so later changes to a, b or c would not reach the snapshot. The
    // index maps each path key to a position in this vector, so the order must not change once it
    // is filled.
    const std::vector<KeywiseTrackRecord> library { a, b, c };
    std::map<juce::String, int> index;
    for (size_t i = 0; i < library.size(); ++i)
        index[pathKeyFor (library[i].getReference())] = (int) i;

    KeywiseMixDocument mix;
    mix.name = "Private Working Name";
    mix.targetTrackCount = 3;
    // This profile is in force while the transitions below are authored. It is replaced once they
    // exist, so that authored and current settings can be told apart.
    mix.settings.match.transitionProfile = factoryTransitionProfile (2);
    mix.settings.transitionPresetId = factoryTransitionPresetId (2);
    mix.settings.transitionPresetName = factoryTransitionPresetName (2);
    mix.settings.targetBpm = 124.4;
    mix.sharing.title = "Public Fixture Mix";
    mix.sharing.byline = "Fixture DJ";
    mix.sharing.recordingUrl = recordingUrl;
    // The empty first field leaves the artist to the usual fallback, and only the title is
    // replaced. The override stands as the whole title, so the version from the file name is not
    // added to it.
    mix.sharing.setTrackDisplayOverride (b.getReference(), { {}, "Mix-level Correction - Share Edit" });

    // The slots follow the order of the library vector, which lets the loop below use one index
    // for both.
    for (const auto* track : { &a, &b, &c })
    {
        KeywiseMixPlanner::Slot slot;
        slot.path = track->getReference();
        mix.slots.push_back (slot);
    }

    mix.slots[0].intro = true;
    mix.slots[2].closer = true;

    // The loop starts at 1 because the first slot has no track before it. An approval is kept on
    // the destination slot and names the track it comes from.
    for (size_t i = 1; i < 3; ++i)
    {
        const auto& from = library[i - 1];
        const auto& to = library[i];
        auto& approval = mix.slots[i].incomingApproval;
        approval.approvedIncomingPath = from.getReference();
        // The settings, the profile name and the evaluation are recorded together as they stand
        // now. The summary kept here is what the published text is compared with further down.
        approval.transitionProvenance = makeTransitionProvenance (
            from, to, mix.settings, "Parallel Intervals", 124.4, KeywiseTransitionOrigin::generated,
            evaluateTransition (from, to, mix.settings.match, 124.4, KeywiseTransitionOrigin::generated, {}), 0);
    }

    // Changing the profile after the approvals are made leaves the Mix with a history that differs
    // from its current settings. Without this switch, a snapshot that wrongly explained
    // transitions from current settings could still pass.
    mix.settings.match.transitionProfile = factoryTransitionProfile (4);
    mix.settings.transitionPresetId = factoryTransitionPresetId (4);
    mix.settings.transitionPresetName = "Steady Harmony";

    // The variants of the Mix below share the same tracks and index through this lambda, so a
    // difference in their results comes from the document alone.
    const auto build = [&] (const KeywiseMixDocument& document) {
        return KeywiseMixShare::buildSnapshot (document, library, index, {});
    };

    // Files from an earlier run would satisfy the existence checks after the export even if it
    // wrote nothing.
    exportFile.deleteFile();
    textFile.deleteFile();

    const auto built = build (mix);
    expectTrue (built.error.isEmpty(), "expected a complete Mix to produce a share snapshot: " + built.error);
    // This is a reference into the build result, which therefore has to stay alive for as long as
    // the snapshot is used.
    const auto& s = built.snapshot;

    expectTrue (s.title == "Public Fixture Mix" && s.byline == "Fixture DJ" && s.recordingUrl == recordingUrl
                    && s.tracks.size() == 3,
                "expected public Mix details, its recording URL, and every ordered track in the snapshot");
    expectTrue (s.tracks[0].artist == "Tagged Artist" && s.tracks[0].title == "Tagged Source (Club Mix)",
                "expected embedded TagLib identity and version to populate a single editable share title");
    expectTrue (s.tracks[1].artist == "Filename Artist" && s.tracks[1].title == "Mix-level Correction - Share Edit",
                "expected filename fallback followed by field-level Mix overrides");
    expectTrue (s.tracks[2].artist == "Partial Artist" && s.tracks[2].title == "Tagged Destination (Radio Edit)",
                "expected partial tagged identity to retain its title while filename parsing completes the single share title");
    // Exact comparison is intended, because these tempos should pass through unchanged. The second
    // track must show its override of 124.1 and not the detected 62.05.
    expectTrue (s.tracks[1].bpm == 124.1 && s.tracks[2].bpm == 123.9,
                "expected Mix sharing to publish corrected or detected decimal BPM as the used track tempo");
    // The first track keeps one key, so start and end agree. The third moves from Bb ionian to Bb
    // mixolydian, and its display text must contain the right arrow U+2192 between the two.
    expectTrue (s.tracks[0].startKey == Re3Key::fromText ("C ionian") && s.tracks[0].endKey == Re3Key::fromText ("C ionian")
                    && s.tracks[2].startKey == Re3Key::fromText ("Bb ionian")
                    && s.tracks[2].endKey == Re3Key::fromText ("Bb mixolydian")
                    && s.tracks[2].key.containsChar ((juce::juce_wchar) 0x2192),
                "expected the share model to retain typed start and end key states while preserving the established public display field");
    // The settings ask for 124.4 BPM while the snapshot must hold exactly 124.0, so the fraction
    // may not reach the published value. The profile must be the one recorded with the
    // transitions, not the one selected since.
    expectTrue (s.strategy.transitionProfile == "Parallel Intervals" && s.mixBpm.has_value() && *s.mixBpm == 124.0
                    && s.mixBusGainDb.has_value(),
                "expected the path-free snapshot to materialize the rounded Mix strategy and complete gain guidance");

    // Changing a copy keeps this option out of the snapshot that the later text and export checks
    // use.
    auto halfDouble = mix;
    halfDouble.settings.match.includeHalfDoubleTime = true;
    const auto halfDoubleBuilt = build (halfDouble);
    expectTrue (halfDoubleBuilt.error.isEmpty() && halfDoubleBuilt.snapshot.strategy.bpm.contains ("half/double-time"),
                "expected a published Mix strategy to disclose that contextual BPM relationships were enabled");

    expectTrue (s.tracks[1].incomingTransition.isNotEmpty() && s.tracks[2].incomingTransition.isNotEmpty(),
                "expected listener-facing incoming transition explanations to be materialized");
    // Equality with the stored summary shows that the text is carried over from the approval. A
    // check for non-empty text alone would also accept an explanation worked out again from the
    // current profile.
    expectTrue (s.tracks[1].incomingTransition == mix.slots[1].incomingApproval.transitionProvenance->summary
                    && s.tracks[2].incomingTransition == mix.slots[2].incomingApproval.transitionProvenance->summary,
                "expected publication to use the authored edge explanations even when the current transition profile no longer accepts them");

    const auto& text = s.tracklistText;
    // A build with a product page closes the text with its label and address; one without ends
    // with the last track.
    const auto closing = productPageUrl().isNotEmpty() ? "\n\nKeywise DJ:\n" + productPageUrl() + "\n"
                                                       : juce::String ("\n03. Partial Artist - Tagged Destination (Radio Edit)\n");
    // The title, the byline and the heading are matched at the start, and the closing text at the
    // end, so anything added before or after them fails. Track numbers are padded to two digits.
    expectTrue (text.startsWith ("Public Fixture Mix\nby Fixture DJ\n\nTracklist")
                    && text.contains ("01. Tagged Artist - Tagged Source (Club Mix)")
                    && text.contains ("02. Filename Artist - Mix-level Correction - Share Edit")
                    && text.endsWith (closing) && ! text.contains ("Created with Velqo Keywise DJ"),
                "expected the plaintext generator to surface the title and byline with a numbered tracklist and product link only");

    // The searches below run over the whole serialized text, so a forbidden word is found whether
    // it appears as a property name or inside a value.
    const auto json = PluginJson::toString (writeShareExportDocument (s));
    const auto containsAll = [&json] (std::initializer_list<juce::String> parts) {
        return std::all_of (parts.begin(), parts.end(), [&json] (const juce::String& part) { return json.contains (part); });
    };
    const auto containsAny = [&json] (std::initializer_list<juce::String> parts) {
        return std::any_of (parts.begin(), parts.end(), [&json] (const juce::String& part) { return json.contains (part); });
    };

    expectTrue (containsAll ({ "velqo-keywise-dj-share", "incomingTransition", "recordingUrl", recordingUrl, "tracklistText" })
                    && ! containsAny ({ "trackVersion", "planning", "keyAnalysis", "keyProfiles", "levelAnalysis", "bpmAccuracyPercent" }),
                "expected a versioned, upload-ready publication envelope limited to reviewed public track details");
    expectTrue (! containsAny ({ folder.getFullPathName(), "excludedPaths", "approvedIncomingPath", "locked" }),
                "expected the publication snapshot to exclude local paths and private planner state");
    // Steady Harmony is the name of the preset chosen after authoring, so finding it in the export
    // would mean that current settings had leaked into the publication.
    expectTrue (! containsAny ({ "Current settings", "No compatible profile match", "Steady Harmony" }),
                "expected current-setting mismatch diagnostics to remain private app tooltip detail rather than public Mix content");

    auto plainHttp = mix;
    // Everything after "https" is kept, which begins with "://", and "http" is put in front. Only
    // the scheme changes, so a refusal cannot be due to another part of the address.
    plainHttp.sharing.recordingUrl = "http" + recordingUrl.fromFirstOccurrenceOf ("https", false, false);
    const auto refused = build (plainHttp);
    expectTrue (refused.error.containsIgnoreCase ("HTTPS"), "expected a non-HTTPS recording URL to be rejected before publication");

    auto iterative = mix;
    // One approval now names a different profile from the other. Two distinct names turn the
    // strategy into a list marked as iterative, where a single shared name is shown alone.
    iterative.slots[2].incomingApproval.transitionProvenance->transitionProfileName = "Steady Harmony";
    const auto iterativeBuilt = build (iterative);
    expectTrue (iterativeBuilt.error.isEmpty()
                    && iterativeBuilt.snapshot.strategy.transitionProfile == "Iterative: Parallel Intervals, Steady Harmony",
                "expected a published Mix authored across multiple profiles to describe that history without relabeling individual transitions");

    // Only the path for the JSON file is passed in. The text file is expected beside it with the
    // same base name and a .txt extension, which is why textFile was named that way at the start.
    const auto exportError = KeywiseMixShare::exportFiles (s, exportFile);
    expectTrue (exportError.isEmpty() && exportFile.existsAsFile() && textFile.existsAsFile(),
                "expected snapshot save to emit JSON and plaintext review files: " + exportError);

    juce::MemoryBlock saved;
    // The bytes are read as they lie on disk, so line endings converted during the save would make
    // the comparison fail.
    textFile.loadFileAsData (saved);
    expectTrue (saved.toString() == text, "expected the saved plaintext artifact to match the clipboard form exactly");

    exportFile.deleteFile();
    textFile.deleteFile();
}

void KeywiseTest::runMixLinkCollectionImportTest()
{
    const auto database = getWorkingFile ("unit-tests-keywise-mix-collection-import.sqlite");
    const juce::String publicationId ("published_mix_fixture_1234567890");
    const juce::String link ("https://mixes.example.com/mix/?id=" + publicationId);
    // The host and the id match the valid link and only the path differs, so the later rejection
    // has to come from the path.
    const juce::String otherLink ("https://mixes.example.com/not-a-mix/?id=" + publicationId);
    const KeywiseKeyProfile profile { KeyContourType::ecma418, 83.0 };
    const auto arrow = juce::String::charToString ((juce::juce_wchar) 0x2192);

    // Every call builds a fresh answer, so one case can edit its own without touching another. The
    // flag changes the order of the tracks and nothing else about them.
    const auto makePublishedMixFixture = [&] (bool reversed) {
        KeywiseMixShare::Snapshot snapshot;
        snapshot.title = "Imported Night Drive";
        snapshot.byline = "Fixture DJ";
        snapshot.strategy.keyProfile = profile.toDisplayText();

        KeywiseMixShare::SnapshotTrack shifted;
        shifted.artist = "First Artist";
        shifted.title = "Shifted Track";
        shifted.key = "Dm dorian";
        shifted.bpm = 110.0;
        shifted.durationSeconds = 240.0;
        // The published key already includes this shift. Taking two semitones off D gives C, so Dm
        // dorian must import as Cm dorian, while the tempo stays at 110.
        shifted.pitchShiftSemitones = 2;

        KeywiseMixShare::SnapshotTrack changing;
        changing.artist = "Second Artist";
        changing.title = "Changing Track";
        // One text carries both keys with an arrow between them, and the importer has to split it
        // into a start key and an end key.
        changing.key = "F ionian " + arrow + " G mixolydian";
        changing.bpm = 124.0;
        changing.durationSeconds = 300.0;

        snapshot.tracks = reversed ? std::vector<KeywiseMixShare::SnapshotTrack> { changing, shifted }
                                   : std::vector<KeywiseMixShare::SnapshotTrack> { shifted, changing };
        // Positions count from 1 and are set only after the order is chosen, so the same track has
        // position 1 in one fixture and 2 in the other.
        for (size_t i = 0; i < snapshot.tracks.size(); ++i)
            snapshot.tracks[i].position = (int32_t) i + 1;

        auto* answer = new juce::DynamicObject();
        answer->setProperty ("status", "published");
        answer->setProperty ("canonicalUrl", link);
        answer->setProperty ("snapshot", writeShareSnapshot (snapshot));
        // The var takes shared ownership of the object made with new, so nothing has to delete it.
        return juce::var (answer);
    };

    // The returned pointer leads into the result's own tracks and is valid only while that result
    // lives unchanged. A title that is not found gives null, so callers must test before using it.
    const auto findTitled = [] (const KeywiseMixPublication::ImportResult& result, const juce::String& title) {
        for (const auto& track : result.tracks)
            if (track.track.identity.title == title)
                return &track;

        // The cast gives both return statements the same pointer type, which the deduced return
        // type of the lambda requires.
        return static_cast<const KeywiseLibrary::CollectionTrack*> (nullptr);
    };

    removeTestDatabase (database);
    const auto r1 = readPublishedMix (link, makePublishedMixFixture (false));

    expectTrue (! r1.cancelled && r1.error.isEmpty(),
                "expected a public Mix response to convert into a shared collection: " + r1.error);
    expectTrue (r1.publicationId == publicationId && r1.canonicalUrl == link,
                "expected the imported collection to retain its public Mix identity");
    // The collection id is a fixed prefix followed by the publication id. It does not depend on
    // the title or the tracks, which is what lets a second import find the same collection.
    expectTrue (r1.collection.id == "published-mix-" + publicationId && r1.collection.name == "Imported Night Drive"
                    && r1.collection.trackCount == 2,
                "expected one stable collection identity and title from the published Mix");
    expectTrue (r1.tracks.size() == 2 && r1.tracks[0].track.path.isEmpty() && r1.tracks[0].track.identity.artist == "First Artist"
                    && r1.tracks[0].track.identity.title == "Shifted Track",
                "expected import to retain only path-free public track identity");

    const auto& first = r1.tracks[0].track;
    expectTrue (first.key == "Cm dorian" && first.startKey == "Cm dorian" && first.bpm == 110.0,
                "expected import to reverse the published pitch shift while preserving native BPM");
    expectTrue (r1.tracks[1].track.startKey == "F ionian" && r1.tracks[1].track.endKey == "G mixolydian",
                "expected import to preserve a published split-track key contour");
    // The published key arrives as a finished value, so there is one key profile entry and no
    // analysis from which another key could be worked out.
    expectTrue (! first.keyAnalysis.isValid() && first.keyProfiles.size() == 1,
                "expected import to use one materialized published key context without raw analysis evidence");

    auto future = makePublishedMixFixture (false);
    // The nested objects are shared by reference, so this edit changes the answer held in future.
    // The profile name is one the reader should not know, and the key must still import, with the
    // pitch shift taken off as before.
    future["snapshot"]["strategy"].getDynamicObject()->setProperty ("keyProfile", "future-profile");
    const auto r2 = readPublishedMix (link, future);
    expectTrue (! r2.cancelled && r2.error.isEmpty() && ! r2.tracks.empty() && r2.tracks[0].track.key == "Cm dorian",
                "expected an unknown published key profile to import quietly using its fixed published key");

    const auto r3 = readPublishedMix (link, makePublishedMixFixture (true));
    const auto* inFirst = findTitled (r1, "Shifted Track");
    const auto* inReversed = findTitled (r3, "Shifted Track");
    // Both pointers are tested before their ids are compared. The track stands first in one answer
    // and second in the other, so an id derived from its position would differ.
    expectTrue (! r3.cancelled && r3.error.isEmpty() && inFirst != nullptr && inReversed != nullptr && inFirst->id == inReversed->id,
                "expected public identity rather than Mix position to provide a stable imported track ID");

    const auto r4 = readPublishedMix (otherLink, makePublishedMixFixture (false));
    expectTrue ((r4.cancelled || r4.error.isNotEmpty()) && r4.error.containsIgnoreCase ("canonical"),
                "expected import to reject a non-Mix URL without fetching its host");

    // The first import is the one stored here. The reversed one is kept for the second store at
    // the end.
    const auto stored = KeywiseLibrary::storeSharedCollection (database, r1.collection, r1.tracks, {});
    expectTrue (! stored.cancelled && stored.error.isEmpty(), "expected the published Mix collection to persist: " + stored.error);

    KeywiseLibrary::QueryOptions options;
    options.databaseFile = database;
    // The filter is a prefix followed by the collection id, so the query returns the tracks of
    // this collection alone and the expected count is exactly two.
    options.groupFilters.add ("kwx-shared-collection:" + r1.collection.id);
    // The query names a key model and a profile of its own. The imported tracks have no analysis
    // to apply them to, so the key must come back as it was published.
    options.keyModel = 1;
    options.keyProfile = makeKeyProfileList()[1];
    const auto query = KeywiseLibrary::queryLibrary (options);
    expectTrue (! query.cancelled && query.error.isEmpty() && query.count == 2,
                "expected published Mix tracks in the shared Library catalog: " + query.error);

    if (query.tracks.size() == 2)
    {
        const KeywiseTrackRecord* shifted = nullptr;
        for (const auto& track : query.tracks)
            if (shifted == nullptr && track.identity.title == "Shifted Track")
                shifted = &track;

        expectTrue (shifted != nullptr && shifted->isSharedCollectionTrack() && shifted->path.isEmpty()
                        && shifted->key == "Cm dorian" && ! shifted->keyAnalysis.isValid(),
                    "expected one materialized published key to remain usable without private key-analysis evidence");

        // The key is asked for as the planner would use it, over the whole track. A root of at
        // least 0 and a mode other than -1 show that the text was understood as a real key.
        const auto incoming = shifted->incomingKey (KeywiseKeyMatchingScope::wholeTrack, 0);
        expectTrue (shifted->keyModel == 1 && incoming.root >= 0 && incoming.mode != -1,
                    "expected the fixed published key to participate in compatibility planning without being reinterpreted from unavailable evidence");

        // Passing true includes the query parameters in the text, which is where the search words
        // are looked for. Single words are checked because spaces between them are escaped in an
        // address.
        const auto search = soundCloudSearchUrl (shifted->identity, shifted->fileName).toString (true);
        expectTrue (search.contains ("First") && search.contains ("Shifted"),
                    "expected imported public identity to support the existing Find Online workflow");
    }

    // The database still holds the first import, and this one has the same collection id with its
    // tracks in the other order. One collection must remain afterwards; two would mean that the
    // store added it without replacing the old one.
    const auto restored = KeywiseLibrary::storeSharedCollection (database, r3.collection, r3.tracks, {});
    const auto collections = KeywiseLibrary::listSharedCollections (database);
    expectTrue (! restored.cancelled && restored.error.isEmpty() && collections.error.isEmpty() && collections.collections.size() == 1,
                "expected explicit reimport of one publication to replace its collection rather than duplicate it");

    removeTestDatabase (database);
}
