// Tracks dragged out of the product window into Qt and GTK programs that take files as file
// managers do (tests/droptargets): they are offered for Copy alone, so the DJ's file keeps its
// folder, inode and bytes whatever key is held and whatever the target would rather do; the target
// gets the file's own path, byte for byte, also when its name is no UTF-8. The pointer is moved and
// released as a user would, through XTest. Runs on the suite's wide screen (OnWideDisplay).

#include "KeywiseChildProcess.h"
#include "KeywiseEditorTestSupport.h"
#include "KeywiseFakeInput.h"
#include "LookAndFeelReferenceCases.h"

#include "PluginPathText.h"
#include "PluginX11DragSource.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace keywiseeditortest;

namespace
{
enum class Source
{
    library,
    mix
};

struct DragCase
{
    const char* toolkit;
    const char* script;
    const char* mode;
    KeySym key; // NoSymbol: no key held
    Source source;
    bool brokenName;
    bool drops;
};

std::string readBytes (const std::string& path)
{
    std::string content;
    const auto handle = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);

    if (handle < 0)
        return content;

    char buffer[4096];

    for (ssize_t read; (read = ::read (handle, buffer, sizeof (buffer))) > 0;)
        content.append (buffer, (size_t) read);

    ::close (handle);
    return content;
}

ino_t inodeOf (const std::string& path)
{
    struct stat info
    {
    };

    return ::lstat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) ? info.st_ino : 0;
}

// What a target printed after the prefix on its lines, in order.
juce::StringArray linesAfter (const juce::String& printed, const juce::String& prefix)
{
    juce::StringArray found;

    for (const auto& line : juce::StringArray::fromLines (printed))
        if (line.startsWith (prefix))
            found.add (line.substring (prefix.length()));

    return found;
}

// The link folders of ours in the per-user temporary folder.
int countLinkFolders (const juce::File& runtime)
{
    int count = 0;

    for (const auto& path : listFolderPaths (pathTextOfFile (runtime)))
        count += displayFileNameOfPath (path).contains ("keywise-path-") ? 1 : 0;

    return count;
}
} // namespace

