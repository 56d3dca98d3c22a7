// The Gem Finder page on a recording host: the texts and requests of a reference track, the mode,
// Fewer and More steps, circle and piano clicks, the candidate list and its placement controls.

#include "KeywiseExplorerTestHost.h"
#include "KeywiseMouseEvents.h"
#include "LookAndFeelReferenceCases.h"

#include "KeywiseFreshChildProcess.h"
#include "KeywiseWaitLimit.h"

#include <gtest/gtest.h>

namespace
{
using State = KeywiseModeRelation::State;
using Candidate = KeywiseExplorerComponent::Candidate;

// Pitch classes count semitones up from A, whereas MIDI notes count from C, so a note n has the
// class (n % 12 + 3) % 12: MIDI 70 gives 10 + 3 = 13, which wraps to 1, pcBb. Eb, class 6, has no
// constant here and appears as a plain 6 below.
constexpr int pcA = 0, pcBb = 1, pcB = 2, pcC = 3, pcD = 5, pcE = 7, pcF = 8, pcG = 10;

// Made before the host, which holds a reference to it.
struct OwnPalette
{
    std::unique_ptr<PluginLookAndFeelManager> ownManager = makeDefaultPaletteManager (false);
};

// Keeps what the page asked of it; answers no candidate request, so each test sets the rows itself.
struct RecordingHost : OwnPalette, KeywiseQuietExplorerHost
{
    // One setChordPreview call. The list is in call order, so its last element tells what the host
    // was last asked to do, and sustain false there means that the chord was told to stop.
    struct Chord
    {
        KeywiseTarget::Notes notes;
        int root;
        bool sustain;
        float level;
    };

    // Bases are built in the order they are listed, so OwnPalette has filled ownManager before it
    // is dereferenced here. Swapping the two bases would read the pointer before it exists.
    RecordingHost() : KeywiseQuietExplorerHost (*ownManager) {}

    // Every refresh is appended, even one for an unchanged target, so the tests compare sizes to
    // count requests and use back() for the latest target.
    std::vector<KeywiseTarget> requests;
    std::vector<Chord> chords;
    juce::StringArray auditions;
    std::vector<std::pair<juce::String, bool>> placements;

    void refreshCandidates (const KeywiseTarget& target) override { requests.push_back (target); }
    void audition (const juce::String& reference) override { auditions.add (reference); }
    juce::var getDragDescription (const juce::StringArray& references) override { return references.joinIntoString ("\n"); }
    void placeCandidate (const juce::String& reference, bool replace) override { placements.emplace_back (reference, replace); }
    void setChordPreview (const KeywiseTarget::Notes& notes, int root, bool sustain, float level) override
    {
        chords.push_back ({ notes, root, sustain, level });
    }
};

// The array starts all false, so a result can be compared whole with a target's notes: a surplus
// note fails a test just as a missing one does.
KeywiseTarget::Notes notesOf (std::initializer_list<int> pitchClasses)
{
    KeywiseTarget::Notes notes {};

    for (auto p : pitchClasses)
        notes[(size_t) p] = true;

    return notes;
}

// A row with every displayed text filled in. exactKey keeps its default; the tests that depend on
// it set it themselves.
Candidate candidate (const juce::String& path, State key = { pcC, KeywiseKeyMode::ionian }, bool playable = true)
{
    Candidate row;
    row.key = key;
    row.reference = path;
    row.fileName = juce::File (path).getFileName();
    row.keyText = Re3Key (key).toDisplayText();
    row.bpmText = "124.0 BPM";
    row.durationText = "5:12";
    row.rating = 3;
    row.chromaFit = 0.5;
    row.playable = playable;
    return row;
}

// The references are distinct and carry the original row number, from /music/track0.flac up, so a
// test can tell which track a row holds after the list is reordered or shortened.
std::vector<Candidate> candidates (int count)
{
    std::vector<Candidate> rows;

    for (int i = 0; i < count; ++i)
        rows.push_back (candidate ("/music/track" + juce::String (i) + ".flac"));

    return rows;
}

// Member order matters: JUCE is initialised first, and the page, made last, refers to host and
// level. On destruction the page goes first, while the host can still receive the call that ends a
// sounding chord.
struct Page
{
    juce::ScopedJuceInitialiser_GUI gui;
    RecordingHost host;
    juce::AudioParameterFloat level { juce::ParameterID { "chordGain", 1 }, "Chord volume",
                                      juce::NormalisableRange<float> (-70.0f, 0.0f, 0.01f), -18.0f };
    std::unique_ptr<KeywiseExplorerComponent> page = std::make_unique<KeywiseExplorerComponent> (host, level);

