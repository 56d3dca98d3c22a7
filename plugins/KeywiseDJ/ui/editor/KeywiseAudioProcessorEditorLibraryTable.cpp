// The Library table's model: one row per track of the current view, painted from the track and its
// availability code on every paint, with the play button and key link as cell components. The
// table keeps no data of its own; a row beyond the view (a repaint racing a view swap) paints
// nothing.

#include "KeywiseAudioProcessorEditor.h"

#include "KeywiseBpmMatch.h"
#include "KeywiseKeyLinkComponent.h"
#include "KeywiseStarRating.h"
#include "PluginEmbeddedFonts.h"
#include "PluginPathText.h"
#include "PluginTextLine.h"
#include "PluginUtf8.h"

namespace
{
// Turns the editor's current track list into what a JUCE table asks for: row count, painted cells,
// cell components, tooltips, column widths and a drag description. Texts and colours come from
// shared helpers, so painting and column measuring work on the same strings. Each helper looks up
// the track and its availability code by the same row index, after checking that the row exists.
// Sorting and selection callbacks change nothing here: a new sort order becomes a reload request,
// and a new selection refreshes the action buttons.
const juce::String middleDot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

// Taken off both sides of a cell, so a column that must show a text in full needs 16 pixels more
// than the text. That is the 16 added throughout getColumnAutoSizeWidth.
constexpr int rowContentInset = 8;
constexpr int tagSlotWidth = 14;
constexpr int tagMoreWidth = 28;

// Colours of the Finder tag indices 1..7.
const juce::uint32 tagColours[] = { 0xFF9B9B9B, 0xFF62B84A, 0xFFB478D1, 0xFF4B9EEA, 0xFFEDC447, 0xFFEF6259, 0xFFED9949 };

float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // A count of -1 takes in every glyph, and true counts whitespace as well, so spaces at the
    // ends add to the width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

juce::Rectangle<int> upperLine (int width, int height)
{
    // The two line boxes overlap on purpose, and the text is centred vertically in each. At height
    // 44 the upper box spans 3 to 30 and the lower one 19 to 41, which puts the text centres near
    // 16 and 30. The jmax calls keep a very narrow column from giving a negative size.
    return { rowContentInset, 3, juce::jmax (0, width - 2 * rowContentInset), juce::jmax (0, height / 2 + 5) };
}

juce::Rectangle<int> lowerLine (int width, int height)
{
    return { rowContentInset, height / 2 - 3, juce::jmax (0, width - 2 * rowContentInset), juce::jmax (0, height - height / 2) };
}

bool isUnavailableCode (int code) noexcept
{
    return code == KeywiseTrackAvailability::fileUnavailable || code == KeywiseTrackAvailability::storageUnavailable;
}

juce::String confidenceText (int accuracy)
{
    // A negative accuracy means there is no figure and gives an empty text; 0 is a real figure and
    // reads "0% confidence".
    return accuracy >= 0 ? juce::String (accuracy) + "% confidence" : juce::String();
}

// A strategy's BPM is a whole number or a half: written without trailing zeros.
juce::String wholeBpmText (double bpm)
{
    // Zero decimal places tells JUCE to print only the digits the number needs, so 128.0 reads
    // "128" and 87.5 stays "87.5".
    return juce::String (bpm, 0, false).trimCharactersAtEnd (".");
}

bool isValidKey (const Re3Key& key) noexcept
{
    // A negative root or a mode of -1 marks an absent key. refreshKeyLink relies on this to leave
    // out a missing incoming or outgoing key.
    return key.root >= 0 && key.mode != -1;
}
} // namespace

//==============================================================================
int KeywiseAudioProcessorEditor::getNumRows()
{
    return (int) viewTracks.size();
}

