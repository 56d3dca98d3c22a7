/*
 * Checks how a processor's state is saved to a file and loaded again. The state file functions
 * report through juce::Result, with a path in the message; the two preset option functions give
 * such messages with a line break added, take relative paths and accept a null processor. The
 * tests follow one parameter, the chord gain, and set it away from -18, the value of an untouched
 * processor, so that a load which did nothing would show.
 */
#include "PluginAudioProcessor.h"
#include "PluginStateFile.h"
#include "PluginTemporaryFolder.h"

#include <juce_events/juce_events.h>

#include "KeywiseTestFolder.h"

#include <gtest/gtest.h>

namespace
{
struct TemporaryFolder : KeywiseTestFolder
{
    TemporaryFolder() : KeywiseTestFolder ("keywise-state-files") {}
};

// Members are built in this order and destroyed in reverse, so JUCE is up before the folder is
// made and until it is gone.
class PluginStateFileTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder temporary;
};

// A processor of another product built on the same framework: its state has another root tag.
struct OtherProductProcessor : public PluginAudioProcessor
{
    OtherProductProcessor() { setStateType ("OtherProduct"); }
};

// Leaves the block as it was given, which yields a state of no bytes.
struct StatelessProcessor : public PluginAudioProcessor
{
    void getStateInformation (juce::MemoryBlock&) override {}
};

float chordGainOf (PluginAudioProcessor& processor)
{
    return processor.getParams().getFloatValue (PluginParams::chordGainId);
}
} // namespace

TEST_F (PluginStateFileTest, ReadFailuresNameTheFile)
{
    auto missing = temporary.folder.getChildFile ("missing.preset");
    auto empty = temporary.folder.getChildFile ("empty.preset");
    // The file has to exist with no content, or the read would stop at the earlier check for a
    // missing file.
    empty.create();

    struct Case
    {
        juce::File file;
        juce::String message;
    };
    // A folder counts as a missing state file too. The default juce::File has an empty path, so
    // its message ends after the colon and the space.
    const Case cases[] = {
        { missing, "State file does not exist: " + missing.getFullPathName() },
        { temporary.folder, "State file does not exist: " + temporary.folder.getFullPathName() },
        { juce::File(), "State file does not exist: " },
        { empty, "State file is empty: " + empty.getFullPathName() },
    };

    for (auto& c : cases)
    {
        // The block starts with five old bytes, so finding it empty proves that a failed read
        // clears it.
        juce::MemoryBlock state ("stale", 5);
        auto result = readStateFile (c.file, state);
        EXPECT_EQ (result.getErrorMessage(), c.message);
        EXPECT_TRUE (state.isEmpty()) << "no partial state is left";
    }
}

TEST_F (PluginStateFileTest, WriteRefusesEmptyStatesAndMissingFolders)
{
    PluginAudioProcessor processor;
    auto inMissingFolder = temporary.folder.getChildFile ("no-such-folder/state.preset");
    EXPECT_EQ (writeStateFile (processor, inMissingFolder).getErrorMessage(),
               "State file directory does not exist: " + inMissingFolder.getParentDirectory().getFullPathName());
    EXPECT_FALSE (inMissingFolder.getParentDirectory().exists()) << "the folder is not created";

    StatelessProcessor stateless;
    // The folder exists this time, so only the empty state can be the reason for the refusal. No
    // file may be left behind by it.
    auto target = temporary.folder.getChildFile ("state.preset");
    EXPECT_EQ (writeStateFile (stateless, target).getErrorMessage(), "Refusing to write an empty state file: " + target.getFullPathName());
    EXPECT_FALSE (target.exists());
}

TEST_F (PluginStateFileTest, WrittenStateLoadsIntoAFreshProcessor)
{
    PluginAudioProcessor original;
    original.getParams().setFloatValue (PluginParams::chordGainId, -42.0f, false);
    auto file = temporary.folder.getChildFile ("state.preset");
    ASSERT_TRUE (writeStateFile (original, file).wasOk());

    juce::MemoryBlock expected, stored;
    // The comparison relies on an unchanged processor giving identical bytes each time it is asked
    // for its state.
    original.getStateInformation (expected);
    ASSERT_TRUE (readStateFile (file, stored).wasOk());
    EXPECT_EQ (stored, expected) << "the bytes are written unchanged";

    // A second processor is used because the first already holds -42 and would pass without any
    // loading.
    PluginAudioProcessor loaded;
    ASSERT_TRUE (loadStateFile (loaded, file).wasOk());
    EXPECT_EQ (chordGainOf (loaded), -42.0f);
}