    // The circle and the piano take their geometry from the page's size, so the clicks by
    // coordinate below need it set before anything else happens.
    Page() { page->setBounds (0, 0, 1100, 680); }

    // The position counts from 0 while the page's texts count from 1: position 2 is shown as track
    // 3. The key is handed over beside the record, whose own fields beyond path and file name stay
    // at their defaults.
    void setReference (int position, State key = { pcC, KeywiseKeyMode::ionian })
    {
        KeywiseTrackRecord track;
        track.path = "/music/Opening Set.flac";
        track.fileName = "Opening Set.flac";
        page->setReferenceTrack (position, track, key);
    }

    // findChildWithID looks at direct children only. Throwing on a missing ID fails the one test
    // with the ID in its message instead of dereferencing null.
    juce::Component& child (const juce::String& id)
    {
        auto* component = page->findChildWithID (id);

        if (component == nullptr)
            throw std::runtime_error ("no child " + id.toStdString());

        return *component;
    }

    // The casts are to references, so a child of another type throws std::bad_cast rather than
    // yielding null.
    juce::Button& button (const juce::String& id) { return dynamic_cast<juce::Button&> (child (id)); }
    juce::String text (const juce::String& id) { return dynamic_cast<juce::Label&> (child (id)).getText(); }

    // triggerClick only posts the click, so the messages must be dispatched before a test looks at
    // the outcome. JUCE drops the click when the button is disabled by then, which the test of
    // unplayable candidates uses.
    void click (const juce::String& id)
    {
        button (id).triggerClick();
        dispatchPendingMessages();
    }

    // The ID ends in the mode's enum value, not its scale degree: dorian, the ii of its parent, is
    // mode4.
    void clickModeOf (int mode) { click ("mode" + juce::String (mode)); }

    // Calls the handler directly with a point in the piano's own coordinates, so no window or
    // display is needed.
    void pressPiano (juce::Point<float> at)
    {
        page->getPiano().mouseDown (KeywiseMouseEvents::at (page->getPiano(), at, at));
    }

    // Twelve successive notes hold each pitch class once, so the loop finds exactly one key
    // whatever note the piano starts on. It presses 2 pixels above the key's bottom edge, where no
    // black key covers a white one. A value outside 0 to 11 would press nothing, without an error.
    void pressPianoKey (int pitchClass)
    {
        auto& piano = page->getPiano();

        for (int n = piano.getStartNote(); n < piano.getStartNote() + 12; ++n)
            if ((n % 12 + 3) % 12 == pitchClass)
                return pressPiano (piano.getKeyBounds (n).getCentre().withY (piano.getKeyBounds (n).getBottom() - 2.0f));
    }

    void pressCircle (juce::Point<float> at)
    {
        page->getCircle().mouseDown (KeywiseMouseEvents::at (page->getCircle(), at, at));
    }
};
} // namespace

