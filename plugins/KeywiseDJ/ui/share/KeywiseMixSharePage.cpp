/*
 * Presents a Mix for sharing: edits its public details, previews and copies the tracklist, and
 * publishes, updates or withdraws its page. refreshFromMix loads the host's data into the working
 * copy `sharing`; the editors write to that copy, rebuildPreview derives snapshot, hash and text
 * from it, and commitSharingEdits hands it to the host. Service calls run one at a time on a
 * worker thread, whose result passes through completedJob, guarded by `lock`, to applyCompletedJob
 * on the message thread. The host must outlive the page and have refreshFromMix called when the
 * active Mix changes, since results touch the page only while shownMixId matches the active Mix.
 */
#include "KeywiseMixSharePage.h"

#include "KeywiseMixDocument.h"
#include "KeywisePathKeys.h"
#include "KeywiseShareText.h"
#include "KeywiseTrackRecord.h"
#include "PluginFocusOnArrival.h"
#include "PluginEmbeddedFonts.h"
#include "PluginExternalLink.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"
#include "PluginTextLine.h"

namespace
{
const juce::String unsupportedStateText = "The Mix publication service returned an unsupported state";
const juce::String unexpectedFailureText = "The Mix publication request failed unexpectedly";
const juce::String waitingDetail = "Check your email, review the Mix, then choose Publish and view Mix.";

// A card, the rounded panel around each column's controls, is drawn in the colours of a list box.
constexpr int cardFillColourId = juce::ListBox::backgroundColourId;
constexpr int cardOutlineColourId = juce::ListBox::outlineColourId;

// The values are compared with the status in the service's answer. 0 is none of them:
// applyCompletedJob sets it on a result it turns into a failure.
enum ResultStatus
{
    pendingStatus = 1,
    publishedStatus = 2,
    unpublishedStatus = 3
};

const PluginLookAndFeel::Palette& paletteOf (const juce::Component& component, PluginLookAndFeelManager& manager)
{
    // A component that has no parent yet, as in the page's constructor, reports JUCE's default
    // look and feel, which need not be a PluginLookAndFeel. The cast then gives null and the
    // manager's palette is used.
    if (auto* lookAndFeel = dynamic_cast<PluginLookAndFeel*> (&component.getLookAndFeel()))
        return lookAndFeel->getPalette();

    return manager.getLookAndFeel (1)->getPalette();
}

juce::String formatArtistTitle (const KeywiseMixShare::SnapshotTrack& track)
{
    // Without an artist the title stands alone, with no leading dash.
    return track.artist.isEmpty() ? track.title : track.artist + " - " + track.title;
}

// A live publication shows its link: published, or an update of it awaiting confirmation.
bool isLive (const KeywiseMixPublicationState& state)
{
    // A first publish awaiting its email has pending set and no pendingContentHash, so it is not
    // live. An update awaiting its email has both, and the earlier page is still up. A state that
    // was never published also passes this test, so callers check the id or the url as well.
    return ! state.pending || state.pendingContentHash.isNotEmpty();
}

// Each channel c becomes 255 - (255 - c) / (1 + amount), alpha kept.
juce::Colour brightened (juce::Colour colour, float amount)
{
    // With amount 0.045 a channel of 100 gives 255 - 155 / 1.045 = 106.67, cut to 106, and 255
    // stays 255. For amounts of zero or more the result stays within a byte.
    auto channel = [amount] (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - (float) c) / (1.0f + amount)); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()), colour.getAlpha());
}
} // namespace

