// The key guide page with recording callbacks: its views and texts, the return name, opening at a
// key (selection and scroll), the tonic orders, the layout, the chord preview, the mode keyboard's
// clicks and the key tracks list.

#include "KeywiseKeyCharacterComponent.h"

#include "KeywiseMouseEvents.h"
#include "PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

namespace
{
using State = KeywiseModeRelation::State;
using Mode = KeywiseKeyMode;

// Both signs are built from their code points, so the expected texts don't depend on how this
// source file is encoded.
const juce::String dot = juce::String::charToString ((juce::juce_wchar) 0x00b7);
const juce::String arrow = juce::String::charToString ((juce::juce_wchar) 0x2192);

// The page, with the placement menu recorded instead of shown.
class RecordingPage : public KeywiseKeyCharacterComponent
{
public:
    using KeywiseKeyCharacterComponent::KeywiseKeyCharacterComponent;

    // One entry for each menu opened, so the size counts the openings and the last entry belongs
    // to the latest menu.
    std::vector<int> menuItemCounts;
    // Answers the latest menu. It stays empty until a menu has opened, and a further menu replaces
    // it, so a test must call it before the next right-click if it means the earlier one.
    std::function<void (int)> menuAnswer;

protected:
    // Nothing is shown here and the answer is not called. The test plays the user later by calling
    // menuAnswer with an item number, which also lets it change the page between opening and
    // answering.
    void openPlacementMenu (juce::PopupMenu menu, std::function<void (int)> answer) override
    {
        menuItemCounts.push_back (menu.getNumItems());
        menuAnswer = std::move (answer);
    }
};

// A page with its surroundings and a record of what its callbacks received. The members are built
// in this order: JUCE's GUI must be up before the manager and the component exist, and must
// outlast both.
struct Page
{
    juce::ScopedJuceInitialiser_GUI gui;
    PluginLookAndFeelManager manager;
    std::unique_ptr<RecordingPage> page = std::make_unique<RecordingPage> (manager);

    // The key and whether the call started (true) or stopped (false) its chord, in the order of
    // the calls.
    std::vector<std::pair<State, bool>> chords;
    // The calls as texts: selected holds the track reference, previewed holds
    // "reference|path|shared" or "...|local", and placed holds "reference|number of the
    // placement".
    juce::StringArray selected, previewed, placed;
    int closes = 0;

    // The callbacks capture this, so a Page has to stay where it was built: each test keeps it as
    // a local variable and uses it by reference.
    Page()
    {
        // The column positions expected in LayoutOfTheColumns follow from this width of 1000.
        page->setBounds (0, 0, 1000, 600);
        // Visible from the start, so that a later setVisible (false) is a real change that the
        // page gets to hear of.
        page->setVisible (true);
        page->onClose = [this] { ++closes; };
        page->onChordPreview = [this] (State key, bool start) { chords.emplace_back (key, start); };
        page->setTrackCallbacks ([this] (const juce::String& r) { selected.add (r); },
                                 [this] (const juce::String& r, const juce::String& path, bool shared) { previewed.add (r + "|" + path + "|" + (shared ? "shared" : "local")); },
                                 [this] (const juce::String& r, KeywiseTrackPlacement p) { placed.add (r + "|" + juce::String ((int) p)); });
    }

    std::vector<juce::String> cardTitles (int count)
    {
        std::vector<juce::String> titles;

        for (int i = 0; i < count; ++i)
            titles.push_back (page->getCard (i).getTitleLabel().getText());

        return titles;
    }

