// The global settings file that the application and every plug-in share: where it lies, how its
// values are read back (limited, replaced or defaulted), what a save writes, and that an instance
// which changed nothing never writes its old copy over another's changes.

#include "KeywiseGlobals.h"
#include "KeywiseScopedDataHome.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <optional>

namespace
{
using Values = std::map<juce::String, juce::String>;

// A settings file as the product writes it (JUCE's XML property format).
void writeSettings (const juce::File& file, const Values& values)
{
    // The values go in as raw text, without passing through KeywiseGlobals, so a test can store
    // out-of-range or meaningless ones.
    juce::XmlElement root ("PROPERTIES");

    for (auto& [key, value] : values)
    {
        auto* element = root.createNewChildElement ("VALUE");
        element->setAttribute ("name", key);
        element->setAttribute ("val", value);
    }

    // A failed ASSERT in a helper returns from the helper only; the calling test carries on and
    // fails again at its own checks.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (root.writeTo (file));
}

juce::String readSetting (const juce::File& file, const juce::String& key)
{
    // Each call opens the file anew, so the result is what lies on disk and not what some instance
    // holds in memory. The "<missing>" default tells an absent key from one stored with an empty
    // value.
    juce::PropertiesFile properties (file, {});
    return properties.getValue (key, "<missing>");
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own data
// home.
class KeywiseGlobalsTest : public testing::Test
{
protected:
    juce::File settingsFile() const { return dataHome.appData().getChildFile ("Velqo Keywise DJ.global.settings"); }

    KeywiseScopedDataHome dataHome { "keywise-globals" };
};
} // namespace

TEST_F (KeywiseGlobalsTest, FileLiesInTheApplicationDataFolderAndNothingElseIsWritten)
{
    EXPECT_EQ (PluginGlobals::getDefaultSettingsFile(), settingsFile());

    {
        // The scope ends before the folder is listed. There is no call to save, so the 2000 read
        // back below was written when this instance was destroyed.
        KeywiseGlobals globals;
        globals.loadGlobalSettings();
        ASSERT_NE (globals.getSettingsFile(), nullptr);
        EXPECT_EQ (globals.getSettingsFile()->getFile(), settingsFile());
        EXPECT_FALSE (settingsFile().exists()) << "loading writes nothing";
        globals.setTooltipDelayMilliseconds (2000);
    }

    juce::Array<juce::File> everything;
    dataHome.scratch.folder.findChildFiles (everything, juce::File::findFilesAndDirectories, true);
    // Sorting makes the comparison independent of the order in which the file system lists
    // entries. Each expected path is a prefix of the next, which gives the order folder, settings
    // file, lock.
    everything.sort();
    EXPECT_EQ (everything, juce::Array<juce::File> ({ settingsFile().getParentDirectory(), settingsFile(), settingsFile().getFullPathName() + ".lock" }))
        << "the application's folder, its settings file and the lock that saves take, nothing else";
    EXPECT_EQ (readSetting (settingsFile(), "tooltipDelayMilliseconds"), "2000");
}

TEST_F (KeywiseGlobalsTest, ValuesAreLimitedReplacedOrDefaultedWhenLoaded)
{
    struct Case
    {
        Values stored;
        int tooltipDelay;
        float scale;
        juce::String scaleText;
    };
    // The two settings treat a bad value differently. A delay is limited to the nearest bound: 100
    // becomes 500 and 5000 becomes 3000. A scale outside the range goes back to 100% instead: 151%
    // does not become 150%. A space before the percent sign is accepted.
    const Case cases[] {
        { { { "tooltipDelayMilliseconds", "100" } }, 500, 1.0f, "100%" },
        { { { "tooltipDelayMilliseconds", "5000" } }, 3000, 1.0f, "100%" },
        { {}, 1500, 1.0f, "100%" },
        { { { "scaleFactor", "125 %" } }, 1500, 1.25f, "125%" },
        { { { "scaleFactor", "69%" } }, 1500, 1.0f, "100%" },
        { { { "scaleFactor", "150%" } }, 1500, 1.5f, "150%" },
        { { { "scaleFactor", "151%" } }, 1500, 1.0f, "100%" },
        { { { "scaleFactor", "large" } }, 1500, 1.0f, "100%" },
        { { { "scaleFactor", "nan%" } }, 1500, 1.0f, "100%" },
    };

    for (auto& c : cases)
    {
        writeSettings (settingsFile(), c.stored);
        KeywiseGlobals globals;
        globals.loadGlobalSettings();
        // An empty map has no first element to read, so that case gets a label of its own. The
        // others store exactly one value, which begin() finds.
        const auto described = c.stored.empty() ? juce::String ("nothing stored") : c.stored.begin()->second;

        EXPECT_EQ (globals.getTooltipDelayMilliseconds(), c.tooltipDelay) << described;
        // The scale is read through the class, not the instance, and so carries over from case to
        // case. After "125 %" has set 1.25, the "69%" case passes only if loading puts 1.0 back.
        EXPECT_FLOAT_EQ (PluginGlobals::getScaleFactor(), c.scale) << described;

        // Every instance in the process sees the one scale.
        KeywiseGlobals another;
        EXPECT_EQ (another.getScaleFactorText(), c.scaleText) << described;

        // Saving writes the scale in its normal form, so "125 %" returns as "125%", and a file
        // that held no scale now has "100%".
        ASSERT_TRUE (globals.save());
        EXPECT_EQ (readSetting (settingsFile(), "scaleFactor"), c.scaleText) << described;
    }
}

TEST_F (KeywiseGlobalsTest, AppearanceCountsAsChosenOnlyForTheThreeModeNames)
{
    struct Case
    {
        juce::String stored;
        KeywiseAppearance::Mode mode;
        bool modeStored;
        juce::String saved;
    };
    // Case and surrounding spaces are ignored, so " DARK " counts as dark. An unknown or empty
    // name gives the system mode with modeStored false, which keeps a fallback distinct from a
    // stored choice.
    const Case cases[] {
        { " DARK ", KeywiseAppearance::Mode::dark, true, "dark" },
        { "light", KeywiseAppearance::Mode::light, true, "light" },
        { "sepia", KeywiseAppearance::Mode::system, false, "system" },
        { "", KeywiseAppearance::Mode::system, false, "system" },
    };

    for (auto& c : cases)
    {
        writeSettings (settingsFile(), { { "appearanceMode", c.stored }, { "appearanceSetupVersion", "-4" } });

        {
            KeywiseGlobals globals;
            globals.loadGlobalSettings();
            EXPECT_EQ (globals.getAppearance().mode, c.mode) << c.stored;
            EXPECT_EQ (globals.getAppearance().modeStored, c.modeStored) << c.stored;
            EXPECT_EQ (globals.getAppearance().setupVersion, 0) << "a negative version reads as 0";
            ASSERT_TRUE (globals.save());
        }

        EXPECT_EQ (readSetting (settingsFile(), "appearanceMode"), c.saved) << c.stored;

        // What was saved is a stored mode from then on.
        KeywiseGlobals reloaded;
        // For "sepia" the flag changes here: the first load reported false, the save wrote
        // "system", and this load finds a valid name.
        reloaded.loadGlobalSettings();
        EXPECT_TRUE (reloaded.getAppearance().modeStored) << c.stored;
    }
}

TEST_F (KeywiseGlobalsTest, ResetKeepsTheThreeTablesWithEmptyLayouts)
{
    // The values checked after the reset differ from their defaults, so one that the reset missed
    // would show. No layout is stored for the mix table.
    writeSettings (settingsFile(), { { "columns.library", "title,artist" }, { "columns.gems", "rank" }, { "appearanceMode", "dark" }, { "appearanceSetupVersion", "1" }, { "tooltipDelayMilliseconds", "2500" }, { "restartTooltipDelay", "1" } });
    KeywiseGlobals globals;
    globals.loadGlobalSettings();
    EXPECT_EQ (globals.getColumnLayout ("LIBRARY"), "title,artist") << "table names ignore case";
    EXPECT_TRUE (globals.getRestartTooltipDelay());

    globals.resetToDefaults();
    // StringArray equality includes order, so the tables must come back as library, mix, gems.
    EXPECT_EQ (globals.getColumnLayouts().getAllKeys(), juce::StringArray ({ "library", "mix", "gems" }));
    // Joining the values checks all three layouts at once: a single non-empty one would make the
    // result non-empty.
    EXPECT_EQ (globals.getColumnLayouts().getAllValues().joinIntoString (""), "");
    EXPECT_EQ (globals.getAppearance().mode, KeywiseAppearance::Mode::system);
    // After a reset the system mode counts as stored, unlike the same mode reached by loading an
    // unknown name.
    EXPECT_TRUE (globals.getAppearance().modeStored);
    EXPECT_EQ (globals.getAppearance().setupVersion, 0);
    EXPECT_EQ (globals.getTooltipDelayMilliseconds(), 1500);
    EXPECT_FALSE (globals.getRestartTooltipDelay());

    ASSERT_TRUE (globals.save());
    // An empty string here, not "<missing>", shows that the emptied layouts are written as keys.
    // That includes columns.mix, which the file did not have before.
    EXPECT_EQ (readSetting (settingsFile(), "columns.library"), "");
    EXPECT_EQ (readSetting (settingsFile(), "columns.mix"), "");
}

TEST_F (KeywiseGlobalsTest, ClosingWithoutChangesLeavesAnotherInstancesSaveAlone)
{
    writeSettings (settingsFile(), { { "tooltipDelayMilliseconds", "1500" } });

    // All three instances load 1500 before the application saves 2200, so each holds an outdated
    // copy. The unique_ptr lets the test destroy each one at a chosen moment.
    auto idle = std::make_unique<KeywiseGlobals>();
    idle->loadGlobalSettings();
    auto changedAndSaved = std::make_unique<KeywiseGlobals>();
    changedAndSaved->loadGlobalSettings();
    auto changedOnly = std::make_unique<KeywiseGlobals>();
    changedOnly->loadGlobalSettings();

    // The user changes a value in the application, which saves it at once.
    KeywiseGlobals application;
    application.loadGlobalSettings();
    application.setTooltipDelayMilliseconds (2200);
    ASSERT_TRUE (application.save());
    EXPECT_FALSE (application.hasUnsavedChanges());

    // If closing wrote unconditionally, this would put the old 1500 back over 2200.
    idle.reset();
    EXPECT_EQ (readSetting (settingsFile(), "tooltipDelayMilliseconds"), "2200");

    changedAndSaved->setRestartTooltipDelay (true);
    ASSERT_TRUE (changedAndSaved->save());
    // The whole text is kept, so a rewrite on closing that altered any value would be noticed, not
    // only a change to the one that was set.
    const auto savedText = settingsFile().loadFileAsString();
    changedAndSaved.reset();
    EXPECT_EQ (settingsFile().loadFileAsString(), savedText) << "nothing changed since its save";

    // This instance never calls save, so only its destruction can bring the layout to disk.
    changedOnly->setColumnLayout ("mix", "key,bpm");
    changedOnly.reset();
    EXPECT_EQ (readSetting (settingsFile(), "columns.mix"), "key,bpm") << "its own change is kept when it closes";
}

TEST_F (KeywiseGlobalsTest, SettingsThatWereNeverLoadedAreNeverSaved)
{
    {
        // The scope covers both ways of writing: save must refuse, and the destructor must not
        // write the pending 900 either. Both possible file names are checked afterwards.
        KeywiseGlobals globals;
        globals.setTooltipDelayMilliseconds (900);
        EXPECT_FALSE (globals.save());
    }

    EXPECT_FALSE (settingsFile().exists());
    EXPECT_FALSE (dataHome.appData().getChildFile ("Velqo.KeywiseDJ.globals").exists());
}

TEST_F (KeywiseGlobalsTest, UnusableFileFallsBackToTheOlderNameBesideIt)
{
    // A directory with the settings file's name cannot be opened as a file, which forces the load
    // to look further.
    ASSERT_TRUE (settingsFile().createDirectory());
    const auto fallback = dataHome.appData().getChildFile ("Velqo.KeywiseDJ.globals");
    writeSettings (fallback, { { "tooltipDelayMilliseconds", "700" } });

    KeywiseGlobals globals;
    globals.loadGlobalSettings();
    ASSERT_NE (globals.getSettingsFile(), nullptr);
    EXPECT_EQ (globals.getSettingsFile()->getFile(), fallback);
    // 700 lies within the limits of 500 and 3000, so it shows that the fallback was read and not
    // replaced by the default of 1500.
    EXPECT_EQ (globals.getTooltipDelayMilliseconds(), 700);
}

TEST_F (KeywiseGlobalsTest, AFileNestedTooDeepForTheXmlReaderIsPassedOverAndKept)
{
    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
    // The 200000 elements are opened one inside the other and never closed, so the depth grows
    // with each.
    const auto damaged = "<?xml version=\"1.0\"?><PROPERTIES>" + juce::String::repeatedString ("<VALUE>", 200000) + "</PROPERTIES>";
    ASSERT_TRUE (settingsFile().replaceWithText (damaged));

    {
        KeywiseGlobals globals;
        globals.loadGlobalSettings();
        ASSERT_NE (globals.getSettingsFile(), nullptr);
        // The load must settle on a different file. Otherwise the change to 900 below would be
        // written over the damaged one when the instance closes.
        EXPECT_NE (globals.getSettingsFile()->getFile(), settingsFile());
        EXPECT_EQ (globals.getTooltipDelayMilliseconds(), KeywiseGlobals::defaultTooltipDelayMilliseconds);
        globals.setTooltipDelayMilliseconds (900);
    }

    // This is compared after the scope has ended, since destroying the instance is the last moment
    // at which it could write.
    EXPECT_EQ (settingsFile().loadFileAsString(), damaged);
}

// Another process with its own copy of the settings: a plug-in in a host. It loads when the test
// starts, then on each byte from the test makes its change and saves, and answers with a byte.
class OtherProcess
{
public:
    // The constructor returns only after the child has answered 'l' for loaded, so whatever the
    // test saves later is newer than the child's copy. The change runs in the child, on memory of
    // its own, and reaches the test only through the settings file.
    explicit OtherProcess (const std::function<void (KeywiseGlobals&)>& change)
    {
        // The pipes must exist before the fork so that both processes inherit them. If a step
        // fails, started stays false and hasLoaded reports it.
        if (::pipe (toChild) != 0 || ::pipe (fromChild) != 0 || (child = ::fork()) < 0)
            return;

        if (child == 0)
        {
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            // The child leaves through _exit, which runs no destructors. So this instance does not
            // save a second time on closing, and the fixture's cleanup is left to the test
            // process.
            KeywiseGlobals globals;
            globals.loadGlobalSettings();
            char byte = 'l';
            [[maybe_unused]] auto loaded = ::write (fromChild[1], &byte, 1);

            // The child waits here with its old copy until the test sends a byte, which is what
            // puts the two saves in a chosen order.
            if (::read (toChild[0], &byte, 1) != 1)
                ::_exit (2);

            change (globals);
            byte = globals.save() ? 's' : 'f';
            [[maybe_unused]] auto saved = ::write (fromChild[1], &byte, 1);
            ::_exit (0);
        }

        char byte = 0;
        started = ::read (fromChild[0], &byte, 1) == 1 && byte == 'l';
    }

