// What the editor does for the pages that reach the Library and the player through it: the status
// hold, showing a track in the Library behind every filter, Add to Mix from the Library table, the
// chord preview's level, the host tempo and the Library's role.

#include "KeywiseEditorTestSupport.h"
#include "KeywiseExternalFileDrag.h"
#include "KeywiseFolderSelector.h"
#include "KeywiseTestFolder.h"
#include "PluginPlainTextEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace keywiseeditortest;

namespace
{
// The least a track needs to count as analyzed: status "ok", a key and no error. For a path
// without a slash, fromLastOccurrenceOf returns the whole string, so the file name is then the
// path itself.
KeywiseTrackRecord trackAt (const juce::String& path, const juce::String& key)
{
    KeywiseTrackRecord track;
    track.path = path;
    track.fileName = path.fromLastOccurrenceOf ("/", false, false);
    track.status = "ok";
    track.key = key;
    return track;
}

// Searches direct children only and returns the first that fits. An empty `matches` accepts any
// child of the type. It throws because a reference cannot be null, and GoogleTest reports the
// exception as a failure of the test.
template <typename ComponentType>
ComponentType& childOfType (juce::Component& parent, std::function<bool (ComponentType&)> matches = {})
{
    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ComponentType*> (child); typed != nullptr && (matches == nullptr || matches (*typed)))
            return *typed;

    throw std::runtime_error ("no such child");
}

// Finds a combo by one of its entries, selected or not, so the lookup still works after the
// selection has changed.
juce::ComboBox& comboWithItem (juce::Component& parent, const juce::String& item)
{
    return childOfType<juce::ComboBox> (parent, [item] (juce::ComboBox& combo) {
        for (int i = 0; i < combo.getNumItems(); ++i)
            if (combo.getItemText (i) == item)
                return true;

        return false;
    });
}
} // namespace

class KeywiseEditorHosts : public EditorFixture
{
protected:
    KeywiseEditorHosts()
    {
        setRole (true);
        // Time moves only when a test assigns `clockMs`, so the end of a status hold can be
        // checked as an exact number.
        makeEditor().setClock ([this] { return clockMs; });
    }

    double clockMs = 1000.0;
};

TEST_F (KeywiseEditorHosts, ASecondStatusRestartsTheHold)
{
    editor->showStatus ("first");
    // A status is held for 5000 ms: 1000 + 5000 = 6000.
    EXPECT_EQ (editor->getStatusHoldUntilMs(), 6000.0);

    clockMs = 3000.0;
    editor->showStatus ("second");
    EXPECT_EQ (editor->getStatusLineText(), "second");
    // Counted from the second message, 3000 + 5000 = 8000. The time left from the first hold is
    // not added.
    EXPECT_EQ (editor->getStatusHoldUntilMs(), 8000.0);
}

