// The product window's frame as the two roles make it: which header and Library actions each role
// shows, the plug-in's agent client kept across editors, the first-run welcome, the interface
// scale, the tooltip settings, the undo keys, the appearance and what closing the window stops.

#include "KeywiseEditorTestSupport.h"
#include "LookAndFeelReferenceCases.h"

#include "KeywiseTooltipWindow.h"

#include <cmath>

using namespace keywiseeditortest;

namespace
{
// One way to open the editor. A text in `shown` must be found and be visible, while a text in
// `hidden` passes either because no component carries it or because the component exists without
// being shown.
struct RoleCase
{
    const char* name;
    bool application;
    bool localLibrary;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
    const char* status;
};
} // namespace

// Adds no state to EditorFixture. The tests set the role first and then call makeEditor, which
// also builds a processor when the last one was reset, so `processor` can be used once an editor
// exists.
class KeywiseEditorFrame : public EditorFixture
{
};

TEST_F (KeywiseEditorFrame, EachRoleShowsItsOwnHeaderAndLibraryActions)
{
    // Only application and localLibrary together make the Library locally managed. The third row
    // sets the first without the second, which shows that neither the app's actions nor the
    // plug-in's "Manage in App" hang on one flag alone.
    const std::vector<RoleCase> cases {
        { "application", true, true, { "Add Files", "Add Folder", "Library", "Rescan", "Remove", "Show in Folder", "Add to Tracklist" }, { "APP LIBRARY", "Manage in App" }, "Loading library..." },
        { "plug-in", false, false, { "APP LIBRARY", "Manage in App", "Show in Folder", "Add to Tracklist" }, { "Add Files", "Add Folder", "Library", "Rescan", "Remove" }, "Connecting to Velqo Keywise DJ..." },
        // An application whose Library is not its own shows neither set.
        { "application without a local Library", true, false, { "Show in Folder", "Add to Tracklist" }, { "Add Files", "Add Folder", "Library", "Rescan", "Remove", "APP LIBRARY", "Manage in App" }, "Ready" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The editor goes before its processor, because a JUCE editor holds a reference to the
        // processor it was made for. With both gone, the next makeEditor starts from the new role
        // and not from state left by the previous row.
        closeEditor();
        processor.reset();
        setRole (c.application, c.localLibrary);
        auto& e = makeEditor();
        e.showPage (KeywiseEditorPage::library);

        EXPECT_EQ (e.isApplication(), c.application);
        EXPECT_EQ (e.isLibraryManagedLocally(), c.application && c.localLibrary);
        // The client follows the application flag and not the Library flag, so the application
        // without a local Library has no client either.
        EXPECT_EQ (e.getAgentClient() != nullptr, ! c.application);

        for (auto* text : c.shown)
        {
            // The pointer is dereferenced below, so a missing component has to stop the test here.
            // ASSERT returns from the whole test, which means that the remaining rows do not run
            // after such a failure.
            auto* component = findByText<juce::Component> (e, text);
            ASSERT_NE (component, nullptr) << text;
            EXPECT_TRUE (isShownIn (*component, e)) << text;
        }

        for (auto* text : c.hidden)
            if (auto* component = findByText<juce::Component> (e, text))
                EXPECT_FALSE (isShownIn (*component, e)) << text;

        EXPECT_EQ (e.getStatusLineText(), c.status);
        EXPECT_FALSE (e.getDatabaseFile().exists()); // the view of a missing Library creates no file
    }
}

TEST_F (KeywiseEditorFrame, APlugInKeepsOneAgentClientForEveryEditor)
{
    setRole (false);
    // Only the address is kept, since the editor that handed it out is destroyed two lines on. The
    // client is compared and not used through this pointer.
    auto* first = makeEditor().getAgentClient();
    ASSERT_NE (first, nullptr);
    closeEditor();

    // The processor keeps the client while no editor exists, and the next editor uses it.
    EXPECT_EQ (processor->getAgentClient(), first);
    EXPECT_EQ (makeEditor().getAgentClient(), first);
    EXPECT_EQ (processor->getAgentClient(), first);
}

TEST_F (KeywiseEditorFrame, ManageInAppReportsWhetherTheApplicationCouldBeOpened)
{
    // No application answers and none can be found on this private data folder.
    setRole (false);
    auto& e = makeEditor();
    click (button (e, "Manage in App"));
    // The result arrives while messages are run, not within the click. The wait ends at the first
    // status that differs from the connecting text, so another status shown in between would reach
    // the check below and fail it.
    runMessagesUntil ([&e] { return e.getStatusLineText() != "Connecting to Velqo Keywise DJ..."; });
    EXPECT_EQ (e.getStatusLineText(), "Could not open Velqo Keywise DJ; open the installed application to manage the Library");
}

TEST_F (KeywiseEditorFrame, TheWelcomeShowsOnceOnTheApplicationsFirstStart)
{
    setRole (true);
    auto& first = makeEditor();
    // The rest of the test walks out of the welcome, so it makes no sense from another page and
    // stops here.
    ASSERT_EQ (first.getCurrentPage(), KeywiseEditorPage::config);
    EXPECT_TRUE (first.isWelcomePending());
    EXPECT_TRUE (first.getConfigPage().isWelcomeMode());
    EXPECT_EQ (first.getConfigPage().getHeading().getText(), "WELCOME TO KEYWISE DJ");

    // Staying on CONFIG keeps the welcome; leaving it completes the setup and saves it.
    first.showPage (KeywiseEditorPage::config);
    EXPECT_TRUE (first.isWelcomePending());
    // The header tab is clicked where the step before called showPage, so this covers the way a
    // user leaves the welcome.
    click (button (first, "LIBRARY"));
    EXPECT_EQ (first.getCurrentPage(), KeywiseEditorPage::library);
    EXPECT_FALSE (first.getConfigPage().isWelcomeMode());

    // A new PropertiesFile reads the file from disk as it is constructed. The values found here
    // were therefore really saved, and do not just sit in the running processor's settings.
    juce::PropertiesFile stored (KeywiseGlobals::getDefaultSettingsFile(), {});
    EXPECT_EQ (stored.getIntValue ("appearanceSetupVersion"), 1);
    EXPECT_TRUE (stored.containsKey ("appearanceMode"));

    // The saved setup is what keeps the welcome away on this start. Deleting the settings file
    // further down brings it back.
    auto& next = restart();
    EXPECT_EQ (next.getCurrentPage(), KeywiseEditorPage::library);
    EXPECT_FALSE (next.isWelcomePending());
    EXPECT_FALSE (next.getConfigPage().isWelcomeMode());

    // "Continue to Library" is another way out of the welcome.
    closeEditor();
    processor.reset();
    // Editor and processor are destroyed before the file is deleted, so the finished setup cannot
    // reach the next editor from memory.
    KeywiseGlobals::getDefaultSettingsFile().deleteFile();
    auto& fresh = makeEditor();
    ASSERT_EQ (fresh.getCurrentPage(), KeywiseEditorPage::config);
    click (fresh.getConfigPage().getContinueButton());
    EXPECT_EQ (fresh.getCurrentPage(), KeywiseEditorPage::library);
    EXPECT_FALSE (fresh.isWelcomePending());
}

TEST_F (KeywiseEditorFrame, APlugInNeverWelcomes)
{
    setRole (false);
    EXPECT_EQ (makeEditor().getCurrentPage(), KeywiseEditorPage::library);
    EXPECT_FALSE (editor->isWelcomePending());
}

TEST_F (KeywiseEditorFrame, OnlyTenPercentStepsChangeTheInterfaceScale)
{
    setRole (true);
    auto& e = makeEditor();
    e.showPage (KeywiseEditorPage::library);
    // Chosen to differ from 1152 x 648, the size an accepted scale change gives the window.
    e.setSize (1300, 800);

    // `percent` is what is asked for and `storedText` what is in force afterwards. A refused
    // request leaves the earlier scale, so a row's text depends on the rows above it.
    struct ScaleCase
    {
        int percent;
        const char* storedText;
        bool resized;
    };

    // The order matters. The first row moves the scale to 80, and the next four are refused and
    // keep "80%". Then 150, the upper limit itself, is accepted. The last row returns to 100,
    // which also puts back the desktop's scale factor, a value shared by the whole process.
    const ScaleCase cases[] {
        { 80, "80%", true },
        { 80, "80%", false },  // the scale in force: nothing changes
        { 75, "80%", false },  // not a step of ten
        { 160, "80%", false }, // beyond 150
        { 60, "80%", false },  // below 70
        { 150, "150%", true },
        { 100, "100%", true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.percent);
        // Set again for every row. An accepted change leaves 1152 x 648 behind, and starting the
        // next row from that size would make a refusal look the same as a reset.
        e.setSize (1300, 800);
        e.setInterfaceScalePercent (c.percent);

        EXPECT_EQ (PluginGlobals::getScaleFactorText(), c.storedText);
        EXPECT_EQ (e.getWidth(), c.resized ? 1152 : 1300);
        EXPECT_EQ (e.getHeight(), c.resized ? 648 : 800);
        // The scale lives in several places that have to agree: the stored text, the desktop's
        // global factor and the factor the editor has applied to itself.
        EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), PluginGlobals::getScaleFactor());
        EXPECT_FLOAT_EQ (e.getAppliedScale(), PluginGlobals::getScaleFactor());

        juce::PropertiesFile stored (KeywiseGlobals::getDefaultSettingsFile(), {});
        EXPECT_EQ (stored.getValue (PluginGlobals::scaleFactorKey), c.storedText);
    }
}