    // Gives the index of the first card that is both selected and visible, or -1. Visibility
    // counts because the advanced view shows just 12 of the cards, and a hidden one must not pass
    // for the selection.
    int selectedCard()
    {
        for (int i = 0; i < KeywiseKeyCharacterComponent::cardCount; ++i)
            if (page->getCard (i).isSelected() && page->getCard (i).isVisible())
                return i;

        return -1;
    }
};

// Compares root and mode alone, which is all that these tests mean by the same key.
bool sameKey (State a, State b) { return a.root == b.root && a.mode == b.mode; }

// Tempo and duration get plausible values so that a row has details to show. Tests about missing
// data set them back to zero. An empty endKey stands for a track that names just its start key.
KeywiseTrackRecord track (const juce::String& path, const juce::String& startKey, const juce::String& endKey)
{
    KeywiseTrackRecord record;
    record.path = path;
    record.fileName = juce::File (path).getFileName();
    record.startKey = startKey;
    record.endKey = endKey;
    record.bpm = 124.0;
    record.durationSeconds = 187.0;
    return record;
}

// The keyboard 350 x 30 px (white keys 50 px wide), whatever the page's layout made it.
void clickKeyboard (KeywiseKeyCharacterComponent& page, float x, float y, juce::Point<float> travel = {})
{
    // Set again before each click, since a layout of the page would give the keyboard its own
    // width (467 at 1000 px). With 350 px, x / 50 is the index of the white key.
    page.getModeKeyboard().setSize (350, 30);
    // The travel is how far the mouse moves during the click; without it the click stays on the
    // spot.
    KeywiseMouseEvents::click (page.getModeKeyboard(), { x, y }, travel);
}
} // namespace

TEST (KeywiseKeyCharacterComponent, AFreshPageShowsCMajorInTheMajorMinorView)
{
    Page p;
    auto& page = *p.page;

    EXPECT_FALSE (page.isShowingAdvancedModes());
    EXPECT_TRUE (page.getMajorMinorButton().getToggleState());
    // Roots count semitones up from A = 0, so C is 3, D is 5 and E is 7.
    EXPECT_TRUE (sameKey (page.getSelectedKey(), State (3, Mode::ionian)));
    EXPECT_EQ (p.selectedCard(), 0);
    EXPECT_EQ (page.getTitleLabel().getText(), "LIBRARY  /  KEY GUIDE");
    EXPECT_EQ (page.getBackButton().getButtonText(), "BACK");
    // The cards come in pairs, major at the even index and minor at the odd one, with one pair for
    // each tonic.
    EXPECT_EQ (p.cardTitles (2), (std::vector<juce::String> { "08B  " + dot + "  C Major", "05A  " + dot + "  C minor" }));
    EXPECT_EQ (page.getColumnHeader (0).getText(), "Major");
    EXPECT_EQ (page.getColumnHeader (1).getText(), "minor");
    EXPECT_EQ (page.getTracksHeading().getText(), "TRACKS IN C Major");
    EXPECT_EQ (page.getTrackCountLabel().getText(), "0 TRACKS");
    EXPECT_EQ (page.getEmptyListLabel().getText(), "No ready Library tracks include C Major.");
    EXPECT_TRUE (page.getEmptyListLabel().isVisible());
    EXPECT_FALSE (page.getModeBox().isVisible());
    EXPECT_EQ (page.getCardViewport().getViewPositionY(), 0);
    EXPECT_EQ (page.getModeKeyboard().getMode(), Mode::ionian);
}

TEST (KeywiseKeyCharacterComponent, ReturnPageNameSetsTitleBackTextAndTooltip)
{
    Page p;
    auto& page = *p.page;

    // The name is trimmed, then put in capitals for the title and button and in small letters for
    // the tooltip. An empty name drops the title's first part and has its own tooltip.
    const struct
    {
        const char* name;
        const char* title;
        const char* back;
        const char* tooltip;
    } cases[] {
        { " mix ", "MIX  /  KEY GUIDE", "BACK TO MIX", "Return to mix" },
        { "", "KEY GUIDE", "BACK", "Close the key guide" },
        { "Library", "LIBRARY  /  KEY GUIDE", "BACK TO LIBRARY", "Return to library" },
    };

    for (const auto& c : cases)
    {
        page.setReturnPageName (c.name);
        EXPECT_EQ (page.getTitleLabel().getText(), c.title) << c.name;
        EXPECT_EQ (page.getBackButton().getButtonText(), c.back) << c.name;
        EXPECT_EQ (page.getBackButton().getTooltip(), c.tooltip) << c.name;
    }

    // Calls the button's handler directly, which has to end in the page's onClose.
    page.getBackButton().onClick();
    EXPECT_EQ (p.closes, 1);
}