TEST_F (KeywiseEditorHosts, ShowTrackInLibraryResetsEveryFilterThatHidesIt)
{
    const juce::String wanted = "/music/house/Deep One.flac";
    // The wanted track is left out of the first view, so it cannot be selected at once and has to
    // wait for a reload.
    const std::vector<KeywiseTrackRecord> others { trackAt ("/music/techno/Other.flac", "Am") };
    editor->setLibraryView (others, { 1 });

    // Hidden by search, folders, filter and group at once.
    editor->setSearchOpen (true);
    auto& search = childOfType<PluginPlainTextEditor> (*editor);
    search.setText ("techno", false);
    auto& folders = childOfType<KeywiseFolderSelector> (*editor);
    folders.setFolders ({ "/music/techno" }, { "/" });
    folders.setSelectedFolders ({ "/music/techno" }, juce::sendNotificationSync);
    auto& filter = comboWithItem (*editor, "All tracks");
    filter.setSelectedId (2, juce::sendNotificationSync);
    auto& group = comboWithItem (*editor, "All Groups");
    group.setSelectedId (2, juce::sendNotificationSync);
    // Makes sure that a group filter is really in force. Otherwise its being empty later would
    // prove nothing.
    ASSERT_EQ (editor->getGroupFilter(), "__ungrouped__");
    editor->showPage (KeywiseEditorPage::update);

    editor->showTrackInLibrary (wanted);

    EXPECT_EQ (editor->getCurrentPage(), KeywiseEditorPage::library);
    EXPECT_TRUE (search.getText().isEmpty());
    EXPECT_TRUE (folders.getSelectedFolders().isEmpty());
    EXPECT_EQ (folders.getTooltip(), "Filter the Library by the original folder containing each audio file");
    EXPECT_EQ (filter.getSelectedId(), 1);
    EXPECT_EQ (group.getSelectedId(), 1);
    EXPECT_TRUE (editor->getGroupFilter().isEmpty());
    EXPECT_EQ (editor->getStatusLineText(), "Finding Deep One.flac in the library...");
    // The path is remembered until a view that contains it arrives, since the selection cannot be
    // made before then.
    EXPECT_EQ (editor->getPendingSelection(), wanted);

    // The reloaded view holds it.
    editor->setLibraryView ({ others[0], trackAt (wanted, "C") }, { 1, 1 });
    // The wanted track is the second entry, hence row 1. The pending path is dropped once used, so
    // a later reload does not take the selection back to it.
    EXPECT_EQ (editor->getStatusLineText(), "Selected Deep One.flac in the library");
    EXPECT_EQ (editor->getLibraryTable().getNumSelectedRows(), 1);
    EXPECT_EQ (editor->getLibraryTable().getSelectedRow(), 1);
    EXPECT_TRUE (editor->getPendingSelection().isEmpty());

    // A track the view already shows is selected at once, with the filters left as they are.
    filter.setSelectedId (2, juce::sendNotificationSync);
    editor->showTrackInLibrary (others[0].path);
    EXPECT_EQ (editor->getStatusLineText(), "Selected Other.flac in the library");
    EXPECT_EQ (filter.getSelectedId(), 2);
    EXPECT_TRUE (editor->getPendingSelection().isEmpty());
}

TEST_F (KeywiseEditorHosts, TracksAreNamedAsTheStatusLineShowsThem)
{
    struct Case
    {
        const char* path;
        const char* name;
    };

    for (auto c : { Case { "kwxcollection:1:2:c1t9", "shared track" }, Case { "/music/a b/Set (Live).wav", "Set (Live).wav" },
                    Case { "Loose.mp3", "Loose.mp3" } })
        EXPECT_EQ (KeywiseAudioProcessorEditor::trackDisplayName (c.path), c.name) << c.path;

    // A collection reference carries no file name, so the status line uses the general name in
    // place of the raw reference.
    editor->showTrackInLibrary ("kwxcollection:1:2:c1t9");
    EXPECT_EQ (editor->getStatusLineText(), "Finding shared track in the library...");
}

TEST_F (KeywiseEditorHosts, AddToMixTakesOnlyAnalyzedTracksWithAKey)
{
    auto unanalysed = trackAt ("/music/new.flac", {});
    unanalysed.status = "Queued";
    auto failed = trackAt ("/music/broken.flac", "Am");
    failed.error = "Could not decode";
    const auto missing = trackAt ("/music/missing.flac", "C");
    auto shared = trackAt ({}, "Em");
    shared.sharedCollectionId = "c1";
    shared.collectionTrackId = "t1";
    // Has no main key, only a start key, and that is enough for a mix.
    auto startOnly = trackAt ("/music/start.flac", {});
    startOnly.startKey = "F#m";
    const auto ready = trackAt ("/music/ready.flac", "G");

    // Six tracks but five availability codes. Row 0 has no analysis, row 1 has a key but also an
    // error, and row 2 has lost its file. Rows 3 to 5 are to be taken, although the storage of the
    // shared track in row 3 is unavailable.
    editor->setLibraryView ({ unanalysed, failed, missing, shared, startOnly, ready },
                            { 1, 1, KeywiseTrackAvailability::fileUnavailable, KeywiseTrackAvailability::storageUnavailable, 1 });

    editor->showPage (KeywiseEditorPage::library);
    auto& table = editor->getLibraryTable();
    table.selectRangeOfRows (0, 5);
    juce::StringArray taken;

    for (const auto& track : editor->selectedMixableTracks())
        taken.add (track.getReference());

    // A shared track plans from its metadata even without its audio; the row beyond the codes counts as available.
    EXPECT_EQ (taken, (juce::StringArray { shared.getReference(), startOnly.path, ready.path }));

    table.deselectAllRows();
    // Selects just the three rows that were refused above, so nothing is left to add and the
    // editor stays on the Library page with an explanation.
    table.selectRangeOfRows (0, 2);
    editor->addSelectedTracksToMix (0);
    EXPECT_EQ (editor->getStatusLineText(), "Only analyzed tracks with a detected key can be added to a mix");
    EXPECT_EQ (editor->getCurrentPage(), KeywiseEditorPage::library);
}

