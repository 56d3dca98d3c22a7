/*
 * Lists the tracks excluded from a Mix, with the positions each exclusion covers, and lets the
 * user preview them, allow selected ones again or clear them all. refresh() turns the host's
 * current document into rows, and the table callbacks, tooltips and previews then work by index
 * into those rows. Edits run the other way: a copy of the document is changed, given to
 * host.commitChange, and followed by host.exclusionsChanged. The edits leave rows alone, so
 * refresh() has to run again before the list matches the document.
 */
#include "KeywiseMixExclusionsPage.h"

#include "KeywiseMixDocument.h"
#include "KeywisePathKeys.h"
#include "KeywisePlaybackButton.h"
#include "KeywiseTrackRecord.h"
#include "PluginEmbeddedFonts.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"
#include "PluginPathText.h"
#include "PluginTextLine.h"

namespace
{
enum ColumnId
{
    playColumn = 1,
    scopeColumn = 2,
    trackColumn = 3
};

// juce::String expects plain char literals to be ASCII, so the dash is made from its code point.
const juce::String enDash = juce::String::charToString ((juce::juce_wchar) 0x2013);

juce::String scopeCount (int count, const juce::String& noun)
{
    return juce::String (count) + " " + noun + (count == 1 ? "" : "s");
}

const PluginLookAndFeel::Palette& paletteOf (const juce::Component& component, PluginLookAndFeelManager& manager)
{
    // The cast fails while the component still has another look-and-feel, such as JUCE's default
    // one, and the manager's palette is used then.
    if (auto* lookAndFeel = dynamic_cast<PluginLookAndFeel*> (&component.getLookAndFeel()))
        return lookAndFeel->getPalette();

    return manager.getLookAndFeel (1)->getPalette();
}

// A shared-collection track without local audio: planning can use it, preview cannot.
bool isMetadataOnlySharedTrack (const KeywiseTrackRecord& track)
{
    return track.sharedCollectionId.isNotEmpty() && track.path.isEmpty();
}
} // namespace

bool hasAnyExclusions (const KeywiseMixDocument& document)
{
    if (! document.excludedPaths.isEmpty())
        return true;

    for (auto& slot : document.slots)
        if (! slot.excludedPaths.isEmpty())
            return true;

    return false;
}

bool hasSingleTrackSelection (const juce::SparseSet<int>& selectedRows, int slotCount)
{
    // The range test rejects a selected row that is no longer backed by a slot: with five slots,
    // row 4 passes and row 5 does not.
    return selectedRows.size() == 1 && selectedRows[0] >= 0 && selectedRows[0] < slotCount;
}

// Positions come in zero-based with an exclusive end and are shown one-based and inclusive. First
// 2 and end 5 give "Positions 3–5", while first 2 and end 3 give "Position 3". For the entire Mix
// both numbers are ignored.
juce::String describeExclusionScope (bool entireMix, int firstPosition, int endPosition)
{
    if (entireMix)
        return "Entire Mix";

    if (endPosition <= firstPosition + 1)
        return "Position " + juce::String (firstPosition + 1);

    return "Positions " + juce::String (firstPosition + 1) + enDash + juce::String (endPosition);
}