TEST (KeywiseKeyCharacterComponent, OpeningAtAKeySelectsAndScrollsToIt)
{
    Page p;
    auto& page = *p.page;
    // Taken from the real layout, so the scroll positions below hold whatever height the header
    // and footer leave. With a height of zero they would prove nothing.
    const auto viewHeight = page.getCardViewport().getHeight();
    ASSERT_GT (viewHeight, 0);

    // A dorian: the A minor card (A is the tenth tonic), scrolled to 836 less half the view.
    page.showKey ({ 0, Mode::dorian });
    EXPECT_TRUE (sameKey (page.getSelectedKey(), State (0, Mode::aeolian)));
    // A is at index 9 when counting from C, and its minor card is the second of the pair: 2 * 9 +
    // 1 = 19.
    EXPECT_EQ (p.selectedCard(), 19);
    // Twelve rows of 88 px make 1056 px. Row 9 starts at 792 and its middle is at 836, so the view
    // is centred there, but no further than the end of the content.
    const auto maximum = 12 * 88 - viewHeight;
    EXPECT_EQ (page.getCardViewport().getViewPositionY(), juce::jlimit (0, maximum, 836 - viewHeight / 2));

    // An invalid key falls back to C major, and the scroll position returns to the top with it.
    page.showKey ({ -1, -1 });
    EXPECT_TRUE (sameKey (page.getSelectedKey(), State (3, Mode::ionian)));
    EXPECT_EQ (page.getCardViewport().getViewPositionY(), 0);

    page.showAdvancedKey ({ 3, Mode::phrygian });
    EXPECT_TRUE (page.isShowingAdvancedModes());
    EXPECT_EQ (page.getModeBox().getText(), "minor: phrygian");
    EXPECT_EQ (page.getColumnHeader (0).getText(), "minor: phrygian");
    // The advanced view has one card for each tonic instead of a pair, so C is card 0 in any mode.
    EXPECT_EQ (p.selectedCard(), 0);

    // Counts over all cards, because the surplus ones of the major/minor view must be hidden and
    // not merely left behind with an old mode.
    int visible = 0;

    for (int i = 0; i < KeywiseKeyCharacterComponent::cardCount; ++i)
        if (page.getCard (i).isVisible())
        {
            ++visible;
            EXPECT_EQ (page.getCard (i).getKey().mode, Mode::phrygian);
        }

    EXPECT_EQ (visible, 12);

    // Without a mode the view opens on dorian and keeps the root. The phrygian chosen just before
    // is not carried over.
    page.showAdvancedKey ({ 3, -1 });
    EXPECT_EQ (page.getModeBox().getText(), "minor: dorian");
    EXPECT_TRUE (sameKey (page.getSelectedKey(), State (3, Mode::dorian)));
}

