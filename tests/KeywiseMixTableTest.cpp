// The Mix tracklist table on a plug-in page (the document is usable at once) over a Library that
// the test hands over: the row texts, the loudness plan, the same-key choices, audition, reveal
// and drag, and the Library data that waits for a running generation. No display is needed.

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseDrawnGlyphs.h"
#include "KeywiseExternalFileDrag.h"
#include "KeywiseKeyLinkComponent.h"
#include "KeywiseMeasuredLevel.h"
#include "KeywiseMessageLoop.h"
#include "KeywiseMixComponentTrackAlternatives.h"
#include "KeywiseMixPageTestHost.h"
#include "KeywisePlaybackButton.h"
#include "KeywiseScopedDataHome.h"
#include "KeywiseTest.h"
#include "PluginEmbeddedFonts.h"
#include "PluginPathText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace
{
// Drives a KeywiseMixComponent through its own methods and checks what comes back: texts, plans,
// choices, cell components and drag data. A Table owns the page with its session and host; load
// writes the slots, hands over the tracks and refreshes the page, and settings are mostly written
// straight into the session's document before that. Effects that leave the page are read from the
// TableHost, which records status texts and auditions, or from the session's undo stack. A test
// that edits the document after load calls refreshKind itself wherever derived data such as the
// same-key choices must follow.
const juce::String middleDot = juce::String::charToString ((juce::juce_wchar) 0x00B7);

// Stands in for the plug-in around the page. It plays nothing and shows nothing: calls are
// appended to lists, so a test can check both that a call came and that none did.
struct TableHost : KeywiseQuietMixPageHost
{
    void showStatus (const juce::String& text) override { statuses.add (text); }
    void auditionTrack (const juce::String& path, double rate, int row) override { auditions.push_back ({ path, rate, row }); }
    // A non-empty path is enough, so no audio file has to exist on disk. A shared track whose path
    // was cleared gives false here if asked by that path.
    bool canProvideTrackAudio (const juce::String& path) const override { return path.isNotEmpty(); }
    // The paths travel as one text with a line break between them. prepareTrackDrag splits at the
    // same character, so the two must change together.
    juce::var getTrackDragDescription (const juce::StringArray& paths) const override { return paths.joinIntoString ("\n"); }
    // Turns the joined text back into paths and then into file URIs. It reports success even for
    // an empty list, so rows that cannot be dragged must be sorted out before a description is
    // made.
    bool prepareTrackDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files) override
    {
        files = makeExternalDragFileUris (juce::StringArray::fromLines (details.description.toString()));
        return true;
    }

    // Gives an empty text while nothing has been reported, so a failed expectation shows an empty
    // status.
    juce::String lastStatus() const { return statuses.isEmpty() ? juce::String() : statuses[statuses.size() - 1]; }

    struct Audition
    {
        juce::String path;
        double rate;
        int row;
    };

    juce::StringArray statuses;
    std::vector<Audition> auditions;
};

// Stores the path exactly as given. Collection references and absolute paths therefore reach the
// page unchanged, whereas names passed to Table::load are first resolved against the working
// folder.
KeywiseMixPlanner::Slot slotOf (const juce::String& path, bool locked = false)
{
    KeywiseMixPlanner::Slot slot;
    slot.path = path;
    slot.locked = locked;
    return slot;
}

// Passes the same key twice, and C ionian unless told otherwise. Tracks made with the default are
// thus same-key candidates for each other, and a test names a key just where a clash or a
// different key matters.
KeywiseTrackRecord trackAt (const juce::String& name, double bpm, const char* key = "C ionian")
{
    return KeywiseTest::makeTestTrack (name, key, key, bpm);
}

// A plug-in page, its Mix and its Library.
struct Table
{
    // The page is built in the body, once the members it is given exist, and gets a fixed size
    // because no window lays it out.
    Table()
    {
        page = std::make_unique<KeywiseMixComponent> (host, parameters.level, parameters.follow, session, globals);
        page->setBounds (0, 0, 1440, 900);
    }

    KeywiseMixDocument& document() { return session.getDocument(); }

    // Replaces the tracklist and the Library together. A name without a matching record gives a
    // row without a track, which some tests want. Nothing here calls commitChange, so a test that
    // undoes has to record its starting tracklist first, as loadRankedChoices does.
    void load (std::vector<KeywiseTrackRecord> tracks, std::vector<juce::String> slotNames)
    {
        document().slots.clear();

        for (const auto& name : slotNames)
            document().slots.push_back (slotOf (juce::File::getCurrentWorkingDirectory().getChildFile (name).getFullPathName()));

        // The slots are in place before the Library arrives, and the refresh for everything comes
        // last, so the derived data is built from both.
        page->setLibrary (std::move (tracks), {});
        page->refreshKind (KeywiseMixComponent::ChangeKind::everything);
    }

    // Resolves a name in the same way as load, so the result compares equal to the path of the
    // slot made from that name.
    juce::String pathOf (const juce::String& name) const
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (name).getFullPathName();
    }

    // Member order matters: the data home is set up before the globals and the session are
    // constructed and is destroyed after them.
    KeywiseScopedDataHome dataHome { "keywise-mix-table" };
    // JUCE's message manager must exist before the page creates components and must outlive them.
    const juce::ScopedJuceInitialiser_GUI gui;
    KeywiseGlobals globals;
    TableHost host;
    KeywiseMixPageParameters parameters;
    KeywiseMixSession session { true };
    // Declared last so that it is destroyed first, while the host, parameters and session it was
    // given still exist.
    std::unique_ptr<KeywiseMixComponent> page;
};
} // namespace

