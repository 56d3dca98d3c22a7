// The settings page's commands: the rule commands beside the rule order list, the rule editor's
// save and close, the settings control handlers and the reset of all settings. Each change is one
// undo step through the host; filling the page (the updating flag) never changes the Mix.

#include "KeywiseMixSettingsPage.h"

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseFactoryTransitionPresets.h"
#include "KeywiseKey.h"
#include "PluginLookAndFeelManager.h"

const char* const KeywiseMixSettingsPage::helpText =
    "This ordered list decides which directed key transitions a Mix may use. Any enabled matching rule accepts a "
    "transition; the first matching rule supplies its priority and explanation.\n\nUse Add or Edit to open the Rule "
    "Builder. Each alternative describes one complete way a transition can match, and a transition is accepted when "
    "any alternative matches. Drag selected rows to change their priority. Double-clicking a list row also opens "
    "it.\n\nA preset replaces the complete profile with a reusable factory or user starting point. Any later rule "
    "edit marks that preset as modified; the exact profile remains saved with this Mix, so updating or deleting a "
    "preset never changes an existing Mix.";

// Handlers that change the Mix leave at once while the updating flag is set, then stop a running
// generation, write the working document, and hand over to the tail that refreshes and commits.
// Stopping comes before the write so that planning doesn't go on with settings that are about to
// change.
void KeywiseMixSettingsPage::wireHandlers()
{
    backToMixButton.onClick = [this] { host.showTracklist(); };
    resetSettingsButton.onClick = [this] { resetMixSettings(); };
    settingsPresetsButton.onClick = [this] { host.showMixSettingsPresetBrowser(); };
    ruleHelpButton.onClick = [this] { showRuleHelp(); };
    transitionPresetButton.onClick = [this] { host.showTransitionPresetBrowser(); };
    resetRulesButton.onClick = [this] { resetTransitionProfile(); };
    addRuleButton.onClick = [this] { addRule(); };
    editRuleButton.onClick = [this] { editRule(); };
    disableRuleButton.onClick = [this] { toggleRules(); };
    moreRulesButton.onClick = [this] { showRuleActionsMenu(); };
    // Unlike the other navigation buttons, this one does nothing while a generation runs.
    allowedKeysButton.onClick = [this] { if (isEditable()) host.showAllowedKeys(); };

    bpmStrategyCombo.onChange = [this] {
        if (updating)
            return;

        host.stopGeneration();
        // Combo box ids start at 1, because JUCE keeps 0 for "nothing selected", while the stored
        // values start at 0. The entry with id 3 is therefore saved as 2. The other combos here
        // use the same offset.
        match().bpmStrategy = bpmStrategyCombo.getSelectedId() - 1;
        finishChange ("Change BPM Matching");
    };
    halfDoubleToggle.onClick = [this] {
        // The click counts only when a BPM strategy is active and the toggle really differs from
        // the document, so no undo step is made for a click that changes nothing.
        if (updating || match().bpmStrategy == KeywiseBpmStrategy::none
            || halfDoubleToggle.getToggleState() == match().includeHalfDoubleTime)
            return;

        host.stopGeneration();
        match().includeHalfDoubleTime = halfDoubleToggle.getToggleState();
        finishChange ("Change Half/Double-Time Matching");
    };
    pitchOneButton.onClick = [this] { setPitchRange (1); };
    pitchTwoButton.onClick = [this] { setPitchRange (2); };

    for (auto* slider : { &fromMixBpmSlider, &betweenTracksSlider })
    {
        // The field is looked up at each change: the working document may be replaced meanwhile.
        slider->onValueChange = [this, slider] {
            setBpmLimits (*slider, slider == &fromMixBpmSlider ? match().maximumBpmAdjustment : match().maximumBpmDifference);
        };
        slider->onDragStart = [this] { sliderDragging = true; };
        // While the slider is dragged, setBpmLimits writes the field but neither rebuilds the pair
        // table nor commits. Both are made up for here, once, through finishChange.
        slider->onDragEnd = [this] {
            sliderDragging = false;
            finishChange ("Change BPM Limits");
        };
    }

    keyModelCombo.onChange = [this] {
        auto& settings = host.getWorkingDocument().settings;
        const auto id = keyModelCombo.getSelectedId();

        // An id of 0 means that no entry is selected and must not be stored as -1. Picking the
        // current model again is ignored too: with keyModel 2, id 3 returns here.
        if (updating || id <= 0 || id == settings.keyModel + 1)
            return;

        host.stopGeneration();
        settings.keyModel = id - 1;
        // The key model goes its own way instead of through finishChange: no pair table is
        // rebuilt, and the Library is refreshed rather than the transitions. The host is told of
        // the new key context last, when the model is already in the document and committed.
        host.commitChange ("Change Key Model");
        host.refreshMix (11);
        refreshSettingsPage();
        host.mixKeyContextChanged();
    };
    keyMatchingCombo.onChange = [this] {
        if (updating)
            return;

        host.stopGeneration();
        match().keyMatchingScope = keyMatchingCombo.getSelectedId() - 1;
        finishChange ("Change Key Matching");
    };
    keyChangeCombo.onChange = [this] {
        // The policy can be changed only while key matching works on split tracks; under another
        // scope the choice is ignored.
        if (updating || match().keyMatchingScope != KeywiseKeyMatchingScope::splitTrack)
            return;

        host.stopGeneration();
        host.getWorkingDocument().settings.keyChangePolicy = keyChangeCombo.getSelectedId() - 1;
        host.commitChange ("Change Key Change Policy");
        host.refreshMix (4);
        refreshSettingsPage();
    };
    searchQualityCombo.onChange = [this] {
        if (updating)
            return;

        host.stopGeneration();
        host.getWorkingDocument().settings.searchMode = searchQualityCombo.getSelectedId() - 1;
        // Search quality refreshes this page alone: neither the transitions nor the track rows are
        // asked to redraw.
        host.commitChange ("Change Search Quality");
        refreshSettingsPage();
    };
    rankingToggle.onClick = [this] {
        if (updating)
            return;

        host.stopGeneration();
        match().useChromaDetailRanking = rankingToggle.getToggleState();
        finishChange ("Change Keywise Detail Ranking");
    };
}

