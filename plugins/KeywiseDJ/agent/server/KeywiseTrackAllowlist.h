#pragma once

// The track files a plug-in may open: the portable id and path of every available track of the
// last snapshot sent to it. A large Library holds a hundred thousand of them, and the list is
// replaced with every snapshot and dropped when the agent stops, so all texts share one buffer:
// building, replacing and releasing it costs a few allocations, not one per track.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

class KeywiseTrackAllowlist
{
public:
    /** Adds a track by its path text; the first path added for an id counts. Call seal before
        looking up. */
    void add (const juce::String& portableId, const juce::String& path);
    /** Orders the ids for lookup. */
    void seal();

    /** The path text allowed for the id, or an empty text. */
    juce::String findPath (const juce::String& portableId) const;

    size_t size() const noexcept { return entries.size(); }
    void clear() noexcept;
    void swap (KeywiseTrackAllowlist& other) noexcept;

private:
    struct Entry
    {
        uint32_t idOffset = 0, idLength = 0, pathOffset = 0, pathLength = 0;
    };

    std::string_view idOf (const Entry& entry) const noexcept { return { texts.data() + entry.idOffset, entry.idLength }; }
    uint32_t append (std::string_view bytes, uint32_t& length);

    std::string texts;          // ids and paths' bytes, one after the other
    std::vector<Entry> entries; // by id after seal
};
