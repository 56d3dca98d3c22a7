// Reference cases of the toggle buttons (check boxes) and of the tick box on its own.

#include "LookAndFeelCaseHelpers.h"

namespace lookandfeelcases
{
namespace
{
// Filled by position like the slider spec: { true, true, { "noshadow" }, juce::Button::buttonOver
// } is on, enabled, has one property and is drawn as hovered.
struct ToggleSpec
{
    bool on = false, enabled = true;
    // Each entry becomes a property set to true. The pointers are kept until the button is built,
    // so they must outlive the case.
    std::vector<const char*> flags;
    juce::Button::ButtonState state = juce::Button::buttonNormal;
    int forced = 0;
};

LookAndFeelReferenceCase toggleCase (const char* name, ToggleSpec spec)
{
    return componentCase (name, 230, 30, 1, [spec] (PluginLookAndFeelManager&) -> std::unique_ptr<juce::Component> {
        auto toggle = std::make_unique<juce::ToggleButton> ("Analyse new files at once");
        toggle->setToggleState (spec.on, juce::dontSendNotification);
        toggle->setEnabled (spec.enabled);

        for (auto* flag : spec.flags)
            toggle->getProperties().set (flag, true);

        // The state is set after the enablement, because juce::Button works out its state afresh
        // when its enablement changes and would overwrite an earlier one.
        toggle->setState (spec.state);
        PluginDrawState::force (*toggle, spec.forced);
        return toggle;
    });
}

struct TickSpec
{
    // highlighted and highlight are separate inputs: the first goes to drawTickBox as an argument,
    // the second becomes a property of the component passed with it.
    bool ticked = false, enabled = true, highlighted = false, down = false, highlight = false;
};

// Calls the drawing method directly, without a button around it. The component has no size or
// parent and serves to carry the property.
LookAndFeelReferenceCase tickBoxCase (const char* name, TickSpec spec)
{
    return drawnCase (name, 28, 28, [spec] (juce::Graphics& g, PluginLookAndFeelManager& manager) {
        juce::Component component;

        if (spec.highlight)
            component.getProperties().set ("highlight", true);

        // The box spans 6.0 to 21.4 in both directions, so a 28 pixel image leaves room around it
        // for anything drawn outside its edge.
        manager.getLookAndFeel (1)->drawTickBox (g, component, 6.0f, 6.0f, 15.4f, 15.4f, spec.ticked, spec.enabled,
                                                 spec.highlighted, spec.down);
    });
}
} // namespace

void addToggleCases (std::vector<LookAndFeelReferenceCase>& cases)
{
    cases.push_back (toggleCase ("toggle off", {}));
    cases.push_back (toggleCase ("toggle on", { true }));
    cases.push_back (toggleCase ("toggle noshadow", { true, true, { "noshadow" }, juce::Button::buttonOver }));
    cases.push_back (toggleCase ("toggle highlight", { true, true, { "highlight" } }));
    cases.push_back (toggleCase ("toggle disabled on", { true, false }));
    cases.push_back (toggleCase ("toggle disabled off", { false, false }));
    cases.push_back (toggleCase ("toggle hot", { false, true, {}, juce::Button::buttonOver }));
    cases.push_back (toggleCase ("toggle pressed", { true, true, {}, juce::Button::buttonDown }));
    // The button state stays normal here, so the forced focus is the only difference from "toggle
    // on".
    cases.push_back (toggleCase ("toggle focused", { true, true, {}, juce::Button::buttonNormal, PluginDrawState::forceKeyboardFocus }));

    cases.push_back (tickBoxCase ("tickbox off", {}));
    cases.push_back (tickBoxCase ("tickbox on", { true }));
    cases.push_back (tickBoxCase ("tickbox hot", { false, true, true }));
    cases.push_back (tickBoxCase ("tickbox pressed", { true, true, true, true }));
    cases.push_back (tickBoxCase ("tickbox disabled", { true, false }));
    cases.push_back (tickBoxCase ("tickbox highlight", { true, true, false, false, true }));
}
} // namespace lookandfeelcases
