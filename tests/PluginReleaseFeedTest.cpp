/*
 * Gives literal JSON texts to parseReleaseFeed and checks both halves of its result, the error
 * text and the list of releases. A wrong outer shape gives an error and no releases, while a bad
 * entry inside a good list is dropped without an error.
 */
#include "PluginReleaseFeed.h"

#include <gtest/gtest.h>

TEST (PluginReleaseFeed, RejectsFeedsWithoutAProductList)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // The first three are not JSON objects; the last two are, but hold no array under "projects",
    // which has its own message.
    const Case cases[] = {
        { "not json", "The update service returned invalid data." },
        { "[1, 2]", "The update service returned invalid data." },
        { "\"projects\"", "The update service returned invalid data." },
        { "{}", "The update service did not return a product list." },
        { R"({"projects": {"name": "Keywise DJ"}})", "The update service did not return a product list." },
    };

    for (auto& c : cases)
    {
        auto feed = parseReleaseFeed (c.text);
        EXPECT_EQ (feed.error, c.error) << c.text;
        EXPECT_TRUE (feed.releases.empty()) << c.text;
    }
}

TEST (PluginReleaseFeed, KeepsOnlyEntriesWhoseThreeTextsAreStringsInOrder)
{
    // C drops out because its version is a number, D because it has no download and "E" because it
    // is no object. The empty download of A is still a string, so B and A remain, in feed order.
    auto feed = parseReleaseFeed (R"({"projects": [
        {"name": "B", "version": "2.0", "download": "https://velqo.example/b", "extra": 1},
        {"name": "C", "version": 3, "download": "https://velqo.example/c"},
        {"name": "D", "version": "1.0"},
        "E",
        {"name": "A", "version": "1.0.1", "download": ""}
    ]})");

    EXPECT_TRUE (feed.error.isEmpty());
    ASSERT_EQ (feed.releases.size(), 2u);
    EXPECT_EQ (feed.releases[0].name, "B");
    EXPECT_EQ (feed.releases[0].version, "2.0");
    EXPECT_EQ (feed.releases[0].download, "https://velqo.example/b");
    EXPECT_EQ (feed.releases[1].name, "A");

    auto empty = parseReleaseFeed (R"({"projects": []})");
    EXPECT_TRUE (empty.error.isEmpty()) << "an empty list is not an error";
    EXPECT_TRUE (empty.releases.empty());
}
