/*
 * Lists factory and user transition presets in a browser and carries out what is chosen there. A
 * preset id names either a factory preset or a user preset; for the latter it is turned into the
 * token by which the catalogue knows it. Operations that change the Mix copy the host's document,
 * edit the copy, commit it and only then refresh the view and show a status. Those that need an
 * answer do their work in a callback, which reads the document again at that time. A catalogue
 * error is shown as the status and ends the operation before the Mix is touched.
 */
#include "KeywiseTransitionPresetActions.h"

#include "KeywiseFactoryTransitionPresets.h"

namespace
{
// Exports use this for the suggested name, the chooser's pattern and the default extension. The
// import pattern spells the extension out separately, so a change here has to be made there too.
const juce::String presetExtension { ".kwxprofile" };
const char* const vanished = "The selected transition preset no longer exists";

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

// Returns a reference into the document passed in, so assigning through it changes that copy and
// not the host's document.
KeywiseTransitionProfile& profileOf (KeywiseMixDocument& document)
{
    return document.settings.match.transitionProfile;
}
} // namespace

// Both are kept as references and have to outlive this object, as this object has to outlive the
// callbacks it hands to the host.
KeywiseTransitionPresetActions::KeywiseTransitionPresetActions (Host& h, KeywiseTransitionPresetCatalog& c) : host (h), catalogue (c) {}

//==============================================================================
const KeywiseTransitionPreset* KeywiseTransitionPresetActions::findUserTransitionPreset (const juce::String& presetId) const
{
    // An empty token means the id is not that of a user preset, and the catalogue is not asked.
    const auto token = userTransitionPresetToken (presetId);
    return token.isEmpty() ? nullptr : catalogue.findPreset (token);
}

// Returns the Mix's stored id only while it still leads to a preset. After its user preset is
// deleted the Mix keeps the id, but this returns an empty string, so the browser marks no preset
// as its source.
juce::String KeywiseTransitionPresetActions::getSelectedTransitionPresetId() const
{
    const auto& id = host.getCurrentDocument().settings.transitionPresetId;
    return parseFactoryTransitionPresetId (id).has_value() || findUserTransitionPreset (id) != nullptr ? id : juce::String();
}

juce::String KeywiseTransitionPresetActions::getTransitionPresetLabel() const
{
    // A preset that still exists gives its present name, with " (modified)" once the Mix's profile
    // differs from it. The name stored in the Mix serves only when the preset is gone: a stored
    // "Smooth" then reads "Custom (from Smooth)", and no stored name reads "Custom".
    const auto& settings = host.getCurrentDocument().settings;
    const auto id = getSelectedTransitionPresetId();

    if (auto factory = parseFactoryTransitionPresetId (id))
        return factoryTransitionPresetName (*factory)
               + (settings.match.transitionProfile == factoryTransitionProfile (*factory) ? "" : " (modified)");

    if (auto* preset = findUserTransitionPreset (id))
        return preset->name + (settings.match.transitionProfile == preset->profile ? "" : " (modified)");

    return settings.transitionPresetName.isEmpty() ? juce::String ("Custom") : "Custom (from " + settings.transitionPresetName + ")";
}

PluginCatalogBrowser::Options KeywiseTransitionPresetActions::getBrowserOptions()
{
    PluginCatalogBrowser::Options options;
    options.title = "Transition Presets";
    options.searchHint = "Search transition presets";
    options.openButtonText = "Apply Preset";
    options.emptyText = "No matching transition presets";
    return options;
}

