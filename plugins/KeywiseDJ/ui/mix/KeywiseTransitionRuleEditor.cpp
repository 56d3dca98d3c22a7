/*
 * Edits one transition rule, a list of alternatives any of which may match, through a form that
 * shows one alternative at a time. setRule copies the rule in; loadClauseForm writes the selected
 * alternative into the controls, readClauseForm turns the controls back into a clause, and
 * commitClauseForm stores that clause in workingRule before the selection moves or the rule is
 * saved. updateControls follows such changes, choosing which rows show and refreshing the summary,
 * the Save button and the layout. The updating flag makes handlers ignore changes the code itself
 * causes, and baselineClause records what the form held when last loaded or applied, so unsaved
 * edits can be told apart. The result reaches the host only through saveRule.
 */
#include "KeywiseTransitionRuleEditor.h"

#include "KeywiseRelationDescriptions.h"
#include "KeywiseTransitionProfile.h"
#include "PluginEmbeddedFonts.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"

namespace
{
// Mode indices in mode-wheel order: ionian, dorian, phrygian, lydian, mixolydian, aeolian.
constexpr std::array<int, 6> wheelModes { 0, 4, 5, 2, 3, 1 };

// Both symbols are built from their code points, so the text does not depend on the encoding of
// this source file.
const juce::String arrow = juce::String::charToString ((juce::juce_wchar) 0x2192);
const juce::String dot = juce::String::charToString ((juce::juce_wchar) 0x00b7);

// The root passed here is arbitrary, since only the mode part of the key is asked for its name.
juce::String modeName (int mode) { return Re3Key (0, mode).getModeDisplayName(); }

// Finds the palette the component is really drawn with. The reference points into a look-and-feel
// object, so callers fetch it afresh for each use and do not store it.
const PluginLookAndFeel::Palette& paletteOf (const juce::Component& component, PluginLookAndFeelManager& manager)
{
    if (auto* lookAndFeel = dynamic_cast<PluginLookAndFeel*> (&component.getLookAndFeel()))
        return lookAndFeel->getPalette();

    // Reached when the component's look and feel is of another class, as can happen before the
    // component has been placed under a parent that sets one.
    return manager.getLookAndFeel (1)->getPalette();
}

// The form's rows are built from the same pieces: a toggling text button per choice.
std::unique_ptr<juce::TextButton> makeToggle (const juce::String& name)
{
    auto toggle = std::make_unique<juce::TextButton> (name);
    // The button flips its state before onClick runs, so a click handler that reads the form
    // already sees the new choice.
    toggle->setClickingTogglesState (true);
    toggle->setTooltip ("Include " + name);
    return toggle;
}

// The interval of 1.0 limits the slider to whole steps. getValue still returns a double, which is
// why readers go through roundedValue.
void setUpSlider (juce::Slider& slider, double minimum, double maximum)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 90, 24);
    slider.setRange (minimum, maximum, 1.0);
}

int roundedValue (const juce::Slider& slider) { return juce::roundToInt (slider.getValue()); }
} // namespace

//==============================================================================
int KeywiseTransitionRuleEditor::ClauseListModel::getNumRows()
{
    // A rule with maskDefined set holds a fixed list of transitions and has no alternatives to
    // show, so the list stays empty even if clauses has entries.
    const auto& rule = editor->workingRule;
    return rule.maskDefined ? 0 : (int) rule.clauses.size();
}

void KeywiseTransitionRuleEditor::ClauseListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto& rule = editor->workingRule;

    // A ListBox may ask for rows past the end of the list in order to paint the empty space below
    // it, so the row has to be checked before it indexes clauses.
    if (rule.maskDefined || row < 0 || row >= (int) rule.clauses.size())
        return;

    const auto& palette = paletteOf (*editor, editor->manager);

    if (selected)
        g.fillAll (palette.primary.withAlpha ((juce::uint8) 0x29));
    else if (row % 2 == 1)
        g.fillAll (palette.background.brighter (0.045f));

    g.setColour (palette.text.withAlpha ((juce::uint8) 0xEB));
    g.setFont (editor->manager.getRegularFont (12.0f));
    g.drawFittedText (juce::String (row + 1) + ". " + describeRelationClause (rule.clauses[(size_t) row]),
                      { 8, 0, width - 16, height }, juce::Justification::centredLeft, 2);
}

// Passes the user's choice on to the editor. The same callback also runs when selectListRow moves
// the highlight, and listSelectionChanged tells the two apart by the updating flag.
void KeywiseTransitionRuleEditor::ClauseListModel::selectedRowsChanged (int lastRowSelected)
{
    editor->listSelectionChanged (lastRowSelected);
}