class KeywiseExternalDrag : public EditorFixture
{
protected:
    void SetUp() override
    {
        ::chmod (runtime.folder.getFullPathName().toRawUTF8(), 0700);
        previousRuntime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
        ::setenv ("XDG_RUNTIME_DIR", runtime.folder.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (windows.size() > 0)
            windows.back()->clearContentComponent();

        if (previousRuntime.isNotEmpty())
            ::setenv ("XDG_RUNTIME_DIR", previousRuntime.toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_RUNTIME_DIR");
    }

    // Each attempt drags out of a window of its own: JUCE keeps one drag per native window, and a
    // drag whose drop was lost on the way never ends.
    void openWindow (KeywiseAudioProcessorEditor& e)
    {
        if (! windows.empty())
        {
            windows.back()->clearContentComponent();
            windows.back()->setVisible (false);
        }

        windows.push_back (std::make_unique<juce::DocumentWindow> ("Keywise", juce::Colours::black, juce::DocumentWindow::closeButton, true));
        windows.back()->setContentNonOwned (&e, true);
        windows.back()->setTopLeftPosition (0, 0);
        windows.back()->setVisible (true);
        runMessagesFor (300);
    }

    // The entries of a drag of the file out of the page, as JUCE's drag container asks for them.
    static juce::StringArray dragEntries (KeywiseAudioProcessorEditor& e, const juce::String& path, Source source)
    {
        const juce::DragAndDropTarget::SourceDetails details (e.getTrackDragDescription ({ path }), &e.getLibraryTable(), {});
        juce::StringArray files;
        auto canMove = true;
        const auto ok = source == Source::library ? e.shouldDropFilesWhenDraggedExternally (details, files, canMove)
                                                  : e.getMixPage().shouldDropFilesWhenDraggedExternally (details, files, canMove);
        EXPECT_TRUE (ok && ! canMove);
        return files;
    }

    KeywiseTestFolder runtime { "keywise-drag-runtime" };
    juce::String previousRuntime;
    std::vector<std::unique_ptr<juce::DocumentWindow>> windows;
};

TEST_F (KeywiseExternalDrag, TracksDraggedOutOfTheWindowAreOnlyEverCopiedOnWideDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    KeywiseFakeInput input;
    ASSERT_TRUE (input.isAvailable()) << "the X server offers no XTest";

    const DragCase cases[] {
        { "Qt", "qt-drop-target.py", "proposed", NoSymbol, Source::library, false, true },
        { "Qt", "qt-drop-target.py", "proposed", XK_Shift_L, Source::library, false, true }, // Shift proposes Move where offered
        { "Qt", "qt-drop-target.py", "proposed", XK_Control_L, Source::mix, false, true },
        { "Qt", "qt-drop-target.py", "prefer-move", NoSymbol, Source::mix, true, true },
        { "GTK", "gtk-drop-target.py", "prefer-move", NoSymbol, Source::library, false, true },
        { "GTK", "gtk-drop-target.py", "prefer-move", XK_Shift_L, Source::mix, false, true },
        { "GTK", "gtk-drop-target.py", "prefer-move", XK_Control_L, Source::library, true, true },
        { "GTK", "gtk-drop-target.py", "insist-move", NoSymbol, Source::library, false, false }, // answers Move: no drop
    };

    setRole (true);
    auto& e = makeEditor();
    EXPECT_TRUE (isX11DragSourceInstalled());

    const auto scripts = juce::File (KEYWISE_SOURCE_FOLDER).getChildFile ("tests/droptargets");
    const std::string music = std::string (bytesOfText (dataHome.scratch.folder.getFullPathName())) + "/music\xfe";
    ASSERT_TRUE (createFolderAtPath (pathTextOfBytes (music)));
    std::vector<std::pair<std::string, std::string>> handedOver; // the bytes each target was given, and their content
    int number = 0;

    for (const auto& c : cases)
    {
        const auto name = c.toolkit + juce::String (" ") + c.mode + (c.key == XK_Shift_L ? " Shift" : c.key == XK_Control_L ? " Ctrl"
                                                                                                                            : "")
                          + (c.source == Source::mix ? " from the Mix page" : " from the Library") + (c.brokenName ? " (name no UTF-8)" : "");
        SCOPED_TRACE (name);
        ++number;

        // The DJ's file in a folder whose name is no UTF-8 (a Move could take it along within the
        // one file system).
        const auto bytes = music + (c.brokenName ? "/Night\xff Drive " : "/Night Drive (Extended Mix) ") + std::to_string (number) + ".wav";
        const auto content = "RIFF audio of track " + std::to_string (number);
        {
            const auto handle = ::open (bytes.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE (handle, 0);
            ASSERT_EQ (::write (handle, content.data(), content.size()), (ssize_t) content.size());
            ::close (handle);
        }
        const auto inode = inodeOf (bytes);
        const auto output = dataHome.scratch.folder.getChildFile ("target-" + juce::String (number));
        ASSERT_TRUE (output.createDirectory());

        // Beside the window, clear of it.
        KeywiseChildProcess target ({ "/usr/bin/python3", scripts.getChildFile (c.script).getFullPathName(), "1250", "100", "300", "400",
                                      output.getFullPathName(), c.mode },
                                    {}, {}, output);
        const auto printed = [&output] { return printedInto (output); };
        ASSERT_TRUE (runMessagesUntil ([&] { return printed().contains ("ready") || target.hasEnded(); }));
        ASSERT_TRUE (printed().contains ("ready")) << target.wait (0).describe();

        // A drag through a loaded X server now and then loses its drop between the two programs;
        // the DJ's gesture is repeated, up to three times. A target that never accepts gets one.
        for (int attempt = 0; attempt < (c.drops ? 3 : 1) && ! printed().contains ("dropped"); ++attempt)
        {
            openWindow (e);
            input.moveTo ({ 600, 300 });
            input.setButton (true);

            if (c.key != NoSymbol)
                input.setKey (c.key, true);

            runMessagesFor (100);
            const auto files = dragEntries (e, pathTextOfBytes (bytes), c.source);
            ASSERT_EQ (files.size(), 1);
            ASSERT_TRUE (juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, &e));

            for (int x = 600; x <= 1400; x += 40)
            {
                input.moveTo ({ x, 300 });
                runMessagesFor (20);
            }

            // Over the target the source asks again on every move that follows an answer.
            for (int step = 0; step < 10; ++step)
            {
                input.moveTo ({ 1400 + step % 2, 300 + step % 2 });
                runMessagesFor (100);
            }

            input.setButton (false);

            if (c.key != NoSymbol)
                input.setKey (c.key, false);

            runMessagesUntil ([&] { return printed().contains ("dropped") || target.hasEnded(); }, 5000);
        }

        const auto result = target.wait (c.drops ? 5000 : 0);
        const auto said = result.out;

        // The offer: Copy alone (Qt and GTK show what the source's action list and positions named).
        const auto offered = linesAfter (said, "offered ");
        ASSERT_FALSE (offered.isEmpty()) << said << result.err;
        EXPECT_FALSE (offered[0].contains ("move") || offered[0].contains ("ask")) << offered[0];
        EXPECT_TRUE (offered[0].contains ("copy")) << offered[0];

        // The DJ's file stays as it was: folder, inode and bytes.
        EXPECT_EQ (inodeOf (bytes), inode);
        EXPECT_EQ (readBytes (bytes), content);

        if (c.drops)
        {
            EXPECT_EQ (linesAfter (said, "dropped "), juce::StringArray ("copy")) << said << result.err;
            const auto uris = linesAfter (said, "uri ");
            ASSERT_EQ (uris.size(), 1) << said;
            EXPECT_EQ (bytesOfFileUri (uris[0]), std::optional<std::string> (bytes)) << uris[0];
            EXPECT_EQ (readBytes (std::string (bytesOfText (output.getFullPathName())) + bytes.substr (bytes.rfind ('/'))), content)
                << "the target's copy";
            handedOver.emplace_back (bytes, content);
        }
        else
        {
            EXPECT_FALSE (said.contains ("dropped")) << said;
        }

        EXPECT_EQ (countLinkFolders (runtime.folder), 0) << "nothing of ours in the runtime folder";
    }

    // What the targets were given is the DJ's own file: it still opens once the window has gone.
    windows.back()->clearContentComponent();
    windows.clear();
    closeEditor();
    processor.reset();

    for (const auto& [bytes, content] : handedOver)
        EXPECT_EQ (readBytes (bytes), content);

    EXPECT_EQ (countLinkFolders (runtime.folder), 0);
}

TEST_F (KeywiseExternalDrag, ADragsDataIsServedWhileTheMessageLoopIsHeldOnWideDisplay)
{
    if (! isDisplayAvailable())
        GTEST_SKIP() << "needs a display, which the suite starts when only tests that need one run";

    KeywiseFakeInput input;
    ASSERT_TRUE (input.isAvailable()) << "the X server offers no XTest";

    setRole (true);
    auto& e = makeEditor();
    const auto track = dataHome.scratch.folder.getChildFile ("Night Drive.wav");
    ASSERT_TRUE (track.replaceWithText ("RIFF"));

    openWindow (e);
    input.moveTo ({ 600, 300 });
    input.setButton (true);
    runMessagesFor (100);
    const auto files = dragEntries (e, track.getFullPathName(), Source::library);
    ASSERT_TRUE (juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, &e));

    // A host's toolkit that asks for the drop's data and holds the loop until it comes, as Qt's
    // does: here the message thread waits for a requestor on a connection of its own.
    std::string received;
    bool answered = false;
    double seconds = 0.0;
    std::thread requestor ([&] {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        const auto property = XInternAtom (display, "KEYWISE_DRAG_DATA", False);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        XConvertSelection (display, XInternAtom (display, "XdndSelection", False), XInternAtom (display, "text/uri-list", False),
                           property, window, CurrentTime);
        XFlush (display);

        pollfd watched { ConnectionNumber (display), POLLIN, 0 };

        while (! answered && juce::Time::getMillisecondCounterHiRes() < started + 10000)
        {
            while (! answered && XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
                answered = event.type == SelectionNotify && event.xselection.property == property;
            }

            if (! answered)
                ::poll (&watched, 1, 100);
        }

        seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;

        if (answered && XGetWindowProperty (display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &left, &data) == Success
            && data != nullptr)
        {
            received.assign (reinterpret_cast<const char*> (data), count);
            XFree (data);
        }

        XDestroyWindow (display, window);
        XCloseDisplay (display);
    });
    requestor.join();

    EXPECT_TRUE (answered) << "no answer in " << seconds << " s while the loop was held";
    EXPECT_EQ (received, files.joinIntoString ("\r\n").toStdString());

    // Let go away from every window: the drag ends without a drop.
    input.moveTo ({ 1550, 950 });
    runMessagesFor (300);
    input.setButton (false);
    runMessagesFor (500);
}
