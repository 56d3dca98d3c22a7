/*
 * Lets the user choose theme, interface size and tooltip behaviour, and doubles as a welcome page
 * for first setup. Controls report through callbacks that may be unset; nothing is stored here.
 * The set methods go the other way, showing given values without calling back. The welcome flag
 * decides which controls are visible and how resized splits the page; resized stores the three
 * card rectangles that the layout helpers fill and paint draws. Sliders hold back their reports
 * while they are dragged.
 */
#include "KeywiseConfigComponent.h"

#include "KeywisePageCard.h"
#include "PluginLookAndFeelManager.h"

#include <cmath>

namespace
{
constexpr int contentMaximumWidth = 960;
constexpr int margin = 14;
constexpr int cardGap = 14;
constexpr int cardCorner = 7;
constexpr int topRowHeight = 348;
// Includes the gap above the card: of these 128 pixels, 114 are left for the card itself.
constexpr int tooltipsCardHeight = 128;

// Cuts a length off the top of the area, never more than the area holds.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (juce::jlimit (0, area.getHeight(), height));
}

juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int width)
{
    return area.removeFromLeft (juce::jlimit (0, area.getWidth(), width));
}

void skipTop (juce::Rectangle<int>& area, int height) { takeTop (area, height); }
void skipLeft (juce::Rectangle<int>& area, int width) { takeLeft (area, width); }

// The card less the insets of its content (left and right, top); never negative.
juce::Rectangle<int> cardContent (juce::Rectangle<int> card, int side, int top, int bottom)
{
    // The side inset is taken twice, first by moving the left edge, then by narrowing: a card 100
    // wide with a side of 24 keeps 52.
    auto inner = card;
    skipLeft (inner, side);
    inner.setWidth (juce::jmax (0, inner.getWidth() - side));
    skipTop (inner, top);
    inner.setHeight (juce::jmax (0, inner.getHeight() - bottom));
    return inner;
}
} // namespace