TEST_F (PluginStateFileTest, PresetOptionsResolveAgainstTheWorkingDirectoryAndEndTheirMessagesWithALineBreak)
{
    PluginAudioProcessor processor;
    processor.getParams().setFloatValue (PluginParams::chordGainId, -21.0f, false);

    // The working directory belongs to the whole process, so it is put back before the first check
    // and later tests do not inherit it.
    auto previousDirectory = juce::File::getCurrentWorkingDirectory();
    temporary.folder.setAsCurrentWorkingDirectory();
    auto saved = applySavePresetOption (&processor, "relative.preset");
    // Moves the value away between saving and loading; otherwise -21 would be found even if the
    // load had done nothing.
    processor.getParams().setFloatValue (PluginParams::chordGainId, -60.0f, false);
    auto loaded = applyLoadPresetOption (&processor, "relative.preset");
    previousDirectory.setAsCurrentWorkingDirectory();

    EXPECT_TRUE (saved.wasOk()) << saved.getErrorMessage();
    EXPECT_TRUE (temporary.folder.getChildFile ("relative.preset").existsAsFile());
    EXPECT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
    EXPECT_EQ (chordGainOf (processor), -21.0f);

    auto missing = temporary.folder.getChildFile ("missing.preset");
    auto empty = temporary.folder.getChildFile ("empty.preset");
    empty.create();
    // This file is neither missing nor empty, so it gets through the read and fails only when its
    // content is taken as a state.
    auto garbage = temporary.folder.getChildFile ("garbage.preset");
    garbage.replaceWithText ("not a state");
    auto missingFolder = temporary.folder.getChildFile ("absent/state.preset");

    struct Case
    {
        juce::Result result;
        juce::String message;
    };
    // The calls run while the array is being filled, from top to bottom. The first row pairs a
    // null processor with a missing file and expects the processor message, so the processor is
    // checked before the file. The save into an absent folder names that folder and not the file.
    const Case cases[] = {
        { applyLoadPresetOption (nullptr, missing.getFullPathName()), "Failed to access the standalone processor.\n" },
        { applySavePresetOption (nullptr, missing.getFullPathName()), "Failed to access the standalone processor.\n" },
        { applyLoadPresetOption (&processor, missing.getFullPathName()), "State file does not exist: " + missing.getFullPathName() + "\n" },
        { applyLoadPresetOption (&processor, empty.getFullPathName()), "State file is empty: " + empty.getFullPathName() + "\n" },
        { applyLoadPresetOption (&processor, garbage.getFullPathName()),
          "Preset file is not a valid standalone state file: " + garbage.getFullPathName() + "\n" },
        { applySavePresetOption (&processor, missingFolder.getFullPathName()),
          "State file directory does not exist: " + missingFolder.getParentDirectory().getFullPathName() + "\n" },
    };

    for (auto& c : cases)
        EXPECT_EQ (c.result.getErrorMessage(), c.message);
}

TEST_F (PluginStateFileTest, AnotherProductsStateIsRefusedAndChangesNothing)
{
    OtherProductProcessor other;
    // Differs from -18, so a state that was wrongly accepted would show in the last check.
    other.getParams().setFloatValue (PluginParams::chordGainId, -5.0f, false);
    auto file = temporary.folder.getChildFile ("other.preset");
    ASSERT_TRUE (writeStateFile (other, file).wasOk());

    PluginAudioProcessor processor;
    // This file holds a well-formed state with a foreign root tag, so it gets another message than
    // the garbage file of the test above.
    EXPECT_EQ (applyLoadPresetOption (&processor, file.getFullPathName()).getErrorMessage(),
               "Preset file is not compatible with this standalone app: " + file.getFullPathName() + "\n");
    EXPECT_EQ (chordGainOf (processor), -18.0f);
}
