/*
 * Checks how a mix document behaves when its tracklist is edited, and how the loudness of a whole
 * mix is worked out. The document tests build a short tracklist from paths, apply an edit, then
 * check the returned index or count together with the resulting slot order. An approval sits on
 * the later slot of an edge and names the path of the slot before it, so edits that move or insert
 * tracks can make it stale; several tests follow that link. Paths are matched by path key, while
 * document equality compares the stored text. The loudness test needs no document and works on
 * plain pairs of numbers.
 */
#include "KeywiseMixDocument.h"
#include "KeywiseMixLoudness.h"
#include "KeywisePathKeys.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Slot = KeywiseMixPlanner::Slot;

// Fills in nothing but the path of a slot, so roles, locks, approvals and exclusions start at
// their defaults. The paths are stored as written, which lets a test hold two spellings of one
// file.
KeywiseMixDocument documentWithSlots (std::initializer_list<const char*> paths)
{
    KeywiseMixDocument document;

    for (const auto* path : paths)
    {
        Slot slot;
        slot.path = path;
        document.slots.push_back (slot);
    }

    return document;
}

// Returns the stored texts in slot order, so one comparison checks order, length and spelling at
// once.
juce::StringArray pathsOf (const KeywiseMixDocument& document)
{
    juce::StringArray paths;

    for (const auto& slot : document.slots)
        paths.add (slot.path);

    return paths;
}

// The destination has to be the path of the slot that will carry this provenance: normalise drops
// an approval whose provenance names another destination.
KeywiseTransitionProvenance provenanceInto (const juce::String& destination)
{
    KeywiseTransitionProvenance provenance;
    provenance.summary = "Manual placement";
    provenance.transitionProfileName = "General Purpose";
    provenance.destinationPath = destination;
    return provenance;
}

// Writes the approval straight into the slot without checking that the predecessor really comes
// before it. Tests rely on this to set up stale edges as well as valid ones.
void approve (Slot& slot, const juce::String& predecessor, int kind, bool withProvenance)
{
    slot.incomingApproval.approvedIncomingPath = predecessor;
    slot.incomingApproval.approval = kind;

    if (withProvenance)
        slot.incomingApproval.transitionProvenance = provenanceInto (slot.path);
}
} // namespace

TEST (KeywiseMixDocument, EqualityComparesStoredTextsNotPathKeys)
{
    EXPECT_EQ (KeywiseMixDocument(), KeywiseMixDocument());
    EXPECT_EQ (KeywiseMixDocument().settings, KeywiseMixSettings());

    // Two spellings of one file make different documents, although they share a path key.
    auto plain = documentWithSlots ({ "/music/a.wav" });
    auto dotted = documentWithSlots ({ "/music/./a.wav" });
    // Asserted first, because the inequality below shows that equality ignores path keys only if
    // both spellings do share one.
    ASSERT_EQ (pathKeyFor ("/music/a.wav"), pathKeyFor ("/music/./a.wav"));
    EXPECT_NE (plain, dotted);

    auto provenance = plain;
    approve (provenance.slots[0], "/music/b.wav", KeywiseIncomingApproval::savedGem, true);
    auto otherProvenance = provenance;
    // Changes a single field deep inside the optional provenance, so equality has to compare its
    // contents and not just whether it is present.
    otherProvenance.slots[0].incomingApproval.transitionProvenance->gemRank = 2;
    EXPECT_NE (provenance, otherProvenance);

    auto sharing = plain;
    sharing.sharing.publication.pending = true;
    EXPECT_NE (plain, sharing);
}

TEST (KeywiseMixDocument, ExclusionsAndTheSourcePool)
{
    auto document = documentWithSlots ({ "/m/a.wav", "/m/b.wav" });
    document.excludedPaths = { "/m/x.wav", "" };
    document.slots[0].excludedPaths = { "/m/./x.wav", "/m/y.wav" };
    document.slots[1].excludedPaths = { "/m/y.wav" };

    // Each key once, in the place of its first occurrence; empty paths skipped.
    EXPECT_EQ (document.getExcludedPathKeys(), juce::StringArray ({ "/m/x.wav", "/m/y.wav" }));
    EXPECT_TRUE (document.hasExclusions());
    // Counts stored entries, not distinct keys: 2 on the document, 2 on the first slot and 1 on
    // the second give 5, including the empty path and the repeats.
    EXPECT_EQ (document.countExclusions(), 5);

    // Clears the document's list and the slots' own lists, and returns the same count of stored
    // entries. The slots themselves stay.
    EXPECT_EQ (document.clearExclusions(), 5);
    EXPECT_FALSE (document.hasExclusions());
    EXPECT_EQ (document.slots.size(), 2u);

    document.sourcePlaylistPaths = { "/m/a.wav" };
    EXPECT_EQ (document.playlistSourcePaths(), document.sourcePlaylistPaths);
    // The setting gates the pool: with it off, the getter returns an empty list whatever paths are
    // stored.
    document.settings.useSourcePlaylist = false;
    EXPECT_TRUE (document.playlistSourcePaths().isEmpty());
}

