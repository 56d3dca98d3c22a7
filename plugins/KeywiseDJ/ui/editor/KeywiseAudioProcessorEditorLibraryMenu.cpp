// The Library menu of the Library page and its collection and metadata commands. Each command
// gathers its input through the asker and the file dialogs, then starts one Library operation on
// the coordinator's operation thread, which reports its own progress and result.

#include "KeywiseAudioProcessorEditor.h"

#include "KeywiseLibraryCollection.h"
#include "KeywiseMixFileActions.h"

namespace
{
// The ids tie the entries built in createLibraryMenu to the commands started in
// runLibraryMenuItem. Both must name the same id for an entry to work, while the order of the menu
// is set by createLibraryMenu alone.
enum LibraryMenuItem
{
    // Numbering starts at 1 because a JUCE popup menu reports 0 when it is dismissed without a
    // choice.
    refreshItem = 1,
    importPlaylistItem,
    exportSelectedItem,
    exportViewItem,
    importCollectionItem,
    importMixLinkItem,
    exportCollectionItem,
    manageCollectionsItem,
    importMetadataItem,
    exportMetadataItem,
    manageGroupsItem,
    removeUnavailableItem
};

// Compared with the current group filter to recognise the Ungrouped view, and handed on as a
// filter id when that view is exported, so it must equal the id the group filter uses.
const juce::String ungroupedId ("__ungrouped__");
const juce::String defaultCollectionName ("My Keywise DJ Collection");
const juce::String collectionExtension (".kwxcollection");
// Shown both on the status line and in the alert when exportCollection refuses a shared
// collection.
const char* const sharedScopeText = "Select All Groups, Ungrouped, or a local library group before exporting. Imported shared "
                                    "collections are already portable snapshots and cannot currently be re-exported.";

using Chooser = juce::FileBrowserComponent;
using Kind = KeywiseLibraryCoordinator::OperationKind;
using SafeEditor = juce::Component::SafePointer<KeywiseAudioProcessorEditor>;

// Without the flag for multiple selection the dialog yields at most one file, which is why the
// callbacks read just the first entry.
constexpr int openFile = Chooser::openMode | Chooser::canSelectFiles;
constexpr int saveFile = Chooser::saveMode | Chooser::canSelectFiles | Chooser::warnAboutOverwriting;
} // namespace

// Built afresh on each call, so the enabled state of the two playlist exports reflects the
// selection and the view at that moment.
juce::PopupMenu KeywiseAudioProcessorEditor::createLibraryMenu()
{
    juce::PopupMenu menu;
    menu.addItem (refreshItem, "Refresh Library");
    menu.addSeparator();
    menu.addItem (importPlaylistItem, "Import Playlist...");
    menu.addItem (exportSelectedItem, "Export Selected Tracks as Playlist...", libraryTable.getNumSelectedRows() > 0);
    menu.addItem (exportViewItem, "Export Current View as Playlist...", ! viewTracks.empty());
    menu.addSeparator();
    menu.addItem (importCollectionItem, "Import Shared Collection...");
    menu.addItem (importMixLinkItem, "Import Collection from Mix Link...");
    menu.addItem (exportCollectionItem, "Export Collection...");
    menu.addItem (manageCollectionsItem, "Manage Shared Collections...");
    menu.addSeparator();
    menu.addItem (importMetadataItem, "Import Library Metadata...");
    menu.addItem (exportMetadataItem, "Export Library Metadata...");
    menu.addSeparator();
    menu.addItem (manageGroupsItem, "Manage Groups...");
    menu.addSeparator();
    menu.addItem (removeUnavailableItem, "Remove Unavailable Files...");
    return menu;
}

// The choice arrives in a callback, by which time the editor may have been closed. The safe
// pointer then reads as null and the choice is dropped.
void KeywiseAudioProcessorEditor::showLibraryMenu()
{
    if (! isLibraryManagedLocally())
        return;

    getAsker().askMenu (createLibraryMenu(), [safe = SafeEditor (this)] (int itemId) {
        if (safe != nullptr)
            safe->runLibraryMenuItem (itemId);
    });
}

