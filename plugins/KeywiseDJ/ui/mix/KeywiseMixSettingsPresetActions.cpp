/*
 * Lets the user browse, apply, save, update, edit, delete and choose a default among reusable
 * planning settings for a Mix. Browser callbacks arrive with a preset id, which is looked up again
 * before use because the catalogue may have changed since the rows were built. Changes to the Mix
 * go through the host as a committed document, while changes to presets go through the catalogue
 * and end in one shared step that reports an error or reopens the browser. The factory preset is
 * not a catalogue entry: it is built on demand and recognised by its fixed id, so lookups test for
 * it separately.
 */
#include "KeywiseMixSettingsPresetActions.h"

namespace
{
const char* const vanished = "The selected Mix settings preset no longer exists";

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}
} // namespace

// The settings come from a default-constructed document, so a change to the document's defaults
// changes this preset too. It is built anew on each call and nothing is stored.
KeywiseMixSettingsPreset factoryMixSettingsPreset()
{
    KeywiseMixSettingsPreset preset;
    preset.id = KeywiseMixSettingsPresetActions::factoryPresetId;
    preset.name = "Factory Settings";
    preset.description = "Restore factory planning settings while keeping this Mix's candidates, tracklist, locks, and details.";
    preset.settings = KeywiseMixDocument().settings;
    return preset;
}

KeywiseMixSettingsPresetActions::KeywiseMixSettingsPresetActions (Host& h, KeywiseMixSettingsPresetCatalog& c) : host (h), catalogue (c) {}

//==============================================================================
bool KeywiseMixSettingsPresetActions::isEditable() const
{
    return host.isDocumentReady() && ! host.isBusy();
}

juce::String KeywiseMixSettingsPresetActions::getDefaultId() const
{
    // The catalogue holds an empty id when the factory preset is the default, and this turns it
    // into the factory id so that it can be compared with the ids of browser rows.
    const auto& id = catalogue.getDefaultPresetId();
    return id.isEmpty() ? juce::String (factoryPresetId) : id;
}

KeywiseMixSettings KeywiseMixSettingsPresetActions::withCandidatesOfMix (KeywiseMixSettings settings) const
{
    // Both candidate fields are overwritten with the Mix's own values, so applying a preset can't
    // change which tracks are considered. The argument is taken by value, which leaves the stored
    // preset untouched.
    const auto& own = host.getCurrentDocument().settings;
    settings.groupIds = own.groupIds;
    settings.useSourcePlaylist = own.useSourcePlaylist;
    return settings;
}

std::optional<KeywiseMixSettingsPreset> KeywiseMixSettingsPresetActions::findMixSettingsPreset (const juce::String& presetId) const
{
    // The factory id has to be tested before the catalogue is asked. Callers get a copy, so the
    // result stays valid if the catalogue changes afterwards.
    if (presetId == factoryPresetId)
        return factoryMixSettingsPreset();

    if (auto* preset = catalogue.find (presetId))
        return *preset;

    return std::nullopt;
}

juce::String KeywiseMixSettingsPresetActions::findMatchingMixSettingsPresetId() const
{
    const auto& own = host.getCurrentDocument().settings;

    // The Mix's candidate fields are put into the preset before comparing, so a Mix with other
    // groups still matches when the rest is equal. The factory preset is tried first and wins over
    // a user preset with identical settings.
    if (withCandidatesOfMix (factoryMixSettingsPreset().settings) == own)
        return factoryPresetId;

    // With several equal user presets, the first in catalogue order is reported. An empty result
    // means that the Mix's settings differ from all presets.
    for (const auto& preset : catalogue.getPresets())
        if (withCandidatesOfMix (preset.settings) == own)
            return preset.id;

    return {};
}

juce::String KeywiseMixSettingsPresetActions::getDefaultMixSettingsPresetName() const
{
    // A default id that the catalogue can't find falls back to the factory name, which also covers
    // the empty id stored for the factory default.
    if (auto* preset = catalogue.find (catalogue.getDefaultPresetId()))
        return preset->name;

    return factoryMixSettingsPreset().name;
}

