// The Mix settings preset catalogue: what opens and what is refused, the order and names of
// presets, the default, and that no refused change or damaged file ever changes the file's bytes.

#include "KeywiseMixSettingsJson.h"
#include "KeywiseMixSettingsPresetCatalog.h"
#include "KeywiseTrackRecordBuilders.h"

#include "PluginJson.h"

#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

namespace
{
// After a failed open every kind of change is refused with this one text, whatever the reason for
// the failure was.
constexpr const char* unavailableText = "Mix settings preset catalog is unavailable; reopen Keywise DJ after preserving the existing catalog file";
// Has the form of the ids the catalogue makes itself, 32 lowercase hexadecimal digits. Its letters
// also let a test ask for the same id in upper case.
constexpr const char* idA = "0123456789abcdef0123456789abcdef";

class KeywiseMixSettingsPresetCatalogTest : public ::testing::Test
{
protected:
    KeywiseTestFolder temporary { "keywise-mix-settings-presets" };
    // Lies in a subfolder that does not exist yet, so a test can tell whether opening or saving
    // created it. It is built from the temporary folder, which must stay declared first.
    juce::File catalogFile = temporary.folder.getChildFile ("settings/mix-settings-presets.json");

    // Each call reads the file afresh into a new object, so a second call in a test checks what
    // was really written and not what the first object remembers. EXPECT is used because ASSERT
    // cannot stand in a function that returns a value.
    KeywiseMixSettingsPresetCatalog openCatalog()
    {
        KeywiseMixSettingsPresetCatalog catalog (catalogFile);
        EXPECT_EQ (catalog.open().error, "");
        return catalog;
    }

    juce::String saveOrFail (KeywiseMixSettingsPresetCatalog& catalog, const juce::String& name,
                             const KeywiseMixSettings& settings = {})
    {
        const auto saved = catalog.saveAs (name, {}, settings);
        EXPECT_EQ (saved.error, "") << name;
        return saved.presetId;
    }

    void writeCatalogText (const juce::String& text)
    {
        ASSERT_TRUE (catalogFile.getParentDirectory().createDirectory());
        // Written as UTF-8 without a byte order mark and with the line endings left as they are,
        // so the file holds just the text given.
        ASSERT_TRUE (catalogFile.replaceWithText (text, false, false, nullptr));
    }

    juce::String hashOfFile() const { return computeContentHash (catalogFile); }
};

// A catalogue document with one preset under idA, its "defaultPresetId" member as given (absent for
// an undefined value).
juce::String catalogWithDefault (const juce::var& defaultPresetId, bool present)
{
    // The objects are reference counted: the juce::var made from each pointer below takes it over,
    // so nothing is deleted by hand.
    auto* preset = new juce::DynamicObject();
    preset->setProperty ("id", idA);
    preset->setProperty ("name", "Only");
    preset->setProperty ("settings", writeMixSettings ({}));

    auto* document = new juce::DynamicObject();
    document->setProperty ("format", "velqo-keywise-dj-mix-settings-preset-catalog");
    document->setProperty ("version", 1);

    // A void value set as a property would be written as null, which is a different case from a
    // member that is not there.
    if (present)
        document->setProperty ("defaultPresetId", defaultPresetId);

    document->setProperty ("presets", juce::Array<juce::var> { juce::var (preset) });
    return PluginJson::toString (juce::var (document), true) + "\r\n";
}

// Keeps the catalogue's own order, so a joined list checks sorting and content together.
juce::StringArray namesOf (const KeywiseMixSettingsPresetCatalog& catalog)
{
    juce::StringArray names;

    for (const auto& preset : catalog.getPresets())
        names.add (preset.name);

    return names;
}
} // namespace

