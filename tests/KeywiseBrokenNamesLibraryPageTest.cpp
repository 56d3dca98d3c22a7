// The Library page holding tracks whose file and folder names are no UTF-8, at several folder
// lengths: the rows show their names with U+FFFD, the sorts keep their order, a search finds them
// by what is shown, Show in Folder hands the desktop's opener the folder's own bytes, and a file
// renamed on disk is followed by its row. The folder filter hangs such a folder under its parents.

#include "KeywiseBrokenNames.h"
#include "KeywiseFolderSelector.h"
#include "KeywiseLibraryPageOperationsSupport.h"
#include "KeywiseUnicodeCase.h"
#include "PluginPathText.h"
#include "PluginUtf8.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

using namespace keywiseeditortest;
using namespace keywiselibrarypagetest;

namespace
{
constexpr int folderLengths = 4;

// The bytes with ASCII letters folded, as the Library's path order (SQL's "collate nocase") compares.
std::string foldedBytes (std::string bytes)
{
    for (auto& c : bytes)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');

    return bytes;
}

std::string utf8Of (const juce::String& text)
{
    return text.toStdString();
}

struct KeywiseBrokenNamesLibraryPage : LibraryPageFixture
{
    // A track stored in the Library for every broken name (and "caf\xff") in folders of several
    // lengths, its file made by its bytes; the record as a scan writes it.
    void SetUp() override
    {
        LibraryPageFixture::SetUp();
        std::vector<std::string> names (std::begin (keywiseBrokenNames), std::end (keywiseBrokenNames));
        names.push_back ("caf\xff");

        for (int length = 0; length < folderLengths; ++length)
        {
            const auto folder = keywiseBrokenNameFolder (music.folder.getFullPathName().toStdString(), length);
            ASSERT_TRUE (createFolderAtPath (pathTextOfBytes (folder)));

            for (const auto& name : names)
            {
                const auto bytes = folder + "/" + name + ".wav";
                std::ofstream (bytes, std::ios::binary) << "audio";
                ASSERT_TRUE (statusOfPath (pathTextOfBytes (bytes)).isRegularFile);
                tracks.push_back (trackAt (bytes));
                storedBytes.insert (bytes);
            }
        }

        ASSERT_EQ (KeywiseLibrary::upsertTracks ({}, tracks, buildTrackUpsertSql(), {}, 0).error, "");
    }

    KeywiseTrackRecord trackAt (const std::string& bytes)
    {
        const auto path = pathTextOfBytes (bytes);
        auto track = makeTrack ("unused.wav", 128.0, false);
        track.path = path;
        track.fileName = displayFileNameOfPath (path);
        track.parentPath = parentOfPath (path);
        track.extension = ".wav";
        return track;
    }

    // The editor's own reload through the coordinator, until the table holds the count of rows.
    bool reloadUntilRows (size_t count)
    {
        editor->reloadLibrary (true, true);
        return waitForView ([&] { return editor->getViewTracks().size() == count; });
    }

    // The timer and the posted messages until a view has arrived and the condition holds.
    bool waitForView (const std::function<bool()>& condition)
    {
        return keywiseWaitUntil ([&] {
            editor->timerCallback();
            flushMessages();
            return editor->isLibraryLoaded() && condition();
        });
    }

    // A click on the column's header asks for the sorted view itself; this waits for it.
    void sortBy (int columnId)
    {
        editor->getLibraryTable().getHeader().setSortColumnId (columnId, true);
        flushMessages();
        ASSERT_FALSE (editor->isLibraryLoaded()) << "the new order was asked for";
        ASSERT_TRUE (waitForView ([&] { return editor->getViewTracks().size() == tracks.size(); }));
    }

    // Whether the store keeps a path by its bytes. A store that binds a path text as text keeps
    // the URI, and then neither its order by path nor its search for a moved file's old entry
    // (which asks for the storage of the old path) can be the page's.
    bool storeKeepsBytes()
    {
        return libraryRows ("select count(*) from tracks where path like 'file:%'")[0].getIntValue() == 0;
    }

    static constexpr const char* storeKeepsUris = "the Library keeps these paths as their URIs, not their bytes";

    std::vector<KeywiseTrackRecord> tracks;
    std::set<std::string> storedBytes;
};
} // namespace

