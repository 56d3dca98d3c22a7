#pragma once

// What a plug-in asks of the application's Library and what it gets back: a query for one key
// context and the snapshot that answers it. Plain values in memory; the link's codec
// (KeywiseLibraryAgentProtocol in the agent room) writes and reads them on the wire, and the
// Library coordinator builds a plug-in's view from a snapshot without knowing the link.

#include "KeywiseKeyModel.h"
#include "KeywiseKeyProfile.h"

#include <cstdint>

namespace KeywiseLibraryAgentProtocol
{
    /** A plug-in's request for a snapshot; a request that is sent never has id 0. */
    struct Query
    {
        uint64_t requestId = 0;
        uint32_t keyModel = KeywiseKeyModel::velqoModal;
        KeywiseKeyProfile keyProfile { KeyContourType::ecma418, 83.0 };
    };
}
