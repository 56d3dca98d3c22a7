/*
 * Assembles the Mix page, takes it down again, switches between its sub-pages and answers the
 * table and the Gem Finder from the session's document. Construction ends in one of two states:
 * with project state the document is ready at once, otherwise the page stays disabled until a
 * worker delivers the Mix. Sub-pages are siblings stacked over the tracklist, so showing one means
 * hiding others, refreshing it and raising it. A running generator blocks the way to the settings
 * and allowed-keys pages.
 */
#include "KeywiseMixComponentHosts.h"
#include "KeywiseMixMapPage.h"

#include "KeywiseBuiltInRelationRules.h"
#include "KeywiseKeyModel.h"
#include "KeywiseModeRelation.h"
#include "KeywisePathKeys.h"

//==============================================================================
KeywiseMixComponent::KeywiseMixComponent (Host& hostToUse, juce::AudioParameterFloat& chordLevel,
                                          juce::AudioParameterBool& followHostTempoToUse, KeywiseMixSession& sessionToUse,
                                          KeywiseGlobals& settings)
    : host (hostToUse),
      session (sessionToUse),
      document (sessionToUse.getDocument()),
      undoStack (sessionToUse.getUndoStack()),
      followHostTempo (followHostTempoToUse),
      application (! sessionToUse.usesProjectState()),
      gemFinder (*this, chordLevel),
      sharePage (std::make_unique<KeywiseMixSharePage> (*this)),
      mixTable ("Mix tracklist", this, settings, "mix"),
      settingsHost (std::make_unique<SettingsHost> (*this)),
      exclusionsHost (std::make_unique<ExclusionsHost> (*this)),
      browsersHost (std::make_unique<BrowsersHost> (*this)),
      settingsPage (*settingsHost, hostToUse.getLookAndFeelManager()),
      allowedKeysPage (*settingsHost, hostToUse.getLookAndFeelManager()),
      exclusionsPage (*exclusionsHost),
      mixMapPage (std::make_unique<MixMapPage> (*this, hostToUse.getLookAndFeelManager())),
      ruleEditor (*this),
      dialogs (hostToUse.getLookAndFeelManager(), *this, mixActionsButton, catalogBrowser),
      fileActions (*browsersHost),
      transitionPresetActions (*browsersHost, transitionPresets),
      settingsPresetActions (*browsersHost, mixSettingsPresets)
{
    // Starts with the first built-in rule selected; front() requires that list to have at least
    // one entry.
    selectedRuleIds.add (builtInRelationRuleId (getBuiltInRelationRuleKinds().front()));
    regularFont13 = host.getLookAndFeelManager().getRegularFont (13.0f);
    regularFont10_5 = host.getLookAndFeelManager().getRegularFont (10.5f);

    setUpTracklistControls();
    setUpMixTable();

    // Added before the sub-pages, which therefore lie above these controls when shown.
    for (auto* component : std::initializer_list<juce::Component*> {
             &mixBrowserButton, &newMixButton, &mixActionsButton, &undoButton, &redoButton, &trackCountLabel,
             &trackCountEditor, &mixBpmLabel, &mixBpmEditor, &hostTempoToggle, &sourceLabel, &sourceButton, &shareButton,
             &settingsButton, &generateButton, &mixTable, &emptyMixLabel, &selectionSummaryLabel, &trackActionsButton,
             &exclusionsButton, &mixMapButton, &clearTracklistButton })
        addAndMakeVisible (component);

    // These two follow the loop because addAndMakeVisible has just made every control visible.
    hostTempoToggle.setVisible (! application);
    exclusionsButton.setVisible (false);

    // addChildComponent leaves visibility alone, so these pages stay hidden until something shows
    // them.
    for (auto* component : std::initializer_list<juce::Component*> { &generationProgressBar, sharePage.get(), &settingsPage,
                                                                     &allowedKeysPage, &exclusionsPage, mixMapPage.get(),
                                                                     &ruleEditor, &gemFinder, &catalogBrowser })
        addChildComponent (component);

    allowedKeysPage.onBackToSettings = [this] { showSettings(); };

    session.addListener (this);

    // A catalogue that cannot be read leaves the page working on what its open left.
    if (const auto opened = transitionPresets.open(); opened.error.isNotEmpty())
        host.showStatus (opened.error);

    if (const auto opened = mixSettingsPresets.open(); opened.error.isNotEmpty())
        host.showStatus (opened.error);

    writeTargetTrackCountField();
    refresh ({ ChangeKind::candidateSource, ChangeKind::selection });

    if (! application)
    {
        // Set before the full refresh, so that whatever the refresh reaches already finds the
        // document marked as ready.
        documentReady = true;
        refresh ({ ChangeKind::everything, ChangeKind::library, ChangeKind::mixCatalog });
    }
    else
    {
        // Enabled again when the worker delivers the active Mix (its kind-0 result).
        setEnabled (false);

        // Uses the default settings from the preset catalogue, so that catalogue has to be opened
        // first.
        if (const auto started = documentWorker.start (mixSettingsPresets.defaultSettings()); started.failed())
            host.showStatus (started.getErrorMessage());
    }

    refreshHeaderControls();
    startTimer (timerIntervalMilliseconds);
}

