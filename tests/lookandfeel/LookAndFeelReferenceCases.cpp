/*
 * Builds the table of reference cases and provides what is needed to render one, check single
 * pixels, compare it with its stored image and run messages without a dispatch loop. A case is a
 * pair of functions: drawnCase wraps a drawing function into one that returns an image, and
 * componentCase builds on it for whole components. renderReferenceCase then runs a case with a
 * newly made manager, so palette state does not carry over from one render to the next. Checks
 * report through strings, where an empty one means success. The display helpers at the end serve
 * programs that open real windows and have no application object.
 */
#include "LookAndFeelCaseHelpers.h"

#include "PluginParams.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace lookandfeelcases
{
juce::Colour backgroundOf (PluginLookAndFeelManager& manager)
{
    return manager.getLookAndFeel (1)->getPalette().background;
}

// Nothing is drawn here; the work is stored in render and runs when the case is rendered. The
// image starts cleared and is filled with the palette's background, so translucent drawing blends
// with the colour it would have behind it. needsDisplay keeps its default, false.
LookAndFeelReferenceCase drawnCase (const juce::String& name, int w, int h, Draw draw, LookAndFeelReferenceCase::Probe probe)
{
    LookAndFeelReferenceCase result;
    result.name = name;
    result.probe = std::move (probe);
    result.render = [w, h, draw = std::move (draw)] (PluginLookAndFeelManager& manager) {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (backgroundOf (manager));
        draw (g, manager);
        return image;
    };
    return result;
}

// Each render makes its own component and drops it after painting. The order matters: the look
// goes on before the bounds, so that layout done in resized() already uses it, and painting comes
// last. The component is never put on the desktop.
LookAndFeelReferenceCase componentCase (const juce::String& name, int w, int h, int variant, MakeComponent make,
                                        LookAndFeelReferenceCase::Probe probe)
{
    return drawnCase (
        name, w, h, [w, h, variant, make = std::move (make)] (juce::Graphics& g, PluginLookAndFeelManager& manager) {
            auto component = make (manager);
            manager.applyToComponent (variant, component.get());
            component->setBounds (0, 0, w, h);
            // The false keeps the component's own alpha in effect while it is painted.
            component->paintEntireComponent (g, false);
        },
        std::move (probe));
}

// The distance is that of the worst channel, alpha included, not a sum: red 10 against 12 and blue
// 30 against 25 give 5. The 8-bit values are promoted to int before the subtraction, so a negative
// difference does not wrap.
int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}

// The tolerance is inclusive, so a distance equal to it passes. The message shows both colours
// with their alpha, since alpha counts in the comparison.
juce::String expectPixel (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance, const juce::String& what)
{
    auto actual = image.getPixelAt (x, y);

    if (channelDistance (actual, expected) <= tolerance)
        return {};

    return what + ": pixel (" + juce::String (x) + ", " + juce::String (y) + ") is " + actual.toDisplayString (true)
           + ", expected " + expected.toDisplayString (true);
}

// The counterpart of expectPixel, for places where two colours must be told apart but neither is
// fixed. A distance equal to the minimum passes.
juce::String expectDifferent (const juce::Image& image, int x, int y, int otherX, int otherY, int minimumDifference,
                              const juce::String& what)
{
    auto a = image.getPixelAt (x, y), b = image.getPixelAt (otherX, otherY);

    if (channelDistance (a, b) >= minimumDifference)
        return {};

    return what + ": pixels (" + juce::String (x) + ", " + juce::String (y) + ") " + a.toDisplayString (true) + " and ("
           + juce::String (otherX) + ", " + juce::String (otherY) + ") " + b.toDisplayString (true) + " differ by less than "
           + juce::String (minimumDifference);
}

// The arguments are evaluated before the call, so one message can list several failed checks at
// once. When all are empty the result is empty too, which again means success.
juce::String joinFailures (std::initializer_list<juce::String> failures)
{
    juce::StringArray lines;

    for (auto& failure : failures)
        if (failure.isNotEmpty())
            lines.add (failure);

    return lines.joinIntoString ("; ");
}
} // namespace lookandfeelcases

//==============================================================================
const std::vector<LookAndFeelReferenceCase>& getLookAndFeelReferenceCases()
{
    // Built on the first call and kept until the program ends, so references to cases stay valid.
    // The order of the calls is the order of the table.
    static const std::vector<LookAndFeelReferenceCase> cases = [] {
        std::vector<LookAndFeelReferenceCase> all;
        lookandfeelcases::addCoreCases (all);
        lookandfeelcases::addSliderCases (all);
        lookandfeelcases::addButtonCases (all);
        lookandfeelcases::addToggleCases (all);
        lookandfeelcases::addLabelCases (all);
        lookandfeelcases::addWindowCases (all);
        lookandfeelcases::addSharedWidgetCases (all);
        lookandfeelcases::addBrowserCases (all);
        lookandfeelcases::addKeyGuideCases (all);
        lookandfeelcases::addTrajectoryCases (all);
        lookandfeelcases::addMixPageCases (all);
        lookandfeelcases::addGemFinderCases (all);
        lookandfeelcases::addSharePageCases (all);
        lookandfeelcases::addGroupDialogCases (all);
        return all;
    }();

    return cases;
}

