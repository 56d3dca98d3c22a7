// A pasted Mix link becomes a read-only collection of path-free tracks: the link is checked, the
// public side of the publication fetched, and the published share document read member by member.

#include "KeywiseMixPublication.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
// Separates start and end key in a published key text. The spaces belong to it: an arrow without
// them does not split the text.
const juce::String arrow = " " + juce::String::charToString ((juce::juce_wchar) 0x2192) + " ";

KeywiseMixPublication::ImportResult importFailure (const juce::String& error)
{
    KeywiseMixPublication::ImportResult result;
    result.error = error;
    return result;
}

// A member holding JSON null counts as present, so even an optional member fails its reader's type
// check when it is null. Anything that is not an object has no members.
bool isPresent (const juce::var& object, const juce::String& name)
{
    auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr && dynamic->hasProperty (name) && ! dynamic->getProperty (name).isMethod();
}

// An absent member: fine when optional, else the missing sentence. False when the caller stops.
bool acceptAbsent (const juce::String& name, bool required, juce::String& error)
{
    if (required)
        error = "The published Mix is missing " + name;

    return ! required;
}

// The raw query's parameters: JUCE's parser drops a parameter without "=", which would let
// "?foo&id=X" pass as a single "id".
int countQueryParameters (const juce::String& link)
{
    // The fragment goes first, so an "&" behind "#" is not counted. For "?foo&id=X" the tokens are
    // "foo" and "id=X", giving 2.
    auto query = link.upToFirstOccurrenceOf ("#", false, false);
    if (! query.containsChar ('?'))
        return 0;

    query = query.fromFirstOccurrenceOf ("?", false, false);
    return juce::StringArray::fromTokens (query, "&", {}).size();
}
}

// Checks the form of the link and takes the id from it. The host only has to be non-empty here,
// because importPublishedMix sends its request to the configured service and not to the link's
// host. publicationId stays empty unless the whole link passes.
bool parseMixLink (const juce::String& text, juce::String& publicationId, juce::String& error)
{
    publicationId.clear();
    const auto link = text.trim();

    if (! isValidPublicationUrl (link))
    {
        error = "Paste a complete Keywise DJ Mix link";
        return false;
    }

    // Parsed without the fragment, so that it cannot become part of the id's value.
    const juce::URL url (link.upToFirstOccurrenceOf ("#", false, false));

    auto location = link.fromFirstOccurrenceOf ("://", false, false);
    while (location.startsWithChar ('/'))
        location = location.substring (1);

    // Cuts path, port and query in turn: "host:8443/mix?id=X" becomes "host:8443", then "host".
    // The last cut matters for a link whose query follows the host with no slash between.
    const auto host = location.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf (":", false, false).upToFirstOccurrenceOf ("?", false, false);
    auto path = url.getSubPath (false);
    while (path.startsWithChar ('/'))
        path = path.substring (1);
    // With the slashes trimmed at both ends, "/mix/" and "mix" compare equal.
    while (path.endsWithChar ('/'))
        path = path.dropLastCharacters (1);

    const auto& names = url.getParameterNames();

    // Both counts are needed: JUCE's list proves that the one parameter is "id", the raw count
    // that nothing was dropped beside it.
    if (host.isEmpty() || path != "mix" || names.size() != 1 || names[0] != "id" || countQueryParameters (link) != 1)
    {
        error = "This is not a canonical Keywise DJ Mix link";
        return false;
    }

    // JUCE has already decoded percent escapes, so the check below sees the plain id; it has to be
    // escaped again before it goes into a request path.
    const auto id = url.getParameterValues()[0].trim();

    if (! isValidPublicationId (id))
    {
        error = "The Keywise DJ Mix link contains an invalid publication identifier";
        return false;
    }

    publicationId = id;
    error.clear();
    return true;
}

