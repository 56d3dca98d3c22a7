// The widgets of the header, the Library page and the transport, as the editor makes them, and the
// handlers wired to them.

#include "KeywiseAudioProcessorEditor.h"

#include "KeywiseLibraryLoadingOverlay.h"
#include "KeywiseLoudnessContourNames.h"
#include "PluginEmbeddedFonts.h"
#include "PluginIconTokens.h"
#include "PluginPathText.h"

namespace
{
const char* const folderSelectorTooltip = "Filter the Library by the original folder containing each audio file";
const char* const keyContourTooltip = "Choose the key contour saved with the active Mix and used by Library, Gems, and Mix";
const char* const referenceSplTooltip = "Choose the reference SPL saved with the active Mix for phon-dependent contours";

// The group menu mixes fixed entries with groups. Ids 1 and 2 are "All Groups" and "Ungrouped", 3
// opens the manager, and groups count up from 100, so the group at position 4 has id 104. A new
// fixed entry needs an id below 100.
constexpr int manageGroupsId = 3;
constexpr int firstGroupEntryId = 100;
} // namespace

void KeywiseAudioProcessorEditor::setLabelStyle (juce::Label& label, const juce::Font& font, juce::Justification justification,
                                                 bool muted)
{
    label.setFont (font);
    label.setJustificationType (justification);

    // The property is set but not removed, so a second call with muted false leaves a label muted.
    if (muted)
        label.getProperties().set ("muted", true);
}

void KeywiseAudioProcessorEditor::setUpTabs()
{
    titleLabel.setText ("Keywise DJ", juce::dontSendNotification);
    titleLabel.setFont (getTitleFont (18.0f));

    setLabelStyle (statusLabel, mainFont, juce::Justification::centredLeft, true);
    // A long status wraps onto the row's second line rather than losing its end, where a dead end
    // says what to loosen; the tooltip holds the whole text of one longer still.
    statusLabel.getProperties().set ("wordWrap", true);
    // A scale of 1 forbids squeezing the letters together, which a label would otherwise do before
    // the wrapped text runs out of room.
    statusLabel.setMinimumHorizontalScale (1.0f);
    statusLabel.setText (statusText, juce::dontSendNotification);
    setLabelStyle (trackCountLabel, mainFont, juce::Justification::centredRight, true);

    appLibraryLabel.setText ("APP LIBRARY", juce::dontSendNotification);
    setLabelStyle (appLibraryLabel, getEmbeddedBoldFont (smallFont), juce::Justification::centredRight, true);
    // The label repeats its text as its tooltip; this one explains instead.
    appLibraryLabel.setTooltip ("This plug-in is a view into the Library owned by the Velqo Keywise DJ application");

    // The button is held by reference, so the loop below sets up the editor's own buttons through
    // the table.
    struct Tab
    {
        KeywiseTextButton& button;
        const char* tooltip;
        KeywiseEditorPage page;
    };

    const Tab tabs[] = {
        { libraryTab, "Show the analyzed audio library", KeywiseEditorPage::library },
        { mixTab, "Show the active mix and transition rules", KeywiseEditorPage::mix },
        { gemsTab, "Browse directed transitions you have saved as gems", KeywiseEditorPage::gems },
        { configTab, "Configure the Keywise DJ interface", KeywiseEditorPage::config },
        { updateTab, "Check current Velqo Software release versions", KeywiseEditorPage::update },
        { aboutTab, "Show product information", KeywiseEditorPage::about },
    };

    for (auto& tab : tabs)
    {
        tab.button.setClickingTogglesState (true);
        // The shared group id makes the six tabs exclusive: turning one on turns the others off.
        // Joining the group sends no click, so no page is shown while the editor is still being
        // built.
        tab.button.setRadioGroupId (1, juce::dontSendNotification);
        tab.button.setTooltip (tab.tooltip);
        // A tab turned off by the radio group reports a click as well: only the one turned on
        // counts. The GEMS tab shows the Gems page without a Gem to select.
        tab.button.onClick = [this, &button = tab.button, page = tab.page] {
            // The handler outlives the table, which is local to this method. It therefore holds a
            // reference to the editor's button and a copy of the page, and nothing that points
            // into the table.
            if (button.getToggleState())
                showPage (page);
        };
    }
}

