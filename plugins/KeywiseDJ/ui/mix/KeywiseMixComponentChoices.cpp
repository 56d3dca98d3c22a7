// The table's two row caches, rebuilt whole by the refresh: the explanation of every transition
// between neighbouring slots, and each slot's same-key choices (Library tracks that could stand
// there with the same keys and accepted transitions on both sides); the chooser that steps
// through them, and the key text of a row.

#include "KeywiseMixComponent.h"

#include "KeywiseMixComponentTrackAlternatives.h"
#include "KeywiseTrackAlternatives.h"
#include "KeywiseTransitionExplanation.h"
#include "PluginEmbeddedFonts.h"

#include <cmath>

//==============================================================================
void KeywiseMixComponent::refreshTransitionExplanations()
{
    // The rebuild comes first, as the repaint draws rows from the fresh cache.
    rebuildTransitionExplanations();
    mixTable.repaint();
}

void KeywiseMixComponent::refreshSameKeyAlternatives()
{
    rebuildTrackAlternatives();
}

// Entry i - 1 explains the transition into row i, so five slots give four entries and row 0 has
// none. makeSavedGemFromRow and writeGemContextJson read the cache with that same offset. With
// fewer than two slots it stays empty.
void KeywiseMixComponent::rebuildTransitionExplanations()
{
    ++contentRebuilds;
    transitionExplanations.clear();

    if (document.slots.size() < 2)
        return;

    transitionExplanations.reserve (document.slots.size() - 1);
    const auto profileName = transitionPresetActions.getTransitionPresetLabel();
    const auto mixBpm = getMixBpm();

    for (size_t i = 1; i < document.slots.size(); ++i)
    {
        const auto* source = findLibraryTrack (document.slots[i - 1].path);
        const auto* destination = findLibraryTrack (document.slots[i].path);

        if (source == nullptr || destination == nullptr)
        {
            // A pair with a track that the Library doesn't hold still takes an empty entry.
            // Skipping it would shift every later explanation onto the wrong row.
            transitionExplanations.emplace_back();
            continue;
        }

        // Without a Mix BPM, the pair is judged at the source track's own rounded tempo.
        const auto bpm = mixBpm.has_value() ? *mixBpm : roundedBpm (source->getEffectiveBpm());
        transitionExplanations.push_back (explainTransition (*source, *destination, document.slots[i - 1], document.slots[i],
                                                             document.settings, profileName, bpm,
                                                             findSavedGemForTransition ((int) i) != nullptr));
    }
}

// Fills a local list per slot and moves it into sameKeyChoices at the end, so the cache is
// replaced in one step. The outer vector has one entry for each slot, also when nothing could be
// searched.
void KeywiseMixComponent::rebuildTrackAlternatives()
{
    ++contentRebuilds;
    std::vector<juce::StringArray> choices (document.slots.size());

    if (! libraryCurrent || document.slots.empty())
    {
        // Empty lists, one per slot, make getSameKeyChoiceIndex return -1, which turns the chooser
        // off until a rebuild with a current Library.
        sameKeyChoices = std::move (choices);
        return;
    }

    const auto mixBpm = getMixBpm();
    // Only when no target BPM is set, yet a Mix BPM exists and a BPM strategy is in use, does the
    // anchor's tempo matter. The test for a value here is also what allows *mixBpm to be read in
    // the loop.
    const auto bpmAnchored = ! document.settings.targetBpm.has_value() && mixBpm.has_value()
                             && document.settings.match.bpmStrategy != KeywiseBpmStrategy::none;
    // The anchor is the first slot marked as intro, or slot 0 if none is.
    const auto intro = std::find_if (document.slots.begin(), document.slots.end(), [] (const auto& slot) { return slot.intro; });
    const auto anchor = intro != document.slots.end() ? (size_t) std::distance (document.slots.begin(), intro) : (size_t) 0;

    // One request for all slots: building it copies the tracklist and the saved Gems. One index
    // of the Library for all slots too, over the page's own index of its path keys and the tables
    // kept from the last rebuild.
    const auto request = buildPlannerRequest (false);
    KeywiseTrackAlternativesIndex rows (request, &libraryIndex, &sameKeyTables, libraryRevision);

    for (size_t i = 0; i < document.slots.size(); ++i)
    {
        const auto slotKey = pathKeyFor (document.slots[i].path);

        for (const auto index : findTrackAlternatives (request, (int) i, rows))
        {
            if (index >= libraryTracks.size())
                continue;

            // The slot's own track is exempt from the tempo test below, because the chooser needs
            // to find it in the list to know its position. With a Mix BPM of 124, another track
            // that rounds to 126 is dropped at the anchor but may stay in other slots.
            const auto& track = libraryTracks[index];
            const auto reference = track.getReference();

            // At the anchor the track sets the Mix BPM: another track may stand there only with
            // the same rounded tempo, so that a switch leaves the Mix BPM as it is.
            if (bpmAnchored && i == anchor && pathKeyFor (reference) != slotKey && roundedBpm (track.getEffectiveBpm()) != *mixBpm)
                continue;

            choices[i].add (reference);
        }
    }

    sameKeyChoices = std::move (choices);
}