std::vector<PluginCatalogBrowser::Item> KeywiseTransitionPresetActions::makeBrowserItems() const
{
    const auto selected = getSelectedTransitionPresetId();
    std::vector<PluginCatalogBrowser::Item> items;

    // Factory presets come first, in their own order, then the user's in catalogue order.
    for (auto factory : getFactoryTransitionPresets())
    {
        PluginCatalogBrowser::Item item;
        item.id = factoryTransitionPresetId (factory);
        item.title = factoryTransitionPresetName (factory);
        item.category = "Factory";
        item.detail = "Built-in";
        item.description = factoryTransitionPresetDescription (factory);
        item.isCurrent = item.id == selected;
        items.push_back (std::move (item));
    }

    for (const auto& preset : catalogue.getPresets())
    {
        PluginCatalogBrowser::Item item;
        // The catalogue holds bare tokens; the browser gets the full id, because the same string
        // comes back in the callbacks and is stored in the Mix.
        item.id = makeUserTransitionPresetId (preset.id);
        item.title = preset.name;
        item.category = "User";
        item.detail = "Reusable profile snapshot";
        item.description = preset.description;
        item.isCurrent = item.id == selected;
        items.push_back (std::move (item));
    }

    return items;
}

void KeywiseTransitionPresetActions::showTransitionPresetBrowser()
{
    if (host.isGenerating())
        return;

    // The browser calls back later: the first callback applies a preset, the second supplies the
    // actions for an id, the third runs one of them.
    host.showCatalogBrowser (
        getBrowserOptions(), makeBrowserItems(), getSelectedTransitionPresetId(),
        [this] (const juce::String& id) { applyTransitionPreset (id); },
        [this] (const juce::String& id) { return getTransitionPresetActions (id); },
        [this] (const juce::String& actionId, const juce::String& id) { runTransitionPresetAction (actionId, id); });
}

std::vector<PluginCatalogBrowser::Action> KeywiseTransitionPresetActions::getTransitionPresetActions (const juce::String& selectedId) const
{
    // The first flag of each action follows the id. For a factory preset, user is false and any is
    // true, so saving, importing and exporting have it set while update, edit and delete do not.
    // For an id that leads nowhere only saving and importing remain.
    const bool user = findUserTransitionPreset (selectedId) != nullptr;
    const bool any = user || parseFactoryTransitionPresetId (selectedId).has_value();

    return {
        { "save-as", "Save Current Profile As...", true, false, false, {} },
        { "update", "Update Selected User Preset", user, true, false, {} },
        { "edit-details", "Edit Selected User Preset...", user, true, false, {} },
        { "delete", "Delete Selected User Preset...", user, true, false, {} },
        { "import", "Import Transition Preset...", true, false, true, {} },
        { "export", "Export Selected Preset...", any, true, false, {} },
    };
}

void KeywiseTransitionPresetActions::runTransitionPresetAction (const juce::String& actionId, const juce::String& presetId)
{
    // The strings must match those in getTransitionPresetActions; an unknown action id does
    // nothing.
    if (actionId == "save-as")
        saveTransitionPresetAs();
    else if (actionId == "update")
        updateTransitionPreset (presetId);
    else if (actionId == "edit-details")
        editTransitionPresetDetails (presetId);
    else if (actionId == "delete")
        deleteTransitionPreset (presetId);
    else if (actionId == "import")
        chooseTransitionPresetImport();
    else if (actionId == "export")
        chooseTransitionPresetExport (presetId);
}

//==============================================================================
void KeywiseTransitionPresetActions::setTransitionPresetReference (KeywiseMixDocument& document, const juce::String& presetId,
                                                                   const juce::String& name)
{
    // Id and name are stored together so that the label can still name the source after the preset
    // is deleted. Nothing takes effect until the caller commits the document.
    document.settings.transitionPresetId = presetId;
    document.settings.transitionPresetName = name;
}

const KeywiseTransitionPreset* KeywiseTransitionPresetActions::findUserPresetOrTell (const juce::String& presetId, const char* refusal)
{
    // A factory id finds no user preset either, so the refusal text has to fit both a factory
    // preset and a deleted one.
    auto* preset = findUserTransitionPreset (presetId);

    if (preset == nullptr)
        host.showStatus (refusal);

    return preset;
}

