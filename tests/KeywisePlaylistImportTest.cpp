/*
 * Checks reading, writing and summarising M3U playlists, and turning one into a mix document. The
 * import and export tests work in a temporary folder and compare the exact error, path and skip
 * texts that come back. Entry resolution runs on fixed paths without writing files. The export
 * test ends by importing its own output, so both directions have to agree on the format.
 */
#include "KeywisePlaylistImport.h"

#include "KeywiseTestFolder.h"
#include "PluginPathText.h"

#include <gtest/gtest.h>

namespace
{
// Holds the tracks that the playlists name. The files contain plain text, so acceptance in these
// tests cannot depend on decodable audio. a.wav and A.wav are two files only on a file system that
// tells letter case apart.
struct PlaylistFolder : KeywiseTestFolder
{
    PlaylistFolder() : KeywiseTestFolder ("keywise-playlist")
    {
        for (const auto* name : { "a.wav", "A.wav", "b.wav", "notes.txt" })
            folder.getChildFile (name).replaceWithText ("audio");
    }

    juce::File write (const char* name, const void* bytes, size_t size) const
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes, size);
        return file;
    }

    // JUCE's replaceWithData deletes the file when it is given zero bytes, so an empty playlist
    // has to be made with create().
    juce::File create (const char* name) const
    {
        const auto file = folder.getChildFile (name);
        file.create();
        return file;
    }

    // Writes the UTF-8 bytes without the terminator and without the line-ending conversion of
    // replaceWithText, so line ends and file size are exactly those of the text.
    juce::File write (const char* name, const juce::String& text) const
    {
        return write (name, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
};
} // namespace