    ~OtherProcess()
    {
        // The check matters because kill with -1 would signal every process the user may signal.
        // Waiting for the child afterwards keeps it from staying behind as a zombie.
        if (child > 0)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, nullptr, 0);
        }

        // Handles start at -1, so those of a pipe that was never opened are skipped.
        for (const int handle : { toChild[0], toChild[1], fromChild[0], fromChild[1] })
            if (handle >= 0)
                ::close (handle);
    }

    // A copy would kill the same child and close the same handles twice.
    OtherProcess (const OtherProcess&) = delete;
    OtherProcess& operator= (const OtherProcess&) = delete;

    bool hasLoaded() const { return started; }

    /** The change and its save; true when the save succeeded. */
    bool changeAndSave()
    {
        // One byte variable carries the request out and the answer back: 's' for saved, 'f' for
        // failed. The child exits after one save, so this works once per object.
        char byte = 'c';
        return ::write (toChild[1], &byte, 1) == 1 && ::read (fromChild[0], &byte, 1) == 1 && byte == 's';
    }

private:
    // As pipe defines it, index 0 is the reading end and index 1 the writing end.
    int toChild[2] { -1, -1 };
    int fromChild[2] { -1, -1 };
    pid_t child = -1;
    bool started = false;
};

TEST_F (KeywiseGlobalsTest, TwoProcessesSavingInTurnKeepEachOthersChanges)
{
    // The application changes the interface size, finishes its welcome and changes a column
    // layout; plug-ins that loaded before it saved change other columns. In both orders.
    const std::function<void (KeywiseGlobals&)> pluginChanges[] {
        [] (KeywiseGlobals& globals) { globals.setColumnLayout ("mix", "key,bpm"); },
        [] (KeywiseGlobals& globals) { globals.setColumnLayout ("gems", "rank"); },
    };

    for (const bool pluginFirst : { false, true })
    {
        const auto described = pluginFirst ? "the plug-in saves first" : "the application saves first";
        // Both orders start from the same file, so nothing saved in the first can satisfy the
        // checks of the second.
        writeSettings (settingsFile(), { { "scaleFactor", "100%" }, { "columns.library", "title" } });
        std::optional<OtherProcess> plugin;
        // The plug-in loads before the application has saved anything, so its copy lacks all of
        // the application's changes.
        plugin.emplace (pluginChanges[0]);
        ASSERT_TRUE (plugin->hasLoaded()) << described;

        // The application loads once and keeps this instance for both rounds. Its copy never held
        // the plug-ins' columns, so each save must leave them standing in the file.
        KeywiseGlobals application;
        application.loadGlobalSettings();
        auto appearance = application.getAppearance();
        KeywiseAppearance::completeSetup (appearance);

        for (int round = 0; round < 2; ++round)
        {
            if (round == 1)
            {
                // emplace destroys the first child before starting the second, which loads what
                // round 0 left and then changes the gems columns.
                plugin.emplace (pluginChanges[1]);
                ASSERT_TRUE (plugin->hasLoaded()) << described;
            }

            if (pluginFirst)
                ASSERT_TRUE (plugin->changeAndSave()) << described;

            application.setScaleFactor (round == 0 ? "110%" : "120%");
            application.setAppearance (appearance);
            // The round number makes the layouts differ, "title,bpm0" and then "title,bpm1", so
            // the check below can tell that the last save won.
            application.setColumnLayout ("library", "title,bpm" + juce::String (round));
            ASSERT_TRUE (application.save()) << described;

            if (! pluginFirst)
                ASSERT_TRUE (plugin->changeAndSave()) << described;
        }

        // The application's values must be those of round 1, while the mix layout dates from round
        // 0 and has to survive every later save by both processes.
        EXPECT_EQ (readSetting (settingsFile(), "scaleFactor"), "120%") << described;
        EXPECT_EQ (readSetting (settingsFile(), "appearanceSetupVersion"), juce::String (KeywiseAppearance::currentSetupVersion)) << described;
        EXPECT_EQ (readSetting (settingsFile(), "columns.library"), "title,bpm1") << described;
        EXPECT_EQ (readSetting (settingsFile(), "columns.mix"), "key,bpm") << described;
        EXPECT_EQ (readSetting (settingsFile(), "columns.gems"), "rank") << described;
    }
}
