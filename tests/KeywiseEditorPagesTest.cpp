// The Library page and the Mix page as one window: the application's editor on a Library file on
// disk, with the Mix page holding its Mix from the document worker, driven through its controls.
// The loudness target, the key profile, adding and replacing, ratings, stepping through the Mix,
// the key guide's tracks and the loading overlay all reach the Mix page; a play request without an
// audio output waits.

#include "KeywiseGemTestHost.h"
#include "KeywiseLibraryPageFixture.h"
#include "KeywiseLibraryPageOperationsSupport.h"
#include "KeywiseMeasuredLevel.h"
#include "KeywiseMixDocumentJson.h"
#include "KeywiseMouseEvents.h"
#include "KeywiseTooltipWindow.h"
#include "LookAndFeelReferenceCases.h"
#include "PluginCommandLine.h"

// Last: the X headers it brings define names the headers above use.
#include "KeywiseFakeInput.h"

using namespace keywiselibrarypagetest;
using namespace keywiseeditortest;

namespace
{
struct KeywiseEditorPages : LibraryPageFixture
{
    // Four analysed tracks whose files hold two seconds of silence, stored in the Library and
    // loaded by the editor's own reload, so that the Library page and the Mix page both hold them.
    void SetUp() override
    {
        LibraryPageFixture::SetUp();
        const std::pair<const char*, double> levels[] { { "a.wav", -10.0 }, { "b.wav", -12.0 }, { "c.wav", -11.0 }, { "d.wav", -9.0 } };

        for (auto [name, level] : levels)
        {
            auto track = makeTrack (name, 128.0);
            ASSERT_EQ (KeywiseLibraryPageFixture::writeSilence (juce::File (track.path), 88200), "");
            track.levelAnalysis = measuredLevel (level, level + 1.0);
            tracks.push_back (track);
        }

        storeAndLoad (tracks);
    }

    void storeAndLoad (const std::vector<KeywiseTrackRecord>& records)
    {
        ASSERT_EQ (KeywiseLibrary::upsertTracks ({}, records, buildTrackUpsertSql(), {}, 0).error, "");
        editor->reloadLibrary (true, true);
        ASSERT_TRUE (tickUntil ([this] { return editor->isReadyForCapture() && mix().getLibraryTracks().size() >= tracks.size(); }));
    }

    KeywiseMixComponent& mix() { return editor->getMixPage(); }

    // The editor's and the Mix page's timers, and the posted messages, until the condition holds.
    bool tickUntil (const std::function<bool()>& done)
    {
        const auto tick = [&] {
            editor->timerCallback();
            mix().timerCallback();
            flushMessages();
            return done();
        };

        return keywiseWaitUntil (tick, 2);
    }

    bool waitForAudition()
    {
        return tickUntil ([this] { return ! editor->getAuditionLoader().isLoading(); });
    }

    int rowOf (const juce::String& name)
    {
        const auto& view = editor->getViewTracks();

        for (size_t row = 0; row < view.size(); ++row)
            if (view[row].fileName == name)
                return (int) row;

        ADD_FAILURE() << "no row " << name;
        return -1;
    }

    juce::String path (const char* name) const { return music.folder.getChildFile (name).getFullPathName(); }

    // The named tracks go to the end of the Mix through the Library page's button.
    void addToMix (std::initializer_list<const char*> names)
    {
        click (button (*editor, "LIBRARY"));
        editor->getLibraryTable().deselectAllRows();

        for (auto* name : names)
            editor->getLibraryTable().selectRow (rowOf (name), false, false);

        click (editor->getAddToMixButton());
        ASSERT_EQ (editor->getCurrentPage(), KeywiseEditorPage::mix) << editor->getStatusLineText();
    }

    juce::StringArray mixPaths()
    {
        juce::StringArray paths;

        for (const auto& slot : mix().getDocument().slots)
            paths.add (slot.path);

        return paths;
    }

    std::vector<KeywiseTrackRecord> tracks;
};

// Whether a label shows all of its text as the look-and-feel paints it: over as many lines as fit
// for a "wordWrap" label, else on one line.
bool showsWhole (juce::Label& label)
{
    auto& lookAndFeel = label.getLookAndFeel();
    const auto font = lookAndFeel.getLabelFont (label);
    const auto area = lookAndFeel.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    const auto text = label.getText();

    if (! (bool) label.getProperties()["wordWrap"])
        return font.getStringWidthFloat (text) <= (float) area.getWidth();

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(), (float) area.getHeight(),
                          label.getJustificationType(), juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
    juce::String shown, written;

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (! glyphs.getGlyph (i).isWhitespace())
            shown << juce::String::charToString (glyphs.getGlyph (i).getCharacter());

    for (auto c : text)
        if (! juce::CharacterFunctions::isWhitespace (c))
            written << juce::String::charToString (c);

    return shown == written;
}
} // namespace

