// Reference cases of the Mix page's sub-pages that stand on their own hosts: the transition rule
// editor with a relative-tonic alternative selected, and the exclusions page with one track kept
// out of the entire Mix and out of two runs of positions, its second row selected.

#include "LookAndFeelCaseHelpers.h"

#include "KeywiseMixDocument.h"
#include "KeywiseMixExclusionsPage.h"
#include "KeywiseTrackRecord.h"
#include "KeywiseTransitionRuleEditor.h"
#include "PluginLookAndFeel.h"

namespace lookandfeelcases
{
namespace
{
// Used for the cases' image sizes and also for the probe positions, so a change here moves the
// probed pixels too.
constexpr int pageWidth = 1120, editorHeight = 700, exclusionsHeight = 420;

// The page acts as the editor's host. Its save and close callbacks are empty because the case
// draws the editor and never operates it.
struct RuleEditorPage : juce::Component, KeywiseTransitionRuleEditor::Host
{
    explicit RuleEditorPage (PluginLookAndFeelManager& m) : manager (m)
    {
        addAndMakeVisible (editor);

        KeywiseRelationRule rule;
        rule.id = "reference";
        rule.name = "Fifth moves between dorian keys";
        KeywiseRelationClause same, fifth;
        same.tonicRelation = KeywiseTonicRelation::sameAsSource;
        fifth.source.kind = KeywiseModeSelector::set;
        // modes is a bit mask with one bit per mode, at the position of the mode's enum value. The
        // destination below sets two bits and so accepts either mode.
        fifth.source.modes = (uint8_t) (1 << KeywiseKeyMode::dorian);
        fifth.destination.kind = KeywiseModeSelector::set;
        fifth.destination.modes = (uint8_t) ((1 << KeywiseKeyMode::dorian) | (1 << KeywiseKeyMode::aeolian));
        fifth.tonicRelation = KeywiseTonicRelation::circleMove;
        fifth.tonicAmount = 1;
        rule.clauses = { same, fifth };

        editor.setSize (pageWidth, editorHeight);
        editor.setRule (rule, 0);
        // Rows count from 0, so this selects the second clause, fifth, the one with a tonic move.
        // The rule has to be set first, or there would be no such row.
        editor.getClauseList().selectRow (1);
    }

    PluginLookAndFeelManager& getLookAndFeelManager() override { return manager; }
    void saveRule (KeywiseRelationRule, int) override {}
    void closeRuleEditor() override {}
    void resized() override { editor.setBounds (getLocalBounds()); }

    // Members are initialised in declaration order. The manager reference stands before the editor
    // so that it is already bound if the editor's constructor asks its host for it.
    PluginLookAndFeelManager& manager;
    KeywiseTransitionRuleEditor editor { *this };
};

// Unlike the rule editor above, the page is made in the constructor body, after the document and
// the track have been filled, so that it finds complete data in its host.
struct ExclusionsPage : juce::Component, KeywiseMixExclusionsPage::Host
{
    explicit ExclusionsPage (PluginLookAndFeelManager& m) : manager (m)
    {
        const juce::String path = "/home/dj/Music/Night Drive - Amber Lights.flac";
        document.slots.resize (10);
        document.excludedPaths.add (path);
        // Slots 2, 3 and 4 are adjacent and form one run; slot 7 stands alone as the second.
        for (int slot : { 2, 3, 4, 7 })
            document.slots[(size_t) slot].excludedPaths.add (path);
        // This path belongs to no library track, so findLibraryTrack returns null for it. It
        // stands in slot 5, apart from the other path's runs.
        document.slots[5].excludedPaths.add ("/home/dj/Music/Gone Track.wav");
        track.path = path;
        track.fileName = "Night Drive - Amber Lights.flac";

        page = std::make_unique<KeywiseMixExclusionsPage> (*this);
        addAndMakeVisible (*page);
        page->getTable().selectRow (1);
    }

    PluginLookAndFeelManager& getLookAndFeelManager() override { return manager; }
    const KeywiseMixDocument& getCurrentDocument() const override { return document; }
    const KeywiseTrackRecord* findLibraryTrack (const juce::String& path) const override
    {
        // The pointer refers to this object's own member and stays valid as long as the host does.
        return path == track.path ? &track : nullptr;
    }
    bool canProvideAudio (const juce::String&) const override { return true; }
    void auditionTrack (const KeywiseTrackRecord&) override {}
    bool isAuditioning (const KeywiseTrackRecord&) const override { return false; }
    void commitChange (const KeywiseMixDocument&, const juce::String&) override {}
    void exclusionsChanged() override {}
    void showStatus (const juce::String&) override {}
    void closeExclusions() override {}
    // page is dereferenced without a test, so nothing may size this component before the
    // constructor has made it. componentCase sets the bounds afterwards.
    void resized() override { page->setBounds (getLocalBounds()); }

    PluginLookAndFeelManager& manager;
    KeywiseMixDocument document;
    KeywiseTrackRecord track;
    std::unique_ptr<KeywiseMixExclusionsPage> page;
};

// Reads variant 1, the same one the two cases below are drawn with, so expected and painted
// colours come from one palette.
const PluginLookAndFeel::Palette& paletteOf (PluginLookAndFeelManager& manager)
{
    return manager.getLookAndFeel (1)->getPalette();
}
} // namespace

void addMixPageCases (std::vector<LookAndFeelReferenceCase>& cases)
{
    // The form panel's fill beside the alternative list, where nothing else draws.
    cases.push_back (componentCase (
        "mixpage rule editor", pageWidth, editorHeight, 1,
        [] (PluginLookAndFeelManager& m) { return std::make_unique<RuleEditorPage> (m); },
        [] (const juce::Image& image, PluginLookAndFeelManager& manager, bool) {
        // The pixel is (20, 670), 30 above the bottom edge of the 700 high page. Each channel may
        // be off by up to 3.
        return expectPixel (image, 20, editorHeight - 30, paletteOf (manager).background.brighter (0.04f),
                            3, "form panel");
        }));

    // The selected second row is tinted apart from the fourth, the other odd row, at the same column.
    cases.push_back (componentCase (
        "mixpage exclusions", pageWidth, exclusionsHeight, 1,
        [] (PluginLookAndFeelManager& m) { return std::make_unique<ExclusionsPage> (m); },
        [] (const juce::Image& image, PluginLookAndFeelManager&, bool) {
        // The sum is 158 and must follow the page's layout. With a row step of 52 the compared
        // pixels are (1060, 210) in the second row and (1060, 314) in the fourth, both inside the
        // height of 420.
        const int x = pageWidth - 60, firstRow = 14 + 42 + 10 + 22 + 10 + 34 + 26;
        return expectDifferent (image, x, firstRow + 52, x, firstRow + 3 * 52, 6, "selected row");
        }));
}
} // namespace lookandfeelcases
