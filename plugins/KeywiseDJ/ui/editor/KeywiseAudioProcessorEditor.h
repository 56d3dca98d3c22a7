#pragma once

// The product's one window, in the application and in both plug-ins: the header with its tabs and
// Library actions, the Library page (search row, table, status row), the audition transport and the
// pages behind the tabs. It decides its role when it is made: the application or a plug-in, and
// whether the Library is managed here (the application publishes its local Library) or only shown
// (a plug-in's view of the application's Library through the processor's agent client).
//
// What must outlive an editor (the agent client, the parameters, the player, the Mix) belongs to
// the processor; a host may make and destroy editors many times. Message thread only.
//
// The class is split by concern: the frame (this header's source), the layout and painting
// (KeywiseAudioProcessorEditorLayout.cpp), the controls and their handlers
// (KeywiseAudioProcessorEditorControls.cpp) and the screenshot scenarios
// (KeywiseAudioProcessorEditorScenarios.cpp).

#include "KeywiseAboutComponent.h"
#include "KeywiseAuditionLevels.h"
#include "KeywiseAuditionLoader.h"
#include "KeywiseAudioProcessor.h"
#include "KeywiseEditorAsker.h"
#include "KeywiseConfigComponent.h"
#include "KeywiseEditorPage.h"
#include "KeywiseFolderSelector.h"
#include "KeywiseGroupFilterReader.h"
#include "KeywiseGemComponent.h"
#include "KeywiseKeyCharacterComponent.h"
#include "KeywiseKeyGuideView.h"
#include "KeywiseLibraryAgentClient.h"
#include "KeywiseLibraryChangePoller.h"
#include "KeywiseLibraryCoordinator.h"
#include "KeywiseLibraryFileChooser.h"
#include "KeywiseLibraryGroup.h"
#include "KeywiseScanQueue.h"
#include "KeywiseLocalLibrary.h"
#include "KeywiseMixComponent.h"
#include "KeywisePlaybackButton.h"
#include "KeywisePlaybackNavigationButton.h"
#include "KeywiseTableListBox.h"
#include "KeywiseTarget.h"
#include "KeywiseTextButton.h"
#include "KeywiseTooltipLabel.h"
#include "KeywiseTrackStaging.h"
#include "KeywiseUpdateComponent.h"
#include "PluginClickFocus.h"
#include "PluginPlainTextEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class KeywiseLibraryGroupDialog;

class KeywiseAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::DragAndDropContainer,
                                    public juce::FileDragAndDropTarget,
                                    public juce::TableListBoxModel,
                                    public juce::DarkModeSettingListener,
                                    public juce::Timer,
                                    public KeywiseGemComponent::Host,
                                    private juce::AsyncUpdater,
                                    private juce::ComponentListener,
                                    public KeywiseMixComponent::Host,
                                    private PluginParamsListener
{
public:
    class LibraryLoadingOverlay;

    static constexpr int minimumWidth = 1152;
    static constexpr int minimumHeight = 648;
    static constexpr double statusHoldMilliseconds = 5000.0;
    static constexpr int timerIntervalMilliseconds = 100;

    // The Library table's columns.
    enum ColumnId
    {
        playColumn = 1,
        trackColumn = 2,
        ratingColumn = 3,
        keyColumn = 4,
        bpmColumn = 5,
        durationColumn = 6,
        locationColumn = 7
    };

    explicit KeywiseAudioProcessorEditor (KeywiseAudioProcessor& processor);
    ~KeywiseAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void lookAndFeelChanged() override;

    // The Library table's rows are the tracks of the current view.
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth (int columnId) override;
    juce::String getCellTooltip (int rowNumber, int columnId) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& currentlySelectedRows) override;

    void darkModeSettingChanged() override;
    void timerCallback() override;

    //==============================================================================
    // Pages
    void showPage (KeywiseEditorPage page);
    KeywiseEditorPage getCurrentPage() const noexcept { return currentPage; }

    // The way to the key guide from a key link of the Library table or the Mix page: remembers the
    // page it came from (the guide's back button returns there) and opens the guide at the key in
    // the view. A root outside 0..11 or a mode of -1 opens it on no particular key.
    void showKeyGuide (KeywiseModeRelation::State key, KeywiseKeyGuideView view);
    // The Mix page's way to the key guide (advanced: a view other than 0).
    void openKeyGuide (int root, int mode, int view);
    KeywiseEditorPage getPageBeforeKeyGuide() const noexcept { return pageBeforeKeyGuide; }

    // The active Mix's key model or key profile changed.
    void mixKeyContextChanged() override;

    // The chord preview of the key guide and the Gem Finder: the chord is taken only while playing;
    // stopping keeps it and only switches the tones off. The level is clamped to -36..0 dB; the
    // result is the linear gain applied.
    float setChordPreview (const KeywiseTarget::Notes& chord, int root, bool playing, float levelDecibels) override;

    // The Library table selects and shows the track of the reference (by path key, aliases too);
    // false when the view does not hold it.
    bool selectTrackByReference (const juce::String& reference);

    //==============================================================================
    // Appearance, interface scale and tooltips
    void reapplyAppearance();
    // The CONFIG page's appearance choice: stored, saved, applied.
    void chooseAppearance (KeywiseAppearance::Mode mode);
    // Only 70, 80, ... 150 are taken.
    void setInterfaceScalePercent (int percent);
    // -1, -1: the default size. The process-wide scale is 1.0 in capture mode.
    void applyInterfaceScale (int width, int height);
    float getAppliedScale() const noexcept { return appliedScale; }
    // The window's smallest size in its own coordinates, the one the window manager is told: the
    // editor's minimum with the window's frame, cut to the work area where that is smaller.
    juce::Point<int> getWindowMinimumSize() const noexcept { return windowMinimumSize; }
    void updateTooltipWindow();
    // The CONFIG page's tooltip choice, limited to 500..3000 ms.
    void setTooltipSettings (int delayMilliseconds, bool restartDelay);
    juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }

    //==============================================================================
    // Status line: a text given here stays 5000 ms in front of the audition text.
    void showStatus (const juce::String& text) override;
    void refreshStatusLine();
    juce::String getStatusLineText() const { return statusLabel.getText(); }

    // The clock that times the status hold, in milliseconds (the checks give their own).
    void setClock (std::function<double()> clockToUse);
    double getStatusHoldUntilMs() const noexcept { return statusHoldUntilMs; }

    //==============================================================================
    // What the editor does for the Mix and Gems pages, which reach the Library, the player and the
    // other pages only through it (KeywiseAudioProcessorEditorHosts.cpp).
    PluginLookAndFeelManager& getLookAndFeelManager() noexcept override { return lookAndFeelManager; }
    // The host's tempo when it is a finite value above 0.
    std::optional<double> getHostBpm() const override;
    static std::optional<double> usableHostBpm (double tempo);
    // Track audio for a drag out of a page: the application's own files; in a plug-in the
    // Library's tracks, copied through the link when the drag starts.
    bool canProvideTrackAudio (const juce::String& path) const override;
    juce::var getTrackDragDescription (const juce::StringArray& paths) const override;
    // Fills the drag's entries (file URIs) with the described files that can be handed over and
    // offers them to the X11 drag source; true without an error.
    bool prepareTrackDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files) override;
    // Shows the track on the Library page, resetting every filter and reloading when the current
    // view does not hold it.
    void showTrackInLibrary (const juce::String& path) override;
    // The GEMS page; with two keys also the Gem of that pair.
    void showGem (const juce::String& sourceKey, const juce::String& destinationKey) override;
    // "Add to Mix" and the track menu's add and replace items (placement 0 appends).
    void addSelectedTracksToMix (int placement);
    // The selected rows' tracks that a Mix can take, in row order, as copies.
    std::vector<KeywiseTrackRecord> selectedMixableTracks() const;
    // "shared track" for a shared-collection reference, else the file name.
    static juce::String trackDisplayName (const juce::String& path);
    // A row's name and location as the Library page shows them: a local track's from its path,
    // with one U+FFFD for each byte that is no UTF-8.
    static juce::String getShownFileName (const KeywiseTrackRecord& track);
    static juce::String getShownLocation (const KeywiseTrackRecord& track);
    // The Library view's tracks and their availability codes, one per row.
    void setLibraryView (KeywiseTrackList tracks, std::vector<int> availability);
    const juce::String& getPendingSelection() const noexcept { return pendingSelection; }

    //==============================================================================
    // The GEMS page and the rest of its host (KeywiseAudioProcessorEditorGems.cpp).
    void auditionTrack (const juce::String& path, int row) override;
    bool isAuditioningTrack (const juce::String& path) override;
    bool prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files,
                                   bool& canMoveFiles) override;
    void placeGemPair (const KeywiseLibrary::SavedGem& gem, KeywiseGemComponent::PairPlacement placement) override;
    bool canInsertAfterMixSelection() override;
    void setGemRank (const KeywiseLibrary::SavedGem& gem, int rank) override;
    void removeGem (const KeywiseLibrary::SavedGem& gem) override;
    void clearGems() override;
    // The page's questions and row menu go through the editor's asker.
    void setUpGemsPage();
    // The saved Gems of a Library load, or its error text, for the GEMS page.
    void applySavedGems (std::vector<KeywiseLibrary::SavedGem> gems, const juce::String& errorText);
    // Play-through of audition that started on the GEMS page: plays the next (direction > 0) or
    // previous playable row after the loaded track's row; false when there is none.
    bool playNextGemRow (int direction);
    KeywiseGemComponent& getGemsPage() noexcept { return gemsPage; }

    // Shows or hides "Cancel", which takes the place of "Library" in the header.
    void setCancelVisible (bool shouldBeVisible);

    //==============================================================================
    // Library page controls
    void updateSearchControls();
    void closeSearch();
    void setSearchOpen (bool open);
    bool isSearchOpen() const noexcept { return searchOpen; }
    // Shows the active Mix's key profile in the key contour and reference SPL combos.
    void refreshKeyProfileControls();
    void rebuildGroupFilterMenu();
    // The folder selector's change: the selection, its tooltip and a reload.
    void selectedFoldersChanged();
    // Either key-context combo changed: a new profile becomes one undo step of the active Mix.
    void keyProfileChosen();
    juce::ComboBox& getKeyContourCombo() noexcept { return keyContourCombo; }
    juce::ComboBox& getReferenceSplCombo() noexcept { return referenceSplCombo; }
    KeywiseFolderSelector& getFolderSelector() noexcept { return folderSelector; }
    PluginPlainTextEditor& getSearchEditor() noexcept { return searchEditor; }
    KeywiseTextButton& getSearchButton() noexcept { return searchButton; }
    const juce::String& getGroupFilter() const noexcept { return groupFilter; }
    // Default widths of the Track and Key columns for the table's width and the view's key texts;
    // nothing when the user's own layout was restored.
    void fitLibraryColumns();
    // A new Library view for the page's current filters; the first flag asks for a fresh test of
    // file availability, the second for a new refresh generation. A plug-in hands in the snapshot
    // it just took.
    void reloadLibrary (bool recheckAvailability, bool newGeneration,
                        std::optional<KeywiseLibraryAgentProtocol::Snapshot> snapshot = std::nullopt);

    //==============================================================================
    // The Library view and its table (KeywiseAudioProcessorEditorLibraryView.cpp and
    // KeywiseAudioProcessorEditorLibraryTable.cpp).
    // One finished refresh of the coordinator, applied in the order they finished.
    void applyLibraryResult (KeywiseLibraryCoordinator::RefreshResult result);
    // The request of the page's search, filters, folders, group, sort and the active Mix's key
    // context and exclusions (the database or snapshot is chosen by reloadLibrary).
    KeywiseLibraryCoordinator::RefreshRequest buildRefreshRequest (bool recheckAvailability);
    // Selects the rows of the references (by path key, aliases too) without telling the model.
    void restoreSelection (const juce::StringArray& references);
    // The action buttons below the table follow the selection.
    void refreshLibraryActions();
    void updateEmptyLibraryText();
    void updateLoadingOverlay();
    // A plug-in asks its client for the active key context's snapshot; false when ignored or in the application.
    bool requestSnapshotForKeyContext (bool force);
    // A plug-in's group filter entries from a snapshot; true when they were installed.
    bool installSnapshotGroupFilters (const KeywiseLibraryAgentProtocol::Snapshot& snapshot);
    // The coordinator that builds this editor's Library views.
    KeywiseLibraryCoordinator& getRefreshCoordinator() noexcept { return *coordinator; }
    const std::vector<int>& getViewAvailability() const noexcept { return viewAvailability; }
    juce::String getTrackCountText() const { return trackCountLabel.getText(); }
    juce::String getEmptyLibraryText() const { return emptyLibraryText.getText(); }
    bool isCancelShown() const noexcept { return cancelButton.isVisible(); }
    juce::ComboBox& getFilterCombo() noexcept { return filterCombo; }
    // Where the timer reads the scan progress; the application's agent scan queue by default.
    void setScanStatusSource (std::function<KeywiseScanQueue::Status()> source) { scanStatusSource = std::move (source); }
    // Called before the Library reloads for a new scan revision (the application tells its plug-ins).
    void setLibraryChangedBroadcast (std::function<void()> broadcast) { libraryChangedBroadcast = std::move (broadcast); }
    // The table's colours of a row's texts: red for an unavailable file, accent while pending,
    // orange for a problem, else the text colour.
    juce::Colour getRowMainColour (int row) const;
    // The two lines of the BPM cell under the active Mix's BPM strategy.
    std::pair<juce::String, juce::String> getBpmTexts (int row) const;
    juce::String getTrackSubtitle (int row) const;

    //==============================================================================
    // Audition (KeywiseAudioProcessorEditorAudition.cpp): source page 0 Library, 1 Mix, 2 Gems;
    // row -1 when not started from a row. Paths compare by path key.
    void toggleAudition (const juce::String& path, double rate, int sourcePage, int row);
    void startAudition (const juce::String& path, double rate);
    void handleAuditionLoaded (KeywiseAuditionLoader::LoadResult result);
    void cancelAuditionLoad();
    void toggleAuditionPause();
    void resumeAudition();
    void auditionLibraryRow (int row);
    bool isLibraryRowPlaying (int row) const;
    bool isTrackPlaying (const juce::String& path) const;
    bool isAuditioningTrack (const juce::String& path, double rate) const;
    // The recommended gain of a track in dB.
    float getTrackGainDb (const juce::String& path) const;
    // The status of a track that waits for an audio output before it plays.
    static juce::String noOutputText (const juce::String& path);
    juce::String getTimeText() const { return timeLabel.getText(); }
    // The next playable row after the path's row in the direction, or -1.
    int findAdjacentLibraryRow (const juce::String& path, int direction) const;
    bool canStepAudition (int direction);
    void stepAudition (int direction, int page);
    void refreshPlaybackControls();
    void refreshMixLoudnessControls();
    // The active Mix's loudness plan as the Mix page works it out from its Library.
    KeywiseAuditionLevels::Plan getMixLoudnessPlan() const;
    // The pre-limiter gain, label and tooltip for a loudness plan of the active Mix.
    void applyLoudnessPlan (const KeywiseAuditionLevels::Plan& plan, double targetLufs);
    void announcePlaybackLevelChange (double changeDb, const KeywiseAuditionLevels::Plan& plan, double targetLufs);
    void updateLevelHighlight();
    // Equal within the smallest normal double, or relatively within the double epsilon.
    static bool sameRate (double a, double b) noexcept;
    KeywiseAuditionLoader& getAuditionLoader() noexcept { return *auditionLoader; }
    bool isPlayThroughArmed() const noexcept { return playThrough; }
    float getPreLimiterGainDb() const noexcept { return preLimiterGainDb; }
    juce::Slider& getPositionSlider() noexcept { return positionSlider; }
    juce::Slider& getTargetSlider() noexcept { return targetSlider; }
    juce::Button& getNextButton() noexcept { return nextButton; }
    juce::Button& getAddToMixButton() noexcept { return addToMixButton; }
    juce::String getPreLimiterLabelText() const { return loudnessLabel.getText(); }
    juce::String getPreLimiterTooltip() { return loudnessLabel.getTooltip(); }

    //==============================================================================
    // The capture tool's named states; false for a name it does not know, with nothing changed.
    bool applyCaptureScenario (const juce::String& name);
    // Replaces the Finder tags of the view's row (parsed tag texts); nothing for a row it lacks.
    void setScenarioFinderTags (int row, const juce::StringArray& tags);
    // The name equals x, or "mix." followed by x.
    static bool matchesScenarioName (const juce::String& name, const juce::String& x);

    //==============================================================================
    // Roles and state that the capture tool, the pages and the checks read.
    bool isApplication() const noexcept { return application; }
    bool isLibraryManagedLocally() const noexcept override { return localLibrary != nullptr; }
    bool isLibraryLoaded() const noexcept { return libraryLoaded; }
    // What a screenshot waits for: the Library view applied, the Mix page holding its Mix and the
    // Library of its key context, no audition loading and nothing running that changes the window.
    bool isReadyForCapture() const;
    bool isWelcomePending() const noexcept { return welcomePending; }
    const juce::File& getDatabaseFile() const noexcept { return databaseFile; }
    KeywiseLibraryAgentClient* getAgentClient() const noexcept { return agentClient; }
    KeywiseAudioProcessor& getKeywiseProcessor() const noexcept { return keywiseProcessor; }

    KeywiseConfigComponent& getConfigPage() noexcept { return configPage; }
    KeywiseKeyCharacterComponent& getKeyGuidePage() noexcept { return keyGuidePage; }
    KeywiseUpdateComponent& getUpdatePage() noexcept { return updatePage; }
    KeywiseAboutComponent& getAboutPage() noexcept { return aboutPage; }
    KeywiseTableListBox& getLibraryTable() noexcept { return libraryTable; }
    LibraryLoadingOverlay& getLoadingOverlay() noexcept { return *loadingOverlay; }
    juce::Component& getPageComponent (KeywiseEditorPage page) noexcept;

    // Each channel moved toward white: c becomes 255 - (255 - c) / divisor (2 is halfway).
    static juce::Colour brightenedTowardWhite (juce::Colour colour, float divisor);

    //==============================================================================
    // Library operations, groups, removal, reveal and the track menu
    // (KeywiseAudioProcessorEditorOperations.cpp, KeywiseAudioProcessorEditorGroups.cpp,
    // KeywiseAudioProcessorEditorTrackMenu.cpp). Every question they ask goes through the asker.
    class GroupDialogWindow;

    // The asker of every alert, text dialog, menu and group window of the editor and its pages;
    // the screen asker unless one was set.
    KeywiseEditorAsker& getAsker();
    void setAsker (std::unique_ptr<KeywiseEditorAsker> askerToUse);

    // The coordinator that runs the Library operations (none: every operation is refused as in a plug-in).
    void setLibraryCoordinator (KeywiseLibraryCoordinator* coordinator) noexcept { operationCoordinator = coordinator; }
    KeywiseLibraryCoordinator* getLibraryCoordinator() const noexcept { return operationCoordinator; }

    // Starts one Library operation or says why not; requests that would change nothing are dropped.
    void startLibraryOperation (KeywiseLibraryCoordinator::OperationRequest request);
    static juce::String operationTitle (int32_t kind);
    void startTrackListOperation (int32_t kind, const juce::String& file, const juce::StringArray& paths, const juce::String& groupId);
    void startCollectionOperation (int32_t kind, const juce::String& collectionFile, const juce::String& collectionName,
                                   const juce::String& collectionId, const juce::StringArray& groupFilterIds);
    void updatePersonalRatings (const juce::StringArray& references, int rating);
    void updateCorrectedBpms (std::vector<KeywiseLibrary::BpmOverride> entries, const juce::String& label);
    // Kinds 11..14; removing a saved Gem (13) asks first.
    void requestGemOperation (int32_t kind, KeywiseLibrary::SavedGem gem, int rank);
    void removeTracks (const juce::StringArray& paths);
    // The completion of an operation, handed over by the timer.
    void finishLibraryOperation (KeywiseLibraryCoordinator::OperationResult result);
    // The timer's step for operations: a finished one is taken and completed exactly once, and
    // "Library" takes the place of "Cancel" again once none runs.
    void takeFinishedLibraryOperation();

    // The group window: the answer is whether the user confirmed and nothing failed, with the
    // chosen ids (the preselection when not confirmed). Multiple mode offers shared collections too
    // and never writes groups.
    using GroupChoice = std::function<void (bool confirmed, const juce::StringArray& ids)>;
    void chooseLibraryGroups (const juce::StringArray& ids, bool multiple, GroupChoice onChosen) override;
    bool refreshGroupFilters();
    void showGroupManager();
    void moveSelectionToGroup();
    void removeSelectedTracks();
    void removeUnavailableFiles();
    void showSelectionInFolder();

    // The selection as local paths (only available files when asked) or portable references, in
    // row order without duplicates.
    juce::StringArray selectedLocalTrackPaths (bool onlyAvailable) const;
    juce::StringArray selectedReferenceKeys() const;

    // The track menu and what it starts.
    void showTrackMenu();
    void correctBpm (std::vector<KeywiseLibrary::BpmOverride> entries, const juce::String& title, const juce::String& detectedText);
    void correctTrackBpm (const KeywiseTrackRecord& track);
    void rateSelectedTracks (int rating);
    void findTrackOnline (int service);
    const KeywiseTrackList& getViewTracks() const noexcept { return viewTracks; }

    // The table's right click (the track menu), rating click, BPM double-click and Delete key.
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void deleteKeyPressed (int lastRowSelected) override;
    // The rating click on a row: x within the Rating column of the given width.
    void rateRowAt (int row, int columnWidth, int x);

    //=======================================================================    // Adding audio, dropped files, playlists, the Library menu, collections and metadata
    // (KeywiseAudioProcessorEditorAddAudio.cpp, KeywiseAudioProcessorEditorLibraryMenu.cpp).
    // Commands that change the Library work only where it is managed locally.