void KeywiseAudioProcessorEditor::setUpConfigPage()
{
    configPage.onAppearanceChosen = [this] (KeywiseAppearance::Mode mode) { chooseAppearance (mode); };
    configPage.onScaleChosen = [this] (int percent) { setInterfaceScalePercent (percent); };
    configPage.onTooltipSettingsChanged = [this] (int delay, bool restart) { setTooltipSettings (delay, restart); };
    configPage.onDone = [this] { showPage (KeywiseEditorPage::library); };

    configPage.setAppearanceMode (keywiseProcessor.getAppearance().mode);
    // The factor is rounded and not cut off, so 1.25 shows as 125 and a float just below a whole
    // percent does not lose one.
    configPage.setScalePercent (juce::roundToInt (PluginGlobals::getScaleFactor() * 100.0f));
    updateTooltipWindow();
}

void KeywiseAudioProcessorEditor::setUpTransport()
{
    timeLabel.setText ("0:00 / 0:00", juce::dontSendNotification);
    setLabelStyle (timeLabel, mainFont, juce::Justification::centredRight, true);

    positionSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    positionSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The same range that refreshPlaybackControls uses while nothing is loaded.
    positionSlider.setRange (0.0, 1.0);
    positionSlider.setEnabled (false);
    positionSlider.onValueChange = [this] {
        // Only a move by the user may seek. The flag marks changes made by
        // refreshPlaybackControls, and a disabled slider means that no track is ready.
        if (positionSliderUpdating || ! positionSlider.isEnabled())
            return;

        if (auto* parent = positionSlider.getParentComponent(); parent != nullptr && ! parent->isEnabled())
            return;

        // The position is set before playback resumes, so a paused track starts from the chosen
        // point.
        auto& player = keywiseProcessor.getTrackPlayer();
        player.setPosition (positionSlider.getValue());

        // A click or drag before the end also starts playback; the very end does not.
        if (player.hasReaderSource() && positionSlider.getValue() < player.getLengthSeconds())
        {
            // Going through resumeAudition keeps the check for an output: without one the track
            // waits at its new position.
            resumeAudition();
            refreshPlaybackControls();
        }
    };

    // They stay off until refreshPlaybackControls finds a loaded track, and the two outer ones
    // also need a neighbour to step to.
    for (auto* button : std::initializer_list<juce::Button*> { &previousButton, &playButton, &nextButton })
        button->setEnabled (false);

    mixTargetLabel.setText ("Active Mix target", juce::dontSendNotification);
    setLabelStyle (mixTargetLabel, getEmbeddedBoldFont (smallFont), juce::Justification::centredRight, true);

    targetSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    targetSlider.setRange (-70.0, 0.0, 0.5);
    // The active Mix's target (-14 LUFS for a new Mix); the loudness controls follow later changes
    // of the Mix with audition.
    targetSlider.setValue (getActiveMixSettings().targetLufs, juce::dontSendNotification);
    // A double click goes back to the target a new Mix has, not to the one the active Mix was
    // opened with.
    targetSlider.setDoubleClickReturnValue (true, -14.0);
    targetSlider.getProperties().set ("minRelative", true);
    targetSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 92, 24);
    targetSlider.setTextValueSuffix (" LUFS");
    // Each change writes the active Mix's loudness target; a drag is one undo step, made when it ends.
    targetSlider.onValueChange = [this] {
        // refreshMixLoudnessControls sets the flag while it copies the Mix's target into the
        // slider; without this check that copy would be written back as an edit.
        if (targetSliderUpdating || mixPage == nullptr)
            return;

        // The second argument is false while the mouse button is down and true for a change
        // without a drag, such as a typed value, which is complete at once.
        mixPage->setLoudnessTarget (targetSlider.getValue(), ! targetSlider.isMouseButtonDown());
        // Refreshing here changes the playback gain and its label together with the slider instead
        // of on the next tick.
        refreshMixLoudnessControls();
    };
    targetSlider.onDragEnd = [this] {
        if (mixPage == nullptr)
            return;

        // The value is usually the one sent last, but those calls passed false. This one passes
        // true and closes the drag as a single step.
        mixPage->setLoudnessTarget (targetSlider.getValue(), true);
        refreshMixLoudnessControls();
    };

    setLabelStyle (loudnessLabel, getEmbeddedBoldFont (lookAndFeelManager.getLabelFont (13.0f)),
                   juce::Justification::centredLeft, false);
    loudnessLabel.getProperties().set ("accent", true);
}