TEST_F (KeywiseBrokenNamesLibraryPage, EveryRowShowsItsNameWithReplacementCharactersAndKeepsItsBytes)
{
    ASSERT_TRUE (reloadUntilRows (tracks.size()));
    const auto& view = editor->getViewTracks();
    std::set<std::string> shownBytes;
    juce::Image canvas (juce::Image::ARGB, 600, 40, true);
    juce::Graphics g (canvas);

    for (size_t row = 0; row < view.size(); ++row)
    {
        const auto& track = view[row];
        const auto bytes = bytesOfPathText (track.path);
        EXPECT_TRUE (isUtf8Text (track.path)) << row;
        EXPECT_TRUE (storedBytes.count (bytes) == 1) << utf8Of (displayTextOfPath (track.path));
        shownBytes.insert (bytes);

        const auto slash = bytes.rfind ('/');
        const auto expectedName = utf8TextWithReplacements (reinterpret_cast<const uint8_t*> (bytes.data()) + slash + 1, bytes.size() - slash - 1);
        const auto name = KeywiseAudioProcessorEditor::getShownFileName (track);
        EXPECT_EQ (name, expectedName) << row;
        EXPECT_TRUE (name.containsChar ((juce::juce_wchar) 0xfffd)) << utf8Of (name);
        EXPECT_FALSE (name.startsWith ("file:")) << utf8Of (name);

        const auto location = KeywiseAudioProcessorEditor::getShownLocation (track);
        const auto subtitle = editor->getTrackSubtitle ((int) row);
        const auto tooltip = editor->getCellTooltip ((int) row, KeywiseAudioProcessorEditor::trackColumn);

        for (const auto& shown : { location, subtitle, tooltip })
        {
            EXPECT_TRUE (isUtf8Text (shown)) << row;
            EXPECT_FALSE (shown.contains ("file:")) << utf8Of (shown);
        }

        EXPECT_EQ (location, displayTextOfPath (track.path));
        EXPECT_TRUE (subtitle.contains (displayTextOfPath (parentOfPath (track.path)))) << utf8Of (subtitle);

        for (const auto column : { (int) KeywiseAudioProcessorEditor::trackColumn, (int) KeywiseAudioProcessorEditor::locationColumn })
            editor->paintCell (g, (int) row, column, 600, 40, false);
    }

    EXPECT_EQ (shownBytes, storedBytes) << "every stored track has its row once";
}

TEST_F (KeywiseBrokenNamesLibraryPage, SortingByNameAndByPathKeepsEveryRowInOrder)
{
    using Editor = KeywiseAudioProcessorEditor;
    using Rows = std::function<bool (const KeywiseTrackRecord&, const KeywiseTrackRecord&)>;

    // The rows that break the order; a view asked for before may land first, so the wait is for
    // a view without any, and what is left is reported.
    const auto outOfOrder = [this] (const Rows& inOrder) {
        std::vector<size_t> rows;
        const auto& view = editor->getViewTracks();

        for (size_t row = 1; row < view.size(); ++row)
            if (! inOrder (view[row - 1], view[row]))
                rows.push_back (row);

        return rows;
    };

    const Rows byName = [] (const KeywiseTrackRecord& a, const KeywiseTrackRecord& b) {
        return foldedBytes (utf8Of (Editor::getShownFileName (a))) <= foldedBytes (utf8Of (Editor::getShownFileName (b)));
    };

    // As the column shows them, case ignored; paths shown alike keep the order of their bytes.
    const Rows byPath = [] (const KeywiseTrackRecord& a, const KeywiseTrackRecord& b) {
        const auto shown = compareIgnoringUnicodeCase (displayTextOfPath (a.path), displayTextOfPath (b.path));
        return shown < 0 || (shown == 0 && bytesOfPathText (a.path) < bytesOfPathText (b.path));
    };

    sortBy (Editor::trackColumn);
    waitForView ([&] { return outOfOrder (byName).empty(); });
    EXPECT_EQ (outOfOrder (byName), std::vector<size_t>());

    if (! storeKeepsBytes())
        GTEST_SKIP() << storeKeepsUris;

    sortBy (Editor::locationColumn);
    waitForView ([&] { return outOfOrder (byPath).empty(); });
    const auto left = outOfOrder (byPath);
    EXPECT_TRUE (left.empty()) << left.size() << " rows out of order, the first "
                               << utf8Of (displayTextOfPath (editor->getViewTracks()[left.empty() ? 0 : left[0]].path));
}

TEST_F (KeywiseBrokenNamesLibraryPage, ASearchFindsTracksByTheirShownNames)
{
    const std::pair<juce::String, size_t> searches[] {
        { "caf", (size_t) folderLengths },
        { juce::String::fromUTF8 ("caf\xef\xbf\xbd.wav"), (size_t) folderLengths },
        { "lone", (size_t) folderLengths },
        { "surrogate", (size_t) folderLengths },
        { "overlong", (size_t) folderLengths },
    };

    editor->setSearchOpen (true);

    for (const auto& [text, rows] : searches)
    {
        // Typing asks for the view of the search.
        editor->getSearchEditor().setText (text, true);
        flushMessages();
        ASSERT_FALSE (editor->isLibraryLoaded()) << utf8Of (text);

        const auto& view = editor->getViewTracks();
        const auto found = [&] {
            return view.size() == rows && std::all_of (view.begin(), view.end(), [&] (const auto& track) {
                       return KeywiseAudioProcessorEditor::getShownFileName (track).containsIgnoreCase (text);
                   });
        };

        EXPECT_TRUE (waitForView (found)) << utf8Of (text) << ": " << view.size() << " rows, the first "
                                          << (view.empty() ? std::string() : utf8Of (KeywiseAudioProcessorEditor::getShownFileName (view[0])));
    }
}

