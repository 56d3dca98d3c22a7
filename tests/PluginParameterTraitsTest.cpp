/*
 * Checks the JSON that writeParameterTraits dumps for the plug-in's parameter tables, the output
 * paths it accepts and the messages it logs. The fixture starts JUCE, makes a temporary folder and
 * installs a logger that collects messages. Each test then builds a processor, writes dumps below
 * that folder and inspects the files, the first as raw text as well as parsed JSON. The message
 * list grows over a whole test, so it has to be cleared before a later call's messages are
 * compared exactly.
 */
#include "PluginAudioProcessor.h"
#include "PluginParameterTraits.h"
#include "PluginTemporaryFolder.h"

#include <juce_events/juce_events.h>

#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
struct TemporaryFolder : KeywiseTestFolder
{
    TemporaryFolder() : KeywiseTestFolder ("keywise-param-traits") {}
};

// Installs itself as the process-wide JUCE logger for its own lifetime. JUCE keeps a plain
// pointer, so the destructor has to unset it, or later log calls would reach a dead object. Two
// instances must not overlap: the first to be destroyed would unset the logger for both.
struct CapturingLogger : public juce::Logger
{
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { messages.add (message); }

    juce::StringArray messages;
};

// Members are built in this order and destroyed in reverse, so JUCE is running before the other
// two exist and shuts down after them. A processor local to a test body is gone before any of
// them.
class PluginParameterTraitsTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder temporary;
    CapturingLogger logger;
};

// The check is non-fatal because gtest's ASSERT macros cannot be used in a function that returns a
// value. After a parse failure the caller therefore carries on, and its own checks fail too.
juce::var readDocument (const juce::File& file)
{
    juce::var document;
    EXPECT_TRUE (juce::JSON::parse (file.loadFileAsString(), document).wasOk());
    return document;
}

// Gives the names in the order the object holds them, so comparing the list also pins the member
// order in the file. Anything but an object gives an empty list, which shows up as a failed
// comparison rather than a crash.
juce::StringArray memberNames (const juce::var& object)
{
    juce::StringArray names;

    if (auto* dynamicObject = object.getDynamicObject())
        for (auto& property : dynamicObject->getProperties())
            names.add (property.name.toString());

    return names;
}
} // namespace

