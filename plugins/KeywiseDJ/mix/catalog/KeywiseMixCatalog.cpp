/*
 * Keeps a folder's list of Mixes, with the active Mix and its undo stack in memory. Opening reads
 * mixes.json, adds Mixes found on disk that it lacks, creates a blank one if there are none, then
 * opens the last active Mix or another that loads and writes the list back. The content of a Mix
 * lives in its own file and history folder, so the names in the list are taken from there and not
 * from mixes.json. The free functions keep names trimmed, distinct and in a fixed order.
 */
#include "KeywiseMixCatalog.h"

#include "KeywiseJsonDocument.h"
#include "KeywiseMixDocumentJson.h"
#include "KeywiseMixIdentifier.h"
#include "KeywiseMixLocations.h"
#include "KeywisePathKeys.h"
#include "PluginCommandLine.h"
#include "PluginRegularFile.h"

#include <algorithm>

// A name that is empty or only spaces becomes "Untitled Mix".
juce::String storedMixName (const juce::String& name)
{
    const auto trimmed = name.trim();
    return trimmed.isEmpty() ? juce::String ("Untitled Mix") : trimmed;
}

// Ignores case and outer spaces in the name asked for. The entry with exceptId is passed over, so
// a Mix does not collide with its own name.
bool isMixNameTaken (const std::vector<KeywiseMixCatalogEntry>& entries, const juce::String& name,
                     const juce::String& exceptId)
{
    const auto trimmed = name.trim();

    return std::any_of (entries.begin(), entries.end(), [&] (const KeywiseMixCatalogEntry& entry) {
        return entry.id != exceptId && entry.name.compareIgnoreCase (trimmed) == 0;
    });
}

juce::String makeUniqueMixName (const std::vector<KeywiseMixCatalogEntry>& entries, const KeywiseMixDocument& document,
                                const juce::String& exceptId)
{
    const auto base = storedMixName (document.name);

    if (! isMixNameTaken (entries, base, exceptId))
        return base;

    // Counts up from 2 until a name is free: with "Set" and "set 2" taken, "Set" becomes "Set 3".
    // It ends because the list is finite.
    for (int number = 2;; ++number)
        if (const auto candidate = base + " " + juce::String (number); ! isMixNameTaken (entries, candidate, exceptId))
            return candidate;
}

KeywiseMixSaveResult exportMixDocument (const KeywiseMixDocument& document, const juce::File& file)
{
    // The publication is cleared on a copy, so the exported file goes without it while the
    // caller's document keeps it.
    auto copy = document;
    copy.sharing.publication = {};
    return { writeMixDocumentFile (copy, file), {} };
}

// Only chooses the folder, with the application data folder standing in for an empty path; open
// does the loading.
KeywiseMixCatalog::KeywiseMixCatalog (const juce::File& catalogFolder)
    : folder (catalogFolder == juce::File() ? getAppDataDirectory() : catalogFolder)
{
}

// The pointer leads into the entries: adding one may invalidate it, and sorting may put another
// Mix in its place. Null when the id is not listed.
KeywiseMixCatalogEntry* KeywiseMixCatalog::findEntry (const juce::String& mixId)
{
    const auto found = std::find_if (entries.begin(), entries.end(),
                                     [&] (const KeywiseMixCatalogEntry& entry) { return entry.id == mixId; });
    return found != entries.end() ? &*found : nullptr;
}

void sortMixCatalogEntries (std::vector<KeywiseMixCatalogEntry>& entries)
{
    std::sort (entries.begin(), entries.end(), [] (const KeywiseMixCatalogEntry& a, const KeywiseMixCatalogEntry& b) {
        // Natural order without regard to case puts "Mix 2" before "Mix 10".
        if (const auto byName = a.name.compareNatural (b.name, false); byName != 0)
            return byName < 0;

        // std::sort does not keep the order of equal elements, so the id settles it for equal
        // names.
        return a.id.compare (b.id) < 0;
    });
}

void KeywiseMixCatalog::sortEntries()
{
    sortMixCatalogEntries (entries);
}

juce::String KeywiseMixCatalog::newMixId() const
{
    for (;;)
    {
        const auto id = makeRandomIdentifier();
        const auto taken = std::any_of (entries.begin(), entries.end(),
                                        [&] (const KeywiseMixCatalogEntry& entry) { return entry.id == id; });

        // The disk is checked as well as the list, since a Mix file may lie there uncatalogued and
        // would be overwritten by a new Mix with its id.
        if (! taken && ! mixFileFor (folder, id).exists())
            return id;
    }
}

