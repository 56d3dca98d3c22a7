/*
 * Pins down how a plug-in processor keeps its settings in three places: a parameter table, the
 * host's parameters and a state tree with undo. A change to the table or to a host parameter is
 * mirrored to the other, while the tree follows at once or at the next save, depending on the
 * thread and on whether the change was quiet. Saving wraps the tree as binary XML and restoring
 * feeds it back; small helpers build, save, restore and unwrap such states. Further tests cover
 * bus layouts, editor size and resizing limits.
 */
#include "PluginAudioProcessor.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace
{
// The test thread is the message thread, as it is for a processor in the application.
class PluginAudioProcessorTest : public ::testing::Test
{
protected:
    // As a fixture member it is set up before a test body and outlives the processors and editors
    // declared in it, which need JUCE's message manager until they are gone.
    juce::ScopedJuceInitialiser_GUI juce;
};

struct CountingListener : public PluginParamsListener
{
    void floatParamChanged (int, float, float, bool) override { ++floatChanges; }
    int floatChanges = 0;
};

juce::MemoryBlock wrapState (const juce::String& xmlText)
{
    juce::MemoryBlock state;
    auto xml = juce::parseXML (xmlText);
    // The text must be well-formed XML: parseXML returns null otherwise, and the result is
    // dereferenced unchecked.
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    return state;
}

juce::MemoryBlock saveState (PluginAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

void restore (PluginAudioProcessor& processor, const juce::MemoryBlock& state)
{
    processor.setStateInformation (state.getData(), (int) state.getSize());
}

juce::String xmlOf (const juce::MemoryBlock& state)
{
    // Skips the 8 header bytes and leaves out the closing zero, 9 bytes in all, so the state must
    // be at least that long.
    return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
}

float chordGainOf (PluginAudioProcessor& processor)
{
    return processor.getFloatParameter (PluginParams::chordGainId)->get();
}
} // namespace

TEST_F (PluginAudioProcessorTest, DefaultProcessorRegistersTheProductParameters)
{
    PluginAudioProcessor processor;
    auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 3);

    const char* expectedIds[] = { "chordGain", "hostBPM", "preferDark" };

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i])->paramID, expectedIds[i]);

    EXPECT_EQ (processor.getName(), "VelqoKeywiseDJ");
    // Index 5 lies beyond the single program and still gets a name, so a host asking out of range
    // does no harm.
    EXPECT_EQ (processor.getProgramName (5), "Default");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getEditorWidth(), 1024);
    EXPECT_EQ (processor.getEditorHeight(), 576);
    // Two input channels show that a processor made without arguments has the plug-in buses; the
    // standalone layout has no input.
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    auto* chordGain = processor.getFloatParameter (PluginParams::chordGainId);
    EXPECT_EQ (chordGain->get(), -18.0f);
    EXPECT_EQ (chordGain->getNormalisableRange().start, -70.0f);
    EXPECT_EQ (chordGain->getNormalisableRange().end, 0.0f);
    EXPECT_EQ (chordGain->getNormalisableRange().skew, 1.0f);
    EXPECT_TRUE (processor.hasFloatParameter (PluginParams::chordGainId));
    // An id without a float parameter is answered with false, and the choice lookup below with
    // null, so callers can probe ids.
    EXPECT_FALSE (processor.hasFloatParameter (0));
    EXPECT_FALSE (processor.hasFloatParameter (-1));
    EXPECT_EQ (processor.getChoiceParameter (0), nullptr);
    EXPECT_TRUE (processor.getBoolParameter (PluginParams::preferDarkId)->get());

    float minimum, maximum, interval;
    // Fatal on failure, because the three variables are uninitialised until the call has filled
    // them.
    ASSERT_TRUE (processor.getParams().getFloatRange (PluginParams::chordGainId, minimum, maximum, interval));
    EXPECT_EQ (minimum, -70.0f);
    EXPECT_EQ (maximum, 0.0f);
    EXPECT_EQ (interval, 0.01f);
}