// Position of the slot's present track among its choices, compared by path key, not by spelling.
// The row is checked against both the cache and the document, as their sizes can differ between an
// edit and the next rebuild. -1 means there is no position to step from.
int KeywiseMixComponent::getSameKeyChoiceIndex (int row) const
{
    if (row < 0 || (size_t) row >= sameKeyChoices.size() || (size_t) row >= document.slots.size())
        return -1;

    const auto& list = sameKeyChoices[(size_t) row];
    const auto& path = document.slots[(size_t) row].path;

    for (int k = 0; k < list.size(); ++k)
        if (samePathKey (list[k], path))
            return k;

    return -1;
}

// Replaces the row's track with its neighbour in the cached choices, as one tracklist edit. It
// does nothing while the generator runs, on a locked slot or with fewer than two choices. These
// checks stand here as well as in setRow, whose button state may be older than the click.
void KeywiseMixComponent::chooseSameKeyAlternative (int row, int direction)
{
    if (generator.isRunning() || row < 0 || (size_t) row >= document.slots.size() || (size_t) row >= sameKeyChoices.size())
        return;

    if (document.slots[(size_t) row].locked || sameKeyChoices[(size_t) row].size() < 2)
        return;

    const auto k = getSameKeyChoiceIndex (row);

    if (k < 0)
        return;

    const auto n = sameKeyChoices[(size_t) row].size();
    // Steps wrap at both ends. With three choices, going back from 0 gives (0 - 1 + 3) % 3 = 2,
    // and going on from 2 gives 3 % 3 = 0. Adding n keeps the left operand of % from going
    // negative.
    const auto next = direction < 0 ? (k - 1 + n) % n : (k + 1) % n;
    // A copy, so it outlives any rebuild of sameKeyChoices that follows the edit.
    const auto reference = sameKeyChoices[(size_t) row][next];

    // The track that plays now stops with the switch.
    if (const auto* current = findTrackAtRow (row); current != nullptr && ! current->isSharedCollectionTrack()
                                                    && current->path.isNotEmpty() && isRowAuditioning (row))
        host.auditionTrack (current->path, getTrackBpmMatch (*current).playbackRate, -1);

    close();

    // The copy has to be taken before the slot changes, since recordManualProvenance is given the
    // state from before the edit.
    const auto before = document;
    auto& slot = document.slots[(size_t) row];
    slot.path = reference;
    // The approval belonged to the transition into the track that just left, so it can't carry
    // over to the new one.
    slot.incomingApproval = {};
    document.normalise();
    recordManualProvenance (before);

    mixTable.selectRow (row);
    commitTracklistEdit ("Choose Same-Key Mix Track");
    refreshKind (ChangeKind::selection);

    // Looked up again by reference after the commit. If the Library has no such track, the text
    // after the last backslash stands in for the name, or the whole reference if it has none.
    const auto* chosen = findLibraryTrack (reference);
    const auto name = chosen != nullptr ? chosen->fileName : reference.fromLastOccurrenceOf ("\\", false, false);
    host.showStatus ("Track " + juce::String (row + 1) + ": " + name + " | same-key choice "
                     + juce::String (getSameKeyChoiceIndex (row) + 1) + " of " + juce::String (getSameKeyChoiceCount (row)));
}

// Gives the keys as they sound after the row's pitch shift: "-" without an incoming key, one name
// if both ends agree or the outgoing key is unnamed, otherwise incoming, arrow, outgoing.
juce::String KeywiseMixComponent::getRowKeyText (const KeywiseTrackRecord& track) const
{
    const auto fit = getTrackBpmMatch (track);
    const auto scope = document.settings.match.keyMatchingScope;
    const auto name = [this] (const Re3Key& key) {
        return const_cast<KeywiseMixComponent*> (this)->getKeyDisplayName (KeywiseModeRelation::State (key.root, key.mode));
    };

    const auto in = name (track.incomingKey (scope, fit.pitchShiftSemitones));
    const auto out = name (track.outgoingKey (scope, fit.pitchShiftSemitones));

    if (in.isEmpty())
        return "-";

    if (out.isEmpty() || out == in)
        return in;

    return in + " " + juce::String::charToString ((juce::juce_wchar) 0x2192) + " " + out;
}

