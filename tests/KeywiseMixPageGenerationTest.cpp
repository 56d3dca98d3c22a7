// The Mix page's target count, Mix BPM, host tempo and source controls, and its tracklist
// generation with the real planner on small Libraries. A plug-in page over a real session; the
// page's timer is run by hand and its questions and menus are answered by the test. No display.

#include "KeywiseMixGenerationText.h"
#include "KeywiseMixPageTestHost.h"
#include "KeywiseTest.h"
#include "KeywiseWaitLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
using Kind = KeywiseMixComponent::ChangeKind;

// Stands in for the plug-in around the page. It keeps every status text in order and holds the
// group question open until a test calls groupAnswer, so a test decides when, and whether, the
// answer comes.
struct AskingHost : KeywiseQuietMixPageHost
{
    // Empty stands for a host that reports no tempo.
    std::optional<double> getHostBpm() const override { return hostBpm; }
    void showStatus (const juce::String& text) override { statuses.add (text); }
    void chooseLibraryGroups (const juce::StringArray& ids, bool, std::function<void (bool, const juce::StringArray&)> answer) override
    {
        offeredGroups = ids;
        groupAnswer = std::move (answer);
    }

    // Gives an empty text when nothing has been said yet, so a comparison fails plainly instead of
    // reading past the array.
    juce::String lastStatus() const { return statuses.isEmpty() ? juce::String() : statuses[statuses.size() - 1]; }
    // Counts exact matches over the whole history, which lets a test show that a message was given
    // once and not repeated by a later timer run.
    int count (const juce::String& text) const
    {
        return (int) std::count (statuses.begin(), statuses.end(), text);
    }

    juce::StringArray statuses;
    std::optional<double> hostBpm;
    juce::StringArray offeredGroups;
    std::function<void (bool, const juce::StringArray&)> groupAnswer;
};

// The default start and end keys are equal, which makes a track with a steady key; a test that
// needs a key change passes a different end key.
KeywiseTrackRecord trackAt (const juce::String& name, double bpm, const juce::String& startKey = "C ionian",
                            const juce::String& endKey = "C ionian", const juce::String& group = {})
{
    auto track = KeywiseTest::makeTestTrack (name, startKey, endKey, bpm);
    track.keyAccuracyPercent = 80;
    track.groupId = group;
    return track;
}

// Tracks whose keys the General Purpose profile links in many ways: enough routes that an optimal
// search over a long tracklist runs for a while.
std::vector<KeywiseTrackRecord> wideLibrary (int size)
{
    static const char* keys[] { "C ionian", "A aeolian", "G ionian", "E aeolian", "F ionian", "D dorian", "D aeolian", "Bb ionian" };
    std::vector<KeywiseTrackRecord> tracks;

    for (int i = 0; i < size; ++i)
    {
        // The start keys run through the list in order while the end keys step by three, which
        // also reaches all eight because 3 and 8 share no factor. Track 0 goes from C ionian to A
        // aeolian, track 1 from A aeolian to F ionian.
        tracks.push_back (trackAt ("w-" + juce::String (i) + ".wav", 120.0, keys[i % 8], keys[(i * 3 + 1) % 8]));
        // Spreads the accuracy over 40 to 99 without randomness, so every run plans over the same
        // Library: track 9 gets 40 + 63 % 60 = 43.
        tracks.back().keyAccuracyPercent = 40 + (i * 7) % 60;
    }

    return tracks;
}

KeywiseMixPlanner::Slot slotOf (const juce::String& path, bool locked = false)
{
    KeywiseMixPlanner::Slot slot;
    slot.path = path;
    slot.locked = locked;
    return slot;
}

// The page under test with everything it refers to. Questions and menus are caught by the two
// presenters and stay open until a test calls pendingAnswer or menuAnswer. Members are destroyed
// in reverse order, so the page goes before the session, host and parameters it was given.
struct MixPage
{
    MixPage()
    {
        // Made in the body, when every member it is given already exists.
        page = std::make_unique<KeywiseMixComponent> (host, level, follow, session, globals);
        page->setBounds (0, 0, 1152, 560);
        // Keeps the request for inspection and returns at once, so the code after the question
        // runs before any answer, as with a real asynchronous alert.
        page->setAlertPresenter ([this] (const KeywiseAlertRequest& request, std::function<void (int)> answer) {
            asked.push_back (request);
            pendingAnswer = std::move (answer);
        });
        page->setMenuPresenter ([this] (juce::PopupMenu menu, juce::Component&, std::function<void (int)> answer) {
            menuItems.clear();

            // Flattens the menu to its texts, with " [x]" after a ticked item, so that one string
            // comparison covers order, wording and tick.
            for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
                menuItems.add (items.getItem().text + (items.getItem().isTicked ? " [x]" : ""));

            menuAnswer = std::move (answer);
        });
    }

    // This is the session's working document itself. A write through it makes no undo step until
    // the page commits, and the page shows it after a refresh.
    KeywiseMixDocument& document() { return session.getDocument(); }

    void install (std::vector<KeywiseTrackRecord> tracks)
    {
        // The copy is taken before the move, because path() still needs the tracks afterwards.
        library = tracks;
        page->setLibrary (std::move (tracks), {});
    }

    void setSlots (std::initializer_list<KeywiseMixPlanner::Slot> slots)
    {
        // Edit, commit, refresh: the commit records the slots already written, and the table then
        // shows them. This adds a revision, so a test that counts revisions takes its starting
        // count after calling it.
        document().slots = slots;
        page->commitChange ("Add Tracks");
        page->refreshKind (Kind::tracklist);
    }