TEST_F (PluginAudioProcessorTest, BusLayoutsFollowTheWrapper)
{
    auto standalone = PluginAudioProcessor::makeBusesProperties (true);
    EXPECT_TRUE (standalone.inputLayouts.isEmpty());
    ASSERT_EQ (standalone.outputLayouts.size(), 1);
    EXPECT_EQ (standalone.outputLayouts[0].busName, "Output");

    auto plugIn = PluginAudioProcessor::makeBusesProperties (false);
    ASSERT_EQ (plugIn.inputLayouts.size(), 1);
    EXPECT_EQ (plugIn.inputLayouts[0].busName, "Input");
    EXPECT_EQ (plugIn.inputLayouts[0].defaultLayout, juce::AudioChannelSet::stereo());
    ASSERT_EQ (plugIn.outputLayouts.size(), 1);
}

TEST_F (PluginAudioProcessorTest, TableAndHostParametersStayEqualInBothDirections)
{
    PluginAudioProcessor processor;
    auto& params = processor.getParams();
    CountingListener listener;
    params.addListener (&listener);

    params.setFloatValue (PluginParams::chordGainId, -20.5f, false);
    EXPECT_EQ (chordGainOf (processor), -20.5f);
    // One change counts once, although it also travels to the host parameter: the value coming
    // back from there must not look like a second change.
    EXPECT_EQ (listener.floatChanges, 1);
    params.setFloatValue (PluginParams::chordGainId, -20.5f, false);
    EXPECT_EQ (listener.floatChanges, 1) << "the same value again notifies nobody";

    // 10 lies above the range's end, so both copies must settle on 0; a table still holding 10
    // would disagree with the host.
    params.setFloatValue (PluginParams::chordGainId, 10.0f, false);
    EXPECT_EQ (params.getFloatValue (PluginParams::chordGainId), 0.0f);
    EXPECT_EQ (chordGainOf (processor), 0.0f);

    // The host range snaps to its interval, and the snapped value comes back into the table.
    params.setFloatValue (PluginParams::chordGainId, -25.004f, false);
    // Counted from -70 in steps of 0.01, -25.004 is step 4499.6, which rounds to 4500 and so to
    // -25. Float arithmetic may miss that by a little, hence the tolerance, but the two copies
    // must be exactly equal.
    EXPECT_NEAR (chordGainOf (processor), -25.0f, 1.0e-5f);
    EXPECT_EQ (params.getFloatValue (PluginParams::chordGainId), chordGainOf (processor));

    auto* hostBpm = processor.getBoolParameter (PluginParams::hostBpmId);
    hostBpm->setValueNotifyingHost (0.0f);
    EXPECT_FALSE (params.getBoolValue (PluginParams::hostBpmId));
    params.setBoolValue (PluginParams::hostBpmId, true, false);
    EXPECT_TRUE (hostBpm->get());

    // An entry without a host parameter reaches none and does not fail.
    params.setFloatValue (12, 4.0f, false);
    EXPECT_EQ (params.getFloatValue (12), 4.0f);
    // The listener is declared after the processor and so is destroyed first; it must be off the
    // list by then.
    params.removeListener (&listener);
}

TEST_F (PluginAudioProcessorTest, NaNStaysInTheTableWithoutEndlessMirroring)
{
    PluginAudioProcessor processor;
    auto& params = processor.getParams();
    params.setFloatValue (PluginParams::chordGainId, -30.0f, false);

    // NaN compares unequal even to itself, so mirroring that stops when both sides are equal would
    // go back and forth for ever. The test passing at all shows that it ends, and the host
    // parameter keeps its last real number.
    params.setFloatValue (PluginParams::chordGainId, std::nanf (""), false);

    EXPECT_TRUE (std::isnan (params.getFloatValue (PluginParams::chordGainId)));
    EXPECT_EQ (chordGainOf (processor), -30.0f);
}

