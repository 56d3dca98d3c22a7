#include "KeywiseAudioProcessorEditor.h"

#include "KeywiseLibraryAgent.h"
#include "KeywiseLibraryLoadingOverlay.h"
#include "KeywiseTooltipWindow.h"
#include "PluginCommandLine.h"
#include "PluginPathText.h"
#include "PluginX11DragSource.h"
#include "PluginX11EventQueue.h"
#include "PluginX11SizeHints.h"

#include <limits>

namespace
{
juce::AudioProcessorEditor* createKeywiseEditor (KeywiseAudioProcessor& processor)
{
    return new KeywiseAudioProcessorEditor (processor);
}

double nowMilliseconds()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The work area of the display the point is on, else of the primary display (a window placed
// partly off every screen has its top-left on none); empty without a display.
juce::Rectangle<int> workAreaAt (juce::Point<int> point)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForPoint (point);

    if (display == nullptr)
        display = displays.getPrimaryDisplay();

    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

// A window of the given size at the given top-left, moved and if need be cut so that it lies
// wholly on the work area.
juce::Rectangle<int> placeOnWorkArea (juce::Point<int> topLeft, juce::Point<int> size, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return { topLeft.x, topLeft.y, size.x, size.y };

    return juce::Rectangle<int> (topLeft.x, topLeft.y, juce::jmin (size.x, area.getWidth()), juce::jmin (size.y, area.getHeight()))
        .constrainedWithin (area);
}

// The text after the path's last separator, the whole path when it has none.
juce::String fileNameOf (const juce::String& path)
{
    return displayFileNameOfPath (path);
}
} // namespace

void installKeywiseEditorFactory()
{
    KeywiseAudioProcessor::setEditorFactory (&createKeywiseEditor);
}

//==============================================================================
KeywiseAudioProcessorEditor::KeywiseAudioProcessorEditor (KeywiseAudioProcessor& processor)
    : juce::AudioProcessorEditor (processor),
      keywiseProcessor (processor),
      application (juce::JUCEApplicationBase::isStandaloneApp()),
      lookAndFeelManager (processor.getLookAndFeelManager()),
      loadingOverlay (std::make_unique<LibraryLoadingOverlay> (lookAndFeelManager)),
      localLibrary (application ? KeywiseLocalLibrary::getPublished() : nullptr),
      aboutPage (lookAndFeelManager),
      configPage (lookAndFeelManager),
      updatePage (lookAndFeelManager),
      keyGuidePage (lookAndFeelManager),
      previousButton (lookAndFeelManager, false, [this] { stepAudition (-1, (int) currentPage); }),
      playButton (
          lookAndFeelManager, [this] (int row) { if (row >= 0) auditionLibraryRow (row); else toggleAuditionPause(); },
          [this] (int row) { return row < 0 && keywiseProcessor.getTrackPlayer().getTransport().isPlaying(); }),
      nextButton (lookAndFeelManager, true, [this] { stepAudition (1, (int) currentPage); }),
      libraryTable ("Library", this, processor, "library")
{
    // The agent client: the processor keeps the first plug-in editor's client for every later one.
    if (! application)
    {
        if (keywiseProcessor.getAgentClient() == nullptr)
            keywiseProcessor.setAgentClient (std::make_unique<KeywiseLibraryAgentClient> (KeywiseLibraryAgentClient::Options()));
        else
            keywiseProcessor.getAgentClient()->retryNow(); // the DJ opened the window again

        agentClient = keywiseProcessor.getAgentClient();
    }

    if (localLibrary != nullptr)
        databaseFile = localLibrary->databaseFile;

    // The scan tool and a second instance write the Library beside this window.
    if (databaseFile != juce::File())
        libraryChangePoller = std::make_unique<KeywiseLibraryChangePoller> (resolveLibraryDatabaseFile (databaseFile));

    // A host on this machine takes the DJ's own files, which stay where they are when the window
    // closes; only an AudioUnit v3, kept from those files by its sandbox, stages copies.
    const auto stagesCopies = processor.wrapperType == juce::AudioProcessor::wrapperType_AudioUnitv3;
    trackStaging = std::make_unique<KeywiseTrackStaging> (stagesCopies ? agentClient : nullptr);

    // The application's agent owns the scan queue; with it the coordinator also runs operations.
    if (auto* agent = application ? KeywiseLibraryAgent::getApplicationAgent() : nullptr)
    {
        scanQueue = &agent->getScanQueue();
        scanStatusSource = [queue = scanQueue] { return queue->getStatus(); };
        libraryChangedBroadcast = [agent] { agent->broadcastLibraryChanged(); };
    }

    coordinator = std::make_unique<KeywiseLibraryCoordinator> (scanQueue);
    operationCoordinator = coordinator.get();
    auditionLoader = std::make_unique<KeywiseAuditionLoader>();

    mainFont = lookAndFeelManager.getRegularFont (13.0f);
    smallFont = lookAndFeelManager.getRegularFont (10.5f);
    appliedScale = 1.0f;
    lookAndFeelManager.applyToComponent (1, this);

    setOpaque (true);
    configureEditorResizing (*this);

    // Tracks dragged out of the window are offered for Copy alone, their data served even while
    // the host's loop waits; files dropped on the window and pasted text reach JUCE only as UTF-8.
    installX11DragSource();
    installX11EventQueueWatch();
    applyInterfaceScale (juce::jmax (keywiseProcessor.getEditorWidth(), minimumWidth),
                         juce::jmax (keywiseProcessor.getEditorHeight(), minimumHeight));

    setUpTabs();

    // Without a stored appearance the older dark preference preselects Light or Dark; nothing is
    // stored until the user chooses or leaves the welcome.
    if (! keywiseProcessor.getAppearance().modeStored)
    {
        auto appearance = keywiseProcessor.getAppearance();
        KeywiseAppearance::applyLegacyPreference (appearance, keywiseProcessor.getParams().getPreferDark());
        keywiseProcessor.setAppearance (appearance);
    }

    setUpConfigPage();
    setUpTransport();
    setUpLibraryActions();
    setUpKeyGuide();
    setUpGemsPage();
    setUpFilterControls();
    setUpLibraryTable();
    setUpAddingAudio();
    setUpMixPage();
    addChildren();

    if (agentClient == nullptr)
        refreshGroupFilters();

    juce::Desktop::getInstance().addDarkModeSettingListener (this);
    keywiseProcessor.getParams().addListener (this);

    if (application)
    {
        reloadLibrary (true, true);
    }
    else
    {
        showStatus ("Connecting to Velqo Keywise DJ...");
        refreshStatusLine();
    }

    keywiseProcessor.applyAppearance();
    attachLookAndFeel();
    configPage.setAppearanceMode (keywiseProcessor.getAppearance().mode);

    welcomePending = application && ! isCaptureMode() && KeywiseAppearance::needsSetup (keywiseProcessor.getAppearance());
    configPage.setWelcomeMode (welcomePending);

    showPage (welcomePending ? KeywiseEditorPage::config : KeywiseEditorPage::library);
    startTimer (timerIntervalMilliseconds);
}

KeywiseAudioProcessorEditor::~KeywiseAudioProcessorEditor()
{
    if (auto* window = watchedWindow.getComponent())
    {
        window->removeComponentListener (this);
        setX11MinimumWindowSize (*window, 0, 0);
    }

    // The Mix page joins its threads and still reaches the editor's services while it goes.
    mixPage.reset();
    keywiseProcessor.getParams().removeListener (this);
    juce::Desktop::getInstance().removeDarkModeSettingListener (this);
    stopTimer();
    // Paths dropped just before the window closes are not queued.
    cancelPendingUpdate();

    // A chord that the key guide left sounding stops with the window, at the default level. The
    // guide's own stop comes first: made later, by the page's destructor, it would set the level
    // of the chord volume again.
    keyGuidePage.stopChordPreview();
    setChordLevelDecibels (keywiseProcessor.getChordPreview(), -18.0f);
    keywiseProcessor.getChordPreview().setGate (false);

    libraryTable.setModel (nullptr);
    libraryTable.updateContent();
    setLookAndFeel (nullptr);
    tooltipWindow.reset();
}

//==============================================================================
juce::Component& KeywiseAudioProcessorEditor::getPageComponent (KeywiseEditorPage page) noexcept
{
    switch (page)
    {
        case KeywiseEditorPage::mix: return *mixPage;
        case KeywiseEditorPage::gems: return gemsPage;
        case KeywiseEditorPage::keyGuide: return keyGuidePage;
        case KeywiseEditorPage::config: return configPage;
        case KeywiseEditorPage::update: return updatePage;
        case KeywiseEditorPage::about: return aboutPage;
        case KeywiseEditorPage::library:
        default: return libraryTable;
    }
}

void KeywiseAudioProcessorEditor::showPage (KeywiseEditorPage page)
{
    if (welcomePending && page != KeywiseEditorPage::config)
    {
        // Leaving the welcome completes the first-run setup once and for all.
        welcomePending = false;
        auto appearance = keywiseProcessor.getAppearance();
        KeywiseAppearance::completeSetup (appearance);
        keywiseProcessor.setAppearance (appearance);
        keywiseProcessor.save();
        configPage.setWelcomeMode (false);
    }

    const auto reloadDue = page == KeywiseEditorPage::library && page != currentPage && filterCombo.getSelectedId() == 3;
    currentPage = page;

    libraryTab.setToggleState (page == KeywiseEditorPage::library, juce::dontSendNotification);
    mixTab.setToggleState (page == KeywiseEditorPage::mix, juce::dontSendNotification);
    gemsTab.setToggleState (page == KeywiseEditorPage::gems, juce::dontSendNotification);
    configTab.setToggleState (page == KeywiseEditorPage::config, juce::dontSendNotification);
    updateTab.setToggleState (page == KeywiseEditorPage::update, juce::dontSendNotification);
    aboutTab.setToggleState (page == KeywiseEditorPage::about, juce::dontSendNotification);

    const auto onLibrary = page == KeywiseEditorPage::library;

    for (auto* component : std::initializer_list<juce::Component*> { &filterCombo, &groupCombo, &keyContourCombo, &referenceSplCombo,
                                                                     &trackCountLabel, &libraryTable, &showInFolderButton,
                                                                     &addToMixButton })
        component->setVisible (onLibrary);

    statusLabel.setVisible (hasPageStatusRow());
    updateSearchControls();
    rescanButton.setVisible (onLibrary && isLibraryManagedLocally());
    removeButton.setVisible (onLibrary && isLibraryManagedLocally());
    emptyLibraryText.setVisible (onLibrary && viewTracks.empty());

    for (auto pageId : { KeywiseEditorPage::mix, KeywiseEditorPage::gems, KeywiseEditorPage::keyGuide, KeywiseEditorPage::config,
                         KeywiseEditorPage::update, KeywiseEditorPage::about })
        getPageComponent (pageId).setVisible (pageId == page);

    if (page == KeywiseEditorPage::config)
    {
        configPage.setAppearanceMode (keywiseProcessor.getAppearance().mode);
        configPage.setScalePercent (juce::jlimit (KeywiseConfigComponent::minimumScalePercent,
                                                  KeywiseConfigComponent::maximumScalePercent,
                                                  juce::roundToInt (PluginGlobals::getScaleFactor() * 100.0f)));
        configPage.resized();
    }

    // The Add to Mix texts follow the Mix page's selection, which may have changed on that page.
    if (mixPage != nullptr)
        refreshLibraryActions();

    resized();
    repaint();

    if (reloadDue)
        reloadLibrary (false, true);
}

void KeywiseAudioProcessorEditor::mixKeyContextChanged()
{
    if (auditionSourcePage == (int) KeywiseEditorPage::mix)
    {
        playThrough = false;
        auditionRow = -1;
    }

    refreshKeyProfileControls();
    refreshMixLoudnessControls();
    reloadLibrary (true, true);
}

const KeywiseMixSettings& KeywiseAudioProcessorEditor::getActiveMixSettings() const
{
    return keywiseProcessor.getMixSession().getDocument().settings;
}

//==============================================================================
void KeywiseAudioProcessorEditor::attachLookAndFeel()
{
    auto* topLevel = application ? getTopLevelComponent() : this;
    lookAndFeelManager.attachTo (topLevel != nullptr ? topLevel : this);
}

void KeywiseAudioProcessorEditor::reapplyAppearance()
{
    keywiseProcessor.applyAppearance();
    attachLookAndFeel();
    configPage.setAppearanceMode (keywiseProcessor.getAppearance().mode);
    repaint();
}

void KeywiseAudioProcessorEditor::darkModeSettingChanged()
{
    if (keywiseProcessor.getAppearance().mode == KeywiseAppearance::Mode::system)
        reapplyAppearance();
}

void KeywiseAudioProcessorEditor::chooseAppearance (KeywiseAppearance::Mode mode)
{
    auto appearance = keywiseProcessor.getAppearance();
    appearance.mode = mode;
    appearance.modeStored = true;
    keywiseProcessor.setAppearance (appearance);

    const auto dark = KeywiseAppearance::isDark (appearance);
    auto& params = keywiseProcessor.getParams();

    if (params.getPreferDark() != dark)
        params.setPreferDark (dark);

    keywiseProcessor.save();
    reapplyAppearance();
}

void KeywiseAudioProcessorEditor::boolParamChanged (int id, bool, bool, bool)
{
    if (id != PluginParams::preferDarkId)
        return;

    // A host may change the parameter on any thread; the window follows on the message thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        reapplyAppearance();
        return;
    }

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<KeywiseAudioProcessorEditor> (this)] {
        if (safe != nullptr)
            safe->reapplyAppearance();
    });
}