//==============================================================================
KeywiseMixSharePage::KeywiseMixSharePage (Host& hostToUse)
    : host (hostToUse),
      manager (hostToUse.getLookAndFeelManager()),
      sectionFont (manager.getRegularFont (13.0f)),
      smallFont (manager.getRegularFont (10.5f))
{
    questionPresenter = [this] (const Question& question, std::function<void (int, const juce::String&)> onAnswer) {
        auto window = createQuestionWindow (manager, question, this);
        // The release below gives the window up to its modal state, which deletes it when it is
        // dismissed. The safe pointer lets the callback and the code after it reach the window
        // without owning it.
        juce::Component::SafePointer<juce::AlertWindow> shown (window.get());
        const auto fieldName = question.fieldName;
        window.release()->enterModalState (true, juce::ModalCallbackFunction::create ([shown, fieldName, onAnswer] (int result) {
                                               // The window still exists while its callbacks run; it is deleted after them.
                                               const auto text = shown != nullptr && fieldName.isNotEmpty() ? shown->getTextEditorContents (fieldName) : juce::String();
                                               onAnswer (result, text);
                                           }),
                                           true);

        // Focus is given only after the window has been shown. Selecting the offered text lets the
        // user replace it by typing.
        if (auto* field = fieldName.isNotEmpty() && shown != nullptr ? shown->getTextEditor (fieldName) : nullptr)
        {
            field->selectAll();
            PluginFocusOnArrival::give (*field);
        }
    };

    backButton.setTooltip ("Save these display choices with the Mix and return to its tracklist");
    backButton.onClick = [this] {
        // Typing changes only `sharing`; the host receives the edits through this commit, so it
        // has to come before the page is closed.
        commitSharingEdits();
        host.closeSharePage();
    };

    titleLabel.setText ("MIX  /  SHARE", juce::dontSendNotification);
    titleLabel.setFont (getEmbeddedBoldFont (manager.getLabelFont (20.0f)));
    titleLabel.setJustificationType (juce::Justification::centredRight);

    subtitleLabel.setText ("Review the public Mix details, recording, and copy-ready tracklist.", juce::dontSendNotification);
    subtitleLabel.setJustificationType (juce::Justification::centredRight);

    const auto& palette = paletteOf (*this, manager);
    auto sectionLabel = [this, &palette] (juce::Label& label, const juce::String& text) {
        label.setText (text, juce::dontSendNotification);
        label.setFont (getEmbeddedBoldFont (sectionFont));
        label.setColour (juce::Label::textColourId, palette.text);
    };

    sectionLabel (mixTitleLabel, "Mix title");
    sectionLabel (creatorLabel, "DJ / creator (optional)");
    sectionLabel (recordingLabel, "Recording URL (optional)");
    sectionLabel (tracksHeading, "Tracklist details");
    sectionLabel (previewHeading, "Copy-ready tracklist");

    configureField (titleField, 120);
    configureField (creatorField, 80);
    configureField (recordingField, 2048);
    recordingField.setTooltip ("Link an externally hosted Mix recording from SoundCloud, Mixcloud, YouTube, or another HTTPS site");
    recordingField.setTextToShowWhenEmpty (juce::String::fromUTF8 ("https://soundcloud.com/your-name/your-mix\xe2\x80\xa6"),
                                           palette.text.withAlpha ((juce::uint8) 122));

    tracksHint.setText ("Automatic from tags, then filename. Select a track to edit this Mix only.", juce::dontSendNotification);

    for (auto* label : { &subtitleLabel, &tracksHint, &previewHint, &statusLabel })
        label->getProperties().set ("muted", true);

    for (auto* label : { &tracksHint, &previewHint })
        label->setJustificationType (juce::Justification::topLeft);

    // resized() trims the list to a multiple of this height, and paintListBoxItem divides it into
    // an upper and a lower text line, so a change here affects both.
    trackList.setRowHeight (46);

    for (auto* label : { &artistLabel, &trackTitleLabel })
    {
        label->setFont (getEmbeddedBoldFont (smallFont));
        label->getProperties().set ("muted", true);
        label->setJustificationType (juce::Justification::centredRight);
    }

    artistLabel.setText ("Artist", juce::dontSendNotification);
    trackTitleLabel.setText ("Title", juce::dontSendNotification);
    configureField (artistField, 160);
    configureField (trackTitleField, 240);

    useAutomaticButton.setTooltip ("Clear this track's Mix-level display corrections and use tags or filename parsing again");
    useAutomaticButton.onClick = [this] { useAutomatic(); };

    preview.setMultiLine (true);
    preview.setReadOnly (true);
    preview.setScrollbarsShown (true);
    preview.setFont (manager.getRegularFont (12.0f));

    copyButton.setTooltip ("Copy the exact plaintext tracklist shown above");
    copyButton.onClick = [this] { copyTracklist(); };

    statusLabel.setText ("Not published", juce::dontSendNotification);
    statusLabel.setTooltip ("Publish this tracklist to create its permanent Mix link.");
    statusLabel.setJustificationType (juce::Justification::centredLeft);

    publishButton.setTooltip ("Publish this exact Mix snapshot and create its permanent link");
    publishButton.onClick = [this] { startPublish(); };
    viewButton.setTooltip ("Open the current published Mix in your browser");
    viewButton.onClick = [this] { viewMix(); };
    unpublishButton.setTooltip ("Remove the current published Mix page");
    unpublishButton.onClick = [this] { unpublishMix(); };

    // View and Unpublish are made visible here with the rest; refreshPublicationStatus then hides
    // them whenever the publication state does not allow them.
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &backButton, &titleLabel, &subtitleLabel, &mixTitleLabel, &titleField, &creatorLabel, &creatorField,
             &recordingLabel, &recordingField, &tracksHeading, &tracksHint, &trackList, &artistLabel, &artistField,
             &trackTitleLabel, &trackTitleField, &useAutomaticButton, &previewHeading, &previewHint, &preview,
             &copyButton, &statusLabel, &publishButton, &viewButton, &unpublishButton })
        addAndMakeVisible (child);
}

KeywiseMixSharePage::~KeywiseMixSharePage()
{
    // No poll may start a new call from here on, as the thread is about to be joined for the last
    // time.
    stopTimer();

    // A call that is still running is waited for, and what it completed is stored through the host
    // (the credential, the Mix's publication state): a publish that finished while the window was
    // closing must not leave a live page that nobody can update or withdraw.
    closing = true;
    // Joining comes before cancelling the update, because the worker may still trigger one until
    // it ends. The wait lasts as long as the running call does.
    joinPublicationThread();
    cancelPendingUpdate();

    std::optional<CompletedJob> completed;
    {
        const std::lock_guard<std::mutex> guard (lock);
        completed.swap (completedJob);
    }

    jobInFlight.reset();

    // With `closing` set, isCurrentMix is false for every Mix, so this stores credentials and
    // publication state but leaves the controls and the status line alone and cannot start another
    // publish.
    if (completed.has_value())
        applyCompletedJob (std::move (*completed));

    // The list asks this object for its rows, so it is detached before the members are destroyed.
    trackList.setModel (nullptr);
}

void KeywiseMixSharePage::configureField (PluginPlainTextEditor& field, int maximumLength)
{
    field.setMultiLine (false);
    field.setFont (manager.getRegularFont (13.0f));
    field.setJustification (juce::Justification::centredLeft);
    field.setInputRestrictions (maximumLength);

    // Each keystroke updates `sharing` and the preview only. The host is given the edits later, on
    // Return or when the field loses focus. While `updating` is set the page itself is filling the
    // fields, and nothing is read back from them.
    field.onTextChange = [this] {
        if (updating)
            return;

        storeEditorsInSharing();
        rebuildPreview();
    };

    field.onReturnKey = [this] { commitSharingEdits(); };
    field.onFocusLost = [this] { commitSharingEdits(); };
}

void KeywiseMixSharePage::setPublicationSettings (PublicationSettings newSettings)
{
    // currentServiceUrl() calls this function without testing it, so a missing one is replaced by
    // the default here.
    if (newSettings.serviceUrl == nullptr)
        newSettings.serviceUrl = [] { return KeywiseMixPublication::serviceUrl(); };

    settings = std::move (newSettings);
}

