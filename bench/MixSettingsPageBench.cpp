// The Mix settings page's own share of a rule toggle, a rule reorder (each with its undo) and one
// step of an allowance slider drag, on a 30-slot Mix: pair table, settings refresh and undo step.
// The Mix page's transitions refresh is not part of these figures.

#include "KeywiseBenchMix.h"
#include "KeywiseMixSessionSettingsHost.h"
#include "PluginLookAndFeelManager.h"

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    using namespace KeywiseBenchMix;

    KeywiseMixSessionSettingsHost host;
    host.session.loadMix (makeLargeMix (30), {});
    PluginLookAndFeelManager manager;
    KeywiseMixSettingsPage page (host, manager);
    page.setSize (1152, 614);
    page.refreshSettingsPage();

    auto undo = [&] {
        host.session.undo();
        page.refreshSettingsPage();
    };
    auto selectRow = [&] (int row) { page.ruleList.selectRow (row); };

    std::printf ("30-slot Mix, %d rules, 5184 key pairs; median and slowest of 50\n",
                 (int) host.session.getDocument().settings.match.transitionProfile.rules.size());
    print ("rule toggle + undo", measure (
                                     50, [&] { selectRow (1); }, [&] { page.toggleRules(); undo(); }));
    print ("rule reorder + undo", measure (
                                      50, [&] {}, [&] { page.reorderRules ({ host.session.getDocument().settings.match.transitionProfile.rules[0].id }, 5); undo(); }));

    int value = 0;
    page.fromMixBpmSlider.onDragStart();
    print ("one allowance drag step", measure (
                                          50, [&] { value = (value + 1) % 13; }, [&] { page.fromMixBpmSlider.setValue (value, juce::sendNotificationSync); }));
    page.fromMixBpmSlider.onDragEnd();
    return 0;
}
