// Screenshots of the product window in named states, one per run, for the pages and README:
//
//   KeywiseEditorScenarios --captureName=NAME --captureState=FOLDER [--captureAppearance=light|dark]
//
// writes an empty Library into FOLDER (which must be empty or missing), shows the editor at
// 1152 x 648 as the application does, applies NAME, waits as the capture tool waits (up to 10 s
// for the Library view, except for the loading states) and writes FOLDER's parent/NAME.png. A
// name the editor does not know writes nothing and exits with 1. tools/capture-scenarios runs it
// under a virtual display.

#include "KeywiseAudioProcessor.h"
#include "KeywiseAudioProcessorEditor.h"
#include "KeywiseLibrary.h"
#include "KeywiseLocalLibrary.h"
#include "PluginCommandLine.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"
#include "PluginSQLiteDatabase.h"

#include <csignal>
#include <cstdio>

namespace
{
// Runs a JUCE application that takes one picture and quits. initialise prepares the database,
// publishes it, builds the processor and its editor and applies the named state. A timer then
// polls on the message thread until the view can be captured, and finish sets the exit code and
// asks the loop to stop. The library and look-and-feel are shared through published pointers to
// members of the application, so shutdown and the destructor withdraw them before those members
// go.
constexpr int waitStepMilliseconds = 50;
constexpr int waitLimitMilliseconds = 10000;

void printError (const juce::String& text)
{
    std::fprintf (stderr, "%s\n", text.toRawUTF8());
}

// The state folder's Library: a new, empty database made by the Library store itself.
juce::String writeFixtureLibrary (const juce::File& folder, juce::File& databaseFile)
{
    // A missing folder and an existing empty one both pass. A plain file, or a folder holding even
    // one entry, is refused, so a run does not open a database left by an earlier one.
    if (folder.exists() && (! folder.isDirectory() || folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0))
        return "Capture state directory must be empty: " + folder.getFullPathName();

    if (! folder.createDirectory())
        return "Could not create the capture state directory: " + folder.getFullPathName();

    databaseFile = folder.getChildFile ("keywise-dj.sqlite");
    PluginSQLiteDatabase database;
    juce::String error;

    if (! KeywiseLibrary::openConnection (database, databaseFile, error))
        return "Could not write the capture Library: " + error;

    return {};
}

bool writePng (const juce::Image& image, const juce::File& target)
{
    // Written beside the target and moved over it, so a failed run leaves an older picture alone.
    const auto temporary = target.getSiblingFile ("." + target.getFileName() + ".part");
    // FileOutputStream appends to an existing file, so a .part left by an interrupted run would
    // end up in front of the new picture.
    temporary.deleteFile();

    {
        juce::FileOutputStream stream (temporary);
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
            return false;
    }

    return temporary.moveFileTo (target);
}

class ScenariosApplication : public juce::JUCEApplication, private juce::Timer
{
public:
    ScenariosApplication() { PluginLookAndFeelManager::publishApplicationManager (&manager); }
    ~ScenariosApplication() override { PluginLookAndFeelManager::publishApplicationManager (nullptr); }

    const juce::String getApplicationName() override { return "KeywiseEditorScenarios"; }
    const juce::String getApplicationVersion() override { return KEYWISE_PRODUCT_VERSION; }
    // Lets several captures run at once, instead of handing the command line to an instance that
    // is already running.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        const auto arguments = getProcessArguments();
        name = getCommandLineOptionValue (arguments, "--captureName");
        const auto appearance = getCommandLineOptionValue (arguments, "--captureAppearance");
        const auto stateFolder = getCaptureStateDirectory();

        // Wrong usage exits with 2; the later failures exit with 1.
        if (name.isEmpty() || stateFolder == juce::File())
        {
            printError ("Usage: KeywiseEditorScenarios --captureName=NAME --captureState=FOLDER [--captureAppearance=light|dark]");
            finish (2);
            return;
        }

        if (auto error = writeFixtureLibrary (stateFolder, localLibrary.databaseFile); error.isNotEmpty())
        {
            printError ("Could not prepare Keywise DJ capture state: " + error);
            finish (1);
            return;
        }

        // The picture lands beside the state folder, not in it: /tmp/run/state with the name
        // mix.loading gives /tmp/run/mix.loading.png.
        target = stateFolder.getParentDirectory().getChildFile (name + ".png");
        KeywiseLocalLibrary::publish (&localLibrary);
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        juce::LookAndFeel::setDefaultLookAndFeel (manager.getLookAndFeel (3));

        installKeywiseEditorFactory();
        processor = std::make_unique<KeywiseAudioProcessor>();
        processor->getParams().setPreferDark (appearance.equalsIgnoreCase ("dark"));
        // The cast gives null both when no editor was made and when it is of another type.
        editor.reset (dynamic_cast<KeywiseAudioProcessorEditor*> (processor->createEditorIfNeeded()));

        if (editor == nullptr)
        {
            printError ("The Keywise DJ editor could not be made");
            finish (1);
            return;
        }

        editor->setSize (KeywiseAudioProcessorEditor::minimumWidth, KeywiseAudioProcessorEditor::minimumHeight);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);

        if (! editor->applyCaptureScenario (name))
        {
            printError ("Unknown or unavailable Keywise DJ capture view: " + name);
            finish (1);
            return;
        }

        // The two loading states are captured at the first tick, about 50 ms in, because waiting
        // for the Library would end the very state they show.
        waitForLibrary = name != "library.loading" && name != "mix.loading";
        startTimer (waitStepMilliseconds);
    }

    // Also runs after initialise has given up early, so the editor and processor may be null. The
    // editor goes before the processor it refers to, and the processor must be told first, or it
    // would keep a pointer to a deleted editor.
    void shutdown() override
    {
        stopTimer();

        if (editor != nullptr)
        {
            editor->removeFromDesktop();
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }

        processor.reset();
        KeywiseLocalLibrary::publish (nullptr);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted (const juce::String&) override {}

private:
    void timerCallback() override
    {
        waited += waitStepMilliseconds;

        // With 50 ms steps the limit is reached at the 200th tick, when waited is 10000; the
        // picture is then taken even if the Library has not loaded.
        if (waitForLibrary && ! editor->isLibraryLoaded() && waited < waitLimitMilliseconds)
            return;

        // quit only posts a request, so a running timer could fire again and take a second
        // picture.
        stopTimer();
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

        if (! writePng (image, target))
        {
            printError ("Could not write the screenshot: " + target.getFullPathName());
            finish (1);
            return;
        }

        finish (0);
    }

    // Returns to its caller, since the message loop ends later; callers must return straight after
    // it.
    void finish (int code)
    {
        setApplicationReturnValue (code);
        quit();
    }

    // Declared first, so it is destroyed after the processor and editor.
    PluginLookAndFeelManager manager;
    KeywiseLocalLibrary localLibrary;
    std::unique_ptr<KeywiseAudioProcessor> processor;
    std::unique_ptr<KeywiseAudioProcessorEditor> editor;
    juce::String name;
    juce::File target;
    bool waitForLibrary = true;
    int waited = 0;
};

// JUCE's main calls this once and owns the object it returns.
juce::JUCEApplicationBase* createScenariosApplication()
{
    return new ScenariosApplication();
}
} // namespace

int main (int argc, char* argv[])
{
    // Writing to a closed pipe then fails with an error instead of killing the process.
    std::signal (SIGPIPE, SIG_IGN);
    // Must be set before JUCE's main, which creates the application through it.
    juce::JUCEApplicationBase::createInstance = &createScenariosApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
