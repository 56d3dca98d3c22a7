/*
 * Edits the two bit sets that say which roots and modes a Mix's tracks may use. The sets live in
 * the host's working document and the page keeps no copy: refresh reads them into the toggles, and
 * a click goes through changeSet, which writes one bit back. Both changeSet and the two Enable All
 * buttons end in setAllowedKeys, which stops a running generation, refreshes the host and this
 * page, and commits the undo step. Each set must keep at least one bit.
 */
#include "KeywiseMixKeyFilterPage.h"

#include "KeywiseKey.h"
#include "PluginEmbeddedFonts.h"
#include "PluginLookAndFeelManager.h"

namespace
{
// Cuts a strip off the top and shrinks the area to what remains. When less height is left than
// asked for, the strip gets just that, so the lower parts of a small page end up empty.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); }

// One bit per root, bits 0 to 11, in the order of the root toggles.
constexpr uint16_t allRoots = 0x0FFF;
// One bit per mode, bits 0 to 5. The bits follow the mode index, not the toggle's position on the
// page.
constexpr uint8_t allModes = 0x3F;
} // namespace

KeywiseMixKeyFilterPage::KeywiseMixKeyFilterPage (KeywiseMixSettingsPage::Host& hostToUse, PluginLookAndFeelManager& lookAndFeelManager)
    : host (hostToUse), manager (lookAndFeelManager)
{
    setOpaque (true);
    setVisible (false);

    auto text = [this] (juce::Label& label, const juce::String& content, juce::Font font) {
        label.setText (content, juce::dontSendNotification);
        label.setFont (font);
        addAndMakeVisible (label);
    };
    auto hint = [&text, this] (juce::Label& label, const juce::String& content) {
        text (label, content, manager.getRegularFont (13.0f));
        label.getProperties().set ("muted", true); // the text colour at 0xD6
        label.setJustificationType (juce::Justification::topLeft);
        label.getProperties().set ("wordWrap", true);
    };

    text (title, "MIX  /  ALLOWED KEYS", getEmbeddedBoldFont (manager.getLabelFont (20.0f)));
    title.setJustificationType (juce::Justification::centredRight);
    text (subtitle, "Choose roots and modes independently for the complete Mix.", manager.getRegularFont (13.0f));
    subtitle.getProperties().set ("muted", true);
    subtitle.setJustificationType (juce::Justification::centredRight);
    backButton.setTooltip ("Return to Mix settings");
    backButton.onClick = [this] { if (onBackToSettings) onBackToSettings(); };
    addAndMakeVisible (backButton);
    text (summary, {}, getEmbeddedBoldFont (manager.getRegularFont (13.0f)));
    summary.getProperties().set ("accent", true);
    text (rootsHeading, "Allowed roots", getEmbeddedBoldFont (manager.getLabelFont (16.0f)));
    hint (rootsHint, "A track's start and end roots must both be enabled.");
    text (modesHeading, "Allowed modes", getEmbeddedBoldFont (manager.getLabelFont (16.0f)));
    hint (modesHint, "A track's start and end modes must both be enabled.");
    hint (footer, "The two filters are independent. For example, enabling only Eb permits Eb in any enabled mode; enabling "
                  "only dorian permits dorian in any enabled root. These are global track-eligibility constraints, not "
                  "transition rules.");

    rootsEnableAll.setTooltip ("Enable every root");
    modesEnableAll.setTooltip ("Enable every supported mode");
    addAndMakeVisible (rootsEnableAll);
    addAndMakeVisible (modesEnableAll);
    rootsEnableAll.onClick = [this] {
        // With the full set already stored there is nothing to change, and returning here avoids
        // an undo step without effect and a needless stop of the generation.
        if (host.getWorkingDocument().settings.match.allowedRoots == allRoots)
            return;

        host.getWorkingDocument().settings.match.allowedRoots = allRoots;
        setAllowedKeys();
    };
    modesEnableAll.onClick = [this] {
        if (host.getWorkingDocument().settings.match.allowedModes == allModes)
            return;

        host.getWorkingDocument().settings.match.allowedModes = allModes;
        setAllowedKeys();
    };

    // Makes one toggle and returns it for an OwnedArray, which takes ownership. Because clicking
    // toggles the state, the button has already flipped when onClick runs, and changeSet can read
    // the new state from it.
    auto toggle = [this] (const juce::String& name) {
        auto* button = new KeywiseTextButton (name);
        button->setClickingTogglesState (true);
        button->setTooltip ("Allow tracks whose start and end keys use " + name);
        addAndMakeVisible (button);
        return button;
    };

    for (int root = 0; root < 12; ++root)
        rootToggles.add (toggle (getRootName (root)))->onClick = [this, root] { rootClicked (root); };

    // Here i is the position on the page and modeWheelOrder[i] the mode index, so the second
    // toggle shows mode 4. The handler captures the position, and modeClicked translates it again.
    for (int i = 0; i < 6; ++i)
        modeToggles.add (toggle (Re3Key (0, modeWheelOrder[i]).getModeDisplayName()))->onClick = [this, i] { modeClicked (i); };
}

KeywiseMixKeyFilterPage::~KeywiseMixKeyFilterPage() = default;

