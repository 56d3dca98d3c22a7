/*
 * Stores a Mix's undo stack as a folder of revision files plus a manifest, and rebuilds the stack
 * from it. Saving goes from revision files to manifest to Mix file to pruning, so the manifest is
 * the point at which a new state takes effect. Loading builds everything aside and hands over a
 * stack only when each listed revision was read. Opening chooses between three paths: start a
 * history from the document, load and repair, or set an unreadable history aside and start again.
 * Hard failures come back as error text, while problems that leave the Mix usable collect as
 * notice lines.
 */
#include "KeywiseMixHistory.h"

#include "KeywiseJsonDocument.h"
#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixIdentifier.h"
#include "KeywiseMixLocations.h"
#include "PluginRegularFile.h"

#include <unordered_set>

namespace
{
juce::File manifestFileFor (const juce::File& historyFolder)
{
    return historyFolder.getChildFile ("history.json");
}

/** Moves the unreadable history out of the way, replacing an earlier one set aside for this Mix, so
    that starting a new history never deletes the revisions a user may still want back. */
juce::String setAsideUnreadableHistory (const juce::File& historyFolder)
{
    const auto aside = unreadableMixHistoryFolderFor (historyFolder);

    // The earlier copy has to go first, because the folder is moved to this same path. If it
    // cannot be deleted, the unreadable history stays where it is.
    if (aside.exists() && ! aside.deleteRecursively (false))
        return "Could not remove the earlier unreadable Mix undo history " + aside.getFullPathName();

    if (! historyFolder.moveFileTo (aside))
        return "Could not move the unreadable Mix undo history to " + aside.getFullPathName();

    return {};
}
} // namespace

void appendNoticeLine (juce::String& notice, const juce::String& line)
{
    if (line.isEmpty())
        return;

    if (notice.isNotEmpty())
        notice << "\n";

    notice << line;
}

KeywiseMixSaveResult saveMixHistory (const juce::File& historyFolder, const juce::File& mixFile,
                                     const KeywiseMixUndoStack& stack)
{
    // The folder is also missing right after an unreadable history was moved aside, so creating it
    // here serves that restart as well as a first save.
    if (! historyFolder.isDirectory() && ! historyFolder.createDirectory().wasOk())
        return { "Could not create the Mix undo history folder", {} };

    // No revision file is replaced or deleted before the new manifest is in place, so the old
    // manifest names only files that exist whenever the save stops early.
    for (const auto& revision : stack.getRevisions())
    {
        const auto file = revisionFileFor (historyFolder, revision.id);

        // An existing file is taken as already holding this revision's content, which holds only
        // while changed content gets a new id. With three revisions of which two are on disk, one
        // file is written.
        if (file.existsAsFile())
            continue;

        if (const auto error = writeMixDocumentFile (revision.document, file); error.isNotEmpty())
            return { error, {} };
    }

    // From here on the folder describes the new stack. An error returned before this point leaves
    // the previous manifest in charge, with at most some extra revision files that a later prune
    // removes.
    if (const auto error = writeMixHistoryManifest (historyFolder, stack); error.isNotEmpty())
        return { error, {} };

    // The result is kept instead of returned at once, because the history is already stored by now
    // and pruning should still run when the Mix file cannot be written.
    const auto projectionError = writeMixDocumentFile (stack.getCurrentDocument(), mixFile);
    // Pruning must follow the manifest: the files it deletes may still be named by the previous
    // one.
    const auto pruneNotice = pruneMixHistoryRevisions (historyFolder, stack);

    KeywiseMixSaveResult result;

    if (projectionError.isNotEmpty())
        result.notice = "The Mix undo history was saved, but its current document projection could not be updated: " + projectionError;

    appendNoticeLine (result.notice, pruneNotice);
    return result;
}

