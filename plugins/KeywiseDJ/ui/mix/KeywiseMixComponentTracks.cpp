// The Mix page's track commands: the selection of tracklist rows, the segment a regeneration
// refills. The row menu is the track commands' own work and replaces the body marked below; row
// audition is in KeywiseMixComponentAudition.cpp.

#include "KeywiseMixComponent.h"

#include "KeywiseLockedSequences.h"

std::vector<int> KeywiseMixComponent::getSelectedTrackRows() const
{
    std::vector<int> rows;
    const auto selected = mixTable.getSelectedRows();

    for (int i = 0; i < selected.size(); ++i)
        if (const auto row = selected[i]; row >= 0 && (size_t) row < document.slots.size())
            rows.push_back (row);

    return rows;
}

bool KeywiseMixComponent::hasSingleTrackSelection() const
{
    return ::hasSingleTrackSelection (mixTable.getSelectedRows(), (int) document.slots.size());
}

std::pair<int, int> KeywiseMixComponent::getRegenerationSegment() const
{
    const auto slotCount = (int) document.slots.size();

    if (const auto rows = getSelectedTrackRows(); rows.size() == 1)
    {
        if (const auto run = lockedRunAt (document.slots, rows.front()))
            return { run->first, run->end };

        return { rows.front(), rows.front() + 1 };
    }

    return { 0, slotCount };
}

void KeywiseMixComponent::showTrackMenu (int row, juce::Component* target)
{
    // The row menu comes with the track commands.
    juce::ignoreUnused (row, target);
}
