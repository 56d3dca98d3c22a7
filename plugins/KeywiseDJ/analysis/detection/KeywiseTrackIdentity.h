#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace TagLib
{
class PropertyMap;
}

/** Who and what a track is: artist, title, version, ISRC, MusicBrainz ids and the ids online stores
    give it. Read from the file's tags when the track is analysed and completed from the file name
    where the tags are silent; stored with the track as a small JSON document (version 1) and used
    to search for the track on the web. Lives with the analysis because every detection result
    carries one. A plain value.
*/
struct KeywiseTrackIdentity
{
    juce::String artist;
    juce::String title;
    juce::String trackVersion;
    juce::String isrc;
    juce::String musicBrainzRecordingId;
    juce::String musicBrainzReleaseId;
    /** Provider key (lower-case letters, digits, "-") to id, neither empty; sorted by key. */
    std::map<juce::String, juce::String> providerIds;

    /** Whether any text field or provider id is set; reports leave an identity out otherwise. */
    bool hasAnyField() const;

    /** The version-1 object; every key is written, empty strings included. */
    juce::var toJson() const;

    /** Replaces this identity by the document's. Fails with a sentence in error for another version
        (the identity stays empty) or when "providerIds" is not an object (the text fields stay). */
    bool fromJson (const juce::var& json, juce::String& error);

    /** Fills the fields that are still empty from a file name or path: a leading store number,
        a bracketed or named version, a track-number prefix and "artist - title". */
    void completeFromFileName (const juce::String& fileName);

    /** The id under the name trimmed and lower-cased, or the empty text. */
    juce::String getProviderId (const juce::String& providerName) const;

    /** Stores the cleaned id under the cleaned name; nothing changes when either ends up empty. */
    void setProviderId (const juce::String& providerName, const juce::String& id);

    /** Artist, title and version joined by single spaces, or the file name's stem with "_" read
        as a blank when all three are empty. */
    juce::String getSearchText (const juce::String& fileName) const;

    /** The MusicBrainz page of the recording when the recording id is a well-formed UUID, otherwise
        a MusicBrainz recording search for the search text. */
    juce::String getMusicBrainzUrl (const juce::String& fileName) const;
};

/** The identity from the file's tags (TagLib's property map), completed from its file name. A file
    whose tags cannot be read gives the identity its name gives. */
KeywiseTrackIdentity readTrackIdentityFromTags (const juce::String& filePath);

/** A copy of the identity completed from the file name. */
KeywiseTrackIdentity makeTrackIdentityForFile (const KeywiseTrackIdentity& identity, const juce::String& fileName);

/** The text after the last "/" or "\" without its last "." and what follows. */
juce::String fileNameStem (const juce::String& path);

/** Trimmed, with every tab, CR and LF turned into a blank (runs of blanks stay). */
juce::String normaliseIdentityText (const juce::String& text);

/** For the keys in order, the values stored under the key joined by ", " and trimmed; the first
    non-empty one, or the empty text. */
juce::String firstTagValue (const TagLib::PropertyMap& properties, const juce::StringArray& keys);

/** True for 8-4-4-4-12 hexadecimal digits (either case) and nothing else. */
bool isWellFormedUuid (const juce::String& text);