TEST_F (PluginParameterTraitsTest, DefaultProcessorDumpDescribesTheWholeTable)
{
    PluginAudioProcessor processor;
    // JSON has no literal for infinity or NaN. These two entries make the dump handle both, and
    // the cachedValue checks further down expect the strings "inf" and "nan".
    processor.getParams().setFloatValue (5, std::numeric_limits<float>::infinity(), false);
    processor.getParams().setFloatValue (6, std::nanf (""), false);
    auto file = temporary.folder.getChildFile ("traits.json");

    ASSERT_TRUE (writeParameterTraits (processor, processor.getParams(), file.getFullPathName()));
    // The whole list is compared, so an extra message fails the test, even one logged while the
    // processor was being built.
    EXPECT_EQ (logger.messages, juce::StringArray ({ "Wrote parameter traits to file: " + file.getFullPathName() }));

    auto text = file.loadFileAsString();
    EXPECT_TRUE (text.endsWith ("}\r\n"));
    // indexOfChar finds the first occurrence. If that is already the last character, there is no
    // earlier line break, and the same reasoning puts the only CR directly before it.
    EXPECT_EQ (text.indexOfChar ('\n'), text.length() - 1) << "one line, ended by CR LF";
    EXPECT_EQ (text.indexOfChar ('\r'), text.length() - 2);
    // Checked on the raw text because parsing would hide the spacing and the exact layout.
    EXPECT_TRUE (text.startsWith (R"({"version": 1, "pluginName": "Velqo Keywise DJ", "pluginShortName": "VelqoKeywiseDJ", "generatedAtUtc": ")"));
    // 0.01f widened to double is about 0.0099999997764826, which becomes 0.009999999776483 at 15
    // decimals. The comma in the pattern makes sure no further digits follow.
    EXPECT_TRUE (text.contains (R"("parameterInterval": 0.009999999776483, )")) << "the float interval widened, at most 15 decimals";

    auto document = readDocument (file);
    EXPECT_EQ (memberNames (document),
               juce::StringArray ({ "version", "pluginName", "pluginShortName", "generatedAtUtc",
                                    "floatEnumCount", "floatSupportedCount", "floatParams",
                                    "intEnumCount", "intSupportedCount", "intParams",
                                    "boolEnumCount", "boolSupportedCount", "boolParams" }));
    EXPECT_EQ ((int) document["floatEnumCount"], 207);
    EXPECT_EQ ((int) document["floatSupportedCount"], 1);
    EXPECT_EQ ((int) document["intEnumCount"], 74);
    EXPECT_EQ ((int) document["intSupportedCount"], 0);
    EXPECT_EQ ((int) document["boolEnumCount"], 87);
    EXPECT_EQ ((int) document["boolSupportedCount"], 2);
    // Fatal, because the lookups by index below need arrays of full length.
    ASSERT_EQ (document["floatParams"].size(), 207);
    ASSERT_EQ (document["intParams"].size(), 74);
    ASSERT_EQ (document["boolParams"].size(), 87);

    // The local time with milliseconds and the offset from UTC.
    auto generated = document["generatedAtUtc"].toString();
    // fromISO8601 returns a default Time for text it cannot parse, so being unequal to one means
    // the stamp was readable. The date fills characters 0 to 9, which puts the T at index 10.
    EXPECT_TRUE (juce::Time::fromISO8601 (generated) != juce::Time()) << generated;
    EXPECT_EQ (generated[10], 'T');

    auto chordGain = document["floatParams"][76];
    EXPECT_EQ (memberNames (chordGain),
               juce::StringArray ({ "index", "supported", "latency", "latencyDeferred", "cachedValue",
                                    "id", "name", "label", "description", "defaultValue", "currentValue",
                                    "parameterMin", "parameterMax", "parameterInterval", "parameterSkew",
                                    "parameterSymmetricSkew", "parameterAutomatable", "parameterMeta",
                                    "parameterCategory", "parameterCategoryName", "parameterMeterCategory" }));
    EXPECT_EQ ((int) chordGain["index"], 76);
    EXPECT_EQ (chordGain["id"].toString(), "chordGain");
    EXPECT_EQ (chordGain["name"].toString(), "Chord volume (dB)");
    EXPECT_EQ (chordGain["label"].toString(), "Chord volume");
    EXPECT_EQ (chordGain["description"].toString(), "Generated Gem Finder chord gain relative to track playback.");
    // A bare PluginParams starts with zeros, so -18 shows that building the processor has already
    // put the defaults into its table. The numbers here are whole and exact in float, so widening
    // them to double adds no error.
    EXPECT_DOUBLE_EQ ((double) chordGain["cachedValue"], -18.0);
    EXPECT_DOUBLE_EQ ((double) chordGain["defaultValue"], -18.0);
    EXPECT_DOUBLE_EQ ((double) chordGain["currentValue"], -18.0);
    EXPECT_DOUBLE_EQ ((double) chordGain["parameterMin"], -70.0);
    EXPECT_DOUBLE_EQ ((double) chordGain["parameterMax"], 0.0);
    EXPECT_DOUBLE_EQ ((double) chordGain["parameterSkew"], 1.0);
    EXPECT_FALSE ((bool) chordGain["parameterSymmetricSkew"]);
    EXPECT_TRUE ((bool) chordGain["parameterAutomatable"]);
    EXPECT_FALSE ((bool) chordGain["parameterMeta"]);
    EXPECT_EQ ((int) chordGain["parameterCategory"], 0);
    EXPECT_EQ (chordGain["parameterCategoryName"].toString(), "genericParameter");
    EXPECT_FALSE ((bool) chordGain["parameterMeterCategory"]);

    // Without an application object this is a plug-in: "hostBPM" defaults to true.
    for (auto [id, key] : { std::pair { 7, "preferDark" }, std::pair { 33, "hostBPM" } })
    {
        auto entry = document["boolParams"][id];
        // Bool entries have no range, skew or category members, unlike the supported float above.
        EXPECT_EQ (memberNames (entry),
                   juce::StringArray ({ "index", "supported", "latency", "latencyDeferred", "cachedValue",
                                        "id", "name", "label", "description", "defaultValue", "currentValue",
                                        "parameterAutomatable", "parameterMeta" }))
            << key;
        EXPECT_EQ (entry["id"].toString(), key);
        EXPECT_TRUE ((bool) entry["cachedValue"]) << key;
        EXPECT_TRUE ((bool) entry["defaultValue"]) << key;
        EXPECT_TRUE ((bool) entry["currentValue"]) << key;
    }

    EXPECT_EQ (document["boolParams"][33]["name"].toString(), "Host BPM");

    // Unsupported entries carry the five common members only.
    auto plain = document["intParams"][41];
    EXPECT_EQ (memberNames (plain), juce::StringArray ({ "index", "supported", "latency", "latencyDeferred", "cachedValue" }));
    EXPECT_FALSE ((bool) plain["supported"]);
    // Choice 41 has the latency flag without the deferred one, so this entry would reveal the two
    // being mixed up.
    EXPECT_TRUE ((bool) plain["latency"]);
    EXPECT_FALSE ((bool) plain["latencyDeferred"]);

    EXPECT_EQ (document["floatParams"][5]["cachedValue"].toString(), "inf");
    EXPECT_EQ (document["floatParams"][6]["cachedValue"].toString(), "nan");
    EXPECT_DOUBLE_EQ ((double) document["floatParams"][0]["cachedValue"], 8192.0);

    for (int id = 0; id < 207; ++id)
        EXPECT_EQ ((bool) document["floatParams"][id]["latency"], id <= 7) << id;

    EXPECT_TRUE ((bool) document["boolParams"][2]["latency"]);
    EXPECT_TRUE ((bool) document["intParams"][1]["latencyDeferred"]);
}

TEST_F (PluginParameterTraitsTest, OutputPathsAndFolders)
{
    PluginAudioProcessor processor;

    // Neither "new" nor "deeper" exists yet, so the writer has to create both levels.
    auto nested = temporary.folder.getChildFile ("new/deeper/traits.json");
    ASSERT_TRUE (writeParameterTraits (processor, processor.getParams(), nested.getFullPathName()));
    EXPECT_TRUE (nested.existsAsFile());

    // A relative path, and the default name, are taken from the current working directory.
    auto previousDirectory = juce::File::getCurrentWorkingDirectory();
    // The working directory belongs to the whole process. Both results are kept in variables so
    // that the old directory is back before anything is checked.
    temporary.folder.setAsCurrentWorkingDirectory();
    auto relativeWritten = writeParameterTraits (processor, processor.getParams(), "relative/traits.json");
    auto defaultWritten = writeParameterTraits (processor, processor.getParams(), {});
    previousDirectory.setAsCurrentWorkingDirectory();

    EXPECT_TRUE (relativeWritten);
    EXPECT_TRUE (temporary.folder.getChildFile ("relative/traits.json").existsAsFile());
    EXPECT_TRUE (defaultWritten);
    EXPECT_TRUE (temporary.folder.getChildFile ("VelqoKeywiseDJ-param-traits.json").existsAsFile());

    // A folder below a plain file cannot be created: nothing is written.
    auto blocker = temporary.folder.getChildFile ("blocker");
    blocker.replaceWithText ("not a folder");
    // The successful writes above have logged messages of their own, which would upset the count
    // below.
    logger.messages.clear();
    auto impossible = blocker.getChildFile ("sub/traits.json");
    EXPECT_FALSE (writeParameterTraits (processor, processor.getParams(), impossible.getFullPathName()));
    EXPECT_FALSE (impossible.exists());
    ASSERT_EQ (logger.messages.size(), 2);
    EXPECT_EQ (logger.messages[0], "Failed to create parameter trait output directory: " + impossible.getParentDirectory().getFullPathName());
    // Only the presence of a second message is required; its wording is left open.
    EXPECT_TRUE (logger.messages[1].isNotEmpty());

    // A target that cannot be replaced keeps what it held.
    auto folderTarget = temporary.folder.getChildFile ("a-folder");
    folderTarget.createDirectory();
    ASSERT_TRUE (folderTarget.getChildFile ("kept.txt").replaceWithText ("kept"));
    logger.messages.clear();
    // The parent folder exists here, so only the write itself fails and one message is logged,
    // against two for the blocked folder above.
    EXPECT_FALSE (writeParameterTraits (processor, processor.getParams(), folderTarget.getFullPathName()));
    EXPECT_TRUE (folderTarget.getChildFile ("kept.txt").existsAsFile());
    EXPECT_EQ (logger.messages, juce::StringArray ({ "Failed to write parameter traits to file: " + folderTarget.getFullPathName() }));
}