juce::Colour KeywiseAudioProcessorEditor::getRowMainColour (int row) const
{
    if (! isRowIndexValid (row))
        return lookAndFeelManager.getDerivedColour (3);

    const auto& track = viewTracks[(size_t) row];
    const auto code = availabilityOf (row);

    // The first match wins: an unreachable file is red even while its analysis is pending, then
    // comes the pending colour, then orange for any other status text. A row with nothing to
    // report gets the plain text colour.
    if (isUnavailableCode (code))
        return juce::Colours::red.brighter (0.35f);

    if (isPendingAnalysisStatus (track.status))
        return lookAndFeelManager.getDerivedColour (0);

    if (track.getStatusText (code).isNotEmpty())
        return juce::Colours::orange.brighter (0.2f);

    return lookAndFeelManager.getDerivedColour (3);
}

juce::String KeywiseAudioProcessorEditor::getShownFileName (const KeywiseTrackRecord& track)
{
    // A local track's path may be a file URI (bytes that are no UTF-8): its name is shown as the
    // file manager shows it, never as the URI's escapes.
    if (track.isSharedCollectionTrack() || track.path.isEmpty())
        return withInvalidUtf8Replaced (track.fileName);

    return displayFileNameOfPath (track.path);
}

juce::String KeywiseAudioProcessorEditor::getShownLocation (const KeywiseTrackRecord& track)
{
    return withInvalidUtf8Replaced (track.getLocationText());
}

juce::String KeywiseAudioProcessorEditor::getTrackSubtitle (int row) const
{
    if (! isRowIndexValid (row))
        return {};

    const auto& track = viewTracks[(size_t) row];
    juce::String location;

    if (track.isSharedCollectionTrack())
    {
        location = "Shared collection" + middleDot + track.sharedCollectionName;

        if (track.groupName.isNotEmpty())
            location << " / " << track.groupName;
    }
    else
    {
        location = track.getGroupDisplayName();

        if (const auto folder = track.getParentFolder(); folder.isNotEmpty())
            location << middleDot << displayTextOfPath (folder);
    }

    // A pending status goes before any problem text, while getRowMainColour tests for an
    // unreachable file first. A pending row whose file is gone is therefore red but still reads
    // its analysis status.
    if (isPendingAnalysisStatus (track.status))
        return track.status + middleDot + location;

    if (const auto problem = track.getStatusText (availabilityOf (row)); problem.isNotEmpty())
        return problem + middleDot + location;

    return location;
}

std::pair<juce::String, juce::String> KeywiseAudioProcessorEditor::getBpmTexts (int row) const
{
    if (! isRowIndexValid (row))
        return {};

    const auto& track = viewTracks[(size_t) row];
    const auto used = track.getEffectiveBpm();
    const auto strategy = getActiveMixSettings().match.bpmStrategy;

    juce::String first;

    // Without a strategy the track's effective BPM is shown as it is. With one, the cell shows the
    // tempo the strategy makes of it, or "-" when there is no positive BPM to start from.
    if (strategy == KeywiseBpmStrategy::none)
        first = formatBpm (used);
    else
        first = used > 0.0 ? wholeBpmText (strategyBpm (used, strategy)) : juce::String ("-");

    juce::String second;

    if (track.bpmOverride.has_value())
        second = "Manual correction";
    else if (used <= 0.0)
    {
        const auto code = availabilityOf (row);
        // "Not detected" is a statement about a finished analysis, so it is held back while the
        // file is unreachable, the analysis is pending or the track has an error. The subtitle and
        // row colour report those states. refreshKeyLink applies the same test to the key.
        const auto quiet = isUnavailableCode (code) || isPendingAnalysisStatus (track.status) || track.error.isNotEmpty();
        second = quiet ? juce::String() : juce::String ("Not detected");
    }
    else
        second = confidenceText (track.bpmAccuracyPercent);

    return { first, second };
}

//==============================================================================
void KeywiseAudioProcessorEditor::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    const auto accent = lookAndFeelManager.getDerivedColour (0);
    const auto background = lookAndFeelManager.getDerivedColour (1);

    // The selected colour is 68% background and 32% accent. Unselected even rows paint nothing, so
    // the table's own background shows through and makes the stripes.
    if (selected)
        g.fillAll (accent.interpolatedWith (background, 0.68f));
    else if (row % 2 == 1)
        g.fillAll (background.brighter (0.035f));
}