//==============================================================================
PluginCatalogBrowser::Options KeywiseMixSettingsPresetActions::getBrowserOptions()
{
    PluginCatalogBrowser::Options options;
    options.title = "Mix Settings Presets";
    options.searchHint = "Search Mix Settings presets";
    options.openButtonText = "Apply Settings";
    options.emptyText = "No matching Mix Settings presets";
    options.detailsHeight = 92;
    // This must equal the "set-default" id used in getMixSettingsPresetActions and
    // runMixSettingsPresetAction, or the footer would refer to an action that neither knows.
    options.footerActionId = "set-default";
    return options;
}

std::vector<PluginCatalogBrowser::Item> KeywiseMixSettingsPresetActions::makeBrowserItems() const
{
    const auto matching = findMatchingMixSettingsPresetId();
    const auto defaultId = getDefaultId();

    const auto makeItem = [&] (const KeywiseMixSettingsPreset& preset, const char* category, const char* base, juce::String description) {
        PluginCatalogBrowser::Item item;
        item.id = preset.id;
        item.title = preset.name;
        item.category = category;
        // Only the one id returned by findMatchingMixSettingsPresetId counts as current, so a
        // second preset with equal settings keeps its base text.
        item.isCurrent = preset.id == matching;
        item.detail = item.isCurrent ? juce::String ("Matches current Mix") : juce::String (base);

        // The default mark is put in front of the detail chosen above, so a factory preset that is
        // both reads "Default for New Mixes | Matches current Mix".
        if (preset.id == defaultId)
            item.detail = "Default for New Mixes | " + item.detail;

        item.description = std::move (description);
        return item;
    };

    const auto factory = factoryMixSettingsPreset();
    std::vector<PluginCatalogBrowser::Item> items { makeItem (factory, "Factory", "Built-in settings", factory.description) };

    for (const auto& preset : catalogue.getPresets())
        items.push_back (makeItem (preset, "User", "Complete planning settings", preset.name + "\n" + preset.description));

    return items;
}

void KeywiseMixSettingsPresetActions::showMixSettingsPresetBrowser (const juce::String& selectId)
{
    if (! isEditable())
        return;

    // Without a requested id the row matching the Mix is selected, if there is one. The callbacks
    // capture this, so this object must outlive the browser's use of them.
    host.showCatalogBrowser (
        getBrowserOptions(), makeBrowserItems(), selectId.isNotEmpty() ? selectId : findMatchingMixSettingsPresetId(),
        [this] (const juce::String& id) { applyMixSettingsPreset (id); },
        [this] (const juce::String& id) { return getMixSettingsPresetActions (id); },
        [this] (const juce::String& actionId, const juce::String& id) { runMixSettingsPresetAction (actionId, id); });
}

std::vector<PluginCatalogBrowser::Action> KeywiseMixSettingsPresetActions::getMixSettingsPresetActions (const juce::String& selectedId) const
{
    const bool editable = isEditable();
    const bool user = catalogue.find (selectedId) != nullptr;
    // The preset must be the factory one or still be in the catalogue, and must not be the default
    // already. With an empty stored default, for example, the factory row can't be chosen again.
    const bool canBeDefault = editable && (user || selectedId == factoryPresetId) && selectedId != getDefaultId();

    // Editing details and deleting need only a user preset, since they neither read nor change the
    // Mix. Saving and updating copy the Mix's settings and therefore also need it to be editable.
    return {
        { "save-as", "Save Current Mix Settings As...", editable, false, false, {} },
        { "update", "Update Selected User Preset", editable && user, true, false, {} },
        { "edit-details", "Edit Selected User Preset...", user, true, false, {} },
        { "delete", "Delete Selected User Preset...", user, true, false, {} },
        { "set-default", "Set as Default", canBeDefault, true, false, "Use the selected preset for new Mixes. The current Mix keeps its settings." },
    };
}