//==============================================================================
void KeywiseAudioProcessorEditor::setInterfaceScalePercent (int percent)
{
    if (percent < KeywiseConfigComponent::minimumScalePercent || percent > KeywiseConfigComponent::maximumScalePercent
        || percent % 10 != 0)
        return;

    const auto text = juce::String (percent) + "%";

    if (text == PluginGlobals::getScaleFactorText())
        return;

    keywiseProcessor.setScaleFactor (text);
    keywiseProcessor.save();
    configPage.setScalePercent (percent);
    applyInterfaceScale (-1, -1);
}

void KeywiseAudioProcessorEditor::applyInterfaceScale (int width, int height)
{
    const auto explicitSize = width != -1 && height != -1;
    const auto scale = isCaptureMode() ? 1.0f : PluginGlobals::getScaleFactor();

    if (scale == appliedScale && ! explicitSize)
        return;

    appliedScale = scale;
    auto& desktop = juce::Desktop::getInstance();
    auto* window = findParentComponentOfClass<juce::ResizableWindow>();
    window = window != nullptr && window->getPeer() != nullptr ? window : nullptr;

    // The change places the window itself; the window manager's answers to its own resizes are
    // no late first frame.
    windowPlacementEnds = 0.0;

    // The bounds are taken before the change: the new scale keeps the native window's pixels and
    // so shrinks or grows its bounds, and an editor already at its size would not resize it back.
    // The top-left is kept in the display's own pixels, the only measure both scales share (the
    // displays convert from and to the window system's unscaled coordinates).
    const auto bounds = window != nullptr ? window->getBounds() : juce::Rectangle<int>();
    const auto physicalTopLeft = desktop.getDisplays().logicalToPhysical (bounds.getTopLeft().toFloat()
                                                                          * desktop.getGlobalScaleFactor());
    const juce::Point<int> frame (bounds.getWidth() - getWidth(), bounds.getHeight() - getHeight());

    if (desktop.getGlobalScaleFactor() != scale)
        desktop.setGlobalScaleFactor (scale);

    const auto size = explicitSize ? juce::Point<int> (width, height) : juce::Point<int> (minimumWidth, minimumHeight);

    if (window == nullptr)
    {
        setSize (size.x, size.y);
        return;
    }

    // A window manager places a rescaled window anew only after it was resized once: maximise and
    // restore it, then give it its place again, the whole window on its display's work area.
    window->setFullScreen (true);
    window->setFullScreen (false);

    const auto topLeft = desktop.getDisplays().physicalToLogical (physicalTopLeft) / scale;
    placeWindow (*window, topLeft.roundToInt(), size, frame);
}