TEST (KeywiseExplorerComponent, ReferenceTrackSetsTextsTargetAndOneRequest)
{
    Page p;
    EXPECT_EQ (p.text ("description"), "Choose a keywise target");
    EXPECT_EQ (p.page->getCircle().getCaption(), "CURRENT \nINCOMING ");
    EXPECT_TRUE (p.host.requests.empty());

    p.setReference (0);

    EXPECT_EQ (p.text ("reference"), "After track 1: Opening Set.flac | outgoing C Ionian");
    EXPECT_EQ (p.child ("reference").getProperties()["reference"].toString(), "/music/Opening Set.flac");
    EXPECT_EQ (p.text ("listHeader"), "Potential next gems");
    EXPECT_EQ (p.text ("summary"), "Mix-track parent C | Candidate incoming parent C | C Ionian | Cmaj7");
    EXPECT_EQ (p.page->getCircle().getCaption(), "CURRENT C\nINCOMING C");
    // Setting a reference must ask the host once, not once for each control it updates; the
    // assertion also guards the index on the next line.
    ASSERT_EQ (p.host.requests.size(), 1u);
    EXPECT_EQ (p.host.requests[0], KeywiseTarget::fromKey ({ pcC, KeywiseKeyMode::ionian }));
    EXPECT_TRUE (p.page->isVisible());
    EXPECT_TRUE (p.button ("mode0").getToggleState());
    p.page->setCandidates ({}, false); // the host's answer
    EXPECT_TRUE (p.button ("playMixTrack").isEnabled());

    // A dorian reference sits on its parent: D dorian is on the C node, in the dorian mode.
    p.setReference (2, { pcD, KeywiseKeyMode::dorian });
    // D is the second degree of its parent scale, two semitones above the root: 5 - 2 = 3, pcC.
    EXPECT_EQ (p.page->getReferenceParentRoot(), pcC);
    EXPECT_EQ (p.page->getTarget(), KeywiseTarget::fromKey ({ pcD, KeywiseKeyMode::dorian }));
    EXPECT_TRUE (p.button ("mode4").getToggleState());
    EXPECT_FALSE (p.button ("mode0").getToggleState());

    p.click ("playMixTrack");
    EXPECT_EQ (p.host.auditions, juce::StringArray ("/music/Opening Set.flac"));
}

TEST (KeywiseExplorerComponent, ModeClickWithoutReferenceSetsNoTarget)
{
    Page p;
    // The mode is remembered, but without a reference there is no root to build a target on.
    p.clickModeOf (KeywiseKeyMode::dorian);
    EXPECT_TRUE (p.button ("mode4").getToggleState());
    EXPECT_FALSE (p.page->getTarget().isValid());
    EXPECT_EQ (p.text ("description"), "Choose a keywise target");
}

TEST (KeywiseExplorerComponent, ModeButtonsRequestsAndChord)
{
    Page p;
    p.setReference (0);
    EXPECT_EQ (p.button ("mode4").getButtonText(), "ii  dorian  |  Dm7");
    EXPECT_EQ (p.button ("mode4").getTooltip(), "Dm dorian in the C parent key");

    // Ionian is already selected after setReference, so clicking it again must add neither a
    // request nor a chord.
    const auto requests = p.host.requests.size(), chords = p.host.chords.size();
    p.clickModeOf (KeywiseKeyMode::ionian);
    EXPECT_EQ (p.host.requests.size(), requests);
    EXPECT_EQ (p.host.chords.size(), chords);

    p.click ("chord");
    EXPECT_EQ (p.button ("chord").getButtonText(), "Stop Chord");
    ASSERT_TRUE (p.host.chords.back().sustain);
    EXPECT_FLOAT_EQ (p.host.chords.back().level, -18.0f);

    // With the chord sounding, a new mode replaces it without another click on the chord button.
    // The aeolian root lies nine semitones above the parent C: 3 + 9 = 12, which wraps to 0, pcA.
    p.clickModeOf (KeywiseKeyMode::aeolian);
    // This reference points into the vector and may dangle after the next push_back, so the checks
    // after the level change call back() afresh.
    const auto& chord = p.host.chords.back();
    EXPECT_TRUE (chord.sustain);
    EXPECT_EQ (chord.root, pcA);
    EXPECT_EQ (chord.notes, notesOf ({ pcA, pcC, pcE, pcG }));
    EXPECT_EQ (p.host.requests.back(), KeywiseTarget::fromKey ({ pcA, KeywiseKeyMode::aeolian }));

    // A level change re-sends the sounding chord at the new level.
    dynamic_cast<juce::Slider&> (p.child ("chordLevel")).setValue (-30.0, juce::sendNotificationSync);
    EXPECT_TRUE (p.host.chords.back().sustain);
    EXPECT_FLOAT_EQ (p.host.chords.back().level, -30.0f);
    EXPECT_FLOAT_EQ (p.level.get(), -30.0f);

    // Destroying the page must stop the sounding chord. The host outlives the page, so the final
    // call can still be read.
    p.page.reset();
    ASSERT_FALSE (p.host.chords.empty());
    EXPECT_FALSE (p.host.chords.back().sustain);
}