void KeywiseTransitionPresetActions::applyTransitionPreset (const juce::String& presetId)
{
    // Checked again although the browser does not open during generation, since generation may
    // have started while it was open.
    if (host.isGenerating())
        return;

    // Profile and name are copied out, so the steps below do not depend on the catalogue's preset
    // object.
    KeywiseTransitionProfile profile;
    juce::String name;

    if (auto factory = parseFactoryTransitionPresetId (presetId))
    {
        profile = factoryTransitionProfile (*factory);
        name = factoryTransitionPresetName (*factory);
    }
    else if (auto* preset = findUserTransitionPreset (presetId))
    {
        profile = preset->profile;
        name = preset->name;
    }
    else
    {
        host.showStatus (vanished);
        return;
    }

    host.stopGeneration();
    // The copy is taken after the stop, so it starts from the document as the stop left it.
    auto document = host.getCurrentDocument();
    profileOf (document) = profile;
    setTransitionPresetReference (document, presetId, name);
    // The table is rebuilt after the new rules are in place and before the commit, so the
    // committed document does not carry one from before the change.
    profileOf (document).rebuildPairTable();

    juce::StringArray firstEnabled;
    // Only the first enabled rule is selected: with rules off, on, on it is the second. If every
    // rule is disabled, the list stays empty and the host is asked to select none.
    for (const auto& rule : profile.rules)
        if (rule.enabled)
        {
            firstEnabled.add (rule.id);
            break;
        }

    // The refresh reads the page's document, so it follows the commit that puts the edited copy there.
    host.selectRules (firstEnabled);
    // The document is moved away here and must not be used afterwards; the status below needs only
    // the name.
    host.commitChange (std::move (document), "Apply Transition Preset");
    // The profile itself has changed, so the transitions view is refreshed too. The operations
    // that only change the preset reference pass false.
    host.refreshSettings (true);
    host.showStatus ("Applied the " + name + " transition preset");
}

std::optional<KeywiseTransitionPresetActions::Details> KeywiseTransitionPresetActions::checkPresetDetails (
    const std::optional<Details>& answer, const std::function<void (const juce::String&)>& showStatus)
{
    // Cancelling ends without a status, unlike a blank name.
    if (! answer.has_value())
        return std::nullopt;

    // Trimming comes before the check, so a name of spaces counts as blank. An empty description
    // is accepted.
    Details trimmed { answer->name.trim(), answer->description.trim() };

    if (trimmed.name.isEmpty())
    {
        showStatus ("A preset requires a name");
        return std::nullopt;
    }

    return trimmed;
}

void KeywiseTransitionPresetActions::askPresetDetails (const juce::String& title, const juce::String& message, const Details& details,
                                                       const juce::String& confirmText, std::function<void (Details)> onDetails)
{
    // The continuation is moved into the callback because the answer may come after this method
    // has returned. It runs only for an answer that passed the check.
    host.askDetails (title, message, details, confirmText, [this, onDetails = std::move (onDetails)] (std::optional<Details> answer) {
        if (auto checked = checkPresetDetails (answer, [this] (const juce::String& text) { host.showStatus (text); }))
            onDetails (*checked);
    });
}

void KeywiseTransitionPresetActions::saveTransitionPresetAs()
{
    const auto current = host.getCurrentDocument().settings.transitionPresetName.trim();
    // A Mix that came from "Smooth" suggests "Smooth Variation", one without a source "New
    // Transition Preset"; the catalogue then makes the suggestion unique.
    const auto base = current.isEmpty() ? juce::String ("New Transition Preset") : current + " Variation";

    askPresetDetails ("Save Transition Preset", "Save the active Mix's complete ordered transition profile as a reusable user preset.",
                      { catalogue.uniqueName (base, {}), {} }, "Save", [this] (const Details& details) {
                          // Read when the user confirms, so the saved profile is the one the Mix
                          // has at that moment.
                          auto document = host.getCurrentDocument();
                          const auto result = catalogue.saveAs (details.name, details.description, profileOf (document));

                          if (result.error.isNotEmpty())
                          {
                              host.showStatus (result.error);
                              return;
                          }

                          const auto id = makeUserTransitionPresetId (result.presetId);
                          // The name is read back from the catalogue so that the Mix records it as
                          // stored; the typed name is the fallback if the new preset is not found.
                          auto* stored = findUserTransitionPreset (id);
                          setTransitionPresetReference (document, id, stored != nullptr ? stored->name : details.name);
                          // Linking the Mix to the new preset is an undo step of the document
                          // alone; the catalogue entry made above is not part of it.
                          host.commitChange (std::move (document), "Save Transition Preset");
                          host.refreshSettings (false);
                          host.showStatus ("Saved the " + details.name + " transition preset");
                      });
}