//==============================================================================
TEST (KeywiseMixRowTexts, BpmCellTellsHowTheMixPlaysTheTrack)
{
    // About 120.82 BPM. Raised by one semitone, a factor of about 1.0595, it plays at 128, which
    // gives the shifted case its "+1 st".
    const auto oneSemitoneBelow128 = 128.0 / std::pow (2.0, 1.0 / 12.0);

    // bpm is the detected tempo and manual the override. Where both are given the override
    // decides: 90 with a manual 128 is shown as "128", marked "manual".
    struct Case
    {
        const char* name;
        int strategy;
        std::optional<double> mixBpm;
        double bpm;
        std::optional<double> manual;
        bool halfDouble;
        juce::String main, secondary;
    };

    // Without a strategy the tempo keeps one decimal, so 127.96 reads "128.0"; the matching cases
    // show whole numbers. 64 and 256 are half and double the Mix BPM of 128, and the cell keeps
    // the track's own number and names the relation. 100 is too far from 128 and reads "BPM
    // limit". A tempo of 0 counts as not detected: it shows "-" and falls under the limit as well.
    const Case cases[] {
        { "none", KeywiseBpmStrategy::none, std::nullopt, 127.96, std::nullopt, false, "128.0", "native" },
        { "half-time", KeywiseBpmStrategy::roundedMatch, 128.0, 64.0, std::nullopt, true, "64", "half-time" },
        { "shifted, manual", KeywiseBpmStrategy::pitchShift, 128.0, 90.0, oneSemitoneBelow128, false, "", "+1 st " + middleDot + " M" },
        { "manual", KeywiseBpmStrategy::roundedMatch, 128.0, 90.0, 128.0, false, "128", "manual" },
        { "keylock double", KeywiseBpmStrategy::keylock, 128.0, 256.0, std::nullopt, true, "256", "keylock " + middleDot + " double-time" },
        { "outside", KeywiseBpmStrategy::roundedMatch, 128.0, 100.0, std::nullopt, false, "100", "BPM limit" },
        { "not detected", KeywiseBpmStrategy::roundedMatch, 128.0, 0.0, std::nullopt, false, "-", "BPM limit" },
    };

    for (const auto& c : cases)
    {
        // A new Table for each case keeps settings of one case from reaching the next.
        Table table;
        auto track = trackAt ("t.wav", c.bpm);
        // The override has to be set before load, which takes a copy of the record.
        track.bpmOverride = c.manual;
        table.document().settings.match.bpmStrategy = c.strategy;
        table.document().settings.match.includeHalfDoubleTime = c.halfDouble;
        table.document().settings.targetBpm = c.mixBpm;
        table.load ({ track }, { "t.wav" });

        const auto [main, secondary] = table.page->getBpmCellTexts (0);

        // An empty main text in the case means that the first line is not checked, as for the
        // shifted manual track.
        if (c.main.isNotEmpty())
            EXPECT_EQ (main, c.main) << c.name;

        EXPECT_EQ (secondary, c.secondary) << c.name;
    }
}

TEST (KeywiseMixRowTexts, ShiftedTrackShowsItsPlayedTempo)
{
    Table table;
    table.document().settings.match.bpmStrategy = KeywiseBpmStrategy::pitchShift;
    // 84 BPM one semitone up is 89.0 BPM.
    table.document().settings.targetBpm = 89.0;
    // The target need not be an exact semitone away: 89 / 84 is 1.05952, or 1.001 semitones, which
    // the tooltip rounds to +1.00. 84 times one exact semitone is 88.995, which the cell rounds to
    // 89.
    table.load ({ trackAt ("shifted.wav", 84.0) }, { "shifted.wav" });

    const auto shifted = table.page->getBpmCellTexts (0);
    EXPECT_EQ (shifted.second, "+1 st");
    EXPECT_EQ (shifted.first, "89") << "the played tempo";

    const auto tooltip = table.page->getCellTooltip (0, KeywiseMixComponent::bpmColumn);
    EXPECT_TRUE (tooltip.contains ("\nMix playback: 89 BPM\nPitch adjustment: +1.00 semitones")) << tooltip;
    // The tooltip keeps the track's own tempo beside the played one, so 84 must still appear
    // although the cell shows 89.
    EXPECT_TRUE (tooltip.contains ("\nAssumed BPM: 84")) << tooltip;
}

TEST (KeywiseMixRowTexts, TransitionLinesAndTheGainBlock)
{
    Table table;
    // With steady harmony as the single allowed rule, C ionian to F# locrian has no permitted
    // transition, which the second row needs.
    table.document().settings.match.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    auto first = trackAt ("first.wav", 128.0);
    // The first number sets the gain and the second is the loudness the gain is added to: -14 -
    // (-20) = +6 dB, then -18 + 6 = -12 LUFS, the two values expected in the gain tooltip.
    first.levelAnalysis = measuredLevel (-20.0, -18.0);
    table.load ({ first, trackAt ("clash.wav", 128.0, "F# locrian"), trackAt ("gem.wav", 128.0) }, { "first.wav", "clash.wav", "gem.wav" });

    KeywiseLibrary::SavedGem gem;
    // The saved pair runs from the second track to the third. Its line and its tooltip ending
    // belong to the row of the destination, row 2, not to the row it starts from.
    gem.sourcePath = table.pathOf ("clash.wav");
    gem.destinationPath = table.pathOf ("gem.wav");
    gem.rank = 4;
    table.page->setSavedGems ({ gem });

    EXPECT_EQ (table.page->getTransitionLine (0).text, "Opening track");

    const auto clash = table.page->getTransitionLine (1);
    EXPECT_EQ (clash.text, juce::String::charToString (0x2192) + "  No compatible transition under current rules");
    // JUCE's brighter moves each channel towards 255: 255 - 255 / 1.35 is about 66 for green and
    // blue, while red is already at 255.
    EXPECT_EQ (clash.colour, juce::Colour ((juce::uint8) 255, (juce::uint8) 66, (juce::uint8) 66)) << "red brightened by 0.35";

    const auto gemLine = table.page->getTransitionLine (2).text;
    EXPECT_TRUE (gemLine.startsWith (juce::String::charToString (0x25C6) + "  GEM 4" + juce::String::charToString (0x2605) + " " + middleDot + " "))
        << gemLine;

    // Only the gain column carries the gain block; the saved pair ends the tooltip.
    const auto gainTip = table.page->getCellTooltip (0, KeywiseMixComponent::gainColumn);
    EXPECT_TRUE (gainTip.contains ("\nRecommended track gain: +6.00 dB")) << gainTip;
    EXPECT_TRUE (gainTip.contains ("\nAfter track gain: -12.00 LUFS")) << gainTip;
    EXPECT_FALSE (table.page->getCellTooltip (0, KeywiseMixComponent::keyColumn).contains ("Recommended track gain"));
    // The second track has no level analysis, and its gain cell says so instead of showing a
    // number.
    EXPECT_TRUE (table.page->getCellTooltip (1, KeywiseMixComponent::gainColumn).contains ("ECMA-418 weighted level has not been analyzed"));
    EXPECT_TRUE (table.page->getCellTooltip (2, KeywiseMixComponent::timeColumn).endsWith ("\nSaved gem " + middleDot + " Personal rating 4 stars"));

    // Rank 0 means a saved pair without a rating. The list holds copies, so the changed rank
    // reaches the page through a second setSavedGems.
    gem.rank = 0;
    table.page->setSavedGems ({ gem });
    EXPECT_TRUE (table.page->getCellTooltip (2, KeywiseMixComponent::timeColumn).endsWith ("\nSaved gem " + middleDot + " Unrated"));
}

