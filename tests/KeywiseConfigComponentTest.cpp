// The CONFIG page on its own and as the editor drives it: the size controls at their limits, a
// size drag reported once, the size steps, the tooltip controls, the welcome's two faces, its
// layout, and the appearance choice with the operating system's setting.

#include "KeywiseConfigComponent.h"

#include "KeywiseEditorTestSupport.h"
#include "PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

using namespace keywiseeditortest;

namespace
{
// Builds the event by hand so a test can call a component's mouse handlers directly. Both x values
// are in the component's own pixels, and the height is its middle. The press position stays at
// downX while x moves, as in a real drag.
juce::MouseEvent mouseAt (juce::Component& component, float x, float downX, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> where { x, (float) component.getHeight() / 2.0f }, down { downX, where.y };
    return { juce::Desktop::getInstance().getMainMouseSource(), where, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, down, now, 1, dragged };
}

// A page of its own for the page's behaviour; the editor's page for what the editor does with it.
struct ConfigPage : EditorFixture
{
    // The size must be set before a test reads positions, since it lays the page out. The
    // callbacks just append to lists, so a test can check how often and in which order the page
    // reported, not merely the last value.
    ConfigPage()
    {
        page.setSize (1120, 532);
        page.onScaleChosen = [this] (int percent) { reportedSizes.push_back (percent); };
        page.onTooltipSettingsChanged = [this] (int delay, bool restart) { reportedTooltips.emplace_back (delay, restart); };
        page.onAppearanceChosen = [this] (KeywiseAppearance::Mode mode) { reportedModes.push_back ((int) mode); };
    }

    // Declared before the page, which is constructed with it, so it also outlives the page on
    // destruction.
    PluginLookAndFeelManager manager;
    ::KeywiseConfigComponent page { manager };
    std::vector<int> reportedSizes, reportedModes;
    std::vector<std::pair<int, bool>> reportedTooltips;
};
} // namespace

// The suite carries the page's name.
namespace configsuite
{
using KeywiseConfigComponent = ConfigPage;

// Inside this namespace KeywiseConfigComponent is the fixture, not the page class.
TEST_F (KeywiseConfigComponent, SizeButtonsFollowTheLimits)
{
    struct LimitCase
    {
        int percent;
        bool smaller, larger, reset;
        const char* shown;
    };

    // The limits are 70 and 150: 40 and 200 are shown as the nearer limit, with the button in that
    // direction disabled. The default button is disabled at 100 alone.
    const LimitCase cases[] { { 70, false, true, true, "70%" }, { 100, true, true, false, "100%" }, { 150, true, false, true, "150%" }, { 120, true, true, true, "120%" }, { 40, false, true, true, "70%" }, { 200, true, false, true, "150%" } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.percent);
        page.setScalePercent (c.percent);
        EXPECT_EQ (page.getSmallerButton().isEnabled(), c.smaller);
        EXPECT_EQ (page.getLargerButton().isEnabled(), c.larger);
        EXPECT_EQ (page.getDefaultSizeButton().isEnabled(), c.reset);
        EXPECT_EQ (page.getSizeValueLabel().getText(), c.shown);
    }

    EXPECT_TRUE (reportedSizes.empty()); // the editor's own settings are shown without a report
}

TEST_F (KeywiseConfigComponent, ADragReportsItsSizeOnceWhenItEnds)
{
    auto& slider = page.getSizeSlider();
    // The drag is given in pixels, so it needs a slider wide enough to tell 110 from 120.
    ASSERT_GT (slider.getWidth(), 100);
    page.setScalePercent (100);

    const auto x100 = (float) slider.getPositionOfValue (100.0);
    slider.mouseDown (mouseAt (slider, x100, x100, false));

    for (auto value : { 110.0, 120.0, 130.0 })
    {
        slider.mouseDrag (mouseAt (slider, (float) slider.getPositionOfValue (value), x100, true));
        // The value display follows the drag.
        EXPECT_EQ (page.getSizeValueLabel().getText(), juce::String (juce::roundToInt (value)) + "%");
    }

    // Three moves have changed the shown value without a report. The release then adds a single
    // entry with the final 130, so neither 110 nor 120 turns up in the list.
    EXPECT_TRUE (reportedSizes.empty());
    slider.mouseUp (mouseAt (slider, (float) slider.getPositionOfValue (130.0), x100, true));
    EXPECT_EQ (reportedSizes, std::vector<int> ({ 130 }));
}