// On the suite's 1600 x 1000 screen (as every test named ...OnWideDisplay): the window holding the editor
// keeps its top-left on the screen and lies wholly on the display's work area after a size change.
TEST_F (KeywiseEditorFrame, ASizeChangeKeepsTheWindowOnItsWorkAreaOnWideDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    // A size change redefines the logical pixel, so a position has to be converted to stay at the
    // same place on the screen. The two flags tell which of position and size survive when the
    // scaled window would not fit.
    struct PlaceCase
    {
        int percent;
        juce::Point<int> topLeft; // on the screen, at 100 %
        bool keepsTopLeft;        // else the window moves up or left to fit
        bool keepsDefaultSize;    // else it is cut to the work area
    };

    // At 120 % the 1600 pixels are about 1333 logical ones. From 100 the window starts at 83 and
    // ends near 1235, which fits. From 223 it starts at 186 and ends at 1338, which does not. At
    // 150 % only about 1067 are left, less than the default width of 1152, so the window must be
    // cut.
    const PlaceCase cases[] {
        { 120, { 100, 80 }, true, true },
        { 120, { 223, 162 }, false, true },  // 1152 x 648 at 120 % reaches past the right edge from there
        { 150, { 223, 162 }, false, false }, // wider than the screen at 150 %
        { 70, { 600, 500 }, true, true },
    };

    setRole (true);
    auto& e = makeEditor();
    juce::DocumentWindow window ("Keywise", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    // The window does not own the editor, which stays with the fixture. The `true` makes the
    // window follow its content's size, so resizing the editor resizes the window.
    window.setContentNonOwned (&e, true);
    window.setVisible (true);
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.percent);
        // Back to 100 % first, so that `topLeft` is in plain screen pixels. The size is set after
        // the scale, because an accepted scale change resizes the editor and would overwrite it.
        e.setInterfaceScalePercent (100);
        e.setSize (1392, 818);
        window.setTopLeftPosition (c.topLeft);
        // What the window adds around the editor, measured before the change. The same difference
        // afterwards shows that window and content were resized together.
        const juce::Point<int> frame (window.getWidth() - e.getWidth(), window.getHeight() - e.getHeight());

        e.setInterfaceScalePercent (c.percent);
        const auto scale = c.percent / 100.0f;
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        const auto placed = window.getBounds();

        EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), scale);
        // Both rectangles are in logical pixels of the new scale, so they can be compared without
        // conversion.
        EXPECT_TRUE (area.contains (placed)) << placed.toString() << " on " << area.toString();
        EXPECT_EQ (placed.getWidth() - e.getWidth(), frame.x);
        EXPECT_EQ (placed.getHeight() - e.getHeight(), frame.y);

        // For example, 100 at 120 % becomes logical 83 after rounding, which is 99.6 on the screen
        // and within the tolerance of 1.2.
        if (c.keepsTopLeft)
        {
            // On the screen's own pixels, within the rounding of one logical pixel.
            EXPECT_NEAR (placed.getX() * scale, c.topLeft.x, scale);
            EXPECT_NEAR (placed.getY() * scale, c.topLeft.y, scale);
        }
        else
        {
            EXPECT_LT (placed.getX() * scale, c.topLeft.x);
            // Touching the right edge shows that the window moved only as far as it had to. The
            // cut window meets this too, since it fills the whole width.
            EXPECT_EQ (placed.getRight(), area.getRight());
        }

        if (c.keepsDefaultSize)
        {
            EXPECT_EQ (e.getWidth(), 1152);
            EXPECT_EQ (e.getHeight(), 648);
        }
        else
        {
            EXPECT_EQ (placed.getWidth(), area.getWidth());
        }
    }

    // The global scale outlives this test, so it is put back while the window still holds the
    // editor. The content is then released before the local window is destroyed, as the editor
    // belongs to the fixture.
    e.setInterfaceScalePercent (100);
    window.clearContentComponent();
    // The rows above are worked out for this screen size. It is checked at 100 %, where logical
    // and screen pixels are the same.
    EXPECT_EQ (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea, juce::Rectangle<int> (0, 0, 1600, 1000)) << "the ctest gives a 1600 x 1000 screen";
}

