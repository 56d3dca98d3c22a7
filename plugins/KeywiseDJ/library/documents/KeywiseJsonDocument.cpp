/*
 * Loads, checks and writes versioned JSON documents. A read goes from file to text past a size
 * limit, then through the parser, and last through the checks of "format" and "version"; the first
 * failure ends it with a sentence that starts with the document's name. A write renders the value
 * to bytes in memory first and then replaces the target with them. The functions keep no state
 * between calls.
 */
#include "KeywiseJsonDocument.h"

#include "PluginFileReplacement.h"
#include "PluginJson.h"
#include "PluginRegularFile.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// The parser says "line:column: error: message"; a DJ reads what happened, then where.
juce::String describeJsonParseFailure (const juce::String& parserMessage)
{
    // For "2:1: error: Unexpected end" the line is "2", the rest is "1: error: Unexpected end",
    // the column "1" and the message "Unexpected end". If a part is missing or a position is not
    // all digits, the parser's message is shown whole.
    const auto line = parserMessage.upToFirstOccurrenceOf (":", false, false);
    const auto afterLine = parserMessage.fromFirstOccurrenceOf (":", false, false);
    const auto column = afterLine.upToFirstOccurrenceOf (":", false, false);
    const auto message = afterLine.fromFirstOccurrenceOf (": error: ", false, false);
    const bool located = line.containsOnly ("0123456789") && line.isNotEmpty() && column.containsOnly ("0123456789")
                         && column.isNotEmpty() && message.isNotEmpty();

    return "the file is damaged or is not a Keywise DJ document ("
           + (located ? "line " + line + ", column " + column + ": " + message : parserMessage) + ")";
}

juce::Result loadJsonDocumentText (const juce::File& file, const juce::String& documentName, juce::String& text)
{
    text = {};

    // The size is asked only of a regular file; anything else goes on to loadRegularFileAsString.
    // A file of exactly 268435456 bytes passes, one byte more is refused.
    if (isRegularFile (file) && file.getSize() > maximumJsonDocumentBytes)
        return juce::Result::fail (documentName + " is larger than " + juce::String (maximumJsonDocumentBytes / (1024 * 1024))
                                   + " MB, more than any Keywise DJ document holds");

    text = loadRegularFileAsString (file);
    return juce::Result::ok();
}

void releaseFreedDocumentMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim (0);
#endif
}

juce::Result readJsonDocument (const juce::String& text, const juce::String& documentName,
                               const juce::String& requiredFormat, juce::var& parsed)
{
    return readJsonDocument (text, documentName, requiredFormat, parsed, {}, 0);
}

juce::Result readJsonDocument (const juce::String& text, const juce::String& documentName, const juce::String& requiredFormat,
                               juce::var& parsed, const juce::Identifier& longList, int maximumElements)
{
    // An empty text parses to void without error and is refused as a document of another kind.
    if (const auto parse = PluginJson::parse (text, parsed, longList, maximumElements); parse.failed())
        return juce::Result::fail (documentName + " could not be parsed: " + describeJsonParseFailure (parse.getErrorMessage()));

    // The object test comes first because an array or a plain value has no members. A missing
    // "format" reads as an empty text and so differs from the required one.
    if (parsed.getDynamicObject() == nullptr || parsed.getProperty ("format", {}).toString() != requiredFormat)
        return juce::Result::fail (documentName + " has an unsupported format");

    // A missing "version" converts to 0 and is refused as version 0, while the text "1" converts
    // to 1 and passes.
    if (const auto version = (int) parsed.getProperty ("version", {}); version != 1)
        return juce::Result::fail (documentName + " version " + juce::String (version) + " is not supported");

    return juce::Result::ok();
}

juce::Result readJsonDocumentFile (const juce::File& file, const juce::String& documentName,
                                   const juce::String& requiredFormat, juce::var& parsed)
{
    juce::String text;

    if (const auto loaded = loadJsonDocumentText (file, documentName, text); loaded.failed())
        return loaded;

    return readJsonDocument (text, documentName, requiredFormat, parsed);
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