public:
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    // The drop overlay over the Library table while audio hovers there.
    void paintOverChildren (juce::Graphics&) override;
    // Each prepared file goes out as a percent-encoded file URI.
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files,
                                               bool& canMoveFiles) override;
    bool isFileDragHovering() const noexcept { return fileDragHovering; }

    // Queues files and folders for analysis, after the group prompt when asked for.
    void addAudioPaths (juce::StringArray paths, bool askForGroup);
    void addAudioFiles();
    void addAudioFolder();
    void rescanSelectedTracks();
    // Takes the playlist's paths into the Library, reusing unchanged analysed tracks. False when
    // refused at once; with assignGroup the rest follows the group prompt's answer.
    bool importPlaylist (const juce::StringArray& paths, bool assignGroup);
    void importPlaylistFromFile();
    void exportPlaylist (bool selectedOnly);

    juce::PopupMenu createLibraryMenu();
    void showLibraryMenu();
    void runLibraryMenuItem (int itemId);
    void refreshLibraryFromMenu();
    void importSharedCollection();
    void importCollectionFromMixLink();
    void exportCollection();
    void manageSharedCollections();
    void importLibraryMetadata();
    void exportLibraryMetadata();

    const juce::String& getLastAssignedGroupId() const noexcept { return lastAssignedGroupId; }
    const std::vector<KeywiseLibrary::Group>& getGroupFilterEntries() const noexcept { return groupFilters; }
    // Installs group filter entries and the current filter as a Library view brings them, and
    // rebuilds the filter box (the commands' tests set them directly).
    void setGroupFilterState (std::vector<KeywiseLibrary::Group> entries, const juce::String& filter);
    // The commands' file dialogs (their other questions go through the asker); the tests put
    // their scripted answers here.
    KeywiseLibraryFileChooser& getLibraryFileChooser() noexcept { return libraryChooser; }

