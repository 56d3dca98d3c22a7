// Reference cases of labels, combo boxes and popup menus.

#include "LookAndFeelCaseHelpers.h"

namespace lookandfeelcases
{
namespace
{
// The cases below fill this positionally (text, flags, enabled, edit, forced, background,
// outline), so a field added or moved in the middle changes what existing rows mean. Trailing
// fields left out of a row keep the defaults given here.
struct LabelSpec
{
    juce::String text = "Deep House Selection";
    std::vector<const char*> flags { "themed" };
    bool enabled = true, edit = false;
    int forced = 0;
    // A default juce::Colour is fully transparent, which labelCase reads as "not given".
    juce::Colour background, outline;
};

// The spec is captured by value because the label is built later, when the case is rendered, and
// again for each further render. The caller's temporary is gone by then.
LookAndFeelReferenceCase labelCase (const char* name, int w, int h, LabelSpec spec)
{
    return componentCase (name, w, h, 1, [spec, w, h] (PluginLookAndFeelManager& manager) -> std::unique_ptr<juce::Component> {
        auto label = std::make_unique<juce::Label> (juce::String(), spec.text);

        for (auto* flag : spec.flags)
            label->getProperties().set (flag, true);

        label->setEnabled (spec.enabled);
        label->setEditable (spec.edit);

        // A colour set on a component counts as specified even when it is transparent and would
        // then hide the look-and-feel's own, so an absent one is not set at all.
        if (! spec.background.isTransparent())
            label->setColour (juce::Label::backgroundColourId, spec.background);

        if (! spec.outline.isTransparent())
            label->setColour (juce::Label::outlineColourId, spec.outline);

        PluginDrawState::force (*label, spec.forced);

        if (spec.edit)
        {
            // The editor takes the label's font and size when it opens.
            manager.applyToComponent (1, label.get());
            // componentCase applies the look and sets the bounds only after this function has
            // returned, too late for an editor opened here. Its later setBounds asks for the same
            // w and h, so the open editor keeps its layout.
            label->setSize (w, h);
            label->showEditor();
        }

        return label;
    });
}

// A rotary slider's read-out, hovered: only a faint tint, no field.
LookAndFeelReferenceCase sliderTextBoxCase()
{
    return componentCase ("label slider text box hot", 110, 130, 0, [] (PluginLookAndFeelManager&) -> std::unique_ptr<juce::Component> {
        auto slider = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 22);
        slider->setRange (0.0, 1.0);
        // With two decimals the value 0.4 set below reads "0.40".
        slider->setNumDecimalPlacesToDisplay (2);
        slider->setValue (0.4, juce::dontSendNotification);

        for (auto* child : slider->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                PluginDrawState::force (*label, PluginDrawState::forceMouseOver);

        return slider;
    });
}

// selected is an item id, not an index. The list is added with ids from 1, so the default 2 shows
// "Open Key", and 0 leaves the box without a selection.
struct ComboSpec
{
    int selected = 2;
    bool enabled = true, pressed = false, highlight = false;
    int forced = 0;
};

// Built on drawnCase rather than componentCase, because the pressed flag has to be handed to
// drawComboBox as an argument. The lambda therefore repeats in order what painting the box would
// do: background, placeholder text, then the children.
LookAndFeelReferenceCase comboCase (const char* name, ComboSpec spec)
{
    return drawnCase (name, 180, 28, [spec] (juce::Graphics& g, PluginLookAndFeelManager& manager) {
        juce::ComboBox box;

        if (spec.highlight)
            box.getProperties().set ("highlight", true);

        manager.applyToComponent (1, &box);
        box.addItemList ({ "Camelot", "Open Key", "Musical" }, 1);
        box.setTextWhenNothingSelected ("Choose a key notation");
        box.setSelectedId (spec.selected, juce::dontSendNotification);
        box.setEnabled (spec.enabled);
        PluginDrawState::force (box, spec.forced);
        // Sizing the box lays out its child label, whose position the loop at the end uses, so it
        // has to come before any drawing.
        box.setBounds (0, 0, 180, 28);

        // The pressed state lives inside the box; the painter is given it the way the box would.
        auto& lookAndFeel = box.getLookAndFeel();
        // The button area passed after the pressed flag is the whole box, 0, 0, 180, 28, not a
        // strip at its right end.
        lookAndFeel.drawComboBox (g, 180, 28, spec.pressed, 0, 0, 180, 28, box);

        // This relies on child 0 being the label that the combo box creates for its text, as the
        // result of the cast is dereferenced directly.
        if (spec.selected == 0)
            lookAndFeel.drawComboBoxTextWhenNothingSelected (g, box, *dynamic_cast<juce::Label*> (box.getChildComponent (0)));

        // A child paints in its own coordinates, so the origin is moved to its position first. The
        // saved state undoes the move at the end of each pass; without it the offsets would add up
        // from child to child.
        for (auto* child : box.getChildren())
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (child->getPosition());
            child->paintEntireComponent (g, false);
        }
    });
}

// Rows are filled positionally after the two texts: separator, active, highlighted, ticked,
// subMenu, icon. "Auto-analyse" with false, true, false, true is thus an active, ticked item.
struct MenuItem
{
    juce::String text, shortcut;
    bool separator = false, active = true, highlighted = false, ticked = false, subMenu = false, icon = false;
};

LookAndFeelReferenceCase menuCase (const char* name, bool insideParent)
{
    // The rows also combine states: "Locked" is inactive and ticked, "Remove from Library"
    // inactive and highlighted. The separator has no text.
    const std::vector<MenuItem> items {
        { "Play track", "Space", false, true, true },
        { "Add to Mix", "Ctrl+M" },
        { "Show in folder", {}, false, true, false, false, false, true },
        { {}, {}, true },
        { "Key notation", {}, false, true, false, false, true },
        { "Auto-analyse", {}, false, true, false, true },
        { "Locked", {}, false, false, false, true },
        { "Remove from Library", "Del", false, false, true },
    };

    // The height is 8 for the margins plus 24 per row, less 12 because one row is a separator of
    // half height: 8 + 24 * 8 - 12 = 188. A second separator would need another 12 taken off, here
    // and in h below.
    return drawnCase (name, 230, 8 + 24 * (int) items.size() - 12, [items, insideParent] (juce::Graphics& g, PluginLookAndFeelManager& manager) {
        auto* lookAndFeel = manager.getLookAndFeel (1);
        const int w = 230, h = 8 + 24 * (int) items.size() - 12;

        if (insideParent)
        {
            // The parent is never shown; it is there so that the options name one. It must live
            // until the background is drawn, which it does as a local of this block.
            juce::Component parent;
            lookAndFeel->drawPopupMenuBackgroundWithOptions (g, w, h, juce::PopupMenu::Options().withParentComponent (&parent));
        }
        else
        {
            lookAndFeel->drawPopupMenuBackgroundWithOptions (g, w, h, juce::PopupMenu::Options());
        }

        juce::DrawablePath icon;
        juce::Path folder;
        folder.addRoundedRectangle (0.0f, 2.0f, 16.0f, 12.0f, 2.0f);
        icon.setPath (folder);
        icon.setFill (manager.getLookAndFeel (1)->getPalette().primary);

        // Rows start below a margin of 4. Seven rows of 24 and one of 12 bring y to 184, which
        // leaves 4 at the bottom of the 188.
        int y = 4;

        for (auto& item : items)
        {
            const int itemHeight = item.separator ? 12 : 24;
            // The icon is passed by pointer and stays owned by this lambda. The last argument is
            // the optional text colour, for which none is given.
            lookAndFeel->drawPopupMenuItem (g, { 0, y, w, itemHeight }, item.separator, item.active, item.highlighted, item.ticked,
                                            item.subMenu, item.text, item.shortcut, item.icon ? &icon : nullptr, nullptr);
            y += itemHeight;
        }
    });
}
} // namespace