    // The index refers to the Library in the order it was installed, not to a row of the
    // tracklist.
    juce::String path (int index) const { return library[(size_t) index].path; }

    void selectRows (std::initializer_list<int> rows)
    {
        page->getMixTable().deselectAllRows();

        // The last argument keeps rows already selected, so the rows add up; that is why the
        // selection is cleared first. An empty list leaves nothing selected.
        for (auto row : rows)
            page->getMixTable().selectRow (row, false, false);
    }

    // Runs the page's timer until the generator has handed its outcome over.
    bool waitForOutcome (int timeoutMs = keywiseWaitLimitMs)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < until)
        {
            // The timer runs before the question, since it is the timer that takes a finished
            // outcome over into the page.
            page->timerCallback();

            if (! page->getGenerator().isRunning())
                return true;

            juce::Thread::sleep (5);
        }

        // A search that outlasts the limit fails the caller's assertion instead of hanging the
        // test run.
        return false;
    }

    juce::String undoName() { return session.getUndoStack().getUndoActionName(); }
    size_t revisions() { return session.getUndoStack().getRevisions().size(); }
    juce::String field() { return page->getMixBpmEditor().getText(); }

    void typeBpm (const juce::String& text)
    {
        // The text is set silently so that the call below is the single trigger, as when Return is
        // pressed after typing.
        page->getMixBpmEditor().setText (text, juce::dontSendNotification);
        page->setMixBpm();
    }

    // Declared first so that JUCE is running before any component is made and shuts down after the
    // last one is gone.
    const juce::ScopedJuceInitialiser_GUI gui;
    KeywiseGlobals globals;
    AskingHost host;
    KeywiseMixPageParameters parameters;
    // The two references point into parameters, which therefore has to be declared above them.
    juce::AudioParameterFloat& level = parameters.level;
    juce::AudioParameterBool& follow = parameters.follow;
    KeywiseMixSession session { true };
    std::vector<KeywiseTrackRecord> library;
    // Held by pointer so that a test can destroy the page while an answer is still outstanding.
    std::unique_ptr<KeywiseMixComponent> page;
    std::vector<KeywiseAlertRequest> asked;
    std::function<void (int)> pendingAnswer;
    juce::StringArray menuItems;
    std::function<void (int)> menuAnswer;
};
} // namespace

//==============================================================================
TEST (KeywiseMixTempoSource, TargetTrackCountIsClampedAndRecordedOnce)
{
    MixPage mix;
    auto& field = mix.page->getTrackCountEditor();

    // Zero lies below the smallest count. The value is raised to 1 and written back, so the field
    // and the document agree.
    field.setText ("0", juce::dontSendNotification);
    mix.page->setTargetTrackCount();
    EXPECT_EQ (mix.document().targetTrackCount, 1);
    EXPECT_EQ (field.getText(), "1");

    field.setText ("250", juce::dontSendNotification);
    mix.page->setTargetTrackCount();
    EXPECT_EQ (mix.document().targetTrackCount, 250);
    EXPECT_EQ (mix.undoName(), "Change Target Track Count");

    // The field still reads 250, so this second call finds nothing to change and must not add an
    // undo step.
    const auto before = mix.revisions();
    mix.page->setTargetTrackCount();
    EXPECT_EQ (mix.revisions(), before) << "Return again records nothing";

    field.setText ("", juce::dontSendNotification);
    mix.page->setTargetTrackCount();
    EXPECT_EQ (mix.document().targetTrackCount, 1) << "an empty field reads as 1";
}

TEST (KeywiseMixTempoSource, MixBpmFieldAcceptsRefusesAndFormats)
{
    MixPage mix;
    const juce::String refusal ("Mix BPM must be between 40 and 300");

    // The upper limit itself is accepted; the loop below starts just beyond it.
    mix.typeBpm ("300");
    EXPECT_EQ (mix.document().settings.targetBpm, std::optional<double> (300.0));
    EXPECT_EQ (mix.host.lastStatus(), "Mix BPM set to 300");
    EXPECT_EQ (mix.undoName(), "Change Mix BPM");

    // Two numbers just outside the range and two texts that are not numbers share one refusal.
    // None of them may reach the document, and the field goes back to the last accepted value.
    for (auto* text : { "300.5", "39.9", ".", "1.2.3" })
    {
        mix.host.statuses.clear();
        mix.typeBpm (text);
        EXPECT_EQ (mix.host.lastStatus(), refusal) << text;
        EXPECT_EQ (mix.document().settings.targetBpm, std::optional<double> (300.0)) << text;
        EXPECT_EQ (mix.field(), "300") << "the field is restored after " << text;
    }

    // The same value again changes nothing and says nothing.
    const auto before = mix.revisions();
    mix.host.statuses.clear();
    mix.typeBpm ("300");
    EXPECT_EQ (mix.revisions(), before);
    EXPECT_TRUE (mix.host.statuses.isEmpty());

    // Auto: on an empty Mix, then with the intro track at 127.6.
    mix.typeBpm ("");
    EXPECT_EQ (mix.host.lastStatus(), "Mix BPM will follow the first track");
    EXPECT_FALSE (mix.document().settings.targetBpm.has_value());

    // The tempos differ so that the result shows which track was used: 120 would mean the first
    // slot, while the intro's 127.6 is rounded to 128.
    mix.install ({ trackAt ("first.wav", 120.0), trackAt ("intro.wav", 127.6) });
    auto intro = slotOf (mix.path (1));
    intro.intro = true;
    mix.setSlots ({ slotOf (mix.path (0)), intro });
    EXPECT_EQ (mix.page->getMixBpm(), std::optional<double> (128.0)) << "the intro decides, not the first slot";
    // Auto is already in force here, and an unchanged value says nothing. Setting 125 first makes
    // clearing the field a real change that reports its result.
    mix.typeBpm ("125");
    mix.typeBpm ("");
    EXPECT_EQ (mix.host.lastStatus(), "Mix BPM set to Auto at 128");
    EXPECT_EQ (mix.field(), "");
    EXPECT_EQ (mix.page->getMixBpmEditor().getTextToShowWhenEmpty(), "Auto 128");

    // How a target shows under the strategies.
    struct Case
    {
        int strategy;
        double target;
        const char* shown;
    };
    // Strategy 0 keeps the decimals and drops a trailing .0, while 1 and 3 show whole numbers:
    // 124.5 becomes 125 and 99.125 becomes 99.
    for (const auto& c : { Case { 0, 124.5, "124.5" }, Case { 0, 99.125, "99.125" }, Case { 0, 120.0, "120" },
                           Case { 1, 124.5, "125" }, Case { 1, 99.125, "99" }, Case { 3, 99.125, "99" } })
    {
        mix.document().settings.match.bpmStrategy = c.strategy;
        mix.document().settings.targetBpm = c.target;
        mix.page->refreshKind (Kind::settings);
        EXPECT_EQ (mix.field(), c.shown) << c.strategy << " " << c.target;
    }

    // Not a number cannot be rounded to anything meaningful, so it has a fixed text.
    EXPECT_EQ (mix.page->formatMixBpm (std::nan ("")), "0");
}

