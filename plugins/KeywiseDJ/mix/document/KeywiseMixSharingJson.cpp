/*
 * Turns the sharing data of a Mix into JSON values and back. Writing leaves out empty texts, empty
 * overrides and an empty publication record, and reading accepts their absence. Each reader fills
 * a local value, checks it and moves it to the caller only at the end, and the first violation
 * ends the read with its sentence. Overrides come in through setTrackDisplayOverride, so they get
 * the same trimming and keying as those set at run time.
 */
#include "KeywiseMixSharingJson.h"

#include "KeywiseMixJsonValues.h"

namespace
{
constexpr int maximumUrlLength = 2048;

// containsOnly also holds for an empty text, so the length bounds do the refusing there: 20 to 64
// characters pass, 19 or 65 do not.
bool isPublicationId (const juce::String& id)
{
    return id.length() >= 20 && id.length() <= 64
           && id.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-");
}

bool isContentHash (const juce::String& hash)
{
    return hash.length() == 64 && hash.containsOnly ("0123456789abcdefABCDEF");
}

bool isPublicationUrl (const juce::String& url)
{
    return url.length() <= maximumUrlLength && ! url.containsAnyOf (" \t\r\n")
           && (url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("http://"));
}
} // namespace

juce::var writeTrackDisplayOverride (const juce::String& key, const KeywiseTrackDisplayOverride& displayOverride)
{
    // The object starts with no owner; the var built at the end takes the reference that keeps it
    // alive and later frees it.
    auto* object = new juce::DynamicObject();
    // The track's reference in the form every other track reference of the document takes: a
    // path that is no UTF-8 as its URI, which reads back to the same bytes.
    object->setProperty ("reference", writeMixJsonPath (key));

    if (displayOverride.artist.isNotEmpty())
        object->setProperty ("artist", displayOverride.artist);

    if (displayOverride.title.isNotEmpty())
        object->setProperty ("title", displayOverride.title);

    return juce::var (object);
}

juce::var writeMixPublication (const KeywiseMixPublicationState& publication)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", publication.id);
    object->setProperty ("url", publication.url);
    object->setProperty ("serviceUrl", publication.serviceUrl);
    object->setProperty ("contentHash", publication.contentHash);

    // The pending hash is written only beside the flag, as readMixPublication refuses a pending
    // hash without it.
    if (publication.pending)
    {
        object->setProperty ("pending", true);

        if (publication.pendingContentHash.isNotEmpty())
            object->setProperty ("pendingContentHash", publication.pendingContentHash);
    }

    return juce::var (object);
}

juce::var writeMixSharing (const KeywiseMixSharing& sharing)
{
    auto* object = new juce::DynamicObject();

    if (sharing.title.isNotEmpty())
        object->setProperty ("title", sharing.title);

    if (sharing.byline.isNotEmpty())
        object->setProperty ("byline", sharing.byline);

    if (sharing.recordingUrl.isNotEmpty())
        object->setProperty ("recordingUrl", sharing.recordingUrl);

    // The map walks its keys in ascending order, the order the file keeps.
    juce::Array<juce::var> overrides;

    // The map is open to direct writes, so an override with both texts empty can occur here;
    // reading such an element back would store nothing.
    for (const auto& [key, displayOverride] : sharing.trackDisplayOverrides)
        if (displayOverride.artist.isNotEmpty() || displayOverride.title.isNotEmpty())
            overrides.add (writeTrackDisplayOverride (key, displayOverride));

    if (! overrides.isEmpty())
        object->setProperty ("trackDisplayOverrides", overrides);

    if (! sharing.publication.isEmpty())
        object->setProperty ("publication", writeMixPublication (sharing.publication));

    return juce::var (object);
}

bool readMixPublication (const juce::var& value, KeywiseMixPublicationState& publication, juce::String& error)
{
    const auto invalid = "Mix document contains invalid publication details";

    if (value.getDynamicObject() == nullptr)
        return failMixJsonRead (error, invalid);

    KeywiseMixPublicationState read;
    read.id = value["id"].toString().trim();
    read.url = value["url"].toString().trim();
    read.serviceUrl = value["serviceUrl"].toString().trim();
    read.contentHash = value["contentHash"].toString().trim();
    read.pendingContentHash = value["pendingContentHash"].toString().trim();
    read.pending = (bool) value["pending"];

    // Missing keys read as empty text and end up here, ahead of the format checks, so the sentence
    // tells incomplete details from malformed ones.
    if (read.id.isEmpty() || read.url.isEmpty() || read.serviceUrl.isEmpty() || read.contentHash.isEmpty())
        return failMixJsonRead (error, "Mix document publication details are incomplete");

    // Pending without a hash is accepted, a hash without pending is not: a 64-digit pending hash
    // with pending false makes the record invalid.
    const bool pendingHashValid = read.pendingContentHash.isEmpty() || (isContentHash (read.pendingContentHash) && read.pending);

    if (! isPublicationId (read.id) || ! isContentHash (read.contentHash) || ! pendingHashValid || ! isPublicationUrl (read.url)
        || ! isPublicationUrl (read.serviceUrl))
        return failMixJsonRead (error, invalid);

    publication = std::move (read);
    return true;
}

bool readMixSharing (const juce::var& value, KeywiseMixSharing& sharing, juce::String& error)
{
    if (value.getDynamicObject() == nullptr)
        return failMixJsonRead (error, "Mix document contains invalid sharing details");

    KeywiseMixSharing read;
    read.title = value["title"].toString().trim();
    read.byline = value["byline"].toString().trim();
    read.recordingUrl = value["recordingUrl"].toString().trim();

    // The nested reader has set the error sentence already. Its turn comes before the overrides,
    // so when both are broken the publication is reported.
    if (hasMixJsonKey (value, "publication") && ! readMixPublication (value["publication"], read.publication, error))
        return false;

    if (hasMixJsonKey (value, "trackDisplayOverrides"))
    {
        const auto* overrides = value["trackDisplayOverrides"].getArray();

        if (overrides == nullptr)
            return failMixJsonRead (error, "Mix document sharing overrides must contain an array");

        for (const auto& element : *overrides)
        {
            if (element.getDynamicObject() == nullptr)
                return failMixJsonRead (error, "Mix document contains an invalid sharing override");

            const auto reference = readMixJsonPath (element["reference"]);

            if (reference.isEmpty())
                return failMixJsonRead (error, "Mix document sharing override is missing its track reference");

            // A later element with both texts blank erases what an earlier one stored for the same
            // key, so that track ends with no override.
            read.setTrackDisplayOverride (reference, { element["artist"].toString(), element["title"].toString() });
        }
    }

    sharing = std::move (read);
    return true;
}
