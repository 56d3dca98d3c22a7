// The product processor as hosts and the application drive it: the host tempo that every block
// publishes, the role and buses, what reaches the output in each role, the double-precision path,
// the plug-in's Mix in the host's project and the appearance that picks the palette.

#include "KeywiseAudioProcessor.h"
#include "KeywiseScopedDataHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>

namespace
{
constexpr double sampleRate = 48000.0;

// An empty optional stands for a host that gives no position at all. The member is public so that
// a test can change what the next block sees without attaching another play head.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

// Only the address matters. JUCE takes the program for a standalone application when
// createInstance is not null, so no application object has to exist.
juce::JUCEApplicationBase* makeNoApplication() { return nullptr; }

// Makes the processors of its lifetime take the application's role, as if the program entry had
// registered an application object, and optionally presents the standalone wrapper.
struct ScopedRole
{
    // Both values are process-wide, so the scope has to be opened before the processor that should
    // see them is constructed. Declared first, it also outlives that processor.
    ScopedRole (bool application, bool standaloneWrapper)
    {
        juce::JUCEApplicationBase::createInstance = application ? &makeNoApplication : nullptr;
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = standaloneWrapper ? juce::AudioProcessor::wrapperType_Standalone
                                                                                     : juce::AudioProcessor::wrapperType_Undefined;
    }

    // Puts back fixed values and not those found by the constructor, so these scopes must not be
    // nested: the end of an inner one would also end the role of the outer one.
    ~ScopedRole()
    {
        juce::JUCEApplicationBase::createInstance = nullptr;
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    }
};

// The seed is fixed, so a failing run repeats with the same samples. Values are drawn as double
// and then cast, which gives a double buffer digits that a float cannot hold; the idle test needs
// these to see the rounding.
template <typename Sample>
juce::AudioBuffer<Sample> makeNoise (int channels, int samples, unsigned seed)
{
    juce::AudioBuffer<Sample> buffer (channels, samples);
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> value (-1.0, 1.0);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, (Sample) value (random));

    return buffer;
}

// Gives a processor something to play without a track file. The chord is set before the gate
// opens, so the voices start on it.
void soundAllVoices (KeywiseAudioProcessor& processor)
{
    std::array<bool, KeywiseChordPreview::numVoices> all {};
    all.fill (true);
    processor.getChordPreview().setChord (all, 3);
    processor.getChordPreview().setGate (true);
}

juce::MemoryBlock stateOf (KeywiseAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// A processor's state with a Mix child this build cannot read, placed before a child of another kind.
juce::MemoryBlock stateWithMix (KeywiseAudioProcessor& source, const juce::String& document)
{
    const auto state = stateOf (source);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    xml->deleteAllChildElementsWithTagName ("keywiseMix"); // the source's own Mix
    auto* mix = xml->createNewChildElement ("keywiseMix");
    mix->setAttribute ("document", document);
    // This child comes after the Mix, so a save that merely appended the kept Mix at the end would
    // change the order and no longer match the original bytes.
    xml->createNewChildElement ("laterChild")->setAttribute ("kept", 1);

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

// Returns a copy, because the parsed tree that owns the child is destroyed on return. The result
// is null both when the state does not parse and when it has no Mix child.
std::unique_ptr<juce::XmlElement> mixChildOf (const juce::MemoryBlock& state)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

    if (auto* child = xml != nullptr ? xml->getChildByName ("keywiseMix") : nullptr)
        return std::make_unique<juce::XmlElement> (*child);

    return {};
}

// Tells the palettes apart by a single colour: the palette counts as dark when the derived colour
// 1 differs from its base. This holds only as long as the light palette leaves that colour as it
// is.
bool paletteIsDark (KeywiseAudioProcessor& processor)
{
    auto& manager = processor.getLookAndFeelManager();
    return manager.getDerivedColour (1) != manager.getBaseColour (1);
}

class KeywiseAudioProcessorTest : public testing::Test
{
protected:
    // Built before the test body and destroyed after it, so the processors that a test creates as
    // locals live entirely within it.
    KeywiseScopedDataHome dataHome { "keywise-processor" };
};
} // namespace

