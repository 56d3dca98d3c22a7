/*
 * Takes a standalone start from process entry to quit. initialiseApp settles whether this process
 * may go on or has handed its arguments to a running instance; initialise then tries the modes in
 * a fixed order: help, command tools, self tests, parameter dump, capture, window. A mode that
 * finishes at once ends through quitWithCode, while the others leave the message loop running.
 * Derived applications fill virtual hooks called at set points of that walk. The settings file is
 * created on first use and lent to the main window, so the window has to be destroyed before it.
 */
#include "PluginStandaloneFilterApp.h"

#include "PluginAudioProcessor.h"
#include "PluginCommandLine.h"
#include "PluginDataFolder.h"
#include "PluginDisplay.h"
#include "PluginInstanceChannel.h"
#include "PluginLookAndFeel.h"
#include "PluginParameterTraits.h"
#include "PluginPathText.h"
#include "PluginSettingsFile.h"
#include "PluginStateFile.h"
#include "PluginStandaloneFilterWindow.h"
#include "PluginUnitTestWindow.h"

#include <cstdio>
#include <dlfcn.h>

namespace
{
const char* const applicationName = KEYWISE_PRODUCT_NAME;
const char* const applicationVersion = KEYWISE_PRODUCT_VERSION;

void writeToStream (std::FILE* stream, const juce::String& text)
{
    // The length is in UTF-8 bytes, not characters: "é" is one character but two bytes, and a
    // character count would cut the text short.
    std::fwrite (text.toRawUTF8(), 1, text.getNumBytesAsUTF8(), stream);
    std::fflush (stream);
}

// The JACK client library prints a screenful on standard error whenever JACK's server is not
// running, which is the usual case on a desktop with ALSA alone. JUCE probes it while it lists the
// audio devices; an absent server simply leaves JACK out of the device list.
void quietJackClientMessages()
{
    using MessageFunction = void (*) (const char*);
    using SetMessageFunction = void (*) (MessageFunction);

    // The handle is not closed: the handlers set below live in the loaded library, and a later
    // dlopen of the same name gets that same copy.
    auto* library = ::dlopen ("libjack.so.0", RTLD_LAZY);

    if (library == nullptr)
        return;

    // A symbol the library lacks is skipped. The empty lambda captures nothing, which is what lets
    // it convert to the plain C function pointer.
    for (auto* name : { "jack_set_error_function", "jack_set_info_function" })
        if (auto* setter = reinterpret_cast<SetMessageFunction> (::dlsym (library, name)))
            setter ([] (const char*) {});
}
} // namespace

PluginStandaloneFilterApp::PluginStandaloneFilterApp (TestRegistrar productTestsToUse)
    : productTests (productTestsToUse)
{
    // Published before any window exists, so the processor that a window creates already finds the
    // shared manager.
    PluginLookAndFeelManager::publishApplicationManager (&lookAndFeelManager);
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
}

PluginStandaloneFilterApp::~PluginStandaloneFilterApp()
{
    // The published pointer refers to a member and would dangle after this object. It is withdrawn
    // only while it is still ours, so a manager published by someone else stays.
    if (PluginLookAndFeelManager::getApplicationManager() == &lookAndFeelManager)
        PluginLookAndFeelManager::publishApplicationManager (nullptr);

    // Repeats the releases of shutdown, which JUCE does not call when initialiseApp returned
    // false. After a normal shutdown the windows and the channel are already null. The windows go
    // before the settings that they use.
    mainWindow.reset();
    unitTestWindow.reset();
    settings.reset();
    instanceChannel.reset();
}

const juce::String PluginStandaloneFilterApp::getApplicationName() { return applicationName; }
const juce::String PluginStandaloneFilterApp::getApplicationVersion() { return applicationVersion; }
bool PluginStandaloneFilterApp::moreThanOneInstanceAllowed() { return true; }

void PluginStandaloneFilterApp::anotherInstanceStarted (const juce::String& commandLine)
{
    // Both forms of the notice end in the ArgumentList overload, so a derived class has one place
    // to react to a later start.
    anotherInstanceStarted (juce::ArgumentList (juce::String(), commandLine));
}

