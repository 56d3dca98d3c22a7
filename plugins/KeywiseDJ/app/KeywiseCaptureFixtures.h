#pragma once

// The demonstration Library and Mixes of a capture run: ten short silent tracks with tags, two
// groups, ratings, a tempo correction, four saved Gems, the Mix "Late Night Arc" and three
// generated demo Mixes with their share files, all written into the capture state folder (the
// application-data folder in capture mode), never into the DJ's own Library. A run of Library
// page views only gets the Library page's twelve-track demonstration Library instead.

#include "KeywiseTrackRecord.h"

#include <vector>

class KeywiseCaptureFixtures
{
public:
    struct Track
    {
        const char* folder;
        const char* fileName;
        const char* artist;
        const char* title;
        const char* version;
        const char* groupId;
        const char* key;
        const char* keycode;
        const char* endKey;
        const char* endKeycode;
        double durationSeconds;
        double bpm;
        double manualBpm; // 0: none
        double levelDb;
        double lufs;
        int rating;
        int keyAccuracyPercent;
        int bpmAccuracyPercent;
    };

    static const std::vector<Track>& getTracks();

    // Fills the capture state folder; false with the sentence that says what failed.
    static bool buildCaptureLibrary (juce::String& error);

    static bool writeCaptureAudioFile (const juce::File& file, juce::String& error);
    static bool writeCaptureTags (const juce::File& file, const Track& fixture, juce::String& error);
    static KeywiseTrackRecord makeCaptureTrackRecord (const juce::File& file, const Track& fixture, int index);
    static bool saveCaptureGems (const juce::File& databaseFile, const std::vector<KeywiseTrackRecord>& records, juce::String& error);
    static bool createCaptureMixes (const std::vector<KeywiseTrackRecord>& records, juce::String& error);

    // The demo Mix a share view asks for: "general-purpose" for any view naming "share", then
    // "parallel-intervals" or "steady-harmony" when named; the last matching view decides.
    static juce::String selectedShareStrategy (const juce::StringArray& arguments);
};