TEST_F (PluginAudioProcessorTest, StateRoundTripsThroughAFreshProcessor)
{
    // Quiet changes, so that the tree records nothing before the first save.
    PluginAudioProcessor original;
    original.getParams().setFloatValue (PluginParams::chordGainId, -33.5f, true);
    original.getParams().setBoolValue (PluginParams::preferDarkId, false, true);
    original.getParams().setBoolValue (PluginParams::hostBpmId, false, true);
    original.setEditorSize (1400, 800);
    auto state = saveState (original);

    // The wrapping: magic number, size minus 9, one line of XML, a zero byte.
    ASSERT_GT (state.getSize(), 9u);
    juce::uint32 header[2];
    // Copied out rather than cast, since the block's data need not be aligned for 32-bit reads.
    // The header is little-endian, so the values are swapped on a big-endian machine before
    // comparing.
    std::memcpy (header, state.getData(), sizeof (header));
    EXPECT_EQ (juce::ByteOrder::swapIfBigEndian (header[0]), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::swapIfBigEndian (header[1]), (juce::uint32) state.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (state.getData())[state.getSize() - 1], 0);

    auto xml = xmlOf (state);
    EXPECT_TRUE (xml.startsWith ("<?xml "));
    EXPECT_FALSE (xml.containsChar ('\n'));

    // Editor size first, then float, choice and bool entries each by id.
    auto element = juce::parseXML (xml);
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getTagName(), "VelqoKeywiseDJ");
    ASSERT_EQ (element->getNumAttributes(), 5);
    const char* expectedOrder[] = { "editorWidth", "editorHeight", "chordGain", "preferDark", "hostBPM" };

    // The order differs from that of registration, where hostBPM comes before preferDark, so the
    // two lists cannot stand in for each other.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (element->getAttributeName (i), juce::String (expectedOrder[i]));

    PluginAudioProcessor restored;
    // A fresh processor starts from -18, a dark preference of true and 1024 x 576, so the values
    // found below can have come from the state alone.
    restore (restored, state);
    EXPECT_EQ (restored.getParams().getFloatValue (PluginParams::chordGainId), -33.5f);
    EXPECT_EQ (chordGainOf (restored), -33.5f);
    EXPECT_FALSE (restored.getParams().getPreferDark());
    EXPECT_FALSE (restored.getParams().getBoolValue (PluginParams::hostBpmId));
    EXPECT_EQ (restored.getEditorWidth(), 1400);
    EXPECT_EQ (restored.getEditorHeight(), 800);
}

TEST_F (PluginAudioProcessorTest, RestoredAttributesAreSnappedClampedOrIgnored)
{
    struct Case
    {
        const char* xml;
        float chordGain;
        bool preferDark;
    };

    // Before each case: chordGain -18 (the default) and preferDark false.
    const Case cases[] = {
        { R"(<VelqoKeywiseDJ chordGain="-25.004" preferDark="1"/>)", -25.0f, true },
        { R"(<VelqoKeywiseDJ chordGain="10"/>)", 0.0f, false },
        { R"(<VelqoKeywiseDJ chordGain="-200"/>)", -70.0f, false },
        { R"(<VelqoKeywiseDJ chordGain=""/>)", -18.0f, false },
        { R"(<OtherProduct chordGain="-40" preferDark="1"/>)", -18.0f, false },
    };

    // -25.004 snaps to the 0.01 grid, while 10 and -200 are clamped to the range's ends, 0 and
    // -70. A root tag of another name makes the whole state count for nothing, even though its
    // attributes are known ones.
    for (auto& c : cases)
    {
        PluginAudioProcessor processor;
        // The default is true, so without this step a restored "1" could not be told from a value
        // left alone.
        processor.getParams().setBoolValue (PluginParams::preferDarkId, false, false);
        restore (processor, wrapState (c.xml));
        EXPECT_NEAR (processor.getParams().getFloatValue (PluginParams::chordGainId), c.chordGain, 1.0e-5f) << c.xml;
        EXPECT_NEAR (chordGainOf (processor), c.chordGain, 1.0e-5f) << c.xml;
        EXPECT_EQ (processor.getParams().getPreferDark(), c.preferDark) << c.xml;
    }
}

TEST_F (PluginAudioProcessorTest, UnknownAttributesAndChildrenSurviveTheNextSave)
{
    PluginAudioProcessor processor;
    restore (processor, wrapState (R"(<VelqoKeywiseDJ futureSetting="7" chordGain="-12"><keywiseMix document="{}"/></VelqoKeywiseDJ>)"));

    auto saved = juce::parseXML (xmlOf (saveState (processor)));
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getIntAttribute ("futureSetting"), 7);
    // A tree built by the processor itself starts with the editor size. Here the restored
    // attribute stays in front, and the entries the state lacked come after it.
    EXPECT_EQ (saved->getAttributeName (0), "futureSetting") << "a restored tree keeps its own order";
    EXPECT_DOUBLE_EQ (saved->getDoubleAttribute ("chordGain"), -12.0);
    // Child elements belong to other code, so a save that wrote attributes alone would lose their
    // data.
    EXPECT_NE (saved->getChildByName ("keywiseMix"), nullptr);
}

