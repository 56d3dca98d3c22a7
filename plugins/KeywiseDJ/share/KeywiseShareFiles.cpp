// The pair of review files of a share snapshot: the ".kwxshare" document and the ".txt" tracklist
// that holds exactly what the share page copies to the clipboard.

#include "KeywiseMixShare.h"

#include "KeywiseJsonDocument.h"
#include "PluginFileReplacement.h"

juce::String KeywiseMixShare::exportFiles (const Snapshot& snapshot, const juce::File& file)
{
    auto jsonFile = file;

    // A name without an extension gets the document's; a ".txt" name would have the tracklist
    // written over the document, so the document takes ".kwxshare" beside it instead.
    if (! file.getFileName().containsChar ('.'))
        jsonFile = file.getSiblingFile (file.getFileName() + ".kwxshare");
    else if (file.getFileExtension().equalsIgnoreCase (".txt"))
        jsonFile = file.withFileExtension (".kwxshare");

    if (auto written = writeJsonDocument (jsonFile, writeShareExportDocument (snapshot)); written.failed())
        return written.getErrorMessage();

    const auto textFile = jsonFile.getSiblingFile (jsonFile.getFileNameWithoutExtension() + ".txt");

    if (! replaceFileWithText (textFile, snapshot.tracklistText))
        return "Could not write " + textFile.getFullPathName();

    return {};
}