//==============================================================================
void KeywiseMixSharePage::refreshFromMix()
{
    const auto activeMixId = host.getActiveMixId();

    // A request id and a notice belong to the Mix they arose from. Carried over to another Mix,
    // the notice would hide that Mix's own status, as refreshPublicationStatus shows a notice
    // before anything else.
    if (activeMixId != shownMixId)
    {
        pendingRequestId.clear();
        pendingRequestHash.clear();
        notice.clear();
    }

    shownMixId = activeMixId;
    const auto& document = host.getMixDocument();
    sharing = document.sharing;

    {
        // Selecting a row calls selectedRowsChanged at once. Without the flag that would store the
        // editors, still holding the previous track's text, into the newly loaded `sharing`.
        const juce::ScopedValueSetter<bool> writing (updating, true);
        // An empty sharing title stands for the Mix's own name. storeEditorsInSharing does the
        // reverse and stores a title equal to the name as empty, so the shared title follows a
        // later renaming of the Mix.
        titleField.setText (sharing.title.isNotEmpty() ? sharing.title : document.name, false);
        creatorField.setText (sharing.byline, false);
        recordingField.setText (sharing.recordingUrl, false);

        const auto slotCount = (int) document.slots.size();
        // The list has to take in the new row count before the selection, since it ignores a row
        // beyond the count it knows.
        trackList.updateContent();

        if (slotCount > 0)
        {
            // The selection is kept where possible: row 7 becomes row 4 when only five slots are
            // left, and no selection (-1) becomes the first row.
            selectedRow = selectedRow < 0 ? 0 : juce::jlimit (0, slotCount - 1, selectedRow);
            trackList.selectRow (selectedRow);
        }
        else
        {
            selectedRow = -1;
            trackList.deselectAllRows();
        }
    }

    loadTrackEditors();
    rebuildPreview();
    updatePollTimer();
}

bool KeywiseMixSharePage::hasValidSelectedSlot() const
{
    const auto& document = host.getMixDocument();
    // Guards every use of selectedRow as an index into the slots, and also refuses a slot for
    // which the host has no track.
    return selectedRow >= 0 && selectedRow < (int) document.slots.size() && host.getSlotTrack (selectedRow) != nullptr;
}

// Shows what the selected track will be listed as: the identity from shareTrackIdentity, with each
// non-empty part of an override laid over it separately. Must run after selectedRow or the
// overrides change, or the next store would write the old text to the wrong track.
void KeywiseMixSharePage::loadTrackEditors()
{
    const juce::ScopedValueSetter<bool> writing (updating, true);
    const auto valid = hasValidSelectedSlot();

    if (valid)
    {
        const auto identity = shareTrackIdentity (*host.getSlotTrack (selectedRow));
        auto artist = identity.artist, title = identity.title;

        if (auto* displayOverride = sharing.findTrackDisplayOverride (host.getMixDocument().slots[(size_t) selectedRow].path))
        {
            if (displayOverride->artist.isNotEmpty())
                artist = displayOverride->artist;
            if (displayOverride->title.isNotEmpty())
                title = displayOverride->title;
        }

        artistField.setText (artist, false);
        trackTitleField.setText (title, false);
    }
    else
    {
        artistField.setText ({}, false);
        trackTitleField.setText ({}, false);
    }

    artistField.setEnabled (valid);
    trackTitleField.setEnabled (valid);
    updateUseAutomaticButton();
}

void KeywiseMixSharePage::updateUseAutomaticButton()
{
    const auto valid = hasValidSelectedSlot();
    // The validity test comes first because it keeps the slot index in range.
    useAutomaticButton.setEnabled (valid
                                   && sharing.findTrackDisplayOverride (host.getMixDocument().slots[(size_t) selectedRow].path) != nullptr);
}

// Reads all editors into `sharing` without telling the host. The artist and title go to the track
// at selectedRow, so this must run before selectedRow changes.
void KeywiseMixSharePage::storeEditorsInSharing()
{
    if (updating)
        return;

    const auto& document = host.getMixDocument();
    const auto title = titleField.getText().trim();
    sharing.title = title == document.name ? juce::String() : title;
    sharing.byline = creatorField.getText().trim();
    sharing.recordingUrl = recordingField.getText().trim();

    if (! hasValidSelectedSlot())
        return;

    const auto identity = shareTrackIdentity (*host.getSlotTrack (selectedRow));
    // Only a text that differs from the automatic one counts as a correction. If the tags give "A"
    // and "B" and the user changes the title to "C", the override is an empty artist and "C", and
    // the artist goes on following the tags.
    auto overrideOf = [] (const juce::String& text, const juce::String& automatic) {
        const auto trimmed = text.trim();
        return trimmed.isNotEmpty() && trimmed != automatic ? trimmed : juce::String();
    };

    sharing.setTrackDisplayOverride (document.slots[(size_t) selectedRow].path,
                                     { overrideOf (artistField.getText(), identity.artist),
                                       overrideOf (trackTitleField.getText(), identity.title) });
}

void KeywiseMixSharePage::commitSharingEdits()
{
    storeEditorsInSharing();

    // The host is called only when something changed. It gets a copy, so `sharing` stays usable as
    // the working copy.
    if (sharing != host.getMixDocument().sharing)
        host.setMixSharing (KeywiseMixSharing (sharing));

    rebuildPreview();
}

// Builds snapshot, hash and text anew from `sharing` and then refreshes the buttons and the
// status. It runs on each keystroke and must follow any change to `sharing`, because publishing
// and copying use the members it leaves behind.
void KeywiseMixSharePage::rebuildPreview()
{
    auto built = host.buildShareSnapshot (sharing);
    snapshot = std::move (built.snapshot);
    snapshotError = built.error;
    snapshotHash.clear();
    juce::String link;

    if (snapshotError.isEmpty())
    {
        // The hash is needed before the text can be finished, because it decides which link closes
        // the tracklist.
        snapshotHash = shareSnapshotContentHash (snapshot);

        // The request id stands for one exact snapshot. Once the content differs the id is
        // dropped, so editing from A to B and back to A also leads to a new id at the next
        // publish.
        if (pendingRequestHash.isNotEmpty() && pendingRequestHash != snapshotHash)
        {
            pendingRequestId.clear();
            pendingRequestHash.clear();
        }

        const auto& state = sharing.publication;
        // The Mix's own link is used only while the published content equals the content shown. An
        // edit switches to the product page, and undoing it brings the Mix link back, even while
        // an update awaits its email, since contentHash still describes the page that is up.
        link = state.url.isNotEmpty() && isLive (state) && state.contentHash == snapshotHash ? state.url
                                                                                             : productPageUrl();
        snapshot.tracklistText = shareTracklistText (snapshot, link);
    }

    // A build without a product page ends an unpublished tracklist without a link.
    const auto withLink = link.isNotEmpty() || productPageUrl().isNotEmpty();
    previewHint.setText (withLink ? "Includes the Mix title, creator, tracklist, and link."
                                  : "Includes the Mix title, creator, and tracklist.",
                         juce::dontSendNotification);

    preview.setText (snapshotError.isNotEmpty() ? snapshotError : snapshot.tracklistText, false);
    trackList.updateContent();
    trackList.repaint();
    copyButton.setEnabled (snapshotError.isEmpty() && ! snapshot.tracks.empty());
    updateUseAutomaticButton();
    refreshPublicationStatus();
}