//==============================================================================
KeywiseMixExclusionsPage::KeywiseMixExclusionsPage (Host& hostToUse)
    : host (hostToUse),
      manager (hostToUse.getLookAndFeelManager()),
      regularFont (manager.getRegularFont (14.0f)),
      smallFont (manager.getRegularFont (11.0f))
{
    alertPresenter = makeKeywiseAlertPresenter (manager, *this);

    titleLabel.setText ("MIX  /  EXCLUSIONS", juce::dontSendNotification);
    titleLabel.setFont (getEmbeddedBoldFont (manager.getLabelFont (20.0f)));
    titleLabel.setJustificationType (juce::Justification::centredRight);

    for (auto* label : { &subtitleLabel, &hintLabel })
    {
        label->getProperties().set ("muted", true);
        label->setJustificationType (juce::Justification::centredRight);
    }

    hintLabel.setText ("Double-click a local track to preview. Removing an exclusion allows it during future generation; "
                       "the current tracklist does not change.",
                       juce::dontSendNotification);

    backButton.setTooltip ("Return to the Mix tracklist");
    backButton.onClick = [this] { host.closeExclusions(); };
    removeButton.setTooltip ("Allow the selected tracks at the listed Mix scopes again");
    removeButton.onClick = [this] { removeSelectedScopes(); };
    clearButton.setTooltip ("Remove every global, segment, and position exclusion from this Mix");
    clearButton.onClick = [this] { clearAll(); };

    table.setOutlineThickness (1);
    table.setRowHeight (52);
    table.setHeaderHeight (34);
    table.setMultipleSelectionEnabled (true);
    // The vertical step equals the row height, so one scroll step moves by one whole row.
    table.getViewport()->setSingleStepSizes (20, 52);

    auto& header = table.getHeader();
    const auto fixed = juce::TableHeaderComponent::visible;
    // With only the visible flag the columns can be neither sorted, dragged nor resized by the
    // user. The -1 leaves the track column without an upper limit, which lets resized() stretch
    // it.
    header.addColumn ({}, playColumn, 36, 36, 36, fixed);
    header.addColumn ("Scope", scopeColumn, 180, 130, 240, fixed);
    header.addColumn ("Excluded track", trackColumn, 760, 280, -1, fixed);

    emptyNote.setText ("No exclusions in this Mix.", juce::dontSendNotification);
    emptyNote.getProperties().set ("muted", true);
    emptyNote.setJustificationType (juce::Justification::centred);
    // The note lies over the table, so clicks have to pass through it.
    emptyNote.setInterceptsMouseClicks (false, false);

    for (juce::Component* child : std::initializer_list<juce::Component*> { &titleLabel, &subtitleLabel, &hintLabel, &backButton,
                                                                            &table, &removeButton, &clearButton })
        addAndMakeVisible (child);

    addChildComponent (emptyNote);
    // This reads the host's document, so the host must be able to supply one while the page is
    // still being constructed.
    refresh();
}

KeywiseMixExclusionsPage::~KeywiseMixExclusionsPage()
{
    // The page is the table's model, and detaching it stops the table from calling back into a
    // page that is being destroyed.
    table.setModel (nullptr);
}

void KeywiseMixExclusionsPage::refresh()
{
    const auto& document = host.getCurrentDocument();
    rows.clear();

    // Mix-wide exclusions are listed first; their two positions are placeholders that nothing
    // reads while entireMix is true.
    for (auto& path : document.excludedPaths)
        if (path.isNotEmpty())
            rows.push_back ({ path, 0, 0, true });

    // Slots are visited in ascending order so that neighbouring exclusions of one track merge. A
    // path excluded in slots 2, 3 and 5 starts a row 2 to 3, extends it to 4 at slot 3, and gets a
    // second row 5 to 6, because no row ends at 5.
    for (int slot = 0; slot < (int) document.slots.size(); ++slot)
    {
        for (auto& path : document.slots[(size_t) slot].excludedPaths)
        {
            if (path.isEmpty())
                continue;

            const auto key = pathKeyFor (path);
            // Mix-wide rows must be skipped here: their end position is 0, so at slot 0 the same
            // track would otherwise match and widen the wrong row. Paths are compared by key, as
            // they are on removal.
            auto run = std::find_if (rows.rbegin(), rows.rend(), [&] (const Row& row) { return ! row.entireMix && row.endPosition == slot && pathKeyFor (row.path) == key; });

            if (run != rows.rend())
                run->endPosition = slot + 1;
            else
                rows.push_back ({ path, slot, slot + 1, false });
        }
    }

    // The old selection is dropped because its indices may now stand for other scopes.
    table.deselectAllRows();
    table.updateContent();
    table.repaint();
    subtitleLabel.setText (scopeCount ((int) rows.size(), "exclusion scope"), juce::dontSendNotification);
    emptyNote.setVisible (rows.empty());

    if (rows.empty())
        emptyNote.toFront (false);

    updateButtons();
}

void KeywiseMixExclusionsPage::updateButtons()
{
    removeButton.setEnabled (table.getNumSelectedRows() > 0);
    clearButton.setEnabled (! rows.empty());
}

