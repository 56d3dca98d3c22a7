#pragma once

// A MIX page as the end-to-end benchmarks drive it: the plug-in role (the document lives in the
// session, no worker), a private data folder, no window on the screen, a 10,000-track Library and
// a 30-slot Mix over it, so that every change is timed with the page's own refreshes.

#include "KeywiseBenchClock.h"
#include "KeywiseBenchLibrary.h"
#include "KeywiseBenchMix.h"
#include "KeywiseMixPageTestHost.h"

#include <cstdlib>
#include <memory>

struct KeywiseBenchMixPage
{
    // The data folder is set before anything reads it; openPage() comes after the caller has put
    // the files it wants into it.
    KeywiseBenchMixPage()
    {
        dataHome.getFile().createDirectory();
        ::setenv ("XDG_DATA_HOME", dataHome.getFile().getFullPathName().toRawUTF8(), 1);
    }

    ~KeywiseBenchMixPage()
    {
        page.reset();
        dataHome.getFile().deleteRecursively();
    }

    KeywiseMixComponent& openPage (int librarySize = 10000, int slotCount = 30)
    {
        page = std::make_unique<KeywiseMixComponent> (host, parameters.level, parameters.follow, session, globals);
        page->setBounds (0, 0, 1440, 900);

        auto library = makeBenchLibrary (librarySize, 7, 118, 132);
        session.getDocument().settings.targetBpm = 125.0;
        session.getDocument().slots = benchSlotsOver (library, slotCount);
        page->setLibrary (std::move (library), {});

        // Committed, so that the undo steps the benchmark times return to a Mix with its tracks.
        page->commitChange ("Add Tracks to Tracklist");
        page->refreshKind (KeywiseMixComponent::ChangeKind::tracklist);
        return *page;
    }

    void printConditions (const char* what, int repetitions) const
    {
        std::printf ("%s\nplug-in page, 10000-track Library, 30-slot Mix, %d repetitions, load average %s\n", what, repetitions,
                     loadAverageText().c_str());
    }

    const juce::TemporaryFile dataHome;
    const juce::ScopedJuceInitialiser_GUI gui;
    KeywiseQuietMixPageHost host;
    KeywiseGlobals globals;
    KeywiseMixPageParameters parameters;
    KeywiseMixSession session { true };
    std::unique_ptr<KeywiseMixComponent> page;
};
