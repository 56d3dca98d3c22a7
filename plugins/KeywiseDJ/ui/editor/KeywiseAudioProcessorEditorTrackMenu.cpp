// The Library table's track menu and what it starts: adding to the Mix, personal ratings, BPM
// correction (typed, halved, doubled, reset), moving to a group, the online search of a shared
// track, revealing, rescanning and removing. Rating and BPM changes run as Library operations.

#include "KeywiseAudioProcessorEditor.h"

#include "KeywiseOnlineSearch.h"
#include "KeywiseStarRating.h"
#include "PluginExternalLink.h"

#include <cmath>

namespace
{
// Both bounds are inclusive and apply to typed, halved and doubled values alike. The 0.0 that a
// reset sends does not go through this check.
constexpr double lowestBpm = 40.0;
constexpr double highestBpm = 300.0;

// What the menu callback needs for BPM changes, copied out of the rows so that it no longer
// depends on the view. Each entry pairs a content hash with the BPM in effect, and possible holds
// only when every selected row gave an entry.
struct BpmSelection
{
    std::vector<KeywiseLibrary::BpmOverride> entries;
    bool anyManual = false;
    bool possible = false;
};

bool isWithinBpmRange (double bpm)
{
    return bpm >= lowestBpm && bpm <= highestBpm;
}

// One entry out of range fails the whole selection, so a scaling is offered for all tracks or
// none: doubling 150 gives 300 and passes, 151 gives 302 and fails. An empty list passes, so
// callers check for entries first.
bool allScaledWithinRange (const std::vector<KeywiseLibrary::BpmOverride>& entries, double factor)
{
    return std::all_of (entries.begin(), entries.end(), [factor] (const KeywiseLibrary::BpmOverride& e) { return isWithinBpmRange (e.bpm * factor); });
}

// 128.000 shows as "128", 127.500 as "127.5".
juce::String trimmedBpmText (double bpm)
{
    auto text = juce::String (bpm, 3);

    // The text has three decimals here, so the point stops this loop before it reaches whole
    // digits: "120.000" becomes "120." and then "120", not "12".
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);

    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);

    return text;
}

// The typed BPM when it is a number within the range with at most one point.
std::optional<double> parseCorrectedBpm (const juce::String& typed)
{
    const auto text = typed.trim();

    // Allowing only digits and a point keeps signs and exponents away from getDoubleValue. "128."
    // is accepted as 128, while ".5" parses but then fails the range.
    if (text.isEmpty() || text == "." || text.indexOfChar ('.') != text.lastIndexOfChar ('.') || ! text.containsOnly ("0123456789."))
        return std::nullopt;

    const auto value = text.getDoubleValue();
    return isWithinBpmRange (value) ? std::optional<double> (value) : std::nullopt;
}

juce::String rangeMessage()
{
    return "Corrected BPM must be between " + juce::String (juce::roundToInt (lowestBpm)) + " and "
           + juce::String (juce::roundToInt (highestBpm));
}
} // namespace