TEST (KeywiseKeyCharacterComponent, FifthsReorderOnlyTheAdvancedCards)
{
    Page p;
    auto& page = *p.page;

    // The tonics of the first twelve cards in the order of their indexes, which in the advanced
    // view is the complete column.
    auto roots = [&p] {
        juce::StringArray names;

        for (int i = 0; i < 12; ++i)
            names.add (getRootName (p.page->getCard (i).getKey().root));

        return names.joinIntoString (" ");
    };

    // Chosen while the major/minor view is showing: the button takes the state at once, yet these
    // cards stay put. In fifths the second tonic would be G, root 10.
    page.setTonicOrder (KeywiseKeyCharacterComponent::fifthsOrder);
    EXPECT_EQ (page.getCard (2).getKey().root, 4); // still chromatic: the third card pair is Db
    EXPECT_TRUE (page.getFifthsButton().getToggleState());

    // Opening the advanced view applies the order chosen earlier. A comes fourth in C G D A, hence
    // card 3.
    page.showAdvancedKey ({ 0, Mode::dorian });
    EXPECT_EQ (roots(), "C G D A E B Gb Db Ab Eb Bb F");
    EXPECT_EQ (p.selectedCard(), 3);

    // Reordering with the advanced view open moves A from index 3 to 9. The selection follows the
    // key, not the card, and the view scrolls after it.
    page.setTonicOrder (KeywiseKeyCharacterComponent::chromaticOrder);
    EXPECT_EQ (roots(), "C Db D Eb E F Gb G Ab A Bb B");
    EXPECT_EQ (p.selectedCard(), 9);
    EXPECT_GT (page.getCardViewport().getViewPositionY(), 0);
}

TEST (KeywiseKeyCharacterComponent, LayoutOfTheColumns)
{
    Page p;
    auto& page = *p.page;

    // The 28 px margins leave 944 px of 1000: two columns of 467 with a gap of 10. So the left one
    // ends at 495, the divider sits at 500 and the right one runs from 505 to 972.
    EXPECT_EQ (page.getCardViewport().getX(), 28);
    EXPECT_EQ (page.getCardViewport().getWidth(), 467);
    EXPECT_EQ (page.getDividerX(), 500);
    EXPECT_EQ (page.getTrackList().getX(), 505);
    EXPECT_EQ (page.getTrackList().getRight(), 972);
    // The keyboard fills the left column on the same line as the two placement buttons, which end
    // at the right margin.
    EXPECT_EQ (page.getModeKeyboard().getBounds(), juce::Rectangle<int> (28, page.getAddButton().getY(), 467, 30));
    EXPECT_EQ (page.getReplaceButton().getRight(), 972);
    EXPECT_EQ (page.getAddButton().getRight(), page.getReplaceButton().getX() - 5);

    // A page too small for its pieces keeps every size at zero or more.
    page.setSize (60, 40);
    // The margins and the gap alone need 66 px of the 60, so a plain subtraction would go below
    // zero.
    EXPECT_GE (page.getCardViewport().getWidth(), 0);
    EXPECT_GE (page.getTrackList().getHeight(), 0);
    EXPECT_GE (page.getEmptyListLabel().getWidth(), 0);
}

TEST (KeywiseKeyCharacterComponent, OneChordSoundsAndStopsWithThePage)
{
    Page p;
    auto& page = *p.page;
    // C major is card 0. D is the third tonic, so D minor is card 2 * 2 + 1 = 5.
    const State cMajor (3, Mode::ionian), dMinor (5, Mode::aeolian);

    page.toggleChord (cMajor);
    ASSERT_EQ (p.chords.size(), 1u);
    EXPECT_TRUE (page.getCard (0).isChordActive());

    // Another card moves the sounding chord to its key.
    page.selectKey (dMinor);
    // The move is a single call that starts the new key. No stop is sent for the old one, so
    // whoever plays the chord has to replace it on a start.
    ASSERT_EQ (p.chords.size(), 2u);
    EXPECT_TRUE (sameKey (p.chords.back().first, dMinor) && p.chords.back().second);
    EXPECT_FALSE (page.getCard (0).isChordActive());
    EXPECT_TRUE (page.getCard (5).isChordActive());

    // Its own button again stops it.
    page.toggleChord (dMinor);
    ASSERT_EQ (p.chords.size(), 3u);
    // The stop names the key that was sounding.
    EXPECT_TRUE (sameKey (p.chords.back().first, dMinor) && ! p.chords.back().second);
    EXPECT_FALSE (page.getChordKey().isValid());

    // Hiding the page stops it, and so does destroying it.
    page.toggleChord (cMajor);
    page.setVisible (false);
    EXPECT_FALSE (p.chords.back().second);
    // From here exactly two calls are due: the start from toggleChord and the stop from the
    // destructor.
    const auto stops = p.chords.size();
    page.setVisible (true);
    page.toggleChord (cMajor);
    // Destroys the page alone. The recorder lives on in p, so the stop sent on the way out can
    // still be read.
    p.page.reset();
    ASSERT_EQ (p.chords.size(), stops + 2);
    EXPECT_FALSE (p.chords.back().second);
}

