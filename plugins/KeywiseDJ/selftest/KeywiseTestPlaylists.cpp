// Checks of playlist interchange: M3U and M3U8 files read into Mixes and written from them.

#include "KeywiseTest.h"

#include "KeywisePathKeys.h"
#include "KeywisePlaylistImport.h"
#include "PluginFileReplacement.h"
#include "PluginTests.h"

namespace
{
// Fixture files are written whole through a temporary file, as the product writes its own.
bool writeFixture (const juce::File& file, const juce::String& text)
{
    return replaceFileWithText (file, text);
}
} // namespace

// Everything happens in one folder, and the order of steps matters. The import in step 2 supplies
// the title and paths exported in step 3, and the text of that export is the reference for the
// refusals in step 4. Step 5 overwrites the same file and therefore has to follow them, while
// steps 6 to 10 reuse one plain playlist with changing content.
void KeywiseTest::runPlaylistInterchangeTest()
{
    // The random suffix keeps a run apart from the leftovers of an earlier one.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("unit-tests-keywise-playlists-" + makeRandomIdentifier());
    const auto audio = folder.getChildFile ("audio");
    // The accent, spaces, plus and percent sign are characters that URL escaping can alter.
    // Reading the plus as a space, or the percent sign as the start of an escape, would lead to a
    // different file.
    const auto cafe = audio.getChildFile (juce::CharPointer_UTF8 ("Caf\xc3\xa9 + 100%.wav"));
    const auto second = audio.getChildFile ("second.wav");
    // A playlist line that begins with a hash is a comment, so this file can only be listed with a
    // folder in front of its name.
    const auto third = audio.getChildFile ("#third.wav");
    const auto incoming = folder.getChildFile ("incoming.m3u8");
    const auto outgoing = folder.getChildFile ("outgoing.m3u");
    const auto plain = folder.getChildFile ("plain.m3u");

    // 1. Fixture.
    expectTrue (audio.createDirectory().wasOk() && audio.isDirectory(), "expected playlist fixture directory");
    // The files hold a word of text instead of sound, so importing and exporting must not depend
    // on decoding them.
    expectTrue (writeFixture (cafe, "first") && writeFixture (second, "second") && writeFixture (third, "third"),
                "expected local audio placeholders");

    // The entries mix a relative path, a file URL and a backslash path, which has to work as a
    // separator on every platform. The entry with ".." resolves to second.wav again and so counts
    // as a duplicate.
    const juce::StringArray incomingLines {
        "#EXTM3U",
        "#PLAYLIST:Warm-up",
        "#EXTINF:120,Artist - Track",
        "audio/second.wav",
        "",
        juce::URL (cafe).toString (false),
        "audio\\#third.wav",
        "audio/../audio/second.wav",
        "missing.wav",
        "https://playlists.example.test/stream.mp3",
        "notes.txt",
    };
    // A byte order mark left in place would hide the hash of the first line, and a carriage return
    // left at a line end would become part of the file name.
    expectTrue (writeFixture (incoming, juce::String (juce::CharPointer_UTF8 ("\xef\xbb\xbf")) + incomingLines.joinIntoString ("\r\n") + "\r\n"),
                "expected UTF-8 BOM playlist fixture");

    const juce::StringArray expected { second.getFullPathName(), cafe.getFullPathName(), third.getFullPathName() };

    // 2. Import A.
    const auto imported = importM3uPlaylist (incoming);
    expectTrue (imported.error.isEmpty() && imported.paths == expected,
                "expected relative paths, local file URLs, Unicode, percent signs and source order: " + imported.error);
    expectTrue (imported.name == "Warm-up", "expected the playlist title");
    // Seven lines name an entry and three are accepted, which leaves four. Blank lines and lines
    // starting with a hash are not reported as skipped.
    expectTrue (imported.skipped.size() == 4, "expected duplicate, missing, remote and unsupported entries to be reported");
    expectTrue (imported.describe().contains ("4 skipped entries"), "expected an actionable partial import summary");

    // 3. Export and reimport.
    const auto exportError = exportM3uPlaylist (outgoing, imported.name, imported.paths);
    const auto reimported = importM3uPlaylist (outgoing);
    // The file is called outgoing.m3u, so getting "Warm-up" back shows that the title was written
    // into it and not taken from the file name.
    expectTrue (exportError.isEmpty() && reimported.error.isEmpty() && reimported.paths == expected && reimported.name == imported.name,
                "expected M3U export and reimport to preserve title and order");
    const auto reference = outgoing.loadFileAsString();
    // The path has to appear exactly as the file system spells it, without URL escapes.
    expectTrue (reference.contains (cafe.getFullPathName()), "expected export to reference original local files");

    // 4. Refused exports leave the last playlist in place.
    auto withMissing = expected;
    // Three usable paths precede the missing one, so the export must be refused as a whole and not
    // written in part.
    withMissing.add (folder.getChildFile ("missing.wav").getFullPathName());
    expectTrue (exportM3uPlaylist (outgoing, "Incomplete", withMissing).isNotEmpty() && outgoing.loadFileAsString() == reference,
                "expected missing audio to block export without overwriting the previous playlist");
    expectTrue (exportM3uPlaylist (outgoing, "Empty", {}).isNotEmpty() && outgoing.loadFileAsString() == reference,
                "expected empty exports not to replace an existing playlist");
    expectTrue (exportM3uPlaylist (outgoing, "Shared", { "kwxcollection:unavailable" }).isNotEmpty(),
                "expected shared metadata without local audio to block export");

    // 5. Authored repetitions are exported; the import reports and drops them.
    expectTrue (exportM3uPlaylist (outgoing, "Repeated", { cafe.getFullPathName(), second.getFullPathName(), cafe.getFullPathName() }).isEmpty(),
                "expected export to retain authored repetitions");
    const auto repeated = importM3uPlaylist (outgoing);
    // Two paths and one skipped entry add up to the three exported lines, which also confirms that
    // the export kept the repetition.
    expectTrue (repeated.paths.size() == 2 && repeated.skipped.size() == 1,
                "expected repeated import entries to be reported and deduplicated for the candidate pool");

    // 6. A plain playlist without header, in LF lines.
    expectTrue (writeFixture (plain, "audio/second.wav\naudio/#third.wav\n"), "expected a plain LF playlist");
    const auto plainImport = importM3uPlaylist (plain);
    // Without a title line the name comes from the file name, less its extension. The hash in the
    // second entry does not make it a comment, because it is not the first character of the line.
    expectTrue (plainImport.error.isEmpty() && plainImport.name == "plain" && plainImport.paths.size() == 2,
                "expected plain M3U filenames and LF line endings");

    // 7. A path of another computer: a drive-letter path here, where "/" paths are local.
    expectTrue (writeFixture (plain, "V:\\Music\\foreign.wav"), "expected foreign path fixture");
    const auto foreign = importM3uPlaylist (plain);
    // Here the only entry is unusable, so the import fails outright, whereas step 2 skipped four
    // entries without an error because others remained.
    expectTrue (foreign.error.isNotEmpty() && foreign.skipped.size() == 1 && foreign.skipped[0].contains ("relocation"),
                "expected foreign absolute paths to be reported without rebasing to a local drive");

    // 8. to 10. Nothing to import.
    expectTrue (writeFixture (plain, "#EXTM3U\r\n"), "expected empty playlist fixture");
    expectTrue (importM3uPlaylist (plain).error.isNotEmpty(), "expected empty/comment-only playlists to fail explicitly");
    expectTrue (importM3uPlaylist (folder.getChildFile ("absent.m3u")).error.isNotEmpty(), "expected missing playlist files to fail explicitly");

    // The byte 0xFF never occurs in valid UTF-8. The fixture is written as raw bytes because the
    // text helper takes a string and could not produce it.
    const uint8_t invalid[] { 0x61, 0xFF, 0x0A };
    expectTrue (replaceFileWithBytes (plain, invalid, sizeof (invalid)), "expected invalid encoding fixture");
    expectTrue (importM3uPlaylist (plain).error.contains ("UTF-8"), "expected unsupported encodings to be reported instead of corrupting paths");

    // 11. Cleanup.
    expectTrue (folder.deleteRecursively() && ! folder.exists(), "expected playlist fixture cleanup");
}
