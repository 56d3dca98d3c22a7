// How a publication service is named: the normal form of an address and the identity that the
// public API address and the backend address of each built-in service share.

#include "KeywisePublicationServiceUrl.h"

#include <gtest/gtest.h>

TEST (KeywisePublicationServiceUrl, NormalFormDropsSpaceAndTrailingSlashes)
{
    const std::pair<const char*, const char*> cases[] {
        { "  https://mixes.example.org/api//  ", "https://mixes.example.org/api" },
        { "https://mixes.example.org", "https://mixes.example.org" },
        { "/", "" },
        { " \t", "" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (normaliseServiceUrl (text), expected) << text;
}

TEST (KeywisePublicationServiceUrl, BuiltInServicesShareTheirBackendIdentity)
{
    using namespace KeywiseMixPublication;
    const auto production = productionBackendUrl();
    const auto staging = stagingBackendUrl();

    // An address outside the built-in services is its own identity, with or without them.
    EXPECT_EQ (canonicalServiceUrl ("https://other.example.org/"), "https://other.example.org");
    EXPECT_EQ (canonicalServiceUrl (" "), "");

    // No service is built in unless the build names the addresses.
    if (production.isEmpty() || staging.isEmpty())
        GTEST_SKIP() << "the build names no publication service (KEYWISE_PUBLICATION_*_URL)";

    ASSERT_NE (production, staging);

    const std::pair<juce::String, juce::String> cases[] {
        { productionApiUrl(), production },
        { productionApiUrl().toUpperCase() + "/", production },
        { " " + production + "/ ", production },
        { stagingApiUrl(), staging },
        { stagingBackendUrl().toUpperCase(), staging },
        { "https://other.example.org/", "https://other.example.org" },
        { productionApiUrl() + "/v2", productionApiUrl() + "/v2" },
    };

    for (const auto& [url, identity] : cases)
        EXPECT_EQ (canonicalServiceUrl (url), identity) << url;
}
