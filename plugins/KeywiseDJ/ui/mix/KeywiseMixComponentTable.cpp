// The Mix table's model and the Library data behind it: which Library record stands for a slot,
// the row helpers, painting, cell components, clicks, column widths and the drag of rows out of
// the page. The texts of the cells and tooltips are in KeywiseMixComponentRowTexts.cpp, the
// same-key chooser in KeywiseMixComponentChoices.cpp.

#include "KeywiseMixComponent.h"

#include "KeywiseKeyLinkComponent.h"
#include "KeywiseLockedSequences.h"
#include "KeywiseMixComponentTrackAlternatives.h"
#include "KeywisePlaybackButton.h"
#include "PluginEmbeddedFonts.h"
#include "PluginPathText.h"
#include "PluginTextLine.h"

#include <cmath>

namespace
{
// Each of red, green and blue moves towards white: 255 - (255 - c) / (1 + amount), truncated.
juce::Colour brighter (juce::Colour colour, float amount)
{
    // White stays white and the darkest channels move furthest. Orange with a green of 165 and an
    // amount of 0.2 gets 255 - 90 / 1.2 = 180, and its blue of 0 becomes 42.
    const auto lift = [amount] (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - (float) c) / (1.0f + amount)); };
    return juce::Colour (lift (colour.getRed()), lift (colour.getGreen()), lift (colour.getBlue()), colour.getAlpha());
}

juce::Colour palette (PluginLookAndFeelManager& manager, int index)
{
    return manager.getDerivedColour (index);
}

int textWidth (const juce::Font& font, const juce::String& text)
{
    // Rounded up, because a width cut down by a fraction of a pixel could shorten the text it was
    // measured for.
    return (int) std::ceil (font.getStringWidthFloat (text));
}

// The part behind the last backslash is taken as a second step, so "C:\Music\a.mp3" gives "a.mp3"
// on a platform that separates with slashes too. A name without a backslash passes unchanged.
juce::String fileNameOfPath (const juce::String& path)
{
    // Stored paths may come from either platform's separator.
    return displayFileNameOfPath (path).fromLastOccurrenceOf ("\\", false, false);
}

const juce::String gemFinderTooltip ("Choose the next track by parent key, mode, and an auditioned chord");
const juce::String playTooltip ("Play from this track through the rest of the Mix. Click again to pause.");
} // namespace

//==============================================================================
void KeywiseMixComponent::setLibrary (std::vector<KeywiseTrackRecord> tracks, juce::String error)
{
    // The index maps a track's path key to its position in `tracks`, so the vector must not be
    // reordered once this is built.
    std::map<juce::String, int> index;

    // emplace() keeps an entry that is already there: of two tracks with the same key, the first
    // one is found later.
    for (size_t i = 0; i < tracks.size(); ++i)
        index.emplace (pathKeyFor (tracks[i].getReference()), (int) i);

    setLibrary (std::move (tracks), std::move (index), std::move (error));
}

void KeywiseMixComponent::setLibrary (std::vector<KeywiseTrackRecord> tracks, std::map<juce::String, int> index, juce::String error)
{
    // Tracks and index travel as one bundle, since the positions in the index mean nothing for any
    // other vector.
    LibraryData data { std::move (tracks), std::move (index), std::move (error) };

    // A running generation reads libraryTracks from its thread: the data waits for its outcome.
    if (generator.isRunning())
    {
        // A later delivery replaces one that is already waiting, so only the newest Library is
        // installed after the run.
        deferredLibrary = std::move (data);
        return;
    }

    installLibrary (std::move (data));
}

// Makes the data the page's Library and brings the document into line with it. The caller has made
// sure that no generation is running. Pointers handed out earlier by findLibraryTrack() are no
// longer valid afterwards.
void KeywiseMixComponent::installLibrary (LibraryData data)
{
    libraryTracks = std::move (data.tracks);
    libraryIndex = std::move (data.index);
    // The counter goes up whenever the installed tracks change; applyTrackRating() raises it as
    // well.
    ++libraryRevision;
    // Data still held back is older than what was just installed and must not replace it later.
    deferredLibrary.reset();

    // Moved files are matched before the refresh, so the rows are looked up by their new paths at
    // once.
    const auto moved = document.updateMovedTrackReferences (libraryTracks, libraryIndex);

    // Following a moved file is no edit by the user and gets no undo step.
    if (moved > 0)
        storeDocumentWithoutUndo();

    libraryCurrent = true;

    // An error takes precedence over the notice about moved tracks, as only one of the two is sent
    // to the status line.
    if (data.error.isNotEmpty())
        host.showStatus ("Mix library error: " + data.error);
    else if (moved > 0)
        host.showStatus ("Updated moved-track references in this Mix");

    refreshKind (ChangeKind::library);
}

// Does nothing when no data is waiting or a generation is still running, so it can be called on
// any occasion after a run.
void KeywiseMixComponent::applyDeferredLibrary()
{
    if (! deferredLibrary.has_value() || generator.isRunning())
        return;

    // The bundle is moved out before installing, because installLibrary() clears deferredLibrary
    // itself.
    auto data = std::move (*deferredLibrary);
    deferredLibrary.reset();
    installLibrary (std::move (data));
}

