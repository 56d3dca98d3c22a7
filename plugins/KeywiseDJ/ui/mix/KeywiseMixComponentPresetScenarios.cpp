// The Mix settings preset browser's screenshot states. Besides opening the browser they check, on
// the Mix the capture shows, what the DJ relies on: a preset is a complete snapshot applied as one
// undo step that keeps the Mix's own candidate choice, and the default for new Mixes is set through
// the visible button and survives a restart. The checks that passed are written beside the capture
// Library, so a capture run leaves its proof.

#include "KeywiseMixComponentHosts.h"

#include "KeywisePathKeys.h"
#include "PluginCommandLine.h"

namespace
{
// Each name leads to one state of the real page. The plain state only opens the browser; the
// others first save two presets, then show one, apply them to the Mix, or press the default
// button. The applying and default states compare the whole document and the undo cursor with
// expected values, and return true only if every comparison held and the check file was written.
const juce::StringArray presetScenarioNames { "settings-presets", "settings-presets.user", "settings-presets.applied",
                                              "settings-presets.factory", "settings-presets.default",
                                              "settings-presets.default.factory" };

// A failed write returns false, which fails the scenario even when its checks held.
bool writeCheckFile (const juce::String& fileName, const juce::String& line)
{
    return getAppDataDirectory().getChildFile (fileName).replaceWithText (line + "\r\n", false, false, "\r\n");
}

// The preset's settings as they land in a Mix: its own groups and source playlist choice stay.
KeywiseMixSettings withCandidatesOf (KeywiseMixSettings settings, const KeywiseMixDocument& mix)
{
    // Builds the expected settings apart from the code that applies a preset, so that the
    // comparison tests that code.
    settings.groupIds = mix.settings.groupIds;
    settings.useSourcePlaylist = mix.settings.useSourcePlaylist;
    return settings;
}
} // namespace

