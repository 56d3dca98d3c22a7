/*
 * Carries out the operations on saved Mixes: open, create, duplicate, rename, delete, import and
 * export, plus playlist import and export. Control enters from the catalog browser or the popup
 * menu, passes through a host prompt or file chooser where one is needed, and ends in a request to
 * the document worker. The request's sequence number goes to awaitDocumentWorker, which has the
 * host wait for the result. Documents, undo stack and catalog belong to the host and are read
 * afresh when a prompt is answered. Playlist export differs: it writes its file directly and uses
 * no worker.
 */
#include "KeywiseMixFileActions.h"

#include "KeywiseMixDocumentWorker.h"

namespace
{
// Numbering starts at 1 because JUCE reserves 0 for a menu closed without a choice.
enum MenuItem
{
    newMixItem = 1,
    duplicateItem,
    renameItem,
    deleteItem,
    importMixItem,
    exportMixItem,
    importPlaylistItem,
    exportPlaylistItem
};

const juce::String mixExtension { ".kwxmix" }, playlistExtension { ".m3u" };

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}
} // namespace

// The callbacks given to the host capture this object, so it must still exist whenever one of them
// runs.
KeywiseMixFileActions::KeywiseMixFileActions (Host& h) : host (h) {}

//==============================================================================
PluginCatalogBrowser::Options KeywiseMixFileActions::getMixBrowserOptions()
{
    PluginCatalogBrowser::Options options;
    options.title = "Mixes";
    options.searchHint = "Search Mixes";
    options.openButtonText = "Open Mix";
    options.emptyText = "No saved Mixes";
    return options;
}

// Keeps the catalog's order and marks the entry whose id equals activeId. With an activeId that
// matches no entry, no item is marked as current.
std::vector<PluginCatalogBrowser::Item> KeywiseMixFileActions::makeMixBrowserItems (const std::vector<KeywiseMixCatalogEntry>& entries,
                                                                                    const juce::String& activeId)
{
    std::vector<PluginCatalogBrowser::Item> items;

    for (const auto& entry : entries)
    {
        PluginCatalogBrowser::Item item;
        item.id = entry.id;
        item.title = entry.name;
        item.category = "Mixes";
        item.isCurrent = entry.id == activeId;
        item.detail = item.isCurrent ? "Active document" : "Auto-saved document";
        item.description = "Owns its tracklist, planning settings, exclusions, and transition-profile snapshot.";
        items.push_back (std::move (item));
    }

    return items;
}

void KeywiseMixFileActions::showMixBrowser()
{
    if (host.isBusy())
        return;

    // The items are built once, when the browser opens, while the actions are worked out again for
    // whichever id is passed in. The last callback drops the selected id, because the actions run
    // on the host's active Mix and not on the selected row.
    host.showCatalogBrowser (
        getMixBrowserOptions(), makeMixBrowserItems (host.getMixCatalogEntries(), host.getActiveMixId()),
        host.getActiveMixId(),
        [this] (const juce::String& id) { openMix (id); },
        [this] (const juce::String& id) { return getMixBrowserActions (id); },
        [this] (const juce::String& actionId, const juce::String&) { runBrowserAction (actionId); });
}

std::vector<PluginCatalogBrowser::Action> KeywiseMixFileActions::getMixBrowserActions (const juce::String& selectedId) const
{
    return makeMixBrowserActions (selectedId, host.getActiveMixId());
}

std::vector<PluginCatalogBrowser::Action> KeywiseMixFileActions::makeMixBrowserActions (const juce::String& selectedId,
                                                                                        const juce::String& activeMixId)
{
    // Duplicate, rename, delete and export carry this flag because their handlers work on the
    // active Mix, whatever is selected. With "b" active and "a" selected it is false for those
    // four, while new and import stay true.
    const bool active = selectedId == activeMixId;

    return {
        { "new", "New Mix...", true, false, false, {} },
        { "duplicate", "Duplicate Current Mix...", active, true, false, {} },
        { "rename", "Rename Current Mix...", active, true, false, {} },
        { "delete", "Delete Current Mix...", active, true, false, {} },
        { "import", "Import Mix...", true, false, true, {} },
        { "export", "Export Current Mix...", active, true, false, {} },
    };
}