void PluginStandaloneFilterApp::anotherInstanceStarted (const juce::ArgumentList&) {}

bool PluginStandaloneFilterApp::runsInItsOwnProcess (const juce::ArgumentList& arguments) const
{
    if (arguments.containsOption ("--help") || arguments.containsOption ("--dump-param-traits"))
        return true;

    for (auto& tool : commandTools)
        if (arguments.containsOption (tool.option))
            return true;

    return false;
}

// Returning false makes JUCE skip its message loop and shutdown, and end with the return value set
// so far: 1 after a failed claim, or the code that quitWithCode stored.
bool PluginStandaloneFilterApp::initialiseApp()
{
    // With the base class's moreThanOneInstanceAllowed this is false, the folder stays empty and
    // no channel is made; a derived class turns the single-instance check on by returning false
    // there.
    const auto singleInstance = ! moreThanOneInstanceAllowed() && ! runsInItsOwnProcess (getProcessArguments());
    const auto folder = singleInstance ? getAppDataDirectory() : juce::File();

    // Without a data folder there is nowhere to meet; initialise then says so and ends.
    if (folder != juce::File())
    {
        instanceChannel = std::make_unique<PluginInstanceChannel> (folder, &takeForwardedArguments);
        const auto claim = instanceChannel->claim (getProcessArgumentTexts());

        if (claim.role != PluginInstanceChannel::Role::owner)
        {
            // The claim is a value of its own, so its role and error can still be read after the
            // channel is gone. A role that is neither owner nor failed ends quietly with the
            // return value untouched.
            instanceChannel.reset();

            if (claim.role == PluginInstanceChannel::Role::failed)
            {
                writeToStream (stderr, getApplicationName() + " cannot start: " + claim.error + "\n");
                setApplicationReturnValue (1);
            }

            return false;
        }
    }

    // A TERM or a kill of an earlier run (or of one of its scans) leaves its links behind.
    removeStaleUtf8PathLinks();

    // JUCE's own getCommandLineParameters is never asked: it decodes each argument as UTF-8.
    initialise (getProcessCommandLineText());
    // A mode that finished inside initialise has already called quit, which posts the stop
    // message; the loop is then not entered.
    return ! juce::MessageManager::getInstance()->hasStopMessageBeenSent();
}

bool PluginStandaloneFilterApp::takeForwardedArguments (const juce::StringArray& arguments)
{
    // An instance on its way out would drop the request: declining lets the later start wait and
    // become the instance itself.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->hasStopMessageBeenSent())
        return false;

    // The arguments are copied into the message, and the application is looked up when the message
    // runs, because it may be gone by then. Returning true therefore means accepted, not yet acted
    // on.
    juce::MessageManager::callAsync ([arguments] {
        if (auto* app = dynamic_cast<PluginStandaloneFilterApp*> (juce::JUCEApplicationBase::getInstance()))
            app->anotherInstanceStarted (juce::ArgumentList (juce::String(), arguments));
    });

    return true;
}

juce::PropertiesFile::Options PluginStandaloneFilterApp::getSettingsOptions() const
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
    options.folderName = applicationName;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // A change is written about three seconds after it is made; shutdown saves whatever is still
    // waiting.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

// The reference stays valid until this object is destroyed. The first call needs a data folder,
// which initialise has checked before it opens a window.
juce::PropertiesFile& PluginStandaloneFilterApp::getSettings()
{
    // JUCE would put the file under the home folder on Linux; it belongs in the data folder.
    if (settings == nullptr)
        settings = openStandaloneSettingsFile (getAppDataDirectory().getChildFile (juce::String (applicationName) + ".settings"),
                                               getSettingsOptions());

    return *settings;
}

// Called by initialise for the help and save decisions and again by openWindow for the presets, so
// an override should give the same answer for the same arguments.
PluginStandaloneFilterApp::Options PluginStandaloneFilterApp::parseStandaloneOptions (const juce::ArgumentList& arguments) const
{
    Options options;
    options.help = arguments.containsOption ("--help");
    options.loadPreset = getCommandLineOptionValue (arguments, "--loadPreset");
    options.savePreset = getCommandLineOptionValue (arguments, "--savePreset");
    return options;
}

