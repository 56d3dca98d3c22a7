#pragma once

// A plug-in's end of the link with nothing of the real client around it: it proves the secret,
// sends whatever payload a test makes up and records every message the application sends, so
// tests and benchmarks can watch the agent's protocol exactly. Test code only.

#include "KeywiseLibraryAgentProtocol.h"
#include "KeywiseLinkConnection.h"
#include "KeywiseWaitLimit.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class KeywiseTestAgentPeer : public KeywiseLinkConnection
{
public:
    using Message = KeywiseLibraryAgentProtocol::Message;

    /** A plug-in's end takes messages up to the limit; a longer one ends the connection. */
    explicit KeywiseTestAgentPeer (uint32_t maximumPayload = KeywiseLinkConnection::maximumPayloadToClient)
        : KeywiseLinkConnection (maximumPayload) {}
    ~KeywiseTestAgentPeer() override { disconnect(); }

    // A busy machine may take seconds to accept and shake hands: the limit only guards against a hang.
    bool connect (int port, const KeywiseLinkSecret& secret) { return connectToSocket (port, keywiseWaitLimitMs, secret); }
    bool send (const juce::MemoryBlock& payload) { return sendMessage (payload); }

    /** Sends a message and waits for the first later message of the kind (any kind for 0). */
    std::optional<Message> exchange (const juce::MemoryBlock& payload, uint32_t kind, int timeoutMs = keywiseWaitLimitMs)
    {
        const auto before = count();
        send (payload);
        return waitForNew (before, kind, timeoutMs);
    }

    /** The first message of the kind (0: any) received after the first `after` messages. */
    std::optional<Message> waitForNew (size_t after, uint32_t kind, int timeoutMs = keywiseWaitLimitMs)
    {
        std::unique_lock<std::mutex> lock (mutex);
        std::optional<Message> found;
        condition.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] {
            for (auto i = after; i < messages.size(); ++i)
                if (kind == 0 || messages[i].kind == kind)
                    return (found = messages[i]).has_value();

            return false;
        });
        return found;
    }

    std::vector<Message> received (uint32_t kind = 0) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::vector<Message> matching;

        for (const auto& message : messages)
            if (kind == 0 || message.kind == kind)
                matching.push_back (message);

        return matching;
    }

    /** The messages from the given index on, of every kind. */
    std::vector<Message> receivedFrom (size_t first) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return { messages.begin() + (std::ptrdiff_t) std::min (first, messages.size()), messages.end() };
    }

    size_t count() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return messages.size();
    }

    /** Sizes of the payloads received, in order. */
    std::vector<size_t> payloadSizes() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return sizes;
    }

    /** Called on the reader thread for every payload before it is decoded and recorded. */
    std::function<void (const juce::MemoryBlock&)> onPayload;

private:
    void connectionMade() override {}
    void connectionLost() override { condition.notify_all(); }

    void messageReceived (const juce::MemoryBlock& payload) override
    {
        if (onPayload != nullptr)
            onPayload (payload);

        Message message;
        juce::String error;

        if (! KeywiseLibraryAgentProtocol::decodeMessage (payload, message, error))
            message.text = "undecodable: " + error;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            messages.push_back (std::move (message));
            sizes.push_back (payload.getSize());
        }

        condition.notify_all();
    }

    mutable std::mutex mutex;
    std::condition_variable condition;
    std::vector<Message> messages;
    std::vector<size_t> sizes;
};
