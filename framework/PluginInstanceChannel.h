#pragma once

// One running instance per user. The first start takes a lock and listens on the Unix-domain
// socket "instance.sock" (mode 0600) in the application-data folder; a later start finds the lock
// taken, hands its argument vector to the running instance over the socket, waits for the
// acknowledgement and ends. JUCE's own check cannot forward on Linux: it takes a lock and drops
// the command line.

#include <juce_core/juce_core.h>

#include <functional>
#include <thread>

class PluginInstanceChannel
{
public:
    // Called on the channel's own thread with the arguments of a later start, as that start received
    // them. Answers whether it took them: an instance on its way out declines, and the later start
    // then tries again until it can become the instance itself.
    using ArgumentsHandler = std::function<bool (const juce::StringArray&)>;

    enum class Role
    {
        owner,     // this process is the instance and now serves the socket
        forwarded, // the running instance took the arguments; this process should end
        failed     // neither; the error says why
    };

    struct Claim
    {
        Role role = Role::failed;
        juce::String error;
    };

    // Largest argument message, so a peer cannot make the instance allocate at will.
    static constexpr size_t maximumMessageBytes = 65536;

    PluginInstanceChannel (const juce::File& folder, ArgumentsHandler handler);
    ~PluginInstanceChannel();

    // Becomes the instance, or forwards the arguments to the one that runs. A running instance that
    // does not take them within the time limit makes the claim fail.
    Claim claim (const juce::StringArray& arguments, int timeLimitMilliseconds = 5000);

    juce::File getSocketFile() const { return socketFile; }
    bool isOwner() const noexcept { return listener >= 0; }

private:
    enum class Delivery
    {
        delivered,
        tryAgain,
        refused
    };

    Claim listen();
    Delivery forward (const juce::MemoryBlock& message, double deadline, juce::String& error) const;
    void serve();
    void serveConnection (int connection) const;

    const juce::File socketFile, lockFile;
    const ArgumentsHandler handler;
    int lock = -1;
    int listener = -1;
    int wakeRead = -1, wakeWrite = -1;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginInstanceChannel)
};