TEST (KeywiseMixTempoSource, FollowingTheHostTempo)
{
    MixPage mix;
    // The saved setting and the host tempo differ, so each check below tells which of the two the
    // field is using.
    mix.document().settings.targetBpm = 128.0;
    mix.host.hostBpm = 126.0;

    auto& toggle = mix.page->getHostTempoToggle();
    // A synchronous notification runs the page's handler before the call returns; no message loop
    // runs here to deliver a later one.
    toggle.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (mix.follow.get()) << "the toggle drives the saved parameter";
    EXPECT_EQ (mix.host.lastStatus(), "Mix BPM follows the host at 126");
    EXPECT_EQ (mix.field(), "126");
    EXPECT_TRUE (mix.page->getMixBpmEditor().isReadOnly());
    EXPECT_TRUE (mix.page->getMixBpmEditor().getTooltip().startsWith ("Using the DAW's current tempo"));

    // Typing is ignored while the field follows the host.
    mix.typeBpm ("150");
    EXPECT_EQ (mix.document().settings.targetBpm, std::optional<double> (128.0));
    EXPECT_EQ (mix.field(), "126");

    // The timer: an unchanged tempo does nothing, a changed one refreshes the field once.
    mix.page->timerCallback();
    // The count is taken after one timer run, so anything still pending from the toggle is not
    // mistaken for a rebuild caused by an unchanged tempo.
    const auto rebuilds = mix.page->getContentRebuildCount();
    mix.page->timerCallback();
    EXPECT_EQ (mix.page->getContentRebuildCount(), rebuilds);
    mix.host.hostBpm = 121.0;
    mix.page->timerCallback();
    // The count must rise on the change and then stay put on the next run, which shows that the
    // page remembers the tempo it last displayed.
    EXPECT_GT (mix.page->getContentRebuildCount(), rebuilds);
    EXPECT_EQ (mix.field(), "121");
    const auto afterChange = mix.page->getContentRebuildCount();
    mix.page->timerCallback();
    EXPECT_EQ (mix.page->getContentRebuildCount(), afterChange);

    // A host without a tempo: the saved setting stands in, and the tooltip says so.
    mix.host.hostBpm.reset();
    mix.page->timerCallback();
    EXPECT_EQ (mix.page->getMixBpm(), std::optional<double> (128.0));
    EXPECT_TRUE (mix.page->getMixBpmEditor().getTooltip().startsWith ("The DAW is not currently reporting a tempo"));

    toggle.setToggleState (false, juce::sendNotificationSync);
    // Following never overwrote the saved setting, so switching it off brings 128 back.
    EXPECT_EQ (mix.host.lastStatus(), "Mix BPM uses its saved setting at 128");
    EXPECT_FALSE (mix.page->getMixBpmEditor().isReadOnly());
    EXPECT_EQ (mix.field(), "128");

    // Now neither source has a value: the host reports nothing and the Mix has no target.
    // Switching on announces the fallback; switching off announces Auto, without a number because
    // the tracklist is empty.
    mix.document().settings.targetBpm.reset();
    toggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (mix.host.lastStatus(), "Host BPM is unavailable; using the Mix BPM fallback");
    toggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (mix.host.lastStatus(), "Mix BPM will follow the first track");
}