// On false, value is empty and error holds the sentence; on success error is left untouched. An
// absent optional member succeeds with an empty value.
bool readPublishedString (const juce::var& object, const juce::String& name, int maximumCharacters, bool required,
                          juce::String& value, juce::String& error)
{
    value.clear();

    if (! isPresent (object, name))
        return acceptAbsent (name, required, error);

    const auto member = object[juce::Identifier (name)];

    if (! member.isString())
    {
        error = "The published Mix contains invalid " + name;
        return false;
    }

    value = member.toString().trim();

    // Runs on the trimmed text: line breaks at the ends are gone already and only inner ones
    // refuse the member. Text of blanks alone is invalid when required, and an accepted empty
    // value when optional.
    if ((value.isEmpty() && required) || value.length() > maximumCharacters || value.containsAnyOf ("\r\n"))
    {
        value.clear();
        error = "The published Mix contains invalid " + name;
        return false;
    }

    return true;
}

// Has no required flag: an absent member is a success with 0.0, which callers take as missing.
// Both limits are inclusive.
bool readPublishedNumber (const juce::var& object, const juce::String& name, double minimum, double maximum,
                          double& value, juce::String& error)
{
    value = 0.0;

    if (! isPresent (object, name))
        return true;

    const auto member = object[juce::Identifier (name)];
    const auto number = (double) member;

    // The type test keeps out text and booleans, which the conversion to double would otherwise
    // turn into numbers: "128" in quotes is invalid.
    if ((member.isInt() || member.isInt64() || member.isDouble()) && std::isfinite (number) && number >= minimum
        && number <= maximum)
    {
        value = number;
        return true;
    }

    error = "The published Mix contains invalid " + name;
    return false;
}

bool readPublishedInteger (const juce::var& object, const juce::String& name, int minimum, int maximum, bool required,
                           int& value, juce::String& error)
{
    value = 0;

    if (! isPresent (object, name))
        return acceptAbsent (name, required, error);

    const auto member = object[juce::Identifier (name)];

    // Compared in 64 bits before narrowing: 4294967297 cast to int first would become 1 and pass a
    // range of 1 to 999. A number parsed as a double, such as 1.5, is refused.
    if ((member.isInt() || member.isInt64()) && (juce::int64) member >= minimum && (juce::int64) member <= maximum)
    {
        value = (int) member;
        return true;
    }

    error = "The published Mix contains invalid " + name;
    return false;
}

KeywiseKeyResult makePublishedKeyResult (const Re3Key& key)
{
    KeywiseKeyResult result;
    fillKeyResult (result, key, -1, true, true);
    return result;
}

// The published text names the key as heard after the pitch shift, so the shift is taken off again
// to get the key of the track itself. With no key the record is left unchanged and the call still
// succeeds. On failure the record is not touched either.
bool importPublishedKey (KeywiseTrackRecord& track, const juce::String& keyText, int pitchShiftSemitones,
                         const KeywiseKeyProfile& profile, juce::String& error)
{
    if (keyText.isEmpty() || keyText == "-")
        return true;

    // A text without the arrow names one key, which is then parsed as both start and end.
    const bool split = keyText.contains (arrow);
    auto start = Re3Key::fromText (split ? keyText.upToFirstOccurrenceOf (arrow, false, false) : keyText);
    auto end = Re3Key::fromText (split ? keyText.fromFirstOccurrenceOf (arrow, false, false) : keyText);

    if (start.root < 0 || start.mode < 0 || end.root < 0 || end.mode < 0)
    {
        error = "The published Mix contains a key that this version of Keywise DJ cannot import";
        return false;
    }

    // Whole octaves drop out, leaving -11 to 11; adding 12 keeps the sum from going negative
    // before the last remainder. Root 1 with shift 3 gives (1 - 3 + 12) % 12 = 10, and root 10
    // with shift -5 gives 27 % 12 = 3. The mode does not change.
    const auto shift = pitchShiftSemitones % 12;
    start = Re3Key ((start.root - shift + 12) % 12, start.mode);
    end = Re3Key ((end.root - shift + 12) % 12, end.mode);

    KeywiseKeyProfileResult result;
    result.profile = profile;
    // The overall key is the start key, even when the track ends in another.
    result.keyResult = makePublishedKeyResult (start);
    result.keyStartResult = makePublishedKeyResult (start);
    result.keyEndResult = makePublishedKeyResult (end);
    track.keyProfiles.push_back (result);
    track.setActiveKeyResult (result);
    return true;
}