TEST_F (KeywiseAudioProcessorTest, HostTempoIsStoredOnlyWhenFiniteAndAboveZero)
{
    KeywiseAudioProcessor processor;
    TestPlayHead playHead;
    processor.prepareToPlay (sampleRate, 64);
    juce::AudioBuffer<float> floatBlock (2, 64);
    juce::AudioBuffer<double> doubleBlock (2, 64);
    juce::MidiBuffer midi;

    const auto withTempo = [] (std::optional<double> bpm) {
        juce::AudioPlayHead::PositionInfo info;

        // Without a value the position itself still exists and only lacks a tempo, which is a
        // different case from a play head that returns no position.
        if (bpm.has_value())
            info.setBpm (*bpm);

        return juce::Optional<juce::AudioPlayHead::PositionInfo> (info);
    };

    struct Case
    {
        const char* name;
        bool attached;
        juce::Optional<juce::AudioPlayHead::PositionInfo> position;
        double expected;
    };
    // NaN has its own case because each ordered comparison with it is false, so a check for "zero
    // or less" alone would let it through. The valid tempo has to stay last: the check after
    // releaseResources needs a stored 128 to clear.
    const Case cases[] {
        { "no play head", false, {}, 0.0 },
        { "no position", true, {}, 0.0 },
        { "no tempo", true, withTempo ({}), 0.0 },
        { "0", true, withTempo (0.0), 0.0 },
        { "-1", true, withTempo (-1.0), 0.0 },
        { "infinity", true, withTempo (std::numeric_limits<double>::infinity()), 0.0 },
        { "NaN", true, withTempo (std::numeric_limits<double>::quiet_NaN()), 0.0 },
        { "128", true, withTempo (128.0), 128.0 },
    };

    for (const bool doublePrecision : { false, true })
    {
        for (auto& c : cases)
        {
            // Each case starts from a tempo that it must replace.
            processor.setPlayHead (&playHead);
            // In the double pass too, this first block runs in float; only the second block of a
            // case goes through the overload under test. Without the 140, an expected 0 could be
            // mere leftover from the case before.
            playHead.position = withTempo (140.0);
            processor.processBlock (floatBlock, midi);
            ASSERT_EQ (processor.getHostTempo(), 140.0);

            processor.setPlayHead (c.attached ? &playHead : nullptr);
            playHead.position = c.position;

            if (doublePrecision)
                processor.processBlock (doubleBlock, midi);
            else
                processor.processBlock (floatBlock, midi);

            EXPECT_EQ (processor.getHostTempo(), c.expected) << c.name << (doublePrecision ? " in double" : " in float");
        }
    }

    processor.releaseResources();
    EXPECT_EQ (processor.getHostTempo(), 0.0) << "128 until released";
    // The play head is declared after the processor and so is destroyed first. Detaching it keeps
    // the processor from holding a dangling pointer during its own destruction.
    processor.setPlayHead (nullptr);
}

TEST_F (KeywiseAudioProcessorTest, RoleFollowsTheApplicationObjectAndBusesTheWrapper)
{
    struct Case
    {
        bool application;
        bool standaloneWrapper;
        int inputBuses;
    };
    // All four combinations are needed to separate the two causes. With an application object but
    // no standalone wrapper, for example, the role is the application's and yet there is an input
    // bus.
    const Case cases[] { { false, false, 1 }, { true, true, 0 }, { true, false, 1 }, { false, true, 0 } };

    for (auto& c : cases)
    {
        const ScopedRole role (c.application, c.standaloneWrapper);
        KeywiseAudioProcessor processor;
        EXPECT_EQ (processor.isApplicationRole(), c.application);
        EXPECT_EQ (processor.getBusCount (true), c.inputBuses);
        ASSERT_EQ (processor.getBusCount (false), 1);
        EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
        EXPECT_EQ (processor.getBus (false, 0)->getNumberOfChannels(), 2);

        if (c.inputBuses > 0)
            EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");

        EXPECT_EQ (processor.getEditorWidth(), 1152);
        EXPECT_EQ (processor.getEditorHeight(), 648);
    }
}