KeywiseMixHistoryResult KeywiseMixCatalog::openMix (const juce::String& mixId) const
{
    const auto mixFile = mixFileFor (folder, mixId);
    const auto historyFolder = mixHistoryFolderFor (folder, mixId);

    // A Mix file that is not there is no document: only the history can then tell what the Mix
    // holds, and a Mix with neither is gone (a delete stopped before its catalogue was written).
    if (! mixFile.existsAsFile())
        return openMixHistory (historyFolder, mixFile, nullptr);

    const auto read = readMixDocumentFile (mixFile);
    // Null tells the history that the file gave no document, so that it has to supply one itself.
    auto opened = openMixHistory (historyFolder, mixFile, read.succeeded() ? &read.document : nullptr);

    if (read.succeeded())
        return opened;

    if (opened.error.isNotEmpty())
    {
        // Neither source gave a usable Mix, so the result carries an empty stack and both
        // messages, the history's first.
        opened.undoStack = KeywiseMixUndoStack();
        opened.error << "\n"
                     << read.error;
        return opened;
    }

    // The history opened although the file did not. This is a success with a notice, and what the
    // history itself had to say follows on the next line.
    auto notice = "Recovered the current Mix document from its undo history after it could not be read: " + read.error;

    if (opened.notice.isNotEmpty())
        notice << "\n"
               << opened.notice;

    opened.notice = notice;
    return opened;
}

KeywiseMixCatalog::AddedMix KeywiseMixCatalog::addMix (KeywiseMixDocument document, const juce::String& exceptId)
{
    // Made unique before the undo stack takes the document, so that the first state already bears
    // the final name.
    document.name = makeUniqueMixName (entries, document, exceptId);
    // Copied now because the document is moved into the undo stack below, and the entry still
    // needs its name.
    const auto name = document.name;

    AddedMix added;
    const auto id = newMixId();
    added.undoStack = KeywiseMixUndoStack (std::move (document));

    // The Mix file before the history: a creation cut part way then leaves a Mix that the next
    // opening recovers from uncatalogued storage, never a history folder without a manifest or a
    // Mix file, which no opening can read or ever removes. The history's save writes the file
    // again and reports what this write may have failed at.
    writeMixDocumentFile (added.undoStack.getCurrentDocument(), mixFileFor (folder, id));

    if (const auto saved = saveMixHistory (mixHistoryFolderFor (folder, id), mixFileFor (folder, id), added.undoStack);
        ! saved.succeeded())
    {
        // Removes the Mix file written above, so that a failed creation is not recovered as a Mix
        // at the next opening. The returned id stays empty.
        discardMixFiles (id);
        added.error = saved.error;
        return added;
    }

    added.id = id;
    // Listed only after the save succeeded. The list is neither sorted nor written here; that is
    // left to the caller.
    entries.push_back ({ id, name });
    return added;
}

bool KeywiseMixCatalog::addLoadedEntry (const juce::String& mixId, const juce::String& prefix, juce::StringArray& notices)
{
    // Opens the Mix with its history, so one whose file is damaged can still be listed, under the
    // name its current document holds.
    const auto opened = openMix (mixId);

    if (opened.error.isNotEmpty())
    {
        notices.add (prefix + ": " + opened.error);
        return false;
    }

    entries.push_back ({ mixId, opened.undoStack.getCurrentDocument().name });

    if (opened.notice.isNotEmpty())
        notices.add (opened.notice);

    return true;
}

// Fills the entries and returns the id of the Mix last active, empty when it is not known. Trouble
// becomes a notice and not an error, because the Mixes can still be found on disk.
juce::String KeywiseMixCatalog::readCatalogFile (juce::StringArray& notices)
{
    const auto file = folder.getChildFile ("mixes.json");

    // No catalogue yet is a normal start and gives no notice.
    if (! file.existsAsFile())
        return {};

    juce::var root;

    if (readJsonDocumentFile (file, "Mix catalog", mixCatalogFormat, root).failed())
    {
        notices.add ("The mix catalog could not be read; recovered valid mix files from disk");
        return {};
    }

    const auto activeId = root["activeMixId"].toString();
    const auto* listed = root["entries"].getArray();

    if (listed == nullptr)
    {
        notices.add ("The mix catalog has no valid entry list; recovered valid mix files from disk");
        // The id is still of use: recovery may list that Mix again, and open then selects it.
        return activeId;
    }

    for (const auto& element : *listed)
    {
        const auto id = element.isObject() ? element["id"].toString() : juce::String();

        // Invalid and repeated ids are passed over without a notice; the first mention of an id
        // counts.
        if (! isValidMixIdentifier (id) || findEntry (id) != nullptr)
            continue;

        // The names come from the Mix files; a Mix whose file is missing or damaged may still open
        // from its history.
        if (const auto mixFile = mixFileFor (folder, id); mixFile.existsAsFile())
        {
            // The quick way: a readable Mix file gives the name without its history being opened.
            if (const auto read = readMixDocumentFile (mixFile); read.succeeded())
            {
                entries.push_back ({ id, read.document.name });
                continue;
            }
        }

        addLoadedEntry (id, "Could not load cataloged mix " + id, notices);
    }

    return activeId;
}

