/*
 * Reduces the spellings of a publication service's address to one identity, so that addresses can
 * be compared as text: the built-in ones pass through the same normal form as the caller's before
 * they are matched.
 */
#include "KeywisePublicationServiceUrl.h"

#include <utility>

// The four addresses are build settings (the room's CMakeLists.txt), so that a build can point at
// another service without a change to the code.
#if ! (defined(KEYWISE_PUBLICATION_PRODUCTION_API_URL) && defined(KEYWISE_PUBLICATION_PRODUCTION_BACKEND_URL) \
       && defined(KEYWISE_PUBLICATION_STAGING_API_URL) && defined(KEYWISE_PUBLICATION_STAGING_BACKEND_URL))
#error "The build must define the four publication service addresses"
#endif

juce::String normaliseServiceUrl (const juce::String& text)
{
    auto url = text.trim();

    // The text is trimmed first, so that slashes before trailing white space are found too; text
    // of slashes alone ends empty, which stops the loop.
    while (url.endsWithChar ('/'))
        url = url.dropLastCharacters (1);

    return url;
}

namespace KeywiseMixPublication
{
juce::String productionApiUrl() { return normaliseServiceUrl (KEYWISE_PUBLICATION_PRODUCTION_API_URL); }
juce::String productionBackendUrl() { return normaliseServiceUrl (KEYWISE_PUBLICATION_PRODUCTION_BACKEND_URL); }
juce::String stagingApiUrl() { return normaliseServiceUrl (KEYWISE_PUBLICATION_STAGING_API_URL); }
juce::String stagingBackendUrl() { return normaliseServiceUrl (KEYWISE_PUBLICATION_STAGING_BACKEND_URL); }

juce::String canonicalServiceUrl (const juce::String& serviceUrl)
{
    const auto url = normaliseServiceUrl (serviceUrl);
    const std::pair<juce::String, juce::String> services[] { { productionApiUrl(), productionBackendUrl() },
                                                             { stagingApiUrl(), stagingBackendUrl() } };

    for (const auto& [api, backend] : services)
        if (url.equalsIgnoreCase (api) || url.equalsIgnoreCase (backend))
            return backend;

    // An address of neither service keeps its own normal form, letter case included, so two
    // spellings that differ in case stay distinct.
    return url;
}
} // namespace KeywiseMixPublication
