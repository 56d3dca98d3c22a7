/*
 * Shows and lays out a Mix's planning settings: transition rules and BPM limits in the left panel,
 * key and search options in a scrolling right panel. The controls are created once with their
 * fixed texts, choices and ranges; refreshSettingsPage then copies the values of the host's
 * working document into them and can be run again after a change. It also lays the page out,
 * because the BPM strategy decides which rows exist. While controls are being filled, the updating
 * flag is true. The rule list gets its profile, accent colour and font from this page.
 */
#include "KeywiseMixSettingsPage.h"

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseSettingOptions.h"
#include "PluginEmbeddedFonts.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"

#include <cmath>

namespace
{
// The layout treats a rectangle as a cursor: each call cuts a strip off and leaves the rest in
// area. Asking for 28 when 20 are left gives 20 and leaves nothing, so controls that no longer fit
// become empty.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); }
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int width) { return area.removeFromLeft (juce::jmin (width, area.getWidth())); }
juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int width) { return area.removeFromRight (juce::jmin (width, area.getWidth())); }

// Sets a named marker such as "muted", "accent" or "wordWrap" on a component, so its look can be
// chosen by role and not by a colour fixed here.
void setFlag (juce::Component& component, const char* property) { component.getProperties().set (property, true); }
} // namespace

KeywiseMixSettingsPage::KeywiseMixSettingsPage (Host& hostToUse, PluginLookAndFeelManager& lookAndFeelManager)
    : host (hostToUse), manager (lookAndFeelManager)
{
    setRepaintsOnMouseActivity (false);
    // The controls get their fixed setup before the handlers are attached. The Mix's values are
    // not part of buildControls; they arrive with refreshSettingsPage.
    buildControls();
    wireHandlers();
}

KeywiseMixSettingsPage::~KeywiseMixSettingsPage() = default;

