/*
 * Checks the path from base colours to components. Four base colours are set one by one or read
 * from the parameters, deriveColours turns them into derived colours, and variants made earlier
 * are rebuilt and raise their change counter. A component keeps the counter it was last given
 * among its properties, and comparing the two decides whether it is told of a colour change.
 * Fonts, button widths, the default look-and-feel and alert answers are covered too; the alert
 * cases run in child processes that answer through their exit code.
 */
#include "LookAndFeelReferenceCases.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"
#include "PluginParams.h"

#include "KeywiseFreshChildProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{
// The arguments go to indexes 0 to 3 in this order, the same indexes getBaseColour and
// getDerivedColour take. Only base colours are set here, so the caller still has to run
// deriveColours.
void setBase (PluginLookAndFeelManager& manager, juce::Colour source, juce::Colour normal, juce::Colour target, juce::Colour output)
{
    manager.setBaseColour (0, source);
    manager.setBaseColour (1, normal);
    manager.setBaseColour (2, target);
    manager.setBaseColour (3, output);
}

// Counts how often JUCE told the component of a change, which its final look-and-feel alone would
// not show.
struct CountingComponent : juce::Component
{
    int colourChanges = 0, lookAndFeelChanges = 0;
    void colourChanged() override { ++colourChanges; }
    void lookAndFeelChanged() override { ++lookAndFeelChanges; }
};

// Tells an absent property from a stored 0: reading a missing one gives a void var that converts
// to 0, and 0 is a variant of its own.
bool hasProperty (const juce::Component& component, const juce::Identifier& name)
{
    return component.getProperties().contains (name);
}
} // namespace

TEST (PluginLookAndFeelManager, DarkDerivation)
{
    // The source has a hue of 210 degrees, and that hue is all the replaced palette takes from
    // these colours; target and output matter only where the base colours are kept.
    const juce::Colour source (28, 116, 204), target (120, 142, 176), output (30, 34, 42);

    struct Case
    {
        const char* name;
        juce::Colour normal;
        bool dark, replaced;
    };

    // Lightness is the mean of the largest and smallest channel. Pure red 200 has (200 + 0) / 2 /
    // 255 = 0.39 and stays, although its brightness is 0.78; the light grey has 0.96 and is
    // replaced.
    for (auto& c : { Case { "light appearance keeps the base colours", juce::Colour (243, 244, 246), false, false },
                     Case { "dark appearance keeps an already dark palette", juce::Colour (40, 40, 60), true, false },
                     Case { "saturated red is dark by lightness", juce::Colour (200, 0, 0), true, false },
                     Case { "dark appearance replaces a light palette", juce::Colour (243, 244, 246), true, true } })
    {
        PluginLookAndFeelManager manager;
        setBase (manager, source, c.normal, target, output);
        manager.deriveColours (c.dark);

        if (! c.replaced)
        {
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ (manager.getDerivedColour (i), manager.getBaseColour (i)) << c.name << ", colour " << i;

            continue;
        }

        // One row for each colour index, saturation first and lightness second. Row 1 gives a
        // largest channel of about 0.105 + 0.0175 * 0.105 = 0.107, which is why the brightness
        // check below can ask for less than 0.15.
        const float tones[4][2] = { { 0.68720376f, 0.54f }, { 0.017482759f, 0.105f }, { 0.21290323f, 0.64f }, { 0.10810811f, 0.68f } };

        for (int i = 0; i < 4; ++i)
        {
            auto expected = juce::Colour::fromHSL (source.getHue(), tones[i][0], tones[i][1], 1.0f);
            EXPECT_EQ (manager.getDerivedColour (i), expected) << c.name << ", colour " << i;
        }

        EXPECT_LT (manager.getDerivedColour (1).getBrightness(), 0.15f) << "near-black background";
        EXPECT_EQ (manager.getDarkColour (7), manager.getDarkColour (1)) << "other indexes count as 1";
    }
}