TEST_F (PluginAudioProcessorTest, EditorSizeRestoresPerProperty)
{
    struct Case
    {
        const char* xml;
        int width, height;
    };

    // Before each case the size is 1300 x 700.
    const Case cases[] = {
        { R"(<VelqoKeywiseDJ editorWidth="1400" editorHeight="800"/>)", 1400, 800 },
        { R"(<VelqoKeywiseDJ editorHeight="900"/>)", 1300, 900 },
        { R"(<VelqoKeywiseDJ editorWidth="0" editorHeight="750"/>)", 1300, 750 },
        { R"(<VelqoKeywiseDJ editorWidth="-5"/>)", -5, 700 },
    };

    // Width and height fall back separately: a missing one keeps the current size, and so does 0,
    // which counts as absent. A negative number does not: -5 is taken as it stands.
    for (auto& c : cases)
    {
        PluginAudioProcessor processor;
        processor.setEditorSize (1300, 700);
        restore (processor, wrapState (c.xml));
        EXPECT_EQ (processor.getEditorWidth(), c.width) << c.xml;
        EXPECT_EQ (processor.getEditorHeight(), c.height) << c.xml;
    }
}

TEST_F (PluginAudioProcessorTest, GarbageStateChangesNoValueAndRereadsTheEditorSize)
{
    const char garbage[] = "definitely not a processor state";

    PluginAudioProcessor neverSaved;
    neverSaved.setEditorSize (1500, 900);
    // The bytes start with letters instead of the magic number, so no XML is found. Nothing has
    // been saved yet, so the tree holds no size to read back and 1500 x 900 stands.
    neverSaved.setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_EQ (neverSaved.getEditorWidth(), 1500);
    EXPECT_EQ (neverSaved.getEditorHeight(), 900);

    PluginAudioProcessor processor;
    processor.getParams().setFloatValue (PluginParams::chordGainId, -44.0f, false);
    processor.setEditorSize (1200, 700);
    // Saving writes 1200 x 700 into the tree. The later 1600 x 1000 is held outside it until
    // another save, which is why the failed restore below brings the older size back.
    saveState (processor);
    processor.setEditorSize (1600, 1000);
    processor.getParams().setFloatValue (PluginParams::chordGainId, -45.0f, false);

    processor.setStateInformation (garbage, (int) sizeof (garbage));
    // The parameter keeps its newest value, -45, and not the saved -44: the failed restore rereads
    // the editor size and no parameter.
    EXPECT_EQ (processor.getParams().getFloatValue (PluginParams::chordGainId), -45.0f);
    EXPECT_EQ (processor.getEditorWidth(), 1200) << "the size comes back from the tree last saved";
    EXPECT_EQ (processor.getEditorHeight(), 700);
}

TEST_F (PluginAudioProcessorTest, MessageThreadChangesAreRecordedWithUndo)
{
    PluginAudioProcessor processor;
    auto& tree = processor.getStateTree();
    auto& undo = processor.getUndoManager();
    auto* chordGain = processor.getFloatParameter (PluginParams::chordGainId);
    auto& range = chordGain->getNormalisableRange();

    // A quiet table change reaches the host parameter but not the tree.
    processor.getParams().setFloatValue (PluginParams::chordGainId, -30.0f, true);
    EXPECT_EQ (chordGain->get(), -30.0f);
    EXPECT_FALSE (tree.hasProperty ("chordGain"));

    // Sent through the host parameter in quick succession, so all three fall into one undo
    // transaction and the tree ends up with the last of them, -33.
    for (auto value : { -31.0f, -32.0f, -33.0f })
        chordGain->setValueNotifyingHost (range.convertTo0to1 (value));

    EXPECT_DOUBLE_EQ ((double) tree["chordGain"], -33.0);
    EXPECT_EQ (undo.getUndoDescriptions(), juce::StringArray ({ "Chord volume (dB)" })) << "changes within 500 ms are one transaction";

    // Longer than the 500 ms that join changes together, with 100 ms to spare. A shorter wait
    // would let -34 slip into the first transaction, and the undo below would then not stop at
    // -33.
    std::this_thread::sleep_for (std::chrono::milliseconds (600));
    processor.getParams().setFloatValue (PluginParams::chordGainId, -34.0f, false);
    EXPECT_EQ (undo.getUndoDescriptions().size(), 2) << "a change 600 ms later begins a new transaction";

    // Undo moves the recorded value back into the host parameter and the table.
    ASSERT_TRUE (undo.undo());
    // Undo takes back the second transaction alone, from -34 to -33. The first, which holds the
    // three earlier changes, stays in the history.
    EXPECT_EQ (chordGain->get(), -33.0f);
    EXPECT_EQ (processor.getParams().getFloatValue (PluginParams::chordGainId), -33.0f);

    // The state restored is the one just saved, so no value differs; the history has to go even
    // so.
    restore (processor, saveState (processor));
    EXPECT_FALSE (undo.canUndo()) << "a restore clears the undo history";
}