void KeywiseAudioProcessorEditor::placeWindow (juce::ResizableWindow& window, juce::Point<int> topLeft, juce::Point<int> editorSize,
                                               juce::Point<int> frame)
{
    const juce::ScopedValueSetter<bool> placing (placingWindow, true);
    const auto area = workAreaAt (topLeft);
    const auto placed = placeOnWorkArea (topLeft, editorSize + frame, area);
    windowMinimumSize = { minimumWidth + frame.x, minimumHeight + frame.y };

    // On a screen smaller than the minimum at this scale the window fills the work area: the
    // editor lays itself out at that size, and no smaller.
    if (! area.isEmpty())
        windowMinimumSize = { juce::jmin (windowMinimumSize.x, area.getWidth()), juce::jmin (windowMinimumSize.y, area.getHeight()) };

    setResizeLimits (windowMinimumSize.x - frame.x, windowMinimumSize.y - frame.y, std::numeric_limits<int>::max(),
                     std::numeric_limits<int>::max());
    setSize (placed.getWidth() - frame.x, placed.getHeight() - frame.y);
    window.setBounds (placed);
    tellWindowMinimum (window);
}

void KeywiseAudioProcessorEditor::tellWindowMinimum (juce::ResizableWindow& window)
{
    if (windowMinimumSize.x > 0 && windowMinimumSize.y > 0)
        setX11MinimumWindowSize (window, windowMinimumSize.x, windowMinimumSize.y);
}