//==============================================================================
KeywiseTransitionRuleEditor::KeywiseTransitionRuleEditor (Host& hostToUse)
    : host (hostToUse), manager (hostToUse.getLookAndFeelManager())
{
    alertPresenter = makeKeywiseAlertPresenter (manager, *this);

    titleLabel.setText ("MIX  /  TRANSITION RULE", juce::dontSendNotification);
    titleLabel.setFont (getEmbeddedBoldFont (manager.getLabelFont (20.0f)));
    titleLabel.setJustificationType (juce::Justification::centredRight);
    subtitleLabel.setText ("Build one or more alternatives. A transition is accepted when any alternative matches.",
                           juce::dontSendNotification);
    subtitleLabel.setJustificationType (juce::Justification::centredRight);

    saveButton.setTooltip ("Save the rule, including edits in the alternative form currently shown");
    addButton.setTooltip ("Update the list now; Save Rule also includes the alternative form currently shown");

    setUpLabel (nameLabel, "Rule name");
    nameEditor.setFont (manager.getLabelFont (14.0f));
    nameEditor.setJustification (juce::Justification::centredLeft);

    summaryLabel.setFont (manager.getRegularFont (12.0f));
    summaryLabel.setJustificationType (juce::Justification::topLeft);
    summaryLabel.getProperties().set ("wordWrap", true);

    clauseList.setRowHeight (44);
    clauseList.setOutlineThickness (1);

    setUpLabel (sourceModeRow.label, "Source mode");
    setUpLabel (destinationModeRow.label, "Destination mode");
    setUpLabel (modeStepsRow.label, "Mode-wheel steps");
    setUpLabel (sourceTonicRow.label, "Source tonic");
    setUpLabel (destinationTonicRow.label, "Destination tonic");
    setUpLabel (relationshipRow.label, "Relationship");
    setUpLabel (relativeStepsRow.label, "Relative steps");
    destinationModeRow.help = std::make_unique<KeywiseTextButton> ("?");
    destinationModeRow.help->setTooltip ("Explain exact and source-relative mode choices");
    destinationModeRow.help->onClick = [this] { showDestinationModeHelp(); };
    destinationTonicRow.help = std::make_unique<KeywiseTextButton> ("?");
    destinationTonicRow.help->setTooltip ("Explain tonic relationships and directed steps");
    destinationTonicRow.help->onClick = [this] { showDestinationTonicHelp(); };

    // The special choices and the numbered items share one id space in each combo box. Ids from
    // firstItemId upward encode a mode or root index, so the special ids must stay outside that
    // run.
    sourceModeCombo.addItem ("Any source mode", anyId);
    destinationModeCombo.addItem ("Any destination mode", anyId);
    destinationModeCombo.addItem ("Same as source mode", sameAsSourceModeId);
    destinationModeCombo.addItem ("Steps from source mode...", relativeModeId);

    // Items appear in wheel order, but their ids carry the mode index. Dorian is second on the
    // wheel with mode index 4, so its id is firstItemId + 4, and readModeSelector turns that into
    // bit 1 << 4 = 16.
    for (auto mode : wheelModes)
    {
        sourceModeCombo.addItem (modeName (mode), firstItemId + mode);
        destinationModeCombo.addItem (modeName (mode), firstItemId + mode);
    }

    sourceModeCombo.addItem ("Selected source modes...", selectedSetId);
    destinationModeCombo.addItem ("Selected destination modes...", selectedSetId);

    sourceTonicCombo.addItem ("Any source tonic", anyId);
    destinationTonicCombo.addItem ("Any destination tonic", anyId);
    destinationTonicCombo.addItem ("Relative to source tonic...", relativeTonicId);

    for (int root = 0; root < 12; ++root)
    {
        sourceTonicCombo.addItem (getRootName (root), firstItemId + root);
        destinationTonicCombo.addItem (getRootName (root), firstItemId + root);
    }

    sourceTonicCombo.addItem ("Selected source tonics...", selectedSetId);
    destinationTonicCombo.addItem ("Selected destination tonics...", selectedSetId);

    // Each id is the relation value plus one, because a combo box reserves id 0 for no selection.
    // loadClauseForm, updateControls and resized compare these ids with the literals 2, 4 and 5,
    // so the relation values and those literals have to change together.
    relationshipCombo.addItem ("Same tonic  (C stays C)", KeywiseTonicRelation::sameAsSource + 1);
    relationshipCombo.addItem ("Chromatic steps  (C to D = +2)", KeywiseTonicRelation::chromaticInterval + 1);
    relationshipCombo.addItem ("Circle-of-fifths steps  (C to G = +1)", KeywiseTonicRelation::circleMove + 1);
    relationshipCombo.addItem ("Parent-key fifth steps  (collection-aware)", KeywiseTonicRelation::parentCircleMove + 1);

    // Mode toggles are stored by wheel position, not by mode index. Code that maps a toggle to a
    // bit in a mode set must go through wheelModes.
    for (size_t i = 0; i < wheelModes.size(); ++i)
    {
        sourceModeToggles[i] = makeToggle (modeName (wheelModes[i]));
        destinationModeToggles[i] = makeToggle (modeName (wheelModes[i]));
    }

    // Root toggles need no such mapping: the array index is the root number and also its bit in a
    // root set.
    for (size_t root = 0; root < 12; ++root)
    {
        sourceRootToggles[root] = makeToggle (getRootName ((int) root));
        destinationRootToggles[root] = makeToggle (getRootName ((int) root));
    }

    // Five steps is the distance between the two ends of the six-mode wheel, so the range covers
    // every move in either direction.
    setUpSlider (modeStepsSlider, -5.0, 5.0);
    modeStepsSlider.setTooltip ("Integer steps on the mode wheel: Ionian, dorian, phrygian, Lydian, Mixolydian, aeolian");
    setUpSlider (relativeStepsSlider, -11.0, 11.0);
    wrapToggle.setTooltip ("Continue from aeolian to Ionian, and from Ionian to aeolian, when a step crosses an end");

    exampleLabel.setFont (getEmbeddedBoldFont (manager.getRegularFont (12.0f)));
    exampleLabel.setJustificationType (juce::Justification::centredLeft);
    exampleLabel.getProperties().set ("accent", true);
    footerLabel.setFont (manager.getRegularFont (12.0f));
    footerLabel.setJustificationType (juce::Justification::topLeft);
    footerLabel.getProperties().set ("wordWrap", true);

    // A choice in these combo boxes can show or hide rows, so it needs the full updateControls
    // pass, which also lays the form out again.
    for (auto* combo : { &sourceModeCombo, &destinationModeCombo, &sourceTonicCombo, &destinationTonicCombo, &relationshipCombo })
    {
        combo->onChange = [this] {
            if (updating)
                return;

            updateControls();
            repaint();
        };
    }

    relativeStepsSlider.onValueChange = [this] {
        if (! updating)
            exampleLabel.setText (describeKeyRelation(), juce::dontSendNotification);
    };

    // One handler serves the toggles and the name field, because both can change the summary or
    // whether saving is possible.
    auto toggled = [this] {
        if (! updating)
            updateControls();
    };

    for (auto* toggles : { &sourceModeToggles, &destinationModeToggles })
        for (auto& toggle : *toggles)
            toggle->onClick = toggled;

    for (auto* toggles : { &sourceRootToggles, &destinationRootToggles })
        for (auto& toggle : *toggles)
            toggle->onClick = toggled;

    nameEditor.onTextChange = toggled;

    cancelButton.onClick = [this] { cancelEditing(); };
    saveButton.onClick = [this] { saveEditedRule(); };
    newButton.onClick = [this] { newAlternative(); };
    addButton.onClick = [this] { addOrUpdateAlternative(); };
    removeButton.onClick = [this] { removeAlternative(); };

    // The element type is spelled out because the pointers have different types and no common one
    // could be deduced. This makes every control visible, including those of optional rows; the
    // updateControls call at the end of the constructor hides the ones that do not apply.
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &titleLabel, &subtitleLabel, &cancelButton, &saveButton, &nameLabel, &nameEditor, &summaryLabel, &clauseList,
             &newButton, &addButton, &removeButton, &sourceModeCombo, &destinationModeCombo, &sourceTonicCombo,
             &destinationTonicCombo, &relationshipCombo, &modeStepsSlider, &relativeStepsSlider, &wrapToggle,
             &exampleLabel, &footerLabel })
        addAndMakeVisible (child);

    for (auto* row : { &sourceModeRow, &destinationModeRow, &modeStepsRow, &sourceTonicRow, &destinationTonicRow,
                       &relationshipRow, &relativeStepsRow })
    {
        addAndMakeVisible (row->label);

        if (row->help != nullptr)
            addAndMakeVisible (*row->help);
    }

    for (auto* toggles : { &sourceModeToggles, &destinationModeToggles })
        for (auto& toggle : *toggles)
            addAndMakeVisible (*toggle);

    for (auto* toggles : { &sourceRootToggles, &destinationRootToggles })
        for (auto& toggle : *toggles)
            addAndMakeVisible (*toggle);

    // An opaque component promises to cover its whole area, so paint must keep drawing the panel
    // over the full local bounds.
    setOpaque (true);
    // The editor stays hidden until setRule gives it something to edit.
    setVisible (false);
    applyColours();

    // Gives each combo box a selection and sets baselineClause before a rule arrives, so the later
    // code can rely on the form being readable.
    const ScopedUpdate update (updating);
    loadClauseForm();
    updateControls();
}

