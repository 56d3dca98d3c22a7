// What the Mix page's rule editor and exclusions page cost on the message thread:
//  - one form change of the transition rule editor (a combo change: the preview rule rebuilt over
//    the 5184 directed pairs, the summary, the example line and the layout), on a rule of eight
//    alternatives, cycling through changes that each rebuild the preview;
//  - one rebuild of the exclusions page for a 999-slot Mix that excludes a track at every slot
//    (a different track at each, so 999 rows, plus a Mix-level exclusion).
// Targets: 16 ms per form change, 50 ms per rebuild. Prints figures only; it never fails by time.
//
//   MixSubPagesBench [repetitions]     (default 200)

#include "KeywiseMixDocument.h"
#include "KeywiseMixExclusionsPage.h"
#include "KeywiseTrackRecord.h"
#include "KeywiseTransitionRuleEditor.h"
#include "PluginLookAndFeelManager.h"
#include "PluginParams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
struct Figures
{
    double mean = 0.0, median = 0.0, worst = 0.0;
};

Figures summarise (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    Figures figures;

    for (auto v : values)
        figures.mean += v;

    figures.mean /= (double) values.size();
    figures.median = values[values.size() / 2];
    figures.worst = values.back();
    return figures;
}

template <typename Step>
Figures time (int repetitions, Step&& step)
{
    std::vector<double> milliseconds;

    for (int i = 0; i < repetitions; ++i)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        step (i);
        milliseconds.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }

    return summarise (milliseconds);
}

void print (const char* what, const Figures& figures, double target)
{
    std::printf ("%-34s mean %7.3f ms  median %7.3f ms  worst %7.3f ms  (target %.0f ms)\n", what, figures.mean,
                 figures.median, figures.worst, target);
}

struct EditorHost : KeywiseTransitionRuleEditor::Host
{
    PluginLookAndFeelManager& getLookAndFeelManager() override { return manager; }
    void saveRule (KeywiseRelationRule, int) override {}
    void closeRuleEditor() override {}
    PluginLookAndFeelManager manager;
};

struct PageHost : KeywiseMixExclusionsPage::Host
{
    PluginLookAndFeelManager& getLookAndFeelManager() override { return manager; }
    const KeywiseMixDocument& getCurrentDocument() const override { return document; }
    const KeywiseTrackRecord* findLibraryTrack (const juce::String&) const override { return nullptr; }
    bool canProvideAudio (const juce::String&) const override { return false; }
    void auditionTrack (const KeywiseTrackRecord&) override {}
    bool isAuditioning (const KeywiseTrackRecord&) const override { return false; }
    void commitChange (const KeywiseMixDocument&, const juce::String&) override {}
    void exclusionsChanged() override {}
    void showStatus (const juce::String&) override {}
    void closeExclusions() override {}
    PluginLookAndFeelManager manager;
    KeywiseMixDocument document;
};
} // namespace

int main (int argc, char** argv)
{
    const int repetitions = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 200;
    const juce::ScopedJuceInitialiser_GUI gui;
    PluginParams params;
    params.resetToDefaults (true, true, true);

    EditorHost editorHost;
    editorHost.manager.setPalette (params, false);
    KeywiseTransitionRuleEditor editor (editorHost);
    editor.setSize (1152, 600);

    KeywiseRelationRule rule;
    rule.id = "bench";
    rule.name = "Bench rule";

    for (int i = 0; i < 8; ++i)
    {
        KeywiseRelationClause clause;
        clause.tonicRelation = 1 + i % 4;
        clause.tonicAmount = i - 4;
        clause.sourceRoots = (uint16_t) (0x0FFF >> i);
        rule.clauses.push_back (clause);
    }

    editor.setRule (rule, 0);
    // Each change gives the form another source tonic, so every step rebuilds the preview anew.
    const auto formChange = time (repetitions, [&] (int i) {
        editor.getSourceTonicCombo().setSelectedId (100 + i % 12, juce::sendNotificationSync);
    });

    PageHost pageHost;
    pageHost.manager.setPalette (params, false);
    pageHost.document.slots.resize (999);
    pageHost.document.excludedPaths.add ("/music/mix-wide.wav");

    for (int slot = 0; slot < 999; ++slot)
        pageHost.document.slots[(size_t) slot].excludedPaths.add ("/music/library/track " + juce::String (slot) + ".wav");

    KeywiseMixExclusionsPage page (pageHost);
    page.setSize (1152, 600);
    const auto rebuild = time (juce::jmax (1, repetitions / 4), [&] (int) { page.refresh(); });

    std::printf ("MixSubPagesBench: %d form changes on a rule of %d alternatives; %d rebuilds of %d exclusion rows\n",
                 repetitions, (int) rule.clauses.size(), juce::jmax (1, repetitions / 4), page.getNumRows());
    print ("rule editor form change", formChange, 16.0);
    print ("exclusions page rebuild (999 slots)", rebuild, 50.0);
    return 0;
}
