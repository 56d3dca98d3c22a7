#pragma once

// Opens a web link in the user's browser, or a folder in the file browser. JUCE 7's
// URL::launchInDefaultBrowser and File::revealToUser run "/bin/sh -c" with the link or path in the
// command, so a link from the network or a folder name holding "$(...)" would run as shell code;
// here the desktop's opener "xdg-open" gets the link or folder as its one argument, and nothing
// but http and https links and existing folders is opened at all.

#include <juce_core/juce_core.h>

struct PluginExternalLink
{
    /** True for an absolute http or https link with a host, the only kind that is ever opened. */
    static bool isOpenable (const juce::String& link);

    /** Starts "xdg-open", found on PATH, with the link as its one argument. False when the link is
        not openable, no opener was found or it could not be started. */
    static bool open (const juce::String& link);

    /** Starts "xdg-open" with the folder named by a path text (see PluginPathText.h) as its one
        argument: a folder whose path is no UTF-8 is handed over as its file URI, which the opener
        takes as it takes a path. False when the folder does not exist, no opener was found or it
        could not be started. */
    static bool openFolderAt (const juce::String& folderPathText);
};