juce::String PluginStandaloneFilterApp::getCommandLineHelp() const
{
    const char* const lines[] = {
        " standalone CLI",
        "",
        "Usage:",
        "  <standalone-app> [--help] [--loadPreset=<path>] [--savePreset=<path>] [--dump-param-traits]",
        "",
        "Options:",
        "  --help               Show this help and exit.",
        "  --loadPreset=<path>  Load a preset/state file before opening the window.",
        "  --savePreset=<path>  Save the resulting preset/state file and exit.",
        "  --dump-param-traits  Write parameter metadata to JSON and exit.",
        "  --dump-param-traits-path=<path>",
        "                       Override the parameter metadata output path.",
        "",
        "Notes:",
        "  --loadPreset and --savePreset use the same file format as the standalone",
        "  app's \"Save current state...\" and \"Load a saved state...\" commands.",
    };

    // The first line begins with a space because it follows the name directly: a name "Demo" gives
    // "Demo standalone CLI".
    juce::String text (applicationName);

    for (auto* line : lines)
        text << line << "\n";

    return text;
}

// The text parameter is unused, as the arguments are read from the process again, already split.
// Each finished mode must return after quitWithCode: quit only posts a message, and without the
// return the next mode would start as well.
void PluginStandaloneFilterApp::initialise (const juce::String&)
{
    auto arguments = getProcessArguments();
    auto options = parseStandaloneOptions (arguments);

    if (options.help)
    {
        writeToStream (stdout, getCommandLineHelp());
        quitWithCode (0);
        return;
    }

    for (auto& tool : commandTools)
    {
        int exitCode = 0;

        // The tools are tried in list order and the first that returns true ends the start. False
        // means its option is absent, and the exit code is then ignored.
        if (tool.run (arguments, exitCode))
        {
            quitWithCode (exitCode);
            return;
        }
    }

    if (arguments.containsOption ("--unit-tests"))
    {
        if (auto problem = checkDisplayFor ("self-test window"); problem.isNotEmpty())
        {
            writeToStream (stderr, problem + "\n");
            quitWithCode (1);
            return;
        }

        // Returns without quitting, so the message loop runs for the test window; the main window
        // and the services are not started.
        unitTestWindow.reset();
        unitTestWindow = std::make_unique<PluginUnitTestWindow> (productTests);
        return;
    }

    // A metadata dump is a tool like --help: it needs no data folder and must not start the
    // Library service, which would take the port, write its files and resume the persisted scans
    // of a Library that a running instance may be scanning.
    {
        int exitCode = 0;

        if (dumpParamTraits (arguments, exitCode))
        {
            quitWithCode (exitCode);
            return;
        }
    }

    // Without a data folder every store would fall back to bare file names in the current folder.
    if (getAppDataDirectory() == juce::File())
    {
        writeToStream (stderr, describeMissingAppDataDirectory() + "\n");
        quitWithCode (1);
        return;
    }

    // Runs after the folder check, so a product's services can count on a data folder, and before
    // capture and window, which may need those services.
    prepareStandaloneApp (arguments);

    if (isCaptureMode())
    {
        if (auto problem = checkDisplayFor ("capture window"); problem.isNotEmpty())
        {
            writeToStream (stderr, problem + "\n");
            quitWithCode (1);
            return;
        }

        int exitCode = 0;

        // False lets the start go on to the normal window, which is what the base version does.
        if (runCapture (arguments, exitCode))
        {
            quitWithCode (exitCode);
            return;
        }
    }

    // No quit here: the process stays alive without a window, and a later call of openWindow and
    // showWindow can still bring one up.
    if (! shouldOpenWindow (arguments))
        return;

    auto error = openWindow (arguments);

    if (error.isNotEmpty())
    {
        // Preset errors already end with a line break and the display message does not, so it is
        // added only where it is missing.
        writeToStream (stderr, error.endsWithChar ('\n') ? error : error + "\n");
        quitWithCode (1);
        return;
    }

    // The file was already written inside openWindow, by applyPresetOptions; the window existed
    // only to supply the processor and is never shown.
    if (options.savePreset.isNotEmpty())
    {
        quitWithCode (0);
        return;
    }

    showWindow (arguments);
}