// Depends on artist and title alone, ignoring case and outer blanks, so the same track gets the
// same id in every import. The line break keeps "ab" with "c" apart from "a" with "bc";
// readPublishedString lets no line break into either name.
juce::String publishedTrackId (const juce::String& artist, const juce::String& title)
{
    const auto identity = artist.trim().toLowerCase() + "\n" + title.trim().toLowerCase();
    const auto bytes = identity.toUTF8();
    // sizeInBytes counts the terminating zero, which must stay out of the hash.
    return juce::SHA256 (bytes.getAddress(), bytes.sizeInBytes() - 1).toHexString().substring (0, 32);
}

juce::String publishedTrackFileName (const juce::String& artist, const juce::String& title)
{
    const auto name = artist.isNotEmpty() ? artist + " - " + title : title;
    // Either slash would make the name read as a path with folders.
    return name.replaceCharacter ('/', '-').replaceCharacter ('\\', '-');
}

// Works on the parsed answer alone and sends nothing. The checks run from the outside in: link,
// status, canonical URL, format, strategy, tracks. The first failure ends the import, so no
// partial track list is returned.
KeywiseMixPublication::ImportResult readPublishedMix (const juce::String& link, const juce::var& answer)
{
    KeywiseMixPublication::ImportResult result;
    juce::String error;

    if (! parseMixLink (link, result.publicationId, error))
        return importFailure (error);

    // Moves result out, so each call must be returned at once and result not used afterwards. Only
    // the tracks are cleared; the id, URL and collection may still be filled, and the error
    // decides.
    const auto fail = [&result] (const juce::String& sentence) {
        result.error = sentence;
        result.tracks.clear();
        return std::move (result);
    };

    if (! answer.isObject() || answer["status"].toString() != "published")
        return fail ("The Mix publication service returned an unavailable Mix");

    if (! readPublishedString (answer, "canonicalUrl", 2048, true, result.canonicalUrl, error))
        return fail (error);

    if (! isValidPublicationUrl (result.canonicalUrl))
        return fail ("The Mix publication service returned an invalid Mix URL");

    // Only the ids are compared, so the pasted link may differ from the canonical one in host or
    // closing slash and still match.
    juce::String canonicalId;
    if (! parseMixLink (result.canonicalUrl, canonicalId, error))
        return fail (error);

    if (canonicalId != result.publicationId)
        return fail ("The Mix publication service returned a different Mix URL");

    const auto snapshot = answer["snapshot"];
    int version = 0;
    // Takes the reader's own sentence, since a wrong version is reported as an unsupported format.
    juce::String ignored;

    if (! snapshot.isObject() || snapshot["format"].toString() != "velqo-keywise-dj-share"
        || ! readPublishedInteger (snapshot, "version", 1, 1, true, version, ignored))
        return fail ("The published Mix format is not supported");

    juce::String title;
    if (! readPublishedString (snapshot, "title", 120, true, title, error))
        return fail (error);

    const auto strategy = snapshot["strategy"];
    if (! strategy.isObject())
        return fail ("The published Mix has no key-profile context");

    juce::String profileText;
    if (! readPublishedString (strategy, "keyProfile", 120, true, profileText, error))
        return fail (error);

    // Stays in force when no listed profile displays the published name; an unknown name does not
    // refuse the import.
    KeywiseKeyProfile profile { KeyContourType::ecma418, 83.0 };
    for (const auto& candidate : makeKeyProfileList())
    {
        if (candidate.toDisplayText().equalsIgnoreCase (profileText))
        {
            profile = candidate;
            break;
        }
    }

    // Null when "tracks" is absent or not an array. The upper limit agrees with the largest
    // position accepted below.
    const auto* tracks = snapshot["tracks"].getArray();
    if (tracks == nullptr || tracks->isEmpty() || tracks->size() > 999)
        return fail ("The published Mix must contain between 1 and 999 tracks");

    auto& collection = result.collection;
    // Derived from the publication, so importing the same link again gives the same collection id.
    collection.id = "published-mix-" + result.publicationId;
    collection.name = title;
    collection.version = 1;
    // The moment of this import, not of the publication.
    collection.exportedTimeMs = juce::Time::currentTimeMillis();
    collection.trackCount = tracks->size();
    collection.ungroupedTrackCount = tracks->size();

    std::map<juce::String, int> idCounts;
    result.tracks.reserve ((size_t) tracks->size());

    for (int u = 0; u < tracks->size(); ++u)
    {
        const auto& element = tracks->getReference (u);

        if (! element.isObject())
            return fail ("Published Mix track " + juce::String (u + 1) + " is invalid");

        int position = 0, shift = 0;
        juce::String artist, trackTitle, key;
        double bpm = 0.0, duration = 0.0;

        if (! readPublishedInteger (element, "position", 1, 999, true, position, error))
            return fail (error);

        // A position that is not the track's place would shuffle the published order.
        if (position != u + 1)
            return fail ("The published Mix contains invalid position");

        // The chain stops at the first bad member, whose sentence is then in error. Artist, key,
        // bpm, duration and shift may be absent and keep their empty or zero value.
        if (! readPublishedString (element, "artist", 160, false, artist, error)
            || ! readPublishedString (element, "title", 240, true, trackTitle, error)
            || ! readPublishedString (element, "key", 120, false, key, error)
            || ! readPublishedNumber (element, "bpm", 0.0, 500.0, bpm, error)
            || ! readPublishedNumber (element, "durationSeconds", 0.0, 172800.0, duration, error)
            || ! readPublishedInteger (element, "pitchShiftSemitones", -24, 24, false, shift, error))
            return fail (error);

        // Repeats of a track need ids of their own: the first keeps the plain hash, the second
        // gets "-2", the third "-3". The hash is hexadecimal and holds no "-", so a suffixed id
        // cannot equal another track's plain one.
        const auto base = publishedTrackId (artist, trackTitle);
        const auto count = ++idCounts[base];
        const auto trackId = count == 1 ? base : base + "-" + juce::String (count);

        // Path-free: the collection track id names the track, and a path would pose as a local file.
        KeywiseTrackRecord record;
        record.fileName = publishedTrackFileName (artist, trackTitle);
        record.identity.artist = artist;
        record.identity.title = trackTitle;
        record.bpm = bpm;
        record.durationSeconds = duration;

        if (! importPublishedKey (record, key, shift, profile, error))
            return fail (error);

        result.tracks.push_back ({ trackId, std::move (record) });
    }

    return result;
}

