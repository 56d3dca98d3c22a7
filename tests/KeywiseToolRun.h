#pragma once

// The application started as a script starts one of its command-line tools: in the given folder
// as its working folder, with a private data folder there, without a display and, unless the test
// gives one, without a session's runtime folder (its temporary files go to the data folder's
// "Temporary").

#include "KeywiseAsNobody.h"
#include "KeywiseChildProcess.h"
#include "KeywiseScopedWorkingDirectory.h"

#include <csignal>

/** The tool with the environment's `set` and `unset` applied to the test's own, without a display. */
inline KeywiseChildProcess::Result runApplicationToolWith (const juce::File& folder, const juce::StringArray& arguments,
                                                           const juce::StringPairArray& set, juce::StringArray unset,
                                                           int killAfterMs = -1, int limitMs = 120000)
{
    const KeywiseScopedWorkingDirectory cwd (folder);
    juce::StringArray commandLine { KeywiseChildProcess::getApplicationPath() };
    commandLine.addArray (arguments);
    unset.addArray ({ "DISPLAY", "WAYLAND_DISPLAY" });

    if (! set.containsKey ("XDG_RUNTIME_DIR"))
        unset.add ("XDG_RUNTIME_DIR");

    KeywiseChildProcess child (commandLine, set, unset, folder);

    if (killAfterMs >= 0)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (killAfterMs));
        child.sendSignal (SIGKILL);
    }

    return child.wait (limitMs);
}

/** With killAfterMs at 0 or more the tool is killed with SIGKILL after that long. */
inline KeywiseChildProcess::Result runApplicationTool (const juce::File& folder, const juce::StringArray& arguments,
                                                       int killAfterMs = -1, int limitMs = 120000)
{
    juce::StringPairArray environment;
    environment.set ("XDG_DATA_HOME", folder.getChildFile ("data").getFullPathName());
    return runApplicationToolWith (folder, arguments, environment, {}, killAfterMs, limitMs);
}

/** The run as the user nobody made it (the folders it writes, its working folder among them, must
    be nobody's); one that could not be made as nobody has not exited. */
inline KeywiseChildProcess::Result runToolAsNobody (const std::function<KeywiseChildProcess::Result()>& run)
{
    const auto text = runAsNobody ([&] {
        const auto result = run();
        return std::to_string (result.exited ? result.exitCode : -1) + "\x1f" + result.err.toStdString() + "\x1f" + result.out.toStdString();
    });

    KeywiseChildProcess::Result result;
    const auto parts = juce::StringArray::fromTokens (juce::String::fromUTF8 (text.data(), (int) text.size()), "\x1f", "");
    result.exited = parts.size() == 3 && parts[0] != "-1";
    result.exitCode = parts[0].getIntValue();
    result.err = parts[1];
    result.out = parts[2];
    return result;
}