void KeywiseTransitionPresetActions::updateTransitionPreset (const juce::String& presetId)
{
    auto* preset = findUserPresetOrTell (presetId, "Only user transition presets can be updated");

    if (preset == nullptr)
        return;

    // The name is copied because the callback runs later and should not rely on the catalogue's
    // pointer.
    const auto name = preset->name;
    host.askQuestion (juce::MessageBoxIconType::QuestionIcon, "Update transition preset?",
                      "Replace the saved profile in " + quoted (name)
                          + " with the active Mix's current transition profile? Existing Mixes keep their own snapshots.",
                      "Update Preset", [this, presetId, name] (bool confirmed) {
                          if (! confirmed)
                              return;

                          auto document = host.getCurrentDocument();
                          // The preset is addressed by its token again rather than by the pointer
                          // found before the question, and the profile is the one the Mix has on
                          // confirming.
                          const auto result = catalogue.update (userTransitionPresetToken (presetId), profileOf (document));

                          if (result.error.isNotEmpty())
                          {
                              host.showStatus (result.error);
                              return;
                          }

                          // Any user preset can be updated, not just the one the Mix came from.
                          // Afterwards the Mix's profile equals the saved one, so the updated
                          // preset becomes its source.
                          setTransitionPresetReference (document, presetId, name);
                          host.commitChange (std::move (document), "Update Transition Preset");
                          host.refreshSettings (false);
                          host.showStatus ("Updated the " + name + " transition preset");
                      });
}

void KeywiseTransitionPresetActions::editTransitionPresetDetails (const juce::String& presetId)
{
    auto* preset = findUserPresetOrTell (presetId, "Only user transition presets can be edited");

    if (preset == nullptr)
        return;

    // Kept for the closing status, which tells a rename from a change of the description alone.
    const auto oldName = preset->name;
    askPresetDetails ("Edit Transition Preset",
                      "Edit the reusable preset's name and description. Its saved profile and existing Mix snapshots are unchanged.",
                      { preset->name, preset->description }, "Save", [this, presetId, oldName] (const Details& details) {
                          // Only name and description are passed on, so the profile of the Mix
                          // plays no part here.
                          const auto result = catalogue.rename (userTransitionPresetToken (presetId), details.name, details.description);

                          if (result.error.isNotEmpty())
                          {
                              host.showStatus (result.error);
                              return;
                          }

                          // Only a Mix that refers to this preset stores its name and needs the
                          // new one; otherwise the document is left alone. If just the description
                          // changed, the copy equals the current document and the commit adds no
                          // undo step.
                          if (host.getCurrentDocument().settings.transitionPresetId == presetId)
                          {
                              auto document = host.getCurrentDocument();
                              document.settings.transitionPresetName = details.name;
                              host.commitChange (std::move (document), "Rename Transition Preset");
                              host.refreshSettings (false);
                          }

                          // The name compared is already trimmed, so added spaces around the old
                          // name do not count as a rename.
                          host.showStatus (details.name == oldName ? "Updated the " + oldName + " transition preset details"
                                                                   : "Renamed the transition preset to " + quoted (details.name));
                      });
}

