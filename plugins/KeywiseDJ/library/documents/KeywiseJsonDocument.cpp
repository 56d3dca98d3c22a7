#include "KeywiseJsonDocument.h"

#include "PluginJson.h"

juce::Result readJsonDocument (const juce::String& text, const juce::String& documentName,
                               const juce::String& requiredFormat, juce::var& parsed)
{
    // An empty text parses to void without error and is refused as a document of another kind.
    if (const auto parse = juce::JSON::parse (text, parsed); parse.failed())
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

bool replaceFileWithBytes (const juce::File& target, const std::string& bytes)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    bool written = false;

    // The stream is closed before the temporary file replaces the target. One write call of the
    // system takes at most about 2 GiB, so a large document goes in slices.
    if (auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 16384); stream->openedOk())
    {
        constexpr size_t sliceSize = 1 << 20;
        written = true;

        for (size_t offset = 0; written && offset < bytes.size(); offset += sliceSize)
            written = stream->write (bytes.data() + offset, std::min (sliceSize, bytes.size() - offset));

        stream->flush();
        written = written && stream->getStatus().wasOk();
    }

    return written && temporary.overwriteTargetFileWithTemporary();
}