// Does nothing for an id the catalog no longer lists, for the Mix that is already active, or while
// the host is busy.
void KeywiseMixFileActions::openMix (const juce::String& mixId)
{
    const auto& entries = host.getMixCatalogEntries();
    const bool known = std::any_of (entries.begin(), entries.end(), [&] (const auto& e) { return e.id == mixId; });

    if (host.isBusy() || ! known || mixId == host.getActiveMixId())
        return;

    // Comes after the checks, so a refused request leaves the host untouched, and before the undo
    // stack is read, so anything it changes there is part of the request. The other operations
    // keep the same order.
    host.setTargetTrackCount();
    auto* worker = host.getDocumentWorker();
    // Without a worker the sequence is 0, which awaitDocumentWorker treats as a request that was
    // not accepted.
    awaitDocumentWorker (worker != nullptr ? worker->requestSwitch (host.getActiveMixId(), host.getUndoStack(), mixId) : 0);
}

// The strings must match the ids set in makeMixBrowserActions; an unknown id is ignored.
void KeywiseMixFileActions::runBrowserAction (const juce::String& actionId)
{
    if (actionId == "new")
        createNewMix();
    else if (actionId == "duplicate")
        duplicateCurrentMix();
    else if (actionId == "rename")
        renameCurrentMix();
    else if (actionId == "delete")
        deleteCurrentMix();
    else if (actionId == "import")
        chooseMixImport();
    else if (actionId == "export")
        chooseMixExport();
}

//==============================================================================
juce::PopupMenu KeywiseMixFileActions::createMixActionsMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (newMixItem, "New Mix...");
    menu.addItem (duplicateItem, "Duplicate Mix...");
    menu.addItem (renameItem, "Rename Mix...");
    menu.addItem (deleteItem, "Delete Mix...");
    menu.addSeparator();
    menu.addItem (importMixItem, "Import Mix...");
    menu.addItem (exportMixItem, "Export Mix...");
    menu.addSeparator();
    // The two playlist items are greyed out when they could not do anything useful: import needs a
    // locally managed Library, export needs at least one slot. choosePlaylistImport repeats the
    // Library check for itself.
    menu.addItem (importPlaylistItem, "Import Playlist...", host.isLibraryManagedLocally());
    menu.addItem (exportPlaylistItem, "Export Playlist...", ! host.getCurrentDocument().slots.empty());
    return menu;
}

void KeywiseMixFileActions::showMixActionsMenu()
{
    if (host.isBusy())
        return;

    // The active id is remembered because the menu answers later. If another Mix has become active
    // by then, or the host is busy, the choice is dropped, so Delete cannot hit a Mix other than
    // the one the menu was opened for.
    const auto activeId = host.getActiveMixId();
    host.showMenu (createMixActionsMenu(), [this, activeId] (int itemId) {
        if (isStillAt (activeId))
            runMixActionsMenuItem (itemId);
    });
}

void KeywiseMixFileActions::runMixActionsMenuItem (int itemId)
{
    switch (itemId)
    {
        case newMixItem: createNewMix(); break;
        case duplicateItem: duplicateCurrentMix(); break;
        case renameItem: renameCurrentMix(); break;
        case deleteItem: deleteCurrentMix(); break;
        case importMixItem: chooseMixImport(); break;
        case exportMixItem: chooseMixExport(); break;
        case importPlaylistItem: choosePlaylistImport(); break;
        case exportPlaylistItem: choosePlaylistExport(); break;
        default: break;
    }
}

//==============================================================================
void KeywiseMixFileActions::askMixName (const juce::String& title, const juce::String& message, const juce::String& defaultName,
                                        const juce::String& confirmText, std::function<void (juce::String)> onName)
{
    // No text means the prompt was cancelled, which ends silently. A name of spaces alone trims to
    // nothing and is refused with a status message; otherwise onName gets the trimmed name, so "
    // Set A " arrives as "Set A".
    host.askText (title, message, defaultName, confirmText, [this, onName = std::move (onName)] (std::optional<juce::String> text) {
        if (! text.has_value())
            return;

        const auto name = text->trim();

        if (name.isEmpty())
        {
            host.showStatus ("A mix requires a name");
            return;
        }

        onName (name);
    });
}

