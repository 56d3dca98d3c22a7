#include "KeywiseLibraryCommand.h"

#include "KeywiseLibraryFaults.h"
#include "KeywiseTrackJson.h"
#include "KeywiseTrackQuery.h"
#include "PluginCommandLine.h"
#include "PluginCommandOutput.h"
#include "PluginPathText.h"
#include "PluginJson.h"

#include <cstdlib>

namespace
{
const char* const libraryOption = "--keywise-library";
const char* const databaseOption = "--keywise-library-db";
const char* const searchOption = "--keywise-library-search";
const char* const sortOption = "--keywise-library-sort";
const char* const descendingOption = "--keywise-library-desc";
const char* const limitOption = "--keywise-library-limit";
const char* const offsetOption = "--keywise-library-offset";
const char* const outputOption = "--keywise-library-output";
const char* const outputLabel = "keywise library output";

// A script whose database argument lost its value must not be told that the Library is empty.
const char* const emptyDatabaseMessage = "No keywise library database path was provided.";

// What a Library's fault keeps from happening, for its sentence.
const char* const libraryNotListed = "its tracks could not be listed";

// Leading digits count; text that is not a number gives 0.
int readIntegerOption (const juce::ArgumentList& arguments, const char* option)
{
    return std::atoi (getCommandLineOptionValue (arguments, option).toRawUTF8());
}

juce::var positiveOrNull (double value)
{
    return value > 0.0 ? juce::var (value) : juce::var();
}

bool hasEmptyDatabaseValue (const juce::ArgumentList& arguments)
{
    return arguments.containsOption (databaseOption) && arguments.getValueForOption (databaseOption).trim().isEmpty();
}

// The Library the options name, as a path text.
juce::String libraryDatabasePath (const juce::ArgumentList& arguments)
{
    return arguments.containsOption (databaseOption) ? resolveCommandLinePath (arguments.getValueForOption (databaseOption))
                                                     : pathTextOfFile (getDefaultLibraryDatabaseFile());
}
} // namespace

int parseLibrarySortOption (const juce::ArgumentList& arguments)
{
    using Sort = KeywiseLibrary::SortColumn;
    const auto word = getCommandLineOptionValue (arguments, sortOption).trim();

    const std::pair<const char*, int> words[] = {
        { "path", Sort::path },
        { "folder", Sort::path },
        { "key", Sort::key },
        { "keycode", Sort::keycode },
        { "bpm", Sort::bpm },
        { "rating", Sort::rating },
        { "duration", Sort::duration },
        { "scanned", Sort::scannedTime },
        { "scannedTime", Sort::scannedTime },
    };

    for (const auto& [text, column] : words)
        if (word.equalsIgnoreCase (text))
            return column;

    return Sort::fileName;
}

KeywiseLibrary::QueryOptions parseLibraryOptions (const juce::ArgumentList& arguments)
{
    KeywiseLibrary::QueryOptions options;
    // A Library whose path is no UTF-8 names no juce::File: runLibraryCommand reaches it by a link.
    options.databaseFile = fileOfAbsolutePath (libraryDatabasePath (arguments));
    options.searchText = getCommandLineOptionValue (arguments, searchOption);
    options.keyModel = KeywiseKeyModel::velqoModal;
    options.keyProfile = { KeyContourType::ecma418, 83.0 };
    options.sortColumn = parseLibrarySortOption (arguments);
    options.descending = arguments.containsOption (descendingOption);
    options.limit = readIntegerOption (arguments, limitOption);
    options.offset = readIntegerOption (arguments, offsetOption);
    return options;
}

juce::var libraryTrackToJson (const KeywiseTrackRecord& track)
{
    auto json = writeMetadataTrackJson (track);

    // "bpm" keeps its place among the members; "detectedBpm" comes last.
    if (auto* object = json.getDynamicObject())
    {
        object->setProperty ("bpm", positiveOrNull (track.getEffectiveBpm()));
        object->setProperty ("detectedBpm", positiveOrNull (track.bpm));
    }

    return json;
}

namespace
{
juce::Array<juce::var> tracksToJson (const KeywiseLibrary::TrackQueryResult& result)
{
    juce::Array<juce::var> tracks;

    for (const auto& track : result.tracks)
        tracks.add (libraryTrackToJson (track));

    return tracks;
}

juce::String reportJson (const juce::String& database, int trackCount, const juce::String& error, const juce::Array<juce::var>& tracks)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("database", database);
    object->setProperty ("trackCount", trackCount);
    object->setProperty ("error", error);
    object->setProperty ("tracks", tracks);
    return PluginJson::toString (juce::var (object), true, 15) + "\n";
}

