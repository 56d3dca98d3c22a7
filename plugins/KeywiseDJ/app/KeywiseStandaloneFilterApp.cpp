#include "KeywiseStandaloneFilterApp.h"

#include "KeywiseApplicationPathFile.h"
#include "KeywiseAudioProcessor.h"
#include "KeywiseAudioProcessorEditor.h"
#include "KeywiseCapture.h"
#include "KeywiseDetectCommand.h"
#include "KeywiseLibraryAgent.h"
#include "KeywiseLibraryCommand.h"
#include "KeywiseLibraryCoordinator.h"
#include "KeywiseLinkSecret.h"
#include "KeywiseMixPublication.h"
#include "KeywiseScanCommand.h"
#include "KeywiseTest.h"
#include "PluginCommandLine.h"
#include "PluginLookAndFeelManager.h"
#include "PluginStandaloneFilterWindow.h"

namespace
{
KeywiseStandaloneFilterApp* getKeywiseApp()
{
    return dynamic_cast<KeywiseStandaloneFilterApp*> (juce::JUCEApplicationBase::getInstance());
}

// Alerts in the application's own style (variant 1), shown without a modal loop: the callback gets
// the chosen button's result.
void showAlert (PluginLookAndFeelManager& manager,
                juce::MessageBoxIconType icon,
                const juce::String& title,
                const juce::String& message,
                const juce::String& firstButton,
                const juce::String& secondButton,
                juce::Component* attachedTo,
                std::function<void (int)> onResult)
{
    auto alert = manager.createAlertWindow (title, message, icon, firstButton, secondButton, attachedTo);
    alert.release()->enterModalState (true, juce::ModalCallbackFunction::create (std::move (onResult)), true);
}

// The Library coordinator sits below Mix sharing; the application hands it the publication client
// for the Mix-link import.
KeywiseLibraryCoordinator::MixLinkImporter makeMixLinkImporter()
{
    KeywiseLibraryCoordinator::MixLinkImporter importer;
    importer.serviceUrl = [] { return KeywiseMixPublication::serviceUrl(); };
    importer.importPublishedMix = [] (const juce::String& link, const juce::String& serviceUrl, const std::function<bool()>& isCancelled) {
        KeywiseLibrary::Operation operation;
        operation.isCancelled = isCancelled;
        auto imported = KeywiseMixPublication::importPublishedMix (link, serviceUrl, operation);

        KeywiseLibraryCoordinator::PublishedMixImport result;
        result.error = imported.error;
        result.cancelled = imported.cancelled;
        result.collection = std::move (imported.collection);
        result.tracks = std::move (imported.tracks);
        return result;
    };
    return importer;
}
} // namespace

KeywiseStandaloneFilterApp::KeywiseStandaloneFilterApp()
    : PluginStandaloneFilterApp (&KeywiseTest::queueAllTests)
{
    // Fixed order: detection, then scanning, then the Library listing.
    setCommandTools ({ { "--keywise-detect", &runDetectCommand },
                       { "--keywise-scan", &runScanCommandLine },
                       { "--keywise-library", &runLibraryCommandLine } });
}

KeywiseStandaloneFilterApp::~KeywiseStandaloneFilterApp()
{
    releaseStandaloneServices();
}

void KeywiseStandaloneFilterApp::prepareStandaloneApp (const juce::ArgumentList& arguments)
{
    PluginStandaloneFilterApp::prepareStandaloneApp (arguments);
    headless = arguments.containsOption ("--library-agent");
    const auto dataFolder = getAppDataDirectory();

    // Where plug-ins find this program and the key by which they prove that they run for this user.
    // A capture run serves no plug-in and must find its state folder empty, so it writes neither.
    const bool serving = ! isCaptureMode();

    if (serving)
        if (const auto error = writeApplicationPathFile (dataFolder, juce::File::getSpecialLocation (juce::File::currentExecutableFile));
            error.isNotEmpty())
            juce::Logger::writeToLog ("Keywise DJ application path: " + error);

    KeywiseLibraryAgent::Options options;
    options.queue.databaseFile = dataFolder.getChildFile ("keywise-dj.sqlite");
    options.queue.workerCount = 0; // automatic
    options.onShowLibrary = [] { postShowLibrary(); };
    options.onClientConnectionChanged = [] { postQuitCheck(); };
    options.port = 49847;
    options.serve = serving;

    if (KeywiseLinkSecret secret; serving && KeywiseLinkSecret::readOrCreateFile (KeywiseLinkSecret::getDefaultFile(), secret).isEmpty())
        options.secret = secret;

    releaseStandaloneServices();
    agent = std::make_unique<KeywiseLibraryAgent> (std::move (options));
    KeywiseLibraryAgent::setApplicationAgent (agent.get());
    setConnectedClientQuery ([this] { return agent != nullptr && agent->hasConnectedClient(); });

    // The application owns the Library: its editors add, scan and remove tracks of this database,
    // and stop its analyses through the agent's scan queue.
    localLibrary.databaseFile = KeywiseLocalLibrary::getDefaultDatabaseFile();
    localLibrary.cancelAllScans = [this] {
        if (agent != nullptr)
            agent->getScanQueue().cancelAll();
    };
    KeywiseLocalLibrary::publish (&localLibrary);
    KeywiseLibraryCoordinator::installMixLinkImporter (makeMixLinkImporter());

    if (const auto startError = agent->getStartError(); startError.isNotEmpty())
    {
        juce::Logger::writeToLog ("Keywise DJ library agent: " + startError);

        // A headless start is there to serve plug-ins: one that never can (its secret or data
        // folder refused) ends at once, as a failure. A taken port is tried again while it runs.
        if (headless && startError != KeywiseLibraryAgent::listenFailedText)
        {
            quitWithCode (1);
            return;
        }
    }

    if (headless)
        juce::Timer::callAfterDelay (headlessQuitCheckMilliseconds, [] {
            if (auto* app = getKeywiseApp())
                app->runQuitCheck();
        });
}