void KeywiseMixExclusionsPage::removeSelectedScopes()
{
    // Changes are made to a copy, so rows and the host's document stay as they were until the
    // commit, and the selected indices remain valid throughout the loop.
    auto document = host.getCurrentDocument();
    const auto selected = table.getSelectedRows();
    const auto slotCount = (int) document.slots.size();
    int counted = 0;

    auto removeKey = [] (juce::StringArray& paths, const juce::String& key) {
        const auto before = paths.size();

        // Going backwards keeps a removal from shifting entries not yet visited, and each entry
        // with the same key is removed, duplicates included.
        for (int i = paths.size(); --i >= 0;)
            if (pathKeyFor (paths[i]) == key)
                paths.remove (i);

        return paths.size() != before;
    };

    for (int i = 0; i < selected.size(); ++i)
    {
        const auto index = selected[i];

        if (index < 0 || index >= (int) rows.size())
            continue;

        const auto& row = rows[(size_t) index];
        const auto key = pathKeyFor (row.path);
        bool removed = false;

        if (row.entireMix)
        {
            removed = removeKey (document.excludedPaths, key);
        }
        else
        {
            // The document may have fewer slots now than when the rows were built. A row covering
            // 3 to 6 in a document with four slots is cut to slot 3 alone.
            const auto first = juce::jlimit (0, slotCount, row.firstPosition), end = juce::jlimit (0, slotCount, row.endPosition);

            // removeKey stands on the left of the || so that it runs for each slot; with the
            // operands swapped, the loop would stop removing after the first success.
            for (int slot = first; slot < end; ++slot)
                removed = removeKey (document.slots[(size_t) slot].excludedPaths, key) || removed;
        }

        // Rows are counted, not entries, so a range across four positions is reported as one
        // exclusion.
        if (removed)
            ++counted;
    }

    // If nothing matched, no change is committed and the host is not notified.
    if (counted == 0)
        return;

    host.commitChange (document, counted == 1 ? "Remove Mix Exclusion" : "Remove Mix Exclusions");
    host.exclusionsChanged();
    host.showStatus (counted == 1 ? juce::String ("Removed one Mix exclusion")
                                  : "Removed " + juce::String (counted) + " Mix exclusions");
}

void KeywiseMixExclusionsPage::clearAll()
{
    if (rows.empty())
        return;

    KeywiseAlertRequest question;
    question.icon = juce::MessageBoxIconType::QuestionIcon;
    question.title = "Clear all Mix exclusions?";
    question.message = "Remove all " + scopeCount ((int) rows.size(), "exclusion scope")
                       + " from this Mix?\n\nThe current tracklist and audio library will not change. "
                         "Future generation may use these tracks again.";
    question.firstButton = "Clear Exclusions";
    question.secondButton = "Cancel";

    // The page may be gone before the question is answered, so the callback holds a SafePointer
    // and tests it first. It also fetches the document afresh, so edits made while the question
    // was open are kept. Answers other than 1, the first button, change nothing.
    juce::Component::SafePointer<KeywiseMixExclusionsPage> self (this);
    alertPresenter (question, [self] (int answer) {
        if (self == nullptr || answer != 1)
            return;

        auto document = self->host.getCurrentDocument();
        const auto removed = document.clearExclusions();
        self->host.commitChange (document, "Clear Mix Exclusions");
        self->host.exclusionsChanged();
        self->host.showStatus ("Cleared " + scopeCount (removed, "Mix exclusion"));
    });
}

//==============================================================================
KeywiseMixExclusionsPage::Playability KeywiseMixExclusionsPage::getPlayability (int row) const
{
    if (row < 0 || row >= (int) rows.size())
        return Playability::missing;

    const auto* track = host.findLibraryTrack (rows[(size_t) row].path);

    if (track == nullptr)
        return Playability::missing;

    // This test has to precede the audio test: a metadata-only track has an empty path and would
    // otherwise be reported as unavailable, with the less helpful message.
    if (isMetadataOnlySharedTrack (*track))
        return Playability::metadataOnly;

    if (track->path.isNotEmpty() && host.canProvideAudio (track->path))
        return Playability::playable;

    return Playability::unavailable;
}

