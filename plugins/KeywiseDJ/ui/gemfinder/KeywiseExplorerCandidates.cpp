/*
 * Keeps the list of candidate tracks and turns what the DJ does with a row into requests to the
 * Host. setCandidates swaps in a new set of rows, finds the earlier selection again and renews the
 * count and the buttons; the list box then calls back for painting, tooltips and drag data. Row
 * numbers from the list box are checked by getCandidate before a row is read. A plain click can
 * retarget the whole page, which replaces the rows during the call, so a row pointer must not be
 * used after refreshTarget. Tracks are therefore played, placed and found again by reference, not
 * by row number.
 */
#include "KeywiseExplorerComponent.h"

#include "KeywiseCircleOfFifths.h"
#include "KeywisePathKeys.h"
#include "PluginEmbeddedFonts.h"
#include "PluginLookAndFeel.h"
#include "PluginPathText.h"

#include <charconv>

namespace
{
// "%g" with six significant digits, independent of the process locale.
juce::String formatGeneral (double value)
{
    // Six significant digits with sign, point and exponent need far fewer than 32 characters, so
    // the conversion cannot run out of room and result.ec is not tested. 87.34567 becomes
    // "87.3457" and 50.0 becomes "50".
    char buffer[32];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 6);
    // std::to_chars writes no terminating zero, so the length has to be passed along.
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}
} // namespace

juce::String KeywiseExplorerComponent::describeCandidate (const Candidate& candidate)
{
    auto text = candidate.keyText + " | " + candidate.bpmText + " | " + candidate.durationText;

    // A rating of 0 adds nothing to the text, not "0 stars".
    if (candidate.rating > 0)
        text << " | " << candidate.rating << (candidate.rating == 1 ? " star" : " stars");

    // chromaFit is a share from 0 to 1, so 0.875 is shown as "87.5%".
    text << (candidate.exactKey ? " | selected key" : " | shared notes")
         << " | transition fits current rules | selected-tone energy " << formatGeneral (candidate.chromaFit * 100.0) << "%";
    return text;
}

const KeywiseExplorerComponent::Candidate* KeywiseExplorerComponent::getCandidate (int row) const
{
    // Rejects -1, which the list box reports for no selection, as well as rows past the end. The
    // pointer leads into the candidates vector and is good only until setCandidates replaces it.
    return juce::isPositiveAndBelow (row, (int) candidates.size()) ? &candidates[(size_t) row] : nullptr;
}

int KeywiseExplorerComponent::getValidSelectedRow() const
{
    // The list box keeps its own selection, which can lag behind the vector; a row that the vector
    // no longer has counts as no selection.
    const int row = candidateList.getSelectedRow();
    return getCandidate (row) != nullptr ? row : -1;
}

void KeywiseExplorerComponent::setCandidates (std::vector<Candidate>&& rows, bool more)
{
    // The reference has to be copied out before the move below, because the selected row number
    // means nothing in the new list.
    const int selected = getValidSelectedRow();
    const auto remembered = selected >= 0 ? candidates[(size_t) selected].reference : juce::String();

    candidates = std::move (rows);
    moreCandidates = more;
    // Must follow the assignment: the list box asks getNumRows here, and may report a changed
    // selection through selectedRowsChanged, which reads the new rows.
    candidateList.updateContent();

    // The track the DJ was looking at stays selected wherever it now ranks.
    int reselect = candidates.empty() ? -1 : 0;

    // With nothing remembered, or with a remembered track that is no longer listed, the first row
    // stays the choice; an empty list leaves -1.
    if (remembered.isNotEmpty())
    {
        // Both sides are compared as path keys rather than as raw reference strings.
        const auto key = pathKeyFor (remembered);

        for (size_t i = 0; i < candidates.size(); ++i)
            if (pathKeyFor (candidates[i].reference) == key)
            {
                reselect = (int) i;
                break;
            }
    }

    // For example, a track selected in row 5 that now ranks third is selected again as row 2.
    if (reselect >= 0)
        candidateList.selectRow (reselect);
    else
        candidateList.deselectAllRows();

    const auto count = (int) candidates.size();

    // The singular is used for exactly one complete result. One listed row with more behind it
    // reads "1+ candidates", and an empty list "0 candidates".
    if (count == 1 && ! more)
        countLabel.setText ("1 candidate", juce::dontSendNotification);
    else
        countLabel.setText (juce::String (count) + (more ? "+" : "") + " candidates", juce::dontSendNotification);

    // Needed even though selectedRowsChanged does the same: selecting a row number that is already
    // selected sends no change message, yet another track, playable or not, may now stand in that
    // row.
    updatePlacementControls();
}

