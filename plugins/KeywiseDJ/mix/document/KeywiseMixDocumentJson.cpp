#include "KeywiseMixDocumentJson.h"

#include "KeywiseJsonDocument.h"
#include "KeywiseMixJsonValues.h"
#include "KeywiseMixSettingsJson.h"
#include "KeywiseMixSharingJson.h"
#include "KeywiseMixSlotJson.h"
#include "PluginCommandLine.h"
#include "PluginJson.h"
#include "PluginRegularFile.h"

namespace
{
// Past this, the parsed values of a Mix file are worth handing back to the system once read.
constexpr size_t largeDocumentBytes = 4 * 1024 * 1024;

juce::File fileOrActiveMix (const juce::File& file)
{
    return file == juce::File() ? getAppDataDirectory().getChildFile ("active-mix.json") : file;
}

/** The pool must be an array of non-blank strings when present: a damaged pool must not widen the
    candidates to the whole Library. */
bool isValidPlaylistPool (const juce::var& root)
{
    if (! hasMixJsonKey (root, "sourcePlaylistPaths"))
        return true;

    const auto* values = root["sourcePlaylistPaths"].getArray();

    if (values == nullptr)
        return false;

    for (const auto& element : *values)
        if (! element.isString() || element.toString().trim().isEmpty())
            return false;

    return true;
}
} // namespace

juce::var writeMixDocument (const KeywiseMixDocument& document)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("format", mixDocumentFormat);
    object->setProperty ("version", 1);
    object->setProperty ("name", document.name);
    object->setProperty ("targetTrackCount", juce::jlimit (1, 999, (int) document.targetTrackCount));
    object->setProperty ("settings", writeMixSettings (document.settings));

    if (! document.sharing.isEmpty())
        object->setProperty ("sharing", writeMixSharing (document.sharing));

    object->setProperty ("excludedPaths", writePathList (document.excludedPaths));

    if (! document.sourcePlaylistPaths.isEmpty())
        object->setProperty ("sourcePlaylistPaths", writePathList (document.sourcePlaylistPaths));

    juce::Array<juce::var> slots;
    slots.ensureStorageAllocated ((int) document.slots.size());

    for (const auto& slot : document.slots)
        slots.add (writeMixSlot (slot));

    object->setProperty ("slots", slots);
    return juce::var (object);
}

KeywiseMixDocumentReadResult parseMixDocument (const juce::String& text, const juce::String& sourceName)
{
    KeywiseMixDocumentReadResult result;
    juce::var root;
    result.error = readJsonDocument (text, sourceName, mixDocumentFormat, root, "slots", KeywiseMixDocument::maximumSlotCount)
                       .getErrorMessage();

    if (result.error.isEmpty())
        readMixDocument (root, result.document, result.error);

    return result;
}

bool readMixDocument (const juce::var& root, KeywiseMixDocument& document, juce::String& error)
{
    KeywiseMixDocument read;

    // Any other value would show as its own rendering, an object as a memory address.
    if (const auto& name = root["name"]; ! name.isVoid() && ! name.isString())
        return failMixJsonRead (error, "Mix document name is not text");

    read.name = root["name"].toString();

    if (read.name.isEmpty())
        read.name = "Untitled Mix";

    if (! hasMixJsonKey (root, "targetTrackCount"))
        return failMixJsonRead (error, "Mix document does not contain a target track count");

    const auto count = toMixJsonInteger (root["targetTrackCount"]);

    if (count < 1 || count > 999)
        return failMixJsonRead (error, "Mix document target track count is outside the supported range");

    read.targetTrackCount = (int32_t) count;

    if (! readMixSettings (root["settings"], read.settings, error))
        return false;

    if (hasMixJsonKey (root, "sharing") && ! readMixSharing (root["sharing"], read.sharing, error))
        return false;

    read.excludedPaths = readPathList (root["excludedPaths"]);

    if (! isValidPlaylistPool (root))
        return failMixJsonRead (error, "Mix document contains an invalid playlist source pool");

    read.sourcePlaylistPaths = readPathList (root["sourcePlaylistPaths"]);

    // A tracklist too long for a Mix may have been left unbuilt by the parser: only its length is there.
    const auto& tracklist = root["slots"];
    const auto length = PluginJson::arrayLength (tracklist);

    if (length < 0)
        return failMixJsonRead (error, "Mix document is missing its tracklist");

    if (length > KeywiseMixDocument::maximumSlotCount)
        return failMixJsonRead (error, "Mix document tracklist holds more than the supported "
                                           + juce::String (KeywiseMixDocument::maximumSlotCount) + " tracks");

    const auto* slots = tracklist.getArray();
    read.slots.reserve ((size_t) slots->size());

    for (const auto& element : *slots)
    {
        KeywiseMixPlanner::Slot slot;

        if (! readMixSlot (element, slot, error))
            return false;

        read.slots.push_back (std::move (slot));
    }

    read.normalise();
    document = std::move (read);
    return true;
}

KeywiseMixDocumentReadResult readMixDocumentFile (const juce::File& file)
{
    const auto target = fileOrActiveMix (file);
    KeywiseMixDocumentReadResult result;

    // A missing Mix file is not an error: the Mix has not been saved yet.
    if (target.existsAsFile())
    {
        juce::String text;

        if (const auto loaded = loadJsonDocumentText (target, target.getFileName(), text); loaded.failed())
        {
            result.error = loaded.getErrorMessage();
        }
        else
        {
            const bool large = text.getNumBytesAsUTF8() > largeDocumentBytes;
            result = parseMixDocument (text, target.getFileName());
            text = {};

            // A refused file's values are gone; a read one's live on in the document, far smaller.
            if (large)
                releaseFreedDocumentMemory();
        }
    }

    result.path = target.getFullPathName();
    return result;
}

juce::String writeMixDocumentFile (const KeywiseMixDocument& document, const juce::File& file)
{
    return writeJsonDocument (fileOrActiveMix (file), writeMixDocument (document)).getErrorMessage();
}