private:
    void handleAsyncUpdate() override;
    void setUpAddingAudio();
    KeywiseScanQueue* getLocalScanQueue() const;
    void broadcastLibraryChanged();
    // The group prompt: the chosen group id (lastAssignedGroupId takes it), nothing when cancelled.
    void askForLibraryGroup (std::function<void (juce::String groupId)> onChosen);
    void finishPlaylistImport (const juce::StringArray& paths, const juce::StringArray& unchanged, const juce::String& groupId);
    void continuePlaylistFile (const juce::File& file);
    void writePlaylist (const juce::File& chosen, const juce::StringArray& references);
    void chooseCollectionFile (const juce::String& name, const juce::StringArray& groupFilterIds);

    bool fileDragHovering = false;
    juce::StringArray pendingDroppedPaths;
    PluginFileChooser libraryFileChooser;
    KeywiseLibraryFileChooser libraryChooser;

    // In the application the group prompt opens with the entries already held and counts the
    // groups again off the message thread; the new counts reach the entries and the open prompt
    // (KeywiseAudioProcessorEditorGroups.cpp).
    bool installGroupFilters (KeywiseGroupFilterReader::Read read);
    bool canReuseGroupFilters();
    void recountGroupFilters();
    void takeRecountedGroupFilters (KeywiseGroupFilterReader::Read read);
    std::unique_ptr<KeywiseGroupFilterReader> groupFilterReader;
    std::weak_ptr<KeywiseLibraryGroupDialog> openGroupDialog;
    juce::String groupFilterStamp;       // of the held entries; empty: not read from the database
    uint64_t groupFilterInstalls = 0;    // entries installed so far, by any path
    uint64_t groupFilterRecountBase = 0; // installs when the last recount was asked for
    // End of the adding audio and Library menu block.
    //==============================================================================
