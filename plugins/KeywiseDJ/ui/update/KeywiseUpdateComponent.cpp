/*
 * Shows a page that fetches a release list on request and sets the published versions beside the
 * installed one, with download links. A click on the check button starts the fetch through a
 * progress object; its outcome waits in pendingResult until the completion function passes it to
 * showUpdateResult. That method turns success and failure alike into rows and a status text. The
 * table callbacks for cells, links, sorting and widths read rows by index, so the table must be
 * told with updateContent whenever rows changes.
 */
#include "KeywiseUpdateComponent.h"

#include "KeywisePageCard.h"
#include "PluginEmbeddedFonts.h"
#include "PluginExternalLink.h"
#include "PluginLookAndFeel.h"
#include "PluginLookAndFeelManager.h"

#include <BinaryData.h>

#include <algorithm>

namespace
{
constexpr int contentMaximumWidth = 960;
constexpr int margin = 14;
constexpr int cardCorner = 7;

const char* const connectionError = "Could not connect to the Velqo Software update service.";
const char* const invalidDataError = "The update service returned invalid data.";
const char* const cancelledError = "The update check was cancelled.";
const char* const manualCheckHint = " Use the download link below to check manually.";

// Cuts a strip off the area and leaves the rest in it. The height is limited to what is left, so a
// window too small for the layout gives empty strips, not negative sizes: 62 asked of an area 20
// high takes 20 and leaves 0.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int height)
{
    return area.removeFromTop (juce::jlimit (0, area.getHeight(), height));
}

juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int width)
{
    return area.removeFromLeft (juce::jlimit (0, area.getWidth(), width));
}

juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int width)
{
    return area.removeFromRight (juce::jlimit (0, area.getWidth(), width));
}

// Each channel moved toward white: c becomes 255 - (255 - c) * factor.
juce::Colour towardWhite (juce::Colour colour, float factor)
{
    // With the factor 0.9661836 a channel of 48 becomes 255 - 207 * 0.9661836 = 55. A channel of
    // 255 stays as it is, and so does the alpha.
    auto channel = [factor] (juce::uint8 c) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) c) * factor); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()), colour.getAlpha());
}
} // namespace

juce::Image getKeywiseProductIcon()
{
    return juce::ImageCache::getFromMemory (BinaryData::keywisePicture_png, BinaryData::keywisePicture_pngSize);
}

//==============================================================================
// The download link of a row. JUCE's own button would hand the link to a shell; this one opens
// http and https links through the desktop's opener and is disabled for any other link.
class KeywiseUpdateComponent::LinkButton : public juce::HyperlinkButton
{
public:
    // Called again whenever the table reuses the button for another row, so everything that
    // depends on the link is set here together. The text is kept as given, and clicked opens that
    // string and not the URL object made from it.
    void setLink (const juce::String& newLink)
    {
        link = newLink;
        setButtonText (link);
        setURL (juce::URL (link));
        setTooltip ("Open " + link);
        setEnabled (PluginExternalLink::isOpenable (link));
    }

    const juce::String& getLink() const noexcept { return link; }

protected:
    // The base class method is not called, since it would launch the URL itself.
    void clicked() override
    {
        PluginExternalLink::open (link);
    }

private:
    juce::String link;
};

//==============================================================================
juce::String KeywiseUpdateComponent::getFeedAddress()
{
    return "https://" + juce::String (makerDomain) + "/update/latest.json";
}

juce::String KeywiseUpdateComponent::getDownloadPageAddress()
{
    return "https://" + juce::String (makerDomain) + "/download/";
}

std::unique_ptr<juce::InputStream> KeywiseUpdateComponent::openPublishedFeed()
{
    return openFeedAt (getFeedAddress());
}

// Gives a null stream when the connection fails, which checkReleaseFeed reports as a connection
// error. Connecting may take 3 seconds, and redirects are not followed, so the answer comes from
// the given address alone.
std::unique_ptr<juce::InputStream> KeywiseUpdateComponent::openFeedAt (const juce::String& address)
{
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (3000)
                             .withNumRedirectsToFollow (0);
    return juce::URL (address).createInputStream (options);
}

