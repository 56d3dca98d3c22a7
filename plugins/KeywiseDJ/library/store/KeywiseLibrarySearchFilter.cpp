#include "KeywiseLibrarySearchFilter.h"

#include "KeywiseUnicodeCase.h"

#include <cmath>
#include <cstdlib>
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
} // namespace

KeywiseLibrarySearchFilter KeywiseLibrarySearchFilter::parse (const juce::String& searchText)
{
    KeywiseLibrarySearchFilter filter;
    std::string words;
    auto remaining = trimmed (searchText.toStdString());

    auto finish = [&]
    {
        filter.words = juce::String::fromUTF8 (trimmed (words).c_str());
        filter.needle = toUnicodeUpperCase (filter.words.replaceCharacter ('\\', '/'));
        return filter;
    };

    auto invalid = [&]
    {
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
            else if (comparator == ">")  filter.minimumBpm = std::max (filter.minimumBpm, first + half);
            else if (comparator == ">=") filter.minimumBpm = std::max (filter.minimumBpm, first - half);
            else if (comparator == "<")  filter.maximumBpm = std::min (filter.maximumBpm, first - half);
            else                         filter.maximumBpm = std::min (filter.maximumBpm, first + half);
        }

        remaining = value.suffix().str();

        // "bpm:128 -" or "bpm:128 - x": a range that lost its second number.
        if (const auto rest = trimmed (remaining); ! rest.empty() && rest.front() == '-')
            return invalid();
    }
}

bool KeywiseLibrarySearchFilter::matchesBpm (const KeywiseTrackRecord& track) const
{
    if (! valid)
        return false;

    if (! hasBpmClause)
        return true;

    const auto bpm = track.getEffectiveBpm();
    return std::isfinite (bpm) && bpm > 0.0 && bpm >= minimumBpm && bpm < maximumBpm;
}

bool KeywiseLibrarySearchFilter::matches (const KeywiseTrackRecord& track) const
{
    if (! matchesBpm (track))
        return false;

    if (words.isEmpty())
        return true;

    if (! track.isSharedCollectionTrack() && track.path.isNotEmpty())
    {
        // Copies are made only for what needs changing: the view searches every track of the Library.
        auto slashed = [] (const juce::String& text) { return text.containsChar ('\\') ? text.replaceCharacter ('\\', '/') : text; };

        if (contains (slashed (track.path), needle) || contains (slashed (track.parentPath), needle)
            || (! track.finderTags.empty() && contains (formatFinderTags (track.finderTags), needle)))
            return true;
    }

    const auto& identity = track.identity;

    for (const auto* text : { &track.fileName, &track.extension, &track.key, &track.keycode, &track.startKey,
                              &track.startKeycode, &track.endKey, &track.endKeycode, &track.groupName,
                              &track.sharedCollectionName, &identity.artist, &identity.title, &identity.trackVersion,
                              &identity.isrc, &identity.musicBrainzRecordingId, &identity.musicBrainzReleaseId })
        if (contains (*text, needle))
            return true;

    for (const auto& [provider, id] : identity.providerIds)
        if (contains (provider, needle) || contains (id, needle))
            return true;

    return false;
}

bool trackMatchesSearch (const KeywiseTrackRecord& track, const juce::String& searchText)
{
    return KeywiseLibrarySearchFilter::parse (searchText).matches (track);
}
