#pragma once

// Opens a web link in the user's browser. JUCE 7's URL::launchInDefaultBrowser runs "/bin/sh -c"
// with the link in the command, so a link from the network holding "$(...)" would run as shell
// code; here the desktop's opener "xdg-open" gets the link as one argument, and only http and
// https links are opened at all.

#include <juce_core/juce_core.h>

struct PluginExternalLink
{
    /** True for an absolute http or https link with a host, the only kind that is ever opened. */
    static bool isOpenable (const juce::String& link);

    /** Starts "xdg-open", found on PATH, with the link as its one argument. False when the link is
        not openable, no opener was found or it could not be started. */
    static bool open (const juce::String& link);
};