TEST_F (KeywiseEditorPages, TheTargetSliderMovesTheMixTargetAndTheAuditionGain)
{
    addToMix ({ "a.wav", "b.wav" });
    processor->getTrackPlayer().prepareToPlay (512, 44100.0, 2);
    click (button (*editor, "LIBRARY"));
    editor->auditionLibraryRow (rowOf ("a.wav"));
    ASSERT_TRUE (waitForAudition());
    editor->timerCallback();

    // a's recommendation is -14 - (-10) dB; the plan of a and b is complete.
    auto& slider = editor->getTargetSlider();
    ASSERT_TRUE (slider.isEnabled());
    const auto before = editor->getPreLimiterGainDb();
    EXPECT_EQ (editor->getPreLimiterLabelText(), "Pre-limiter " + KeywiseAuditionLevels::formatGainDb (before));
    EXPECT_FLOAT_EQ (processor->getTrackPlayer().getAuditionGainDecibels(), -4.0f + before);

    // While the slider is dragged its change moves the target live, as these two calls do, and
    // makes no undo step; a level change the user makes so is not announced.
    ASSERT_TRUE (processor->getTrackPlayer().getTransport().isPlaying());
    const auto& history = mix().getSession().getUndoStack();
    const auto cursor = history.getCursor();
    const auto status = editor->getStatusLineText();
    mix().setLoudnessTarget (-12.0, false);
    editor->refreshMixLoudnessControls();
    EXPECT_NEAR (editor->getPreLimiterGainDb(), before + 2.0f, 1.0e-4);
    EXPECT_EQ (slider.getValue(), -12.0);
    EXPECT_EQ (editor->getStatusLineText(), status);
    EXPECT_EQ (history.getCursor(), cursor);

    slider.setValue (-10.0, juce::sendNotificationSync);
    EXPECT_EQ (mix().getDocument().settings.targetLufs, -10.0);
    EXPECT_NEAR (editor->getPreLimiterGainDb(), before + 4.0f, 1.0e-4);
    EXPECT_NEAR (processor->getTrackPlayer().getAuditionGainDecibels(), -4.0f + before + 4.0f, 1.0e-4);
    EXPECT_EQ (history.getCursor(), cursor + 1) << "the change is one undo step of the Mix";
    EXPECT_EQ (history.getUndoActionName(), "Change Loudness Target");
    EXPECT_EQ (editor->getStatusLineText(), status);
}

TEST_F (KeywiseEditorPages, AKeyProfileChosenOnTheLibraryPageStopsAGenerationAndIsSaved)
{
    // Enough ready tracks (each with its file, or the Mix page would not hold it) for an optimal
    // search of 40 that runs for a while.
    std::vector<KeywiseTrackRecord> wide;
    const char* keys[] { "C ionian", "A aeolian", "G ionian", "E aeolian", "F ionian", "D dorian", "D aeolian", "Bb ionian" };

    for (int i = 0; i < 160; ++i)
    {
        auto track = makeTrack ("w-" + juce::String (i) + ".wav", 120.0);
        track.key = track.startKey = keys[i % 8];
        track.endKey = keys[(i * 3 + 1) % 8];
        track.keyAccuracyPercent = 40 + (i * 7) % 60;
        wide.push_back (track);
    }

    tracks.insert (tracks.end(), wide.begin(), wide.end());
    storeAndLoad (wide);

    click (button (*editor, "MIX"));
    processor->getMixSession().getDocument().settings.searchMode = KeywiseSearchMode::optimal;
    mix().getTrackCountEditor().setText ("40", juce::dontSendNotification);
    click (mix().getGenerateButton());

    if (! mix().getGenerator().isRunning())
        GTEST_SKIP() << "the search finished before the key profile could be chosen";

    click (button (*editor, "LIBRARY"));
    auto& contour = editor->getKeyContourCombo();
    const auto chosenId = contour.getSelectedId() == 3 ? 4 : 3;
    contour.setSelectedId (chosenId, juce::sendNotificationSync);

    EXPECT_TRUE (mix().getGenerator().getStatus().stopping || mix().getGenerateButton().getButtonText() == "Stopping...");
    EXPECT_FALSE (mix().isLibraryCurrent()) << "the Library of the old key context no longer fits";
    const auto chosen = mix().getDocument().settings.keyProfile;
    EXPECT_EQ (chosen.contourType, chosenId - 1);
    EXPECT_TRUE (editor->getStatusLineText().startsWith ("Using ")) << editor->getStatusLineText();

    // The worker writes the Mix file; the Library comes again for the new context.
    const auto mixFile = getAppDataDirectory().getChildFile ("mixes").getChildFile (mix().getActiveMixId() + ".kwxmix");
    EXPECT_TRUE (tickUntil ([&] {
        return ! mix().getGenerator().isRunning() && mix().isLibraryCurrent()
               && readMixDocumentFile (mixFile).document.settings.keyProfile.matches (chosen);
    })) << "the Mix file holds "
        << readMixDocumentFile (mixFile).document.settings.keyProfile.toDisplayText();
    EXPECT_TRUE (mix().getDocument().settings.keyProfile.matches (chosen));
}

