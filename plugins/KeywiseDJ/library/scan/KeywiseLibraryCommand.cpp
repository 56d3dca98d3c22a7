#include "KeywiseLibraryCommand.h"

#include "KeywiseTrackJson.h"
#include "KeywiseTrackQuery.h"
#include "PluginCommandLine.h"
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
    options.databaseFile = arguments.containsOption (databaseOption)
                               ? resolveCommandLinePath (arguments.getValueForOption (databaseOption))
                               : getDefaultLibraryDatabaseFile();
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

juce::String libraryResultToJson (const KeywiseLibrary::TrackQueryResult& result)
{
    juce::Array<juce::var> tracks;

    for (const auto& track : result.tracks)
        tracks.add (libraryTrackToJson (track));

    auto* object = new juce::DynamicObject();
    object->setProperty ("database", result.databaseFile.getFullPathName());
    object->setProperty ("trackCount", (int) result.tracks.size());
    object->setProperty ("error", result.error);
    object->setProperty ("tracks", tracks);
    return PluginJson::toString (juce::var (object), true, 15) + "\n";
}

int runLibraryCommand (const juce::ArgumentList& arguments)
{
    KeywiseLibrary::TrackQueryResult result;

    if (hasEmptyDatabaseValue (arguments))
        result.error = emptyDatabaseMessage;
    else
    {
        // A database whose path is no UTF-8 is opened through a link whose path is.
        auto options = parseLibraryOptions (arguments);
        const PluginUtf8PathLink database (options.databaseFile);
        options.databaseFile = database.getFile();
        result = queryTracksReadOnly (options);
    }

    if (! writeCommandOutput (arguments, outputOption, outputLabel, libraryResultToJson (result)))
        return 1;

    if (! result.succeeded())
    {
        writeToStandardError (result.error + "\n");
        return 1;
    }

    return 0;
}

bool runLibraryCommandLine (const juce::ArgumentList& arguments, int& exitCode)
{
    if (! arguments.containsOption (libraryOption))
        return false;

    exitCode = runLibraryCommand (arguments);
    return true;
}
