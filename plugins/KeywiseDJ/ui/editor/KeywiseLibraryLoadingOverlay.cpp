/*
 * Lays a centred card with a title, a detail line and a progress bar over the whole component. The
 * constructor sets up the children and leaves the overlay hidden, resized computes the card
 * rectangle and places the children in it, and paint draws that same stored rectangle, so a change
 * of layout belongs in resized.
 */
#include "KeywiseLibraryLoadingOverlay.h"

#include "PluginEmbeddedFonts.h"

KeywiseAudioProcessorEditor::LibraryLoadingOverlay::LibraryLoadingOverlay (PluginLookAndFeelManager& lookAndFeelManager)
    : manager (lookAndFeelManager)
{
    // An opaque component must fill its whole area, since JUCE may skip painting what lies behind
    // it; the fillAll in paint does so.
    setOpaque (true);
    setInterceptsMouseClicks (true, true);

    title.setText ("Loading Library", juce::dontSendNotification);
    title.setFont (getEmbeddedBoldFont (manager.getLabelFont (18.0f)));
    title.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (title);

    detail.setText ("Checking tracks and preparing your workspace.", juce::dontSendNotification);
    detail.setJustificationType (juce::Justification::centred);
    detail.getProperties().set ("muted", true);
    addAndMakeVisible (detail);

    progressBar.setPercentageDisplay (false);
    progressBar.setTextToDisplay ({});
    progressBar.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (progressBar);

    setVisible (false);
}

KeywiseAudioProcessorEditor::LibraryLoadingOverlay::~LibraryLoadingOverlay() = default;

void KeywiseAudioProcessorEditor::LibraryLoadingOverlay::paint (juce::Graphics& g)
{
    const auto background = manager.getDerivedColour (1);
    g.fillAll (brightenedTowardWhite (background, 1.02f));

    const auto area = card.toFloat();
    g.setColour (brightenedTowardWhite (background, 1.055f));
    g.fillRoundedRectangle (area, 8.0f);
    // The one-pixel line is centred on its path, so insetting by half a pixel keeps it inside the
    // card.
    g.setColour (manager.getDerivedColour (3).withAlpha ((juce::uint8) 41));
    g.drawRoundedRectangle (area.reduced (0.5f), 8.0f, 1.0f);
}

void KeywiseAudioProcessorEditor::LibraryLoadingOverlay::resized()
{
    // Leaves 16 pixels free on each side when space is short: a width of 400 gives a card of 368
    // at x = 16, and a width of 1000 gives the maximum of 480. The lower bound of 0 keeps tiny
    // sizes from going negative.
    const auto cardWidth = juce::jmin (maximumCardWidth, juce::jmax (0, getWidth() - 32));
    const auto cardHeight = juce::jmin (maximumCardHeight, juce::jmax (0, getHeight() - 32));
    card = { (getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight };

    auto inner = juce::Rectangle<int> (card.getX() + 24, card.getY() + 18, juce::jmax (0, cardWidth - 48), juce::jmax (0, cardHeight - 36));
    // Each row takes at most what is left, so a low card shrinks the last rows first. At the full
    // height of 132 the inner 96 pixels hold 28 + 26 + 10 + 20 = 84.
    title.setBounds (inner.removeFromTop (juce::jmin (inner.getHeight(), 28)));
    detail.setBounds (inner.removeFromTop (juce::jmin (inner.getHeight(), 26)));
    inner.removeFromTop (juce::jmin (inner.getHeight(), 10));
    progressBar.setBounds (inner.removeFromTop (juce::jmin (inner.getHeight(), 20)));
}
