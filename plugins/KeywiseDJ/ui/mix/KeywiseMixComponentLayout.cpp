// The Mix page's tracklist controls, the Mix table's columns and the page's layout.
//
// Sizes are pixels at 100 % interface scale. Every size is cut to what is left when the page is
// too small (removeFrom... never gives more than there is), so a narrow page squeezes the Mix
// browser button to nothing rather than letting controls overlap.

#include "KeywiseMixComponent.h"
#include "KeywiseMixMapPage.h"

namespace
{
constexpr int headerRowHeight = 34;
constexpr int actionRowHeight = 34;
constexpr int rowGap = 8;

// Changes no colour itself; it just sets a property on the component, which the drawing code has
// to read.
void setMuted (juce::Component& component)
{
    component.getProperties().set ("muted", true);
}

// Rounds up, so a text 41.2 pixels wide gets 42 and does not lose its last fraction of a pixel.
int textWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}
} // namespace

//==============================================================================
void KeywiseMixComponent::setUpTracklistControls()
{
    auto& manager = host.getLookAndFeelManager();

    mixBrowserButton.setTooltip ("Browse and manage auto-saved Mix documents");
    mixBrowserButton.onClick = [this] { showMixBrowser(); };

    newMixButton.setTitle ("New Mix");
    newMixButton.setTooltip ("Start a blank Mix with your default Mix settings preset");
    newMixButton.onClick = [this] { createNewMix(); };

    mixActionsButton.setTitle ("Mix Actions");
    mixActionsButton.setTooltip ("Rename, duplicate, delete, import, or export mixes");
    mixActionsButton.onClick = [this] { showMixActionsMenu(); };

    // A starting text: refreshUndoRedoButtons replaces both tooltips with the name of the step, or
    // with a note that there is nothing to undo or redo.
    undoButton.setTooltip ("Undo the last saved change to this Mix");
    undoButton.onClick = [this] { undoOrRedo (false); };
    redoButton.setTooltip ("Redo the last undone change to this Mix");
    redoButton.onClick = [this] { undoOrRedo (true); };

    trackCountLabel.setText ("Tracks", juce::dontSendNotification);
    trackCountLabel.setTooltip ("Set the exact number of tracks to generate");
    trackCountEditor.setTooltip ("Set the exact number of tracks to generate");
    trackCountLabel.setJustificationType (juce::Justification::centredRight);
    setMuted (trackCountLabel);

    // Both font calls are needed: setFont affects text inserted later, while applyFontToAllText
    // changes what the field already holds.
    auto setUpField = [&manager] (PluginPlainTextEditor& field, int length, const juce::String& characters) {
        field.setFont (manager.getLabelFont (13.0f));
        field.applyFontToAllText (manager.getLabelFont (13.0f));
        field.setInputRestrictions (length, characters);
        field.setJustification (juce::Justification::centred);
    };

    // Three digits allow at most 999. The filter still lets through an empty field or 0, which
    // then reaches setTargetTrackCount.
    setUpField (trackCountEditor, 3, "0123456789");
    trackCountEditor.onReturnKey = [this] { setTargetTrackCount(); };
    // Leaving the field commits it as Return does. Pressing Return and then leaving runs
    // setTargetTrackCount twice, so a second call with an unchanged number has to be harmless.
    trackCountEditor.onFocusLost = [this] { setTargetTrackCount(); };

    mixBpmLabel.setText ("BPM", juce::dontSendNotification);
    mixBpmLabel.setJustificationType (juce::Justification::centredRight);
    setMuted (mixBpmLabel);

    // Six characters hold a value such as 128.55. The restriction checks single characters and not
    // the form of the number, so text with two dots can reach setMixBpm too.
    setUpField (mixBpmEditor, 6, "0123456789.");
    mixBpmEditor.onReturnKey = [this] { setMixBpm(); };
    mixBpmEditor.onFocusLost = [this] { setMixBpm(); };

    hostTempoToggle.setTooltip ("Use the DAW tempo as this plug-in instance's Mix BPM");
    // The attachment keeps the toggle and the parameter in step. JUCE calls a button's listeners
    // before its onClick, so the parameter is already written when setFollowHostTempo runs. The
    // attachment listens to the toggle and must be destroyed before it.
    hostTempoAttachment = std::make_unique<juce::ButtonParameterAttachment> (followHostTempo, hostTempoToggle);
    hostTempoToggle.onClick = [this] { setFollowHostTempo(); };

    sourceLabel.setText ("Source", juce::dontSendNotification);
    sourceLabel.setJustificationType (juce::Justification::centredRight);
    setMuted (sourceLabel);

    sourceButton.setTitle ("Mix Source");
    sourceButton.setTooltip ("Choose the source tracks for generation and alternative-track choices");
    sourceButton.onClick = [this] { chooseSource(); };

    shareButton.setTooltip ("Review public Mix details and the copy-ready tracklist");
    shareButton.onClick = [this] { showSharePage(); };

    settingsButton.setTooltip ("Configure generation options and transition strategies for this Mix");
    settingsButton.onClick = [this] { showSettings(); };

    generateButton.setTooltip ("Generate a compatible tracklist with the requested number of tracks");
    generateButton.onClick = [this] { generateTracklist (false); };

    emptyMixLabel.setText ("Start with a track from the Library, or generate from the full collection.", juce::dontSendNotification);
    emptyMixLabel.setJustificationType (juce::Justification::centred);
    emptyMixLabel.setInterceptsMouseClicks (false, false);
    setMuted (emptyMixLabel);

    setMuted (selectionSummaryLabel);
    // A generation notice wraps onto the row's second line; its tooltip holds the whole of a longer one.
    selectionSummaryLabel.getProperties().set ("wordWrap", true);
    // At a scale of 1 the label does not squeeze its letters to make a long text fit, which leaves
    // wrapping to do the work.
    selectionSummaryLabel.setMinimumHorizontalScale (1.0f);

    trackActionsButton.setTooltip ("Open the same actions available by right-clicking a selected track");
    // The selection is read at the moment of the click. With no row selected nothing opens, since
    // front() must not be called on an empty list.
    trackActionsButton.onClick = [this] {
        if (const auto rows = getSelectedTrackRows(); ! rows.empty())
            showTrackMenu (rows.front(), &trackActionsButton);
    };

    exclusionsButton.setTooltip ("Review and remove tracks excluded from this Mix");
    exclusionsButton.onClick = [this] { showExclusions (true); };

    mixMapButton.setTooltip ("View this Mix as an interactive keywise trajectory");
    mixMapButton.onClick = [this] { showMixMap(); };

    clearTracklistButton.setTooltip ("Clear the current tracklist without changing its Mix settings or the audio Library");
    clearTracklistButton.onClick = [this] { clearTracklist(); };

    generationProgressBar.setTooltip ("Estimated progress through the requested track positions and planner search depths");
    // The bar shares the summary label's place in the action row, and clicks on it pass through.
    generationProgressBar.setInterceptsMouseClicks (false, false);
}