// Link and service URL are both checked before anything is sent. A cancelled import can come back
// with an empty error, so callers must look at cancelled before taking the result as a success.
KeywiseMixPublication::ImportResult KeywiseMixPublication::importPublishedMix (const juce::String& link,
                                                                               const juce::String& serviceUrl,
                                                                               const KeywiseLibrary::Operation& operation)
{
    juce::String publicationId, error;

    if (! parseMixLink (link, publicationId, error))
        return importFailure (error);

    if (! isAcceptedServiceUrl (normaliseServiceUrl (serviceUrl)))
        return importFailure ("The Mix publication service URL is invalid");

    ImportResult result;
    result.publicationId = publicationId;

    if (operation.shouldStop())
    {
        result.cancelled = true;
        return result;
    }

    // The same normalised text that passed the check above is used here. The request has no extra
    // headers, so no credential goes with it.
    const juce::URL url (normaliseServiceUrl (serviceUrl) + "/mix-api/v1/publications/" + escapePublicationId (publicationId)
                         + "/public");
    juce::var answer;

    // On failure or cancellation the exchange has already written its status, error and cancelled
    // flag into result, which goes back with the publication id.
    if (! performPublicationHttp (
            url, "GET", {}, answer, result.httpStatus, result.error,
            "The Mix publication service returned invalid JSON",
            [&operation] { return operation.shouldStop(); }, &result.cancelled))
        return result;

    // readPublishedMix returns a fresh result whose httpStatus is 0, so the status is saved across
    // the assignment.
    const auto status = result.httpStatus;
    result = readPublishedMix (link, answer);
    result.httpStatus = status;
    return result;
}