TEST (KeywiseExplorerComponent, FewerAndMoreNotesStepTheTarget)
{
    Page p;
    p.setReference (0);
    EXPECT_EQ (p.button ("fewer").getButtonText(), "Broaden Match");
    EXPECT_FALSE (p.button ("more").isEnabled());

    // The first step gives up exactness and leaves the four chord notes. Only the later steps
    // remove notes, in the order B, G, E.
    p.click ("fewer");
    EXPECT_FALSE (p.page->getTarget().exact);
    EXPECT_EQ (p.page->getTarget().notes, notesOf ({ pcC, pcE, pcG, pcB }));
    EXPECT_EQ (p.button ("fewer").getButtonText(), "Fewer Notes");
    EXPECT_TRUE (p.button ("more").isEnabled());
    EXPECT_EQ (p.button ("more").getButtonText(), "Exact Match");

    const std::vector<KeywiseTarget::Notes> steps { notesOf ({ pcC, pcE, pcG }), notesOf ({ pcC, pcE }), notesOf ({ pcC }) };

    for (const auto& notes : steps)
    {
        p.click ("fewer");
        EXPECT_EQ (p.page->getTarget().notes, notes);
        EXPECT_EQ (p.button ("more").getButtonText(), "More Notes");
    }

    // The root is the last note left and cannot be removed. More then brings back E, the note
    // dropped last.
    EXPECT_FALSE (p.button ("fewer").isEnabled());
    const auto requests = p.host.requests.size();
    p.click ("more");
    EXPECT_EQ (p.page->getTarget().notes, notesOf ({ pcC, pcE }));
    EXPECT_EQ (p.host.requests.size(), requests + 1);
}

TEST (KeywiseExplorerComponent, CircleClickNearANodeSelectsItsParent)
{
    Page p;
    p.setReference (0, { pcD, KeywiseKeyMode::dorian });
    // Opens the target first, so that the comparison with an exact target below also shows that
    // picking a parent discards the broadening.
    p.click ("fewer");
    auto& circle = p.page->getCircle();

    // Just outside G's disc, outward from the circle's centre: still within the hit distance.
    const auto centre = circle.getNodeCentre (pcG);
    const auto outward = (centre - circle.getLocalBounds().toFloat().getCentre());
    // Dividing by its length makes the outward vector one pixel long; scaling it by the radius
    // plus 3 puts the point 3 pixels beyond the disc's edge.
    const auto at = centre + outward / outward.getDistanceFromOrigin() * (circle.getNodeRadius() + 3.0f);
    // Guards the test itself: with a larger disc or a smaller hit distance the point would be a
    // miss, and the checks below would fail for the wrong reason.
    ASSERT_LT (at.getDistanceFrom (centre), KeywiseExplorerComponent::CircleComponent::hitDistance);

    const auto requests = p.host.requests.size();
    p.pressCircle (at);
    EXPECT_EQ (p.page->getSelectedParentRoot(), pcG);
    EXPECT_EQ (p.page->getReferenceParentRoot(), pcC);
    // G's dorian root lies two semitones up: 10 + 2 = 12, which wraps to 0, pcA.
    EXPECT_EQ (p.page->getTarget(), KeywiseTarget::fromKey ({ pcA, KeywiseKeyMode::dorian })); // the dorian of G
    EXPECT_EQ (p.host.requests.size(), requests + 1);
    EXPECT_EQ (circle.getCaption(), "CURRENT C\nINCOMING G");

    // G is already selected, so this click changes nothing; neither it nor the one at the centre
    // may add a request.
    p.pressCircle (circle.getNodeCentre (pcG));
    p.pressCircle (circle.getLocalBounds().toFloat().getCentre()); // far from every node
    EXPECT_EQ (p.host.requests.size(), requests + 1);
}