void KeywiseAudioProcessorEditor::showTrackMenu()
{
    const auto selected = libraryTable.getSelectedRows();
    const auto count = selected.size();

    if (count == 0)
        return;

    const auto local = isLibraryManagedLocally();
    const auto localPaths = selectedLocalTrackPaths (false);
    // Moving and removing need a local path for each selected row; when there are fewer paths than
    // rows, both items are disabled.
    const auto allLocal = localPaths.size() == count;
    // Points into viewTracks, so it is used only while the menu is being built. The callback gets
    // copied texts instead, since the rows may change before the answer arrives.
    const KeywiseTrackRecord* single = count == 1 && selected[0] >= 0 && (size_t) selected[0] < viewTracks.size()
                                           ? &viewTracks[(size_t) selected[0]]
                                           : nullptr;
    const auto singleShared = single != nullptr && single->isSharedCollectionTrack();
    const auto title = single != nullptr ? getShownFileName (*single) : juce::String (count) + " tracks";
    const auto detectedText = single != nullptr ? "Detected BPM: " + formatBpm (single->bpm) : juce::String();

    BpmSelection bpm;
    auto anyAvailableLocal = false;

    for (const auto row : selectedViewRows())
    {
        const auto& track = viewTracks[(size_t) row];
        const auto availability = (size_t) row < viewAvailability.size() ? viewAvailability[(size_t) row] : 0;
        // One reachable local track is enough to offer Rescan, unlike the BPM items, which need
        // every row to qualify.
        anyAvailableLocal = anyAvailableLocal
                            || (! track.isSharedCollectionTrack() && track.path.isNotEmpty()
                                && availability != KeywiseTrackAvailability::fileUnavailable
                                && availability != KeywiseTrackAvailability::storageUnavailable);

        // A skipped row leaves entries shorter than the selection, which is what turns the BPM
        // submenu off below.
        if (track.isSharedCollectionTrack() || track.path.isEmpty() || ! track.hasContentHash())
            continue;

        // An earlier correction takes precedence over the detected value, so scaling builds on it:
        // a track detected at 128 and corrected to 100 is halved to 50, not 64.
        bpm.entries.push_back ({ track.contentHash, track.bpmOverride.value_or (track.bpm) });
        bpm.anyManual = bpm.anyManual || track.bpmOverride.has_value();
    }

    // With three rows of which one is shared, there are two entries, and the submenu gives way to
    // a disabled item.
    bpm.possible = local && (int) bpm.entries.size() == count;

    // Where the tracks go depends on the Mix page's selection.
    const auto actions = mixPage->getAddToMixActions (count);
    const auto addEnabled = addToMixButton.isEnabled();

    juce::PopupMenu menu;
    menu.addItem (1, actions.menuText, addEnabled);

    if (actions.replaceAllowed)
        menu.addItem (2, actions.replaceText, addEnabled);

    if (local)
    {
        juce::PopupMenu ratings;
        const auto current = single != nullptr ? single->personalRating : 0;
        const char* const names[] { "1 star - Rarely", "2 stars - Less often", "3 stars - Neutral", "4 stars - Favorite", "5 stars - Love it" };

        // Ids 101 to 105 carry the stars and 100 means unrated, so the callback gets the rating
        // back by subtracting 100. A star is ticked only for a single track.
        for (int stars = 5; stars >= 1; --stars)
            ratings.addItem (100 + stars, names[stars - 1], true, single != nullptr && current == stars);

        ratings.addSeparator();
        ratings.addItem (100, "Unrated", true, single == nullptr || current <= 0);
        menu.addSubMenu (count == 1 ? "Personal Rating" : "Rate Selected", ratings);

        if (bpm.possible)
        {
            // Only a single track shows the resulting value, as several would each have their own.
            // Reading the front entry is fine because possible guarantees one entry per row.
            const auto preview = [&bpm, count] (double factor) {
                return count == 1 ? " (" + formatBpm (bpm.entries.front().bpm * factor) + ")" : juce::String();
            };

            juce::PopupMenu bpmMenu;
            bpmMenu.addItem (7, "Correct BPM...");
            bpmMenu.addItem (8, "Halve BPM" + preview (0.5), allScaledWithinRange (bpm.entries, 0.5));
            bpmMenu.addItem (9, "Double BPM" + preview (2.0), allScaledWithinRange (bpm.entries, 2.0));

            // One corrected track in the selection is enough to offer the reset, which then goes
            // to every entry.
            if (bpm.anyManual)
            {
                bpmMenu.addSeparator();
                bpmMenu.addItem (10, "Reset to Detected BPM" + (single != nullptr ? " (" + formatBpm (single->bpm) + ")" : juce::String()));
            }

            menu.addSubMenu (count == 1 ? juce::String ("BPM Correction") : "BPM Correction (" + juce::String (count) + " tracks)", bpmMenu);
        }
        else
        {
            menu.addItem (7, "BPM Correction (select analyzed local tracks)", false);
        }

        menu.addItem (3, count == 1 ? "Move to Group..." : "Move Selected to Group...", allLocal);
    }

    if (singleShared)
    {
        juce::PopupMenu online;
        // Only a well-formed recording id leads to the recording page; any other is searched for.
        const auto recordingPage = single->identity.getMusicBrainzUrl (single->fileName).startsWith ("https://musicbrainz.org/recording/");
        online.addItem (11, recordingPage ? "Open MusicBrainz Recording" : "Search MusicBrainz");
        online.addItem (12, "Search Beatport");
        online.addItem (13, "Search SoundCloud");
        menu.addSubMenu ("Find Online", online);
    }

    menu.addSeparator();
    menu.addItem (4, "Show in Folder", ! localPaths.isEmpty());

    if (local)
    {
        menu.addItem (5, "Rescan", anyAvailableLocal);
        menu.addSeparator();
        menu.addItem (6, count == 1 ? "Remove from Library..." : "Remove Selected from Library...", allLocal);
    }

    // The answer comes after this function has returned, so everything is captured by value and
    // the editor through a SafePointer, which turns null if the editor closes first. Id 0 means
    // that nothing was chosen.
    getAsker().askMenu (menu, [safe = juce::Component::SafePointer<KeywiseAudioProcessorEditor> (this), bpm, title, detectedText] (int id) {
        if (safe == nullptr || id == 0)
            return;

        // The captures are const in this lambda, so the entries are copied before they are scaled
        // or moved on.
        auto entries = bpm.entries;

        switch (id)
        {
            case 1: safe->addSelectedTracksToMix (0); break;
            case 2: safe->addSelectedTracksToMix (1); break;
            case 3: safe->moveSelectionToGroup(); break;
            case 4: safe->showSelectionInFolder(); break;
            case 5: safe->rescanSelectedTracks(); break;
            case 6: safe->removeSelectedTracks(); break;
            case 7:
                if (bpm.possible)
                    safe->correctBpm (std::move (entries), title, detectedText);
                break;
            case 8:
            case 9:
            case 10:
                if (bpm.possible)
                {
                    // Item 8 turns 174 into 87, item 9 turns 87 into 174, and item 10 sends 0.0
                    // for each entry in place of a BPM.
                    for (auto& entry : entries)
                        entry.bpm = id == 8 ? entry.bpm * 0.5 : id == 9 ? entry.bpm * 2.0
                                                                        : 0.0;

                    safe->updateCorrectedBpms (std::move (entries), title);
                }
                break;
            case 11:
            case 12:
            case 13: safe->findTrackOnline (id - 11); break;
            default:
                if (id >= 100 && id <= 105)
                    safe->rateSelectedTracks (id - 100);
                break;
        }
    });
}