void KeywiseMixComponent::setSavedGems (std::vector<KeywiseLibrary::SavedGem> gems, juce::String error)
{
    if (error.isNotEmpty())
    {
        // After a failed load the gems already known stay in use; the list is not emptied.
        host.showStatus ("Could not load saved gems: " + error);
        return;
    }

    savedGems = std::move (gems);
    refreshKind (ChangeKind::savedGems);
}

// Answers whether any track really got a new rating. A track that already has this rating does not
// count, so a repeated call answers false and causes no refresh.
bool KeywiseMixComponent::applyTrackRating (const KeywisePathKeySet& pathKeys, int rating)
{
    // During a run the generator's thread reads libraryTracks; the rating goes to the data held
    // back for after its outcome (a copy of the current data when none is held back yet).
    const auto rateAll = [&] (std::vector<KeywiseTrackRecord>& tracks) {
        auto changed = false;

        for (auto& track : tracks)
            if (track.personalRating != rating && containsPathKey (pathKeys, track.getReference()))
            {
                track.personalRating = rating;
                changed = true;
            }

        return changed;
    };

    if (generator.isRunning())
    {
        if (! deferredLibrary.has_value())
        {
            // Looked up first in the current tracks, because holding data back means copying the
            // whole Library. When no rating would change, that copy is spared.
            const auto affected = std::any_of (libraryTracks.begin(), libraryTracks.end(), [&] (const auto& track) {
                return track.personalRating != rating && containsPathKey (pathKeys, track.getReference());
            });

            if (! affected)
                return false;

            // From here on the copy stands for the Library to come. Further ratings during the run
            // go into it and build on each other.
            deferredLibrary = LibraryData { libraryTracks, libraryIndex, {} };
        }

        // The rows keep the old rating until the held data is installed, so no refresh is made
        // here.
        return rateAll (deferredLibrary->tracks);
    }

    if (! rateAll (libraryTracks))
        return false;

    ++libraryRevision;

    refreshKind (ChangeKind::alternatives);
    // The repaint is needed for the rating badges, which paintTrackCell() draws from the track
    // record.
    mixTable.repaint();
    return true;
}

// Changes the first gem with this pair of source and destination. False means either that no such
// pair is known or that it has the rank already; in both cases nothing is refreshed.
bool KeywiseMixComponent::applyGemRank (const KeywiseLibrary::SavedGem& gem, int rank)
{
    for (auto& saved : savedGems)
        if (samePathKey (saved.sourcePath, gem.sourcePath) && samePathKey (saved.destinationPath, gem.destinationPath))
        {
            if (saved.rank == rank)
                return false;

            saved.rank = rank;
            refreshKind (ChangeKind::savedGems);
            return true;
        }

    return false;
}

// The pointer leads into libraryTracks and holds only until the Library is replaced, so callers
// look the track up anew and do not keep it. An empty or unknown path gives null.
const KeywiseTrackRecord* KeywiseMixComponent::findLibraryTrack (const juce::String& path) const
{
    if (path.isEmpty())
        return nullptr;

    const auto found = libraryIndex.find (pathKeyFor (path));

    // The index can be handed in from outside along with the tracks, so each position is checked
    // against the vector before it is used.
    if (found == libraryIndex.end() || found->second < 0 || (size_t) found->second >= libraryTracks.size())
        return nullptr;

    return &libraryTracks[(size_t) found->second];
}

void KeywiseMixComponent::keyProfileChosen (const KeywiseKeyProfile& profile)
{
    // Generation is stopped before the settings change, so that no run goes on with the old key
    // profile.
    stopGeneration();
    document.settings.keyProfile = profile;
    // Lowered before the host is asked for new data: a host that answers at once raises the flag
    // again, and the rows then leave their loading state.
    libraryCurrent = false;
    commitChange ("Change Key Profile");
    refreshKind (ChangeKind::generation);
    host.mixKeyContextChanged();
}

//==============================================================================
// Row helpers.
const KeywiseTrackRecord* KeywiseMixComponent::findTrackAtRow (int row) const
{
    // Rows outside the Mix give null, which lets callers ask for row - 1 on the first row or for
    // the extra row at the end without a check of their own.
    if (row < 0 || (size_t) row >= document.slots.size())
        return nullptr;

    return findLibraryTrack (document.slots[(size_t) row].path);
}

std::pair<const KeywiseTrackRecord*, const KeywiseTrackRecord*> KeywiseMixComponent::findTransitionTracks (int row) const
{
    // The track before comes first and the row's own track second. Either can be null; for row 0
    // the first one is.
    return { findTrackAtRow (row - 1), findTrackAtRow (row) };
}

juce::String KeywiseMixComponent::getRowRoleText (int row) const
{
    if (row < 0 || (size_t) row >= document.slots.size())
        return {};

    const auto& slot = document.slots[(size_t) row];
    const auto run = lockedRunAt (document.slots, row);
    // A row that belongs to no run is shown as segment 1.
    juce::String text ("SEGMENT " + juce::String (run.has_value() ? (int) run->runNumber : 1)
                       + (slot.locked ? " | LOCKED" : " | UNLOCKED"));

    // Each role is put in front of the text so far. A row with both reads "CLOSER | INTRO |
    // SEGMENT 1 | LOCKED".
    if (slot.intro)
        text = "INTRO | " + text;

    if (slot.closer)
        text = "CLOSER | " + text;

    return text;
}