TEST (KeywiseMixRowTexts, RatingStarsGemDiamondsAndNamesInEveryScriptAreDrawnWithoutMissingGlyphBoxes)
{
    using namespace keywiseglyphs;
    Table table;
    const auto cases = scripts();
    std::vector<KeywiseTrackRecord> tracks;
    std::vector<juce::String> names;

    for (size_t i = 0; i < cases.size(); ++i)
    {
        // The file name carries the sample text of the script, so painting the track cell has to
        // draw that script.
        names.push_back (cases[i].text + ".wav");
        tracks.push_back (trackAt (names.back(), 128.0));
        // Ratings run 1, 2, 3, 4, 5 and start again at 1. No track is left at 0, which matters
        // because each row is checked for a star in its badge.
        tracks.back().personalRating = 1 + (int) i % 5;
    }

    table.load (tracks, names);

    // Every transition is a saved Gem pair, so every row after the first reads "\u25c6  GEM n\u2605 ...".
    std::vector<KeywiseLibrary::SavedGem> gems;

    // Starts at 1 because a pair needs a track before it. Pair i joins rows i - 1 and i in slot
    // order, the order in which the page looks for transitions.
    for (size_t i = 1; i < names.size(); ++i)
    {
        KeywiseLibrary::SavedGem gem;
        gem.sourcePath = table.pathOf (names[i - 1]);
        gem.destinationPath = table.pathOf (names[i]);
        gem.rank = 5;
        gems.push_back (gem);
    }

    table.page->setSavedGems (gems);
    auto& manager = table.host.getLookAndFeelManager();
    // The star occurs both in the rating badge and in the transition line. Bold for the badge and
    // regular for the line let wasDrawn tell which of the two drew it.
    const auto badgeFont = getEmbeddedBoldFont (manager.getRegularFont (10.5f));
    const auto lineFont = manager.getRegularFont (10.5f);

    for (int row = 0; row < (int) cases.size(); ++row)
    {
        const auto drawn = glyphsDrawnBy (700, 56, [&] (juce::Graphics& g) {
            table.page->paintCell (g, row, KeywiseMixComponent::trackColumn, 700, 56, false);
        });
        EXPECT_EQ (countMissingGlyphBoxes (drawn), 0) << cases[(size_t) row].name;
        EXPECT_TRUE (wasDrawn (drawn, badgeFont, 0x2605)) << "rating badge of " << cases[(size_t) row].name;

        if (row > 0)
        {
            EXPECT_TRUE (wasDrawn (drawn, lineFont, 0x25C6)) << "saved-Gem line of " << cases[(size_t) row].name;
            // The expectation is taken from the line's own text. The row fails if the text has a
            // star that is not drawn in this font, and equally if a star is drawn that the text
            // lacks.
            EXPECT_EQ (wasDrawn (drawn, lineFont, 0x2605), table.page->getTransitionLine (row).text.containsChar (0x2605))
                << table.page->getTransitionLine (row).text;
        }
    }
}

TEST (KeywiseMixRowTexts, RowsWithoutALibraryTrack)
{
    Table table;
    // The slot is written without any setLibrary call, so the page still counts the Library as
    // loading and cannot yet say that the track is unavailable.
    table.document().slots = { slotOf ("/gone/missing.wav", true) };
    table.document().slots[0].intro = true;
    table.document().slots[0].closer = true;
    EXPECT_EQ (table.page->getCellTooltip (0, 3), "Loading Library...\nTrack availability will be checked when loading is complete.");

    // An empty Library is a loaded one. The same slot now changes from waiting to unavailable.
    table.page->setLibrary ({}, {});
    EXPECT_EQ (table.page->getCellTooltip (0, 3), "/gone/missing.wav\nUnavailable in the ready library");

    // A path that is no UTF-8 is shown with U+FFFD, never as its URI.
    const auto broken = slotOf (pathTextOfBytes ("/gone/caf\xff.wav"));
    table.document().slots.push_back (broken);
    // The byte 0xff cannot occur in UTF-8. EF BF BD is U+FFFD in UTF-8 and takes its place in the
    // shown path.
    EXPECT_EQ (table.page->getCellTooltip (1, 3), juce::String (juce::CharPointer_UTF8 ("/gone/caf\xef\xbf\xbd.wav\nUnavailable in the ready library")));
    // With the extra slot gone, row 1 is again the row after the last slot, whose hint is checked
    // below. Row 5 lies beyond that and has no tooltip.
    table.document().slots.pop_back();
    EXPECT_EQ (table.page->getRowRoleText (0), "CLOSER | INTRO | SEGMENT 1 | LOCKED");

    // The key cell's second line names the segment first and one role after it.
    std::unique_ptr<juce::Component> keyCell (table.page->refreshComponentForCell (0, KeywiseMixComponent::keyColumn, false, nullptr));
    auto* link = dynamic_cast<KeywiseKeyLinkComponent*> (keyCell.get());
    ASSERT_NE (link, nullptr);
    // The slot is both intro and closer, but there is room for one role and INTRO wins. Once the
    // intro flag is cleared below, CLOSER takes its place.
    EXPECT_EQ (link->getCodeText(), "SEGMENT 1 | LOCKED | INTRO");
    table.document().slots[0].intro = false;
    EXPECT_EQ (table.page->getSegmentLabel (0), "SEGMENT 1 | LOCKED | CLOSER");
    EXPECT_EQ (table.page->getCellTooltip (1, 3), "Choose the next track by parent key, mode, and an auditioned chord");
    EXPECT_TRUE (table.page->getCellTooltip (5, 3).isEmpty());
}

