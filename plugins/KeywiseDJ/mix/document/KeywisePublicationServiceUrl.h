#pragma once

#include <juce_core/juce_core.h>

// How the program names a Mix publication service. Publication states record the service they
// belong to, and the Mix documents, the share room and the self-checks must all name it alike, so
// the addresses and their canonical identity live here, below every room that stores or sends them.

/** The text without leading and trailing white space and without any trailing "/". */
juce::String normaliseServiceUrl (const juce::String& text);

/** The publication service client. The share room adds the service's calls to this namespace. */
namespace KeywiseMixPublication
{
/** The four built-in addresses, chosen when the program is built: the public API base URL of the
        production service (the default base URL) and of the staging service, and the backend
        addresses they stand for. */
juce::String productionApiUrl();
juce::String productionBackendUrl();
juce::String stagingApiUrl();
juce::String stagingBackendUrl();

/** The service's identity: the normal form, except that the public API and the backend address
        of the production or of the staging service (compared ignoring case) both give that
        service's backend address. */
juce::String canonicalServiceUrl (const juce::String& serviceUrl);
}