TEST_F (KeywiseAudioProcessorTest, IdlePlugInPassesItsInputAndIdleApplicationIsSilent)
{
    juce::MidiBuffer midi;

    for (const bool application : { false, true })
    {
        // The wrapper stays undefined in both rounds, so the application has an input bus here as
        // well. Its silence therefore comes from the role and not from a missing input.
        const ScopedRole role (application, false);
        KeywiseAudioProcessor processor;
        processor.prepareToPlay (sampleRate, 512);

        const auto input = makeNoise<float> (2, 512, 3);
        // processBlock works in place, so the input is copied first to have something to compare
        // with.
        auto floatBlock = input;
        processor.processBlock (floatBlock, midi);

        const auto doubleInput = makeNoise<double> (2, 512, 5);
        auto doubleBlock = doubleInput;
        processor.processBlock (doubleBlock, midi);

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < 512; ++i)
            {
                if (application)
                {
                    ASSERT_EQ (floatBlock.getSample (c, i), 0.0f);
                    ASSERT_EQ (doubleBlock.getSample (c, i), 0.0);
                }
                else
                {
                    // Comparing the bytes is stricter than ==, which would accept -0.0 in place of
                    // 0.0.
                    ASSERT_EQ (std::memcmp (floatBlock.getReadPointer (c) + i, input.getReadPointer (c) + i, sizeof (float)), 0);
                    // The double path passes through float, so a sample comes back rounded once:
                    // 0.1 would return as about 0.1000000015. Comparing with the unrounded input
                    // would fail.
                    ASSERT_EQ (doubleBlock.getSample (c, i), (double) (float) doubleInput.getSample (c, i));
                }
            }
        }
    }
}

TEST_F (KeywiseAudioProcessorTest, PlayingTrackReplacesThePlugInsInput)
{
    // The track is written in a scope of its own, because the writer completes the WAV header when
    // it is destroyed. Loading the file before that could find a header with the wrong length.
    const auto track = dataHome.scratch.folder.getChildFile ("tone.wav");
    {
        juce::AudioBuffer<float> tone (2, 48000);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < tone.getNumSamples(); ++i)
                tone.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / sampleRate));

        auto stream = std::make_unique<juce::FileOutputStream> (track);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        // Once created, the writer owns the stream, so the unique_ptr has to let go or the stream
        // would be deleted twice. Releasing only after the assertion keeps a failed creation from
        // leaking it.
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }

    KeywiseAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 512);
    // load reports failure as text, so an empty string means the track is ready to play.
    ASSERT_EQ (processor.getTrackPlayer().load (KeywiseTrackPlayer::openFile (track.getFullPathName()), 1.0), "");
    processor.getTrackPlayer().play();

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 512);
    double sum = 0.0, peak = 0.0;

    for (int index = 0; index < 20; ++index)
    {
        // The block is refilled each time because processBlock overwrites it. A constant 0.9 is
        // easy to detect: any part of it that leaked through would shift the mean away from zero.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.9f, 512);

        processor.processBlock (block, midi);

        // Past the gain stage's look-ahead only the tone is heard, not the steady input.
        if (index >= 2)
            for (int i = 0; i < 512; ++i)
            {
                sum += block.getSample (0, i);
                peak = std::max (peak, (double) std::abs (block.getSample (0, i)));
            }
    }

    // The 9216 samples hold about 84.7 cycles of 108.8 samples each. The unfinished cycle can move
    // the mean by at most 0.5 * 108.8 / pi / 9216, about 0.002, which is well within the
    // tolerance.
    EXPECT_NEAR (sum / (18 * 512), 0.0, 0.01);
    EXPECT_NEAR (peak, 0.5, 0.02);
    processor.getTrackPlayer().getTransport().stop();
}

TEST_F (KeywiseAudioProcessorTest, DoubleBlockLargerThanAnnouncedSoundsAsTheFloatPath)
{
    const ScopedRole role (true, true);
    KeywiseAudioProcessor floatProcessor, doubleProcessor;
    juce::MidiBuffer midi;

    for (auto* processor : { &floatProcessor, &doubleProcessor })
    {
        processor->prepareToPlay (sampleRate, 64);
        soundAllVoices (*processor);
    }

    // Both processors were prepared for 64 samples. The 1000 exceeds that and is no multiple of
    // 64, and the last 64 show that the two are still in step after the oversized block.
    for (const int size : { 64, 1000, 64 })
    {
        juce::AudioBuffer<float> floatBlock (2, size);
        juce::AudioBuffer<double> doubleBlock (2, size);
        floatBlock.clear();
        doubleBlock.clear();
        floatProcessor.processBlock (floatBlock, midi);
        doubleProcessor.processBlock (doubleBlock, midi);

        // Guards the comparison below, which two silent outputs would also pass.
        EXPECT_GT (floatBlock.getMagnitude (0, size), 0.0f) << "the voices sound";

        // Each float has an exact double, so the comparison needs no tolerance.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < size; ++i)
                ASSERT_EQ (doubleBlock.getSample (c, i), (double) floatBlock.getSample (c, i)) << size << " samples, at " << i;
    }
}