juce::String KeywiseMixComponent::getSegmentLabel (int row) const
{
    if (row < 0 || (size_t) row >= document.slots.size())
        return {};

    // One role only: the key cell's second line has room for little more than the segment.
    const auto& slot = document.slots[(size_t) row];
    const auto run = lockedRunAt (document.slots, row);
    // Unlike getRowRoleText(), the role stands at the end, and intro wins when a slot has both.
    return "SEGMENT " + juce::String (run.has_value() ? (int) run->runNumber : 1) + (slot.locked ? " | LOCKED" : " | UNLOCKED")
           + (slot.intro ? " | INTRO" : slot.closer ? " | CLOSER"
                                                    : "");
}

int KeywiseMixComponent::getSameKeyChoiceCount (int row) const
{
    // Row and cache are compared by the cache's own size, and a row without an entry counts as
    // having no choices.
    return row >= 0 && (size_t) row < sameKeyChoices.size() ? sameKeyChoices[(size_t) row].size() : 0;
}

bool KeywiseMixComponent::canChooseAlternative (int row) const
{
    // One entry leaves nothing to choose, hence at least two. The count is 0 for a negative row,
    // so the index into the slots is reached only with a valid one. A locked track may not be
    // swapped.
    return getSameKeyChoiceCount (row) >= 2 && (size_t) row < document.slots.size() && ! document.slots[(size_t) row].locked;
}

// The width the chooser takes from the track cell, or 0 for a row without one. Painting and the
// automatic column width both use it, so the text is not laid under the chooser.
int KeywiseMixComponent::getAlternativesWidth (int row) const
{
    if (! canChooseAlternative (row))
        return 0;

    return TrackAlternativesComponent::getSameKeyChooserWidth (getEmbeddedBoldFont (regularFont10_5), getSameKeyChoiceCount (row));
}

bool KeywiseMixComponent::isRowHighlighted (int row) const
{
    if (mixTable.isRowSelected (row))
        return true;

    // With a single selected track the whole segment that would be regenerated is highlighted;
    // with several, only the selected rows themselves are.
    if (! hasSingleTrackSelection())
        return false;

    const auto [first, end] = getRegenerationSegment();
    // `end` is one past the last row: for 3 and 6 the rows 3, 4 and 5 are highlighted.
    return row >= first && row < end;
}

std::vector<KeywiseMixComponent::RowBadge> KeywiseMixComponent::getRowBadges (int row) const
{
    std::vector<RowBadge> badges;

    if (row < 0 || (size_t) row >= document.slots.size())
        return badges;

    auto& manager = host.getLookAndFeelManager();
    const auto font = getEmbeddedBoldFont (regularFont10_5);
    const auto add = [&] (const juce::String& text, juce::Colour colour, bool outlined) {
        // The 16 pixels are 8 on either side of the text. The painting and the column width rely
        // on this figure, so both must take it from here.
        badges.push_back ({ text, colour, juce::roundToInt (font.getStringWidthFloat (text)) + 16, outlined });
    };

    const auto& slot = document.slots[(size_t) row];

    if (const auto* track = findTrackAtRow (row); track != nullptr && track->personalRating >= 1 && track->personalRating <= 5)
    {
        const auto text = juce::String (track->personalRating) + juce::String::charToString ((juce::juce_wchar) 0x2605);

        // Ratings 1 to 3 get a muted outline, 4 and 5 a filled badge in the accent colour. A
        // rating of 0 shows no badge at all.
        if (track->personalRating < 4)
            add (text, palette (manager, 3).withAlpha ((juce::uint8) 199), true);
        else
            add (text, palette (manager, 0), false);
    }

    // A slot gets one role badge at most; intro comes before closer. The lock badge is separate
    // and can stand beside it.
    if (slot.intro)
        add ("INTRO", palette (manager, 0), false);
    else if (slot.closer)
        add ("CLOSER", palette (manager, 2), false);

    if (slot.locked)
        add ("LOCKED", palette (manager, 0), true);

    return badges;
}

// A gem belongs to a direction: the previous row must be its source and this row its destination.
// The same two tracks in reverse order do not match, and row 0 has no transition to look up.
const KeywiseLibrary::SavedGem* KeywiseMixComponent::findSavedGemForTransition (int row) const
{
    if (row < 1 || (size_t) row >= document.slots.size())
        return nullptr;

    const auto& source = document.slots[(size_t) row - 1].path;
    const auto& destination = document.slots[(size_t) row].path;

    if (source.isEmpty() || destination.isEmpty())
        return nullptr;

    // The keys of the two slots are the same for the whole search and are worked out once, ahead
    // of the loop.
    const auto sourceKey = pathKeyFor (source);
    const auto destinationKey = pathKeyFor (destination);

    for (const auto& gem : savedGems)
        if (pathKeyFor (gem.sourcePath) == sourceKey && pathKeyFor (gem.destinationPath) == destinationKey)
            return &gem;

    return nullptr;
}

void KeywiseMixComponent::openGemFinder()
{
    // The finder needs one reference track, and it stays closed during a generation.
    if (! hasSingleTrackSelection() || generator.isRunning())
        return;

    const auto row = getSelectedTrackRows().front();
    const auto* track = findTrackAtRow (row);

    if (track == nullptr)
        return;

    // The key is taken as it sounds after the track's pitch shift in the Mix, so the next track is
    // sought for what is actually heard.
    const auto fit = getTrackBpmMatch (*track);
    const auto key = track->outgoingKey (document.settings.match.keyMatchingScope, fit.pitchShiftSemitones);

    // A track whose key is unknown gives the finder nothing to start from, and the user is told
    // so.
    if (! key.isValid())
    {
        host.showStatus ("The selected track has no usable outgoing key for Gem Finder");
        return;
    }

    gemFinder.setReferenceTrack (row, *track, KeywiseModeRelation::State (key.root, key.mode));
}