juce::String writeMixHistoryManifest (const juce::File& historyFolder, const KeywiseMixUndoStack& stack)
{
    const auto& revisions = stack.getRevisions();
    juce::Array<juce::var> listed;
    listed.ensureStorageAllocated ((int) revisions.size());

    for (const auto& revision : revisions)
    {
        // The var made from this pointer below takes shared ownership of the object, so nothing
        // deletes it by hand.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", revision.id);
        entry->setProperty ("action", revision.action);
        entry->setProperty ("timestampMilliseconds", revision.timestampMilliseconds);
        listed.add (juce::var (entry));
    }

    auto* manifest = new juce::DynamicObject();
    manifest->setProperty ("format", mixHistoryFormat);
    manifest->setProperty ("version", 1);
    // The stack must hold at least one revision and its cursor must index one of them. The current
    // revision is stored by id, not by position, and loading turns the id back into an index.
    manifest->setProperty ("currentRevisionId", revisions[(size_t) stack.getCursor()].id);
    manifest->setProperty ("revisions", std::move (listed));

    return writeJsonDocument (manifestFileFor (historyFolder), juce::var (manifest)).getErrorMessage();
}

juce::String pruneMixHistoryRevisions (const juce::File& historyFolder, const KeywiseMixUndoStack& stack)
{
    std::unordered_set<juce::String> kept;

    for (const auto& revision : stack.getRevisions())
        kept.insert (revision.id);

    juce::String notice;

    for (const auto& file : historyFolder.findChildFiles (juce::File::findFiles, false, "*.kwxmix"))
    {
        // The name without its extension is the revision id, so "abc.kwxmix" is kept when the
        // stack holds a revision "abc". Cutting at the last dot leaves earlier dots in the id
        // alone.
        if (kept.count (file.getFileName().upToLastOccurrenceOf (".", false, false)) != 0)
            continue;

        // A file that stays behind does no harm to loading, which reads only the ids in the
        // manifest, so the loop goes on to the next one.
        if (! file.deleteFile())
            appendNoticeLine (notice, "Could not remove obsolete Mix undo revision " + file.getFileName());
    }

    return notice;
}

bool loadMixHistory (const juce::File& historyFolder, KeywiseMixUndoStack& stack, juce::String& error)
{
    juce::var manifest;

    if (const auto read = readJsonDocumentFile (manifestFileFor (historyFolder), "Mix history manifest",
                                                mixHistoryFormat, manifest);
        read.failed())
    {
        error = read.getErrorMessage();
        return false;
    }

    const auto currentId = manifest["currentRevisionId"].toString();
    const auto* listed = manifest["revisions"].getArray();

    // A root or "revisions" value of the wrong type yields a null array here, so one test covers
    // missing, mistyped and empty lists.
    if (! isValidMixIdentifier (currentId) || listed == nullptr || listed->isEmpty())
    {
        error = "the history manifest is incomplete";
        return false;
    }

    std::vector<KeywiseMixRevision> revisions;
    std::unordered_set<juce::String> seen;
    // Stays -1 until the current id turns up in the list, which lets the check after the loop tell
    // "not listed" from index 0.
    int cursor = -1;
    revisions.reserve ((size_t) listed->size());

    for (const auto& element : *listed)
    {
        const auto id = element.isObject() ? element["id"].toString() : juce::String();

        // The id is checked before it becomes part of a file name. An element that is not an
        // object gives an empty id and is expected to fail here, and the set insertion rejects a
        // second use of the same id.
        if (! isValidMixIdentifier (id) || ! seen.insert (id).second)
        {
            error = "the history contains an invalid or duplicate revision";
            return false;
        }

        // The Mix file reader takes a missing file for an unsaved Mix and gives the default
        // document; a listed revision without its file is lost content, never a blank Mix.
        const auto file = revisionFileFor (historyFolder, id);

        if (! file.existsAsFile())
        {
            error = "revision " + id + " could not be loaded: " + file.getFullPathName() + " does not exist";
            return false;
        }

        auto read = readMixDocumentFile (file);

        if (! read.succeeded())
        {
            error = "revision " + id + " could not be loaded: " + read.error;
            return false;
        }

        KeywiseMixRevision revision;
        revision.id = id;
        // Action and timestamp are not checked: when absent they read as an empty text and 0, and
        // the revision still loads.
        revision.action = element["action"].toString();
        revision.timestampMilliseconds = (juce::int64) element["timestampMilliseconds"];
        revision.document = std::move (read.document);

        // Taken before the push, the size is the index this revision is about to get. For ids a,
        // b, c with b current, the cursor becomes 1.
        if (id == currentId)
            cursor = (int) revisions.size();

        revisions.push_back (std::move (revision));
    }

    if (cursor < 0)
    {
        error = "the current history revision is missing";
        return false;
    }

    // The only write to the caller's stack, placed after the last check so that a failed load
    // leaves it untouched.
    stack = KeywiseMixUndoStack (std::move (revisions), cursor);
    return true;
}

