#pragma once

// The Mix page's Mix browser and Mix file actions: switching, creating, duplicating, renaming and
// deleting Mixes, Mix file import and export, and playlists in both directions. Every catalogue or
// Mix file operation is a request to the Mix document worker; the page only hands it over and waits.
// The page supplies its state, its worker and its dialogs through the Host, so the operations run
// the same with the page's real dialogs and with scripted answers. Modal loops are off: every
// question answers through a callback, and an answer checks its operation's conditions again (the
// page idle, the same active Mix), since anything may have happened while the dialog was open.
// Message thread only.

#include "KeywiseMixCatalog.h"
#include "KeywisePlaylistImport.h"
#include "PluginCatalogBrowser.h"

#include <functional>
#include <optional>

class KeywiseMixDocumentWorker;

class KeywiseMixFileActions
{
public:
    struct ChooserRequest
    {
        juce::String title;
        juce::File initialFile; // empty: the dialog chooses
        juce::String patterns;
        bool save = false; // a save dialog, which warns before overwriting
    };

    using TextAnswer = std::function<void (std::optional<juce::String> text)>; // nothing when cancelled
    using ButtonAnswer = std::function<void (bool confirmed)>;
    using ChooserAnswer = std::function<void (const juce::File& chosen)>; // empty when cancelled
    using MenuAnswer = std::function<void (int itemId)>;                  // 0 when dismissed

    class Host
    {
    public:
        virtual ~Host() = default;

        // The page's state.
        virtual const std::vector<KeywiseMixCatalogEntry>& getMixCatalogEntries() const = 0;
        virtual juce::String getActiveMixId() const = 0;
        virtual const KeywiseMixDocument& getCurrentDocument() const = 0;
        virtual const KeywiseMixUndoStack& getUndoStack() const = 0;
        virtual bool isDocumentReady() const = 0;
        virtual bool isBusy() const = 0;
        virtual bool isLibraryManagedLocally() const = 0;
        virtual KeywiseMixDocumentWorker* getDocumentWorker() = 0; // null in a plug-in

        virtual juce::String getDefaultMixSettingsPresetName() const = 0;
        virtual KeywiseMixSettings getDefaultMixSettings() const = 0;

        // Commits a typed but not yet applied target track count to the current Mix.
        virtual void setTargetTrackCount() = 0;
        // A request was queued: remember its number and disable the page until its result arrives.
        virtual void awaitWorkerResult (uint64_t sequence) = 0;
        // The refresh after a Mix operation that could not be handed over.
        virtual void refreshAfterMixOperation() = 0;
        virtual void showStatus (const juce::String& text) = 0;
        // Takes the playlist's local audio files into the Library; false when it refuses.
        virtual bool importPlaylist (const juce::StringArray& paths) = 0;

        // The page's dialogs.
        virtual void askText (const juce::String& title, const juce::String& message, const juce::String& defaultText,
                              const juce::String& confirmText, TextAnswer answer) = 0;
        // Two buttons, the confirm text and "Cancel".
        virtual void askQuestion (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                  const juce::String& confirmText, ButtonAnswer answer) = 0;
        virtual void showWarning (const juce::String& title, const juce::String& message) = 0;
        virtual void launchChooser (const ChooserRequest& request, ChooserAnswer answer) = 0;
        virtual void showMenu (const juce::PopupMenu& menu, MenuAnswer answer) = 0;
        virtual void showCatalogBrowser (PluginCatalogBrowser::Options options, std::vector<PluginCatalogBrowser::Item> items,
                                         const juce::String& selectedId, PluginCatalogBrowser::OpenCallback onOpen,
                                         PluginCatalogBrowser::ActionsCallback getActions,
                                         PluginCatalogBrowser::ActionCallback onAction) = 0;
    };

    explicit KeywiseMixFileActions (Host& host);

    void showMixBrowser();
    static PluginCatalogBrowser::Options getMixBrowserOptions();
    static std::vector<PluginCatalogBrowser::Item> makeMixBrowserItems (const std::vector<KeywiseMixCatalogEntry>& entries,
                                                                        const juce::String& activeMixId);
    std::vector<PluginCatalogBrowser::Action> getMixBrowserActions (const juce::String& selectedId) const;
    // The footer actions: those on the current Mix only while the active Mix is selected.
    static std::vector<PluginCatalogBrowser::Action> makeMixBrowserActions (const juce::String& selectedId,
                                                                            const juce::String& activeMixId);
    void openMix (const juce::String& mixId);
    void runBrowserAction (const juce::String& actionId);

    juce::PopupMenu createMixActionsMenu() const;
    void showMixActionsMenu();
    void runMixActionsMenuItem (int itemId);

    void createNewMix();
    void duplicateCurrentMix();
    void renameCurrentMix();
    void deleteCurrentMix();

    void chooseMixImport();
    void importMixFile (const juce::File& file);
    void chooseMixExport();
    void exportMixFile (const juce::File& file);
    void choosePlaylistImport();
    void importPlaylistFile (const juce::File& file);
    void choosePlaylistExport();
    void exportPlaylistFile (const juce::File& file, const juce::String& mixName, const juce::StringArray& paths);

    // The trimmed name, or nothing when cancelled; a blank name shows "A mix requires a name".
    void askMixName (const juce::String& title, const juce::String& message, const juce::String& defaultName,
                     const juce::String& confirmText, std::function<void (juce::String name)> onName);

    void awaitDocumentWorker (uint64_t sequence);

    // The name with the characters file systems refuse removed, at most 128 characters (a short
    // extension kept); "fallback" when nothing is left.
    static juce::String makeLegalMixFileName (const juce::String& name, const juce::String& fallback);
    // The path with the extension appended unless its file name has a dot.
    static juce::File withDefaultExtension (const juce::File& file, const juce::String& extension);
    // The file in the user's Documents folder, which is read and never created; the bare name when
    // the folder cannot be read.
    static juce::File inDocumentsFolder (const juce::String& fileName);

    static constexpr const char* workerUnavailable = "The Mix document worker is not available";

private:
    // Whether the page is still where the question was asked: idle, and the same Mix active.
    bool isStillAt (const juce::String& activeMixId) const;
    bool refuseTakenName (const juce::String& name, const juce::String& exceptId);
    juce::String makeDefaultName (const juce::String& baseName) const;
    void continuePlaylistImport (const KeywisePlaylistImport& playlist);

    Host& host;
};
