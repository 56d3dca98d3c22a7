/*
 * Shows the saved gems as a table in which each run of gems with the same source gets a heading
 * row, followed by one row per destination. setGems replaces the gems, rebuildRows derives the row
 * list from them, and the table callbacks go through getRowGem to turn a row number back into a
 * gem. Rows refer to gems by index, so any change to the order or number of gems needs rebuildRows
 * before rows are used again. Ranks can change in place, as applyGemRank does, with only a
 * repaint. The selection is restored by path, because row numbers do not survive a reload.
 */
#include "KeywiseGemComponent.h"

#include "KeywiseGlobals.h"
#include "KeywisePathKeys.h"
#include "KeywiseStarRating.h"
#include "PluginEmbeddedFonts.h"
#include "PluginLookAndFeelManager.h"
#include "PluginPathText.h"
#include "PluginTextLine.h"

#include <cmath>
#include <unordered_set>

namespace
{
const juce::String middleDot = juce::String::charToString ((juce::juce_wchar) 0x00B7);
const juce::String destinationMark = juce::String::charToString ((juce::juce_wchar) 0x25C6) + " "
                                     + juce::String::charToString ((juce::juce_wchar) 0x2192) + "  ";

juce::String countText (int64_t count, const char* singular, const char* plural)
{
    // The words bring their own spaces, and everything but 1 takes the plural: 0 gives "0 gems
    // from " and 1 gives "1 gem from ".
    return juce::String (count) + (count == 1 ? singular : plural);
}

juce::String destinationCountText (int count)
{
    return countText (count, " saved destination", " saved destinations");
}
} // namespace

//==============================================================================
KeywiseGemComponent::KeywiseGemComponent (Host& hostToUse, KeywiseGlobals& globals)
    : host (hostToUse),
      manager (hostToUse.getLookAndFeelManager()),
      regularFont (manager.getRegularFont (14.0f)),
      smallFont (manager.getRegularFont (11.0f)),
      table ("Saved gem transitions", this, globals, "gems")
{
    setOpaque (true);
    // Questions and menus go through these two function members, so the code that handles an
    // answer does not depend on how they are shown.
    alertPresenter = makeKeywiseAlertPresenter (manager, *this);
    menuPresenter = [] (juce::PopupMenu menu, std::function<void (int)> answer) {
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), std::move (answer));
    };

    titleLabel.setText ("Saved Gem Transitions", juce::dontSendNotification);
    titleLabel.setFont (getEmbeddedBoldFont (manager.getLabelFont (18.0f)));

    hintLabel.setJustificationType (juce::Justification::centredLeft);
    hintLabel.getProperties().set ("muted", true);
    hintLabel.setText ("Select a destination to manage its directed pair. Adding a pair to Mix locks both tracks.",
                       juce::dontSendNotification);
    // The label's own tooltip repeats its text; the hint explains the lock instead.
    hintLabel.setTooltip ("Placed pairs stay together during tracklist generation. Select both tracks in Mix and choose "
                          "Unlock Selected Tracks to allow replacement.");

    countLabel.setJustificationType (juce::Justification::centredRight);
    countLabel.getProperties().set ("muted", true);

    emptyLabel.setJustificationType (juce::Justification::centred);
    emptyLabel.getProperties().set ("muted", true);
    // The label lies over the table's body, so clicks have to pass through it to the table.
    emptyLabel.setInterceptsMouseClicks (false, false);
    // The two lines stay together in the middle of the table's body.
    emptyLabel.getProperties().set ("wordWrap", true);
    // A minimum scale of 1 keeps the text from being squeezed horizontally to fit.
    emptyLabel.setMinimumHorizontalScale (1.0f);
    emptyLabel.setText ("No saved Gems yet.\nRight-click a destination track in Mix and choose Save Incoming Transition as Gem.",
                        juce::dontSendNotification);

    removeButton.setTooltip ("Remove the selected directed transition from your saved Gems");
    removeButton.onClick = [this] { removeSelectedGem(); };
    clearButton.setTooltip ("Permanently remove every saved Gem transition");
    clearButton.onClick = [this] { confirmClearGems(); };

    table.setOutlineThickness (1);
    table.setRowHeight (52);
    table.setHeaderHeight (34);
    // getSelectedRow and the actions built on it work with a single row.
    table.setMultipleSelectionEnabled (false);

    auto& header = table.getHeader();
    // Stretching is off because resized hands the spare width to the relationship column itself.
    header.setStretchToFitActive (false);
    const auto movable = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                         | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu;
    // Minimum, preferred and maximum width are all 42 and only the visible flag is set, so the
    // user cannot resize, drag or hide the play column.
    header.addColumn ({}, playColumn, 42, 42, 42, juce::TableHeaderComponent::visible);
    header.addColumn ("Directed relationship", relationshipColumn, 760, 180, -1, movable);
    header.addColumn ("Rating", ratingColumn, 132, 112, -1, movable);
    header.addColumn ("Saved", savedColumn, 106, 80, -1, movable);
    table.setLayoutStore ([this] { resized(); });

    // The empty label is added after the table so that it lies above it.
    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &countLabel, &hintLabel, &table, &emptyLabel,
                                                                 &clearButton, &removeButton })
        addAndMakeVisible (child);

    // There are no gems yet, so this sets the count to "0 gems from 0 sources" and shows the empty
    // label.
    rebuildRows();
    updateButtons();
}

