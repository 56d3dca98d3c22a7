#pragma once

// The MIX tab: the active Mix of the processor's session as a tracklist table between a header row
// and an action row, with the pages laid over it when the user opens them (settings, Allowed Keys,
// exclusions, the rule editor, the Gem Finder and the catalogue browser).
//
// Two roles, decided by the session: in a plug-in the Mix lives in the host's project and the page
// edits it at once; in the application every Mix is a saved document of the Mix catalogue, which a
// document worker opens and saves on its own thread, and the page stays disabled until the worker
// has delivered the active Mix. Every change ends as one named undo step of the session
// (commitChange) and, in the application, a save request to the worker.
//
// The page reaches the editor only through its Host. Message thread only; the generator and the
// document worker run on their own threads, and the 100 ms timer is the one place where their
// results enter the page.
//
// The class is split by concern: the frame, sub-pages and child hosts (this header's source), the
// controls and layout (KeywiseMixComponentLayout.cpp), the refresh (KeywiseMixComponentRefresh.cpp),
// edits, undo and redo (KeywiseMixComponentHistory.cpp), the document worker's results
// (KeywiseMixComponentWorker.cpp), the table model (KeywiseMixComponentTable.cpp), generation and
// the tempo and source controls (KeywiseMixComponentGeneration.cpp), the track commands
// (KeywiseMixComponentTracks.cpp) and the screenshot states (KeywiseMixComponentScenarios.cpp).

#include "KeywiseAsyncAlert.h"
#include "KeywiseBpmMatch.h"
#include "KeywiseExplorerComponent.h"
#include "KeywiseBpmMatch.h"
#include "KeywiseGlobals.h"
#include "KeywiseKeyGuideView.h"
#include "KeywiseLibraryGroup.h"
#include "KeywiseLibrarySavedGem.h"
#include "KeywiseBpmMatch.h"
#include "KeywiseMixCatalog.h"
#include "KeywiseMixDialogs.h"
#include "KeywiseMixDocumentWorker.h"
#include "KeywiseMixExclusionsPage.h"
#include "KeywiseMixFileActions.h"
#include "KeywiseMixGenerator.h"
#include "KeywiseMixLoudness.h"
#include "KeywiseMixPlanner.h"
#include "KeywiseMixSession.h"
#include "KeywiseMixKeyFilterPage.h"
#include "KeywiseMixSettingsPage.h"
#include "KeywiseMixSettingsPresetActions.h"
#include "KeywiseMixSettingsPresetCatalog.h"
#include "KeywisePathKeys.h"
#include "KeywiseMixSharePage.h"
#include "KeywiseTableListBox.h"
#include "KeywiseTarget.h"
#include "KeywiseTextButton.h"
#include "KeywiseTooltipLabel.h"
#include "KeywiseTrackAlternatives.h"
#include "KeywiseTrackPlacement.h"
#include "KeywiseAsyncAlert.h"
#include "KeywiseTrackRecord.h"
#include "KeywiseTransitionExplanation.h"
#include "KeywiseTransitionPresetActions.h"
#include "KeywiseTransitionPresetCatalog.h"
#include "KeywiseTransitionRuleEditor.h"
#include "PluginCatalogBrowser.h"
#include "PluginFileChooser.h"
#include "PluginLookAndFeelManager.h"
#include "PluginPlainTextEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

/** "+" before a value above 0, the value with the decimals, " dB". */
juce::String formatGainDb (double gainDb, int decimals);

