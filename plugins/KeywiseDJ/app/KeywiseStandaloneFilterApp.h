#pragma once

// The product's application object: the framework's start sequence with the product's
// command-line tools and self-checks plugged in, one instance per user, the window opened on
// request, and a confirmed reset. While plug-ins use the Library, closing the window only hides it.

#include "KeywiseLocalLibrary.h"
#include "PluginStandaloneFilterApp.h"

class KeywiseLibraryAgent;

class KeywiseStandaloneFilterApp : public PluginStandaloneFilterApp
{
public:
    KeywiseStandaloneFilterApp();
    ~KeywiseStandaloneFilterApp() override;

    // The Library service: created at every normal start (serving plug-ins unless in capture mode)
    // and published process-wide while it lives. "--library-agent" makes the start headless: no
    // window, no audio device, and a quit check 10 s later.
    void prepareStandaloneApp (const juce::ArgumentList& arguments) override;
    bool shouldOpenWindow (const juce::ArgumentList& arguments) override;
    void releaseStandaloneServices() override;

    KeywiseLibraryAgent* getLibraryAgent() const noexcept { return agent.get(); }
    bool isHeadless() const noexcept { return headless; }

    // How long after a headless start the application looks whether anyone needs it.
    static constexpr int headlessQuitCheckMilliseconds = 10000;

    using PluginStandaloneFilterApp::anotherInstanceStarted;

    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted (const juce::ArgumentList& arguments) override;
    void systemRequestedQuit() override;
    void resetStandaloneState() override;

    // Capture mode: the demonstration run in the isolated --captureState folder, exit code 0 or 1.
    bool runCapture (const juce::ArgumentList& arguments, int& exitCode) override;

    // Opens the window when there is none and brings it forward; a failure is only logged, and the
    // application stays as it was.
    void openAndShowWindow (const juce::ArgumentList& arguments);

    // Whether a plug-in is connected to the Library service. Without an answer none is.
    void setConnectedClientQuery (std::function<bool()> query) { connectedClientQuery = std::move (query); }
    bool hasConnectedClient() const { return connectedClientQuery != nullptr && connectedClientQuery(); }

    // Callbacks of the Library service, safe on any thread: each only posts its work to the
    // message thread. A plug-in asked for the window; a plug-in went away.
    static void postShowLibrary();
    static void postQuitCheck();

    // Quits when no plug-in is connected and no window is visible.
    void runQuitCheck();

protected:
    juce::StringArray getDisplayFreeModes() const override { return { "--library-agent" }; }

private:
    void resetAfterConfirmation();
    void showResetIncomplete (const juce::String& message);

    std::function<bool()> connectedClientQuery;
    std::unique_ptr<KeywiseLibraryAgent> agent;
    bool headless = false;

    // The Library this application manages, published to its editors while it lives.
    KeywiseLocalLibrary localLibrary;
};