KeywiseMixHistoryResult openMixHistory (const juce::File& historyFolder, const juce::File& mixFile,
                                        const KeywiseMixDocument* document)
{
    KeywiseMixHistoryResult result;
    const auto manifest = manifestFileFor (historyFolder);

    // Without a manifest the folder counts as having no history, even if revision files lie in it.
    // The save below then prunes those the new stack does not name.
    if (! manifest.existsAsFile())
    {
        if (document == nullptr)
        {
            result.error = "The Mix document and its undo history are both unavailable";
            return result;
        }

        result.undoStack = KeywiseMixUndoStack (*document);
        const auto saved = saveMixHistory (historyFolder, mixFile, result.undoStack);
        // A failed first save is only a notice, since the stack in memory is complete and the Mix
        // can open with it.
        result.notice = saved.succeeded() ? saved.notice : "Could not initialize persistent Mix undo history: " + saved.error;
        return result;
    }

    juce::String loadError;

    if (loadMixHistory (historyFolder, result.undoStack, loadError))
    {
        const auto& current = result.undoStack.getCurrentDocument();

        // A publication attached after the history was last written reaches only the Mix file
        // when the save of the history failed; a newer Mix file brings it back.
        if (document != nullptr && document->sharing.publication != current.sharing.publication
            && mixFile.getLastModificationTime() >= manifest.getLastModificationTime())
        {
            // Only the publication is taken from the Mix file. Other differences are settled in
            // favour of the history by the rewrite further down.
            result.undoStack.setPublication (document->sharing.publication);
            const auto saved = saveMixHistory (historyFolder, mixFile, result.undoStack);
            result.notice = saved.succeeded() ? saved.notice
                                              : "Could not recover the Mix publication association from its current document: " + saved.error;
        }

        // Fetched again because setPublication may have changed what the stack's current document
        // is.
        const auto& repaired = result.undoStack.getCurrentDocument();

        // The comparison is with the document as it was read at opening, so after a recovered
        // publication the file may be written once more if other fields differed too.
        if (document == nullptr || repaired != *document)
            if (const auto error = writeMixDocumentFile (repaired, mixFile); error.isNotEmpty())
                appendNoticeLine (result.notice, "Could not repair the current Mix document from its undo history: " + error);

        return result;
    }

    if (document == nullptr)
    {
        result.error = "The Mix undo history could not be read and no current Mix document is available: " + loadError;
        return result;
    }

    result.undoStack = KeywiseMixUndoStack (*document);
    result.notice = "The Mix undo history could not be read; started a new history from the saved Mix: " + loadError;

    if (const auto asideError = setAsideUnreadableHistory (historyFolder); asideError.isNotEmpty())
    {
        // Saving now would prune the revisions of the unreadable history: the Mix opens in memory.
        result.notice << "\nCould not replace the invalid Mix undo history: " << asideError;
        return result;
    }

    const auto saved = saveMixHistory (historyFolder, mixFile, result.undoStack);

    // The notice already explains why a new history was started, so further findings are added as
    // extra lines and the opening still counts as successful.
    if (! saved.succeeded())
        result.notice << "\nCould not replace the invalid Mix undo history: " << saved.error;
    else if (saved.notice.isNotEmpty())
        result.notice << "\n"
                      << saved.notice;

    return result;
}

juce::String removeMixHistory (const juce::File& historyFolder)
{
    if (! historyFolder.exists())
        return {};

    // The folder is looked up again after the deletion, so success is reported only when it is
    // really gone.
    if (! historyFolder.deleteRecursively (false) || historyFolder.exists())
        return "Could not remove the deleted Mix's undo history";

    return {};
}

juce::File unreadableMixHistoryFolderFor (const juce::File& historyFolder)
{
    return historyFolder.getSiblingFile (historyFolder.getFileName() + "-unreadable");
}
