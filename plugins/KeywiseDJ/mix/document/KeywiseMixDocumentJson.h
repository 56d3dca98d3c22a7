#pragma once

#include "KeywiseMixDocument.h"

/** A Mix read from a file or a text: the file's full path (empty for a text), the document and the
    error. A result with an error carries no usable document. */
struct KeywiseMixDocumentReadResult
{
    juce::String path;
    KeywiseMixDocument document;
    juce::String error;

    bool succeeded() const noexcept { return error.isEmpty(); }
};

/** The format identifier of every Mix file, revision file and project state. */
inline constexpr const char* mixDocumentFormat = "velqo-keywise-dj-mix";

/** The top-level object: format, version 1, name, target count (written within 1..999), settings,
    sharing when not empty, exclusions, the source pool when not empty, and the slots. */
juce::var writeMixDocument (const KeywiseMixDocument& document);

/** Parses the text, checks format and version with the shared reader (the source name begins its
    sentences) and reads the object. */
KeywiseMixDocumentReadResult parseMixDocument (const juce::String& text, const juce::String& sourceName);

/** Reads an object that the shared reader accepted, key by key, stopping at the first violation
    with its sentence; the document is replaced, normalised, only when the whole object was
    accepted. */
bool readMixDocument (const juce::var& root, KeywiseMixDocument& document, juce::String& error);

/** An empty file means "active-mix.json" in the application-data folder. A path where no file is
    gives the default document and no error; the source name of a read is the file's name. A file
    larger than maximumJsonDocumentBytes is refused unread, and the memory that parsing a large one
    took goes back to the system. */
KeywiseMixDocumentReadResult readMixDocumentFile (const juce::File& file = {});

/** Writes one JSON line ending in CR LF through a temporary file beside the target; the error text,
    empty on success. The same default file as for reading. */
juce::String writeMixDocumentFile (const KeywiseMixDocument& document, const juce::File& file = {});