KeywiseTransitionRuleEditor::~KeywiseTransitionRuleEditor()
{
    // Detaches the model first, so the list cannot call back into it while the members are being
    // destroyed.
    clauseList.setModel (nullptr);
}

void KeywiseTransitionRuleEditor::lookAndFeelChanged()
{
    // The colours are stored on the individual controls with setColour and would otherwise keep
    // the values of the previous palette.
    applyColours();
}

// Colours of the roles the page names, from the palette the editor is drawn with, again whenever
// that palette changes.
void KeywiseTransitionRuleEditor::applyColours()
{
    const auto& palette = paletteOf (*this, manager);
    const auto field = palette.background.brighter (0.04f), outline = palette.text.withAlpha (0.2f);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, field);
    nameEditor.setColour (juce::TextEditor::outlineColourId, outline);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, palette.primary);
    clauseList.setColour (juce::ListBox::backgroundColourId, field);
    clauseList.setColour (juce::ListBox::outlineColourId, outline);

    for (auto* combo : { &sourceModeCombo, &destinationModeCombo, &sourceTonicCombo, &destinationTonicCombo, &relationshipCombo })
    {
        combo->setColour (juce::ComboBox::backgroundColourId, field);
        combo->setColour (juce::ComboBox::outlineColourId, outline);
        combo->setColour (juce::ComboBox::arrowColourId, palette.primary);
    }

    for (auto* slider : { &modeStepsSlider, &relativeStepsSlider })
    {
        slider->setColour (juce::Slider::trackColourId, palette.primary);
        slider->setColour (juce::Slider::thumbColourId, palette.primary);
    }

    for (auto* row : { &sourceModeRow, &destinationModeRow, &modeStepsRow, &sourceTonicRow, &destinationTonicRow,
                       &relationshipRow, &relativeStepsRow })
        row->label.setColour (juce::Label::textColourId, palette.text.withAlpha (0.84f));

    nameLabel.setColour (juce::Label::textColourId, palette.text.withAlpha (0.84f));
}

void KeywiseTransitionRuleEditor::setUpLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (manager.getRegularFont (12.0f));
    label.setJustificationType (juce::Justification::centredLeft);
}

// Takes a wheel position, not a mode index, and clamps it: position 1 is dorian, and 9 gives the
// last toggle, aeolian.
juce::Button& KeywiseTransitionRuleEditor::getModeToggle (bool destination, int position) noexcept
{
    return *(destination ? destinationModeToggles : sourceModeToggles)[(size_t) juce::jlimit (0, 5, position)];
}

// Takes a root number from 0 to 11; values outside that range are clamped to the nearest end
// rather than wrapped round the octave.
juce::Button& KeywiseTransitionRuleEditor::getRootToggle (bool destination, int root) noexcept
{
    return *(destination ? destinationRootToggles : sourceRootToggles)[(size_t) juce::jlimit (0, 11, root)];
}

//==============================================================================
void KeywiseTransitionRuleEditor::setRule (KeywiseRelationRule rule, int index)
{
    // Covers the whole switch to the new rule, so that filling the controls is not taken for an
    // edit of the rule just left.
    const ScopedUpdate update (updating);

    workingRule = std::move (rule);
    // The mask is rebuilt before the copy to openedRule. cancelEditing compares the two rules, and
    // a mask refreshed in only one of them could look like an unsaved change.
    workingRule.rebuildMask();
    openedRule = workingRule;
    // The index is not used for editing; it is kept and handed back to the host on saving, so that
    // the host knows which rule to store.
    ruleIndex = index;
    // -1 means that the form stands for an alternative not yet in the list. A fixed transition
    // list and a rule without clauses both start that way.
    selectedAlternative = (! workingRule.maskDefined && ! workingRule.clauses.empty()) ? 0 : -1;

    nameEditor.setText (workingRule.name, juce::dontSendNotification);
    // The list has to learn its new row count before a row can be selected in it.
    refreshList();
    selectListRow (selectedAlternative);

    loadClauseForm();
    updateControls();
    setVisible (true);
    // Brings the editor to the front without taking the keyboard focus.
    toFront (false);
}