void KeywiseMixComponent::setUpMixTable()
{
    mixTable.setOutlineThickness (1);
    mixTable.setRowHeight (56);
    mixTable.setHeaderHeight (32);
    mixTable.setMultipleSelectionEnabled (true);

    auto& header = mixTable.getHeader();
    // Stretching would spread spare width over the columns. With it off they keep their own
    // widths, and fitTrackColumn gives the spare width to the track column alone.
    header.setStretchToFitActive (false);

    using H = juce::TableHeaderComponent;
    const auto movable = H::visible | H::resizable | H::draggable | H::appearsOnColumnMenu;
    // The numbers are the default, minimum and maximum width. The play column has 36 for all three
    // and just the visible flag, so it can't be resized, dragged or hidden from the menu. A
    // maximum of -1 in the other columns means no limit.
    header.addColumn ({}, playColumn, 36, 36, 36, H::visible);
    header.addColumn ("Route", routeColumn, 58, 58, -1, movable);
    header.addColumn ("Track / incoming transition", trackColumn, 296, 170, -1, movable);
    header.addColumn ("Key", keyColumn, 180, 90, -1, movable);
    header.addColumn ("BPM", bpmColumn, 66, 64, -1, movable);
    header.addColumn ("Track gain", gainColumn, 88, 80, -1, movable);
    header.addColumn ("Time", timeColumn, 64, 56, -1, movable);

    mixTable.setLayoutStore ([this] { fitTrackColumn(); });
}