TEST (KeywiseExplorerComponent, PianoTogglesNotesButNeverTheRoot)
{
    Page p;
    p.setReference (0);
    auto requests = p.host.requests.size();

    // The root is locked, so pressing it is ignored entirely, without even a refresh.
    p.pressPianoKey (pcC);
    p.pressPianoKey (pcD); // not a note of the exact target
    EXPECT_EQ (p.host.requests.size(), requests);

    // Removing a note from an exact target also turns it into an open one, which is what enables
    // More.
    p.pressPianoKey (pcE);
    EXPECT_FALSE (p.page->getTarget().exact);
    EXPECT_EQ (p.page->getTarget().notes, notesOf ({ pcC, pcG, pcB }));
    EXPECT_TRUE (p.button ("more").isEnabled());

    p.pressPianoKey (pcF);
    EXPECT_EQ (p.page->getTarget().notes, notesOf ({ pcC, pcF, pcG, pcB }));
    requests = p.host.requests.size();
    p.pressPianoKey (pcD); // a fifth note is refused, yet the page refreshes
    EXPECT_EQ (p.page->getTarget().notes, notesOf ({ pcC, pcF, pcG, pcB }));
    EXPECT_EQ (p.host.requests.size(), requests + 1);
    p.pressPianoKey (pcC);
    EXPECT_EQ (p.host.requests.size(), requests + 1);
}