//==============================================================================
void KeywiseMixSharePage::useAutomatic()
{
    if (selectedRow < 0 || selectedRow >= (int) host.getMixDocument().slots.size())
        return;

    // Overrides are keyed by path and not by slot, so erasing one restores the automatic text in
    // every slot that holds the same path.
    sharing.trackDisplayOverrides.erase (pathKeyFor (host.getMixDocument().slots[(size_t) selectedRow].path));
    // The fields are refilled before the commit. It reads them back, so the old text left there
    // would create the override again.
    loadTrackEditors();
    commitSharingEdits();
    host.showStatus ("Restored automatic track metadata from tags and filename parsing");
}

void KeywiseMixSharePage::copyTracklist()
{
    // The commit rebuilds the snapshot, so the clipboard receives the fields as they stand now, or
    // the call stops at a fresh build error.
    commitSharingEdits();

    if (snapshotError.isNotEmpty())
    {
        host.showStatus (snapshotError);
        return;
    }

    juce::SystemClipboard::copyTextToClipboard (snapshot.tracklistText);
    // A build without a product page copies the tracklist without a closing link.
    host.showStatus (isPublishedSnapshotCurrent()    ? "Copied tracklist with the published Mix link"
                     : productPageUrl().isNotEmpty() ? "Copied tracklist with the Keywise DJ link"
                                                     : "Copied tracklist");
}

void KeywiseMixSharePage::viewMix()
{
    const auto& url = sharing.publication.url;

    if (url.isNotEmpty())
        PluginExternalLink::open (url);
}

//==============================================================================
int KeywiseMixSharePage::getNumRows()
{
    return (int) host.getMixDocument().slots.size();
}

void KeywiseMixSharePage::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The number of rows comes from the Mix and their content from the snapshot, which can hold
    // fewer tracks, for example after a failed build. Rows without a snapshot track stay blank.
    if (row < 0 || row >= (int) snapshot.tracks.size())
        return;

    const auto& track = snapshot.tracks[(size_t) row];

    if (selected)
    {
        g.setColour (manager.getDerivedColour (0).withAlpha ((juce::uint8) 41));
        g.fillRect (0, 0, width, height);
    }
    else if (row % 2 == 1)
    {
        g.setColour (brightened (manager.getDerivedColour (1), 0.045f));
        g.fillRect (0, 0, width, height);
    }

    const auto text = manager.getDerivedColour (3);
    g.setColour (text);
    g.setFont (sectionFont);
    // Positions are padded to two digits: 7 is drawn as "07", 12 as "12".
    g.drawFittedText (juce::String (track.position).paddedLeft ('0', 2), 8, 2, 26, height - 4, juce::Justification::centred, 1);
    drawFittedTextLine (g, formatArtistTitle (track), { 40, 2, width - 48, height / 2 }, juce::Justification::centredLeft);

    g.setColour (text.withAlpha ((juce::uint8) 158));
    g.setFont (smallFont);
    drawFittedTextLine (g, getRowDetailText (track), { 40, height / 2 - 2, width - 48, height / 2 }, juce::Justification::centredLeft);
}

juce::String KeywiseMixSharePage::getRowDetailText (const KeywiseMixShare::SnapshotTrack& track)
{
    // A tempo of zero or less counts as unknown; 124.04 is shown as "124.0 BPM".
    const auto bpm = track.bpm > 0.0 ? juce::String (track.bpm, 1) + " BPM" : juce::String ("BPM unavailable");
    return track.key + " " + juce::String::charToString ((juce::juce_wchar) 0x00B7) + " " + bpm;
}

void KeywiseMixSharePage::selectedRowsChanged (int lastRowSelected)
{
    if (updating)
        return;

    // The editors still hold the track that was selected before, so they are stored while
    // selectedRow points to it. Only then does the row change and the new track's text replace
    // theirs.
    storeEditorsInSharing();
    selectedRow = lastRowSelected;
    loadTrackEditors();
    rebuildPreview();
}

//==============================================================================
void KeywiseMixSharePage::visibilityChanged()
{
    updatePollTimer();
}

void KeywiseMixSharePage::paint (juce::Graphics& g)
{
    manager.paintPanel (g, getLocalBounds());

    for (auto card : { leftCard, rightCard })
    {
        g.setColour (findColour (cardFillColourId));
        g.fillRoundedRectangle (card.toFloat(), 6.0f);
        g.setColour (findColour (cardOutlineColourId));
        g.drawRoundedRectangle (card.toFloat(), 6.0f, 1.0f);
    }
}