juce::String PluginStandaloneFilterApp::checkDisplayFor (const juce::String& windowName)
{
    auto problem = findDisplayProblem();

    if (problem.isEmpty())
    {
        // shutdown reads this flag to decide whether it may touch the default look-and-feel.
        displayOpened = true;
        return {};
    }

    juce::StringArray tools;

    for (auto& tool : commandTools)
        tools.add (tool.option);

    // Tools "--a" and "--b" with a mode "--c" give "The command-line tools (--a, --b) and --c run
    // without one"; with neither, the sentence names --help and --dump-param-traits.
    auto modes = getDisplayFreeModes();
    juce::String displayFree;

    if (! tools.isEmpty())
        displayFree << "The command-line tools (" << tools.joinIntoString (", ") << ")";
    else
        displayFree << "--help and --dump-param-traits";

    if (! modes.isEmpty())
        displayFree << " and " << modes.joinIntoString (", ");

    return getApplicationName() + " needs a graphical display to open its " + windowName + " (" + problem + "). "
           + displayFree + " run without one; for the " + windowName + " use a desktop session or xvfb-run.";
}

void PluginStandaloneFilterApp::quitWithCode (int exitCode)
{
    setApplicationReturnValue (exitCode);
    quit();
}

void PluginStandaloneFilterApp::prepareStandaloneApp (const juce::ArgumentList&) {}

// The result says whether the option was given, not whether the dump worked: a failed write still
// returns true, with exit code 1.
bool PluginStandaloneFilterApp::dumpParamTraits (const juce::ArgumentList& arguments, int& exitCode)
{
    if (! arguments.containsOption ("--dump-param-traits"))
        return false;

    auto path = getCommandLineOptionValue (arguments, "--dump-param-traits-path");

    // The framework's own processor, not the product's: the traits describe the shared table.
    {
        PluginAudioProcessor processor;
        exitCode = writeParameterTraits (processor, processor.getParams(), path) ? 0 : 1;
    }

    return true;
}

bool PluginStandaloneFilterApp::runCapture (const juce::ArgumentList&, int&) { return false; }
bool PluginStandaloneFilterApp::shouldOpenWindow (const juce::ArgumentList&) { return true; }
void PluginStandaloneFilterApp::windowCloseRequested() { systemRequestedQuit(); }
void PluginStandaloneFilterApp::windowCreated (const juce::ArgumentList&) {}
void PluginStandaloneFilterApp::windowShownFirstTime (const juce::ArgumentList&) {}
void PluginStandaloneFilterApp::releaseStandaloneServices() {}

PluginStandaloneFilterWindow* PluginStandaloneFilterApp::createWindow()
{
    // Has to come before the window is built, because its construction sets up the audio devices
    // and so probes JACK.
    quietJackClientMessages();

    auto& settingsFile = getSettings();
    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);

    // The caller takes ownership. The callbacks capture this object, which is sound because the
    // application owns the window and outlives it.
    return new PluginStandaloneFilterWindow (
        getApplicationName(), background, settingsFile,
        [this] { resetStandaloneState(); },
        [this] { windowCloseRequested(); });
}

juce::String PluginStandaloneFilterApp::openWindow (const juce::ArgumentList& arguments)
{
    // An open window is kept and counts as success, so a caller may call this before every
    // showWindow.
    if (mainWindow != nullptr)
        return {};

    if (auto problem = checkDisplayFor ("window"); problem.isNotEmpty())
        return problem;

    mainWindow.reset();
    mainWindow.reset (createWindow());
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeelManager.getLookAndFeel (3));
    // The hook runs before the presets are applied, so it does not yet see a state loaded from the
    // command line.
    windowCreated (arguments);

    auto error = applyPresetOptions (parseStandaloneOptions (arguments));

    if (error.isNotEmpty())
    {
        // A failed preset also discards the window, so getMainWindow returns null and a later
        // openWindow starts afresh.
        mainWindow.reset();
        return error;
    }

    return {};
}

