// Reference cases of the Gem Finder page on a host that answers nothing: a reference track on its
// exact target, a broadened and hand-edited target, and a list of candidates with one selected.

#include "LookAndFeelCaseHelpers.h"

#include "KeywiseExplorerComponent.h"
#include "../KeywiseExplorerTestHost.h"
#include "../KeywiseMouseEvents.h"

namespace lookandfeelcases
{
namespace
{
using State = KeywiseModeRelation::State;
using Candidate = KeywiseExplorerComponent::Candidate;

// Used for both the page's bounds and the case's image, so page coordinates can be read as image
// coordinates in the probe.
constexpr int pageWidth = 960, pageHeight = 600;

// The stages don't build on one another: broadened and candidates both start from the reference
// track, and neither includes the other's steps.
enum class Stage
{
    reference,
    broadened,
    candidates
};

// The page with the host and level parameter it refers to, owned together.
struct GemFinderPage : juce::Component
{
    GemFinderPage (PluginLookAndFeelManager& manager, Stage stage) : host (manager)
    {
        // Linked here because the two need each other: the page takes the host in its constructor,
        // so the host can't be given the page until both exist.
        host.page = &page;
        addAndMakeVisible (page);
        // Comes before the stage steps, since the piano's key bounds used for the mouse press
        // depend on the layout.
        page.setBounds (0, 0, pageWidth, pageHeight);

        KeywiseTrackRecord track;
        track.path = "/music/Warehouse Opening.flac";
        track.fileName = "Warehouse Opening.flac";
        page.setReferenceTrack (2, track, State (5, KeywiseKeyMode::dorian)); // D dorian, parent C

        if (stage == Stage::broadened)
        {
            click ("fewer");
            click ("fewer"); // the seventh leaves
            auto& piano = page.getPiano();
            const auto b = piano.getKeyBounds (71); // B, the dorian's sixth, added by hand
            // Aims 4 px above the key's lower edge, where a white key isn't overlapped by its
            // black neighbours.
            const auto at = b.getCentre().withY (b.getBottom() - 4.0f);
            piano.mouseDown (KeywiseMouseEvents::at (piano, at, at));
        }

        if (stage == Stage::candidates)
        {
            std::vector<Candidate> rows;
            // The exact flag is written by hand and has to agree with the key: it is true for the
            // two dorian rows, which match the reference, and false for the aeolian and mixolydian
            // ones. The last row shows the texts for a missing tempo and duration.
            const struct
            {
                const char* file;
                State key;
                const char* bpm;
                const char* duration;
                int rating;
                double fit;
                bool exact;
            } specs[] {
                { "Night Drive (Extended Mix).flac", { 5, KeywiseKeyMode::dorian }, "124.0 BPM", "6:41", 4, 0.734, true },
                { "Low Tide.mp3", { 5, KeywiseKeyMode::aeolian }, "62.0 BPM (half-time)", "5:12", 0, 0.61, false },
                { "Basement Lights.wav", { 5, KeywiseKeyMode::dorian }, "123.5 BPM", "7:03", 1, 0.5, true },
                { "Glass Corridor.flac", { 5, KeywiseKeyMode::mixolydian }, "No BPM", "-", 2, 0.428, false },
            };

            for (const auto& spec : specs)
            {
                Candidate row;
                row.key = spec.key;
                row.reference = juce::String ("/music/") + spec.file;
                row.fileName = spec.file;
                // Derived from the key, so the text shown can't drift from it when a row is
                // edited.
                row.keyText = Re3Key (spec.key).toDisplayText();
                row.bpmText = spec.bpm;
                row.durationText = spec.duration;
                row.rating = spec.rating;
                row.chromaFit = spec.fit;
                row.playable = true;
                row.exactKey = spec.exact;
                rows.push_back (row);
            }

            page.setCandidates (std::move (rows), true);
            // Selected after the rows are handed over, as an empty list has no row 1.
            page.getCandidateList().selectRow (1);
        }
    }

