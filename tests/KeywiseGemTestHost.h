/*
 * Requests such as auditioning, ranking or removing append their arguments to public containers,
 * in call order, so a test can drive the page and then compare. The answers the page gets back
 * come from fields a test sets beforehand: unplayable, playingPath and canInsert. The
 * look-and-feel manager is held by reference and must outlive the host. makeTestGem supplies
 * matching input, and its destination path is what placements, ranks and removals are recorded
 * under.
 */
#pragma once

// A Gems page host that records what the page asks of it and answers the audio questions from a
// set of unplayable paths. The page's tests look at the records; the page benchmark uses it as it is.

#include "KeywiseGemComponent.h"
#include "PluginLookAndFeelManager.h"

#include <set>
#include <utility>
#include <vector>

struct KeywiseRecordingGemHost : KeywiseGemComponent::Host
{
    explicit KeywiseRecordingGemHost (PluginLookAndFeelManager& managerToUse) : manager (managerToUse) {}

    PluginLookAndFeelManager& getLookAndFeelManager() override { return manager; }
    void showStatus (const juce::String& text) override { statuses.add (text); }
    void auditionTrack (const juce::String& path, int row) override { auditioned.push_back ({ path, row }); }
    bool isAuditioningTrack (const juce::String& path) override { return path == playingPath; }
    // An empty path is refused before the set is consulted. Any other path counts as playable
    // until a test lists it.
    bool canProvideTrackAudio (const juce::String& path) const override { return path.isNotEmpty() && unplayable.count (path) == 0; }

    juce::var getTrackDragDescription (const juce::StringArray& paths) const override
    {
        // The override is const, so the record has to be mutable. Successive calls append to one
        // flat list without a mark between them.
        describedPaths.addArray (paths);
        return paths.joinIntoString ("\n");
    }

    bool prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray& files, bool&) override
    {
        // Only a path is handed over; no file is created, and the bool argument keeps the caller's
        // value.
        files.add ("/staged.wav");
        return true;
    }

    void showTrackInLibrary (const juce::String& path) override { shownInLibrary.add (path); }
    void placeGemPair (const KeywiseLibrary::SavedGem& gem, KeywiseGemComponent::PairPlacement placement) override
    {
        placements.push_back ({ gem.destinationPath, placement });
    }
    bool canInsertAfterMixSelection() override { return canInsert; }
    void setGemRank (const KeywiseLibrary::SavedGem& gem, int rank) override { ranks.push_back ({ gem.destinationPath, rank }); }
    void removeGem (const KeywiseLibrary::SavedGem& gem) override { removed.add (gem.destinationPath); }
    void clearGems() override { ++clears; }

    PluginLookAndFeelManager& manager;
    std::set<juce::String> unplayable;
    juce::String playingPath;
    bool canInsert = false;

    juce::StringArray statuses, shownInLibrary, removed;
    mutable juce::StringArray describedPaths;
    std::vector<std::pair<juce::String, int>> auditioned, ranks;
    std::vector<std::pair<juce::String, KeywiseGemComponent::PairPlacement>> placements;
    int clears = 0;
};

// A saved Gem between two tracks of a folder, created at the given time.
inline KeywiseLibrary::SavedGem makeTestGem (const juce::String& folder, const juce::String& source, const juce::String& destination,
                                             int rank = 0, juce::int64 createdTimeMs = 1700000000000)
{
    KeywiseLibrary::SavedGem gem;
    // The slash is added here, so pass the folder without one at its end: "/m" and "a.wav" give
    // "/m/a.wav".
    gem.sourcePath = folder + "/" + source;
    gem.destinationPath = folder + "/" + destination;
    gem.sourceFileName = source;
    gem.destinationFileName = destination;
    gem.keyProfileId = "ecma418";
    gem.transitionSummary = "Perfect fifth up";
    gem.rank = rank;
    gem.createdTimeMs = createdTimeMs;
    return gem;
}