void KeywiseTransitionRuleEditor::loadClauseForm()
{
    const ScopedUpdate update (updating);

    // With no alternative selected, or a rule given as a fixed list, the form shows a default
    // clause instead.
    const bool inRange = ! workingRule.maskDefined && selectedAlternative >= 0
                         && selectedAlternative < (int) workingRule.clauses.size();
    const auto clause = inRange ? workingRule.clauses[(size_t) selectedAlternative] : KeywiseRelationClause {};

    auto modeId = [] (const KeywiseModeSelector& selector) {
        if (selector.kind == KeywiseModeSelector::any)
            return (int) anyId;
        if (selector.kind == KeywiseModeSelector::sameAsSource)
            return (int) sameAsSourceModeId;
        if (selector.kind == KeywiseModeSelector::relativeToSource)
            return (int) relativeModeId;

        // A set of exactly one mode is shown as that mode, and other sets as Selected modes. Bits
        // 16 give firstItemId + 4; bits 17 match no single mode and give selectedSetId.
        for (int mode = 0; mode < 6; ++mode)
            if (selector.modes == (1 << mode))
                return firstItemId + mode;

        return (int) selectedSetId;
    };

    // Works like modeId but recognises the unrestricted case by its bits, since a root set has no
    // kind. An empty set matches nothing above and shows as Selected tonics with no toggle on.
    auto rootId = [] (uint16_t roots) {
        if (roots == KeywiseRelationClause::allRoots)
            return (int) anyId;

        for (int root = 0; root < 12; ++root)
            if (roots == (1 << root))
                return firstItemId + root;

        return (int) selectedSetId;
    };

    // A source selector of a kind that refers to the source shows as the set its bits hold.
    const auto sourceId = clause.source.kind == KeywiseModeSelector::any   ? (int) anyId
                          : clause.source.kind == KeywiseModeSelector::set ? modeId (clause.source)
                                                                           : (int) selectedSetId;
    sourceModeCombo.setSelectedId (sourceId == (int) anyId || sourceId >= firstItemId ? sourceId : (int) selectedSetId,
                                   juce::dontSendNotification);
    destinationModeCombo.setSelectedId (modeId (clause.destination), juce::dontSendNotification);

    // The toggles are filled even while hidden. If the user then switches from an exact mode to
    // Selected modes, the toggle for that mode is already on.
    for (size_t i = 0; i < wheelModes.size(); ++i)
    {
        sourceModeToggles[i]->setToggleState ((clause.source.modes >> wheelModes[i]) & 1, juce::dontSendNotification);
        destinationModeToggles[i]->setToggleState ((clause.destination.modes >> wheelModes[i]) & 1, juce::dontSendNotification);
    }

    modeStepsSlider.setValue (juce::jlimit (-5, 5, (int) clause.destination.step), juce::dontSendNotification);
    wrapToggle.setToggleState (clause.destination.wrap, juce::dontSendNotification);

    sourceTonicCombo.setSelectedId (rootId (clause.sourceRoots), juce::dontSendNotification);
    // A tonic relation takes precedence over the destination roots. When one is set the combo box
    // shows the relative choice, whatever roots the clause lists.
    destinationTonicCombo.setSelectedId (clause.tonicRelation != KeywiseTonicRelation::any ? (int) relativeTonicId
                                                                                           : rootId (clause.destinationRoots),
                                         juce::dontSendNotification);

    for (size_t root = 0; root < 12; ++root)
    {
        sourceRootToggles[root]->setToggleState ((clause.sourceRoots >> root) & 1, juce::dontSendNotification);
        destinationRootToggles[root]->setToggleState ((clause.destinationRoots >> root) & 1, juce::dontSendNotification);
    }

    // A clause without a relation preselects id 2, the choice that needs no step count, so the
    // hidden combo box is valid if the user later turns to a relative tonic.
    const auto relationship = clause.tonicRelation == KeywiseTonicRelation::any ? 2 : (int) clause.tonicRelation + 1;
    relationshipCombo.setSelectedId (relationship, juce::dontSendNotification);
    const bool fifths = relationship == 4 || relationship == 5;
    // The range is set before the value because the slider limits values to its current range.
    // Fifths run from -5 to 6, twelve positions that reach each tonic once; chromatic steps run
    // from -11 to 11 so that direction can be expressed.
    relativeStepsSlider.setRange (fifths ? -5.0 : -11.0, fifths ? 6.0 : 11.0, 1.0);
    relativeStepsSlider.setValue (juce::jlimit (fifths ? -5 : -11, fifths ? 6 : 11, (int) clause.tonicAmount),
                                  juce::dontSendNotification);

    // The baseline is read back from the controls instead of copied from the clause. The form may
    // clamp a step or show a source selector differently, and comparing with the original clause
    // would then report an edit the user never made.
    baselineClause = readClauseForm();
}

// Turns one mode combo box and its toggles into a selector. The two source-relative choices are
// accepted just for the destination. The Any choice matches no branch and leaves the selector as
// constructed.
KeywiseModeSelector KeywiseTransitionRuleEditor::readModeSelector (const juce::ComboBox& combo, bool destination) const
{
    KeywiseModeSelector selector;
    const auto id = combo.getSelectedId();
    const auto& toggles = destination ? destinationModeToggles : sourceModeToggles;

    if (destination && id == sameAsSourceModeId)
    {
        selector.kind = KeywiseModeSelector::sameAsSource;
    }
    else if (destination && id == relativeModeId)
    {
        selector.kind = KeywiseModeSelector::relativeToSource;
        selector.step = roundedValue (modeStepsSlider);
        selector.wrap = wrapToggle.getToggleState();
    }
    else if (id >= firstItemId && id < firstItemId + 6)
    {
        selector.kind = KeywiseModeSelector::set;
        selector.modes = (uint8_t) (1 << (id - firstItemId));
    }
    else if (id == selectedSetId)
    {
        selector.kind = KeywiseModeSelector::set;
        // Bits are collected from zero, so a Selected choice with no toggle on yields an empty
        // set, not an unrestricted one.
        selector.modes = 0;

        for (size_t i = 0; i < wheelModes.size(); ++i)
            if (toggles[i]->getToggleState())
                selector.modes = (uint8_t) (selector.modes | (1 << wheelModes[i]));
    }

    return selector;
}