TEST_F (KeywiseEditorPages, HandEditsWithoutAMixBpmRecordTheirTransitionsAtTheSourcesTempo)
{
    // Without BPM matching a first track without a BPM goes in, and leaves the Mix without one.
    auto unknown = makeTrack ("e.wav", 0.0);
    ASSERT_EQ (KeywiseLibraryPageFixture::writeSilence (juce::File (unknown.path), 88200), "");
    tracks.push_back (unknown);
    storeAndLoad (tracks);
    click (button (*editor, "MIX"));
    mix().getSettingsPage().bpmStrategyCombo.setSelectedId (KeywiseBpmStrategy::none + 1, juce::sendNotificationSync);
    ASSERT_EQ (mix().getDocument().settings.match.bpmStrategy, KeywiseBpmStrategy::none);

    const auto provenanceInto = [this] (size_t slot) {
        return mix().getDocument().slots[slot].incomingApproval.transitionProvenance;
    };

    // Placed from the Library: judged at the source's rounded tempo, never at 0 BPM.
    addToMix ({ "e.wav" });
    addToMix ({ "a.wav", "b.wav" });
    ASSERT_EQ (mixPaths(), juce::StringArray (path ("e.wav"), path ("a.wav"), path ("b.wav")));
    ASSERT_FALSE (mix().getMixBpm().has_value());
    auto placed = provenanceInto (2);
    ASSERT_TRUE (placed.has_value());
    EXPECT_EQ (placed->origin, KeywiseTransitionOrigin::manualEdit);
    EXPECT_DOUBLE_EQ (placed->targetBpm, 128.0);
    EXPECT_EQ (placed->destinationPath, path ("b.wav"));

    // A same-key alternative is a hand edit too: both transitions it touches say so.
    mix().setAlertPresenter ([] (const KeywiseAlertRequest&, std::function<void (int)> answer) { answer (1); });
    click (mix().getClearTracklistButton());
    mix().getTrackCountEditor().setText ("3", juce::dontSendNotification);
    click (mix().getGenerateButton());
    ASSERT_TRUE (tickUntil ([this] { return ! mix().getGenerator().isRunning() && mix().getDocument().slots.size() == 3; }))
        << editor->getStatusLineText();
    ASSERT_TRUE (mix().canChooseAlternative (1));
    const auto before = mix().getDocument().slots[1].path;
    mix().chooseSameKeyAlternative (1, 1);
    const auto& slots = mix().getDocument().slots;
    ASSERT_NE (slots[1].path, before);

    for (size_t slot : { (size_t) 1, (size_t) 2 })
    {
        SCOPED_TRACE (slot);
        const auto chosen = provenanceInto (slot);
        ASSERT_TRUE (chosen.has_value());
        EXPECT_EQ (chosen->origin, KeywiseTransitionOrigin::manualEdit);
        EXPECT_EQ (chosen->destinationPath, slots[slot].path);
        EXPECT_GT (chosen->targetBpm, 0.0);
    }
}

// Stands in for a component's drawing and notes whether a repaint marked any of it: a repaint of
// a row reaches the table through its parents.
struct RepaintRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return marked = true; }
    bool invalidate (const juce::Rectangle<int>&) override { return marked = true; }
    void releaseResources() override {}
    bool marked = false;
};