// Reached from the track menu with one or more entries and from a double click with exactly one.
// The entries keep their hashes through the dialog, and only their BPM is replaced by the answer.
void KeywiseAudioProcessorEditor::correctBpm (std::vector<KeywiseLibrary::BpmOverride> entries, const juce::String& title,
                                              const juce::String& detectedText)
{
    if (! isLibraryManagedLocally() || entries.empty())
        return;

    const auto several = entries.size() >= 2;
    const auto first = entries.front().bpm;
    // The field is prefilled only when all entries agree exactly: 128 and 128 show "128", while
    // 128 and 130 leave it empty, so that no track's value is suggested for the others.
    const auto same = std::all_of (entries.begin(), entries.end(), [first] (const KeywiseLibrary::BpmOverride& e) { return e.bpm == first; });

    KeywiseTextRequest request;
    request.title = several ? "Correct BPM for Selected Tracks" : "Correct BPM";
    request.message = title;

    if (detectedText.isNotEmpty())
        request.message << "\n"
                        << detectedText;

    if (several)
        request.message << "\n\nSet every selected track to the same BPM.";

    request.message << "\n\nThe corrected BPM will be used by Library search and sorting, Mix planning, Gem Finder, auditioning, and exports.";
    request.fieldName = "bpm";
    request.fieldLabel = "BPM:";
    request.initialText = same && first > 0.0 ? trimmedBpmText (first) : juce::String();
    request.maximumLength = 8;
    request.allowedCharacters = "0123456789.";
    request.firstButton = several ? "Apply to All" : "Use BPM";
    request.secondButton = "Cancel";

    // The lambda is mutable so that its own copy of the entries can be changed and moved on.
    // Result 1 is the first button; any other result changes nothing.
    getAsker().askText (request, [safe = juce::Component::SafePointer<KeywiseAudioProcessorEditor> (this), entries, title] (int result, const juce::String& text) mutable {
        if (safe == nullptr || result != 1)
            return;

        // The allowed characters still let "1.2.3" or an empty field through, so the text is
        // checked in full here. On a refusal the dialog has already closed and only the status
        // line tells the user.
        const auto value = parseCorrectedBpm (text);

        if (! value.has_value())
        {
            safe->showStatus (rangeMessage());
            return;
        }

        for (auto& entry : entries)
            entry.bpm = *value;

        safe->updateCorrectedBpms (std::move (entries), title);
    });
}

