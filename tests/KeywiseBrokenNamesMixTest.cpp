// A Mix and the playlists it trades with name tracks whose paths are no UTF-8 by their path texts:
// every track reference is written as the path's URI and read back as the same text, naming the
// same bytes, whatever spelling of that URI an older document or another program used.

#include "KeywiseBrokenNames.h"
#include "KeywiseMixDocumentJson.h"
#include "KeywisePlaylistImport.h"
#include "KeywiseTestFolder.h"
#include "PluginPathText.h"
#include "PluginUtf8.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sys/stat.h>

namespace
{
using Slot = KeywiseMixPlanner::Slot;

// Every broken name ending a file name before its extension and ending a folder name, at every
// path length, below the root; as byte strings.
std::vector<std::string> brokenTrackBytes (const std::string& root)
{
    // The order matters to the tests: each name adds two paths, so even indexes hold a broken file
    // name and odd ones a broken folder name. Index 0 and 1 belong to the first name at the first
    // length.
    std::vector<std::string> paths;

    for (int length = 0; length < keywiseBrokenNameLengths; ++length)
    {
        const auto parent = keywiseBrokenNameFolder (root, length);

        for (const auto* name : keywiseBrokenNames)
        {
            paths.push_back (parent + "/" + name + ".wav");
            // No slash stands between parent and name, so the broken bytes end the folder's own
            // name. With parent /music/x and name N, the two paths are /music/x/N.wav and
            // /music/xN/ok.wav.
            paths.push_back (parent + name + "/ok.wav");
        }
    }

    return paths;
}

// Keeps the order of bytes, so that a text and its byte string can be compared by index.
juce::StringArray pathTextsOf (const std::vector<std::string>& bytes)
{
    juce::StringArray texts;

    for (const auto& path : bytes)
        texts.add (pathTextOfBytes (path));

    return texts;
}

KeywiseTransitionProvenance provenanceInto (const juce::String& destination)
{
    KeywiseTransitionProvenance provenance;
    provenance.summary = "Saved gem";
    provenance.transitionProfileName = "Steady";
    provenance.outgoingKey = Re3Key (5, 4);
    provenance.incomingKey = Re3Key (0, 1);
    provenance.destinationPath = destination;
    provenance.keyProfile = KeywiseMixSettings().keyProfile.normalised();
    provenance.keyModel = KeywiseKeyModel::velqoModal;
    provenance.origin = KeywiseTransitionOrigin::savedGem;
    provenance.keyMatchingScope = KeywiseKeyMatchingScope::wholeTrack;
    provenance.bpmStrategy = KeywiseBpmStrategy::pitchShift;
    provenance.targetBpm = 128.0;
    return provenance;
}

// Each path a slot approved from its predecessor with provenance, excluding the next path, with
// a display override; every path excluded from the Mix and in its source pool.
KeywiseMixDocument mixReferringToEveryPath (const juce::StringArray& paths)
{
    KeywiseMixDocument document;
    document.excludedPaths = paths;
    document.sourcePlaylistPaths = paths;

    for (int i = 0; i < paths.size(); ++i)
    {
        Slot slot;
        slot.path = paths[i];
        // The remainder wraps the last slot round to the first path: with two paths, slot 0
        // excludes path 1 and slot 1 excludes path 0.
        slot.excludedPaths = { paths[(i + 1) % paths.size()] };

        // The first slot has no predecessor to be approved from, so it carries neither an approved
        // path nor a provenance.
        if (i > 0)
        {
            slot.incomingApproval.approvedIncomingPath = paths[i - 1];
            slot.incomingApproval.approval = KeywiseIncomingApproval::savedGem;
            slot.incomingApproval.transitionProvenance = provenanceInto (paths[i]);
        }

        document.slots.push_back (slot);
        // The artist carries the index, so an override that came back under the wrong path shows
        // up by its number.
        document.sharing.setTrackDisplayOverride (paths[i], { "Artist " + juce::String (i), "" });
    }

    // Runs once everything is filled in, so the result is the form later compared with what was
    // read. The first test asserts the slot count, the override count and the last provenance, to
    // make sure that the references it checks are still there.
    document.normalise();
    return document;
}

// Every track reference the document holds, in one list.
juce::StringArray referencesOf (const KeywiseMixDocument& document)
{
    // Walks the document in a fixed order, so the lists of two equal documents can be compared
    // entry by entry. Absent approvals and provenances add nothing, as in the first slot.
    auto references = document.excludedPaths;
    references.addArray (document.sourcePlaylistPaths);

    for (const auto& slot : document.slots)
    {
        references.add (slot.path);
        references.addArray (slot.excludedPaths);

        if (slot.incomingApproval.approvedIncomingPath.isNotEmpty())
            references.add (slot.incomingApproval.approvedIncomingPath);

        if (slot.incomingApproval.transitionProvenance.has_value())
            references.add (slot.incomingApproval.transitionProvenance->destinationPath);
    }

    for (const auto& entry : document.sharing.trackDisplayOverrides)
        references.add (entry.first);

    return references;
}

bool writeBytes (const std::string& path, const std::string& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out << bytes;
    return out.good();
}

std::string lowerCaseEscapes (const juce::String& uri)
{
    std::string text (bytesOfText (uri));

    // The bound keeps both digits inside the text, so a percent sign among the last two characters
    // is left alone. Only escapes change: /A%C3 becomes /A%c3, with its capital A kept.
    for (size_t i = 0; i + 2 < text.size(); ++i)
        if (text[i] == '%')
            for (auto* digit : { &text[i + 1], &text[i + 2] })
                *digit = (char) std::tolower ((unsigned char) *digit);

    return text;
}
} // namespace

