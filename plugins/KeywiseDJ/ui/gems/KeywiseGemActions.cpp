// What the user does with the rows of the Gems page: audition and play-through, rating clicks,
// the row menu with its two questions, Show Track in Folder and dragging a track out. Every
// lasting change goes to the host.

#include "KeywiseGemComponent.h"

#include "KeywisePathKeys.h"
#include "KeywisePlaybackButton.h"
#include "KeywiseStarRating.h"
#include "PluginExternalLink.h"
#include "PluginPathText.h"

namespace
{
// Menu answers in this range carry a rank as their offset from the base: 100 clears the rating and
// 103 means three stars. The ids of the other menu items must stay outside it, as the switch in
// showRowMenu matches those first.
constexpr int ratingMenuBase = 100;
constexpr int ratingMenuLast = 105;
} // namespace

//==============================================================================
juce::Component* KeywiseGemComponent::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    if (columnId != playColumn)
    {
        // The table hands over the old cell component, so one that is not returned has to be
        // deleted here.
        delete existing;
        return nullptr;
    }

    // The button's callbacks take the row as an argument instead of capturing it, so they hold no
    // row number that could go stale when a button serves another row.
    return KeywisePlaybackButton::reuseForCell (existing, row, host.canProvideTrackAudio (getRowPath (row)), [this] {
        auto* button = new KeywisePlaybackButton (
            manager, [this] (int r) { playFromRow (r); }, [this] (int r) { return isRowAuditioning (r); },
            KeywisePlaybackButton::listScale);
        button->setTooltip ("Play from this track through the Gems list. Click again to pause.");
        return button;
    });
}

void KeywiseGemComponent::playFromRow (int row)
{
    // A row without available audio is left alone before the selection moves. The row goes to the
    // host along with the path, because the same track can stand in several rows.
    const auto path = getRowPath (row);

    if (! host.canProvideTrackAudio (path))
        return;

    table.selectRow (row);
    table.scrollToEnsureRowIsOnscreen (row);
    host.auditionTrack (path, row);
}

bool KeywiseGemComponent::isRowAuditioning (int row)
{
    const auto path = getRowPath (row);
    // The question is asked by path, so a track listed both as a source and as a destination shows
    // as playing in each of its rows.
    return path.isNotEmpty() && host.isAuditioningTrack (path);
}

void KeywiseGemComponent::cellDoubleClicked (int row, int columnId, const juce::MouseEvent&)
{
    // The rating column is left out because cellClicked already treats clicks there as ratings.
    if (columnId == relationshipColumn || columnId == savedColumn)
        playFromRow (row);
}

void KeywiseGemComponent::cellClicked (int row, int columnId, const juce::MouseEvent& event)
{
    // The menu click is handled before the column test, so it works on source rows and in every
    // column that reports clicks here.
    if (event.mods.isPopupMenu())
    {
        showRowMenu (row);
        return;
    }

    if (columnId != ratingColumn || ! isDestinationRow (row))
        return;

    // The event is in the table row's coordinates: the rating column starts where the visible
    // columns before it end.
    auto& header = table.getHeader();
    // Only visible columns count, in their current order, since the user can move, resize or hide
    // them. A hidden rating column gives a negative index.
    const auto index = header.getIndexOfColumnId (ratingColumn, true);

    if (index < 0)
        return;

    // With the default order and widths the rating column starts at 42 + 760 = 802, so a click at
    // 850 becomes x = 48 within the cell.
    int left = 0;

    for (int i = 0; i < index; ++i)
        left += header.getColumnWidth (header.getColumnIdOfIndex (i, true));

    const auto width = header.getColumnWidth (ratingColumn);
    const auto x = event.x - left;

    if (x < 0 || x >= width)
        return;

    // isDestinationRow has already checked the row's range, so getRowGem cannot return null here.
    const auto& gem = *getRowGem (row);
    const auto star = getStarRatingAt (width, x);
    // Clicking the rank a gem already has clears it: rank 3 and star 3 send 0, while star 4 sends
    // 4.
    host.setGemRank (gem, star == gem.rank ? 0 : star);
}

