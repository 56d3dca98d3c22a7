/*
 * Checks how a contour type and a reference level become one normal profile, and that ids, display
 * texts and comparisons agree on it. Presets supply the levels allowed for types 2 and 3, while
 * types 0 and 1 have a fixed level of 83. Normalising is lenient and moves a level to a preset,
 * whereas reading an id rejects levels that are not presets. Most tests run through tables of
 * inputs with their expected type and level.
 */
#include "KeywiseKeyProfile.h"
#include "KeywiseSplPreset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
::testing::AssertionResult isProfile (const KeywiseKeyProfile& p, int type, double spl)
{
    // Compares the raw fields exactly. matches() would not do here, as it also accepts a profile
    // that has yet to be normalised.
    if (p.contourType == type && p.referenceSpl == spl)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "{" << p.contourType << ", " << p.referenceSpl << "}";
}

// Lists are compared as ids so that a failure prints readable names in order.
std::vector<juce::String> idsOf (const std::vector<KeywiseKeyProfile>& profiles)
{
    std::vector<juce::String> ids;

    for (const auto& p : profiles)
        ids.push_back (p.toId());

    return ids;
}
}

TEST (KeywiseKeyProfile, EmbeddedPresets)
{
    struct Expected
    {
        const char* name;
        double spl;
    };
    const Expected expected[] { { "Quiet (68 dB SPL)", 68.0 }, { "Casual (73 dB SPL)", 73.0 }, { "Broadcast (79 dB SPL)", 79.0 }, { "K-System (83 dB SPL)", 83.0 }, { "Cinematic (85 dB SPL)", 85.0 }, { "Loud (92 dB SPL)", 92.0 } };

    const auto& presets = getSplPresets();
    // Stops on a wrong count, because the loop indexes the expected table by the preset's
    // position.
    ASSERT_EQ (presets.size(), 6u);

    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ (presets[i].name, expected[i].name);
        EXPECT_EQ (presets[i].spl, expected[i].spl);
    }

    // Both calls have to return the same object, so a reference to the presets can be kept instead
    // of a copy.
    EXPECT_EQ (&getSplPresets(), &presets);
}

TEST (KeywiseKeyProfile, PresetDocuments)
{
    // The entry without a name is dropped, so four entries give three presets. A missing or null
    // level becomes 83, and a level written as text is read as a number.
    const auto presets = parseSplPresets (R"({"spl": [ {"spl": 70.0, "description": "no name"},
                                                       {"name": "No level", "description": "x"},
                                                       {"name": "Null level", "spl": null},
                                                       {"name": "Text level", "spl": "79.5"} ]})");
    ASSERT_EQ (presets.size(), 3u);
    EXPECT_EQ (presets[0].name, "No level");
    EXPECT_EQ (presets[0].spl, 83.0);
    EXPECT_EQ (presets[1].spl, 83.0);
    EXPECT_EQ (presets[2].spl, 79.5);

    // Covers text that does not parse as well as valid JSON of the wrong shape, down to an array
    // whose entries are not objects. All give an empty list and no error.
    for (const char* broken : { "not json", "", "{\"spl\": 5}", "{\"levels\": []}", "[1, 2]", "{\"spl\": [1, \"a\"]}" })
        EXPECT_TRUE (parseSplPresets (broken).empty()) << broken;

    const char notJson[] = "spl = 83";

    // The size is passed separately, so the terminating zero of the array is subtracted; the
    // literal below is 11 bytes long without its own. Where parsing alone gives an empty list,
    // loading has to supply one 83 dB preset.
    for (const auto& fallback : { loadSplPresets (notJson, (int) sizeof (notJson) - 1), loadSplPresets (nullptr, 0),
                                  loadSplPresets ("{\"spl\": []}", 11) })
    {
        ASSERT_EQ (fallback.size(), 1u);
        EXPECT_EQ (fallback[0].name, "83 dB SPL");
        EXPECT_EQ (fallback[0].spl, 83.0);
        const std::vector<juce::String> ids { "none", "ecma418", "iso226-2003@83", "iso226-2023@83" };
        // Two profiles without a level plus two ISO contours for the one preset make four. The six
        // embedded presets give 2 + 2 * 6 = 14 in the same way.
        EXPECT_EQ (idsOf (makeKeyProfileList (fallback)), ids);
    }
}