void KeywiseMixSharePage::resized()
{
    // The jmax and jmin calls in this method keep sizes from going negative in a very small
    // window, where the parts shrink to nothing instead.
    const auto width = juce::jmax (0, getWidth() - 28), height = juce::jmax (0, getHeight() - 28);
    auto area = juce::Rectangle<int> (14, 14, width, height);

    auto header = area.removeFromTop (juce::jmin (height, 42));
    const auto backWidth = juce::jmin (width, 116);
    // With the full header of 42 the button is 34 high and starts 4 below the top of the header,
    // which centres it there.
    backButton.setBounds (14, 18, backWidth, juce::jmax (0, header.getHeight() - 8));
    header.removeFromLeft (backWidth + 10);
    titleLabel.setBounds (header.removeFromTop (24));
    subtitleLabel.setBounds (header);

    area.removeFromTop (14);
    // Of the width without the 10 pixel gap, 54 percent goes to the left column. For a page 928
    // wide, width is 900, the left column 890 * 54 / 100 = 480 and the right one 410.
    const auto leftWidth = juce::jmax (0, (width - 10) * 54 / 100);

    auto fieldRow = [] (juce::Rectangle<int> row, juce::Label& label, juce::TextEditor& field) {
        label.setBounds (row.removeFromTop (18));
        field.setBounds (row.removeFromTop (28));
    };

    auto firstRow = area.removeFromTop (46);
    fieldRow (firstRow.removeFromLeft (leftWidth), mixTitleLabel, titleField);
    firstRow.removeFromLeft (10);
    fieldRow (firstRow, creatorLabel, creatorField);

    area.removeFromTop (10);
    fieldRow (area.removeFromTop (46), recordingLabel, recordingField);

    area.removeFromTop (10);
    leftCard = area.removeFromLeft (leftWidth);
    area.removeFromLeft (10);
    rightCard = area;

    auto left = leftCard.reduced (12);
    tracksHeading.setBounds (left.removeFromTop (22));
    tracksHint.setBounds (left.removeFromTop (34));
    left.removeFromTop (4);
    // Whole rows only: a row cut by the list's edge reads as lying under the fields below it.
    const auto rowHeight = trackList.getRowHeight();
    // 101 is the height used below the list: gap 8, field 28, gap 3, field 28, gap 6, button 28.
    // With 300 left and rows of 46 this gives 199, cut to four rows or 184, and the remaining 15
    // are added to the gap. In a low window the list keeps two rows at the expense of the fields.
    // Change 101 along with those heights.
    const auto listHeight = juce::jmin (left.getHeight(), juce::jmax (2 * rowHeight, left.getHeight() - 101));
    trackList.setBounds (left.removeFromTop (listHeight - listHeight % rowHeight));
    left.removeFromTop (8 + listHeight % rowHeight);

    auto trackRow = [&left] (juce::Label& label, juce::TextEditor& field) {
        auto row = left.removeFromTop (28);
        label.setBounds (row.removeFromLeft (56));
        row.removeFromLeft (6);
        field.setBounds (row);
    };

    trackRow (artistLabel, artistField);
    left.removeFromTop (3);
    trackRow (trackTitleLabel, trackTitleField);
    left.removeFromTop (6);
    useAutomaticButton.setBounds (left.removeFromTop (28).removeFromRight (juce::jmin (142, left.getWidth())));

    auto right = rightCard.reduced (12);
    previewHeading.setBounds (right.removeFromTop (22));
    previewHint.setBounds (right.removeFromTop (34));
    right.removeFromTop (4);
    // The sum reserves what follows the preview: gap 7, status row 36, gap 5 and button row 28.
    // The preview takes whatever is left.
    preview.setBounds (right.removeFromTop (juce::jmax (0, right.getHeight() - (7 + 36 + 5 + 28))));
    right.removeFromTop (7);
    auto statusRow = right.removeFromTop (36);
    right.removeFromTop (5);
    auto buttonRow = right.removeFromTop (28);

    publishButton.setBounds (buttonRow.removeFromRight (juce::jmax (138, getTextButtonIdealWidth (publishButton))));
    buttonRow.removeFromRight (6);
    copyButton.setBounds (buttonRow.removeFromRight (juce::jmax (138, getTextButtonIdealWidth (copyButton))));

    // Hidden buttons take no space, so the status text widens into it. The first visible button
    // sits at the right edge, which puts Unpublish to the right of View.
    bool first = true;
    for (auto* button : { &unpublishButton, &viewButton })
    {
        if (! button->isVisible())
            continue;

        if (! first)
            statusRow.removeFromRight (4);

        first = false;
        const auto buttonWidth = juce::jmax (88, getTextButtonIdealWidth (*button));
        button->setBounds (statusRow.removeFromRight (buttonWidth).withTrimmedTop (4).withHeight (28));
    }

    if (! first)
        statusRow.removeFromRight (4);

    statusLabel.setBounds (statusRow);
}

//==============================================================================
// Publication workflow
//==============================================================================
juce::String KeywiseMixSharePage::currentServiceUrl() const
{
    return settings.serviceUrl();
}

// An empty text means publishing may go on. With any other, startPublish refuses and
// refreshPublicationStatus shows the text and disables Publish.
juce::String KeywiseMixSharePage::serviceProblem() const
{
    // A build names its service when it is configured; without one, the DJ learns it here rather
    // than after typing an address.
    const auto url = normaliseServiceUrl (currentServiceUrl());

    if (url.isEmpty())
        return "Publishing is not set up in this build: it names no Mix publication service. Start Keywise DJ with "
               "--keywise-share-service-url=<address> to use one.";

    return isAcceptedServiceUrl (url) ? juce::String() : juce::String ("The Mix publication service URL is invalid");
}

bool KeywiseMixSharePage::isPendingForCurrentService() const
{
    const auto& state = sharing.publication;
    // A request pending at another service does not count, because its credential is stored under
    // that service's URL and the present service would be asked about an id from elsewhere.
    return state.pending && state.id.isNotEmpty() && KeywiseMixPublication::isSameService (state.serviceUrl, currentServiceUrl());
}

void KeywiseMixSharePage::startPollTimer()
{
    startTimer (juce::jmax (1, settings.pollPeriodMs));
}

void KeywiseMixSharePage::updatePollTimer()
{
    // Polling runs only while the page is visible. A request still pending when the page is hidden
    // is taken up again by visibilityChanged when it is shown.
    if (isVisible() && isPendingForCurrentService())
        startPollTimer();
    else
        stopTimer();
}

bool KeywiseMixSharePage::isCurrentMix (const juce::String& mixId) const
{
    // Both ids are compared because the host may have switched to another Mix before the page was
    // refreshed. `sharing` then still belongs to the former Mix and must not receive results or be
    // asked about.
    return ! closing && mixId == shownMixId && mixId == host.getActiveMixId();
}

bool KeywiseMixSharePage::isPublishedSnapshotCurrent() const
{
    // This stays true while an update awaits its email if the user edits the Mix back to the
    // content already online, because contentHash keeps describing the live page.
    const auto& state = sharing.publication;
    return KeywiseMixPublication::isSameService (state.serviceUrl, currentServiceUrl()) && state.url.isNotEmpty() && isLive (state)
           && snapshotError.isEmpty() && snapshotHash == state.contentHash;
}

KeywiseMixSharePage::PublicationJob KeywiseMixSharePage::makeJob (PublicationJobKind kind, const juce::String& contentHash) const
{
    // The job holds copies of the Mix id, the service and the publication state as they were at
    // the start. The result is judged against these, whatever the user edits or opens while the
    // call runs.
    return { kind, shownMixId, contentHash, currentServiceUrl(), sharing.publication };
}

