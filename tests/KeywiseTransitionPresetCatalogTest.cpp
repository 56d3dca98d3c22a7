/*
 * Exercises the catalogue of user transition presets against real files in a temporary folder. A
 * catalogue has to be opened before use; a missing file then gives an empty one, while a damaged
 * file makes it refuse further calls and leaves the file as it was. Changes are written to disk as
 * they are made, so the tests often open a second catalogue on the same file to see what was
 * really stored. Failures come back as exact sentences beside an empty preset id, and must leave
 * both the list and the file unchanged.
 */
#include "KeywiseFactoryTransitionPresets.h"
#include "KeywiseTransitionPresetCatalog.h"

#include "PluginCommandLine.h"
#include "PluginJson.h"

#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
constexpr const char* unavailableText = "Transition preset catalog is unavailable; reopen Keywise DJ after preserving the existing catalog file";
constexpr const char* missingText = "The selected transition preset no longer exists";

class KeywiseTransitionPresetCatalogTest : public ::testing::Test
{
protected:
    KeywiseTestFolder temporary { "keywise-transition-presets" };
    // The "settings" folder is deliberately not created, so that the first save has to make it.
    juce::File catalogFile = temporary.folder.getChildFile ("settings/transition-presets.json");

    // Builds a new catalogue from the file on each call, so calling it again after a change shows
    // what reached the disk and not what another object holds in memory.
    KeywiseTransitionPresetCatalog openCatalog()
    {
        KeywiseTransitionPresetCatalog catalog (catalogFile);
        const auto opened = catalog.open();
        EXPECT_EQ (opened.error, "");
        EXPECT_TRUE (catalog.isAvailable());
        return catalog;
    }

    juce::String saveOrFail (KeywiseTransitionPresetCatalog& catalog, const juce::String& name,
                             const KeywiseTransitionProfile& profile = generalPurposeTransitionProfile())
    {
        const auto saved = catalog.saveAs (name, {}, profile);
        // An EXPECT, because the ASSERT macros return without a value and so cannot be used in a
        // function that returns one. After a failure the caller gets an empty id.
        EXPECT_EQ (saved.error, "") << name;
        return saved.presetId;
    }

    // Keeps the catalogue's own order, which lets tests check sorting by joining the names.
    static juce::StringArray namesOf (const KeywiseTransitionPresetCatalog& catalog)
    {
        juce::StringArray names;

        for (const auto& preset : catalog.getPresets())
            names.add (preset.name);

        return names;
    }
};

KeywiseTransitionProfile tritoneIntervalsProfile()
{
    // The index matters: the import test expects the imported profiles to be matched back to
    // factory preset 9.
    return factoryTransitionProfile (9);
}

// A file that cannot be read gives an empty block. Comparing the blocks before and after a call
// shows whether the file was touched.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// A catalogue file text with the given preset objects.
juce::String catalogText (const juce::Array<juce::var>& presets)
{
    // The object is reference-counted, and the juce::var made from it below takes over its
    // lifetime, so nothing deletes it here.
    auto* document = new juce::DynamicObject();
    document->setProperty ("format", "velqo-keywise-dj-transition-preset-catalog");
    document->setProperty ("version", 1);
    document->setProperty ("presets", presets);
    return PluginJson::toString (juce::var (document), true) + "\r\n";
}

// The id and name are written as given, without checks, which is how the tests get entries the
// catalogue itself would refuse to save.
juce::var presetObject (const juce::String& id, const juce::String& name)
{
    KeywiseTransitionPreset preset;
    preset.id = id;
    preset.name = name;
    preset.profile = generalPurposeTransitionProfile();
    return writeTransitionPresetJson (preset);
}

// Both are valid tokens of 32 lower-case hex digits, without the "user/" prefix that the Mix
// settings add.
constexpr const char* idA = "0123456789abcdef0123456789abcdef";
constexpr const char* idB = "fedcba9876543210fedcba9876543210";
} // namespace