void KeywiseAudioProcessorEditor::setUpLibraryActions()
{
    emptyLibraryText.setText ("Add audio to your library.\nChoose audio files or a folder to analyze key, tempo, and duration.",
                              juce::dontSendNotification);
    setLabelStyle (emptyLibraryText, mainFont, juce::Justification::centred, true);
    // Its two lines stay together in the middle of the table's body.
    emptyLibraryText.getProperties().set ("wordWrap", true);
    // The text lies over the table, so clicks have to pass through it to reach the table.
    emptyLibraryText.setInterceptsMouseClicks (false, false);

    // Adding audio, the Library menu and rescan are wired with the Library operations they start;
    // reveal, removal and Add to Mix below.
    addFilesButton.setTooltip ("Choose audio files to add to the analysis queue");
    addFolderButton.setTooltip ("Choose a folder to find and analyze supported audio files");
    libraryButton.setTooltip ("Refresh, import, export, or clean up the Keywise DJ library");
    manageInAppButton.setTooltip ("Open the Velqo Keywise DJ application to add, scan, remove, import, or export Library tracks");
    manageInAppButton.onClick = [this] { manageInApp(); };
    cancelButton.setTooltip ("Cancel the active library operation or analysis queue");
    cancelButton.onClick = [this] { cancelLibraryWork(); };
    showInFolderButton.setTooltip ("Show the selected track in its system folder");
    rescanButton.setTooltip ("Analyze the selected tracks again");
    removeButton.setTooltip ("Remove the selected tracks from the library without deleting their audio files");
    addToMixButton.setTooltip ("Insert selected ready tracks after the selected Mix track, or append them when no Mix track is selected");
    showInFolderButton.onClick = [this] { showSelectionInFolder(); };
    removeButton.onClick = [this] { removeSelectedTracks(); };
    addToMixButton.onClick = [this] { addSelectedTracksToMix (0); };

    // Nothing is selected before the first Library view arrives.
    for (auto* button : std::initializer_list<juce::Button*> { &showInFolderButton, &rescanButton, &removeButton, &addToMixButton })
        button->setEnabled (false);
}