//==============================================================================
// Painting.
void KeywiseMixComponent::paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    auto& manager = host.getLookAndFeelManager();
    const auto slotCount = (int) document.slots.size();

    // The extra row for finding the next track has no slot behind it, so it gets its own shade and
    // a line at the top and leaves before any slot is read.
    if (slotCount > 0 && rowNumber == slotCount)
    {
        g.fillAll (brighter (palette (manager, 1), 0.055f));
        g.setColour (palette (manager, 3).withAlpha ((juce::uint8) 41));
        g.fillRect (0, 0, width, 1);
        return;
    }

    if (rowNumber < 0 || rowNumber >= slotCount)
        return;

    if (rowNumber % 2 == 1)
        g.fillAll (brighter (palette (manager, 1), 0.035f));

    const auto run = lockedRunAt (document.slots, rowNumber);
    const auto runLocked = run.has_value() && run->locked;
    // The segment's tint is translucent and lies over the stripes of the odd rows, which still
    // show through it.
    g.fillAll (runLocked ? palette (manager, 0).withAlpha (0.09f) : palette (manager, 2).withAlpha (0.045f));

    const auto selected = mixTable.getSelectedRows();
    auto inSelectionRun = false;

    // The segment is picked out only for a single selected row. The upper bound matters because
    // the selection may be the extra row, which has no slot.
    if (selected.size() == 1 && selected[0] >= 0 && selected[0] < slotCount)
        if (const auto selectedRun = lockedRunAt (document.slots, selected[0]); selectedRun.has_value() && run.has_value())
            inSelectionRun = selectedRun->runNumber == run->runNumber;

    if (rowIsSelected)
        g.fillAll (palette (manager, 0).interpolatedWith (palette (manager, 1), 0.7f));
    else if (inSelectionRun)
        g.fillAll (palette (manager, 3).withAlpha ((juce::uint8) 23));

    const auto firstOfRun = run.has_value() && run->first == rowNumber;
    // `end` lies one past the run, so a run that ends at 6 has its last row at 5.
    const auto lastOfRun = run.has_value() && run->end - 1 == rowNumber;

    if (document.slots[(size_t) rowNumber].locked)
    {
        g.setColour (palette (manager, 0).withAlpha ((juce::uint8) 140));

        if (firstOfRun)
            g.fillRect (0, 0, width, 1);

        if (lastOfRun)
            g.fillRect (0, height - 1, width, 1);
    }

    // Left and right edges are drawn on every row of the segment, the top and bottom ones on its
    // outer rows, which together make one frame. It is painted after the lock lines and covers
    // them where they meet.
    if (inSelectionRun)
    {
        g.setColour (palette (manager, 3).withAlpha ((juce::uint8) 173));
        g.fillRect (0, 0, 1, height);
        g.fillRect (width - 1, 0, 1, height);

        if (firstOfRun)
            g.fillRect (0, 0, width, 1);

        if (lastOfRun)
            g.fillRect (0, height - 1, width, 1);
    }
}

juce::Colour KeywiseMixComponent::getRowColour (int row) const
{
    return host.getLookAndFeelManager().getDerivedColour (3).withAlpha ((juce::uint8) (isRowHighlighted (row) ? 255 : 214));
}

