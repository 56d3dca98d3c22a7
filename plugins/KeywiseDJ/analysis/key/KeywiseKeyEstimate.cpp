#include "KeywiseKeyEstimate.h"

#include <cmath>

void KeywiseKeyEstimate::fillResults (KeywiseKeyResult& whole, KeywiseKeyResult& start, KeywiseKeyResult& end,
                                      bool flatSpelling, bool padKeycode) const
{
    // Truncation toward zero, as the detectors report it; a confidence that is not a number (or far
    // outside 0..1) would make the conversion to int undefined, so it counts as 0.
    const double scaled = confidence * 100.0;
    const int percent = (std::isfinite (scaled) && std::abs (scaled) < 2147483647.0) ? static_cast<int> (scaled) : 0;

    const bool hasKeyChange = endKey.isValid() && endKey != startKey;

    if (startKey.isValid())
        fillKeyResult (start, startKey, percent, flatSpelling, padKeycode);

    if (hasKeyChange)
        fillKeyResult (end, endKey, percent, flatSpelling, padKeycode);

    if (! startKey.isValid())
        return;

    whole = start;

    if (hasKeyChange)
    {
        whole.keyText << "->" << end.keyText;
        whole.keycode << "->" << end.keycode;
    }

    whole.accuracyPercent = percent;
}