void KeywiseAudioProcessorEditor::setUpFilterControls()
{
    searchButton.getProperties().set ("symbolic", true);
    searchButton.onClick = [this] { searchButtonClicked(); };

    searchEditor.setJustification (juce::Justification::centredLeft);
    searchEditor.setFont (lookAndFeelManager.getLabelFont (13.0f));
    searchEditor.setTooltip ("Search filenames, folder paths, groups, Finder tags and colours, keys, and track identity metadata.\n"
                             "BPM: bpm:128, bpm:120-130, bpm:>=128, or bpm:<128. Combine with text, e.g. artist bpm:128.\n"
                             "Whole numbers match rounded BPM; decimals narrow the match (bpm:128.0). Manual corrections are included.\n"
                             "Press Enter to focus the results, then use Select All to edit matching tracks.");
    // The controls come first because the button's tooltip quotes the typed text; then the view is
    // reloaded for each edit.
    searchEditor.onTextChange = [this] {
        updateSearchControls();
        reloadLibrary (false, true);
    };
    searchEditor.onReturnKey = [this] { libraryTable.grabKeyboardFocus(); };
    searchEditor.onEscapeKey = [this] { closeSearch(); };

    const char* const filters[] = { "All tracks", "Ready to mix", "Excluded from mix", "Needs attention", "Unavailable files",
                                    "Favorites (4-5 stars)" };

    // The ids are the positions plus one, as a combo box keeps 0 for no selection. The order of
    // the names therefore fixes the ids: a filter put in the middle renumbers those behind it, and
    // the bound has to match the number of names.
    for (int i = 0; i < 6; ++i)
        filterCombo.addItem (filters[i], i + 1);

    // Chosen without notification, so setting up the box asks for no reload.
    filterCombo.setSelectedId (1, juce::dontSendNotification);
    filterCombo.onChange = [this] { reloadLibrary (false, true); };

    folderSelector.setTooltip (folderSelectorTooltip);
    folderSelector.onSelectionChanged = [this] { selectedFoldersChanged(); };

    groupCombo.setTooltip ("Filter the Library view to one group, or manage local groups, without changing the groups used by the current mix");
    // The group entries of the Library arrive with its first view; until then "All Groups" and
    // "Ungrouped" are the choices.
    rebuildGroupFilterMenu();
    groupCombo.onChange = [this] { groupFilterChosen(); };

    // The id is the contour's value plus one. keyProfileChosen takes the one off again, and
    // refreshKeyProfileControls fills the box by the same rule, so the three have to agree.
    for (int contour = KeyContourType::none; contour <= KeyContourType::iso226_2023; ++contour)
        keyContourCombo.addItem (loudnessContourDisplayName (keyContourToLoudnessContour (contour)), contour + 1);

    keyContourCombo.setTooltip (keyContourTooltip);

    // An id stands for a position in the preset list, also when presets without a name are left
    // out: with the second of three unnamed, the ids are 1 and 3. keyProfileChosen relies on this
    // to find the preset again.
    const auto& presets = getSplPresets();

    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name.isNotEmpty())
            referenceSplCombo.addItem (presets[i].name, (int) i + 1);

    referenceSplCombo.setTooltip (referenceSplTooltip);
    keyContourCombo.onChange = [this] { keyProfileChosen(); };
    referenceSplCombo.onChange = [this] { keyProfileChosen(); };
    // Selects the active Mix's contour and level. It notifies nobody, so the handlers wired just
    // above do not run during the setup.
    refreshKeyProfileControls();
}

void KeywiseAudioProcessorEditor::setUpLibraryTable()
{
    libraryTable.setOutlineThickness (1);
    libraryTable.setRowHeight (56);
    // The vertical step equals the row height, so one step scrolls by one whole row.
    libraryTable.getViewport()->setSingleStepSizes (20, 56);
    libraryTable.setMultipleSelectionEnabled (true);
    libraryTable.setHeaderHeight (32);

    auto& header = libraryTable.getHeader();
    // The header does not spread the columns over the width by itself; fitLibraryColumns, handed
    // over at the end, deals with their layout.
    header.setStretchToFitActive (false);

    using H = juce::TableHeaderComponent;
    const auto movable = H::visible | H::resizable | H::draggable | H::appearsOnColumnMenu | H::sortable;
    // The play column has the same least, greatest and initial width and just the visible flag, so
    // it cannot be resized, dragged, sorted by or switched off in the column menu.
    header.addColumn ({}, playColumn, 42, 42, 42, H::visible);
    header.addColumn ("Track", trackColumn, 466, 160, -1, movable);
    // Location starts hidden but keeps the column menu flag, so the user can switch it on.
    header.addColumn ("Location", locationColumn, 320, 120, -1, movable & ~H::visible);
    header.addColumn ("Rating", ratingColumn, 132, 112, -1, movable);
    header.addColumn ("Key", keyColumn, 270, 90, -1, movable);
    header.addColumn ("BPM", bpmColumn, 100, 64, -1, movable);
    header.addColumn ("Duration", durationColumn, 100, 72, -1, movable);
    // The view starts sorted by track name, ascending.
    header.setSortColumnId (trackColumn, true);

    libraryTable.setLayoutStore ([this] { fitLibraryColumns(); });
}

