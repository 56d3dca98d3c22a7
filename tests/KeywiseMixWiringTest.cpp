// Every control of the Mix page, its sub-pages, its table cells, its browsers and its rule editor,
// clicked, typed into or chosen from as the user does it (posted clicks, key presses, mouse events
// on the cell components, combo box and slider changes with notification), and each seen to reach
// its handler by what the handler changes. A plug-in page over a small Library of test tracks; the
// browser cases use the application's page with its document worker. Only the controls that open
// a menu or a dialog need a display, and are clicked in a test of their own on one.

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseEditorTestSupport.h"
#include "KeywiseFreshChildProcess.h"
#include "KeywiseKeyLinkComponent.h"
#include "KeywiseMessageLoop.h"
#include "KeywiseMixComponentTrackAlternatives.h"
#include "KeywiseMixPageTestHost.h"
#include "KeywiseMouseEvents.h"
#include "KeywisePlaybackButton.h"
#include "KeywiseScopedDataHome.h"
#include "KeywiseTest.h"
#include "KeywiseTestFolder.h"
#include "LookAndFeelReferenceCases.h"
#include "KeywiseWaitLimit.h"

#include <gtest/gtest.h>

#include <cstdlib>

using keywiseeditortest::click;
using keywiseeditortest::flushMessages;

namespace
{
struct WiringHost : KeywiseQuietMixPageHost
{
    void showStatus (const juce::String& text) override { statuses.add (text); }
    bool canProvideTrackAudio (const juce::String& path) const override { return path.isNotEmpty(); }
    void auditionTrack (const juce::String& path, double, int row) override { auditions.add (path + "@" + juce::String (row)); }
    bool isAuditioningTrack (const juce::String& path, double) override { return playing.contains (path); }
    void openKeyGuide (KeywiseModeRelation::State key, KeywiseKeyGuideView view) override { guides.push_back ({ key, view }); }
    void chooseLibraryGroups (const juce::StringArray&, bool, std::function<void (bool, const juce::StringArray&)>) override
    {
        ++groupRequests;
    }

    bool said (const juce::String& text) const { return statuses.contains (text); }

    juce::StringArray statuses, auditions, playing;
    std::vector<std::pair<KeywiseModeRelation::State, KeywiseKeyGuideView>> guides;
    int groupRequests = 0;
};

// The tracks "w-000.wav"... in one key and tempo: every slot has same-key choices.
std::vector<KeywiseTrackRecord> sameKeyTracks (int count)
{
    std::vector<KeywiseTrackRecord> tracks;

    for (int i = 0; i < count; ++i)
        tracks.push_back (KeywiseTest::makeTestTrack ("w-" + juce::String (i).paddedLeft ('0', 3) + ".wav", "C ionian", "C ionian", 128.0));

    return tracks;
}

// A page (a plug-in's unless asked for the application's) over its own data folder, with a Library
// of same-key tracks and a tracklist of the first of them.
struct WiredPage
{
    // With an audio folder the tracks lie there as files, for what needs local audio.
    explicit WiredPage (int slotCount = 3, bool application = false, int libraryCount = 8, juce::File audioFolder = {})
        : session (! application), library (sameKeyTracks (libraryCount))
    {
        if (audioFolder != juce::File())
            for (auto& track : library)
            {
                const auto file = audioFolder.getChildFile (track.fileName);
                file.replaceWithText ("RIFF");
                track.path = file.getFullPathName();
            }

        page = std::make_unique<KeywiseMixComponent> (host, parameters.level, parameters.follow, session, globals);
        page->setBounds (0, 0, 1152, 560);

        if (application)
            EXPECT_TRUE (pollUntil ([this] { return page->isDocumentReady(); }));

        for (int i = 0; i < slotCount; ++i)
        {
            KeywiseMixPlanner::Slot slot;
            slot.path = library[(size_t) i].path;
            document().slots.push_back (slot);
        }

        page->commitChange ("Fill");
        page->setLibrary (library, {});
        page->resized();
        page->getMixTable().updateContent();

        // The application's page is busy until the document worker has saved the fill.
        if (application)
            EXPECT_TRUE (pollUntil ([this] { return ! page->isAwaitingWorker(); }));
    }

    ~WiredPage()
    {
        page->stopGeneration();
    }

    // The page's timer, run by hand so that worker and generator outcomes arrive.
    bool pollUntil (std::function<bool()> condition, int limitMilliseconds = 10000)
    {
        return runMessagesUntil ([&] {
            page->timerCallback();
            return condition();
        },
                                 limitMilliseconds);
    }

    KeywiseMixDocument& document() { return session.getDocument(); }
    const KeywiseMatchSettings& match() { return document().settings.match; }
    juce::String undoName() { return session.getUndoStack().getUndoActionName(); }

    // The live component of a table cell, as the table made it for the row.
    template <typename Cell>
    Cell* cell (int column, int row)
    {
        page->getMixTable().updateContent();
        return dynamic_cast<Cell*> (page->getMixTable().getCellComponent (column, row));
    }

    KeywiseScopedDataHome dataHome { "keywise-mix-wiring" };
    const juce::ScopedJuceInitialiser_GUI gui;
    KeywiseGlobals globals;
    WiringHost host;
    KeywiseMixPageParameters parameters;
    KeywiseMixSession session;
    std::vector<KeywiseTrackRecord> library;
    std::unique_ptr<KeywiseMixComponent> page;
};

// One control's event and what its handler visibly did. Cases run in order on one page.
struct Case
{
    const char* control;
    std::function<void()> act;
    std::function<bool()> reached;
};

void runCases (const std::vector<Case>& cases)
{
    for (const auto& c : cases)
    {
        c.act();
        EXPECT_TRUE (runMessagesUntil (c.reached)) << c.control;
    }
}

void typeAndReturn (juce::TextEditor& field, const juce::String& text)
{
    field.setText (text, juce::dontSendNotification);
    field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
}

void typeAndLeave (juce::TextEditor& field, const juce::String& text)
{
    field.setText (text, juce::dontSendNotification);
    field.focusLost (juce::Component::focusChangedDirectly);
}

// A combo box choice as the user makes it: the change is reported at once.
void choose (juce::ComboBox& combo, int id)
{
    combo.setSelectedId (id, juce::sendNotificationSync);
}
} // namespace