// A case's name also determines the name of its reference file, so renaming a case means renaming
// its two images, light and dark.
void addLabelCases (std::vector<LookAndFeelReferenceCase>& cases)
{
    cases.push_back (labelCase ("label themed", 200, 26, {}));
    cases.push_back (labelCase ("label themed hot", 200, 26, { "Deep House Selection", { "themed" }, true, false, PluginDrawState::forceMouseOver }));
    cases.push_back (labelCase ("label noshadow", 200, 26, { "Deep House Selection", { "themed", "noshadow" } }));
    cases.push_back (sliderTextBoxCase());
    cases.push_back (labelCase ("label accent", 200, 26, { "8A  Aeolian", { "accent" } }));
    cases.push_back (labelCase ("label muted", 200, 26, { "128.00 BPM", { "muted" } }));
    cases.push_back (labelCase ("label highlight", 200, 26, { "Deep House Selection", { "themed", "highlight" } }));
    cases.push_back (labelCase ("label edited", 200, 26, { "Deep House Selection", { "themed" }, true, true }));
    cases.push_back (labelCase ("label wordWrap", 200, 60,
                                { "Every transition follows the rules of the active preset, in order.", { "wordWrap" } }));
    // The explicit empty list replaces the default { "themed" }, so this label carries no flags.
    // Leaving it out would make it a themed label.
    cases.push_back (labelCase ("label line feeds", 200, 60, { "First line\nSecond line\nThird line", {} }));
    cases.push_back (labelCase ("label disabled", 200, 26, { "Deep House Selection", { "themed" }, false }));
    // The colours are ARGB: alpha 0x1a is about a tenth and 0x80 about half. Neither is fully
    // transparent, so labelCase sets both.
    cases.push_back (labelCase ("label not themed outline", 200, 26,
                                { "Plain caption", {}, true, false, 0, juce::Colour (0x1a1c74cc), juce::Colour (0x801c74cc) }));

    cases.push_back (comboCase ("combobox plain", {}));
    cases.push_back (comboCase ("combobox hot", { 2, true, false, false, PluginDrawState::forceMouseOver }));
    cases.push_back (comboCase ("combobox pressed", { 2, true, true }));
    cases.push_back (comboCase ("combobox highlight", { 2, true, false, true }));
    cases.push_back (comboCase ("combobox disabled", { 2, false }));
    cases.push_back (comboCase ("combobox nothing selected", { 0 }));

    cases.push_back (menuCase ("popupmenu inside parent", true));
    cases.push_back (menuCase ("popupmenu in window", false));
}
} // namespace lookandfeelcases