void KeywiseMixComponent::paintRouteCell (juce::Graphics& g, int row, int width, int height)
{
    auto& manager = host.getLookAndFeelManager();
    const auto& slot = document.slots[(size_t) row];
    const auto run = lockedRunAt (document.slots, row);
    // The route takes the colour of the whole run, while the dot below follows the slot's own
    // lock.
    const auto routeColour = run.has_value() && run->locked ? palette (manager, 0) : palette (manager, 2);
    const auto mid = (float) height * 0.5f;
    const auto lastRow = (int) document.slots.size() - 1;

    g.setColour (routeColour.withAlpha ((juce::uint8) 148));

    // The line has two halves that meet at the dot. The first row leaves out the upper half and
    // the last row the lower one, so the route starts and ends at a dot.
    if (row > 0)
        g.fillRect (juce::Rectangle<float> (10.0f, 0.0f, 2.0f, mid));

    if (row < lastRow)
        g.fillRect (juce::Rectangle<float> (10.0f, mid, 2.0f, (float) height - mid));

    if (row >= 1)
    {
        // Null when the cache has no entry for this transition; the row then gets the plain
        // triangle unless a gem matches.
        const auto explanation = (size_t) row - 1 < transitionExplanations.size() ? &transitionExplanations[(size_t) row - 1] : nullptr;

        if (findSavedGemForTransition (row) != nullptr)
        {
            // A disc in the background colour first clears the route line, so the diamond does not
            // stand on it. The gem is tested before the verdict and hides the cross of a refused
            // transition.
            g.setColour (palette (manager, 1));
            g.fillEllipse (5.0f, 1.0f, 12.0f, 12.0f);
            juce::Path diamond;
            diamond.addQuadrilateral (11.0f, 2.5f, 15.5f, 7.0f, 11.0f, 11.5f, 6.5f, 7.0f);
            g.setColour (palette (manager, 0));
            g.fillPath (diamond);
        }
        else if (explanation != nullptr && ! explanation->recorded && ! explanation->current.accepted
                 && findTrackAtRow (row - 1) != nullptr && findTrackAtRow (row) != nullptr)
        {
            // The cross needs an explanation that is not recorded and not accepted, and both
            // tracks in the Library. While a track is missing, the triangle is shown.
            g.setColour (brighter (juce::Colour (0xFFFF0000), 0.35f));
            g.drawLine (8.0f, 4.0f, 14.0f, 10.0f, 1.5f);
            g.drawLine (14.0f, 4.0f, 8.0f, 10.0f, 1.5f);
        }
        else
        {
            juce::Path triangle;
            triangle.addTriangle (7.5f, 5.0f, 14.5f, 5.0f, 11.0f, 10.0f);
            g.setColour (routeColour);
            g.fillPath (triangle);
        }
    }

    if (mixTable.isRowSelected (row))
    {
        // The halo is painted first: it is 14 pixels wide and the dot 8, so a ring of 3 pixels
        // stays visible around it.
        g.setColour (palette (manager, 3).withAlpha ((juce::uint8) 66));
        g.fillEllipse (4.0f, mid - 7.0f, 14.0f, 14.0f);
    }

    g.setColour (palette (manager, 1));
    // The 9-pixel disc in the background colour cuts the route line, so an unlocked dot looks
    // hollow. Its centre, 6.5 + 4.5 = 11, is also the middle of the 2-pixel line at 10.
    g.fillEllipse (6.5f, mid - 4.5f, 9.0f, 9.0f);

    if (slot.locked)
    {
        g.setColour (palette (manager, 0));
        g.fillEllipse (7.0f, mid - 4.0f, 8.0f, 8.0f);
    }
    else
    {
        g.setColour (routeColour);
        g.drawEllipse (7.0f, mid - 4.0f, 8.0f, 8.0f, 1.5f);
    }

    g.setFont (getEmbeddedBoldFont (regularFont13));
    g.setColour (slot.locked ? palette (manager, 0) : getRowColour (row));
    // The number counts from 1 and begins at 22 pixels, clear of the route drawing. The width is
    // held at zero or above for a very narrow column.
    g.drawText (juce::String (row + 1), 22, 0, juce::jmax (0, width - 24), height, juce::Justification::centred, true);
}

void KeywiseMixComponent::paintTrackCell (juce::Graphics& g, int row, juce::Rectangle<int> area)
{
    if (row < 0 || (size_t) row >= document.slots.size())
        return;

    auto& manager = host.getLookAndFeelManager();
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto badges = getRowBadges (row);
    auto badgeArea = 0;

    for (const auto& badge : badges)
        badgeArea += badge.width;

    // Gaps of 5 pixels lie between the badges, not after the last one: widths of 40 and 60 make
    // 105.
    if (! badges.empty())
        badgeArea += 5 * ((int) badges.size() - 1);

    // The title ends 8 pixels before the first badge. With the 105 from above, a cell 300 wide
    // leaves 187 for it.
    const auto titleWidth = badges.empty() ? w : juce::jmax (0, w - (badgeArea + 8));
    // The two boxes overlap on purpose of height: in a row 40 high the upper spans 3 to 28 and the
    // lower 17 to 37. The text is centred within each box, which puts the lines at about 15 and
    // 27.
    const juce::Rectangle<int> upper (x, y + 3, titleWidth, juce::jmax (0, h / 2 + 5));
    const juce::Rectangle<int> lower (x, y + h / 2 - 3, w, juce::jmax (0, h - h / 2));

    // A track in the Library shows its file name and the transition line. Otherwise the name is
    // cut from the stored path, and orange warns of a missing track only once the Library is
    // current.
    if (const auto* track = findTrackAtRow (row))
    {
        g.setFont (getEmbeddedBoldFont (regularFont13));
        g.setColour (palette (manager, 3));
        drawTextLine (g, track->fileName, upper, juce::Justification::centredLeft);

        const auto line = getTransitionLine (row);
        g.setFont (line.font);
        g.setColour (line.colour);
        drawTextLine (g, line.text, lower, juce::Justification::centredLeft);
    }
    else
    {
        g.setFont (regularFont13);
        g.setColour (libraryCurrent ? brighter (juce::Colour (0xFFFFA500), 0.2f) : palette (manager, 3));
        g.drawFittedText (fileNameOfPath (document.slots[(size_t) row].path), upper, juce::Justification::centredLeft, 1);
        g.setFont (regularFont10_5);
        g.setColour (getRowColour (row));
        g.drawFittedText (libraryCurrent ? "Unavailable in the ready library" : "Loading library", lower, juce::Justification::centredLeft, 1);
    }

    const auto badgeFont = getEmbeddedBoldFont (regularFont10_5);
    // The badges are pushed against the right edge, so their first position follows from their
    // total width.
    auto badgeX = x + w - badgeArea;

    for (const auto& badge : badges)
    {
        const auto bounds = juce::Rectangle<float> ((float) badgeX, (float) (y + 7), (float) badge.width, 20.0f);

        if (badge.outlined)
        {
            g.setColour (badge.colour.withAlpha ((juce::uint8) 31));
            g.fillRoundedRectangle (bounds, 5.0f);
            g.setColour (badge.colour.withAlpha ((juce::uint8) 209));
            // Drawing half a pixel inside keeps the 1-pixel stroke within the badge's bounds.
            g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 1.0f);
            g.setColour (badge.colour);
        }
        else
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 61));
            g.fillRoundedRectangle (bounds.translated (0.0f, 1.0f), 5.0f);
            g.setColour (badge.colour);
            g.fillRoundedRectangle (bounds, 5.0f);
            const auto r = badge.colour.getFloatRed(), gr = badge.colour.getFloatGreen(), b = badge.colour.getFloatBlue();
            // The weights add up to 1, with green counting most. A grey of 0.5 gives exactly 0.5
            // and so black text; anything darker gets white.
            const auto brightness = std::sqrt (0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b);
            g.setColour ((brightness >= 0.5f ? juce::Colours::black : juce::Colours::white).withAlpha ((juce::uint8) 245));
        }

        g.setFont (badgeFont);
        g.drawText (badge.text, bounds.toNearestInt(), juce::Justification::centred, true);
        badgeX += badge.width + 5;
    }
}