void KeywiseExplorerComponent::updatePlacementControls()
{
    const int selected = getValidSelectedRow();
    // Playing the Mix track depends on the reference position, the other two buttons on the
    // selected row. Adding does not require the candidate to be playable.
    playMixTrackButton.setEnabled (referencePosition >= 0);
    playCandidateButton.setEnabled (selected >= 0 && candidates[(size_t) selected].playable);
    addToMixButton.setEnabled (selected >= 0);

    // Positions count from 0. With 10 tracks, position 9 gives 9 + 1 >= 10, the end of the Mix;
    // position 3 gives the text "after Mix track 4".
    const bool atEnd = referencePosition >= 0 && referencePosition + 1 >= host.getMixTrackCount();
    addToMixButton.setTooltip ((atEnd ? juce::String ("Add the selected candidate to the end of the Mix")
                                      : "Insert the selected candidate after Mix track " + juce::String (referencePosition + 1)
                                            + " without replacing later tracks")
                               + ". Both the source and candidate are locked to keep the pair together during generation. "
                                 "Select both in Mix and choose Unlock Selected Tracks to allow replacement.");
}

void KeywiseExplorerComponent::playSelectedCandidate()
{
    // Repeats the test that enables the button, so a call with no selection or with an unplayable
    // row does nothing.
    if (const auto* candidate = getCandidate (getValidSelectedRow()); candidate != nullptr && candidate->playable)
        host.audition (candidate->reference);
}

void KeywiseExplorerComponent::addSelectedCandidate()
{
    // Passing false inserts the candidate; replacing the following track is offered in the
    // placement menu instead.
    if (const auto* candidate = getCandidate (getValidSelectedRow()))
        host.placeCandidate (candidate->reference, false);
}

// Moves the target to the clicked candidate's key, provided that key shares the target's root.
// Other clicks leave target, chord and list as they are.
void KeywiseExplorerComponent::adoptCandidateKey (int row)
{
    const auto* candidate = getCandidate (row);

    if (candidate == nullptr)
        return;

    // Copied by value, since refreshTarget at the end leads to setCandidates, which destroys the
    // row that candidate points to.
    const auto key = candidate->key;
    const int parent = getParentMajorRoot (key);

    if (! key.isValid() || parent < 0)
        return;

    // The page can show a mode only if it has a button for it, so other modes are not adopted.
    const bool wheelMode = std::find (canonicalKeyModeOrder.begin(), canonicalKeyModeOrder.end(), key.mode) != canonicalKeyModeOrder.end();
    // When a condition fails, adopted is the unchanged target and the next test returns. This also
    // spares a new search when the click would yield the target already in use.
    const auto adopted = target.isValid() && wheelMode && key.root == target.root ? target.withKey (key) : target;

    if (adopted == target)
        return;

    // Mode, target and parent are set together before the refresh, because the labels, mode
    // buttons and circle read all three.
    selectedMode = key.mode;
    target = adopted;
    selectedParentRoot = parent;
    refreshTarget();
}

int KeywiseExplorerComponent::getNumRows()
{
    return (int) candidates.size();
}

void KeywiseExplorerComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int, bool selected)
{
    // Guards against the list box asking for a row that the vector does not hold.
    const auto* candidate = getCandidate (row);

    if (candidate == nullptr)
        return;

    auto& manager = host.getLookAndFeelManager();

    // The selection tint takes precedence over the stripe of the odd rows.
    if (selected)
    {
        g.setColour (manager.getDerivedColour (0).withAlpha ((juce::uint8) 0x2B));
        g.fillAll();
    }
    else if (row % 2 == 1)
    {
        g.setColour (brightenedBy (manager.getDerivedColour (1), 0.045f));
        g.fillAll();
    }

    const auto text = manager.getDerivedColour (3);
    g.setFont (getEmbeddedBoldFont (bodyFont));
    g.setColour (text.withAlpha ((juce::uint8) 0xF5));
    // The two lines fill y 4 to 26 and 27 to 47, which fits the row height of 54 set in the
    // constructor. Taking 18 off the width leaves 9 pixels on either side.
    g.drawFittedText (candidate->fileName, 9, 4, width - 18, 22, juce::Justification::centredLeft, 1);
    g.setFont (smallFont);
    g.setColour (text.withAlpha ((juce::uint8) 0x9E));
    g.drawFittedText (describeCandidate (*candidate), 9, 27, width - 18, 20, juce::Justification::centredLeft, 1);
}

