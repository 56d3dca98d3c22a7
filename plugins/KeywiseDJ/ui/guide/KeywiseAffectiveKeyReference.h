#pragma once

#include "KeywiseKey.h"

#include <array>

/** The key guide's texts on the character of each of the 84 keys (12 roots x 7 modes), with the
    reference's title and editorial context, read once from the embedded "affectiveKeys_json". The
    resource counts roots from C and modes in church order; entries here are indexed the way the
    application counts keys: root from A times 7 plus the KeywiseKeyMode index. A reference that did
    not load holds no entries and says why in error; the key guide then shows its cards without texts.
*/
struct KeywiseAffectiveKeyReference
{
    static constexpr int entryCount = 12 * KeywiseKeyMode::count;

    struct Entry
    {
        Re3Key key;               // -1/-1 in an empty entry
        juce::String id;          // as read: "c-ionian", "c-sharp-dorian", ...
        juce::String displayRoot; // as read: the flat root name
        juce::String modeName;    // the application's display word, not the resource's spelling
        juce::String description;
    };

    std::array<Entry, entryCount> entries;
    juce::String name, note, provenance;
    juce::String error;
    bool loaded = false;

    /** Reads the resource's bytes (UTF-8 JSON; null or empty reads as missing). The first broken
        rule ends the load with its message in error and no entries. */
    void load (const char* data, int size);

    /** The entry at root x 7 + mode; null unless loaded and the key has root 0..11 and mode 0..6. */
    const Entry* findEntry (const Re3Key& key) const noexcept;

private:
    void fail (const juce::String& message);
};

/** The process's one reference, loaded from the embedded resource on the first call (thread-safe);
    read-only afterwards, from any thread. */
const KeywiseAffectiveKeyReference& getAffectiveKeyReference();