void KeywiseMixComponent::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    if (rowNumber < 0 || (size_t) rowNumber >= document.slots.size())
        return;

    auto& manager = host.getLookAndFeelManager();
    const auto* track = findTrackAtRow (rowNumber);
    const auto rowColour = getRowColour (rowNumber);
    const auto reserve = columnId == trackColumn ? getAlternativesWidth (rowNumber) : 0;
    // The text keeps 8 pixels free on each side, 16 in all, and also the chooser's width in the
    // track column. getColumnAutoSizeWidth() adds the same amounts and has to follow a change
    // here.
    const juce::Rectangle<int> text (8, 0, juce::jmax (0, width - reserve - 16), height);

    // The offsets are those of paintTrackCell(), so the two lines of every cell in a row stand at
    // the same heights.
    const auto twoLines = [&] (const juce::String& first, juce::Colour firstColour, const juce::String& second) {
        g.setFont (regularFont13);
        g.setColour (firstColour);
        g.drawFittedText (first, text.getX(), text.getY() + 3, text.getWidth(), juce::jmax (0, height / 2 + 5), juce::Justification::centredLeft, 1);
        g.setFont (regularFont10_5);
        g.setColour (rowColour);
        g.drawFittedText (second, text.getX(), text.getY() + height / 2 - 3, text.getWidth(), juce::jmax (0, height - height / 2),
                          juce::Justification::centredLeft, 1);
    };

    if (columnId == routeColumn)
        paintRouteCell (g, rowNumber, width, height);
    else if (columnId == trackColumn)
    {
        // A row with a chooser is painted by the chooser, which lies over the whole cell.
        if (! canChooseAlternative (rowNumber))
            paintTrackCell (g, rowNumber, text);
    }
    else if (track == nullptr)
    {
        if (columnId == keyColumn)
            twoLines (libraryCurrent ? "Unavailable" : "Loading...", rowColour, getSegmentLabel (rowNumber));
        else if (columnId >= bpmColumn)
        {
            g.setFont (regularFont13);
            g.setColour (rowColour);
            g.drawText ("-", text, juce::Justification::centredLeft, true);
        }
    }
    else if (columnId == bpmColumn)
    {
        // The texts are worked out at each painting and not stored, so a repaint is enough after a
        // change of tempo settings.
        const auto [main, secondary] = getBpmCellTexts (rowNumber);
        twoLines (main, palette (manager, 3), secondary);
    }
    else if (columnId == gainColumn)
    {
        g.setFont (regularFont13);

        if (const auto* analysis = getLevelAnalysis (track->getReference()))
        {
            g.setColour (palette (manager, 0));
            g.drawFittedText (formatGainDb (trackGainToReferenceLoudness (analysis->distributionLevelDb), 1), text,
                              juce::Justification::centredLeft, 1);
        }
        else
        {
            g.setColour (rowColour);
            // The long dash marks a track whose level has not been analysed, in the plain row
            // colour so that it does not look like a value.
            g.drawText (juce::String::charToString ((juce::juce_wchar) 0x2014), text, juce::Justification::centredLeft, true);
        }
    }
    else if (columnId == timeColumn)
    {
        g.setFont (regularFont13);
        g.setColour (rowColour);
        g.drawText (formatDuration (track->durationSeconds, "-"), text, juce::Justification::centredLeft, true);
    }

    // The separator at the right edge is left out where the chooser covers the cell and on rows
    // whose track is not in the Library.
    if (track != nullptr && ! (columnId == trackColumn && canChooseAlternative (rowNumber)))
    {
        g.setColour (palette (manager, 3).withAlpha ((juce::uint8) 31));
        g.fillRect (width - 1, 0, 1, height);
    }
}