void KeywiseAudioProcessorEditor::addChildren()
{
    // Children added later lie in front of earlier ones, so the order of this method is also the
    // stacking order: the loading overlay and the cancel button come after the table and the
    // pages, the transport last.
    for (auto* component : std::initializer_list<juce::Component*> {
             &titleLabel, &libraryTab, &mixTab, &gemsTab, &configTab, &updateTab, &aboutTab, &statusLabel, &trackCountLabel,
             &appLibraryLabel, &addFilesButton, &addFolderButton, &libraryButton, &manageInAppButton, &searchButton, &searchEditor,
             &filterCombo, &folderSelector, &groupCombo, &keyContourCombo, &referenceSplCombo, &libraryTable, &emptyLibraryText,
             &showInFolderButton, &rescanButton, &removeButton, &addToMixButton, mixPage.get(), &gemsPage, &keyGuidePage, &configPage,
             &updatePage, &aboutPage })
        addAndMakeVisible (component);

    // This has to follow the loop above, which makes every component visible. The three buttons
    // change the Library and are shown where the editor manages it itself.
    for (auto* component : std::initializer_list<juce::Component*> { &addFilesButton, &addFolderButton, &libraryButton })
        component->setVisible (isLibraryManagedLocally());

    // The hint and the button that lead to the application have no use inside the application
    // itself.
    appLibraryLabel.setVisible (! application);
    manageInAppButton.setVisible (! application);

    // Added without being shown. setCancelVisible brings the cancel button up when there is
    // something to stop.
    addChildComponent (*loadingOverlay);
    addChildComponent (cancelButton);

    for (auto* component : std::initializer_list<juce::Component*> { &mixTargetLabel, &targetSlider, &loudnessLabel, &positionSlider,
                                                                     &timeLabel, &previousButton, &playButton, &nextButton })
        addAndMakeVisible (component);
}

//==============================================================================
void KeywiseAudioProcessorEditor::manageInApp()
{
    // A missing client and a failed request end alike: the user is told to open the application by
    // hand.
    if (agentClient != nullptr && agentClient->showLibraryInApp())
        showStatus ("Opening Velqo Keywise DJ for Library management...");
    else
        showStatus ("Could not open Velqo Keywise DJ; open the installed application to manage the Library");
}

void KeywiseAudioProcessorEditor::cancelLibraryWork()
{
    // A running Library operation is stopped first (the coordinator sets the request only while it
    // still runs); otherwise the analyses stop through the local Library's scan queue.
    if (operationCoordinator != nullptr && operationCoordinator->getOperationStatus().inProgress)
    {
        // One press stops one kind of work: this branch returns, so queued analyses go on when a
        // Library operation was running. The button is disabled to show that the request has been
        // taken and to keep it from being sent twice.
        operationCoordinator->cancelOperation();
        cancelButton.setEnabled (false);
        showStatus ("Stopping library operation...");
        return;
    }

    // The library and its callback are both optional; if either is missing the press does nothing
    // and the button stays enabled.
    if (localLibrary != nullptr && localLibrary->cancelAllScans != nullptr)
    {
        localLibrary->cancelAllScans();
        cancelButton.setEnabled (false);
        showStatus ("Stopping active analyses...");
    }
}

void KeywiseAudioProcessorEditor::setCancelVisible (bool shouldBeVisible)
{
    // Without a change there is no new layout, so this may be called repeatedly at little cost.
    if (cancelButton.isVisible() == shouldBeVisible)
        return;

    cancelButton.setVisible (shouldBeVisible);

    // The two share one place in the header.
    if (isLibraryManagedLocally())
        libraryButton.setVisible (! shouldBeVisible);

    // The visible controls of the header have changed, so it is laid out again.
    resized();
}

void KeywiseAudioProcessorEditor::groupFilterChosen()
{
    const auto id = groupCombo.getSelectedId();

    // "Manage Groups..." is a command among the choices, so it must not become the filter:
    // groupFilter keeps its value and the box is put back to it.
    if (id == manageGroupsId)
    {
        // The box shows the filter again; the manager does not reload.
        rebuildGroupFilterMenu();
        showGroupManager();
        return;
    }

    // The filter is stored as text, not as a menu id: empty for all groups, a marker for the
    // ungrouped tracks, otherwise the group's own id. Entry 103 means position 3; if there are
    // just three groups, the range check fails and the filter stays as it was.
    if (id == 1)
        groupFilter.clear();
    else if (id == 2)
        groupFilter = "__ungrouped__";
    else if (id >= firstGroupEntryId && (size_t) (id - firstGroupEntryId) < groupFilters.size())
        groupFilter = groupFilters[(size_t) (id - firstGroupEntryId)].id;

    reloadLibrary (false, true);
}

