#pragma once

// The product's application object: the framework's start sequence with the product's
// command-line tools and self-checks plugged in, one instance per user, the window opened on
// request, and a confirmed reset. While plug-ins use the Library, closing the window only hides it.

#include "KeywiseLocalLibrary.h"
#include "PluginStandaloneFilterApp.h"

class KeywiseStandaloneFilterApp : public PluginStandaloneFilterApp
{
public:
    KeywiseStandaloneFilterApp();
    ~KeywiseStandaloneFilterApp() override;

    using PluginStandaloneFilterApp::anotherInstanceStarted;

    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted (const juce::ArgumentList& arguments) override;
    void systemRequestedQuit() override;
    void resetStandaloneState() override;
    void prepareStandaloneApp (const juce::ArgumentList& arguments) override;
    void releaseStandaloneServices() override;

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

private:
    void resetAfterConfirmation();
    void showResetIncomplete (const juce::String& message);

    std::function<bool()> connectedClientQuery;

    // The Library this application manages, published to its editors while it lives.
    KeywiseLocalLibrary localLibrary;
};
