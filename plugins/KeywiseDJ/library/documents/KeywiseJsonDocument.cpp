#include "KeywiseJsonDocument.h"

#include "PluginFileReplacement.h"
#include "PluginJson.h"

juce::Result readJsonDocument (const juce::String& text, const juce::String& documentName,
                               const juce::String& requiredFormat, juce::var& parsed)
{
    // An empty text parses to void without error and is refused as a document of another kind.
    if (const auto parse = PluginJson::parse (text, parsed); parse.failed())
        return juce::Result::fail (documentName + " could not be parsed: " + parse.getErrorMessage());

    if (parsed.getDynamicObject() == nullptr || parsed.getProperty ("format", {}).toString() != requiredFormat)
        return juce::Result::fail (documentName + " has an unsupported format");

    if (const auto version = (int) parsed.getProperty ("version", {}); version != 1)
        return juce::Result::fail (documentName + " version " + juce::String (version) + " is not supported");

    return juce::Result::ok();
}

juce::Result writeJsonDocument (const juce::File& target, const juce::var& document)
{
    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return juce::Result::fail ("Could not create " + folder.getFullPathName());

    if (! replaceFileWithBytes (target, renderJsonDocumentLine (document)))
        return juce::Result::fail ("Could not write " + target.getFullPathName());

    return juce::Result::ok();
}

std::string renderJsonDocumentLine (const juce::var& document)
{
    auto text = PluginJson::toUtf8 (document, true, 15);
    text += "\r\n";
    return text;
}
