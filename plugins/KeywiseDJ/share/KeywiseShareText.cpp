/*
 * Turns track and Mix data into the plain texts of a share. Identities are completed from the file
 * name and their version is folded into the title; cleanShareText makes a text single-line and
 * bounded; the tracklist function then joins the cleaned fields of a snapshot without cleaning
 * them again. The functions keep no state, so only that order matters: fill the snapshot first,
 * then ask for its tracklist.
 */
#include "KeywiseShareText.h"

#include <string>

KeywiseTrackIdentity shareTrackIdentity (const KeywiseTrackRecord& track)
{
    auto identity = track.identity;
    identity.completeFromFileName (track.fileName);
    // The version is read after the file name had its chance to supply one. It is then cleared so
    // that it exists only inside the title and is not added a second time.
    identity.title = shareTitleWithVersion (identity);
    identity.trackVersion.clear();
    return identity;
}

juce::String shareTitleWithVersion (const KeywiseTrackIdentity& identity)
{
    const auto title = identity.title.trim();
    const auto version = identity.trackVersion.trim();

    if (version.isEmpty())
        return title;

    if (title.isEmpty())
        return version;

    const auto lowerTitle = title.toLowerCase();
    const auto lowerVersion = version.toLowerCase();

    // Compared in lower case, so "Song (Dub)" with version "dub" stays as it is, as does "Song -
    // Dub". A version merely contained in the title does not count: "Dub Song" becomes "Dub Song
    // (dub)".
    if (lowerTitle == lowerVersion || lowerTitle.endsWith (" (" + lowerVersion + ")")
        || lowerTitle.endsWith (" - " + lowerVersion))
        return title;

    return title + " (" + version + ")";
}

juce::String shareTrackLine (const KeywiseMixShare::SnapshotTrack& track)
{
    if (track.artist.isNotEmpty() && track.title.isNotEmpty())
        return track.artist + " - " + track.title;

    if (track.title.isNotEmpty())
        return track.title;

    if (track.artist.isNotEmpty())
        return track.artist;

    return "Track " + juce::String (track.position);
}

juce::String shareTracklistText (const KeywiseMixShare::Snapshot& snapshot, const juce::String& link)
{
    return shareTracklistText (snapshot, link, productPageUrl());
}

juce::String shareTracklistText (const KeywiseMixShare::Snapshot& snapshot, const juce::String& link, const juce::String& productPage)
{
    // Numbers have at least two digits and all the same width: 5 tracks give "05", 120 tracks give
    // "005".
    const auto width = juce::jmax (2, juce::String ((int) snapshot.tracks.size()).length());

    juce::String text;
    text.preallocateBytes ((size_t) (snapshot.tracks.size() * 64 + 256));
    text << snapshot.title;

    if (snapshot.byline.isNotEmpty())
        text << "\nby " << snapshot.byline;

    text << "\n\nTracklist\n";

    for (const auto& track : snapshot.tracks)
        text << juce::String (track.position).paddedLeft ('0', width) << ". " << shareTrackLine (track) << "\n";

    // The label follows the address, not which argument supplied it: a link equal to the product
    // page is labelled as the product.
    const auto shownLink = link.isNotEmpty() ? link : productPage;

    if (shownLink.isNotEmpty())
        text << "\n"
             << (shownLink == productPage ? "Keywise DJ:" : "View this Mix:") << "\n"
             << shownLink << "\n";

    return text;
}

juce::String cleanShareText (const juce::String& text, int maximumCharacters)
{
    const auto trimmed = text.trim();

    // The share page cleans every text of a large Mix on each keystroke: most need no change.
    if (! trimmed.containsAnyOf ("\t\r\n") && trimmed.length() <= maximumCharacters)
        return trimmed;

    // Holds one element per code point, so the limit counts characters and the cut cannot split
    // one. A carriage return with a line feed becomes two spaces.
    std::u32string cleaned;
    cleaned.reserve ((size_t) juce::jmax (0, maximumCharacters));

    for (auto p = trimmed.getCharPointer(); ! p.isEmpty() && (int) cleaned.size() < maximumCharacters;)
    {
        auto c = p.getAndAdvance();
        cleaned.push_back (c == '\t' || c == '\r' || c == '\n' ? (char32_t) ' ' : (char32_t) c);
    }

    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (cleaned.c_str())));
}

juce::String shareKeyText (const Re3Key& startKey, const Re3Key& endKey)
{
    const auto start = startKey.toDisplayText();
    const auto end = endKey.toDisplayText();

    if (start.isEmpty())
        return "-";

    if (end.isNotEmpty() && end != start)
        return start + " " + juce::String::charToString ((juce::juce_wchar) 0x2192) + " " + end;

    return start;
}