TEST_F (KeywiseEditorFrame, TheConfigPagesSizeChoiceScalesTheWindow)
{
    setRole (true);
    auto& e = makeEditor();
    e.showPage (KeywiseEditorPage::config);
    e.setSize (1400, 850);

    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // checks need no message loop. The slider's value is the percentage itself.
    e.getConfigPage().getSizeSlider().setValue (80.0, juce::sendNotificationSync);
    EXPECT_EQ (PluginGlobals::getScaleFactorText(), "80%");
    EXPECT_EQ (e.getBounds().getWidth(), 1152);
    EXPECT_EQ (e.getBounds().getHeight(), 648);
    EXPECT_EQ (e.getConfigPage().getSizeValueLabel().getText(), "80%");

    // A later editor shows the stored scale.
    EXPECT_EQ (restart().getConfigPage().getSizeValueLabel().getText(), "80%");
}

TEST_F (KeywiseEditorFrame, TooltipSettingsAreLimitedStoredAndApplied)
{
    setRole (true);
    auto& e = makeEditor();
    auto& config = e.getConfigPage();

    // `chosen` and `stored` are in milliseconds. `restart` decides which kind of tooltip window
    // the editor must hold afterwards.
    struct TooltipCase
    {
        int chosen;
        bool restart;
        int stored;
    };

    // Delays are held to 500 to 3000 ms: 200 is raised to 500, 5000 is lowered to 3000, 1700 is
    // kept, and 500 is a limit that is itself allowed. The restart flag alternates, so the window
    // is exchanged in both directions.
    const TooltipCase cases[] { { 200, false, 500 }, { 5000, true, 3000 }, { 1700, false, 1700 }, { 500, true, 500 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        config.onTooltipSettingsChanged (c.chosen, c.restart);

        EXPECT_EQ (processor->getTooltipDelayMilliseconds(), c.stored);
        EXPECT_EQ (processor->getRestartTooltipDelay(), c.restart);

        // Fetched again for every row. The window's class changes with the flag, so it is another
        // object, and a pointer from an earlier row may no longer be valid.
        auto* window = e.getTooltipWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (dynamic_cast<KeywiseTooltipWindow*> (window) != nullptr, c.restart);
        if (auto* restarting = dynamic_cast<KeywiseTooltipWindow*> (window))
            EXPECT_EQ (restarting->getDelayMilliseconds(), c.stored);

        // The slider works in seconds and the store in milliseconds, so 1700 must show as 1.7. The
        // limited value is shown, not the one asked for: 200 leaves the slider at 0.5.
        EXPECT_DOUBLE_EQ (config.getDelaySlider().getValue(), c.stored / 1000.0);
        EXPECT_EQ (config.getRestartToggle().getToggleState(), c.restart);

        juce::PropertiesFile stored (KeywiseGlobals::getDefaultSettingsFile(), {});
        EXPECT_EQ (stored.getIntValue ("tooltipDelayMilliseconds"), c.stored);
    }

    // The page's own controls reach the same handler.
    config.getDelaySlider().setValue (2.2, juce::sendNotificationSync);
    // 2.2 seconds reach the processor as 2200 ms. The last row left 500, so the value did change.
    EXPECT_EQ (processor->getTooltipDelayMilliseconds(), 2200);
}

TEST_F (KeywiseEditorFrame, UndoKeysAreNotTakenOutsideTheMixPage)
{
    setRole (true);
    auto& e = makeEditor();
    e.showPage (KeywiseEditorPage::library);

    // Undo, two forms of redo and a plain z. Returning false from keyPressed tells JUCE that the
    // key was not used, so it can go on to other components or to the host.
    const juce::KeyPress keys[] { { 'z', juce::ModifierKeys::commandModifier, 'z' },
                                  { 'Z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 'Z' },
                                  { 'y', juce::ModifierKeys::commandModifier, 'y' },
                                  { 'z', juce::ModifierKeys(), 'z' } };

    for (auto& key : keys)
        EXPECT_FALSE (e.keyPressed (key)) << key.getTextDescription();
}

TEST_F (KeywiseEditorFrame, ClosingTheWindowSilencesAChordAtTheDefaultLevel)
{
    setRole (true);
    makeEditor();
    auto& preview = processor->getChordPreview();
    std::array<bool, KeywiseChordPreview::numVoices> chord {};
    chord[0] = chord[4] = chord[7] = true;
    preview.setChord (chord, 0);
    // A level away from the default, about 0.708 as gain. Without it, the check for -18 dB (about
    // 0.126) would also pass if closing the window had reset nothing.
    setChordLevelDecibels (preview, -3.0f);
    preview.setGate (true);

    closeEditor();
    // The preview belongs to the processor, which closeEditor leaves alive, so the reference taken
    // above is still valid.
    EXPECT_FALSE (preview.getGate());
    EXPECT_NEAR (preview.getLevelGain(), std::pow (10.0f, -18.0f / 20.0f), 1.0e-6f);
    EXPECT_NE (preview.getVoiceMask(), 0u); // the chord stays; only the tones stop
}

TEST_F (KeywiseEditorFrame, AStoredEditorSizeBelowTheMinimumIsRaised)
{
    setRole (true);
    // Made by hand because the size has to be stored before the first editor exists. The same
    // processor then serves all rows.
    processor = std::make_unique<KeywiseAudioProcessor>();

    // Width and height are raised separately: 1500 x 600 keeps its width and gets only the minimum
    // height of 648.
    const std::pair<juce::Point<int>, juce::Point<int>> cases[] {
        { { 800, 500 }, { 1152, 648 } }, { { 1500, 600 }, { 1500, 648 } }, { { 1300, 900 }, { 1300, 900 } }
    };

    for (auto& [stored, expected] : cases)
    {
        processor->setEditorSize (stored.x, stored.y);
        auto& e = makeEditor();
        EXPECT_EQ (e.getWidth(), expected.x);
        EXPECT_EQ (e.getHeight(), expected.y);
        closeEditor();
    }
}

TEST_F (KeywiseEditorFrame, TheKeyGuideReturnsToThePageItWasOpenedFrom)
{
    setRole (true);
    auto& e = makeEditor();
    e.showPage (KeywiseEditorPage::library);
    click (button (e, "MIX"));

    e.openKeyGuide (3, 0, 0);
    EXPECT_EQ (e.getCurrentPage(), KeywiseEditorPage::keyGuide);
    // If this call recorded the current page, the guide would become its own way back and the user
    // could not return to MIX.
    e.openKeyGuide (0, 4, 1); // opened again while shown: still back to MIX
    EXPECT_EQ (e.getPageBeforeKeyGuide(), KeywiseEditorPage::mix);

    // No tab is on while the key guide shows.
    for (auto* tab : { "LIBRARY", "MIX", "GEMS", "CONFIG", "UPDATE", "ABOUT" })
        EXPECT_FALSE (button (e, tab).getToggleState()) << tab;
}

TEST_F (KeywiseEditorFrame, TheKeyGuideOpensAtTheKeyAndSoundsItsChord)
{
    setRole (true);
    auto& e = makeEditor();
    auto& guide = e.getKeyGuidePage();
    e.showPage (KeywiseEditorPage::library);

    e.showKeyGuide ({ 0, KeywiseKeyMode::dorian }, KeywiseKeyGuideView::majorMinor);
    // The title names the page the guide was opened from, here the Library.
    EXPECT_EQ (guide.getTitleLabel().getText(), "LIBRARY  /  KEY GUIDE");
    EXPECT_FALSE (guide.isShowingAdvancedModes());
    // The majorMinor view has no Dorian to select, so the request falls to Aeolian. The
    // advancedModes view below keeps Dorian for the same request.
    EXPECT_EQ (guide.getSelectedKey().mode, KeywiseKeyMode::aeolian);
    EXPECT_TRUE (guide.isVisible());

    // From the Mix page, in the advanced view; back returns there.
    e.showPage (KeywiseEditorPage::mix);
    e.showKeyGuide ({ 0, KeywiseKeyMode::dorian }, KeywiseKeyGuideView::advancedModes);
    EXPECT_EQ (guide.getBackButton().getButtonText(), "BACK TO MIX");
    EXPECT_TRUE (guide.isShowingAdvancedModes());
    EXPECT_EQ (guide.getSelectedKey().mode, KeywiseKeyMode::dorian);

    // A card's chord reaches the processor's preview; leaving the page stops it.
    auto& preview = processor->getChordPreview();
    guide.toggleChord ({ 0, KeywiseKeyMode::dorian });
    EXPECT_TRUE (preview.getGate());
    EXPECT_NE (preview.getVoiceMask(), 0u);
    // Calling the handler directly does its work before the next line. JUCE's triggerClick would
    // post a message, and the checks would run too early.
    guide.getBackButton().onClick();
    EXPECT_EQ (e.getCurrentPage(), KeywiseEditorPage::mix);
    EXPECT_FALSE (preview.getGate());

    // A chord still sounding on the guide when the window closes ends at the default level, not
    // at the chord volume.
    processor->getParams().setFloatValue (PluginParams::chordGainId, -3.0f, true);
    e.showKeyGuide ({ 3, KeywiseKeyMode::ionian }, KeywiseKeyGuideView::majorMinor);
    guide.toggleChord ({ 3, KeywiseKeyMode::ionian });
    // The guide plays at the chord parameter, -3 dB or a gain of about 0.708. That is far enough
    // from the default of about 0.126 for the last check to tell the two apart.
    EXPECT_NEAR (preview.getLevelGain(), std::pow (10.0f, -3.0f / 20.0f), 1.0e-6f);
    closeEditor();
    EXPECT_FALSE (preview.getGate());
    EXPECT_NEAR (preview.getLevelGain(), std::pow (10.0f, -18.0f / 20.0f), 1.0e-6f);
}

TEST_F (KeywiseEditorFrame, TheKeyContextCombosShowTheActiveMix)
{
    setRole (true);
    auto& e = makeEditor();
    e.showPage (KeywiseEditorPage::library);
    const auto& presets = getSplPresets();
    // The table below reads presets[1] and presets.back(), so a shorter list has to end the test
    // here.
    ASSERT_GE (presets.size(), 2u);
    // Flat and ECMA-418 profiles sit at 83 dB SPL, whose preset the SPL combo shows (disabled).
    const auto at83 = std::find_if (presets.begin(), presets.end(), [] (auto& preset) { return std::abs (preset.spl - 83.0) < 0.001; });
    // `at83` is dereferenced in the table, which would be undefined for the end iterator.
    ASSERT_NE (at83, presets.end());

    // `contour` and `spl` are the texts the two combos must show for the profile. `splEnabled` is
    // true just for the two ISO contours, where the level can be chosen.
    struct ProfileCase
    {
        KeywiseKeyProfile profile;
        const char* contour;
        juce::String spl;
        bool splEnabled;
    };

    const ProfileCase cases[] {
        { { KeyContourType::ecma418, 83.0 }, "ECMA-418 (Precise)", at83->name, false },
        { { KeyContourType::iso226_2003, presets[1].spl }, "ISO 226:2003 (Modern)", presets[1].name, true },
        { { KeyContourType::iso226_2023, presets.back().spl }, "ISO 226:2023 (Refined)", presets.back().name, true },
        { { KeyContourType::none, 83.0 }, "None (Flat)", at83->name, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.contour);
        // The document is written behind the editor's back, so the combos keep their old texts
        // until mixKeyContextChanged tells the editor to read the profile again.
        processor->getMixSession().getDocument().settings.keyProfile = c.profile;
        e.mixKeyContextChanged();

        // A JUCE ComboBox shows its choice in a child label. Finding the label by its text and
        // going up to the parent therefore checks the shown text and yields the combo in one step.
        auto* contour = dynamic_cast<juce::ComboBox*> (label (e, c.contour).getParentComponent());
        ASSERT_NE (contour, nullptr);
        EXPECT_EQ (contour->getNumItems(), 4);
        EXPECT_TRUE (contour->isEnabled());

        auto* spl = dynamic_cast<juce::ComboBox*> (label (e, c.spl).getParentComponent());
        ASSERT_NE (spl, nullptr);
        // Guards against both lookups ending at the same combo, which would make the enabled
        // checks meaningless.
        EXPECT_NE (spl, contour);
        EXPECT_EQ (spl->isEnabled(), c.splEnabled);
    }
}