public:
    // The MIX page and what the editor does for it beyond the services above
    // (KeywiseAudioProcessorEditorMix.cpp).
    KeywiseMixComponent& getMixPage() noexcept { return *mixPage; }
    void auditionTrack (const juce::String& path, double playbackRate, int row) override;
    bool isAuditioningTrack (const juce::String& path, double playbackRate) override;
    void saveGem (const KeywiseLibrary::SavedGem& gem) override;
    void openKeyGuide (KeywiseModeRelation::State key, KeywiseKeyGuideView view) override;
    bool importPlaylist (const juce::StringArray& paths) override;
    // The MIX page's state for a capture name the page applies, or empty.
    static juce::String mixScenarioFor (const juce::String& name);

private:
    // Made once the editor's widgets exist, since the page reports through the status line.
    void setUpMixPage();
    // Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y on the MIX tab of the application; false for other keys.
    bool handleMixUndoKey (const juce::KeyPress& key);
    std::unique_ptr<KeywiseMixComponent> mixPage;

private:
    // The application's window (KeywiseAudioProcessorEditor.cpp).
    void parentHierarchyChanged() override;
    void componentVisibilityChanged (juce::Component& component) override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    // Gives the window the editor's size with its frame, moved and if need be cut so that it lies
    // whole on the work area of the display its top-left is on; the editor takes the size inside.
    void placeWindow (juce::ResizableWindow& window, juce::Point<int> topLeft, juce::Point<int> editorSize, juce::Point<int> frame);
    void tellWindowMinimum (juce::ResizableWindow& window);

    // Construction, by concern (KeywiseAudioProcessorEditorControls.cpp).
    void setUpTabs();
    void setUpConfigPage();
    void setUpKeyGuide();
    void refreshKeyGuidePlacementTexts();
    void setUpTransport();
    void setUpLibraryActions();
    void setUpFilterControls();
    void setUpLibraryTable();
    void addChildren();
    void setLabelStyle (juce::Label& label, const juce::Font& font, juce::Justification justification, bool muted);
    void cancelLibraryWork();
    void manageInApp();
    void groupFilterChosen();
    void searchButtonClicked();

    // The active Mix (the processor's Mix session), which the Library view and the key-context
    // combos follow.
    const KeywiseMixSettings& getActiveMixSettings() const;

    // Layout (KeywiseAudioProcessorEditorLayout.cpp).
    void layOutHeader (juce::Rectangle<int> area);
    void layOutSearchRow (juce::Rectangle<int> area);
    void layOutTransport (juce::Rectangle<int> area);
    void layOutStatusRow (juce::Rectangle<int> area);
    void placeLoadingOverlay();
    void storeEditorSize();

    // The look-and-feel goes to the whole standalone window in the application, to the editor in a plug-in.
    void attachLookAndFeel();
    bool hasPageStatusRow() const noexcept;

    // The timer's steps (KeywiseAudioProcessorEditorLibraryView.cpp).
    void pollAgentClient();
    void takeBackgroundResults();
    void showLibraryProgress();
    bool isRowIndexValid (int row) const noexcept { return row >= 0 && (size_t) row < viewTracks.size(); }
    int availabilityOf (int row) const noexcept;
    void paintTrackCell (juce::Graphics&, int row, int width, int height, bool selected);
    void refreshKeyLink (juce::Component* existing, int row, bool selected, juce::Component*& result);
    void selectOnlyRow (int row);
    void measureViewKeyTexts();
    // Measures up to count more rows; true when the widest key text grew.
    bool measureViewKeyTextSlice (size_t count);
    void writeAuditionGain();

    void boolParamChanged (int id, bool oldValue, bool newValue, bool quiet) override;
    double now() const;

    KeywiseAudioProcessor& keywiseProcessor;
    const bool application;
    PluginLookAndFeelManager& lookAndFeelManager;
    std::unique_ptr<LibraryLoadingOverlay> loadingOverlay;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    KeywiseLocalLibrary* const localLibrary;           // the application's local Library, or none
    KeywiseLibraryAgentClient* agentClient = nullptr;  // plug-in only; the processor owns it
    juce::File databaseFile;                           // application only
    std::unique_ptr<KeywiseTrackStaging> trackStaging; // with the agent client only in an AudioUnit v3

    // Pages. That of the Mix is empty until it is built.
    KeywiseAboutComponent aboutPage;
    KeywiseConfigComponent configPage;
    KeywiseUpdateComponent updatePage;
    KeywiseKeyCharacterComponent keyGuidePage;
    KeywiseGemComponent gemsPage { *this, keywiseProcessor };

    // Library view: the tracks of the current view, the group filter entries, one availability
    // code per row (0/1 available, 2 file unavailable, 3 storage unavailable).
    KeywiseTrackList viewTracks;
    std::vector<KeywiseLibrary::Group> groupFilters;
    std::vector<int> viewAvailability;

    // Editor state.
    KeywiseEditorPage currentPage = KeywiseEditorPage::library;
    KeywiseEditorPage pageBeforeKeyGuide = KeywiseEditorPage::library;
    bool welcomePending = false;
    bool searchOpen = false;
    bool libraryLoaded = false;
    bool forceLoadingOverlay = false;
    bool keyControlsUpdating = false;
    bool targetSliderUpdating = false;
    bool positionSliderUpdating = false;
    int auditionSourcePage = 0;
    int auditionRow = -1;
    bool playThrough = false;
    bool awaitingOutput = false; // a play request waits for an audio output to open
    juce::String statusText { "Ready" };
    double statusHoldUntilMs = 0.0;
    std::function<double()> clock;
    juce::String pendingSelection; // selected when the next Library view arrives
    juce::StringArray selectedFolders;
    juce::String groupFilter;
    juce::String lastAssignedGroupId { "__ungrouped__" };

    // Widgets, in the order they are made.
    juce::Label titleLabel;
    KeywiseTooltipLabel statusLabel, trackCountLabel, appLibraryLabel;
    KeywiseTextButton libraryTab { "LIBRARY" }, mixTab { "MIX" }, gemsTab { "GEMS" }, configTab { "CONFIG" },
        updateTab { "UPDATE" }, aboutTab { "ABOUT" };
    juce::Label emptyLibraryText;
    KeywiseTextButton addFilesButton { "Add Files" }, addFolderButton { "Add Folder" }, libraryButton { "Library" },
        manageInAppButton { "Manage in App" }, cancelButton { "Cancel" }, showInFolderButton { "Show in Folder" },
        rescanButton { "Rescan" }, removeButton { "Remove" }, addToMixButton { "Add to Mix" };
    KeywiseTooltipLabel timeLabel;
    juce::Slider positionSlider;
    KeywisePlaybackNavigationButton previousButton;
    KeywisePlaybackButton playButton;
    KeywisePlaybackNavigationButton nextButton;
    KeywiseTooltipLabel mixTargetLabel;
    juce::Slider targetSlider;
    KeywiseTooltipLabel loudnessLabel;
    KeywiseTextButton searchButton { juce::String() };
    PluginPlainTextEditor searchEditor;
    juce::ComboBox filterCombo;
    KeywiseFolderSelector folderSelector;
    juce::ComboBox groupCombo, keyContourCombo, referenceSplCombo;
    KeywiseTableListBox libraryTable;

    // Library operations, groups and the track menu (see the public block above).
    std::unique_ptr<KeywiseEditorAsker> asker;
    KeywiseLibraryCoordinator* operationCoordinator = nullptr;
    // The selected rows that lie within the view, ascending; linear in the selection's ranges, as
    // indexing a sparse selection row by row would not be.
    std::vector<int> selectedViewRows() const;
    void applyRatingsInPlace (const juce::StringArray& references, int rating);
    void askToRemoveUnavailable (const juce::StringArray& paths);
    void applyGroupChoice (const juce::StringArray& ids, bool multiple, const KeywiseLibraryGroupDialog& dialog,
                           const GroupChoice& onChosen);
    // The Library view's link to the loader and operation threads, and what the timer last saw.
    KeywiseScanQueue* scanQueue = nullptr; // the application agent's, or none
    std::unique_ptr<KeywiseLibraryCoordinator> coordinator;
    std::function<KeywiseScanQueue::Status()> scanStatusSource;
    std::function<void()> libraryChangedBroadcast;
    uint64_t lastScanRevision = 0;
    uint64_t lastScanBatch = 0;
    // Other programs' writes to the local Library, and the count of them the timer last saw.
    std::unique_ptr<KeywiseLibraryChangePoller> libraryChangePoller;
    uint64_t lastLibraryChangeCount = 0;
    uint64_t lastClientChange = 0;
    KeywiseLibraryAgentProtocol::Query snapshotKeyContext;
    bool snapshotContextKnown = false;
    bool snapshotKnown = false;
    uint64_t snapshotRevision = 0;  // the application's Library revision of the last snapshot taken
    juce::String scenarioAfterView; // a capture state applied again after each Library result

    // Audition state beyond the source page, row and play-through flag.
    std::unique_ptr<KeywiseAuditionLoader> auditionLoader;
    float trackGainDb = 0.0f;
    float preLimiterGainDb = 0.0f;
    double gainCueStartMs = -std::numeric_limits<double>::infinity();
    double lastTargetSeen = -std::numeric_limits<double>::infinity();
    juce::String lastShownTrack;
    bool lastShownPlaying = false;

    // What the previous and next buttons were last worked out for.
    struct StepQuery
    {
        juce::String path;
        uint64_t viewRevision = 0;
        int firstSelectedRow = -1;
        int page = -1;
        int sourcePage = -1, sourceRow = -1; // the Gems and Mix pages step from the audition's row
        int mixRevision = -1, mixSelectedRow = -1;

        bool operator== (const StepQuery& other) const
        {
            return viewRevision == other.viewRevision && firstSelectedRow == other.firstSelectedRow && page == other.page
                   && sourcePage == other.sourcePage && sourceRow == other.sourceRow && mixRevision == other.mixRevision
                   && mixSelectedRow == other.mixSelectedRow && path == other.path;
        }
    };

    uint64_t libraryViewRevision = 0; // rises whenever the view's tracks or codes change
    StepQuery lastStepQuery;
    bool canStepBack = false, canStepForward = false;

    juce::Font mainFont, smallFont;
    float appliedScale = 1.0f;
    // The application's window, watched from the moment the editor is put in it: placed whole on
    // its work area when first shown, and its minimum told to the window manager after each move.
    juce::Component::SafePointer<juce::ResizableWindow> watchedWindow;
    bool windowPlaced = false;
    double windowPlacementEnds = 0.0; // until then a move by the window manager is placed again
    bool placingWindow = false;
    juce::Point<int> windowMinimumSize;
    // A click on the page, not on a control, leaves the keyboard with nothing.
    PluginClickFocus clickFocus { *this };
    float widestKeyPatternWidth = -1.0f; // measured once, in the main font
    float viewKeyTextWidth = 0.0f;       // the widest key text of the view's rows measured so far
    size_t keyTextsMeasured = 0;         // rows of the view whose key text was measured
    std::unordered_set<juce::uint64> measuredKeyFields;
    static constexpr size_t keyTextSliceSize = 10000;

public:
    // Reloads of the Library view requested so far, for the tests and benchmarks that count them.
    uint64_t getLibraryReloadCount() const noexcept { return libraryReloadCount; }

private:
    // Reloads requested from the coordinator; and the reload of a finished operation, which takes
    // the scan queue revision it covers as seen, so the timer does not reload for it again.
    uint64_t libraryReloadCount = 0;
    void reloadAfterLibraryOperation();
    // End of the Library reload block.

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseAudioProcessorEditor)
};

// Makes KeywiseAudioProcessor::createEditor give this editor; each deliverable's entry calls it
// before it makes a processor.
void installKeywiseEditorFactory();