//==============================================================================
TEST (KeywiseMixLoudnessPlan, PowerMeanAfterTrackGainsAndTheTarget)
{
    Table table;
    auto quiet = trackAt ("quiet.wav", 128.0);
    auto loud = trackAt ("loud.wav", 128.0);
    auto otherContour = trackAt ("other.wav", 128.0);
    auto unmeasured = trackAt ("unmeasured.wav", 128.0);
    table.load ({ quiet, loud, otherContour, unmeasured }, { "quiet.wav", "loud.wav", "other.wav", "unmeasured.wav", "missing.wav" });

    // No track has a level yet. The plan then gives minus infinity for the level and the bus gain,
    // not 0, which would read as a real value. The track count covers all five slots, the one
    // without a Library record included.
    const auto nothing = table.page->computeLoudnessPlan();
    EXPECT_TRUE (std::isinf (nothing.level) && nothing.level < 0.0);
    EXPECT_TRUE (std::isinf (nothing.busGain) && nothing.busGain < 0.0);
    EXPECT_EQ (nothing.measuredCount, 0);
    EXPECT_EQ (nothing.trackCount, 5);

    // Gain -14 - D = 0 for both; after it they play at -14 and -8 LUFS.
    quiet.levelAnalysis = measuredLevel (-14.0, -14.0);
    loud.levelAnalysis = measuredLevel (-14.0, -8.0);
    // Has the same numbers as the loud track but another contour. If it were counted, the mean
    // would be about -9.25 LUFS and the check of the level would fail.
    otherContour.levelAnalysis = measuredLevel (-14.0, -8.0, KeywiseLevelContour::kWeighting);
    // The first load copied the records, so the added levels take effect only with a second one.
    table.load ({ quiet, loud, otherContour, unmeasured }, { "quiet.wav", "loud.wav", "other.wav", "unmeasured.wav", "missing.wav" });

    // The mean is taken over power, not decibels: (10^-1.4 + 10^-0.8) / 2 = (0.0398 + 0.1585) / 2
    // = 0.0992, which is -10.04 LUFS. Averaging the decibels would give -11. The bus gain is what
    // remains to the target: -14 + 10.04 = -3.96 dB.
    const auto plan = table.page->computeLoudnessPlan();
    EXPECT_NEAR (plan.level, -10.04, 0.005);
    EXPECT_NEAR (plan.busGain, -3.96, 0.005);
    EXPECT_EQ (plan.measuredCount, 2) << "another weighting contour is not measured";
    EXPECT_EQ (plan.trackCount, 5);
    EXPECT_EQ (table.page->getLevelAnalysis (table.pathOf ("other.wav")), nullptr);
}

TEST (KeywiseMixLoudnessPlan, TargetIsLimitedAndAnEqualValueMakesNoStep)
{
    Table table;
    const auto steps = [&] { return table.session.getUndoStack().getCursor(); };
    // Steps are counted from this position, so the test does not depend on where a new session's
    // cursor starts.
    const auto before = steps();

    // -80 lies below the range and is limited to -70. The second argument says whether the change
    // is finished and may become an undo step.
    table.page->setLoudnessTarget (-80.0, true);
    EXPECT_EQ (table.document().settings.targetLufs, -70.0);
    EXPECT_EQ (steps(), before + 1);
    EXPECT_EQ (table.session.getUndoStack().getUndoActionName(), "Change Loudness Target");

    // false stands for a drag still under way: the value moves, limited from 3 to 0, while the
    // step waits for the end of the drag.
    table.page->setLoudnessTarget (3.0, false);
    EXPECT_EQ (table.document().settings.targetLufs, 0.0);
    // The target is already 0 here, yet the move from -70 has not been recorded, so this call
    // makes the second step. A comparison with the current value alone would lose it.
    table.page->setLoudnessTarget (0.0, true);
    EXPECT_EQ (steps(), before + 2) << "a drag ends in one step";

    table.page->setLoudnessTarget (0.0, true);
    EXPECT_EQ (steps(), before + 2) << "the same value makes no step";
}

//==============================================================================
namespace
{
// The named C ionian tracks at 128 BPM under steady harmony in the Library, the slots' tracklist
// as the first undo step; "best.wav" and "good.wav" rank first and second by their rating.
void loadRankedChoices (Table& table, std::initializer_list<const char*> library, std::vector<juce::String> slots)
{
    table.document().settings.match.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    // A fixed Mix BPM equal to the tempo of the tracks leaves tempo out of the choice, so the
    // rating decides the ranking.
    table.document().settings.targetBpm = 128.0;
    std::vector<KeywiseTrackRecord> tracks;

    for (const auto* name : library)
    {
        tracks.push_back (trackAt (name, 128.0));
        tracks.back().personalRating = juce::String (name) == "best.wav" ? 5 : (juce::String (name) == "good.wav" ? 4 : 0);
    }

    table.load (tracks, slots);
    // Undoing a switch needs a recorded tracklist to return to. The tests that undo check the slot
    // count for this reason.
    table.page->commitChange ("Add Tracks to Tracklist");
}

// previous, current, next; best and good rank above current.
void loadChoices (Table& table)
{
    loadRankedChoices (table, { "previous.wav", "best.wav", "good.wav", "current.wav", "next.wav" },
                       { "previous.wav", "current.wav", "next.wav" });
}
} // namespace