void KeywiseAudioProcessorEditor::paintTrackCell (juce::Graphics& g, int row, int width, int height, bool selected)
{
    // There is no row check here: paintCell has made it before calling, and any new caller has to
    // do the same.
    const auto& track = viewTracks[(size_t) row];
    const auto text = lookAndFeelManager.getDerivedColour (3);
    const auto secondary = text.withAlpha (selected ? 1.0f : 0.84f);
    auto upper = upperLine (width, height);

    const auto tagCount = (int) track.finderTags.size();
    const auto shown = juce::jmin (tagCount, 3);
    const auto extra = tagCount - shown;
    // At most three tags get a dot and the rest become a count. Five tags take 3 * 14 + 28 = 70
    // pixels, so a cell 200 wide, with 184 inside the insets, leaves 114 for the name. The jmin
    // keeps the strip inside a column narrower than that.
    const auto stripWidth = juce::jmin (upper.getWidth(), shown * tagSlotWidth + (extra > 0 ? tagMoreWidth : 0));
    auto strip = upper.removeFromRight (stripWidth);

    for (int i = 0; i < shown; ++i)
    {
        const auto slot = strip.removeFromLeft (juce::jmin (tagSlotWidth, strip.getWidth()));
        const auto dot = juce::Rectangle<float> (9.0f, 9.0f).withCentre (slot.toFloat().getCentre());
        const auto colourIndex = track.finderTags[(size_t) i].colour;

        // Tag colours count from 1 while the table starts at 0, hence the - 1 below. An index
        // outside 1 to 7 has no entry and is drawn as an empty ring.
        if (colourIndex >= 1 && colourIndex <= 7)
        {
            g.setColour (juce::Colour (tagColours[colourIndex - 1]));
            g.fillEllipse (dot);
        }
        else
        {
            g.setColour (secondary);
            g.drawEllipse (dot, 1.2f);
        }
    }

    if (extra > 0)
    {
        g.setColour (secondary);
        g.setFont (smallFont);
        // The loop has cut one slot per dot from the left of the strip, so what remains is the
        // room kept for the count.
        g.drawText ("+" + juce::String (extra), strip, juce::Justification::centredLeft, true);
    }

    g.setColour (getRowMainColour (row));
    g.setFont (getEmbeddedBoldFont (mainFont));
    drawTextLine (g, getShownFileName (track), upper, juce::Justification::centredLeft);

    g.setColour (secondary);
    g.setFont (smallFont);
    drawTextLine (g, getTrackSubtitle (row), lowerLine (width, height), juce::Justification::centredLeft);
}

void KeywiseAudioProcessorEditor::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected)
{
    if (! isRowIndexValid (row))
        return;

    const auto& track = viewTracks[(size_t) row];
    const auto text = lookAndFeelManager.getDerivedColour (3);
    const auto main = getRowMainColour (row);
    const auto content = juce::Rectangle<int> (rowContentInset, 0, juce::jmax (0, width - 2 * rowContentInset), height);

    switch (columnId)
    {
        case trackColumn:
            paintTrackCell (g, row, width, height, selected);
            break;

        case ratingColumn:
        {
            // Ratings from 4 up take the accent colour, matching the tooltip's rule that favorites
            // are 4-5 stars. The casts pick JUCE's 0 to 255 alpha overload rather than the float
            // one, which expects 0 to 1.
            const auto filled = track.personalRating >= 4 ? lookAndFeelManager.getDerivedColour (0) : text.withAlpha ((juce::uint8) 199);
            paintStarRating (g, { 0, 0, width, height }, track.personalRating, filled, text.withAlpha ((juce::uint8) 87));
            break;
        }

        case bpmColumn:
        {
            const auto [first, second] = getBpmTexts (row);
            g.setColour (main);
            g.setFont (mainFont);
            g.drawFittedText (first, upperLine (width, height), juce::Justification::centredLeft, 1);

            if (second.isNotEmpty())
            {
                g.setColour (text.withAlpha (selected ? 1.0f : 0.84f));
                g.setFont (smallFont);
                g.drawFittedText (second, lowerLine (width, height), juce::Justification::centredLeft, 1);
            }

            break;
        }

        case durationColumn:
            g.setColour (main);
            g.setFont (mainFont);
            g.drawText (formatDuration (track.durationSeconds, "-"), content, juce::Justification::centredLeft, true);
            break;

        case locationColumn:
            g.setColour (main);
            g.setFont (mainFont);
            drawTextLine (g, getShownLocation (track), content, juce::Justification::centredLeft);
            break;

        // The play and key columns come here: their content is a component from
        // refreshComponentForCell, and only the separator below is painted for them.
        default:
            break;
    }

    g.setColour (text.withAlpha ((juce::uint8) 31));
    g.fillRect (width - 1, 0, 1, height);
}

