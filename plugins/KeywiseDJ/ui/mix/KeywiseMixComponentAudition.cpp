// Playing a Mix row through the host's track player at the tempo the Mix plays it, stepping to
// the neighbouring playable row, and showing a row's file in the file browser. The player, the
// file access and the status line are the host's; these decide which file, rate and row.

#include "KeywiseMixComponent.h"

#include "PluginExternalLink.h"
#include "PluginPathText.h"

#include <cmath>
#include <limits>

namespace
{
// A shared-collection track carries metadata for planning only.
bool hasLocalAudio (const KeywiseTrackRecord* track)
{
    return track != nullptr && ! track->isSharedCollectionTrack() && track->path.isNotEmpty();
}

const juce::String sharedTrackText ("This shared track has metadata for planning, but no local audio file");

bool sameRate (double a, double b)
{
    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<double>::min()
           || difference <= std::numeric_limits<double>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}
} // namespace

void KeywiseMixComponent::auditionRow (int row)
{
    const auto* track = findTrackAtRow (row);

    if (track == nullptr)
        return;

    if (hasLocalAudio (track) && host.canProvideTrackAudio (track->path))
    {
        mixTable.selectRow (row);
        host.auditionTrack (track->path, getTrackBpmMatch (*track).playbackRate, row);
    }
    else if (track->isSharedCollectionTrack())
    {
        host.showStatus (sharedTrackText);
    }
}

bool KeywiseMixComponent::isRowAuditioning (int row)
{
    const auto* track = findTrackAtRow (row);
    return hasLocalAudio (track) && host.isAuditioningTrack (track->path, getTrackBpmMatch (*track).playbackRate);
}

bool KeywiseMixComponent::matchesAuditionAtRow (const juce::String& file, double rate, int row) const
{
    const auto* track = findTrackAtRow (row);
    return hasLocalAudio (track) && samePathKey (track->path, file) && sameRate (getTrackBpmMatch (*track).playbackRate, rate);
}

int KeywiseMixComponent::findAdjacentPlayableRow (const juce::String& path, double playbackRate, int direction, int rowHint) const
{
    const auto slotCount = (int) document.slots.size();
    auto start = rowHint;

    if (start < 0)
    {
        if (const auto first = mixTable.getSelectedRows(); ! first.isEmpty() && matchesAuditionAtRow (path, playbackRate, first[0]))
        {
            start = first[0];
        }
        else
        {
            for (int i = 0; i < slotCount && start < 0; ++i)
            {
                const auto row = direction >= 0 ? i : slotCount - 1 - i;

                if (matchesAuditionAtRow (path, playbackRate, row))
                    start = row;
            }

            if (start < 0)
                return -1;
        }
    }

    const auto* startTrack = findTrackAtRow (start);

    if (direction == 0 || startTrack == nullptr || ! samePathKey (startTrack->getReference(), path))
        return -1;

    const auto step = direction < 0 ? -1 : 1;

    for (auto row = start + step; row >= 0 && row < slotCount; row += step)
        if (const auto* track = findTrackAtRow (row); hasLocalAudio (track) && host.canProvideTrackAudio (track->path))
            return row;

    return -1;
}

void KeywiseMixComponent::showRowInFolder (int row)
{
    if (row < 0 || (size_t) row >= document.slots.size())
        return;

    const auto* track = findTrackAtRow (row);
    auto path = document.slots[(size_t) row].path;

    if (track != nullptr)
    {
        if (track->isSharedCollectionTrack())
        {
            host.showStatus (sharedTrackText);
            return;
        }

        path = track->path;
    }

    // Only an absolute path names a file: a reference such as "kwxcollection:..." that is not in
    // the Library would otherwise be resolved against the working folder. The file and its folder
    // are looked at by their bytes; the opener takes the folder's path text (its URI when the
    // path is no UTF-8).
    if (! isAbsolutePathText (path))
    {
        host.showStatus ("Audio file and its last known folder are unavailable");
        return;
    }

    const auto file = statusOfPath (path);
    const auto folderPath = parentOfPath (path);

    // The desktop's opener shows folders, not a file inside one: the file's folder stands for it.
    // Opened with the folder as its one argument, never through a shell.
    if (file.exists() && ! file.isFolder)
        host.showStatus (PluginExternalLink::openFolderAt (folderPath) ? "Showing " + displayFileNameOfPath (path)
                                                                       : "Could not open the file browser for " + displayFileNameOfPath (path));
    else if (statusOfPath (folderPath).isFolder)
        host.showStatus (PluginExternalLink::openFolderAt (folderPath) ? juce::String ("Audio file is unavailable; showing its last known folder")
                                                                       : "Could not open the file browser for " + displayFileNameOfPath (folderPath));
    else
        host.showStatus ("Audio file and its last known folder are unavailable");
}