class KeywiseMixComponent : public juce::Component,
                            public juce::DragAndDropContainer,
                            public KeywiseExplorerComponent::Host,
                            public KeywiseMixSharePage::Host,
                            public KeywiseTransitionRuleEditor::Host,
                            public KeywiseMixSession::Listener,
                            public juce::TableListBoxModel,
                            private juce::Timer
{
public:
    //==============================================================================
    /** Everything the page needs of its owner besides what the constructor receives. The slot
        order is fixed; every call comes on the message thread. */
    class Host
    {
    public:
        virtual ~Host() = default;

        /** Fonts and style of the page and its children; alive as long as the page. */
        virtual PluginLookAndFeelManager& getLookAndFeelManager() = 0;
        /** The host's tempo when it is finite and above 0; asked only in a plug-in following it. */
        virtual std::optional<double> getHostBpm() const = 0;
        virtual void showStatus (const juce::String& text) = 0;
        /** Row is the Mix table row, or -1 when the track comes from no row. */
        virtual void auditionTrack (const juce::String& path, double playbackRate, int row) = 0;
        virtual bool isAuditioningTrack (const juce::String& path, double playbackRate) = 0;
        /** The path names an existing file that is not a folder. */
        virtual bool canProvideTrackAudio (const juce::String& path) const = 0;
        virtual juce::var getTrackDragDescription (const juce::StringArray& paths) const = 0;
        /** Fills the entries (file URIs) of a drag out of the page, offered for Copy alone; false
            cancels the drag. */
        virtual bool prepareTrackDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files) = 0;
        /** Sets the chord while playing, applies the level, switches the tones; the linear gain. */
        virtual float setChordPreview (const KeywiseTarget::Notes& chord, int root, bool playing, float levelDecibels) = 0;
        virtual void showTrackInLibrary (const juce::String& path) = 0;
        /** Lets the user choose the Library groups that feed the Mix, the given ids preselected;
            modal loops are off, so the answer comes later: accepted and the chosen ids. */
        virtual void chooseLibraryGroups (const juce::StringArray& groupIds, bool mixSource,
                                          std::function<void (bool accepted, const juce::StringArray& chosen)> answer) = 0;
        virtual void saveGem (const KeywiseLibrary::SavedGem& gem) = 0;
        /** Rank 0 to 5; 0 removes the rank. */
        virtual void setGemRank (const KeywiseLibrary::SavedGem& gem, int rank) = 0;
        virtual void removeGem (const KeywiseLibrary::SavedGem& gem) = 0;
        virtual void showGem (const juce::String& sourceKey, const juce::String& destinationKey) = 0;
        virtual void openKeyGuide (KeywiseModeRelation::State key, KeywiseKeyGuideView view) = 0;
        /** The Mix's key model or profile may have changed, or another document became current:
            the host reloads the Library for the Mix's key context and hands it back. */
        virtual void mixKeyContextChanged() = 0;
        virtual bool isLibraryManagedLocally() const = 0;
        /** Puts the playlist's audio files into the Library; false when it refused. */
        virtual bool importPlaylist (const juce::StringArray& paths) = 0;
    };

    /** What changed, for refresh; the numbers are the values. */
    enum class ChangeKind
    {
        everything = 0,
        mixOperation = 1,
        mixCatalog = 2,
        library = 3,
        candidateSource = 4,
        savedGems = 5,
        tracklist = 6,
        transitions = 7,
        selection = 8,
        settings = 9,
        trackCount = 10,
        generation = 11,
        controls = 12,
        mixBpm = 13,
        history = 14,
        alternatives = 15
    };

    /** The Mix table's columns. */
    enum ColumnId
    {
        playColumn = 1,
        routeColumn = 2,
        trackColumn = 3,
        keyColumn = 4,
        bpmColumn = 5,
        gainColumn = 6,
        timeColumn = 7
    };

    /** Library data for the Mix's key context: the tracks, their path-key index and an error text. */
    struct LibraryData
    {
        std::vector<KeywiseTrackRecord> tracks;
        std::map<juce::String, int> index;
        juce::String error;
    };

    /** The document as it stood before an edit that a generation completes. */
    struct PendingEdit
    {
        KeywiseMixDocument document;
        juce::String action;
    };

    static constexpr int timerIntervalMilliseconds = 100;

    KeywiseMixComponent (Host& host, juce::AudioParameterFloat& chordLevel, juce::AudioParameterBool& followHostTempo,
                         KeywiseMixSession& session, KeywiseGlobals& settings);
    ~KeywiseMixComponent() override;

    //==============================================================================
    // Frame and sub-pages
    void showTracklist();
    void showSettings();
    void showAllowedKeys();
    void showExclusions (bool show);
    void showSharePage();
    void showMixMap();

    bool isApplication() const noexcept { return application; }
    bool isDocumentReady() const noexcept { return documentReady; }
    bool isLibraryCurrent() const noexcept { return libraryCurrent; }
    bool isAwaitingWorker() const noexcept { return awaitingWorker; }
    /** A request that replaces the Mix is outstanding, or a generation runs. */
    bool isBusy() const;
    const juce::String& getActiveMixId() const noexcept { return activeMixId; }
    const std::vector<KeywiseMixCatalogEntry>& getMixCatalogEntries() const noexcept { return mixCatalogEntries; }
    const KeywiseMixDocument& getDocument() const noexcept { return document; }
    KeywiseMixSession& getSession() noexcept { return session; }
    const juce::String& getGenerationNotice() const noexcept { return generationNotice; }
    /** How often the table's content and the row caches were rebuilt, for the checks. */
    int getContentRebuildCount() const noexcept { return contentRebuilds; }

    //==============================================================================
    // Refresh
    void refresh (std::initializer_list<ChangeKind> kinds);
    void refresh (const std::vector<ChangeKind>& kinds);
    void refreshKind (ChangeKind kind);

    //==============================================================================
    // Edits, undo and redo
    void commitChange (const juce::String& action);
    void storeDocumentWithoutUndo();
    void undoOrRedo (bool redo);
    bool canUndoOrRedo (bool redo) const;
    void mixDocumentReplaced() override;

    //==============================================================================
    // The Library's data for the Mix's key context (the editor hands it over); the saved Gems.
    void setLibrary (std::vector<KeywiseTrackRecord> tracks, juce::String error);
    /** The same with the tracks' path-key index, references and aliases, made by the loader. */
    void setLibrary (std::vector<KeywiseTrackRecord> tracks, std::map<juce::String, int> index, juce::String error);
    /** Takes the data at once, or holds it back while a generation reads the current data. */
    void installLibrary (LibraryData data);
    /** Installs the data held back during a generation, once its outcome has been handled. */
    void applyDeferredLibrary();
    void setSavedGems (std::vector<KeywiseLibrary::SavedGem> gems, juce::String error = {});
    const KeywiseTrackRecord* findLibraryTrack (const juce::String& path) const;
    const std::optional<LibraryData>& getDeferredLibrary() const noexcept { return deferredLibrary; }
    const std::vector<KeywiseLibrary::SavedGem>& getSavedGems() const noexcept { return savedGems; }
    /** A rating written in place: every Mix track whose path key is in the set takes it; during a
        generation the held-back data takes it and the tracks the generation reads stay as they
        are. True when any track changed. */
    bool applyTrackRating (const KeywisePathKeySet& pathKeys, int rating);
    /** A Gem rank written in place: the saved pair of the same path keys takes it. */
    bool applyGemRank (const KeywiseLibrary::SavedGem& gem, int rank);
    const std::vector<KeywiseTrackRecord>& getLibraryTracks() const noexcept { return libraryTracks; }
    /** The editor changed the Mix's key profile: the Library it holds no longer fits. */
    void keyProfileChosen (const KeywiseKeyProfile& profile);

    //==============================================================================
    // The tracklist table's rows (KeywiseMixComponentTable.cpp, KeywiseMixComponentRowTexts.cpp,
    // KeywiseMixComponentLoudness.cpp, KeywiseMixComponentChoices.cpp, KeywiseMixComponentAudition.cpp).
    struct RowBadge
    {
        juce::String text;
        juce::Colour colour;
        int width = 0;
        bool outlined = false;
    };

    struct TransitionLine
    {
        juce::String text;
        juce::Colour colour;
        juce::Font font;
    };

    class TrackAlternativesComponent;

    const KeywiseTrackRecord* findTrackAtRow (int row) const;
    std::pair<const KeywiseTrackRecord*, const KeywiseTrackRecord*> findTransitionTracks (int row) const;
    /** "CLOSER | INTRO | SEGMENT 1 | LOCKED"; empty outside the tracklist. */
    juce::String getRowRoleText (int row) const;
    /** The key cell's second line: "SEGMENT 1 | LOCKED | INTRO", with the intro or closer role. */
    juce::String getSegmentLabel (int row) const;
    bool canChooseAlternative (int row) const;
    int getAlternativesWidth (int row) const;
    bool isRowHighlighted (int row) const;
    std::vector<RowBadge> getRowBadges (int row) const;
    /** The saved Gem from slot row - 1's track to slot row's track, or null. */
    const KeywiseLibrary::SavedGem* findSavedGemForTransition (int row) const;
    void openGemFinder();

    TransitionLine getTransitionLine (int row) const;
    std::pair<juce::String, juce::String> getBpmCellTexts (int row) const;
    juce::String getBpmLimitText (int row) const;
    juce::String getRowKeyText (const KeywiseTrackRecord& track) const;

    /** The track's level analysis when it is valid and ECMA-418 weighted, else null. */
    const KeywiseLevelAnalysis* getLevelAnalysis (const juce::String& path) const;
    KeywiseMixLoudnessSummary computeLoudnessPlan() const;
    void setLoudnessTarget (double lufs, bool commit);

    void refreshTransitionExplanations();
    void refreshSameKeyAlternatives();
    const std::vector<KeywiseTransitionExplanation>& getTransitionExplanations() const noexcept { return transitionExplanations; }
    const std::vector<juce::StringArray>& getSameKeyChoices() const noexcept { return sameKeyChoices; }
    int getSameKeyChoiceIndex (int row) const;
    int getSameKeyChoiceCount (int row) const;
    void chooseSameKeyAlternative (int row, int direction);
    void showRowInFolder (int row);
    bool isRowAuditioning (int row);
    bool matchesAuditionAtRow (const juce::String& file, double rate, int row) const;

    //==============================================================================
    // Mix browser and Mix file actions
    void showMixBrowser();
    void createNewMix();
    void showMixActionsMenu();

    //==============================================================================
    // Generation, tempo and source
    void stopGeneration();
    void generateTracklist (bool segmentOnly);
    void setTargetTrackCount();
    void setMixBpm();
    void setFollowHostTempo();
    void chooseSource();
    void clearTracklist();

    /** The Mix BPM the settings give (typed target, else the intro's or first track's rounded BPM). */
    std::optional<double> getSavedMixBpm() const;
    /** The host's tempo while the page follows it and the host reports one, else the saved one. */
    std::optional<double> getMixBpm() const;
    /** Rounded under the matching strategies, 2 or 3 decimals without trailing zeros under Ignore BPM. */
    juce::String formatMixBpm (double bpm) const;
    KeywiseBpmMatch getTrackBpmMatch (const KeywiseTrackRecord& track) const;
    /** A plug-in whose Host toggle is on. */
    bool followsHostTempo() const;
    /** Library tracks that the source (or a lock) offers and whose tempo and keys fit. */
    int countReadySourceTracks() const;
    KeywiseMixPlanner::Request buildPlannerRequest (bool segmentOnly) const;
    /** The Library's groups arrived: unknown group ids leave the Mix without an undo step. */
    void setLibraryGroups (std::vector<KeywiseLibrary::Group> groups);
    /** Records how each transition that a manual edit made was judged; kept ones stay. */
    void recordManualProvenance (const KeywiseMixDocument& previous);
    /** Keeps the target at least the slot count, records the step and refreshes the tracklist. */
    void commitTracklistEdit (const juce::String& action);

    /** The text the progress bar shows while a generation runs. */
    const juce::String& getGenerationProgressText() const noexcept { return generationProgressText; }

    /** A menu shown at a component; the answer is the chosen item id, 0 when dismissed. */
    using MenuPresenter = std::function<void (juce::PopupMenu, juce::Component&, std::function<void (int)>)>;
    /** The checks answer the page's questions and menus without a display. */
    void setAlertPresenter (KeywiseAlertPresenter presenter) { alertPresenter = std::move (presenter); }
    void setMenuPresenter (MenuPresenter presenter) { menuPresenter = std::move (presenter); }

    //==============================================================================
    // Screenshot states; false for a name the page does not know, with nothing changed.
    bool applyCaptureScenario (const juce::String& name);

    //==============================================================================
    // juce::Component
    void resized() override;

    // The Mix table: one row per slot and one more after them, none for an empty Mix.
    int getNumRows() override;
    void selectedRowsChanged (int lastRowSelected) override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    int getColumnAutoSizeWidth (int columnId) override;
    juce::String getCellTooltip (int rowNumber, int columnId) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& currentlySelectedRows) override;

    // juce::DragAndDropContainer: rows dragged out of the window are copied, never moved.
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                               juce::StringArray& files, bool& canMoveFiles) override;

    // The Gem Finder's host.
    PluginLookAndFeelManager& getLookAndFeelManager() override;
    juce::String getKeyDisplayName (const KeywiseModeRelation::State& key) override;
    void close() override;
    void refreshCandidates (const KeywiseTarget& target) override;
    void audition (const juce::String& reference) override;
    bool canProvideAudio (const juce::String& reference) override;
    juce::var getDragDescription (const juce::StringArray& references) override;
    bool prepareExternalDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files,
                              bool& canMoveFiles) override;
    int getMixTrackCount() override;
    void placeCandidate (const juce::String& reference, bool replaceFollowing) override;
    void setChordPreview (const KeywiseTarget::Notes& notes, int root, bool sustain, float levelDb) override;

    /** The tooltip of the Mix table's FIND NEXT GEM control. */
    static juce::String gemFinderButtonTooltip();

    // The share page's host (getLookAndFeelManager above serves it too).
    juce::String getActiveMixId() override { return activeMixId; }
    const KeywiseMixDocument& getMixDocument() override { return document; }
    const KeywiseTrackRecord* getSlotTrack (int row) override;
    KeywiseMixShare::SnapshotResult buildShareSnapshot (const KeywiseMixSharing& sharing) override;
    /** Equal details change nothing; others become one undo step "Edit Mix Sharing Details". */
    void setMixSharing (const KeywiseMixSharing& sharing) override;
    void setMixPublication (const juce::String& mixId, const KeywiseMixPublicationState& state) override;
    void closeSharePage() override;
    void showStatus (const juce::String& text) override;

    // The rule editor's host (getLookAndFeelManager above serves it too).
    void saveRule (KeywiseRelationRule rule, int ruleIndex) override;
    void closeRuleEditor() override;

    //==============================================================================
    // Track commands and the row menu
    void showTrackMenu (int row, juce::Component* target);
    std::vector<int> getSelectedTrackRows() const;
    std::pair<int, int> getRegenerationSegment() const;
    bool hasSingleTrackSelection() const;
    void auditionRow (int row);
    int findAdjacentPlayableRow (const juce::String& path, double playbackRate, int direction, int rowHint) const;

    // The track commands (KeywiseMixComponentTracks.cpp); each is one undo step and does nothing
    // without the selection it needs.
    void setLocks();
    void setIntroOrCloser (bool intro, bool set);
    void removeSelectedTracks();
    /** Without commit the exclusion waits for the regeneration that a replace starts. */
    void excludeAtPosition (bool commit);
    void excludeFromSegment();
    void excludeFromMix();
    /** Excludes the selected track at its position and regenerates its segment as one step. */
    void replaceSelectedTrack();
    /** The row menu as showTrackMenu offers it; the row must be a tracklist row. */
    juce::PopupMenu buildTrackMenu (int row);
    /** Runs a chosen row menu item against the state of this moment. */
    void runTrackMenuItem (int row, int itemId);
    /** The selection status line and the Track Actions... button. */
    void updateSelectionStatus();

    // Saved Gems from rows (KeywiseMixComponentGemContext.cpp).
    /** The record that saves the row's incoming transition; empty unless both tracks are known. */
    KeywiseLibrary::SavedGem makeSavedGemFromRow (int row) const;
    juce::String writeGemContextJson (int row, const KeywiseTrackRecord& source, const KeywiseTrackRecord& destination) const;

    // Library tracks and saved Gems placed from other pages (KeywiseMixComponentLibraryTracks.cpp).
    struct AddToMixActions
    {
        juce::String buttonText, tooltip, menuText, replaceText, replaceTooltip;
        bool enabled = true;
        bool replaceAllowed = false;
    };
    AddToMixActions getAddToMixActions (int selectedLibraryTracks) const;
    /** Adds (or, with replace, puts in place of the selected slot) locked slots; true when the Mix changed. */
    bool addLibraryTracks (const std::vector<KeywiseTrackRecord>& tracks, KeywiseTrackPlacement placement);
    bool placeSavedGem (const KeywiseLibrary::SavedGem& gem, int position, bool replaceTracklist, const juce::String& message);
    bool insertSavedGemAfterSelection (const KeywiseLibrary::SavedGem& gem);

    //==============================================================================
    // Children, for the editor, the checks and the screenshot states.
    KeywiseTableListBox& getMixTable() noexcept { return mixTable; }
    KeywiseExplorerComponent& getGemFinder() noexcept { return gemFinder; }
    KeywiseMixSharePage& getSharePage() noexcept { return *sharePage; }
    class MixMapPage;
    MixMapPage& getMixMapPage() noexcept { return *mixMapPage; }
    KeywiseTransitionRuleEditor& getRuleEditor() noexcept { return ruleEditor; }
    KeywiseMixSettingsPage& getSettingsPage() noexcept { return settingsPage; }
    KeywiseMixKeyFilterPage& getAllowedKeysPage() noexcept { return allowedKeysPage; }
    KeywiseMixExclusionsPage& getExclusionsPage() noexcept { return exclusionsPage; }
    KeywiseMixFileActions& getFileActions() noexcept { return fileActions; }
    KeywiseTransitionPresetActions& getTransitionPresetActions() noexcept { return transitionPresetActions; }
    KeywiseMixSettingsPresetActions& getSettingsPresetActions() noexcept { return settingsPresetActions; }
    PluginCatalogBrowser& getCatalogBrowser() noexcept { return catalogBrowser; }
    KeywiseTextButton& getMixBrowserButton() noexcept { return mixBrowserButton; }
    KeywiseTextButton& getNewMixButton() noexcept { return newMixButton; }
    KeywiseTextButton& getMixActionsButton() noexcept { return mixActionsButton; }
    KeywiseTextButton& getUndoButton() noexcept { return undoButton; }
    KeywiseTextButton& getRedoButton() noexcept { return redoButton; }
    KeywiseTextButton& getShareButton() noexcept { return shareButton; }
    KeywiseTextButton& getSettingsButton() noexcept { return settingsButton; }
    KeywiseTextButton& getMixMapButton() noexcept { return mixMapButton; }
    KeywiseTextButton& getGenerateButton() noexcept { return generateButton; }
    KeywiseTextButton& getExclusionsButton() noexcept { return exclusionsButton; }
    KeywiseTextButton& getTrackActionsButton() noexcept { return trackActionsButton; }
    KeywiseTextButton& getClearTracklistButton() noexcept { return clearTracklistButton; }
    KeywiseTextButton& getSourceButton() noexcept { return sourceButton; }
    juce::ToggleButton& getHostTempoToggle() noexcept { return hostTempoToggle; }
    juce::TextEditor& getTrackCountEditor() noexcept { return trackCountEditor; }
    juce::TextEditor& getMixBpmEditor() noexcept { return mixBpmEditor; }
    juce::Label& getEmptyMixLabel() noexcept { return emptyMixLabel; }
    juce::Label& getSelectionSummaryLabel() noexcept { return selectionSummaryLabel; }
    juce::ProgressBar& getGenerationProgressBar() noexcept { return generationProgressBar; }

    // The document worker's result handler, reached by the timer; public for the checks, which
    // hand it results as the worker gives them.
    void handleWorkerResult (KeywiseMixWorkerResult result);
    void timerCallback() override;

    /** The worker as the page built it; null in a plug-in, where none runs. */
    KeywiseMixDocumentWorker* getDocumentWorker() noexcept { return application ? &documentWorker : nullptr; }
    KeywiseMixGenerator& getGenerator() noexcept { return generator; }

    /** Remembers the request that replaces the Mix and disables the page until its result. */
    void awaitWorkerResult (uint64_t sequence);