TEST (PluginLookAndFeelManager, PaletteReadsTheColourParameters)
{
    struct Case
    {
        float value;
        int channel;
    };

    // A damaged state may hold any float: only 0..255 is taken, truncated; non-finite reads 0.
    for (auto& c : { Case { 200.9f, 200 }, Case { 0.99f, 0 }, Case { 255.0f, 255 }, Case { 300.0f, 255 }, Case { -5.0f, 0 },
                     Case { std::numeric_limits<float>::quiet_NaN(), 0 }, Case { std::numeric_limits<float>::infinity(), 0 },
                     Case { -std::numeric_limits<float>::infinity(), 0 } })
    {
        PluginParams params;
        params.resetToDefaults (true, true, true);
        // Each colour takes three parameters in the order red, green, blue, so offset 4 = 1 * 3 +
        // 1 is the green of colour 1. 300 ends at 255 while infinity ends at 0, so non-finite
        // values must be sorted out before the range is clamped.
        params.setFloatValue (PluginParams::firstPaletteColourId + 4, c.value, true); // "Normal G"

        PluginLookAndFeelManager manager;
        manager.setPalette (params, false);
        EXPECT_EQ (manager.getBaseColour (1).getGreen(), c.channel) << c.value;
        EXPECT_EQ (manager.getBaseColour (1).getAlpha(), 255);
        EXPECT_EQ (manager.getBaseColour (3), juce::Colour (30, 34, 42)) << "\"Output\" from 59..61";
    }
}

TEST (PluginLookAndFeelManager, VariantsAreMadeOnceAndCountTheirRebuilds)
{
    PluginLookAndFeelManager manager;
    // Making the variant already counts as its first build, so its counter starts at 1 and not at
    // 0.
    auto* variant = manager.getLookAndFeel (2);
    EXPECT_EQ (manager.getLookAndFeel (2), variant);
    EXPECT_EQ (variant->getChangeCounter(), 1);
    EXPECT_EQ (variant->getVariant(), 2);

    manager.deriveColours (true);
    EXPECT_EQ (variant->getChangeCounter(), 2);

    // These calls are the first to ask for variant 1. Asking for it before deriveColours would
    // leave its counter at 2 and break the last check.
    for (int outside : { -1, 4, 99 })
        EXPECT_EQ (manager.getLookAndFeel (outside), manager.getLookAndFeel (1)) << outside;

    EXPECT_EQ (manager.getLookAndFeel (1)->getChangeCounter(), 1) << "made after the palette change";
}

TEST (PluginLookAndFeelManager, OneColourChangePerPaletteChange)
{
    PluginLookAndFeelManager manager;
    auto* variant = manager.getLookAndFeel (1);
    CountingComponent component;

    manager.setLookAndFeel (&component, variant, 1, variant->getChangeCounter());
    EXPECT_EQ (&component.getLookAndFeel(), variant);
    EXPECT_EQ ((int) component.getProperties()[PluginLookAndFeelManager::lookAndFeelKeyProperty], 1);
    // Taken as a baseline, because the first assignment may notify the component as well.
    const int changesAfterFirst = component.colourChanges;

    manager.setLookAndFeel (&component, variant, 1, variant->getChangeCounter());
    EXPECT_EQ (component.colourChanges, changesAfterFirst) << "same variant and counter: nothing";

    // The variant's counter goes from 1 to 2 while the component still holds 1, so the first call
    // below notifies it and stores 2. The second call finds equal counters and does nothing.
    manager.deriveColours (true);
    manager.setLookAndFeel (&component, variant, 1, variant->getChangeCounter());
    manager.setLookAndFeel (&component, variant, 1, variant->getChangeCounter());
    EXPECT_EQ (component.colourChanges, changesAfterFirst + 1);
    EXPECT_EQ ((int) component.getProperties()[PluginLookAndFeelManager::changeCounterProperty], 2);

    manager.setLookAndFeel (nullptr, variant, 1, 5); // ignored
}