TEST_F (KeywiseEditorPages, AChangeOfSettingsOrAnAppliedPresetRedrawsTheRowsWithTheirNewTexts)
{
    // The last transition is one without a record (a Mix made before records were kept): its text
    // is the current rules' judgement. The first keeps its authored text.
    addToMix ({ "a.wav", "b.wav", "c.wav" });
    auto& document = processor->getMixSession().getDocument();
    ASSERT_EQ (document.slots.size(), 3u);
    document.slots[2].incomingApproval.transitionProvenance.reset();
    document.slots[1].locked = document.slots[2].locked = false;
    mix().commitChange ("Forget the record");
    mix().refreshKind (KeywiseMixComponent::ChangeKind::tracklist);
    ASSERT_TRUE (mix().getTransitionExplanations().at (0).recorded);
    ASSERT_FALSE (mix().getTransitionExplanations().at (1).recorded);
    const auto authored = mix().getTransitionLine (1).text;
    ASSERT_FALSE (mix().getCellTooltip (1, KeywiseMixComponent::trackColumn).contains ("Current settings: "));

    struct Change
    {
        const char* name;
        std::function<void()> make;
        const char* currentSettings;
        const char* unrecordedText;
    };

    auto& settings = mix().getSettingsPage();
    const Change changes[] {
        { "BPM matching off", [&] { settings.bpmStrategyCombo.setSelectedId (KeywiseBpmStrategy::none + 1, juce::sendNotificationSync); },
          "BPM strategy ", "" },
        { "a transition preset", [&] { mix().getTransitionPresetActions().applyTransitionPreset ("factory/parallel-intervals"); },
          "No compatible profile match under Parallel Intervals", "No compatible transition under current rules" },
        { "the factory Mix settings", [&] { mix().getSettingsPresetActions().applyMixSettingsPreset (KeywiseMixSettingsPresetActions::factoryPresetId); },
          nullptr, "Steady" },
    };

    auto* recorder = new RepaintRecorder();
    mix().getMixTable().setCachedComponentImage (recorder);

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        mix().showTracklist();
        recorder->marked = false;
        change.make();

        EXPECT_TRUE (recorder->marked) << "the rows are drawn again at once";
        EXPECT_EQ (mix().getTransitionLine (1).text, authored);
        ASSERT_TRUE (tickUntil ([this] { return mix().isLibraryCurrent(); }));
        const auto tooltip = mix().getCellTooltip (1, KeywiseMixComponent::trackColumn);

        if (change.currentSettings == nullptr)
            EXPECT_FALSE (tooltip.contains ("Current settings: ")) << tooltip;
        else
            EXPECT_TRUE (tooltip.fromFirstOccurrenceOf ("Current settings: ", false, false).contains (change.currentSettings)) << tooltip;

        EXPECT_TRUE (mix().getTransitionLine (2).text.contains (change.unrecordedText)) << mix().getTransitionLine (2).text;
    }

    mix().getMixTable().setCachedComponentImage (nullptr);
}

TEST_F (KeywiseEditorPages, ATooltipOverATableRowGoesWhenTheWheelScrollsTheTableOnWideDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    KeywiseFakeInput pointer;
    ASSERT_TRUE (pointer.isAvailable()) << "the X server offers no XTest";

    // More rows than the Library table shows, and the window on the screen.
    for (int i = 0; i < 40; ++i)
        tracks.push_back (makeTrack ("row " + juce::String (i).paddedLeft ('0', 2) + ".wav", 120.0 + i));

    storeAndLoad (tracks);
    editor->setTooltipSettings (500, false);
    ASSERT_NE (dynamic_cast<KeywiseWheelQuietTooltipWindow*> (editor->getTooltipWindow()), nullptr);
    juce::DocumentWindow window ("Keywise", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);
    click (button (*editor, "LIBRARY"));
    runMessagesFor (300);

    auto& table = editor->getLibraryTable();
    auto& tip = *editor->getTooltipWindow();
    const auto overRow = table.localPointToGlobal (table.getRowPosition (2, true).getCentre()).roundToInt();
    const auto scrolled = [&table] { return table.getViewport()->getViewPositionY(); };
    pointer.moveTo (overRow);
    ASSERT_TRUE (runMessagesUntil ([&tip] { return tip.isVisible(); }, 5000)) << "a resting mouse over a row shows its tip";

    // Two turns of the wheel, as a DJ scrolls through the list: after each the mouse rests over
    // another row, and no tip stands.
    for (int turn = 0; turn < 2; ++turn)
    {
        SCOPED_TRACE (turn);
        const auto before = scrolled();
        pointer.wheel (true);
        ASSERT_TRUE (runMessagesUntil ([&] { return scrolled() != before; }, 5000)) << "the wheel scrolls the table";
        runMessagesFor (800);
        EXPECT_FALSE (tip.isVisible());
    }

    // The mouse moves on and rests: the row under it shows its tip again.
    pointer.moveTo (overRow + juce::Point<int> (6, 0));
    EXPECT_TRUE (runMessagesUntil ([&tip] { return tip.isVisible(); }, 5000));
    window.clearContentComponent();
}

