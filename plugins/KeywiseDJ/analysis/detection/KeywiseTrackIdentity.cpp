/*
 * Gathers what is known about a track into one value and turns that value into JSON, search text
 * and a web address. Tags are read first and the file name fills only what is still empty, so a
 * tag wins over the name. Free text goes through normaliseIdentityText and ids through
 * cleanIdentifier, whether they come from tags or from stored JSON. The search text and the
 * MusicBrainz address are built from the finished fields, with the file name as the last resort.
 */
#include "KeywiseTrackIdentity.h"
#include "PluginRegularFile.h"
#include "PluginUtf8.h"

#include <fileref.h>
#include <tfile.h>
#include <tpropertymap.h>

// The member names read back, made once: making an Identifier takes JUCE's global string pool
// lock, which threads decoding many documents side by side would otherwise queue on.
namespace jsonNames
{
const juce::Identifier artist ("artist");
const juce::Identifier isrc ("isrc");
const juce::Identifier musicBrainzRecordingId ("musicBrainzRecordingId");
const juce::Identifier musicBrainzReleaseId ("musicBrainzReleaseId");
const juce::Identifier providerIds ("providerIds");
const juce::Identifier title ("title");
const juce::Identifier trackVersion ("trackVersion");
const juce::Identifier version ("version");
} // namespace jsonNames