KeywiseConfigComponent::KeywiseConfigComponent (PluginLookAndFeelManager& lookAndFeelManager)
    : manager (lookAndFeelManager)
{
    // Besides styling, this adds the label to the page and makes it visible, so every label has to
    // pass through it once. A null property leaves the label without a flag.
    auto style = [this] (juce::Label& label, const juce::String& text, float fontHeight, const char* property) {
        label.setText (text, juce::dontSendNotification);
        label.setFont (manager.getLabelFont (fontHeight));

        if (property != nullptr)
            label.getProperties().set (property, true);

        addAndMakeVisible (label);
    };

    style (heading, "INTERFACE", 18.0f, "accent");
    style (headingText, "Interface preferences live here; mix behavior remains in Mix Settings.", 14.0f, "muted");
    style (themeTitle, "THEME", 15.0f, "accent");
    style (themeText, "Follow your computer or choose a fixed appearance.", 13.0f, "muted");
    themeText.setMinimumHorizontalScale (0.78f);

    // The order must follow the numeric values of KeywiseAppearance::Mode: the index is cast to a
    // mode when a button is clicked and compared with one in setAppearanceMode.
    const char* const titles[] = { "System", "Light", "Dark" };
    const char* const subtitles[] = { "Follows your computer", "Bright and focused", "Comfortable in low light" };

    for (int i = 0; i < 3; ++i)
    {
        auto& button = themeButtons[(size_t) i];
        button = std::make_unique<ThemeButton> (manager, titles[i], subtitles[i], i);
        button->setTooltip (i == 0 ? juce::String ("Follow the operating system light or dark appearance")
                                   : "Use the " + juce::String (titles[i]).toLowerCase() + " Keywise DJ appearance");
        // The radio group also reports the button it turns off; only the one that is on counts,
        // also when it was on already.
        button->onClick = [this, i, &theme = *button] {
            if (theme.getToggleState() && onAppearanceChosen != nullptr)
                onAppearanceChosen ((KeywiseAppearance::Mode) i);
        };
        addAndMakeVisible (*button);
    }

    style (sizeTitle, "INTERFACE SIZE", 15.0f, "accent");
    style (sizeText, "Scale the complete interface.", 13.0f, "muted");
    sizeText.setMinimumHorizontalScale (0.78f);
    style (sizeValue, "100%", 38.0f, "accent");
    sizeValue.setJustificationType (juce::Justification::centred);

    smallerButton.setTooltip ("Reduce the Keywise DJ interface size by 10 percent");
    smallerButton.onClick = [this] { stepSize (-10.0); };
    addAndMakeVisible (smallerButton);

    sizeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    sizeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The step of 10 snaps every value set later, from code as well as from the mouse.
    sizeSlider.setRange (minimumScalePercent, maximumScalePercent, 10.0);
    sizeSlider.setDoubleClickReturnValue (true, defaultScalePercent);
    sizeSlider.getProperties().set ("minRelative", true);
    sizeSlider.setTooltip ("Scale the entire Keywise DJ interface from 70 to 150 percent");
    // The readout and buttons follow each change, but the choice is reported only once a drag is
    // over: dragging from 100 to 130 reports 130 once. Changes from the step buttons or the
    // default button happen outside a drag and are reported here.
    sizeSlider.onValueChange = [this] {
        updateScaleControls();

        if (! sizeDragging && onScaleChosen != nullptr)
            onScaleChosen (juce::roundToInt (sizeSlider.getValue()));
    };
    sizeSlider.onDragStart = [this] { sizeDragging = true; };
    // The flag is cleared before the report. A release reports the value even if the drag ended
    // where it began.
    sizeSlider.onDragEnd = [this] {
        sizeDragging = false;

        if (onScaleChosen != nullptr)
            onScaleChosen (juce::roundToInt (sizeSlider.getValue()));
    };
    addAndMakeVisible (sizeSlider);

    largerButton.setTooltip ("Increase the Keywise DJ interface size by 10 percent");
    largerButton.onClick = [this] { stepSize (10.0); };
    addAndMakeVisible (largerButton);

    for (auto* mark : { &lowestMark, &defaultMark, &highestMark })
        mark->setJustificationType (juce::Justification::centred);

    style (lowestMark, juce::String (minimumScalePercent) + "%", 12.5f, nullptr);
    style (defaultMark, "100% default", 12.5f, nullptr);
    style (highestMark, juce::String (maximumScalePercent) + "%", 12.5f, nullptr);

    defaultSizeButton.setTooltip ("Restore the original Keywise DJ interface size");
    // Sent with notification so it takes the same way through onValueChange as any other change; a
    // silent set would move the slider without reporting the choice.
    defaultSizeButton.onClick = [this] { sizeSlider.setValue (defaultScalePercent, juce::sendNotificationAsync); };
    addAndMakeVisible (defaultSizeButton);

    style (tooltipsTitle, "TOOLTIPS", 15.0f, "accent");
    style (tooltipsText, "Help when you hover.", 12.5f, "muted");
    style (delayLabel, "Delay", 13.0f, nullptr);

    delaySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    delaySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 90, 22);
    delaySlider.setRange (0.5, 3.0, 0.1);
    delaySlider.setNumDecimalPlacesToDisplay (1);
    delaySlider.setTextValueSuffix (" s");
    delaySlider.setDoubleClickReturnValue (true, defaultTooltipDelaySeconds);
    delaySlider.getProperties().set ("minRelative", true);
    delaySlider.setTooltip ("Wait this long before showing a tooltip. Double-click to restore 1.5 seconds.");
    // Works like the size slider: during a drag nothing is reported, and the release reports the
    // final delay.
    delaySlider.onValueChange = [this] {
        if (! delayDragging)
            notifyTooltipSettings();
    };
    delaySlider.onDragStart = [this] { delayDragging = true; };
    delaySlider.onDragEnd = [this] {
        delayDragging = false;
        notifyTooltipSettings();
    };
    addAndMakeVisible (delaySlider);

    style (delayDefault, "Default: 1.5 seconds", 12.5f, "muted");

    restartToggle.setTooltip ("Wait the full delay each time you move to another control or table cell");
    restartToggle.onClick = [this] { notifyTooltipSettings(); };
    addAndMakeVisible (restartToggle);

    style (restartText, "Wait again for each control or table cell.\nOff keeps quick switching after the first tip.", 12.5f, "muted");
    style (welcomeNote, "These choices can be changed later in Config.", 13.0f, nullptr);

    continueButton.setTooltip ("Finish appearance setup and open the Keywise DJ Library");
    continueButton.onClick = [this] {
        if (onDone != nullptr)
            onDone();
    };
    addAndMakeVisible (continueButton);

    // The starting values are set silently, so building the page reports no choice. The size
    // readout therefore needs its own update, as onValueChange does not run.
    setAppearanceMode (KeywiseAppearance::Mode::light);
    sizeSlider.setValue (defaultScalePercent, juce::dontSendNotification);
    updateScaleControls();
    delaySlider.setValue (defaultTooltipDelaySeconds, juce::dontSendNotification);
    restartToggle.setToggleState (false, juce::dontSendNotification);
    // Has to stay after the buttons are made, because it runs the layout, which dereferences every
    // theme button.
    setWelcomeMode (false);
}

