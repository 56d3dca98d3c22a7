/*
 * Turns a share snapshot into a tree of dynamic objects and fingerprints that tree, and gives the
 * snapshot its default and move operations. writeShareSnapshot builds the document from one
 * strategy object and one object per track. The export document and the content hash both start
 * from that same tree, so a member added there reaches the saved file and also changes the hash.
 * Values that are missing are left out instead of being written as zero or empty text.
 */
#include "KeywiseMixShare.h"

#include "PluginJson.h"

#include <juce_cryptography/juce_cryptography.h>

#ifndef KEYWISE_PRODUCT_PAGE_URL
#error "KEYWISE_PRODUCT_PAGE_URL is set by the build"
#endif

juce::String productPageUrl()
{
    return KEYWISE_PRODUCT_PAGE_URL;
}

namespace KeywiseMixShare
{
Snapshot::Snapshot()
    : productUrl (productPageUrl())
{
}

// The assignment does all the work; until it runs, the members hold only their in-class defaults,
// so productUrl comes from the source and not from productPageUrl().
Snapshot::Snapshot (Snapshot&& other) noexcept
{
    *this = std::move (other);
}

Snapshot& Snapshot::operator= (Snapshot&& other) noexcept
{
    if (this == &other)
        return *this;

    // juce::String's move leaves its source as it was, so the source is emptied by hand.
    title = std::exchange (other.title, {});
    byline = std::exchange (other.byline, {});
    recordingUrl = std::exchange (other.recordingUrl, {});
    // A moved-from snapshot therefore differs from a new one: its productUrl is empty, where the
    // default constructor fills in the product page.
    productUrl = std::exchange (other.productUrl, {});
    tracklistText = std::exchange (other.tracklistText, {});
    strategy = std::exchange (other.strategy, {});
    mixBpm = std::exchange (other.mixBpm, std::nullopt);
    mixBusGainDb = std::exchange (other.mixBusGainDb, std::nullopt);
    // A plain number, copied; the source keeps its target.
    targetLufs = other.targetLufs;
    tracks = std::exchange (other.tracks, {});
    return *this;
}
}

namespace
{
// mixBpm, mixBusGainDb and targetLufs are fields of the snapshot itself but are written inside the
// strategy object, so a reader must look for them there.
juce::var writeStrategy (const KeywiseMixShare::Snapshot& snapshot)
{
    // The raw object is reference counted and is owned by the var returned at the end.
    auto* object = new juce::DynamicObject();
    const auto& strategy = snapshot.strategy;
    object->setProperty ("transitionProfile", strategy.transitionProfile);
    object->setProperty ("keyMatching", strategy.keyMatching);
    object->setProperty ("keyChange", strategy.keyChange);
    object->setProperty ("bpm", strategy.bpm);
    object->setProperty ("keyProfile", strategy.keyProfile);
    object->setProperty ("summary", strategy.summary);
    object->setProperty ("targetLufs", snapshot.targetLufs);

    if (snapshot.mixBpm.has_value())
        object->setProperty ("mixBpm", *snapshot.mixBpm);

    if (snapshot.mixBusGainDb.has_value())
        object->setProperty ("mixBusGainDb", *snapshot.mixBusGainDb);

    return juce::var (object);
}

juce::var writeTrack (const KeywiseMixShare::SnapshotTrack& track)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("position", (int) track.position);
    object->setProperty ("artist", track.artist);
    object->setProperty ("title", track.title);
    object->setProperty ("key", track.key);

    // A bpm of 0 means missing and is not written; readPublishedNumber gives 0 back for an absent
    // member, so the meaning survives the round trip.
    if (track.bpm > 0.0)
        object->setProperty ("bpm", track.bpm);

    if (track.durationSeconds > 0.0)
        object->setProperty ("durationSeconds", track.durationSeconds);

    if (track.pitchShiftSemitones != 0)
        object->setProperty ("pitchShiftSemitones", (int) track.pitchShiftSemitones);

    // Tested for presence, not for zero: a gain of 0.0 dB is a real value and is written.
    if (track.gainDb.has_value())
        object->setProperty ("gainDb", *track.gainDb);

    if (track.incomingTransition.isNotEmpty())
        object->setProperty ("incomingTransition", track.incomingTransition);

    if (track.intro)
        object->setProperty ("intro", true);

    if (track.closer)
        object->setProperty ("closer", true);

    return juce::var (object);
}
}

juce::var writeShareSnapshot (const KeywiseMixShare::Snapshot& snapshot)
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("format", "velqo-keywise-dj-share");
    root->setProperty ("version", 1);
    root->setProperty ("title", snapshot.title);

    if (snapshot.byline.isNotEmpty())
        root->setProperty ("byline", snapshot.byline);

    if (snapshot.recordingUrl.isNotEmpty())
        root->setProperty ("recordingUrl", snapshot.recordingUrl);

    root->setProperty ("strategy", writeStrategy (snapshot));

    juce::Array<juce::var> tracks;
    tracks.ensureStorageAllocated ((int) snapshot.tracks.size());

    for (const auto& track : snapshot.tracks)
        tracks.add (writeTrack (track));

    root->setProperty ("tracks", tracks);
    return juce::var (root);
}

juce::var writeShareExportDocument (const KeywiseMixShare::Snapshot& snapshot)
{
    // The var and root refer to the same object, so members set through root appear in the
    // returned document.
    auto document = writeShareSnapshot (snapshot);
    auto* root = document.getDynamicObject();
    root->setProperty ("productUrl", snapshot.productUrl);
    root->setProperty ("tracklistText", snapshot.tracklistText);
    return document;
}

juce::String shareSnapshotContentHash (const KeywiseMixShare::Snapshot& snapshot)
{
    // Hashes the share document only: changing just productUrl or tracklistText leaves the hash as
    // it was, while any change to a written member's value is part of the hashed text.
    const auto text = PluginJson::toUtf8 (writeShareSnapshot (snapshot), false, 15);
    return juce::SHA256 (text.data(), text.size()).toHexString();
}
