#include "KeywiseTransferDocument.h"

#include "KeywiseJsonDocument.h"
#include "PluginJson.h"
#include "PluginPathText.h"
#include "PluginRegularFile.h"
#include "PluginUtf8.h"

bool writeTransferDocument (const juce::File& target, const juce::String& noun, juce::var document, juce::String& error,
                            const KeywiseLibrary::Operation& operation)
{
    auto text = renderJsonDocumentLine (document);
    document = juce::var(); // a large backup's values are no longer needed beside its text

    if (operation.shouldStop())
        return false;

    const auto folder = target.getParentDirectory();

    if ((folder.isDirectory() || folder.createDirectory().wasOk()) && replaceFileWithBytes (target, text))
        return true;

    error = "Failed to write Keywise DJ " + noun + " to " + displayTextOfPath (pathTextOfFile (target));
    return false;
}

bool readTransferDocument (const juce::File& file, const juce::String& noun, juce::var& document, juce::String& error,
                           const KeywiseLibrary::Operation& operation)
{
    if (! isRegularFile (file)) // nothing there, a folder, or a pipe that would block the read
    {
        error = "Keywise DJ " + noun + " file does not exist: " + displayTextOfPath (pathTextOfFile (file));
        return false;
    }

    // Read at its known size in one piece (a backup can be a gigabyte); a UTF-8 byte-order mark,
    // which some editors add, is no part of the text.
    juce::String text;

    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto* data = static_cast<const char*> (bytes.getData());
        const auto size = bytes.getSize();
        const size_t skipped = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data) ? 3 : 0;
        const auto* utf8 = reinterpret_cast<const uint8_t*> (data + skipped);

        // A file edited by hand may hold bytes that are no UTF-8; they read as U+FFFD.
        text = isWellFormedUtf8 (utf8, size - skipped) ? juce::String::fromUTF8 (data + skipped, (int) (size - skipped))
                                                       : utf8TextWithReplacements (utf8, size - skipped);
    }

    if (operation.shouldStop())
        return false;

    if (const auto parse = PluginJson::parse (text, document); parse.failed())
    {
        // Named as the DJ chose it, as a damaged Mix file is.
        error = displayFileNameOfPath (pathTextOfFile (file)) + " could not be parsed: " + describeJsonParseFailure (parse.getErrorMessage());
        return false;
    }

    return true;
}

KeywiseLibrary::TrackQueryResult queryTracksForTransfer (const juce::File& databaseFile, const KeywiseKeyProfile& keyProfile,
                                                         const juce::StringArray& groupFilters,
                                                         const KeywiseLibrary::Operation& operation)
{
    KeywiseLibrary::QueryOptions options;
    options.databaseFile = resolveLibraryDatabaseFile (databaseFile);
    options.groupFilters = groupFilters;
    options.keyModel = KeywiseKeyModel::velqoModal;
    options.keyProfile = keyProfile;
    options.sortColumn = KeywiseLibrary::SortColumn::fileName;
    options.includeKeyProfileResults = true;
    options.isCancelled = operation.isCancelled;
    return KeywiseLibrary::queryTracks (options);
}