// Returns one bit per root. With id firstItemId + 7 the result is 1 << 7 = 128; with Selected
// tonics and toggles 0 and 7 on it is 1 + 128 = 129.
uint16_t KeywiseTransitionRuleEditor::readRootSet (const juce::ComboBox& combo, bool destination) const
{
    const auto id = combo.getSelectedId();

    if (id >= firstItemId && id < firstItemId + 12)
        return (uint16_t) (1 << (id - firstItemId));

    // Choices that name no roots place no limit on them.
    if (id != selectedSetId)
        return KeywiseRelationClause::allRoots;

    const auto& toggles = destination ? destinationRootToggles : sourceRootToggles;
    uint16_t roots = 0;

    for (size_t root = 0; root < 12; ++root)
        if (toggles[root]->getToggleState())
            roots = (uint16_t) (roots | (1 << root));

    return roots;
}

// Builds a clause purely from the controls and changes nothing, so it can be called at any time to
// compare the form with baselineClause or to preview it.
KeywiseRelationClause KeywiseTransitionRuleEditor::readClauseForm() const
{
    KeywiseRelationClause clause;
    clause.source = readModeSelector (sourceModeCombo, false);
    clause.destination = readModeSelector (destinationModeCombo, true);
    clause.sourceRoots = readRootSet (sourceTonicCombo, false);

    if (destinationTonicCombo.getSelectedId() == relativeTonicId)
    {
        // With a relation chosen, the destination is limited by the relation alone. All roots stay
        // open so that an earlier, now hidden, root choice has no effect.
        clause.destinationRoots = KeywiseRelationClause::allRoots;
        clause.tonicRelation = relationshipCombo.getSelectedId() - 1;
        clause.tonicAmount = roundedValue (relativeStepsSlider);
    }
    else
    {
        clause.destinationRoots = readRootSet (destinationTonicCombo, true);
        clause.tonicRelation = KeywiseTonicRelation::any;
        clause.tonicAmount = 0;
    }

    return clause;
}

// Stores the clause in the given rule and returns the index where it ended up. A fixed list is
// replaced by this single clause, a valid index is overwritten, and other indices append: with
// three clauses, index 1 returns 1 and index -1 returns 3. It works on the passed rule, so
// makePreviewRule can use it on a copy.
int KeywiseTransitionRuleEditor::putClause (KeywiseRelationRule& rule, const KeywiseRelationClause& clause, int index) const
{
    int result;

    if (rule.maskDefined)
    {
        rule.maskDefined = false;
        rule.clauses.assign (1, clause);
        result = 0;
    }
    else if (index >= 0 && index < (int) rule.clauses.size())
    {
        rule.clauses[(size_t) index] = clause;
        result = index;
    }
    else
    {
        rule.clauses.push_back (clause);
        result = (int) rule.clauses.size() - 1;
    }

    // The mask is derived from the clauses, so it must be rebuilt after each of the three cases
    // above.
    rule.rebuildMask();
    return result;
}

void KeywiseTransitionRuleEditor::applyClause (const KeywiseRelationClause& clause)
{
    // A newly appended alternative becomes the selected one. A second commit then updates it
    // instead of adding it again.
    selectedAlternative = putClause (workingRule, clause, selectedAlternative);
    baselineClause = clause;
}

// Moves the form into workingRule and reports through the callback whether the caller may go on.
// An unchanged form counts as success without being stored, unless force is set. The callback may
// run before this method returns or later, after the user has answered, and not at all if the
// editor has gone by then; follow-up work therefore belongs inside it.
void KeywiseTransitionRuleEditor::commitClauseForm (bool force, std::function<void (bool)> then)
{
    const auto clause = readClauseForm();

    if (! force && clause == baselineClause)
    {
        then (true);
        return;
    }

    // Ordinary alternatives can be edited again, so they are stored without asking. Replacing a
    // fixed list loses data that the form cannot rebuild, hence the question below.
    if (! workingRule.maskDefined)
    {
        applyClause (clause);
        then (true);
        return;
    }

    KeywiseAlertRequest question;
    question.icon = juce::MessageBoxIconType::QuestionIcon;
    question.title = "Replace custom rule?";
    question.message = "Applying this alternative replaces the rule's saved list of accepted transitions. "
                       "Nothing changes in Mix Settings until you choose Save Rule.";
    question.firstButton = "Replace";
    question.secondButton = "Cancel";

    // The answer can arrive after the editor has been deleted, so the callback holds a pointer
    // that becomes null in that case.
    juce::Component::SafePointer<KeywiseTransitionRuleEditor> self (this);
    showAlert (question, [self, clause, then = std::move (then)] (int answer) {
        if (self == nullptr)
            return;

        // 1 stands for the first button, Replace. Other results leave the rule and the edits in
        // the form as they were.
        if (answer != 1)
        {
            then (false);
            return;
        }

        self->applyClause (clause);
        then (true);
    });
}

// Tells the list about added, removed or reworded alternatives. The repaint is needed because a
// changed clause can leave the row count the same. The flag keeps a selection change caused by the
// new row count from counting as a click.
void KeywiseTransitionRuleEditor::refreshList()
{
    const ScopedUpdate update (updating);
    clauseList.updateContent();
    clauseList.repaint();
}

// Moves the highlight without loading the form. A negative row clears it, which is how an
// alternative not yet in the list is shown.
void KeywiseTransitionRuleEditor::selectListRow (int row)
{
    const ScopedUpdate update (updating);

    if (row >= 0)
        clauseList.selectRow (row);
    else
        clauseList.deselectAllRows();
}

// Handles a click on another row by first storing the edits in the form. If the form held a new
// alternative and the user clicks row 0 of two, the new one is appended as row 2, so the clicked
// row number still fits.
void KeywiseTransitionRuleEditor::listSelectionChanged (int row)
{
    if (updating || row == selectedAlternative)
        return;

    const auto previous = selectedAlternative;
    juce::Component::SafePointer<KeywiseTransitionRuleEditor> self (this);

    commitClauseForm (false, [self, row, previous] (bool committed) {
        if (self == nullptr)
            return;

        if (! committed)
        {
            // The list has already moved its highlight by now, so a refused commit has to move it
            // back to the alternative still in the form.
            self->selectListRow (previous);
            return;
        }

        self->showAlternative (row);
    });
}