void KeywiseMixExclusionsPage::previewRow (int row)
{
    switch (getPlayability (row))
    {
        case Playability::missing:
            host.showStatus ("This excluded track is no longer available in the Library");
            break;
        case Playability::metadataOnly:
            host.showStatus ("This shared track has metadata for planning, but no local audio file");
            break;
        case Playability::playable:
            // Playable implies that the lookup just found a track, so the repeated lookup is
            // dereferenced without a null test. Nothing may change the library between the two.
            host.auditionTrack (*host.findLibraryTrack (rows[(size_t) row].path));
            break;
        case Playability::unavailable:
            host.showStatus ("Audio file is unavailable");
            break;
    }
}

juce::String KeywiseMixExclusionsPage::getTrackTitle (int row) const
{
    if (row < 0 || row >= (int) rows.size())
        return {};

    const auto& path = rows[(size_t) row].path;

    // The library's file name comes first; a track the library does not know falls back to the
    // text of its stored path.
    if (const auto* track = host.findLibraryTrack (path); track != nullptr && track->fileName.isNotEmpty())
        return track->fileName;

    // Paths of this platform end in the file name (shown with U+FFFD for a byte that is no UTF-8);
    // a reference or a bare name stands as it is.
    const auto fileName = isAbsolutePathText (path) ? displayFileNameOfPath (path) : juce::String();
    return fileName.isNotEmpty() ? fileName : path;
}

//==============================================================================
int KeywiseMixExclusionsPage::getNumRows()
{
    return (int) rows.size();
}

void KeywiseMixExclusionsPage::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    const auto& palette = paletteOf (*this, manager);

    // Selection takes precedence over the stripe on odd rows, and its low alpha keeps the text
    // readable.
    if (selected)
        g.fillAll (palette.primary.withAlpha ((juce::uint8) 0x29));
    else if (row % 2 == 1)
        g.fillAll (palette.background.brighter (0.04f));
}

void KeywiseMixExclusionsPage::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) rows.size())
        return;

    const auto& palette = paletteOf (*this, manager);
    const auto& entry = rows[(size_t) row];

    if (columnId == scopeColumn)
    {
        // Bold type and a colour halfway between the primary and text colours set Mix-wide rows
        // apart from those limited to positions.
        g.setFont (entry.entireMix ? getEmbeddedBoldFont (regularFont) : regularFont);
        g.setColour (entry.entireMix ? palette.primary.interpolatedWith (palette.text, 0.5f) : palette.text);
        g.drawText (describeExclusionScope (entry.entireMix, entry.firstPosition, entry.endPosition),
                    juce::Rectangle<int> (8, 0, width - 16, height), juce::Justification::centredLeft, true);
    }
    else if (columnId == trackColumn)
    {
        g.setFont (regularFont);
        g.setColour (palette.text);
        // The two text boxes overlap, but each line is centred in its own. At a height of 52 the
        // title box runs from 3 to 34 and the path box from 23 to 49, which puts the lines around
        // 18 and 36.
        drawTextLine (g, getTrackTitle (row), juce::Rectangle<int> (8, 3, width - 16, height / 2 + 5), juce::Justification::centredLeft);
        g.setFont (smallFont);
        g.setColour (palette.text.withAlpha ((juce::uint8) (selected ? 0xFF : 0xD6)));
        drawTextLine (g, displayTextOfPath (entry.path), juce::Rectangle<int> (8, height / 2 - 3, width - 16, height / 2), juce::Justification::centredLeft);
    }

    // The divider is drawn for the play column too, although its button is a child component and
    // not painted here.
    g.setColour (palette.text.withAlpha ((juce::uint8) 0x1F));
    g.fillRect (width - 1, 0, 1, height);
}