TEST_F (PluginAudioProcessorTest, AudioThreadChangesReachTheTableAtOnceAndTheTreeAtTheNextSave)
{
    PluginAudioProcessor processor;
    auto* chordGain = processor.getFloatParameter (PluginParams::chordGainId);
    auto normalised = chordGain->getNormalisableRange().convertTo0to1 (-50.0f);

    // The thread stands in for a host that automates from its audio callback. It is joined before
    // anything is read, so the checks themselves race with nothing.
    std::thread audioThread ([&] { chordGain->setValueNotifyingHost (normalised); });
    audioThread.join();

    EXPECT_EQ (processor.getParams().getFloatValue (PluginParams::chordGainId), -50.0f);
    // Tree and undo history are left alone off the message thread; the change waits in the table
    // until something on the message thread collects it.
    EXPECT_FALSE (processor.getStateTree().hasProperty ("chordGain"));
    EXPECT_FALSE (processor.getUndoManager().canUndo());

    // Saving on the message thread brings the waiting value into the tree, so a host's save does
    // not miss automation that was never recorded.
    saveState (processor);
    EXPECT_DOUBLE_EQ ((double) processor.getStateTree()["chordGain"], -50.0);
}

TEST_F (PluginAudioProcessorTest, AutomationOnTheAudioThreadRacesNothing)
{
    // Meant for the ThreadSanitizer build: host automation on one thread while the message thread
    // changes, saves and restores.
    PluginAudioProcessor processor;
    auto* chordGain = processor.getFloatParameter (PluginParams::chordGainId);
    std::atomic<bool> running { true };

    std::thread audioThread ([&] {
        // Sweeps the normalised value from 0 to 0.99 and starts again, so nearly every call is a
        // real change that has to be mirrored.
        for (int i = 0; running.load(); ++i)
            chordGain->setValueNotifyingHost ((float) (i % 100) / 100.0f);
    });

    for (int i = 0; i < 200; ++i)
    {
        processor.getParams().setBoolValue (PluginParams::preferDarkId, i % 2 == 0, false);
        // Runs from 0 down to -69, inside the range, so clamping plays no part. The values are not
        // checked in the loop, because the other thread may overwrite them at any moment.
        processor.getParams().setFloatValue (PluginParams::chordGainId, -(float) (i % 70), false);
        auto state = saveState (processor);
        restore (processor, state);
    }

    // The thread uses the processor and this flag by reference, so it must be stopped and joined
    // before either goes out of scope.
    running = false;
    audioThread.join();

    // With the other writer gone the outcome is certain again: one more change must still reach
    // the host parameter.
    processor.getParams().setFloatValue (PluginParams::chordGainId, -5.0f, false);
    EXPECT_EQ (chordGainOf (processor), -5.0f);
}

TEST_F (PluginAudioProcessorTest, EditorsResizeFromTheFrameworkMinimumWithoutUpperLimit)
{
    PluginAudioProcessor processor;

    // Declared after the processor and so destroyed before it, as JUCE requires of an editor.
    struct Editor : public juce::AudioProcessorEditor
    {
        explicit Editor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (1300, 700); }
    } editor (processor);

    // The starting size of 1300 x 700 is above the minimum of 1152 x 648, so setting the limits
    // has no cause to resize the editor, as the width checked at the end confirms.
    configureEditorResizing (editor);

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 1152);
    EXPECT_EQ (constrainer->getMinimumHeight(), 648);
    EXPECT_EQ (constrainer->getMaximumWidth(), std::numeric_limits<int>::max());
    EXPECT_EQ (constrainer->getMaximumHeight(), std::numeric_limits<int>::max());
    EXPECT_TRUE (editor.isResizable());

    // Without an application object this is a plug-in, which has the corner resizer.
    int cornerResizers = 0;

    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            ++cornerResizers;

    EXPECT_EQ (cornerResizers, 1);
    EXPECT_EQ (editor.getWidth(), 1300);
}
