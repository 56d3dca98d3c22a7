#include "PluginSettingsFile.h"

#include "PluginXmlNesting.h"

namespace
{
// JUCE's base64 reader takes the byte count before the dot on trust and allocates it: a damaged
// count (huge, or negative and so huge) ends the program. A count the characters behind the dot
// could not have given is not from a block JUCE wrote.
bool isBase64CountPlausible (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');

    if (dot < 0)
        return true;

    const auto count = text.substring (0, dot).getIntValue();
    const auto characters = (juce::int64) text.length() - dot - 1;
    return count >= 0 && (juce::int64) count <= characters * 3 / 4 + 3;
}
} // namespace

std::unique_ptr<juce::PropertiesFile> openStandaloneSettingsFile (const juce::File& file,
                                                                  const juce::PropertiesFile::Options& options)
{
    if (juce::MemoryBlock bytes; file.existsAsFile() && file.loadFileAsData (bytes) && ! isXmlNestingWithinLimit (bytes))
        file.moveFileTo (file.withFileExtension (file.getFileExtension() + ".unreadable"));

    auto opened = std::make_unique<juce::PropertiesFile> (file, options);

    if (const auto setup = opened->getValue ("audioSetup"); setup.isNotEmpty() && ! isXmlNestingWithinLimit (setup))
        opened->removeValue ("audioSetup");

    if (! isBase64CountPlausible (opened->getValue ("filterState")))
        opened->removeValue ("filterState");

    return opened;
}