TEST_F (KeywiseAudioProcessorTest, PlugInSavesBackAProjectMixItCannotRead)
{
    KeywiseAudioProcessor source;
    // The text breaks off inside a string, so it cannot be parsed as JSON although its format
    // entry looks right.
    const auto withMix = stateWithMix (source, "{\"format\":\"velqo-keywise-dj-mix\",\"unfinished");

    KeywiseAudioProcessor plugIn;
    plugIn.setStateInformation (withMix.getData(), (int) withMix.getSize());
    EXPECT_TRUE (plugIn.getProjectMixState().hasKeptMix());

    // Saved twice, the project gets back exactly what it gave, the Mix child in its place.
    EXPECT_EQ (stateOf (plugIn), withMix);
    // The second save shows that writing the kept Mix does not use it up.
    EXPECT_EQ (stateOf (plugIn), withMix);

    // A project from before Mixes were embedded opens a new Mix, which it then keeps.
    auto xml = juce::AudioProcessor::getXmlFromBinary (withMix.getData(), (int) withMix.getSize());
    xml->deleteAllChildElementsWithTagName ("keywiseMix");
    juce::MemoryBlock withoutMix;
    juce::AudioProcessor::copyXmlToBinary (*xml, withoutMix);
    plugIn.setStateInformation (withoutMix.getData(), (int) withoutMix.getSize());
    // The restore without a Mix child also has to drop the Mix kept from the restore before, or
    // the next save would write that one into a project it does not belong to.
    EXPECT_FALSE (plugIn.getProjectMixState().hasKeptMix());
    const auto newMix = mixChildOf (stateOf (plugIn));
    ASSERT_NE (newMix, nullptr);
    EXPECT_EQ (parseMixProjectState (newMix->getStringAttribute ("document")).document, KeywiseMixDocument());
}

TEST_F (KeywiseAudioProcessorTest, PlugInReplacesAnUnreadableProjectMixOnceTheUserEditsTheMix)
{
    KeywiseAudioProcessor source;
    const auto withMix = stateWithMix (source, "{");

    KeywiseAudioProcessor plugIn;
    plugIn.setStateInformation (withMix.getData(), (int) withMix.getSize());
    // Only the beginning is compared, because the parser's own detail follows it.
    EXPECT_TRUE (plugIn.getProjectMixState().getKeptMixReason().startsWith ("Mix project state could not be parsed: "));

    auto& session = plugIn.getMixSession();
    auto& working = session.getDocument();
    working.name = "Edited after the failed recall";
    ASSERT_TRUE (session.commit ("Rename Mix", working));

    const auto editedState = stateOf (plugIn);
    const auto saved = mixChildOf (editedState);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (parseMixProjectState (saved->getStringAttribute ("document")).document.name, "Edited after the failed recall");
    // The edit has made the session's Mix the one worth saving, so the unreadable text is given up
    // and later saves no longer bring it back.
    EXPECT_FALSE (plugIn.getProjectMixState().hasKeptMix());

    // Unreadable again, the session keeps its Mix; a readable project Mix then ends the keeping.
    plugIn.setStateInformation (withMix.getData(), (int) withMix.getSize());
    EXPECT_TRUE (plugIn.getProjectMixState().hasKeptMix());
    EXPECT_EQ (session.getDocument().name, "Edited after the failed recall");
    plugIn.setStateInformation (editedState.getData(), (int) editedState.getSize());
    EXPECT_FALSE (plugIn.getProjectMixState().hasKeptMix());
    EXPECT_EQ (session.getUndoStack().getRevisions().size(), 1u) << "a recalled project starts its own history";
}