bool KeywiseMixComponent::applyMixSettingsPresetCaptureScenario (const juce::String& name)
{
    if (! isCaptureMode() || ! documentReady || isBusy() || ! presetScenarioNames.contains (name))
        return false;

    close();
    showSettings();

    if (name == "settings-presets")
    {
        // Stops before any preset is saved, so the browser shows the catalogue as it was.
        settingsPresetActions.showMixSettingsPresetBrowser ({});
        return catalogBrowser.isVisible();
    }

    // Fields not set below keep the Mix's values.
    auto lateNight = document.settings;
    lateNight.keyModel = 0;
    lateNight.keyProfile = { KeyContourType::iso226_2023, 79.0 };
    lateNight.match.keyMatchingScope = KeywiseKeyMatchingScope::wholeTrack;
    lateNight.match.bpmStrategy = KeywiseBpmStrategy::pitchShift;
    lateNight.match.pitchShiftMaximumSemitones = 2;
    lateNight.match.maximumBpmAdjustment = 4;
    lateNight.match.maximumBpmDifference = 2;
    lateNight.match.includeHalfDoubleTime = true;
    lateNight.targetLufs = -16.0;
    lateNight.targetBpm = 126.0;
    lateNight.searchMode = KeywiseSearchMode::optimal;

    const auto warmup = mixSettingsPresets.saveAs ("Warmup", "Gentle planning settings for an opening set.",
                                                   factoryMixSettingsPreset().settings);
    const auto example = mixSettingsPresets.saveAs ("Late Night Club Set - Dorian and Aeolian - Gentle Pitch Shifts and a Stable Keywise Arc",
                                                    "Fixed 126 BPM, wider tempo allowances, and whole-track key matching.", lateNight);

    if (warmup.error.isNotEmpty() || example.error.isNotEmpty())
        return false;

    if (name == "settings-presets.user")
    {
        settingsPresetActions.finishMixSettingsPresetChange (example, "Ready", {});
        return catalogBrowser.isVisible();
    }

    const auto* stored = mixSettingsPresets.find (example.presetId);

    if (stored == nullptr)
        return false;

    // The settings as the catalogue holds them, not lateNight itself, are what applying the preset
    // is compared with. The copy also does not depend on the pointer staying valid.
    const auto exampleSettings = stored->settings;

    if (name == "settings-presets.applied" || name == "settings-presets.factory")
    {
        if (document.slots.size() > 5)
            document.slots.resize (5);

        // Gives the Mix candidate choices of its own, a playlist made from its slots and a group
        // if the Library has one, so that there is something for the preset to keep.
        document.settings.useSourcePlaylist = false;
        document.sourcePlaylistPaths.clear();

        for (const auto& slot : document.slots)
            addPathIfNewPathKey (document.sourcePlaylistPaths, slot.path);

        if (! libraryGroups.empty())
            document.settings.groupIds = { libraryGroups.front().id };

        // Stored without an undo step, so the cursor read below is a baseline that the preparation
        // has not moved.
        storeDocumentWithoutUndo();

        const auto before = document;
        const auto position = undoStack.getCursor();
        auto applied = before;
        applied.settings = withCandidatesOf (exampleSettings, before);
        auto factory = before;
        factory.settings = withCandidatesOf (factoryMixSettingsPreset().settings, before);

        auto holds = true;
        // A failed comparison sticks: holds never turns true again, though the remaining steps
        // still run.
        auto expect = [&] (const KeywiseMixDocument& wanted, int wantedPosition) {
            holds = holds && document == wanted && undoStack.getCursor() == wantedPosition;
        };

        // From a cursor at 3, the first application moves it to 4 and the same preset again leaves
        // it there. Undo gives 3, redo 4, and the factory preset 5.
        settingsPresetActions.applyMixSettingsPreset (example.presetId);
        expect (applied, position + 1);
        holds = holds && undoStack.getUndoActionName() == "Apply Mix Settings Preset";
        settingsPresetActions.applyMixSettingsPreset (example.presetId);
        expect (applied, position + 1);
        undoOrRedo (false);
        expect (before, position);
        undoOrRedo (true);
        expect (applied, position + 1);
        settingsPresetActions.applyMixSettingsPreset (KeywiseMixSettingsPresetActions::factoryPresetId);
        expect (factory, position + 2);

        // Undoes the factory step, so this capture shows the example preset; the factory state
        // stays on the factory settings.
        if (name == "settings-presets.applied")
        {
            undoOrRedo (false);
            expect (applied, position + 1);
        }

        showSettings();

        if (! settingsPage.isVisible())
            return false;

        // "Passed" only for checks that held.
        return holds
               && writeCheckFile ("mix-settings-preset-capture-checks.txt",
                                  "Passed: complete snapshot, candidate preservation, one undo step, no-op application, undo/redo, "
                                  "factory restoration");
    }

    // "settings-presets.default" and "settings-presets.default.factory": through the visible button.
    const auto before = document;
    // Choosing a default must not touch the open Mix, so its document and cursor are compared
    // again at the end.
    const auto position = undoStack.getCursor();

    // presetId is the preset the browser opens on, and expectedStoredId is what the catalogue must
    // report afterwards. The factory default is expected as an empty id, which is why the two are
    // passed separately.
    auto verifyDefaultButton = [&] (const juce::String& presetId, const juce::String& expectedStoredId) {
        settingsPresetActions.showMixSettingsPresetBrowser (presetId);
        auto* button = dynamic_cast<juce::Button*> (catalogBrowser.findChildWithID ("footer-action"));

        if (button == nullptr || ! button->isVisible() || ! button->isEnabled() || button->getButtonText() != "Set as Default"
            || ! button->getTooltip().contains ("new Mixes") || button->onClick == nullptr)
            return false;

        // Calling the handler directly means it has finished before the next lookup. The button is
        // looked up again afterwards because the browser may have replaced it.
        button->onClick();

        // The browser opens again on the preset, whose button is now shown disabled.
        auto* after = dynamic_cast<juce::Button*> (catalogBrowser.findChildWithID ("footer-action"));

        if (after != nullptr && after->isVisible() && after->isEnabled())
            return false;

        // A second catalogue on the same file stands for a restart: it can only know what was
        // written to disk.
        KeywiseMixSettingsPresetCatalog reopened (mixSettingsPresets.getFile());
        const auto expectedSettings = expectedStoredId.isEmpty() ? factoryMixSettingsPreset().settings
                                                                 : mixSettingsPresets.defaultSettings();

        return mixSettingsPresets.getDefaultPresetId() == expectedStoredId && reopened.open().error.isEmpty()
               && reopened.getDefaultPresetId() == expectedStoredId && reopened.defaultSettings() == expectedSettings;
    };

    // The factory preset comes second, which shows that a default once chosen can be taken back.
    // If the first check fails, the second does not run.
    auto holds = verifyDefaultButton (example.presetId, example.presetId)
                 && verifyDefaultButton (KeywiseMixSettingsPresetActions::factoryPresetId, {});

    // Sets the example preset once more, so this state ends with it as the default, while the
    // factory state ends on the factory one.
    if (name == "settings-presets.default")
        holds = holds && verifyDefaultButton (example.presetId, example.presetId);

    holds = holds && document == before && undoStack.getCursor() == position && catalogBrowser.isVisible();

    return holds
           && writeCheckFile ("mix-settings-preset-default-capture-checks.txt",
                              "Passed: visible default button, selection enablement, short label and tooltip, default selection, "
                              "restart persistence, active Mix preservation, unchanged undo history, factory default restoration");
}
