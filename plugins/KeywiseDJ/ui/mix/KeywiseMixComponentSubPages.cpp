// The Mix page's sub-pages as the refresh, the rule editor and the browsers reach them, and the
// sub-pages' own screenshot states.

#include "KeywiseMixComponentHosts.h"
#include "KeywiseFactoryTransitionPresets.h"
#include "KeywiseMixSettingsScenarios.h"

void KeywiseMixComponent::refreshExclusionsPage()
{
    exclusionsPage.refresh();
}

void KeywiseMixComponent::hideExclusionsPage()
{
    exclusionsPage.setVisible (false);
}

void KeywiseMixComponent::refreshSettingsPage()
{
    // The flag covers both refreshes, because each writes to controls. It goes back to its earlier
    // value on leaving, so a refresh nested in another update does not clear it too soon.
    const juce::ScopedValueSetter<bool> updating (updatingSettingsControls, true);
    settingsPage.refreshSettingsPage();
    allowedKeysPage.refresh();
}

void KeywiseMixComponent::refreshSelectionSummary()
{
    updateSelectionStatus();
}

//==============================================================================
// The rule editor: opened by the settings page's rule commands, answered by it.
void KeywiseMixComponent::openRuleEditor (const KeywiseRelationRule& rule, int index)
{
    // Rules stay closed to editing while a generation runs; the command is dropped without a
    // message.
    if (generator.isRunning())
        return;

    ruleEditor.setRule (rule, index);
    resized();
}

void KeywiseMixComponent::saveRule (KeywiseRelationRule rule, int ruleIndex)
{
    settingsPage.saveRule (std::move (rule), ruleIndex);
}

void KeywiseMixComponent::closeRuleEditor()
{
    settingsPage.closeRuleEditor();
}

void KeywiseMixComponent::selectRules (const juce::StringArray& ruleIds)
{
    // The page's own list and the settings page's selection are set together, so that the two
    // cannot drift apart.
    selectedRuleIds = ruleIds;
    settingsPage.selectRules (ruleIds);
}

void KeywiseMixComponent::keyContextChanged()
{
    // The tracks in hand belong to the previous key context. The flag falls before the host is
    // told, because a host that answers at once through setLibrary() raises it again, and clearing
    // it afterwards would undo that.
    libraryCurrent = false;
    host.mixKeyContextChanged();
}

void KeywiseMixComponent::exclusionsChanged()
{
    // Remembered before the clearing, so that the summary is redrawn only when a notice really
    // disappears.
    const auto hadNotice = generationNotice.isNotEmpty();
    generationNotice.clear();

    if (hadNotice)
        refreshSelectionSummary();

    exclusionsPage.refresh();
    refreshExclusionsButton();
    // An exclusion can change which tracks are offered as same-key choices as well as what the
    // tracklist shows.
    refresh ({ ChangeKind::alternatives, ChangeKind::tracklist });
}

//==============================================================================
// The three browsers share the page's catalogue browser, which lies above every other sub-page.
void KeywiseMixComponent::showCatalogBrowser (PluginCatalogBrowser::Options options, std::vector<PluginCatalogBrowser::Item> items,
                                              const juce::String& selectedId, PluginCatalogBrowser::OpenCallback onOpen,
                                              PluginCatalogBrowser::ActionsCallback getActions,
                                              PluginCatalogBrowser::ActionCallback onAction)
{
    dialogs.showCatalogBrowser (std::move (options), std::move (items), selectedId, std::move (onOpen), std::move (getActions),
                                std::move (onAction));
    resized();
}

void KeywiseMixComponent::showMixBrowser()
{
    fileActions.showMixBrowser();
}

void KeywiseMixComponent::createNewMix()
{
    fileActions.createNewMix();
}

void KeywiseMixComponent::showMixActionsMenu()
{
    fileActions.showMixActionsMenu();
}

//==============================================================================
bool KeywiseMixComponent::applySubPageScenario (const juce::String& name, bool& known)
{
    // Set for every branch below and taken back only at the end. A false answer with `known` still
    // true therefore means that the name belongs here but its state could not be shown.
    known = true;

    if (name == "exclusions")
    {
        // With no exclusions there is nothing to show, so the page is not opened.
        if (! hasAnyExclusions())
            return false;

        showExclusions (true);
        return exclusionsPage.isVisible();
    }

    if (name == "settings.allowed-keys")
    {
        close();
        showSettings();
        showAllowedKeys();
        return allowedKeysPage.isVisible();
    }

    if (name == "settings" || getMixSettingsScenarioNames().contains (name))
    {
        close();
        showSettings();

        // The plain name needs no more than the open page; the other names also set up a
        // particular state on it.
        if (name != "settings" && ! applyMixSettingsScenario (settingsPage, document, name))
            return false;

        return settingsPage.isVisible();
    }

    if (name.startsWith ("settings-presets"))
        return applyMixSettingsPresetCaptureScenario (name);

    if (name == "mix-browser")
    {
        close();
        showTracklist();
        showMixBrowser();
        return catalogBrowser.isVisible();
    }

    if (name == "transition-presets" || name.startsWith ("transition-presets."))
    {
        if (name.containsChar ('.'))
        {
            // The part after the first point becomes the preset's id: "transition-presets.abc"
            // asks for "factory/abc". The id is checked before it is applied, so an unknown one
            // does not touch the Mix.
            const auto presetId = "factory/" + name.fromFirstOccurrenceOf (".", false, false);

            if (! parseFactoryTransitionPresetId (presetId).has_value())
                return false;

            transitionPresetActions.applyTransitionPreset (presetId);
        }

        close();
        showSettings();
        transitionPresetActions.showTransitionPresetBrowser();
        return catalogBrowser.isVisible();
    }

    if (name == "transition-rule-builder" || name.startsWith ("transition-rule-builder."))
    {
        // Without a point in the name a built-in rule is used, so the plain scenario needs no id.
        const auto ruleId = name.containsChar ('.') ? name.fromFirstOccurrenceOf (".", false, false) : builtInRelationRuleId (2);
        close();
        showSettings();
        const auto& rules = document.settings.match.transitionProfile.rules;

        // Only a rule of the Mix's current profile can be selected and edited.
        if (std::none_of (rules.begin(), rules.end(), [&] (const auto& rule) { return rule.id == ruleId; }))
            return false;

        // editRule() takes no rule as an argument, so the selection has to be made, and the
        // settings refreshed, before it is called.
        selectRules ({ ruleId });
        refreshKind (ChangeKind::settings);
        settingsPage.editRule();
        return ruleEditor.isVisible();
    }

    known = false;
    return false;
}