TEST (KeywiseMixTempoSource, PlaylistAndGroupSource)
{
    MixPage mix;
    mix.install ({ trackAt ("a.wav", 120.0), trackAt ("b.wav", 120.0) });
    // Written straight into the document and shown by a refresh, so the starting state adds no
    // undo step of its own.
    mix.document().sourcePlaylistPaths = { mix.path (0), mix.path (1) };
    mix.document().settings.useSourcePlaylist = true;
    mix.page->refreshKind (Kind::candidateSource);
    EXPECT_EQ (mix.page->getSourceButton().getButtonText(), "Imported Playlist");
    EXPECT_TRUE (mix.page->getSourceButton().getTooltip().startsWith ("Source: 2 imported playlist tracks."));

    mix.page->chooseSource();
    EXPECT_EQ (mix.menuItems.joinIntoString ("|"), "Imported Playlist (2 tracks) [x]|Library Groups...");

    // Library Groups, accepted unchanged, still leaves the playlist for the groups.
    mix.menuAnswer (2);
    // The group question is asked only after the menu is answered with the second item, so the
    // callback exists from here on.
    ASSERT_TRUE (mix.host.groupAnswer != nullptr);
    mix.host.groupAnswer (true, mix.host.offeredGroups);
    EXPECT_FALSE (mix.document().settings.useSourcePlaylist);
    EXPECT_EQ (mix.undoName(), "Change Mix Groups");
    EXPECT_EQ (mix.host.lastStatus(), "Mix generation will use all library groups");
    EXPECT_EQ (mix.page->getSourceButton().getButtonText(), "All Groups");

    // Now unchanged groups change nothing; a dismissed menu neither.
    const auto before = mix.revisions();
    mix.page->chooseSource();
    EXPECT_EQ (mix.menuItems.joinIntoString ("|"), "Imported Playlist (2 tracks)|Library Groups... [x]");
    mix.menuAnswer (2);
    mix.host.groupAnswer (true, {});
    mix.menuAnswer (0);
    EXPECT_EQ (mix.revisions(), before);

    mix.page->chooseSource();
    // Returning to the playlist needs no further question, because its paths stayed in the
    // document while the groups were in use.
    mix.menuAnswer (1);
    EXPECT_TRUE (mix.document().settings.useSourcePlaylist);
    EXPECT_EQ (mix.undoName(), "Use Imported Playlist");

    // A late answer after the page is gone does nothing.
    mix.page->chooseSource();
    // The callback outlives the page it was made for. No expectation follows: the test passes if
    // the call returns without touching the destroyed page.
    auto late = mix.menuAnswer;
    mix.page.reset();
    late (2);
}

TEST (KeywiseMixTempoSource, GroupNamesAndPruning)
{
    MixPage mix;
    mix.document().settings.useSourcePlaylist = false;
    // No delivered group has the first identifier, so it must disappear once the real list is
    // known. Until then it cannot be told from a group that is still loading.
    mix.document().settings.groupIds = { "gone", "rock" };
    mix.page->refreshKind (Kind::candidateSource);
    EXPECT_EQ (mix.page->getSourceButton().getButtonText(), "All Groups") << "no names before the groups arrive";

    // Both the number of revisions and the name of the undo action are kept, so a step that
    // replaced an existing one would be noticed too.
    const auto before = mix.revisions();
    const auto undo = mix.undoName();
    KeywiseLibrary::Group rock;
    rock.id = "rock";
    rock.name = "Rock";
    mix.page->setLibraryGroups ({ rock });
    EXPECT_EQ (mix.document().settings.groupIds, juce::StringArray ("rock"));
    EXPECT_EQ (mix.revisions(), before) << "pruned without an undo step";
    EXPECT_EQ (mix.undoName(), undo);
    EXPECT_EQ (mix.page->getSourceButton().getButtonText(), "Rock");
    EXPECT_TRUE (mix.page->getSourceButton().getTooltip().startsWith ("Source groups: Rock.\nClick to choose Library groups."));

    // "__ungrouped__" is no Library group but always stays.
    mix.document().settings.groupIds = { "__ungrouped__", "rock", "gone" };
    // With two groups left the button shows a count, where a single group showed its name.
    mix.page->setLibraryGroups ({ rock });
    EXPECT_EQ (mix.document().settings.groupIds.joinIntoString (","), "__ungrouped__,rock");
    EXPECT_EQ (mix.page->getSourceButton().getButtonText(), "2 Groups");
}

TEST (KeywiseMixTempoSource, ReadyTrackCount)
{
    MixPage mix;
    // The reference writes into the working document. The count is worked out from it on each
    // call, so the changes below need neither a commit nor a refresh before countReadySourceTracks
    // sees them.
    auto& settings = mix.document().settings;
    settings.useSourcePlaylist = false;
    settings.groupIds = { "a" };
    settings.targetBpm = 120.0;
    settings.keyChangePolicy = KeywiseKeyChangePolicy::requireStable;

    // Each track after the first fails one or more tests: a changing key, the wrong group, or a
    // slow tempo. The F# track passes everything until its root is taken out of the allowed set
    // below.
    mix.install ({ trackAt ("in.wav", 120.0, "C ionian", "C ionian", "a"),
                   trackAt ("changing.wav", 120.0, "C ionian", "G ionian", "a"),
                   trackAt ("other-group.wav", 120.0, "C ionian", "C ionian", "b"),
                   trackAt ("locked-outside.wav", 120.0, "C ionian", "G ionian", "b"),
                   trackAt ("locked-slow.wav", 90.0, "C ionian", "C ionian", "b"),
                   trackAt ("locked-key.wav", 120.0, "F# ionian", "F# ionian", "a") });
    EXPECT_EQ (mix.page->countReadySourceTracks(), 2) << "in.wav and the F# track; the changing key breaks the policy";

    // Locked tracks count outside the groups and against the policy, never against tempo or keys.
    settings.match.allowedRoots = (uint16_t) (0x0FFF & ~(1u << 9)); // no F#
    // Locking brings in locked-outside.wav in spite of its group and changing key. At 90 against
    // 120 BPM the slow track still fails on tempo, and locked-key.wav now fails on its root, which
    // leaves two.
    mix.setSlots ({ slotOf (mix.path (3), true), slotOf (mix.path (4), true), slotOf (mix.path (5), true) });
    EXPECT_EQ (mix.page->countReadySourceTracks(), 2) << "in.wav and locked-outside.wav";
    EXPECT_TRUE (mix.page->getSourceButton().getTooltip().endsWith ("\n2 ready tracks currently available"));

    settings.keyChangePolicy = KeywiseKeyChangePolicy::allowEqually;
    // With key changes allowed, changing.wav joins the two already counted; it is in the chosen
    // group and has the right tempo.
    EXPECT_EQ (mix.page->countReadySourceTracks(), 3);
}