TEST_F (KeywiseEditorPages, TheMixOptionsShowTheirLastControlWholeAtTheMinimumSizeThroughTheWheel)
{
    auto& e = *editor;
    e.setSize (1152, 648);
    e.showPage (KeywiseEditorPage::mix);
    e.getMixPage().showSettings();
    auto& settings = e.getMixPage().getSettingsPage();
    auto& viewport = settings.mixOptionsViewport;
    ASSERT_TRUE (isShownIn (settings.keyProfileNoteLabel, e));
    ASSERT_TRUE (settings.isEnabled());

    // Every row keeps its own height; the panel shows a whole control only when it lies in view.
    EXPECT_EQ (settings.rankingToggle.getHeight(), 22);
    EXPECT_GE (settings.keyProfileNoteLabel.getHeight(), 20);
    const auto inView = [&viewport] (juce::Component& c) {
        return viewport.getLocalBounds().contains (viewport.getLocalArea (&c, c.getLocalBounds()));
    };
    EXPECT_TRUE (boundsIn (viewport, e).getBottom() <= boundsIn (settings, e).getBottom());

    // The wheel over any of the options scrolls them until the last is in view, and chooses nothing.
    const auto model = settings.keyModelCombo.getSelectedId();

    for (int step = 0; step < 20 && ! inView (settings.keyProfileNoteLabel); ++step)
    {
        const auto event = KeywiseMouseEvents::at (settings.keyModelCombo, { 10.0f, 10.0f }, { 10.0f, 10.0f });
        settings.keyModelCombo.mouseWheelMove (event, juce::MouseWheelDetails { 0.0f, -0.5f, false, false, false });
    }

    EXPECT_TRUE (inView (settings.keyProfileNoteLabel)) << viewport.getViewPositionY();
    EXPECT_TRUE (inView (settings.rankingToggle));
    EXPECT_EQ (settings.keyModelCombo.getSelectedId(), model);
}

TEST_F (KeywiseEditorPages, TransitionsMadeAfterARuleEditNameTheModifiedProfile)
{
    // A rule that none of these same-key transitions needs is switched off on the settings page.
    click (button (*editor, "MIX"));
    auto& settings = mix().getSettingsPage();
    mix().showSettings();
    settings.selectRules ({ "parallel-darkening" });
    click (settings.disableRuleButton);
    ASSERT_EQ (settings.transitionPresetButton.getButtonText(), "General Purpose (modified)");
    mix().showTracklist();

    const auto profileNames = [this] {
        juce::StringArray names;

        for (size_t i = 1; i < mix().getDocument().slots.size(); ++i)
        {
            const auto& provenance = mix().getDocument().slots[i].incomingApproval.transitionProvenance;
            names.add (provenance.has_value() ? provenance->transitionProfileName : "none");
        }

        return names;
    };

    mix().getTrackCountEditor().setText ("3", juce::dontSendNotification);
    click (mix().getGenerateButton());
    ASSERT_TRUE (tickUntil ([this] { return ! mix().getGenerator().isRunning() && mix().getDocument().slots.size() == 3; }))
        << editor->getStatusLineText();
    EXPECT_EQ (profileNames(), juce::StringArray ("General Purpose (modified)", "General Purpose (modified)")) << "generated";
    ASSERT_EQ (mix().getTransitionExplanations().size(), 2u);
    EXPECT_TRUE (mix().getTransitionExplanations()[0].details.contains ("Transition profile: General Purpose (modified)"))
        << mix().getTransitionExplanations()[0].details;

    // Library tracks placed by hand, then a saved Gem placed after them.
    mix().setAlertPresenter ([] (const KeywiseAlertRequest&, std::function<void (int)> answer) { answer (1); });
    click (mix().getClearTracklistButton());
    ASSERT_TRUE (mix().getDocument().slots.empty());
    addToMix ({ "a.wav", "b.wav" });
    EXPECT_EQ (profileNames(), juce::StringArray ("General Purpose (modified)")) << "placed from the Library";

    ASSERT_TRUE (mix().placeSavedGem (makeTestGem (music.folder.getFullPathName(), "c.wav", "d.wav"), 2, false, "Placed"));
    ASSERT_EQ (mixPaths(), juce::StringArray (path ("a.wav"), path ("b.wav"), path ("c.wav"), path ("d.wav")));
    EXPECT_EQ (profileNames()[2], "General Purpose (modified)") << "the saved Gem";
}