KeywiseUpdateComponent::KeywiseUpdateComponent (PluginLookAndFeelManager& lookAndFeelManager)
    : manager (lookAndFeelManager),
      feedOpener (&KeywiseUpdateComponent::openPublishedFeed),
      usesProgressWindow (PluginProgressWindow::windowsWanted())
{
    // One font for the painted cells, the link buttons and the width measurement, so that measured
    // columns fit what is drawn.
    tableFont = manager.getRegularFont (13.0f);

    // Sets up and shows one label. The property is a flag left on the label, such as accent or
    // muted; a null name leaves the label without one.
    auto style = [this] (juce::Label& label, const juce::String& text, const juce::Font& font, const char* property) {
        label.setText (text, juce::dontSendNotification);
        label.setFont (font);
        label.setJustificationType (juce::Justification::centredLeft);

        if (property != nullptr)
            label.getProperties().set (property, true);

        addAndMakeVisible (label);
    };

    style (title, "SOFTWARE UPDATE", manager.getLabelFont (18.0f), "accent");
    style (description, "Compare this installation with the current Velqo Software releases.", manager.getLabelFont (14.0f), "muted");

    icon.setImage (getKeywiseProductIcon(), juce::RectanglePlacement::centred);
    icon.setAlpha (0.68f);
    addAndMakeVisible (icon);

    style (productLabel, productName, getTitleFont (27.0f), nullptr);
    style (installedLabel, "Installed version " + juce::String (installedVersion), manager.getLabelFont (15.0f), "accent");
    style (loadNote, "Release information is loaded only when you choose Check for Updates.", manager.getLabelFont (13.0f), "muted");
    // The note may be squeezed to 78 percent of its width before its text is cut short.
    loadNote.setMinimumHorizontalScale (0.78f);

    checkButton.setTooltip ("Load current Velqo Software release information from " + juce::String (makerDomain));
    checkButton.onClick = [this] { checkForUpdates(); };
    addAndMakeVisible (checkButton);

    style (releasesTitle, "AVAILABLE RELEASES", manager.getLabelFont (15.0f), "accent");
    style (catalogueStatus, "Choose Check for Updates to load the current release catalog.", manager.getLabelFont (13.0f), "muted");

    table.setOutlineThickness (1);
    table.setRowHeight (42);
    table.setHeaderHeight (32);

    using H = juce::TableHeaderComponent;
    // Columns can be sorted but not resized or dragged, so their widths come from setColumnWidths.
    // The two numbers after each starting width are its minimum and maximum, where -1 means no
    // maximum.
    const auto flags = H::visible | H::sortable;
    auto& header = table.getHeader();
    header.addColumn ("Product", productColumn, 240, 120, -1, flags);
    header.addColumn ("Current Version", currentVersionColumn, 160, 120, -1, flags);
    header.addColumn ("Latest Version", latestVersionColumn, 160, 120, -1, flags);
    header.addColumn ("Download", downloadColumn, 300, 160, -1, flags);
    header.setSortColumnId (productColumn, true);
    addAndMakeVisible (table);

    style (emptyNote, "Release information has not been loaded yet.", manager.getLabelFont (13.0f), "muted");
    emptyNote.setJustificationType (juce::Justification::centred);
    // The note lies over the table's rows, so mouse clicks have to pass through it.
    emptyNote.setInterceptsMouseClicks (false, false);
}

KeywiseUpdateComponent::~KeywiseUpdateComponent()
{
    // A check still running writes into this page: it ends before the page goes.
    progress.reset();
    // The page is the table's model, and the table must not call back into it while its members
    // are being destroyed.
    table.setModel (nullptr);
}