TEST (KeywiseMixTempoSource, ClearTracklistAsksFirst)
{
    MixPage mix;
    mix.install ({ trackAt ("a.wav", 120.0), trackAt ("b.wav", 120.0) });
    mix.document().name = "Friday";
    mix.document().targetTrackCount = 12;
    mix.document().settings.targetBpm = 122.0;
    // An excluded path is planted because clearing the tracklist also empties the exclusions.
    mix.document().excludedPaths.add ("/music/never.wav");
    mix.setSlots ({ slotOf (mix.path (0), true), slotOf (mix.path (1)) });
    // A copy, so that comparing it after the clearing shows whether any setting was touched.
    const auto settings = mix.document().settings;

    mix.page->clearTracklist();
    ASSERT_EQ (mix.asked.size(), 1u);
    EXPECT_EQ (mix.asked[0].title, "Clear this tracklist?");
    EXPECT_EQ (mix.asked[0].firstButton, "Clear Tracklist");
    EXPECT_EQ (mix.asked[0].secondButton, "Cancel");

    const auto before = mix.revisions();
    // Zero stands for Cancel. The count was taken while the question was open, so this shows that
    // neither asking nor declining records anything.
    mix.pendingAnswer (0);
    EXPECT_EQ (mix.revisions(), before);
    EXPECT_EQ (mix.document().slots.size(), 2u);

    mix.page->clearTracklist();
    // One is the first button. Slots and exclusions go in a single undo step, while the name,
    // target count and settings stay.
    mix.pendingAnswer (1);
    EXPECT_TRUE (mix.document().slots.empty());
    EXPECT_TRUE (mix.document().excludedPaths.isEmpty());
    EXPECT_EQ (mix.document().name, "Friday");
    EXPECT_EQ (mix.document().targetTrackCount, 12);
    EXPECT_TRUE (mix.document().settings == settings);
    EXPECT_EQ (mix.revisions(), before + 1);
    EXPECT_EQ (mix.undoName(), "Clear Tracklist");
    EXPECT_EQ (mix.host.lastStatus(), "Cleared the tracklist");
}

namespace
{
// What the page shows of the Mix's settings: the header fields, the settings page's controls, and
// each row's BPM cell and limit.
std::vector<std::string> settingsShown (MixPage& mix)
{
    // Reads the controls rather than the document, so a control left with an old value after an
    // edit or an undo shows as a difference. A setting that gains a control on the page needs a
    // line here to be covered.
    auto& page = *mix.page;
    auto& settings = page.getSettingsPage();
    auto& field = page.getMixBpmEditor();
    juce::StringArray shown { "bpm field " + field.getText(), "placeholder " + field.getTextToShowWhenEmpty(),
                              "bpm tooltip " + field.getTooltip(), "tracks " + page.getTrackCountEditor().getText(),
                              "source " + page.getSourceButton().getButtonText(),
                              "strategy " + juce::String (settings.bpmStrategyCombo.getSelectedId()),
                              "half/double " + juce::String ((int) settings.halfDoubleToggle.getToggleState()),
                              "from mix " + settings.fromMixBpmValueLabel.getText(),
                              "between " + settings.betweenTracksValueLabel.getText(),
                              "search " + juce::String (settings.searchQualityCombo.getSelectedId()) };

    for (int row = 0; row < page.getNumRows(); ++row)
    {
        // The rows belong to the picture because the BPM cells and limits depend on the Mix's
        // tempo settings, although an edit of those leaves the slots alone.
        const auto [main, secondary] = page.getBpmCellTexts (row);
        shown.add ("row " + juce::String (row) + " " + main + " / " + secondary + " / " + page.getBpmLimitText (row));
    }

    std::vector<std::string> lines; // printed as text when they differ

    for (const auto& line : shown)
        lines.push_back (line.toStdString());

    return lines;
}
} // namespace

