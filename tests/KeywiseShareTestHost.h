#pragma once

// A Mix page as the share page sees it: one open Mix over a small Library, snapshots built as the
// Mix page builds them, and a record of every sharing commit, publication state and status text.
// The page's tests derive from it; the reference cases and the page benchmark use it as it is.

#include "KeywiseMixDocument.h"
#include "KeywiseMixSharePage.h"
#include "KeywisePathKeys.h"
#include "KeywiseTrackRecord.h"

#include <map>
#include <utility>
#include <vector>

/** A level analysis as a finished measurement leaves it, so that the track can be shared. */
inline void setMeasuredLevel (KeywiseTrackRecord& track)
{
    auto& level = track.levelAnalysis;
    level.setSettings (KeywiseLevelAnalysis::getDetectionSettings());
    level.distributionLevelDb = -12.0;
    level.lowerPercentileLevelDb = -17.0;
    level.upperPercentileLevelDb = -8.0;
    level.integratedLufs = -9.0;
    level.momentaryMeasurementCount = 100;
}

struct KeywiseShareTestHost : KeywiseMixSharePage::Host
{
    explicit KeywiseShareTestHost (PluginLookAndFeelManager& managerToUse) : manager (managerToUse)
    {
        document.name = "Friday Warm-Up";
    }

    PluginLookAndFeelManager& getLookAndFeelManager() override { return manager; }
    juce::String getActiveMixId() override { return activeMixId; }
    const KeywiseMixDocument& getMixDocument() override { return document; }

    const KeywiseTrackRecord* getSlotTrack (int row) override
    {
        if (row < 0 || row >= (int) document.slots.size())
            return nullptr;

        const auto found = index.find (pathKeyFor (document.slots[(size_t) row].path));
        return found == index.end() ? nullptr : &library[(size_t) found->second];
    }

    KeywiseMixShare::SnapshotResult buildShareSnapshot (const KeywiseMixSharing& sharing) override
    {
        auto copy = document;
        copy.sharing = sharing;
        return KeywiseMixShare::buildSnapshot (copy, library, index, {});
    }

    void setMixSharing (const KeywiseMixSharing& sharing) override
    {
        if (sharing == document.sharing)
            return;

        document.sharing = sharing;
        undoNames.add ("Edit Mix Sharing Details");
    }

    void setMixPublication (const juce::String& mixId, const KeywiseMixPublicationState& state) override
    {
        publications.push_back ({ mixId, state });

        if (mixId == activeMixId)
            document.sharing.publication = state;
    }

    void closeSharePage() override { ++closeRequests; }
    void showStatus (const juce::String& text) override { statuses.add (text); }

    /** A Library track with tags and a file name, added to the Library and as the Mix's next slot. */
    KeywiseTrackRecord& addTrack (const juce::String& artist, const juce::String& title, const juce::String& key, double bpm)
    {
        KeywiseTrackRecord track;
        track.path = "/music/" + artist + " - " + title + ".wav";
        track.fileName = artist + " - " + title + ".wav";
        track.identity.artist = artist;
        track.identity.title = title;
        track.startKey = track.endKey = track.key = key;
        track.bpm = bpm;
        track.durationSeconds = 300.0;
        setMeasuredLevel (track);

        index[pathKeyFor (track.getReference())] = (int) library.size();
        KeywiseMixPlanner::Slot slot;
        slot.path = track.getReference();
        document.slots.push_back (slot);
        library.push_back (std::move (track));
        return library.back();
    }

    void addThreeTracks()
    {
        addTrack ("Aurora Lane", "Night Signal", "A aeolian", 122.0);
        addTrack ("Mira Voss", "Copper Skies", "E aeolian", 123.5);
        addTrack ("The Quiet Hours", "Lantern", "G ionian", 124.0);
    }

    PluginLookAndFeelManager& manager;
    juce::String activeMixId = "mix-friday";
    KeywiseMixDocument document;
    std::vector<KeywiseTrackRecord> library;
    std::map<juce::String, int> index;

    juce::StringArray undoNames, statuses;
    std::vector<std::pair<juce::String, KeywiseMixPublicationState>> publications;
    int closeRequests = 0;
};