//==============================================================================
void KeywiseTransitionRuleEditor::newAlternative()
{
    // Edits in the current form are stored before it is emptied. The new alternative itself joins
    // the list only when it is changed or added explicitly.
    juce::Component::SafePointer<KeywiseTransitionRuleEditor> self (this);

    commitClauseForm (false, [self] (bool committed) {
        if (self != nullptr && committed)
            self->showAlternative (-1);
    });
}

void KeywiseTransitionRuleEditor::addOrUpdateAlternative()
{
    juce::Component::SafePointer<KeywiseTransitionRuleEditor> self (this);

    // The commit is forced because an untouched form can also be a wanted alternative: the default
    // clause equals the baseline and would otherwise be skipped. The form already shows the stored
    // clause, so it is not loaded again.
    commitClauseForm (true, [self] (bool committed) {
        if (self == nullptr || ! committed)
            return;

        self->refreshList();
        self->selectListRow (self->selectedAlternative);
        self->updateControls();
    });
}

// Removes the selected alternative together with any edits to it in the form. The change reaches
// workingRule at once, but openedRule still holds the old state, so cancelling asks first.
void KeywiseTransitionRuleEditor::removeAlternative()
{
    if (workingRule.maskDefined || selectedAlternative < 0 || selectedAlternative >= (int) workingRule.clauses.size())
        return;

    workingRule.clauses.erase (workingRule.clauses.begin() + selectedAlternative);
    workingRule.rebuildMask();
    // The selection stays at the same position or falls back to the new last row. Removing row 2
    // of three gives min (2, 1) = 1; removing the sole row gives min (0, -1) = -1, which shows an
    // empty form.
    showAlternative (juce::jmin (selectedAlternative, (int) workingRule.clauses.size() - 1));
}

// Switches the form to another alternative and overwrites what the form holds, so callers must
// have committed or dropped the edits first. The list is refreshed before the selection because a
// row it does not yet know cannot be selected.
void KeywiseTransitionRuleEditor::showAlternative (int index)
{
    refreshList();
    selectedAlternative = index;
    selectListRow (index);
    loadClauseForm();
    updateControls();
}

// Stores the form, then checks the rule on its own before handing it to the host. If the check
// fails the editor stays open with the message, and the stored edits remain in workingRule.
void KeywiseTransitionRuleEditor::saveEditedRule()
{
    juce::Component::SafePointer<KeywiseTransitionRuleEditor> self (this);

    commitClauseForm (false, [self] (bool committed) {
        if (self == nullptr || ! committed)
            return;

        auto& rule = self->workingRule;
        rule.name = self->nameEditor.getText().trim();
        rule.rebuildMask();

        // Validation works on a whole profile, so the rule is copied into one of its own. The copy
        // is enabled so that a rule the user has switched off is still checked; the rule that is
        // saved keeps its own setting.
        KeywiseTransitionProfile single;
        single.rules.push_back (rule);
        single.rules.front().enabled = true;
        single.rebuildPairTable();

        juce::String error;

        if (validateTransitionProfile (single, error))
        {
            // Nothing here touches the editor after this call, since the host is free to close it
            // in response.
            self->host.saveRule (rule, self->ruleIndex);
            return;
        }

        KeywiseAlertRequest note;
        note.icon = juce::MessageBoxIconType::WarningIcon;
        note.title = "Relation rule is incomplete";
        note.message = error;
        self->showAlert (note, [] (int) {});
    });
}

void KeywiseTransitionRuleEditor::cancelEditing()
{
    // Compares a copy with the opened rule, so that the typed name counts as a change without
    // being written to workingRule. Blanks around the name are ignored, as they are on saving.
    auto named = workingRule;
    named.name = nameEditor.getText().trim();

    // Both tests are needed: the first finds committed alternatives and a new name, the second
    // finds edits still only in the form.
    if (named == openedRule && readClauseForm() == baselineClause)
    {
        host.closeRuleEditor();
        return;
    }

    KeywiseAlertRequest question;
    question.icon = juce::MessageBoxIconType::WarningIcon;
    question.title = "Discard unsaved changes?";
    question.message = "This transition rule has changes that have not been saved. Discard them and return to Mix Settings?";
    question.firstButton = "Discard Changes";
    question.secondButton = "Keep Editing";

    juce::Component::SafePointer<KeywiseTransitionRuleEditor> self (this);
    showAlert (question, [self] (int answer) {
        if (self != nullptr && answer == 1)
            self->host.closeRuleEditor();
    });
}

void KeywiseTransitionRuleEditor::showDestinationModeHelp()
{
    KeywiseAlertRequest note;
    note.title = "Destination mode";
    note.message = "Choose an exact mode, a visible selected-mode set, the same mode as the source, or an integer number "
                   "of steps from the source.\n\nThe mode wheel is Ionian, dorian, phrygian, Lydian, Mixolydian, aeolian. "
                   "Enable wrapping when steps may cross either end.";
    showAlert (note, [] (int) {});
}

void KeywiseTransitionRuleEditor::showDestinationTonicHelp()
{
    KeywiseAlertRequest note;
    note.title = "Destination tonic";
    note.message = "Choose any or exact destination tonics directly. Choose Relative to source tonic for a directed "
                   "relationship:\n\n- Same tonic: C stays C\n- Chromatic steps: C to D is +2\n- Circle-of-fifths steps: "
                   "C to G is +1 (clockwise)\n- Parent-key fifth steps: compares the modes' parent Ionian collections\n\n"
                   "The example under the controls updates with the selected relationship and integer step.";
    showAlert (note, [] (int) {});
}

// Without a presenter the callback is not run, so an action waiting for an answer simply does not
// happen.
void KeywiseTransitionRuleEditor::showAlert (const KeywiseAlertRequest& request, std::function<void (int)> onResult)
{
    if (alertPresenter != nullptr)
        alertPresenter (request, std::move (onResult));
}

//==============================================================================
KeywiseRelationRule KeywiseTransitionRuleEditor::makePreviewRule() const
{
    // Builds the rule that saving would store, but on a copy, so the summary and the Save button
    // follow the form while workingRule stays untouched. An unchanged form is left out, as in
    // commitClauseForm; otherwise an untouched empty form would appear as an extra alternative.
    auto preview = workingRule;
    const auto clause = readClauseForm();

    if (clause != baselineClause)
        putClause (preview, clause, selectedAlternative);

    return preview;
}