TEST (KeywiseMixDocument, RolesMoveOrCutTheTracklist)
{
    auto intro = documentWithSlots ({ "/m/a.wav", "/m/b.wav", "/m/c.wav", "/m/d.wav" });
    // Making slot 2 the intro moves it to the front and shifts a and b down by one. The return
    // value is the new index, here 0, and the slot becomes locked.
    EXPECT_EQ (intro.setIntro (2, true), 0);
    EXPECT_EQ (pathsOf (intro), juce::StringArray ({ "/m/c.wav", "/m/a.wav", "/m/b.wav", "/m/d.wav" }));
    EXPECT_TRUE (intro.slots[0].intro && intro.slots[0].locked);
    // Four slots have indices 0 to 3, so 4 is out of range and gives -1.
    EXPECT_EQ (intro.setIntro (4, true), -1);

    auto closer = documentWithSlots ({ "/m/a.wav", "/m/b.wav", "/m/c.wav", "/m/d.wav" });
    // The lock on c shows that the cut made by a closer also removes locked slots.
    closer.slots[2].locked = true;
    // A closer ends the mix where it stands: slot 1 keeps its index and everything after it is
    // dropped.
    EXPECT_EQ (closer.setCloser (1, true), 1);
    EXPECT_EQ (pathsOf (closer), juce::StringArray ({ "/m/a.wav", "/m/b.wav" }));
    EXPECT_TRUE (closer.slots[1].closer && closer.slots[1].locked);
    // Clearing the role still returns the slot's index, but the tracks cut earlier do not come
    // back.
    EXPECT_EQ (closer.setCloser (1, false), 1);
    EXPECT_EQ (pathsOf (closer), juce::StringArray ({ "/m/a.wav", "/m/b.wav" }));
    EXPECT_FALSE (closer.slots[1].closer);
    EXPECT_TRUE (closer.slots[1].locked) << "clearing the role keeps the lock";
}

TEST (KeywiseMixDocument, RemovalAndExclusionOfSlots)
{
    auto document = documentWithSlots ({ "/m/a.wav", "/m/b.wav", "/m/c.wav", "/m/d.wav", "/m/e.wav" });
    // Indices refer to the list as it was before the call, in any order. Out-of-range values are
    // ignored and the repeated 3 counts once, so b and d go and the result is 2.
    EXPECT_EQ (document.removeSlots ({ 3, -1, 1, 3, 99 }), 2);
    EXPECT_EQ (pathsOf (document), juce::StringArray ({ "/m/a.wav", "/m/c.wav", "/m/e.wav" }));
    EXPECT_FALSE (document.hasExclusions()) << "removed tracks are not excluded";

    const auto before = document;
    // Only three slots are left, so index 3 is now out of range too.
    EXPECT_EQ (document.removeSlots ({ -1, 3 }), 0);
    EXPECT_EQ (document, before);

    // Path keys keep letter case here: "A.wav" and "a.wav" are two files.
    auto twice = documentWithSlots ({ "/m/a.wav", "/m/b.wav", "/m/./a.wav", "/m/A.wav" });
    // Removes every slot with the same path key, here "/m/a.wav" and "/m/./a.wav", and records a
    // single exclusion. Calling it again finds no slot and adds no second entry.
    EXPECT_EQ (twice.excludePath ("/m/a.wav"), 2);
    EXPECT_EQ (twice.excludePath ("/m/a.wav"), 0);
    EXPECT_EQ (pathsOf (twice), juce::StringArray ({ "/m/b.wav", "/m/A.wav" }));
    EXPECT_EQ (twice.excludedPaths, juce::StringArray ({ "/m/a.wav" }));
    EXPECT_EQ (twice.excludePath ({}), 0);
}