    // Looks among the page's direct children. An unknown id, or a child that isn't a button, is
    // passed over silently, so a renamed button shows up as a changed image and not as an error
    // here.
    void click (const juce::String& id)
    {
        if (auto* button = dynamic_cast<juce::Button*> (page.findChildWithID (id)))
        {
            // triggerClick merely posts a message. Running the queue straight away lets the click
            // take effect before the next step, so the second "fewer" acts on the result of the
            // first.
            button->triggerClick();
            dispatchPendingMessages();
        }
    }

    // The order of these members matters: the page holds on to the host and the level, so it is
    // declared last, built after them and destroyed before them.
    KeywiseQuietExplorerHost host;
    juce::AudioParameterFloat level { juce::ParameterID { "chordGain", 1 }, "Chord volume",
                                      juce::NormalisableRange<float> (-70.0f, 0.0f, 0.01f), -18.0f };
    KeywiseExplorerComponent page { host, level };
};

// The selected parent's disc is the accent, the reference parent's ring the third colour, a
// target key of the piano the brightened accent: read where the layout puts them.
LookAndFeelReferenceCase::Probe probeFor (Stage stage)
{
    return [stage] (const juce::Image& image, PluginLookAndFeelManager& manager, bool) -> juce::String {
        // A second page, built for the same stage, supplies the geometry, as the probe gets the
        // image but not the component that was painted.
        GemFinderPage layout (manager, stage);
        auto& circle = layout.page.getCircle();
        const auto radius = circle.getNodeRadius();
        // Node centres are relative to the circle; adding its position turns them into page
        // coordinates. The piano key below is shifted the same way.
        const auto node = circle.getNodeCentre (3) + circle.getPosition().toFloat(); // C
        const auto ring = node + juce::Point<float> (radius - 1.0f, 0.0f);
        const auto disc = node + juce::Point<float> (0.0f, radius * 0.7f);
        auto& piano = layout.page.getPiano();
        const auto root = piano.getKeyBounds (piano.getStartNote()); // D, a white key
        const auto key = root.getCentre().withY (root.getY() + 6.0f) + piano.getPosition().toFloat();

        const auto accent = manager.getDerivedColour (0);
        // Shrinks a channel's distance to 255 by 1.55: 100 becomes 255 - 155 / 1.55 = 155, 255
        // stays put and 0 becomes 90, so the cast can't overflow.
        const auto lighter = [] (juce::uint8 c) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) c) / 1.55f); };
        const juce::Colour pianoTarget (lighter (accent.getRed()), lighter (accent.getGreen()), lighter (accent.getBlue()));

        return joinFailures ({ expectPixel (image, (int) disc.x, (int) disc.y, accent, 8, "selected parent disc"),
                               expectPixel (image, (int) ring.x, (int) ring.y, manager.getDerivedColour (2), 24, "reference parent ring"),
                               expectPixel (image, (int) key.x, (int) key.y, pianoTarget, 8, "root key of the target") });
    };
}

LookAndFeelReferenceCase gemFinderCase (const juce::String& name, Stage stage)
{
    // Maker and probe must get the same stage, or the probe would measure a page in another state
    // than the painted one.
    return componentCase (
        name, pageWidth, pageHeight, 1, [stage] (PluginLookAndFeelManager& manager) -> std::unique_ptr<juce::Component> {
            return std::make_unique<GemFinderPage> (manager, stage);
        },
        probeFor (stage));
}
} // namespace

void addGemFinderCases (std::vector<LookAndFeelReferenceCase>& cases)
{
    cases.push_back (gemFinderCase ("gemfinder reference track", Stage::reference));
    cases.push_back (gemFinderCase ("gemfinder broadened target", Stage::broadened));
    cases.push_back (gemFinderCase ("gemfinder candidates", Stage::candidates));
}
} // namespace lookandfeelcases
