// The named states into which the capture tool puts the editor for demonstration screenshots.
// Each name either applies and answers true, or answers false and leaves everything as it was.
// The Mix page's views go to the page, which sets them up and answers; states of pages that are not
// built yet (the playback gain cue that needs the Mix page's loudness plan) are not known here yet
// and answer false.

#include "KeywiseAudioProcessorEditor.h"

void KeywiseAudioProcessorEditor::setScenarioFinderTags (int row, const juce::StringArray& tags)
{
    if (row >= 0 && (size_t) row < viewTracks.size())
        viewTracks.edit ((size_t) row).finderTags = parseFinderTags (tags, 0);
}

bool KeywiseAudioProcessorEditor::isReadyForCapture() const
{
    const auto operationRunning = operationCoordinator != nullptr && operationCoordinator->getOperationStatus().inProgress;
    return libraryLoaded && mixPage != nullptr && mixPage->isDocumentReady() && mixPage->isLibraryCurrent() && ! mixPage->isBusy()
           && ! auditionLoader->isLoading() && ! operationRunning;
}

bool KeywiseAudioProcessorEditor::matchesScenarioName (const juce::String& name, const juce::String& x)
{
    return name == x || name == "mix." + x;
}

bool KeywiseAudioProcessorEditor::applyCaptureScenario (const juce::String& name)
{
    if (name.endsWith (".wide"))
    {
        // The editor keeps its place and takes the wide size whatever the rest of the name says.
        setSize (1440, 900);
        return applyCaptureScenario (name.dropLastCharacters (5));
    }

    if (name.endsWith (".minimum-size"))
    {
        // The smallest size the window can be given, whatever size it had.
        setSize (minimumWidth, minimumHeight);
        return applyCaptureScenario (name.dropLastCharacters (13));
    }

    if (name == "key-guide" || name == "key-character" || name == "library.key-character")
    {
        openKeyGuide (-1, -1, 0);
        return true;
    }

    if (name == "key-guide.advanced" || name == "key-character.advanced")
    {
        openKeyGuide (-1, KeywiseKeyMode::dorian, 1);
        return true;
    }

    if (name == "key-guide.target-major-minor")
    {
        openKeyGuide (parseRootName ("Bb"), KeywiseKeyMode::aeolian, 0);
        return true;
    }

    if (name == "key-guide.target-advanced")
    {
        openKeyGuide (parseRootName ("Ab"), KeywiseKeyMode::lydian, 1);
        return true;
    }

    if (name == "key-guide.tracks-major-minor")
    {
        openKeyGuide (3, KeywiseKeyMode::ionian, 0);
        return true;
    }

    if (name == "key-guide.tracks-advanced")
    {
        keyGuidePage.setTonicOrder (KeywiseKeyCharacterComponent::chromaticOrder);
        openKeyGuide (0, KeywiseKeyMode::dorian, 1);
        return true;
    }

    if (name == "key-guide.tracks-advanced-fifths")
    {
        openKeyGuide (0, KeywiseKeyMode::dorian, 1);
        keyGuidePage.setTonicOrder (KeywiseKeyCharacterComponent::fifthsOrder);
        return true;
    }

    if (name.startsWith ("library.columns"))
    {
        showPage (KeywiseEditorPage::library);
        return libraryTable.performColumnCommand (name.substring (8));
    }

    if (name.startsWith ("gems.columns"))
    {
        showGem ({}, {});
        return gemsPage.getTable().performColumnCommand (name.substring (5));
    }

    if (name == "library.loading")
    {
        // Held up whatever the real loading state is; nothing here takes it down again.
        forceLoadingOverlay = true;
        libraryLoaded = false;
        trackCountLabel.setText ("Loading...", juce::dontSendNotification);
        showStatus ("Loading library...");
        showPage (KeywiseEditorPage::library);
        return true;
    }

    // The states drawn on the Library's own tracks wait for the view and are drawn again on every
    // later result of the same load, which would otherwise replace them.
    if ((name == "library.finder-tags" || name == "library.storage-unavailable" || name == "library.playback-gain-cue"
         || name == "library.scripts")
        && ! libraryLoaded)
    {
        scenarioAfterView = name;
        showPage (KeywiseEditorPage::library);
        return true;
    }

    if (name == "library" || name == "library.finder-tags" || name == "library.search")
    {
        if (name == "library.finder-tags")
        {
            const juce::StringArray rows[] { { "Peak Time\n6", "Warm\n4", "Archive\n1", "Favorite\n2", "Review\n0" },
                                             { "Warm\n4" },
                                             { "New\n5" },
                                             { "Favorite\n2" },
                                             { "Driving\n7" },
                                             { "Deep\n3" } };

            for (int row = 0; row < (int) std::size (rows); ++row)
                setScenarioFinderTags (row, rows[row]);

            libraryTable.updateContent();
        }

        showPage (KeywiseEditorPage::library);

        if (name == "library.search")
        {
            setSearchOpen (true);
            // The editor's hint shows only while it does not have the keyboard focus.
            libraryTable.grabKeyboardFocus();
        }

        return true;
    }

    if (name == "library.scripts")
    {
        // Names from a collection gathered in many countries; the first rows carry them, with a tag
        // and a group named in Japanese.
        static const char* const names[] { u8"東京の夜 (旅の楽師).mp3", u8"Мщение — 复仇 — 복수.flac", u8"Café Déjà Vu — Señorita.wav",
                                           u8"ليلة في القاهرة.mp3", u8"לילה בתל אביב.wav", u8"คืนในกรุงเทพ.flac",
                                           u8"मुंबई की रात.mp3", u8"夜明けのダンス.wav", u8"서울의 밤.flac" };

        for (int row = 0; row < (int) std::size (names) && row < (int) viewTracks.size(); ++row)
        {
            auto& track = viewTracks.edit ((size_t) row);
            track.fileName = juce::String::fromUTF8 (names[row]);
            track.path = track.parentPath + "/" + track.fileName;
        }

        if (viewTracks.size() > 1)
        {
            setScenarioFinderTags (0, { juce::String::fromUTF8 (u8"夜\n4"), "Warm\n2" });
            viewTracks.edit (1).groupName = juce::String::fromUTF8 (u8"東京セット");
        }

        ++libraryViewRevision;
        libraryTable.updateContent();
        showPage (KeywiseEditorPage::library);
        return true;
    }

    if (name == "library.playback-gain-cue")
    {
        // The Mix page's loudness plan; without one the picture shows the cue at 5.7 dB. The cue
        // is held fully on.
        const auto plan = getMixLoudnessPlan();
        showPage (KeywiseEditorPage::library);
        refreshMixLoudnessControls();
        announcePlaybackLevelChange (plan.isComplete() ? plan.preLimiterGainDb : 5.7, plan,
                                     keywiseProcessor.getMixSession().getDocument().settings.targetLufs);
        gainCueStartMs = std::numeric_limits<double>::infinity();
        updateLevelHighlight();
        return true;
    }

    if (name == "library.storage-unavailable")
    {
        if (viewTracks.empty())
            return false;

        if (viewAvailability.empty())
            viewAvailability.resize (1, 0);

        viewAvailability[0] = 3;
        ++libraryViewRevision;
        libraryTable.updateContent();
        refreshLibraryActions();
        showPage (KeywiseEditorPage::library);
        return true;
    }

    if (name == "config.setup" || name == "appearance.setup")
    {
        configPage.setWelcomeMode (true);
        showPage (KeywiseEditorPage::config);
        // The welcome shows the default choice, not the stored one; nothing is stored.
        configPage.setAppearanceMode (KeywiseAppearance::Mode::system);
        return true;
    }

    if (name == "config" || name == "appearance")
    {
        configPage.setWelcomeMode (false);
        showPage (KeywiseEditorPage::config);
        return true;
    }

    // The ABOUT page has one face; the name lets the capture tool show it.
    if (name == "about")
    {
        showPage (KeywiseEditorPage::about);
        return true;
    }

    if (name == "update" || name == "software-update")
    {
        updatePage.showSampleCatalog();
        showPage (KeywiseEditorPage::update);
        return true;
    }

    // The MIX page's states: the page is shown, then it applies the state and answers.
    if (auto mixState = mixScenarioFor (name); mixState.isNotEmpty())
    {
        if (name == "mix.loading")
            forceLoadingOverlay = true;

        showPage (KeywiseEditorPage::mix);

        return mixPage->applyCaptureScenario (mixState);
    }

    if (name == "gems" || name == "saved-gems")
    {
        showGem ({}, {});
        return true;
    }

    return false;
}