void KeywiseAudioProcessorEditor::parentHierarchyChanged()
{
    auto* window = findParentComponentOfClass<juce::ResizableWindow>();

    if (window == watchedWindow.getComponent())
        return;

    if (auto* previous = watchedWindow.getComponent())
        previous->removeComponentListener (this);

    watchedWindow = window;

    if (window != nullptr)
        window->addComponentListener (this);
}

void KeywiseAudioProcessorEditor::componentMovedOrResized (juce::Component& component, bool, bool)
{
    // A size or scale set from outside the editor: the minimum in the screen's pixels follows.
    auto* window = watchedWindow.getComponent();

    if (window != &component)
        return;

    tellWindowMinimum (*window);

    // On a busy machine the window manager may map the window where JUCE first put it, centred at
    // the stored size, after the placement was asked for: the first frame is placed once more.
    if (windowPlaced && ! placingWindow && nowMilliseconds() < windowPlacementEnds)
    {
        const juce::Point<int> frame (window->getWidth() - getWidth(), window->getHeight() - getHeight());
        const auto topLeft = window->getPosition();

        if (placeOnWorkArea (topLeft, { window->getWidth(), window->getHeight() }, workAreaAt (topLeft)) != window->getBounds())
            placeWindow (*window, topLeft, { getWidth(), getHeight() }, frame);
    }
}

