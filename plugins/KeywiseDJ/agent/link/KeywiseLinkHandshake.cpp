/*
 * Builds the two keyed proofs of the handshake and compares byte ranges without an early exit.
 * makeClientProof and makeAgentProof differ only in the label they pass to makeProof, which joins
 * label, challenge and nonce and runs hmacSha256 over them with the secret as key. hmacSha256 in
 * turn hashes twice through sha256. Nothing is kept between calls, so both ends get the same proof
 * from the same secret, challenge and nonce.
 */
#include "KeywiseLinkHandshake.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstring>

namespace
{
constexpr size_t blockSize = 64;

KeywiseLinkHandshake::Digest sha256 (const void* data, size_t size)
{
    KeywiseLinkHandshake::Digest digest {};
    const auto raw = juce::SHA256 (data, size).getRawData();
    std::memcpy (digest.data(), raw.getData(), digest.size());
    return digest;
}

KeywiseLinkHandshake::Digest makeProof (const char* label, const KeywiseLinkSecret& secret,
                                        const KeywiseLinkHandshake::Challenge& challenge,
                                        const KeywiseLinkHandshake::Nonce& nonce)
{
    const auto labelSize = std::strlen (label);
    // The label goes in without its terminating zero: "client" gives 6 + 32 + 32 = 70 bytes,
    // "agent" 69. Both ends have to use this exact order and length, or their proofs differ.
    juce::HeapBlock<uint8_t> message (labelSize + challenge.size() + nonce.size());
    std::memcpy (message.get(), label, labelSize);
    std::memcpy (message.get() + labelSize, challenge.data(), challenge.size());
    std::memcpy (message.get() + labelSize + challenge.size(), nonce.data(), nonce.size());
    return hmacSha256 (secret.data(), KeywiseLinkSecret::size, message.get(), labelSize + challenge.size() + nonce.size());
}
}

KeywiseLinkHandshake::Digest hmacSha256 (const void* key, size_t keySize, const void* message, size_t messageSize)
{
    // The zero fill is part of the result: a 32-byte secret leaves the last 32 bytes zero, as HMAC
    // requires for short keys.
    uint8_t paddedKey[blockSize] {};

    if (keySize > blockSize)
    {
        const auto hashedKey = sha256 (key, keySize);
        std::memcpy (paddedKey, hashedKey.data(), hashedKey.size());
    }
    else if (keySize > 0)
    {
        std::memcpy (paddedKey, key, keySize);
    }

    juce::HeapBlock<uint8_t> inner (blockSize + messageSize);

    for (size_t i = 0; i < blockSize; ++i)
        inner[i] = (uint8_t) (paddedKey[i] ^ 0x36);

    if (messageSize > 0)
        std::memcpy (inner.get() + blockSize, message, messageSize);

    const auto innerDigest = sha256 (inner.get(), blockSize + messageSize);

    uint8_t outer[blockSize + 32];

    for (size_t i = 0; i < blockSize; ++i)
        outer[i] = (uint8_t) (paddedKey[i] ^ 0x5c);

    std::memcpy (outer + blockSize, innerDigest.data(), innerDigest.size());
    const auto digest = sha256 (outer, sizeof (outer));

    ::explicit_bzero (paddedKey, sizeof (paddedKey));
    ::explicit_bzero (inner.get(), blockSize);
    ::explicit_bzero (outer, blockSize);
    return digest;
}

KeywiseLinkHandshake::Digest KeywiseLinkHandshake::makeClientProof (const KeywiseLinkSecret& secret, const Challenge& challenge, const Nonce& nonce)
{
    return makeProof ("client", secret, challenge, nonce);
}

KeywiseLinkHandshake::Digest KeywiseLinkHandshake::makeAgentProof (const KeywiseLinkSecret& secret, const Challenge& challenge, const Nonce& nonce)
{
    // The label has to differ from the client's; otherwise an end without the secret could send
    // the client's own proof back as its answer.
    return makeProof ("agent", secret, challenge, nonce);
}

bool KeywiseLinkHandshake::equalInConstantTime (const uint8_t* a, const uint8_t* b, size_t size) noexcept
{
    // volatile keeps the compiler from turning the loop into an early-exit comparison.
    volatile uint8_t difference = 0;

    // OR keeps every differing bit once it is set, so a later equal byte cannot hide an earlier
    // mismatch.
    for (size_t i = 0; i < size; ++i)
        difference = (uint8_t) (difference | (a[i] ^ b[i]));

    return difference == 0;
}