void KeywiseMixKeyFilterPage::refresh()
{
    const auto& match = host.getWorkingDocument().settings.match;

    for (int root = 0; root < 12; ++root)
    {
        // Shifting the root's bit down to bit 0 isolates it: with allowedRoots 0x0009 just toggles
        // 0 and 3 are on. No notification is sent, so filling the toggles does not count as a
        // click and commits nothing.
        rootToggles[root]->setToggleState (((match.allowedRoots >> root) & 1) != 0, juce::dontSendNotification);
        rootToggles[root]->setEnabled (true);
    }

    for (int i = 0; i < 6; ++i)
    {
        modeToggles[i]->setToggleState (((match.allowedModes >> modeWheelOrder[i]) & 1) != 0, juce::dontSendNotification);
        modeToggles[i]->setEnabled (true);
    }

    // Enable All is available only while at least one of the known bits is missing; the mask keeps
    // other bits out of the comparison.
    rootsEnableAll.setEnabled ((match.allowedRoots & allRoots) != allRoots);
    modesEnableAll.setEnabled ((match.allowedModes & allModes) != allModes);
    summary.setText (KeywiseMixSettingsPage::getAllowedKeysSummary (match).toUpperCase() + " ENABLED", juce::dontSendNotification);
    summary.setTooltip (KeywiseMixSettingsPage::getAllowedKeysTooltip (match));
}

void KeywiseMixKeyFilterPage::rootClicked (int root) { changeSet (true, root, *rootToggles[root]); }

void KeywiseMixKeyFilterPage::modeClicked (int wheelIndex) { changeSet (false, modeWheelOrder[wheelIndex], *modeToggles[wheelIndex]); }

// Works out the new set from the toggle's state after the click, in int so that both widths share
// the code. Switching root 3 off in 0x0FFF clears 0x0008 and gives 0x0FF7; switching it on again
// sets the same bit.
void KeywiseMixKeyFilterPage::changeSet (bool roots, int bit, juce::Button& toggle)
{
    auto& match = host.getWorkingDocument().settings.match;
    const auto on = toggle.getToggleState();
    const auto current = roots ? (int) match.allowedRoots : (int) match.allowedModes;
    const auto next = on ? (current | (1 << bit)) : (current & ~(1 << bit));

    // Nothing has been stored at this point, so refusing an empty set needs no rollback. Putting
    // the toggle back without a notification keeps this handler from running again.
    if ((next & (roots ? allRoots : allModes)) == 0)
    {
        toggle.setToggleState (true, juce::dontSendNotification);
        host.showStatus (roots ? "At least one root must remain enabled" : "At least one mode must remain enabled");
        return;
    }

    if (roots)
        match.allowedRoots = (uint16_t) next;
    else
        match.allowedModes = (uint8_t) next;

    setAllowedKeys();
}

// Expects the new set to be in the working document already, since commitChange receives only the
// name of the step and the status text is built from the stored set. The generation is stopped
// before the refreshes and the commit.
void KeywiseMixKeyFilterPage::setAllowedKeys()
{
    host.stopGeneration();
    host.refreshMix (4);
    host.refreshMix (7);
    host.refreshMix (9);
    refresh();
    host.commitChange ("Change Allowed Keys");
    host.showStatus ("Allowed keys updated: " + KeywiseMixSettingsPage::getAllowedKeysSummary (host.getWorkingDocument().settings.match));
}

void KeywiseMixKeyFilterPage::paint (juce::Graphics& g)
{
    manager.paintPanel (g, getLocalBounds());
    KeywiseMixSettingsPage::paintPanelBox (g, *this, panel);
}

void KeywiseMixKeyFilterPage::resized()
{
    auto content = getLocalBounds().reduced (14);
    auto header = takeTop (content, 42);
    backButton.setBounds (header.removeFromLeft (juce::jmin (138, header.getWidth())).reduced (0, 4));
    header.removeFromLeft (juce::jmin (10, header.getWidth()));
    title.setBounds (takeTop (header, 24));
    subtitle.setBounds (header);
    takeTop (content, 10);
    panel = content;

    auto inner = panel.reduced (18);
    summary.setBounds (takeTop (inner, 28));
    takeTop (inner, 10);

    auto section = [&inner] (juce::Label& heading, juce::Button& enableAll, juce::Label& hintLabel) {
        auto row = takeTop (inner, 28);
        enableAll.setBounds (row.removeFromRight (juce::jmin (96, row.getWidth())));
        row.removeFromRight (juce::jmin (8, row.getWidth()));
        heading.setBounds (row);
        hintLabel.setBounds (takeTop (inner, 24));
        takeTop (inner, 6);
    };

    // Six columns with five gaps of 6 take 30 pixels off the width. At 400 wide a column is 61,
    // and the last one starts at 335 and takes the remaining 65, so the row ends flush with the
    // panel.
    const auto column = (inner.getWidth() - 30) / 6;
    auto placeRow = [&inner, column] (juce::OwnedArray<KeywiseTextButton>& toggles, int first, int top) {
        for (int i = 0; i < 6; ++i)
        {
            const auto x = inner.getX() + (column + 6) * i;
            const auto width = i == 5 ? inner.getRight() - x : column;
            toggles[first + i]->setBounds (x, top, juce::jmax (0, width), 32);
        }
    };

    section (rootsHeading, rootsEnableAll, rootsHint);
    // Two rows of 32 with a gap of 6 make 70, which is why the second row starts 38 below the
    // first.
    auto block = takeTop (inner, 70);
    placeRow (rootToggles, 0, block.getY());
    placeRow (rootToggles, 6, block.getY() + 38);
    takeTop (inner, 20);
    section (modesHeading, modesEnableAll, modesHint);
    placeRow (modeToggles, 0, takeTop (inner, 32).getY());
    takeTop (inner, 24);
    footer.setBounds (inner);
}
