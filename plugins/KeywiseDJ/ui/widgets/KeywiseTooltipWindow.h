#pragma once

// The editor's tooltip window when the DJ asked for the tooltip wait to start again for every new
// target: a tip appears only after the mouse has rested for the whole delay on one component, one
// list row and one table column, with one tip text, within 12 px of where the wait began. The
// framework window's timer asks getTipFor about the component under the mouse; all waiting is done
// here, the framework's own delay is 0. Size, place and look of a tip come from the look-and-feel.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KeywiseTooltipWindow : public juce::TooltipWindow, private juce::ComponentListener
{
public:
    // What the window reads of the world: where the mouse is, the time, whether the program is in
    // the foreground. The product's reads the desktop's main mouse source and the millisecond
    // counter; tests give one with a virtual mouse and clock.
    struct Environment
    {
        virtual ~Environment() = default;
        // In logical screen pixels.
        virtual juce::Point<float> getMousePosition() = 0;
        virtual juce::uint32 getMillisecondCounter() = 0;
        virtual bool isForegroundProcess() = 0;
    };

    static constexpr float restartDistance = 12.0f;

    KeywiseTooltipWindow (juce::Component* parent, int delayMilliseconds, std::unique_ptr<Environment> environment = nullptr);
    ~KeywiseTooltipWindow() override;

    // The tip to show now, or an empty text while the wait lasts or when there is none.
    juce::String getTipFor (juce::Component&) override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    int getDelayMilliseconds() const noexcept { return delay; }
    juce::Component* getWatchedComponent() const noexcept { return watched; }

private:
    void componentBeingDeleted (juce::Component&) override;

    // Stops listening to the watched component, clears it and the tip, hides a showing tip.
    void forgetTarget();

    const int delay;
    std::unique_ptr<Environment> environment;
    juce::Component* watched = nullptr;
    int row = -1;
    int column = 0;
    juce::String tip;
    juce::Point<float> startPosition;
    juce::uint32 startTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseTooltipWindow)
};

// The editor's tooltip window otherwise: the framework's, except that a turn of the wheel ends a
// tip. The framework would at once show the tip of whatever row the scroll brought under the
// resting mouse; here, as after a click, no tip comes until the mouse moves.
class KeywiseWheelQuietTooltipWindow : public juce::TooltipWindow
{
public:
    KeywiseWheelQuietTooltipWindow (juce::Component* parent, int delayMilliseconds);

    juce::String getTipFor (juce::Component&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    static juce::Point<float> mousePosition();

    bool quiet = false;
    juce::Point<float> wheelPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseWheelQuietTooltipWindow)
};
