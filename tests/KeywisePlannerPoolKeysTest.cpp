/*
 * Adds 5,002 distinct keys to one table, each with its list position as value, and looks them all
 * up again after the last growth, when a lost key or a wrong index would show.
 */
#include "KeywisePlannerGemPairs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST (KeywisePlannerPoolKeys, EachKeyKeepsItsFirstIndexAcrossGrowth)
{
    // No reserve: the table grows many times while keys are added.
    KeywisePoolKeys keys;
    std::vector<std::string> added;

    for (int i = 0; i < 5000; ++i)
        added.push_back ("/music/" + std::to_string (i % 97) + "/track-" + std::to_string (i) + ".wav");

    added.push_back ("");
    added.push_back (std::string (70000, 'x')); // longer than a block of key bytes

    for (size_t i = 0; i < added.size(); ++i)
    {
        const auto [entry, inserted] = keys.emplace (added[i], (int32_t) i);
        ASSERT_TRUE (inserted) << added[i];
        EXPECT_EQ (entry->second, (int32_t) i);
    }

    EXPECT_EQ (keys.size(), added.size());

    // Adding a key again changes nothing.
    const auto again = keys.emplace (added[17], 99999);
    EXPECT_FALSE (again.second);
    EXPECT_EQ (again.first->second, 17);
    EXPECT_EQ (keys.size(), added.size());

    for (size_t i = 0; i < added.size(); ++i)
    {
        const auto found = keys.find (added[i]);
        // Stops here on a missing key, because the next lines read through the iterator.
        ASSERT_NE (found, keys.end()) << added[i];
        EXPECT_EQ (found->first, added[i]);
        EXPECT_EQ (found->second, (int32_t) i);
    }

    // Near misses of stored keys: one byte short, one byte long, another folder, and a one-letter
    // prefix of the long key. A comparison of only part of a key would count them.
    for (const char* missing : { "/music/0/track-0.wa", "/music/0/track-0.wavx", "/music/1/track-0.wav", "x" })
        EXPECT_EQ (keys.count (missing), 0u) << missing;

    EXPECT_EQ (KeywisePoolKeys().find ("/music/0/track-0.wav"), KeywisePoolKeys().end());
}
