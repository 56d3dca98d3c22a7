#include "KeywiseScanCommand.h"

#include "KeywiseLibraryFaults.h"
#include "KeywiseScanReportSpool.h"
#include "KeywiseStreamingScan.h"
#include "PluginCommandLine.h"
#include "PluginCommandOutput.h"
#include "PluginJson.h"
#include "PluginPathText.h"

#include <cstring>

namespace
{
const char* const scanOption = "--keywise-scan";
const char* const databaseOption = "--keywise-scan-db";
const char* const pathOption = "--keywise-scan-path";
const char* const inputsOption = "--keywise-scan-inputs";
const char* const noRecursiveOption = "--keywise-scan-no-recursive";
const char* const threadsOption = "--keywise-scan-threads";
const char* const outputOption = "--keywise-scan-output";
const char* const outputLabel = "keywise scanner output";

// "auto" (any case) and anything without a leading decimal integer give 0, the automatic count.
int32_t parseThreadCount (const juce::ArgumentList& arguments)
{
    const auto value = getCommandLineOptionValue (arguments, threadsOption).trim();

    if (value.equalsIgnoreCase ("auto"))
        return 0;

    return (int32_t) std::atoi (value.toRawUTF8());
}

// The Library the options name, as a path text: empty for an empty value, which names no database
// (the scanner refuses it in its own words, instead of the working folder that no database can be
// opened in once every file is analysed).
juce::String scanDatabasePath (const juce::ArgumentList& arguments)
{
    if (! arguments.containsOption (databaseOption))
        return pathTextOfFile (getDefaultLibraryDatabaseFile());

    const auto value = arguments.getValueForOption (databaseOption);
    return value.trim().isEmpty() ? juce::String() : resolveCommandLinePath (value);
}

// What closes the report after its tracks.
const char* const scanReportTail = "]}\n";

// The report up to the opening bracket of its tracks, laid out as the whole report is.
std::string scanReportHead (const KeywiseScanner::Result& result, const juce::String& databaseText)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("database", databaseText);
    object->setProperty ("inputCount", result.inputCount);
    object->setProperty ("fileCount", result.fileCount);
    object->setProperty ("scannedCount", result.scannedCount);
    object->setProperty ("errorCount", result.errorCount);
    object->setProperty ("error", result.error);
    object->setProperty ("tracks", juce::Array<juce::var>());
    auto text = PluginJson::toUtf8 (juce::var (object), true, 15);
    text.resize (text.size() - 2); // the empty array's "]" and the object's "}"
    return text;
}

// The whole report: its head, the spooled track objects, its tail.
// The database is named as given: a Library reached through a link is named by its own path.
bool writeScanReport (juce::OutputStream& stream, const KeywiseScanner::Result& result, KeywiseScanReportSpool& spool,
                      const juce::String& databaseText)
{
    const auto head = scanReportHead (result, databaseText);
    return stream.write (head.data(), head.size()) && spool.writeTo (stream)
           && stream.write (scanReportTail, std::strlen (scanReportTail));
}
} // namespace

KeywiseScanner::Options parseScanOptions (const juce::ArgumentList& arguments)
{
    KeywiseScanner::Options options;

    // A Library whose path is no UTF-8 names no juce::File: runScanCommand reaches it by a link.
    const auto databasePath = scanDatabasePath (arguments);
    options.databaseFile = databasePath.isEmpty() ? juce::File() : fileOfAbsolutePath (databasePath);

    options.inputPaths = collectOptionPaths (arguments, pathOption, inputsOption);
    options.recursive = ! arguments.containsOption (noRecursiveOption);
    options.threadCount = parseThreadCount (arguments);
    options.detectorOptions = KeywiseDetector::parseOptions (arguments, scanOption);
    return options;
}