// The local helpers below each set up one kind of control and add it to the page. Texts that
// depend on the Mix start empty here and are filled by the refresh.
void KeywiseMixSettingsPage::buildControls()
{
    auto label = [this] (juce::Label& l, const juce::String& text, juce::Font font, const char* flag = nullptr) {
        l.setText (text, juce::dontSendNotification);
        l.setFont (font);

        if (flag != nullptr)
            setFlag (l, flag);

        addAndMakeVisible (l);
    };
    auto button = [this] (juce::Button& b, const juce::String& tooltip) {
        b.setTooltip (tooltip);
        addAndMakeVisible (b);
    };
    auto note = [&label, this] (juce::Label& l, const juce::String& text) {
        label (l, text, manager.getRegularFont (13.0f), "muted");
        l.setJustificationType (juce::Justification::topLeft);
    };
    auto slider = [this] (juce::Slider& s, double maximum, const juce::String& title) {
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        // The slider has no text box of its own; the number beside it is a separate label, which
        // showBpmAllowance keeps in step. The step of 1.0 limits the allowance to whole BPM.
        s.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        s.setRange (0.0, maximum, 1.0);
        s.setTitle (title);
        s.textFromValueFunction = [] (double value) { return juce::String (juce::roundToInt (value)) + " BPM"; };
        addAndMakeVisible (s);
    };

    label (settingsTitleLabel, "MIX  /  SETTINGS", manager.getLabelFont (20.0f));
    settingsTitleLabel.setJustificationType (juce::Justification::centredRight);
    label (settingsIntroLabel, "Configure the planning rules saved with this Mix.", manager.getRegularFont (13.0f), "muted");
    settingsIntroLabel.setJustificationType (juce::Justification::centredRight);
    button (backToMixButton, "Return to the Mix tracklist");
    button (resetSettingsButton, "Restore factory planning settings for this Mix without changing its tracklist or details");
    button (settingsPresetsButton, "Save, apply, and manage presets for this Mix's complete planning settings");

    label (transitionProfileLabel, "Transition profile", manager.getLabelFont (16.0f));
    button (ruleHelpButton, "Explain rule priority and editing");
    label (ruleCountLabel, {}, manager.getRegularFont (10.5f), "accent");
    label (presetLabel, "Preset", manager.getRegularFont (13.0f));
    button (transitionPresetButton, "Browse factory and user transition presets, or save this Mix's profile for reuse");
    button (resetRulesButton, "Restore the General Purpose transition preset");
    addAndMakeVisible (ruleList);
    button (addRuleButton, "Add a relation rule");
    button (editRuleButton, "Edit the selected relation rule in the Rule Builder");
    button (disableRuleButton, "Enable or disable the selected relation rules");
    button (moreRulesButton, "Duplicate or delete transition rules");

    label (bpmMatchingLabel, "BPM matching", manager.getRegularFont (13.0f));

    // Item ids are the strategy plus one, because a JUCE combo box reserves id 0 for no selection.
    // Strategies 0 to 3 become ids 1 to 4, and the refresh selects with the same offset.
    for (int strategy = 0; strategy <= 3; ++strategy)
        bpmStrategyCombo.addItem (bpmStrategyLabel (strategy), strategy + 1);

    addAndMakeVisible (bpmStrategyCombo);
    button (halfDoubleToggle, "Also offer tracks whose authoritative BPM is half or double the Mix BPM. The ratio changes "
                              "matching only; it does not alter stored BPM or playback speed.");
    label (pitchRangeLabel, "Pitch range", manager.getRegularFont (13.0f));
    pitchRangeLabel.setTooltip ("Allow up to this many semitones of speed-induced pitch change. Each track uses the allowed "
                                "adjustment closest to the Mix BPM; ties prefer less pitch change.");

    for (auto* pitch : { &pitchOneButton, &pitchTwoButton })
    {
        // As a radio group under one parent, switching one button on switches the other off, and
        // clicking the lit one leaves it on. The group id must not be reused for other buttons on
        // this page.
        pitch->setClickingTogglesState (true);
        pitch->setRadioGroupId (53);
    }

    pitchOneButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    pitchTwoButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    button (pitchOneButton, "Allow speed-induced pitch changes up to one semitone in either direction.");
    button (pitchTwoButton, "Allow speed-induced pitch changes up to two semitones in either direction, including "
                            "one-semitone changes.");

    // Builds one BPM allowance: title, value, slider and the two end labels. The maximum is passed
    // once and used for both the slider's range and its right-hand label, so the two cannot
    // disagree.
    auto allowance = [&label, &slider, this] (juce::Label& title, const juce::String& text, juce::Label& value,
                                              juce::Slider& s, int maximum, const juce::String& sliderTitle,
                                              juce::Label& minimumLabel, juce::Label& maximumLabel) {
        label (title, text, manager.getRegularFont (13.0f));
        label (value, {}, manager.getRegularFont (14.0f), "accent");
        value.setJustificationType (juce::Justification::centredRight);
        slider (s, (double) maximum, sliderTitle);
        label (minimumLabel, "0 = exact", manager.getRegularFont (13.0f), "muted");
        label (maximumLabel, juce::String (maximum), manager.getRegularFont (13.0f), "muted");
        maximumLabel.setJustificationType (juce::Justification::centredRight);
    };
    allowance (fromMixBpmLabel, "From Mix BPM", fromMixBpmValueLabel, fromMixBpmSlider, 12, "BPM allowance from Mix BPM",
               fromMixBpmMinLabel, fromMixBpmMaxLabel);
    allowance (betweenTracksLabel, "Between tracks", betweenTracksValueLabel, betweenTracksSlider, 3,
               "BPM allowance between tracks", betweenTracksMinLabel, betweenTracksMaxLabel);
    // The note stays empty until the refresh puts the chosen strategy's description in it. That
    // text can be long, hence the word wrap.
    note (pitchNoteLabel, {});
    setFlag (pitchNoteLabel, "wordWrap");

    label (mixOptionsLabel, "Mix options", getEmbeddedBoldFont (manager.getLabelFont (16.0f)));
    note (mixOptionsNoteLabel, "These options are saved with the active Mix.");
    const auto heading = getEmbeddedBoldFont (manager.getRegularFont (13.0f));
    label (keyDetectionLabel, "Key detection", heading);
    // Ids count up from 1 in list order and the refresh selects the stored value plus one, so the
    // order of these texts is tied to the stored numbers. A keyModel of 2 shows the third text;
    // moving an entry would give existing Mixes a wrong label. The same holds for the other lists
    // below.
    keyModelCombo.addItemList ({ "Benchmark-Guided Modal", "Benchmark Major/minor", "Chroma-Driven Modal" }, 1);
    addAndMakeVisible (keyModelCombo);
    note (keyModelNoteLabel, {});
    label (keyMatchingLabel, "Key matching", heading);
    keyMatchingCombo.addItemList ({ "Start / end keys", "Whole-track key" }, 1);
    addAndMakeVisible (keyMatchingCombo);
    button (allowedKeysButton, "Choose the roots and modes allowed at both halves of every Mix track");
    note (keyMatchingNoteLabel, {});
    label (keyChangeLabel, "Start / end key relationship", heading);
    keyChangeCombo.addItemList ({ "Require same start / end", "Prefer same start / end", "Allow either equally",
                                  "Prefer different start / end", "Require different start / end" },
                                1);
    addAndMakeVisible (keyChangeCombo);
    note (keyChangeNoteLabel, {});
    label (searchQualityLabel, "Search quality", heading);
    searchQualityCombo.addItemList ({ "Auto", "Optimal" }, 1);
    addAndMakeVisible (searchQualityCombo);
    note (searchQualityNoteLabel, {});
    label (keywiseDetailLabel, "Keywise detail", heading);
    button (rankingToggle, "Rerank accepted transitions by how strongly the full outgoing and incoming chroma "
                           "distributions support the accepted root/mode relationship");
    note (keyProfileNoteLabel, "Uses this Mix's contour and reference SPL.");

    // The helpers above added these controls to the page itself. Adding them to mixOptionsContent
    // moves them, since a component has one parent. A new Mix option must be listed here too:
    // resized places it in the content's coordinates, so left on the page it would appear in the
    // wrong place and would not scroll.
    juce::Component* mixOptions[] { &mixOptionsLabel, &mixOptionsNoteLabel, &keyDetectionLabel, &keyModelCombo,
                                    &keyModelNoteLabel, &keyMatchingLabel, &keyMatchingCombo, &allowedKeysButton,
                                    &keyMatchingNoteLabel, &keyChangeLabel, &keyChangeCombo, &keyChangeNoteLabel,
                                    &searchQualityLabel, &searchQualityCombo, &searchQualityNoteLabel, &keywiseDetailLabel,
                                    &rankingToggle, &keyProfileNoteLabel };

    for (auto* c : mixOptions)
        mixOptionsContent.addAndMakeVisible (c);

    // The false keeps the viewport from deleting the content, which is a member of this page.
    mixOptionsViewport.setViewedComponent (&mixOptionsContent, false);
    mixOptionsViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (mixOptionsViewport);
}