//==============================================================================
TEST (KeywiseMixWiring, MainPageControlsReachTheirHandlers)
{
    WiredPage mix;
    auto& page = *mix.page;
    auto& table = page.getMixTable();
    juce::Component* menuAt = nullptr;
    KeywiseAlertRequest asked;

    page.setMenuPresenter ([&] (juce::PopupMenu, juce::Component& target, std::function<void (int)> answer) {
        menuAt = &target;
        answer (1);
    });
    page.setAlertPresenter ([&] (const KeywiseAlertRequest& request, std::function<void (int)> answer) {
        asked = request;
        answer (1);
    });

    const std::vector<Case> cases {
        { "Tracks field, Return", [&] { typeAndReturn (page.getTrackCountEditor(), "7"); },
          [&] { return mix.document().targetTrackCount == 7 && mix.undoName() == "Change Target Track Count"; } },
        { "Tracks field, focus lost", [&] { typeAndLeave (page.getTrackCountEditor(), "9"); },
          [&] { return mix.document().targetTrackCount == 9; } },
        { "BPM field, Return", [&] { typeAndReturn (page.getMixBpmEditor(), "126"); },
          [&] { return mix.document().settings.targetBpm == 126.0 && mix.host.said ("Mix BPM set to 126"); } },
        { "BPM field, focus lost", [&] { typeAndLeave (page.getMixBpmEditor(), "124"); },
          [&] { return mix.document().settings.targetBpm == 124.0 && mix.undoName() == "Change Mix BPM"; } },
        { "Host toggle", [&] { page.getHostTempoToggle().triggerClick(); },
          [&] { return mix.parameters.follow.get() && mix.host.said ("Host BPM is unavailable; using the Mix BPM fallback"); } },
        { "Host toggle again", [&] { page.getHostTempoToggle().triggerClick(); },
          [&] { return ! mix.parameters.follow.get() && mix.host.said ("Mix BPM uses its saved setting at 124"); } },
        // Without an imported playlist the source is the Library groups; with one a menu offers both.
        { "source button, Library groups", [&] { page.getSourceButton().triggerClick(); },
          [&] { return mix.host.groupRequests == 1; } },
        { "source button, playlist menu",
          [&] {
        mix.document().sourcePlaylistPaths = { mix.library[4].path, mix.library[5].path };
        mix.document().settings.useSourcePlaylist = false;
        page.commitChange ("Import");
        page.getSourceButton().triggerClick();
         },
          [&] {
        return menuAt == &page.getSourceButton() && mix.document().settings.useSourcePlaylist
               && mix.undoName() == "Use Imported Playlist";
        } },
        { "Generate Tracklist", [&] { page.getGenerateButton().triggerClick(); },
          [&] { return mix.host.said ("Finding the strongest tracklist..."); } },
        };

    runCases (cases);
    page.stopGeneration();
    EXPECT_TRUE (mix.pollUntil ([&] { return ! page.getGenerator().isRunning(); }, keywiseWaitLimitMs));

    // The table's layout callback: a reset of the columns gives the track column the width the
    // other columns, the borders and the scroll bar leave.
    auto& header = table.getHeader();
    header.setColumnWidth (KeywiseMixComponent::trackColumn, 120);
    header.reactToMenuItem (KeywiseTableListBox::resetColumnsItem, KeywiseMixComponent::trackColumn);
    EXPECT_EQ (header.getTotalWidth(), table.getWidth() - 2 * table.getOutlineThickness() - table.getLookAndFeel().getDefaultScrollbarWidth());
    EXPECT_GT (header.getColumnWidth (KeywiseMixComponent::trackColumn), 120);

    // Clear Tracklist asks first; the answer clears.
    ASSERT_FALSE (mix.document().slots.empty());
    click (page.getClearTracklistButton());
    EXPECT_EQ (asked.title, "Clear this tracklist?");
    EXPECT_TRUE (mix.document().slots.empty());
    EXPECT_EQ (mix.undoName(), "Clear Tracklist");
}

