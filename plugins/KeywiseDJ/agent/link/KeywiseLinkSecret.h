#pragma once

// The key that the application and its plug-ins share to prove that both run for the same user:
// 32 random bytes kept as 64 lower-case hexadecimal digits in the file "library-agent-secret" of
// the application-data folder, which only its owner may read. The key never travels on the link;
// the handshake (KeywiseLinkHandshake) proves knowledge of it.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

class KeywiseLinkSecret
{
public:
    static constexpr size_t size = 32;

    KeywiseLinkSecret() = default;
    KeywiseLinkSecret (const KeywiseLinkSecret&) = default;
    KeywiseLinkSecret& operator= (const KeywiseLinkSecret&) = default;
    ~KeywiseLinkSecret();

    /** False for the default key, which no handshake accepts. */
    bool isSet() const noexcept { return set; }
    const uint8_t* data() const noexcept { return bytes.data(); }

    bool operator== (const KeywiseLinkSecret& other) const noexcept;
    bool operator!= (const KeywiseLinkSecret& other) const noexcept { return ! operator== (other); }

    /** A fresh key from the kernel's random source; false when it has none to give. */
    static bool generate (KeywiseLinkSecret& secret);

    /** Exactly 64 lower-case hexadecimal digits; false and unchanged otherwise. */
    static bool fromHexText (const juce::String& text, KeywiseLinkSecret& secret);
    juce::String toHexText() const;

    /** The application-data folder's "library-agent-secret". */
    static juce::File getDefaultFile();

    /** Reads the key from a file that belongs to this user and that no one else may read or
        change. Returns the error sentence, empty on success (the key is set only then). */
    static juce::String readFile (const juce::File& file, KeywiseLinkSecret& secret);

    /** As readFile, but a missing file is first written with a new key, through a temporary file
        beside it (mode 0600) that is linked into place only when no other process won the race. */
    static juce::String readOrCreateFile (const juce::File& file, KeywiseLinkSecret& secret);

    /** As readFile; missing tells whether the error is only that the file does not exist (yet). */
    static juce::String readFile (const juce::File& file, KeywiseLinkSecret& secret, bool& missing);

private:
    std::array<uint8_t, size> bytes {};
    bool set = false;
};

/** Why files of the folder cannot be trusted to be this user's own: other users may write it (and
    it is not a sticky folder of this user). Empty when they can be. */
juce::String describeUnsafeFolder (const juce::File& folder);

/** Fills the bytes from getrandom; false when the kernel could not provide them. */
bool fillWithRandomBytes (uint8_t* destination, size_t count);