//==============================================================================
KeywiseMixComponent::TrackAlternativesComponent::TrackAlternativesComponent (KeywiseMixComponent& ownerToUse)
    : owner (ownerToUse)
{
    previousButton.setTitle ("Previous same-key track");
    // Both handlers read row at the time of the click, so setRow can point the same component at
    // another row without setting them again.
    previousButton.onClick = [this] { owner.chooseSameKeyAlternative (row, -1); };
    nextButton.setTitle ("Next same-key track");
    nextButton.onClick = [this] { owner.chooseSameKeyAlternative (row, 1); };

    choiceLabel.setJustificationType (juce::Justification::centredRight);
    choiceLabel.setFont (getEmbeddedBoldFont (owner.regularFont10_5));
    choiceLabel.getProperties().set ("muted", true);
    choiceLabel.setInterceptsMouseClicks (false, false);

    // Clicks beside the arrows reach the table row.
    setInterceptsMouseClicks (false, true);

    for (auto* child : std::initializer_list<juce::Component*> { &previousButton, &choiceLabel, &nextButton })
        addAndMakeVisible (child);
}

KeywiseMixComponent::TrackAlternativesComponent::~TrackAlternativesComponent() = default;

// Measures the widest text the count can need, so the arrows don't move while stepping: 12 choices
// are measured as "12/12" even at "1/12". The added 72 pixels hold the arrows, gaps and margins
// that resized() lays out, with some slack for the label.
int KeywiseMixComponent::TrackAlternativesComponent::getSameKeyChooserWidth (const juce::Font& font, int count)
{
    const auto text = juce::String (count) + "/" + juce::String (count);
    return (int) std::ceil (font.getStringWidthFloat (text)) + 72;
}

int KeywiseMixComponent::TrackAlternativesComponent::getPreferredWidth() const
{
    return getSameKeyChooserWidth (choiceLabel.getFont(), owner.getSameKeyChoiceCount (row));
}

// Reads position and count from the owner's caches, so it has to be called again after a rebuild
// or a change of lock or generator state. The shown position counts from 1; "-/--" means the
// slot's track is not among its choices.
void KeywiseMixComponent::TrackAlternativesComponent::setRow (int rowToUse)
{
    row = rowToUse;
    const auto k = owner.getSameKeyChoiceIndex (row);
    const auto n = owner.getSameKeyChoiceCount (row);
    const auto text = k < 0 ? juce::String ("-/--") : juce::String (k + 1) + "/" + juce::String (n);
    const auto tooltip = "Same-key track choice " + text + ". Use the arrows to switch this Mix slot without regenerating.";

    choiceLabel.setText (text, juce::dontSendNotification);
    choiceLabel.setTitle ("Same-key track " + text);
    choiceLabel.setTooltip (tooltip);
    previousButton.setTooltip ("Previous " + tooltip.toLowerCase());
    nextButton.setTooltip ("Next " + tooltip.toLowerCase());

    const auto& slots = owner.document.slots;
    const auto enabled = n >= 2 && ! owner.generator.isRunning() && row >= 0 && (size_t) row < slots.size() && ! slots[(size_t) row].locked;
    previousButton.setEnabled (enabled);
    nextButton.setEnabled (enabled);
    // Called even if the bounds are unchanged, because the preferred width follows the new row's
    // count.
    resized();
    repaint();
}

// Lays the chooser out from the right edge: next arrow, 2 pixel gap, previous arrow, 4 pixel gap,
// label. At width 200 and preferred width 100, x0 is 103, the next arrow starts at 175, the
// previous one at 151, and the label gets 44 pixels from 103. In a narrow cell b runs down to 0
// and the parts shrink, the label first, without negative widths.
void KeywiseMixComponent::TrackAlternativesComponent::resized()
{
    const auto a = juce::jmin (getPreferredWidth(), getWidth());
    auto b = juce::jmax (0, a - 6);
    const auto x0 = getWidth() - a + (a - b) / 2;
    const auto y = (getHeight() - 28) / 2;

    const auto w1 = juce::jmin (b, 22);
    nextButton.setBounds (x0 + b - w1, y, w1, 28);
    b = b - w1 - juce::jmin (b - w1, 2);

    const auto w2 = juce::jmin (b, 22);
    b -= w2;
    previousButton.setBounds (x0 + b, y, w2, 28);

    choiceLabel.setBounds (x0, y, b - juce::jmin (b, 4), 28);
}

void KeywiseMixComponent::TrackAlternativesComponent::paint (juce::Graphics& g)
{
    const auto a = juce::jmin (getPreferredWidth(), getWidth());
    // The track text gets what the chooser leaves, with 8 pixels on either side: at width 200 and
    // a chooser of 100 it spans 8 to 92.
    owner.paintTrackCell (g, row, { 8, 0, juce::jmax (0, getWidth() - a - 16), getHeight() });

    g.setColour (owner.host.getLookAndFeelManager().getDerivedColour (3).withAlpha ((juce::uint8) 0x1F));
    g.fillRect (getWidth() - 1, 0, 1, getHeight());
}