TEST_F (KeywiseTransitionPresetCatalogTest, FirstSaveCreatesTheFolderAndAOneLineFile)
{
    auto catalog = openCatalog();
    EXPECT_TRUE (catalog.getPresets().empty());
    // Opening alone must leave no trace on disk; the folder appears with the first save.
    EXPECT_FALSE (catalogFile.getParentDirectory().exists());

    // The spaces around both texts are there to be trimmed, as the reopened preset shows.
    const auto saved = catalog.saveAs ("  Night Set  ", "  warm-up first ", generalPurposeTransitionProfile());
    ASSERT_EQ (saved.error, "");
    EXPECT_EQ (saved.presetId.length(), 32);
    EXPECT_TRUE (saved.presetId.containsOnly ("0123456789abcdef"));

    const auto text = catalogFile.loadFileAsString();
    EXPECT_TRUE (text.endsWith ("\r\n"));
    // The only line feed is the last character, so the whole catalogue is a single line.
    EXPECT_EQ (text.indexOfChar ('\n'), text.length() - 1);
    // The beginning is compared as text, so the order of the properties and the spacing are part
    // of the format being kept.
    EXPECT_TRUE (text.startsWith (R"({"format": "velqo-keywise-dj-transition-preset-catalog", "version": 1, "presets": [{"id": ")"));

    auto reopened = openCatalog();
    ASSERT_EQ (reopened.getPresets().size(), 1u);
    const auto& preset = reopened.getPresets()[0];
    EXPECT_EQ (preset.id, saved.presetId);
    EXPECT_EQ (preset.name, "Night Set");
    EXPECT_EQ (preset.description, "warm-up first");
    EXPECT_EQ (preset.profile, generalPurposeTransitionProfile());
    // Compared separately, so that a wrong mapping from pairs to rules shows up by itself.
    EXPECT_EQ (preset.profile.pairToRule, generalPurposeTransitionProfile().pairToRule);
    // The same address is expected: the lookup returns a pointer into the catalogue's own list,
    // not to a copy.
    EXPECT_EQ (reopened.findPreset (saved.presetId), &preset);
    // Ids are matched with regard to case, unlike names.
    EXPECT_EQ (reopened.findPreset (saved.presetId.toUpperCase()), nullptr);
}

TEST_F (KeywiseTransitionPresetCatalogTest, DamagedFileStaysUnavailableAndUntouched)
{
    auto withoutName = presetObject (idA, "x");
    // Changes the object inside the var in place. A name of spaces is treated as missing.
    withoutName.getDynamicObject()->setProperty ("name", "   ");
    auto withoutRules = presetObject (idA, "x");
    withoutRules.getDynamicObject()->setProperty ("profile", juce::var (new juce::DynamicObject()));

    struct Case
    {
        const char* what;
        juce::String text;
        juce::String sentence;
    };
    // Each text has one defect, so each sentence can be tied to one check. In the first, the id
    // has the right length but ends in "g", which is not a hex digit. The last is a file that
    // exists but is empty: that is an error, whereas a missing file is not.
    const Case cases[] {
        { "invalid id", catalogText ({ presetObject ("0123456789abcdef0123456789abcdeg", "A") }),
          "Transition preset catalog contains an invalid preset ID" },
        { "no id", catalogText ({ presetObject ({}, "A") }), "Transition preset catalog contains an invalid preset ID" },
        { "duplicate id", catalogText ({ presetObject (idA, "A"), presetObject (idA, "B") }),
          "Transition preset catalog contains a duplicate preset ID" },
        { "names apart by case", catalogText ({ presetObject (idA, "Night"), presetObject (idB, "NIGHT") }),
          "Transition preset catalog contains duplicate preset names" },
        { "no preset list", R"({"format": "velqo-keywise-dj-transition-preset-catalog", "version": 1})",
          "Transition preset catalog is missing its preset list" },
        { "preset not an object", catalogText ({ juce::var (3) }), "Transition preset contains invalid data" },
        { "preset without name", catalogText ({ withoutName }), "Transition preset is missing its name" },
        { "profile without rules", catalogText ({ withoutRules }), "Transition profile is missing its relation rules" },
        { "another format", R"({"format": "velqo-keywise-dj-transition-preset", "version": 1, "presets": []})",
          "Transition preset catalog has an unsupported format" },
        { "version 2", R"({"format": "velqo-keywise-dj-transition-preset-catalog", "version": 2, "presets": []})",
          "Transition preset catalog version 2 is not supported" },
        { "empty file", "", "Transition preset catalog has an unsupported format" },
    };

    const auto exportFile = temporary.folder.getChildFile ("exported.kwxprofile");

    for (const auto& c : cases)
    {
        ASSERT_TRUE (catalogFile.getParentDirectory().createDirectory());
        // The null line ending keeps the text's own line breaks, and no byte order mark is
        // written, so the file holds just the text of the case.
        ASSERT_TRUE (catalogFile.replaceWithText (c.text, false, false, nullptr));
        const auto before = bytesOf (catalogFile);

        KeywiseTransitionPresetCatalog catalog (catalogFile);
        const auto opened = catalog.open();
        EXPECT_EQ (opened.error, c.sentence) << c.what;
        EXPECT_FALSE (catalog.isAvailable()) << c.what;
        EXPECT_TRUE (catalog.getPresets().empty()) << c.what;
        // After a failed open, every call below gives this general sentence; the specific reason
        // is returned by open() alone.
        EXPECT_EQ (catalog.checkAvailable(), unavailableText);

        // All six operations are tried, including export, which would not change the catalogue.
        // The availability check comes before any other, as idA gives no message about a missing
        // preset.
        EXPECT_EQ (catalog.saveAs ("New", {}, generalPurposeTransitionProfile()).error, unavailableText) << c.what;
        EXPECT_EQ (catalog.update (idA, generalPurposeTransitionProfile()).error, unavailableText);
        EXPECT_EQ (catalog.rename (idA, "New", {}).error, unavailableText);
        EXPECT_EQ (catalog.remove (idA).error, unavailableText);
        EXPECT_EQ (catalog.importFile (catalogFile).error, unavailableText);
        EXPECT_EQ (catalog.exportFile (idA, exportFile).error, unavailableText);

        // Covers both the failed open and the refused calls: none may rewrite a file that the user
        // might still repair.
        EXPECT_EQ (bytesOf (catalogFile), before) << c.what;
        EXPECT_FALSE (exportFile.exists());
    }

    // Once the user has moved the file away, opening again starts over.
    ASSERT_TRUE (catalogFile.deleteFile());
    auto catalog = openCatalog();
    EXPECT_EQ (catalog.saveAs ("New", {}, generalPurposeTransitionProfile()).error, "");
}

TEST_F (KeywiseTransitionPresetCatalogTest, NamesAreTrimmedUniqueAndSortedNaturally)
{
    auto catalog = openCatalog();
    saveOrFail (catalog, "Set 10");
    const auto set2 = saveOrFail (catalog, "Set 2");
    saveOrFail (catalog, "alpha");
    saveOrFail (catalog, "Beta");
    // Sorting ignores case, which puts "alpha" before "Beta", and compares digits as numbers, so 2
    // comes before 10. A plain character comparison would reverse both pairs.
    EXPECT_EQ (namesOf (catalog).joinIntoString ("|"), "alpha|Beta|Set 2|Set 10");

    struct Case
    {
        const char* name;
        juce::String error;
    };
    // The message quotes the name as entered, after trimming, and not the stored spelling: "
    // ALPHA " is reported as "ALPHA" although the preset is called "alpha".
    const Case cases[] {
        { "set 2", "Another transition preset is already named \"set 2\"" },
        { "  ALPHA ", "Another transition preset is already named \"ALPHA\"" },
        { "   ", "A transition preset requires a name" },
        { "", "A transition preset requires a name" },
    };

    for (const auto& c : cases)
    {
        const auto saved = catalog.saveAs (c.name, {}, generalPurposeTransitionProfile());
        EXPECT_EQ (saved.error, c.error) << c.name;
        EXPECT_EQ (saved.presetId, "");
    }

    // A default profile has no rules. The name is fine, so the refusal comes from the profile
    // check, with the failed action put in front of its sentence.
    EXPECT_EQ (catalog.saveAs ("Empty", {}, KeywiseTransitionProfile()).error,
               "Could not save the transition preset: Transition profile must contain at least one relation rule");

    // Only the letter case of its own name: allowed. Another preset's name: refused.
    EXPECT_EQ (catalog.rename (set2, " SET 2 ", " now shouting ").error, "");
    EXPECT_EQ (catalog.findPreset (set2)->name, "SET 2");
    EXPECT_EQ (catalog.findPreset (set2)->description, "now shouting");
    EXPECT_EQ (catalog.rename (set2, "set 10", {}).error, "Another transition preset is already named \"set 10\"");
    EXPECT_EQ (catalog.rename (set2, " ", {}).error, "A transition preset requires a name");

    // The second argument is the id of a preset to leave out of the comparison; an empty one
    // leaves out none. Renaming depends on this, or a preset would clash with its own name.
    EXPECT_TRUE (catalog.isNameTaken (" beta ", {}));
    EXPECT_FALSE (catalog.isNameTaken ("SET 2", set2));

    // A new catalogue is opened to show that the rename was stored and the refused names were not.
    EXPECT_EQ (namesOf (openCatalog()).joinIntoString ("|"), "alpha|Beta|SET 2|Set 10");
}

TEST_F (KeywiseTransitionPresetCatalogTest, ChangesByIdAndMissingIds)
{
    auto catalog = openCatalog();
    const auto id = saveOrFail (catalog, "Focused");

    // An update replaces the profile alone; the id and the name stay.
    const auto updated = catalog.update (id, tritoneIntervalsProfile());
    EXPECT_EQ (updated.error, "");
    EXPECT_EQ (updated.presetId, id);
    EXPECT_EQ (catalog.findPreset (id)->name, "Focused");
    EXPECT_EQ (openCatalog().findPreset (id)->profile, tritoneIntervalsProfile());

    auto disabled = tritoneIntervalsProfile();

    // The rules are still there but all switched off, which is refused with a different sentence
    // from a profile without rules.
    for (auto& rule : disabled.rules)
        rule.enabled = false;

    EXPECT_EQ (catalog.update (id, disabled).error,
               "Could not update the transition preset: Transition profile must enable at least one relation rule");

    const auto before = bytesOf (catalogFile);
    const auto exportFile = temporary.folder.getChildFile ("missing.kwxprofile");
    const auto unknown = juce::String (idB);

    // The whole list is evaluated before the loop starts, so each call has run by the first check.
    // The last one uses the real id in upper case, which must count as unknown; if case were
    // ignored, it would delete the preset.
    for (const auto& result : { catalog.update (unknown, generalPurposeTransitionProfile()),
                                catalog.rename (unknown, "Other", {}),
                                catalog.remove (unknown),
                                catalog.exportFile (unknown, exportFile),
                                catalog.remove (id.toUpperCase()) })
    {
        EXPECT_EQ (result.error, missingText);
        EXPECT_EQ (result.presetId, "");
    }

    // None of the failed calls may write, not even the same content in another form.
    EXPECT_EQ (bytesOf (catalogFile), before);
    EXPECT_FALSE (exportFile.exists());
    ASSERT_EQ (catalog.getPresets().size(), 1u);
    // The profile from the successful update is still in place, so the refused one with disabled
    // rules left nothing behind.
    EXPECT_EQ (catalog.getPresets()[0].profile, tritoneIntervalsProfile());

    const auto removed = catalog.remove (id);
    EXPECT_EQ (removed.error, "");
    EXPECT_EQ (removed.presetId, id);
    EXPECT_TRUE (catalog.getPresets().empty());
    EXPECT_TRUE (openCatalog().getPresets().empty());
}

TEST_F (KeywiseTransitionPresetCatalogTest, ExportAndImport)
{
    auto catalog = openCatalog();
    const auto id = catalog.saveAs ("Tritone", " Opt-in pairs ", tritoneIntervalsProfile()).presetId;
    // The "shared" folder does not exist yet; exporting has to create it.
    const auto exported = temporary.folder.getChildFile ("shared/Tritone.kwxprofile");

    const auto written = catalog.exportFile (id, exported);
    EXPECT_EQ (written.error, "");
    // Export returns no id even when it succeeds, so an empty id does not mean failure. Only the
    // error text tells.
    EXPECT_EQ (written.presetId, "");

    const auto text = exported.loadFileAsString();
    // Unlike in the catalogue, the preset's own fields come first here, with format and version at
    // the end.
    EXPECT_TRUE (text.startsWith (R"({"name": "Tritone", "description": "Opt-in pairs", "profile": {"rules": [)"));
    EXPECT_TRUE (text.endsWith (R"(]}, "format": "velqo-keywise-dj-transition-preset", "version": 1})"
                                "\r\n"));
    EXPECT_FALSE (juce::JSON::parse (text).hasProperty ("id"));
    // The id belongs to this catalogue and must not travel with the file. An import therefore
    // always makes a new one.
    EXPECT_FALSE (text.contains (id));

    // The same file is imported twice. "Tritone" is taken by the original, so the first copy gets
    // 2, and the second finds that taken as well and gets 3.
    for (const char* expectedName : { "Tritone 2", "Tritone 3" })
    {
        const auto imported = catalog.importFile (exported);
        ASSERT_EQ (imported.error, "");
        EXPECT_NE (imported.presetId, id);

        const auto* preset = catalog.findPreset (imported.presetId);
        // An ASSERT, since the checks below would read through a null pointer.
        ASSERT_NE (preset, nullptr);
        EXPECT_EQ (preset->name, expectedName);
        EXPECT_EQ (preset->description, "Opt-in pairs");
        EXPECT_EQ (preset->profile, tritoneIntervalsProfile());
    }

    auto reopened = openCatalog();
    EXPECT_EQ (namesOf (reopened).joinIntoString ("|"), "Tritone|Tritone 2|Tritone 3");

    // The factory preset is recognised by its profile, so the user's name and a trip through the
    // file make no difference.
    for (const auto& preset : reopened.getPresets())
        EXPECT_EQ (matchFactoryTransitionPreset (preset.profile), std::optional<int32_t> (9));

    // A catalogue is not a preset file.
    EXPECT_EQ (catalog.importFile (catalogFile).error, "Transition preset file has an unsupported format");
    EXPECT_EQ (catalog.getPresets().size(), 3u);

    // A blank name falls back to a fixed one, used without a number because no preset has it yet.
    EXPECT_EQ (catalog.uniqueName ("  ", {}), "Imported Transition Preset");
    // Trimmed and compared without regard to case, the name clashes with "Tritone", and 2 and 3
    // are in use, so 4 is the first free number. The caller's spelling is kept.
    EXPECT_EQ (catalog.uniqueName (" tritone ", {}), "tritone 4");
    // With its own id left out, the preset may keep its name without a number.
    EXPECT_EQ (catalog.uniqueName ("Tritone", id), "Tritone");
}

TEST_F (KeywiseTransitionPresetCatalogTest, FailedWriteChangesNothing)
{
    auto catalog = openCatalog();
    const auto kept = saveOrFail (catalog, "Kept");

    // A folder with content where the file belongs: the write cannot replace it.
    ASSERT_TRUE (catalogFile.deleteFile());
    // Creating the file inside also creates the folder around it, at the path of the catalogue
    // file. The content matters, since an empty folder might be easier to replace.
    ASSERT_TRUE (catalogFile.getChildFile ("keep").create());

    const auto saved = catalog.saveAs ("Lost", {}, generalPurposeTransitionProfile());
    EXPECT_EQ (saved.error, "Could not write " + catalogFile.getFullPathName());
    EXPECT_EQ (saved.presetId, "");
    // Removing needs the same write and so fails with the same sentence.
    EXPECT_EQ (catalog.remove (kept).error, saved.error);
    // The list in memory must match the last successful save: "Lost" was not added and "Kept" was
    // not removed.
    EXPECT_EQ (namesOf (catalog).joinIntoString ("|"), "Kept");
    EXPECT_TRUE (catalogFile.isDirectory());

    // Opening sees no file there: an empty, available catalogue.
    EXPECT_TRUE (openCatalog().getPresets().empty());
}

TEST_F (KeywiseTransitionPresetCatalogTest, DefaultFileLiesInTheApplicationDataFolder)
{
    // The environment belongs to the whole process, so the old value is kept and put back at the
    // end for the tests that follow.
    const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    ::setenv ("XDG_DATA_HOME", temporary.folder.getFullPathName().toRawUTF8(), 1);

    // Has to be built after the variable is set, because the default path depends on it.
    KeywiseTransitionPresetCatalog catalog;
    EXPECT_EQ (catalog.getFile(), getAppDataDirectory().getChildFile ("transition-presets.json"));
    EXPECT_TRUE (catalog.getFile().isAChildOf (temporary.folder));
    // Building the catalogue only settles its path; it becomes available through open().
    EXPECT_FALSE (catalog.isAvailable());

    // An empty result stands for a variable that was not set, so it is removed again rather than
    // set to an empty text.
    if (previous.isEmpty())
        ::unsetenv ("XDG_DATA_HOME");
    else
        ::setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
}

TEST (KeywiseTransitionPreset, UserPresetIdsAndEntries)
{
    EXPECT_EQ (makeUserTransitionPresetId (idA), juce::String ("user/") + idA);
    // The dashed form of 36 characters is accepted too, and its dashes are kept.
    EXPECT_EQ (makeUserTransitionPresetId ("12345678-1234-1234-1234-123456789abc"), "user/12345678-1234-1234-1234-123456789abc");
    // A token of the wrong length gives an empty id rather than a bare "user/" prefix.
    EXPECT_EQ (makeUserTransitionPresetId ("0123"), "");
    EXPECT_EQ (makeUserTransitionPresetId (""), "");

    struct Case
    {
        juce::String text;
        juce::String token;
    };
    // The prefix must match exactly, in lower case, while the token may use either case and is
    // returned as written. One digit too few, another prefix or none, or nothing after the prefix
    // all give an empty token.
    const Case cases[] {
        { juce::String ("user/") + idA, idA },
        { juce::String ("user/") + juce::String (idA).toUpperCase(), juce::String (idA).toUpperCase() },
        { juce::String ("USER/") + idA, "" },
        { juce::String ("user/") + juce::String (idA).dropLastCharacters (1), "" },
        { juce::String ("factory/") + idA, "" },
        { idA, "" },
        { "user/", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (userTransitionPresetToken (c.text), c.token) << c.text;

    // Only catalogue entries need a valid id; a preset file's id is read as it stands.
    const auto entry = presetObject ("not-an-id", "  Spaced  ");
    KeywiseTransitionPreset preset;
    juce::String error;
    // The last argument says whether a valid id is demanded. The name is trimmed either way.
    EXPECT_TRUE (readTransitionPresetJson (entry, preset, error, false)) << error;
    EXPECT_EQ (preset.id, "not-an-id");
    EXPECT_EQ (preset.name, "Spaced");

    const auto before = preset;
    // The same entry now fails because of its id alone, and the preset passed in must keep what
    // the earlier read put there.
    EXPECT_FALSE (readTransitionPresetJson (entry, preset, error, true));
    EXPECT_EQ (error, "Transition preset catalog contains an invalid preset ID");
    EXPECT_EQ (preset.id, before.id);
}