TEST (KeywiseExplorerComponent, PianoBlackKeysCoverTheUpperPartOnly)
{
    Page p;
    p.setReference (0, { pcBb, KeywiseKeyMode::ionian });
    p.click ("fewer");
    p.click ("fewer"); // Bb, D and F: room for one more note
    auto& piano = p.page->getPiano();
    const int start = piano.getStartNote();
    ASSERT_EQ (start, 70); // Bb above middle C

    // The keyboard starts on the target's root, here a black key, and its twelve notes, 70 to 81,
    // fill the width from edge to edge.
    EXPECT_NEAR (piano.getKeyBounds (start).getX(), 0.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (piano.getKeyBounds (81).getRight(), (float) piano.getWidth()); // A, the last white key
    EXPECT_NEAR (piano.getKeyBounds (72).getWidth() - piano.getKeyBounds (71).getWidth(), 0.0f, 1.0e-3f);

    // The black key Eb (MIDI 75) over the white keys D and E.
    const float x = piano.getKeyBounds (76).getX() + 0.5f, h = (float) piano.getHeight();
    ASSERT_TRUE (piano.getKeyBounds (75).contains (x, 1.0f));
    // The two heights bracket the black key's lower end, at about 0.62 of the piano's height: just
    // above it the press is Eb, just below it E.
    EXPECT_EQ (piano.getPitchClassAt (x, 0.61f * h), 6);
    EXPECT_EQ (piano.getPitchClassAt (x, 0.63f * h), pcE);

    p.pressPiano ({ x, 0.3f * h });
    EXPECT_TRUE (p.page->getTarget().notes[6]); // Eb added to the open target
}

TEST (KeywiseExplorerComponent, CandidateCountAndReselection)
{
    Page p;
    p.setReference (2);

    // The plus sign marks a list that was cut off, and it forces the plural: one row with more to
    // come reads "1+ candidates". An empty list leaves no row selected, which is -1.
    const struct
    {
        int rows;
        bool more;
        const char* text;
    } counts[] { { 200, true, "200+ candidates" }, { 200, false, "200 candidates" }, { 1, false, "1 candidate" }, { 1, true, "1+ candidates" }, { 0, false, "0 candidates" } };

    for (const auto& c : counts)
    {
        p.page->setCandidates (candidates (c.rows), c.more);
        EXPECT_EQ (p.text ("count"), c.text);
        EXPECT_EQ (p.button ("addToMix").isEnabled(), c.rows > 0) << c.text;
        EXPECT_EQ (p.button ("playCandidate").isEnabled(), c.rows > 0) << c.text;
        EXPECT_EQ (p.page->getCandidateList().getSelectedRow(), c.rows > 0 ? 0 : -1) << c.text;
    }

    p.page->setCandidates (candidates (5), false);
    // The selection follows the reference, not the row number: reversing five rows moves track3
    // from row 3 to row 1.
    p.page->getCandidateList().selectRow (3);
    auto reversed = candidates (5);
    std::reverse (reversed.begin(), reversed.end());
    p.page->setCandidates (std::move (reversed), false);
    EXPECT_EQ (p.page->getCandidateList().getSelectedRow(), 1); // track3, now second

    auto others = candidates (8);
    // Removes the selected track3. Row 1 still exists among the seven left, so a result of 0 shows
    // that the selection returns to the top instead of keeping its old index.
    others.erase (others.begin() + 3);
    p.page->setCandidates (std::move (others), false);
    EXPECT_EQ (p.page->getCandidateList().getSelectedRow(), 0);
}

TEST (KeywiseExplorerComponent, CandidateDescriptionAndTooltip)
{
    auto row = candidate ("/music/Night Drive.flac");
    row.bpmText = "124.0 BPM (half-time)";
    row.rating = 4;
    row.exactKey = true;
    // The share is shown as a percentage with at most the decimals it needs: 0.734 gives 73.4% and
    // 0.5 gives 50%.
    row.chromaFit = 0.734;
    EXPECT_EQ (KeywiseExplorerComponent::describeCandidate (row),
               "C Ionian | 124.0 BPM (half-time) | 5:12 | 4 stars | selected key | transition fits current rules | selected-tone energy 73.4%");

    row.rating = 1;
    row.exactKey = false;
    row.chromaFit = 0.5;
    EXPECT_EQ (KeywiseExplorerComponent::describeCandidate (row),
               "C Ionian | 124.0 BPM (half-time) | 5:12 | 1 star | shared notes | transition fits current rules | selected-tone energy 50%");
    // A rating of 0 means unrated, so its part is left out instead of reading "0 stars".
    row.rating = 0;
    EXPECT_TRUE (KeywiseExplorerComponent::describeCandidate (row).startsWith ("C Ionian | 124.0 BPM (half-time) | 5:12 | shared notes"));

    Page p;
    p.page->setCandidates ({ row }, false);
    EXPECT_EQ (p.page->getTooltipForRow (0), "Night Drive.flac\n/music/Night Drive.flac\n" + KeywiseExplorerComponent::describeCandidate (row)
                                                 + "\nDouble-click to preview; right-click for Mix placement options\nDrag to send this track to your DAW");
    EXPECT_EQ (p.page->getTooltipForRow (1), "");
}

TEST (KeywiseExplorerComponent, UnplayableCandidateIsPlacedButNotPlayed)
{
    Page p;
    p.setReference (2);
    p.page->setCandidates ({ candidate ("kwxcollection:1:3:abcT1", { pcC, KeywiseKeyMode::ionian }, false) }, false);

    EXPECT_FALSE (p.button ("playCandidate").isEnabled());
    // Playing has two ways in, the double-click and the button, and both must refuse this row.
    p.page->listBoxItemDoubleClicked (0, KeywiseMouseEvents::at (*p.page, {}, {}));
    p.click ("playCandidate");
    EXPECT_TRUE (p.host.auditions.isEmpty());

    p.click ("addToMix");
    ASSERT_EQ (p.host.placements.size(), 1u);
    EXPECT_EQ (p.host.placements[0], std::make_pair (juce::String ("kwxcollection:1:3:abcT1"), false));

    p.page->setCandidates ({ candidate ("/music/a.flac") }, false);
    p.page->listBoxItemDoubleClicked (0, KeywiseMouseEvents::at (*p.page, {}, {}));
    EXPECT_EQ (p.host.auditions, juce::StringArray ("/music/a.flac"));
    EXPECT_EQ (p.page->getDragSourceDescription (juce::SparseSet<int>()).toString(), "");
    juce::SparseSet<int> first;
    // A juce::Range excludes its end, so { 0, 1 } selects row 0 alone.
    first.addRange ({ 0, 1 });
    EXPECT_EQ (p.page->getDragSourceDescription (first).toString(), "/music/a.flac");
}

TEST (KeywiseExplorerComponent, CandidateClickAdoptsItsKeyOnTheTargetRoot)
{
    Page p;
    p.setReference (0);
    p.page->setCandidates ({ candidate ("/music/a.flac", { pcC, KeywiseKeyMode::mixolydian }),
                             candidate ("/music/b.flac", { pcD, KeywiseKeyMode::dorian }) },
                           false);
    const auto requests = p.host.requests.size();

    p.page->listBoxItemClicked (1, KeywiseMouseEvents::at (*p.page, {}, {})); // another root: nothing
    EXPECT_EQ (p.host.requests.size(), requests);

    p.page->listBoxItemClicked (0, KeywiseMouseEvents::at (*p.page, {}, {}));
    EXPECT_EQ (p.page->getTarget(), KeywiseTarget::fromKey ({ pcC, KeywiseKeyMode::mixolydian }));
    // C is the fifth of the parent whose mixolydian it is, seven semitones up: 3 - 7 = -4, which
    // wraps to 8, pcF.
    EXPECT_EQ (p.page->getSelectedParentRoot(), pcF);
    EXPECT_EQ (p.page->getSelectedMode(), (int) KeywiseKeyMode::mixolydian);
    EXPECT_EQ (p.host.requests.size(), requests + 1);
}

TEST (KeywiseExplorerComponent, PlacementMenuAndTooltipFollowTheReferencePosition)
{
    Page p;
    // Builds the menu without showing it. The item IDs are part of the texts because
    // placementMenuFinished receives them as its result: 1 inserts, 2 replaces.
    const auto items = [&p] {
        juce::StringArray texts;
        auto menu = p.page->createPlacementMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);

        return texts;
    };

    p.setReference (2);
    p.page->setCandidates (candidates (2), false);
    EXPECT_EQ (items(), juce::StringArray ("1 Insert After Track 3 and Lock Pair", "2 Replace Track 4 and Lock Pair"));
    EXPECT_TRUE (p.button ("addToMix").getTooltip().startsWith ("Insert the selected candidate after Mix track 3 without replacing later tracks. Both"));

    // Position 4 is treated as the end of the Mix, so there is no following track to replace and
    // item 1 becomes an append.
    p.setReference (4);
    p.page->setCandidates (candidates (2), false);
    EXPECT_EQ (items(), juce::StringArray ("1 Add to End of Mix and Lock Pair"));
    EXPECT_TRUE (p.button ("addToMix").getTooltip().startsWith ("Add the selected candidate to the end of the Mix. Both the source"));

    // The answer places the candidate the menu opened for, and nothing once it has left the list.
    p.page->placementMenuFinished ("/music/track1.flac", 2);
    p.page->placementMenuFinished ("/music/track1.flac", 0);
    p.page->setCandidates (candidates (1), false);
    p.page->placementMenuFinished ("/music/track1.flac", 1);
    ASSERT_EQ (p.host.placements.size(), 1u);
    EXPECT_EQ (p.host.placements[0], std::make_pair (juce::String ("/music/track1.flac"), true));
}