// An id without a case, including the 0 of a dismissed menu, falls through to the default and does
// nothing.
void KeywiseAudioProcessorEditor::runLibraryMenuItem (int itemId)
{
    switch (itemId)
    {
        case refreshItem: refreshLibraryFromMenu(); break;
        case importPlaylistItem: importPlaylistFromFile(); break;
        // The flag picks the source: true for the selected rows, false for the whole current view.
        case exportSelectedItem: exportPlaylist (true); break;
        case exportViewItem: exportPlaylist (false); break;
        case importCollectionItem: importSharedCollection(); break;
        case importMixLinkItem: importCollectionFromMixLink(); break;
        case exportCollectionItem: exportCollection(); break;
        case manageCollectionsItem: manageSharedCollections(); break;
        case importMetadataItem: importLibraryMetadata(); break;
        case exportMetadataItem: exportLibraryMetadata(); break;
        case manageGroupsItem: showGroupManager(); break;
        case removeUnavailableItem: removeUnavailableFiles(); break;
        default: break;
    }
}

void KeywiseAudioProcessorEditor::refreshLibraryFromMenu()
{
    showStatus ("Refreshing library...");
    // Connected plug-ins ask for a new snapshot as well.
    broadcastLibraryChanged();
    reloadLibrary (true, true);
}

// Replaces the known groups and the active filter together, before the menu is rebuilt from them.
// exportCollection later looks the filter up in these same entries, so the two should describe the
// same state of the Library.
void KeywiseAudioProcessorEditor::setGroupFilterState (std::vector<KeywiseLibrary::Group> entries, const juce::String& filter)
{
    groupFilters = std::move (entries);
    groupFilter = filter;
    rebuildGroupFilterMenu();
}

//==============================================================================
void KeywiseAudioProcessorEditor::importSharedCollection()
{
    if (! isLibraryManagedLocally())
        return;

    // Nothing starts until the dialog calls back; an empty file list means it was cancelled, and
    // the command ends without a message.
    libraryChooser.choose ({ "Import a Keywise DJ shared collection", {}, "*.kwxcollection;*.json", openFile },
                           [safe = SafeEditor (this)] (juce::Array<juce::File> files) {
        if (safe == nullptr || files.isEmpty())
            return;

        // The empty arguments are the collection name, the collection id and the group filter ids,
        // which an import from a file does not need.
        safe->startCollectionOperation (Kind::importCollection, files.getFirst().getFullPathName(), {}, {}, {});
    });
}

void KeywiseAudioProcessorEditor::importCollectionFromMixLink()
{
    if (! isLibraryManagedLocally())
        return;

    KeywiseTextRequest question;
    question.title = "Import Collection from Mix Link";
    question.message = "Paste a public Keywise DJ Mix link to create a path-free Library collection. This imports public track "
                       "details, not the Mix or audio. Published key and BPM can suggest potential matches; local analysis may "
                       "differ after you obtain a track.";
    question.fieldName = "url";
    question.fieldLabel = "Mix link:";
    question.firstButton = "Import Collection";

    // Result 1 is the first button, here Import Collection; with other results the typed text is
    // discarded.
    getAsker().askText (question, [safe = SafeEditor (this)] (int result, const juce::String& text) {
        if (safe == nullptr || result != 1)
            return;

        // Trimming first lets a link pasted with a stray space or line break through, and makes a
        // field of nothing but spaces count as empty.
        const auto link = text.trim();

        if (link.isEmpty())
        {
            safe->showStatus ("Paste a public Keywise DJ Mix link to import a collection");
            return;
        }

        // Without Mix sharing's fetcher the coordinator refuses the request; say why, rather than
        // letting the refusal read as a busy Library.
        if (! KeywiseLibraryCoordinator::isMixLinkImporterInstalled())
        {
            safe->showStatus ("Importing from a Mix link is not available");
            return;
        }

        KeywiseLibraryCoordinator::OperationRequest request;
        request.kind = Kind::importMixLink;
        request.mixLink = link;
        safe->startLibraryOperation (std::move (request));
    });
}