TEST (KeywiseKeyProfile, ListOfFourteenProfiles)
{
    const std::vector<juce::String> ids { "none", "ecma418",
                                          "iso226-2003@68", "iso226-2003@73", "iso226-2003@79",
                                          "iso226-2003@83", "iso226-2003@85", "iso226-2003@92",
                                          "iso226-2023@68", "iso226-2023@73", "iso226-2023@79",
                                          "iso226-2023@83", "iso226-2023@85", "iso226-2023@92" };
    const auto profiles = makeKeyProfileList();
    EXPECT_EQ (idsOf (profiles), ids);

    for (const auto& p : profiles)
    {
        EXPECT_TRUE (p.isNormalised()) << p.toId();
        // Each id has to read back as the profile that wrote it, so a stored id can be used to
        // find its profile again.
        KeywiseKeyProfile read { 0, 0.0 };
        ASSERT_TRUE (KeywiseKeyProfile::fromId (p.toId(), read)) << p.toId();
        EXPECT_TRUE (read.matches (p)) << p.toId();
    }

    const KeywiseKeyProfile defaults;
    EXPECT_TRUE (isProfile (defaults, 1, 83.0));
}

TEST (KeywiseKeyProfile, Normalising)
{
    struct Case
    {
        int type;
        double spl;
        int normalType;
        double normalSpl;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // ISO levels go to the nearest preset, and a tie goes to the lower one: 76 is 3 away from both
    // 73 and 79 and becomes 73, and 88.5 becomes 85 while 88.6 becomes 92. NaN ends at the lowest
    // preset, 68. Unknown types, negative ones included, become type 1, and types 0 and 1 get 83
    // whatever was given.
    const Case cases[] { { 2, 76.0, 2, 73.0 }, { 2, 84.0, 2, 83.0 }, { 3, 200.0, 3, 92.0 }, { 0, 50.0, 0, 83.0 }, { 7, 60.0, 1, 83.0 }, { 2, nan, 2, 68.0 }, { 3, 0.0, 3, 68.0 }, { 1, nan, 1, 83.0 }, { -1, 83.0, 1, 83.0 }, { 3, 88.5, 3, 85.0 }, { 3, 88.6, 3, 92.0 } };

    for (const auto& c : cases)
        EXPECT_TRUE (isProfile (KeywiseKeyProfile { c.type, c.spl }.normalised(), c.normalType, c.normalSpl))
            << c.type << ", " << c.spl;
}

TEST (KeywiseKeyProfile, IdsAndDisplayTexts)
{
    struct Case
    {
        int type;
        double spl;
        const char* id;
        const char* display;
    };
    // Both texts describe the normalised profile: 80 is written as 79, and type 5 as ecma418. The
    // escaped bytes are the middle dot in UTF-8.
    const Case cases[] {
        { 2, 80.0, "iso226-2003@79", "ISO 226:2003 (Modern) \xc2\xb7 79 dB SPL" },
        { 1, 12.0, "ecma418", "ECMA-418 (Precise)" },
        { 5, 83.0, "ecma418", "ECMA-418 (Precise)" },
        { 0, 83.0, "none", "None (Flat)" },
        { 2, 83.0, "iso226-2003@83", "ISO 226:2003 (Modern) \xc2\xb7 83 dB SPL" },
        { 3, 92.0, "iso226-2023@92", "ISO 226:2023 (Refined) \xc2\xb7 92 dB SPL" },
    };

    for (const auto& c : cases)
    {
        const KeywiseKeyProfile p { c.type, c.spl };
        EXPECT_EQ (p.toId(), c.id);
        // The conversion has to name UTF-8, since a juce::String made from a plain char pointer
        // expects ASCII.
        EXPECT_EQ (p.toDisplayText(), juce::String (juce::CharPointer_UTF8 (c.display)));
    }
}

TEST (KeywiseKeyProfile, ReadingIds)
{
    struct Accepted
    {
        const char* id;
        int type;
        double spl;
    };
    // Letter case, outer spaces, a space before the @, underscores, leading zeros and a plus sign
    // are tolerated. An ISO id without a level means 83. A level may miss its preset by 0.0005 but
    // not by 0.01, as the rejected ids show.
    const Accepted accepted[] { { "ecma-418", 1, 83.0 }, { "ECMA", 1, 83.0 }, { "flat", 0, 83.0 }, { "off", 0, 83.0 }, { "none", 0, 83.0 }, { "Iso226_2003", 2, 83.0 }, { "iso226-2023@79", 3, 79.0 }, { "iso226-2003@085", 2, 85.0 }, { "iso226-2003@83.0005", 2, 83.0 }, { "  ecma418 ", 1, 83.0 }, { "ISO226-2023 @92", 3, 92.0 }, { "iso226-2023", 3, 83.0 }, { "iso226-2003@+68", 2, 68.0 } };

    for (const auto& c : accepted)
    {
        // Starts from a profile that none of the rows expects, so a read that succeeds without
        // writing its result is noticed.
        KeywiseKeyProfile p { 3, 68.0 };
        ASSERT_TRUE (KeywiseKeyProfile::fromId (c.id, p)) << c.id;
        EXPECT_TRUE (isProfile (p, c.type, c.spl)) << c.id;
    }

    // 80 is refused here although normalising would move it to 79. The ids without levels refuse
    // one even when it is their own 83, and exponents, a second @ or a space after the @ are
    // refused as well.
    for (const char* id : { "iso226-2023@80", "iso226-2023@79@83", "@83", "iso226-2003@", "iso226-2003@8e1",
                            "ecma418@83", "none@83", "fletcher-munson", "k-weighting", "itu468", "a-weighting",
                            "c-weighting", "fletcher-munson@83", "unknown", "", "iso226-2003@ 83", "iso226-2003@83.01",
                            "iso226-2003@.", "iso226-2003@83-", "iso226 2003" })
    {
        KeywiseKeyProfile p { 3, 68.0 };
        EXPECT_FALSE (KeywiseKeyProfile::fromId (id, p)) << id;
        // A failed read must leave the caller's profile as it was.
        EXPECT_TRUE (isProfile (p, 3, 68.0)) << id;
    }
}

TEST (KeywiseKeyProfile, MatchingAndCanonicalForm)
{
    struct Pair
    {
        KeywiseKeyProfile a, b;
        bool match;
    };
    // Matching compares normal forms: 70 is nearer to 68 than to 73 and so matches 68, and unknown
    // type 9 matches ecma418. Equal levels do not make different contours match.
    const Pair pairs[] { { { 1, 50.0 }, { 1, 83.0 }, true }, { { 2, 68.0 }, { 3, 68.0 }, false }, { { 2, 70.0 }, { 2, 68.0 }, true }, { { 2, 83.0005 }, { 2, 83.0 }, true }, { { 9, 1.0 }, { 1, 83.0 }, true }, { { 0, 83.0 }, { 1, 83.0 }, false } };

    for (const auto& p : pairs)
    {
        EXPECT_EQ (p.a.matches (p.b), p.match) << p.a.toId() << " " << p.b.toId();
        // Matching has to give the same answer in both directions, whichever side is already in
        // normal form.
        EXPECT_EQ (p.b.matches (p.a), p.match) << p.a.toId() << " " << p.b.toId();
    }

    struct Normal
    {
        KeywiseKeyProfile p;
        bool normalised;
    };
    // Here the stored values count, not what they would become: type 1 at 50 matches type 1 at 83
    // above, yet is not normalised. The small level tolerance holds here too, so 92.0005 passes
    // while 80 does not.
    const Normal normals[] { { { 1, 50.0 }, false }, { { 2, 79.0 }, true }, { { 4, 83.0 }, false }, { { 0, std::numeric_limits<double>::infinity() }, false }, { { 0, 83.0 }, true }, { { 2, 80.0 }, false }, { { 3, 92.0005 }, true }, { { -1, 83.0 }, false } };

    for (const auto& n : normals)
        EXPECT_EQ (n.p.isNormalised(), n.normalised) << n.p.contourType << ", " << n.p.referenceSpl;
}