// Guards the answers to menus and prompts: between question and answer the host may have started
// other work or switched to another Mix.
bool KeywiseMixFileActions::isStillAt (const juce::String& activeMixId) const
{
    return ! host.isBusy() && host.getActiveMixId() == activeMixId;
}

// Returns true when the name is refused, after telling the user why, so callers just return. An
// empty exceptId compares against the whole catalog; rename passes its own id so that the Mix does
// not clash with itself.
bool KeywiseMixFileActions::refuseTakenName (const juce::String& name, const juce::String& exceptId)
{
    if (! isMixNameTaken (host.getMixCatalogEntries(), name, exceptId))
        return false;

    host.showStatus ("Another mix is already named " + quoted (name));
    return true;
}

// Wraps the base name in a throwaway document, the form makeUniqueMixName takes. The result is
// only a suggestion the user can edit, so callers check the submitted name again with
// refuseTakenName.
juce::String KeywiseMixFileActions::makeDefaultName (const juce::String& baseName) const
{
    KeywiseMixDocument named;
    named.name = baseName;
    return makeUniqueMixName (host.getMixCatalogEntries(), named, {});
}

void KeywiseMixFileActions::createNewMix()
{
    if (host.isBusy())
        return;

    const auto activeId = host.getActiveMixId();
    askMixName ("New Mix", "Start a blank tracklist with the " + host.getDefaultMixSettingsPresetName() + " preset.",
                makeDefaultName ("Untitled Mix"), "Create", [this, activeId] (const juce::String& name) {
                    // The order matters: isStillAt goes first because refuseTakenName shows a
                    // message, which would be misplaced for an answer that is being dropped.
                    if (! isStillAt (activeId) || refuseTakenName (name, {}))
                        return;

                    host.setTargetTrackCount();
                    KeywiseMixDocument document;
                    document.name = name;
                    // The preset is read on confirmation, so a default changed while the prompt
                    // was open takes effect here.
                    document.settings = host.getDefaultMixSettings();

                    auto* worker = host.getDocumentWorker();
                    awaitDocumentWorker (worker != nullptr ? worker->requestNewMix (activeId, host.getUndoStack(), std::move (document)) : 0);
                });
}

void KeywiseMixFileActions::duplicateCurrentMix()
{
    if (host.isBusy())
        return;

    const auto activeId = host.getActiveMixId();
    askMixName ("Duplicate Mix", "Create an independent copy of the complete active Mix.",
                makeDefaultName (host.getCurrentDocument().name + " Copy"), "Duplicate", [this, activeId] (const juce::String& name) {
                    if (! isStillAt (activeId) || refuseTakenName (name, {}))
                        return;

                    host.setTargetTrackCount();
                    // Copied on confirmation and not when the prompt opened, so the duplicate has
                    // the Mix's state at that moment. Only the name is replaced here.
                    auto copy = host.getCurrentDocument();
                    copy.name = name;

                    auto* worker = host.getDocumentWorker();
                    awaitDocumentWorker (worker != nullptr ? worker->requestDuplicate (activeId, host.getUndoStack(), std::move (copy)) : 0);
                });
}

void KeywiseMixFileActions::renameCurrentMix()
{
    if (host.isBusy())
        return;

    const auto activeId = host.getActiveMixId();
    askMixName ("Rename Mix", "Change the name used by the Mix selector. The saved document keeps the same identity.",
                host.getCurrentDocument().name, "Rename", [this, activeId] (const juce::String& name) {
                    // An unchanged name ends quietly, before the check for taken names can report
                    // anything.
                    if (! isStillAt (activeId) || name == host.getCurrentDocument().name || refuseTakenName (name, activeId))
                        return;

                    host.setTargetTrackCount();
                    auto renamed = host.getCurrentDocument();
                    renamed.name = name;
                    // The rename is pushed as an undo step onto a copy of the history, and that
                    // copy goes to the worker. The host's own stack is not touched here, so
                    // without a worker the active Mix keeps its old name.
                    auto history = host.getUndoStack();
                    history.push ("Rename Mix", std::move (renamed));

                    auto* worker = host.getDocumentWorker();
                    awaitDocumentWorker (worker != nullptr ? worker->requestRename (activeId, std::move (history)) : 0);
                });
}