void KeywiseExplorerComponent::listBoxItemClicked (int row, const juce::MouseEvent& event)
{
    // A right click must not adopt the key, as that would rebuild the list under the menu about to
    // open.
    if (! event.mods.isRightButtonDown())
    {
        adoptCandidateKey (row);
        return;
    }

    // The menu acts on the row the DJ right-clicked.
    if (! candidateList.isRowSelected (row))
        candidateList.selectRow (row);

    showPlacementMenu (row);
}

void KeywiseExplorerComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (const auto* candidate = getCandidate (row); candidate != nullptr && candidate->playable)
        host.audition (candidate->reference);
}

void KeywiseExplorerComponent::selectedRowsChanged (int)
{
    // Runs for mouse, keyboard and program selection alike, so the buttons follow the row however
    // it was chosen.
    updatePlacementControls();
}

juce::var KeywiseExplorerComponent::getDragSourceDescription (const juce::SparseSet<int>& rowsToDescribe)
{
    // A void result tells the list box not to start a drag; just one row at a time can be dragged.
    if (rowsToDescribe.size() != 1)
        return {};

    const auto* candidate = getCandidate (rowsToDescribe[0]);

    if (candidate == nullptr)
        return {};

    return host.getDragDescription (juce::StringArray (candidate->reference));
}

juce::String KeywiseExplorerComponent::getTooltipForRow (int row)
{
    const auto* candidate = getCandidate (row);

    if (candidate == nullptr)
        return {};

    auto text = candidate->fileName;

    // The path line is left out when it would merely repeat the file name.
    if (candidate->reference.isNotEmpty() && candidate->reference != candidate->fileName)
        text << "\n"
             << displayTextOfPath (candidate->reference);

    return text + "\n" + describeCandidate (*candidate)
           + "\nDouble-click to preview; right-click for Mix placement options\nDrag to send this track to your DAW";
}

bool KeywiseExplorerComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                                     juce::StringArray& files, bool& canMoveFiles)
{
    // Set before the host is asked, so files are offered as copies unless the host itself changes
    // the flag.
    canMoveFiles = false;
    return host.prepareExternalDrag (details, files, canMoveFiles);
}

juce::PopupMenu KeywiseExplorerComponent::createPlacementMenu()
{
    // This number serves two ways: it is the index from 0 of the track after the reference, and
    // the reference's own number counted from 1. Position 3 of 10 tracks gives 4, hence "Insert
    // After Track 4" and "Replace Track 5".
    const int following = referencePosition + 1;
    const bool hasFollowing = following >= 0 && following < host.getMixTrackCount();

    juce::PopupMenu menu;
    menu.setLookAndFeel (host.getLookAndFeelManager().getLookAndFeel (1));
    // The item numbers 1 and 2 are the results placementMenuFinished tests, so both places must
    // change together.
    menu.addItem (1, hasFollowing ? "Insert After Track " + juce::String (following) + " and Lock Pair"
                                  : juce::String ("Add to End of Mix and Lock Pair"));

    if (hasFollowing)
        menu.addItem (2, "Replace Track " + juce::String (following + 1) + " and Lock Pair");

    return menu;
}

void KeywiseExplorerComponent::showPlacementMenu (int row)
{
    const auto* candidate = getCandidate (row);

    if (candidate == nullptr)
        return;

    // Modal loops are off: the answer comes later and places the candidate the menu opened for,
    // unless a new list has dropped it meanwhile.
    createPlacementMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                         [page = juce::Component::SafePointer<KeywiseExplorerComponent> (this),
                                          reference = candidate->reference] (int result) {
        // The page may have been deleted while the menu was open; the SafePointer is then null.
        // The reference is held as a copy for the same reason, since its row may be gone.
        if (page != nullptr)
            page->placementMenuFinished (reference, result);
    });
}

void KeywiseExplorerComponent::placementMenuFinished (const juce::String& reference, int result)
{
    // A menu closed without a choice reports 0 and places nothing.
    if (result != 1 && result != 2)
        return;

    const bool listed = std::any_of (candidates.begin(), candidates.end(),
                                     [&reference] (const Candidate& candidate) { return samePathKey (candidate.reference, reference); });

    if (listed)
        host.placeCandidate (reference, result == 2);
}