void KeywiseMixSharePage::askQuestion (const Question& question, std::function<void (int, const juce::String&)> onAnswer)
{
    // An answer counts only for the Mix it was asked about, and never while a call runs.
    juce::Component::SafePointer<KeywiseMixSharePage> page (this);
    const auto askedMixId = shownMixId;

    questionPresenter (question, [page, askedMixId, onAnswer] (int result, const juce::String& text) {
        if (page == nullptr || page->isBusy() || ! page->isCurrentMix (askedMixId))
            return;

        onAnswer (result, text);
    });
}

std::unique_ptr<juce::AlertWindow> KeywiseMixSharePage::createQuestionWindow (PluginLookAndFeelManager& manager,
                                                                              const Question& question,
                                                                              juce::Component* associatedComponent)
{
    const auto& alert = question.alert;
    auto window = manager.createAlertWindow (alert.title, alert.message, alert.icon, alert.firstButton, alert.secondButton,
                                             associatedComponent);

    if (question.fieldName.isNotEmpty())
    {
        window->addTextEditor (question.fieldName, question.fieldText, question.fieldLabel);

        if (auto* field = window->getTextEditor (question.fieldName))
            field->setInputRestrictions (question.fieldLimit);
    }

    return window;
}

// Starts a publish or an update: commits the fields, refuses on a snapshot or service problem,
// then goes on at once with a stored credential or asks for an email address first.
// applyCompletedJob calls it again after a rejected credential.
void KeywiseMixSharePage::startPublish()
{
    commitSharingEdits();

    if (snapshotError.isNotEmpty())
    {
        host.showStatus (snapshotError);
        return;
    }

    if (const auto problem = serviceProblem(); problem.isNotEmpty())
    {
        host.showStatus (problem);
        return;
    }

    if (KeywiseMixPublication::loadCredential (currentServiceUrl()).isNotEmpty())
    {
        publishMix ({});
        return;
    }

    Question question;
    question.alert = { juce::MessageBoxIconType::QuestionIcon, "Publish Mix",
                       "Enter the email address that should receive the review and publication link.", "Email Share Link",
                       "Cancel" };
    question.fieldName = "email";
    question.fieldLabel = "Email";
    question.fieldText = lastEmailAddress;
    question.fieldLimit = 254;

    askQuestion (question, [this] (int result, const juce::String& text) {
        if (result != 1)
            return;

        // The address is kept so that the question offers it again, for example when the service
        // later rejects the credential and a new email is needed.
        lastEmailAddress = text.trim();

        if (lastEmailAddress.isNotEmpty())
            publishMix (lastEmailAddress);
        else
            host.showStatus ("Enter an email address before publishing");
    });
}

void KeywiseMixSharePage::publishMix (const juce::String& email)
{
    if (isBusy() || snapshotError.isNotEmpty())
        return;

    auto job = makeJob (PublicationJobKind::publish, snapshotHash);
    // A publish carries either an email address or the stored credential, never both: an address
    // given by the user makes the credential empty.
    const auto credential = email.isNotEmpty() ? juce::String() : KeywiseMixPublication::loadCredential (job.serviceUrl);
    // The existing id is sent only to the service that issued it, which makes the publish an
    // update. For another service it stays empty and the publish is a first one there.
    const auto publicationId = KeywiseMixPublication::isSameService (job.state.serviceUrl, job.serviceUrl) ? job.state.id
                                                                                                           : juce::String();

    // Repeating a publish of the same snapshot reuses its request id, so the service can tell a
    // retry from a new request.
    if (pendingRequestId.isEmpty() || pendingRequestHash != job.contentHash)
    {
        pendingRequestId = juce::Uuid().toString();
        pendingRequestHash = job.contentHash;
    }

    notice.clear();
    // Everything the call needs is captured by value. The message thread may rebuild `snapshot` or
    // change `sharing` while the worker runs, so the lambda must not reach into the page.
    startWorker (job, [copy = snapshot, requestId = pendingRequestId, publicationId, email, credential, url = job.serviceUrl] { return KeywiseMixPublication::publish (copy, requestId, publicationId, email, credential, url); });
}

void KeywiseMixSharePage::pollPublication()
{
    const auto& state = sharing.publication;

    // A tick that falls into a running call is dropped, and the next one tries again.
    if (isBusy() || ! state.pending || state.id.isEmpty() || ! KeywiseMixPublication::isSameService (state.serviceUrl, currentServiceUrl()))
        return;

    // The hash to record on confirmation is that of the content awaiting it: pendingContentHash
    // for an update, contentHash for a first publish, which has no separate pending hash.
    const auto job = makeJob (PublicationJobKind::poll, state.pendingContentHash.isNotEmpty() ? state.pendingContentHash : state.contentHash);
    const auto credential = KeywiseMixPublication::loadCredential (job.serviceUrl);

    if (credential.isEmpty())
    {
        stopTimer();
        // The revert already refreshes the status through rebuildPreview, but without the notice
        // set after it, so the status is refreshed once more below. The revert also changes what
        // `state` refers to, while `job` keeps its own copy.
        revertLostPending (job);
        notice = "The pending request could not be recovered. Publish again to send a new email.";
        host.showStatus (notice);
        refreshPublicationStatus();
        return;
    }

    startWorker (job, [id = state.id, credential, url = job.serviceUrl] { return KeywiseMixPublication::fetchPublication (id, credential, url); });
}

void KeywiseMixSharePage::timerCallback()
{
    pollPublication();
}

void KeywiseMixSharePage::unpublishMix()
{
    const auto& state = sharing.publication;

    // An update that awaits its email blocks withdrawal until it is confirmed or given up.
    if (isBusy() || state.pending || state.id.isEmpty() || ! KeywiseMixPublication::isSameService (state.serviceUrl, currentServiceUrl()))
        return;

    Question question;
    question.alert = { juce::MessageBoxIconType::WarningIcon, "Unpublish Mix",
                       "Remove this public Mix page? The shared URL will stop working.", "Unpublish", "Cancel" };

    askQuestion (question, [this] (int result, const juce::String&) {
        // The state is read again here because it may have changed while the question was open.
        const auto& answeredState = sharing.publication;

        if (result != 1 || answeredState.pending || answeredState.id.isEmpty())
            return;

        const auto job = makeJob (PublicationJobKind::unpublish, answeredState.contentHash);
        const auto credential = KeywiseMixPublication::loadCredential (job.serviceUrl);

        if (credential.isEmpty())
        {
            notice = "Email verification is required again before this Mix can be unpublished.";
            refreshPublicationStatus();
            return;
        }

        notice.clear();
        startWorker (job, [id = answeredState.id, credential, url = job.serviceUrl] { return KeywiseMixPublication::unpublish (id, credential, url); });
    });
}