void KeywiseMixCatalog::recoverUncataloguedMixes (juce::StringArray& notices)
{
    auto candidates = folder.getChildFile ("mixes").findChildFiles (juce::File::findFiles, false, "*.kwxmix");
    // History folders count too, since a Mix whose file is gone may still open from its history.
    candidates.addArray (folder.getChildFile ("mix-history").findChildFiles (juce::File::findDirectories, false));

    for (const auto& candidate : candidates)
    {
        // Takes the extension off a file name; a folder name without a dot stays whole. Both forms
        // thus give the same id.
        const auto id = candidate.getFileName().upToLastOccurrenceOf (".", false, false);

        // Also keeps a Mix that has both a file and a history folder from being listed twice: the
        // file comes first, and the folder then finds its entry.
        if (! isValidMixIdentifier (id) || findEntry (id) != nullptr)
            continue;

        if (addLoadedEntry (id, "Could not recover Mix " + id, notices))
            notices.add ("Recovered mix \"" + findEntry (id)->name + "\" from uncatalogued storage");
    }
}

juce::String KeywiseMixCatalog::writeCatalogFile() const
{
    juce::Array<juce::var> listed;
    listed.ensureStorageAllocated ((int) entries.size());

    for (const auto& entry : entries)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", entry.id);
        object->setProperty ("name", entry.name);
        listed.add (juce::var (object));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("format", mixCatalogFormat);
    root->setProperty ("version", 1);
    root->setProperty ("activeMixId", activeMixId);
    root->setProperty ("entries", std::move (listed));

    // The message is empty on success, which is how open tells whether the write failed.
    return writeJsonDocument (folder.getChildFile ("mixes.json"), juce::var (root)).getErrorMessage();
}

KeywiseMixCatalogResult KeywiseMixCatalog::makeResult (const juce::String& error, const juce::String& notice) const
{
    KeywiseMixCatalogResult result;
    result.snapshot.entries = entries;
    result.snapshot.activeMixId = activeMixId;
    result.snapshot.document = undoStack.getCurrentDocument();
    result.snapshot.undoStack = undoStack;
    result.error = error;
    result.notice = notice;
    return result;
}

KeywiseMixCatalogResult KeywiseMixCatalog::open (const KeywiseMixSettings& settings)
{
    // Starts from nothing, so a second call does not mix old entries or an old undo stack into
    // what it reads.
    entries.clear();
    activeMixId.clear();
    undoStack = KeywiseMixUndoStack();
    juce::StringArray notices;

    auto activeId = readCatalogFile (notices);
    recoverUncataloguedMixes (notices);

    if (entries.empty())
    {
        KeywiseMixDocument blank;
        // The given settings go only into this first blank Mix; Mixes that were found keep their
        // own.
        blank.settings = settings;
        const auto added = addMix (std::move (blank), {});

        if (added.error.isNotEmpty())
        {
            // A fresh id that names no entry: a later save of it fails plainly.
            activeMixId = newMixId();
            return makeResult (added.error, notices.joinIntoString ("\n"));
        }

        activeId = added.id;
    }

    // Sorted before the choice, so that the fallback below is the first Mix by name.
    sortEntries();

    const auto* candidate = findEntry (activeId);

    // The last active id may be empty, or name a Mix that did not load. The list cannot be empty
    // here, so front exists.
    if (candidate == nullptr)
        candidate = &entries.front();

    auto candidateId = candidate->id;
    auto opened = openMix (candidateId);

    if (opened.error.isNotEmpty())
    {
        // Kept so that, when no other Mix opens either, the error reported is that of the Mix
        // chosen first.
        const auto firstError = opened.error;
        bool found = false;

        for (const auto& entry : entries)
        {
            if (entry.id == candidateId)
                continue;

            if (auto other = openMix (entry.id); other.error.isEmpty())
            {
                notices.add ("The previously selected mix could not be loaded; opened " + other.undoStack.getCurrentDocument().name + " instead");
                candidateId = entry.id;
                opened = std::move (other);
                found = true;
                break;
            }
        }

        // The entries are returned without an active Mix, and mixes.json stays as it was.
        if (! found)
            return makeResult (firstError, notices.joinIntoString ("\n"));
    }

    activeMixId = candidateId;
    undoStack = std::move (opened.undoStack);

    if (opened.notice.isNotEmpty())
        notices.add (opened.notice);

    // The opened document may bear another name than the entry, for instance when it came from the
    // history, so the entry follows it and the list is sorted again.
    findEntry (activeMixId)->name = undoStack.getCurrentDocument().name;
    sortEntries();

    // The Mix is open by now, so a catalogue that cannot be written is only a notice.
    if (const auto error = writeCatalogFile(); error.isNotEmpty())
        notices.add (error);

    return makeResult ({}, notices.joinIntoString ("\n"));
}