//==============================================================================
void KeywiseAudioProcessorEditor::selectOnlyRow (int row)
{
    // JUCE's defaults apply: the other rows are deselected and the table scrolls until this one is
    // visible.
    libraryTable.selectRow (row);
}

void KeywiseAudioProcessorEditor::refreshKeyLink (juce::Component* existing, int row, bool selected, juce::Component*& result)
{
    auto* link = dynamic_cast<KeywiseKeyLinkComponent*> (existing);

    // The cast gives null both for no component and for one of another type. The table has handed
    // over ownership of the existing one, so it must be deleted before a new one takes its place;
    // deleting null does nothing.
    if (link == nullptr)
    {
        delete existing;
        link = new KeywiseKeyLinkComponent (lookAndFeelManager);
    }

    result = link;

    if (! isRowIndexValid (row))
    {
        // A reused link may still hold the key and callbacks of its former row. Empty ones replace
        // them, so a click cannot act on a row that is gone.
        link->setKey ({}, {}, lookAndFeelManager.getDerivedColour (3), {}, {}, {}, {}, KeywiseKeyGuideView::advancedModes, false);
        return;
    }

    const auto& track = viewTracks[(size_t) row];
    const auto code = availabilityOf (row);
    const auto hasKey = track.hasKey();

    juce::String second;

    if (hasKey)
        second = confidenceText (track.keyAccuracyPercent);
    else if (! (isUnavailableCode (code) || isPendingAnalysisStatus (track.status) || track.error.isNotEmpty()))
        second = "Not detected";

    std::vector<KeywiseModeRelation::State> keys;
    const auto incoming = track.incomingKey (0, 0);
    const auto outgoing = track.outgoingKey (0, 0);

    if (isValidKey (incoming))
        keys.emplace_back (incoming.root, incoming.mode);

    // The outgoing key is added only when it differs from the incoming one in root or mode, so a
    // track that stays in one key yields a single entry. Without a valid incoming key, a valid
    // outgoing one is always added.
    if (isValidKey (outgoing) && ! (isValidKey (incoming) && incoming.root == outgoing.root && incoming.mode == outgoing.mode))
        keys.emplace_back (outgoing.root, outgoing.mode);

    const auto modal = track.keyModel != KeywiseKeyModel::benchmarkMajorMinor;
    // The callbacks hold the row number, not the track. They stay right because each refresh of
    // the cell calls setKey again with callbacks for the row it now shows.
    auto select = [this, row] { selectOnlyRow (row); };
    // A right click on the key keeps a selection that holds the row, as a click elsewhere in the row does.
    auto popup = [this, row] {
        if (! libraryTable.isRowSelected (row))
            selectOnlyRow (row);

        showTrackMenu();
    };
    auto open = [this] (KeywiseModeRelation::State key, KeywiseKeyGuideView view) { showKeyGuide (key, view); };

    // The row's status colour is passed only when there is no key to show; a track with a key
    // passes none.
    link->setKey (track.getDisplayKey (true), second, hasKey ? std::nullopt : std::optional<juce::Colour> (getRowMainColour (row)),
                  std::move (keys), std::move (select), std::move (popup), std::move (open),
                  modal ? KeywiseKeyGuideView::advancedModes : KeywiseKeyGuideView::majorMinor, selected);
}