// Callers must have checked that the change is allowed, stopped the generation and written the new
// value, since none of that happens here. The pair table is rebuilt first, so the refreshes that
// follow judge transitions by the new rules, and the commit comes last, when the document is
// complete.
void KeywiseMixSettingsPage::finishChange (const juce::String& action, bool rebuildTable)
{
    if (rebuildTable)
        profile().rebuildPairTable();

    // Transitions are judged anew, and the Mix page shows these settings beyond this page too: the
    // Mix BPM field's tooltip, the same-key alternatives and the rows.
    host.refreshMix (7);
    host.refreshMix (9);
    refreshSettingsPage();
    host.commitChange (action);
}

//==============================================================================
juce::Array<int> KeywiseMixSettingsPage::getSelectedRuleIndices() const
{
    juce::Array<int> indices;
    const auto rows = ruleList.getModel()->getNumRows();

    for (int row = 0; row < rows; ++row)
        if (ruleList.isRowSelected (row))
            indices.add (row);

    return indices;
}

void KeywiseMixSettingsPage::updateRuleButtons()
{
    const auto selected = getSelectedRuleIndices();
    const auto editable = isEditable();
    const auto& rules = profile().rules;
    // The test for an empty selection is needed because all_of is true for an empty range, which
    // would label the button "Disable" with nothing selected.
    const auto allEnabled = ! selected.isEmpty()
                            && std::all_of (selected.begin(), selected.end(), [&rules] (int i) { return rules[(size_t) i].enabled; });

    // The label announces what toggleRules will do: one disabled rule among the selected ones is
    // enough for "Enable", as the command then enables them all.
    disableRuleButton.setButtonText (allEnabled ? "Disable" : "Enable");
    disableRuleButton.setTooltip (selected.isEmpty() ? "Select one or more relation rules"
                                  : allEnabled       ? "Disable the selected relation rules"
                                                     : "Enable the selected relation rules");
    disableRuleButton.setEnabled (editable && ! selected.isEmpty());
    editRuleButton.setEnabled (editable && selected.size() == 1);
}