TEST (KeywiseMixSameKeyChoices, ArrowsStepThroughTheChoicesInOneUndoStep)
{
    Table table;
    loadChoices (table);

    // Five tracks share the key, but previous.wav and next.wav already stand in other slots. That
    // leaves best, good and current.
    ASSERT_EQ (table.page->getSameKeyChoiceCount (1), 3);
    EXPECT_EQ (table.page->getSameKeyChoiceIndex (1), 2) << "the current track ranks third";
    EXPECT_TRUE (table.page->canChooseAlternative (1));

    // No existing component is passed, so the page creates one and the caller owns it; it is
    // deleted below.
    auto* chooser = dynamic_cast<KeywiseMixComponent::TrackAlternativesComponent*> (
        table.page->refreshComponentForCell (1, KeywiseMixComponent::trackColumn, false, nullptr));
    ASSERT_NE (chooser, nullptr);
    // The label counts from 1, so index 2 of three choices reads "3/3".
    EXPECT_EQ (chooser->getChoiceLabel().getText(), "3/3");
    EXPECT_TRUE (chooser->getNextButton().isEnabled());
    delete chooser;

    // Index 2 plus 1 runs past the three choices and wraps to 0, which the status reports as
    // choice 1.
    table.page->chooseSameKeyAlternative (1, 1);
    EXPECT_EQ (table.document().slots[1].path, table.pathOf ("best.wav")) << "next after the last is the first";
    EXPECT_EQ (table.host.lastStatus(), "Track 2: best.wav | same-key choice 1 of 3");
    EXPECT_EQ (table.session.getUndoStack().getUndoActionName(), "Choose Same-Key Mix Track");

    table.page->chooseSameKeyAlternative (1, -1);
    EXPECT_EQ (table.document().slots[1].path, table.pathOf ("current.wav")) << "previous from the first is the last";

    // false means undo. Two switches made two steps: the first undo brings back best.wav, the
    // second current.wav.
    table.page->undoOrRedo (false);
    ASSERT_EQ (table.document().slots.size(), 3u);
    EXPECT_EQ (table.document().slots[1].path, table.pathOf ("best.wav"));
    table.page->undoOrRedo (false);
    ASSERT_EQ (table.document().slots.size(), 3u);
    EXPECT_EQ (table.document().slots[1].path, table.pathOf ("current.wav")) << "one step per switch";
}

TEST (KeywiseMixSameKeyChoices, LockedSlotsAndTheLoadingLibraryOfferNone)
{
    Table table;
    loadChoices (table);
    table.document().slots[1].locked = true;
    // The lock was written straight into the document, so the page has to be told before it
    // recomputes the choices.
    table.page->refreshKind (KeywiseMixComponent::ChangeKind::tracklist);

    EXPECT_FALSE (table.page->canChooseAlternative (1));
    EXPECT_EQ (table.page->refreshComponentForCell (1, KeywiseMixComponent::trackColumn, false, nullptr), nullptr);
    // The slot is checked again in the call itself, so a locked slot keeps its track even when no
    // arrow button was involved.
    table.page->chooseSameKeyAlternative (1, 1);
    EXPECT_EQ (table.document().slots[1].path, table.pathOf ("current.wav"));

    // This page gets no Library. Two Tables may live at once because JUCE's GUI initialiser counts
    // its instances.
    Table loading;
    loading.document().slots = { slotOf ("a.wav"), slotOf ("b.wav") };
    loading.page->refreshKind (KeywiseMixComponent::ChangeKind::everything);
    // The choices keep one entry per slot even while loading, so an index by row stays valid; the
    // entries are merely empty. Two slots have a single transition between them, hence one
    // explanation.
    ASSERT_EQ (loading.page->getSameKeyChoices().size(), 2u);
    EXPECT_TRUE (loading.page->getSameKeyChoices()[0].isEmpty());
    EXPECT_TRUE (loading.page->getTransitionExplanations().size() == 1);
}

TEST (KeywiseMixSameKeyChoices, TheAnchorKeepsTheMixBpm)
{
    Table table;
    auto& match = table.document().settings.match;
    match.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    match.bpmStrategy = KeywiseBpmStrategy::roundedMatch;
    match.maximumBpmAdjustment = 2;
    match.maximumBpmDifference = 2;
    // No targetBpm is set here, so the Mix BPM comes from the intro at 124. near.wav at 123.6
    // still rounds to 124, but far.wav at 125.2 rounds to 125.
    table.load ({ trackAt ("intro.wav", 124.0), trackAt ("near.wav", 123.6), trackAt ("far.wav", 125.2), trackAt ("second.wav", 124.0) },
                { "intro.wav", "second.wav" });
    // The flag follows load because load builds the slots anew.
    table.document().slots[0].intro = true;
    table.page->refreshKind (KeywiseMixComponent::ChangeKind::tracklist);

    const auto& choices = table.page->getSameKeyChoices();
    ASSERT_EQ (choices.size(), 2u);
    EXPECT_TRUE (choices[0].contains (table.pathOf ("near.wav"))) << choices[0].joinIntoString (", ");
    EXPECT_FALSE (choices[0].contains (table.pathOf ("far.wav"))) << "125.2 would move the Mix BPM to 125";
    // The second slot does not set the Mix BPM. There both tracks need only lie within 2 BPM of
    // 124, and their distances are 0.4 and 1.2.
    EXPECT_TRUE (choices[1].contains (table.pathOf ("near.wav")) && choices[1].contains (table.pathOf ("far.wav")))
        << choices[1].joinIntoString (", ");
}