//==============================================================================
TEST (KeywiseMixWiring, TableCellsReachTheirHandlers)
{
    WiredPage mix (3);
    auto& page = *mix.page;
    auto& table = page.getMixTable();

    // Play button: its state is the row's audition, its click auditions the row.
    auto* play = mix.cell<KeywisePlaybackButton> (KeywiseMixComponent::playColumn, 1);
    ASSERT_NE (play, nullptr);
    EXPECT_FALSE (play->isShowingPlaying());
    mix.host.playing.add (mix.library[1].path);
    EXPECT_TRUE (play->isShowingPlaying());
    EXPECT_FALSE (mix.cell<KeywisePlaybackButton> (KeywiseMixComponent::playColumn, 0)->isShowingPlaying());
    mix.host.playing.clear();
    click (*play);
    ASSERT_EQ (mix.host.auditions.size(), 1);
    EXPECT_TRUE (mix.host.auditions[0].startsWith (mix.library[1].path)) << mix.host.auditions[0];

    // Key link: a press selects its row alone; a press on a key opens the key guide there.
    table.selectRangeOfRows (0, 2);
    auto* key = mix.cell<KeywiseKeyLinkComponent> (KeywiseMixComponent::keyColumn, 2);
    ASSERT_NE (key, nullptr);
    ASSERT_FALSE (key->getLinkAreas().empty());
    KeywiseMouseEvents::click (*key, key->getLinkAreas()[0].bounds.getCentre());
    EXPECT_EQ (table.getNumSelectedRows(), 1);
    EXPECT_TRUE (table.isRowSelected (2));
    ASSERT_EQ (mix.host.guides.size(), 1u);
    EXPECT_EQ (mix.host.guides[0].first.root, key->getLinkAreas()[0].key.root);
    EXPECT_EQ (mix.host.guides[0].second, KeywiseKeyGuideView::advancedModes);

    // The same-key chooser steps the slot through its choices, one undo step each.
    ASSERT_GE (page.getSameKeyChoiceCount (0), 2);
    auto* chooser = mix.cell<KeywiseMixComponent::TrackAlternativesComponent> (KeywiseMixComponent::trackColumn, 0);
    ASSERT_NE (chooser, nullptr);
    const auto before = mix.document().slots[0].path;
    click (chooser->getNextButton());
    const auto next = mix.document().slots[0].path;
    EXPECT_NE (next, before);
    EXPECT_EQ (mix.undoName(), "Choose Same-Key Mix Track");
    chooser = mix.cell<KeywiseMixComponent::TrackAlternativesComponent> (KeywiseMixComponent::trackColumn, 0);
    ASSERT_NE (chooser, nullptr);
    click (chooser->getPreviousButton());
    EXPECT_EQ (mix.document().slots[0].path, before);

    // Double clicks audition in every column but the play column.
    const auto doubleClick = [&] (int row, int column) {
        auto* rowComponent = table.getComponentForRowNumber (row);
        ASSERT_NE (rowComponent, nullptr);
        const auto x = table.getHeader().getColumnPosition (table.getHeader().getIndexOfColumnId (column, true)).getCentreX();
        rowComponent->mouseDoubleClick (KeywiseMouseEvents::at (*rowComponent, { (float) x, 10.0f }, { (float) x, 10.0f }));
    };
    doubleClick (2, KeywiseMixComponent::routeColumn);
    ASSERT_EQ (mix.host.auditions.size(), 2);
    EXPECT_TRUE (mix.host.auditions[1].startsWith (mix.library[2].path)) << mix.host.auditions[1];
    doubleClick (2, KeywiseMixComponent::playColumn);
    EXPECT_EQ (mix.host.auditions.size(), 2);
    table.selectRow (0);
    doubleClick (3, KeywiseMixComponent::routeColumn);
    EXPECT_EQ (mix.host.auditions.size(), 2) << "the tail row stands for no track";
    EXPECT_TRUE (table.isRowSelected (2));

    // A press on the tail row selects the last track row.
    table.deselectAllRows();
    auto* tail = table.getComponentForRowNumber (3);
    ASSERT_NE (tail, nullptr);
    tail->mouseDown (KeywiseMouseEvents::at (*tail, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    EXPECT_TRUE (table.isRowSelected (2));
    EXPECT_EQ (table.getNumSelectedRows(), 1);

    // FIND NEXT GEM, in the tail row: the last row selected, the Gem Finder open on it.
    table.selectRow (0);
    auto* gem = mix.cell<KeywiseTextButton> (KeywiseMixComponent::trackColumn, 3);
    ASSERT_NE (gem, nullptr);
    EXPECT_EQ (gem->getButtonText(), "FIND NEXT GEM");
    EXPECT_EQ (gem->getTooltip(), KeywiseMixComponent::gemFinderButtonTooltip());
    click (*gem);
    EXPECT_TRUE (table.isRowSelected (2));
    EXPECT_TRUE (page.getGemFinder().isVisible());
    EXPECT_EQ (page.getGemFinder().getReferencePosition(), 2);
}

//==============================================================================
TEST (KeywiseMixWiring, SettingsPageControlsReachTheirHandlers)
{
    WiredPage mix;
    auto& page = *mix.page;
    auto& settings = page.getSettingsPage();
    auto& editor = page.getRuleEditor();
    const auto rules = [&]() -> const std::vector<KeywiseRelationRule>& { return mix.match().transitionProfile.rules; };

    const auto showSettings = [&] {
        page.showSettings();
        settings.ruleList.updateContent();
    };
    const auto selectRule = [&] (int row) {
        showSettings();
        settings.ruleList.selectRow (row);
    };

    const std::vector<Case> cases {
        { "BACK TO MIX", [&] { showSettings(); settings.backToMixButton.triggerClick(); },
          [&] { return ! settings.isVisible(); } },
        { "Mix Settings Presets...", [&] { showSettings(); settings.settingsPresetsButton.triggerClick(); },
          [&] { return page.getCatalogBrowser().isVisible() && page.getCatalogBrowser().getName() == "Mix Settings Presets"; } },
        { "preset button", [&] { showSettings(); settings.transitionPresetButton.triggerClick(); },
          [&] { return page.getCatalogBrowser().isVisible() && page.getCatalogBrowser().getName() == "Transition Presets"; } },
        { "Add", [&] { showSettings(); settings.addRuleButton.triggerClick(); },
          [&] { return editor.isVisible() && editor.getRuleIndex() == -1 && editor.getWorkingRule().name == "New relation rule"; } },
        { "Edit", [&] { selectRule (2); settings.editRuleButton.triggerClick(); },
          [&] { return editor.isVisible() && editor.getRuleIndex() == 2 && editor.getWorkingRule().id == rules()[2].id; } },
        { "rule list double-click",
          [&] {
        selectRule (0);
        // The list's own row component, where the list lays out row 3.
        auto* rows = settings.ruleList.getViewport()->getViewedComponent();
        auto* row = rows->getComponentAt (20, 3 * settings.ruleList.getRowHeight() + 5);
        ASSERT_NE (row, nullptr);
        row->mouseDoubleClick (KeywiseMouseEvents::at (*row, { 20.0f, 5.0f }, { 20.0f, 5.0f }));
         },
          [&] { return editor.isVisible() && editor.getRuleIndex() == 3; } },
        { "Disable", [&] { selectRule (0); settings.disableRuleButton.triggerClick(); },
          [&] { return ! rules()[0].enabled && mix.undoName() == "Disable Transition Rules"; } },
        { "Enable", [&] { selectRule (0); settings.disableRuleButton.triggerClick(); },
          [&] { return rules()[0].enabled && mix.undoName() == "Enable Transition Rules"; } },
        { "rule list drop",
          [&] {
        selectRule (0);
        const auto description = settings.ruleList.getModel()->getDragSourceDescription (settings.ruleList.getSelectedRows());
        const auto gap = 3;
        settings.ruleList.itemDropped ({ description, &settings.ruleList, { 10, gap * settings.ruleList.getRowHeight() + settings.ruleList.getRowHeight() / 4 } });
         },
          [&] { return mix.undoName() == "Reorder Transition Rules"; } },
        { "Reset", [&] { showSettings(); settings.resetRulesButton.triggerClick(); },
          [&] { return mix.host.said ("Restored the General Purpose transition preset"); } },
        { "BPM matching", [&] { showSettings(); choose (settings.bpmStrategyCombo, KeywiseBpmStrategy::pitchShift + 1); },
          [&] { return mix.match().bpmStrategy == KeywiseBpmStrategy::pitchShift && mix.undoName() == "Change BPM Matching"; } },
        { "Include half/double-time", [&] { settings.halfDoubleToggle.triggerClick(); },
          [&] { return mix.match().includeHalfDoubleTime && mix.undoName() == "Change Half/Double-Time Matching"; } },
        { "+/-2 semitones", [&] { settings.pitchTwoButton.triggerClick(); },
          [&] { return mix.match().pitchShiftMaximumSemitones == 2 && mix.undoName() == "Change Pitch Range"; } },
        { "+/-1 semitone", [&] { settings.pitchOneButton.triggerClick(); },
          [&] { return mix.match().pitchShiftMaximumSemitones == 1; } },
        { "From Mix BPM", [&] { settings.fromMixBpmSlider.setValue (4.0, juce::sendNotificationSync); },
          [&] { return mix.match().maximumBpmAdjustment == 4 && mix.undoName() == "Change BPM Limits"; } },
        { "Between tracks", [&] { settings.betweenTracksSlider.setValue (3.0, juce::sendNotificationSync); },
          [&] { return mix.match().maximumBpmDifference == 3; } },
        { "Key detection", [&] { choose (settings.keyModelCombo, KeywiseKeyModel::benchmarkMajorMinor + 1); },
          [&] { return mix.document().settings.keyModel == KeywiseKeyModel::benchmarkMajorMinor && mix.undoName() == "Change Key Model"; } },
        { "Start / end key relationship", [&] { choose (settings.keyChangeCombo, KeywiseKeyChangePolicy::requireChanging + 1); },
          [&] { return mix.document().settings.keyChangePolicy == KeywiseKeyChangePolicy::requireChanging; } },
        { "Key matching", [&] { choose (settings.keyMatchingCombo, KeywiseKeyMatchingScope::wholeTrack + 1); },
          [&] { return mix.match().keyMatchingScope == KeywiseKeyMatchingScope::wholeTrack && mix.undoName() == "Change Key Matching"; } },
        { "Search quality", [&] { choose (settings.searchQualityCombo, KeywiseSearchMode::optimal + 1); },
          [&] { return mix.document().settings.searchMode == KeywiseSearchMode::optimal && mix.undoName() == "Change Search Quality"; } },
        { "Use for ranking", [&] { settings.rankingToggle.triggerClick(); },
          [&] { return ! mix.match().useChromaDetailRanking && mix.undoName() == "Change Keywise Detail Ranking"; } },
        { "Reset Mix Settings", [&] { showSettings(); settings.resetSettingsButton.triggerClick(); },
          [&] { return mix.host.said ("Restored factory Mix settings") && mix.match().bpmStrategy == KeywiseMatchSettings().bpmStrategy; } },
        { "Allowed Keys", [&] { showSettings(); settings.allowedKeysButton.triggerClick(); },
          [&] { return page.getAllowedKeysPage().isVisible() && ! settings.isVisible(); } },
        };

    runCases (cases);

    // A slider drag is one undo step at its end, and the value text is in whole BPM.
    showSettings();
    choose (settings.bpmStrategyCombo, KeywiseBpmStrategy::pitchShift + 1);
    auto& slider = settings.fromMixBpmSlider;
    slider.setBounds (slider.getBounds().withSize (juce::jmax (200, slider.getWidth()), juce::jmax (24, slider.getHeight())));
    const auto steps = mix.undoName();
    const auto at = [&] (double value) { return juce::Point<float> ((float) slider.getPositionOfValue (value), slider.getHeight() * 0.5f); };
    const auto pressedAt = at (slider.getValue());
    slider.mouseDown (KeywiseMouseEvents::at (slider, pressedAt, pressedAt));
    slider.mouseDrag (KeywiseMouseEvents::at (slider, at (6.0), pressedAt));
    slider.mouseDrag (KeywiseMouseEvents::at (slider, at (7.0), pressedAt));
    EXPECT_EQ (mix.match().maximumBpmAdjustment, 7);
    EXPECT_EQ (mix.undoName(), steps) << "no step during the drag";
    slider.mouseUp (KeywiseMouseEvents::at (slider, at (7.0), pressedAt));
    EXPECT_EQ (mix.undoName(), "Change BPM Limits");
    EXPECT_EQ (slider.getTextFromValue (7.0), "7 BPM");
    EXPECT_EQ (settings.betweenTracksSlider.getTextFromValue (12.4), "12 BPM");
}

//==============================================================================
TEST (KeywiseMixWiring, AllowedKeysPageControlsReachTheirHandlers)
{
    WiredPage mix;
    auto& page = *mix.page;
    auto& keys = page.getAllowedKeysPage();
    page.showSettings();
    page.showAllowedKeys();
    ASSERT_TRUE (keys.isVisible());

    const auto modeBit = [] (int wheelIndex) { return 1 << KeywiseMixKeyFilterPage::modeWheelOrder[wheelIndex]; };
    const std::vector<Case> cases {
        { "root toggle", [&] { keys.rootToggles[3]->triggerClick(); },
          [&] { return (mix.match().allowedRoots & (1 << 3)) == 0 && mix.match().allowedRoots == (0x0FFF & ~(1 << 3)); } },
        { "mode toggle", [&] { keys.modeToggles[2]->triggerClick(); },
          [&] { return (mix.match().allowedModes & modeBit (2)) == 0; } },
        { "roots Enable All", [&] { keys.rootsEnableAll.triggerClick(); }, [&] { return mix.match().allowedRoots == 0x0FFF; } },
        { "modes Enable All", [&] { keys.modesEnableAll.triggerClick(); }, [&] { return mix.match().allowedModes == 0x3F; } },
        { "BACK TO SETTINGS", [&] { keys.backButton.triggerClick(); },
          [&] { return ! keys.isVisible() && page.getSettingsPage().isVisible(); } },
    };

    runCases (cases);
}

//==============================================================================
TEST (KeywiseMixWiring, ExclusionsPageControlsReachTheirHandlers)
{
    WiredPage mix (2, false, 6);
    auto& page = *mix.page;
    auto& exclusions = page.getExclusionsPage();

    // A local track and a shared-collection track (metadata only) excluded from the whole Mix.
    auto shared = KeywiseTest::makeTestTrack ("shared.wav", "C ionian", "C ionian", 128.0);
    shared.sharedCollectionId = "collection";
    shared.collectionTrackId = "7";
    shared.path = {};
    auto library = mix.library;
    library.push_back (shared);
    page.setLibrary (library, {});
    mix.document().excludedPaths.add (mix.library[4].path);
    mix.document().excludedPaths.add (shared.getReference());
    page.commitChange ("Exclude");
    page.refreshKind (KeywiseMixComponent::ChangeKind::everything);

    click (page.getExclusionsButton());
    ASSERT_TRUE (exclusions.isVisible());
    ASSERT_EQ (exclusions.getRows().size(), 2u);
    const auto rowOf = [&] (const juce::String& path) {
        for (size_t i = 0; i < exclusions.getRows().size(); ++i)
            if (exclusions.getRows()[i].path == path)
                return (int) i;

        return -1;
    };
    const auto localRow = rowOf (mix.library[4].path), sharedRow = rowOf (shared.getReference());
    ASSERT_GE (localRow, 0);
    ASSERT_GE (sharedRow, 0);

    // The play button shows the host's playing state for a local track, never for a shared one.
    exclusions.getTable().updateContent();
    const auto playAt = [&] (int row) {
        return dynamic_cast<KeywisePlaybackButton*> (exclusions.getTable().getCellComponent (1, row));
    };
    ASSERT_NE (playAt (localRow), nullptr);
    ASSERT_NE (playAt (sharedRow), nullptr);
    mix.host.playing.addArray ({ mix.library[4].path, shared.getReference(), juce::String() });
    EXPECT_TRUE (playAt (localRow)->isShowingPlaying());
    EXPECT_FALSE (playAt (sharedRow)->isShowingPlaying());
    EXPECT_FALSE (playAt (sharedRow)->isEnabled());
    EXPECT_EQ (exclusions.getTrackTitle (sharedRow), "shared.wav") << "the Library knows the shared track";

    mix.host.playing.clear();
    click (*playAt (localRow));
    ASSERT_EQ (mix.host.auditions.size(), 1);
    EXPECT_EQ (mix.host.auditions[0], mix.library[4].path + "@-1");

    // REMOVE SELECTED allows the selected row's track again.
    exclusions.getTable().selectRow (localRow);
    click (exclusions.getRemoveButton());
    EXPECT_FALSE (mix.document().excludedPaths.contains (mix.library[4].path));
    EXPECT_EQ (mix.undoName(), "Remove Mix Exclusion");

    // CLEAR ALL... asks first, then clears.
    KeywiseAlertRequest asked;
    exclusions.setAlertPresenter ([&] (const KeywiseAlertRequest& request, std::function<void (int)> answer) {
        asked = request;
        answer (1);
    });
    ASSERT_TRUE (exclusions.isVisible());
    click (exclusions.getClearButton());
    EXPECT_TRUE (asked.title.isNotEmpty());
    EXPECT_TRUE (mix.document().excludedPaths.isEmpty());

    // BACK TO MIX, with an exclusion left to show.
    mix.document().excludedPaths.add (mix.library[5].path);
    page.commitChange ("Exclude");
    page.refreshKind (KeywiseMixComponent::ChangeKind::everything);
    page.showExclusions (true);
    ASSERT_TRUE (exclusions.isVisible());
    click (exclusions.getBackButton());
    EXPECT_FALSE (exclusions.isVisible());
}

//==============================================================================
TEST (KeywiseMixWiring, RuleEditorControlsReachTheirHandlers)
{
    WiredPage mix;
    auto& page = *mix.page;
    auto& editor = page.getRuleEditor();
    std::vector<KeywiseAlertRequest> asked;
    editor.setAlertPresenter ([&] (const KeywiseAlertRequest& request, std::function<void (int)> answer) {
        asked.push_back (request);
        answer (1);
    });

    const auto openNewRule = [&] {
        page.showSettings();
        click (page.getSettingsPage().addRuleButton);
        ASSERT_TRUE (editor.isVisible());
    };

    // CANCEL of an untouched rule closes at once.
    openNewRule();
    click (editor.getCancelButton());
    EXPECT_FALSE (editor.isVisible());
    EXPECT_TRUE (page.getSettingsPage().isVisible());

    // The two "?" buttons explain.
    openNewRule();
    for (auto* help : { "Explain exact and source-relative mode choices", "Explain tonic relationships and directed steps" })
    {
        juce::Button* button = nullptr;

        for (auto* child : editor.getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getTooltip() == help)
                button = b;

        ASSERT_NE (button, nullptr) << help;
        const auto count = asked.size();
        click (*button);
        EXPECT_EQ (asked.size(), count + 1) << help;
    }
    ASSERT_EQ (asked.size(), 2u);
    EXPECT_EQ (asked[0].title, "Destination mode");

    // The name field: an empty name cannot be saved.
    auto& name = editor.getNameEditor();
    name.setText ({}, juce::sendNotification);
    EXPECT_TRUE (runMessagesUntil ([&] { return ! editor.getSaveButton().isEnabled(); }));
    name.setText ("Fifth up", juce::sendNotification);
    EXPECT_TRUE (runMessagesUntil ([&] { return editor.getSaveButton().isEnabled(); }));

    // The destination tonic chooser shows the relationship chooser; the relative steps the example.
    choose (editor.getDestinationTonicCombo(), KeywiseTransitionRuleEditor::relativeTonicId);
    EXPECT_TRUE (editor.getRelationshipCombo().isVisible());
    choose (editor.getRelationshipCombo(), KeywiseTonicRelation::circleMove + 1);
    EXPECT_EQ (editor.getRelativeStepsSlider().getMaximum(), 6.0) << "fifths run -5..6";
    const auto example = editor.getExampleLabel().getText();
    editor.getRelativeStepsSlider().setValue (1.0, juce::sendNotificationSync);
    EXPECT_NE (editor.getExampleLabel().getText(), example);

    // A mode toggle of a selected set changes the form's summary.
    choose (editor.getSourceModeCombo(), KeywiseTransitionRuleEditor::selectedSetId);
    ASSERT_TRUE (editor.getModeToggle (false, 0).isVisible());
    const auto summary = editor.getSummaryLabel().getText();
    auto& toggle = editor.getModeToggle (false, 1);
    toggle.triggerClick();
    runMessagesUntil ([&] { return editor.getSummaryLabel().getText() != summary; });
    EXPECT_NE (editor.getSummaryLabel().getText(), summary);

    // So does a root toggle of a selected set of tonics.
    choose (editor.getSourceTonicCombo(), KeywiseTransitionRuleEditor::selectedSetId);
    ASSERT_TRUE (editor.getRootToggle (false, 0).isVisible());
    const auto withModes = editor.getSummaryLabel().getText();
    click (editor.getRootToggle (false, 4));
    EXPECT_NE (editor.getSummaryLabel().getText(), withModes);
    choose (editor.getSourceTonicCombo(), KeywiseTransitionRuleEditor::anyId);

    // The update button puts the form into the list; New Alternative starts another; Remove takes
    // the shown one out again.
    click (editor.getAddButton());
    EXPECT_EQ (editor.getWorkingRule().clauses.size(), 1u);
    EXPECT_EQ (editor.getSelectedAlternative(), 0);
    EXPECT_TRUE (editor.getClauseList().isRowSelected (0));
    click (editor.getNewButton());
    EXPECT_EQ (editor.getSelectedAlternative(), -1);
    EXPECT_EQ (editor.getClauseList().getNumSelectedRows(), 0);
    click (editor.getAddButton());
    ASSERT_EQ (editor.getWorkingRule().clauses.size(), 2u);
    EXPECT_EQ (editor.getSelectedAlternative(), 1);
    click (editor.getRemoveButton());
    EXPECT_EQ (editor.getWorkingRule().clauses.size(), 1u);
    EXPECT_EQ (editor.getSelectedAlternative(), 0);
    click (editor.getRemoveButton());
    EXPECT_TRUE (editor.getWorkingRule().clauses.empty());
    EXPECT_EQ (editor.getSelectedAlternative(), -1) << "the only alternative gone, none shown";
    EXPECT_EQ (editor.getClauseList().getNumSelectedRows(), 0);
    click (editor.getAddButton());
    ASSERT_EQ (editor.getWorkingRule().clauses.size(), 1u);

    // SAVE RULE hands the rule to the page: one undo step, the editor closed.
    const auto count = mix.match().transitionProfile.rules.size();
    click (editor.getSaveButton());
    EXPECT_FALSE (editor.isVisible());
    EXPECT_EQ (mix.match().transitionProfile.rules.size(), count + 1);
    EXPECT_EQ (mix.match().transitionProfile.rules.back().name, "Fifth up");
    EXPECT_EQ (mix.undoName(), "Add Transition Rule");

    // A fixed transition list has no alternatives to remove.
    auto fixed = makeCustomRelationRule ("Fixed list");
    fixed.rebuildMask();
    fixed.clauses.clear();
    fixed.maskDefined = true;
    editor.setRule (fixed, -1);
    EXPECT_FALSE (editor.getRemoveButton().isEnabled());
    const auto pairs = editor.getWorkingRule().acceptedPairs;
    editor.removeAlternative();
    EXPECT_TRUE (editor.getWorkingRule().maskDefined);
    EXPECT_EQ (editor.getWorkingRule().acceptedPairs, pairs);
    page.closeRuleEditor();

    // CANCEL of an edited rule asks, and the answer discards.
    openNewRule();
    editor.getNameEditor().setText ("Changed", juce::sendNotification);
    flushMessages();
    const auto questions = asked.size();
    click (editor.getCancelButton());
    ASSERT_EQ (asked.size(), questions + 1);
    EXPECT_EQ (asked.back().title, "Discard unsaved changes?");
    EXPECT_FALSE (editor.isVisible());
    EXPECT_EQ (mix.match().transitionProfile.rules.size(), count + 1);
}

//==============================================================================
TEST (KeywiseMixWiring, BrowsersReachTheirActionsAndChoices)
{
    WiredPage mix (2, true);
    auto& page = *mix.page;
    auto& browser = page.getCatalogBrowser();

    // Mix browser: the button shows the Mixes; choosing the active one starts no job.
    click (page.getMixBrowserButton());
    ASSERT_TRUE (browser.isVisible());
    EXPECT_EQ (browser.getName(), "Mixes");
    const auto first = page.getActiveMixId();

    // Each browser's "Manage..." menu is its action list.
    const auto manageItems = [&] {
        juce::StringArray texts;
        const auto menu = browser.createManageMenu();

        for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
            if (! items.getItem().isSeparator)
                texts.add (items.getItem().text);

        return texts;
    };
    EXPECT_EQ (manageItems(), juce::StringArray ({ "New Mix...", "Duplicate Current Mix...", "Rename Current Mix...",
                                                   "Delete Current Mix...", "Import Mix...", "Export Current Mix..." }));
    EXPECT_EQ (browser.getSelectedEntryId(), first);
    click (browser.getOpenButton());
    EXPECT_FALSE (page.isBusy());
    EXPECT_EQ (page.getActiveMixId(), first);
    page.getFileActions().openMix ("no-such-mix");
    EXPECT_FALSE (page.isBusy());

    // Another Mix, then the first chosen in the browser: the worker switches back to it.
    KeywiseMixDocument second;
    second.name = "Second Mix";
    page.awaitWorkerResult (page.getDocumentWorker()->requestNewMix (first, mix.session.getUndoStack(), second));
    ASSERT_TRUE (mix.pollUntil ([&] { return page.getActiveMixId() != first && ! page.isBusy(); }));
    const auto secondId = page.getActiveMixId();
    const auto chooseMix = [&] (const juce::String& id) {
        click (page.getMixBrowserButton());
        ASSERT_TRUE (browser.isVisible());
        browser.getEntryList().selectRow (browser.getFilteredEntryIds().indexOf (id));
        ASSERT_EQ (browser.getSelectedEntryId(), id);
        click (browser.getOpenButton());
        EXPECT_TRUE (page.isBusy()) << "waits for the worker";
        EXPECT_TRUE (mix.pollUntil ([&] { return page.getActiveMixId() == id && ! page.isBusy(); }));
    };

    // A count typed but not yet applied goes with the Mix that is left.
    page.getTrackCountEditor().setText ("5", juce::dontSendNotification);
    chooseMix (first);
    EXPECT_NE (mix.document().targetTrackCount, 5);
    chooseMix (secondId);
    EXPECT_EQ (mix.document().targetTrackCount, 5);

    // Transition presets: choosing an entry applies it.
    page.showSettings();
    click (page.getSettingsPage().transitionPresetButton);
    ASSERT_TRUE (browser.isVisible());
    ASSERT_TRUE (browser.getFilteredEntryIds().contains ("factory/steady-harmony"));
    EXPECT_TRUE (manageItems().contains ("Save Current Profile As..."));
    browser.getEntryList().selectRow (browser.getFilteredEntryIds().indexOf ("factory/steady-harmony"));
    click (browser.getOpenButton());
    EXPECT_EQ (mix.undoName(), "Apply Transition Preset");
    EXPECT_EQ (page.getSettingsPage().transitionPresetButton.getButtonText(), "Steady Harmony");

    // Mix settings presets: choosing the factory preset applies it to changed settings.
    mix.document().settings.match.bpmStrategy = KeywiseBpmStrategy::none;
    page.commitChange ("Change BPM Matching");
    page.showSettings();
    click (page.getSettingsPage().settingsPresetsButton);
    ASSERT_TRUE (browser.isVisible());
    ASSERT_FALSE (browser.getFilteredEntryIds().isEmpty());
    EXPECT_TRUE (manageItems().contains ("Save Current Mix Settings As..."));
    browser.getEntryList().selectRow (0);
    click (browser.getOpenButton());
    EXPECT_EQ (mix.match().bpmStrategy, KeywiseMatchSettings().bpmStrategy);
}

//==============================================================================
// Menus, alerts, name dialogs and file dialogs need a display: these controls are clicked in a
// child process on the display, each seen by the menu or dialog its handler opens.
namespace
{
juce::Component* modalNamed (const juce::String& name)
{
    auto* modal = juce::Component::getCurrentlyModalComponent();
    return modal != nullptr && modal->getName() == name ? modal : nullptr;
}

void closeModals()
{
    while (auto* modal = juce::Component::getCurrentlyModalComponent())
    {
        modal->exitModalState (0);
        flushMessages();
    }
}

template <typename Wanted>
Wanted* findChild (juce::Component& parent, std::function<bool (Wanted&)> matches)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* wanted = dynamic_cast<Wanted*> (child); wanted != nullptr && matches (*wanted))
            return wanted;

        if (auto* deeper = findChild<Wanted> (*child, matches))
            return deeper;
    }

    return nullptr;
}

