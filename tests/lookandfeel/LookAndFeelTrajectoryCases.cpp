// Reference cases of the Mix map's trajectory view: a short Mix with a key change inside one track
// and three tracks in one key around a hub, and a Mix without tracks.

#include "LookAndFeelCaseHelpers.h"

#include "KeywiseMixTrajectoryComponent.h"

namespace lookandfeelcases
{
namespace
{
KeywiseMixShare::SnapshotTrack trajectoryTrack (int position, const juce::String& title, Re3Key start, Re3Key end)
{
    KeywiseMixShare::SnapshotTrack track;
    track.position = position;
    track.title = title;
    track.startKey = start;
    track.endKey = end;
    track.key = start == end ? start.toDisplayText()
                             : start.toDisplayText() + " " + juce::String::charToString ((juce::juce_wchar) 0x2192) + " " + end.toDisplayText();
    return track;
}

KeywiseMixShare::Snapshot fourTrackSnapshot()
{
    const Re3Key aAeolian (0, KeywiseKeyMode::aeolian), cIonian (3, KeywiseKeyMode::ionian), gIonian (10, KeywiseKeyMode::ionian);
    KeywiseMixShare::Snapshot snapshot;
    snapshot.title = "Trajectory";
    snapshot.tracks = { trajectoryTrack (1, "Opening Changes", aAeolian, cIonian), trajectoryTrack (2, "Steady One", gIonian, gIonian),
                        trajectoryTrack (3, "Steady Two", gIonian, gIonian), trajectoryTrack (4, "Steady Three", gIonian, gIonian) };
    return snapshot;
}
} // namespace

void addTrajectoryCases (std::vector<LookAndFeelReferenceCase>& cases)
{
    cases.push_back (componentCase (
        "trajectory-four-tracks", 720, 452, 1, [] (PluginLookAndFeelManager& manager) -> std::unique_ptr<juce::Component> { return std::make_unique<KeywiseMixTrajectoryComponent> (fourTrackSnapshot(), manager); },
        [] (const juce::Image& image, PluginLookAndFeelManager& manager, bool) {
        // The selected first track's marker is a disc in its start mode's colour, drawn last.
        KeywiseMixTrajectoryComponent view (fourTrackSnapshot(), manager);
        view.setBounds (0, 0, 720, 452);
        const auto marker = view.keyPoint ({ 0, KeywiseKeyMode::aeolian });
        return expectPixel (image, juce::roundToInt (marker.x), juce::roundToInt (marker.y - 7.0f),
                            KeywiseMixTrajectoryComponent::modeWheelColour (KeywiseKeyMode::aeolian), 12, "the selected track's marker");
        }));

    cases.push_back (componentCase ("trajectory-empty", 720, 452, 1, [] (PluginLookAndFeelManager& manager) -> std::unique_ptr<juce::Component> {
        return std::make_unique<KeywiseMixTrajectoryComponent> (KeywiseMixShare::Snapshot(), manager);
    }));
}
} // namespace lookandfeelcases