//==============================================================================
void KeywiseUpdateComponent::checkForUpdates()
{
    // A second click during a check is ignored: both checks would share progress and
    // pendingResult.
    if (isChecking())
        return;

    progress = std::make_unique<PluginProgressWindow> (usesProgressWindow);

    // There is no alert to style when the progress object runs without a window.
    if (auto* alert = progress->getAlertWindow())
    {
        alert->setLookAndFeel (manager.getLookAndFeel (1));
        progress->setStatusMessage ("fetching update info ...");
    }

    // Cleared before the run starts, so that a check cancelled before it stores anything cannot
    // show the result of an earlier one.
    pendingResult = {};

    // The first function does the blocking fetch and leaves its result in pendingResult; the
    // second moves it out and shows it. An error text is what marks the run as failed.
    progress->run ([this] {
                       pendingResult = checkReleaseFeed();
                       return pendingResult.error.isEmpty(); },
                   [this] (bool succeeded) {
        auto result = std::move (pendingResult);

        // A failed run without an error text did not fail in the fetch or the parser, so it counts
        // as cancelled. Releases that were already loaded are then not shown, because
        // showUpdateResult looks at the error first.
        if (! succeeded && result.error.isEmpty())
            result.error = cancelledError;

        showUpdateResult (result);
    });
}

PluginReleaseFeedResult KeywiseUpdateComponent::checkReleaseFeed() const
{
    auto stream = feedOpener != nullptr ? feedOpener() : nullptr;

    if (stream == nullptr)
        return { {}, connectionError };

    juce::MemoryBlock answer;
    // Asks for one byte more than the limit, so that an answer of exactly the limit is accepted
    // while a longer one shows itself by that extra byte. No more than this is held in memory,
    // however long the stream is.
    stream->readIntoMemoryBlock (answer, (ssize_t) maximumFeedBytes + 1);

    if (answer.getSize() > (size_t) maximumFeedBytes)
        return { {}, invalidDataError };

    return parseReleaseFeed (juce::String::fromUTF8 (static_cast<const char*> (answer.getData()), (int) answer.getSize()));
}

void KeywiseUpdateComponent::showUpdateResult (const PluginReleaseFeedResult& result)
{
    if (result.error.isNotEmpty())
    {
        // A failure still fills one row, so the table offers the download page as a link that can
        // be clicked.
        rows = { { "Update check failed", "-", getDownloadPageAddress() } };
        catalogueStatus.setText (result.error + manualCheckHint, juce::dontSendNotification);
    }
    else
    {
        rows = result.releases;
        // The product is found by its exact name and the versions are compared as text for
        // equality only. The last message therefore appears for any difference and does not say
        // which version is newer.
        const auto listed = std::find_if (rows.begin(), rows.end(), [] (const PluginReleaseInfo& r) { return r.name == productName; });

        if (listed == rows.end())
            catalogueStatus.setText ("Release information loaded, but Keywise DJ was not listed.", juce::dontSendNotification);
        else if (listed->version == installedVersion)
            catalogueStatus.setText ("Keywise DJ " + listed->version + " is the current release.", juce::dontSendNotification);
        else
            catalogueStatus.setText ("Installed version " + juce::String (installedVersion) + "; latest published version "
                                         + listed->version + ".",
                                     juce::dontSendNotification);
    }

    // Rows can be empty only after a successful check, since a failure puts in a row of its own.
    emptyNote.setText (rows.empty() ? "The update service returned no product releases." : "", juce::dontSendNotification);
    emptyNote.setVisible (rows.empty());
    // updateContent takes over the new row count and link cells; the repaint covers painted cells
    // whose text changed while the count stayed the same.
    table.updateContent();
    table.repaint();
}

// Takes the same path as a real result, without the network. Its single release has the installed
// version, so the status says that it is current.
void KeywiseUpdateComponent::showSampleCatalog()
{
    showUpdateResult ({ { { productName, installedVersion, getDownloadPageAddress() } }, {} });
}

