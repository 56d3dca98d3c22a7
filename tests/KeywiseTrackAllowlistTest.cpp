/*
 * Fills an allowlist with ids and paths, seals it and checks that lookups match whole ids exactly,
 * with an empty path for an unknown one, and that swap and clear move or drop the entries.
 */
#include "KeywiseTrackAllowlist.h"

#include <gtest/gtest.h>

TEST (KeywiseTrackAllowlist, FindsEachAddedIdsPathAndNothingElse)
{
    KeywiseTrackAllowlist allowlist;
    const juce::String accented = juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9");

    // Added out of order, with an id that prefixes another and non-ASCII texts.
    for (int i = 999; i >= 0; --i)
        allowlist.add ("id-" + juce::String (i), "/music/" + juce::String (i) + ".wav");

    // This id is already there from the loop; the earlier path, /music/1.wav, is the one that must
    // be found.
    allowlist.add ("id-1", "/music/second.wav");
    allowlist.add (accented, "/music/" + accented + ".flac");
    // Sealing comes after the last add and before the first lookup.
    allowlist.seal();

    const std::pair<juce::String, juce::String> cases[] {
        { "id-0", "/music/0.wav" },
        { "id-1", "/music/1.wav" },
        { "id-10", "/music/10.wav" },
        { "id-999", "/music/999.wav" },
        { accented, "/music/" + accented + ".flac" },
        { "id-1000", "" },
        { "id-", "" },
        { "", "" },
        { "ID-1", "" },
    };

    for (const auto& [id, path] : cases)
        EXPECT_EQ (allowlist.findPath (id), path) << id;

    // After the swap the old list holds what the new one had, which is nothing.
    KeywiseTrackAllowlist replaced;
    replaced.swap (allowlist);
    EXPECT_EQ (allowlist.size(), 0u);
    EXPECT_EQ (allowlist.findPath ("id-0"), "");
    EXPECT_EQ (replaced.findPath ("id-0"), "/music/0.wav");

    replaced.clear();
    EXPECT_EQ (replaced.findPath ("id-0"), "");
}