void KeywiseAudioProcessorEditor::rebuildGroupFilterMenu()
{
    // The menu is emptied and filled without notification; otherwise rebuilding it would run
    // groupFilterChosen and reload the Library.
    groupCombo.clear (juce::dontSendNotification);
    groupCombo.addItem ("All Groups", 1);
    groupCombo.addItem ("Ungrouped", 2);

    auto headingAdded = false;
    auto selectedId = groupFilter == "__ungrouped__" ? 2 : 1;

    for (size_t i = 0; i < groupFilters.size(); ++i)
    {
        const auto& entry = groupFilters[i];

        // One heading is added, before the first shared entry. It separates the two kinds properly
        // as long as the shared groups stand behind the local ones in groupFilters.
        if (! headingAdded && entry.sharedCollectionId.isNotEmpty())
        {
            groupCombo.addSectionHeading ("Shared Collections");
            headingAdded = true;
        }

        // Ids stay tied to positions, so an entry without a name leaves a gap.
        if (entry.name.isNotEmpty())
            groupCombo.addItem (entry.name, firstGroupEntryId + (int) i);

        // The selection is found by the group's id, because positions, and with them the menu ids,
        // can shift when the list of groups changes.
        if (groupFilter.isNotEmpty() && entry.id == groupFilter)
            selectedId = firstGroupEntryId + (int) i;
    }

    if (isLibraryManagedLocally())
    {
        groupCombo.addSeparator();
        groupCombo.addItem ("Manage Groups...", manageGroupsId);
    }

    groupCombo.setSelectedId (selectedId, juce::dontSendNotification);
}

//==============================================================================
void KeywiseAudioProcessorEditor::searchButtonClicked()
{
    if (searchOpen)
    {
        closeSearch();
        return;
    }

    // Opening has an effect on the Library page alone; on other pages the state stays closed.
    searchOpen = currentPage == KeywiseEditorPage::library;
    updateSearchControls();
    resized();

    // The focus comes last, since a component has to be visible to take it and
    // updateSearchControls has just made the editor so.
    if (searchOpen)
        searchEditor.grabKeyboardFocus();
}

void KeywiseAudioProcessorEditor::updateSearchControls()
{
    // Icon, name and toggle state all derive from searchOpen, so whoever changes that flag has to
    // call this method afterwards.
    searchButton.setButtonText (resolveIconToken (searchOpen ? "<close>" : "<search>"));
    searchButton.setName (searchOpen ? "Cancel Search" : "Search");
    searchButton.setToggleState (searchOpen, juce::dontSendNotification);

    const auto text = searchEditor.getText().trim();

    if (! searchOpen)
        searchButton.setTooltip ("Search the Library");
    else if (text.isNotEmpty())
        searchButton.setTooltip ("Clear search: " + text + "\nShow folders");
    else
        searchButton.setTooltip ("Cancel search and show folders");

    // The search editor and the folder selector take turns: on the Library page one of the two is
    // visible, on other pages neither is.
    const auto onLibrary = currentPage == KeywiseEditorPage::library;
    searchButton.setVisible (onLibrary);
    searchEditor.setVisible (onLibrary && searchOpen);
    folderSelector.setVisible (onLibrary && ! searchOpen);
}

void KeywiseAudioProcessorEditor::closeSearch()
{
    // The text has to be empty before the reload at the end, which brings back the unsearched
    // view. That reload is requested directly and does not depend on the editor reporting its
    // change.
    searchEditor.clear();
    searchEditor.repaint();
    searchOpen = false;
    updateSearchControls();
    resized();
    reloadLibrary (false, true);
}

void KeywiseAudioProcessorEditor::setSearchOpen (bool open)
{
    // Unlike closeSearch, closing this way keeps the typed text and does not reload, so it changes
    // what is shown and not the search itself.
    searchOpen = open && currentPage == KeywiseEditorPage::library;
    updateSearchControls();
    resized();

    if (searchOpen)
        searchEditor.grabKeyboardFocus();
}

