// The link folders that make a path that is no UTF-8 reachable: those of ended processes (a TERM
// or a kill ends a program before its own clean-up) are removed by the next run, those of live
// processes stay, and the files the links lead to are never touched.

#include "KeywiseChildProcess.h"
#include "KeywiseTestFolder.h"
#include "PluginPathText.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// XDG_RUNTIME_DIR, the per-user temporary folder, points into a scratch folder for the scope.
struct ScopedRuntimeFolder
{
    ScopedRuntimeFolder() : previous (std::getenv ("XDG_RUNTIME_DIR") != nullptr ? std::getenv ("XDG_RUNTIME_DIR") : "")
    {
        ::chmod (runtime.folder.getFullPathName().toRawUTF8(), 0700);
        ::setenv ("XDG_RUNTIME_DIR", runtime.folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedRuntimeFolder()
    {
        if (previous.empty())
            ::unsetenv ("XDG_RUNTIME_DIR");
        else
            ::setenv ("XDG_RUNTIME_DIR", previous.c_str(), 1);
    }

    // The link folders in it, by name.
    juce::StringArray linkFolders() const
    {
        juce::StringArray names;

        for (const auto& path : listFolderPaths (pathTextOfFile (runtime.folder)))
            if (displayFileNameOfPath (path).startsWith ("keywise-path-"))
                names.add (displayFileNameOfPath (path));

        names.sort (false);
        return names;
    }

    KeywiseTestFolder runtime { "keywise-link-runtime" };
    const std::string previous;
};

// A file whose name is no UTF-8, with these bytes in it.
juce::String makeBrokenFile (const KeywiseTestFolder& folder, const std::string& content)
{
    const auto bytes = std::string (bytesOfText (folder.folder.getFullPathName())) + "/track\xff.wav";
    const auto handle = ::open (bytes.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE (handle, 0);
    EXPECT_EQ (::write (handle, content.data(), content.size()), (ssize_t) content.size());
    ::close (handle);
    return pathTextOfBytes (bytes);
}

std::string contentOf (const juce::String& pathText)
{
    const auto bytes = bytesOfPathText (pathText);
    const auto handle = ::open (bytes.c_str(), O_RDONLY | O_CLOEXEC);
    std::string content (64, '\0');
    const auto read = handle >= 0 ? ::read (handle, content.data(), content.size()) : -1;
    ::close (handle);
    content.resize (read > 0 ? (size_t) read : 0);
    return content;
}
} // namespace

// Run by the test below in a process of its own: makes a link, says where, and waits to be ended.
TEST (PluginUtf8PathLinkChild, DISABLED_HoldsALink)
{
    const auto ready = juce::SystemStats::getEnvironmentVariable ("KEYWISE_LINK_READY", {});
    const auto target = juce::SystemStats::getEnvironmentVariable ("KEYWISE_LINK_TARGET", {});
    ASSERT_TRUE (ready.isNotEmpty() && target.isNotEmpty());

    PluginUtf8PathLink link (target);
    ASSERT_TRUE (link.getFile().existsAsFile());
    ASSERT_TRUE (juce::File (ready).replaceWithText (link.getFile().getFullPathName()));
    juce::Thread::sleep (60000);
}

TEST (PluginUtf8PathLink, FoldersOfEndedProcessesGoAndThoseOfLiveOnesStay)
{
    for (const auto signalNumber : { SIGTERM, SIGKILL })
    {
        SCOPED_TRACE (signalNumber == SIGTERM ? "TERM" : "KILL");
        ScopedRuntimeFolder temporary;
        KeywiseTestFolder music ("keywise-link-music");
        const auto track = makeBrokenFile (music, "the DJ's audio");
        const auto ready = music.folder.getChildFile ("child-ready");

        juce::StringPairArray environment;
        environment.set ("KEYWISE_LINK_READY", ready.getFullPathName());
        environment.set ("KEYWISE_LINK_TARGET", track);
        KeywiseChildProcess child ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                     "--gtest_filter=PluginUtf8PathLinkChild.DISABLED_HoldsALink", "--gtest_also_run_disabled_tests" },
                                   environment, {}, music.folder);

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000;

        while (! (ready.existsAsFile() && ready.getSize() > 0) && ! child.hasEnded() && juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::Thread::sleep (20);

        ASSERT_TRUE (ready.existsAsFile() && ready.getSize() > 0) << child.wait (0).describe();
        const auto childLink = juce::File (ready.loadFileAsString());
        ASSERT_TRUE (childLink.existsAsFile());

        // A live link of this process, and a folder as an earlier version made them, with no lock.
        PluginUtf8PathLink live (track);
        ASSERT_TRUE (live.getFile().existsAsFile());
        const auto unlocked = temporary.runtime.folder.getChildFile ("keywise-path-Unlock");
        ASSERT_TRUE (unlocked.createDirectory());
        ASSERT_EQ (::symlink (bytesOfPathText (track).c_str(), unlocked.getChildFile ("track.wav").getFullPathName().toRawUTF8()), 0);
        EXPECT_EQ (temporary.linkFolders().size(), 3);

        removeStaleUtf8PathLinks();
        EXPECT_TRUE (childLink.existsAsFile()) << "the child still lives";
        EXPECT_FALSE (unlocked.exists());

        child.sendSignal (signalNumber);
        const auto ended = child.wait (20000);
        EXPECT_EQ (ended.signal, signalNumber) << ended.describe();
        EXPECT_TRUE (childLink.getParentDirectory().isDirectory()) << "nothing of the child's own clean-up ran";

        removeStaleUtf8PathLinks();
        EXPECT_FALSE (childLink.getParentDirectory().exists());
        EXPECT_EQ (temporary.linkFolders(), juce::StringArray (live.getFile().getParentDirectory().getFileName()));
        EXPECT_TRUE (live.getFile().existsAsFile());
        EXPECT_EQ (contentOf (track), "the DJ's audio");
    }
}