namespace
{
// Ids are copied from tag editors and web pages, often with braces or stray blanks around them.
juce::String cleanIdentifier (const juce::String& text)
{
    // The characters go wherever they stand, not only at the ends: "{12 34}" becomes "1234".
    // Hyphens stay, which a UUID needs.
    return text.trim().removeCharacters ("{} \t\r\n");
}

juce::String fromTagLib (const TagLib::String& text)
{
    // toCString (true) gives UTF-8 in a buffer that the TagLib string owns; juce::String takes its
    // own copy.
    return juce::String::fromUTF8 (text.toCString (true));
}

bool isAllDigits (const juce::String& text)
{
    // containsOnly is true for an empty text, so emptiness has to be ruled out separately.
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

// A version in brackets at the end of the text; false when the opening bracket is the first
// character (a title such as "(Intro)") or the brackets are empty.
bool extractEnclosedVersion (juce::String& text, juce::juce_wchar open, juce::juce_wchar close, juce::String& version)
{
    if (! text.endsWithChar (close))
        return false;

    // The last opening bracket counts: "Song (Live) (Dub)" gives the version "Dub" and leaves
    // "Song (Live)".
    const auto openIndex = text.lastIndexOfChar (open);

    if (openIndex <= 0)
        return false;

    const auto inside = text.substring (openIndex + 1, text.length() - 1).trim();

    if (inside.isEmpty())
        return false;

    // Both outputs change only after every check has passed, so a failed call leaves the text
    // whole for the next kind of bracket.
    version = inside;
    text = text.substring (0, openIndex).trim();
    return true;
}

bool extractBracketedVersion (juce::String& text, juce::String& version)
{
    // At most one version is taken per call, since the first match ends the search.
    if (extractEnclosedVersion (text, '(', ')', version) || extractEnclosedVersion (text, '[', ']', version))
        return true;

    static const char* const namedVersions[] { "Original Mix", "Extended Mix", "Radio Edit", "Club Mix", "Dub Mix",
                                               "Instrumental" };

    for (auto* name : namedVersions)
    {
        // The leading blank demands a word before the name: "Song Club Mix" becomes "Song", while
        // a text that is only "Club Mix" remains a title.
        const auto suffix = " " + juce::String (name);

        if (text.endsWithIgnoreCase (suffix))
        {
            // The version takes the spelling of the list, whatever the case in the text.
            version = name;
            text = text.dropLastCharacters (suffix.length()).trim();
            return true;
        }
    }

    return false;
}

// "07 - Artist - Title" loses its track number; "2019 - Title" keeps its year.
void stripTrackNumberPrefix (juce::String& text)
{
    // The search starts at 1, so at least one character lies before the separator.
    const auto separator = text.indexOf (1, " - ");

    if (separator < 0)
        return;

    const auto prefix = text.substring (0, separator).trim();

    // Only one to three digits count as a track number; "A1 - Song" stays as it is because of the
    // letter.
    if (prefix.length() <= 3 && isAllDigits (prefix))
        text = text.substring (separator + 3).trim();
}

void fillIfEmpty (juce::String& field, const juce::String& value)
{
    if (field.isEmpty() && value.isNotEmpty())
        field = value;
}
} // namespace

bool KeywiseTrackIdentity::hasAnyField() const
{
    return artist.isNotEmpty() || title.isNotEmpty() || trackVersion.isNotEmpty() || isrc.isNotEmpty()
           || musicBrainzRecordingId.isNotEmpty() || musicBrainzReleaseId.isNotEmpty() || ! providerIds.empty();
}

juce::var KeywiseTrackIdentity::toJson() const
{
    auto* providers = new juce::DynamicObject();

    for (const auto& [key, id] : providerIds)
        providers->setProperty (key, id);

    auto* object = new juce::DynamicObject();
    // fromJson accepts only this number. The keys here are literals that must match the names in
    // jsonNames, or a stored field would read back as empty.
    object->setProperty ("version", 1);
    object->setProperty ("artist", artist);
    object->setProperty ("title", title);
    object->setProperty ("trackVersion", trackVersion);
    object->setProperty ("isrc", isrc);
    object->setProperty ("musicBrainzRecordingId", musicBrainzRecordingId);
    object->setProperty ("musicBrainzReleaseId", musicBrainzReleaseId);
    object->setProperty ("providerIds", juce::var (providers));
    return juce::var (object);
}

bool KeywiseTrackIdentity::fromJson (const juce::var& json, juce::String& error)
{
    *this = {};

    // A missing version reads as 0 and is refused like an unknown one.
    if (! json.isObject() || (int) json.getProperty (jsonNames::version, 0) != 1)
    {
        error = "Track identity version is not supported";
        return false;
    }

    // A missing key gives an empty text, not an error. The stored values are cleaned again in the
    // same way as tags.
    artist = normaliseIdentityText (json.getProperty (jsonNames::artist, {}).toString());
    title = normaliseIdentityText (json.getProperty (jsonNames::title, {}).toString());
    trackVersion = normaliseIdentityText (json.getProperty (jsonNames::trackVersion, {}).toString());
    isrc = cleanIdentifier (json.getProperty (jsonNames::isrc, {}).toString()).toUpperCase();
    musicBrainzRecordingId = cleanIdentifier (json.getProperty (jsonNames::musicBrainzRecordingId, {}).toString()).toLowerCase();
    musicBrainzReleaseId = cleanIdentifier (json.getProperty (jsonNames::musicBrainzReleaseId, {}).toString()).toLowerCase();

    const auto providers = json.getProperty (jsonNames::providerIds, {});
    auto* providerObject = providers.getDynamicObject();

    // Unlike the text fields, "providerIds" must be present: a missing key gives a void value,
    // which is not an object.
    if (! providers.isObject() || providerObject == nullptr)
    {
        error = "Track identity provider IDs must contain an object";
        return false;
    }

    // Going through setProviderId cleans each entry and drops those whose key or id ends up empty.
    for (const auto& property : providerObject->getProperties())
        setProviderId (property.name.toString(), property.value.toString());

    return true;
}

void KeywiseTrackIdentity::completeFromFileName (const juce::String& fileName)
{
    auto stem = fileNameStem (fileName);

    const auto underscore = stem.indexOfChar ('_');

    // At least five digits must precede the first "_" for a store number.
    // "1234567_Artist_-_Song_(Dub).mp3" gives the id "1234567" and leaves "Artist_-_Song_(Dub)";
    // "0012_Song" keeps its digits.
    if (underscore >= 5)
    {
        const auto storeNumber = stem.substring (0, underscore);

        if (isAllDigits (storeNumber))
        {
            // An id that is already set is kept, but the number leaves the stem either way, so it
            // never ends up in the artist or title.
            if (getProviderId ("beatport").isEmpty())
                setProviderId ("beatport", storeNumber);

            stem = stem.substring (underscore + 1);
        }
    }

    // Turning "_" into blanks comes before the parsing below, which looks for blanks around the
    // dashes: "Artist_-_Song" becomes "Artist - Song".
    auto text = normaliseIdentityText (stem.replaceCharacter ('_', ' '));

    juce::String version;
    // The version and the track number must go before the split; otherwise "07 - Artist - Song
    // (Dub)" would yield the artist "07". Without a match the version stays empty and fills
    // nothing.
    extractBracketedVersion (text, version);
    stripTrackNumberPrefix (text);

    // Hyphen, en dash and em dash; the last two are written as UTF-8 bytes.
    static const juce::String separators[] { " - ", juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x93 ")),
                                             juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")) };
    int separator = -1;

    for (const auto& candidate : separators)
    {
        // The leftmost separator of any kind wins, so "A – B - C" splits into "A" and "B - C".
        const auto index = text.indexOf (1, candidate);

        if (index >= 0 && (separator < 0 || index < separator))
            separator = index;
    }

    if (separator >= 0)
    {
        // Each separator is three characters: a blank, the dash, a blank.
        fillIfEmpty (artist, text.substring (0, separator).trim());
        fillIfEmpty (title, text.substring (separator + 3).trim());
    }
    else
    {
        fillIfEmpty (title, text);
    }

    fillIfEmpty (trackVersion, version);
}

juce::String KeywiseTrackIdentity::getProviderId (const juce::String& providerName) const
{
    const auto found = providerIds.find (providerName.trim().toLowerCase());
    return found != providerIds.end() ? found->second : juce::String();
}

void KeywiseTrackIdentity::setProviderId (const juce::String& providerName, const juce::String& id)
{
    const auto key = providerName.trim().toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789-");
    const auto value = cleanIdentifier (id);

    // An id already stored under the key is replaced, so a caller that wants to keep it must look
    // first, as completeFromFileName does.
    if (key.isNotEmpty() && value.isNotEmpty())
        providerIds[key] = value;
}

juce::String KeywiseTrackIdentity::getSearchText (const juce::String& fileName) const
{
    juce::StringArray parts;

    for (const auto* field : { &artist, &title, &trackVersion })
        if (field->isNotEmpty())
            parts.add (*field);

    if (! parts.isEmpty())
        return parts.joinIntoString (" ");

    // This is the whole stem, including any store or track number.
    return normaliseIdentityText (fileNameStem (fileName).replaceCharacter ('_', ' '));
}

juce::String KeywiseTrackIdentity::getMusicBrainzUrl (const juce::String& fileName) const
{
    // The id comes from the file's tags: only a real UUID goes into the address path.
    if (isWellFormedUuid (musicBrainzRecordingId))
        return "https://musicbrainz.org/recording/" + musicBrainzRecordingId;

    // toString (true) appends the parameters in escaped form, so an "&" in a title stays part of
    // the query.
    return juce::URL ("https://musicbrainz.org/search")
        .withParameter ("query", getSearchText (fileName))
        .withParameter ("type", "recording")
        .withParameter ("method", "indexed")
        .toString (true);
}

KeywiseTrackIdentity readTrackIdentityFromTags (const juce::String& filePath)
{
    KeywiseTrackIdentity identity;

    // Audio properties are not needed and would make TagLib scan the stream.
    TagLib::FileRef file (filePath.toRawUTF8(), false);

    // A file TagLib cannot open skips this block, and the name alone fills the identity.
    if (! file.isNull() && file.file() != nullptr)
    {
        const auto properties = file.file()->properties();
        const auto text = [&properties] (const juce::StringArray& keys) { return firstTagValue (properties, keys); };

        // Keys are tried in order: the album artist serves only when the artist tag gives no text.
        identity.artist = normaliseIdentityText (text ({ "ARTIST", "ALBUMARTIST" }));
        identity.title = normaliseIdentityText (text ({ "TITLE" }));
        identity.trackVersion = normaliseIdentityText (text ({ "SUBTITLE", "MIXVERSION", "VERSION" }));
        identity.isrc = cleanIdentifier (text ({ "ISRC" })).toUpperCase();
        // By the common tagging convention MUSICBRAINZ_TRACKID holds the recording id, despite its
        // name.
        identity.musicBrainzRecordingId = cleanIdentifier (text ({ "MUSICBRAINZ_TRACKID", "MUSICBRAINZ_RECORDINGID" })).toLowerCase();
        identity.musicBrainzReleaseId = cleanIdentifier (text ({ "MUSICBRAINZ_ALBUMID", "MUSICBRAINZ_RELEASEID" })).toLowerCase();
        // This must precede the completion from the file name, which supplies a Beatport number
        // only when none is stored.
        identity.setProviderId ("beatport", text ({ "BEATPORT_TRACK_ID", "BEATPORT TRACK ID", "BEATPORT_TRACKID", "BEATPORT" }));
        identity.setProviderId ("acoustid", text ({ "ACOUSTID_ID" }));
    }

    // A title taken from the name is text to show: bytes that are no UTF-8 become U+FFFD first.
    identity.completeFromFileName (withInvalidUtf8Replaced (splitPathAtLast (filePath, '/').after));
    return identity;
}

KeywiseTrackIdentity makeTrackIdentityForFile (const KeywiseTrackIdentity& identity, const juce::String& fileName)
{
    auto completed = identity;
    completed.completeFromFileName (fileName);
    return completed;
}

juce::String fileNameStem (const juce::String& path)
{
    const auto name = path.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
    // The dot is sought after the folders are cut off, so a dot in a folder name does no harm.
    // "a.b.mp3" gives "a.b", and ".mp3" gives an empty stem.
    const auto dot = name.lastIndexOfChar ('.');
    return dot >= 0 ? name.substring (0, dot) : name;
}

juce::String normaliseIdentityText (const juce::String& text)
{
    // Characters are replaced position by position, so the second text needs exactly as many
    // blanks as the first has characters.
    return text.trim().replaceCharacters ("\t\r\n", "   ");
}

juce::String firstTagValue (const TagLib::PropertyMap& properties, const juce::StringArray& keys)
{
    for (const auto& key : keys)
    {
        const auto found = properties.find (TagLib::String (key.toRawUTF8(), TagLib::String::UTF8));

        if (found == properties.end())
            continue;

        juce::StringArray values;

        for (const auto& value : found->second)
            values.add (fromTagLib (value));

        // A key that is present but holds only blanks does not end the search; the next key is
        // tried.
        const auto joined = values.joinIntoString (", ").trim();

        if (joined.isNotEmpty())
            return joined;
    }

    return {};
}

bool isWellFormedUuid (const juce::String& text)
{
    // With the length fixed first, each index below lies inside the text.
    if (text.length() != 36)
        return false;

    for (int i = 0; i < 36; ++i)
    {
        const auto c = text[i];

        // The dashes follow the groups: 8, then 8+1+4 = 13, 18 and 23; the 12 digits from 24 on
        // end at 36.
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (c != '-')
                return false;
        }
        else if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
        {
            return false;
        }
    }

    return true;
}