TEST_F (KeywiseEditorPages, LongTextsReachTheDjWholeAtEveryInterfaceSize)
{
    const int sizes[] { 70, 100, 150 };

    // A dead end: the Mix allows the root A alone, which none of the tracks has. The status line
    // ends with what to loosen.
    click (button (*editor, "MIX"));
    processor->getMixSession().getDocument().settings.match.allowedRoots = 1;
    mix().commitChange ("Change Allowed Keys");
    mix().getTrackCountEditor().setText ("10", juce::dontSendNotification);
    click (mix().getGenerateButton());
    ASSERT_TRUE (tickUntil ([this] { return ! mix().getGenerator().isRunning() && editor->getStatusLineText().startsWith ("Dead end: "); }))
        << editor->getStatusLineText();
    const auto deadEnd = editor->getStatusLineText();
    ASSERT_TRUE (deadEnd.endsWith ("reduce Tracks or broaden Groups and Settings")) << deadEnd;

    for (auto size : sizes)
    {
        SCOPED_TRACE (size);
        editor->setInterfaceScalePercent (size);
        ASSERT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (1152, 648)) << "the minimum size";

        // The status line, on the Mix page and on the narrower one of the Library page, where it
        // stays while it is held.
        for (auto* page : { "MIX", "LIBRARY" })
        {
            click (button (*editor, page));
            ASSERT_EQ (editor->getStatusLineText(), deadEnd);
            EXPECT_TRUE (showsWhole (label (*editor, deadEnd))) << "the status line on " << page;
        }

        click (button (*editor, "MIX"));
        auto& summary = mix().getSelectionSummaryLabel();
        EXPECT_TRUE (showsWhole (summary) || summary.getTooltip() == summary.getText()) << summary.getText();
    }

    processor->getMixSession().getDocument().settings.match.allowedRoots = 0x0FFF;
    mix().commitChange ("Change Allowed Keys");

    // The group list's fixed row, whose text is longer than the room kept for track counts.
    click (button (*editor, "LIBRARY"));
    editor->getLibraryTable().selectRow (rowOf ("a.wav"));
    int rows = 0;

    asker->replyToGroups ([&] (KeywiseLibraryGroupDialog& dialog) {
        auto& list = dialog.getList();

        for (auto size : sizes)
        {
            editor->setInterfaceScalePercent (size);

            for (int row = 0; row < dialog.getNumRows(); ++row, ++rows)
            {
                const auto [primary, secondary] = dialog.getRowTexts (row);
                const auto whole = dialog.layOutRow (row, list.getVisibleRowWidth(), list.getRowHeight()).whole;
                const auto tip = dialog.getTooltipForRow (row);
                EXPECT_TRUE (whole || (tip.contains (primary) && tip.contains (secondary))) << size << " % " << primary << " / " << secondary;
            }
        }

        return 0;
    });
    editor->moveSelectionToGroup();
    EXPECT_GT (rows, 0) << "the group list was shown";

    // The share page's track list at the minimum size: a row is shown whole or not at all, and
    // nothing of the list lies under the fields below it.
    addToMix ({ "a.wav", "b.wav", "c.wav" });
    mix().showSharePage();
    auto& share = mix().getSharePage();
    ASSERT_TRUE (share.isVisible());

    for (auto size : sizes)
    {
        SCOPED_TRACE (size);
        editor->setInterfaceScalePercent (size);
        auto& list = share.getTrackList();
        const auto visible = list.getViewport()->getBounds().toFloat().withX (0.0f).withWidth (1.0f);

        for (int row = 0; row < list.getModel()->getNumRows(); ++row)
        {
            const auto position = list.getRowPosition (row, true).toFloat().withX (0.0f).withWidth (1.0f);
            EXPECT_TRUE (visible.contains (position) || ! visible.intersects (position)) << "row " << row << " is cut";
        }

        for (juce::Component* field : { (juce::Component*) &share.getArtistField(), (juce::Component*) &share.getTrackTitleField() })
            EXPECT_FALSE (list.getBounds().intersects (field->getBounds()));
    }
}