TEST_F (KeywiseConfigComponent, StepsAndTheDefaultButtonReportAfterwards)
{
    page.setScalePercent (100);

    // Each step is 10 percent from the size the page itself holds, as nothing sets the scale
    // between clicks: 100, 110, 100, 90, then the default 100. Waiting for each report before the
    // next click keeps the reports apart, because they may arrive through the message loop.
    click (page.getLargerButton());
    runMessagesUntil ([this] { return ! reportedSizes.empty(); });
    EXPECT_EQ (reportedSizes, std::vector<int> ({ 110 }));

    click (page.getSmallerButton());
    runMessagesUntil ([this] { return reportedSizes.size() == 2; });
    click (page.getSmallerButton());
    runMessagesUntil ([this] { return reportedSizes.size() == 3; });
    click (page.getDefaultSizeButton());
    runMessagesUntil ([this] { return reportedSizes.size() == 4; });
    EXPECT_EQ (reportedSizes, std::vector<int> ({ 110, 100, 90, 100 }));

    // At the limit the slider keeps the value.
    page.setScalePercent (150);
    page.getSizeSlider().setValue (160.0, juce::sendNotificationSync);
    EXPECT_EQ (page.getSizeValueLabel().getText(), "150%");
}

TEST_F (KeywiseConfigComponent, TooltipControlsReportMillisecondsOnTheSlidersGrid)
{
    auto& delay = page.getDelaySlider();

    // The slider works in seconds and the report in milliseconds, so 0.5 arrives as 500.
    delay.setValue (0.5, juce::sendNotificationSync);
    delay.setValue (2.25, juce::sendNotificationSync); // typed: snapped to the 0.1 s grid
    click (page.getRestartToggle());

    ASSERT_EQ (reportedTooltips.size(), 3u);
    EXPECT_EQ (reportedTooltips[0], std::make_pair (500, false));
    // 2.25 lies midway between two grid steps, so either 2200 or 2300 is accepted. The later
    // checks build on the reported value instead of assuming one of them.
    EXPECT_EQ (reportedTooltips[1].first % 100, 0);
    EXPECT_NEAR (reportedTooltips[1].first, 2250, 50);
    // The toggle reports both settings together: the delay is unchanged from the entry before, and
    // only the flag is new.
    EXPECT_EQ (reportedTooltips[2], std::make_pair (reportedTooltips[1].first, true));
    EXPECT_EQ (delay.getTextFromValue (delay.getValue()), juce::String (reportedTooltips[1].first / 1000.0, 1) + " s");
}

TEST_F (KeywiseConfigComponent, EveryThemeButtonReportsItsModeEvenWhenOn)
{
    page.setAppearanceMode (KeywiseAppearance::Mode::dark);
    EXPECT_TRUE (page.getThemeButton (2).getToggleState());

    for (int i : { 0, 1, 2, 2 })
        click (page.getThemeButton (i));

    // Four entries for four clicks: the second click on the dark button reports again, and
    // setAppearanceMode above added none. That second click must not switch the button off either,
    // or no mode would be shown as chosen.
    EXPECT_EQ (reportedModes, std::vector<int> ({ 0, 1, 2, 2 }));
    EXPECT_TRUE (page.getThemeButton (2).getToggleState());
    EXPECT_FALSE (page.getThemeButton (0).getToggleState());

    const char* const tooltips[] { "Follow the operating system light or dark appearance", "Use the light Keywise DJ appearance",
                                   "Use the dark Keywise DJ appearance" };

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (page.getThemeButton (i).getTooltip(), tooltips[i]);
}

