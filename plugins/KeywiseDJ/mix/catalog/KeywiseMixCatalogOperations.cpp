// The catalogue's operations on single Mixes: saving a history, switching, creating, renaming,
// deleting, importing and attaching a publication. Each writes the Mix it names first and
// "mixes.json" last, so that an interruption leaves a Mix that the next opening still finds.

#include "KeywiseMixCatalog.h"

#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixLocations.h"
#include "PluginRegularFile.h"

#include <algorithm>

namespace
{
KeywiseMixDocument makeBlankMix (const KeywiseMixSettings& settings)
{
    KeywiseMixDocument blank;
    blank.settings = settings;
    return blank;
}
} // namespace

// Clears what addMix stored when deleteMix has to take its replacement back; the entry itself is
// left for the caller to erase.
void KeywiseMixCatalog::discardMixFiles (const juce::String& mixId) const
{
    const auto historyFolder = mixHistoryFolderFor (folder, mixId);
    removeMixHistory (historyFolder);
    removeMixHistory (unreadableMixHistoryFolderFor (historyFolder));
    mixFileFor (folder, mixId).deleteFile();
}

// The checks come first, the disk second and the members last, so a refused or failed save leaves
// the entry and the undo stack in memory as they were. An error from the catalogue file only
// becomes a notice.
KeywiseMixSaveResult KeywiseMixCatalog::saveMix (const juce::String& mixId, KeywiseMixUndoStack stack,
                                                 const juce::String& leadingNotice)
{
    auto* entry = findEntry (mixId);

    if (entry == nullptr)
        return { "The selected mix no longer exists", leadingNotice };

    auto document = stack.getCurrentDocument();
    document.name = storedMixName (document.name);

    // The Mix's own entry is left out of the comparison, so it can keep its name or change only
    // the case, as from "warmup" to "Warmup".
    if (isMixNameTaken (entries, document.name, mixId))
        return { "Another mix is already named \"" + document.name + "\"", leadingNotice };

    const auto name = document.name;
    // The trimmed name goes back into the stack before the write, so the stored history and the
    // entry agree: " Set A " is saved as "Set A".
    stack.replaceCurrent (std::move (document));

    const auto saved = saveMixHistory (mixHistoryFolderFor (folder, mixId), mixFileFor (folder, mixId), stack);
    auto notice = leadingNotice;
    appendNoticeLine (notice, saved.notice);

    if (! saved.succeeded())
        return { saved.error, notice };

    const bool renamed = entry->name != name;
    entry->name = name;

    if (activeMixId == mixId)
        undoStack = std::move (stack);

    // The names are read from the Mix files, so a catalogue that missed a rename costs nothing.
    if (renamed)
    {
        // Sorting moves entries within the vector, so the entry pointer may refer to another Mix
        // from here on.
        sortEntries();
        appendNoticeLine (notice, writeCatalogFile());
    }

    return { {}, notice };
}

// Opens the target before changing any member, so a Mix that cannot be opened leaves the present
// one active. The Mix being left is not saved here; the worker's execute does that first.
KeywiseMixCatalogResult KeywiseMixCatalog::switchToMix (const juce::String& mixId)
{
    if (findEntry (mixId) == nullptr)
        return makeResult ("The selected mix no longer exists", {});

    auto opened = openMix (mixId);

    if (opened.error.isNotEmpty())
        return makeResult (opened.error, {});

    activeMixId = mixId;
    undoStack = std::move (opened.undoStack);
    // The name in the document just opened counts over the one listed so far, and a different name
    // may change the order.
    findEntry (mixId)->name = undoStack.getCurrentDocument().name;
    sortEntries();

    auto notice = opened.notice;
    appendNoticeLine (notice, writeCatalogFile());
    return makeResult ({}, notice);
}

KeywiseMixCatalogResult KeywiseMixCatalog::createMix (KeywiseMixDocument document)
{
    // Cleared before anything is stored, so a duplicate or an import never shares the publication
    // of the Mix it came from.
    document.sharing.publication = {};
    auto added = addMix (std::move (document), {});

    if (added.error.isNotEmpty())
        return makeResult (added.error, {});

    activeMixId = added.id;
    undoStack = std::move (added.undoStack);
    sortEntries();
    return makeResult ({}, writeCatalogFile());
}

KeywiseMixCatalogResult KeywiseMixCatalog::createNamedMix (const juce::String& name)
{
    KeywiseMixDocument blank;
    blank.name = name;
    return createMix (std::move (blank));
}

// Blank names are refused here because saveMix would turn one into "Untitled Mix" instead of
// failing.
KeywiseMixCatalogResult KeywiseMixCatalog::renameMix (const juce::String& mixId, KeywiseMixUndoStack stack)
{
    if (stack.getCurrentDocument().name.trim().isEmpty())
        return makeResult ("A mix requires a name", {});

    const auto saved = saveMix (mixId, std::move (stack));
    return makeResult (saved.error, saved.notice);
}

// Builds on the history read from disk, not on the stack in memory. For the active Mix, saveMix
// then puts this history in place of that stack.
KeywiseMixCatalogResult KeywiseMixCatalog::renameMixDocument (const juce::String& mixId, KeywiseMixDocument document)
{
    document.name = document.name.trim();

    if (document.name.isEmpty())
        return makeResult ("A mix requires a name", {});

    auto opened = openMix (mixId);

    if (opened.error.isNotEmpty())
        return makeResult (opened.error, opened.notice);

    opened.undoStack.push ("Rename Mix", std::move (document));
    const auto saved = saveMix (mixId, std::move (opened.undoStack), opened.notice);
    return makeResult (saved.error, saved.notice);
}