namespace
{
// Runs in a child process with its own display connection; the exit code names the first failed step.
void rightClickARowAndExit()
{
    const DisplayChildProcess child (60);
    Page p;
    auto window = makeDesktopWindow (p.host.getLookAndFeelManager(), 1100, 680);
    window->addAndMakeVisible (*p.page);
    p.setReference (2);
    p.page->setCandidates (candidates (3), false);

    p.page->listBoxItemClicked (2, KeywiseMouseEvents::at (*p.page, { 600, 200 }, { 600, 200 }, true));

    if (p.page->getCandidateList().getSelectedRow() != 2)
        std::_Exit (1);

    // The menu is up; dismissing it answers 0, which places nothing.
    if (! dispatchMessagesUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, keywiseWaitLimitMs))
        std::_Exit (2);

    // The menu's answer arrives as a message. Without this dispatch the placements would be empty
    // whether or not a dismissal places something.
    dispatchPendingMessages();

    if (! p.host.placements.empty())
        std::_Exit (3);

    window->removeChildComponent (p.page.get());
    std::_Exit (0);
}
} // namespace

TEST (KeywiseExplorerComponent, RightClickSelectsItsRowBeforeTheMenuOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    const KeywiseFreshChildProcess freshChild;
    // The empty pattern accepts whatever the child prints, so exit code 0 alone decides.
    EXPECT_EXIT (rightClickARowAndExit(), testing::ExitedWithCode (0), "");
}