TEST_F (KeywiseMixSettingsPresetCatalogTest, DefaultSelectionIsATextNamingAPreset)
{
    // The null and absent cases hold the same void value and differ in the present flag alone:
    // null is refused, absence means no default. Text that names no preset gets another message
    // than a value that is not text, and ids are compared with their letter case.
    const struct
    {
        const char* what;
        juce::var value;
        bool present;
        const char* error;
    } cases[] {
        { "null", juce::var(), true, "Mix settings preset catalog contains an invalid default selection" },
        { "number", juce::var (3), true, "Mix settings preset catalog contains an invalid default selection" },
        { "unknown id", juce::var ("fedcba9876543210fedcba9876543210"), true, "Mix settings preset catalog refers to a missing default preset" },
        { "id in another case", juce::var (juce::String (idA).toUpperCase()), true,
          "Mix settings preset catalog refers to a missing default preset" },
        { "empty text", juce::var (""), true, "" },
        { "absent", juce::var(), false, "" },
        { "the preset", juce::var (idA), true, "" },
    };

    for (const auto& c : cases)
    {
        writeCatalogText (catalogWithDefault (c.value, c.present));
        // Taken before the catalogue is opened, so the comparison at the end covers the open as
        // well as the five refused changes.
        const auto before = hashOfFile();

        KeywiseMixSettingsPresetCatalog catalog (catalogFile);
        EXPECT_EQ (catalog.open().error, c.error) << c.what;
        EXPECT_EQ (catalog.isAvailable(), juce::String (c.error).isEmpty()) << c.what;

        if (catalog.isAvailable())
        {
            // A void value reads as empty text, so the absent member and the empty text both
            // expect an empty default id here.
            EXPECT_EQ (catalog.getDefaultPresetId(), c.value.toString()) << c.what;
            continue;
        }

        // A refused file leaves no partial list behind, although its one preset is well formed in
        // each of these cases.
        EXPECT_TRUE (catalog.getPresets().empty());
        EXPECT_EQ (catalog.defaultSettings(), KeywiseMixSettings()) << "the built-in defaults while unavailable";
        EXPECT_EQ (catalog.saveAs ("New", {}, {}).error, unavailableText);
        EXPECT_EQ (catalog.update (idA, {}).error, unavailableText);
        EXPECT_EQ (catalog.editDetails (idA, "New", {}).error, unavailableText);
        EXPECT_EQ (catalog.remove (idA).error, unavailableText);
        EXPECT_EQ (catalog.setDefault ({}).error, unavailableText);
        EXPECT_EQ (hashOfFile(), before) << c.what;
    }
}

TEST_F (KeywiseMixSettingsPresetCatalogTest, AFolderAtThePathIsNotACatalog)
{
    // Makes a folder under the very name the catalogue file should have, parents included.
    ASSERT_TRUE (catalogFile.createDirectory());
    KeywiseMixSettingsPresetCatalog catalog (catalogFile);
    EXPECT_EQ (catalog.open().error, "Mix settings preset catalog path is not a file");
    EXPECT_EQ (catalog.saveAs ("New", {}, {}).error, unavailableText);
    EXPECT_TRUE (catalogFile.isDirectory());
}

TEST_F (KeywiseMixSettingsPresetCatalogTest, FirstSaveCreatesTheFileWithoutCandidateSelection)
{
    auto catalog = openCatalog();
    // A missing file opens as an empty catalogue without an error, and even the parent folder is
    // left to the first save.
    EXPECT_FALSE (catalogFile.getParentDirectory().exists()) << "opening never writes";

    KeywiseMixSettings settings;
    settings.groupIds = { "house", "techno" };
    settings.useSourcePlaylist = false;
    settings.targetBpm = 124.0;
    const auto id = saveOrFail (catalog, "Grouped", settings);
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));

    const auto text = catalogFile.loadFileAsString();
    // Pins the order and spacing of the leading members, and that a file without a chosen default
    // holds an empty id and not a missing member.
    EXPECT_TRUE (text.startsWith (R"({"format": "velqo-keywise-dj-mix-settings-preset-catalog", "version": 1, "defaultPresetId": "", "presets": [)"));
    EXPECT_FALSE (text.contains ("groupIds") || text.contains ("useSourcePlaylist"));

    // The candidate selection falls back to no groups and the source playlist, while the target of
    // 124 BPM stays. The same value is then expected in memory and from a second catalogue that
    // reads the file.
    auto expected = settings;
    expected.groupIds.clear();
    expected.useSourcePlaylist = true;
    EXPECT_EQ (catalog.find (id)->settings, expected) << "memory holds what the file holds";
    EXPECT_EQ (openCatalog().find (id)->settings, expected);
}

TEST_F (KeywiseMixSettingsPresetCatalogTest, NamesAreTrimmedUniqueAndSortedNaturally)
{
    auto catalog = openCatalog();

    // Saved in an order that differs from the sorted one. A plain text comparison would put \"Club
    // 10\" before \"club 2\"; natural order ignores the letter case and compares 2 with 10 as
    // numbers.
    for (const auto* name : { "Club 10", "club 2", "Alpha" })
        saveOrFail (catalog, name);

    EXPECT_EQ (namesOf (catalog).joinIntoString ("|"), "Alpha|club 2|Club 10");
    EXPECT_EQ (namesOf (openCatalog()).joinIntoString ("|"), "Alpha|club 2|Club 10");

    // The outer spaces go first, then the comparison ignores letter case, so this collides with
    // \"club 2\". The message quotes the trimmed name as it was typed.
    EXPECT_EQ (catalog.saveAs (" CLUB 2 ", {}, {}).error, "Another Mix settings preset is already named \"CLUB 2\"");
    EXPECT_EQ (catalog.saveAs ("  ", {}, {}).error, "A Mix settings preset requires a name");

    // Index 1 is \"club 2\" in the sorted list. The id is copied, since the edits below may
    // reorder the list.
    const auto clubTwo = catalog.getPresets()[1].id;
    EXPECT_EQ (catalog.editDetails (clubTwo, "Club 2", "").error, "") << "a change of letter case alone";
    EXPECT_EQ (catalog.editDetails (clubTwo, "alpha", "").error, "Another Mix settings preset is already named \"alpha\"");

    saveOrFail (catalog, "New Mix Settings Preset");
    saveOrFail (catalog, "New Mix Settings Preset 2");
    // An empty name falls back to the built-in base name. That name and its 2 are both taken, so
    // the first free number is 3.
    EXPECT_EQ (catalog.uniqueName ("", {}), "New Mix Settings Preset 3");
    EXPECT_EQ (catalog.uniqueName (" Alpha ", {}), "Alpha 2");
    // Passing a preset's own id leaves it out of the search, so it can keep its name instead of
    // becoming \"Alpha 2\".
    EXPECT_EQ (catalog.uniqueName ("Alpha", catalog.getPresets()[0].id), "Alpha");
}

