// The Mix page's one refresh: every change names what it changed as change kinds, and the refresh
// works out which updates are due and runs them in a fixed order. No control updates itself from
// the document in another way.

#include "KeywiseMixComponent.h"

#include <bitset>

namespace
{
using Kinds = std::bitset<16>;
using K = KeywiseMixComponent::ChangeKind;

// The kinds are gathered into a bit set, turned into flags for the due updates, and then worked
// through in a fixed order. Flags build on each other: availability, for instance, also makes the
// summary and the Mix buttons due. Rebuilt data comes before the summary and the table, and the
// Share button before the Share page, because updating the button can close the page. A new kind
// has to be added to each flag and condition it affects.
template <typename... Kind>
bool anyOf (const Kinds& kinds, Kind... kind)
{
    return (kinds.test ((size_t) kind) || ...);
}
} // namespace

void KeywiseMixComponent::refreshKind (ChangeKind kind)
{
    refresh ({ kind });
}

void KeywiseMixComponent::refresh (std::initializer_list<ChangeKind> kinds)
{
    refresh (std::vector<ChangeKind> (kinds));
}

void KeywiseMixComponent::refresh (const std::vector<ChangeKind>& kindList)
{
    Kinds k;

    // Repeated kinds collapse into one bit. A value outside the 16 bits is dropped, because bitset
    // would throw on it.
    for (auto kind : kindList)
        if ((int) kind >= 0 && (int) kind < (int) k.size())
            k.set ((size_t) kind);

    if (k.none())
        return;

    // K::generation alone sets this flag. It leads to the buttons, the summary, the settings page
    // and the table content, but rebuilds neither explanations nor alternatives.
    const auto availability = anyOf (k, K::library, K::generation, K::controls);
    const auto explanation = anyOf (k, K::transitions, K::savedGems, K::mixBpm, K::everything, K::library, K::tracklist);
    const auto alternativesDue = anyOf (k, K::alternatives, K::candidateSource, K::savedGems, K::settings, K::mixBpm, K::everything, K::library, K::tracklist);
    const auto bpmFieldDue = anyOf (k, K::mixBpm, K::settings, K::everything, K::library, K::tracklist);
    const auto noticeExpires = anyOf (k, K::everything, K::library, K::tracklist, K::candidateSource, K::savedGems, K::settings, K::trackCount, K::mixBpm);
    // Decided before the notice is cleared: a notice that goes must leave the summary too.
    const auto summaryDue = anyOf (k, K::selection, K::everything) || availability || alternativesDue
                            || (noticeExpires && generationNotice.isNotEmpty());
    const auto mixButtonsDue = anyOf (k, K::mixOperation, K::mixCatalog) || availability;

    if (noticeExpires)
        generationNotice.clear();

    if (anyOf (k, K::everything, K::tracklist, K::controls))
        refreshExclusionsPage();

    if (anyOf (k, K::everything, K::tracklist) || availability)
    {
        refreshExclusionsButton();

        if (availability)
            updateGenerateButton();
    }

    if (anyOf (k, K::candidateSource, K::everything, K::library) || availability)
        updateSourceButton();

    // Explanations and alternatives are rebuilt ahead of the summary and the table, so whatever
    // those read from them is already current.
    if (explanation)
        rebuildTransitionExplanations();

    if (alternativesDue)
        rebuildTrackAlternatives();

    if (anyOf (k, K::trackCount, K::everything, K::tracklist, K::controls))
        refreshTrackCountField();

    if (bpmFieldDue)
        refreshMixBpmField();

    if (summaryDue)
        refreshSelectionSummary();

    if (anyOf (k, K::settings, K::everything, K::controls) || summaryDue)
        refreshSettingsPage();

    // Only one of the two branches runs, so a refresh updates the table content and raises
    // contentRebuilds at most once.
    if (anyOf (k, K::everything, K::library, K::tracklist) || availability)
    {
        refreshEmptyState();
        ++contentRebuilds;
        mixTable.updateContent();
    }
    else if (bpmFieldDue || alternativesDue)
    {
        ++contentRebuilds;
        mixTable.updateContent();
    }

    if (anyOf (k, K::mixCatalog))
        updateMixBrowserButton();

    if (mixButtonsDue)
    {
        // Without a catalogue entry there is no Mix for these buttons to act on, so they stay
        // disabled even on an idle page.
        const auto usable = documentReady && ! isBusy() && ! mixCatalogEntries.empty();

        for (auto* button : { &mixBrowserButton, &newMixButton, &mixActionsButton })
            button->setEnabled (usable);
    }

    if (anyOf (k, K::history, K::everything) || mixButtonsDue)
        refreshUndoRedoButtons();

    if (anyOf (k, K::everything, K::library, K::tracklist, K::controls) || availability)
        refreshShareButton();

    // Asked after refreshShareButton, which may just have closed the page.
    if (isSharePageVisible() && (anyOf (k, K::everything, K::library, K::tracklist) || explanation))
        refreshSharePage();

    if (anyOf (k, K::selection, K::controls))
        mixTable.repaint();

    if (anyOf (k, K::controls))
        resized();
}

//==============================================================================
void KeywiseMixComponent::refreshExclusionsButton()
{
    const auto excluded = hasAnyExclusions();
    // Read before setVisible, so that the page is laid out again only when the button really
    // appears or goes.
    const auto wasVisible = exclusionsButton.isVisible();
    exclusionsButton.setVisible (excluded);

    if (excluded)
    {
        exclusionsButton.setEnabled (! generator.isRunning());
    }
    else
    {
        exclusionsButton.setEnabled (false);
        // With no exclusions left, the page that lists them has nothing to show.
        hideExclusionsPage();
    }

    if (wasVisible != excluded)
        resized();
}

void KeywiseMixComponent::refreshShareButton()
{
    const auto hasSlots = ! document.slots.empty();
    shareButton.setEnabled (documentReady && libraryCurrent && ! isBusy() && hasSlots);
    shareButton.setTooltip (hasSlots ? "Review public Mix details and the copy-ready tracklist"
                                     : "Add or generate a tracklist before sharing");

    // The page must not outlive its button: removing the last slot, for example, disables the
    // button and closes the page.
    if (! shareButton.isEnabled() && isSharePageVisible())
        closeSharePage();
}

void KeywiseMixComponent::refreshEmptyState()
{
    const auto empty = document.slots.empty();
    emptyMixLabel.setVisible (empty);
    clearTracklistButton.setEnabled (! empty && ! isBusy());
    // The map is drawn from the Library's analyses of the Mix's tracks: only for a current Library.
    mixMapButton.setEnabled (documentReady && libraryCurrent && ! isBusy() && ! empty);
}

void KeywiseMixComponent::refreshTrackCountField()
{
    // A number being typed is left alone. The true argument counts focus in a child component as
    // well.
    if (! trackCountEditor.hasKeyboardFocus (true))
        writeTargetTrackCountField();
}

void KeywiseMixComponent::writeTargetTrackCountField()
{
    // Sends no notification, so writing the document's value is not taken for an edit by the user.
    trackCountEditor.setText (juce::String (document.targetTrackCount), juce::dontSendNotification);
}
