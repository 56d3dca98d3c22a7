#pragma once

// The application started as a script starts one of its command-line tools: in the given folder
// as its working folder, with a private data folder there, without a display and without a
// session's runtime folder (its temporary files go to the data folder's "Temporary").

#include "KeywiseChildProcess.h"
#include "KeywiseScopedWorkingDirectory.h"

#include <csignal>

/** With killAfterMs at 0 or more the tool is killed with SIGKILL after that long. */
inline KeywiseChildProcess::Result runApplicationTool (const juce::File& folder, const juce::StringArray& arguments,
                                                       int killAfterMs = -1, int limitMs = 120000)
{
    const KeywiseScopedWorkingDirectory cwd (folder);
    juce::StringArray commandLine { KeywiseChildProcess::getApplicationPath() };
    commandLine.addArray (arguments);
    juce::StringPairArray environment;
    environment.set ("XDG_DATA_HOME", folder.getChildFile ("data").getFullPathName());
    KeywiseChildProcess child (commandLine, environment, { "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR" }, folder);

    if (killAfterMs >= 0)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (killAfterMs));
        child.sendSignal (SIGKILL);
    }

    return child.wait (limitMs);
}