KeywiseGemComponent::~KeywiseGemComponent()
{
    // The table is a member and still exists after this body, so it is detached from its model
    // before the members are destroyed.
    table.setModel (nullptr);
}

//==============================================================================
void KeywiseGemComponent::setGems (std::vector<KeywiseLibrary::SavedGem> newGems, const juce::String& errorText)
{
    juce::String selectedSource, selectedDestination;

    // The paths are copied before gems is replaced, since the pointer from getRowGem points into
    // that vector.
    if (const auto* gem = getRowGem (getSelectedRow()))
    {
        selectedSource = gem->sourcePath;
        selectedDestination = gem->destinationPath;
    }

    // An error empties the list, whatever newGems holds, so old gems do not stay on show beside
    // the message.
    gems = errorText.isNotEmpty() ? std::vector<KeywiseLibrary::SavedGem>() : std::move (newGems);
    rebuildRows();
    // The table remembers row numbers, and the same number may now belong to another gem. If the
    // old gem has gone, selectGem finds nothing and no row stays selected.
    table.deselectAllRows();

    // A selected source row comes back as the first destination of its group.
    if (selectedSource.isNotEmpty() || selectedDestination.isNotEmpty())
        selectGem (selectedSource, selectedDestination);

    updateButtons();

    if (errorText.isNotEmpty())
        host.showStatus ("Could not load saved gems: " + errorText);
}

void KeywiseGemComponent::rebuildRows()
{
    rows.clear();
    // A gem adds at most two rows, its own and a heading, so this is enough for the whole loop.
    rows.reserve (gems.size() * 2);
    std::unordered_set<std::string> sourceKeys;
    juce::String lastKey;
    size_t header = 0;

    for (size_t i = 0; i < gems.size(); ++i)
    {
        auto key = pathKeyFor (gems[i].sourcePath);

        // Only neighbouring gems are grouped, so the incoming order decides the groups. Sources A,
        // A, B give heading A with a count of 2, two destinations, heading B with a count of 1 and
        // one destination. The test for i == 0 gives the first gem a heading even if its key is
        // empty like lastKey.
        if (i == 0 || key != lastKey)
        {
            header = rows.size();
            // A heading points to the first gem of its group, which is where its source path and
            // file name come from.
            rows.push_back ({ RowKind::source, (int64_t) i, 0 });
            // The set counts a source once even if its gems are not next to each other and it gets
            // more than one heading. The key is inserted before it is moved into lastKey.
            sourceKeys.insert (key.toStdString());
            lastKey = std::move (key);
        }

        rows.push_back ({ RowKind::destination, (int64_t) i, 0 });
        ++rows[header].destinationCount;
    }

    countLabel.setText (countText ((int64_t) gems.size(), " gem from ", " gems from ")
                            + countText ((int64_t) sourceKeys.size(), " source", " sources"),
                        juce::dontSendNotification);
    // The table has to learn the new row count from getNumRows before it is drawn again; the
    // repaint covers rows whose content changed under the same number.
    table.updateContent();
    table.repaint();
    emptyLabel.setVisible (gems.empty());

    if (gems.empty())
        emptyLabel.toFront (false);

    updateButtons();
}