KeywiseConfigComponent::~KeywiseConfigComponent() = default;

KeywiseConfigComponent::ThemeButton& KeywiseConfigComponent::getThemeButton (int index) noexcept
{
    // An index outside the range gives the nearest button: -1 returns System, 7 returns Dark.
    return *themeButtons[(size_t) juce::jlimit (0, 2, index)];
}

//==============================================================================
void KeywiseConfigComponent::setAppearanceMode (KeywiseAppearance::Mode mode)
{
    // Silent, so showing a stored mode does not report it back as a new choice.
    for (int i = 0; i < 3; ++i)
        themeButtons[(size_t) i]->setToggleState ((int) mode == i, juce::dontSendNotification);
}

void KeywiseConfigComponent::setScalePercent (int percent)
{
    // Limited and then snapped to the slider's step: 300 shows as 150, 97 as 100. The silent set
    // skips onValueChange, hence the explicit update.
    sizeSlider.setValue (juce::jlimit (minimumScalePercent, maximumScalePercent, percent), juce::dontSendNotification);
    updateScaleControls();
}

void KeywiseConfigComponent::setWelcomeMode (bool on)
{
    // Set before the layout below, which reads it to decide between one row of cards and two.
    welcome = on;
    heading.setText (on ? "WELCOME TO KEYWISE DJ" : "INTERFACE", juce::dontSendNotification);
    headingText.setText (on ? "Choose a comfortable appearance and interface size before you begin."
                            : "Interface preferences live here; mix behavior remains in Mix Settings.",
                         juce::dontSendNotification);
    welcomeNote.setVisible (on);
    continueButton.setVisible (on);

    for (auto* component : std::initializer_list<juce::Component*> { &tooltipsTitle, &tooltipsText, &delayLabel, &delaySlider,
                                                                     &delayDefault, &restartToggle, &restartText })
        component->setVisible (! on);

    // Called directly because the page's size has not changed, so no resize would come by itself.
    // The repaint is needed for the cards, which are painted and are not components.
    resized();
    repaint();
}

void KeywiseConfigComponent::updateScaleControls()
{
    // Buttons that would do nothing are disabled: the smaller one at the minimum, the larger one
    // at the maximum, the default one at the default size.
    const auto percent = juce::roundToInt (sizeSlider.getValue());
    sizeValue.setText (juce::String (percent) + "%", juce::dontSendNotification);
    smallerButton.setEnabled (percent > minimumScalePercent);
    largerButton.setEnabled (percent < maximumScalePercent);
    defaultSizeButton.setEnabled (percent != defaultScalePercent);
}