TEST (KeywiseKeyCharacterComponent, ModeKeyboardClicks)
{
    Page p;
    auto& page = *p.page;
    auto& keyboard = page.getModeKeyboard();

    // Major/minor view, C major: A selects C minor and stays.
    clickKeyboard (page, 275.0f, 25.0f);
    EXPECT_FALSE (page.isShowingAdvancedModes());
    EXPECT_TRUE (sameKey (page.getSelectedKey(), State (3, Mode::aeolian)));
    EXPECT_EQ (keyboard.getMode(), Mode::aeolian);

    // A minor: E opens the advanced view on A phrygian.
    page.showKey ({ 0, Mode::aeolian });
    EXPECT_EQ (keyboard.getMode(), Mode::aeolian);
    // 125 / 50 = 2.5, the third white key. The major/minor view has no card for phrygian, so the
    // page must change its view to select it.
    clickKeyboard (page, 125.0f, 25.0f);
    EXPECT_TRUE (page.isShowingAdvancedModes());
    EXPECT_TRUE (sameKey (page.getSelectedKey(), State (0, Mode::phrygian)));
    EXPECT_EQ (page.getModeBox().getText(), "minor: phrygian");

    // Advanced view: the upper part of a black key does nothing, below 58 % the white key acts,
    // and x 349 is B (locrian).
    const struct
    {
        // The rows run in order on one page, so each starts from the mode the row before left. At
        // 30 px high, 58 % is 17.4: y 5 is in the black keys' part and y 20 is below it.
        float x, y;
        int mode;
    } cases[] {
        { 52.0f, 5.0f, Mode::phrygian }, // the black key between C and D: no change
        { 40.0f, 20.0f, Mode::ionian },  // below the black key: C
        { 349.0f, 5.0f, Mode::locrian },
        { 349.0f, 5.0f, Mode::locrian }, // the same key again changes nothing
        { 175.0f, 5.0f, Mode::lydian },  // the middle of F
    };

    for (const auto& c : cases)
    {
        clickKeyboard (page, c.x, c.y);
        EXPECT_EQ (page.getSelectedKey().mode, c.mode) << c.x << "," << c.y;
        EXPECT_EQ (page.getSelectedKey().root, 0) << c.x << "," << c.y;
    }

    // A press that moved 4 px selects nothing.
    clickKeyboard (page, 10.0f, 25.0f, { 4.0f, 0.0f });
    EXPECT_EQ (page.getSelectedKey().mode, Mode::lydian);
}

