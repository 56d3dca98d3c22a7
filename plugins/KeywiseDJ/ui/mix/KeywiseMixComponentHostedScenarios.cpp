// The screenshot states of the pages the Mix page hosts over its tracklist: the share page, the
// Mix map and the Gem Finder.

#include "KeywiseMixComponent.h"
#include "KeywiseMixMapPage.h"

// Two answers come back: known says whether the name belongs to these pages, and the return value
// whether its page now shows. An empty Mix asked for "mix-map" thus sets known to true and returns
// false.
bool KeywiseMixComponent::applyHostedPageScenario (const juce::String& name, bool& known)
{
    known = true;
    const auto usable = documentReady && libraryCurrent && ! isBusy() && ! document.slots.empty();

    if (name == "share" || name.startsWith ("share."))
    {
        close();

        if (usable)
            showSharePage();

        return sharePage->isVisible();
    }

    if (name == "mix-map")
    {
        close();

        if (! usable)
            return false;

        // Built before the map page is touched, so a failed build leaves that page's snapshot as
        // it was.
        auto built = buildShareSnapshot (document.sharing);

        if (built.error.isNotEmpty())
        {
            host.showStatus (built.error);
            return false;
        }

        showTracklist();
        mixMapPage->setSnapshot (std::move (built.snapshot));
        mixMapPage->setVisible (true);
        mixMapPage->toFront (false);
        resized();
        return mixMapPage->isVisible();
    }

    if (name == "gem-finder")
    {
        showTracklist();
        close();

        if (! libraryCurrent || document.slots.empty() || generator.isRunning())
            return false;

        // Rows count from 0, so 12 slots select row 11. The empty check above rules out row -1.
        mixTable.selectRow ((int) document.slots.size() - 1, false, true);
        openGemFinder();
        return gemFinder.isVisible();
    }

    known = false;
    return false;
}
