#pragma once

// Why a plug-in's Library cannot come until the user acts: while its client is unavailable (the
// application cannot be started or reached, another program holds the port) or met a protocol
// error, no load is under way, and the client's sentence says what to do.

#include "KeywiseLibraryAgentClient.h"

/** The client's sentence in those states; empty while a load can still come, and without a client. */
inline juce::String describeLibraryLinkProblem (const KeywiseLibraryAgentClient* client)
{
    if (client == nullptr)
        return {};

    const auto status = client->getStatus();
    const auto stuck = status.code == KeywiseLibraryAgentClient::unavailable || status.code == KeywiseLibraryAgentClient::protocolError;
    return stuck ? status.text : juce::String();
}