void KeywiseConfigComponent::stepSize (double delta)
{
    // The slider's own limits keep the value within 70..150.
    sizeSlider.setValue (sizeSlider.getValue() + delta, juce::sendNotificationAsync);
}

void KeywiseConfigComponent::notifyTooltipSettings()
{
    // Both settings are sent together whichever one changed, the delay in whole milliseconds: 1.5
    // seconds becomes 1500.
    if (onTooltipSettingsChanged != nullptr)
        onTooltipSettingsChanged (juce::roundToInt (delaySlider.getValue() * 1000.0), restartToggle.getToggleState());
}

void KeywiseConfigComponent::lookAndFeelChanged()
{
    // The size slider is drawn in the palette's text colour, which follows the appearance.
    const auto text = manager.getDerivedColour (3);
    sizeSlider.setColour (juce::Slider::trackColourId, text);
    sizeSlider.setColour (juce::Slider::thumbColourId, text);
    repaint();
}

//==============================================================================
void KeywiseConfigComponent::resized()
{
    auto content = getLocalBounds();
    // On wide pages the content stops at 960 and is centred: a width of 1200 leaves 120 on each
    // side. A width of 500 gives 472.
    const auto width = juce::jmin (contentMaximumWidth, juce::jmax (0, getWidth() - 2 * margin));
    content = content.withSizeKeepingCentre (width, content.getHeight());
    skipTop (content, margin);

    heading.setBounds (takeTop (content, 28));
    headingText.setBounds (takeTop (content, 26));
    skipTop (content, 14);

    if (welcome)
    {
        // The footer is cut off before the cards are placed, so on a low page the cards give way
        // and the continue button stays reachable. The note gets the row less the button's 190 and
        // a gap of 14.
        auto row = content.removeFromBottom (juce::jlimit (0, content.getHeight(), 48));
        auto button = row;
        button = button.removeFromRight (juce::jlimit (0, row.getWidth(), 190));
        skipTop (button, 6);
        continueButton.setBounds (button.withHeight (juce::jlimit (0, button.getHeight(), 36)));
        row.setWidth (juce::jmax (0, row.getWidth() - 190 - 14));
        welcomeNote.setBounds (row);
        content.setHeight (juce::jmax (0, content.getHeight() - 14));
    }

    // Spare height is shared above and below the cards. When height is short the tooltips row
    // keeps its 128 and the top row shrinks: 400 available leaves 272 for theme and size.
    const auto cardsHeight = juce::jmin (content.getHeight(), welcome ? topRowHeight : topRowHeight + tooltipsCardHeight);
    auto cards = content.withSizeKeepingCentre (content.getWidth(), cardsHeight);
    auto topRow = welcome ? cards : takeTop (cards, juce::jmax (0, cardsHeight - tooltipsCardHeight));

    // Of a content width of 960 the theme card gets 62 percent of 946, which is 587, and the size
    // card the remaining 359.
    const auto themeWidth = juce::roundToInt ((topRow.getWidth() - cardGap) * 0.62);
    themeCard = takeLeft (topRow, themeWidth);
    skipLeft (topRow, cardGap);
    sizeCard = topRow;

    if (welcome)
    {
        // An empty card makes layOutTooltipsCard give its hidden controls empty bounds, so no old
        // positions remain.
        tooltipsCard = {};
    }
    else
    {
        skipTop (cards, cardGap);
        tooltipsCard = cards;
    }

    layOutThemeCard();
    layOutSizeCard();
    layOutTooltipsCard();
}

void KeywiseConfigComponent::layOutThemeCard()
{
    auto inner = cardContent (themeCard, 24, 20, 20);
    themeTitle.setBounds (takeTop (inner, 26));
    themeText.setBounds (takeTop (inner, 42));
    skipTop (inner, 12);

    // The 28 stands for the two gaps of 14 between three buttons: an inner width of 539 gives 170
    // each. The skip after the last button only uses up the remainder.
    const auto buttonWidth = juce::jmax (0, (inner.getWidth() - 28) / 3);

    for (int i = 0; i < 3; ++i)
    {
        themeButtons[(size_t) i]->setBounds (takeLeft (inner, buttonWidth));
        skipLeft (inner, 14);
    }
}