//==============================================================================
void KeywiseMixSettingsPage::paint (juce::Graphics& g)
{
    manager.paintPanel (g, getLocalBounds());

    // Both rectangles come from resized. Until the first layout they are empty and paintPanelBox
    // draws nothing.
    paintPanelBox (g, *this, leftPanel);
    paintPanelBox (g, *this, rightPanel);
}

// Takes the colours from the page it is given and uses no state of its own, so the allowed-keys
// page can draw its box with it as well.
void KeywiseMixSettingsPage::paintPanelBox (juce::Graphics& g, const juce::Component& page, juce::Rectangle<int> panel)
{
    if (panel.isEmpty())
        return;

    // Half a pixel inwards puts the one-pixel outline on pixel centres, so it stays sharp and
    // inside the panel.
    const auto area = panel.toFloat().reduced (0.5f);
    g.setColour (page.findColour (juce::ListBox::backgroundColourId));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (page.findColour (juce::ListBox::outlineColourId));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
}

void KeywiseMixSettingsPage::resized()
{
    // The rows of the left panel depend on the strategy, so a change of strategy needs a new
    // layout even when the page keeps its size.
    const auto strategy = match().bpmStrategy;
    auto content = getLocalBounds().reduced (14);

    auto header = takeTop (content, 42);
    auto headerButton = [&header] (juce::Component& c, int width) { c.setBounds (takeLeft (header, width).reduced (0, 4)); };
    headerButton (backToMixButton, 116);
    takeLeft (header, 10);
    headerButton (resetSettingsButton, 152);
    takeLeft (header, 10);
    // This button is as wide as its text needs plus 12, and the title and intro share what is left
    // of the header.
    headerButton (settingsPresetsButton, getTextButtonIdealWidth (settingsPresetsButton) + 12);
    takeLeft (header, 10);
    settingsTitleLabel.setBounds (takeTop (header, 24));
    settingsIntroLabel.setBounds (header);

    takeTop (content, 10);
    // The left panel gets 58 percent of the width without the gap. With 1010 pixels that is 580 on
    // the left, 10 for the gap and 420 on the right.
    leftPanel = takeLeft (content, (58 * (content.getWidth() - 10)) / 100);
    takeLeft (content, 10);
    rightPanel = content;

    auto left = leftPanel.reduced (14);
    auto row = takeTop (left, 26);
    ruleHelpButton.setBounds (takeRight (row, 26).reduced (1));
    takeRight (row, 4);
    transitionProfileLabel.setBounds (row);
    ruleCountLabel.setBounds (takeTop (left, 20));
    takeTop (left, 6);
    row = takeTop (left, 30);
    presetLabel.setBounds (takeLeft (row, 62));
    takeLeft (row, 8);
    resetRulesButton.setBounds (takeRight (row, getTextButtonIdealWidth (resetRulesButton) + 12));
    takeRight (row, 6);
    transitionPresetButton.setBounds (row);
    takeTop (left, 8);

    // The height kept free below the rule list. The gap, buttons, gap, strategy row and gap take 6
    // + 28 + 12 + 30 + 6 = 82, and 20 more for the note make 102. The pitch row with its gap adds
    // 30, the allowance block with 6 to spare adds 70. These numbers must follow any change to the
    // rows below.
    const auto below = (strategy == KeywiseBpmStrategy::pitchShift ? 132 : 102) + (strategy != KeywiseBpmStrategy::none ? 70 : 0);
    // The list takes what the rows below leave, between 120 and 274 pixels. With pitch shift and
    // 450 left, 450 - 202 gives a list of 248 and a note of 26. In a low panel the list keeps its
    // 120 and the rows below are squeezed instead; in a tall one the surplus goes to the note.
    ruleList.setBounds (takeTop (left, juce::jmin (left.getHeight(), juce::jlimit (120, 274, left.getHeight() - below))));
    takeTop (left, 6);

    row = takeTop (left, 28);
    // Three gaps of 6 make the 18. The fourth button takes the rest of the row and with it the
    // pixels lost in the division: a row of 401 gives 95, 95, 95 and 98.
    const auto buttonWidth = (row.getWidth() - 18) / 4;

    for (auto* b : { &addRuleButton, &editRuleButton, &disableRuleButton })
    {
        b->setBounds (takeLeft (row, buttonWidth));
        takeLeft (row, 6);
    }

    moreRulesButton.setBounds (row);
    takeTop (left, 12);

    row = takeTop (left, 30);
    bpmMatchingLabel.setBounds (takeLeft (row, 130));
    takeLeft (row, 8);

    // Without a BPM strategy the toggle is hidden by the refresh, so the combo box takes the whole
    // rest of the row.
    if (strategy != KeywiseBpmStrategy::none)
    {
        const auto textWidth = (int) std::ceil (manager.getLabelFont (13.0f).getStringWidthFloat (halfDoubleToggle.getButtonText()));
        halfDoubleToggle.setBounds (takeRight (row, textWidth + 36));
        takeRight (row, 8);
    }

    bpmStrategyCombo.setBounds (row);
    takeTop (left, 6);

    // This row exists for pitch shift alone. Its 24 + 6 pixels are the difference between 132 and
    // 102 in the height calculation above.
    if (strategy == KeywiseBpmStrategy::pitchShift)
    {
        row = takeTop (left, 24);
        pitchRangeLabel.setBounds (takeLeft (row, 130));
        takeLeft (row, 8);
        pitchOneButton.setBounds (takeLeft (row, row.getWidth() / 2));
        pitchTwoButton.setBounds (row);
        takeTop (left, 6);
    }

    if (strategy != KeywiseBpmStrategy::none)
    {
        // Of the 64 pixels, 22 go to the title and value, 24 to the slider and the last 18 to the
        // end labels. A width of 410 splits into two columns of 200 with 10 between them.
        auto block = takeTop (left, 64);
        auto leftColumn = takeLeft (block, (block.getWidth() - 10) / 2);
        takeLeft (block, 10);

        auto placeColumn = [] (juce::Rectangle<int> column, juce::Label& title, juce::Label& value, juce::Slider& slider,
                               juce::Label& minimum, juce::Label& maximum) {
            auto top = takeTop (column, 22);
            value.setBounds (takeRight (top, 70));
            title.setBounds (top);
            slider.setBounds (takeTop (column, 24));
            minimum.setBounds (takeLeft (column, 100));
            maximum.setBounds (column);
        };
        placeColumn (leftColumn, fromMixBpmLabel, fromMixBpmValueLabel, fromMixBpmSlider, fromMixBpmMinLabel, fromMixBpmMaxLabel);
        placeColumn (block, betweenTracksLabel, betweenTracksValueLabel, betweenTracksSlider, betweenTracksMinLabel,
                     betweenTracksMaxLabel);
    }

    // The note gets all the height that remains, so it is the first to shrink when the panel gets
    // low.
    pitchNoteLabel.setBounds (left);

    // The Mix options keep their sizes; a panel lower than they are scrolls.
    const auto visible = rightPanel.reduced (14);
    // The sum mirrors the strips taken below: the heading with its note, four options of 74, then
    // the detail rows, 412 in all. When a strip changes, this must change with it, or the last
    // rows are cut off or the panel scrolls without need.
    constexpr int optionsHeight = 26 + 20 + 6 + 4 * (20 + 28 + 20 + 6) + 20 + 22 + 2 + 20;
    const auto scrolls = visible.getHeight() < optionsHeight;
    mixOptionsViewport.setBounds (visible);
    // When the content scrolls, its width leaves room for the bar and 4 pixels, so the bar covers
    // no control. A visible height of 380 gives content 412 high that scrolls; a height of 500
    // gives content of 500, which fits exactly.
    mixOptionsContent.setSize (juce::jmax (0, visible.getWidth() - (scrolls ? mixOptionsViewport.getScrollBarThickness() + 4 : 0)),
                               juce::jmax (visible.getHeight(), optionsHeight));

    // From here on the coordinates are those of the scrolled content, starting at 0, 0, and not
    // those of the page.
    auto right = mixOptionsContent.getLocalBounds();
    mixOptionsLabel.setBounds (takeTop (right, 26));
    mixOptionsNoteLabel.setBounds (takeTop (right, 20));
    takeTop (right, 6);

    // Places one option of 74 pixels and moves the cursor past it. An extra control takes 154
    // pixels at the right end of the control row; of the calls below, key matching is the one that
    // passes one, the allowed-keys button.
    auto option = [&right] (juce::Component& title, juce::Component& control, juce::Component& noteLabel, juce::Component* extra) {
        title.setBounds (takeTop (right, 20));
        auto controlRow = takeTop (right, 28);

        if (extra != nullptr)
        {
            extra->setBounds (takeRight (controlRow, 154));
            takeRight (controlRow, 6);
        }

        control.setBounds (controlRow);
        noteLabel.setBounds (takeTop (right, 20));
        takeTop (right, 6);
    };
    option (keyDetectionLabel, keyModelCombo, keyModelNoteLabel, nullptr);
    option (keyMatchingLabel, keyMatchingCombo, keyMatchingNoteLabel, &allowedKeysButton);
    option (keyChangeLabel, keyChangeCombo, keyChangeNoteLabel, nullptr);
    option (searchQualityLabel, searchQualityCombo, searchQualityNoteLabel, nullptr);
    keywiseDetailLabel.setBounds (takeTop (right, 20));
    rankingToggle.setBounds (takeTop (right, 22));
    takeTop (right, 2);
    keyProfileNoteLabel.setBounds (right);
}