// Selection is kept by rule id rather than by row, so it follows a rule that has moved. Ids that
// the profile doesn't hold select nothing, but stay remembered.
void KeywiseMixSettingsPage::restoreRuleSelection()
{
    juce::SparseSet<int> rows;
    const auto& rules = profile().rules;

    for (int i = 0; i < (int) rules.size(); ++i)
        if (selectedRuleIds.contains (rules[(size_t) i].id))
            rows.addRange ({ i, i + 1 });

    // No notification is sent, so restoring isn't reported as a new selection by the user. Callers
    // that need the buttons to match must call updateRuleButtons themselves, as selectRules does.
    ruleList.setSelectedRows (rows, juce::dontSendNotification);
}

void KeywiseMixSettingsPage::selectRules (const juce::StringArray& ids)
{
    selectedRuleIds = ids;
    restoreRuleSelection();
    updateRuleButtons();
}

void KeywiseMixSettingsPage::ruleSelectionChanged (const juce::StringArray& ids)
{
    selectedRuleIds = ids;
    updateRuleButtons();
}

void KeywiseMixSettingsPage::ruleDoubleClicked (int) { editRule(); }

// Only opens the editor on a fresh rule. The profile stays as it is until saveRule accepts the
// result, and index -1 makes it append the rule.
void KeywiseMixSettingsPage::addRule()
{
    if (! isEditable())
        return;

    host.stopGeneration();
    host.openRuleEditor (makeCustomRelationRule ("New relation rule"), -1);
}

void KeywiseMixSettingsPage::editRule()
{
    const auto selected = getSelectedRuleIndices();

    if (! isEditable() || selected.size() != 1)
        return;

    host.stopGeneration();
    // The index travels with the rule so that saveRule can put the edited version back in the same
    // place in the order.
    host.openRuleEditor (profile().rules[(size_t) selected[0]], selected[0]);
}

void KeywiseMixSettingsPage::duplicateRule()
{
    const auto selected = getSelectedRuleIndices();

    if (! isEditable() || selected.size() != 1)
        return;

    host.stopGeneration();
    auto copy = profile().rules[(size_t) selected[0]];
    // The copy needs an id of its own: selection and reordering find rules by id, so a shared one
    // would make both rules act as one.
    copy.id = juce::Uuid().toString();
    copy.name += " Copy";
    host.openRuleEditor (copy, -1);
}

void KeywiseMixSettingsPage::deleteRules()
{
    if (! isEditable())
        return;

    const auto selected = getSelectedRuleIndices();
    auto& rules = profile().rules;

    // Refuses an empty selection as well as one that covers the whole list: with three rules, two
    // can be deleted but not three.
    if (selected.isEmpty() || selected.size() >= (int) rules.size())
    {
        host.showStatus ("At least one relation rule must remain in the transition profile");
        return;
    }

    const auto enabledSelected = (int) std::count_if (selected.begin(), selected.end(), [&rules] (int i) { return rules[(size_t) i].enabled; });

    // Counts enabled rules separately, because a remaining rule may be disabled. With A and B
    // enabled and C disabled, deleting A and B leaves a rule but no enabled one, so 2 == 2 stops
    // it.
    if (enabledSelected == profile().enabledRuleCount())
    {
        host.showStatus ("At least one relation rule must remain enabled");
        return;
    }

    host.stopGeneration();

    // Erases from the highest index down, as each erase shifts the rules behind it. For rows 1 and
    // 3, erasing 1 first would move the other rule to 2 and the second erase would hit the wrong
    // one.
    for (int i = selected.size(); --i >= 0;)
        rules.erase (rules.begin() + selected[i]);

    // Selects the rule that has moved into the first deleted position, or the last rule if the end
    // was cut off. Deleting rows 3 and 4 of five leaves three rules, and jmin (2, 3) picks row 2.
    selectedRuleIds = { rules[(size_t) juce::jmin ((int) rules.size() - 1, selected[0])].id };
    finishChange (selected.size() == 1 ? "Delete Transition Rule" : "Delete Transition Rules");
}