bool writeText (juce::OutputStream& stream, const juce::String& text)
{
    return stream.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// The report written as the tracks are read: its opening up to the tracks' "[" once their number is
// known, each track as its batch comes, then the close. The bytes are those of libraryResultToJson.
bool writeStreamedReport (juce::OutputStream& stream, const KeywiseLibrary::QueryOptions& options,
                          KeywiseLibrary::TrackQueryResult& result, const juce::String& databaseText,
                          const std::function<juce::String (const juce::String&)>& nameAsGiven)
{
    const juce::String close ("]}\n");
    bool opened = false, written = true;
    size_t listed = 0;

    result = streamTracksReadOnly (
        options,
        [&] (const juce::File&, size_t trackCount) {
        const auto empty = reportJson (databaseText, (int) trackCount, {}, {});
        jassert (empty.endsWith ("[" + close));
        opened = true;
        return written = writeText (stream, empty.dropLastCharacters (close.length()));
        },
        [&] (std::vector<KeywiseTrackRecord>& tracks) {
        for (const auto& track : tracks)
        {
            const auto text = (listed++ > 0 ? ", " : "") + PluginJson::toUtf8 (libraryTrackToJson (track), true, 15);

            if (! (written = stream.write (text.data(), text.size())))
                return false;
        }

        return true;
    });

    if (! written)
        return false;

    // A read that failed before its first track still gives the whole report with the error; one
    // that failed while listing leaves no report that would look complete.
    if (! opened)
    {
        result.error = nameAsGiven (result.error);
        return writeText (stream, reportJson (databaseText, (int) result.tracks.size(), result.error, tracksToJson (result)));
    }

    return result.succeeded() && writeText (stream, close);
}
} // namespace

juce::String libraryResultToJson (const KeywiseLibrary::TrackQueryResult& result)
{
    return reportJson (result.databaseFile.getFullPathName(), (int) result.tracks.size(), result.error, tracksToJson (result));
}

int runLibraryCommand (const juce::ArgumentList& arguments)
{
    KeywiseLibrary::TrackQueryResult result;
    bool written = false;

    if (hasEmptyDatabaseValue (arguments))
    {
        result.error = emptyDatabaseMessage;
        written = writeCommandOutput (arguments, outputOption, outputLabel, libraryResultToJson (result));
    }
    else
    {
        // A database whose path is no UTF-8 is opened through a link whose path is; the report and
        // the messages name it as the user did.
        auto options = parseLibraryOptions (arguments);
        const auto databasePath = libraryDatabasePath (arguments);
        const PluginUtf8PathLink database (databasePath);
        options.databaseFile = database.getFile();
        const auto databaseText = isFileUriText (databasePath) ? displayTextOfPath (databasePath) : options.databaseFile.getFullPathName();
        const auto nameAsGiven = [&] (const juce::String& message) {
            return withLinkNamedAsItsPath (describeLibraryFault (options.databaseFile, message, libraryNotListed), database, databasePath);
        };

        // A Library that cannot be reached, or a folder in its place, is no empty Library.
        auto refusal = describeUnreachableLibrary (! arguments.containsOption (databaseOption), databasePath, database);

        if (refusal.isEmpty() && statusOfPath (databasePath).isFolder)
            refusal = nameAsGiven ({});

        if (refusal.isNotEmpty())
        {
            result.error = refusal;
            written = writeCommandOutput (arguments, outputOption, outputLabel, reportJson (databaseText, 0, refusal, {}));
        }
        else
        {
            written = writeCommandOutput (arguments, outputOption, outputLabel, [&] (juce::OutputStream& stream) {
                return writeStreamedReport (stream, options, result, databaseText, nameAsGiven);
            });
            result.error = nameAsGiven (result.error);
        }
    }

    if (result.error.isNotEmpty())
    {
        writeToStandardError (result.error + "\n");
        return 1;
    }

    return written ? 0 : 1;
}

bool runLibraryCommandLine (const juce::ArgumentList& arguments, int& exitCode)
{
    if (! arguments.containsOption (libraryOption))
        return false;

    exitCode = runLibraryCommand (arguments);
    return true;
}