TEST_F (KeywiseConfigComponent, TheWelcomeAsksOnlyForAppearanceAndSize)
{
    const std::vector<juce::Component*> tooltipCard { &page.getDelaySlider(), &page.getRestartToggle(),
                                                      &label (page, "TOOLTIPS"), &label (page, "Delay") };

    // The welcome comes first, so the second pass also shows that leaving it brings the tooltip
    // controls back.
    for (auto welcome : { true, false })
    {
        SCOPED_TRACE (welcome);
        page.setWelcomeMode (welcome);

        EXPECT_EQ (page.getHeading().getText(), welcome ? "WELCOME TO KEYWISE DJ" : "INTERFACE");
        EXPECT_EQ (page.getContinueButton().isVisible(), welcome);
        EXPECT_EQ (findByText<juce::Label> (page, "These choices can be changed later in Config.")->isVisible(), welcome);

        for (auto* component : tooltipCard)
            EXPECT_EQ (component->isVisible(), ! welcome);

        // Content: 960 wide, centred; the cards below the heading, the theme card 62 % of the row.
        EXPECT_EQ (page.getThemeCard().getX(), 80);
        // 946 * 0.62 = 586.52, which rounds to 587. The left edge at 80 is half of the 1120 - 960
        // pixels left over, and the right edge is 80 + 960 = 1040.
        EXPECT_EQ (page.getThemeCard().getWidth(), juce::roundToInt ((960 - 14) * 0.62));
        EXPECT_EQ (page.getSizeCard().getRight(), 1040);
        EXPECT_EQ (page.getSizeCard().getY(), page.getThemeCard().getY());
        EXPECT_GE (page.getThemeCard().getY(), 14 + 28 + 26 + 14);
        // In the welcome the card's rectangle is empty as well as its controls hidden, which
        // leaves the height to the other two cards.
        EXPECT_EQ (page.getTooltipsCard().isEmpty(), welcome);

        if (welcome)
        {
            EXPECT_EQ (page.getThemeCard().getHeight(), 348);
            // Works out to x 850 and y 490. The button ends at 526, inside the page's 532, and
            // lines up with the right edge of the size card.
            EXPECT_EQ (page.getContinueButton().getBounds(), juce::Rectangle<int> (1040 - 190, 532 - 48 + 6, 190, 36));
        }
        else
        {
            EXPECT_EQ (page.getTooltipsCard().getY(), page.getThemeCard().getBottom() + 14);
            EXPECT_EQ (page.getTooltipsCard().getWidth(), 960);
        }

        // Nothing reaches outside its card or overlaps its neighbour.
        for (int i = 0; i < 3; ++i)
        {
            const auto theme = page.getThemeButton (i).getBounds();
            EXPECT_TRUE (page.getThemeCard().contains (theme)) << i;

            if (i > 0)
                EXPECT_EQ (theme.getX(), page.getThemeButton (i - 1).getBounds().getRight() + 14);
        }

        // The element type is spelled out because the addresses are of different component types,
        // from which none could be deduced.
        for (auto* component : std::initializer_list<juce::Component*> { &page.getSizeSlider(), &page.getSmallerButton(),
                                                                         &page.getLargerButton(), &page.getDefaultSizeButton() })
            EXPECT_TRUE (page.getSizeCard().contains (component->getBounds()));
    }

    // The page squeezed below its content cuts lengths, never below zero.
    page.setSize (200, 60);
    // The loop ended outside the welcome, so this squeezes the layout that has all three cards.
    // setSize lays the page out before it returns.
    EXPECT_GE (page.getThemeCard().getHeight(), 0);
    EXPECT_GE (page.getSizeSlider().getWidth(), 0);
}

