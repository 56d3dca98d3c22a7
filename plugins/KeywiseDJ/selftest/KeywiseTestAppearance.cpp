// How the appearance is stored, migrated from the older dark-mode preference, completed by the
// first-run walkthrough and reset, and the texts by which its mode is persisted.

#include "KeywiseTest.h"

#include "PluginTests.h"

#include "KeywiseAppearance.h"

// Each scenario works on its own Settings object, so no step leaks into the next; within one
// object the order counts, since setup and reset act on what the legacy step left behind.
void KeywiseTest::runAppearanceMigrationTest()
{
    using namespace KeywiseAppearance;

    const Settings fresh;
    expectTrue (needsSetup (fresh), "expected a new Keywise DJ appearance profile to require setup");
    expectTrue (! fresh.modeStored, "expected a new Keywise DJ appearance profile not to claim an explicit mode");

    auto migrated = fresh;
    // The old preference had two values, so false has to give Light rather than System. The mode
    // is set while modeStored stays false, which keeps it a mere preselection.
    applyLegacyPreference (migrated, false);
    expectTrue (migrated.mode == Mode::light, "expected the legacy false preference to preselect Light");
    expectTrue (needsSetup (migrated) && ! migrated.modeStored,
                "expected legacy migration to remain provisional until setup is completed");

    // completeSetup is given no mode: it keeps the one already in the settings and marks it as
    // stored.
    completeSetup (migrated);
    expectTrue (! needsSetup (migrated) && migrated.setupVersion == currentSetupVersion,
                "expected completed appearance setup to satisfy the current setup version");
    expectTrue (migrated.modeStored && migrated.mode == Mode::light,
                "expected completed appearance setup to persist the migrated mode");

    auto migratedDark = fresh;
    applyLegacyPreference (migratedDark, true);
    expectTrue (migratedDark.mode == Mode::dark, "expected the legacy true preference to preselect Dark");

    // Neither legacy value maps to System, so if the guard on modeStored were lost, either pass
    // would show it as Light or Dark.
    for (const bool preference : { false, true })
    {
        Settings explicitSystem;
        explicitSystem.mode = Mode::system;
        explicitSystem.modeStored = true;
        applyLegacyPreference (explicitSystem, preference);
        expectTrue (explicitSystem.mode == Mode::system && explicitSystem.modeStored,
                    "expected an explicit System mode not to be overwritten by legacy migration");
    }

    auto resetSettings = migratedDark;
    reset (resetSettings);
    expectTrue (resetSettings.mode == Mode::system, "expected Reset to restore System mode");
    // With modeStored left false by the reset, this call would bring Dark back.
    applyLegacyPreference (resetSettings, true);
    expectTrue (resetSettings.modeStored && resetSettings.mode == Mode::system,
                "expected Reset to use System immediately instead of the legacy preference");
    expectTrue (needsSetup (resetSettings), "expected Reset to make the appearance walkthrough available again");

    // The texts are spelled out as literals because a profile saved earlier must stay readable
    // after the enum or its conversion changes.
    expectTrue (toIdentifier (Mode::system) == "system", "expected the System persistence identifier to remain stable");
    expectTrue (toIdentifier (Mode::light) == "light", "expected the Light persistence identifier to remain stable");
    expectTrue (toIdentifier (Mode::dark) == "dark", "expected the Dark persistence identifier to remain stable");

    expectTrue (parseMode (" SYSTEM ", Mode::system) == Mode::system, "expected System parsing to ignore case and whitespace");
    expectTrue (parseMode ("LIGHT", Mode::system) == Mode::light, "expected Light parsing to ignore case");
    expectTrue (parseMode (toIdentifier (Mode::dark), Mode::system) == Mode::dark, "expected Dark to round trip through its persistence identifier");
    // Light as the fallback shows that the caller's value comes back, not a fixed System.
    expectTrue (parseMode ("unknown", Mode::light) == Mode::light, "expected invalid appearance identifiers to preserve the requested fallback");
}
