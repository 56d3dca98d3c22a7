// The editor's layout (nested flexible boxes, rebuilt on every resize) and its background.
//
// Sizes are logical pixels at 100 % interface scale; the process-wide scale multiplies them all.
// At the minimum size 1152 x 648 nothing needs to shrink.

#include "KeywiseAudioProcessorEditor.h"

#include "KeywiseKey.h"
#include "KeywiseLibraryLinkProblem.h"
#include "KeywiseLibraryLoadingOverlay.h"
#include "PluginCommandLine.h"

#include <unordered_set>

namespace
{
constexpr int margin = 16;
constexpr int gap = 8;
constexpr int headerHeight = 38;
constexpr int searchRowHeight = 34;
constexpr int transportHeight = 30;
constexpr int statusRowHeight = 34;

// One item of a line: its size along the line, whether it takes a share of the free space, and the
// rectangle it gets. Every item shrinks in proportion to its size when the line is too short and
// fills the line across.
struct Slot
{
    float size = 0.0f;
    bool grows = false;
    juce::Rectangle<int>* area = nullptr;
};

Slot fixed (float size, juce::Rectangle<int>& area) { return { size, false, &area }; }
Slot growing (juce::Rectangle<int>& area) { return { 0.0f, true, &area }; }
Slot space (float size) { return { size, false, nullptr }; }

void arrange (juce::Rectangle<int> area, bool horizontal, std::initializer_list<Slot> slots)
{
    juce::FlexBox box;
    box.flexDirection = horizontal ? juce::FlexBox::Direction::row : juce::FlexBox::Direction::column;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.alignItems = juce::FlexBox::AlignItems::stretch;

    for (auto& slot : slots)
    {
        juce::FlexItem item;
        item.flexGrow = slot.grows ? 1.0f : 0.0f;
        item.flexShrink = 1.0f;

        if (horizontal)
            item.width = slot.size;
        else
            item.height = slot.size;

        box.items.add (item);
    }

    box.performLayout (area.toFloat());

    auto index = 0;

    for (auto& slot : slots)
    {
        const auto bounds = box.items.getReference (index++).currentBounds;

        if (slot.area != nullptr)
            *slot.area = juce::Rectangle<int>::leftTopRightBottom (juce::roundToInt (bounds.getX()), juce::roundToInt (bounds.getY()),
                                                                   juce::roundToInt (bounds.getRight()),
                                                                   juce::roundToInt (bounds.getBottom()));
    }
}

// The width of the laid-out glyphs.
float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace

juce::Colour KeywiseAudioProcessorEditor::brightenedTowardWhite (juce::Colour colour, float divisor)
{
    auto channel = [divisor] (juce::uint8 c) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) c) / divisor); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()), colour.getAlpha());
}

bool KeywiseAudioProcessorEditor::hasPageStatusRow() const noexcept
{
    return currentPage == KeywiseEditorPage::library || currentPage == KeywiseEditorPage::mix
           || currentPage == KeywiseEditorPage::gems;
}

void KeywiseAudioProcessorEditor::resized()
{
    const auto onLibrary = currentPage == KeywiseEditorPage::library;
    const auto withStatusRow = hasPageStatusRow();
    juce::Rectangle<int> header, searchRow, page, transport, statusRow;

    const auto content = getLocalBounds().reduced (margin);

    if (onLibrary)
        arrange (content, false, { fixed (headerHeight, header), space (gap), fixed (searchRowHeight, searchRow), space (gap), growing (page), space (gap), fixed (transportHeight, transport), space (gap), fixed (statusRowHeight, statusRow) });
    else if (withStatusRow)
        arrange (content, false, { fixed (headerHeight, header), space (gap), growing (page), space (gap), fixed (transportHeight, transport), space (gap), fixed (statusRowHeight, statusRow) });
    else
        arrange (content, false, { fixed (headerHeight, header), space (gap), growing (page), space (gap), fixed (transportHeight, transport) });

    layOutHeader (header);
    layOutSearchRow (searchRow);
    getPageComponent (currentPage).setBounds (page);
    layOutTransport (transport);
    layOutStatusRow (statusRow);

    if (onLibrary)
    {
        fitLibraryColumns();

        // The empty-Library text lies over the table's body, below its header.
        const auto table = libraryTable.getBounds();
        const auto top = table.getY() + libraryTable.getHeaderHeight();
        emptyLibraryText.setBounds (table.getX(), top, table.getWidth(), juce::jmax (0, table.getBottom() - top));
        emptyLibraryText.toFront (false);
    }

    placeLoadingOverlay();
    storeEditorSize();
}

