#include "KeywiseTest.h"

#include "PluginTests.h"

void KeywiseTest::queueAllTests (PluginTests* tests)
{
    PluginTest::queueCommonTests (tests);

    // Product checks, in registry order, are added here as their subsystems land.
}

juce::Optional<juce::AudioPlayHead::PositionInfo> KeywiseTest::getPosition() const
{
    return position;
}