TEST (KeywiseMixDocument, RefusedPlacementsLeaveTheDocumentAlone)
{
    auto document = documentWithSlots ({ "/m/a.wav", "/m/b.wav", "/m/c.wav" });
    // Excluding a.wav makes a refused pair that had already lifted the exclusion show up in the
    // comparison with the saved copy.
    document.excludedPaths = { "/m/a.wav" };
    const auto before = document;

    struct PairCase
    {
        const char* source;
        const char* destination;
    };
    // The first pair is one track in two spellings, so source and destination share a key. The
    // others lack one end.
    const PairCase pairs[] { { "/m/a.wav", "/m/./a.wav" }, { "", "/m/b.wav" }, { "/m/b.wav", "" } };

    for (const auto& pair : pairs)
    {
        const auto placement = document.placeGemPair (pair.source, pair.destination, 1, false);
        EXPECT_EQ (placement.sourceIndex, -1);
        EXPECT_EQ (placement.destinationIndex, -1);
        EXPECT_EQ (placement.removedCount, 0);
        EXPECT_FALSE (placement.isPlaced());
        EXPECT_EQ (document, before) << pair.source << " -> " << pair.destination;
    }

    // A track already used elsewhere, the reference track itself, and slots that do not exist.
    EXPECT_EQ (document.placeGuidedTrack (0, "/m/c.wav", false), -1);
    // Replacing slot 1 would leave c.wav there and still in slot 2, so the replace flag does not
    // lift the refusal.
    EXPECT_EQ (document.placeGuidedTrack (0, "/m/c.wav", true), -1);
    EXPECT_EQ (document.placeGuidedTrack (0, "/m/./a.wav", false), -1);
    EXPECT_EQ (document.placeGuidedTrack (3, "/m/new.wav", false), -1);
    EXPECT_EQ (document.placeGuidedTrack (-1, "/m/new.wav", false), -1);
    EXPECT_EQ (document, before);

    // Replacing the next slot with the track that already fills it is allowed.
    EXPECT_EQ (document.placeGuidedTrack (0, "/m/b.wav", true), 1);
}

TEST (KeywiseMixDocument, GemPairsAndGuidedTracksKeepApprovalsExact)
{
    auto document = documentWithSlots ({ "/m/src.wav", "/m/after.wav", "/m/dst.wav", "/m/tail.wav" });
    approve (document.slots[1], "/m/src.wav", KeywiseIncomingApproval::guidedHarmony, false);
    document.excludedPaths = { "/m/dst.wav", "/m/other.wav" };

    // Position 4 counts the slots before the move. Both tracks are taken out first, from indices 0
    // and 2, so the insertion point becomes 4 - 2 = 2 and removedCount is 2. Placing the pair also
    // lifts the exclusion of dst.wav but leaves other.wav excluded.
    const auto placement = document.placeGemPair ("/m/src.wav", "/m/dst.wav", 4, false);
    EXPECT_EQ (placement.sourceIndex, 2);
    EXPECT_EQ (placement.removedCount, 2);
    EXPECT_EQ (pathsOf (document), juce::StringArray ({ "/m/after.wav", "/m/tail.wav", "/m/src.wav", "/m/dst.wav" }));
    EXPECT_TRUE (document.slots[0].incomingApproval.approvedIncomingPath.isEmpty()) << "its predecessor moved away";
    EXPECT_EQ (document.slots[3].incomingApproval.approval, KeywiseIncomingApproval::savedGem);
    EXPECT_EQ (document.excludedPaths, juce::StringArray ({ "/m/other.wav" }));

    // Inserting before the next track keeps it, and drops its approval of the old edge.
    approve (document.slots[1], "/m/after.wav", KeywiseIncomingApproval::guidedHarmony, false);
    // The new track lands at index 1 with an approval naming after.wav, and both ends of that edge
    // are locked. The tail now follows new.wav, so its approval naming after.wav no longer fits.
    EXPECT_EQ (document.insertGuidedTrackAfter (0, "/m/new.wav"), 1);
    EXPECT_EQ (pathsOf (document).joinIntoString (","), "/m/after.wav,/m/new.wav,/m/tail.wav,/m/src.wav,/m/dst.wav");
    EXPECT_TRUE (document.slots[0].locked && document.slots[1].locked);
    EXPECT_EQ (document.slots[1].incomingApproval.approvedIncomingPath, "/m/after.wav");
    EXPECT_EQ (document.slots[2].incomingApproval.approval, KeywiseIncomingApproval::none);
}