//==============================================================================
void KeywiseMixSettingsPage::refreshSettingsPage()
{
    // Marks the page as filling itself until the function returns. The setter restores the earlier
    // value, so when refreshBpmLimits sets the flag again inside this function, it goes back to
    // true there and the rest of the fill is still covered.
    const juce::ScopedValueSetter<bool> filling (updating, true);
    const auto editable = isEditable();
    const auto& document = host.getWorkingDocument();
    const auto& settings = document.settings;
    const auto& m = settings.match;
    const auto& rules = m.transitionProfile.rules;

    settingsIntroLabel.setText ("Configure the planning rules saved with this Mix.", juce::dontSendNotification);
    ruleCountLabel.setText (juce::String (m.transitionProfile.enabledRuleCount()) + " ENABLED  /  " + juce::String ((int) rules.size())
                                + " RULES",
                            juce::dontSendNotification);
    transitionPresetButton.setEnabled (editable);
    transitionPresetButton.setButtonText (host.getTransitionPresetLabel());
    transitionPresetButton.setTooltip ("Browse factory and user transition presets, or save this Mix's profile for reuse");
    // Reset is offered only when the settings differ from default-constructed ones, so it cannot
    // be pressed without effect.
    resetSettingsButton.setEnabled (editable && settings != KeywiseMixSettings());
    // Whether presets can be browsed is the host's decision and does not depend on the Mix being
    // editable.
    settingsPresetsButton.setEnabled (host.canBrowseSettingsPresets());

    // The remembered selection follows the rules; a vanished selection falls back to the first rule.
    juce::StringArray kept;

    for (auto& id : selectedRuleIds)
        if (std::any_of (rules.begin(), rules.end(), [&id] (const KeywiseRelationRule& rule) { return rule.id == id; }))
            kept.add (id);

    if (kept.isEmpty() && ! rules.empty())
        kept.add (rules.front().id);

    // Rules are remembered by id because rows shift when rules are added, moved or deleted. With
    // rules a and b selected and b deleted, a stays selected wherever its row is now. With no
    // rules at all the selection is empty.
    selectedRuleIds = kept;

    ruleList.setEnabled (editable);
    // The list has to take in the new number of rows before rows can be selected in it, so the
    // selection is restored after this call and the buttons are updated last.
    ruleList.updateContent();
    restoreRuleSelection();
    updateRuleButtons();
    addRuleButton.setEnabled (editable);
    moreRulesButton.setEnabled (editable);
    // Compares the whole profile with the General Purpose one, so the button is disabled when
    // restoring it would change nothing.
    resetRulesButton.setEnabled (editable && m.transitionProfile != generalPurposeTransitionProfile());

    const auto strategy = m.bpmStrategy;
    bpmStrategyCombo.setEnabled (editable);
    // The values are set without notifications, here and in the controls below, so showing a
    // stored value is not taken for a choice by the user.
    bpmStrategyCombo.setSelectedId (strategy + 1, juce::dontSendNotification);
    halfDoubleToggle.setVisible (strategy != KeywiseBpmStrategy::none);
    halfDoubleToggle.setEnabled (editable);
    halfDoubleToggle.setToggleState (m.includeHalfDoubleTime, juce::dontSendNotification);

    for (auto* c : std::initializer_list<juce::Component*> { &pitchRangeLabel, &pitchOneButton, &pitchTwoButton })
    {
        c->setVisible (strategy == KeywiseBpmStrategy::pitchShift);
        c->setEnabled (editable);
    }

    // Each button compares with the stored number by itself, so a value other than 1 or 2 lights
    // neither.
    pitchOneButton.setToggleState (m.pitchShiftMaximumSemitones == 1, juce::dontSendNotification);
    pitchTwoButton.setToggleState (m.pitchShiftMaximumSemitones == 2, juce::dontSendNotification);
    pitchNoteLabel.setText (bpmStrategyOption (strategy).tooltip, juce::dontSendNotification);

    refreshBpmLimits();
    // The visible rows have just changed with the strategy, but the page's size has not, so JUCE
    // would not call this by itself. Without it, rows that were just shown would keep the bounds
    // of an earlier layout.
    resized();

    // A choice's combo box (item = value + 1) with its description as tooltip and note.
    auto fill = [editable] (juce::ComboBox& combo, juce::Label& noteLabel, int value, bool enabled, const juce::String& text) {
        // A control can be off for two reasons: the Mix is not editable, or the choice has no
        // meaning under the other settings. Its stored value and text are shown either way.
        combo.setEnabled (editable && enabled);
        combo.setSelectedId (value + 1, juce::dontSendNotification);
        combo.setTooltip (text);
        noteLabel.setText (text, juce::dontSendNotification);
    };
    // A value outside the list gives an empty note.
    auto note = [] (const juce::StringArray& notes, int value) { return juce::isPositiveAndBelow (value, notes.size()) ? notes[value] : juce::String(); };

    fill (keyModelCombo, keyModelNoteLabel, settings.keyModel, true, keyModelOption (settings.keyModel).tooltip);
    fill (keyMatchingCombo, keyMatchingNoteLabel, m.keyMatchingScope, true,
          note ({ "Uses outgoing second-half and incoming first-half keys.",
                  "Detects one key from duration-weighted full-track evidence." },
                m.keyMatchingScope));

    allowedKeysButton.setEnabled (editable);
    allowedKeysButton.setButtonText (getAllowedKeysSummary (m));
    allowedKeysButton.setTooltip (getAllowedKeysTooltip (m));

    // A start and end relationship needs two keys per track, which only split matching provides.
    // Under whole-track matching the combo box is disabled but still shows the stored policy, so
    // the choice is there again after switching back.
    const auto split = m.keyMatchingScope == KeywiseKeyMatchingScope::splitTrack;
    keyChangeLabel.setEnabled (split);
    fill (keyChangeCombo, keyChangeNoteLabel, settings.keyChangePolicy, split,
          split ? keyChangePolicyOption (settings.keyChangePolicy).tooltip
                : juce::String ("Not used: whole-track matching detects one key per track."));
    fill (searchQualityCombo, searchQualityNoteLabel, settings.searchMode, true,
          note ({ "Proves when practical; otherwise uses a timed anytime search.",
                  "Searches until the best possible mix is proven or you cancel." },
                settings.searchMode));

    keywiseDetailLabel.setEnabled (true);
    rankingToggle.setEnabled (editable);
    rankingToggle.setToggleState (m.useChromaDetailRanking, juce::dontSendNotification);
    rankingToggle.setTooltip ("Uses this Mix's contour and reference SPL.");
    keyProfileNoteLabel.setText ("Uses this Mix's contour and reference SPL.", juce::dontSendNotification);

    mixOptionsNoteLabel.setText ("These options are saved with the active Mix.", juce::dontSendNotification);
    // Rules can change while their number stays the same, for instance when one is disabled, so
    // the rows are redrawn in any case.
    ruleList.repaint();
}

