// Reference cases of the Mix share page on a fake Mix page with a three-track Mix: never published,
// a first publication waiting for its e-mail confirmation, and published with the current snapshot.

#include "LookAndFeelCaseHelpers.h"

#include "KeywiseMixSharePage.h"
#include "../KeywiseShareTestHost.h"

namespace lookandfeelcases
{
namespace
{
// The probe builds a second page at this same size, which is why its layout matches the rendered
// image.
constexpr int pageWidth = 1000, pageHeight = 640;
const juce::String caseServiceUrl ("https://api.mixes.example.com");

enum class Stage
{
    notPublished,
    waiting,
    published
};

// The page with the host it reads, painted as one component.
struct SharePageCase : juce::Component
{
    // The host's document is completed before the page is made and refreshed, so the page shows
    // the requested stage from its first layout.
    SharePageCase (PluginLookAndFeelManager& manager, Stage stage) : host (manager)
    {
        host.addThreeTracks();
        host.document.sharing.byline = "DJ Lumen";
        host.document.sharing.recordingUrl = "https://recordings.example.com/friday-warm-up";

        if (stage != Stage::notPublished)
        {
            auto& state = host.document.sharing.publication;
            state.id = "published_friday_0123456789";
            state.url = "https://mixes.example.com/mix?id=" + state.id;
            state.serviceUrl = KeywiseMixPublication::canonicalServiceUrl (caseServiceUrl);
            // The hash is taken of the snapshot built from the document as it stands, after the
            // tracks, byline and recording address are in. Changing any of the content later would
            // leave the stored hash out of step with the Mix.
            state.contentHash = shareSnapshotContentHash (host.buildShareSnapshot (host.document.sharing).snapshot);
            // The two later stages differ in this flag alone.
            state.pending = stage == Stage::waiting;
        }

        page = std::make_unique<KeywiseMixSharePage> (host);
        page->setPublicationSettings ({ [] { return caseServiceUrl; }, 10000 });
        page->refreshFromMix();
        addAndMakeVisible (*page);
    }

    // The page was built on the host and has to go first. Declaring page after host gives the same
    // order; the reset states it outright.
    ~SharePageCase() override { page.reset(); }

    void resized() override { page->setBounds (getLocalBounds()); }

    KeywiseShareTestHost host;
    std::unique_ptr<KeywiseMixSharePage> page;
};

// An image cannot tell which status text was set, so the probe builds another page for the same
// stage, reads its label and uses its layout to find the pixel to test.
LookAndFeelReferenceCase sharePageCase (const juce::String& name, Stage stage, const juce::String& statusText)
{
    return componentCase (
        name, pageWidth, pageHeight, 1, [stage] (PluginLookAndFeelManager& manager) -> std::unique_ptr<juce::Component> { return std::make_unique<SharePageCase> (manager, stage); },
        [stage, statusText] (const juce::Image& image, PluginLookAndFeelManager& manager, bool) {
        SharePageCase shown (manager, stage);
        // The look is applied before the bounds, as componentCase does it, and before the colour
        // is looked up for the comparison.
        manager.applyToComponent (1, &shown);
        shown.setBounds (0, 0, pageWidth, pageHeight);
        auto& page = *shown.page;

        if (page.getStatusLabel().getText() != statusText)
            return "the status reads " + page.getStatusLabel().getText().quoted();

        // Inside a card's margin nothing but the card's fill is drawn.
        const auto list = page.getTrackList().getBounds();
        // The pixel lies 6 to the left of the track list at half its height. The list's bounds
        // serve as image coordinates because the page fills the case from (0, 0); they are
        // relative to the list's parent, which therefore has to be the page itself.
        return expectPixel (image, list.getX() - 6, list.getCentreY(), page.findColour (juce::ListBox::backgroundColourId), 3, "the card fill");
        });
}
} // namespace

void addSharePageCases (std::vector<LookAndFeelReferenceCase>& cases)
{
    // The expected status is compared exactly, so a change of wording on the page must be made
    // here as well.
    cases.push_back (sharePageCase ("sharepage-not-published", Stage::notPublished, "Not published"));
    cases.push_back (sharePageCase ("sharepage-waiting", Stage::waiting, "Waiting for email confirmation"));
    cases.push_back (sharePageCase ("sharepage-published", Stage::published, "Published"));
}
} // namespace lookandfeelcases