TEST (KeywiseBrokenNamesMix, EveryTrackReferenceOfEveryBrokenNameIsSavedAsItsUriAndLoadsAsTheSamePathText)
{
    KeywiseTestFolder folder { "keywise-broken-mix" };
    // Nothing is created under /music; saving and loading a Mix is checked here on the path texts
    // alone.
    const auto bytes = brokenTrackBytes ("/music");
    const auto paths = pathTextsOf (bytes);
    const auto document = mixReferringToEveryPath (paths);
    ASSERT_EQ (document.slots.size(), bytes.size());
    ASSERT_EQ (document.sharing.trackDisplayOverrides.size(), bytes.size());
    // Looks at the last slot because the first has no provenance by design.
    ASSERT_TRUE (document.slots.back().incomingApproval.transitionProvenance.has_value()) << "the approvals stand";

    const auto file = folder.folder.getChildFile ("broken.kwxmix");
    ASSERT_EQ (writeMixDocumentFile (document, file), "");

    // Written as text that is UTF-8 throughout, each reference the path's URI.
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    // Checked on the file's raw bytes, before any decoding into a juce::String could cover up a
    // malformed sequence.
    ASSERT_TRUE (isWellFormedUtf8 (static_cast<const uint8_t*> (written.getData()), written.getSize()));
    juce::var root;
    ASSERT_TRUE (juce::JSON::parse (file.loadFileAsString(), root).wasOk());
    EXPECT_EQ (root["slots"][1]["path"].toString(), fileUriOfBytes (bytes[1]));
    // Slot 1 was approved from its predecessor, hence bytes[0] here beside bytes[1] as its own
    // path.
    EXPECT_EQ (root["slots"][1]["approvedIncomingPath"].toString(), fileUriOfBytes (bytes[0]));
    EXPECT_EQ (root["sourcePlaylistPaths"][2].toString(), fileUriOfBytes (bytes[2]));

    const auto read = readMixDocumentFile (file);
    ASSERT_EQ (read.error, "");
    EXPECT_EQ (read.document, document);
    // The documents were already compared whole; going through the references one by one shows
    // which of them differs, and that each is a file URI rather than a plain path.
    const auto before = referencesOf (document), after = referencesOf (read.document);
    ASSERT_EQ (after.size(), before.size());

    for (int i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ (after[i], before[i]) << i;
        EXPECT_TRUE (isFileUriText (after[i])) << after[i];
    }

    for (size_t i = 0; i < bytes.size(); ++i)
    {
        EXPECT_EQ (bytesOfPathText (read.document.slots[i].path), bytes[i]) << i;
        // Looked up with the path text from before the save, so the override's key must have come
        // back as exactly the same text.
        const auto* displayOverride = read.document.sharing.findTrackDisplayOverride (paths[(int) i]);
        ASSERT_NE (displayOverride, nullptr) << i;
        EXPECT_EQ (displayOverride->artist, "Artist " + juce::String ((int) i));
    }
}