// Updates the allowance controls alone: their visibility, tooltips and values. It sets the filling
// flag itself, so it can run by itself as well as within the full refresh. It does no layout, so a
// change of strategy needs the full refresh.
void KeywiseMixSettingsPage::refreshBpmLimits()
{
    const juce::ScopedValueSetter<bool> filling (updating, true);
    const auto& m = match();
    const auto editable = isEditable();
    // The tooltips name the BPM that the limits are measured on. Keylock uses the original BPM,
    // the other strategies the BPM after a pitch shift. With half and double time on, the text is
    // prefixed to say that the BPM is first normalized towards the target.
    auto basis = juce::String (m.bpmStrategy == KeywiseBpmStrategy::keylock ? "original rounded BPM before keylock"
                                                                            : "rounded effective BPM after any pitch shift");

    if (m.includeHalfDoubleTime)
        basis = "target-relative normalized " + basis;

    const auto visible = m.bpmStrategy != KeywiseBpmStrategy::none;

    for (auto* c : std::initializer_list<juce::Component*> { &fromMixBpmLabel, &fromMixBpmValueLabel, &fromMixBpmSlider,
                                                             &fromMixBpmMinLabel, &fromMixBpmMaxLabel, &betweenTracksLabel,
                                                             &betweenTracksValueLabel, &betweenTracksSlider,
                                                             &betweenTracksMinLabel, &betweenTracksMaxLabel })
        c->setVisible (visible);

    const auto fromTip = "Maximum difference above or below the Mix BPM, using each track's " + basis
                         + ". At Mix BPM 128, an allowance of 4 admits 124-132 BPM. 0 requires an exact match.";
    const auto betweenTip = "Maximum difference between consecutive tracks, using each track's " + basis
                            + ". An allowance of 3 admits 128 to 131 BPM, but not 128 to 132. 0 requires an exact match.";
    fromMixBpmSlider.setTooltip (fromTip);
    fromMixBpmLabel.setTooltip (fromTip);
    betweenTracksSlider.setTooltip (betweenTip);
    betweenTracksLabel.setTooltip (betweenTip);

    showBpmAllowance (editable, fromMixBpmSlider, fromMixBpmValueLabel, m.maximumBpmAdjustment);
    showBpmAllowance (editable, betweenTracksSlider, betweenTracksValueLabel, m.maximumBpmDifference);
}