//==============================================================================
// Cell components.
juce::Component* KeywiseMixComponent::refreshComponentForCell (int rowNumber, int columnId, bool, juce::Component* existing)
{
    auto& manager = host.getLookAndFeelManager();
    const auto slotCount = (int) document.slots.size();

    // The existing component when it is of the wanted type, else a new one (the old one goes).
    const auto reuse = [&existing] (auto make) -> decltype (make()) {
        using Wanted = std::remove_pointer_t<decltype (make())>;

        // The table passes back the component it used for this cell, perhaps for another row. A
        // component of the same type is kept, which spares a rebuild at each refresh, but its row
        // state must then be set again.
        if (auto* same = dynamic_cast<Wanted*> (existing))
            return same;

        // A component of another type has to be deleted here, since the table hands it over for
        // good. The pointer is cleared so that nothing deletes it a second time.
        delete existing;
        existing = nullptr;
        return make();
    };

    if (slotCount > 0 && rowNumber == slotCount && columnId == trackColumn)
    {
        auto* button = reuse ([] { return new KeywiseTextButton ("FIND NEXT GEM", KeywiseTextButton::subpage); });
        button->setTooltip (gemFinderTooltip);
        button->onClick = [this] {
            // The click can come after the Mix has been emptied, so the slots are looked at again
            // here.
            if (document.slots.empty())
                return;

            // openGemFinder() starts from the single selected row, so the last track has to be
            // selected first.
            mixTable.selectRow ((int) document.slots.size() - 1);
            openGemFinder();
        };
        // Set at each refresh, because the button is reused while the generator, the Library and
        // the last track change.
        button->setEnabled (! generator.isRunning() && libraryCurrent && findTrackAtRow (slotCount - 1) != nullptr);
        return button;
    }

    // The extra row has a component in the track column alone; in its other columns whatever stood
    // there is removed.
    if (rowNumber < 0 || rowNumber >= slotCount)
    {
        delete existing;
        return nullptr;
    }

    if (columnId == playColumn)
    {
        const auto* track = findTrackAtRow (rowNumber);
        // Shared collection tracks have no local audio, and even a local path counts only if the
        // host can provide sound for it.
        const auto playable = track != nullptr && ! track->isSharedCollectionTrack() && track->path.isNotEmpty()
                              && host.canProvideTrackAudio (track->path);
        // The button's callbacks receive the row as an argument, so a reused button is not tied to
        // the row it was made for.
        auto* button = KeywisePlaybackButton::reuseForCell (existing, rowNumber, playable, [this, &manager] {
            return new KeywisePlaybackButton (
                manager, [this] (int row) { auditionRow (row); },
                [this] (int row) { return isRowAuditioning (row); }, 0.9230769f);
        });
        button->setTooltip (playTooltip);
        button->repaint();
        return button;
    }

    if (columnId == trackColumn)
    {
        // Without a chooser the cell holds no component and paintCell() draws it. Both ask
        // canChooseAlternative(), so a cell is not left empty or painted twice.
        if (! canChooseAlternative (rowNumber))
        {
            delete existing;
            return nullptr;
        }

        auto* chooser = reuse ([this] { return new TrackAlternativesComponent (*this); });
        chooser->setRow (rowNumber);
        return chooser;
    }

    if (columnId == keyColumn)
    {
        auto* cell = reuse ([&manager] { return new KeywiseKeyLinkComponent (manager); });
        const auto highlighted = isRowHighlighted (rowNumber);
        const auto code = getSegmentLabel (rowNumber);
        const auto* track = findTrackAtRow (rowNumber);

        if (track == nullptr)
        {
            // With no track there are no keys to link to, so the key list and the callbacks stay
            // empty and only the state and the segment are shown.
            cell->setKey (libraryCurrent ? "Unavailable" : "Loading...", code, getRowColour (rowNumber), {}, {}, {}, {},
                          KeywiseKeyGuideView::advancedModes, highlighted);
            return cell;
        }

        const auto fit = getTrackBpmMatch (*track);
        const auto scope = document.settings.match.keyMatchingScope;
        // Both keys include the track's pitch shift, so a link opens the key that is heard in the
        // Mix, not the one detected in the file.
        const auto incoming = track->incomingKey (scope, fit.pitchShiftSemitones);
        const auto outgoing = track->outgoingKey (scope, fit.pitchShiftSemitones);
        std::vector<KeywiseModeRelation::State> keys;

        if (incoming.isValid())
            keys.emplace_back (incoming.root, incoming.mode);

        // A track that ends in the key it began with gives one link; the second is added only when
        // the two differ.
        if (outgoing.isValid() && outgoing != incoming)
            keys.emplace_back (outgoing.root, outgoing.mode);

        const auto view = document.settings.keyModel == KeywiseKeyModel::benchmarkMajorMinor ? KeywiseKeyGuideView::majorMinor
                                                                                             : KeywiseKeyGuideView::advancedModes;
        const auto row = rowNumber;
        // The callbacks are passed anew at each refresh, as the cell may have served another row
        // before.
        cell->setKey (
            getRowKeyText (*track), code, std::nullopt, std::move (keys),
            [this, row] {
            mixTable.selectRow (row);
            mixTable.scrollToEnsureRowIsOnscreen (row);
            },
            [this, row] { showTrackMenu (row, nullptr); },
            [this] (KeywiseModeRelation::State key, KeywiseKeyGuideView keyView) { host.openKeyGuide (key, keyView); },
            view, highlighted);
        return cell;
    }

    delete existing;
    return nullptr;
}

//==============================================================================
// Clicks and widths.
void KeywiseMixComponent::cellClicked (int rowNumber, int columnId, const juce::MouseEvent& event)
{
    juce::ignoreUnused (columnId);
    const auto slotCount = (int) document.slots.size();

    // A click on the extra row selects the last track, the one a next track would follow. This
    // applies to a right click too, since that row has no track menu.
    if (slotCount > 0 && rowNumber == slotCount)
    {
        mixTable.selectRow (slotCount - 1);
        return;
    }

    if (event.mods.isPopupMenu() && rowNumber >= 0 && rowNumber < slotCount)
        showTrackMenu (rowNumber, nullptr);
}

