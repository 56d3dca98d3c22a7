/*
 * Reduces path texts and collection references to keys that compare byte for byte, and builds set
 * and list operations on them. Most functions go through pathKeyFor, which returns references and
 * already normal paths unchanged and has the rest resolved. The sets hold the keys themselves,
 * while the path lists keep each path as it was given and compare by key. A relative path's key
 * depends on the working folder at the time of the call.
 */
#include "KeywisePathKeys.h"

#include "KeywiseTrackList.h"
#include "KeywiseTrackRecord.h"
#include "PluginCommandLine.h"
#include "PluginPathText.h"

#include <cstring>
#include <string_view>

namespace
{
const char* const collectionReferencePrefix = "kwxcollection:";

// Whether the path already has the normal form, so that it is its own key: no empty, "." or ".."
// part and no trailing separator. Most stored paths have it, and a large selection or view is
// keyed without a copy of each path.
bool isNormalAbsolutePath (const char* path)
{
    if (path[0] != '/')
        return false;

    // The root alone is normal, but the loop would see an empty part after its slash and refuse
    // it.
    if (path[1] == 0)
        return true;

    for (const char* part = path + 1;;)
    {
        const char* end = part;

        while (*end != 0 && *end != '/')
            ++end;

        const auto length = end - part;

        // An empty part covers both doubled and trailing separators: "/a//b" has one between the
        // slashes, "/a/" one after the last slash. Names such as "..." or ".a" pass.
        if (length == 0 || (length == 1 && part[0] == '.') || (length == 2 && part[0] == '.' && part[1] == '.'))
            return false;

        if (*end == 0)
            return true;

        part = end + 1;
    }
}
} // namespace

juce::String pathKeyFor (const juce::String& text)
{
    // Checked first, since a reference does not start with a slash and would otherwise be resolved
    // as a relative path.
    if (text.isEmpty() || text.startsWith (collectionReferencePrefix))
        return text;

    if (text.startsWithChar ('/') && isNormalAbsolutePath (text.toRawUTF8()))
        return text;

    return absolutePathText (text);
}

juce::String absolutePathText (const juce::String& pathText)
{
    // Relative paths are taken below the working folder's own bytes, a file URI by its bytes.
    return resolveCommandLinePath (pathText);
}

std::string pathKeyBytesFor (const juce::String& pathOrReference)
{
    const auto key = pathKeyFor (pathOrReference);
    return isFileUriText (key) ? bytesOfPathText (key) : key.toStdString();
}

bool samePathKey (const juce::String& a, const juce::String& b)
{
    return pathKeyFor (a) == pathKeyFor (b);
}

bool KeywisePathKeyLess::operator() (const juce::String& a, const juce::String& b) const noexcept
{
    // The texts are compared as they stand, without normalising, so callers pass keys. Both
    // branches compare unsigned bytes and thus give one order: "Z" (0x5A) comes before "a" (0x61).
    if (isFileUriText (a) || isFileUriText (b))
        return bytesOfPathText (a) < bytesOfPathText (b);

    return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0;
}

juce::String normalizeContentHash (const juce::String& hash)
{
    auto normal = hash.trim().toLowerCase();

    // Anything but exactly 64 hexadecimal digits gives the empty text, so a caller must not take
    // two empty results for equal content.
    if (normal.length() != 64 || ! normal.containsOnly ("0123456789abcdef"))
        return {};

    return normal;
}

juce::String makeRandomIdentifier()
{
    // juce::Uuid sets the version-4 and variant bits; toString() writes the 32 digits in lower case.
    return juce::Uuid().toString();
}

const juce::String& ungroupedGroupId()
{
    static const juce::String id ("__ungrouped__");
    return id;
}

juce::String makeSharedCollectionFilterId (const juce::String& collectionId)
{
    return "kwx-shared-collection:" + collectionId;
}

juce::String makeSharedGroupFilterId (const juce::String& collectionId, const juce::String& groupId)
{
    return "kwx-shared-group:" + collectionId + ":" + groupId;
}

KeywisePathKeySet makeEmptyPathKeySet (int capacity)
{
    KeywisePathKeySet keys;

    // A negative capacity cast to size_t would ask for an enormous table.
    if (capacity > 0)
        keys.reserve ((size_t) capacity);

    return keys;
}

KeywisePathKeySet makePathKeySet (const juce::StringArray& paths)
{
    auto keys = makeEmptyPathKeySet (paths.size());

    for (const auto& path : paths)
        if (path.isNotEmpty())
            keys.insert (pathKeyFor (path).toStdString());

    return keys;
}

bool insertPathKey (KeywisePathKeySet& keys, const juce::String& pathOrReference)
{
    // The second member of insert's result is false for a key already present: after "/a/b",
    // inserting "/a/./b" returns false.
    return pathOrReference.isNotEmpty() && keys.insert (pathKeyFor (pathOrReference).toStdString()).second;
}

bool containsPathKey (const KeywisePathKeySet& keys, const juce::String& pathOrReference)
{
    // The set must hold keys, as makePathKeySet and insertPathKey store them. A raw "/a/./b" put
    // in directly would not be found, since the lookup asks for "/a/b".
    return pathOrReference.isNotEmpty() && keys.count (pathKeyFor (pathOrReference).toStdString()) > 0;
}

bool addPathIfNewPathKey (juce::StringArray& paths, const juce::String& path)
{
    if (path.isEmpty())
        return false;

    const auto key = pathKeyFor (path);

    // Keys the listed entries anew on each call, so filling a long list this way costs quadratic
    // time.
    for (const auto& existing : paths)
        if (pathKeyFor (existing) == key)
            return false;

    paths.add (path);
    return true;
}

bool removePathsWithPathKey (juce::StringArray& paths, const juce::String& path)
{
    if (path.isEmpty())
        return false;

    const auto key = pathKeyFor (path);
    bool removed = false;

    // Runs backwards because a removal shifts the later entries down, and a forward loop would
    // skip the one after it.
    for (int i = paths.size(); --i >= 0;)
    {
        if (pathKeyFor (paths[i]) == key)
        {
            paths.remove (i);
            removed = true;
        }
    }

    return removed;
}

bool setRatingForPathKeys (KeywiseTrackList& tracks, const KeywisePathKeySet& keys, int rating)
{
    bool changed = false;

    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto reference = tracks[i].getReference();

        // The cheap rating comparison comes before the key lookup, which may have to normalise the
        // path. Tracks that already have the rating are not edited and do not count as changed.
        if (reference.isNotEmpty() && tracks[i].personalRating != rating && containsPathKey (keys, reference))
        {
            tracks.edit (i).personalRating = rating;
            changed = true;
        }
    }

    return changed;
}