juce::var trackResultToJson (const KeywiseScanner::TrackResult& trackResult)
{
    const auto& detection = trackResult.detection;
    auto* object = new juce::DynamicObject();
    // "path" is for reading (U+FFFD for each byte that is no UTF-8); "fileUri" names the file's own
    // bytes, for a script to open.
    object->setProperty ("path", displayTextOfPath (trackResult.path));
    object->setProperty ("fileUri", fileUriForPath (trackResult.path));
    object->setProperty ("status", detection.statusText);
    object->setProperty ("error", trackResult.error);
    object->setProperty ("sampleRate", detection.sampleRate);
    object->setProperty ("numChannels", detection.numChannels);
    object->setProperty ("lengthInSamples", detection.lengthInSamples);
    object->setProperty ("key", detection.keyResult.keyText);
    object->setProperty ("keycode", detection.keyResult.keycode);
    object->setProperty ("keyAccuracyPercent", detection.keyResult.accuracyPercent);
    object->setProperty ("bpm", detection.tempo.bpm > 0.0 ? juce::var (detection.tempo.bpm) : juce::var());
    object->setProperty ("bpmAccuracyPercent", detection.tempo.accuracyPercent);

    if (detection.keyAnalysis.isValid())
        object->setProperty ("keyAnalysis", detection.keyAnalysis.toJson());

    if (detection.levelAnalysis.isValid())
        object->setProperty ("levelAnalysis", detection.levelAnalysis.toJson());

    if (detection.identity.hasAnyField())
        object->setProperty ("identity", detection.identity.toJson());

    return juce::var (object);
}

juce::String scanResultToJson (const KeywiseScanner::Result& result)
{
    KeywiseScanReportSpool spool ({}); // no Library file: the objects are kept in memory

    // Inputs that named nothing stand among the analysed files, in the one order of the list.
    auto missing = result.missingInputs.begin();

    for (const auto& track : result.tracks)
    {
        for (; missing != result.missingInputs.end() && KeywiseScanner::isBeforeInFileOrder (missing->path, track.path); ++missing)
            spool.add (trackResultToJson (*missing));

        spool.add (trackResultToJson (track));
    }

    for (; missing != result.missingInputs.end(); ++missing)
        spool.add (trackResultToJson (*missing));

    juce::MemoryOutputStream text;
    writeScanReport (text, result, spool, result.database.getFullPathName());
    return text.toUTF8();
}

int runScanCommand (const juce::ArgumentList& arguments)
{
    // The report's track objects go to the spool as the scanner hands them over, so neither the
    // results nor their report wait in memory for the end of a long batch.
    auto options = parseScanOptions (arguments);

    // A database whose path is no UTF-8 is opened through a link whose path is; the report and
    // the messages name the database as the user did.
    const auto databasePath = scanDatabasePath (arguments);
    const PluginUtf8PathLink database (databasePath);

    if (databasePath.isNotEmpty())
        options.databaseFile = database.getFile();

    KeywiseScanReportSpool spool (options.databaseFile);
    KeywiseScanner::Result result;

    // A Library that cannot be reached is refused before any file is looked at, and nothing is
    // made in its stead.
    if (const auto unreachable = describeUnreachableLibrary (! arguments.containsOption (databaseOption), databasePath, database); unreachable.isNotEmpty())
    {
        result.inputCount = options.inputPaths.size();
        result.error = unreachable;
    }
    else
    {
        result = runStreamingScan (options, [&spool] (const KeywiseScanner::TrackResult& track) {
            spool.add (trackResultToJson (track));
        });
        result.error = withLinkNamedAsItsPath (result.error, database, databasePath);
    }

    // A report whose entries could not all be kept is not begun: it would end cut short.
    if (! spool.finish())
    {
        writeToStandardError (withLinkNamedAsItsPath (describeLibrarySpoolFailure (resolveLibraryDatabaseFile (options.databaseFile), spool.getErrorNumber()),
                                                      database, databasePath)
                              + "\n");
        return 1;
    }

    const bool written = writeCommandOutput (arguments, outputOption, outputLabel, [&] (juce::OutputStream& stream) {
        return writeScanReport (stream, result, spool, isFileUriText (databasePath) ? displayTextOfPath (databasePath) : result.database.getFullPathName());
    });

    if (! written)
        return 1;

    if (result.error.isNotEmpty())
    {
        writeToStandardError (result.error + "\n");
        return 1;
    }

    return 0;
}

bool runScanCommandLine (const juce::ArgumentList& arguments, int& exitCode)
{
    if (! arguments.containsOption (scanOption))
        return false;

    exitCode = runScanCommand (arguments);
    return true;
}