juce::String KeywiseAudioProcessorEditor::mixScenarioFor (const juce::String& name)
{
    const auto withoutPrefix = name.startsWith ("mix.") ? name.substring (4) : name;

    if (name.startsWith ("mix.columns"))
        return name.substring (4);

    if (name == "mix.loading")
        return "loading";

    if (name == "mix" || name == "mix.tracklist")
        return "tracklist";

    if (name == "mix.playlist")
        return "playlist";

    if (matchesScenarioName (name, "mix-map"))
        return "mix-map";

    if (name == "share" || name == "mix.share" || name.startsWith ("mix.share."))
        return withoutPrefix;

    for (auto* state : { "exclusions", "settings", "settings.whole-track", "settings.bpm-limits", "settings.bpm-exact",
                         "settings.bpm-ignore", "settings.bpm-rounded", "settings.bpm-half-double", "settings.allowed-keys",
                         "mix-browser", "gem-finder" })
        if (matchesScenarioName (name, state))
            return state;

    if (name == "mix.settings.keylock" || name == "mix.settings.keylock-zero" || name == "mix.bpm-keylock" || name == "mix.bpm-limits"
        || name == "mix.bpm-effective")
        return name.substring (4);

    if (matchesScenarioName (name, "transition-presets") || name.startsWith ("mix.transition-presets.")
        || name.startsWith ("transition-presets."))
        return withoutPrefix;

    if (name.startsWith ("mix.settings-presets") || name.startsWith ("settings-presets"))
        return withoutPrefix;

    if (matchesScenarioName (name, "transition-rule-builder") || name.startsWith ("mix.transition-rule-builder.")
        || name.startsWith ("transition-rule-builder."))
        return withoutPrefix;

    return {};
}
