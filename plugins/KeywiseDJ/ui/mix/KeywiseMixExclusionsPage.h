#pragma once

// The Mix page's sub-page "MIX  /  EXCLUSIONS": one row per exclusion scope of the Mix page's current
// document (a track kept out of the entire Mix, or out of a run of consecutive positions), shown
// with the track's Library name; local tracks can be previewed, and selected scopes or all of them
// can be allowed again as one undo step. Removing an exclusion affects future generation only.

#include "KeywiseAsyncAlert.h"
#include "KeywiseTextButton.h"
#include "KeywiseTooltipLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class PluginLookAndFeelManager;
struct KeywiseMixDocument;
struct KeywiseTrackRecord;

// Whether the document keeps any track out of the Mix or out of any position.
bool hasAnyExclusions (const KeywiseMixDocument& document);

// Whether the selection of the Mix tracklist table is exactly one tracklist position.
bool hasSingleTrackSelection (const juce::SparseSet<int>& selectedRows, int slotCount);

// "Entire Mix", "Position 8" or "Positions 3–5" for 0-based positions first..end - 1.
juce::String describeExclusionScope (bool entireMix, int firstPosition, int endPosition);

class KeywiseMixExclusionsPage : public juce::Component, public juce::TableListBoxModel
{
public:
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual PluginLookAndFeelManager& getLookAndFeelManager() = 0;
        virtual const KeywiseMixDocument& getCurrentDocument() const = 0;
        // The Library's record for a stored path or portable reference; null when there is none.
        virtual const KeywiseTrackRecord* findLibraryTrack (const juce::String& path) const = 0;
        // Whether the track's local file can be played, by its path text.
        virtual bool canProvideAudio (const juce::String& pathText) const = 0;
        // Plays the track's local file at the rate of its tempo match to the Mix, tied to no row.
        virtual void auditionTrack (const KeywiseTrackRecord& track) = 0;
        virtual bool isAuditioning (const KeywiseTrackRecord& track) const = 0;
        // Commits the document as one undo step of that name.
        virtual void commitChange (const KeywiseMixDocument& document, const juce::String& undoName) = 0;
        // Rebuilds this page and refreshes the Mix page after a change of exclusions.
        virtual void exclusionsChanged() = 0;
        virtual void showStatus (const juce::String& text) = 0;
        // BACK TO MIX: hides this page and lays out the tracklist again.
        virtual void closeExclusions() = 0;
    };

    struct Row
    {
        juce::String path;
        int firstPosition = 0, endPosition = 0;
        bool entireMix = false;
    };

    explicit KeywiseMixExclusionsPage (Host& host);
    ~KeywiseMixExclusionsPage() override;

    void refresh();
    void removeSelectedScopes();
    void clearAll();
    void previewRow (int row);

    const std::vector<Row>& getRows() const noexcept { return rows; }
    juce::String getTrackTitle (int row) const;
    void setAlertPresenter (KeywiseAlertPresenter presenter) { alertPresenter = std::move (presenter); }

    juce::TableListBox& getTable() noexcept { return table; }
    juce::Label& getSubtitleLabel() noexcept { return subtitleLabel; }
    juce::Label& getEmptyNote() noexcept { return emptyNote; }
    juce::Button& getRemoveButton() noexcept { return removeButton; }
    juce::Button& getClearButton() noexcept { return clearButton; }
    juce::Button& getBackButton() noexcept { return backButton; }

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    juce::String getCellTooltip (int row, int columnId) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    enum class Playability
    {
        missing,
        metadataOnly,
        playable,
        unavailable
    };

    Playability getPlayability (int row) const;
    void updateButtons();

    Host& host;
    PluginLookAndFeelManager& manager;
    KeywiseAlertPresenter alertPresenter;
    juce::Font regularFont, smallFont;
    std::vector<Row> rows;

    juce::Label titleLabel;
    KeywiseTooltipLabel subtitleLabel, hintLabel;
    KeywiseTextButton backButton { "BACK TO MIX", KeywiseTextButton::subpageBack };
    juce::TableListBox table { "Mix exclusions", this };
    juce::Label emptyNote;
    KeywiseTextButton removeButton { "REMOVE SELECTED" };
    KeywiseTextButton clearButton { "CLEAR ALL..." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseMixExclusionsPage)
};