void KeywiseMixSettingsPresetActions::runMixSettingsPresetAction (const juce::String& actionId, const juce::String& presetId)
{
    // The ids must stay the same as those in getMixSettingsPresetActions, because an unknown id is
    // silently ignored. Saving a new preset takes its settings from the Mix and needs no selected
    // preset.
    if (actionId == "save-as")
        saveMixSettingsPresetAs();
    else if (actionId == "update")
        updateMixSettingsPreset (presetId);
    else if (actionId == "edit-details")
        editMixSettingsPresetDetails (presetId);
    else if (actionId == "delete")
        deleteMixSettingsPreset (presetId);
    else if (actionId == "set-default")
        setDefaultMixSettingsPreset (presetId);
}

//==============================================================================
void KeywiseMixSettingsPresetActions::applyMixSettingsPreset (const juce::String& presetId)
{
    // Checked again here because the Mix may have become busy after the browser was opened.
    if (! isEditable())
        return;

    const auto preset = findMixSettingsPreset (presetId);

    if (! preset.has_value())
    {
        host.showStatus (vanished);
        return;
    }

    auto settings = withCandidatesOfMix (preset->settings);

    // Compared before prepareForNewSettings, so choosing settings already in use neither disturbs
    // the page nor commits anything.
    if (settings == host.getCurrentDocument().settings)
    {
        host.showStatus ("This Mix already uses the " + preset->name + " settings");
        return;
    }

    // The document is copied after this call, so whatever the host changes while preparing is kept
    // in the commit. settingsApplied has to follow the commit because it refreshes the page from
    // the new settings.
    host.prepareForNewSettings();
    auto document = host.getCurrentDocument();
    document.settings = std::move (settings);
    host.commitChange (std::move (document), "Apply Mix Settings Preset");
    host.settingsApplied();
    host.showStatus ("Applied the " + preset->name + " Mix settings preset");
}

void KeywiseMixSettingsPresetActions::askPresetDetails (const juce::String& title, const juce::String& message, const Details& details,
                                                        std::function<void (Details)> onDetails)
{
    // The answer may come after this method has returned, so onDetails is moved into the callback.
    // It runs only if checkPresetDetails yields details; otherwise nothing is saved.
    host.askDetails (title, message, details, "Save", [this, onDetails = std::move (onDetails)] (std::optional<Details> answer) {
        if (auto checked = KeywiseTransitionPresetActions::checkPresetDetails (answer, [this] (const juce::String& text) { host.showStatus (text); }))
            onDetails (*checked);
    });
}

void KeywiseMixSettingsPresetActions::saveMixSettingsPresetAs()
{
    if (! isEditable())
        return;

    // Copied before the dialog opens, so the preset gets the settings the Mix had when saving was
    // requested, even if the Mix changes before the answer.
    const auto settings = host.getCurrentDocument().settings;
    const auto mixName = host.getCurrentDocument().name.trim();
    // A Mix named "Friday" proposes "Friday Settings", which uniqueName may adapt. A blank name is
    // passed on as an empty string instead of becoming " Settings".
    const auto proposed = catalogue.uniqueName (mixName.isEmpty() ? juce::String() : mixName + " Settings", {});

    askPresetDetails ("Save Mix Settings Preset",
                      "Save this Mix's complete planning settings for reuse. Candidate selection and the tracklist stay with each Mix.",
                      { proposed, {} }, [this, settings] (const Details& details) {
                          finishMixSettingsPresetChange (catalogue.saveAs (details.name, details.description, settings),
                                                         "Saved the " + details.name + " Mix settings preset", {});
                      });
}