// The text of a cell as it is painted, sorted and measured. A row out of range or an unknown
// column gives an empty string.
juce::String KeywiseUpdateComponent::getCellText (int row, int columnId) const
{
    if (row < 0 || row >= (int) rows.size())
        return {};

    const auto& release = rows[(size_t) row];

    switch (columnId)
    {
        case productColumn: return release.name;
        // The installed version is known for this product alone; other products show a dash.
        case currentVersionColumn: return release.name == productName ? juce::String (installedVersion) : juce::String ("-");
        case latestVersionColumn: return release.version;
        case downloadColumn: return release.download;
        default: return {};
    }
}

//==============================================================================
int KeywiseUpdateComponent::getNumRows()
{
    return (int) rows.size();
}

void KeywiseUpdateComponent::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    const auto background = manager.getDerivedColour (1);

    // Selection wins over the stripes. Its colour is 68 percent background, and odd rows are
    // slightly lightened; even rows paint nothing and keep the table's own background.
    if (rowIsSelected)
        g.fillAll (manager.getDerivedColour (0).interpolatedWith (background, 0.68f));
    else if (rowNumber % 2 == 1)
        g.fillAll (towardWhite (background, 0.9661836f));
}

void KeywiseUpdateComponent::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    if (rowNumber < 0 || rowNumber >= (int) rows.size())
        return;

    const auto text = manager.getDerivedColour (3);

    // The download column is left out because a LinkButton sits in its cells. It still gets the
    // dividing line drawn below.
    if (columnId >= productColumn && columnId <= latestVersionColumn)
    {
        g.setColour (text);
        g.setFont (tableFont);
        // The text keeps 10 pixels free on either side; a column narrower than 20 gives it a width
        // of 0.
        g.drawText (getCellText (rowNumber, columnId), juce::Rectangle<int> (10, 0, juce::jmax (0, width - 20), height),
                    juce::Justification::centredLeft, true);
    }

    g.setColour (text.withAlpha ((juce::uint8) 0x1F));
    g.fillRect (width - 1, 0, 1, height);
}

// The table hands over ownership of the existing component: it must be returned for further use or
// deleted here. Cells outside the download column, or past the last row, delete it and return
// null.
juce::Component* KeywiseUpdateComponent::refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                                                  juce::Component* existing)
{
    if (columnId != downloadColumn || rowNumber < 0 || rowNumber >= (int) rows.size())
    {
        delete existing;
        return nullptr;
    }

    auto* button = dynamic_cast<LinkButton*> (existing);

    if (button == nullptr)
    {
        delete existing;
        button = new LinkButton();
        auto font = tableFont;

        if (font.isBold())
            font.setBold (false);

        // The false keeps the font at its own size instead of fitting it to the height of the
        // cell.
        button->setFont (font, false, juce::Justification::centredLeft);
    }

    // Done for reused buttons too, since the row's link and its selection may both have changed
    // since the last call.
    button->setLink (rows[(size_t) rowNumber].download);
    manager.applyToComponent (isRowSelected ? 1 : 3, button);
    return button;
}

void KeywiseUpdateComponent::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    if (newSortColumnId != 0)
    {
        // The cell texts are collected before anything moves, because getCellText looks rows up by
        // index and would read the wrong row during a sort in place.
        std::vector<std::pair<juce::String, PluginReleaseInfo>> keyed;

        for (size_t i = 0; i < rows.size(); ++i)
            keyed.emplace_back (getCellText ((int) i, newSortColumnId), rows[i]);

        // Numbers inside the texts compare by value, so 1.9 comes before 1.10. Equal texts compare
        // false in both directions, and the stable sort then keeps their present order.
        std::stable_sort (keyed.begin(), keyed.end(), [isForwards] (const auto& a, const auto& b) {
            const auto order = a.first.compareNatural (b.first);
            return isForwards ? order < 0 : order > 0;
        });

        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = keyed[i].second;
    }

    table.updateContent();
}