//==============================================================================
void KeywiseMixComponent::resized()
{
    auto area = getLocalBounds();
    const auto labelFont = host.getLookAndFeelManager().getLabelFont (13.0f);

    // Header row: the page buttons from the left, the Mix fields from the right, the browser button
    // in what is left between them.
    auto header = area.removeFromTop (juce::jmin (area.getHeight(), headerRowHeight));
    settingsButton.setBounds (header.removeFromLeft (92));
    header.removeFromLeft (4);
    mixMapButton.setBounds (header.removeFromLeft (getTextButtonIdealWidth (mixMapButton) + 12));
    header.removeFromLeft (4);
    shareButton.setBounds (header.removeFromLeft (104));
    header.removeFromLeft (8);

    // The label has no visibility of its own and follows its button, so hiding the button is
    // enough to free the space of both.
    sourceLabel.setVisible (sourceButton.isVisible());

    if (sourceButton.isVisible())
    {
        // Between the limits the button follows its text: an ideal width of 120 becomes 142, and
        // 260 becomes 200.
        sourceButton.setBounds (header.removeFromRight (juce::jlimit (142, 200, getTextButtonIdealWidth (sourceButton))));
        sourceLabel.setBounds (header.removeFromRight (textWidth (labelFont, sourceLabel.getText()) + 10));
        header.removeFromRight (8);
    }

    if (hostTempoToggle.isVisible())
    {
        hostTempoToggle.setBounds (header.removeFromRight (72));
        header.removeFromRight (4);
    }

    // Pieces cut from the right are placed from right to left, so a field is cut before the label
    // that stands to its left. Swapping the two lines would put the label behind its field.
    mixBpmEditor.setBounds (header.removeFromRight (76));
    mixBpmLabel.setBounds (header.removeFromRight (38));
    header.removeFromRight (8);
    trackCountEditor.setBounds (header.removeFromRight (42));
    trackCountLabel.setBounds (header.removeFromRight (54));
    header.removeFromRight (8);

    if (mixActionsButton.isVisible())
    {
        mixActionsButton.setBounds (header.removeFromRight (38));
        header.removeFromRight (4);
    }

    if (newMixButton.isVisible())
    {
        newMixButton.setBounds (header.removeFromRight (34));
        header.removeFromRight (4);
    }

    mixBrowserButton.setBounds (header);

    // Action row at the bottom, after a gap below the header.
    area.removeFromTop (juce::jmin (area.getHeight(), rowGap));
    auto actions = area.removeFromBottom (juce::jmin (area.getHeight(), actionRowHeight));

    if (exclusionsButton.isVisible())
    {
        exclusionsButton.setBounds (actions.removeFromLeft (getTextButtonIdealWidth (exclusionsButton) + 22));
        actions.removeFromLeft (8);
    }

    // The 310 covers what follows the summary apart from the two buttons measured by their text:
    // gaps of 8, 16, 4, 8 and 8, two buttons of 58 and one of 142 make 302, which leaves 8 spare.
    // With 900 pixels left and buttons of 100 and 120, the summary gets 370. Once the minimum of
    // 90 applies, the controls at the right end lose width first, starting with Generate.
    const auto summaryWidth = juce::jmax (90, actions.getWidth() - getTextButtonIdealWidth (clearTracklistButton)
                                                  - getTextButtonIdealWidth (trackActionsButton) - 310);
    const auto summary = actions.removeFromLeft (summaryWidth);
    selectionSummaryLabel.setBounds (summary);
    // Lies over the label's rectangle, 3 pixels in at the top and bottom: 28 high in a full row of
    // 34. The lower limit of 0 keeps a squeezed row from giving a negative height.
    generationProgressBar.setBounds (summary.getX(), summary.getY() + 3, summary.getWidth(), juce::jmax (0, summary.getHeight() - 6));
    actions.removeFromLeft (8);
    trackActionsButton.setBounds (actions.removeFromLeft (getTextButtonIdealWidth (trackActionsButton)));
    actions.removeFromLeft (16);
    undoButton.setBounds (actions.removeFromLeft (58));
    actions.removeFromLeft (4);
    redoButton.setBounds (actions.removeFromLeft (58));
    actions.removeFromLeft (8);
    clearTracklistButton.setBounds (actions.removeFromLeft (getTextButtonIdealWidth (clearTracklistButton)));
    actions.removeFromLeft (8);
    generateButton.setBounds (actions.removeFromLeft (142));

    // The table between the rows, 8 above the action row.
    area.removeFromBottom (juce::jmin (area.getHeight(), rowGap));
    // In a page 500 high, the header takes 0 to 34 and the action row 466 to 500; after both gaps
    // the table gets 42 to 458.
    mixTable.setBounds (area);
    // Has to follow setBounds, because it computes from the table's new width.
    fitTrackColumn();

    // The empty-Mix text lies over the table's body, below its header, and lets clicks through.
    const auto table = mixTable.getBounds();
    const auto top = table.getY() + mixTable.getHeaderHeight();
    // A table 20 high with a header of 32 would give -12, hence the limit of 0.
    emptyMixLabel.setBounds (table.getX(), top, table.getWidth(), juce::jmax (0, table.getBottom() - top));
    // Raised before the sub-pages are, so that a visible sub-page still covers it. Passing false
    // leaves the keyboard focus where it is.
    emptyMixLabel.toFront (false);

    // Every sub-page covers the whole page; of several visible ones the later lies on top.
    const std::initializer_list<juce::Component*> subPages { sharePage.get(), &settingsPage, &allowedKeysPage, &exclusionsPage,
                                                             mixMapPage.get(), &ruleEditor, &gemFinder, &catalogBrowser };

    // Hidden pages are sized too, so they already fit when shown. The loop does not check for
    // null, so sharePage and mixMapPage must exist before the first layout.
    for (auto* page : subPages)
        page->setBounds (getLocalBounds());

    for (auto* page : subPages)
        if (page->isVisible())
            page->toFront (false);
}

