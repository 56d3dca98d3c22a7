#pragma once

// Running the message loop of the test's thread in steps, so that asynchronous callbacks arrive
// while a test waits for them.

#include "KeywiseWaitLimit.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// JUCE's own message dispatch (Linux): without modal loops JUCE offers no other way to let
// asynchronous callbacks arrive while a test waits.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Lets the message loop run until the condition holds; false when it does not within the limit.
inline bool runMessagesUntil (std::function<bool()> condition, int limitMilliseconds = keywiseWaitLimitMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + limitMilliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }

    return true;
}