juce::Component* KeywiseAudioProcessorEditor::refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing)
{
    if (columnId == playColumn)
    {
        // The row test must come first, since the later terms index viewTracks. Only a local track
        // with a path and a reachable file can be played.
        const auto playable = isRowIndexValid (row) && ! isUnavailableCode (availabilityOf (row))
                              && ! viewTracks[(size_t) row].isSharedCollectionTrack() && viewTracks[(size_t) row].path.isNotEmpty();
        return KeywisePlaybackButton::reuseForCell (existing, row, playable, [this] {
            // The button's callbacks receive the row as an argument instead of capturing it, so
            // they are not tied to the row the button was built for.
            auto* button = new KeywisePlaybackButton (
                lookAndFeelManager, [this] (int r) { auditionLibraryRow (r); },
                [this] (int r) { return isLibraryRowPlaying (r); }, 1.0f);
            button->setTooltip ("Play from this track through the Library list. Click again to pause.");
            return button;
        });
    }

    if (columnId == keyColumn)
    {
        juce::Component* result = nullptr;
        refreshKeyLink (existing, row, selected, result);
        return result;
    }

    // The remaining columns are painted by paintCell. Returning null without this delete would
    // leak a component the table has already given up.
    delete existing;
    return nullptr;
}

//==============================================================================
void KeywiseAudioProcessorEditor::sortOrderChanged (int, bool)
{
    // Nothing is sorted here: buildRefreshRequest reads the column and direction from the header
    // and the coordinator delivers a newly ordered view. The arguments ask for no availability
    // recheck and for a new generation, which also drops a pending selection.
    reloadLibrary (false, true);
}

void KeywiseAudioProcessorEditor::selectedRowsChanged (int)
{
    // Reached when the table reports a selection change. restoreSelection sets rows without a
    // notification, so applyLibraryResult refreshes the buttons itself.
    refreshLibraryActions();
}

int KeywiseAudioProcessorEditor::getColumnAutoSizeWidth (int columnId)
{
    if (columnId == playColumn)
        return 42;

    const auto title = libraryTable.getHeader().getColumnName (columnId);
    auto widest = textWidth (getEmbeddedBoldFont (lookAndFeelManager.getLabelFont (13.0f)), title) + 24.0f;
    const auto bold = getEmbeddedBoldFont (mainFont);

    // Every row of the view is measured, not just the visible ones, so the cost grows with the
    // size of the Library.
    for (size_t i = 0; i < viewTracks.size(); ++i)
    {
        const auto& track = viewTracks[i];
        const auto row = (int) i;

        switch (columnId)
        {
            case trackColumn:
            {
                const auto tags = (int) track.finderTags.size();
                const auto shown = juce::jmin (tags, 3);
                // The 44 is the 16 of the insets plus the 28 of the "+n" slot. A name 150 wide
                // with five tags needs 150 + 42 + 44 = 236; with two tags it needs 150 + 28 + 16 =
                // 194.
                widest = juce::jmax (widest, textWidth (bold, getShownFileName (track)) + (float) (shown * tagSlotWidth) + (tags > shown ? 44.0f : 16.0f));
                widest = juce::jmax (widest, textWidth (smallFont, getTrackSubtitle (row)) + 16.0f);
                break;
            }
            case ratingColumn:
                widest = juce::jmax (widest, 132.0f);
                break;
            case keyColumn:
                // The second line is measured once as its longest confidence text, so the column
                // keeps its width whatever the figures are.
                widest = juce::jmax (widest, textWidth (mainFont, track.getDisplayKey (true)) + 20.0f,
                                     textWidth (smallFont, "100% confidence") + 16.0f);
                break;
            case bpmColumn:
            {
                const auto [first, second] = getBpmTexts (row);
                widest = juce::jmax (widest, textWidth (mainFont, first) + 16.0f, textWidth (smallFont, second) + 16.0f);
                break;
            }
            case durationColumn:
                widest = juce::jmax (widest, textWidth (mainFont, formatDuration (track.durationSeconds, "-")) + 16.0f);
                break;
            case locationColumn:
                widest = juce::jmax (widest, textWidth (mainFont, getShownLocation (track)) + 16.0f);
                break;
            default:
                break;
        }
    }

    // Rounded up, because cutting off the fraction could leave the widest text just short of room.
    return (int) std::ceil (widest);
}