void KeywiseGemComponent::updateButtons()
{
    clearButton.setEnabled (! gems.empty());
    // Heading rows leave the Remove button disabled, because they stand for a group and not for
    // one pair.
    removeButton.setEnabled (isDestinationRow (getSelectedRow()));
}

bool KeywiseGemComponent::selectGem (const juce::String& sourcePath, const juce::String& destinationPath)
{
    const auto sourceKey = pathKeyFor (sourcePath), destinationKey = pathKeyFor (destinationPath);

    for (int row = 0; row < (int) rows.size(); ++row)
    {
        // A heading shares its gem with the first destination below it, so without this skip the
        // heading would be selected instead.
        if (rows[(size_t) row].kind != RowKind::destination)
            continue;

        const auto& gem = gems[(size_t) rows[(size_t) row].gemIndex];

        if (pathKeyFor (gem.sourcePath) == sourceKey && pathKeyFor (gem.destinationPath) == destinationKey)
        {
            table.selectRow (row);
            table.scrollToEnsureRowIsOnscreen (row);
            return true;
        }
    }

    // With no match the current selection is left untouched.
    return false;
}

void KeywiseGemComponent::applyGemRank (const juce::String& sourcePath, const juce::String& destinationPath, int rank)
{
    for (auto& gem : gems)
    {
        if (samePathKey (gem.sourcePath, sourcePath) && samePathKey (gem.destinationPath, destinationPath))
        {
            gem.rank = rank;
            // The rank affects neither grouping nor order, so the rows stay valid and drawing them
            // again is enough.
            table.repaint();
            return;
        }
    }
}

//==============================================================================
bool KeywiseGemComponent::isDestinationRow (int row) const
{
    // This includes the range check, so callers can pass -1 or a stale row number and may use
    // getRowGem without a null test once it returns true.
    return row >= 0 && row < (int) rows.size() && rows[(size_t) row].kind == RowKind::destination;
}

int KeywiseGemComponent::getSelectedRow() const
{
    // No selection gives -1, which the other row methods treat as no row.
    return table.getNumSelectedRows() == 1 ? table.getSelectedRow (0) : -1;
}

const KeywiseLibrary::SavedGem* KeywiseGemComponent::getRowGem (int row) const
{
    if (row < 0 || row >= (int) rows.size())
        return nullptr;

    // The pointer reaches into gems and is valid only until that vector is changed. For a heading
    // it is the first gem of the group.
    return &gems[(size_t) rows[(size_t) row].gemIndex];
}

juce::String KeywiseGemComponent::getRowPath (int row) const
{
    const auto* gem = getRowGem (row);

    if (gem == nullptr)
        return {};

    return isDestinationRow (row) ? gem->destinationPath : gem->sourcePath;
}

std::pair<juce::String, juce::String> KeywiseGemComponent::getRowTexts (int row) const
{
    const auto* gem = getRowGem (row);

    if (gem == nullptr)
        return {};

    // A heading shows the source's file name, and below it a text such as "2 saved destinations",
    // a middle dot and the path.
    if (! isDestinationRow (row))
        return { gem->sourceFileName,
                 destinationCountText (rows[(size_t) row].destinationCount) + " " + middleDot + " " + displayTextOfPath (gem->sourcePath) };

    auto secondary = gem->transitionSummary;

    // The dot is added only between two texts: with no summary the second line is the profile id
    // alone.
    if (gem->keyProfileId.isNotEmpty())
        secondary << (secondary.isNotEmpty() ? " " + middleDot + " " : juce::String()) << gem->keyProfileId;

    return { destinationMark + gem->destinationFileName, secondary };
}

juce::String KeywiseGemComponent::getSavedText (int row) const
{
    const auto* gem = getRowGem (row);

    // Headings have no date of their own, and a time of zero or less counts as not set, so both
    // give an empty text.
    if (gem == nullptr || ! isDestinationRow (row) || gem->createdTimeMs <= 0)
        return {};

    return juce::Time (gem->createdTimeMs).formatted ("%Y-%m-%d");
}

