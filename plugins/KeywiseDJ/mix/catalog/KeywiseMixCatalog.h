#pragma once

#include "KeywiseMixHistory.h"

#include <vector>

/** One named Mix as the catalogue lists it. */
struct KeywiseMixCatalogEntry
{
    juce::String id;
    juce::String name;

    bool operator== (const KeywiseMixCatalogEntry& other) const { return id == other.id && name == other.name; }
    bool operator!= (const KeywiseMixCatalogEntry& other) const { return ! operator== (other); }
};

/** What the Mix page shows after a catalogue operation: copies of the entries in order, the active
    Mix id, its current document and its undo stack. */
struct KeywiseMixCatalogSnapshot
{
    std::vector<KeywiseMixCatalogEntry> entries;
    juce::String activeMixId;
    KeywiseMixDocument document;
    KeywiseMixUndoStack undoStack;
};

/** The catalogue as it stands after an operation, whether it succeeded or not, with the error (empty
    on success) and the notices, one per line. */
struct KeywiseMixCatalogResult
{
    KeywiseMixCatalogSnapshot snapshot;
    juce::String error;
    juce::String notice;

    bool succeeded() const noexcept { return error.isEmpty(); }
};

/** The application's named Mixes on disk: the catalogue file "mixes.json" (the entries and the active
    Mix), one Mix file per Mix in "mixes" and one undo history per Mix in "mix-history". Each Mix is
    stored twice: its history is the authority, its Mix file the projection of the current revision
    that other readers and the recovery use; the names shown always come from the Mix documents.
    Opening repairs what an interruption or a damaged file left behind without ever giving up a Mix
    that either of its two stores still holds.

    Not locked: the Mix document worker owns it and calls it on its thread only, one operation at a
    time, and assumes it is the only writer of its folder.
*/
class KeywiseMixCatalog
{
public:
    /** An empty folder means the application-data folder. */
    explicit KeywiseMixCatalog (const juce::File& folder = {});

    /** Loads or recovers the catalogue and opens the active Mix with its history; an empty store gets
        one "Untitled Mix" with the settings. */
    KeywiseMixCatalogResult open (const KeywiseMixSettings& settings);

    /** Stores the stack as the Mix's history (the active Mix or any other, by its id): the name
        trimmed, never one another Mix has. The leading notice begins the result's notice. */
    KeywiseMixSaveResult saveMix (const juce::String& mixId, KeywiseMixUndoStack undoStack,
                                  const juce::String& leadingNotice = {});
    KeywiseMixCatalogResult switchToMix (const juce::String& mixId);

    /** Adds the document as a new active Mix under a new id and a name no other Mix has, without its
        publication association. */
    KeywiseMixCatalogResult createMix (KeywiseMixDocument document);
    /** A blank Mix with the built-in default settings. */
    KeywiseMixCatalogResult createNamedMix (const juce::String& name);

    /** Saves the stack, whose current document carries the new name. */
    KeywiseMixCatalogResult renameMix (const juce::String& mixId, KeywiseMixUndoStack undoStack);
    /** Records the renamed document as a "Rename Mix" revision of the stored history and saves it. */
    KeywiseMixCatalogResult renameMixDocument (const juce::String& mixId, KeywiseMixDocument document);
    /** Puts the document into the stored history's current revision, without a new undo step. */
    KeywiseMixSaveResult replaceCurrentDocument (const juce::String& mixId, KeywiseMixDocument document);
    /** Stores the publication in every revision of the Mix's stored history. */
    KeywiseMixSaveResult storePublicationAssociation (const juce::String& mixId,
                                                      const KeywiseMixPublicationState& publication);

    /** Deletes the Mix and makes its neighbour active, or a new blank Mix with the settings when it
        was the only one. */
    KeywiseMixCatalogResult deleteMix (const juce::String& mixId, const KeywiseMixSettings& settings);

    /** Adds the Mix file's document as a new active Mix. */
    KeywiseMixCatalogResult importMix (const juce::File& file);

    const juce::File& getFolder() const noexcept { return folder; }
    const std::vector<KeywiseMixCatalogEntry>& getEntries() const noexcept { return entries; }
    const juce::String& getActiveMixId() const noexcept { return activeMixId; }
    const KeywiseMixUndoStack& getUndoStack() const noexcept { return undoStack; }

private:
    struct AddedMix
    {
        juce::String error;
        juce::String id;
        KeywiseMixUndoStack undoStack;
    };

    KeywiseMixHistoryResult openMix (const juce::String& mixId) const;
    AddedMix addMix (KeywiseMixDocument document, const juce::String& exceptId);
    bool addLoadedEntry (const juce::String& mixId, const juce::String& prefix, juce::StringArray& notices);
    juce::String newMixId() const;
    juce::String readCatalogFile (juce::StringArray& notices);
    void recoverUncataloguedMixes (juce::StringArray& notices);
    juce::String writeCatalogFile() const;
    KeywiseMixCatalogResult makeResult (const juce::String& error, const juce::String& notice) const;

    KeywiseMixCatalogEntry* findEntry (const juce::String& mixId);
    void sortEntries();
    /** Removes the Mix's history, the history set aside for it and its Mix file, ignoring failures. */
    void discardMixFiles (const juce::String& mixId) const;

    juce::File folder;
    std::vector<KeywiseMixCatalogEntry> entries; // sorted again after every change of names or membership
    juce::String activeMixId;
    KeywiseMixUndoStack undoStack; // of the active Mix
};

/** The name as the catalogue stores it: trimmed, "Untitled Mix" when blank. */
juce::String storedMixName (const juce::String& name);

/** By name in natural order ignoring case (numbers inside names by value), ties by id. */
void sortMixCatalogEntries (std::vector<KeywiseMixCatalogEntry>& entries);

/** Whether an entry other than exceptId has the trimmed name, ignoring case. */
bool isMixNameTaken (const std::vector<KeywiseMixCatalogEntry>& entries, const juce::String& name,
                     const juce::String& exceptId);

/** The document's trimmed name ("Untitled Mix" when blank), or the first of name + " 2", " 3", ...
    that no entry other than exceptId has. */
juce::String makeUniqueMixName (const std::vector<KeywiseMixCatalogEntry>& entries, const KeywiseMixDocument& document,
                                const juce::String& exceptId);

/** Writes a copy of the document without its publication association; the catalogue is not touched. */
KeywiseMixSaveResult exportMixDocument (const KeywiseMixDocument& document, const juce::File& file);

/** The catalogue file's format identifier. */
inline constexpr const char* mixCatalogFormat = "velqo-keywise-dj-mix-catalog";
