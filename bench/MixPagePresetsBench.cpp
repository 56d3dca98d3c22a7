// Presets end to end through the MIX page, with the page's refreshes:
//  - opening the transition preset browser and the Mix settings preset browser, each with 500
//    saved presets besides the factory ones (the browser's items and actions built and shown);
//  - applying a transition preset and a Mix settings preset, and undoing each.
// Targets: 100 ms per browser opening, 50 ms per apply and per undo. Prints figures only; it
// never fails by time.
//
//   MixPagePresetsBench [repetitions]     (default 50)

#include "KeywiseBenchMixPage.h"
#include "KeywiseBuiltInRelationRules.h"

namespace
{
constexpr int savedPresets = 500;

// Both catalogues filled through their own saves into the data folder the page opens them from.
juce::String savePresets()
{
    KeywiseTransitionPresetCatalog transitions;
    KeywiseMixSettingsPresetCatalog settings;

    if (auto opened = transitions.open(); opened.error.isNotEmpty())
        return opened.error;

    if (auto opened = settings.open(); opened.error.isNotEmpty())
        return opened.error;

    const auto profile = generalPurposeTransitionProfile();

    for (int i = 0; i < savedPresets; ++i)
    {
        const auto name = "Saved Preset " + juce::String (i + 1).paddedLeft ('0', 3);
        KeywiseMixSettings mixSettings;
        mixSettings.targetBpm = 100.0 + i * 0.1;
        mixSettings.targetLufs = -8.0 - (i % 40) * 0.25;

        if (auto saved = transitions.saveAs (name, "A transition preset of the benchmark.", profile); saved.error.isNotEmpty())
            return saved.error;

        if (auto saved = settings.saveAs (name, "A Mix settings preset of the benchmark.", mixSettings); saved.error.isNotEmpty())
            return saved.error;
    }

    return {};
}
} // namespace

int main (int argc, char** argv)
{
    const int repetitions = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 50;
    KeywiseBenchMixPage bench;

    const auto savingStart = KeywiseBenchMix::Clock::now();

    if (const auto error = savePresets(); error.isNotEmpty())
    {
        std::printf ("saving the presets failed: %s\n", error.toRawUTF8());
        return 1;
    }

    const auto savingSeconds = std::chrono::duration<double> (KeywiseBenchMix::Clock::now() - savingStart).count();
    auto& page = bench.openPage();
    auto& browser = page.getCatalogBrowser();
    auto& transitions = page.getTransitionPresetActions();
    auto& settingsPresets = page.getSettingsPresetActions();
    const auto undoName = [&] { return bench.session.getUndoStack().getUndoActionName(); };
    page.showSettings();

    bench.printConditions ("Presets through the MIX page", repetitions);
    std::printf ("%d saved presets of each kind (saved in %.1f s); the browsers list %d transition and %d Mix settings presets\n",
                 savedPresets, savingSeconds, (int) transitions.makeBrowserItems().size(), (int) settingsPresets.makeBrowserItems().size());

    const auto openTransitions = KeywiseBenchMix::measure (
        repetitions, [&] { browser.closeBrowser(); },
        [&] { transitions.showTransitionPresetBrowser(); });
    const auto openSettings = KeywiseBenchMix::measure (
        repetitions, [&] { browser.closeBrowser(); },
        [&] { settingsPresets.showMixSettingsPresetBrowser ({}); });
    browser.closeBrowser();

    // Each apply starts from the state the undo returns to, and each undo from an apply.
    const auto applyTransition = [&] { transitions.applyTransitionPreset ("factory/steady-harmony"); };
    const auto transitionApply = KeywiseBenchMix::measure (
        repetitions, [&] { if (undoName() == "Apply Transition Preset") page.undoOrRedo (false); },
        applyTransition);
    const auto transitionStep = undoName();
    const auto transitionUndo = KeywiseBenchMix::measure (repetitions, applyTransition, [&] { page.undoOrRedo (false); });

    const auto userPresetId = settingsPresets.makeBrowserItems()[(size_t) savedPresets / 2].id;
    const auto applySettings = [&] { settingsPresets.applyMixSettingsPreset (userPresetId); };
    const auto settingsApply = KeywiseBenchMix::measure (
        repetitions, [&] { if (undoName() == "Apply Mix Settings Preset") page.undoOrRedo (false); },
        applySettings);
    const auto settingsStep = undoName();
    const auto settingsUndo = KeywiseBenchMix::measure (repetitions, applySettings, [&] { page.undoOrRedo (false); });

    KeywiseBenchMix::print ("open the transition preset browser (target 100 ms)", openTransitions);
    KeywiseBenchMix::print ("open the Mix settings preset browser (target 100 ms)", openSettings);
    KeywiseBenchMix::print ("apply a transition preset (target 50 ms)", transitionApply);
    KeywiseBenchMix::print ("  its undo (target 50 ms)", transitionUndo);
    KeywiseBenchMix::print ("apply a Mix settings preset (target 50 ms)", settingsApply);
    KeywiseBenchMix::print ("  its undo (target 50 ms)", settingsUndo);
    std::printf ("undo steps: \"%s\", \"%s\" (preset %s)\n", transitionStep.toRawUTF8(), settingsStep.toRawUTF8(), userPresetId.toRawUTF8());

    // Applies that made no undo step measured nothing.
    return transitionStep == "Apply Transition Preset" && settingsStep == "Apply Mix Settings Preset" ? 0 : 1;
}