void KeywiseConfigComponent::layOutSizeCard()
{
    // The rows below add up to 266, so they end at 302 on the welcome page and at 282 otherwise,
    // both within the full card height of 348. A change to a row has to fit that limit.
    auto inner = cardContent (sizeCard, 24, welcome ? 36 : 16, 0);
    sizeTitle.setBounds (takeTop (inner, 26));
    sizeText.setBounds (takeTop (inner, 42));
    skipTop (inner, 8);
    sizeValue.setBounds (takeTop (inner, 62));
    skipTop (inner, 4);

    auto row = takeTop (inner, 46);
    smallerButton.setBounds (takeLeft (row, 54));
    skipLeft (row, 10);
    // Both buttons are taken before the slider, which gets whatever lies between them; on a narrow
    // card it is the slider that gives way.
    largerButton.setBounds (row.removeFromRight (juce::jlimit (0, row.getWidth(), 54)));
    row.setWidth (juce::jmax (0, row.getWidth() - 10));
    sizeSlider.setBounds (row);

    auto marks = takeTop (inner, 28);
    // The last mark takes the rest of the division: 311 wide gives 103, 103 and 105.
    const auto third = marks.getWidth() / 3;
    lowestMark.setBounds (takeLeft (marks, third));
    defaultMark.setBounds (takeLeft (marks, third));
    highestMark.setBounds (marks);

    skipTop (inner, 14);
    const auto buttonRow = takeTop (inner, 36);
    defaultSizeButton.setBounds (buttonRow.withSizeKeepingCentre (juce::jmin (132, buttonRow.getWidth()), buttonRow.getHeight()));
}

void KeywiseConfigComponent::layOutTooltipsCard()
{
    auto inner = cardContent (tooltipsCard, 24, 14, 0);

    // The first two columns have fixed widths of 190 and 250 and the restart option takes the
    // rest. On a narrow page that last column therefore shrinks first.
    auto left = takeLeft (inner, 190);
    tooltipsTitle.setBounds (takeTop (left, 26));
    tooltipsText.setBounds (takeTop (left, 42));
    skipLeft (inner, 24);

    auto middle = takeLeft (inner, 250);
    delayLabel.setBounds (takeTop (middle, 22));
    delaySlider.setBounds (takeTop (middle, 30));
    delayDefault.setBounds (takeTop (middle, 26));
    skipLeft (inner, 24);

    restartToggle.setBounds (takeTop (inner, 28));
    restartText.setBounds (takeTop (inner, 48));
}

//==============================================================================
void KeywiseConfigComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));

    // Cards go before the ticks, which lie on the size card and would be covered by it. The slider
    // is a child component and is drawn after both.
    for (auto card : { themeCard, sizeCard, tooltipsCard })
        paintPageCard (g, *this, card, (float) cardCorner);

    paintSizeTicks (g);
}

void KeywiseConfigComponent::paintSizeTicks (juce::Graphics& g) const
{
    // A slider without width has no track to place ticks along.
    if (sizeSlider.getWidth() <= 0)
        return;

    g.setColour (findColour (juce::Label::textColourId).withAlpha ((juce::uint8) 0x3D));
    const auto top = (float) sizeSlider.getBounds().getCentreY() + 8.0f;

    for (int value = minimumScalePercent; value <= maximumScalePercent; value += 10)
    {
        // The slider gives positions relative to itself, so its left edge is added. Rounding down
        // to a whole pixel keeps the one-pixel tick from being smeared over two columns; the tick
        // of the default size is 7 high, the others 4.
        const auto x = (float) sizeSlider.getX() + (float) sizeSlider.getPositionOfValue (value);
        g.fillRect (juce::Rectangle<float> (std::floor (x), top, 1.0f, value == defaultScalePercent ? 7.0f : 4.0f));
    }
}