// Sets a slider and its label from the same stored number. The label has to be written here
// because the slider is changed without a notification and so does not report the new value.
void KeywiseMixSettingsPage::showBpmAllowance (bool enabled, juce::Slider& slider, juce::Label& valueLabel, int value)
{
    slider.setEnabled (enabled);
    slider.setValue ((double) value, juce::dontSendNotification);
    valueLabel.setText (bpmAllowanceText (value), juce::dontSendNotification);
}

// Pads one-digit numbers with a space, so " 4 BPM" and "12 BPM" have the same number of
// characters.
juce::String KeywiseMixSettingsPage::bpmAllowanceText (int value)
{
    return juce::String (value).paddedLeft (' ', 2) + " BPM";
}

//==============================================================================
const KeywiseTransitionProfile& KeywiseMixSettingsPage::getRuleProfile() { return profile(); }

juce::Colour KeywiseMixSettingsPage::getRuleAccentColour()
{
    // The colour the look-and-feel gives "accent" labels, so ranks' states match the page's texts.
    if (auto* lookAndFeel = dynamic_cast<PluginLookAndFeel*> (&getLookAndFeel()))
    {
        // On a light palette the primary colour is darkened slightly, on a dark one it is used as
        // it is.
        const auto& palette = lookAndFeel->getPalette();
        return lookAndFeel->isLightPalette() ? palette.primary.darker (0.08f) : palette.primary;
    }

    // Reached when the component uses a look-and-feel of another class, which has no palette to
    // read; the colour of a switched-on text button serves as the accent.
    return findColour (juce::TextButton::buttonOnColourId);
}

// Fonts come from the same manager as the page's labels, so the rule rows match the text around
// them; the caller chooses just the height.
juce::Font KeywiseMixSettingsPage::getRuleFont (float height) { return manager.getRegularFont (height); }
