/*
 * Turns an icon token such as "<play>" into the single character that draws it in the embedded
 * icon face. The token list is the one source: the first lookup copies it into a hash map, and
 * later lookups read that map. Both are function-local statics built on first use, so a lookup
 * made while other globals are still being set up finds them ready.
 */
#include "PluginIconTokens.h"

#include <unordered_map>

namespace
{
struct StringHash
{
    size_t operator() (const juce::String& text) const noexcept { return (size_t) text.hash(); }
};

using TokenMap = std::unordered_map<juce::String, juce::juce_wchar, StringHash>;

const TokenMap& getTokenMap()
{
    static const TokenMap map = [] {
        TokenMap built;

        // emplace keeps the first entry for a key, so a token repeated further down the list would
        // have no effect.
        for (auto& entry : getIconTokens())
            built.emplace (entry.token, entry.codePoint);

        return built;
    }();

    return map;
}
} // namespace

const std::vector<PluginIconToken>& getIconTokens()
{
    // Code points of the embedded icon face. "<reset>"/"<restart>" and "<next>"/"<optimize>"
    // share a glyph on purpose.
    static const std::vector<PluginIconToken> tokens {
        { "<edit>", 0xe3c9 },
        { "<settings>", 0xe8b8 },
        { "<reset>", 0xf053 },
        { "<open>", 0xeaf3 },
        { "<close>", 0xe5cd },
        { "<play>", 0xe037 },
        { "<pause>", 0xe034 },
        { "<stop>", 0xe047 },
        { "<back>", 0xe5c4 },
        { "<next>", 0xe5c8 },
        { "<optimize>", 0xe5c8 },
        { "<export>", 0xe2c4 },
        { "<link>", 0xe157 },
        { "<link_off>", 0xe16f },
        { "<sync>", 0xe627 },
        { "<sync_disabled>", 0xe628 },
        { "<check_box>", 0xe834 },
        { "<check_box_outline_blank>", 0xe835 },
        { "<timer>", 0xe425 },
        { "<last_page>", 0xe5dd },
        { "<restart>", 0xf053 },
        { "<flash_on>", 0xe3e7 },
        { "<flash_off>", 0xe3e6 },
        { "<layers>", 0xe53b },
        { "<layers_clear>", 0xe53c },
        { "<tune>", 0xe429 },
        { "<graphic_eq>", 0xe1b8 },
        { "<fullscreen>", 0xe5d0 },
        { "<fullscreen_exit>", 0xe5d1 },
        { "<expand_less>", 0xe5cf },
        { "<expand_more>", 0xe5ce },
        { "<lock>", 0xe897 },
        { "<lock_open>", 0xe898 },
        { "<visibility>", 0xe8f4 },
        { "<search>", 0xe8b6 },
    };

    return tokens;
}

juce::String resolveIconToken (const juce::String& text)
{
    auto& map = getTokenMap();
    auto found = map.find (text);
    // "<play>" gives the one character 0xe037, while "Play" or "<play> now" misses the map and
    // comes back as it was, so ordinary captions can pass through here.
    return found != map.end() ? juce::String::charToString (found->second) : text;
}