TEST (KeywiseMixTempoSource, UndoAndRedoShowTheSettingsOfTheRestoredMix)
{
    MixPage mix;
    auto library = wideLibrary (8);

    // One tempo for the whole Library makes the Auto value 125 whichever track the planner puts
    // first.
    for (auto& track : library)
        track.bpm = 125.0;

    mix.install (library);
    mix.document().targetTrackCount = 4;
    // The field is set along with the document so that the two do not disagree when generation
    // starts.
    mix.page->getTrackCountEditor().setText ("4", juce::dontSendNotification);
    mix.page->generateTracklist (false);
    ASSERT_TRUE (mix.waitForOutcome());
    ASSERT_EQ (mix.document().slots.size(), 4u);
    ASSERT_EQ (mix.page->getMixBpm(), std::optional<double> (125.0));

    auto& settings = mix.page->getSettingsPage();
    // Each edit goes through the control a user would touch and is paired with the undo name it
    // must record. Its value has to differ from the state before it, or no step would be made.
    const std::pair<const char*, std::function<void()>> edits[] {
        { "Change Mix BPM", [&mix] { mix.typeBpm ("60"); } },
        { "Change BPM Matching", [&settings] { settings.bpmStrategyCombo.setSelectedId (1, juce::sendNotificationSync); } },
        { "Change Half/Double-Time Matching", [&settings] { settings.halfDoubleToggle.setToggleState (true, juce::sendNotificationSync); } },
        { "Change BPM Limits", [&settings] { settings.fromMixBpmSlider.setValue (3, juce::sendNotificationSync); } },
        { "Change Search Quality", [&settings] { settings.searchQualityCombo.setSelectedId (2, juce::sendNotificationSync); } },
        { "Change Target Track Count", [&mix] {
             mix.page->getTrackCountEditor().setText ("9", juce::dontSendNotification);
             mix.page->setTargetTrackCount();
         } },
    };

    for (const auto& [action, edit] : edits)
    {
        SCOPED_TRACE (action);
        const auto before = settingsShown (mix);
        edit();
        ASSERT_EQ (mix.undoName(), action);
        const auto after = settingsShown (mix);
        // Guards the rest of the loop: if the edit changed nothing visible, the undo and redo
        // comparisons would pass without proving anything.
        EXPECT_NE (after, before) << "the edit shows";

        // The edit itself must leave nothing on the page as it was before it.
        mix.page->refreshKind (Kind::everything);
        EXPECT_EQ (settingsShown (mix), after) << "the edit left part of the page unrefreshed";

        // False undoes and true redoes.
        mix.page->undoOrRedo (false);
        EXPECT_EQ (settingsShown (mix), before);
        mix.page->undoOrRedo (true);
        EXPECT_EQ (settingsShown (mix), after);
        // Leaves the Mix as it was before the edit, so every entry starts from the same state and
        // their order does not matter.
        mix.page->undoOrRedo (false);
    }
}

//==============================================================================
TEST (KeywiseMixGeneration, PageGeneratesAndReselects)
{
    MixPage mix;
    mix.install (wideLibrary (12));
    mix.document().targetTrackCount = 6;
    mix.page->getTrackCountEditor().setText ("6", juce::dontSendNotification);
    // Two of the six places are taken, one of them by a locked track that the generated list must
    // keep.
    mix.setSlots ({ slotOf (mix.path (4)), slotOf (mix.path (7), true) });
    mix.selectRows ({ 1 });

    EXPECT_EQ (mix.page->getGenerateButton().getButtonText(), "Generate Tracklist");
    mix.page->generateTracklist (false);
    // The call returns while the search is still to be done, so the first status is there before
    // any outcome.
    EXPECT_TRUE (mix.host.lastStatus() == "Finding the strongest tracklist...") << mix.host.lastStatus();
    ASSERT_TRUE (mix.waitForOutcome());

    EXPECT_EQ (mix.document().slots.size(), 6u);
    EXPECT_TRUE (mix.host.lastStatus().startsWith ("Generated 6-track mix")) << mix.host.lastStatus();
    EXPECT_EQ (mix.undoName(), "Generate Tracklist");
    // The button serves as Cancel during the run, so its text shows that the page has returned to
    // rest.
    EXPECT_EQ (mix.page->getGenerateButton().getButtonText(), "Generate Tracklist");
    EXPECT_FALSE (mix.page->getGenerationProgressBar().isVisible());

    // The selected (locked) track is selected again, wherever it went.
    const auto rows = mix.page->getSelectedTrackRows();
    // The planner may move a locked track to another row. The test therefore looks up the path at
    // the selected row instead of expecting row 1.
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (mix.document().slots[(size_t) rows[0]].path, mix.path (7));

    // Generated transitions carry their provenance.
    for (size_t i = 1; i < mix.document().slots.size(); ++i)
        EXPECT_TRUE (mix.document().slots[i].incomingApproval.transitionProvenance.has_value()) << i;
}

TEST (KeywiseMixGeneration, SegmentNeedsOneRowAndKeepsTheLocks)
{
    MixPage mix;
    mix.install (wideLibrary (12));

    // No row and two rows are both refused, since a segment is found from exactly one selected
    // row.
    for (std::initializer_list<int> rows : { std::initializer_list<int> {}, std::initializer_list<int> { 0, 1 } })
    {
        // Set again in each round so that the selection is made on a known tracklist.
        mix.setSlots ({ slotOf (mix.path (0)), slotOf (mix.path (1)), slotOf (mix.path (2), true), slotOf (mix.path (3)) });
        mix.selectRows (rows);
        mix.page->generateTracklist (true);
        EXPECT_EQ (mix.host.lastStatus(), "Select one track to regenerate its unlocked segment");
        EXPECT_FALSE (mix.page->getGenerator().isRunning());
    }

    // The request locks everything outside the selected run; the document keeps its own locks.
    mix.selectRows ({ 0 });
    // From row 0 the unlocked run reaches the lock at row 2, so rows 0 and 1 stay open. Row 3 is
    // unlocked in the document but lies beyond that lock, and the request locks it to keep it in
    // place.
    const auto request = mix.page->buildPlannerRequest (true);
    ASSERT_EQ (request.slots.size(), 4u);
    EXPECT_FALSE (request.slots[0].locked);
    EXPECT_FALSE (request.slots[1].locked);
    EXPECT_TRUE (request.slots[2].locked);
    EXPECT_TRUE (request.slots[3].locked);
    // The target is the present length of the tracklist, and neither moving locked tracks nor a
    // shorter result is allowed, so every track outside the segment keeps its row.
    EXPECT_EQ (request.targetTrackCount, 4);
    EXPECT_FALSE (request.relocateLockedSequences);
    EXPECT_FALSE (request.allowShorterTracklist);
    // Compares addresses. Because the planner reads the page's own Library, the page must not
    // replace it during a run.
    EXPECT_EQ (request.tracks, &mix.page->getLibraryTracks()) << "the Library is referred to, not copied";

    mix.page->generateTracklist (true);
    ASSERT_TRUE (mix.waitForOutcome());
    EXPECT_TRUE (mix.host.lastStatus().startsWith ("Regenerated segment")) << mix.host.lastStatus();
    ASSERT_EQ (mix.document().slots.size(), 4u);
    EXPECT_FALSE (mix.document().slots[3].locked) << "the request's extra lock is not taken over";
    EXPECT_TRUE (mix.document().slots[2].locked);
    EXPECT_EQ (mix.document().slots[2].path, mix.path (2));
    EXPECT_EQ (mix.document().slots[3].path, mix.path (3));
    EXPECT_EQ (mix.undoName(), "Regenerate Tracklist Segment");
    // The selection is expected to stay on the row, although the track in it may be a new one.
    EXPECT_EQ (mix.page->getSelectedTrackRows(), std::vector<int> { 0 });
}

