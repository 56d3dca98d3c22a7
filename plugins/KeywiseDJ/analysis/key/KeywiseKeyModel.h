#pragma once

#include <juce_core/juce_core.h>

/** The ways a view can derive a track's key from its stored evidence. The number is what settings
    and requests carry, the id what documents carry; unknown numbers are treated as model 0.
*/
struct KeywiseKeyModel
{
    enum Index : int
    {
        benchmarkGuidedModal = 0, // benchmark root and family, mode chosen by the modal scorer
        benchmarkMajorMinor = 1,  // the benchmark model alone: major or minor
        velqoModal = 2            // the modal result stored at detection time
    };
};

/** "benchmark-guided-modal", "benchmark-major-minor" or "velqo-modal". */
juce::String getKeyModelId (int model);

/** The name shown in choosers, e.g. "Benchmark Major/minor". */
juce::String getKeyModelDisplayName (int model);

/** Matches a key model id (case and surrounding blanks ignored); leaves the model unchanged when
    the text is not one of the three ids. */
bool parseKeyModelId (const juce::String& text, int& model);

/** The key text a view shows under a key model: "C Major" and "C minor" under the major/minor
    model, the display key text ("Cm aeolian") otherwise. Empty for a root outside 0..11 or a mode
    the detectors do not produce. */
juce::String formatKeyForKeyModel (int model, int root, int mode);