//==============================================================================
juce::PopupMenu KeywiseGemComponent::buildRowMenu (int row)
{
    // A row out of range gives an empty menu. Source rows get just the two Show items, because
    // placing, rating and removing act on one directed pair.
    juce::PopupMenu menu;
    const auto* gem = getRowGem (row);

    if (gem == nullptr)
        return menu;

    const auto destination = isDestinationRow (row);
    const auto path = getRowPath (row);

    if (destination)
    {
        menu.addItem (appendItem, "Append Pair to Mix and Lock");
        menu.addItem (insertItem, "Insert Pair After Selected Track and Lock", host.canInsertAfterMixSelection());
        menu.addItem (replaceItem, "Replace Tracklist With Pair and Lock...");
        menu.addSeparator();
    }

    // A missing track can still show the folder it was in. The path is asked by its bytes: a name
    // that is no UTF-8 is held as its file URI, which names no juce::File.
    const auto folderAvailable = isAbsolutePathText (path)
                                 && (statusOfPath (path).isRegularFile || statusOfPath (parentOfPath (path)).isFolder);
    menu.addItem (showInLibraryItem, "Show Track in Library", path.isNotEmpty());
    menu.addItem (showInFolderItem, "Show Track in Folder", folderAvailable);

    if (destination)
    {
        menu.addSeparator();
        menu.addSubMenu ("Personal Rating", buildStarRatingMenu (gem->rank));
        menu.addItem (removeItem, "Remove Saved Gem");
    }

    return menu;
}

std::function<void (int)> KeywiseGemComponent::forGemStillListed (const KeywiseLibrary::SavedGem& gem,
                                                                  std::function<void (const KeywiseLibrary::SavedGem&, int)> action)
{
    // The answer arrives later, when this component may be gone, so the callback holds a
    // SafePointer and its own copies of the gem and the action. An action that captured a plain
    // this is thereby reached only while the component exists.
    juce::Component::SafePointer<KeywiseGemComponent> self (this);

    return [self, gem, action = std::move (action)] (int answer) {
        if (self == nullptr || answer == 0)
            return;

        // The list may have been reloaded while the menu or question was open: act on the Gem as it
        // is listed now, or not at all once it has gone.
        for (auto& listed : self->gems)
            if (samePathKey (listed.sourcePath, gem.sourcePath) && samePathKey (listed.destinationPath, gem.destinationPath))
                return action (listed, answer);
    };
}

void KeywiseGemComponent::showRowMenu (int row)
{
    const auto* gem = getRowGem (row);

    if (gem == nullptr)
        return;

    // Selecting the row first shows which one the menu belongs to, and updates the buttons through
    // selectedRowsChanged.
    table.selectRow (row);
    // The path is taken now and captured by value, because after a reload the same row number may
    // show another track. On a source row it is the source's path, while the gem is the first of
    // that group.
    const auto path = getRowPath (row);

    menuPresenter (buildRowMenu (row), forGemStillListed (*gem, [this, path] (const KeywiseLibrary::SavedGem& listed, int id) {
                       switch (id)
                       {
                           case appendItem: host.placeGemPair (listed, PairPlacement::append); break;
                           case insertItem: host.placeGemPair (listed, PairPlacement::insertAfterSelection); break;
                           case replaceItem: confirmReplaceTracklist (listed); break;
                           case showInLibraryItem: host.showTrackInLibrary (path); break;
                           case showInFolderItem: showTrackInFolder (path); break;
                           case removeItem: host.removeGem (listed); break;
                           default:
                               // Answer 0 does not get here, as forGemStillListed drops it. An
                               // answer of 104 sets rank 4.
                               if (id >= ratingMenuBase && id <= ratingMenuLast)
                                   host.setGemRank (listed, id - ratingMenuBase);
                               break;
                       }
                   }));
}

void KeywiseGemComponent::confirmReplaceTracklist (const KeywiseLibrary::SavedGem& gem)
{
    KeywiseAlertRequest question;
    question.icon = juce::MessageBoxIconType::QuestionIcon;
    question.title = "Replace the Mix tracklist?";
    question.message = "This removes the current tracklist, locks, and exclusions, then places this saved directed pair. "
                       "Both tracks are locked to keep the pair together during generation. Your Mix target, planning "
                       "settings, and audio library are not changed.";
    question.firstButton = "Replace";
    question.secondButton = "Cancel";

    // The gem is looked up again after this second question, as the list may have changed since
    // the menu was answered. Any answer but 1 leaves the tracklist as it is.
    alertPresenter (question, forGemStillListed (gem, [this] (const KeywiseLibrary::SavedGem& listed, int answer) {
                        if (answer == 1)
                            host.placeGemPair (listed, PairPlacement::replaceTracklist);
                    }));
}

juce::String KeywiseGemComponent::getClearQuestionMessage() const
{
    const auto n = (int) gems.size();
    return "Permanently remove all " + juce::String (n) + (n == 1 ? " saved Gem" : " saved Gems")
           + " from Keywise DJ?\n\nAudio files, Library tracks, and Mix tracklists will not be deleted. This cannot be undone.";
}

