#pragma once

// The proofs by which both ends of a link show that they hold the same secret before any protocol
// message is exchanged. The accepting end (the application) sends a random challenge A; the
// connecting end (a plug-in) answers with its own random nonce C and HMAC-SHA256(key, "client" + A
// + C); the accepting end answers HMAC-SHA256(key, "agent" + A + C). Both sides compare in
// constant time. Fresh random values on both sides keep a recorded exchange from being replayed.

#include "KeywiseLinkSecret.h"

#include <array>
#include <cstdint>

struct KeywiseLinkHandshake
{
    static constexpr size_t challengeSize = 32;
    static constexpr size_t nonceSize = 32;
    static constexpr size_t proofSize = 32;

    /** The client's first frame: nonce, then its proof. */
    static constexpr size_t clientFrameSize = nonceSize + proofSize;

    /** How long each side waits for the other's handshake frame. */
    static constexpr int defaultTimeoutMs = 5000;

    using Digest = std::array<uint8_t, 32>;
    using Challenge = std::array<uint8_t, challengeSize>;
    using Nonce = std::array<uint8_t, nonceSize>;

    static Digest makeClientProof (const KeywiseLinkSecret& secret, const Challenge& challenge, const Nonce& nonce);
    static Digest makeAgentProof (const KeywiseLinkSecret& secret, const Challenge& challenge, const Nonce& nonce);

    /** True when both ranges hold the same bytes; the time taken does not depend on where they differ. */
    static bool equalInConstantTime (const uint8_t* a, const uint8_t* b, size_t size) noexcept;
};

/** HMAC-SHA256 of RFC 2104 over JUCE's SHA-256; keys longer than the 64-byte block are hashed first. */
KeywiseLinkHandshake::Digest hmacSha256 (const void* key, size_t keySize, const void* message, size_t messageSize);
