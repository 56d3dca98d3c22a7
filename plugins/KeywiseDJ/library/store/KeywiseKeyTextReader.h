#pragma once

// Tracks' start and end keys as the record reads them (an empty end key is the start key), for a
// pass over a whole Library: it repeats a few dozen key texts, and each is parsed once, then found
// again by its bytes. The tracks read must outlive the reader.

#include "KeywiseTrackRecord.h"

#include <string_view>
#include <unordered_map>

class KeywiseKeyTextReader
{
public:
    Re3Key startKeyOf (const KeywiseTrackRecord& track)
    {
        return track.startKey.isNotEmpty() ? read (track.startKey) : track.getStartKey();
    }

    Re3Key endKeyOf (const KeywiseTrackRecord& track, const Re3Key& startKey)
    {
        return track.endKey.isNotEmpty() ? read (track.endKey) : startKey;
    }

private:
    Re3Key read (const juce::String& text)
    {
        const std::string_view bytes (text.toRawUTF8());
        auto found = keys.find (bytes);

        if (found == keys.end())
            found = keys.emplace (bytes, Re3Key::fromText (text)).first;

        return found->second;
    }

    std::unordered_map<std::string_view, Re3Key> keys;
};