void KeywiseGemComponent::confirmClearGems()
{
    if (gems.empty())
        return;

    KeywiseAlertRequest question;
    question.icon = juce::MessageBoxIconType::WarningIcon;
    question.title = "Clear all saved Gems?";
    question.message = getClearQuestionMessage();
    question.firstButton = "Clear Gems";
    question.secondButton = "Cancel";

    // This question concerns the whole list, not one gem, so it needs only the check that the
    // component still exists and does not go through forGemStillListed.
    juce::Component::SafePointer<KeywiseGemComponent> self (this);
    alertPresenter (question, [self] (int answer) {
        if (self != nullptr && answer == 1)
            self->host.clearGems();
    });
}

void KeywiseGemComponent::removeSelectedGem()
{
    const auto row = getSelectedRow();

    // Both the Remove button and the delete key end up here, and no question is asked. With no
    // selection getSelectedRow gives -1, which is no destination row, so nothing happens.
    if (isDestinationRow (row))
        host.removeGem (*getRowGem (row));
}

void KeywiseGemComponent::showTrackInFolder (const juce::String& path)
{
    // The desktop's opener shows a folder; it cannot select a file in it. The path is reached by
    // its bytes, so a name that is no UTF-8 is found as well.
    const auto folder = parentOfPath (path);

    // The state on disk is asked again here, since it may have changed while the menu was open. A
    // present file comes first, then a folder that is still there, and otherwise only a status
    // message is shown.
    if (path.isNotEmpty() && statusOfPath (path).isRegularFile)
    {
        PluginExternalLink::openFolderAt (folder);
        host.showStatus ("Showing " + displayFileNameOfPath (path) + " in its folder");
    }
    else if (path.isNotEmpty() && statusOfPath (folder).isFolder)
    {
        PluginExternalLink::openFolderAt (folder);
        host.showStatus ("The saved track is missing; showing its former folder");
    }
    else
    {
        host.showStatus ("The saved track and its former folder are unavailable");
    }
}

//==============================================================================
int KeywiseGemComponent::findRowOfPath (const juce::String& path, int direction)
{
    const auto key = pathKeyFor (path);
    const auto selected = getSelectedRow();

    // A track can stand in several rows, so the selected row wins if it holds this path; otherwise
    // the first match in search order is taken.
    if (selected >= 0 && pathKeyFor (getRowPath (selected)) == key)
        return selected;

    const auto count = (int) rows.size();

    for (int i = 0; i < count; ++i)
    {
        // Going backwards searches from the end: with six rows and the path in rows 1 and 4,
        // direction -1 finds row 4 and direction 1 finds row 1.
        const auto row = direction < 0 ? count - 1 - i : i;

        if (pathKeyFor (getRowPath (row)) == key)
            return row;
    }

    return -1;
}

int KeywiseGemComponent::findPlayableRow (const juce::String& currentPath, int direction, int rowHint)
{
    // A negative hint means the row is unknown and is searched for. A given hint is not replaced
    // by a search: if its row no longer holds currentPath, the result is -1.
    if (rowHint < 0)
        rowHint = findRowOfPath (currentPath, direction);

    if (rowHint < 0 || direction == 0 || ! samePathKey (getRowPath (rowHint), currentPath))
        return -1;

    const auto step = direction < 0 ? -1 : 1;

    // The walk starts beside the current row, passes over rows without audio and does not wrap
    // round. From row 2 going forward, with no audio for row 3, it returns row 4, or -1 once the
    // rows run out.
    for (auto row = rowHint + step; row >= 0 && row < (int) rows.size(); row += step)
    {
        const auto path = getRowPath (row);

        if (path.isNotEmpty() && host.canProvideTrackAudio (path))
            return row;
    }

    return -1;
}

//==============================================================================
juce::var KeywiseGemComponent::getDragSourceDescription (const juce::SparseSet<int>& selected)
{
    // An empty var tells the table not to start a drag, so exactly one row with available audio
    // can be dragged.
    if (selected.size() != 1)
        return {};

    const auto path = getRowPath (selected[0]);

    if (! host.canProvideTrackAudio (path))
        return {};

    return host.getTrackDragDescription (juce::StringArray (path));
}

bool KeywiseGemComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                                juce::StringArray& files, bool& canMoveFiles)
{
    // Moving is ruled out before the host is asked, so it stays off unless the host turns it on.
    canMoveFiles = false;
    return host.prepareExternalTrackDrag (details, files, canMoveFiles);
}
