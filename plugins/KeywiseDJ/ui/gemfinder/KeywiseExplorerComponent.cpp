/*
 * Builds the page, lays it out and holds the target that ties its parts together.
 * setReferenceTrack starts a session from one Mix track; after that, mode buttons, the broaden and
 * narrow buttons and the circle change the state and then call refreshTarget. That one step renews
 * the texts, passes the chord to the host and requests candidates, so a change to the target must
 * be followed by it. The chord button and level slider affect the sound alone and go straight to
 * auditionTarget. The host is held by reference and is called even from the destructor, so it must
 * outlive the page.
 */
#include "KeywiseExplorerComponent.h"

#include "KeywiseCircleOfFifths.h"
#include "PluginEmbeddedFonts.h"

namespace
{
// One group number shared by the mode buttons makes JUCE switch the others off when one is turned
// on.
constexpr int modeRadioGroup = 41;

void setUpLabel (juce::Label& label, const juce::String& id, juce::Justification justification)
{
    label.setComponentID (id);
    label.setJustificationType (justification);
}
} // namespace

juce::Colour KeywiseExplorerComponent::brightenedBy (juce::Colour colour, float amount)
{
    // The distance to 255 shrinks, so white stays white and a non-negative amount cannot leave the
    // byte range. With amount 0.08, channel 0 becomes 255 - 236.1, rounded to 19.
    const auto channel = [amount] (juce::uint8 c) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) c) / (1.0f + amount)); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()), colour.getAlpha());
}

juce::Colour KeywiseExplorerComponent::darkenedBy (juce::Colour colour, float divisor)
{
    // Divisors of 1 or more keep the result within a byte; 200 divided by 2 gives 100.
    const auto channel = [divisor] (juce::uint8 c) { return (juce::uint8) juce::roundToInt ((float) c / divisor); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()), colour.getAlpha());
}

