#pragma once

// A scripted HTTP/1.1 server on 127.0.0.1 for the publication client's tests: it logs every request
// it receives and answers each with the next scripted reply (status, body, a delay before the reply,
// and optionally a body trickled out in small pieces). One connection at a time, closed after the
// reply.

#include <juce_core/juce_core.h>

#include <deque>
#include <mutex>
#include <thread>

class KeywiseHttpTestServer
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
        int delayMs = 0;
        int trickleBytes = 0; // 0: the body in one piece
        int trickleIntervalMs = 0;
    };

    struct Request
    {
        juce::String method;
        juce::String path;
        juce::StringPairArray headers; // names in lower case
        std::string body;
    };

    KeywiseHttpTestServer()
    {
        listener.createListener (0, "127.0.0.1");
        thread = std::thread ([this] { serve(); });
    }

    ~KeywiseHttpTestServer()
    {
        stopping = true;
        listener.close();
        thread.join();
    }

    int getPort() const { return listener.getBoundPort(); }
    juce::String getBaseUrl() const { return "http://127.0.0.1:" + juce::String (getPort()); }

    void addReply (Reply reply)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        replies.push_back (std::move (reply));
    }

    std::vector<Request> getRequests() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return requests;
    }

    /** The time the last reply's body was completely sent, or 0. */
    juce::uint32 getLastReplyEndMs() const { return lastReplyEndMs.load(); }

private:
    void serve()
    {
        while (! stopping)
        {
            std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

            if (connection == nullptr || stopping)
                continue;

            Request request;
            if (! readRequest (*connection, request))
                continue;

            Reply reply;
            {
                const std::lock_guard<std::mutex> lock (mutex);
                requests.push_back (request);

                if (! replies.empty())
                {
                    reply = std::move (replies.front());
                    replies.pop_front();
                }
                else
                {
                    reply.status = 500;
                }
            }

            respond (*connection, reply);
        }
    }

    // Accepted sockets are non-blocking: wait for each piece, and give up after a few seconds.
    static int readSome (juce::StreamingSocket& connection, char* buffer, int size)
    {
        if (connection.waitUntilReady (true, 5000) != 1)
            return -1;

        return connection.read (buffer, size, false);
    }

    // A client that closes its end fails the write at once; one that is slow to take a body of
    // megabytes is given two minutes between pieces: under AddressSanitizer the toolkit's web stream
    // copies all it holds at every read, tens of seconds for 8 MiB on a loaded machine.
    static bool writeAll (juce::StreamingSocket& connection, const char* data, int size)
    {
        while (size > 0)
        {
            if (connection.waitUntilReady (false, 120000) != 1)
                return false;

            const auto written = connection.write (data, size);
            if (written < 0)
                return false;

            data += written;
            size -= written;
        }

        return true;
    }

    static bool readRequest (juce::StreamingSocket& connection, Request& request)
    {
        std::string received;
        char buffer[4096];

        while (received.find ("\r\n\r\n") == std::string::npos)
        {
            const auto read = readSome (connection, buffer, (int) sizeof (buffer));
            if (read <= 0)
                return false;
            received.append (buffer, (size_t) read);
        }

        const auto headerEnd = received.find ("\r\n\r\n");
        auto lines = juce::StringArray::fromLines (juce::String (received.substr (0, headerEnd)));
        const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});
        request.method = requestLine[0];
        request.path = requestLine[1];

        for (int i = 1; i < lines.size(); ++i)
            if (lines[i].containsChar (':'))
                request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase(),
                                     lines[i].fromFirstOccurrenceOf (":", false, false).trim());

        if (request.headers["expect"].equalsIgnoreCase ("100-continue"))
            writeAll (connection, "HTTP/1.1 100 Continue\r\n\r\n", 25);

        const auto length = (size_t) request.headers["content-length"].getLargeIntValue();
        request.body = received.substr (headerEnd + 4);

        while (request.body.size() < length)
        {
            const auto read = readSome (connection, buffer, (int) sizeof (buffer));
            if (read <= 0)
                return false;
            request.body.append (buffer, (size_t) read);
        }

        return true;
    }

    void respond (juce::StreamingSocket& connection, const Reply& reply)
    {
        if (reply.delayMs > 0)
            juce::Thread::sleep (reply.delayMs);

        const auto head = "HTTP/1.1 " + juce::String (reply.status) + " Scripted\r\nContent-Type: application/json\r\n"
                          + (reply.status >= 300 && reply.status < 400 ? "Location: http://127.0.0.1:1/elsewhere\r\n" : "")
                          + "Content-Length: " + juce::String ((juce::int64) reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        writeAll (connection, head.toRawUTF8(), (int) head.getNumBytesAsUTF8());

        const auto piece = reply.trickleBytes > 0 ? (size_t) reply.trickleBytes : reply.body.size();

        for (size_t sent = 0; sent < reply.body.size() && ! stopping; sent += piece)
        {
            const auto size = std::min (piece, reply.body.size() - sent);
            if (! writeAll (connection, reply.body.data() + sent, (int) size))
                return;

            if (reply.trickleIntervalMs > 0 && sent + size < reply.body.size())
                juce::Thread::sleep (reply.trickleIntervalMs);
        }

        lastReplyEndMs = juce::Time::getMillisecondCounter();
    }

    juce::StreamingSocket listener;
    std::thread thread;
    std::atomic<bool> stopping { false };
    std::atomic<juce::uint32> lastReplyEndMs { 0 };
    mutable std::mutex mutex;
    std::deque<Reply> replies;
    std::vector<Request> requests;
};