TEST_F (KeywiseEditorPages, WithAMixTrackSelectedTheTrackMenuReplacesItAndLocksTheReplacement)
{
    addToMix ({ "a.wav", "b.wav" });
    mix().getMixTable().selectRow (0);
    click (button (*editor, "LIBRARY"));
    editor->getLibraryTable().selectRow (rowOf ("c.wav"));

    EXPECT_EQ (editor->getAddToMixButton().getButtonText(), "Add After");
    EXPECT_TRUE (editor->getAddToMixButton().getTooltip().startsWith ("Insert selected ready tracks after the selected track"));

    asker->reply (2);
    editor->showTrackMenu();
    const auto* menu = asker->lastQuestion();
    ASSERT_NE (menu, nullptr);
    EXPECT_NE (menu->findItem ("Insert After Selected Track and Lock"), nullptr);
    ASSERT_NE (menu->findItem (2), nullptr);
    EXPECT_EQ (menu->findItem (2)->text, "Replace Selected Track and Lock");

    EXPECT_EQ (mixPaths(), juce::StringArray (path ("c.wav"), path ("b.wav")));
    EXPECT_TRUE (mix().getDocument().slots[0].locked);
    EXPECT_EQ (editor->getCurrentPage(), KeywiseEditorPage::mix);
}

TEST_F (KeywiseEditorPages, ARatingAndAGemRankReachTheMixPageWithoutAReload)
{
    const auto gem = makeTestGem (music.folder.getFullPathName(), "a.wav", "b.wav");
    ASSERT_EQ (KeywiseLibrary::saveSavedGem (getDefaultLibraryDatabaseFile(), gem).error, "");
    editor->reloadLibrary (true, true);
    ASSERT_TRUE (tickUntil ([this] { return mix().getSavedGems().size() == 1 && editor->isReadyForCapture(); }));
    const auto reloads = editor->getLibraryReloadCount();

    addToMix ({ "a.wav" });
    click (button (*editor, "LIBRARY"));
    editor->getLibraryTable().selectRow (rowOf ("a.wav"));

    asker->reply (105);
    editor->showTrackMenu();
    ASSERT_TRUE (finishOperation());

    ASSERT_NE (mix().findLibraryTrack (path ("a.wav")), nullptr);
    EXPECT_EQ (mix().findLibraryTrack (path ("a.wav"))->personalRating, 5);
    const auto badges = mix().getRowBadges (0);
    EXPECT_TRUE (std::any_of (badges.begin(), badges.end(), [] (const auto& badge) {
        return badge.text == "5" + juce::String::charToString (0x2605);
    }));

    // The Gems page's rank change, as its host receives it.
    editor->setGemRank (gem, 4);
    ASSERT_TRUE (finishOperation());
    ASSERT_EQ (mix().getSavedGems().size(), 1u);
    EXPECT_EQ (mix().getSavedGems()[0].rank, 4);
    EXPECT_EQ (editor->getLibraryReloadCount(), reloads);
}

TEST_F (KeywiseEditorPages, NextOnTheMixPagePlaysTheNextPlayableRowOfTheTracklist)
{
    // A Library audition of the Mix's first track, then the MIX tab: Next steps through the Mix.
    // The Library's rows run a, b, c, d and several selected rows go in in row order, so d goes in
    // first on its own: Library stepping would find nothing after d.
    addToMix ({ "d.wav" });
    addToMix ({ "b.wav", "c.wav" });
    ASSERT_EQ (mixPaths(), juce::StringArray (path ("d.wav"), path ("b.wav"), path ("c.wav")));
    processor->getTrackPlayer().prepareToPlay (512, 44100.0, 2);
    click (button (*editor, "LIBRARY"));
    editor->auditionLibraryRow (rowOf ("d.wav"));
    ASSERT_TRUE (waitForAudition());

    click (button (*editor, "MIX"));
    editor->timerCallback();
    ASSERT_TRUE (editor->getNextButton().isEnabled());
    click (editor->getNextButton());
    ASSERT_TRUE (waitForAudition());

    auto& player = processor->getTrackPlayer();
    EXPECT_EQ (player.getLoadedPath(), path ("b.wav"));
    EXPECT_TRUE (player.getTransport().isPlaying());
    EXPECT_EQ (mix().getMixTable().getSelectedRow(), 1);
    EXPECT_TRUE (editor->isPlayThroughArmed()) << "the Mix row plays on through the Mix";
}

