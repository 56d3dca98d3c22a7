/*
 * Moves a processor's state between memory and files, and serves the two preset options of the
 * command line. The option functions resolve the path, check what they can and then use the plain
 * load and write functions, adding a line break to errors for the terminal.
 */
#include "PluginStateFile.h"

#include "PluginCommandLine.h"
#include "PluginXmlNesting.h"

namespace
{
juce::Result withLineBreak (const juce::Result& result)
{
    return result.wasOk() ? result : juce::Result::fail (result.getErrorMessage() + "\n");
}

std::unique_ptr<juce::XmlElement> readWrappedXml (const juce::MemoryBlock& state)
{
    // Gives null for data that is not JUCE's binary-wrapped XML or is nested too deeply.
    return getXmlFromBinaryWithinNestingLimit (state.getData(), (int) state.getSize());
}
} // namespace

juce::Result readStateFile (const juce::File& file, juce::MemoryBlock& state)
{
    state.reset();

    if (! file.existsAsFile())
        return juce::Result::fail ("State file does not exist: " + file.getFullPathName());

    if (! file.loadFileAsData (state))
    {
        // A failed read may leave part of the file in the block; callers get it empty instead.
        state.reset();
        return juce::Result::fail ("Failed to read state file: " + file.getFullPathName());
    }

    if (state.isEmpty())
        return juce::Result::fail ("State file is empty: " + file.getFullPathName());

    return juce::Result::ok();
}

juce::Result loadStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock state;
    auto read = readStateFile (file, state);

    if (read.failed())
        return read;

    // setStateInformation reports nothing back, so success means that the bytes were handed over,
    // not that the processor accepted them.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    return juce::Result::ok();
}

juce::Result writeStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // Checked before the file is touched: JUCE's replaceWithData deletes the target when given no
    // bytes.
    if (state.isEmpty())
        return juce::Result::fail ("Refusing to write an empty state file: " + file.getFullPathName());

    auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
        return juce::Result::fail ("State file directory does not exist: " + folder.getFullPathName());

    if (! file.replaceWithData (state.getData(), state.getSize()))
        return juce::Result::fail ("Failed to write state file: " + file.getFullPathName());

    return juce::Result::ok();
}

juce::Result applyLoadPresetOption (juce::AudioProcessor* processor, const juce::String& value)
{
    if (processor == nullptr)
        return juce::Result::fail ("Failed to access the standalone processor.\n");

    auto file = resolveCommandLineOptionFile (value);
    juce::MemoryBlock state;
    auto read = readStateFile (file, state);

    if (read.failed())
        return withLineBreak (read);

    auto presetXml = readWrappedXml (state);

    if (presetXml == nullptr)
        return juce::Result::fail ("Preset file is not a valid standalone state file: " + file.getFullPathName() + "\n");

    juce::MemoryBlock currentState;
    processor->getStateInformation (currentState);

    // The root tag identifies the format: a preset rooted "A" is refused when the processor's own
    // state is rooted "B". If the current state is not wrapped XML, there is nothing to compare
    // and the preset goes through. The processor is not changed before this point.
    if (auto currentXml = readWrappedXml (currentState))
        if (currentXml->getTagName() != presetXml->getTagName())
            return juce::Result::fail ("Preset file is not compatible with this standalone app: " + file.getFullPathName() + "\n");

    return withLineBreak (loadStateFile (*processor, file));
}

juce::Result applySavePresetOption (juce::AudioProcessor* processor, const juce::String& value)
{
    if (processor == nullptr)
        return juce::Result::fail ("Failed to access the standalone processor.\n");

    return withLineBreak (writeStateFile (*processor, resolveCommandLineOptionFile (value)));
}
