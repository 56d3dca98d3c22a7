#include "KeywiseTrackAllowlist.h"

#include "PluginPathText.h"

#include <algorithm>

uint32_t KeywiseTrackAllowlist::append (std::string_view bytes, uint32_t& length)
{
    const auto offset = (uint32_t) texts.size();
    texts.append (bytes.data(), bytes.size());
    length = (uint32_t) bytes.size();
    return offset;
}

void KeywiseTrackAllowlist::add (const juce::String& portableId, const juce::String& path)
{
    Entry entry;
    entry.idOffset = append (bytesOfText (portableId), entry.idLength);
    // The path's own bytes, so that every form of one path text finds the same file.
    entry.pathOffset = append (bytesOfPathText (path), entry.pathLength);
    entries.push_back (entry);
}

void KeywiseTrackAllowlist::seal()
{
    // Stable, so that of one id added twice the first stays in front and is the one found.
    std::stable_sort (entries.begin(), entries.end(), [this] (const Entry& a, const Entry& b) { return idOf (a) < idOf (b); });
}

juce::String KeywiseTrackAllowlist::findPath (const juce::String& portableId) const
{
    const auto wanted = bytesOfText (portableId);
    const auto found = std::lower_bound (entries.begin(), entries.end(), wanted,
                                         [this] (const Entry& entry, std::string_view id) { return idOf (entry) < id; });

    if (found == entries.end() || idOf (*found) != wanted)
        return {};

    return pathTextOfBytes ({ texts.data() + found->pathOffset, found->pathLength });
}

void KeywiseTrackAllowlist::clear() noexcept
{
    texts = {};
    entries = {};
}

void KeywiseTrackAllowlist::swap (KeywiseTrackAllowlist& other) noexcept
{
    texts.swap (other.texts);
    entries.swap (other.entries);
}
