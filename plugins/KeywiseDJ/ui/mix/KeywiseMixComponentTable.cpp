// The Mix table's model and the Library data behind it: which Library record stands for a slot,
// the drag of rows out of the page, and the per-row caches that the refresh rebuilds.
//
// The cells here show each slot's position and track name; the route, keys, tempo fit, gains,
// times, cell components, tooltips and the caches' contents are the table's own work and replace
// these bodies.

#include "KeywiseMixComponent.h"

#include "KeywisePathKeys.h"

//==============================================================================
void KeywiseMixComponent::setLibrary (std::vector<KeywiseTrackRecord> tracks, juce::String error)
{
    std::map<juce::String, int> index;

    for (size_t i = 0; i < tracks.size(); ++i)
        index.emplace (pathKeyFor (tracks[i].getReference()), (int) i);

    // A running generation reads libraryTracks from its thread: the data waits for its outcome.
    if (generator.isRunning())
    {
        deferredLibrary = LibraryData { std::move (tracks), std::move (index), std::move (error) };
        return;
    }

    libraryTracks = std::move (tracks);
    libraryIndex = std::move (index);
    libraryCurrent = true;

    if (error.isNotEmpty())
        host.showStatus (error);

    refreshKind (ChangeKind::library);
}

void KeywiseMixComponent::setSavedGems (std::vector<KeywiseLibrary::SavedGem> gems)
{
    savedGems = std::move (gems);
    refreshKind (ChangeKind::savedGems);
}

const KeywiseTrackRecord* KeywiseMixComponent::findLibraryTrack (const juce::String& path) const
{
    if (path.isEmpty())
        return nullptr;

    const auto found = libraryIndex.find (pathKeyFor (path));

    if (found == libraryIndex.end() || found->second < 0 || (size_t) found->second >= libraryTracks.size())
        return nullptr;

    return &libraryTracks[(size_t) found->second];
}

void KeywiseMixComponent::keyProfileChosen (const KeywiseKeyProfile& profile)
{
    stopGeneration();
    document.settings.keyProfile = profile;
    libraryCurrent = false;
    commitChange ("Change Key Profile");
    refreshKind (ChangeKind::generation);
    host.mixKeyContextChanged();
}

//==============================================================================
void KeywiseMixComponent::rebuildTransitionExplanations()
{
    ++contentRebuilds;
    transitionExplanations.assign (document.slots.size() > 1 ? document.slots.size() - 1 : 0, {});
}

void KeywiseMixComponent::rebuildTrackAlternatives()
{
    ++contentRebuilds;
    trackAlternatives.assign (document.slots.size(), {});
}

//==============================================================================
void KeywiseMixComponent::paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    juce::ignoreUnused (rowNumber);

    if (rowIsSelected)
        g.fillAll (findColour (juce::TextEditor::highlightColourId).withAlpha (0.35f));

    g.setColour (findColour (juce::ListBox::outlineColourId).withAlpha (0.5f));
    g.fillRect (0, height - 1, width, 1);
}

void KeywiseMixComponent::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    if (rowNumber < 0 || (size_t) rowNumber >= document.slots.size())
        return;

    const auto& slot = document.slots[(size_t) rowNumber];
    juce::String text;

    if (columnId == routeColumn)
        text = juce::String (rowNumber + 1);
    else if (columnId == trackColumn)
        text = slot.path.isEmpty() ? juce::String ("Open position") : slot.path.fromLastOccurrenceOf ("/", false, false);

    if (text.isEmpty())
        return;

    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (regularFont13);
    g.drawFittedText (text, 6, 0, width - 12, height, juce::Justification::centredLeft, 1);
}

juce::Component* KeywiseMixComponent::refreshComponentForCell (int, int, bool, juce::Component* existing)
{
    // No cell holds a component yet; one the table still has goes.
    delete existing;
    return nullptr;
}

void KeywiseMixComponent::cellClicked (int, int, const juce::MouseEvent&) {}
void KeywiseMixComponent::cellDoubleClicked (int, int, const juce::MouseEvent&) {}

int KeywiseMixComponent::getColumnAutoSizeWidth (int columnId)
{
    return columnId == playColumn ? 36 : 0;
}

juce::String KeywiseMixComponent::getCellTooltip (int, int)
{
    return {};
}

// Only tracks of the Library with a local path are dragged; the table drags nothing for a void.
juce::var KeywiseMixComponent::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    juce::StringArray paths;

    for (int i = 0; i < rows.size(); ++i)
    {
        const auto row = rows[i];

        if (row < 0 || (size_t) row >= document.slots.size())
            continue;

        if (const auto* track = findLibraryTrack (document.slots[(size_t) row].path);
            track != nullptr && track->sharedCollectionId.isEmpty() && track->path.isNotEmpty())
            paths.add (track->path);
    }

    if (paths.isEmpty())
        return {};

    return host.getTrackDragDescription (paths);
}

double KeywiseMixComponent::getPlaybackRate (const KeywiseTrackRecord& track) const
{
    // The tempo fit of the track to the Mix BPM comes with the tracklist table; until then every
    // track plays at its own tempo.
    juce::ignoreUnused (track);
    return 1.0;
}
