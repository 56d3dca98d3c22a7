// Mix settings changes end to end through the MIX page, with the page's refreshes:
//  - a rule toggle and its undo, a rule reorder and its undo (the pair table of 5184 directed key
//    pairs rebuilt, the "transitions" and "settings" refreshes, the undo step);
//  - one step of an allowance slider drag (a "transitions" refresh, no undo step until mouse-up).
// Targets: 50 ms per toggle, reorder or undo; 16 ms per drag step. Prints figures only; it never
// fails by time.
//
//   MixPageSettingsBench [repetitions]     (default 50)

#include "KeywiseBenchMixPage.h"

int main (int argc, char** argv)
{
    const int repetitions = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 50;
    KeywiseBenchMixPage bench;
    auto& page = bench.openPage();
    auto& settings = page.getSettingsPage();
    auto& session = bench.session;
    page.showSettings();

    const auto rules = [&]() -> const auto& { return session.getDocument().settings.match.transitionProfile.rules; };
    const auto undoName = [&] { return session.getUndoStack().getUndoActionName(); };

    bench.printConditions ("Mix settings changes through the MIX page", repetitions);
    std::printf ("%d rules in the transition profile, %d transition explanations\n", (int) rules().size(),
                 (int) page.getTransitionExplanations().size());

    settings.ruleList.selectRow (1);
    const auto toggle = KeywiseBenchMix::measure (
        repetitions, [&] { settings.ruleList.selectRow (1); }, [&] { settings.toggleRules(); });
    const auto toggledName = undoName();
    const auto toggleUndo = KeywiseBenchMix::measure (
        repetitions, [] {}, [&] { page.undoOrRedo (false); });

    const auto reorder = KeywiseBenchMix::measure (
        repetitions, [] {}, [&] { settings.reorderRules ({ rules()[0].id }, 5); });
    const auto reorderedName = undoName();
    const auto reorderUndo = KeywiseBenchMix::measure (
        repetitions, [] {}, [&] { page.undoOrRedo (false); });

    const auto undoBeforeDrag = undoName();
    int value = 0, followed = 0;
    const auto allowance = [&] { return session.getDocument().settings.match.maximumBpmAdjustment; };
    settings.fromMixBpmSlider.onDragStart();
    const auto drag = KeywiseBenchMix::measure (
        repetitions, [&] { value = (value + 1) % 13; }, [&] {
        settings.fromMixBpmSlider.setValue (value, juce::sendNotificationSync);
        followed += allowance() == value ? 1 : 0; });
    const auto undoDuringDrag = undoName();
    settings.fromMixBpmSlider.onDragEnd();

    KeywiseBenchMix::print ("rule toggle (target 50 ms)", toggle);
    KeywiseBenchMix::print ("  its undo (target 50 ms)", toggleUndo);
    KeywiseBenchMix::print ("rule reorder (target 50 ms)", reorder);
    KeywiseBenchMix::print ("  its undo (target 50 ms)", reorderUndo);
    KeywiseBenchMix::print ("one allowance drag step (target 16 ms)", drag);
    std::printf ("after the runs: %d slots, %d transition explanations\n", (int) session.getDocument().slots.size(),
                 (int) page.getTransitionExplanations().size());
    std::printf ("the allowance followed %d of %d drag steps (slider range %g..%g, enabled %d)\n", followed, repetitions,
                 settings.fromMixBpmSlider.getMinimum(), settings.fromMixBpmSlider.getMaximum(), (int) settings.fromMixBpmSlider.isEnabled());
    std::printf ("undo steps: \"%s\", \"%s\"; during the drag \"%s\" (before it \"%s\"), after it \"%s\"\n", toggledName.toRawUTF8(),
                 reorderedName.toRawUTF8(), undoDuringDrag.toRawUTF8(), undoBeforeDrag.toRawUTF8(), undoName().toRawUTF8());

    // A run whose changes made no undo step, or whose drag moved nothing, measured nothing.
    return toggledName.isNotEmpty() && reorderedName.isNotEmpty() && followed == repetitions ? 0 : 1;
}
