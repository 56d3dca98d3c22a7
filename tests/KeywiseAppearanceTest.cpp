// The appearance's value rules beyond the self-check: exact parsing after trimming and
// lower-casing, the resolution of fixed modes, and a repeated walkthrough.

#include "KeywiseAppearance.h"

#include <gtest/gtest.h>

using KeywiseAppearance::Mode;

TEST (KeywiseAppearance, ModeTextsAreComparedExactlyAfterTrimmingAndLowerCasing)
{
    struct Case
    {
        const char* text;
        Mode expected;
    };
    const Case cases[] {
        { "Dark ", Mode::dark },
        { "DARK", Mode::dark },
        { "\tlight\n", Mode::light },
        { "System", Mode::system },
        { "darker", Mode::light },
        { "da rk", Mode::light },
        { "", Mode::light },
        { "2", Mode::light },
    };

    for (auto& c : cases)
        EXPECT_EQ (KeywiseAppearance::parseMode (c.text, Mode::light), c.expected) << "\"" << c.text << "\"";

    EXPECT_EQ (KeywiseAppearance::toIdentifier ((Mode) 7), "system");
}

TEST (KeywiseAppearance, FixedModesResolveWithoutTheDesktopAndSetupRepeatsHarmlessly)
{
    KeywiseAppearance::Settings settings;
    settings.mode = Mode::dark;
    EXPECT_TRUE (KeywiseAppearance::isDark (settings));
    settings.mode = Mode::light;
    EXPECT_FALSE (KeywiseAppearance::isDark (settings));
    settings.mode = (Mode) 5;
    EXPECT_FALSE (KeywiseAppearance::isDark (settings));

    settings.mode = Mode::dark;
    KeywiseAppearance::completeSetup (settings);
    KeywiseAppearance::completeSetup (settings);
    EXPECT_EQ (settings.setupVersion, 1);
    EXPECT_EQ (settings.mode, Mode::dark);

    // A stored mode is never touched by the legacy preference.
    KeywiseAppearance::applyLegacyPreference (settings, false);
    EXPECT_EQ (settings.mode, Mode::dark);
}