void KeywiseMixSettingsPage::toggleRules()
{
    if (! isEditable())
        return;

    host.stopGeneration();
    const auto selected = getSelectedRuleIndices();

    if (selected.isEmpty())
        return;

    auto& rules = profile().rules;
    // A mixed selection isn't inverted rule by rule: if any selected rule is disabled, all of them
    // become enabled; otherwise all become disabled.
    const auto anyDisabled = std::any_of (selected.begin(), selected.end(), [&rules] (int i) { return ! rules[(size_t) i].enabled; });

    // At this point each selected rule is known to be enabled, so the selection's size can be
    // compared directly with the number of enabled rules. Equal numbers mean that none would be
    // left.
    if (! anyDisabled && selected.size() >= profile().enabledRuleCount())
    {
        host.showStatus ("At least one relation rule must remain enabled");
        return;
    }

    for (auto i : selected)
        rules[(size_t) i].enabled = anyDisabled;

    finishChange (anyDisabled ? "Enable Transition Rules" : "Disable Transition Rules");
}

void KeywiseMixSettingsPage::reorderRules (const juce::StringArray& ids, int position)
{
    if (! isEditable() || ids.isEmpty())
        return;

    // A false result ends the command without an undo step.
    if (! profile().moveRules (ids, position))
        return;

    host.stopGeneration();
    // The ids are collected again from the profile, which puts them in their new list order and
    // drops any that it doesn't hold.
    selectedRuleIds.clear();

    for (auto& rule : profile().rules)
        if (ids.contains (rule.id))
            selectedRuleIds.add (rule.id);

    finishChange ("Reorder Transition Rules");
}

void KeywiseMixSettingsPage::resetTransitionProfile()
{
    if (! isEditable())
        return;

    host.stopGeneration();
    const auto general = generalPurposeTransitionProfile();
    const auto preset = getFactoryTransitionPresets().front();
    const auto presetId = "factory/" + factoryTransitionPresetKey (preset);
    auto& settings = host.getWorkingDocument().settings;

    // Both the rules and the preset id must match for the reset to be skipped. The same rules
    // saved under another preset still get the factory id and name back.
    if (profile().rules == general.rules && settings.transitionPresetId == presetId)
        return;

    profile() = general;
    settings.transitionPresetId = presetId;
    settings.transitionPresetName = factoryTransitionPresetName (preset);
    selectedRuleIds = { profile().rules.front().id };
    finishChange ("Reset Transition Profile");
    host.showStatus ("Restored the General Purpose transition preset");
}

// Item ids 1 and 2 are those that runRuleAction tells apart. The enabled states reflect only the
// number of selected rows; whether the Mix is editable and whether an enabled rule remains is
// checked by the commands when they run.
juce::PopupMenu KeywiseMixSettingsPage::makeRuleActionsMenu() const
{
    const auto count = getSelectedRuleIndices().size();
    const auto rules = (int) ruleList.getModel()->getNumRows();
    juce::PopupMenu menu;
    menu.addItem (1, "Duplicate selected rule", count == 1);
    menu.addItem (2, count == 1 ? "Delete selected rule" : "Delete selected rules", count >= 1 && count < rules);
    return menu;
}

// A dismissed menu reports 0, which matches neither item and so does nothing.
void KeywiseMixSettingsPage::runRuleAction (int itemId)
{
    if (itemId == 1)
        duplicateRule();
    else if (itemId == 2)
        deleteRules();
}

void KeywiseMixSettingsPage::showRuleActionsMenu()
{
    // Shown without a modal loop: the chosen item acts on the selection of its own moment.
    juce::Component::SafePointer<KeywiseMixSettingsPage> page (this);
    // The page may be destroyed while the menu is open. The SafePointer then turns null, and the
    // callback leaves it alone.
    makeRuleActionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&moreRulesButton),
                                         [page] (int result) {
        if (page != nullptr)
            page->runRuleAction (result);
    });
}

void KeywiseMixSettingsPage::showRuleHelp()
{
    auto alert = manager.createAlertWindow ("Transition profile", helpText, juce::MessageBoxIconType::InfoIcon, "OK", {}, this);
    // The last argument makes JUCE delete the window when it is dismissed, so ownership is
    // released here; keeping it would delete the window twice.
    alert.release()->enterModalState (true, nullptr, true);
}