//==============================================================================
void KeywiseMixSharePage::startWorker (const PublicationJob& job, Call call)
{
    if (isBusy())
        return;

    // The previous thread must be joined before a new one is assigned to the member: assigning to
    // a std::thread that is still joinable ends the program.
    joinPublicationThread();
    // Set before the status is refreshed and the thread starts, so the buttons are already
    // disabled for this job and the status names its kind.
    jobInFlight = job;
    refreshPublicationStatus();
    // The worker holds a plain pointer to the page. That is valid because the destructor joins the
    // thread before any member goes.
    publicationThread = std::thread (runPublicationJob, this, job, std::move (call));
}

// Runs on the worker thread. It touches nothing of the page but the lock, completedJob and the
// async trigger; controls, `sharing` and the host are left to the message thread.
void KeywiseMixSharePage::runPublicationJob (KeywiseMixSharePage* page, PublicationJob job, Call call)
{
    KeywiseMixPublication::Result result;

    // An exception leaving a thread's function would end the program, so any failure becomes an
    // ordinary error result.
    try
    {
        result = call();
    }
    catch (...)
    {
        result = {};
        result.error = unexpectedFailureText;
    }

    {
        const std::lock_guard<std::mutex> guard (page->lock);
        page->completedJob = CompletedJob { std::move (job), std::move (result) };
    }

    // Triggered only after the result is stored, so that handleAsyncUpdate finds it when it runs
    // on the message thread.
    page->triggerAsyncUpdate();
}

void KeywiseMixSharePage::joinPublicationThread()
{
    if (publicationThread.joinable())
        publicationThread.join();
}

void KeywiseMixSharePage::handleAsyncUpdate()
{
    // The worker triggers this update as its last step, so the wait is short.
    joinPublicationThread();
    std::optional<CompletedJob> completed;
    {
        const std::lock_guard<std::mutex> guard (lock);
        completed.swap (completedJob);
    }

    // Cleared before the result is applied, because applying it may call startPublish, which could
    // not start a call while a job counts as running.
    jobInFlight.reset();

    if (! completed.has_value())
    {
        refreshPublicationStatus();
        return;
    }

    applyCompletedJob (std::move (*completed));
}

void KeywiseMixSharePage::applyCompletedJob (CompletedJob completed)
{
    const auto& job = completed.job;
    auto& result = completed.result;

    // The hash recorded is the one the job began with and not that of the present snapshot. Edits
    // made during the call therefore show as unpublished changes afterwards.
    if (result.error.isEmpty() && result.status != 0)
        result.contentHash = job.contentHash;

    // A publish cannot end unpublished, and a withdrawal cannot end live: such an answer is a
    // failure that keeps the state, not a success to be recorded.
    if (result.succeeded()
        && ((job.kind == PublicationJobKind::publish && result.status == unpublishedStatus)
            || (job.kind == PublicationJobKind::unpublish && result.status != unpublishedStatus)))
    {
        result.status = 0;
        result.error = unsupportedStateText;
    }

    // True when the result belongs to a Mix no longer shown, and also while the page closes.
    // Credentials and publication state are stored in either case; the notice, the timer and the
    // request id belong to the shown Mix and are left alone.
    const auto other = ! isCurrentMix (job.mixId);
    auto status = [this] (const juce::String& text) {
        if (! closing)
            host.showStatus (text);
    };

    if (! result.succeeded())
    {
        const auto error = result.error.isNotEmpty() ? result.error : unexpectedFailureText;

        if (result.httpStatus == 401)
        {
            // The service no longer accepts the credential, so it is overwritten with an empty
            // one. startPublish below then finds none and asks for an email address instead of
            // sending the rejected one again.
            KeywiseMixPublication::saveCredential (job.serviceUrl, {});

            if (job.kind == PublicationJobKind::publish)
            {
                // The user is not asked for an address on behalf of a Mix that is no longer on
                // screen; that publish ends with the message only.
                if (other)
                {
                    status (error);
                    refreshPublicationStatus();
                }
                else
                {
                    notice.clear();
                    refreshPublicationStatus();
                    startPublish();
                }

                return;
            }

            if (job.kind == PublicationJobKind::poll)
            {
                if (! other)
                    stopTimer();

                revertLostPending (job);
            }
        }
        else if (job.kind == PublicationJobKind::poll && (result.httpStatus == 404 || result.httpStatus == 410))
        {
            // The service no longer knows the request being polled. The credential is dropped and
            // the state goes back to what it was before the request, which also ends the waiting.
            KeywiseMixPublication::saveCredential (job.serviceUrl, {});

            if (! other)
                stopTimer();

            revertLostPending (job);
        }

        // Set after any revert, so the refresh below shows the error in place of the reverted
        // state.
        if (! other)
            notice = error;

        status (error);
        refreshPublicationStatus();
        return;
    }

    const auto& jobState = job.state;
    // Judged by the state at the start of the job, as `sharing` may have changed since. It is true
    // for a page that was up before, including one whose update awaited its email, and selects the
    // wording "updated" over "published".
    const auto update = KeywiseMixPublication::isSameService (jobState.serviceUrl, job.serviceUrl) && jobState.id.isNotEmpty()
                        && isLive (jobState);

    switch (job.kind)
    {
        case PublicationJobKind::publish:
            // The polls that follow load this credential; without it pollPublication gives the
            // pending request up.
            if (result.credential.isNotEmpty())
                KeywiseMixPublication::saveCredential (job.serviceUrl, result.credential);

            if (result.status == pendingStatus)
            {
                applyPublicationResult (job, result, true);

                if (! other)
                {
                    notice = waitingDetail;

                    // On a hidden page the timer stays off, and visibilityChanged starts it when
                    // the page is shown.
                    if (isVisible())
                        startPollTimer();
                }

                status ("Sent the Mix review and publication link by email");
            }
            else
            {
                applyPublicationResult (job, result, false);

                if (! other)
                    notice.clear();

                status (update ? "Updated the published Mix" : "Published the Mix and created its permanent link");
            }
            break;

        case PublicationJobKind::poll:
            // Any other successful answer changes nothing, and the timer goes on asking.
            if (result.status == publishedStatus)
            {
                if (! other)
                    stopTimer();

                applyPublicationResult (job, result, false);

                if (! other)
                    notice.clear();

                status (update ? "Email confirmed and Mix updated" : "Email confirmed and Mix published");
            }
            break;

        case PublicationJobKind::unpublish:
            if (! other)
                stopTimer();

            clearPublication (job.mixId);

            if (! other)
                notice = "The Mix page has been unpublished.";

            status ("Unpublished the Mix page");
            break;
    }

    refreshPublicationStatus();
}