TEST_F (KeywiseEditorHosts, TheChordPreviewKeepsItsChordWhenItStops)
{
    auto& preview = processor->getChordPreview();
    std::array<bool, 12> minor {};
    minor[0] = minor[3] = minor[7] = true;

    // -50 dB is below the lowest level and is raised to -36 dB, a gain of about 0.016. The
    // returned gain is the one applied, not the one asked for.
    const auto gain = editor->setChordPreview (minor, 0, true, -50.0f);
    EXPECT_FLOAT_EQ (gain, juce::Decibels::decibelsToGain (-36.0f));
    EXPECT_FLOAT_EQ (preview.getLevelGain(), gain);
    EXPECT_TRUE (preview.getGate());
    const auto mask = preview.getVoiceMask();
    EXPECT_NE (mask, 0u);

    std::array<bool, 12> other {};
    other[5] = true;
    // With the gate off, the new chord and its second argument are ignored and the old voices
    // stay. The level is still taken: 0 dB gives a gain of 1.
    editor->setChordPreview (other, 14, false, 0.0f);
    EXPECT_FALSE (preview.getGate());
    EXPECT_EQ (preview.getVoiceMask(), mask);
    EXPECT_FLOAT_EQ (preview.getLevelGain(), 1.0f);
}

TEST_F (KeywiseEditorHosts, OnlyAFiniteTempoAboveZeroIsTheHostsBpm)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto infinity = std::numeric_limits<double>::infinity();

    // NaN compares false with every number, so a test for "zero or less" would let it through, and
    // infinity is above zero. Both need the check for a finite value.
    for (auto tempo : { 0.0, -120.0, nan, infinity })
        EXPECT_FALSE (KeywiseAudioProcessorEditor::usableHostBpm (tempo).has_value()) << tempo;

    EXPECT_EQ (KeywiseAudioProcessorEditor::usableHostBpm (123.5), std::optional<double> (123.5));
    EXPECT_FALSE (editor->getHostBpm().has_value()) << "no host has played yet";
}

TEST_F (KeywiseEditorHosts, TrackAudioIsAnExistingFile)
{
    KeywiseTestFolder folder ("keywise-editor-hosts");
    const auto file = folder.folder.getChildFile ("a.wav");
    file.replaceWithText ("RIFF");

    EXPECT_TRUE (editor->canProvideTrackAudio (file.getFullPathName()));

    // In turn a folder, a missing file, a relative name and an empty path. Existing on disk is not
    // enough: it has to be a file with a full path.
    for (auto path : { folder.folder.getFullPathName(), folder.path ("gone.wav"), juce::String ("a.wav"), juce::String() })
        EXPECT_FALSE (editor->canProvideTrackAudio (path)) << path;

    // A drag of the application's own files hands over those that exist, each once.
    const auto description = editor->getTrackDragDescription ({ file.getFullPathName(), folder.path ("gone.wav"), file.getFullPathName() });
    juce::StringArray files;
    EXPECT_TRUE (editor->prepareTrackDrag ({ description, nullptr, {} }, files));
    // Three paths went in and one comes out: the missing file is dropped and the repeated one is
    // handed over once.
    EXPECT_EQ (files, makeExternalDragFileUris ({ file.getFullPathName() }));

    file.deleteFile();
    files.clear();
    EXPECT_FALSE (editor->prepareTrackDrag ({ description, nullptr, {} }, files)) << "the file went before the drag started";
    EXPECT_TRUE (files.isEmpty());
    // With no existing file to hand over, the description is void and not an empty list.
    EXPECT_TRUE (editor->getTrackDragDescription ({ folder.path ("gone.wav") }).isVoid());
}

TEST_F (KeywiseEditorHosts, APlugInNeverManagesTheLibraryLocally)
{
    setRole (false);
    // The fixture's constructor has already opened an editor as the application, so the new role
    // needs a restart before it can be checked.
    restart();
    // Even a filled view with an available track does not turn the plug-in into the Library's
    // manager.
    editor->setLibraryView ({ trackAt ("/music/a.flac", "C") }, { 1 });
    EXPECT_FALSE (editor->isLibraryManagedLocally());
}