KeywiseMixComponent::~KeywiseMixComponent()
{
    // Goes first, while the page it was built with is still whole.
    sharePage.reset();
    // From here on the session can no longer call into a page that is being destroyed.
    session.removeListener (this);
    stopTimer();

    if (gemFinder.isVisible())
        close();

    if (mixTable.getModel() != nullptr)
    {
        // The table was given this page as its model and is itself a member, so it is detached
        // before destruction goes further and cannot ask a half-destroyed page for rows.
        mixTable.setModel (nullptr);
        mixTable.updateContent();
    }

    // The members then go in reverse order: the generator joins its thread before the worker joins
    // its own, so neither outlives what it reads.
}

//==============================================================================
bool KeywiseMixComponent::isBusy() const
{
    // Covers both kinds of background work: a worker request still unanswered and a generation in
    // progress.
    return awaitingWorker || generator.isRunning();
}

void KeywiseMixComponent::awaitWorkerResult (uint64_t sequence)
{
    awaitingWorker = true;
    // Remembers which request the page is waiting for. The page takes no input from here on, and
    // this method does not enable it again.
    pendingWorkerRequest = sequence;
    setEnabled (false);
}

//==============================================================================
// Sub-pages. Showing one makes it visible and brings it to the front without taking the focus.
void KeywiseMixComponent::showTracklist()
{
    // The tracklist is never hidden itself; it reappears once the browser and the pages above it
    // are gone.
    catalogBrowser.closeBrowser();

    for (auto* page : std::initializer_list<juce::Component*> { &exclusionsPage, mixMapPage.get(), sharePage.get(), &allowedKeysPage,
                                                                &ruleEditor, &settingsPage })
        page->setVisible (false);
}

namespace
{
void showInFront (juce::Component& page)
{
    page.setVisible (true);
    page.toFront (false);
}
} // namespace

void KeywiseMixComponent::showSettings()
{
    if (generator.isRunning())
        return;

    for (auto* page : std::initializer_list<juce::Component*> { &exclusionsPage, mixMapPage.get(), sharePage.get(), &allowedKeysPage,
                                                                &ruleEditor })
        page->setVisible (false);

    // Refreshed before it is raised, so the page does not appear with old values.
    refreshKind (ChangeKind::settings);
    showInFront (settingsPage);
}

void KeywiseMixComponent::showAllowedKeys()
{
    if (generator.isRunning())
        return;

    // Reached from the settings, whose page makes way here; onBackToSettings leads back through
    // showSettings, which hides this page in turn.
    ruleEditor.setVisible (false);
    settingsPage.setVisible (false);
    allowedKeysPage.refresh();
    showInFront (allowedKeysPage);
}

void KeywiseMixComponent::showExclusions (bool show)
{
    // Asking to show the page when nothing is excluded hides it, just like passing false.
    if (show && hasAnyExclusions())
    {
        close();
        // Has to come before showInFront, because it hides the exclusions page along with the
        // others.
        showTracklist();
        exclusionsPage.refresh();
        showInFront (exclusionsPage);
    }
    else
    {
        exclusionsPage.setVisible (false);
    }

    resized();
}

bool KeywiseMixComponent::hasAnyExclusions() const
{
    // The leading :: selects the free function. Without it the name would resolve to this member,
    // which takes no argument.
    return ::hasAnyExclusions (document);
}

//==============================================================================
// The Mix table's rows: one per slot, and an extra last row that stands for no slot.
int KeywiseMixComponent::getNumRows()
{
    // Twelve slots give 13 rows, and row 12 has no slot behind it, so a row number must be checked
    // against slots.size() before it is used as an index. An empty Mix has no extra row either.
    return document.slots.empty() ? 0 : (int) document.slots.size() + 1;
}

void KeywiseMixComponent::selectedRowsChanged (int)
{
    refreshKind (ChangeKind::selection);
}

//==============================================================================
// The Gem Finder's host.
PluginLookAndFeelManager& KeywiseMixComponent::getLookAndFeelManager()
{
    return host.getLookAndFeelManager();
}

juce::String KeywiseMixComponent::getKeyDisplayName (const KeywiseModeRelation::State& key)
{
    // Keys outside roots 0 to 11 or modes 0 to 5 get an empty name and never reach the formatter.
    if (key.root < 0 || key.root > 11 || key.mode < 0 || key.mode > 5)
        return {};

    return formatKeyForKeyModel (document.settings.keyModel, key.root, key.mode);
}

bool KeywiseMixComponent::canProvideAudio (const juce::String& reference)
{
    return host.canProvideTrackAudio (reference);
}

juce::var KeywiseMixComponent::getDragDescription (const juce::StringArray& references)
{
    return host.getTrackDragDescription (references);
}

bool KeywiseMixComponent::prepareExternalDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files,
                                               bool& canMoveFiles)
{
    // Set whatever the host answers, so a drag out of the Mix never permits the files to be moved.
    canMoveFiles = false;
    return host.prepareTrackDrag (details, files);
}

int KeywiseMixComponent::getMixTrackCount()
{
    // Counts slots, so it is one less than getNumRows for a Mix that is not empty.
    return (int) document.slots.size();
}

void KeywiseMixComponent::setChordPreview (const KeywiseTarget::Notes& notes, int root, bool sustain, float levelDb)
{
    host.setChordPreview (notes, root, sustain, levelDb);
}
