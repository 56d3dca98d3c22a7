#pragma once

// The demonstration Library of the Library page's screenshots and checks: twelve tracks written
// through the Library store, their audio (short silent WAV files) beside the database. One track's
// analysis failed, one file is missing, one waits in the queue, one has a manual BPM correction and
// one belongs to a shared collection; the local tracks are spread over two groups.

#include <juce_core/juce_core.h>

struct KeywiseLibraryPageFixture
{
    static constexpr int trackCount = 12;

    // Writes the database and audio into the folder (made when missing); an error text, or empty.
    static juce::String write (const juce::File& folder, const juce::File& databaseFile);

    // A stereo 16-bit WAV file of silence at 44.1 kHz; an error text, or empty.
    static juce::String writeSilence (const juce::File& file, int samples);
};