TEST (KeywiseBrokenNamesMix, ADocumentThatSpellsItsReferencesOtherwiseLoadsToTheSameTracks)
{
    KeywiseTestFolder folder { "keywise-broken-mix-spellings" };
    // One path of each kind: the first is valid UTF-8 and is saved as plain text, the second is
    // not and is saved as a URI.
    const auto cafe = pathTextOfBytes ("/m/caf\xc3\xa9.wav"), broken = pathTextOfBytes ("/m/a\xff\xfe.wav");
    const auto document = mixReferringToEveryPath ({ cafe, broken });
    const auto file = folder.folder.getChildFile ("spellings.kwxmix");
    ASSERT_EQ (writeMixDocumentFile (document, file), "");
    const auto text = file.loadFileAsString();
    // These two checks make the replacements below meaningful: replace leaves the text as it is
    // when it finds no match, and the loop would then only reload the original spelling.
    ASSERT_TRUE (text.contains ("\"/m/caf\xc3\xa9.wav\"")) << text;
    ASSERT_TRUE (text.contains ("\"file:///m/a%FF%FE.wav\"")) << text;

    // An older version or another program: escaped UTF-8, lower-case escapes, the form without an
    // authority, a localhost host.
    for (const auto& [utf8, uri] : std::initializer_list<std::pair<const char*, const char*>> {
             { "file:///m/caf%C3%A9.wav", "file:///m/a%ff%fe.wav" },
             { "file:/m/caf%c3%a9.wav", "file:/m/a%FF%fe.wav" },
             { "file://localhost/m/caf%C3%A9.wav", "FILE://localhost/m/a%FF%FE.wav" } })
    {
        // Each round starts from the text as first saved, since the canonical spellings are gone
        // from a respelled one. The quotes are part of the search, so only a whole JSON string is
        // replaced.
        const auto respelled = text.replace ("\"/m/caf\xc3\xa9.wav\"", juce::String ("\"") + utf8 + "\"")
                                   .replace ("\"file:///m/a%FF%FE.wav\"", juce::String ("\"") + uri + "\"");
        ASSERT_TRUE (file.replaceWithText (respelled));
        const auto read = readMixDocumentFile (file);
        ASSERT_EQ (read.error, "") << uri;
        EXPECT_EQ (read.document, document) << uri;
        EXPECT_EQ (read.document.slots[0].path, cafe) << utf8;
        EXPECT_EQ (read.document.slots[1].path, broken) << uri;
        ASSERT_NE (read.document.sharing.findTrackDisplayOverride (broken), nullptr) << uri;
        EXPECT_EQ (read.document.sharing.findTrackDisplayOverride (broken)->artist, "Artist 1") << uri;
        EXPECT_EQ (read.document.excludedPaths, (juce::StringArray { cafe, broken })) << uri;
    }
}

TEST (KeywiseBrokenNamesMix, PlaylistsNamingEveryBrokenNameByFileUrlsImportToTheSamePathTexts)
{
    KeywiseTestFolder folder { "keywise-broken-playlists" };
    const auto bytes = brokenTrackBytes (std::string (bytesOfText (folder.folder.getFullPathName())));

    for (const auto& path : bytes)
    {
        // The result of mkdir is ignored because paths can share a folder, which then exists
        // already. A folder that is really missing shows up in the write asserted next.
        const auto slash = path.rfind ('/');
        ::mkdir (path.substr (0, slash).c_str(), 0700);
        ASSERT_TRUE (writeBytes (path, "audio")) << path;
    }

    // The same tracks in three spellings: canonical URLs with CRLF line ends, localhost URLs with
    // lower-case escapes and LF, and the bare path bytes.
    std::string upper = "#EXTM3U\r\n", lower = "#EXTM3U\n", raw = "#EXTM3U\n";

    for (const auto& path : bytes)
    {
        upper += std::string (bytesOfText (fileUriOfBytes (path))) + "\r\n";
        lower += "file://localhost" + lowerCaseEscapes (fileUriOfBytes (path)).substr (7) + "\n";
        raw += path + "\n";
    }

    const auto expected = pathTextsOf (bytes);

    for (const auto& [name, text] : { std::pair { "upper.m3u8", upper }, std::pair { "lower.m3u", lower } })
    {
        const auto playlist = folder.folder.getChildFile (name);
        ASSERT_TRUE (writeBytes (std::string (bytesOfText (playlist.getFullPathName())), text));
        const auto imported = importM3uPlaylist (playlist);
        EXPECT_EQ (imported.error, "") << name;
        EXPECT_EQ (imported.skipped, juce::StringArray()) << name;
        // Compares order as well as content, so a track that was dropped, doubled or moved fails
        // here.
        EXPECT_EQ (imported.paths, expected) << name;
    }

    // A playlist must be UTF-8 text: lines of raw bytes are refused whole, never guessed at.
    const auto playlist = folder.folder.getChildFile ("raw.m3u8");
    ASSERT_TRUE (writeBytes (std::string (bytesOfText (playlist.getFullPathName())), raw));
    const auto imported = importM3uPlaylist (playlist);
    EXPECT_EQ (imported.error, "The playlist is not UTF-8 text. Export it as a UTF-8 M3U or M3U8 playlist.");
    EXPECT_TRUE (imported.paths.isEmpty());

    // Exported again, each track by its canonical URL; read back whole.
    const auto exported = folder.folder.getChildFile ("again.m3u8");
    ASSERT_EQ (exportM3uPlaylist (exported, "Again", expected), "");
    juce::MemoryBlock written;
    ASSERT_TRUE (exported.loadFileAsData (written));
    // The first 9 characters of upper are its header line, #EXTM3U with CRLF. The export writes
    // two more directives after that line, and the rest must match byte for byte, as upper already
    // holds canonical URLs with CRLF.
    EXPECT_EQ (written.toString(), juce::String ("#EXTM3U\r\n#EXTENC:UTF-8\r\n#PLAYLIST:Again\r\n") + upper.substr (9));
    EXPECT_EQ (importM3uPlaylist (exported).paths, expected);
}
