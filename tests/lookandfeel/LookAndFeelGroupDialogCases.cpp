// Reference cases of the Library group dialog: single mode with a chosen group, another row
// highlighted and a refused name in the status line, and multiple mode with a local group and a
// shared collection chosen.

#include "LookAndFeelCaseHelpers.h"

#include "KeywiseLibraryGroupDialog.h"

namespace lookandfeelcases
{
namespace
{
using Mode = KeywiseLibraryGroupDialog::SelectionMode;

KeywiseLibrary::Group group (const char* id, const char* name, int sortOrder, int tracks, const char* collection = "")
{
    return { id, name, sortOrder, tracks, collection, {} };
}

constexpr int listTop = 14 + 48 + 8 + 1, rowHeight = 30; // margin, description, gap, outline

std::unique_ptr<juce::Component> makeDialog (PluginLookAndFeelManager& manager, Mode mode)
{
    if (mode == Mode::single)
    {
        auto dialog = std::make_unique<KeywiseLibraryGroupDialog> (
            manager,
            std::vector<KeywiseLibrary::Group> { group ("club", "Club Set", 0, 12), group ("warmup", "Warmup", 1, 1),
                                                 group ("peak", "Peak Time", 2, 30) },
            juce::StringArray ("warmup"), mode);
        dialog->getList().selectRow (3); // Peak Time highlighted; Warmup stays the chosen group
        dialog->getNameField().setText ("ungrouped", false);
        dialog->addGroup(); // refused: a reserved name
        return dialog;
    }

    return std::make_unique<KeywiseLibraryGroupDialog> (
        manager,
        std::vector<KeywiseLibrary::Group> { group ("club", "Club Set", 0, 12), group ("warmup", "Warmup", 1, 4),
                                             group ("kwx-shared-collection:c1", "Friday Crate", 2, 8, "c1"),
                                             group ("kwx-shared-group:c1:g1", "Friday Crate / Openers", 3, 1, "c1") },
        juce::StringArray { "club", "kwx-shared-collection:c1" }, mode);
}

// The highlighted row's background between its check box and its name, and the check mark of
// the chosen row, where the drawing rules put them.
LookAndFeelReferenceCase::Probe probeFor (Mode mode)
{
    return [mode] (const juce::Image& image, PluginLookAndFeelManager& manager, bool) -> juce::String {
        const auto accent = manager.getDerivedColour (0);
        const auto listBackground = manager.getDerivedColour (1).brighter (0.04f);
        const auto chosenRow = 2; // Warmup in single mode, Club Set in multiple mode
        juce::String highlight;

        if (mode == Mode::single)
            highlight = expectPixel (image, 14 + 1 + 31, listTop + 3 * rowHeight + 15, listBackground.overlaidWith (accent.withAlpha ((juce::uint8) 36)),
                                     4, "highlighted row");

        // The mark's corner at (17, y + 13) of a 30-pixel row, y = 7.
        return joinFailures ({ highlight, expectPixel (image, 14 + 1 + 17, listTop + chosenRow * rowHeight + 7 + 12, accent, 60, "check mark") });
    };
}

LookAndFeelReferenceCase groupDialogCase (const juce::String& name, Mode mode)
{
    return componentCase (
        name, 540, mode == Mode::single ? 450 : 380, 1,
        [mode] (PluginLookAndFeelManager& manager) { return makeDialog (manager, mode); }, probeFor (mode));
}
} // namespace

void addGroupDialogCases (std::vector<LookAndFeelReferenceCase>& cases)
{
    cases.push_back (groupDialogCase ("groupdialog single with a refused name", Mode::single));
    cases.push_back (groupDialogCase ("groupdialog multiple", Mode::multiple));
}
} // namespace lookandfeelcases