// Needs a loaded document with an id, as well as an idle host. Unlike the other operations it
// sends no undo stack with its request.
void KeywiseMixFileActions::deleteCurrentMix()
{
    const auto activeId = host.getActiveMixId();

    if (! host.isDocumentReady() || host.isBusy() || activeId.isEmpty())
        return;

    auto message = "This removes the saved Mix " + quoted (host.getCurrentDocument().name)
                   + ". Other saved Mixes, Library tracks, and saved Gems are not changed.";

    // The catalog's only entry is about to go, so the message also announces the blank
    // replacement. The default settings sent with the delete request are read once the user
    // confirms.
    if (host.getMixCatalogEntries().size() == 1)
        message << " A new blank Mix with the " << host.getDefaultMixSettingsPresetName() << " preset will take its place.";

    host.askQuestion (juce::MessageBoxIconType::QuestionIcon, "Delete this mix?", message, "Delete Mix", [this, activeId] (bool confirmed) {
        if (! confirmed || ! isStillAt (activeId))
            return;

        host.setTargetTrackCount();
        auto* worker = host.getDocumentWorker();
        awaitDocumentWorker (worker != nullptr ? worker->requestDelete (activeId, host.getDefaultMixSettings()) : 0);
    });
}

//==============================================================================
void KeywiseMixFileActions::chooseMixImport()
{
    host.launchChooser ({ "Import a Keywise DJ mix", {}, "*.kwxmix;*.json", false },
                        [this] (const juce::File& file) { importMixFile (file); });
}

void KeywiseMixFileActions::importMixFile (const juce::File& file)
{
    // JUCE's file chooser yields an empty File when it is cancelled; the other file handlers test
    // for it too.
    if (file == juce::File() || host.isBusy())
        return;

    host.setTargetTrackCount();
    auto* worker = host.getDocumentWorker();
    awaitDocumentWorker (worker != nullptr ? worker->requestImportFile (host.getActiveMixId(), host.getUndoStack(), file) : 0);
}

void KeywiseMixFileActions::chooseMixExport()
{
    // Called before the chooser opens, since exportMixFile does not call it before copying the
    // document.
    host.setTargetTrackCount();
    const auto fileName = makeLegalMixFileName (host.getCurrentDocument().name, "Keywise DJ Mix") + mixExtension;
    host.launchChooser ({ "Export a Keywise DJ mix", inDocumentsFolder (fileName), "*" + mixExtension, true },
                        [this] (const juce::File& file) { exportMixFile (file); });
}

void KeywiseMixFileActions::exportMixFile (const juce::File& file)
{
    if (file == juce::File() || host.isBusy())
        return;

    KeywiseMixDocumentRequest request;
    request.kind = KeywiseMixDocumentRequest::exportMix;
    request.document = host.getCurrentDocument();
    request.file = withDefaultExtension (file, mixExtension);

    auto* worker = host.getDocumentWorker();
    awaitDocumentWorker (worker != nullptr ? worker->enqueue (std::move (request)) : 0);
}

void KeywiseMixFileActions::choosePlaylistImport()
{
    if (! host.isLibraryManagedLocally())
        return;

    host.launchChooser ({ "Import a playlist as a new Mix", {}, "*.m3u;*.m3u8", false },
                        [this] (const juce::File& file) { importPlaylistFile (file); });
}

void KeywiseMixFileActions::importPlaylistFile (const juce::File& file)
{
    if (file == juce::File() || ! host.isLibraryManagedLocally())
        return;

    auto playlist = importM3uPlaylist (file);

    // A list of exactly maximumSlotCount tracks passes; one more turns into an error. It then
    // takes the same path as a file that failed to load, with its paths cleared.
    if (playlist.error.isEmpty() && playlist.paths.size() > KeywiseMixDocument::maximumSlotCount)
    {
        playlist.error = "This playlist holds more than " + juce::String (KeywiseMixDocument::maximumSlotCount)
                         + " tracks, more than a Mix can hold. Export a smaller playlist.";
        playlist.paths.clear();
    }

    if (playlist.error.isNotEmpty())
    {
        host.showStatus (playlist.error);
        host.showWarning ("Playlist import", playlist.error + "\n\n" + playlist.describe());
        return;
    }

    // With nothing skipped there is nothing to ask. Otherwise the user decides whether to go on
    // with the available tracks, and the callback holds its own copy of the playlist because this
    // function has returned by then.
    if (playlist.skipped.isEmpty())
    {
        continuePlaylistImport (playlist);
        return;
    }

    const auto activeId = host.getActiveMixId();
    host.askQuestion (juce::MessageBoxIconType::WarningIcon, "Import available playlist tracks?", playlist.describe(),
                      "Import Available", [this, activeId, playlist] (bool confirmed) {
                          if (confirmed && isStillAt (activeId))
                              continuePlaylistImport (playlist);
                      });
}