TEST_F (KeywiseConfigComponent, DarkIsStoredAndPaintsTheDarkPalette)
{
    setRole (true);
    auto& e = makeEditor();
    e.showPage (KeywiseEditorPage::config);
    // Hides the fixture's member of the same name: that one serves the standalone page, while the
    // editor under test paints with the processor's.
    auto& manager = processor->getLookAndFeelManager();

    struct ModeCase
    {
        int button;
        const char* stored;
        bool dark;
    };

    // In system mode the expected palette is whatever the machine running the test uses, so that
    // case holds on light and dark desktops alike.
    const ModeCase cases[] { { 2, "dark", true }, { 1, "light", false }, { 0, "system", juce::Desktop::getInstance().isDarkModeActive() } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        click (e.getConfigPage().getThemeButton (c.button));

        EXPECT_EQ (processor->getParams().getPreferDark(), c.dark);
        // The brightness of one derived colour stands for the whole palette: below one half counts
        // as dark.
        EXPECT_EQ (manager.getDerivedColour (1).getBrightness() < 0.5f, c.dark);
        // The buttons stand in the order of the enum's values, so the index converts directly.
        EXPECT_EQ (processor->getAppearance().mode, (KeywiseAppearance::Mode) c.button);
        EXPECT_TRUE (processor->getAppearance().modeStored);
        EXPECT_TRUE (e.getConfigPage().getThemeButton (c.button).getToggleState());

        // A fresh PropertiesFile reads from disk, so this passes only if the choice has been
        // written by the time the click returns, not just kept in memory.
        juce::PropertiesFile stored (KeywiseGlobals::getDefaultSettingsFile(), {});
        EXPECT_EQ (stored.getValue ("appearanceMode"), c.stored);
    }
}

TEST_F (KeywiseConfigComponent, TheOperatingSystemsSettingCountsOnlyInSystemMode)
{
    setRole (true);
    auto& e = makeEditor();
    auto& manager = processor->getLookAndFeelManager();
    const auto systemDark = juce::Desktop::getInstance().isDarkModeActive();

    struct OsCase
    {
        int mode;
        bool followsSystem;
    };

    for (auto c : { OsCase { 1, false }, OsCase { 2, false }, OsCase { 0, true } })
    {
        SCOPED_TRACE (c.mode);
        click (e.getConfigPage().getThemeButton (c.mode));
        // Taken before the palette is overridden below, as the colour that system mode has to come
        // back to.
        const auto chosen = manager.getDerivedColour (1);

        // Paint the other appearance, then let the operating system report a change.
        manager.setPalette (processor->getParams(), ! systemDark);
        const auto other = manager.getDerivedColour (1);
        // Called directly, as the test cannot change the desktop's setting. That setting is in
        // fact the same as before: on a light desktop in system mode the palette goes light, is
        // forced dark, and must return to light here. In the two fixed modes the forced palette
        // must stay, which shows that the call left it alone.
        e.darkModeSettingChanged();

        if (c.followsSystem)
            EXPECT_EQ (manager.getDerivedColour (1), chosen);
        else
            EXPECT_EQ (manager.getDerivedColour (1), other);
    }
}

TEST_F (KeywiseConfigComponent, APreferenceChangedByTheHostRepaintsTheWindow)
{
    // Without a stored appearance "preferDark" decides, as a host's automation may set it.
    setRole (false);
    makeEditor();
    auto& manager = processor->getLookAndFeelManager();

    // Going there and back makes at least two of the three values real changes, whatever the
    // starting palette. No messages are run between setting and checking, so the repaint must have
    // taken its new colours when setPreferDark returns.
    for (auto dark : { true, false, true })
    {
        processor->getParams().setPreferDark (dark);
        EXPECT_EQ (manager.getDerivedColour (1).getBrightness() < 0.5f, dark);
    }
}
} // namespace configsuite