//==============================================================================
void KeywiseGemComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void KeywiseGemComponent::resized()
{
    auto area = getLocalBounds();

    // Strips are cut from the top and then from the bottom, and the table gets what remains. Each
    // strip is limited to the space left, so a very small component gives empty areas instead of
    // negative ones.
    auto titleRow = area.removeFromTop (juce::jmin (area.getHeight(), 32));
    countLabel.setBounds (titleRow.removeFromRight (juce::jmin (titleRow.getWidth(), 260)));
    titleLabel.setBounds (titleRow);

    area.removeFromTop (juce::jmin (area.getHeight(), 2));
    hintLabel.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 28)));
    area.removeFromTop (juce::jmin (area.getHeight(), 8));

    auto buttonRow = area.removeFromBottom (juce::jmin (area.getHeight(), 30));
    area.removeFromBottom (juce::jmin (area.getHeight(), 8));
    removeButton.setBounds (buttonRow.removeFromRight (juce::jmin (buttonRow.getWidth(), 112)));
    buttonRow.removeFromRight (juce::jmin (buttonRow.getWidth(), 8));
    clearButton.setBounds (buttonRow.removeFromRight (juce::jmin (buttonRow.getWidth(), 112)));

    table.setBounds (area);
    const auto top = area.getY() + juce::jmin (area.getHeight(), table.getHeaderHeight());
    // The label covers only the part below the table header, so its text is centred in the body.
    emptyLabel.setBounds (area.getX(), top, area.getWidth(), area.getBottom() - top);

    // Column 2 takes the width the others leave, unless the user's own layout was restored.
    auto& header = table.getHeader();
    // The vertical scroll bar's width is kept free too, so that a long list scrolls only one way.
    const auto spare = table.getWidth() - header.getTotalWidth() - 2 - getLookAndFeel().getDefaultScrollbarWidth();
    table.setDefaultColumnWidths ({ { relationshipColumn, juce::jmax (280, header.getColumnWidth (relationshipColumn) + spare) } });
}

//==============================================================================
int KeywiseGemComponent::getNumRows()
{
    return (int) rows.size();
}

void KeywiseGemComponent::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    if (row < 0 || row >= (int) rows.size())
        return;

    // The order sets the precedence: selection first, then the fainter tint of headings, then the
    // stripe on odd rows. The stripe goes by row number over the whole list, headings included.
    if (selected)
        g.fillAll (manager.getDerivedColour (0).withAlpha ((juce::uint8) 41));
    else if (! isDestinationRow (row))
        g.fillAll (manager.getDerivedColour (0).withAlpha ((juce::uint8) 20));
    else if (row % 2 == 1)
        g.fillAll (manager.getDerivedColour (1).brighter (0.04f));
}

void KeywiseGemComponent::drawRowTexts (juce::Graphics& g, const juce::String& primary, const juce::String& secondary, int indent,
                                        bool bold, juce::Colour textColour, int width, int height)
{
    // A column narrower than the indent and the 8 pixel right margin gives a width of 0, not a
    // negative one.
    const auto w = juce::jmax (0, width - indent - 8);
    const auto font = bold ? getEmbeddedBoldFont (regularFont) : regularFont;
    g.setColour (manager.getDerivedColour (3));
    g.setFont (font);

    // The two boxes overlap, but the text is centred vertically in each. At a row height of 52 the
    // first spans 3 to 34 and the second 23 to 49, which puts their middles at 18.5 and 36.
    drawTextLine (g, primary, indent, 3, w, height / 2 + 5, juce::Justification::centredLeft);

    g.setColour (textColour);
    g.setFont (smallFont);
    drawTextLine (g, secondary, indent, height / 2 - 3, w, height - height / 2, juce::Justification::centredLeft);
}