void KeywiseMixFileActions::continuePlaylistImport (const KeywisePlaylistImport& playlist)
{
    // Checked here because importPlaylistFile can call this directly without having tested for a
    // busy host.
    if (host.isBusy())
        return;

    host.setTargetTrackCount();

    // The host takes in the paths before the Mix is built from them; if it reports failure, no Mix
    // is requested.
    if (! host.importPlaylist (playlist.paths))
        return;

    auto document = makeMixDocumentFromPlaylist (playlist, host.getDefaultMixSettings());
    auto* worker = host.getDocumentWorker();
    awaitDocumentWorker (worker != nullptr ? worker->requestImportDocument (host.getActiveMixId(), host.getUndoStack(), std::move (document))
                                           : 0);
}

void KeywiseMixFileActions::choosePlaylistExport()
{
    // The chooser may stay open while the Mix changes: the playlist is the Mix as it was asked for.
    const auto& document = host.getCurrentDocument();
    const auto name = document.name;
    juce::StringArray paths;

    for (const auto& slot : document.slots)
        paths.add (slot.path);

    // The callback holds copies of the name and paths, never the document reference, which may be
    // out of date once the file is picked.
    host.launchChooser ({ "Export the Mix track order as a playlist", inDocumentsFolder (makeLegalMixFileName (name, {}) + playlistExtension),
                          "*" + playlistExtension, true },
                        [this, name, paths] (const juce::File& file) { exportPlaylistFile (file, name, paths); });
}

void KeywiseMixFileActions::exportPlaylistFile (const juce::File& file, const juce::String& mixName, const juce::StringArray& paths)
{
    if (file == juce::File())
        return;

    const auto target = withDefaultExtension (file, playlistExtension);
    // An empty string means success. The file is written during this call, so the status below can
    // report the result at once.
    const auto error = exportM3uPlaylist (target, mixName, paths);

    if (error.isNotEmpty())
    {
        host.showWarning ("Playlist export", error);
        host.showStatus (error);
        return;
    }

    // Names the target and not the chosen file, as the extension may have been added: "Set" is
    // reported as "Set.m3u".
    host.showStatus ("Exported " + juce::String (paths.size()) + " tracks to " + target.getFileName());
}

//==============================================================================
void KeywiseMixFileActions::awaitDocumentWorker (uint64_t sequence)
{
    // A sequence of 0 stands for a missing worker or a request it did not take. Then there is no
    // result to wait for, so the host is refreshed right away and the message is set last.
    if (sequence != 0)
    {
        host.awaitWorkerResult (sequence);
        return;
    }

    host.refreshAfterMixOperation();
    host.showStatus (workerUnavailable);
}

juce::String KeywiseMixFileActions::makeLegalMixFileName (const juce::String& name, const juce::String& fallback)
{
    const auto legal = juce::File::createLegalFileName (name);
    return legal.isEmpty() ? fallback : legal;
}

juce::File KeywiseMixFileActions::withDefaultExtension (const juce::File& file, const juce::String& extension)
{
    // A dot anywhere in the name counts as an extension and leaves the file as chosen: "Set.json"
    // stays, while "Set" becomes "Set.kwxmix" in the same folder.
    if (file.getFileName().containsChar ('.'))
        return file;

    return file.getParentDirectory().getChildFile (file.getFileName() + extension);
}

juce::File KeywiseMixFileActions::inDocumentsFolder (const juce::String& fileName)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    // Where the system reports no usable Documents folder, the suggestion falls back to the
    // current working directory, so the chooser still gets a full path.
    if (documents == juce::File() || ! documents.isDirectory())
        return juce::File::getCurrentWorkingDirectory().getChildFile (fileName);

    return documents.getChildFile (fileName);
}