KeywiseExplorerComponent::KeywiseExplorerComponent (Host& hostToUse, juce::AudioParameterFloat& chordLevel)
    : host (hostToUse)
{
    // The fonts are made first because labels below use them, and the circle and the list rows
    // read them from the page when painting.
    auto& manager = host.getLookAndFeelManager();
    titleFont = manager.getLabelFont (20.0f);
    bodyFont = manager.getRegularFont (13.0f);
    smallFont = manager.getRegularFont (10.5f);

    // An opaque component gets nothing drawn behind it, so paint has to cover its whole area.
    setOpaque (true);

    titleLabel.setText ("MIX  /  GEM FINDER", juce::dontSendNotification);
    titleLabel.setFont (titleFont);
    setUpLabel (titleLabel, "title", juce::Justification::centredRight);

    referenceLabel.getProperties().set ("muted", true);
    setUpLabel (referenceLabel, "reference", juce::Justification::centredRight);

    backButton.setComponentID ("back");
    backButton.setTooltip ("Return to the Mix without changing its tracklist");
    backButton.onClick = [this] { host.close(); };

    summaryLabel.setFont (getEmbeddedBoldFont (bodyFont));
    summaryLabel.getProperties().set ("accent", true);
    setUpLabel (summaryLabel, "summary", juce::Justification::centred);

    for (size_t i = 0; i < modeButtons.size(); ++i)
    {
        // Button i stands for entry i of canonicalKeyModeOrder, here and in updateModeButtons. The
        // mode is captured by value, since the loop variable is gone when the click comes.
        const int mode = canonicalKeyModeOrder[i];
        auto button = std::make_unique<KeywiseTextButton> (juce::String());
        button->setComponentID ("mode" + juce::String (mode));
        // In a radio group, clicking the button that is already on leaves it on; the click still
        // arrives, and selectMode ignores it.
        button->setClickingTogglesState (true);
        button->setRadioGroupId (modeRadioGroup, juce::dontSendNotification);
        button->onClick = [this, mode] { selectMode (mode); };
        modeButtons[i] = std::move (button);
    }

    setUpLabel (descriptionLabel, "description", juce::Justification::centredLeft);

    fewerButton.setComponentID ("fewer");
    fewerButton.setTooltip ("Broaden one step: exact key to same-root chord matches, then remove one non-root chord tone");
    // Label, chord and search are renewed only if the target reports that the step changed
    // something.
    fewerButton.onClick = [this] { if (target.broaden()) refreshTarget(); };

    moreButton.setComponentID ("more");
    moreButton.setTooltip ("Narrow one step: restore one chord tone, then require the exact selected root and mode");
    moreButton.onClick = [this] { if (target.narrow()) refreshTarget(); };

    chordButton.setComponentID ("chord");
    chordButton.setClickingTogglesState (true);
    chordButton.setTooltip ("Sustain the highlighted notes over Mix-track and candidate playback");
    // JUCE flips the toggle before it calls onClick, so the state read here is already the wanted
    // one.
    chordButton.onClick = [this] { setChordSustained (chordButton.getToggleState()); };

    chordLevelSlider.setComponentID ("chordLevel");
    chordLevelSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The text box is read-only, so the level is set by the slider or through the parameter.
    chordLevelSlider.setTextBoxStyle (juce::Slider::TextBoxRight, true, 92, 22);
    chordLevelSlider.setTextValueSuffix (" dB");
    chordLevelSlider.getProperties().set ("minRelative", true);
    chordLevelSlider.setTooltip ("Adjust the generated chord level relative to track playback");
    manager.applyToComponent (0, &chordLevelSlider);
    chordLevelAttachment = std::make_unique<juce::SliderParameterAttachment> (chordLevel, chordLevelSlider);
    // Assigned after the attachment has loaded the parameter's value, so that first update does
    // not call the host. Later changes, including ones made through the parameter, resend the
    // chord at the new level.
    chordLevelSlider.onValueChange = [this] { auditionTarget(); };

    listHeaderLabel.setText ("Potential gems", juce::dontSendNotification);
    listHeaderLabel.setFont (getEmbeddedBoldFont (manager.getLabelFont (16.0f)));
    listHeaderLabel.setTooltip ("Unused tracks matching the selected keywise target and current Mix transition rules; "
                                "Mix groups and exclusions do not hide candidates");
    setUpLabel (listHeaderLabel, "listHeader", juce::Justification::centredLeft);

    countLabel.getProperties().set ("muted", true);
    setUpLabel (countLabel, "count", juce::Justification::centredRight);

    candidateList.setModel (this);
    // paintListBoxItem places its two text lines by fixed offsets that rely on this height.
    candidateList.setRowHeight (54);
    candidateList.setOutlineThickness (1);

    playMixTrackButton.setComponentID ("playMixTrack");
    playMixTrackButton.setTooltip ("Play the current Mix track while the generated chord remains sustained");
    // The reference is read at the time of the click, from the property that setReferenceTrack
    // last stored.
    playMixTrackButton.onClick = [this] { host.audition (referenceLabel.getProperties()["reference"].toString()); };

    playCandidateButton.setComponentID ("playCandidate");
    playCandidateButton.setTooltip ("Play the selected candidate under the same sustained chord");
    playCandidateButton.onClick = [this] { playSelectedCandidate(); };

    addToMixButton.setComponentID ("addToMix");
    addToMixButton.onClick = [this] { addSelectedCandidate(); };

    // Nothing can be played or placed yet; updatePlacementControls enables the buttons once there
    // is a reference or a selection.
    for (auto* button : { &playMixTrackButton, &playCandidateButton, &addToMixButton })
        button->setEnabled (false);

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &referenceLabel, &backButton, &summaryLabel, &circle })
        addAndMakeVisible (child);

    for (auto& button : modeButtons)
        addAndMakeVisible (*button);

    for (auto* child : std::initializer_list<juce::Component*> { &descriptionLabel, &piano, &fewerButton, &moreButton,
                                                                 &chordButton, &chordLevelSlider, &listHeaderLabel,
                                                                 &countLabel, &candidateList, &playMixTrackButton,
                                                                 &playCandidateButton, &addToMixButton })
        addAndMakeVisible (child);

    // The texts of the invalid target; no candidates are asked for before a reference is set.
    updateTargetControls();
}

KeywiseExplorerComponent::~KeywiseExplorerComponent()
{
    // Stops a chord that would otherwise sound on after the page, with its stop button, is gone.
    setChordSustained (false);
    // The list box keeps a plain pointer to the page as its model. It is cleared while the page's
    // members still exist, so that the list cannot call back during their destruction.
    candidateList.setModel (nullptr);
    candidateList.updateContent();
}