TEST_F (KeywiseMixSettingsPresetCatalogTest, RefusedChangesLeaveMemoryAndBytesAlone)
{
    auto catalog = openCatalog();
    const auto id = saveOrFail (catalog, "Kept");
    const auto before = hashOfFile();

    // Two settings, each with one value out of range. The settings are checked before anything is
    // written, and the message says which operation was refused and why.
    KeywiseMixSettings noTolerance;
    noTolerance.match.pitchShiftToleranceCents = 0.0;
    KeywiseMixSettings tooFast;
    tooFast.targetBpm = 500.0;

    EXPECT_EQ (catalog.saveAs ("Other", {}, noTolerance).error,
               "Could not save the Mix settings preset: Mix document pitch-shift tolerance is outside the supported range");
    EXPECT_EQ (catalog.update (id, tooFast).error, "Could not update the Mix settings preset: Mix document BPM target is outside the supported range");

    // All four calls run while the list is built, before the first check, so none of them may
    // disturb what the next one finds.
    for (const auto& refused : { catalog.update ("missing", {}), catalog.editDetails ("missing", "X", {}), catalog.remove ("missing"),
                                 catalog.setDefault ("missing") })
        EXPECT_EQ (refused.error, "The selected Mix settings preset no longer exists");

    EXPECT_EQ (hashOfFile(), before);
    EXPECT_EQ (namesOf (catalog).joinIntoString ("|"), "Kept");
    EXPECT_EQ (catalog.getDefaultPresetId(), "");
}

TEST_F (KeywiseMixSettingsPresetCatalogTest, TheDefaultSuppliesNewMixesUntilItGoes)
{
    auto catalog = openCatalog();
    KeywiseMixSettings slow;
    slow.targetBpm = 100.0;
    const auto id = saveOrFail (catalog, "Slow", slow);
    const auto other = saveOrFail (catalog, "Other");

    const auto chosen = catalog.setDefault (id);
    EXPECT_EQ (chosen.error, "");
    EXPECT_EQ (chosen.presetId, id);
    EXPECT_EQ (catalog.defaultSettings(), slow);

    // The same default again writes nothing: the bytes stay, even where the file was changed aside.
    ASSERT_TRUE (catalogFile.appendText (" "));
    const auto before = hashOfFile();
    EXPECT_EQ (catalog.setDefault (id).error, "");
    EXPECT_EQ (hashOfFile(), before);

    // Removing a preset that is not the default leaves the default alone; removing the default one
    // below clears it.
    EXPECT_EQ (catalog.remove (other).error, "");
    EXPECT_EQ (catalog.getDefaultPresetId(), id);
    const auto removed = catalog.remove (id);
    EXPECT_EQ (removed.presetId, id);
    EXPECT_EQ (catalog.getDefaultPresetId(), "");
    EXPECT_EQ (catalog.defaultSettings(), KeywiseMixSettings());
    // The cleared default has to reach the file too: an id left there without its preset would
    // make the next open fail.
    EXPECT_EQ (openCatalog().getDefaultPresetId(), "");
}

TEST_F (KeywiseMixSettingsPresetCatalogTest, AFailedWriteKeepsTheListAndDefault)
{
    auto catalog = openCatalog();
    const auto id = saveOrFail (catalog, "Kept");
    ASSERT_EQ (catalog.setDefault (id).error, "");

    // A folder with content where the file belongs: the write cannot replace it.
    ASSERT_TRUE (catalogFile.deleteFile());
    ASSERT_TRUE (catalogFile.getChildFile ("keep").create());

    const auto saved = catalog.saveAs ("Lost", {}, {});
    EXPECT_EQ (saved.error, "Could not write " + catalogFile.getFullPathName());
    // A failed save hands out no id, so a caller cannot go on with a preset that is not in the
    // list.
    EXPECT_EQ (saved.presetId, "");
    EXPECT_EQ (catalog.setDefault ({}).error, saved.error);
    // The catalogue in memory still shows what it held before the two failed writes, and the
    // folder's content is untouched.
    EXPECT_EQ (namesOf (catalog).joinIntoString ("|"), "Kept");
    EXPECT_EQ (catalog.getDefaultPresetId(), id);
    EXPECT_TRUE (catalogFile.getChildFile ("keep").existsAsFile());
}