private:
    // Construction (KeywiseMixComponentLayout.cpp).
    void setUpTracklistControls();
    void setUpMixTable();
    void fitTrackColumn();
    void refreshHeaderControls();

    // Table painting (KeywiseMixComponentTable.cpp): the row colour, the route cell, and the track
    // cell, which the same-key chooser paints too.
    juce::Colour getRowColour (int row) const;
    void paintRouteCell (juce::Graphics& g, int row, int width, int height);
    void paintTrackCell (juce::Graphics& g, int row, juce::Rectangle<int> area);

    // Refresh steps (KeywiseMixComponentRefresh.cpp and the files of the steps' concerns).
    void refreshExclusionsButton();
    void refreshTrackCountField();
    void refreshSelectionSummary();
    void refreshEmptyState();
    void refreshSettingsPage();
    void refreshShareButton();
    void refreshUndoRedoButtons();
    void updateMixBrowserButton();
    void updateGenerateButton();
    void updateSourceButton();
    void refreshMixBpmField();
    void rebuildTransitionExplanations();
    void rebuildTrackAlternatives();
    bool hasAnyExclusions() const;

    // The sub-pages' parts of the refresh.
    void refreshExclusionsPage();
    void hideExclusionsPage();
    bool isSharePageVisible() const;
    void refreshSharePage();

    // History (KeywiseMixComponentHistory.cpp).
    void afterDocumentStored (bool changed);
    void resetAfterHistoryStep();
    void writeTargetTrackCountField();

    // Worker results (KeywiseMixComponentWorker.cpp).
    void applyCatalogSnapshot (KeywiseMixCatalogSnapshot snapshot, bool activeMixChanged);
    void sortCatalogEntries();
    bool pruneUnknownGroups();

    // Generation (KeywiseMixComponentGeneration.cpp).
    void updateGenerationProgress();
    void handleGenerationResult (KeywiseMixGenerator::Outcome outcome);
    void applyGeneratedTracklist (const KeywiseMixPlanner::Result& result, bool segmentOnly);
    void recordGeneratedProvenance (const KeywiseMixPlanner::Result& result);
    void setTransitionProvenance (int slotIndex, KeywiseTransitionEvaluation evaluation, int origin, double mixBpm, int gemRank);
    void restorePendingEdit();
    void chooseSourceGroups();
    bool applyTempoSourceScenario (const juce::String& name, bool& reached);
    /** Abandons a running generation without waiting for it: its late result is ignored. */
    void abandonGeneration();

    // Timer: the host tempo seen last.
    void pollHostTempo();

    // Track commands' own steps (KeywiseMixComponentTracks.cpp).
    /** Gives up a running replace (its document back, uncommitted) and stops a generation, so that
        the edit that follows is not undone when the replace fails. */
    void stopGenerationForEdit();
    void restorePendingReplacement();
    /** The page's own document may be changed and committed now; else the status says why. */
    bool canEditFromOtherPage();
    void selectSingleRow (int row);
    void showWarning (const juce::String& title, const juce::String& message);
    juce::var writeGemContextTrack (const KeywiseTrackRecord& track, bool isSource) const;

    // The sub-pages' requests (KeywiseMixComponentSubPages.cpp).
    class SettingsHost;
    class ExclusionsHost;
    class BrowsersHost;
    void openRuleEditor (const KeywiseRelationRule& rule, int index);
    /** The Mix's key context changed under the page's own edit: the Library must come again. */
    void keyContextChanged();
    void exclusionsChanged();
    void selectRules (const juce::StringArray& ruleIds);
    void showCatalogBrowser (PluginCatalogBrowser::Options options, std::vector<PluginCatalogBrowser::Item> items,
                             const juce::String& selectedId, PluginCatalogBrowser::OpenCallback onOpen,
                             PluginCatalogBrowser::ActionsCallback getActions, PluginCatalogBrowser::ActionCallback onAction);
    /** The rate at which the Mix plays the track. */
    double getPlaybackRate (const KeywiseTrackRecord& track) const;
    bool applySubPageScenario (const juce::String& name, bool& known);
    bool applyMixSettingsPresetCaptureScenario (const juce::String& name);
    /** The Gem Finder, share page and Mix map states; known is set for a name they own. */
    bool applyHostedPageScenario (const juce::String& name, bool& known);

    Host& host;
    KeywiseMixSession& session;
    KeywiseMixDocument& document;
    const KeywiseMixUndoStack& undoStack;
    juce::AudioParameterBool& followHostTempo;
    const bool application;

    KeywiseExplorerComponent gemFinder;
    // Destroyed first in the destructor: a publication that completes as it goes is stored through
    // this page, whose worker and document must still exist.
    std::unique_ptr<KeywiseMixSharePage> sharePage;

    std::vector<KeywiseMixCatalogEntry> mixCatalogEntries;
    juce::String activeMixId;
    std::vector<KeywiseTrackRecord> libraryTracks;
    std::vector<KeywiseLibrary::Group> libraryGroups;
    bool libraryGroupsLoaded = false;
    std::map<juce::String, int> libraryIndex;
    uint64_t libraryRevision = 0; // raised whenever libraryTracks change
    std::optional<LibraryData> deferredLibrary;

    // The last ready-track count and what it was counted from: most refreshes change none of it,
    // and a large Library takes a while to count.
    struct ReadySourceCount
    {
        uint64_t libraryRevision = 0;
        KeywiseMixSettings settings;
        juce::StringArray lockedPaths, playlist;
        std::optional<double> mixBpm;
        int count = 0;
    };
    mutable std::optional<ReadySourceCount> readySourceCount;
    std::vector<KeywiseTransitionExplanation> transitionExplanations;
    std::vector<juce::StringArray> sameKeyChoices; // per slot: track references in choice order
    // What the choices read of the Library whatever the tracklist, kept across their rebuilds; the
    // index that reads them drops them when libraryRevision or the settings they read changed.
    KeywiseTrackAlternativesTables sameKeyTables;
    // Tables the running generation makes on its thread; sameKeyTables once its outcome is taken.
    std::shared_ptr<KeywiseTrackAlternativesTables> preparingTables;
    std::vector<KeywiseLibrary::SavedGem> savedGems;
    juce::StringArray selectedRuleIds;
    juce::Font regularFont13, regularFont10_5;

    KeywiseMixDocumentWorker documentWorker;
    KeywiseMixGenerator generator;
    std::optional<PendingEdit> pendingEdit;
    juce::String generationNotice;
    KeywiseTransitionPresetCatalog transitionPresets;
    KeywiseMixSettingsPresetCatalog mixSettingsPresets;
    double generationProgress = 0.0;
    uint64_t pendingWorkerRequest = 0;
    bool updatingSettingsControls = false;
    bool awaitingWorker = false;
    bool documentReady = false;
    bool libraryCurrent = false;
    std::optional<double> lastHostTempo;
    KeywiseAlertPresenter alertPresenter;
    MenuPresenter menuPresenter;
    juce::String generationProgressText;
    int contentRebuilds = 0;

    // Tracklist controls, in the order they are added.
    KeywiseTextButton mixBrowserButton { "Loading mixes..." };
    KeywiseTextButton newMixButton { "+" };
    KeywiseTextButton mixActionsButton { "..." };
    KeywiseTextButton undoButton { "Undo" };
    KeywiseTextButton redoButton { "Redo" };
    juce::Label trackCountLabel;
    PluginPlainTextEditor trackCountEditor;
    juce::Label mixBpmLabel;
    PluginPlainTextEditor mixBpmEditor;
    juce::ToggleButton hostTempoToggle { "Host" };
    std::unique_ptr<juce::ButtonParameterAttachment> hostTempoAttachment;
    KeywiseTooltipLabel sourceLabel;
    KeywiseTextButton sourceButton { "All Groups" };
    KeywiseTextButton shareButton { "Share Mix", KeywiseTextButton::subpage };
    KeywiseTextButton settingsButton { "Settings", KeywiseTextButton::subpage };
    KeywiseTextButton generateButton { "Generate Tracklist" };
    KeywiseTableListBox mixTable;
    juce::Label emptyMixLabel;
    KeywiseTooltipLabel selectionSummaryLabel;
    KeywiseTextButton trackActionsButton { "Track Actions..." };
    KeywiseTextButton exclusionsButton { "Exclusions", KeywiseTextButton::subpage };
    KeywiseTextButton mixMapButton { "Mix Map", KeywiseTextButton::subpage };
    KeywiseTextButton clearTracklistButton { "Clear Tracklist" };
    juce::ProgressBar generationProgressBar { generationProgress };

    // Sub-pages, and the objects through which the page serves them.
    std::unique_ptr<SettingsHost> settingsHost;
    std::unique_ptr<ExclusionsHost> exclusionsHost;
    std::unique_ptr<BrowsersHost> browsersHost;
    KeywiseMixSettingsPage settingsPage;
    KeywiseMixKeyFilterPage allowedKeysPage;
    KeywiseMixExclusionsPage exclusionsPage;
    std::unique_ptr<MixMapPage> mixMapPage;
    KeywiseTransitionRuleEditor ruleEditor;
    PluginCatalogBrowser catalogBrowser;

    // The Mix browser, the two preset browsers and the page's dialogs.
    KeywiseMixDialogs dialogs;
    KeywiseMixFileActions fileActions;
    KeywiseTransitionPresetActions transitionPresetActions;
    KeywiseMixSettingsPresetActions settingsPresetActions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseMixComponent)
};