std::unique_ptr<PluginLookAndFeelManager> makeDefaultPaletteManager (bool dark)
{
    PluginParams params;
    // The parameters must hold their defaults before setPalette below takes the colours from them.
    params.resetToDefaults (true, true, true);
    auto manager = std::make_unique<PluginLookAndFeelManager>();
    manager->setPalette (params, dark);
    return manager;
}

juce::Image renderReferenceCase (const LookAndFeelReferenceCase& referenceCase, bool dark)
{
    auto manager = makeDefaultPaletteManager (dark);
    return referenceCase.render (*manager);
}

// "combobox nothing selected" in the dark form becomes "combobox-nothing-selected-dark.png". Names
// that differ just in case or punctuation would share a file, so they must differ in letters or
// digits.
juce::String getReferenceFileName (const LookAndFeelReferenceCase& referenceCase, bool dark)
{
    juce::String file;

    for (auto c : referenceCase.name.toLowerCase())
        file << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("-"));

    // Two separators in a row, such as a colon and a space, leave "--". One pass can leave pairs
    // behind in longer runs, hence the loop.
    while (file.contains ("--"))
        file = file.replace ("--", "-");

    return file + (dark ? "-dark.png" : "-light.png");
}

juce::File getReferenceFolder()
{
    return juce::File (KEYWISE_LOOKANDFEEL_REFERENCE_FOLDER);
}

juce::String compareWithReference (const juce::Image& image, const juce::Image& reference)
{
    if (! reference.isValid())
        return "no reference image";

    // Sizes are compared before pixels, because the loop below reads both images at the same
    // coordinates.
    if (image.getBounds() != reference.getBounds())
        return "size " + juce::String (image.getWidth()) + "x" + juce::String (image.getHeight()) + " differs from the reference's "
               + juce::String (reference.getWidth()) + "x" + juce::String (reference.getHeight());

    int differing = 0, worst = 0;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            auto distance = lookandfeelcases::channelDistance (image.getPixelAt (x, y), reference.getPixelAt (x, y));
            // The largest distance goes into the message and does not decide the result.
            worst = juce::jmax (worst, distance);

            if (distance > 2)
                ++differing;
        }
    }

    const auto total = image.getWidth() * image.getHeight();

    // The limit depends on the image size: 200 x 26 is 5200 pixels, so 26 may differ and 27 fail.
    // A few pixels may therefore be off by any amount; small details need a probe.
    if ((double) differing <= 0.005 * total)
        return {};

    return juce::String (differing) + " of " + juce::String (total) + " pixels differ by more than 2 (largest difference "
           + juce::String (worst) + ")";
}

bool isDisplayAvailable()
{
    // The suite marks a run without a display with a blank DISPLAY, which names no server.
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).trim().isNotEmpty();
}

namespace juce
{
// JUCE's own message dispatch step (juce_linux_Messaging.cpp); its plug-in message thread declares
// it the same way.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Messages posted by a handler while this runs are dispatched too, so the loop ends only once the
// queue is empty. A handler that keeps posting would keep it going.
void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

bool dispatchMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    // The condition is tested before the clock, so it gets one test even with a timeout of 0. One
    // message at most is dispatched per round, and a slow handler can overrun the timeout because
    // it is not interrupted.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        // With nothing pending the thread rests for 2 ms instead of spinning.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }

    return true;
}

void installDisplayErrorHandling()
{
    // JUCE asks whether an application factory is registered; it is never called here.
    if (juce::JUCEApplicationBase::createInstance == nullptr)
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
}

DisplayChildProcess::Watchdog::Watchdog (int timeoutSeconds)
{
    // The thread is detached and never cancelled: it ends the process at the timeout even if the
    // Watchdog object is gone by then. _Exit skips destructors and exit handlers, so a blocked
    // main thread cannot hold it up.
    std::thread ([timeoutSeconds] { std::this_thread::sleep_for (std::chrono::seconds (timeoutSeconds)); std::_Exit (91); }).detach();
    // DisplayChildProcess declares its watchdog before its GUI initialiser, so this runs before
    // JUCE starts up.
    installDisplayErrorHandling();
}

// The caller owns the window, and destroying it takes it off the desktop. Style flags of 0 ask for
// no title bar or other decoration, and a plain component stays hidden until setVisible.
std::unique_ptr<juce::Component> makeDesktopWindow (PluginLookAndFeelManager& manager, int width, int height)
{
    auto window = std::make_unique<juce::Component>();
    manager.applyToComponent (1, window.get());
    window->setBounds (40, 40, width, height);
    window->addToDesktop (0);
    window->setVisible (true);
    return window;
}