TEST (KeywiseKeyCharacterComponent, KeyTracksOfTheSelectedKey)
{
    Page p;
    auto& page = *p.page;

    // Has neither path nor file name; it is known by its collection and the track's id there.
    auto shared = track ({}, "c major", "c major");
    shared.fileName = {};
    shared.sharedCollectionId = "crate";
    shared.sharedCollectionName = "Friday";
    shared.collectionTrackId = "t1";
    // No file name, end key, tempo or duration, so the row has to make do with the path and the
    // start key.
    auto bare = track ("/music/Bare.flac", "c major", "");
    bare.fileName = {};
    bare.bpm = 0.0;
    bare.durationSeconds = 0.0;

    page.setLibraryTracks ({ track ("/music/Rise.wav", "a minor", "c major"), track ("/music/Still.wav", "a minor", "a minor"),
                             track ("/music/Odd.wav", "e locrian", "e locrian"), shared, bare });

    EXPECT_EQ (page.getKeyTracks().size(), 4u); // locrian never
    // Rise ends in C major, and the shared and the bare track start there. Still is in A minor
    // throughout, so it is kept but not listed.
    ASSERT_EQ (page.getNumRows(), 3);
    EXPECT_EQ (page.getTrackCountLabel().getText(), "3 TRACKS");
    EXPECT_FALSE (page.getEmptyListLabel().isVisible());
    EXPECT_EQ (page.getRowTrack (0)->displayName, "Rise.wav");
    // Two different keys are joined by the arrow; a missing end key leaves the start key alone, as
    // in row 2.
    EXPECT_EQ (page.getTrackKeyText (*page.getRowTrack (0)), "A minor " + arrow + " C Major");
    EXPECT_EQ (page.getRowTrack (2)->displayName, "Bare.flac"); // the file name of the path
    EXPECT_EQ (page.getTrackKeyText (*page.getRowTrack (2)), "C Major");

    const auto sharedTip = page.getTooltipForRow (1);
    EXPECT_TRUE (sharedTip.contains ("\nShared collection  /  Friday\n")) << sharedTip;
    EXPECT_TRUE (sharedTip.endsWith ("Metadata-only shared track; local preview is unavailable\nRight-click for Mix placement options"));
    EXPECT_TRUE (page.getTooltipForRow (0).endsWith ("\nUngrouped\nDouble-click to preview\nRight-click for Mix placement options"));
    // There are three rows, so row 5 is past the end and gives an empty text.
    EXPECT_TRUE (page.getTooltipForRow (5).isEmpty());

    // Under A minor only the two tracks that touch it, and "1 TRACK" under E minor: none.
    page.selectKey ({ 0, Mode::aeolian });
    // Rise starts in A minor and Still stays in it.
    EXPECT_EQ (page.getNumRows(), 2);
    page.showAdvancedKey ({ 7, Mode::locrian });
    // Locrian can be selected and named in the heading, but its list stays empty even though
    // Odd.wav has locrian keys.
    EXPECT_EQ (page.getNumRows(), 0);
    EXPECT_EQ (page.getTracksHeading().getText(), "TRACKS IN E locrian");

    // Replaces the whole set rather than adding to it. Going back to C major then finds Rise by
    // its end key, and the count is in the singular.
    page.setLibraryTracks ({ track ("/music/Rise.wav", "a minor", "c major") });
    page.showKey ({ 3, Mode::ionian });
    EXPECT_EQ (page.getTrackCountLabel().getText(), "1 TRACK");
}

