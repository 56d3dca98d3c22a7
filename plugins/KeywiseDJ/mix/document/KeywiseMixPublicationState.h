#pragma once

#include <juce_core/juce_core.h>

/** Where a Mix is published on the publication service, and whether an update of it waits for the
    owner's confirmation. Stored with the Mix in every revision, so that undo never brings back a
    publication that was withdrawn or replaced. A plain value.
*/
struct KeywiseMixPublicationState
{
    juce::String id;
    juce::String url;
    juce::String serviceUrl;
    juce::String contentHash;
    juce::String pendingContentHash;
    bool pending = false;

    /** Five empty texts and pending false: the Mix was never published. */
    bool isEmpty() const;

    /** Every field, texts exactly. */
    bool operator== (const KeywiseMixPublicationState& other) const;
    bool operator!= (const KeywiseMixPublicationState& other) const { return ! operator== (other); }
};