void KeywiseAudioProcessorEditor::correctTrackBpm (const KeywiseTrackRecord& track)
{
    if (! isLibraryManagedLocally())
    {
        showStatus ("Open the Velqo Keywise DJ application to correct BPM");
        return;
    }

    // The same conditions as for an entry in showTrackMenu: the correction is keyed by content
    // hash, so a track without one cannot be corrected.
    if (track.isSharedCollectionTrack() || track.path.isEmpty() || ! track.hasContentHash())
    {
        showStatus ("Analyze this local track before correcting its BPM");
        return;
    }

    auto detected = "Detected BPM: " + formatBpm (track.bpm);

    // A negative accuracy leaves the confidence out.
    if (track.bpmAccuracyPercent >= 0)
        detected << " (" << juce::String (track.bpmAccuracyPercent) << "% confidence)";

    // The message names the detected BPM while the field starts from the correction, if there is
    // one: detected 128 and corrected 64 opens with "64".
    correctBpm ({ { track.contentHash, track.bpmOverride.value_or (track.bpm) } }, getShownFileName (track), detected);
}

void KeywiseAudioProcessorEditor::rateSelectedTracks (int rating)
{
    const auto references = selectedReferenceKeys();

    if (! references.isEmpty())
        updatePersonalRatings (references, rating);
}

void KeywiseAudioProcessorEditor::findTrackOnline (int service)
{
    // The selection is read again because it may have changed while the menu was open; unless
    // exactly one valid shared row remains, nothing is opened.
    const auto selected = libraryTable.getSelectedRows();

    if (selected.size() != 1 || selected[0] < 0 || (size_t) selected[0] >= viewTracks.size())
        return;

    const auto& track = viewTracks[(size_t) selected[0]];

    if (! track.isSharedCollectionTrack())
        return;

    juce::String address, name;

    switch (service)
    {
        case 0:
            address = track.identity.getMusicBrainzUrl (track.fileName);
            name = "MusicBrainz";
            break;
        case 1:
            // Passing true keeps the query parameters in the address.
            address = beatportSearchUrl (track.identity, track.fileName).toString (true);
            name = "Beatport";
            break;
        case 2:
            address = soundCloudSearchUrl (track.identity, track.fileName).toString (true);
            name = "SoundCloud";
            break;
        default: return;
    }

    // The address holds the shared collection's metadata: never through a shell.
    if (PluginExternalLink::open (address))
        showStatus ("Opened " + name + " for " + getShownFileName (track));
    else
        showStatus ("Could not open " + name);
}

//==============================================================================
void KeywiseAudioProcessorEditor::cellClicked (int rowNumber, int columnId, const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
    {
        // A popup click on a selected row keeps a multiple selection, so the menu acts on all of
        // it. On any other row, that row alone becomes the selection first.
        if (! libraryTable.isRowSelected (rowNumber))
            libraryTable.selectRow (rowNumber);

        showTrackMenu();
        return;
    }

    if (columnId != ratingColumn || rowNumber < 0 || (size_t) rowNumber >= viewTracks.size())
        return;

    auto& header = libraryTable.getHeader();
    const auto column = header.getColumnPosition (header.getIndexOfColumnId (ratingColumn, true));
    // Makes the click relative to the rating column: at 430 in a column that starts at 400, x is
    // 30. Positions outside the column's width are ignored.
    const auto x = event.x - column.getX();

    if (x < 0 || x >= column.getWidth())
        return;

    rateRowAt (rowNumber, column.getWidth(), x);
}

void KeywiseAudioProcessorEditor::rateRowAt (int row, int columnWidth, int x)
{
    if (row < 0 || (size_t) row >= viewTracks.size())
        return;

    if (! isLibraryManagedLocally())
    {
        showStatus ("Open the Velqo Keywise DJ application to update personal ratings");
        return;
    }

    const auto& track = viewTracks[(size_t) row];
    const auto star = getStarRatingAt (columnWidth, x);
    const auto reference = track.getReference();

    // The current rating clicked again clears it.
    if (reference.isNotEmpty())
        updatePersonalRatings (juce::StringArray (reference), star == track.personalRating ? 0 : star);
}

void KeywiseAudioProcessorEditor::cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&)
{
    // Selecting first leaves this row as the whole selection, whichever action follows.
    libraryTable.selectRow (rowNumber);

    if (columnId == bpmColumn && rowNumber >= 0 && (size_t) rowNumber < viewTracks.size())
        correctTrackBpm (viewTracks[(size_t) rowNumber]);
    else if (columnId != playColumn && columnId != ratingColumn && columnId != bpmColumn)
        auditionLibraryRow (rowNumber);
}

void KeywiseAudioProcessorEditor::deleteKeyPressed (int)
{
    // As "Remove": in a plug-in the removal itself answers that the application manages the Library.
    removeSelectedTracks();
}