void KeywiseExplorerComponent::setReferenceTrack (int position, const KeywiseTrackRecord& track,
                                                  const KeywiseModeRelation::State& outgoingKey)
{
    // Stored before refreshTarget, because the host's answer runs updatePlacementControls, which
    // reads the position.
    referencePosition = position;
    // Incoming and current parent start out equal, so the circle first shows one node as both.
    referenceParentRoot = selectedParentRoot = getParentMajorRoot (outgoingKey);
    selectedMode = outgoingKey.mode;
    // Uses the parent and mode set just above, so it cannot move up.
    setExactTargetOnParent();

    referenceLabel.setText ("After track " + juce::String (position + 1) + ": " + track.fileName + " | outgoing "
                                + host.getKeyDisplayName (outgoingKey),
                            juce::dontSendNotification);
    // The label shows just the file name; the play button needs the full reference, which is kept
    // here as a property.
    referenceLabel.getProperties().set ("reference", track.getReference());
    listHeaderLabel.setText ("Potential next gems", juce::dontSendNotification);

    // Done before the page is shown, so it appears with the new track's candidates and not with
    // the previous list.
    refreshTarget();
    setVisible (true);
    toFront (false);
}

void KeywiseExplorerComponent::setChordSustained (bool shouldSustain)
{
    chordSustained = shouldSustain;
    // Sent without notification, as this method is also reached from the button's own onClick and
    // would otherwise be triggered again.
    chordButton.setToggleState (shouldSustain, juce::dontSendNotification);
    chordButton.setButtonText (shouldSustain ? "Stop Chord" : "Play Chord");
    auditionTarget();
}

void KeywiseExplorerComponent::auditionTarget()
{
    // Called with the chord off as well: the false flag is what tells the host to stop, and
    // changing the target in silence starts no sound.
    host.setChordPreview (target.notes, target.root, chordSustained, (float) chordLevelSlider.getValue());
}

void KeywiseExplorerComponent::selectMode (int mode)
{
    // Choosing the current mode again keeps a broadened or edited note set, which
    // setExactTargetOnParent would discard.
    if (mode == selectedMode)
        return;

    selectedMode = mode;
    setExactTargetOnParent();
    refreshTarget();
}

void KeywiseExplorerComponent::setExactTargetOnParent()
{
    // A new parent or mode discards a broadened or hand-edited note set.
    target = KeywiseTarget::fromKey (keyFromCirclePosition (selectedParentRoot, selectedMode));
}

void KeywiseExplorerComponent::refreshTarget()
{
    // The candidate request comes last because the host calls setCandidates from within it; by
    // then the controls and the chord already match the new target.
    updateTargetControls();
    auditionTarget();
    host.refreshCandidates (target);
}

void KeywiseExplorerComponent::updateTargetControls()
{
    // Taken from the target, not from the selected parent: the target's root is the root of the
    // key itself, which can differ from its parent major.
    const KeywiseModeRelation::State key (target.root, target.mode);
    summaryLabel.setText ("Mix-track parent " + getRootName (referenceParentRoot) + " | Candidate incoming parent "
                              + getRootName (selectedParentRoot) + " | " + host.getKeyDisplayName (key) + " | "
                              + seventhChordName (key),
                          juce::dontSendNotification);
    descriptionLabel.setText (describeTarget (target), juce::dontSendNotification);

    fewerButton.setButtonText (target.exact ? "Broaden Match" : "Fewer Notes");
    // Once the notes are the full seventh chord but the match is not exact, no chord tone is left
    // to restore, so the next narrowing step is the exact key and the button says so.
    moreButton.setButtonText (! target.exact && target.notes == seventhChordNotes (key) ? "Exact Match" : "More Notes");
    // An exact target can be broadened; otherwise at least two notes are needed, so that one
    // remains after the step.
    fewerButton.setEnabled (target.exact || target.getNoteCount() > 1);
    moreButton.setEnabled (! target.exact);

    updateModeButtons();
    circle.repaint();
    piano.repaint();
}

void KeywiseExplorerComponent::updateModeButtons()
{
    for (size_t i = 0; i < modeButtons.size(); ++i)
    {
        const int mode = canonicalKeyModeOrder[i];
        // The names depend on the parent, so a new parent changes the key and chord on each button
        // while its mode stays the same.
        const auto key = keyFromCirclePosition (selectedParentRoot, mode);
        auto& button = *modeButtons[i];
        button.setButtonText (getModeDegreeNumeral (mode) + "  " + getModeName (mode) + "  |  " + seventhChordName (key));
        // No notification, so that showing the state does not act as a click. If selectedMode is
        // none of the six, all buttons end up off.
        button.setToggleState (mode == selectedMode, juce::dontSendNotification);
        button.setTooltip (host.getKeyDisplayName (key) + " in the " + getRootName (selectedParentRoot) + " parent key");
    }
}

