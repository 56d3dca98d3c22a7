// Reference cases of the slider drawing: linear, bar, two- and three-value and rotary sliders, with
// the property variants and their states. Sliders use variant 0, as the pages' sliders do.

#include "LookAndFeelCaseHelpers.h"

namespace lookandfeelcases
{
namespace
{
// The cases below fill this aggregate by position, so the field order matters. {
// S::TwoValueHorizontal, S::NoTextBox, 0.0, 100.0, 50.0, 20.0, 70.0 } gives a range of 0 to 100,
// value 50, lower 20 and upper 70. Fields left out keep the defaults here.
struct SliderSpec
{
    juce::Slider::SliderStyle style = juce::Slider::LinearHorizontal;
    juce::Slider::TextEntryBoxPosition textBox = juce::Slider::TextBoxLeft;
    double minimum = 0.0, maximum = 100.0, value = 64.0, lower = 0.0, upper = 0.0;
    // Name of a boolean property to set on the slider, or null for none. Only the pointer is kept
    // until the slider is built, so it must outlive the case; string literals do.
    const char* flag = nullptr;
    bool enabled = true;
    int forced = 0;
};

// Returns a factory and builds nothing yet. The closure holds its own copy of the spec, so a
// caller may change its spec and reuse it for the next case.
MakeComponent makeSlider (SliderSpec spec)
{
    return [spec] (PluginLookAndFeelManager&) -> std::unique_ptr<juce::Component> {
        auto slider = std::make_unique<juce::Slider> (spec.style, spec.textBox);
        // The range comes before any value because JUCE clamps values to the range in force: under
        // the default range of 0 to 10, a value of 64 would end up as 10. The interval 0.0 means
        // no snapping.
        slider->setRange (spec.minimum, spec.maximum, 0.0);
        // A span of 100 shows whole numbers, such as 64; a span of 10 or less shows two decimals,
        // such as 0.50 on -1 to 1.
        slider->setNumDecimalPlacesToDisplay (spec.maximum - spec.minimum > 10.0 ? 0 : 2);

        if (spec.textBox != juce::Slider::NoTextBox)
            slider->setTextBoxStyle (spec.textBox, false, 90, 22);

        // JUCE accepts separate lower and upper values only in these four styles and asserts in
        // the others.
        if (spec.style == juce::Slider::TwoValueHorizontal || spec.style == juce::Slider::TwoValueVertical
            || spec.style == juce::Slider::ThreeValueHorizontal || spec.style == juce::Slider::ThreeValueVertical)
        {
            slider->setMinAndMaxValues (spec.lower, spec.upper, juce::dontSendNotification);
        }

        // This follows the lower and upper values because a three-value slider clamps its middle
        // value between them: 45 stays 45 only once 20 and 70 are set.
        slider->setValue (spec.value, juce::dontSendNotification);

        if (spec.flag != nullptr)
            slider->getProperties().set (spec.flag, true);

        slider->setEnabled (spec.enabled);
        PluginDrawState::force (*slider, spec.forced);
        return slider;
    };
}

LookAndFeelReferenceCase sliderCase (const char* name, int w, int h, SliderSpec spec)
{
    return componentCase (name, w, h, 0, makeSlider (spec));
}
} // namespace

void addSliderCases (std::vector<LookAndFeelReferenceCase>& cases)
{
    using S = juce::Slider;
    auto horizontal = SliderSpec {};

    cases.push_back (sliderCase ("slider linear horizontal", 300, 32, horizontal));

    auto vertical = SliderSpec { S::LinearVertical, S::TextBoxBelow };
    cases.push_back (sliderCase ("slider linear vertical", 96, 170, vertical));

    cases.push_back (sliderCase ("slider bar", 200, 26, SliderSpec { S::LinearBar, S::TextBoxLeft, 0.0, 100.0, 40.0 }));

    cases.push_back (sliderCase ("slider two-value", 260, 32, SliderSpec { S::TwoValueHorizontal, S::NoTextBox, 0.0, 100.0, 50.0, 20.0, 70.0 }));
    cases.push_back (sliderCase ("slider two-value vertical", 40, 170, SliderSpec { S::TwoValueVertical, S::NoTextBox, 0.0, 100.0, 50.0, 25.0, 80.0 }));
    cases.push_back (sliderCase ("slider three-value", 260, 32, SliderSpec { S::ThreeValueHorizontal, S::NoTextBox, 0.0, 100.0, 45.0, 20.0, 70.0 }));

    // On -1 to 1, zero lies at the middle of the track and 0.5 at three quarters of it: (0.5 + 1)
    // / 2 = 0.75.
    auto zeroAnchored = SliderSpec { S::LinearHorizontal, S::TextBoxLeft, -1.0, 1.0, 0.5 };
    cases.push_back (sliderCase ("slider zero anchored", 300, 32, zeroAnchored));
    // The case already added holds a copy, so this affects only the next one. The pair differs in
    // nothing but the property.
    zeroAnchored.flag = "minRelative";
    cases.push_back (sliderCase ("slider minRelative", 300, 32, zeroAnchored));

    auto condensed = horizontal;
    condensed.flag = "condensed";
    cases.push_back (sliderCase ("slider condensed", 300, 32, condensed));

    auto textboxOnly = horizontal;
    textboxOnly.flag = "textboxOnly";
    cases.push_back (sliderCase ("slider textboxOnly", 120, 26, textboxOnly));

    auto disabled = horizontal;
    disabled.enabled = false;
    cases.push_back (sliderCase ("slider disabled", 300, 32, disabled));

    auto hot = horizontal;
    hot.forced = PluginDrawState::forceMouseOver;
    cases.push_back (sliderCase ("slider hot", 300, 32, hot));

    auto verticalHot = vertical;
    // The state forced here is keyboard focus, not mouse-over.
    verticalHot.forced = PluginDrawState::forceKeyboardFocus;
    cases.push_back (sliderCase ("slider vertical focused", 96, 170, verticalHot));

    auto rotary = SliderSpec { S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, 0.0, 1.0, 0.65 };
    cases.push_back (sliderCase ("slider rotary", 110, 130, rotary));

    auto rotaryZero = SliderSpec { S::RotaryHorizontalVerticalDrag, S::TextBoxBelow, -1.0, 1.0, 0.5 };
    cases.push_back (sliderCase ("slider rotary zero tick", 110, 130, rotaryZero));
    rotaryZero.flag = "minRelative";
    cases.push_back (sliderCase ("slider rotary minRelative", 110, 130, rotaryZero));

    auto rotaryHot = rotary;
    rotaryHot.forced = PluginDrawState::forceMouseOver;
    cases.push_back (sliderCase ("slider rotary hot", 110, 130, rotaryHot));

    auto rotaryDisabled = rotary;
    rotaryDisabled.enabled = false;
    cases.push_back (sliderCase ("slider rotary disabled", 110, 130, rotaryDisabled));
}
} // namespace lookandfeelcases