void KeywiseTransitionPresetActions::deleteTransitionPreset (const juce::String& presetId)
{
    auto* preset = findUserPresetOrTell (presetId, "Only user transition presets can be deleted");

    if (preset == nullptr)
        return;

    const auto name = preset->name;
    host.askQuestion (juce::MessageBoxIconType::QuestionIcon, "Delete transition preset?",
                      "Delete the reusable transition preset " + quoted (name) + "? Existing Mixes keep their own profile snapshots.",
                      "Delete Preset", [this, presetId, name] (bool confirmed) {
                          if (! confirmed)
                              return;

                          const auto result = catalogue.remove (userTransitionPresetToken (presetId));

                          if (result.error.isNotEmpty())
                          {
                              host.showStatus (result.error);
                              return;
                          }

                          // The Mix is not edited and keeps its profile, preset id and name. The
                          // refresh is still needed, because the id no longer leads to a preset
                          // and the label changes to the "Custom (from ...)" form.
                          host.refreshSettings (false);
                          host.showStatus ("Deleted the " + name + " transition preset; existing Mix snapshots were not changed");
                      });
}

void KeywiseTransitionPresetActions::chooseTransitionPresetImport()
{
    host.launchChooser ({ "Import a Keywise DJ transition preset", {}, "*.kwxprofile;*.json", false },
                        [this] (const juce::File& file) { importTransitionPresetFile (file); });
}

void KeywiseTransitionPresetActions::importTransitionPresetFile (const juce::File& file)
{
    // An empty file means the chooser was cancelled, which ends without a status.
    if (file == juce::File())
        return;

    // Importing only adds to the catalogue. The Mix keeps its profile and source until the preset
    // is applied.
    const auto result = catalogue.importFile (file);
    host.showStatus (result.error.isNotEmpty() ? result.error : juce::String ("Imported the transition preset"));
}

void KeywiseTransitionPresetActions::chooseTransitionPresetExport (const juce::String& presetId)
{
    KeywiseTransitionPreset preset;
    // Stays empty for a factory preset, and that is how exportTransitionPresetFile tells the two
    // kinds apart.
    juce::String token;

    if (auto factory = parseFactoryTransitionPresetId (presetId))
    {
        preset.name = factoryTransitionPresetName (*factory);
        preset.description = factoryTransitionPresetDescription (*factory);
        preset.profile = factoryTransitionProfile (*factory);
    }
    else if (auto* stored = findUserTransitionPreset (presetId))
    {
        // A full copy is handed to the callback, so the export does not need this pointer once the
        // chooser answers. The id is cleared in the copy and kept as the token.
        preset = *stored;
        preset.id = {};
        token = stored->id;
    }
    else
    {
        host.showStatus (vanished);
        return;
    }

    const auto fileName = KeywiseMixFileActions::makeLegalMixFileName (preset.name, "Keywise DJ Transition Preset") + presetExtension;
    host.launchChooser ({ "Export a Keywise DJ transition preset", KeywiseMixFileActions::inDocumentsFolder (fileName),
                          "*" + presetExtension, true },
                        [this, preset, token] (const juce::File& file) { exportTransitionPresetFile (file, preset, token); });
}

void KeywiseTransitionPresetActions::exportTransitionPresetFile (const juce::File& file, const KeywiseTransitionPreset& preset,
                                                                 const juce::String& token)
{
    if (file == juce::File())
        return;

    // The extension is settled first so that both the written file and the status use the same
    // final name.
    const auto target = KeywiseMixFileActions::withDefaultExtension (file, presetExtension);
    // A factory preset is not in the catalogue, so its copy is written directly. A user preset is
    // exported by token, which means the catalogue's entry at this moment is what counts; the copy
    // then supplies only the name in the status.
    const auto error = token.isEmpty() ? writeTransitionPresetFile (preset, target) : catalogue.exportFile (token, target).error;

    host.showStatus (error.isNotEmpty() ? error
                                        : "Exported the " + preset.name + " transition preset to " + target.getFileName());
}