KeywiseMixSaveResult KeywiseMixCatalog::replaceCurrentDocument (const juce::String& mixId, KeywiseMixDocument document)
{
    auto opened = openMix (mixId);

    if (opened.error.isNotEmpty())
        return { opened.error, opened.notice };

    opened.undoStack.replaceCurrent (std::move (document));
    return saveMix (mixId, std::move (opened.undoStack), opened.notice);
}

KeywiseMixSaveResult KeywiseMixCatalog::storePublicationAssociation (const juce::String& mixId,
                                                                     const KeywiseMixPublicationState& publication)
{
    auto opened = openMix (mixId);

    if (opened.error.isNotEmpty())
        return { opened.error, opened.notice };

    // A false return from setPublication counts as success without a write; notices from the
    // opening are still passed on.
    if (! opened.undoStack.setPublication (publication))
        return { {}, opened.notice };

    return saveMix (mixId, std::move (opened.undoStack), opened.notice);
}

// Makes the next Mix ready before deleting anything, and changes the active Mix only once the old
// history and file are gone. The neighbour becomes active even when the deleted Mix was not the
// active one.
KeywiseMixCatalogResult KeywiseMixCatalog::deleteMix (const juce::String& mixId, const KeywiseMixSettings& settings)
{
    if (findEntry (mixId) == nullptr)
        return makeResult ("The selected mix no longer exists", {});

    juce::String nextId;
    juce::String replacementId;
    KeywiseMixUndoStack nextStack;
    juce::String notice;

    if (entries.size() < 2)
    {
        // The name check ignores the Mix being deleted, so its replacement may take its name.
        auto added = addMix (makeBlankMix (settings), mixId);

        if (added.error.isNotEmpty())
            return makeResult ("Could not create a replacement mix: " + added.error, {});

        nextId = replacementId = added.id;
        nextStack = std::move (added.undoStack);
    }
    else
    {
        const auto position = (size_t) std::distance (entries.data(), findEntry (mixId));
        // Takes the following Mix, or the previous one at the end of the list: of three entries,
        // deleting position 1 opens 2, and deleting position 2 opens 1. With at least two entries,
        // position - 1 cannot wrap below zero.
        const auto& next = entries[position + 1 < entries.size() ? position + 1 : position - 1];
        auto opened = openMix (next.id);

        if (opened.error.isNotEmpty())
            return makeResult ("Could not open the neighboring mix before deleting this one: " + opened.error, {});

        // Copied now, because the erase below shifts the entries that next refers to.
        nextId = next.id;
        nextStack = std::move (opened.undoStack);
        notice = opened.notice;
    }

    // Without this, a failed deletion of the only Mix would leave a second, blank one in the list
    // and on disk. An empty replacementId means that a neighbour was opened and nothing was added.
    const auto discardReplacementMix = [this, &replacementId] {
        if (replacementId.isEmpty())
            return;

        discardMixFiles (replacementId);
        entries.erase (std::remove_if (entries.begin(), entries.end(),
                                       [&] (const KeywiseMixCatalogEntry& entry) { return entry.id == replacementId; }),
                       entries.end());
    };

    const auto historyFolder = mixHistoryFolderFor (folder, mixId);

    // The history goes first; if it cannot be removed, the Mix file is not touched and the entry
    // stays.
    if (const auto error = removeMixHistory (historyFolder); error.isNotEmpty())
    {
        discardReplacementMix();
        return makeResult (error, {});
    }

    // deleteFile also returns true for a file that does not exist, so a missing Mix file does not
    // stop the deletion.
    if (const auto mixFile = mixFileFor (folder, mixId); ! mixFile.deleteFile())
    {
        // With its history gone, opening the Mix starts a new one from the Mix file that stayed.
        const auto reopened = openMix (mixId);
        discardReplacementMix();
        return makeResult ("Could not delete the saved mix file",
                           reopened.error.isEmpty() ? juce::String ("The Mix was kept, but its previous undo history could not be restored")
                                                    : reopened.error);
    }

    // An unreadable history that an earlier opening set aside goes with its Mix.
    removeMixHistory (unreadableMixHistoryFolderFor (historyFolder));

    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [&] (const KeywiseMixCatalogEntry& entry) { return entry.id == mixId; }),
                   entries.end());
    activeMixId = nextId;
    undoStack = std::move (nextStack);
    sortEntries();
    appendNoticeLine (notice, writeCatalogFile());
    return makeResult ({}, notice);
}

KeywiseMixCatalogResult KeywiseMixCatalog::importMix (const juce::File& file)
{
    // The Mix file reader takes a missing file for an unsaved Mix; an import of it would add a
    // blank Mix and report success.
    if (! isRegularFile (file))
        return makeResult ("There is no Mix file at " + file.getFullPathName(), {});

    auto read = readMixDocumentFile (file);

    if (! read.succeeded())
        return makeResult (read.error, {});

    // createMix makes the import active and gives it a free name, so a second import of "Set"
    // becomes "Set 2".
    return createMix (std::move (read.document));
}