void KeywiseAudioProcessorEditor::fitLibraryColumns()
{
    if (libraryTable.hasCustomLayout())
        return;

    auto& header = libraryTable.getHeader();
    auto columnWidth = [&header] (int id) { return header.getIndexOfColumnId (id, true) >= 0 ? header.getColumnWidth (id) : 0; };

    const auto available = libraryTable.getWidth() - 2 * libraryTable.getOutlineThickness() - getLookAndFeel().getDefaultScrollbarWidth();
    const auto others = header.getTotalWidth() - columnWidth (trackColumn) - columnWidth (keyColumn);

    // The widest key a track can show: a start key and a different end key, each as keycode and name.
    if (widestKeyPatternWidth < 0.0f)
    {
        auto widest = 0.0f;

        for (int root = 0; root < 12; ++root)
            for (auto mode : canonicalKeyModeOrder)
                for (auto flat : { false, true })
                {
                    const Re3Key key (root, mode);
                    widest = juce::jmax (widest, textWidth (mainFont, key.getKeycode (true) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + key.toLongText (flat)));
                }

        widestKeyPatternWidth = widest * 2.0f + textWidth (mainFont, juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 ")));
    }

    const auto keyTextWidth = juce::jmax (widestKeyPatternWidth, viewKeyTextWidth);
    const auto desired = (int) keyTextWidth + 21;
    const auto upper = juce::jmax (270, available - others - 160);
    const auto keyWidth = desired > upper ? upper : juce::jmax (270, desired);
    const auto trackWidth = juce::jmax (160, available - keyWidth - others);

    libraryTable.setDefaultColumnWidths ({ { trackColumn, trackWidth }, { keyColumn, keyWidth } });
}

void KeywiseAudioProcessorEditor::measureViewKeyTexts()
{
    // A new view starts from no track measured; the timer goes through it a slice per tick.
    viewKeyTextWidth = 0.0f;
    keyTextsMeasured = 0;
    measuredKeyFields.clear();
    measureViewKeyTextSlice (keyTextSliceSize);
}

bool KeywiseAudioProcessorEditor::measureViewKeyTextSlice (size_t count)
{
    // A large view repeats a few hundred key texts: each distinct set of key fields is written and
    // laid out once. Reading every record of 100,000 takes longer than a tick may, so the view is
    // measured a slice at a time and the columns refitted when a wider text turns up.
    const auto before = viewKeyTextWidth;
    const auto end = juce::jmin (viewTracks.size(), keyTextsMeasured + count);

    for (; keyTextsMeasured < end; ++keyTextsMeasured)
    {
        const auto& track = viewTracks[keyTextsMeasured];
        auto fields = (juce::uint64) track.key.hash();

        for (auto* text : { &track.keycode, &track.startKey, &track.startKeycode, &track.endKey, &track.endKeycode })
            fields = fields * 1099511628211ull ^ (juce::uint64) text->hash();

        if (measuredKeyFields.insert (fields).second)
            viewKeyTextWidth = juce::jmax (viewKeyTextWidth, textWidth (mainFont, track.getDisplayKey (true)));
    }

    return viewKeyTextWidth > before;
}

void KeywiseAudioProcessorEditor::layOutHeader (juce::Rectangle<int> area)
{
    juce::Rectangle<int> title, tabs, flexible, actions, appLibrary, manage;

    if (isLibraryManagedLocally())
        arrange (area, true, { fixed (140, title), fixed (456, tabs), space (gap), growing (flexible), space (gap), fixed (298, actions) });
    else if (! application)
        arrange (area, true, { fixed (140, title), fixed (456, tabs), space (gap), growing (flexible), space (gap), fixed (86, appLibrary), space (gap), fixed (122, manage) });
    else
        arrange (area, true, { fixed (140, title), fixed (456, tabs), space (gap), growing (flexible), space (gap) });

    titleLabel.setBounds (title);

    juce::Rectangle<int> library, mix, gems, config, update, about;
    arrange (tabs, true, { fixed (82, library), space (4), fixed (62, mix), space (4), fixed (66, gems), space (4), fixed (74, config), space (4), fixed (78, update), space (4), fixed (74, about) });
    libraryTab.setBounds (library);
    mixTab.setBounds (mix);
    gemsTab.setBounds (gems);
    configTab.setBounds (config);
    updateTab.setBounds (update);
    aboutTab.setBounds (about);

    juce::Rectangle<int> addFiles, addFolder, lastAction;
    arrange (actions, true, { fixed (96, addFiles), space (gap), fixed (104, addFolder), space (gap), fixed (82, lastAction) });
    addFilesButton.setBounds (addFiles);
    addFolderButton.setBounds (addFolder);
    libraryButton.setBounds (lastAction);
    cancelButton.setBounds (lastAction);

    appLibraryLabel.setBounds (appLibrary);
    manageInAppButton.setBounds (manage);
}

void KeywiseAudioProcessorEditor::layOutSearchRow (juce::Rectangle<int> area)
{
    juce::Rectangle<int> search, field, filter, group, contour, spl, count;
    arrange (area, true, { fixed (34, search), space (gap), growing (field), space (gap), fixed (150, filter), space (gap), fixed (164, group), space (gap), fixed (220, contour), space (gap), fixed (184, spl), space (gap), fixed (120, count) });

    searchButton.setBounds (search);
    searchEditor.setBounds (field);
    folderSelector.setBounds (field);
    filterCombo.setBounds (filter);
    groupCombo.setBounds (group);
    keyContourCombo.setBounds (contour);
    referenceSplCombo.setBounds (spl);
    trackCountLabel.setBounds (count);
}

void KeywiseAudioProcessorEditor::layOutTransport (juce::Rectangle<int> area)
{
    juce::Rectangle<int> previous, play, next, position, time, targetLabel, target, loudness;
    arrange (area, true, { fixed (30, previous), space (2), fixed (30, play), space (2), fixed (30, next), space (4), growing (position), space (4), fixed (84, time), space (4), fixed (112, targetLabel), space (4), fixed (280, target), space (4), fixed (164, loudness) });

    previousButton.setBounds (previous);
    playButton.setBounds (play);
    nextButton.setBounds (next);
    positionSlider.setBounds (position);
    timeLabel.setBounds (time);
    mixTargetLabel.setBounds (targetLabel);
    targetSlider.setBounds (target);
    loudnessLabel.setBounds (loudness);
}

void KeywiseAudioProcessorEditor::layOutStatusRow (juce::Rectangle<int> area)
{
    juce::Rectangle<int> status, addToMix, showInFolder, rescan, remove;

    if (currentPage != KeywiseEditorPage::library)
        arrange (area, true, { growing (status) });
    else if (isLibraryManagedLocally())
        arrange (area, true, { growing (status), fixed (128, addToMix), space (gap), fixed (116, showInFolder), space (gap), fixed (80, rescan), space (gap), fixed (80, remove) });
    else
        arrange (area, true, { growing (status), fixed (128, addToMix), space (gap), fixed (116, showInFolder) });

    statusLabel.setBounds (status);
    addToMixButton.setBounds (addToMix);
    showInFolderButton.setBounds (showInFolder);
    rescanButton.setBounds (rescan);
    removeButton.setBounds (remove);
}

void KeywiseAudioProcessorEditor::placeLoadingOverlay()
{
    // The overlay covers the Library table, or the page of the Mix, Gems and key guide, while their
    // Library is not there or no longer fits the Mix's key context; the screenshot scenarios may
    // hold it up whatever the loading state. A plug-in whose link is stuck loads nothing until the
    // user acts: the status line says why, and no page claims to be loading meanwhile.
    const auto linkStuck = describeLibraryLinkProblem (agentClient).isNotEmpty();
    auto area = juce::Rectangle<int>();
    auto shown = false;

    switch (currentPage)
    {
        case KeywiseEditorPage::library:
            area = libraryTable.getBounds();
            shown = forceLoadingOverlay || (! libraryLoaded && viewTracks.empty() && ! linkStuck);
            break;
        case KeywiseEditorPage::mix:
        case KeywiseEditorPage::gems:
        case KeywiseEditorPage::keyGuide:
            area = getPageComponent (currentPage).getBounds();
            shown = forceLoadingOverlay || (mixPage != nullptr && ! mixPage->isLibraryCurrent() && ! linkStuck);
            break;
        case KeywiseEditorPage::config:
        case KeywiseEditorPage::update:
        case KeywiseEditorPage::about:
        default:
            break;
    }

    loadingOverlay->setBounds (area);
    loadingOverlay->setVisible (shown && area.getWidth() > 0 && area.getHeight() > 0);

    if (loadingOverlay->isVisible())
        loadingOverlay->toFront (false);
}

void KeywiseAudioProcessorEditor::storeEditorSize()
{
    // The checks' "--test" runs and a maximised window leave the size the user chose alone.
    if (hasCommandLineOption ("--test"))
        return;

    auto* peer = getPeer();

    if (peer == nullptr)
        if (auto* topLevel = getTopLevelComponent())
            peer = topLevel->getPeer();

    if (peer == nullptr || peer->isFullScreen())
        return;

    keywiseProcessor.setEditorSize (getWidth(), getHeight());
}

void KeywiseAudioProcessorEditor::paint (juce::Graphics& g)
{
    // A light background is softened halfway to white; a dark one is used as it is.
    const auto background = lookAndFeelManager.getDerivedColour (1);
    g.fillAll (background.getBrightness() < 0.5f ? background : brightenedTowardWhite (background, 2.0f));
}
