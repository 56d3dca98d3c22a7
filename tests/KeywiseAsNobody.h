#pragma once

// A piece of a test run as the user "nobody" in a child process, for what root (who runs the
// suite) is never refused: a file or folder without the permission a user needs. The child hands
// its findings back as text.

#include <juce_core/juce_core.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

constexpr uid_t keywiseNobodyId = 65534;

/** A fresh folder that nobody can reach (the suite's temporary folders lie below root's home),
    removed with everything in it. */
struct KeywiseNobodyFolder
{
    KeywiseNobodyFolder()
    {
        folder.createDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    ~KeywiseNobodyFolder() { folder.deleteRecursively(); }

    KeywiseNobodyFolder (const KeywiseNobodyFolder&) = delete;
    KeywiseNobodyFolder& operator= (const KeywiseNobodyFolder&) = delete;

    juce::String path (const juce::String& relative) const { return folder.getChildFile (relative).getFullPathName(); }

    const juce::File folder { juce::File ("/tmp").getNonexistentChildFile ("keywise-as-nobody-" + juce::String (::getpid()), {}, false) };
};

/** Gives the folder and everything in it to nobody. */
inline bool giveToNobody (const juce::File& folder)
{
    bool given = ::chown (folder.getFullPathName().toRawUTF8(), keywiseNobodyId, keywiseNobodyId) == 0;

    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        given = ::lchown (entry.getFullPathName().toRawUTF8(), keywiseNobodyId, keywiseNobodyId) == 0 && given;

    return given;
}

/** The body's text as nobody ran it; "<the child could not run as nobody>" otherwise. */
inline std::string runAsNobody (const std::function<std::string()>& body)
{
    int channel[2];

    if (::pipe (channel) != 0)
        return "<the child could not run as nobody>";

    const auto child = ::fork();

    if (child == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        ::close (channel[0]);

        if (::setgid (keywiseNobodyId) != 0 || ::setuid (keywiseNobodyId) != 0)
            ::_exit (2);

        const auto text = body();
        [[maybe_unused]] const auto written = ::write (channel[1], text.data(), text.size());
        ::_exit (0);
    }

    ::close (channel[1]);
    std::string text;
    char buffer[4096];

    for (ssize_t got; (got = ::read (channel[0], buffer, sizeof (buffer))) > 0;)
        text.append (buffer, (size_t) got);

    ::close (channel[0]);
    int status = 0;

    if (child < 0 || ::waitpid (child, &status, 0) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return "<the child could not run as nobody>";

    return text;
}