TEST (KeywiseMixSameKeyChoices, FollowTheSettingsAndEachNewLibrary)
{
    Table table;
    auto& settings = table.document().settings;
    settings.match.transitionProfile = transitionProfileFromRuleKinds ({ KeywiseRelationRuleKind::steadyHarmony });
    settings.targetBpm = 128.0;
    const auto libraryWithNearIn = [] (const char* key) {
        return std::vector<KeywiseTrackRecord> { trackAt ("previous.wav", 128.0), trackAt ("current.wav", 128.0), trackAt ("next.wav", 128.0),
                                                 trackAt ("near.wav", 127.0, key) };
    };
    table.load (libraryWithNearIn ("C ionian"), { "previous.wav", "current.wav", "next.wav" });
    // Fetches the choices again at each call, so each check sees the list after the latest
    // refresh.
    const auto offersNear = [&] { return table.page->getSameKeyChoices().at (1).contains (table.pathOf ("near.wav")); };
    ASSERT_EQ (table.page->getSameKeyChoiceCount (1), 1);
    EXPECT_FALSE (offersNear()) << "127 BPM without an allowance";

    // The distance of 127 from 128 is exactly 1, so this also shows that the limit itself is
    // allowed.
    settings.match.maximumBpmAdjustment = settings.match.maximumBpmDifference = 1;
    table.page->refreshKind (KeywiseMixComponent::ChangeKind::settings);
    EXPECT_TRUE (offersNear()) << "within the allowance";

    // Both Libraries hold four tracks with the same names. Choices kept because the track count is
    // unchanged would still offer near.wav. No refreshKind follows: setLibrary alone must renew
    // them.
    table.page->setLibrary (libraryWithNearIn ("D ionian"), {});
    EXPECT_FALSE (offersNear()) << "the same number of tracks, one in another key";
    EXPECT_EQ (table.page->getSameKeyChoiceCount (1), 1);
}

//==============================================================================
TEST (KeywiseMixRowAudition, PlaysAtTheMixRateAndStepsOverSharedTracks)
{
    Table table;
    table.document().settings.match.bpmStrategy = KeywiseBpmStrategy::pitchShift;
    table.document().settings.targetBpm = 89.0;
    auto shared = trackAt ("shared.wav", 89.0);
    // A shared track has no path of its own. Its collection and track ids form the reference that
    // names it in a slot.
    shared.path.clear();
    shared.sharedCollectionId = "collection";
    shared.collectionTrackId = "track-1";
    table.load ({ trackAt ("low.wav", 84.0), shared, trackAt ("last.wav", 89.0) }, { "low.wav", "x", "last.wav" });
    // "x" merely held the place in load, which would have turned the reference into a path below
    // the working folder.
    table.document().slots[1].path = shared.getReference();
    table.page->refreshKind (KeywiseMixComponent::ChangeKind::tracklist);

    table.page->auditionRow (0);
    ASSERT_EQ (table.host.auditions.size(), 1u);
    // The rate is the played tempo over the track's own, 89 / 84. The tolerance also admits one
    // exact semitone, 1.05946.
    EXPECT_NEAR (table.host.auditions[0].rate, 1.0595, 0.0001);
    EXPECT_EQ (table.host.auditions[0].row, 0);
    EXPECT_TRUE (table.page->getMixTable().isRowSelected (0));

    table.page->auditionRow (1);
    EXPECT_EQ (table.host.lastStatus(), "This shared track has metadata for planning, but no local audio file");
    EXPECT_EQ (table.host.auditions.size(), 1u);

    const auto low = table.pathOf ("low.wav");
    const auto last = table.pathOf ("last.wav");
    // The arguments are the playing path and rate, the direction and the known row. From row 0
    // forwards, row 1 has no local audio, so the answer is 2.
    EXPECT_EQ (table.page->findAdjacentPlayableRow (low, table.host.auditions[0].rate, 1, 0), 2) << "the shared row is skipped";
    // The search does not wrap: after the last row it gives -1.
    EXPECT_EQ (table.page->findAdjacentPlayableRow (last, 1.0, 1, 2), -1);
    // Row -1 means that the position is unknown. last.wav at rate 1.0 is found in row 2, and going
    // back over the shared row 1 leads to row 0.
    EXPECT_EQ (table.page->findAdjacentPlayableRow (last, 1.0, -1, -1), 0) << "found by scanning, the rate compared";
    // low.wav stands in the list but plays at about 1.0595 there. Path and rate must both match,
    // so no starting row is found.
    EXPECT_EQ (table.page->findAdjacentPlayableRow (low, 1.0, 1, -1), -1) << "low plays at another rate";

    // A double click auditions everywhere but in the play column.
    table.host.auditions.clear();
    auto& tableBox = table.page->getMixTable();
    const auto event = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                         &tableBox, &tableBox, juce::Time(), {}, juce::Time(), 2, false);
    // The play column has a button of its own in each track row, so the double click must not
    // start an audition there.
    table.page->cellDoubleClicked (2, KeywiseMixComponent::playColumn, event);
    EXPECT_TRUE (table.host.auditions.empty());
    table.page->cellDoubleClicked (2, KeywiseMixComponent::timeColumn, event);
    ASSERT_EQ (table.host.auditions.size(), 1u);
    EXPECT_EQ (table.host.auditions[0].row, 2);
}

