#pragma once

// The two JSON forms in which a track leaves the database: the metadata track object, a complete
// private copy of a local track for the Library Metadata backup and the listing tool, and the
// collection track object, a portable copy without path, rating, file facts or manual correction
// as such, for portable collections and the stored tracks of imported collections. Both share one
// block of analysis fields. Writers never fail; readers stop at the first problem with one
// sentence that names the track by its 1-based place in the "tracks" array.

#include "KeywiseLibrary.h"

juce::var writeMetadataTrackJson (const KeywiseTrackRecord& track);
juce::var writeCollectionTrackJson (const juce::String& collectionTrackId, const KeywiseTrackRecord& track);

/** The audio facts, the active key result, every profile's results, the analysis documents and BPM. */
void writeTrackAnalysisJson (juce::DynamicObject& object, const KeywiseTrackRecord& track);
/** The ten key fields of a result, under the names of the active key fields. */
void writeKeyResultFields (juce::DynamicObject& object, const KeywiseKeyProfileResult& result);
juce::var writeKeyProfileResultJson (const KeywiseKeyProfileResult& result);

/** index is 0-based; the sentences name index + 1. The record should be default-constructed. */
bool readMetadataTrackJson (const juce::var& json, int index, KeywiseTrackRecord& track, juce::String& error);
bool readCollectionTrackJson (const juce::var& json, int index, KeywiseLibrary::CollectionTrack& track, juce::String& error);

/** Reads into the track; its key profile must already be set (the active key result takes it). */
bool readTrackAnalysisJson (const juce::var& json, int index, KeywiseTrackRecord& track, juce::String& error);
bool readKeyProfileResultJson (const juce::var& json, int index, KeywiseKeyProfileResult& result, juce::String& error);
void readKeyResultFields (const juce::var& json, KeywiseKeyProfileResult& result);

/** The text after the last "/" or "\" (all of it when there is none). */
juce::String displayFileNameFor (const juce::String& fileNameOrPath);

/** A missing, null or undefined member gives the default; anything else is converted as a JSON
    value converts (numbers to their text, text to its leading number, booleans to 1 and 0,
    fractions dropped for integers). */
juce::String readJsonText (const juce::var& object, const juce::Identifier& key);
int readJsonInt (const juce::var& object, const juce::Identifier& key, int defaultValue = 0);
juce::int64 readJsonInt64 (const juce::var& object, const juce::Identifier& key);
double readJsonDouble (const juce::var& object, const juce::Identifier& key);