TEST (KeywiseMixGeneration, DeadEndStaysInTheSummary)
{
    MixPage mix;
    // The lowest bit is A. None of the six tracks has that root at both ends: track 0 goes from C
    // to A and track 1 from A to F.
    mix.document().settings.match.allowedRoots = 1; // A only: nothing of the Library fits
    mix.install (wideLibrary (6));
    mix.page->generateTracklist (false);
    ASSERT_TRUE (mix.waitForOutcome());

    const auto text = mix.host.lastStatus();
    EXPECT_TRUE (text.startsWith ("Dead end: ")) << text;
    // No target is set in this test, so the 10 is the count a new Mix starts with.
    EXPECT_TRUE (text.contains (" | Mix remains 0 of 10 tracks")) << text;
    EXPECT_TRUE (text.endsWith (" | reduce Tracks or broaden Groups and Settings")) << text;
    // The status line can be replaced by the next message, so the same text is also kept as a
    // notice and its advice is shown in the selection summary.
    EXPECT_EQ (mix.page->getGenerationNotice(), text);
    EXPECT_TRUE (mix.page->getSelectionSummaryLabel().getText().contains ("reduce Tracks or broaden Groups and Settings"));

    // The next change of the source clears the notice.
    mix.page->refreshKind (Kind::candidateSource);
    EXPECT_TRUE (mix.page->getGenerationNotice().isEmpty());
}

TEST (KeywiseMixGeneration, CancelStopsOnceAndDefersTheLibrary)
{
    MixPage mix;
    // A large Library, 40 places and the optimal mode together make it likely that the search is
    // still running when the test stops it.
    mix.install (wideLibrary (160));
    mix.document().settings.searchMode = KeywiseSearchMode::optimal;
    mix.page->getTrackCountEditor().setText ("40", juce::dontSendNotification);
    // A copy of the document, used at the end to show that a cancelled run leaves the slots alone.
    const auto before = mix.document();

    mix.page->generateTracklist (false);
    ASSERT_TRUE (mix.page->getGenerator().isRunning());
    EXPECT_EQ (mix.host.lastStatus(), "Searching for a provably optimal tracklist...");
    EXPECT_EQ (mix.page->getGenerateButton().getButtonText(), "Cancel");
    EXPECT_TRUE (mix.page->getGenerationProgressBar().isVisible());
    // The controls that feed the request are locked during the run, so what they show still
    // matches what is being planned.
    EXPECT_FALSE (mix.page->getTrackCountEditor().isEnabled());
    EXPECT_FALSE (mix.page->getSourceButton().isEnabled());

    // Two deliveries while it runs: both wait, the later one wins.
    mix.page->setLibrary (wideLibrary (3), {});
    mix.page->setLibrary (wideLibrary (5), {});
    // The running search refers to these tracks without a copy, so replacing them now would take
    // them away from under it.
    EXPECT_EQ (mix.page->getLibraryTracks().size(), 160u);

    mix.page->timerCallback();

    // On a fast machine the timer may already have taken a finished outcome, and then there is
    // nothing left to cancel.
    if (! mix.page->getGenerator().isRunning())
        GTEST_SKIP() << "the search finished before it could be stopped";

    mix.page->generateTracklist (false); // the Generate button is the Cancel button
    // A second request to stop, made while the first is still being obeyed, must not repeat the
    // message.
    mix.page->stopGeneration();
    EXPECT_EQ (mix.host.count ("Stopping mix generation..."), 1);
    EXPECT_EQ (mix.page->getGenerateButton().getButtonText(), "Stopping...");
    EXPECT_FALSE (mix.page->getGenerateButton().isEnabled());

    // Stopping is a request. The run ends when the timer collects its outcome, and until then the
    // button stays disabled.
    ASSERT_TRUE (mix.waitForOutcome());
    EXPECT_EQ (mix.host.lastStatus(), "Tracklist generation canceled");
    EXPECT_EQ (mix.page->getGenerateButton().getButtonText(), "Generate Tracklist");
    // Five tracks means the later delivery was installed once the run was over, and the one with
    // three was dropped.
    EXPECT_EQ (mix.page->getLibraryTracks().size(), 5u);
    EXPECT_EQ (mix.document().slots, before.slots);
}