juce::Component* findMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && window->getName() == "menu" && window->isShowing())
            return window;

    return nullptr;
}

// The waits below end as soon as their window opens; ten seconds leaves room for a loaded machine.

// Gives the window the keyboard focus a user's click gives it. Without a focused window JUCE takes
// the program for one in the background and closes a popup menu at the menu's first timer tick;
// one pass of the message loop can run a posted click and that tick together, and the menu is gone
// before a wait can see it.
bool takeKeyboardFocus (juce::Component& window)
{
    const auto focused = [&] {
        if (! juce::Process::isForegroundProcess())
            window.toFront (true);

        return juce::Process::isForegroundProcess();
    };

    return runMessagesUntil (focused, 10000);
}

// Opens the browser's "Manage..." menu and picks its first item with the keyboard.
bool chooseFirstManageItem (PluginCatalogBrowser& browser)
{
    if (! takeKeyboardFocus (*browser.getTopLevelComponent()))
        return false;

    browser.getManageButton().triggerClick();
    juce::Component* menu = nullptr;

    if (! runMessagesUntil ([&] { return (menu = findMenuWindow()) != nullptr; }, keywiseWaitLimitMs))
        return false;

    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    return true;
}

// Types the name into the open name dialog and confirms it with Return.
bool answerNameDialog (const juce::String& title, const juce::String& name)
{
    if (! runMessagesUntil ([&] { return modalNamed (title) != nullptr; }, keywiseWaitLimitMs))
        return false;

    auto* dialog = dynamic_cast<juce::AlertWindow*> (modalNamed (title));

    if (dialog == nullptr || dialog->getTextEditor ("name") == nullptr)
        return false;

    dialog->getTextEditor ("name")->setText (name);
    static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    return runMessagesUntil ([&] { return modalNamed (title) == nullptr; }, keywiseWaitLimitMs);
}

