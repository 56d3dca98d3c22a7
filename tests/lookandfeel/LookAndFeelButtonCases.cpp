// Reference cases of the button drawing: plain and themed buttons, grouped rows and columns,
// segmented, sub-page, combo-like and icon buttons, on and off, with their interaction states.

#include "LookAndFeelCaseHelpers.h"

#include "PluginIconTokens.h"

namespace lookandfeelcases
{
namespace
{
// Builds named reference cases for buttons from small value descriptions. A case list function
// fills in a spec, copies it, changes a field or two and passes it on by value. The closure inside
// the case keeps its own copy, so the real button is made later, when the case asks for its
// component, and further edits to the local spec leave cases already pushed as they were. The
// grouped cases send three specs through the same button maker and differ from the single ones in
// edges and bounds.
struct ButtonSpec
{
    juce::String text = "Analyse";
    // Names of component properties to switch on. Leaving the field out gives a themed button,
    // while an explicit {} gives one with no flags. The pointers are kept inside closures, so they
    // must be string literals or live as long as the case.
    std::vector<const char*> flags { "themed" };
    bool toggleable = false, on = false, enabled = true;
    juce::Button::ButtonState state = juce::Button::buttonNormal;
    int forced = 0;
    int connected = 0;
};

std::unique_ptr<juce::TextButton> makeButton (const ButtonSpec& spec)
{
    auto button = std::make_unique<juce::TextButton> (spec.text);

    for (auto* flag : spec.flags)
        button->getProperties().set (flag, true);

    // The on field is read inside this branch and nowhere else: a spec with on set but toggleable
    // left false yields a button that is off. That is why the cases below set both.
    if (spec.toggleable)
    {
        button->setClickingTogglesState (true);
        button->setToggleState (spec.on, juce::dontSendNotification);
    }

    button->setConnectedEdges (spec.connected);
    button->setEnabled (spec.enabled);
    // Must follow setEnabled: a change of enablement makes JUCE work out the button's state again,
    // which would drop a hover or press set earlier.
    button->setState (spec.state);
    PluginDrawState::force (*button, spec.forced);
    return button;
}

LookAndFeelReferenceCase buttonCase (const char* name, int w, int h, ButtonSpec spec)
{
    return componentCase (name, w, h, 1, [spec] (PluginLookAndFeelManager&) -> std::unique_ptr<juce::Component> {
        return makeButton (spec);
    });
}

// Toggle buttons side by side (or stacked), connected on their inner edges, one of them on.
LookAndFeelReferenceCase groupCase (const char* name, int w, int h, bool vertical, std::vector<const char*> flags, int selected)
{
    return componentCase (name, w, h, 1, [=] (PluginLookAndFeelManager&) -> std::unique_ptr<juce::Component> {
        // addAndMakeVisible takes no ownership, so the parent has to hold the buttons itself for
        // as long as the case paints it.
        struct Group : juce::Component
        {
            std::vector<std::unique_ptr<juce::TextButton>> buttons;
        };

        auto group = std::make_unique<Group>();
        const juce::StringArray texts { "Key", "BPM", "Energy" };

        for (int i = 0; i < texts.size(); ++i)
        {
            ButtonSpec spec;
            spec.text = texts[i];
            spec.flags = flags;
            spec.toggleable = true;
            // No radio group is set up; a single button is on because one index matches.
            spec.on = i == selected;
            // An edge is connected where a neighbour exists: in a row, button 0 joins on the
            // right, 1 on both sides, 2 on the left. The 2 here and the thirds below assume three
            // texts.
            spec.connected = vertical ? (i > 0 ? juce::Button::ConnectedOnTop : 0) | (i < 2 ? juce::Button::ConnectedOnBottom : 0)
                                      : (i > 0 ? juce::Button::ConnectedOnLeft : 0) | (i < 2 ? juce::Button::ConnectedOnRight : 0);
            auto button = makeButton (spec);
            // Sizes should divide by 3: a 240 wide row gives x = 0, 80, 160 at width 80, and an 84
            // high column y = 0, 28, 56. A width of 100 would give three buttons of 33 and leave
            // the last pixel column bare.
            button->setBounds (vertical ? juce::Rectangle<int> (0, i * h / 3, w, h / 3) : juce::Rectangle<int> (i * w / 3, 0, w / 3, h));
            // Added while the pointer still owns the button; after the move below it is null.
            group->addAndMakeVisible (*button);
            group->buttons.push_back (std::move (button));
        }

        return group;
    });
}
} // namespace

void addButtonCases (std::vector<LookAndFeelReferenceCase>& cases)
{
    using B = juce::Button;

    ButtonSpec plain { "Options", {} };
    cases.push_back (buttonCase ("button not themed", 120, 28, plain));
    plain.toggleable = plain.on = true;
    cases.push_back (buttonCase ("button not themed on", 120, 28, plain));

    ButtonSpec themed;
    cases.push_back (buttonCase ("button themed", 120, 28, themed));

    auto on = themed;
    on.toggleable = on.on = true;
    cases.push_back (buttonCase ("button themed on", 120, 28, on));

    // Differs from the plain themed case in being a toggle that is off, rather than a button that
    // can't toggle.
    auto toggleOff = on;
    toggleOff.on = false;
    cases.push_back (buttonCase ("button themed toggle off", 120, 28, toggleOff));

    auto disabled = themed;
    disabled.enabled = false;
    cases.push_back (buttonCase ("button themed disabled", 120, 28, disabled));

    auto hot = themed;
    hot.state = B::buttonOver;
    cases.push_back (buttonCase ("button themed hot", 120, 28, hot));

    auto pressed = themed;
    pressed.state = B::buttonDown;
    cases.push_back (buttonCase ("button themed pressed", 120, 28, pressed));

    auto focused = themed;
    focused.forced = PluginDrawState::forceKeyboardFocus;
    cases.push_back (buttonCase ("button themed focused", 120, 28, focused));

    auto highlight = themed;
    highlight.flags.push_back ("highlight");
    cases.push_back (buttonCase ("button themed highlight", 120, 28, highlight));

    auto highlightOn = on;
    highlightOn.flags.push_back ("highlight");
    cases.push_back (buttonCase ("button themed highlight on", 120, 28, highlightOn));

    cases.push_back (groupCase ("button row", 240, 28, false, { "themed" }, 1));
    cases.push_back (groupCase ("button column", 100, 84, true, { "themed" }, 1));

    auto segmented = on;
    segmented.flags.push_back ("segmented");
    cases.push_back (buttonCase ("button segmented on", 120, 28, segmented));
    segmented.on = false;
    cases.push_back (buttonCase ("button segmented off", 120, 28, segmented));

    ButtonSpec subpage { "Transition rules", { "themed", "subpage" } };
    cases.push_back (buttonCase ("button subpage", 180, 30, subpage));
    subpage.state = B::buttonOver;
    cases.push_back (buttonCase ("button subpage hot", 180, 30, subpage));

    ButtonSpec back { "Mix settings", { "themed", "subpage", "subpageBack" } };
    cases.push_back (buttonCase ("button subpage back", 180, 30, back));

    ButtonSpec comboLike { "Camelot keys", { "themed", "comboBoxLike" } };
    cases.push_back (buttonCase ("button comboBoxLike", 160, 28, comboLike));
    comboLike.state = B::buttonOver;
    cases.push_back (buttonCase ("button comboBoxLike hot", 160, 28, comboLike));

    ButtonSpec symbolic { resolveIconToken ("<search>"), { "themed", "symbolic" } };
    cases.push_back (buttonCase ("button symbolic", 32, 28, symbolic));
    symbolic.text = resolveIconToken ("<lock>");
    symbolic.toggleable = symbolic.on = true;
    cases.push_back (buttonCase ("button symbolic on", 32, 28, symbolic));
    symbolic.on = false;
    cases.push_back (buttonCase ("button symbolic off", 32, 28, symbolic));
}
} // namespace lookandfeelcases