TEST (KeywiseMixDocument, NormaliseKeepsOnlyEdgesThatStillHold)
{
    auto document = documentWithSlots ({ "/m/a.wav", "/m/b.wav", "/m/c.wav", "/m/d.wav" });
    // Slot 1 of four is neither first nor last, so neither role can stand there.
    document.slots[1].intro = document.slots[1].closer = true;
    approve (document.slots[1], "/m/./a.wav", KeywiseIncomingApproval::savedGem, false);   // holds, no provenance
    approve (document.slots[2], "/m/a.wav", KeywiseIncomingApproval::guidedHarmony, true); // names a track further back
    approve (document.slots[3], "/m/c.wav", KeywiseIncomingApproval::savedGem, true);
    // The predecessor c.wav is right, but the provenance now describes a transition into another
    // track, which is enough to void the whole approval.
    document.slots[3].incomingApproval.transitionProvenance->destinationPath = "/m/elsewhere.wav";
    document.slots[0].incomingApproval.approvedIncomingPath = "/m/z.wav"; // the first slot has none
    document.sharing.setTrackDisplayOverride ("/m/b.wav", { "Artist", "Title" });
    document.sharing.setTrackDisplayOverride ("/m/gone.wav", { "Gone", "" });

    document.normalise();

    EXPECT_FALSE (document.slots[1].intro || document.slots[1].closer);
    EXPECT_EQ (document.slots[1].incomingApproval.approval, KeywiseIncomingApproval::savedGem);
    // The approved path matches its predecessor by key, and the stored spelling is left as it was.
    EXPECT_EQ (document.slots[1].incomingApproval.approvedIncomingPath, "/m/./a.wav");

    for (const int index : { 0, 2, 3 })
    {
        const auto& approval = document.slots[(size_t) index].incomingApproval;
        EXPECT_TRUE (approval.approvedIncomingPath.isEmpty()) << index;
        EXPECT_EQ (approval.approval, KeywiseIncomingApproval::none) << index;
        EXPECT_FALSE (approval.transitionProvenance.has_value()) << index;
    }

    EXPECT_NE (document.sharing.findTrackDisplayOverride ("/m/b.wav"), nullptr);
    EXPECT_EQ (document.sharing.findTrackDisplayOverride ("/m/gone.wav"), nullptr);

    // A path without an approval kind or provenance is dropped on its own.
    auto bare = documentWithSlots ({ "/m/a.wav", "/m/b.wav" });
    bare.slots[1].incomingApproval.approvedIncomingPath = "/m/a.wav";
    bare.normalise();
    EXPECT_TRUE (bare.slots[1].incomingApproval.approvedIncomingPath.isEmpty());
}

TEST (KeywiseMixDocument, MovedTracksRewriteEveryReference)
{
    auto document = documentWithSlots ({ "/old/a.wav", "/m/b.wav" });
    approve (document.slots[1], "/old/a.wav", KeywiseIncomingApproval::savedGem, true);
    document.excludedPaths = { "/old/x.wav", "/new/x.wav" }; // the move makes these one track
    document.sourcePlaylistPaths = { "/old/a.wav" };
    document.sharing.setTrackDisplayOverride ("/old/a.wav", { "Moved", "" });

    std::vector<KeywiseTrackRecord> tracks (2);
    tracks[0].path = "/new/a.wav";
    tracks[1].path = "/new/x.wav";

    const auto unchanged = document;
    EXPECT_EQ (document.updateMovedTrackReferences (tracks, {}), 0);
    EXPECT_EQ (document, unchanged);

    // The map leads from an old path to an index into tracks. Index 7 lies outside the two records
    // and no path in the document uses that entry, so it adds nothing to the count.
    const std::map<juce::String, int> moved { { "/old/a.wav", 0 }, { "/old/x.wav", 1 }, { "/old/none.wav", 7 } };
    // Slot path, approved path, pool, two exclusions (one rewritten, one dropped as a duplicate), the override.
    EXPECT_EQ (document.updateMovedTrackReferences (tracks, moved), 6);
    EXPECT_EQ (document.slots[0].path, "/new/a.wav");
    EXPECT_EQ (document.slots[1].incomingApproval.approvedIncomingPath, "/new/a.wav");
    EXPECT_TRUE (document.slots[1].incomingApproval.transitionProvenance.has_value()) << "the edge still holds";
    EXPECT_EQ (document.excludedPaths, juce::StringArray ({ "/new/x.wav" }));
    EXPECT_EQ (document.sourcePlaylistPaths, juce::StringArray ({ "/new/a.wav" }));
    // Asserted because the lookup returns null when there is no override, and the next line
    // dereferences the result.
    ASSERT_NE (document.sharing.findTrackDisplayOverride ("/new/a.wav"), nullptr);
    EXPECT_EQ (document.sharing.findTrackDisplayOverride ("/new/a.wav")->artist, "Moved");
}

