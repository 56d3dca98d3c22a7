#pragma once

// The client of the Mix publication service: publish, read and withdraw a public Mix page, the one
// HTTP exchange every call goes through, the checks on all the service returns, the service's base
// URL and the per-service credential store; and the import of a published Mix from its link.

#include "KeywiseLibrary.h"
#include "KeywiseLibraryCollection.h"
#include "KeywiseLibraryOperation.h"
#include "KeywiseMixShare.h"
#include "KeywisePublicationServiceUrl.h"

#include <atomic>
#include <functional>

namespace KeywiseMixPublication
{
/** The outcome of one call; it succeeded when the error is empty and the status is not 0. */
struct Result
{
    int32_t status = 0;     // 0 no valid answer, 1 pending, 2 published, 3 unpublished
    int32_t httpStatus = 0; // 0 when no response arrived
    juce::String publicationId;
    juce::String canonicalUrl;
    juce::String contentHash;
    juce::String credential;
    juce::String error;

    bool succeeded() const { return error.isEmpty() && status != 0; }
};

/** The outcome of importing a published Mix: a collection to store, or a sentence. */
struct ImportResult
{
    juce::String publicationId;
    juce::String canonicalUrl;
    juce::String error;
    KeywiseLibrary::CollectionInfo collection;
    std::vector<KeywiseLibrary::CollectionTrack> tracks;
    int32_t httpStatus = 0;
    bool cancelled = false;
};

Result publish (const KeywiseMixShare::Snapshot& snapshot, const juce::String& requestId, const juce::String& publicationId,
                const juce::String& email, const juce::String& credential, const juce::String& serviceUrl);
Result fetchPublication (const juce::String& publicationId, const juce::String& credential, const juce::String& serviceUrl);
Result unpublish (const juce::String& publicationId, const juce::String& credential, const juce::String& serviceUrl);

/** The common part of the three calls; body void for none. */
Result sendRequest (const juce::String& method, const juce::String& path, const juce::String& credential,
                    const juce::var& body, const juce::String& serviceUrl);

/** The --keywise-share-service-url option of the running process, normalised, else the built-in
        production API URL. */
juce::String serviceUrl();

/** The service URL option in the arguments ("--keywise-share-service-url=URL" or the option
        followed by the URL), normalised; empty when absent. */
juce::String serviceUrlFromArguments (const juce::StringArray& arguments);

bool isSameService (const juce::String& a, const juce::String& b);

/** "credential-" and the hexadecimal hash of the canonical identity. */
juce::String credentialKey (const juce::String& serviceUrl);

/** The credential stored for the service, or empty. Message thread. */
juce::String loadCredential (const juce::String& serviceUrl);

/** Stores a non-empty credential for the service; an empty one removes it. Message thread. */
void saveCredential (const juce::String& serviceUrl, const juce::String& credential);

/** The Library coordinator's Mix-link operation: reads the public side of the linked publication
        and turns it into a collection. Only the operation's cancel check is used. */
ImportResult importPublishedMix (const juce::String& link, const juce::String& serviceUrl,
                                 const KeywiseLibrary::Operation& operation);
}

/** One HTTP exchange; true on success. The cancel check is asked between chunks of the body; a
    body over 8 MiB is an invalid response. */
bool performPublicationHttp (const juce::URL& url, const juce::String& method, const juce::String& extraHeaders,
                             juce::var& response, int32_t& httpStatus, juce::String& error,
                             const juce::String& invalidResponseText, const std::function<bool()>& cancelCheck = {},
                             bool* cancelled = nullptr);

bool isValidPublicationId (const juce::String& text);
bool isValidPublicationUrl (const juce::String& text);
bool isValidPublicationCredential (const juce::String& text);

/** A base URL that may carry a credential: https, or http to a loopback host only (127.0.0.0/8,
    ::1, "localhost"), and a valid publication URL either way. */
bool isAcceptedServiceUrl (const juce::String& serviceUrl);

/** Letters, digits and "_-.~()" kept; every other byte "%" and two upper-case hex digits. */
juce::String escapePublicationId (const juce::String& id);

/** True with the publication id of a canonical Mix link, else false with the sentence. Sends nothing. */
bool parseMixLink (const juce::String& text, juce::String& publicationId, juce::String& error);

/** The collection of a public publication answer for the pasted link. */
KeywiseMixPublication::ImportResult readPublishedMix (const juce::String& link, const juce::var& answer);

bool readPublishedString (const juce::var& object, const juce::String& name, int maximumCharacters, bool required,
                          juce::String& value, juce::String& error);
bool readPublishedNumber (const juce::var& object, const juce::String& name, double minimum, double maximum,
                          double& value, juce::String& error);
bool readPublishedInteger (const juce::var& object, const juce::String& name, int minimum, int maximum, bool required,
                           int& value, juce::String& error);

/** Gives the record the published key (empty or "-": none) moved back by the published shift. */
bool importPublishedKey (KeywiseTrackRecord& track, const juce::String& keyText, int pitchShiftSemitones,
                         const KeywiseKeyProfile& profile, juce::String& error);
KeywiseKeyResult makePublishedKeyResult (const Re3Key& key);

juce::String publishedTrackId (const juce::String& artist, const juce::String& title);
juce::String publishedTrackFileName (const juce::String& artist, const juce::String& title);
