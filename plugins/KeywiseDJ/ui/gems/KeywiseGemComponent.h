#pragma once

// The GEMS page: every saved Gem of the Library (a directed pair from a source track to a
// destination track), grouped by source track, with its transition summary, key profile, rating
// and the date it was saved. The page never touches the Library: its list arrives with setGems
// after each Library load, and every change (rank, removal, clearing, placing a pair in the Mix)
// goes to the Host, which runs it as a Library operation or a Mix edit. The questions and the row
// menu go through replaceable presenters, so tests answer them without a display.
//
// Split by concern: the list, its texts and painting (this header's source) and what the user
// does with a row (KeywiseGemActions.cpp). Message thread only.

#include "KeywiseAsyncAlert.h"
#include "KeywiseLibrarySavedGem.h"
#include "KeywiseTableListBox.h"
#include "KeywiseTextButton.h"
#include "KeywiseTooltipLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class KeywiseGlobals;
class PluginLookAndFeelManager;

class KeywiseGemComponent : public juce::Component,
                            public juce::DragAndDropContainer,
                            public juce::TableListBoxModel
{
public:
    enum class RowKind : int32_t
    {
        source = 0,     // a group header: the source track of the Gems below it
        destination = 1 // one saved Gem
    };

    struct Row
    {
        RowKind kind = RowKind::source;
        int64_t gemIndex = 0;         // a source row points at the first Gem of its group
        int32_t destinationCount = 0; // source rows only
    };

    enum class PairPlacement : int32_t
    {
        append = 0,               // after the last track of the Mix
        insertAfterSelection = 1, // after the selected Mix track
        replaceTracklist = 2      // the pair becomes the whole tracklist
    };

    enum ColumnId
    {
        playColumn = 1,
        relationshipColumn = 2,
        ratingColumn = 3,
        savedColumn = 4
    };

    // Row menu item ids; the rating sub-menu uses 100..105.
    enum MenuItem
    {
        appendItem = 1,
        insertItem = 2,
        replaceItem = 3,
        showInLibraryItem = 4,
        showInFolderItem = 5,
        removeItem = 6
    };

    /** What the editor provides; the slot order is fixed. */
    class Host
    {
    public:
        virtual ~Host() = default;

        virtual PluginLookAndFeelManager& getLookAndFeelManager() = 0;
        /** Shown in the status line for 5000 ms. */
        virtual void showStatus (const juce::String& text) = 0;
        /** Audition with the Gems page as its source and the row as its position; called again for
            the row whose track is loaded, it pauses or resumes. */
        virtual void auditionTrack (const juce::String& path, int row) = 0;
        /** The track (by path key) is the loaded audition track and it plays. */
        virtual bool isAuditioningTrack (const juce::String& path) = 0;
        /** The track can be auditioned and dragged. */
        virtual bool canProvideTrackAudio (const juce::String& path) const = 0;
        /** Void when none of the tracks can be dragged. */
        virtual juce::var getTrackDragDescription (const juce::StringArray& paths) const = 0;
        /** The local files for a drag that leaves the window; false when there are none. */
        virtual bool prepareExternalTrackDrag (const juce::DragAndDropTarget::SourceDetails& details, juce::StringArray& files,
                                               bool& canMoveFiles) = 0;
        virtual void showTrackInLibrary (const juce::String& path) = 0;
        /** Places the pair in the current Mix, both tracks locked; reports failures itself. */
        virtual void placeGemPair (const KeywiseLibrary::SavedGem& gem, PairPlacement placement) = 0;
        /** Exactly one row of the Mix tracklist is selected. */
        virtual bool canInsertAfterMixSelection() = 0;
        /** 1..5, or 0 to clear; afterwards the host calls applyGemRank. */
        virtual void setGemRank (const KeywiseLibrary::SavedGem& gem, int rank) = 0;
        /** Asks the user, then removes the one Gem; the new list comes through setGems. */
        virtual void removeGem (const KeywiseLibrary::SavedGem& gem) = 0;
        /** Removes every Gem without asking again; the new list comes through setGems. */
        virtual void clearGems() = 0;
    };

    // Shows the menu and hands the chosen id (0 when dismissed) to the callback, later.
    using MenuPresenter = std::function<void (juce::PopupMenu, std::function<void (int)>)>;

    KeywiseGemComponent (Host& host, KeywiseGlobals& globals);
    ~KeywiseGemComponent() override;

    //==============================================================================
    // Called by the editor.
    /** Replaces the list after a Library load; an error text empties it and is reported. The pair
        that was selected stays selected when it is still listed. */
    void setGems (std::vector<KeywiseLibrary::SavedGem> gems, const juce::String& errorText);
    /** Selects the destination row of the pair (by path keys) and scrolls to it; false when no row matches. */
    bool selectGem (const juce::String& sourcePath, const juce::String& destinationPath);
    /** The first Gem of that pair takes the rank; rows and order stay until the next setGems. */
    void applyGemRank (const juce::String& sourcePath, const juce::String& destinationPath, int rank);
    /** The next (direction > 0) or previous playable row from the row of the playing track, or -1. */
    int findPlayableRow (const juce::String& currentPath, int direction, int rowHint);
    void playFromRow (int row);

    //==============================================================================
    // What the user does with rows (KeywiseGemActions.cpp).
    void showRowMenu (int row);
    void showTrackInFolder (const juce::String& path);
    void removeSelectedGem();
    void confirmClearGems();
    bool isRowAuditioning (int row);
    int findRowOfPath (const juce::String& path, int direction);

    // The menu that showRowMenu shows for a row (empty for a row outside the list).
    juce::PopupMenu buildRowMenu (int row);
    juce::String getClearQuestionMessage() const;

    //==============================================================================
    const std::vector<KeywiseLibrary::SavedGem>& getGems() const noexcept { return gems; }
    const std::vector<Row>& getRows() const noexcept { return rows; }
    // The row's track: the destination of a destination row, the source of a source row; empty outside the list.
    juce::String getRowPath (int row) const;
    const KeywiseLibrary::SavedGem* getRowGem (int row) const;
    // Primary and secondary line of column 2.
    std::pair<juce::String, juce::String> getRowTexts (int row) const;
    juce::String getSavedText (int row) const;

    void setAlertPresenter (KeywiseAlertPresenter presenter) { alertPresenter = std::move (presenter); }
    void setMenuPresenter (MenuPresenter presenter) { menuPresenter = std::move (presenter); }

    KeywiseTableListBox& getTable() noexcept { return table; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getCountLabel() noexcept { return countLabel; }
    juce::Label& getHintLabel() noexcept { return hintLabel; }
    juce::Label& getEmptyLabel() noexcept { return emptyLabel; }
    juce::Button& getClearButton() noexcept { return clearButton; }
    juce::Button& getRemoveButton() noexcept { return removeButton; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    int getColumnAutoSizeWidth (int columnId) override;
    juce::String getCellTooltip (int rowNumber, int columnId) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& currentlySelectedRows) override;

    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& sourceDetails,
                                               juce::StringArray& files, bool& canMoveFiles) override;

private:
    void rebuildRows();
    void updateButtons();
    bool isDestinationRow (int row) const;
    int getSelectedRow() const;
    // Runs the answer only while the page lives and a Gem of that pair is still listed.
    std::function<void (int)> forGemStillListed (const KeywiseLibrary::SavedGem& gem, std::function<void (const KeywiseLibrary::SavedGem&, int)> action);
    void confirmReplaceTracklist (const KeywiseLibrary::SavedGem& gem);
    void drawRowTexts (juce::Graphics&, const juce::String& primary, const juce::String& secondary, int indent, bool bold,
                       juce::Colour textColour, int width, int height);

    Host& host;
    PluginLookAndFeelManager& manager;
    std::vector<KeywiseLibrary::SavedGem> gems;
    std::vector<Row> rows;
    juce::Font regularFont, smallFont;
    KeywiseAlertPresenter alertPresenter;
    MenuPresenter menuPresenter;

    juce::Label titleLabel;
    KeywiseTooltipLabel countLabel, hintLabel;
    KeywiseTableListBox table;
    juce::Label emptyLabel;
    KeywiseTextButton clearButton { "CLEAR GEMS..." };
    KeywiseTextButton removeButton { "REMOVE GEM" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseGemComponent)
};