int KeywiseUpdateComponent::getColumnAutoSizeWidth (int columnId)
{
    auto widest = 0.0f;

    for (size_t i = 0; i < rows.size(); ++i)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (tableFont, getCellText ((int) i, columnId), 0.0f, 0.0f);
        widest = juce::jmax (widest, glyphs.getBoundingBox (0, -1, true).getWidth());
    }

    // The widest text is rounded up, held to at least 80 and given the 20 pixels that paintCell
    // leaves free at the sides: 95.2 gives 116, while 30 or an empty table gives 100.
    return juce::jmax (80, (int) std::ceil (widest)) + 20;
}

//==============================================================================
void KeywiseUpdateComponent::resized()
{
    // A page of 1000 by 700 gives content 960 wide and 686 high, placed at x 20 and y 14. Strips
    // are then cut from it in order from the top, so moving one of these lines shifts everything
    // after it.
    auto content = juce::Rectangle<int> (0, 0, juce::jmin (contentMaximumWidth, juce::jmax (0, getWidth() - 2 * margin)),
                                         juce::jmax (0, getHeight() - margin));
    content.setPosition ((getWidth() - content.getWidth()) / 2, margin);

    auto heading = takeTop (content, 62);
    title.setBounds (takeTop (heading, 28));
    description.setBounds (takeTop (heading, 26));
    takeTop (content, margin);
    // In that example the card starts at y 90 and is 596 high, which leaves 14 pixels below it.
    card = content.withTrimmedBottom (juce::jmin (margin, content.getHeight()));

    auto inner = card.reduced (juce::jmin (24, card.getWidth() / 2), 0);
    takeTop (inner, 20);
    inner.setHeight (juce::jmax (0, inner.getHeight() - 20));

    // The icon and button columns are cut off the sides first, and the labels share what remains:
    // of 912 pixels, 92, 16 and 184 go and 620 are left. The load note gets the last 40 of the 102
    // pixels in height.
    auto band = takeTop (inner, 102);
    const auto iconColumn = takeLeft (band, 92);
    icon.setBounds (iconColumn.withSizeKeepingCentre (juce::jmin (82, iconColumn.getWidth()), juce::jmin (82, iconColumn.getHeight())));
    takeLeft (band, 16);
    const auto buttonColumn = takeRight (band, 184);
    checkButton.setBounds (buttonColumn.withSizeKeepingCentre (buttonColumn.getWidth(), juce::jmin (38, buttonColumn.getHeight())));
    productLabel.setBounds (takeTop (band, 34));
    installedLabel.setBounds (takeTop (band, 28));
    loadNote.setBounds (band);

    takeTop (inner, 10);
    releasesTitle.setBounds (takeTop (inner, 26));
    catalogueStatus.setBounds (takeTop (inner, 34));
    takeTop (inner, 8);
    table.setBounds (inner);
    // Starts below the table's header, so that the column titles stay visible while the note is
    // shown.
    emptyNote.setBounds (inner.withTrimmedTop (juce::jmin (table.getHeaderHeight(), inner.getHeight())));

    // Has to follow table.setBounds, because the widths are worked out from the table's new width.
    setColumnWidths();
}

void KeywiseUpdateComponent::setColumnWidths()
{
    // Room for the scrollbar is set aside even when none shows, so the columns keep their widths
    // as the list grows.
    const auto width = juce::jmax (0, table.getWidth() - 2 * table.getOutlineThickness() - getLookAndFeel().getDefaultScrollbarWidth());
    auto& header = table.getHeader();
    const auto product = width * 27 / 100;
    const auto version = width * 19 / 100;
    header.setColumnWidth (productColumn, product);
    header.setColumnWidth (currentVersionColumn, version);
    header.setColumnWidth (latestVersionColumn, version);
    // The last column takes what integer division leaves over: a width of 900 gives 243, 171, 171
    // and 315. The header still holds each column to the minimum set in the constructor, so a
    // narrow table may be wider than its view.
    header.setColumnWidth (downloadColumn, juce::jmax (0, width - product - 2 * version));
}

void KeywiseUpdateComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));

    // The card's area comes from the last resized call, and the labels and the table are drawn
    // over it as child components.
    paintPageCard (g, *this, card, (float) cardCorner);
}
