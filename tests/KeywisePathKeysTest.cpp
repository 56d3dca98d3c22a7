/*
 * Pins down the text forms by which paths, content hashes and shared filters are matched. Paths
 * are compared through a normalised key that keeps case, and the list, set and rating helpers use
 * the same key, so two spellings of one path count as one entry. No case creates a file, so the
 * expected keys follow from the spelling alone.
 */
#include "KeywisePathKeys.h"
#include "KeywiseTrackList.h"
#include "KeywiseTrackRecord.h"

#include <gtest/gtest.h>

TEST (KeywisePathKeysTest, LocalPathsMeetInTheirNormalisedSpellingWithTheirCaseKept)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    };

    // A ".." at the root has nothing to remove, so "/../m/b.wav" still meets "/m/b.wav".
    const Case cases[] {
        { "/m//a/../b.wav", "/m/b.wav", true },
        { "/m/a//../b.wav", "/m/b.wav", true },
        { "/m/./b.wav", "/m/b.wav", true },
        { "/m/b.wav/", "/m/b.wav", true },
        { "/m/B.wav", "/m/b.wav", false },
        { "/../m/b.wav", "/m/b.wav", true },
        // A reference keeps its case; the same text in capitals is only a path.
        { "kwxcollection:1:3:C-7t42", "kwxcollection:1:3:c-7t42", false },
        { "KWXCOLLECTION:1:3:c-7t42", "kwxcollection:1:3:c-7t42", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (samePathKey (c.a, c.b), c.same) << c.a << " vs " << c.b;

    EXPECT_EQ (pathKeyFor ("kwxcollection:1:3:C-7t42"), "kwxcollection:1:3:C-7t42");
    EXPECT_EQ (pathKeyFor (""), "");
    EXPECT_EQ (pathKeyFor ("/"), "/");
    // Names that only begin with points are names; a path already in normal form is its own key.
    struct Key
    {
        const char* path;
        const char* key;
    };

    for (const auto& k : { Key { "/m/..b.wav", "/m/..b.wav" }, Key { "/m/.b", "/m/.b" }, Key { "/m/...", "/m/..." },
                           Key { "/m/..", "/" }, Key { "/m/.", "/m" }, Key { "//", "/" }, Key { "/m/b.wav", "/m/b.wav" } })
        EXPECT_EQ (pathKeyFor (k.path), k.key) << k.path;

    // A relative path is resolved against the working directory, so its key depends on where the
    // process runs.
    EXPECT_EQ (pathKeyFor ("relative/x.wav"), juce::File::getCurrentWorkingDirectory().getFullPathName() + "/relative/x.wav");
}

TEST (KeywisePathKeysTest, ContentHashesHaveOneNormalForm)
{
    // "AB" repeated 32 times gives 64 hex digits. With a trailing space it is trimmed and
    // lowercased; 63 or 65 digits, or a "g" among the 64, give an empty string.
    const juce::String upper = juce::String::repeatedString ("AB", 32);

    EXPECT_EQ (normalizeContentHash (upper + " "), upper.toLowerCase());
    EXPECT_EQ (normalizeContentHash (upper.dropLastCharacters (1)), "");
    EXPECT_EQ (normalizeContentHash (upper + "a"), "");
    EXPECT_EQ (normalizeContentHash (upper.dropLastCharacters (1) + "g"), "");
}

TEST (KeywisePathKeysTest, IdsAndFilters)
{
    EXPECT_EQ (makeSharedGroupFilterId ("c1", "g2"), "kwx-shared-group:c1:g2");
    EXPECT_EQ (makeSharedCollectionFilterId ("c1"), "kwx-shared-collection:c1");
    EXPECT_EQ (ungroupedGroupId(), "__ungrouped__");

    const auto id = makeRandomIdentifier();
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    EXPECT_NE (id, makeRandomIdentifier());
}

TEST (KeywisePathKeysTest, PathListsAndSetsCompareByPathKey)
{
    juce::StringArray paths;
    EXPECT_TRUE (addPathIfNewPathKey (paths, "/m/a.wav"));
    EXPECT_FALSE (addPathIfNewPathKey (paths, "/m//a.wav"));
    EXPECT_FALSE (addPathIfNewPathKey (paths, ""));
    EXPECT_TRUE (addPathIfNewPathKey (paths, "/m/A.wav"));
    EXPECT_TRUE (addPathIfNewPathKey (paths, "/m/b.wav"));

    EXPECT_FALSE (removePathsWithPathKey (paths, ""));
    // "/m/./a.wav" has the key "/m/a.wav", so that entry goes while "/m/A.wav" stays.
    EXPECT_TRUE (removePathsWithPathKey (paths, "/m/./a.wav"));
    EXPECT_EQ (paths, juce::StringArray ({ "/m/A.wav", "/m/b.wav" }));

    // Three inputs give two keys: the empty path is left out, and "/m/x/../b.wav" is held as
    // "/m/b.wav".
    const auto keys = makePathKeySet ({ "/m/x/../b.wav", "", "kwxcollection:1:1:cT" });
    EXPECT_EQ (keys.size(), 2u);
    EXPECT_TRUE (containsPathKey (keys, "/m/b.wav"));
    EXPECT_TRUE (containsPathKey (keys, "kwxcollection:1:1:cT"));
    EXPECT_FALSE (containsPathKey (keys, "kwxcollection:1:1:ct"));

    KeywiseTrackList tracks (std::vector<KeywiseTrackRecord> (2));
    tracks.edit (0).path = "/m/b.wav";
    tracks.edit (1).path = "/m/c.wav";
    EXPECT_TRUE (setRatingForPathKeys (tracks, keys, 4));
    EXPECT_EQ (tracks[0].personalRating, 4);
    EXPECT_EQ (tracks[1].personalRating, 0);
    // The result reports a change, not a match: the first track already has rating 4, so repeating
    // the call returns false.
    EXPECT_FALSE (setRatingForPathKeys (tracks, keys, 4));
}
