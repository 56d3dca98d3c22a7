#include "KeywiseLibrarySearchFilter.h"

#include "KeywiseTrackQuery.h"
#include "KeywiseUnicodeCase.h"
#include "PluginJson.h"
#include "PluginPathText.h"
#include "PluginSQLiteDatabase.h"
#include "PluginUtf8.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

namespace
{
const std::regex& clauseStartPattern()
{
    static const std::regex pattern (R"((^|\s)bpm\s*:\s*)", std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

const std::regex& clauseValuePattern()
{
    static const std::regex pattern (R"((<=|>=|<|>|=)?\s*([0-9]+(?:\.[0-9]+)?)(?:\s*-\s*([0-9]+(?:\.[0-9]+)?))?(?=\s|$))",
                                     std::regex::ECMAScript);
    return pattern;
}

std::string trimmed (const std::string& text)
{
    const auto isBlank = [] (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    size_t start = 0, end = text.size();

    while (start < end && isBlank (text[start]))
        ++start;

    while (end > start && isBlank (text[end - 1]))
        --end;

    return text.substr (start, end - start);
}

// Half of the last typed decimal place: 0.5 for "128", 0.05 for "128.5".
double halfUnitOf (const std::string& number)
{
    const auto point = number.find ('.');
    const auto decimals = point == std::string::npos ? 0 : (int) (number.size() - point - 1);
    return 0.5 * std::pow (10.0, -decimals);
}

bool contains (const juce::String& text, const juce::String& needle)
{
    return containsUpperCasedNeedle (text, needle);
}

juce::String slashed (const juce::String& text)
{
    // Copies are made only for what needs changing: the view searches every track of the Library.
    return text.containsChar ('\\') ? text.replaceCharacter ('\\', '/') : text;
}

// A path is searched as it is shown: a file URI's bytes with U+FFFD for those that are no UTF-8.
juce::String searchedPath (const juce::String& pathText)
{
    return slashed (isFileUriText (pathText) ? displayTextOfPath (pathText) : pathText);
}

template <typename Visit>
bool anyIdentityText (const KeywiseTrackIdentity& identity, Visit&& visit)
{
    for (const auto* text : { &identity.artist, &identity.title, &identity.trackVersion, &identity.isrc,
                              &identity.musicBrainzRecordingId, &identity.musicBrainzReleaseId })
        if (visit (*text))
            return true;

    for (const auto& [provider, id] : identity.providerIds)
        if (visit (provider) || visit (id))
            return true;

    return false;
}

// Every text a search looks in but the Finder tags, each given to visit until it returns true.
template <typename Visit>
bool anySearchText (const KeywiseTrackRecord& track, Visit&& visit)
{
    if (! track.isSharedCollectionTrack() && track.path.isNotEmpty())
        if (visit (searchedPath (track.path)) || visit (searchedPath (track.parentPath)))
            return true;

    for (const auto* text : { &track.fileName, &track.extension, &track.key, &track.keycode, &track.startKey,
                              &track.startKeycode, &track.endKey, &track.endKeycode, &track.groupName,
                              &track.sharedCollectionName })
        if (visit (*text))
            return true;

    return anyIdentityText (track.identity, visit);
}

// The text upper-cased letter by letter as the search filter compares it, the whole of Unicode and
// not only ASCII (SQL's upper() folds ASCII only), into upper. A search calls this for several
// texts of every row: the buffer is the caller's, and ASCII text is folded in place.
void upperCaseInto (const char* text, int bytes, std::string& upper)
{
    upper.assign (text, (size_t) bytes);

    for (auto& c : upper)
    {
        if ((unsigned char) c >= 0x80)
        {
            // A stored path keeps its bytes, which need not be UTF-8: it is searched as shown.
            const auto* utf8 = reinterpret_cast<const uint8_t*> (text);
            const auto shown = isWellFormedUtf8 (utf8, (size_t) bytes) ? juce::String::fromUTF8 (text, bytes)
                                                                       : utf8TextWithReplacements (utf8, (size_t) bytes);
            upper = toUnicodeUpperCase (shown).toStdString();
            return;
        }

        if (c >= 'a' && c <= 'z')
            c = (char) (c - 'a' + 'A');
    }
}

std::string& searchBuffer()
{
    thread_local std::string buffer;
    return buffer;
}

// keywise_upper (text): the text upper-cased as above; NULL stays NULL.
void upperCaseFunction (sqlite3_context* context, int, sqlite3_value** arguments)
{
    const auto* text = reinterpret_cast<const char*> (sqlite3_value_text (arguments[0]));

    if (text == nullptr)
    {
        sqlite3_result_null (context);
        return;
    }

    auto& upper = searchBuffer();
    upperCaseInto (text, sqlite3_value_bytes (arguments[0]), upper);
    sqlite3_result_text (context, upper.data(), (int) upper.size(), SQLITE_TRANSIENT);
}

// Whether the upper-cased document could hold a value LIKE the pattern. The patterns are a phrase
// between "%"s, and without an escape in the document each of its values stands in it as it is:
// a document that does not hold the phrase needs no decoding.
bool mayHoldLike (const char* json, int bytes, const char* pattern)
{
    if (std::memchr (json, '\\', (size_t) bytes) != nullptr)
        return true;

    auto& upper = searchBuffer();
    upperCaseInto (json, bytes, upper);
    return sqlite3_strlike (pattern, upper.c_str(), '\\') == 0;
}

// keywise_identity_like (identity_json, pattern): whether one of the decoded identity's values that
// the search filter looks in, upper-cased as above, is LIKE the pattern with "\" as its escape.
void identityLikeFunction (sqlite3_context* context, int, sqlite3_value** arguments)
{
    const auto* json = reinterpret_cast<const char*> (sqlite3_value_text (arguments[0]));
    const auto* pattern = reinterpret_cast<const char*> (sqlite3_value_text (arguments[1]));
    bool found = false;

    if (json != nullptr && pattern != nullptr && mayHoldLike (json, sqlite3_value_bytes (arguments[0]), pattern))
    {
        // Decoded as a row's record decodes it.
        KeywiseTrackIdentity identity;
        juce::var parsed;
        juce::String ignored;

        if (const auto text = juce::String::fromUTF8 (json, sqlite3_value_bytes (arguments[0]));
            text.isNotEmpty() && PluginJson::parse (text, parsed).wasOk())
            identity.fromJson (parsed, ignored);

        found = anyIdentityText (identity, [pattern] (const juce::String& value) {
            return value.isNotEmpty() && sqlite3_strlike (pattern, toUnicodeUpperCase (value).toRawUTF8(), '\\') == 0;
        });
    }

    sqlite3_result_int (context, found ? 1 : 0);
}

bool hasSearchableTags (const KeywiseTrackRecord& track)
{
    return ! track.isSharedCollectionTrack() && track.path.isNotEmpty() && ! track.finderTags.empty();
}
} // namespace

KeywiseLibrarySearchFilter KeywiseLibrarySearchFilter::parse (const juce::String& searchText)
{
    KeywiseLibrarySearchFilter filter;
    std::string words;
    auto remaining = trimmed (searchText.toStdString());

    auto finish = [&] {
        filter.words = juce::String::fromUTF8 (trimmed (words).c_str());
        filter.needle = toUnicodeUpperCase (filter.words.replaceCharacter ('\\', '/'));
        filter.needleBytes = filter.needle.toStdString();
        return filter;
    };

    auto invalid = [&] {
        filter.valid = false;
        return finish();
    };

    for (;;)
    {
        std::smatch start;

        if (! std::regex_search (remaining, start, clauseStartPattern()))
        {
            words = trimmed (words + trimmed (remaining));
            return finish();
        }

        filter.hasBpmClause = true;

        if (const auto before = trimmed (remaining.substr (0, (size_t) start.position (0))); ! before.empty())
            words += before + " ";

        remaining = start.suffix().str();

        std::smatch value;

        if (! std::regex_search (remaining, value, clauseValuePattern(), std::regex_constants::match_continuous))
            return invalid();

        const auto firstText = value[2].str();
        const auto secondText = value[3].matched ? value[3].str() : firstText;
        // strtod, not stod: a run of digits too long for a double reads as infinity instead of throwing.
        const auto first = std::strtod (firstText.c_str(), nullptr);
        const auto second = std::strtod (secondText.c_str(), nullptr);

        if (! std::isfinite (first) || ! std::isfinite (second) || first <= 0.0 || second < first)
            return invalid();

        const auto comparator = value[1].str();

        if (value[3].matched)
        {
            if (value[1].matched)
                return invalid();

            filter.minimumBpm = std::max (filter.minimumBpm, first - halfUnitOf (firstText));
            filter.maximumBpm = std::min (filter.maximumBpm, second + halfUnitOf (secondText));
        }
        else
        {
            const auto half = halfUnitOf (firstText);

            if (comparator.empty() || comparator == "=")
            {
                filter.minimumBpm = std::max (filter.minimumBpm, first - half);
                filter.maximumBpm = std::min (filter.maximumBpm, first + half);
            }
            else if (comparator == ">")
                filter.minimumBpm = std::max (filter.minimumBpm, first + half);
            else if (comparator == ">=")
                filter.minimumBpm = std::max (filter.minimumBpm, first - half);
            else if (comparator == "<")
                filter.maximumBpm = std::min (filter.maximumBpm, first - half);
            else
                filter.maximumBpm = std::min (filter.maximumBpm, first + half);
        }

        remaining = value.suffix().str();

        // "bpm:128 -" or "bpm:128 - x": a range that lost its second number.
        if (const auto rest = trimmed (remaining); ! rest.empty() && rest.front() == '-')
            return invalid();
    }
}

bool KeywiseLibrarySearchFilter::matchesBpm (const KeywiseTrackRecord& track) const
{
    return matchesEffectiveBpm (track.getEffectiveBpm());
}

bool KeywiseLibrarySearchFilter::matchesEffectiveBpm (double bpm) const
{
    if (! valid)
        return false;

    if (! hasBpmClause)
        return true;

    return std::isfinite (bpm) && bpm > 0.0 && bpm >= minimumBpm && bpm < maximumBpm;
}

bool KeywiseLibrarySearchFilter::matches (const KeywiseTrackRecord& track) const
{
    if (! matchesBpm (track))
        return false;

    if (words.isEmpty())
        return true;

    if (hasSearchableTags (track) && contains (formatFinderTags (track.finderTags), needle))
        return true;

    return anySearchText (track, [this] (const juce::String& text) { return contains (text, needle); });
}

std::string KeywiseLibrarySearchFilter::makeSearchTexts (const KeywiseTrackRecord& track)
{
    std::string texts;

    anySearchText (track, [&texts] (const juce::String& text) {
        // Upper-casing maps one character to one, so a needle found in the upper-cased text is
        // found by containsUpperCasedNeedle in the text; no needle holds a NUL, so none spans two.
        if (text.isNotEmpty())
            texts.append (toUnicodeUpperCase (text).toRawUTF8()).push_back ('\0');

        return false;
    });

    return texts;
}

bool KeywiseLibrarySearchFilter::matchesSearchTexts (const KeywiseTrackRecord& track, std::string_view searchTexts) const
{
    if (! matchesBpm (track))
        return false;

    if (words.isEmpty())
        return true;

    if (searchTexts.find (needleBytes) != std::string_view::npos)
        return true;

    return hasSearchableTags (track) && contains (formatFinderTags (track.finderTags), needle);
}

bool KeywiseLibrarySearchFilter::narrows (const KeywiseLibrarySearchFilter& other) const
{
    // Same clauses, and the other's words inside these.
    return valid == other.valid && hasBpmClause == other.hasBpmClause && minimumBpm == other.minimumBpm
           && maximumBpm == other.maximumBpm && needleBytes.find (other.needleBytes) != std::string::npos;
}

bool trackMatchesSearch (const KeywiseTrackRecord& track, const juce::String& searchText)
{
    return KeywiseLibrarySearchFilter::parse (searchText).matches (track);
}

bool registerTrackSearchFunctions (PluginSQLiteDatabase& database, juce::String& error)
{
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    auto* handle = database.getHandle();

    if (sqlite3_create_function (handle, "keywise_upper", 1, flags, nullptr, upperCaseFunction, nullptr, nullptr) == SQLITE_OK
        && sqlite3_create_function (handle, "keywise_identity_like", 2, flags, nullptr, identityLikeFunction, nullptr, nullptr)
               == SQLITE_OK)
        return true;

    error = juce::String::fromUTF8 (sqlite3_errmsg (handle));
    return false;
}
