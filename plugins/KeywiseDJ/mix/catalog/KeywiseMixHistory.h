#pragma once

// The persistent undo history of one catalogued Mix: a folder with the manifest "history.json" and
// one Mix file per revision, named by the revision id. Revision files are written once and never
// rewritten (new content always gets a new id), so a save writes only what is new, the manifest
// and the Mix file. The history is the authority for the Mix's content; the Mix file in "mixes" is
// its projection, rewritten from the history whenever an opening finds the two apart. Only the
// Mix document worker's thread calls these functions.

#include "KeywiseMixUndoStack.h"

/** What storing one Mix gives back: the error (empty on success) and the findings that did not stop
    it, one per line. */
struct KeywiseMixSaveResult
{
    juce::String error;
    juce::String notice;

    bool succeeded() const noexcept { return error.isEmpty(); }
};

/** An opened history: the undo stack, the error (empty when the Mix opened) and the notices. */
struct KeywiseMixHistoryResult
{
    KeywiseMixUndoStack undoStack;
    juce::String error;
    juce::String notice;
};

/** Adds the line to the notice text, on a line of its own; an empty line adds nothing. */
void appendNoticeLine (juce::String& notice, const juce::String& line);

/** The manifest's format identifier. */
inline constexpr const char* mixHistoryFormat = "velqo-keywise-dj-mix-history";

/** Writes the missing revision files, then the manifest, then the document at the cursor to the Mix
    file, then removes revision files the stack no longer holds. A failed Mix file is only a notice:
    the history stays the authority. */
KeywiseMixSaveResult saveMixHistory (const juce::File& historyFolder, const juce::File& mixFile,
                                     const KeywiseMixUndoStack& stack);

/** Reads the manifest and every revision it lists; false with a sentence fragment when anything is
    missing, damaged or inconsistent (stack is then left as it was). */
bool loadMixHistory (const juce::File& historyFolder, KeywiseMixUndoStack& stack, juce::String& error);

/** Opens the history of a Mix whose Mix file read as document (null when the file is missing or
    could not be read), repairing what it can: a missing manifest starts a history from the document,
    a Mix file that differs from the history is rewritten, a newer Mix file's publication is taken
    over, and an unreadable history is set aside (the latest one per Mix is kept) before a new one
    starts from the document. Without a document nothing is ever written over a history. */
KeywiseMixHistoryResult openMixHistory (const juce::File& historyFolder, const juce::File& mixFile,
                                        const KeywiseMixDocument* document);

/** The manifest of the stack, through a temporary file; the error text, empty on success. */
juce::String writeMixHistoryManifest (const juce::File& historyFolder, const KeywiseMixUndoStack& stack);

/** Deletes the folder's revision files that no revision of the stack names; one notice line per file
    that could not be deleted. */
juce::String pruneMixHistoryRevisions (const juce::File& historyFolder, const KeywiseMixUndoStack& stack);

/** Deletes the folder and everything in it without following links; a missing folder counts as
    removed. The error text, empty on success. */
juce::String removeMixHistory (const juce::File& historyFolder);

/** Where an unreadable history of the folder is kept: a sibling that no Mix id can name, so that the
    recovery of uncatalogued Mixes never takes it for a Mix. */
juce::File unreadableMixHistoryFolderFor (const juce::File& historyFolder);