void KeywiseAudioProcessorEditor::componentVisibilityChanged (juce::Component& component)
{
    auto* window = watchedWindow.getComponent();

    // Told before the native window is mapped, so that its first frame already lies on the screen
    // (the window is centred at the stored size, which may be larger than the screen at the scale).
    if (&component != window || windowPlaced || ! window->isVisible() || window->getPeer() == nullptr || isCaptureMode())
        return;

    windowPlaced = true;
    windowPlacementEnds = nowMilliseconds() + 5000.0;
    const juce::Point<int> frame (window->getWidth() - getWidth(), window->getHeight() - getHeight());
    placeWindow (*window, window->getPosition(), { getWidth(), getHeight() }, frame);
}

void KeywiseAudioProcessorEditor::updateTooltipWindow()
{
    const auto delay = keywiseProcessor.getTooltipDelayMilliseconds();
    const auto restart = keywiseProcessor.getRestartTooltipDelay();

    tooltipWindow.reset();

    if (restart)
        tooltipWindow = std::make_unique<KeywiseTooltipWindow> (this, delay);
    else
        tooltipWindow = std::make_unique<KeywiseWheelQuietTooltipWindow> (this, delay);

    configPage.getDelaySlider().setValue (delay / 1000.0, juce::dontSendNotification);
    configPage.getRestartToggle().setToggleState (restart, juce::dontSendNotification);
}

void KeywiseAudioProcessorEditor::setTooltipSettings (int delayMilliseconds, bool restartDelay)
{
    keywiseProcessor.setTooltipDelayMilliseconds (juce::jlimit (KeywiseGlobals::minimumTooltipDelayMilliseconds,
                                                                KeywiseGlobals::maximumTooltipDelayMilliseconds,
                                                                delayMilliseconds));
    keywiseProcessor.setRestartTooltipDelay (restartDelay);
    keywiseProcessor.save();
    updateTooltipWindow();
}

//==============================================================================
bool KeywiseAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y are the Mix page's undo and redo, taken only in the
    // application (a host has its own); every other key goes on to the framework.
    return handleMixUndoKey (key);
}

//==============================================================================
void KeywiseAudioProcessorEditor::showStatus (const juce::String& text)
{
    statusText = text;
    statusHoldUntilMs = now() + statusHoldMilliseconds;
    refreshStatusLine();
}

void KeywiseAudioProcessorEditor::setClock (std::function<double()> clockToUse)
{
    clock = std::move (clockToUse);
}

double KeywiseAudioProcessorEditor::now() const
{
    return clock != nullptr ? clock() : nowMilliseconds();
}

void KeywiseAudioProcessorEditor::refreshStatusLine()
{
    // Audition text: a track that plays or pauses. (The audition loader's "Loading ..." joins it
    // with the loader.)
    juce::String auditionText;
    auto& player = keywiseProcessor.getTrackPlayer();

    // A track waiting for an output has no audition text: the notice of the wait was said once,
    // through showStatus, and gives way to anything said after it.
    if (auditionLoader->isLoading())
        auditionText = "Loading " + fileNameOf (auditionLoader->getLoadingPath()) + "...";
    else if (player.hasReaderSource() && ! awaitingOutput)
        auditionText = (player.getTransport().isPlaying() ? "Playing " : "Paused ") + fileNameOf (player.getLoadedPath());

    const auto shown = auditionText.isNotEmpty() && (statusText.isEmpty() || now() >= statusHoldUntilMs)
                           ? auditionText
                           : statusText;

    if (statusLabel.getText() != shown)
        statusLabel.setText (shown, juce::dontSendNotification);
}