juce::Component* KeywiseMixExclusionsPage::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    if (columnId != playColumn)
    {
        // JUCE hands over ownership of the existing component, so it must be either returned or
        // deleted. Returning nullptr leaves the cell to paintCell.
        delete existing;
        return nullptr;
    }

    // The callbacks take the row as an argument instead of capturing it, so a reused button can
    // serve whichever row it shows at the time.
    return KeywisePlaybackButton::reuseForCell (existing, row, getPlayability (row) == Playability::playable, [this] {
        juce::Component::SafePointer<KeywiseMixExclusionsPage> self (this);
        return new KeywisePlaybackButton (
            manager, [self] (int r) { if (self != nullptr) self->previewRow (r); },
            [self] (int r) {
            // getPlayability also covers an index beyond the current rows and a track the library
            // no longer has, so it must come before the lookup that is dereferenced below.
            if (self == nullptr || self->getPlayability (r) != Playability::playable)
                return false;

            return self->host.isAuditioning (*self->host.findLibraryTrack (self->rows[(size_t) r].path));
            },
            KeywisePlaybackButton::listScale);
    });
}

void KeywiseMixExclusionsPage::cellDoubleClicked (int row, int columnId, const juce::MouseEvent&)
{
    // The first column's button previews on its own click.
    if (columnId != playColumn)
        previewRow (row);
}

juce::String KeywiseMixExclusionsPage::getCellTooltip (int row, int)
{
    if (row < 0 || row >= (int) rows.size())
        return {};

    const auto& entry = rows[(size_t) row];
    auto text = describeExclusionScope (entry.entireMix, entry.firstPosition, entry.endPosition) + "\n" + displayTextOfPath (entry.path);

    // Leaving out a default lets compilers warn when a new Playability value is not handled. The
    // last two values share the text after the switch.
    switch (getPlayability (row))
    {
        case Playability::playable: return text + "\nDouble-click to preview";
        case Playability::metadataOnly: return text + "\nMetadata-only shared track; local preview is unavailable";
        case Playability::missing:
        case Playability::unavailable: break;
    }

    return text + "\nAudio file is unavailable";
}

void KeywiseMixExclusionsPage::selectedRowsChanged (int)
{
    updateButtons();
}

void KeywiseMixExclusionsPage::deleteKeyPressed (int)
{
    // With nothing selected this ends at the zero count and commits nothing.
    removeSelectedScopes();
}

//==============================================================================
void KeywiseMixExclusionsPage::paint (juce::Graphics& g)
{
    manager.paintPanel (g, getLocalBounds());
}

void KeywiseMixExclusionsPage::resized()
{
    // Strips are cut off in order, so moving a line changes the areas after it. Of the 42-pixel
    // header, the title takes 24 to the right of the back button and the subtitle gets the
    // remaining 18.
    auto content = getLocalBounds().reduced (14);
    auto header = content.removeFromTop (42);
    backButton.setBounds (header.removeFromLeft (116).reduced (0, 4));
    header.removeFromLeft (10);
    titleLabel.setBounds (header.removeFromTop (24));
    subtitleLabel.setBounds (header);

    content.removeFromTop (10);
    hintLabel.setBounds (content.removeFromTop (22));
    content.removeFromTop (10);

    // The button strip is taken off the bottom first, so the table can fill whatever is left.
    auto buttons = content.removeFromBottom (30);
    content.removeFromBottom (10);
    table.setBounds (content);

    // The fixed widths are minimums; a label that needs more room widens its button and pushes the
    // clear button further left.
    removeButton.setBounds (buttons.removeFromRight (juce::jmax (142, getTextButtonIdealWidth (removeButton))));
    buttons.removeFromRight (10);
    clearButton.setBounds (buttons.removeFromRight (juce::jmax (108, getTextButtonIdealWidth (clearButton))));

    // Leaving out the table header centres the note over the empty rows.
    emptyNote.setBounds (table.getBounds().withTrimmedTop (table.getHeaderHeight()));

    auto& tableHeader = table.getHeader();
    // This needs the table's new bounds, so it follows setBounds. The track column takes the width
    // the other columns and the scrollbar leave, less 2 for the one-pixel outline on both sides.
    // In a 900-pixel table with a 180-pixel scope column and a 10-pixel scrollbar that gives 672.
    // Below 280 the column stops shrinking and the table scrolls sideways.
    const auto trackWidth = table.getWidth() - tableHeader.getColumnWidth (playColumn) - tableHeader.getColumnWidth (scopeColumn)
                            - getLookAndFeel().getDefaultScrollbarWidth() - 2;
    tableHeader.setColumnWidth (trackColumn, juce::jmax (280, trackWidth));
}