TEST_F (KeywiseBrokenNamesLibraryPage, ShowInFolderHandsTheOpenerTheFolderByItsBytes)
{
    ScopedOpener opener;
    ASSERT_TRUE (reloadUntilRows (tracks.size()));

    for (int row = 0; row < (int) editor->getViewTracks().size(); row += 5)
    {
        const auto path = editor->getViewTracks()[(size_t) row].path;
        selectRows (row, 1);
        editor->showSelectionInFolder();
        EXPECT_EQ (status(), "Showing " + displayFileNameOfPath (path));

        const auto arguments = opener.takeArguments();
        ASSERT_EQ (arguments.size(), 2) << row;
        EXPECT_EQ (arguments[0], "1");
        EXPECT_EQ (bytesOfPathText (arguments[1]), bytesOfPathText (parentOfPath (path))) << utf8Of (arguments[1]);
    }
}

TEST_F (KeywiseBrokenNamesLibraryPage, AFileRenamedByItsBytesIsFollowedByItsRow)
{
    if (! storeKeepsBytes())
        GTEST_SKIP() << storeKeepsUris;

    ASSERT_TRUE (reloadUntilRows (tracks.size()));
    const auto& moving = tracks[3];
    const auto fromBytes = bytesOfPathText (moving.path);
    const auto toBytes = fromBytes.substr (0, fromBytes.rfind ('/') + 1) + "moved\xfe\x80.wav";
    auto moved = trackAt (toBytes);
    moved.contentHash = moving.contentHash;

    ASSERT_TRUE (renamePath (moving.path, moved.path));
    ASSERT_FALSE (statusOfPath (moving.path).exists());
    ASSERT_TRUE (statusOfPath (moved.path).isRegularFile);
    ASSERT_EQ (KeywiseLibrary::upsertTracks ({}, { moved }, buildTrackUpsertSql(), {}, 0).error, "");

    // The view before the reload already holds as many rows: the wait is for the moved one.
    const auto holdsMoved = [&] {
        const auto& shown = editor->getViewTracks();
        return std::any_of (shown.begin(), shown.end(), [&] (const auto& t) { return bytesOfPathText (t.path) == toBytes; });
    };
    editor->reloadLibrary (true, true);
    ASSERT_TRUE (waitForView (holdsMoved)) << "the moved file has its row";
    const auto& view = editor->getViewTracks();
    EXPECT_EQ (view.size(), tracks.size());
    const auto row = std::find_if (view.begin(), view.end(), [&] (const auto& t) { return bytesOfPathText (t.path) == toBytes; });
    EXPECT_EQ (row->contentHash, moving.contentHash);
    EXPECT_EQ (KeywiseAudioProcessorEditor::getShownFileName (*row), juce::String::fromUTF8 ("moved\xef\xbf\xbd\xef\xbf\xbd.wav"));
    EXPECT_TRUE (std::none_of (view.begin(), view.end(), [&] (const auto& t) { return bytesOfPathText (t.path) == fromBytes; }))
        << "the row left the old name";
}

TEST (KeywiseBrokenNamesFolderFilter, AFolderWhoseNameIsNoUtf8HangsUnderItsParentsAndIsShownWithReplacementCharacters)
{
    for (const auto* name : keywiseBrokenNames)
    {
        const std::string broken = std::string ("/data/music/") + name;
        const auto folder = pathTextOfBytes (broken), below = pathTextOfBytes (broken + "/sub");
        const auto shownName = utf8TextWithReplacements (reinterpret_cast<const uint8_t*> (name), std::strlen (name));
        ASSERT_TRUE (isFileUriText (below)) << shownName;

        const auto tree = KeywiseFolderSelector::collectTreeFolders ({ below }, {});
        const std::set<juce::String> expected { "/", "/data", "/data/music", folder, below };
        EXPECT_EQ (std::set<juce::String> (tree.begin(), tree.end()), expected) << utf8Of (shownName);

        EXPECT_EQ (KeywiseFolderSelector::summarise ({ folder }), shownName);
        EXPECT_EQ (KeywiseFolderSelector::summarise ({ below }), "sub");

        KeywiseFolderSelector selector;
        selector.setFolders ({ below }, { folder });
        EXPECT_EQ (selector.getSelectedFolders(), juce::StringArray (folder)) << utf8Of (shownName);
    }
}