juce::String PluginStandaloneFilterApp::applyPresetOptions (const Options& options)
{
    // A null processor is passed on, since the preset functions turn it into an error message.
    // Loading comes before saving: given both options, the saved file holds the loaded state as
    // the processor writes it back.
    auto* processor = mainWindow != nullptr ? mainWindow->getAudioProcessor() : nullptr;

    if (options.loadPreset.isNotEmpty())
        if (auto result = applyLoadPresetOption (processor, options.loadPreset); result.failed())
            return result.getErrorMessage();

    if (options.savePreset.isNotEmpty())
        if (auto result = applySavePresetOption (processor, options.savePreset); result.failed())
            return result.getErrorMessage();

    return {};
}

void PluginStandaloneFilterApp::showWindow (const juce::ArgumentList& arguments)
{
    if (mainWindow == nullptr)
        return;

    // Themed once, before the window becomes visible. Later calls only restore it and bring it to
    // the front.
    if (! shownOnce)
        applyWindowTheme();

    mainWindow->setMinimised (false);
    mainWindow->setVisible (true);
    mainWindow->toFront (true);
    mainWindow->grabKeyboardFocus();

    if (! shownOnce)
    {
        // Set before the hook runs, so a hook that itself calls showWindow does not run a second
        // time.
        shownOnce = true;
        windowShownFirstTime (arguments);
    }
}

void PluginStandaloneFilterApp::applyWindowTheme()
{
    if (mainWindow == nullptr)
        return;

    if (auto* optionsButton = mainWindow->findOptionsButton())
        optionsButton->getProperties().set ("themed", true);

    // This call makes JUCE create the title bar buttons again, now from the look-and-feel that
    // openWindow set after building the window.
    mainWindow->setTitleBarButtonsRequired (juce::DocumentWindow::allButtons, false);
    mainWindow->sendLookAndFeelChange();
}

void PluginStandaloneFilterApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->saveProcessorState();

    auto* modalManager = juce::ModalComponentManager::getInstance();
    auto modalCount = modalManager->getNumModalComponents();

    // Index 0 is the topmost; collect first, since each exit reshapes the stack.
    juce::Array<juce::Component::SafePointer<juce::Component>> modals;

    // Safe pointers, because closing one dialog may delete another that is still in the list.
    for (int i = 0; i < modalCount; ++i)
        modals.add (modalManager->getModalComponent (i));

    for (auto& modal : modals)
        if (modal != nullptr)
            modal->exitModalState (0);

    // The count dates from before the exits, so a pass that closed dialogs does not quit. With two
    // dialogs open, the first pass closes both and the next, 100 ms later, finds none and quits.
    if (modalCount == 0)
    {
        quit();
        return;
    }

    juce::Timer::callAfterDelay (100, [] {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
}

void PluginStandaloneFilterApp::shutdown()
{
    // Clearing the default look-and-feel creates JUCE's desktop, which connects to the display:
    // a start that never opened a window must not reach for one on its way out.
    if (displayOpened)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    // The window goes before the save below, because JUCE's window stores its position in the
    // settings as it is destroyed.
    mainWindow.reset();
    shownOnce = false;
    unitTestWindow.reset();

    if (settings != nullptr && settings->needsToBeSaved())
        settings->save();

    releaseStandaloneServices();

    // Last, so a start during the shutdown waits for it rather than running beside it.
    instanceChannel.reset();
}

juce::Result PluginStandaloneFilterApp::resetWindowState (std::function<juce::Result()> callback)
{
    if (mainWindow == nullptr)
        return juce::Result::fail ("The standalone window is unavailable");

    // The callback's result is returned, but its failure does not stop the rest: the stored
    // position is dropped and the rebuilt window is centred at its current size.
    auto result = mainWindow->resetToDefaultState (std::move (callback));
    getSettings().removeValue ("windowX");
    getSettings().removeValue ("windowY");
    mainWindow->centreWithSize (mainWindow->getWidth(), mainWindow->getHeight());
    return result;
}

void PluginStandaloneFilterApp::resetStandaloneState()
{
    resetWindowState();
}
