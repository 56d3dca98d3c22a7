// JUCE's folder listings, the file dialog's among them, leave out names that are no UTF-8 (JUCE
// would overrun the String it makes of one); the program's own listing still gives every entry.

#include "KeywiseBrokenNames.h"
#include "KeywiseTestFolder.h"

#include "PluginPathText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

TEST (KeywiseFolderListingNames, JuceListsOnlyTheNamesThatAreUtf8AndTheProgramListsThemAll)
{
    const KeywiseTestFolder scratch ("keywise-listing-names");
    const auto root = scratch.folder.getFullPathName().toStdString();
    juce::StringArray utf8Names { "caf\xc3\xa9.wav", "plain" }, allPaths;

    for (const auto& name : utf8Names)
        allPaths.add (pathTextOfBytes (root + "/" + name.toStdString()));

    for (int i = 0; i < (int) std::size (keywiseBrokenNames); ++i)
    {
        // A file and a folder for each name, at names of every length modulo four.
        const auto name = std::string ((size_t) (i % 4), 'n') + keywiseBrokenNames[i];
        const auto file = root + "/" + name + ".wav", folder = root + "/" + name;
        ::close (::open (file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        ::mkdir (folder.c_str(), 0700);
        allPaths.add (pathTextOfBytes (file));
        allPaths.add (pathTextOfBytes (folder));
    }

    for (const auto& name : utf8Names)
        ASSERT_TRUE (name.contains (".") ? scratch.folder.getChildFile (name).create().wasOk()
                                         : scratch.folder.getChildFile (name).createDirectory().wasOk());

    juce::StringArray listed;

    for (const auto& entry : juce::RangedDirectoryIterator (scratch.folder, false, "*", juce::File::findFilesAndDirectories))
        listed.add (entry.getFile().getFileName());

    // What the file dialog's list holds once it has read the folder.
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::TimeSliceThread thread ("listing");
    thread.startThread();
    juce::DirectoryContentsList dialogList (nullptr, thread);
    dialogList.setDirectory (scratch.folder, true, true);

    for (int i = 0; i < 2000 && dialogList.isStillLoading(); ++i)
        juce::Thread::sleep (5);

    ASSERT_FALSE (dialogList.isStillLoading());
    juce::StringArray shown;

    for (int i = 0; i < dialogList.getNumFiles(); ++i)
        shown.add (dialogList.getFile (i).getFileName());

    for (auto* names : { &listed, &shown })
    {
        for (const auto& name : *names)
            EXPECT_TRUE (isUtf8Text (name)) << bytesOfText (name);

        names->sort (false);
    }

    utf8Names.sort (false);
    EXPECT_EQ (listed.joinIntoString ("\n"), utf8Names.joinIntoString ("\n"));
    EXPECT_EQ (shown.joinIntoString ("\n"), utf8Names.joinIntoString ("\n"));

    auto own = listFolderPaths (scratch.folder.getFullPathName());
    own.sort (false);
    allPaths.sort (false);
    EXPECT_EQ (own.joinIntoString ("\n"), allPaths.joinIntoString ("\n"));
}