TEST_F (KeywiseEditorPages, WhileItsLibraryIsStaleTheOverlayCoversTheMixPageAndMixMapWaits)
{
    auto& mixMap = mix().getMixMapButton();
    EXPECT_FALSE (mixMap.isEnabled()) << "an empty tracklist has no map";
    addToMix ({ "a.wav" });
    EXPECT_TRUE (mixMap.isEnabled());

    click (button (*editor, "LIBRARY"));
    auto& contour = editor->getKeyContourCombo();
    contour.setSelectedId (contour.getSelectedId() == 3 ? 4 : 3, juce::sendNotificationSync);
    click (button (*editor, "MIX"));
    editor->updateLoadingOverlay();

    auto& overlay = editor->getLoadingOverlay();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getBounds(), editor->getPageComponent (KeywiseEditorPage::mix).getBounds());
    EXPECT_FALSE (mixMap.isEnabled()) << "the map reads the analyses of a Library that no longer fits";

    ASSERT_TRUE (tickUntil ([this] { return mix().isLibraryCurrent(); }));
    editor->updateLoadingOverlay();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_TRUE (mixMap.isEnabled());
}

TEST_F (KeywiseEditorPages, AScreenshotWaitsForTheAuditionAndForAMixLibraryOfTheKeyContext)
{
    ASSERT_TRUE (editor->isReadyForCapture());

    // The load is taken by the timer; until then the audition is not ready.
    click (button (*editor, "LIBRARY"));
    editor->auditionLibraryRow (rowOf ("a.wav"));
    EXPECT_FALSE (editor->isReadyForCapture()) << "an audition is loading";
    ASSERT_TRUE (waitForAudition());
    EXPECT_TRUE (editor->isReadyForCapture());

    auto& contour = editor->getKeyContourCombo();
    contour.setSelectedId (contour.getSelectedId() == 3 ? 4 : 3, juce::sendNotificationSync);
    EXPECT_FALSE (editor->isReadyForCapture()) << "the Mix page's Library is for the old key context";
    EXPECT_TRUE (tickUntil ([this] { return editor->isReadyForCapture(); }));
    EXPECT_TRUE (mix().isLibraryCurrent());
}

TEST_F (KeywiseEditorPages, AKeyGuideTrackGoesInOnlyFromTheReadyLibrary)
{
    auto& guide = editor->getKeyGuidePage();
    click (button (*editor, "LIBRARY"));
    guide.placementChosen (path ("gone.wav"), 1);
    EXPECT_EQ (editor->getStatusLineText(), "That track is no longer available in the ready Library");
    EXPECT_TRUE (mix().getDocument().slots.empty());
    EXPECT_EQ (editor->getCurrentPage(), KeywiseEditorPage::library);

    guide.placementChosen (path ("a.wav"), 1);
    EXPECT_EQ (mixPaths(), juce::StringArray (path ("a.wav")));
    EXPECT_EQ (editor->getCurrentPage(), KeywiseEditorPage::mix);

    // The field beside it says what the number does.
    EXPECT_EQ (label (mix(), "Tracks").getTooltip(), "Set the exact number of tracks to generate");
    EXPECT_EQ (mix().getTrackCountEditor().getTooltip(), "Set the exact number of tracks to generate");
}

TEST_F (KeywiseEditorPages, WithoutAnAudioOutputAPlayRequestSaysSoAndPlaysOnceOneOpens)
{
    // The player was never prepared: no device has been opened.
    auto& player = processor->getTrackPlayer();
    editor->auditionLibraryRow (rowOf ("a.wav"));
    ASSERT_TRUE (waitForAudition());

    EXPECT_EQ (editor->getStatusLineText(), "No audio output is open; a.wav plays once an output device is chosen");
    EXPECT_FALSE (player.getTransport().isPlaying());
    EXPECT_EQ (editor->getTimeText(), "0:00 / 0:02");

    // Something said later stands, also after its hold: the notice does not come back over it.
    auto clockMs = 1000.0;
    editor->setClock ([&clockMs] { return clockMs; });
    editor->showStatus ("Imported 2 files");
    clockMs += 6000.0;
    editor->timerCallback();
    EXPECT_EQ (editor->getStatusLineText(), "Imported 2 files");

    player.prepareToPlay (512, 44100.0, 2);
    editor->timerCallback();
    EXPECT_TRUE (player.getTransport().isPlaying());
    EXPECT_EQ (editor->getStatusLineText(), "Playing a.wav");

    // An output that closes stops the track, which waits again; the play button gives up the wait.
    processor->releaseResources();
    editor->timerCallback();
    EXPECT_FALSE (player.getTransport().isPlaying());
    EXPECT_EQ (editor->getStatusLineText(), "No audio output is open; a.wav plays once an output device is chosen");
    editor->toggleAuditionPause();
    EXPECT_EQ (editor->getStatusLineText(), "Paused a.wav");
    player.prepareToPlay (512, 44100.0, 2);
    editor->timerCallback();
    EXPECT_FALSE (player.getTransport().isPlaying());
    editor->setClock (nullptr);
}