// The rule is tried out in a copy of the profile, so a rejected rule leaves the working document
// untouched. The mask and the pair table are rebuilt before validation, so the validator sees
// derived data that fits the new rule.
bool KeywiseMixSettingsPage::saveRule (KeywiseRelationRule rule, int index)
{
    rule.rebuildMask();
    auto copy = profile();
    // An index outside the list counts as new, not just -1: with four rules, index 3 replaces the
    // last one and index 4 appends.
    const auto isNew = ! juce::isPositiveAndBelow (index, (int) copy.rules.size());

    if (isNew)
        copy.rules.push_back (rule);
    else
        copy.rules[(size_t) index] = rule;

    copy.rebuildPairTable();
    juce::String error;

    if (! validateTransitionProfile (copy, error))
    {
        host.showStatus (error);
        return false;
    }

    profile() = std::move (copy);
    selectedRuleIds = { rule.id };
    closeRuleEditor();
    finishChange (isNew ? "Add Transition Rule" : "Edit Transition Rule");
    return true;
}

void KeywiseMixSettingsPage::closeRuleEditor()
{
    host.hideRuleEditor();
    setVisible (true);
    // Passing false brings the page forward without taking the keyboard focus.
    toFront (false);
}

//==============================================================================
void KeywiseMixSettingsPage::setPitchRange (int semitones)
{
    // The range can be changed only under the pitch shift strategy, and pressing the button of the
    // current range makes no undo step.
    if (updating || match().bpmStrategy != KeywiseBpmStrategy::pitchShift || semitones == match().pitchShiftMaximumSemitones)
        return;

    host.stopGeneration();
    match().pitchShiftMaximumSemitones = semitones;
    finishChange ("Change Pitch Range");
}

// The field is a reference into the working document, chosen by the slider's handler, so one
// method serves both limits.
void KeywiseMixSettingsPage::setBpmLimits (juce::Slider& slider, int32_t& field)
{
    if (updating)
        return;

    const auto value = juce::roundToInt (slider.getValue());

    // The comparison uses the rounded value: with 4 stored, a slider at 4.3 changes nothing and
    // doesn't stop a generation.
    if (value == field)
        return;

    host.stopGeneration();
    field = value;
    refreshBpmLimits();

    // A drag shows each step at once; its end makes the one undo step.
    if (sliderDragging)
        host.refreshMix (7);
    else
        finishChange ("Change BPM Limits");
}

void KeywiseMixSettingsPage::resetMixSettings()
{
    if (! isEditable())
        return;

    host.stopGeneration();

    // A false result means no undo step, no refresh and no status text.
    if (! host.getWorkingDocument().resetSettings())
        return;

    selectedRuleIds = { builtInRelationRuleId (getBuiltInRelationRuleKinds().front()) };
    host.commitChange ("Reset Mix Settings");
    // Kind 0 covers the whole Mix page except this page, which is why it is refreshed separately
    // on the next line.
    host.refreshMix (0);
    refreshSettingsPage();
    host.mixKeyContextChanged();
    host.showStatus ("Restored factory Mix settings");
}

//==============================================================================
juce::String KeywiseMixSettingsPage::getAllowedKeysSummary (const KeywiseMatchSettings& m)
{
    // The masks keep 12 root bits and 6 mode bits, so stray higher bits aren't counted. Roots
    // 0x0081 and modes 0x01 give "2 roots / 1 mode".
    const auto roots = juce::countNumberOfBits ((juce::uint32) (m.allowedRoots & 0x0FFF));
    const auto modes = juce::countNumberOfBits ((juce::uint32) (m.allowedModes & 0x3F));
    return juce::String (roots) + (roots == 1 ? " root" : " roots") + " / " + juce::String (modes) + (modes == 1 ? " mode" : " modes");
}

juce::String KeywiseMixSettingsPage::getAllowedKeysTooltip (const KeywiseMatchSettings& m)
{
    juce::StringArray roots, modes;

    for (int root = 0; root < 12; ++root)
        if ((m.allowedRoots >> root) & 1)
            roots.add (getRootName (root));

    // The six mode bits are visited in display order, not in numeric order: with bits 1 and 4 set,
    // mode 4 is listed before mode 1.
    for (auto mode : { 0, 4, 5, 2, 3, 1 })
        if ((m.allowedModes >> mode) & 1)
            modes.add (Re3Key (0, mode).getModeDisplayName());

    return "Allowed roots: " + roots.joinIntoString (", ") + "\nAllowed modes: " + modes.joinIntoString (", ")
           + "\nApplied independently to both the start and end key of every Mix track.";
}