// Chooses the file in the open file dialog and confirms it, as a user types a name and presses
// the dialog's button.
bool chooseInFileDialog (const juce::String& title, const juce::File& file, const juce::String& buttonText)
{
    auto* dialog = modalNamed (title);

    if (dialog == nullptr)
        return false;

    auto* browser = findChild<juce::FileBrowserComponent> (*dialog, [] (auto&) { return true; });
    auto* confirm = findChild<juce::TextButton> (*dialog, [&] (juce::TextButton& b) { return b.getButtonText() == buttonText; });

    if (browser == nullptr || confirm == nullptr)
        return false;

    browser->setRoot (file.getParentDirectory());
    browser->setFileName (file.getFileName());
    confirm->triggerClick();
    return runMessagesUntil ([&] { return modalNamed (title) == nullptr; }, keywiseWaitLimitMs);
}

// One file per run of the suite, named by the parent for its child through the environment.
juce::File failureReport()
{
    if (auto* named = std::getenv ("KEYWISE_WIRING_REPORT"))
        return juce::File (named);

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("keywise-mix-wiring-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                         + juce::String (juce::Random::getSystemRandom().nextInt()) + ".txt");
    ::setenv ("KEYWISE_WIRING_REPORT", file.getFullPathName().toRawUTF8(), 1);
    return file;
}

[[noreturn]] void clickTheDisplayControlsAndExit()
{
    const DisplayChildProcess child (120);
    juce::StringArray failures;

    {
        const KeywiseTestFolder audio ("keywise-mix-wiring-audio");
        WiredPage mix (3, true, 8, audio.folder);
        auto& page = *mix.page;
        auto window = makeDesktopWindow (mix.host.manager, 1152, 560);
        window->addAndMakeVisible (page);
        page.getMixTable().updateContent();

        const auto expectMenu = [&] (const juce::String& control, std::function<void()> act) {
            if (! takeKeyboardFocus (*window))
                failures.add (control + ": the window never had the keyboard focus");

            act();

            if (! runMessagesUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, keywiseWaitLimitMs))
                failures.add (control + ": no menu");

            flushMessages();
        };
        const auto expectDialog = [&] (const juce::String& control, const juce::String& title, std::function<void()> act) {
            act();

            if (! runMessagesUntil ([&] { return modalNamed (title) != nullptr; }, keywiseWaitLimitMs))
            {
                auto* modal = juce::Component::getCurrentlyModalComponent();
                failures.add (control + ": " + (modal != nullptr ? "\"" + modal->getName() + "\"" : juce::String ("nothing")) + " shown");
            }

            closeModals();
        };

        // The menus.
        expectMenu ("...", [&] { page.getMixActionsButton().triggerClick(); });
        page.getMixTable().selectRow (1);
        expectMenu ("Track Actions...", [&] { page.getTrackActionsButton().triggerClick(); });

        page.getMixTable().deselectAllRows();
        expectMenu ("key link, right press", [&] {
            if (auto* key = mix.cell<KeywiseKeyLinkComponent> (KeywiseMixComponent::keyColumn, 2); key != nullptr && ! key->getLinkAreas().empty())
                KeywiseMouseEvents::click (*key, key->getLinkAreas()[0].bounds.getCentre(), {}, true);
        });

        if (! page.getMixTable().isRowSelected (2))
            failures.add ("key link, right press: its row is not selected");

        expectMenu ("track row, right click", [&] {
            if (auto* row = page.getMixTable().getComponentForRowNumber (0))
                row->mouseDown (KeywiseMouseEvents::at (*row, { 300.0f, 10.0f }, { 300.0f, 10.0f }, true));
        });

        page.showSettings();

        // The rule actions are enabled once the page has the Mix's editable rules, which a loaded
        // machine can take a while to deliver; a click on the disabled button would open nothing.
        if (! runMessagesUntil ([&] { return page.getSettingsPage().moreRulesButton.isEnabled(); }, keywiseWaitLimitMs))
            failures.add ("More...: never enabled");

        expectMenu ("More...", [&] { page.getSettingsPage().moreRulesButton.triggerClick(); });
        expectDialog ("settings ?", "Transition profile", [&] { page.getSettingsPage().ruleHelpButton.triggerClick(); });
        page.showTracklist();

        // The Mix browser's actions, each with its dialog.
        const struct
        {
            const char* action;
            const char* title;
        } actions[] { { "new", "New Mix" }, { "duplicate", "Duplicate Mix" }, { "rename", "Rename Mix" }, { "delete", "Delete this mix?" }, { "import", "Import a Keywise DJ mix" }, { "export", "Export a Keywise DJ mix" } };

        for (const auto& a : actions)
            expectDialog (juce::String ("Mix browser action ") + a.action, a.title, [&] { page.getFileActions().runBrowserAction (a.action); });

        // A cancelled playlist import does nothing.
        const auto statuses = mix.host.statuses.size();
        expectDialog ("playlist import", "Import a playlist as a new Mix", [&] { page.getFileActions().choosePlaylistImport(); });

        if (mix.host.statuses.size() != statuses || page.isBusy())
            failures.add ("playlist import: a cancelled dialog did something");

        // The playlist is the Mix as it was when its dialog opened.
        const auto playlist = mix.dataHome.appData().getSiblingFile ("wired.m3u");
        page.getFileActions().choosePlaylistExport();
        KeywiseMixPlanner::Slot added;
        added.path = mix.library[6].path;
        mix.document().slots.push_back (added);
        page.commitChange ("Add");
        runMessagesUntil ([] { return modalNamed ("Export the Mix track order as a playlist") != nullptr; }, keywiseWaitLimitMs);

        if (! chooseInFileDialog ("Export the Mix track order as a playlist", playlist, "Save")
            || ! mix.host.said ("Exported 3 tracks to wired.m3u") || ! playlist.loadFileAsString().contains ("w-002.wav")
            || playlist.loadFileAsString().contains ("w-006.wav"))
            failures.add ("playlist export: " + mix.host.statuses.joinIntoString (" | "));

        // A transition preset goes out to a file and comes back in from it.
        const auto profile = mix.dataHome.appData().getSiblingFile ("wired.kwxprofile");
        page.getTransitionPresetActions().chooseTransitionPresetExport ("factory/steady-harmony");
        runMessagesUntil ([] { return modalNamed ("Export a Keywise DJ transition preset") != nullptr; }, keywiseWaitLimitMs);

        if (! chooseInFileDialog ("Export a Keywise DJ transition preset", profile, "Save")
            || ! mix.host.said ("Exported the Steady Harmony transition preset to wired.kwxprofile"))
            failures.add ("transition preset export: " + mix.host.statuses.joinIntoString (" | "));

        page.getTransitionPresetActions().chooseTransitionPresetImport();
        runMessagesUntil ([] { return modalNamed ("Import a Keywise DJ transition preset") != nullptr; }, keywiseWaitLimitMs);

        if (! chooseInFileDialog ("Import a Keywise DJ transition preset", profile, "Open") || ! mix.host.said ("Imported the transition preset"))
            failures.add ("transition preset import: " + mix.host.statuses.joinIntoString (" | "));

        // Track Actions... without a selected row opens nothing.
        page.getMixTable().deselectAllRows();
        page.getTrackActionsButton().triggerClick();
        flushMessages();

        if (juce::PopupMenu::dismissAllActiveMenus())
            failures.add ("Track Actions... without a selection: a menu");

        // The browsers' actions, picked from their "Manage..." menus.
        auto& browser = page.getCatalogBrowser();
        const struct
        {
            const char* browser;
            juce::Button& opener;
            const char* firstActionTitle;
        } browsers[] { { "Mixes", page.getMixBrowserButton(), "New Mix" },
                       { "Transition Presets", page.getSettingsPage().transitionPresetButton, "Save Transition Preset" } };

        for (const auto& b : browsers)
        {
            page.showSettings();
            b.opener.triggerClick();
            flushMessages();

            if (! chooseFirstManageItem (browser) || ! runMessagesUntil ([&] { return modalNamed (b.firstActionTitle) != nullptr; }, keywiseWaitLimitMs))
                failures.add (juce::String (b.browser) + " Manage...: no \"" + b.firstActionTitle + "\" dialog");

            closeModals();
        }

        page.showSettings();
        page.getSettingsPage().settingsPresetsButton.triggerClick();
        flushMessages();

        if (! chooseFirstManageItem (browser) || ! answerNameDialog ("Save Mix Settings Preset", "Wired Settings")
            || ! mix.host.said ("Saved the Wired Settings Mix settings preset"))
            failures.add ("settings presets Manage...: not saved");

        // The settings browser's footer action, on the preset just saved.
        if (! browser.isVisible() || ! browser.getFooterButton().isVisible())
            failures.add ("settings presets: no footer action");
        else
        {
            browser.getFooterButton().triggerClick();

            if (! runMessagesUntil ([&] { return mix.host.said ("New Mixes will start with the Wired Settings preset"); }, keywiseWaitLimitMs))
                failures.add ("settings presets Set as Default: " + mix.host.statuses.joinIntoString (" | "));
        }

        // The settings browser's other actions, each by its id, with the saved preset.
        const auto saved = browser.getSelectedEntryId();
        auto& presets = page.getSettingsPresetActions();
        const struct
        {
            const char* action;
            const char* title;
        } presetActions[] { { "save-as", "Save Mix Settings Preset" },
                            { "update", "Update Mix settings preset?" },
                            { "edit-details", "Edit Mix Settings Preset" },
                            { "delete", "Delete Mix settings preset?" } };

        for (const auto& a : presetActions)
            expectDialog (juce::String ("settings preset action ") + a.action, a.title,
                          [&] { presets.runMixSettingsPresetAction (a.action, saved); });

        presets.runMixSettingsPresetAction ("no-such-action", saved);
        flushMessages();

        if (juce::Component::getCurrentlyModalComponent() != nullptr)
            failures.add ("settings preset action of another id: a dialog");

        page.showTracklist();
        flushMessages();

        // "+" asks for the name and starts that Mix.
        const auto firstMix = page.getActiveMixId();
        page.getNewMixButton().triggerClick();

        if (! runMessagesUntil ([] { return modalNamed ("New Mix") != nullptr; }, keywiseWaitLimitMs))
            failures.add ("+: no name dialog");
        else if (auto* dialog = dynamic_cast<juce::AlertWindow*> (modalNamed ("New Mix")))
        {
            dialog->getTextEditor ("name")->setText ("Wired Mix");
            static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

            if (! mix.pollUntil ([&] { return page.getActiveMixId() != firstMix && mix.document().name == "Wired Mix" && ! page.isBusy(); }))
                failures.add ("+: no new Mix");
        }

        // The export dialog's file is written; the import dialog's file comes back as a Mix.
        const auto exported = mix.dataHome.appData().getSiblingFile ("wired.kwxmix");
        page.getFileActions().chooseMixExport();
        runMessagesUntil ([] { return modalNamed ("Export a Keywise DJ mix") != nullptr; }, keywiseWaitLimitMs);

        if (! chooseInFileDialog ("Export a Keywise DJ mix", exported, "Save")
            || ! mix.pollUntil ([&] { return exported.existsAsFile() && ! page.isBusy(); }))
            failures.add ("Mix export: no file");

        const auto mixesBefore = page.getMixCatalogEntries().size();
        page.getFileActions().chooseMixImport();
        runMessagesUntil ([] { return modalNamed ("Import a Keywise DJ mix") != nullptr; }, keywiseWaitLimitMs);

        if (! chooseInFileDialog ("Import a Keywise DJ mix", exported, "Open")
            || ! mix.pollUntil ([&] { return page.getMixCatalogEntries().size() == mixesBefore + 1 && ! page.isBusy(); }))
            failures.add ("Mix import: no new Mix");

        closeModals();
    }

    // The parent reads what failed from here: the child's error output does not reach it.
    failureReport().replaceWithText (failures.joinIntoString ("\n"));

    std::_Exit (failures.isEmpty() ? 0 : 1);
}
} // namespace

TEST (KeywiseMixWiring, MenusAndDialogsOfTheControlsOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    failureReport().deleteFile();
    const KeywiseFreshChildProcess freshChild;
    EXPECT_EXIT (clickTheDisplayControlsAndExit(), testing::ExitedWithCode (0), "");
    EXPECT_EQ (failureReport().loadFileAsString(), "");
    failureReport().deleteFile();
}