TEST (KeywiseMixGeneration, ProgressText)
{
    MixPage mix;
    mix.install (wideLibrary (160));
    mix.document().settings.searchMode = KeywiseSearchMode::optimal;
    mix.page->getTrackCountEditor().setText ("40", juce::dontSendNotification);
    mix.page->generateTracklist (false);
    // Gives the search a moment to get under way before the timer reads its progress.
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    mix.page->timerCallback();

    if (! mix.page->getGenerator().isRunning())
        GTEST_SKIP() << "the search finished within 30 ms";

    const auto running = mix.page->getGenerationProgressText();
    EXPECT_TRUE (running.startsWith ("Generating tracklist - ") && running.endsWith ("%")) << running;
    // Cuts out what stands between the hyphen and the percent sign, so "Generating tracklist -
    // 37%" gives 37. Allowing digits alone also rules out a sign or decimals.
    const auto percent = running.fromLastOccurrenceOf ("- ", false, false).upToFirstOccurrenceOf ("%", false, false);
    EXPECT_TRUE (percent.containsOnly ("0123456789") && percent.getIntValue() <= 100) << running;

    mix.page->stopGeneration();
    mix.page->timerCallback();

    // The timer may just have collected the stopped run, and then there is no stopping text to
    // read.
    if (mix.page->getGenerator().isRunning())
        EXPECT_TRUE (mix.page->getGenerationProgressText().startsWith ("Stopping generation - "));

    ASSERT_TRUE (mix.waitForOutcome());
}

TEST (KeywiseMixGeneration, OutcomeTexts)
{
    // Filled in by hand, without a page or a search, so that each flag can be set apart from the
    // others. The slots stay empty because only their number enters the text.
    KeywiseMixPlanner::Result result;
    result.slots.resize (7);
    result.requestedTrackCount = 10;
    result.shorterThanRequested = true;
    result.searchBudgetReached = true;
    // The four numbers are the old and new ranges, counted from 0 with the end left out: 2 up to 4
    // reads as rows 3-4, and 4 up to 6 as rows 5-6.
    result.sequenceMoves = { { 2, 4, 4, 6 } };
    EXPECT_EQ (describeCompleteGeneration (result, false),
               "Generated 7 of 10 requested tracks | kept best compatible progress | best found in Auto budget"
               " | moved locked sequence 3-4 to 5-6");

    result.shorterThanRequested = false;
    // The budget flag is still set from above, so this also shows that a proven optimum takes the
    // place of the budget remark.
    result.provenOptimal = true;
    // With more than one move only their number is given, not the rows.
    result.sequenceMoves = { { 3, 4, 5, 6 }, { 0, 2, 1, 3 } };
    EXPECT_EQ (describeCompleteGeneration (result, false), "Generated 7-track mix | optimal | moved 2 locked sequences");

    // A sequence of one track reads as a single row on each side: 3 up to 4 is row 4, and 5 up to
    // 6 is row 6.
    result.sequenceMoves = { { 3, 4, 5, 6 } };
    EXPECT_EQ (describeCompleteGeneration (result, true), "Regenerated segment | optimal | moved locked sequence 4 to 6");

    // Without a requested count the text falls back to the number of slots, so it reads 7 of 7 and
    // not 7 of 0.
    result.requestedTrackCount = 0;
    result.shorterThanRequested = true;
    result.provenOptimal = false;
    result.searchBudgetReached = false;
    result.sequenceMoves.clear();
    EXPECT_EQ (describeCompleteGeneration (result, false), "Generated 7 of 7 requested tracks | kept best compatible progress");
}

TEST (KeywiseMixGeneration, HostTempoChangeStopsTheRunOnce)
{
    MixPage mix;
    mix.install (wideLibrary (160));
    mix.document().settings.searchMode = KeywiseSearchMode::optimal;
    mix.page->getTrackCountEditor().setText ("40", juce::dontSendNotification);
    // Set before the toggle, so that following starts with a tempo to use.
    mix.host.hostBpm = 120.0;
    mix.page->getHostTempoToggle().setToggleState (true, juce::sendNotificationSync);

    const auto request = mix.page->buildPlannerRequest (false);
    EXPECT_EQ (request.mixBpm, std::optional<double> (120.0)) << "the request plans at the host tempo";

    mix.page->generateTracklist (false);
    // This run compares the host with the tempo the search was started at. They are equal, so the
    // search goes on.
    mix.page->timerCallback();
    EXPECT_EQ (mix.host.count ("Stopping mix generation..."), 0) << "an unchanged tempo does not stop";

    // The running search was planned at 120, so its tracklist would not suit the new tempo and the
    // page stops it.
    mix.host.hostBpm = 121.0;
    mix.page->timerCallback();

    // A search that had already finished was collected by that timer run, and then no stop is
    // announced.
    if (mix.page->getGenerator().isRunning())
    {
        EXPECT_EQ (mix.host.count ("Stopping mix generation..."), 1);
        // The tempo still differs from the one the run began with, yet the stop has already been
        // asked for and must not be announced again.
        mix.page->timerCallback();
        EXPECT_EQ (mix.host.count ("Stopping mix generation..."), 1);
    }

    ASSERT_TRUE (mix.waitForOutcome());
    // The field shows the new tempo once the run is over, whether it was stopped or had finished
    // first.
    EXPECT_EQ (mix.field(), "121");
}