TEST_F (KeywiseAudioProcessorTest, ApplicationIgnoresTheMixOfAPlugInState)
{
    // Constructed before the role below is set, so this processor is a plug-in and its state is
    // what a host's project would hold.
    KeywiseAudioProcessor source;
    source.getParams().setPreferDark (false);
    const auto withMix = stateWithMix (source, "{}");

    const ScopedRole role (true, true);
    KeywiseAudioProcessor application;
    application.setStateInformation (withMix.getData(), (int) withMix.getSize());

    EXPECT_FALSE (application.getProjectMixState().hasKeptMix());
    EXPECT_FALSE (application.getParams().getPreferDark()) << "parameters are restored";
}

TEST (KeywiseProjectMixState, KeptMixReplacesTheSessionsChildAtItsOwnPlace)
{
    juce::ValueTree restored ("VelqoKeywiseDJ");
    restored.appendChild (juce::ValueTree ("first"), nullptr);
    restored.appendChild (juce::ValueTree (KeywiseProjectMixState::mixChildType).setProperty ("document", "{", nullptr), nullptr);
    restored.appendChild (juce::ValueTree ("last"), nullptr);

    KeywiseProjectMixState state;
    state.keepUnreadableMix (restored, "Mix project state could not be parsed: ");
    EXPECT_EQ (state.getKeptMixReason(), "Mix project state could not be parsed: ");

    // The session wrote its own Mix at the end meanwhile.
    auto saved = restored.createCopy();
    saved.removeChild (1, nullptr);
    saved.appendChild (juce::ValueTree (KeywiseProjectMixState::mixChildType).setProperty ("document", "new", nullptr), nullptr);
    // A ValueTree is a handle to shared data, so this change would show up in the kept Mix if the
    // state had held on to the restored child instead of copying it.
    restored.getChild (1).setProperty ("document", "changed after the restore", nullptr);

    ASSERT_TRUE (state.writeKeptMix (saved));
    // Three children mean that the session's Mix was removed and not joined by a second one: the
    // kept Mix went in at index 1 and pushed "last" back to 2.
    ASSERT_EQ (saved.getNumChildren(), 3);
    EXPECT_EQ (saved.getChild (1).getType(), KeywiseProjectMixState::mixChildType);
    EXPECT_EQ (saved.getChild (1)["document"].toString(), "{") << "a copy of the child as it came";
    EXPECT_EQ (saved.getChild (2).getType().toString(), "last");

    state.forgetKeptMix();
    EXPECT_FALSE (state.writeKeptMix (saved));
    EXPECT_EQ (state.getKeptMixReason(), "");

    // A tree without a Mix child leaves nothing to keep, even though a reason is given.
    state.keepUnreadableMix (juce::ValueTree ("VelqoKeywiseDJ"), "no child");
    EXPECT_FALSE (state.hasKeptMix());
}

TEST_F (KeywiseAudioProcessorTest, StoredAppearanceChoosesThePaletteOverPreferDark)
{
    struct Case
    {
        const char* storedMode;
        bool preferDark;
        bool dark;
    };
    // The stored "light" and "dark" are paired with the opposite preference, so a palette that
    // followed the parameter would fail both. With nothing stored the preference decides, and an
    // unknown mode with the preference off gives the light palette.
    const Case cases[] {
        { nullptr, true, true },
        { nullptr, false, false },
        { "light", true, false },
        { "dark", false, true },
        { "sepia", false, false },
    };

    const auto settingsFile = dataHome.appData().getChildFile ("Velqo Keywise DJ.global.settings");

    for (auto& c : cases)
    {
        // Removes the mode stored by the case before, which would otherwise decide the next one
        // too.
        settingsFile.deleteFile();

        if (c.storedMode != nullptr)
        {
            // The file has to be complete before the processor is constructed, so the settings
            // object is confined to this block and its save is checked.
            juce::PropertiesFile settings (settingsFile, {});
            settings.setValue ("appearanceMode", c.storedMode);
            ASSERT_TRUE (settings.save());
        }

        KeywiseAudioProcessor processor;
        // Setting the opposite first makes the second call a real change whatever the default is;
        // a setter that ignores equal values would otherwise do nothing.
        processor.getParams().setPreferDark (! c.preferDark);
        processor.getParams().setPreferDark (c.preferDark);
        EXPECT_EQ (paletteIsDark (processor), c.dark) << (c.storedMode != nullptr ? c.storedMode : "none stored");
    }
}