TEST (PluginLookAndFeelManager, InheritedVariantIsNotGivenAgain)
{
    // Declared before the components so that it is destroyed after them: they must not outlive the
    // look-and-feels they point to.
    PluginLookAndFeelManager manager;
    juce::Component parent;
    CountingComponent child;
    parent.addAndMakeVisible (child);

    // The parent has to come first. The child then already finds variant 1 through its parent, so
    // only the change counter is stored on it, without a key.
    manager.applyToComponent (1, &parent);
    manager.applyToComponent (1, &child);

    EXPECT_EQ (&child.getLookAndFeel(), manager.getLookAndFeel (1));
    EXPECT_FALSE (hasProperty (child, PluginLookAndFeelManager::lookAndFeelKeyProperty));
    EXPECT_EQ ((int) child.getProperties()[PluginLookAndFeelManager::changeCounterProperty], 1);

    // Its own look-and-feel stays unset: a later variant of the parent still reaches it.
    manager.applyToComponent (3, &parent);
    EXPECT_EQ (&child.getLookAndFeel(), manager.getLookAndFeel (3));
}

TEST (PluginLookAndFeelManager, AttachToReappliesTheStoredVariant)
{
    PluginLookAndFeelManager manager;

    {
        CountingComponent unmarked;
        manager.attachTo (&unmarked);
        EXPECT_EQ (&unmarked.getLookAndFeel(), manager.getLookAndFeel (1)) << "absent key means variant 1";
    }

    juce::Component top;
    CountingComponent child;
    top.addAndMakeVisible (child);
    // Variant 0 differs from the fallback 1, so a key that was lost or ignored would show below.
    manager.applyToComponent (0, &top);
    const int before = child.lookAndFeelChanges;

    // Raises variant 0's counter to 2. The attachTo call then names only the top component, and
    // the child must hear of the change exactly once through it.
    manager.deriveColours (true);
    manager.attachTo (&top);
    EXPECT_EQ (child.lookAndFeelChanges, before + 1) << "the whole tree hears of the change";
    EXPECT_EQ ((int) top.getProperties()[PluginLookAndFeelManager::changeCounterProperty], 2);
    EXPECT_EQ (PluginLookAndFeelManager::getLookAndFeelKey (&top), 0);
    EXPECT_EQ (PluginLookAndFeelManager::getLookAndFeelKey (nullptr), 1);

    manager.attachTo (nullptr);
}

TEST (PluginLookAndFeelManager, FontCachesKeyByHundredthsOfAPixel)
{
    PluginLookAndFeelManager manager;
    // The initialisers run from left to right, and that order matters: 13.0 and 13.004 share the
    // key 1300, so the entry keeps the height of whichever came first. With b made first it would
    // hold 11.004.
    auto a = manager.getRegularFont (13.0f), b = manager.getRegularFont (13.004f), c = manager.getRegularFont (13.01f);
    EXPECT_FLOAT_EQ (b.getHeight(), 11.0f) << "the font made for the first height of the key";
    EXPECT_FLOAT_EQ (c.getHeight(), 11.01f) << "a key of its own";
    EXPECT_EQ (a.getTypefacePtr().get(), c.getTypefacePtr().get()) << "one face for every height";

    // Text fonts come out 2 below the height asked for, symbol fonts 2 above it.
    EXPECT_FLOAT_EQ (manager.getLabelFont (13.0f).getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (manager.getSymbolFont (13.0f).getHeight(), 15.0f);
    EXPECT_EQ (manager.getSymbolFont (13.0f).getTypefaceName(), "Material Icons");
}

TEST (PluginLookAndFeelManager, TextButtonIdealWidth)
{
    // "Play" measures 4 * 600 / 1300 * 11 = 20.3, rounded up to 21; the single icon measures 15.
    // Both get 24 on top.
    juce::TextButton plain ("Play"), symbolic (juce::String::charToString (0xe8b6));
    symbolic.getProperties().set ("symbolic", true);

    // Label face at height 11: 600 of 1300 units a character; icon face at height 15: one em.
    EXPECT_EQ (getTextButtonIdealWidth (plain), 21 + 24);
    EXPECT_EQ (getTextButtonIdealWidth (symbolic), 15 + 24);

    // The property stays present but false, so this shows that its value counts and not its mere
    // presence.
    symbolic.getProperties().set ("symbolic", false);
    EXPECT_NE (getTextButtonIdealWidth (symbolic), 15 + 24) << "measured with the label face";
}

TEST (PluginLookAndFeelManager, DestructionClearsItsDefaultLookAndFeel)
{
    auto* juceDefault = &juce::LookAndFeel::getDefaultLookAndFeel();

    {
        // The inner scope destroys the manager while one of its variants is still the default.
        // JUCE holds that default without owning it, so the manager has to withdraw it.
        PluginLookAndFeelManager manager;
        juce::LookAndFeel::setDefaultLookAndFeel (manager.getLookAndFeel (3));
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), manager.getLookAndFeel (3));
    }

    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), nullptr);
    EXPECT_EQ (dynamic_cast<PluginLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    (void) juceDefault;
}