TEST (KeywisePlaylistImport, RefusesFilesThatAreNoUtf8PlaylistWithinTheLimit)
{
    PlaylistFolder folder;

    // Exactly at the limit the file is read; one byte more is refused before reading.
    juce::String atLimit = "a.wav\n";
    // The text is ASCII, so characters count as bytes: 6 for the first line, the limit minus 7 for
    // the filler and 1 for its line end. The filler starts with # and is skipped as a comment,
    // which leaves a.wav as the only entry.
    atLimit += juce::String::repeatedString ("#", (int) maximumPlaylistBytes - atLimit.length() - 1) + "\n";
    const auto limitFile = folder.write ("limit.m3u", atLimit);
    ASSERT_EQ (limitFile.getSize(), maximumPlaylistBytes);
    const auto read = importM3uPlaylist (limitFile);
    EXPECT_EQ (read.error, "");
    EXPECT_EQ (read.paths, juce::StringArray (folder.path ("a.wav")));

    const auto overFile = folder.write ("over.m3u", atLimit + "#");
    EXPECT_EQ (importM3uPlaylist (overFile).error, "This playlist exceeds the 8 MB import limit. Export a smaller playlist.");

    const char latin1[] = "caf\xe9.wav\r\n";
    const char nullByte[] = "a.wav\n\0b.wav\n";
    // C0 AF is an overlong form of a slash, which UTF-8 forbids. The literal is split because the
    // first letter of a.wav would otherwise be read as another hex digit of the escape.
    const char overlong[] = "\xc0\xaf"
                            "a.wav\n";

    struct Case
    {
        juce::File file;
        const char* error;
    };
    // Passing sizeof minus one drops the terminator but keeps the bytes after the embedded null.
    // The comments.M3U8 case gets as far as the message about missing audio files, so a byte order
    // mark and an upper-case extension are accepted.
    const Case cases[] {
        { folder.write ("latin1.m3u", latin1, sizeof (latin1) - 1), "The playlist is not UTF-8 text. Export it as a UTF-8 M3U or M3U8 playlist." },
        { folder.write ("overlong.m3u8", overlong, sizeof (overlong) - 1), "The playlist is not UTF-8 text. Export it as a UTF-8 M3U or M3U8 playlist." },
        { folder.write ("null.m3u", nullByte, sizeof (nullByte) - 1), "The playlist contains invalid null characters." },
        { folder.create ("empty.m3u"), "The playlist is empty or could not be read completely." },
        { folder.write ("comments.M3U8", "\xef\xbb\xbf#EXTM3U\r\n\r\n"), "No supported local audio files were found in this playlist." },
        { folder.write ("list.txt", "a.wav\n"), "Could not open an M3U or M3U8 playlist: list.txt" },
        { folder.folder.getChildFile ("absent.m3u"), "Could not open an M3U or M3U8 playlist: absent.m3u" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (importM3uPlaylist (c.file).error, c.error) << c.file.getFileName();
}

TEST (KeywisePlaylistImport, ResolvesEntriesOfThisComputerOnly)
{
    const juce::File playlist ("/music/lists/set.m3u8");
    const auto relocation = "path requires relocation on this computer";

    struct Case
    {
        const char* entry;
        const char* path;
        const char* reason;
    };
    // In each case either the path or the reason is empty. Relative entries start from
    // /music/lists, so ../other/./c.wav becomes /music/other/c.wav. In a file URL %20 becomes a
    // space and %2B a plus sign, while a literal plus stays as it is.
    const Case cases[] {
        { "a.wav", "/music/lists/a.wav", "" },
        { "\"sub\\b.wav\"", "/music/lists/sub/b.wav", "" },
        { "../other/./c.wav", "/music/other/c.wav", "" },
        { "/srv/x.wav", "/srv/x.wav", "" },
        { "file:///srv/Caf%C3%A9%20+%2B%25.wav", "/srv/Caf\xc3\xa9 ++%.wav", "" },
        { "FILE://localhost/srv/y.wav", "/srv/y.wav", "" },
        { "file://host/share/y.wav", "", relocation },
        { "file:///D:/Music/y.wav", "", relocation },
        { "D:\\Music\\a.wav", "", relocation },
        { "D:name.wav", "", relocation },
        { "\\\\host\\share\\a.wav", "", relocation },
        { "file:///srv/a%00.wav", "", "invalid file URL" },
        { "file:///srv/a%FF.wav", "/srv/a\xff.wav", "" }, // a name that is no UTF-8, by its bytes
        { "file:///srv/a%5Cb.wav", "/srv/a\\b.wav", "" }, // an escaped backslash is part of the name
        { "https://example.test/stream.mp3", "", "only local audio file references are supported" },
        { "file:relative.wav", "", "only local audio file references are supported" },
        { "\"\"", "", "invalid file path" },
        { "file:///srv/a%0Ab.wav", "", "invalid file path" },
    };

    for (const auto& c : cases)
    {
        const auto resolved = resolveM3uEntry (juce::CharPointer_UTF8 (c.entry), playlist);
        // Paths are compared as bytes because %FF yields a name that is not UTF-8. The path text
        // itself must still be valid UTF-8, so it carries such a byte in a form that
        // bytesOfPathText turns back.
        EXPECT_EQ (bytesOfPathText (resolved.path), std::string_view (c.path)) << c.entry;
        EXPECT_TRUE (isUtf8Text (resolved.path)) << c.entry;
        EXPECT_EQ (resolved.reason, c.reason) << c.entry;
    }
}

TEST (KeywisePlaylistImport, ReportsEverySkippedEntryAndSummarisesThem)
{
    PlaylistFolder folder;

    // Letter case makes another file here, not a duplicate.
    juce::String text = "#EXTM3U\n#PLAYLIST:  First \n#playlist:Warm-up\na.wav\nA.wav\n./a.wav\n";

    for (int i = 0; i < 11; ++i)
        text << "missing" << i << ".wav\n";

    text << "notes.txt\r\n";
    const auto import = importM3uPlaylist (folder.write ("set.m3u", text));

    EXPECT_EQ (import.error, "");
    // The tag is recognised in either letter case, and the last one wins.
    EXPECT_EQ (import.name, "Warm-up");
    EXPECT_EQ (import.paths, (juce::StringArray { folder.path ("a.wav"), folder.path ("A.wav") }));
    // One duplicate, eleven missing files and one unsupported format make 13. The summary lists
    // twelve of them and only counts the last.
    ASSERT_EQ (import.skipped.size(), 13);
    EXPECT_EQ (import.skipped[0], "Line 6: duplicate file - ./a.wav");
    EXPECT_EQ (import.skipped[1], "Line 7: file not found - missing0.wav");
    EXPECT_EQ (import.skipped[12], "Line 18: unsupported audio format - notes.txt");

    const auto summary = import.describe();
    EXPECT_TRUE (summary.startsWith ("2 local audio files ready to import.\n\n13 skipped entries (the first occurrence of each file is kept):\n"
                                     "Line 6: duplicate file - ./a.wav\n"));
    EXPECT_TRUE (summary.endsWith ("\nLine 17: file not found - missing10.wav\n... and 1 more.")) << summary;

    KeywisePlaylistImport single;
    single.paths.add ("/m/a.wav");
    EXPECT_EQ (single.describe(), "1 local audio file ready to import.");
}

TEST (KeywisePlaylistImport, ExportWritesExactBytesOrLeavesTheTargetAlone)
{
    PlaylistFolder folder;
    const auto target = folder.folder.getChildFile ("out.m3u");

    // The line break in the name becomes a space, since it would otherwise end the #PLAYLIST line
    // early.
    EXPECT_EQ (exportM3uPlaylist (target, "Set\nOne", { folder.path ("a.wav") }), "");
    EXPECT_EQ (target.loadFileAsString(), "#EXTM3U\r\n#EXTENC:UTF-8\r\n#PLAYLIST:Set One\r\n" + folder.path ("a.wav") + "\r\n");

    const auto before = target.loadFileAsString();
    const auto refused = "Playlist not exported. Every track must have an available local audio file. Unavailable track: ";

    struct Case
    {
        juce::StringArray paths;
        juce::String error;
    };
    // One unavailable track refuses the whole export, even after a good one. A bare a.wav is
    // refused although the folder holds that file, so tracks need their full path.
    const Case cases[] {
        { {}, "There are no tracks to export." },
        { { folder.path ("a.wav"), "kwxcollection:1:2:c1t1" }, refused + juce::String ("kwxcollection:1:2:c1t1") },
        { { "a.wav" }, refused + juce::String ("a.wav") },
        { { folder.path ("missing.wav") }, refused + folder.path ("missing.wav") },
        { { folder.path ("notes.txt") }, refused + folder.path ("notes.txt") },
        { { folder.folder.getFullPathName() }, refused + folder.folder.getFullPathName() },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (exportM3uPlaylist (target, "Refused", c.paths), c.error);
        EXPECT_EQ (target.loadFileAsString(), before);
    }

    const auto unwritable = folder.folder.getChildFile ("no-such-folder/out.m3u");
    EXPECT_EQ (exportM3uPlaylist (unwritable, "X", { folder.path ("a.wav") }), "Could not write the playlist: " + unwritable.getFullPathName());

    // Repetitions are exported as authored; the import keeps the first.
    EXPECT_EQ (exportM3uPlaylist (target, "Twice", { folder.path ("b.wav"), folder.path ("a.wav"), folder.path ("b.wav") }), "");
    const auto reread = importM3uPlaylist (target);
    EXPECT_EQ (reread.name, "Twice");
    EXPECT_EQ (reread.paths, (juce::StringArray { folder.path ("b.wav"), folder.path ("a.wav") }));
    EXPECT_EQ (reread.skipped.size(), 1);
}

TEST (KeywisePlaylistImport, AMixOverThePlaylistHoldsEveryTrackUnlocked)
{
    KeywisePlaylistImport playlist;
    playlist.name = "Imported";

    for (int i = 0; i < 1200; ++i)
        playlist.paths.add ("/m/" + juce::String (i) + ".wav");

    KeywiseMixSettings settings;
    settings.groupIds = { "house" };
    settings.useSourcePlaylist = false;
    settings.targetLufs = -12.0;

    const auto document = makeMixDocumentFromPlaylist (playlist, settings);
    EXPECT_EQ (document.name, "Imported");
    // The target count stops at 999, while all 1200 tracks keep their slots.
    EXPECT_EQ (document.targetTrackCount, 999);
    EXPECT_EQ (document.slots.size(), 1200u);
    EXPECT_EQ (document.sourcePlaylistPaths, playlist.paths);
    // The playlist takes the place of the group selection passed in, and the loudness target
    // carries over.
    EXPECT_TRUE (document.settings.groupIds.isEmpty());
    EXPECT_TRUE (document.settings.useSourcePlaylist);
    EXPECT_EQ (document.settings.targetLufs, -12.0);
    EXPECT_FALSE (document.slots[0].locked);

    playlist.paths = { "/m/only.wav" };
    EXPECT_EQ (makeMixDocumentFromPlaylist (playlist, settings).targetTrackCount, 1);
}
