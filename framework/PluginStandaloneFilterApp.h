#pragma once

// The framework's application object for the standalone builds of its plug-ins: the start sequence
// that picks the process mode from the command line, the settings file, the main window's life,
// quitting and resetting. Products derive from it and fill its hooks.

#include "PluginLookAndFeelManager.h"

#include <juce_audio_utils/juce_audio_utils.h>

class PluginInstanceChannel;
class PluginStandaloneFilterWindow;
class PluginUnitTestWindow;
class PluginTests;

class PluginStandaloneFilterApp : public juce::JUCEApplication
{
public:
    struct Options
    {
        bool help = false;
        juce::String loadPreset;
        juce::String savePreset;
    };

    using TestRegistrar = void (*) (PluginTests*);

    explicit PluginStandaloneFilterApp (TestRegistrar productTests = nullptr);
    ~PluginStandaloneFilterApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    // A later start of the program, with its arguments as that start received them (message thread).
    virtual void anotherInstanceStarted (const juce::ArgumentList& arguments);

    // JUCE's start without JUCE's single-instance check, which cannot forward a command line on
    // Linux; the instance channel takes its place. (JUCE's private "still initialising" flag, read
    // only by its Windows accessibility code, is left as it was.)
    bool initialiseApp() override;
    void systemRequestedQuit() override;
    void suspended() override {}
    void resumed() override {}
    bool backButtonPressed() override { return false; }

    virtual PluginStandaloneFilterWindow* createWindow();
    virtual Options parseStandaloneOptions (const juce::ArgumentList& arguments) const;
    virtual juce::String getCommandLineHelp() const;
    virtual void prepareStandaloneApp (const juce::ArgumentList& arguments);
    virtual bool dumpParamTraits (const juce::ArgumentList& arguments, int& exitCode);
    virtual bool runCapture (const juce::ArgumentList& arguments, int& exitCode);
    virtual bool shouldOpenWindow (const juce::ArgumentList& arguments);
    virtual void windowCloseRequested();
    virtual void windowCreated (const juce::ArgumentList& arguments);
    virtual juce::String applyPresetOptions (const Options& options);
    virtual void applyWindowTheme();
    virtual void resetStandaloneState();
    virtual void windowShownFirstTime (const juce::ArgumentList& arguments);
    virtual void releaseStandaloneServices();

    juce::String openWindow (const juce::ArgumentList& arguments);
    void showWindow (const juce::ArgumentList& arguments);
    juce::Result resetWindowState (std::function<juce::Result()> callback = {});
    void quitWithCode (int exitCode);

    juce::PropertiesFile& getSettings();
    PluginStandaloneFilterWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    // The application-wide look-and-feel manager, published while the application lives so that
    // the processors it makes share it.
    PluginLookAndFeelManager& getLookAndFeelManager() noexcept { return lookAndFeelManager; }

    // The command-line tools; each returns false when its main option is absent, otherwise runs to
    // completion and stores its exit code. Products plug their tools in here. The main option also
    // names the tool in messages.
    struct CommandTool
    {
        juce::String option;
        std::function<bool (const juce::ArgumentList&, int&)> run;
    };

    void setCommandTools (std::vector<CommandTool> tools) { commandTools = std::move (tools); }

protected:
    juce::PropertiesFile::Options getSettingsOptions() const;

    // Starts that do their work and end (the usage text, the tools, the parameter traits) run in
    // their own process even while an instance runs: handed to it, their work would not be done.
    bool runsInItsOwnProcess (const juce::ArgumentList& arguments) const;

    // Modes besides the command-line tools that run without a display (a headless service, say),
    // named in the message of a start that needs a window and finds no display.
    virtual juce::StringArray getDisplayFreeModes() const { return {}; }

    // Empty when a display can be opened for the named window ("window", "self-test window");
    // otherwise the sentence that tells the user what is missing and what works without it.
    juce::String checkDisplayFor (const juce::String& windowName);

private:
    static bool takeForwardedArguments (const juce::StringArray& arguments);

    PluginLookAndFeelManager lookAndFeelManager; // first member, so it outlives the windows
    TestRegistrar productTests = nullptr;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<PluginStandaloneFilterWindow> mainWindow;
    std::unique_ptr<PluginUnitTestWindow> unitTestWindow;
    std::vector<CommandTool> commandTools;
    std::unique_ptr<PluginInstanceChannel> instanceChannel;
    bool shownOnce = false;
    bool displayOpened = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginStandaloneFilterApp)
};
