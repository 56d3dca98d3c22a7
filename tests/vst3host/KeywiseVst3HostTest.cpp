// Loads the built VST3 bundle as a host does, with HOME and XDG_DATA_HOME in a scratch folder: its
// name and buses, random input rendered at 48 kHz in float and in double, its state read, restored
// into a second instance and read again, and where it left files.
//
// Arguments: the plug-in's shared library inside its bundle, and a folder for scratch files.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <unistd.h>

namespace
{
juce::File bundle;
juce::File scratch;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::File dataHome() { return scratch.getChildFile ("data"); }
juce::File appData() { return dataHome().getChildFile ("Velqo Keywise DJ"); }

std::unique_ptr<juce::AudioPluginInstance> loadPlugIn (juce::PluginDescription* descriptionOut = nullptr)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat (0)->findAllTypesForFile (found, bundle.getFullPathName());

    if (found.size() != 1)
        return {};

    if (descriptionOut != nullptr)
        *descriptionOut = *found[0];

    juce::String error;
    auto instance = formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
    EXPECT_EQ (error, "");
    return instance;
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

// The host's state holds the component's state (the processor's, then the wrapper's own data) as
// base64 in the child "IComponent".
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

// The processor's part of a component state: the framework's magic, the length, the XML text.
size_t processorStateLength (const juce::MemoryBlock& component)
{
    if (component.getSize() < 8)
        return 0;

    const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
    return std::min (component.getSize(), 8 + textLength + 1);
}

template <typename Sample>
juce::AudioBuffer<Sample> makeNoise (int seed)
{
    juce::AudioBuffer<Sample> buffer (2, blockSize);
    std::mt19937 random ((unsigned) seed);
    std::uniform_real_distribution<double> value (-1.0, 1.0);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, (Sample) value (random));

    return buffer;
}
} // namespace

TEST (Vst3Host, LoadsTheBundleWithItsNameAndBuses)
{
    juce::PluginDescription description;
    auto instance = loadPlugIn (&description);
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (description.name, "Velqo Keywise DJ");
    EXPECT_EQ (description.manufacturerName, "Velqo Software");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);

    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (instance->supportsDoublePrecisionProcessing());
}

TEST (Vst3Host, IdlePlugInPassesRandomInputThroughInFloatAndDouble)
{
    auto instance = loadPlugIn();
    ASSERT_NE (instance, nullptr);
    instance->setNonRealtime (true);
    juce::MidiBuffer midi;

    instance->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    instance->prepareToPlay (sampleRate, blockSize);

    for (int block = 0; block < 8; ++block)
    {
        const auto input = makeNoise<float> (block);
        auto buffer = input;
        instance->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (c), input.getReadPointer (c), sizeof (float) * blockSize), 0)
                << "float block " << block << ", channel " << c;
    }

    instance->releaseResources();
    instance->setProcessingPrecision (juce::AudioProcessor::doublePrecision);
    instance->prepareToPlay (sampleRate, blockSize);

    for (int block = 0; block < 8; ++block)
    {
        const auto input = makeNoise<double> (100 + block);
        auto buffer = input;
        instance->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (c, i), (double) (float) input.getSample (c, i))
                    << "double block " << block << ", channel " << c << ", sample " << i;
    }

    instance->releaseResources();
}

TEST (Vst3Host, StateStartsWithTheFrameworkMagicAndRestoresToTheSameBytes)
{
    auto first = loadPlugIn();
    ASSERT_NE (first, nullptr);
    const auto state = stateOf (*first);
    const auto component = componentStateOf (state);

    ASSERT_GE (component.getSize(), 8u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (component.getData()), 0x21324356u) << "JUCE's binary XML magic";

    auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) processorStateLength (component));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VelqoKeywiseDJ");
    EXPECT_EQ (xml->getIntAttribute ("editorWidth"), 1152);
    EXPECT_TRUE (xml->hasAttribute ("chordGain") && xml->hasAttribute ("preferDark") && xml->hasAttribute ("hostBPM"));

    auto second = loadPlugIn();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (stateOf (*second), state);
}