void KeywiseMixSharePage::applyPublicationResult (const PublicationJob& job, const KeywiseMixPublication::Result& result, bool pending)
{
    KeywiseMixPublicationState state;
    state.id = result.publicationId;
    state.url = result.canonicalUrl;
    state.serviceUrl = KeywiseMixPublication::canonicalServiceUrl (job.serviceUrl);
    state.pending = pending;

    // An update awaiting its email keeps the hash of the page that is up. With A online and B
    // sent, contentHash stays A and pendingContentHash becomes B; the confirming poll later
    // records B as contentHash. A first publish stores its own hash in contentHash at once and has
    // no pending one, which is how isLive tells the two apart.
    if (pending && ! job.state.pending && job.state.id == result.publicationId && job.state.contentHash.isNotEmpty())
    {
        state.contentHash = job.state.contentHash;
        state.pendingContentHash = result.contentHash;
    }
    else
    {
        state.contentHash = result.contentHash;
    }

    setPublication (job.mixId, state);
}

void KeywiseMixSharePage::revertLostPending (const PublicationJob& job)
{
    // Without a pending hash the request was a first publish, so there is no earlier page to
    // return to and the whole state is cleared. Otherwise only the pending part is removed and the
    // earlier page counts as published with its old hash.
    if (job.state.pendingContentHash.isEmpty())
    {
        clearPublication (job.mixId);
        return;
    }

    if (isCurrentMix (job.mixId))
    {
        // The lost request must not be continued: with the old id, publishing the same snapshot
        // again would look like a retry of it.
        pendingRequestId.clear();
        pendingRequestHash.clear();
    }

    auto state = job.state;
    state.pendingContentHash.clear();
    state.pending = false;
    setPublication (job.mixId, state);
}

void KeywiseMixSharePage::clearPublication (const juce::String& mixId)
{
    if (isCurrentMix (mixId))
    {
        pendingRequestId.clear();
        pendingRequestHash.clear();
    }

    setPublication (mixId, {});
}

void KeywiseMixSharePage::setPublication (const juce::String& mixId, const KeywiseMixPublicationState& state)
{
    const auto current = isCurrentMix (mixId);

    // Both copies are updated. commitSharingEdits hands the whole of `sharing` to the host,
    // publication included, so an old state left here would go back with the next edit. For a Mix
    // that is not shown only the host is told, by id.
    if (current)
        sharing.publication = state;

    host.setMixPublication (mixId, state);

    if (current)
        rebuildPreview();
}

void KeywiseMixSharePage::refreshPublicationStatus()
{
    if (closing)
        return;

    const auto& state = sharing.publication;
    const auto same = KeywiseMixPublication::isSameService (state.serviceUrl, currentServiceUrl());
    const auto exists = same && state.id.isNotEmpty() && state.url.isNotEmpty();
    const auto live = exists && isLive (state);
    const auto waiting = same && state.pending;
    // True for any confirmed publication on this service, even one whose content is up to date.
    // `current` is therefore tested before it below, and Publish reads "Update Mix" but is
    // disabled when there is nothing to send.
    const auto changed = exists && ! state.pending;
    const auto current = isPublishedSnapshotCurrent();
    const auto busy = isBusy();
    const auto problem = serviceProblem();
    const auto canPublish = snapshotError.isEmpty() && ! snapshot.tracks.empty() && problem.isEmpty();

    juce::String title, detail;

    // The first match wins. A notice hides even a running call, so publishing and unpublishing
    // clear it before they start. Polling does not, which keeps the waiting text steady while the
    // polls come and go.
    if (notice.isNotEmpty())
        title = detail = notice;
    else if (problem.isNotEmpty())
        title = normaliseServiceUrl (currentServiceUrl()).isEmpty() ? "Publishing not set up" : "Publishing unavailable", detail = problem;
    else if (busy && jobInFlight->kind == PublicationJobKind::publish)
        title = detail = "Publishing the Mix...";
    else if (busy && jobInFlight->kind == PublicationJobKind::poll)
        title = detail = "Waiting for email confirmation...";
    else if (busy)
        title = detail = "Unpublishing the Mix...";
    else if (waiting)
        title = "Waiting for email confirmation", detail = waitingDetail;
    else if (current)
        title = "Published", detail = "Published. Copy Tracklist includes this Mix link.";
    else if (changed)
        title = "Changes not published", detail = "This Mix has changed. Update it to keep the same public link.";
    else
        title = "Not published", detail = "Publish this tracklist to create its permanent Mix link.";

    statusLabel.setText (title, juce::dontSendNotification);
    statusLabel.setTooltip (detail);

    publishButton.setButtonText (waiting ? "Waiting for Email" : changed ? "Update Mix"
                                                                         : "Publish Mix");
    publishButton.setTooltip (problem.isNotEmpty() ? problem
                              : changed            ? "Update the current public Mix page with this exact snapshot"
                                                   : "Publish this exact Mix snapshot and create its permanent link");
    publishButton.setEnabled (canPublish && ! busy && ! waiting && ! current);

    // While a first publish awaits its email both buttons are hidden. While an update awaits it
    // only View is shown, as the earlier page is still up. Once confirmed, both are shown.
    viewButton.setVisible (live);
    viewButton.setEnabled (live && ! busy);
    unpublishButton.setVisible (changed);
    unpublishButton.setEnabled (changed && ! busy);
    // The visible buttons and their texts determine the widths in the bottom rows, so the layout
    // is redone after each change of state.
    resized();
}