TEST (KeywiseMixRowAudition, RevealOpensTheFolderThroughTheDesktopOpener)
{
    Table table;
    // createTempFile just picks an unused name, so the folder still has to be created.
    const auto folder = juce::File::createTempFile ("mix-reveal");
    ASSERT_TRUE (folder.createDirectory());
    const auto bin = folder.getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto log = folder.getChildFile ("opened.txt");
    const auto opener = bin.getChildFile ("xdg-open");
    // The script takes the desktop opener's place and appends the number of arguments and the
    // first one, for example "1:" and the folder. A path split at its spaces would show a higher
    // count.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> '" + log.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    // PATH is kept for the end of the test. In between it holds only the script's folder, so a
    // real opener cannot be found.
    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);

    // The space and the $(x) would be split or run by a shell, so an unchanged name in the log
    // shows that none was involved.
    const auto music = folder.getChildFile ("My Music $(x)");
    ASSERT_TRUE (music.createDirectory());
    const auto audio = music.getChildFile ("song one.wav");
    ASSERT_TRUE (audio.replaceWithText ("x"));
    auto track = trackAt ("song one.wav", 128.0);
    // Points the record at the real file made above instead of a name in the working folder.
    track.path = audio.getFullPathName();
    // A file whose name is no UTF-8, by its path text: its folder is shown, its name with U+FFFD.
    const auto broken = std::string (music.getFullPathName().toRawUTF8()) + "/caf\xff.wav";
    ASSERT_TRUE (std::ofstream (broken).good());
    // The five rows are a present file, a deleted file in a present folder, a path without any
    // folder, a collection reference, and a present file whose name is not UTF-8.
    table.document().slots = { slotOf (audio.getFullPathName()), slotOf (music.getChildFile ("deleted.wav").getFullPathName()),
                               slotOf ("/nowhere/at/all.wav"), slotOf ("kwxcollection:abc/def"), slotOf (pathTextOfBytes (broken)) };
    table.page->setLibrary ({ track }, {});

    // The opener is a separate process that writes when it gets to it. This polls for up to 200
    // times 10 ms, about two seconds, and then returns whatever lines there are, so the caller
    // checks the count.
    const auto waitForLines = [&] (int count) {
        for (int i = 0; i < 200 && juce::StringArray::fromLines (log.loadFileAsString().trim()).size() < count; ++i)
            juce::Thread::sleep (10);

        return juce::StringArray::fromLines (log.loadFileAsString().trim());
    };

    table.page->showRowInFolder (0);
    EXPECT_EQ (table.host.lastStatus(), "Showing song one.wav");
    table.page->showRowInFolder (1);
    EXPECT_EQ (table.host.lastStatus(), "Audio file is unavailable; showing its last known folder");
    const auto opened = waitForLines (2);
    ASSERT_EQ (opened.size(), 2);
    EXPECT_EQ (opened[0], "1:" + music.getFullPathName()) << "one argument, the folder, no shell";
    EXPECT_EQ (opened[1], "1:" + music.getFullPathName());

    table.page->showRowInFolder (2);
    EXPECT_EQ (table.host.lastStatus(), "Audio file and its last known folder are unavailable");
    table.page->showRowInFolder (3);
    EXPECT_EQ (table.host.lastStatus(), "Audio file and its last known folder are unavailable")
        << "a reference is no path below the working folder";
    juce::Thread::sleep (100);
    // Nothing may have been opened for rows 2 and 3. Waiting for a third line runs through the
    // whole time limit and must still end with two.
    EXPECT_EQ (waitForLines (3).size(), 2);

    // The row's name is shown with a replacement character, but the folder is opened by its real
    // path, which makes the third log line.
    table.page->showRowInFolder (4);
    EXPECT_EQ (table.host.lastStatus(), juce::String (juce::CharPointer_UTF8 ("Showing caf\xef\xbf\xbd.wav")));
    const auto openedAgain = waitForLines (3);
    ASSERT_EQ (openedAgain.size(), 3);
    EXPECT_EQ (openedAgain[2], "1:" + music.getFullPathName());

    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    folder.deleteRecursively();
}

TEST (KeywiseMixRowAudition, DragsOnlyLocalLibraryTracksAsFileUris)
{
    Table table;
    auto shared = trackAt ("shared.wav", 128.0);
    shared.path.clear();
    shared.sharedCollectionId = "c";
    shared.collectionTrackId = "t";
    table.load ({ trackAt ("local #1.wav", 128.0), shared }, { "local #1.wav", "missing.wav" });
    // The shared slot is added after load because its reference must not be resolved as a file
    // name. Rows 0 to 2 are now local, not in the Library, and shared.
    table.document().slots.push_back (slotOf (shared.getReference()));

    juce::SparseSet<int> voidRows;
    // JUCE ranges leave out their end, so this selects rows 1 and 2. A void description tells JUCE
    // to start no drag.
    voidRows.addRange ({ 1, 3 });
    EXPECT_TRUE (table.page->getDragSourceDescription (voidRows).isVoid()) << "missing and shared rows drag nothing";

    juce::SparseSet<int> all;
    all.addRange ({ 0, 3 });
    const auto description = table.page->getDragSourceDescription (all);
    // All three rows are selected, yet the description holds just the local file; the others are
    // dropped without stopping the drag.
    EXPECT_EQ (description.toString(), table.pathOf ("local #1.wav"));

    juce::StringArray files;
    // Starts as true so that the check below proves the page cleared it. A drop outside must copy
    // the music file, not move it.
    bool canMove = true;
    const juce::DragAndDropTarget::SourceDetails details (description, nullptr, {});
    ASSERT_TRUE (table.page->shouldDropFilesWhenDraggedExternally (details, files, canMove));
    EXPECT_FALSE (canMove);
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (files[0].startsWith ("file:///")) << files[0];
    // Space and # are percent-encoded. A bare # would begin a URI fragment and cut the file name
    // short.
    EXPECT_TRUE (files[0].endsWith ("/local%20%231.wav")) << files[0];
}

