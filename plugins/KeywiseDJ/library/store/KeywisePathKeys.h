#pragma once

// The texts by which the Library points at a track: the path key under which two spellings of one
// file meet, the portable reference of a shared-collection track, the group-filter ids, the normal
// form of a content hash, and the path-key sets and path lists built on them. Linux file systems
// are case-sensitive, so a local path's key is its normalised full path with its letter case kept.

#include <juce_core/juce_core.h>

#include <string>
#include <unordered_set>
#include <vector>

struct KeywiseTrackRecord;
class KeywiseTrackList;

/** A "kwxcollection:" reference unchanged (exact prefix); any other text read as a file path, made
    absolute against the current folder and normalised ("." and ".." resolved, doubled and trailing
    separators dropped). The empty text gives the empty key. */
juce::String pathKeyFor (const juce::String& pathOrReference);

/** The bytes the path key names (a "kwxcollection:" reference's own UTF-8), in the order of the
    Library's path index. */
std::string pathKeyBytesFor (const juce::String& pathOrReference);

/** The path text made absolute against the current folder (a file URI is absolute) and
    normalised as pathKeyFor does. */
juce::String absolutePathText (const juce::String& pathText);

bool samePathKey (const juce::String& a, const juce::String& b);

/** The hash trimmed and lower-cased when it is 64 hexadecimal digits, else the empty text. */
juce::String normalizeContentHash (const juce::String& hash);

/** A new random identifier: 32 lower-case hexadecimal digits (a version-4 UUID without dashes). */
juce::String makeRandomIdentifier();

/** "__ungrouped__": local tracks without a Library group. */
const juce::String& ungroupedGroupId();

/** "kwx-shared-collection:" + collection id. */
juce::String makeSharedCollectionFilterId (const juce::String& collectionId);

/** "kwx-shared-group:" + collection id + ":" + group id. */
juce::String makeSharedGroupFilterId (const juce::String& collectionId, const juce::String& groupId);

/** Orders path keys (path texts) by the bytes they name, as the Library's "order by path" does; a
    file URI stands for its bytes. */
struct KeywisePathKeyLess
{
    bool operator() (const juce::String& a, const juce::String& b) const noexcept;
};

/** Path keys held as their texts' UTF-8: a path text is the one form of its bytes, so membership is
    exact byte equality of the paths. */
using KeywisePathKeySet = std::unordered_set<std::string>;

KeywisePathKeySet makeEmptyPathKeySet (int capacity);

/** The keys of the paths; empty paths are skipped. */
KeywisePathKeySet makePathKeySet (const juce::StringArray& paths);

/** Inserts the key of a non-empty reference; true when it was not there yet. */
bool insertPathKey (KeywisePathKeySet& keys, const juce::String& pathOrReference);

/** Whether the key of a non-empty reference is in the set. */
bool containsPathKey (const KeywisePathKeySet& keys, const juce::String& pathOrReference);

/** Appends the path unless it is empty or a listed entry has its path key; true when appended. */
bool addPathIfNewPathKey (juce::StringArray& paths, const juce::String& path);

/** Removes every entry with the path's key, last to first; true when any went. */
bool removePathsWithPathKey (juce::StringArray& paths, const juce::String& path);

/** Gives every track whose non-empty portable reference has its key in the set the rating; true
    when any track changed. */
bool setRatingForPathKeys (KeywiseTrackList& tracks, const KeywisePathKeySet& keys, int rating);