//==============================================================================
namespace
{
// Runs in a child process: the message loop can run only once per process.
void answerAlert (bool twoButtons, int keyCode)
{
    // A watchdog: if no answer ever ends the message loop, the child leaves with 91, which no case
    // expects, instead of hanging the suite.
    std::thread ([] { std::this_thread::sleep_for (std::chrono::seconds (30)); std::_Exit (91); }).detach();
    installDisplayErrorHandling();
    juce::ScopedJuceInitialiser_GUI gui;
    PluginLookAndFeelManager manager;
    auto window = manager.createAlertWindow ("Reset Keywise DJ", "Restore?", juce::MessageBoxIconType::QuestionIcon, "Reset App",
                                             twoButtons ? "Cancel" : "", nullptr);

    // The parent looks at the exit code only, so a wrong look-and-feel is reported as 90, a code
    // no case expects.
    if (&window->getLookAndFeel() != manager.getLookAndFeel (1))
        std::_Exit (90);

    // Static, so the callback can write it without a capture. It starts at -1, which no case
    // expects, in case the loop ends without an answer.
    static int result = -1;
    // The last argument keeps JUCE from deleting the window on dismissal, since the smart pointer
    // still owns it.
    window->enterModalState (false, juce::ModalCallbackFunction::create ([] (int r) {
                                 result = r;
                                 juce::MessageManager::getInstance()->stopDispatchLoop();
                             }),
                             false);

    // Queued before the loop starts and delivered once it runs. Capturing the window by reference
    // works because this function never returns: it ends in _Exit. The call through Component
    // still reaches the window's own override.
    juce::MessageManager::callAsync ([&window, keyCode] { static_cast<juce::Component*> (window.get())->keyPressed (juce::KeyPress (keyCode)); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    std::_Exit (result);
}
} // namespace

TEST (PluginLookAndFeelManager, AlertAnswersReturnAndEscapeOnDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    struct Case
    {
        bool twoButtons;
        int key, result;
    };

    const KeywiseFreshChildProcess freshChild;
    // EXPECT_EXIT gives each case a child of its own, and with it a fresh message loop and a fresh
    // static result. With two buttons Return answers 1 and Escape 0; with one button both answer
    // 0.
    for (auto& c : { Case { true, juce::KeyPress::returnKey, 1 }, Case { true, juce::KeyPress::escapeKey, 0 },
                     Case { false, juce::KeyPress::returnKey, 0 }, Case { false, juce::KeyPress::escapeKey, 0 } })
        EXPECT_EXIT (answerAlert (c.twoButtons, c.key), testing::ExitedWithCode (c.result), "")
            << (c.twoButtons ? "two buttons" : "one button") << ", key " << c.key;
}