// Works out where the chosen relation leads from C, as a concrete example for the user. The text
// is empty when the destination tonic is not relative.
juce::String KeywiseTransitionRuleEditor::describeKeyRelation() const
{
    if (destinationTonicCombo.getSelectedId() != relativeTonicId)
        return {};

    const auto source = parseRootName ("C");
    const auto step = roundedValue (relativeStepsSlider);
    const auto relationship = relationshipCombo.getSelectedId();
    int destination = source;
    juce::String relation;

    if (relationship == KeywiseTonicRelation::chromaticInterval + 1)
    {
        // The 24 keeps the sum positive for the lowest step, since % gives negative results for
        // negative numbers. From root 0, step -3 gives 21 % 12 = 9.
        destination = (source + step + 24) % 12;
        relation = (step >= 0 ? "+" : "") + juce::String (step) + (std::abs (step) == 1 ? " semitone" : " semitones");
    }
    else if (relationship == KeywiseTonicRelation::circleMove + 1 || relationship == KeywiseTonicRelation::parentCircleMove + 1)
    {
        // Multiplying by 7 modulo 12 turns a root into its place on the circle of fifths, and
        // doing it again turns it back, because 49 % 12 = 1.
        const auto position = (source * 7) % 12;
        // The remainder is corrected for negative positions. From position 0, step -1 gives -7,
        // then 5 after adding 12, a fifth below the start; step +1 gives 7.
        destination = (((position + step) * 7) % 12 + 12) % 12;
        relation = step == 0 ? juce::String ("same position")
                             : juce::String (std::abs (step)) + (std::abs (step) == 1 ? " fifth " : " fifths ")
                                   + (step > 0 ? "clockwise" : "counter-clockwise");

        if (relationship == KeywiseTonicRelation::parentCircleMove + 1)
            relation = "parent keys: " + relation;
    }
    else
    {
        relation = "same tonic";
    }

    return "Example: C " + arrow + " " + getRootName (destination) + "  " + dot + "  " + relation;
}

// Brings everything that depends on the form or on workingRule up to date: visible rows, slider
// range, button states, summary, example and layout. It changes neither the rule nor the baseline,
// so it can be run after any edit.
void KeywiseTransitionRuleEditor::updateControls()
{
    const ScopedUpdate update (updating);

    const auto sourceModeId = sourceModeCombo.getSelectedId(), destinationModeId = destinationModeCombo.getSelectedId();
    const auto sourceTonicId = sourceTonicCombo.getSelectedId(), destinationTonicId = destinationTonicCombo.getSelectedId();
    const auto relationship = relationshipCombo.getSelectedId();

    // resized uses the same conditions to reserve space for these rows. A change here has to be
    // made there too, or controls will show without a place in the layout.
    for (auto& toggle : sourceModeToggles)
        toggle->setVisible (sourceModeId == selectedSetId);
    for (auto& toggle : destinationModeToggles)
        toggle->setVisible (destinationModeId == selectedSetId);
    for (auto& toggle : sourceRootToggles)
        toggle->setVisible (sourceTonicId == selectedSetId);
    for (auto& toggle : destinationRootToggles)
        toggle->setVisible (destinationTonicId == selectedSetId);

    const bool relativeMode = destinationModeId == relativeModeId, relativeTonic = destinationTonicId == relativeTonicId;
    modeStepsRow.label.setVisible (relativeMode);
    modeStepsSlider.setVisible (relativeMode);
    wrapToggle.setVisible (relativeMode);
    relationshipRow.label.setVisible (relativeTonic);
    relationshipCombo.setVisible (relativeTonic);
    exampleLabel.setVisible (relativeTonic);
    relativeStepsRow.label.setVisible (relativeTonic && relationship != 2);
    relativeStepsSlider.setVisible (relativeTonic && relationship != 2);

    const bool fifths = relationship == 4 || relationship == 5;
    // The range is adjusted before the preview is read. Going from 9 chromatic steps to fifths
    // limits the slider to 6, and the summary and the example must use that value.
    relativeStepsSlider.setRange (fifths ? -5.0 : -11.0, fifths ? 6.0 : 11.0, 1.0);

    addButton.setButtonText (selectedAlternative < 0 ? "Add Alternative" : "Update Alternative");
    removeButton.setEnabled (selectedAlternative >= 0 && ! workingRule.maskDefined);
    footerLabel.setText (workingRule.maskDefined ? "This fixed transition list cannot be reconstructed as alternatives. "
                                                   "Editing the form replaces it after confirmation."
                                                 : "Save Rule includes the alternative currently shown.",
                         juce::dontSendNotification);

    refreshList();

    const auto preview = makePreviewRule();
    summaryLabel.setText (describeRelationRule (preview), juce::dontSendNotification);
    // Saving needs a name and at least one accepted transition. A Selected choice with no toggle
    // on accepts nothing, so it can disable the button even though the alternative looks filled
    // in.
    saveButton.setEnabled (nameEditor.getText().trim().isNotEmpty() && ! preview.acceptedPairs.empty());

    exampleLabel.setText (describeKeyRelation(), juce::dontSendNotification);
    // Showing or hiding a row moves the ones below it, and JUCE calls resized by itself only when
    // the size changes.
    resized();
}

//==============================================================================
void KeywiseTransitionRuleEditor::paint (juce::Graphics& g)
{
    manager.paintPanel (g, getLocalBounds());

    const auto& palette = paletteOf (*this, manager);
    // formPanel is set by resized, which keeps the painted frame in line with the controls placed
    // inside it.
    const auto panel = formPanel.toFloat();
    g.setColour (palette.background.brighter (0.04f));
    g.fillRoundedRectangle (panel, 6.0f);
    g.setColour (palette.text.withAlpha ((juce::uint8) 0x2E));
    // Drawing half a pixel inward puts the one-pixel line wholly inside the panel.
    g.drawRoundedRectangle (panel.reduced (0.5f), 6.0f, 1.0f);
}