void KeywiseAudioProcessorEditor::refreshKeyProfileControls()
{
    // keyProfileChosen returns at once while this is set, so refilling the boxes cannot be taken
    // for a choice and written to the Mix.
    const juce::ScopedValueSetter<bool> updating (keyControlsUpdating, true);
    const auto profile = getActiveMixSettings().keyProfile.normalised();

    keyContourCombo.clear (juce::dontSendNotification);

    for (int contour = KeyContourType::none; contour <= KeyContourType::iso226_2023; ++contour)
        keyContourCombo.addItem (loudnessContourDisplayName (keyContourToLoudnessContour (contour)), contour + 1);

    keyContourCombo.setSelectedId (profile.contourType + 1, juce::dontSendNotification);

    const auto& presets = getSplPresets();
    // Id 1 remains if no preset matches, so the box falls back to the first preset.
    auto splId = 1;

    for (size_t i = 0; i < presets.size(); ++i)
    {
        // Levels are compared with a tolerance, as they are floating-point values: 83.0004 matches
        // a preset of 83, 83.01 does not.
        if (std::abs (presets[i].spl - profile.referenceSpl) <= 0.001)
        {
            splId = (int) i + 1;
            break;
        }
    }

    referenceSplCombo.setSelectedId (splId, juce::dontSendNotification);
    keyContourCombo.setEnabled (true);
    // The reference level matters just for the two ISO 226 contours, so the box is off for the
    // others but still shows the stored level.
    referenceSplCombo.setEnabled (profile.contourType == KeyContourType::iso226_2003
                                  || profile.contourType == KeyContourType::iso226_2023);
    keyContourCombo.setTooltip (keyContourTooltip);
    referenceSplCombo.setTooltip (referenceSplTooltip);
}

void KeywiseAudioProcessorEditor::selectedFoldersChanged()
{
    selectedFolders = folderSelector.getSelectedFolders();
    juce::StringArray shown;

    // The tooltip names the folders in full, one to a line, where the control itself may not have
    // the room.
    for (const auto& folder : selectedFolders)
        shown.add (displayTextOfPath (folder));

    folderSelector.setTooltip (selectedFolders.isEmpty() ? juce::String (folderSelectorTooltip)
                                                         : shown.joinIntoString ("\n") + "\nEach selection includes its subfolders");
    reloadLibrary (false, true);
}

void KeywiseAudioProcessorEditor::keyProfileChosen()
{
    const auto contourId = keyContourCombo.getSelectedId();

    // Id 0 means that nothing is selected, as after clearing the box; valid contours have the ids
    // 1 to 4.
    if (keyControlsUpdating || contourId < 1 || contourId > 4)
        return;

    const auto& presets = getSplPresets();
    // Id 3 gives position 2. No selection gives -1, which is raised to 0; with an empty list the
    // upper bound is held at 0 and the next line uses 83.0 without reading the list.
    const auto presetIndex = juce::jlimit (0, juce::jmax (0, (int) presets.size() - 1), referenceSplCombo.getSelectedId() - 1);
    const auto spl = presets.empty() ? 83.0 : presets[(size_t) presetIndex].spl;
    const auto chosen = KeywiseKeyProfile { contourId - 1, spl }.normalised();

    // Choosing the current profile again must not create an undo step or a reload. The boxes are
    // still refreshed, since normalising may have turned a different choice into the same profile.
    if (chosen.matches (getActiveMixSettings().keyProfile))
    {
        refreshKeyProfileControls();
        return;
    }

    // The Mix page stops a running generation, takes its Library for stale until the reload for
    // the new context arrives, and makes the change one undo step that its worker saves.
    mixPage->keyProfileChosen (chosen);
    showStatus ("Using " + chosen.toDisplayText());
}

// The placeholder keeps the colour it was given, so it has to be set again whenever the appearance
// changes.
void KeywiseAudioProcessorEditor::lookAndFeelChanged()
{
    // The search editor's placeholder is drawn in the muted text colour of the current appearance.
    searchEditor.setTextToShowWhenEmpty ("Search or bpm:128", lookAndFeelManager.getDerivedColour (3).withAlpha (0.5f));
    repaint();
}
