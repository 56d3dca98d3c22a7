#pragma once

// Audio files whose headers claim more than they hold, as a cut download leaves them: a PCM WAV
// whose header is written by hand (any claimed length, any amount of data), and a whole FLAC file
// to cut.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>

namespace KeywiseClaimingAudio
{
inline void appendLittleEndian (juce::MemoryOutputStream& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char) (value >> (8 * i)));
}

/** A 44-byte PCM WAV header claiming claimedFrames, then data of a 440 Hz tone until the file has
    totalBytes (at least the header). */
inline juce::MemoryBlock makeWav (int channels, int bits, uint64_t claimedFrames, size_t totalBytes, int rate = 44100)
{
    const auto blockAlign = (uint32_t) (channels * bits / 8);
    const auto dataBytes = (uint32_t) std::min<uint64_t> (claimedFrames * blockAlign, 0xffffffffu - 36u);
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    appendLittleEndian (out, 36u + dataBytes, 4);
    out.write ("WAVEfmt ", 8);
    appendLittleEndian (out, 16, 4);
    appendLittleEndian (out, 1, 2); // PCM
    appendLittleEndian (out, (uint32_t) channels, 2);
    appendLittleEndian (out, (uint32_t) rate, 4);
    appendLittleEndian (out, (uint32_t) rate * blockAlign, 4);
    appendLittleEndian (out, blockAlign, 2);
    appendLittleEndian (out, (uint32_t) bits, 2);
    out.write ("data", 4);
    appendLittleEndian (out, dataBytes, 4);

    for (uint32_t frame = 0; out.getDataSize() < totalBytes; ++frame)
    {
        const auto value = 0.3 * std::sin (2.0 * 3.141592653589793 * 440.0 * frame / rate);

        for (int channel = 0; channel < channels && out.getDataSize() < totalBytes; ++channel)
        {
            if (bits == 8)
                out.writeByte ((char) (uint8_t) (128 + (int) (127.0 * value)));
            else
                appendLittleEndian (out, (uint32_t) (int16_t) (32767.0 * value), 2);
        }
    }

    juce::MemoryBlock block (out.getData(), std::min (out.getDataSize(), totalBytes));
    return block;
}

/** A FLAC file of a few seconds of a tone with some noise, as the program's own writer writes it. */
inline juce::MemoryBlock makeFlac (double seconds, int rate = 44100)
{
    const auto frames = (int) (seconds * rate);
    juce::AudioBuffer<float> audio (2, frames);
    juce::Random noise (7);

    for (int n = 0; n < frames; ++n)
        for (int channel = 0; channel < 2; ++channel)
            audio.setSample (channel, n, (float) (0.3 * std::sin (2.0 * 3.141592653589793 * 220.0 * (channel + 1) * n / rate) + 0.05 * (noise.nextFloat() - 0.5f)));

    juce::MemoryBlock bytes;
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, 2, 16, {}, 0));

        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, frames))
            return {};
    }

    return bytes;
}
} // namespace KeywiseClaimingAudio