void KeywiseMixComponent::fitTrackColumn()
{
    auto& header = mixTable.getHeader();
    // The column's present width plus whatever the table has left over. With a table of 900, an
    // outline of 1, a scrollbar of 10 and columns of 788 in total, a track column of 296 becomes
    // 396. The total is then 888, exactly the free width, so a second call gives 396 again.
    const auto width = header.getColumnWidth (trackColumn) + mixTable.getWidth() - 2 * mixTable.getOutlineThickness()
                       - mixTable.getLookAndFeel().getDefaultScrollbarWidth() - header.getTotalWidth();

    // Applied only while no stored layout was restored; the header keeps the column's minimum.
    mixTable.setDefaultColumnWidths ({ { trackColumn, width } });
    mixTable.updateContent();
}

void KeywiseMixComponent::refreshHeaderControls()
{
    newMixButton.setVisible (true);
    mixActionsButton.setVisible (true);

    // These texts replace the ones from setUpTracklistControls, so wording changed just there is
    // lost once this has run.
    settingsButton.setTooltip ("Configure generation options and transition strategies for this Mix");
    mixBrowserButton.setTooltip ("Browse and manage auto-saved Mix documents");
    newMixButton.setTooltip ("Start a blank saved Mix with your default Mix settings preset");
    mixActionsButton.setTooltip ("Rename, duplicate, delete, import, or export Mixes");

    writeTargetTrackCountField();
    refresh ({ ChangeKind::controls, ChangeKind::mixCatalog });
}