void KeywiseGemComponent::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) rows.size())
        return;

    const auto text = manager.getDerivedColour (3);
    const auto rowText = text.withAlpha ((juce::uint8) (selected ? 255 : 214));
    const auto destination = isDestinationRow (row);

    if (columnId == relationshipColumn)
    {
        const auto [primary, secondary] = getRowTexts (row);
        // Destinations are indented by 28 against 8 for headings, which shows the grouping.
        // getColumnAutoSizeWidth counts on these two values.
        drawRowTexts (g, primary, secondary, destination ? 28 : 8, ! destination, rowText, width, height);
    }
    else if (columnId == ratingColumn && destination)
    {
        const auto rank = getRowGem (row)->rank;
        // Ranks of 4 and above are drawn in the accent colour, lower ones in a dimmed text colour.
        const auto filled = rank >= 4 ? manager.getDerivedColour (0) : text.withAlpha ((juce::uint8) 199);
        paintStarRating (g, { 0, 0, width, height }, rank, filled, text.withAlpha ((juce::uint8) 87));
    }
    else if (columnId == savedColumn && destination)
    {
        if (const auto saved = getSavedText (row); saved.isNotEmpty())
        {
            g.setFont (regularFont);
            g.setColour (rowText);
            g.drawText (saved, 8, 0, width - 16, height, juce::Justification::centredLeft, true);
        }
    }

    // This runs for every column, so the play column and the empty cells of headings get their
    // separating line too.
    g.setColour (text.withAlpha ((juce::uint8) 31));
    g.fillRect (width - 1, 0, 1, height);
}

int KeywiseGemComponent::getColumnAutoSizeWidth (int columnId)
{
    // These two widths match the preferred widths given to the columns in the constructor; their
    // content does not depend on the gems.
    if (columnId == playColumn)
        return 42;

    if (columnId == ratingColumn)
        return 132;

    auto widest = getEmbeddedBoldFont (manager.getLabelFont (13.0f)).getStringWidthFloat (table.getHeader().getColumnName (columnId)) + 8.0f;

    if (columnId == relationshipColumn)
    {
        const auto boldFont = getEmbeddedBoldFont (regularFont);

        for (int row = 0; row < (int) rows.size(); ++row)
        {
            const auto destination = isDestinationRow (row);
            const auto [primary, secondary] = getRowTexts (row);
            // The extra is the indent used by paintCell plus the 8 pixel right margin: 28 + 8 for
            // destinations and 8 + 8 for headings. Changing an indent there means changing it
            // here.
            const auto extra = destination ? 36.0f : 16.0f;
            // Either line can be the wider one, so both are measured, each in the font
            // drawRowTexts uses for it.
            widest = juce::jmax (widest, (destination ? regularFont : boldFont).getStringWidthFloat (primary) + extra,
                                 smallFont.getStringWidthFloat (secondary) + extra);
        }
    }
    else if (columnId == savedColumn)
    {
        for (int row = 0; row < (int) rows.size(); ++row)
            if (const auto saved = getSavedText (row); saved.isNotEmpty())
                widest = juce::jmax (widest, regularFont.getStringWidthFloat (saved) + 16.0f);
    }

    // Rounding up keeps a fraction of a pixel from cutting off the longest text.
    return (int) std::ceil (widest);
}

juce::String KeywiseGemComponent::getCellTooltip (int row, int)
{
    // The column is ignored, so the tooltip is the same across the cells of a row that ask for it
    // here.
    const auto* gem = getRowGem (row);

    if (gem == nullptr)
        return {};

    const juce::String playHint = "Double-click to play from this track through the Gems list; drag to send this track to your DAW";

    if (! isDestinationRow (row))
        return displayTextOfPath (gem->sourcePath) + "\n" + destinationCountText (rows[(size_t) row].destinationCount) + "\n" + playHint;

    auto tip = displayTextOfPath (gem->destinationPath);

    // An empty summary is left out altogether, so the tooltip has no blank line.
    if (gem->transitionSummary.isNotEmpty())
        tip << "\n"
            << gem->transitionSummary;

    tip << "\nPersonal rating: " << formatStarRating (gem->rank)
        << "\nClick a star to rate this Gem; click the current rating again to clear it."
        << "\nRight-click to manage this directed pair; Mix placement locks both tracks. " << playHint;
    return tip;
}

void KeywiseGemComponent::selectedRowsChanged (int)
{
    // Selection changes made by the user and by selectGem both arrive here, which keeps the Remove
    // button in step with the selected row.
    updateButtons();
}

void KeywiseGemComponent::deleteKeyPressed (int)
{
    // The key acts just like the Remove button and does nothing on a heading row.
    removeSelectedGem();
}
