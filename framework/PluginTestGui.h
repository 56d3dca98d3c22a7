#pragma once

// The content of the self-test window: it holds the check table and fills the window with it.

#include "PluginTestGuiStandard.h"

class PluginTestGui : public juce::Component
{
public:
    explicit PluginTestGui (const juce::ArgumentList& arguments = getProcessArguments());

    PluginTestGuiStandard& getRunner() noexcept { return runner; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;

private:
    PluginTestGuiStandard runner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginTestGui)
};