void KeywiseMixSettingsPresetActions::updateMixSettingsPreset (const juce::String& presetId)
{
    if (! isEditable())
        return;

    auto* preset = catalogue.find (presetId);

    if (preset == nullptr)
    {
        host.showStatus ("Only user Mix settings presets can be updated");
        return;
    }

    // Name and settings are copied because the callback may run later, when the pointer into the
    // catalogue may no longer be valid. The catalogue gets the id and finds the preset itself.
    const auto name = preset->name;
    const auto settings = host.getCurrentDocument().settings;
    host.askQuestion (juce::MessageBoxIconType::QuestionIcon, "Update Mix settings preset?",
                      "Replace the saved settings in " + quoted (name)
                          + " with this Mix's current planning settings? Existing Mixes keep their own snapshots.",
                      "Update Preset", [this, presetId, name, settings] (bool confirmed) {
                          if (confirmed)
                              finishMixSettingsPresetChange (catalogue.update (presetId, settings), "Updated the " + name + " Mix settings preset", {});
                      });
}

void KeywiseMixSettingsPresetActions::editMixSettingsPresetDetails (const juce::String& presetId)
{
    auto* preset = catalogue.find (presetId);

    if (preset == nullptr)
    {
        host.showStatus ("Only user Mix settings presets can be edited");
        return;
    }

    // The dialog starts with the present name and description. The callback keeps only the id, not
    // the pointer, because the entry may move or vanish before the answer.
    askPresetDetails ("Edit Mix Settings Preset", "Edit this preset's name and description. Each Mix keeps its own planning settings.",
                      { preset->name, preset->description }, [this, presetId] (const Details& details) {
                          finishMixSettingsPresetChange (catalogue.editDetails (presetId, details.name, details.description),
                                                         "Saved the " + details.name + " Mix settings preset details", {});
                      });
}

void KeywiseMixSettingsPresetActions::deleteMixSettingsPreset (const juce::String& presetId)
{
    auto* preset = catalogue.find (presetId);

    if (preset == nullptr)
    {
        host.showStatus ("Only user Mix settings presets can be deleted");
        return;
    }

    // The name is copied since the success text is needed after the entry has been removed.
    const auto name = preset->name;
    host.askQuestion (juce::MessageBoxIconType::QuestionIcon, "Delete Mix settings preset?",
                      "Delete the reusable settings preset " + quoted (name) + "? Existing Mixes keep their own settings.",
                      "Delete Preset", [this, presetId, name] (bool confirmed) {
                          if (confirmed)
                              finishMixSettingsPresetChange (catalogue.remove (presetId), "Deleted the " + name + " Mix settings preset", {});
                      });
}

void KeywiseMixSettingsPresetActions::setDefaultMixSettingsPreset (const juce::String& presetId)
{
    if (! isEditable())
        return;

    const auto preset = findMixSettingsPreset (presetId);

    if (! preset.has_value())
    {
        host.showStatus (vanished);
        return;
    }

    // The factory default is stored as an empty id, the form getDefaultId translates back. The
    // original presetId is passed on separately so that the factory row is selected again when the
    // browser reopens.
    finishMixSettingsPresetChange (catalogue.setDefault (presetId == factoryPresetId ? juce::String() : presetId),
                                   "New Mixes will start with the " + preset->name + " preset", presetId);
}

void KeywiseMixSettingsPresetActions::finishMixSettingsPresetChange (const KeywisePresetCatalogResult& result,
                                                                     const juce::String& successText, const juce::String& selectId)
{
    // A failed change shows only its error and leaves the browser as it is.
    if (result.error.isNotEmpty())
    {
        host.showStatus (result.error);
        return;
    }

    // An explicit selectId goes before the id in the result. If the wanted preset can't be found,
    // as after a deletion, an empty id makes the browser select the row matching the Mix. When the
    // Mix isn't editable the browser call does nothing, but the success text is still shown.
    const auto wanted = selectId.isNotEmpty() ? selectId : result.presetId;
    showMixSettingsPresetBrowser (findMixSettingsPreset (wanted).has_value() ? wanted : juce::String());
    host.showStatus (successText);
}