// Places a label and its control at the top of the area and shrinks the area by 33 pixels, the row
// plus its gap, so successive calls stack downward. The label column of 142 and a gap of 6 put
// each control 148 pixels in, the inset also used for rows without a label.
void KeywiseTransitionRuleEditor::layOutRow (juce::Rectangle<int>& area, LabelledRow& row, juce::Component& control, bool slider)
{
    auto line = area.removeFromTop (28);
    area.removeFromTop (5);
    auto labelColumn = line.removeFromLeft (142);

    // A help button takes its 24 pixels and a gap of 3 from the label column, so the controls stay
    // aligned whether or not a row has one.
    if (row.help != nullptr)
    {
        row.help->setBounds (labelColumn.removeFromRight (24).reduced (1));
        labelColumn.removeFromRight (3);
    }

    row.label.setBounds (labelColumn);
    line.removeFromLeft (6);
    control.setBounds (slider ? line.withTrimmedRight (6) : line);
}

// Shares one line among the toggles in proportion to their text length, with two characters added
// for padding. Names of 1, 2 and 1 characters weigh 3, 4 and 3; on a line of 101 pixels they get
// 30, 40 and 31.
void KeywiseTransitionRuleEditor::layOutToggles (juce::Rectangle<int>& area, juce::Button* const* toggles, int count)
{
    auto line = area.removeFromTop (24).withTrimmedLeft (148);
    area.removeFromTop (5);

    int weightTotal = 0;

    for (int i = 0; i < count; ++i)
        weightTotal += toggles[i]->getButtonText().length() + 2;

    const auto width = line.getWidth();
    int x = line.getX();

    for (int i = 0; i < count; ++i)
    {
        // The last toggle takes whatever is left, so the pixels lost to integer division do not
        // leave a gap at the right edge.
        const auto w = i == count - 1 ? line.getRight() - x
                                      : width * (toggles[i]->getButtonText().length() + 2) / juce::jmax (1, weightTotal);
        toggles[i]->setBounds (juce::Rectangle<int> (x, line.getY(), w, line.getHeight()).reduced (1, 0));
        x += w;
    }
}

void KeywiseTransitionRuleEditor::resized()
{
    // Space is cut from the rectangles in sequence, so the order of the statements decides the
    // position of each control. Moving one shifts everything cut after it.
    auto content = getLocalBounds().reduced (14);

    auto header = content.removeFromTop (42);
    cancelButton.setBounds (header.removeFromLeft (100).reduced (0, 4));
    saveButton.setBounds (header.removeFromRight (110).reduced (0, 4));
    header.removeFromLeft (10);
    header.removeFromRight (10);
    titleLabel.setBounds (header.removeFromTop (24));
    subtitleLabel.setBounds (header);

    content.removeFromTop (10);
    formPanel = content;
    auto panel = content.reduced (14);

    auto nameRow = panel.removeFromTop (30);
    nameLabel.setBounds (nameRow.removeFromLeft (76));
    nameEditor.setBounds (nameRow);
    panel.removeFromTop (6);
    summaryLabel.setBounds (panel.removeFromTop (34));
    panel.removeFromTop (8);

    auto listColumn = panel.removeFromLeft (panel.getWidth() * 44 / 100);
    panel.removeFromLeft (14);

    // Leaves 38 pixels for the buttons below, but keeps the list at 100 or more while the column
    // has that much. A column of 300 gives 262, one of 120 gives 100, and one of 80 gives the list
    // all 80.
    clauseList.setBounds (listColumn.removeFromTop (juce::jmin (listColumn.getHeight(), juce::jmax (100, listColumn.getHeight() - 38))));
    listColumn.removeFromTop (6);
    newButton.setBounds (listColumn.removeFromLeft (126));
    listColumn.removeFromLeft (6);
    removeButton.setBounds (listColumn.removeFromLeft (82));

    auto form = panel;
    // Gives layOutToggles plain pointers for both array sizes. For modes the last six entries stay
    // null, so the count passed along must match the real number of toggles. The temporary array
    // lives until the end of the call that uses its data pointer.
    auto togglePointers = [] (auto& toggles) {
        std::array<juce::Button*, 12> pointers {};

        for (size_t i = 0; i < toggles.size(); ++i)
            pointers[i] = toggles[i].get();

        return pointers;
    };

    layOutRow (form, sourceModeRow, sourceModeCombo, false);
    if (sourceModeCombo.getSelectedId() == selectedSetId)
        layOutToggles (form, togglePointers (sourceModeToggles).data(), 6);

    layOutRow (form, destinationModeRow, destinationModeCombo, false);
    if (destinationModeCombo.getSelectedId() == selectedSetId)
        layOutToggles (form, togglePointers (destinationModeToggles).data(), 6);

    // Optional rows take space only when their choice is active, so the rows below move up when
    // they are hidden.
    if (destinationModeCombo.getSelectedId() == relativeModeId)
    {
        layOutRow (form, modeStepsRow, modeStepsSlider, true);
        wrapToggle.setBounds (form.removeFromTop (24).withTrimmedLeft (148));
        form.removeFromTop (5);
    }

    layOutRow (form, sourceTonicRow, sourceTonicCombo, false);
    if (sourceTonicCombo.getSelectedId() == selectedSetId)
        layOutToggles (form, togglePointers (sourceRootToggles).data(), 12);

    layOutRow (form, destinationTonicRow, destinationTonicCombo, false);
    if (destinationTonicCombo.getSelectedId() == selectedSetId)
        layOutToggles (form, togglePointers (destinationRootToggles).data(), 12);

    if (destinationTonicCombo.getSelectedId() == relativeTonicId)
    {
        layOutRow (form, relationshipRow, relationshipCombo, false);

        // Id 2, Same tonic, has no step count, so its slider row is left out here just as
        // updateControls hides it.
        if (relationshipCombo.getSelectedId() != 2)
            layOutRow (form, relativeStepsRow, relativeStepsSlider, true);

        exampleLabel.setBounds (form.removeFromTop (24).withTrimmedLeft (148));
        form.removeFromTop (5);
    }

    // The Add button and the footer follow the last row in use and take what remains, so the
    // footer shrinks as more optional rows open.
    form.removeFromTop (4);
    addButton.setBounds (form.removeFromTop (28).removeFromRight (150));
    form.removeFromTop (8);
    footerLabel.setBounds (form);
}
