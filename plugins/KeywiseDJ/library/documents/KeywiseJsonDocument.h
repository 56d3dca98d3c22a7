#pragma once

// The one reader and the one writer of the program's own versioned JSON files (Mix documents,
// catalogues, history manifests, presets, share snapshots): the reader checks "format" and
// "version" and words its failures alike for every kind of file; the writer creates the folder and
// replaces the file through a temporary file, so a failed write leaves the old file as it was.

#include "PluginFileReplacement.h"

#include <juce_core/juce_core.h>

#include <string>

/** The largest document file read: a Mix of the most tracks a tracklist holds, each with long
    paths, stays far below it, and parsing a file allocates some eight times its size. */
constexpr juce::int64 maximumJsonDocumentBytes = (juce::int64) 256 * 1024 * 1024;

/** The text of a document file for readJsonDocument, as loadRegularFileAsString reads it. A file
    larger than maximumJsonDocumentBytes is refused before any of it is read, with a sentence that
    names the document and the limit. */
juce::Result loadJsonDocumentText (const juce::File& file, const juce::String& documentName, juce::String& text);

/** Hands the memory freed after a large document back to the system: the allocator would keep the
    pages of its parsed values for the rest of the session. */
void releaseFreedDocumentMemory();

/** The parser's "line:column: error: message" in a DJ's words: "the file is damaged or is not a
    Keywise DJ document (line 2, column 1: message)". */
juce::String describeJsonParseFailure (const juce::String& parserMessage);

/** Parses the whole file text into parsed and checks that it is an object whose "format" is exactly
    the required one and whose "version" reads as 1. The sentences name the document ("Mix catalog
    has an unsupported format"); parsed holds the value whenever the text parsed. */
juce::Result readJsonDocument (const juce::String& text, const juce::String& documentName,
                               const juce::String& requiredFormat, juce::var& parsed);

/** readJsonDocument for a document whose reader refuses its list longList (a member of the
    top-level object) past maximumElements elements: such a list is never built, and its member
    holds what PluginJson::arrayLength reads as its length, for the reader to refuse at its turn. */
juce::Result readJsonDocument (const juce::String& text, const juce::String& documentName, const juce::String& requiredFormat,
                               juce::var& parsed, const juce::Identifier& longList, int maximumElements);

/** readJsonDocument over the text of the file as loadJsonDocumentText gives it. */
juce::Result readJsonDocumentFile (const juce::File& file, const juce::String& documentName,
                                   const juce::String& requiredFormat, juce::var& parsed);

/** Writes the document as one line of JSON ending in CR LF, UTF-8 without byte-order mark. Fails
    with "Could not create <folder>" or "Could not write <file>". */
juce::Result writeJsonDocument (const juce::File& target, const juce::var& document);

/** The document as the stored files hold it: one line of JSON followed by CR LF, as UTF-8 bytes.
    The single-line form escapes every line break inside strings, so the final one is the only one. */
std::string renderJsonDocumentLine (const juce::var& document);