void KeywiseMixComponent::cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&)
{
    const auto slotCount = (int) document.slots.size();

    if (slotCount > 0 && rowNumber == slotCount)
    {
        // As with a single click, the extra row leads to the last track and is not auditioned.
        mixTable.selectRow (slotCount - 1);
        return;
    }

    // The play column has its own button; a double click there is two presses of it.
    if (columnId != playColumn)
        auditionRow (rowNumber);
}

// Finds the widest content of a column by measuring the texts that the painting would draw, in the
// same fonts and with the same margins. It goes through every row of the Mix, visible or not.
int KeywiseMixComponent::getColumnAutoSizeWidth (int columnId)
{
    if (columnId == playColumn)
        return 36;

    const auto bold13 = getEmbeddedBoldFont (regularFont13);
    const auto label = getEmbeddedBoldFont (host.getLookAndFeelManager().getLabelFont (13.0f));
    // The column title is the least width, so an empty Mix still leaves its headers readable.
    auto widest = textWidth (label, mixTable.getHeader().getColumnName (columnId)) + 8;

    for (int row = 0; row < (int) document.slots.size(); ++row)
    {
        const auto* track = findTrackAtRow (row);
        const auto widen = [&widest] (int width) { widest = juce::jmax (widest, width); };

        if (columnId == routeColumn)
            widen (textWidth (regularFont13, juce::String (row + 1)) + 40);
        else if (columnId == trackColumn)
        {
            const auto badges = getRowBadges (row);
            auto badgeArea = 0;

            for (const auto& badge : badges)
                badgeArea += badge.width;

            // The gaps are those of paintTrackCell(): 5 pixels between badges and 8 between the
            // title and the first one.
            if (! badges.empty())
                badgeArea += 5 * ((int) badges.size() - 1) + 8;

            // The 16 stands for the 8 pixels that paintCell() leaves free on each side.
            const auto alternatives = getAlternativesWidth (row) + 16;
            const auto title = track != nullptr ? textWidth (bold13, track->fileName)
                                                : textWidth (regularFont13, fileNameOfPath (document.slots[(size_t) row].path));
            widen (title + badgeArea + alternatives);

            if (track != nullptr)
            {
                const auto line = getTransitionLine (row);
                // The second line runs below the badges over the full text width, so their area is
                // not added here.
                widen (textWidth (line.font, line.text) + alternatives);
            }
            else
            {
                widen (textWidth (regularFont10_5, libraryCurrent ? "Unavailable in the ready library" : "Loading library") + alternatives);
            }
        }
        else if (columnId == keyColumn)
        {
            widen (textWidth (regularFont13, track != nullptr ? getRowKeyText (*track) : juce::String (libraryCurrent ? "Unavailable" : "Loading..."))
                   + 20);
            widen (textWidth (regularFont10_5, getSegmentLabel (row)) + 20);
        }
        else if (track != nullptr && columnId == bpmColumn)
        {
            const auto [main, secondary] = getBpmCellTexts (row);
            widen (textWidth (regularFont13, main) + 16);
            // The wider of the two lines decides. The second is set in smaller type but often
            // holds more text, such as a shift with a relation and a manual mark.
            widen (textWidth (regularFont10_5, secondary) + 16);
        }
        else if (track != nullptr && columnId == gainColumn)
        {
            if (const auto* analysis = getLevelAnalysis (track->getReference()))
                widen (textWidth (regularFont13, formatGainDb (trackGainToReferenceLoudness (analysis->distributionLevelDb), 1)) + 16);
        }
        else if (track != nullptr && columnId == timeColumn)
        {
            widen (textWidth (regularFont13, formatDuration (track->durationSeconds, "-")) + 16);
        }
    }

    return widest;
}

//==============================================================================
// Drag.

// Only tracks of the Library with a local path are dragged; the table drags nothing for a void.
juce::var KeywiseMixComponent::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    juce::StringArray paths;

    // Going through the slots and not through the selection gives the paths in Mix order and
    // leaves out the extra row, even when it is selected.
    for (int row = 0; row < (int) document.slots.size(); ++row)
    {
        if (! rows.contains (row))
            continue;

        if (const auto* track = findTrackAtRow (row); track != nullptr && ! track->isSharedCollectionTrack() && track->path.isNotEmpty())
            paths.add (track->path);
    }

    // Selected rows without a local file are skipped; if none is left, the empty value prevents
    // the drag.
    if (paths.isEmpty())
        return {};

    return host.getTrackDragDescription (paths);
}

double KeywiseMixComponent::getPlaybackRate (const KeywiseTrackRecord& track) const
{
    // The rate that fits the track to the Mix BPM, as the table auditions it.
    return getTrackBpmMatch (track).playbackRate;
}

bool KeywiseMixComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                                juce::StringArray& files, bool& canMoveFiles)
{
    // The files belong to the user's collection, so a drop outside may copy them but not move them
    // away.
    canMoveFiles = false;
    // An empty list refuses the drop even when the host has accepted the drag.
    return host.prepareTrackDrag (details, files) && ! files.isEmpty();
}