bool KeywiseStandaloneFilterApp::shouldOpenWindow (const juce::ArgumentList&)
{
    return ! headless;
}

void KeywiseStandaloneFilterApp::releaseStandaloneServices()
{
    KeywiseLibraryCoordinator::installMixLinkImporter ({});

    if (KeywiseLocalLibrary::getPublished() == &localLibrary)
        KeywiseLocalLibrary::publish (nullptr);

    localLibrary.cancelAllScans = nullptr;

    if (agent != nullptr)
    {
        KeywiseLibraryAgent::setApplicationAgent (nullptr);
        setConnectedClientQuery ({});
        auto released = std::move (agent);
        released.reset();
    }

    PluginStandaloneFilterApp::releaseStandaloneServices();
}

bool KeywiseStandaloneFilterApp::moreThanOneInstanceAllowed()
{
    // Capture runs and self-tests work on their own data; a normal start owns the user's Library.
    return isCaptureMode() || isUnitTestMode();
}

void KeywiseStandaloneFilterApp::anotherInstanceStarted (const juce::ArgumentList& arguments)
{
    // A plug-in's headless start request finds the Library already served: nothing to change.
    if (arguments.containsOption ("--library-agent"))
        return;

    openAndShowWindow (arguments);
}

void KeywiseStandaloneFilterApp::openAndShowWindow (const juce::ArgumentList& arguments)
{
    auto error = openWindow (arguments);

    if (error.isNotEmpty())
    {
        juce::Logger::writeToLog ("Keywise DJ application window: " + error.trimEnd());
        return;
    }

    showWindow (arguments);
}

void KeywiseStandaloneFilterApp::postShowLibrary()
{
    juce::MessageManager::callAsync ([] {
        if (auto* app = getKeywiseApp())
            app->openAndShowWindow (juce::ArgumentList (juce::String(), juce::StringArray()));
    });
}

void KeywiseStandaloneFilterApp::postQuitCheck()
{
    juce::MessageManager::callAsync ([] {
        if (auto* app = getKeywiseApp())
            app->runQuitCheck();
    });
}

void KeywiseStandaloneFilterApp::runQuitCheck()
{
    // Without a Library service there is nobody whose going away could end the application.
    if (connectedClientQuery == nullptr || hasConnectedClient())
        return;

    if (auto* window = getMainWindow(); window != nullptr && window->isVisible())
        return;

    // The framework's quit, not this class's: no plug-in is connected, so nothing is to be hidden.
    PluginStandaloneFilterApp::systemRequestedQuit();
}

void KeywiseStandaloneFilterApp::systemRequestedQuit()
{
    if (hasConnectedClient())
    {
        // Plug-ins still use the Library: keep serving, and quit when the last one goes.
        if (auto* window = getMainWindow())
        {
            window->saveProcessorState();
            window->setVisible (false);
        }

        return;
    }

    PluginStandaloneFilterApp::systemRequestedQuit();
}

bool KeywiseStandaloneFilterApp::runCapture (const juce::ArgumentList&, int& exitCode)
{
    if (! getCaptureStateDirectory().isDirectory())
    {
        writeToStandardError ("Keywise DJ capture requires an isolated --captureState directory\n");
        exitCode = 1;
        return true;
    }

    installKeywiseEditorFactory(); // as the standalone window's processor factory does
    auto processor = std::make_unique<KeywiseAudioProcessor>();
    auto window = std::make_unique<KeywiseCapture> ("Keywise DJ capture");
    exitCode = window->capture (*processor) ? 0 : 1;
    window.reset();
    processor.reset();
    return true;
}

void KeywiseStandaloneFilterApp::resetStandaloneState()
{
    showAlert (getLookAndFeelManager(),
               juce::MessageBoxIconType::QuestionIcon,
               "Reset Keywise DJ",
               "Restore app appearance, audition levels, and window size? The active Mix and Library will not be changed.",
               "Reset App", // result 1, Return
               "Cancel",    // result 0, Escape
               getMainWindow(),
               [] (int result) {
        if (result != 1)
            return;

        if (auto* app = getKeywiseApp())
            app->resetAfterConfirmation();
    });
}

void KeywiseStandaloneFilterApp::resetAfterConfirmation()
{
    auto* window = getMainWindow();
    auto* processor = window != nullptr ? dynamic_cast<KeywiseAudioProcessor*> (window->getAudioProcessor()) : nullptr;

    // The processor is recreated without its stored state afterwards, which brings the audition
    // levels back; the Library database and the active Mix are never touched.
    const auto result = resetWindowState ([processor] {
        if (processor == nullptr)
            return juce::Result::fail ("The Keywise DJ processor is unavailable");

        processor->setScaleFactor (PluginGlobals::defaultScaleText);
        processor->resetToDefaults();

        if (! processor->save())
            return juce::Result::fail ("The Keywise DJ global settings could not be saved");

        return juce::Result::ok();
    });

    if (result.failed())
        showResetIncomplete (result.getErrorMessage());
}

void KeywiseStandaloneFilterApp::showResetIncomplete (const juce::String& message)
{
    showAlert (getLookAndFeelManager(), juce::MessageBoxIconType::WarningIcon, "Reset incomplete", message,
               "OK", {}, getMainWindow(), [] (int) {});
}
