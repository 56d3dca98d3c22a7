/*
 * Holds a tip back until the mouse has rested on one target, and in the second class mutes tips
 * after a turn of the wheel. The framework's timer polls getTipFor: the first poll on a target
 * records component, row, column, tip, position and time, and later polls compare with that record
 * and return the tip once the delay has passed. Mouse events, an empty tip and the target's
 * deletion drop the record through forgetTarget, so the wait starts over.
 */
#include "KeywiseTooltipWindow.h"

namespace
{
struct DesktopEnvironment : KeywiseTooltipWindow::Environment
{
    juce::Point<float> getMousePosition() override
    {
        auto& desktop = juce::Desktop::getInstance();
        const auto position = desktop.getMainMouseSource().getScreenPosition();
        const auto scale = desktop.getGlobalScaleFactor();
        return scale != 1.0f ? position / scale : position;
    }

    juce::uint32 getMillisecondCounter() override { return juce::Time::getMillisecondCounter(); }
    bool isForegroundProcess() override { return juce::Process::isForegroundProcess(); }
};
} // namespace

KeywiseTooltipWindow::KeywiseTooltipWindow (juce::Component* parent, int delayMilliseconds, std::unique_ptr<Environment> world)
    : juce::TooltipWindow (parent, 0),
      delay (delayMilliseconds),
      environment (world != nullptr ? std::move (world) : std::make_unique<DesktopEnvironment>())
{
    // Keeps a showing tip from becoming the component under the mouse in place of its target.
    setInterceptsMouseClicks (false, false);
}

KeywiseTooltipWindow::~KeywiseTooltipWindow()
{
    // The watched component may outlive this window, so the listener has to be removed.
    forgetTarget();
}

void KeywiseTooltipWindow::forgetTarget()
{
    if (watched != nullptr)
        watched->removeComponentListener (this);

    watched = nullptr;
    tip.clear();
    hideTip();
}

// The watched pointer is not owned and would dangle if it were kept past this call.
void KeywiseTooltipWindow::componentBeingDeleted (juce::Component& component)
{
    if (&component == watched)
        forgetTarget();
}

void KeywiseTooltipWindow::mouseEnter (const juce::MouseEvent&) { forgetTarget(); }
void KeywiseTooltipWindow::mouseExit (const juce::MouseEvent&) { forgetTarget(); }
void KeywiseTooltipWindow::mouseDown (const juce::MouseEvent&) { forgetTarget(); }
void KeywiseTooltipWindow::mouseDrag (const juce::MouseEvent&) { forgetTarget(); }
void KeywiseTooltipWindow::mouseUp (const juce::MouseEvent&) { forgetTarget(); }
void KeywiseTooltipWindow::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) { forgetTarget(); }

juce::String KeywiseTooltipWindow::getTipFor (juce::Component& component)
{
    // The framework's rule for whether a component has a tip now, with the foreground question
    // asked of the environment.
    juce::String baseTip;

    if (environment->isForegroundProcess() && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        if (auto* client = dynamic_cast<juce::TooltipClient*> (&component))
            if (! component.isCurrentlyBlockedByAnotherModalComponent())
                baseTip = client->getTooltip();

    if (baseTip.isEmpty())
    {
        forgetTarget();
        return {};
    }

    const auto mouse = environment->getMousePosition();
    const auto now = environment->getMillisecondCounter();

    // Outside a list these values stay fixed, so only component, tip and distance count there.
    int rowNow = -1, columnNow = 0;

    if (auto* list = component.findParentComponentOfClass<juce::ListBox>())
    {
        const auto inList = list->getLocalPoint (nullptr, mouse).roundToInt();
        rowNow = list->getRowContainingPosition (inList.x, inList.y);

        if (auto* table = dynamic_cast<juce::TableListBox*> (list))
            columnNow = table->getHeader().getColumnIdAtX (table->getHeader().getLocalPoint (nullptr, mouse).roundToInt().x);
    }

    // The distance is taken from where the wait began, not from the last poll, so slow drift adds
    // up: at 5 px a poll, 5 and 10 pass and 15 restarts the wait.
    const bool sameTarget = &component == watched && rowNow == row && columnNow == column && baseTip == tip
                            && mouse.getDistanceFrom (startPosition) <= restartDistance;

    if (! sameTarget)
    {
        // Drops the old target's listener before the pointer is replaced.
        forgetTarget();
        watched = &component;
        watched->addComponentListener (this);
        row = rowNow;
        column = columnNow;
        tip = baseTip;
        startPosition = mouse;
        startTime = now;
    }

    // Unsigned, so the wait stays right across the counter's wrap.
    if ((juce::uint32) (now - startTime) < (juce::uint32) juce::jmax (0, delay))
        return {};

    // With a delay of 0 or less this is reached on the very first poll of a target.
    return tip;
}

//==============================================================================
KeywiseWheelQuietTooltipWindow::KeywiseWheelQuietTooltipWindow (juce::Component* parent, int delayMilliseconds)
    : juce::TooltipWindow (parent, delayMilliseconds)
{
}

juce::Point<float> KeywiseWheelQuietTooltipWindow::mousePosition()
{
    return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
}

juce::String KeywiseWheelQuietTooltipWindow::getTipFor (juce::Component& component)
{
    // Less than 1 px of movement counts as resting. The first poll after a real move clears the
    // flag, so coming back to the same spot does not mute tips again.
    if (quiet && mousePosition().getDistanceFrom (wheelPosition) < 1.0f)
        return {};

    quiet = false;
    return juce::TooltipWindow::getTipFor (component);
}

void KeywiseWheelQuietTooltipWindow::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    quiet = true;
    wheelPosition = mousePosition();
    hideTip();
}