TEST (Vst3Host, ProjectMixComesBackAsTheProjectGaveIt)
{
    auto first = loadPlugIn();
    ASSERT_NE (first, nullptr);
    const auto state = stateOf (*first);
    const auto component = componentStateOf (state);
    const auto processorLength = processorStateLength (component);

    // A project saved with a Mix this build cannot read: its "keywiseMix" child takes the place of
    // the one the fresh plug-in wrote.
    auto processorXml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) processorLength);
    ASSERT_NE (processorXml, nullptr);
    auto* mixElement = processorXml->getChildByName ("keywiseMix");
    if (mixElement == nullptr)
        mixElement = processorXml->createNewChildElement ("keywiseMix");
    mixElement->setAttribute ("document", "{\"format\":\"velqo-keywise-dj-mix\",\"tracks\":[\"a\",\"b\"]}");

    juce::MemoryBlock projectComponent;
    juce::AudioProcessor::copyXmlToBinary (*processorXml, projectComponent);
    projectComponent.append (static_cast<const char*> (component.getData()) + processorLength, component.getSize() - processorLength);

    auto hostXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (hostXml, nullptr);
    auto* componentElement = hostXml->getChildByName ("IComponent");
    ASSERT_NE (componentElement, nullptr);
    componentElement->deleteAllTextElements();
    componentElement->addTextElement (projectComponent.toBase64Encoding());
    juce::MemoryBlock project;
    juce::AudioProcessor::copyXmlToBinary (*hostXml, project);

    auto second = loadPlugIn();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (project.getData(), (int) project.getSize());
    const auto saved = stateOf (*second);
    EXPECT_EQ (saved, project);

    const auto savedComponent = componentStateOf (saved);
    auto savedXml = juce::AudioProcessor::getXmlFromBinary (savedComponent.getData(), (int) processorStateLength (savedComponent));
    ASSERT_NE (savedXml, nullptr);
    ASSERT_NE (savedXml->getChildByName ("keywiseMix"), nullptr);
    EXPECT_TRUE (savedXml->getChildByName ("keywiseMix")->isEquivalentTo (processorXml->getChildByName ("keywiseMix"), false));
}

// Runs last: everything the plug-in wrote during the run lies in its application-data folder.
TEST (Vst3Host, NoFileAppearsOutsideTheApplicationDataFolder)
{
    loadPlugIn().reset();

    juce::Array<juce::File> files;
    scratch.findChildFiles (files, juce::File::findFiles, true);

    for (auto& file : files)
        EXPECT_TRUE (file.isAChildOf (appData())) << file.getFullPathName();

    juce::Array<juce::File> homeEntries;
    scratch.getChildFile ("home").findChildFiles (homeEntries, juce::File::findFilesAndDirectories, true);
    EXPECT_TRUE (homeEntries.isEmpty()) << homeEntries.getFirst().getFullPathName();
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    if (argc != 3)
    {
        std::fprintf (stderr, "usage: keywise_vst3_host <plug-in library in its bundle> <scratch folder>\n");
        return 2;
    }

    // The library lies in <bundle>.vst3/Contents/x86_64-linux/.
    bundle = juce::File (juce::String::fromUTF8 (argv[1])).getParentDirectory().getParentDirectory().getParentDirectory();
    scratch = juce::File (juce::String::fromUTF8 (argv[2])).getChildFile ("vst3-host-" + juce::String ((int) ::getpid()));
    scratch.deleteRecursively();

    for (auto* name : { "home", "data", "work" })
        scratch.getChildFile (name).createDirectory();

    // A host without a display. JUCE's plug-in message thread opens the display at its start and,
    // with DISPLAY unset or empty, tries ":0.0", which on a shared machine may be another user's
    // server; a numbered one may be served too. A blank name makes Xlib open nothing.
    ::setenv ("DISPLAY", " ", 1);
    ::setenv ("HOME", scratch.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", dataHome().getFullPathName().toRawUTF8(), 1);
    scratch.getChildFile ("work").setAsCurrentWorkingDirectory();

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        result = RUN_ALL_TESTS();
    }

    if (result == 0)
        scratch.deleteRecursively();

    return result;
}