juce::String KeywiseAudioProcessorEditor::getCellTooltip (int row, int columnId)
{
    if (! isRowIndexValid (row))
        return {};

    const auto& track = viewTracks[(size_t) row];
    // Decides only the wording of the rating and BPM hints: where the Library is not managed
    // locally, they send the user to the application instead of describing an edit.
    const auto local = isLibraryManagedLocally();
    juce::StringArray lines;

    if (track.isSharedCollectionTrack())
    {
        lines.add (getShownFileName (track));
        lines.add ("Shared collection: " + track.sharedCollectionName);

        if (track.groupName.isNotEmpty())
            lines.add ("Collection group: " + track.groupName);

        lines.add ("Audio: Not in local library");
    }
    else
    {
        lines.add ("File: " + getShownLocation (track));
        lines.add ("Group: " + track.getGroupDisplayName());

        if (! track.finderTags.empty())
            lines.add ("Finder tags: " + formatFinderTags (track.finderTags));
    }

    lines.add ("Personal rating: " + formatStarRating (track.personalRating));

    if (columnId == ratingColumn)
        lines.add (local ? "Click a star to rate this track; click the current rating again to clear it. Favorites are 4-5 stars."
                         : "Open the Velqo Keywise DJ application to change personal ratings.");

    const auto& identity = track.identity;

    // The first entry spells out its type so that the compiler can deduce the list's element type
    // for the others. Fields without a value add no line.
    for (const auto& [label, value] : { std::pair<const char*, juce::String> { "Artist: ", identity.artist },
                                        { "Title: ", identity.title },
                                        { "Version: ", identity.trackVersion },
                                        { "ISRC: ", identity.isrc } })
        if (value.isNotEmpty())
            lines.add (label + value);

    auto keyLine = "Key: " + track.getDisplayKey (true);

    if (track.keyAccuracyPercent >= 0)
        keyLine << " (" << track.keyAccuracyPercent << "% confidence)";

    lines.add (keyLine);

    if (track.bpmOverride.has_value())
        lines.add ("Used BPM: " + formatBpm (*track.bpmOverride) + " (manual correction)");

    auto detected = "Detected BPM: " + formatBpm (track.bpm);

    if (track.bpmAccuracyPercent >= 0)
        detected << " (" << track.bpmAccuracyPercent << "% confidence)";

    lines.add (detected);

    const auto strategy = getActiveMixSettings().match.bpmStrategy;
    const auto used = track.getEffectiveBpm();

    // This starts from the effective BPM, not the detected one printed above, so a manual
    // correction carries through to the assumed tempo.
    if (strategy != KeywiseBpmStrategy::none && used > 0.0)
        lines.add ("Assumed BPM: " + wholeBpmText (strategyBpm (used, strategy)));

    if (columnId == bpmColumn)
        lines.add (local ? "Double-click or use the track menu to correct BPM." : "Open the Velqo Keywise DJ application to correct BPM.");

    if (isPendingAnalysisStatus (track.status))
        lines.add ("Analysis: " + track.status);
    else if (const auto problem = track.getStatusText (availabilityOf (row)); problem.isNotEmpty())
        lines.add ("Needs attention: " + problem);

    return lines.joinIntoString ("\n");
}

juce::var KeywiseAudioProcessorEditor::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    juce::StringArray paths;

    for (int i = 0; i < rows.size(); ++i)
    {
        const auto row = rows[i];

        // The selection can name rows the current view no longer has; they are skipped rather than
        // ending the drag.
        if (! isRowIndexValid (row))
            continue;

        const auto& track = viewTracks[(size_t) row];

        // Shared collection tracks are left out, so dragging three rows of which one is shared
        // describes two paths. If nothing qualifies, the description is built from an empty list.
        if (! track.isSharedCollectionTrack() && track.path.isNotEmpty())
            paths.add (track.path);
    }

    return getTrackDragDescription (paths);
}
