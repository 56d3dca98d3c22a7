#include "PluginDisplay.h"

juce::String findDisplayProblem()
{
    // JUCE falls back to ":0.0" when DISPLAY is unset: over a remote shell that would be another
    // session's screen, or a connection that fails with a crash later. Unset means no display.
    auto displayName = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).trim();

    if (displayName.isEmpty())
        return "DISPLAY is not set";

    // Connects on first use; without a connection JUCE reports no screens instead of crashing.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return "the X display \"" + displayName + "\" could not be opened";

    return {};
}