//==============================================================================
TEST (KeywiseMixTable, BadgesRolesAndCellComponents)
{
    Table table;
    auto intro = trackAt ("intro.wav", 128.0);
    // 4 and 3 lie on the two sides of the limit for a filled badge.
    intro.personalRating = 4;
    auto rated = trackAt ("rated.wav", 128.0);
    rated.personalRating = 3;
    table.load ({ intro, rated }, { "intro.wav", "rated.wav" });
    table.document().slots[0].locked = true;
    table.document().slots[0].intro = true;
    table.page->refreshKind (KeywiseMixComponent::ChangeKind::tracklist);

    const auto badges = table.page->getRowBadges (0);
    // The order is rating, role, lock. The unlocked second row has no lock badge, although its
    // role text does say UNLOCKED.
    ASSERT_EQ (badges.size(), 3u);
    EXPECT_EQ (badges[0].text, "4" + juce::String::charToString (0x2605));
    EXPECT_FALSE (badges[0].outlined);
    EXPECT_EQ (badges[1].text, "INTRO");
    EXPECT_EQ (badges[2].text, "LOCKED");
    EXPECT_TRUE (badges[2].outlined);
    ASSERT_EQ (table.page->getRowBadges (1).size(), 1u);
    EXPECT_TRUE (table.page->getRowBadges (1)[0].outlined) << "below 4 stars the badge is outlined";
    EXPECT_EQ (table.page->getRowRoleText (0), "INTRO | SEGMENT 1 | LOCKED");
    EXPECT_EQ (table.page->getRowRoleText (1), "SEGMENT 2 | UNLOCKED");

    // With two slots, row 2 is the row after the last one. It offers the search button in the
    // track column and has no component in the key column.
    std::unique_ptr<juce::Component> tail (table.page->refreshComponentForCell (2, KeywiseMixComponent::trackColumn, false, nullptr));
    auto* button = dynamic_cast<KeywiseTextButton*> (tail.get());
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getButtonText(), "FIND NEXT GEM");
    EXPECT_TRUE (button->isEnabled());
    EXPECT_EQ (table.page->refreshComponentForCell (2, KeywiseMixComponent::keyColumn, false, nullptr), nullptr);

    std::unique_ptr<juce::Component> play (table.page->refreshComponentForCell (0, KeywiseMixComponent::playColumn, false, nullptr));
    ASSERT_NE (dynamic_cast<KeywisePlaybackButton*> (play.get()), nullptr);
    EXPECT_TRUE (play->isEnabled());

    // A cell of the wrong type is replaced; the key cell names the keys it links.
    std::unique_ptr<juce::Component> key (table.page->refreshComponentForCell (0, KeywiseMixComponent::keyColumn, false, play.release()));
    // The play button was released into the call above. By JUCE's rule for cell components the
    // page had to return it or delete it, so the test holds no second owner for it.
    auto* link = dynamic_cast<KeywiseKeyLinkComponent*> (key.get());
    ASSERT_NE (link, nullptr);

    // The table paints every cell of a row without a display.
    juce::Image image (juce::Image::ARGB, 400, 56, true);
    juce::Graphics g (image);

    // Covers the seven columns for both tracks and the row after them, selected and not. There is
    // nothing to compare: the check is that painting completes with no window.
    for (int column = 1; column <= 7; ++column)
        for (int row = 0; row < 3; ++row)
        {
            table.page->paintRowBackground (g, row, 400, 56, row == 0);
            table.page->paintCell (g, row, column, 400, 56, row == 0);
        }

    EXPECT_GT (table.page->getColumnAutoSizeWidth (KeywiseMixComponent::trackColumn), 100);
}

TEST (KeywiseMixTable, RatingDuringARunReachesTheTracksAfterItsOutcome)
{
    Table table;
    std::vector<KeywiseTrackRecord> tracks;

    // 400 tracks, an optimal search and a target of 40 give the generation enough work to be still
    // running while the ratings are applied.
    for (int i = 0; i < 400; ++i)
    {
        static const char* keys[] { "C ionian", "C aeolian", "F ionian", "F dorian", "G ionian", "A aeolian" };
        tracks.push_back (KeywiseTest::makeTempoTestTrack ("t-" + juce::String (i) + ".wav", keys[i % 6], keys[(i * 5 + 1) % 6]));
    }

    table.load (tracks, { "t-0.wav" });
    table.document().targetTrackCount = 40;
    table.document().settings.searchMode = KeywiseSearchMode::optimal;
    ASSERT_TRUE (table.page->getGenerator().start (table.page->buildPlannerRequest (false), false));

    const auto keys = makePathKeySet ({ table.pathOf ("t-3.wav") });
    // The call reports success although the visible track keeps its old rating: the new one goes
    // to a deferred copy of the Library, so the tracks in use by the search do not change under
    // it.
    EXPECT_TRUE (table.page->applyTrackRating (keys, 5));
    EXPECT_EQ (table.page->findLibraryTrack (table.pathOf ("t-3.wav"))->personalRating, 0) << "the running generation's tracks stay";
    ASSERT_TRUE (table.page->getDeferredLibrary().has_value());

    // A Library load during the run waits too, and the rating lands in it.
    table.page->setLibrary (tracks, {});
    // The load above brought unrated tracks. The rating must be written into the Library that is
    // waiting, or it would be lost when that one takes over.
    EXPECT_TRUE (table.page->applyTrackRating (keys, 4));

    // Stopping does not end the run at once. The test pumps messages and calls the timer by hand
    // until the generator is idle and the waiting Library has been taken over; checking one of the
    // two alone could be too early.
    table.page->stopGeneration();
    ASSERT_TRUE (runMessagesUntil ([&] {
        table.page->timerCallback();
        return ! table.page->getGenerator().isRunning() && ! table.page->getDeferredLibrary().has_value();
    }));
    EXPECT_EQ (table.page->findLibraryTrack (table.pathOf ("t-3.wav"))->personalRating, 4);

    // Without a run the rating is written at once.
    EXPECT_TRUE (table.page->applyTrackRating (keys, 2));
    EXPECT_EQ (table.page->findLibraryTrack (table.pathOf ("t-3.wav"))->personalRating, 2);
    // Setting the rating a track already has returns false, which tells the caller that nothing
    // changed.
    EXPECT_FALSE (table.page->applyTrackRating (keys, 2));
}

TEST (KeywiseMixSameKeyChoices, StatusNamesTheTrackAndItsChoice)
{
    Table table;
    loadRankedChoices (table, { "first.wav", "second.wav", "best.wav", "good.wav", "current.wav", "extra.wav", "last.wav" },
                       { "first.wav", "second.wav", "current.wav", "last.wav" });

    // Of seven tracks three stand in the other slots, which leaves best, good, current and extra.
    // current.wav is third, index 2.
    ASSERT_EQ (table.page->getSameKeyChoiceCount (2), 4);
    ASSERT_EQ (table.page->getSameKeyChoiceIndex (2), 2);
    // One step back leads to index 1. The status counts tracks and choices from 1, so row 2 reads
    // "Track 3" and the choice "2 of 4".
    table.page->chooseSameKeyAlternative (2, -1);
    EXPECT_EQ (table.host.lastStatus(), "Track 3: good.wav | same-key choice 2 of 4");
    EXPECT_TRUE (table.page->getMixTable().isRowSelected (2));

    table.page->undoOrRedo (false);
    ASSERT_EQ (table.document().slots.size(), 4u);
    EXPECT_EQ (table.document().slots[2].path, table.pathOf ("current.wav"));
}