// Works in three steps: the current group filter decides the scope and a suggested name, the
// question lets the user change that name, and chooseCollectionFile asks for the target and starts
// the export.
void KeywiseAudioProcessorEditor::exportCollection()
{
    if (! isLibraryManagedLocally())
        return;

    const auto filter = groupFilter;
    // Points into groupFilters, so it is valid only until those entries are replaced. It is used
    // up before the question is asked and must not be captured by the callback.
    const KeywiseLibrary::Group* entry = nullptr;

    for (const auto& group : groupFilters)
        if (group.id == filter)
            entry = &group;

    // Tested before any wording is built, since an imported collection is itself an entry of the
    // group filter and would otherwise pass as a local group.
    if (entry != nullptr && entry->sharedCollectionId.isNotEmpty())
    {
        showStatus (sharedScopeText);
        getAsker().askAlert ({ juce::MessageBoxIconType::InfoIcon, "Select a local export scope", sharedScopeText, "OK", {} }, [] (int) {});
        return;
    }

    juce::String name, scope;

    // An empty filter stands for all groups. With a group called "Techno" selected, the last
    // branch suggests the name "Techno" and describes the scope as tracks in the currently
    // selected "Techno" group.
    if (filter.isEmpty())
    {
        name = defaultCollectionName;
        scope = "all tracks in the local library";
    }
    else if (filter == ungroupedId)
    {
        name = "Ungrouped";
        scope = "tracks in the currently selected Ungrouped view";
    }
    else
    {
        // A filter that matches no known entry leaves the pointer null, so the default name stands
        // in for the group's.
        name = entry != nullptr ? entry->name : defaultCollectionName;
        scope = "tracks in the currently selected \"" + name + "\" group";
    }

    KeywiseTextRequest question;
    question.title = "Export Collection";
    question.message = "Name this portable collection. It will contain " + scope + " as path-free analysis metadata.";
    question.fieldName = "name";
    question.fieldLabel = "Name:";
    question.initialText = name;
    question.firstButton = "Continue";

    // The scope is the filter the command was started with.
    const auto filterIds = filter.isEmpty() ? juce::StringArray() : juce::StringArray (filter);

    // The ids are captured by value, so changing the group filter while the question is open does
    // not alter what is exported. An empty list means no restriction by group.
    getAsker().askText (question, [safe = SafeEditor (this), filterIds] (int result, const juce::String& text) {
        if (safe == nullptr || result != 1)
            return;

        const auto trimmed = text.trim();

        if (trimmed.isEmpty())
        {
            safe->showStatus ("A shared collection requires a name");
            return;
        }

        safe->chooseCollectionFile (trimmed, filterIds);
    });
}

// Second half of exportCollection. It expects a trimmed, non-empty name and receives the scope as
// ids, so it does not consult the current filter again.
void KeywiseAudioProcessorEditor::chooseCollectionFile (const juce::String& name, const juce::StringArray& groupFilterIds)
{
    // The adapted text serves only as the suggested file name; the collection itself is exported
    // under the name as the user entered it.
    const auto fileName = KeywiseMixFileActions::makeLegalMixFileName (name, "Keywise DJ Collection") + collectionExtension;

    libraryChooser.choose ({ "Export a Keywise DJ shared collection", KeywiseMixFileActions::inDocumentsFolder (fileName),
                             "*" + collectionExtension, saveFile },
                           [safe = SafeEditor (this), name, groupFilterIds] (juce::Array<juce::File> files) {
        if (safe == nullptr || files.isEmpty())
            return;

        // The extension is settled after the dialog, because the user may type a name without one.
        const auto target = KeywiseMixFileActions::withDefaultExtension (files.getFirst(), collectionExtension);
        safe->startCollectionOperation (Kind::exportCollection, target.getFullPathName(), name, {}, groupFilterIds);
    });
}