void KeywiseExplorerComponent::paint (juce::Graphics& g)
{
    host.getLookAndFeelManager().paintPanel (g, getLocalBounds());
    auto& lookAndFeel = getLookAndFeel();

    // Both rectangles come from resized; taking the list box colours makes the panels match the
    // candidate list.
    for (const auto& panel : { targetPanel, candidatePanel })
    {
        g.setColour (lookAndFeel.findColour (juce::ListBox::backgroundColourId));
        g.fillRoundedRectangle (panel.toFloat(), 6.0f);
        g.setColour (lookAndFeel.findColour (juce::ListBox::outlineColourId));
        g.drawRoundedRectangle (panel.toFloat(), 6.0f, 1.0f);
    }
}

void KeywiseExplorerComponent::resized()
{
    // Every cut is clamped at 0 by juce::Rectangle's remove functions.
    auto content = getLocalBounds().reduced (14);
    // Of these 42 pixels the title takes 24 and the reference line the remaining 18, both to the
    // right of the back button.
    auto header = content.removeFromTop (42);
    backButton.setBounds (header.removeFromLeft (116).reduced (0, 4));
    header.removeFromLeft (10);
    titleLabel.setBounds (header.removeFromTop (24));
    referenceLabel.setBounds (header);

    content.removeFromTop (10);
    // A page 1000 wide leaves 972 after the border; 48 percent is 466, within 430 to 560, so the
    // candidate panel gets 972 - 466 - 10 = 496. The outer minimum matters when less than 430 is
    // available.
    const int targetWidth = juce::jmin (content.getWidth(), juce::jlimit (430, 560, content.getWidth() * 48 / 100));
    targetPanel = content.removeFromLeft (targetWidth);
    content.removeFromLeft (10);
    candidatePanel = content;

    auto area = targetPanel.reduced (12);
    summaryLabel.setBounds (area.removeFromTop (30));
    area.removeFromTop (5);
    // The circle and mode buttons take at most half of the remaining height, capped at 205, so the
    // piano and controls below keep their share.
    auto row = area.removeFromTop (juce::jmin (area.getHeight() / 2, 205));
    // Continuing the example, the area is 442 wide and 48 percent is 212, but the row height of
    // 205 limits the circle to 205. The limits come after the minimum of 150, so a low or narrow
    // row wins over it.
    const int circleWidth = juce::jmin (juce::jmax (150, area.getWidth() * 48 / 100), row.getHeight(), area.getWidth());
    circle.setBounds (row.removeFromLeft (circleWidth));
    row.removeFromLeft (8);
    // The 18 covers six gaps of 3. A row of 205 gives 187 / 7 = 26, so the six buttons and gaps
    // use 174 and about one share stays free below them.
    const int buttonHeight = juce::jmax (21, (row.getHeight() - 18) / 7);

    for (auto& button : modeButtons)
    {
        button->setBounds (row.removeFromTop (buttonHeight));
        row.removeFromTop (3);
    }

    area.removeFromTop (6);
    descriptionLabel.setBounds (area.removeFromTop (30));
    area.removeFromTop (4);
    // The 68 held back covers the rows below, 6 + 28 + 4 + 22 = 60, with 8 to spare. In a low
    // window the piano's minimum of 82 comes first and those rows shrink.
    piano.setBounds (area.removeFromTop (juce::jmax (82, area.getHeight() - 68)));
    area.removeFromTop (6);
    auto buttons = area.removeFromTop (28);
    fewerButton.setBounds (buttons.removeFromLeft (116));
    buttons.removeFromLeft (5);
    moreButton.setBounds (buttons.removeFromLeft (116));
    buttons.removeFromLeft (5);
    chordButton.setBounds (buttons);
    area.removeFromTop (4);
    chordLevelSlider.setBounds (area.removeFromTop (22));

    auto panel = candidatePanel.reduced (12);
    auto top = panel.removeFromTop (28);
    // A panel of 472 would allow 314, so the header is held to 240 and the count gets the other
    // 232.
    listHeaderLabel.setBounds (top.removeFromLeft (juce::jmin (panel.getWidth() * 2 / 3, 240)));
    countLabel.setBounds (top);
    panel.removeFromTop (5);
    // Cut from the bottom before the list is placed, so the list takes whatever height is left and
    // the buttons stay at the lower edge.
    auto bottom = panel.removeFromBottom (30);
    playMixTrackButton.setBounds (bottom.removeFromLeft (118));
    bottom.removeFromLeft (5);
    playCandidateButton.setBounds (bottom.removeFromLeft (128));
    addToMixButton.setBounds (bottom.removeFromRight (96));
    panel.removeFromBottom (8);
    candidateList.setBounds (panel);
}