TEST (KeywiseMixDocument, ResetSettingsKeepsEverythingElse)
{
    auto document = documentWithSlots ({ "/m/a.wav" });
    // The result tells whether anything changed, so settings already at their defaults give false.
    EXPECT_FALSE (document.resetSettings());

    document.settings.targetBpm = 128.0;
    document.settings.match.maximumBpmAdjustment = 4;
    document.name = "Custom";
    auto expected = document;
    expected.settings = KeywiseMixSettings();

    EXPECT_TRUE (document.resetSettings());
    EXPECT_EQ (document, expected);
    EXPECT_EQ (document.settings.transitionPresetId, "factory/general-purpose");
}

TEST (KeywiseMixLoudness, EnergyMeanOfTheGainAdjustedTracks)
{
    // Each pair holds a loudness and a second level. The first value sets the track gain towards
    // -14, and that gain is added to the second: -14 + 6 = -8 and -10 + 0 = -10. Averaged as
    // energies, (0.1585 + 0.1) / 2 = 0.1292, which is -8.886. The bus gain is target minus level:
    // -14 + 8.886 = -5.114.
    const auto summary = summariseMixLoudness (-14.0, { { -20.0, -14.0 }, { -14.0, -10.0 } }, 2);
    EXPECT_NEAR (summary.level, -8.886, 0.001);
    EXPECT_NEAR (summary.busGain, -5.114, 0.001);
    EXPECT_TRUE (summary.isComplete());

    // Track gains do not depend on the target, so raising it by 2 leaves the level alone and moves
    // only the bus gain.
    const auto louderTarget = summariseMixLoudness (-12.0, { { -20.0, -14.0 }, { -14.0, -10.0 } }, 2);
    EXPECT_DOUBLE_EQ (louderTarget.level, summary.level);
    EXPECT_NEAR (louderTarget.busGain - summary.busGain, 2.0, 1e-9);

    // A track with a NaN value is skipped instead of spoiling the mean. One measured track out of
    // two leaves the summary incomplete.
    const auto partial = summariseMixLoudness (-14.0, { { -20.0, -14.0 }, { NAN, -10.0 } }, 2);
    EXPECT_EQ (partial.measuredCount, 1);
    EXPECT_TRUE (std::isfinite (partial.level));
    EXPECT_FALSE (partial.isComplete());

    // With no measured track, or with a target that is not finite, level and bus gain are both
    // minus infinity, so callers must check before using them as a gain.
    for (const auto& empty : { summariseMixLoudness (-14.0, {}, 3), summariseMixLoudness (INFINITY, { { -20.0, -14.0 } }, 1) })
    {
        EXPECT_TRUE (std::isinf (empty.level) && empty.level < 0.0);
        EXPECT_TRUE (std::isinf (empty.busGain) && empty.busGain < 0.0);
        EXPECT_FALSE (empty.isComplete());
    }

    // A negative track count is clamped to 0.
    EXPECT_EQ (summariseMixLoudness (-14.0, {}, -3).trackCount, 0);
    EXPECT_EQ (trackGainToReferenceLoudness (-20.0), 6.0);
    // A loudness that is not finite gives no gain change, so an unmeasured or silent track is not
    // boosted without limit.
    EXPECT_EQ (trackGainToReferenceLoudness (NAN), 0.0);
    EXPECT_EQ (trackGainToReferenceLoudness (-INFINITY), 0.0);
}
