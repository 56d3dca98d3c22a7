#pragma once

// The UPDATE page: the installed version beside the maker's published releases. Nothing is fetched
// until the user presses "Check for Updates"; the check then reads the maker's small JSON release
// feed over HTTPS behind a progress window and fills the table, one row per release with its
// download link. The page is the model of its own table.
//
// The feed is opened through a replaceable function, so that the checks feed it themselves and
// never reach the network. Rows and labels are touched only on the message thread.

#include "KeywiseTextButton.h"
#include "KeywiseTooltipLabel.h"
#include "PluginProgressWindow.h"
#include "PluginReleaseFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class PluginLookAndFeelManager;

class KeywiseUpdateComponent : public juce::Component,
                               public juce::TableListBoxModel
{
public:
    class LinkButton;

    static constexpr const char* installedVersion = "1.3.4";
    static constexpr const char* productName = "Keywise DJ";
    // The maker's web site, which serves the feed and the download page.
    static constexpr const char* makerDomain = "velqo.example";
    // A larger answer is not a release feed.
    static constexpr int maximumFeedBytes = 1024 * 1024;

    enum ColumnId
    {
        productColumn = 1,
        currentVersionColumn = 2,
        latestVersionColumn = 3,
        downloadColumn = 4
    };

    static juce::String getFeedAddress();
    static juce::String getDownloadPageAddress();

    // Opens the feed; no stream stands for no connection. Runs on the check's thread.
    using FeedOpener = std::function<std::unique_ptr<juce::InputStream>()>;
    // The real feed: one HTTPS GET, 3000 ms to connect, no redirect followed.
    static std::unique_ptr<juce::InputStream> openPublishedFeed();
    // The same request to another address (the benchmark's silent local server).
    static std::unique_ptr<juce::InputStream> openFeedAt (const juce::String& address);

    explicit KeywiseUpdateComponent (PluginLookAndFeelManager& manager);
    ~KeywiseUpdateComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // "Check for Updates".
    void checkForUpdates();
    void showUpdateResult (const PluginReleaseFeedResult& result);
    // The screenshot state: one current release, shown as a successful check.
    void showSampleCatalog();
    // Reads the feed through the opener, at most maximumFeedBytes of it.
    PluginReleaseFeedResult checkReleaseFeed() const;

    juce::String getCellText (int row, int columnId) const;

    // The checks replace the feed and may run the check without a window.
    void setFeedOpener (FeedOpener opener) { feedOpener = std::move (opener); }
    void setUsesProgressWindow (bool shouldUse) noexcept { usesProgressWindow = shouldUse; }
    bool isChecking() const noexcept { return progress != nullptr && progress->isRunning(); }

    const std::vector<PluginReleaseInfo>& getRows() const noexcept { return rows; }
    juce::TableListBox& getTable() noexcept { return table; }
    juce::Label& getCatalogueStatus() noexcept { return catalogueStatus; }
    juce::Label& getEmptyNote() noexcept { return emptyNote; }
    juce::Button& getCheckButton() noexcept { return checkButton; }

    // The table model.
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existingComponentToUpdate) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth (int columnId) override;

private:
    void setColumnWidths();

    PluginLookAndFeelManager& manager;
    std::vector<PluginReleaseInfo> rows;
    juce::Rectangle<int> card;
    juce::Font tableFont;
    FeedOpener feedOpener;
    bool usesProgressWindow;
    std::unique_ptr<PluginProgressWindow> progress;
    PluginReleaseFeedResult pendingResult; // written by the check's task, read after it has ended

    juce::Label title, description;
    juce::ImageComponent icon;
    juce::Label productLabel, installedLabel, loadNote;
    KeywiseTextButton checkButton { "Check for Updates" };
    juce::Label releasesTitle;
    KeywiseTooltipLabel catalogueStatus;
    juce::TableListBox table { "Software Updates", this };
    juce::Label emptyNote;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeywiseUpdateComponent)
};

// The product icon of the UPDATE and ABOUT pages: the embedded 256 x 256 picture.
juce::Image getKeywiseProductIcon();