// Lists the collections in a menu, asks for confirmation of the chosen one and then starts its
// removal. Leaving the menu or the confirmation changes nothing.
void KeywiseAudioProcessorEditor::manageSharedCollections()
{
    if (! isLibraryManagedLocally())
        return;

    const auto list = KeywiseLibrary::listSharedCollections (databaseFile);

    // Checked before the empty case, so that a failed read is not reported as a Library without
    // shared collections.
    if (list.error.isNotEmpty())
    {
        showStatus ("Could not load shared collections: " + list.error);
        return;
    }

    if (list.collections.empty())
    {
        getAsker().askAlert ({ juce::MessageBoxIconType::InfoIcon, "Shared Collections", "No shared collections have been imported yet.", "OK", {} },
                             [] (int) {});
        return;
    }

    juce::PopupMenu menu;
    menu.addSectionHeader ("Select a collection to remove");

    for (size_t i = 0; i < list.collections.size(); ++i)
    {
        const auto& collection = list.collections[i];
        // Item ids are the index plus one, keeping 0 free for a dismissed menu: the first
        // collection gets id 1, the third id 3.
        menu.addItem ((int) i + 1, collection.name + " (" + juce::String (collection.trackCount)
                                       + (collection.trackCount == 1 ? " track)" : " tracks)"));
    }

    // The callback holds its own copy of the list, so an id still refers to the collection the
    // user saw, even if the Library has changed meanwhile.
    getAsker().askMenu (menu, [safe = SafeEditor (this), collections = list.collections] (int itemId) {
        // The range check guards the index below: with three collections, ids 1 to 3 pass and
        // become indices 0 to 2.
        if (safe == nullptr || itemId < 1 || (size_t) itemId > collections.size())
            return;

        const auto& chosen = collections[(size_t) itemId - 1];
        // The id and name are copied into the confirmation's callback, because the reference to
        // the chosen entry does not outlive this one.
        safe->getAsker().confirm (juce::MessageBoxIconType::WarningIcon, "Remove shared collection?",
                                  "Remove \"" + chosen.name + "\" from Keywise DJ?\n\nOnly imported analysis metadata will be "
                                                              "removed. Local tracks are unaffected.",
                                  "Remove", [safe, id = chosen.id, name = chosen.name] {
                                      // Checked a second time, as the editor can also be closed
                                      // while the confirmation is open.
                                      if (safe != nullptr)
                                          safe->startCollectionOperation (Kind::removeSharedCollection, {}, name, id, {});
                                  });
    });
}

void KeywiseAudioProcessorEditor::importLibraryMetadata()
{
    if (! isLibraryManagedLocally())
        return;

    libraryChooser.choose ({ "Import Keywise DJ metadata", {}, "*.json", openFile }, [safe = SafeEditor (this)] (juce::Array<juce::File> files) {
        if (safe == nullptr || files.isEmpty())
            return;

        // Metadata goes through the track list operation rather than the collection one; the
        // file's path is the one input this command supplies.
        safe->startTrackListOperation (Kind::importMetadata, files.getFirst().getFullPathName(), {}, {});
    });
}

void KeywiseAudioProcessorEditor::exportLibraryMetadata()
{
    if (! isLibraryManagedLocally())
        return;

    // Suggests a fixed file name in the documents folder, and the dialog warns before an existing
    // file is overwritten.
    libraryChooser.choose ({ "Export Keywise DJ metadata", KeywiseMixFileActions::inDocumentsFolder ("Keywise DJ Library.json"), "*.json",
                             saveFile },
                           [safe = SafeEditor (this)] (juce::Array<juce::File> files) {
        if (safe == nullptr || files.isEmpty())
            return;

        const auto target = KeywiseMixFileActions::withDefaultExtension (files.getFirst(), ".json");
        safe->startTrackListOperation (Kind::exportMetadata, target.getFullPathName(), {}, {});
    });
}