TEST (KeywiseKeyCharacterComponent, ARowWithoutTempoOrDurationShowsOnlyItsKey)
{
    Page p;
    auto& page = *p.page;
    auto bare = track ("/music/Bare.flac", "c major", "");
    bare.bpm = 0.0;
    bare.durationSeconds = 0.0;
    page.setLibraryTracks ({ bare, track ("/music/Full.flac", "c major", "") });
    ASSERT_EQ (page.getNumRows(), 2);

    // Painted rows differ only by what the second line holds: the bare row's details are its key.
    auto paintRow = [&page] (int row) {
        // The image starts fully transparent, so a pixel with any alpha was painted by the row.
        juce::Image image (juce::Image::ARGB, 400, 52, true);
        juce::Graphics g (image);
        page.paintListBoxItem (row, g, 400, 52, false);
        return image;
    };

    auto inkRight = [] (const juce::Image& image) {
        int right = 0;

        // These 20 pixel rows cover the second line of text and leave out the name above it, whose
        // length would disturb the comparison.
        for (int y = 27; y < 47; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    right = juce::jmax (right, x);

        return right;
    };

    // Tempo and duration must make the full row's text clearly longer, here by more than 40 px.
    // The next check rules out that the bare row is simply empty.
    EXPECT_LT (inkRight (paintRow (0)), inkRight (paintRow (1)) - 40);
    EXPECT_GT (inkRight (paintRow (0)), 9);
}

TEST (KeywiseKeyCharacterComponent, SelectionPreviewAndPlacement)
{
    Page p;
    auto& page = *p.page;
    page.setLibraryTracks ({ track ("/music/One.wav", "c major", ""), track ("/music/Two.wav", "c major", "") });
    auto& list = page.getTrackList();

    EXPECT_FALSE (page.getAddButton().isEnabled());
    EXPECT_EQ (page.getAddButton().getButtonText(), "Add to Mix");

    // A right-click selects its row first; with replace not allowed the menu has one item.
    page.listBoxItemClicked (1, KeywiseMouseEvents::at (list, {}, {}, true));
    EXPECT_TRUE (list.isRowSelected (1));
    EXPECT_EQ (p.selected, juce::StringArray ("/music/Two.wav"));
    ASSERT_EQ (p.page->menuItemCounts, std::vector<int> { 1 });
    EXPECT_TRUE (page.getAddButton().isEnabled());
    EXPECT_FALSE (page.getReplaceButton().isEnabled());

    // The answer acts on the track the menu was opened for, even after the selection moved.
    list.selectRow (0);
    // Item 1 becomes placement 0, and item 2 below becomes placement 1.
    p.page->menuAnswer (1);
    EXPECT_EQ (p.placed, juce::StringArray ("/music/Two.wav|0"));

    // With these texts and both flags set, replacing is allowed: the menu gets its second item and
    // the Replace button can be used.
    page.setPlacementTexts ("Insert after 3", "Insert the track", "Insert", "Replace 3", "Replace the track", true, true);
    page.listBoxItemClicked (0, KeywiseMouseEvents::at (list, {}, {}, true));
    EXPECT_EQ (p.page->menuItemCounts.back(), 2);
    p.page->menuAnswer (2);
    // JUCE reports 0 for a menu closed without a choice, so nothing may be placed.
    p.page->menuAnswer (0);
    EXPECT_EQ (p.placed, juce::StringArray ({ "/music/Two.wav|0", "/music/One.wav|1" }));
    EXPECT_EQ (page.getAddButton().getButtonText(), "Insert after 3");
    EXPECT_TRUE (page.getReplaceButton().isEnabled());

    // A left click opens nothing; a double-click previews.
    page.listBoxItemClicked (0, KeywiseMouseEvents::at (list, {}, {}));
    EXPECT_EQ (p.page->menuItemCounts.size(), 2u);
    page.listBoxItemDoubleClicked (0, KeywiseMouseEvents::at (list, {}, {}));
    // For a local track the reference and the path are the same text.
    EXPECT_EQ (p.previewed, juce::StringArray ("/music/One.wav|/music/One.wav|local"));

    // Another key clears the selection and disables both buttons.
    page.selectKey ({ 5, Mode::ionian });
    EXPECT_EQ (list.getNumSelectedRows(), 0);
    EXPECT_FALSE (page.getAddButton().isEnabled());
    EXPECT_FALSE (page.getReplaceButton().isEnabled());

    // Without a placement callback neither the buttons nor a late menu answer place anything.
    page.selectKey ({ 3, Mode::ionian });
    // A selected row would normally enable the Add button, so its being disabled below comes from
    // the missing callback.
    list.selectRow (0);
    page.setTrackCallbacks ({}, {}, {});
    EXPECT_FALSE (page.getAddButton().isEnabled());
    // This answer was stored while a callback still existed. It has to look for the callback when
    // it is called, not when the menu opened.
    p.page->menuAnswer (1);
    EXPECT_EQ (p.placed.size(), 2);
}
